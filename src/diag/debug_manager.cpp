// The debug-manager bridge: DllInterface (load, look up, release),
// DebugManagerDllInterface (the four entry points) and DebugManager (start,
// stop, send, menu).
//
// Owns debug_manager_library_name. RequireEntry throws the error text as a
// std::wstring; Start catches it, so no exception leaves the bridge.
#include "diag/debug_manager.h"

#include "platform/text.h"

// Start runs the whole chain: it checks the enabled flag, loads the library, fills the four
// entry-point slots and calls DebugManager_Init. A failure on the way leaves no library loaded by
// it and a text in errorText. Stop undoes this in reverse, and Send and RunMenu do nothing outside
// that span.
const wchar_t* debug_manager_library_name = L"TraceBridge";

namespace {

constexpr const wchar_t* kDisabledText = L"DebugManager is disabled\n";

template <typename Fn>
void require_into(DllInterface& dll, Fn& slot, const char* name) {
  // A filled slot is kept, which is why each release of the library in Start and Stop is followed
  // by forget_entries; otherwise a later start would call into the old one.
  if (slot != nullptr) return;
  // The cast checks nothing: the name must belong to a function with the slot's signature.
  slot = reinterpret_cast<Fn>(dll.RequireEntry(name));
}

}  // namespace

DllInterface::~DllInterface() { FreeDll(); }

bool DllInterface::LoadDll(const wchar_t* name) {
  // A library already loaded is kept and the name ignored.
  if (dllHandle != nullptr) return true;
  errorText.clear();
  std::wstring file_name = name != nullptr ? name : L"";
  dllHandle = platform::load_module_beside_driver(file_name);
  if (dllHandle == nullptr) {
    errorText = platform::last_error_text() + L"\n" + file_name;
    return false;
  }
  return true;
}

void* DllInterface::ResolveEntry(const char* name) {
  void* entry = dllHandle != nullptr ? platform::find_symbol(dllHandle, name) : nullptr;
  if (entry == nullptr)
    errorText = platform::last_error_text() + L"\n" + platform::widen_ansi(name);
  return entry;
}

void* DllInterface::RequireEntry(const char* name) {
  void* entry = ResolveEntry(name);
  if (entry == nullptr) throw std::wstring(errorText);
  return entry;
}

void DllInterface::FreeDll() {
  if (dllHandle == nullptr) return;
  platform::free_module(dllHandle);
  dllHandle = nullptr;
}

// The first missing name throws and leaves the earlier slots filled, so the caller has to clear
// them.
void DebugManagerDllInterface::ResolveAll() {
  require_into(*this, DebugManager_Init, "DebugManager_Init");
  require_into(*this, DebugManager_Close, "DebugManager_Close");
  require_into(*this, DebugManager_Send, "DebugManager_Send");
  require_into(*this, DebugManager_RunMenu, "DebugManager_RunMenu");
}

void DebugManagerDllInterface::forget_entries() {
  DebugManager_Init = nullptr;
  DebugManager_Close = nullptr;
  DebugManager_Send = nullptr;
  DebugManager_RunMenu = nullptr;
}

// Stopping has to happen here, as the base destructor only frees the library and would skip
// DebugManager_Close.
DebugManager::~DebugManager() { Stop(); }

bool DebugManager::Start() {
  if (!enabled()) {
    errorText = kDisabledText;
    return false;
  }
  if (!LoadDll(platform::library_file_name(debug_manager_library_name).c_str())) return false;
  try {
    ResolveAll();
  } catch (const std::wstring& thrown) {
    FreeDll();
    forget_entries();
    errorText = thrown;
    return false;
  }
  // Set only once all four slots are filled, so Send and RunMenu test this flag alone.
  initialised_ = 1;
  DebugManager_Init();
  return true;
}

void DebugManager::Stop() {
  // Must precede FreeDll, after which the pointer leads into released code.
  if (initialised_ != 0 && DebugManager_Close != nullptr) DebugManager_Close();
  FreeDll();
  forget_entries();
  initialised_ = 0;
}

void DebugManager::Send(const wchar_t* text) {
  if (initialised_ != 0 && text != nullptr) DebugManager_Send(text);
}

void DebugManager::RunMenu(int32_t index, int32_t x, int32_t y) {
  if (initialised_ != 0) DebugManager_RunMenu(index, x, y);
}
