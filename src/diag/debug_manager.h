// The bridge to the debug-manager library (TraceBridge): loads it from the
// driver's own folder, resolves its four entry points, starts and stops it,
// and hands it trace texts.
//
// The library is looked up by the base name in debug_manager_library_name
// (the platform makes its file name: TraceBridge.dll, libTraceBridge.so) and
// only in the folder the driver itself was loaded from, never in the current
// folder or on the search path, so a library planted there is never run.
// Failures leave their text in errorText: the system's message, "\n" and the
// library or entry-point name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/module.h"

class DllInterface {
 public:
  virtual ~DllInterface();
  bool LoadDll(const wchar_t* name);
  void* ResolveEntry(const char* name);
  void* RequireEntry(const char* name);  // throws std::wstring (errorText)
  void FreeDll();
  std::wstring GetErrorText() const { return errorText; }
  bool loaded() const { return dllHandle != nullptr; }

 protected:
  std::wstring errorText;
  platform::ModuleHandle dllHandle = nullptr;
};

class DebugManagerDllInterface : public DllInterface {
 public:
  using InitFn = void (*)();
  using CloseFn = void (*)();
  using SendFn = void (*)(const wchar_t*);
  using RunMenuFn = void (*)(int32_t, int32_t, int32_t);
  ~DebugManagerDllInterface() override = default;
  void ResolveAll();

 protected:
  // After the library is released its entry points are forgotten, so that a
  // later start resolves them in the newly loaded library.
  void forget_entries();

  InitFn DebugManager_Init = nullptr;
  CloseFn DebugManager_Close = nullptr;
  SendFn DebugManager_Send = nullptr;
  RunMenuFn DebugManager_RunMenu = nullptr;
};

class DebugManager : public DebugManagerDllInterface {
 public:
  ~DebugManager() override;
  bool Start();
  void Stop();
  void Send(const wchar_t* text);
  void RunMenu(int32_t index, int32_t x, int32_t y);
  bool initialised() const { return initialised_ != 0; }
  bool enabled() const { return enabled_ != 0; }
  void set_enabled(bool on) { enabled_ = on ? 1 : 0; }

 private:
  uint8_t initialised_ = 0;
  uint8_t enabled_ = 0;
};

// The library's base name ("TraceBridge"); the platform adds its file form.
// A test may point it at another library built beside the program.
extern const wchar_t* debug_manager_library_name;
