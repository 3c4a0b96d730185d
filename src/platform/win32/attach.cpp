// Library attach on Windows: the loader calls DllMain; on process attach the
// driver binds the host contract from the program that loaded it
// (platform/host_binding.h) and then attaches to the host (driver_attach).
// A program that lacks an item of the contract is refused: DllMain returns
// FALSE, so LoadLibrary fails with an error the host can report, after the
// first missing name has been said where it can be (the system's debug
// output, the standard error stream, and the host's trace terminal when the
// host exports one). Nothing of the host is touched before the binding.
//
// Thread attach and detach notifications are turned off: the driver runs on
// the host's one user-interface thread and keeps no per-thread state.
// Process detach gives back the timer resolution (driver_detach) in case
// the host unloads the driver without driver_close. When the host unloads
// it (FreeLibrary), detach also takes out of the host's trace terminal what
// the driver's code made there (the terminal window), which would otherwise
// run code that is gone with the driver. When the process ends instead, the
// host's own objects have already been destroyed and are not touched.
#include <windows.h>

#include <string>

#include "diag/terminal.h"
#include "lifecycle/lifecycle.h"
#include "platform/host_binding.h"

namespace {

// The host contract is bound: detach may touch the host's terminal.
bool g_attached = false;

bool bind_host() {
  std::string missing;
  if (platform::bind_host_contract(missing)) return true;
  platform::report_unbound_host(missing);
  if (platform::bind_host_item("debug")) {
    debug.Printf(L"CMM=<undefined> DROVA.dll: the host program does not export %hs\n",
                 missing.c_str());
  }
  return false;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    try {
      if (!bind_host()) return FALSE;
      driver_attach();
      g_attached = true;
    } catch (...) {
      // No exception may leave the loader's call; refusing the load is the
      // one failure DllMain can report.
      return FALSE;
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    driver_detach();
    // reserved is null for FreeLibrary, set when the process ends.
    if (g_attached && reserved == nullptr) debug.release_module_objects();
    g_attached = false;
  }
  return TRUE;
}
