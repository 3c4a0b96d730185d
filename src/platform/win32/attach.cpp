// The loader's hook on Windows: DllMain attaches the library on process
// attach (platform/loader_hook.h) and refuses the load (FALSE, so
// LoadLibrary fails with an error the host can report) when the attach
// fails. Process detach is told whether the program unloads the library
// (FreeLibrary: reserved is null, the program's objects are alive) or the
// process ends (the program's objects are already destroyed).
//
// Thread attach and detach notifications are turned off: the driver runs on
// the host's one user-interface thread and keeps no per-thread state.
#include <windows.h>

#include "platform/loader_hook.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    return platform::library_attach() ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) {
    platform::library_detach(reserved == nullptr ? platform::LibraryDetach::kUnloaded
                                                 : platform::LibraryDetach::kProcessEnding);
  }
  return TRUE;
}
