// The library's attach and detach as the system's loader reports them. The
// backend holds the loader's hook (win32/attach.cpp: DllMain;
// posix/attach.cpp: a load-time constructor) and calls these; the library
// that holds the hook defines what they do, above the platform (the
// driver: exports/library_attach.cpp).
#pragma once

namespace platform {

// The library has been loaded into a process. False refuses the load where
// the system lets a library refuse it (Windows: LoadLibrary fails); on
// POSIX the library then stays loaded, unattached. Nothing thrown leaves it.
bool library_attach();

// How the library leaves the process: unloaded by the program while the
// program's own objects are still alive, or with the process, whose
// objects are already gone.
enum class LibraryDetach { kUnloaded, kProcessEnding };

// The library leaves the process (Windows only: on POSIX nothing reports
// it). Nothing thrown leaves it.
void library_detach(LibraryDetach how);

}  // namespace platform
