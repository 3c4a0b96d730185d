// Library attach on Windows: the loader calls DllMain; on process attach the
// driver attaches to the host (driver_attach). Thread attach and detach
// notifications are turned off: the driver runs on the host's one
// user-interface thread and keeps no per-thread state. Process detach gives
// back the timer resolution (driver_detach) in case the host unloads the
// driver without driver_close.
#include <windows.h>

#include "driver/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    try {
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
