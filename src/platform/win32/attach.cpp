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
// the host unloads the driver without driver_close.
#include <windows.h>

#include <string>

#include "diag/terminal.h"
#include "lifecycle/lifecycle.h"
#include "platform/host_binding.h"

namespace {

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

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    try {
      if (!bind_host()) return FALSE;
      driver_attach();
    } catch (...) {
      // No exception may leave the loader's call; refusing the load is the
      // one failure DllMain can report.
      return FALSE;
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    driver_detach();
  }
  return TRUE;
}
