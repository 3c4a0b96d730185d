// CTerminal: the trace terminal. The host creates, owns and exports the one
// instance `debug`; the driver contains the class's code and works on the
// host's instance. A text goes at once to every active output: the terminal
// window, the debug file and the debug manager.
//
// Every operation takes the terminal's recursive lock with a 5000 ms limit.
// OpenLog, CloseLog, OpenWindow and CloseWindow wait 100 ms before and after
// taking and releasing it (each takes at least 400 ms).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/settings_table.h"
#include "diag/debug_manager.h"
#include "platform/file.h"
#include "platform/mutex.h"
#include "veltra/host.h"

constexpr int kTraceBufferChars = 5000;
constexpr uint32_t kTraceLockTimeoutMs = 5000;

class CTerminal {
 public:
  CTerminal();
  ~CTerminal();
  CTerminal(const CTerminal&) = delete;
  CTerminal& operator=(const CTerminal&) = delete;

  // Formats with Windows meaning (platform/wformat.h). Returns the formatted
  // length; -1 when the format is null or no output is active.
  int Printf(const wchar_t* format, ...);
  // Delivers text verbatim. Returns its length; -1 when no output is active.
  int WriteText(const wchar_t* text);
  bool OpenLog(const wchar_t* name, const SettingEntry* table, const wchar_t* section);
  void CloseLog();
  void SetLogFolder(const wchar_t* folder);
  void SetDebugManagerEnabled(bool enabled);

  // The terminal window.
  bool OpenWindow(const wchar_t* title, bool top_most, HostWindow notify_window,
                  int notify_command);
  void CloseWindow();
  int AppendText(const wchar_t* text, int length);

  DebugManager& debug_manager() { return debugManager; }
  const std::wstring& log_name() const { return logName; }
  bool log_open() const { return logFile != nullptr; }

 private:
  bool any_output_active() const;
  int deliver(const wchar_t* text, int length);

  platform::RecursiveMutex lock;
  std::unique_ptr<platform::WriteFile> logFile;
  std::wstring logName;
  std::wstring logFolder;
  uint32_t flushAfterWrite = 0;
  const SettingEntry* settingsTableRef = nullptr;
  std::wstring settingsSectionRef;
  bool paused = false;
  HostWindow window = nullptr;
  DebugManager debugManager;
};
