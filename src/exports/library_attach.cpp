// Library attach and detach: what the driver does when the system loads it
// into a process and unloads it (the loader's hook is the platform's,
// platform/loader_hook.h).
//
// Attach first binds the host contract from the program that loaded the
// driver (platform/host_binding.h) and then attaches to the host
// (driver_attach). A program that lacks an item of the contract is refused,
// after the first missing name has been said where it can be (the system's
// debug output, the standard error stream, and the host's trace terminal
// when the host exports one). Nothing of the host is touched before the
// binding.
//
// Detach gives back the timer resolution (driver_detach) in case the host
// unloads the driver without driver_close. When the host unloads it, detach
// also takes out of the host's trace terminal what the driver's code made
// there (the terminal window), which would otherwise run code that is gone
// with the driver. When the process ends instead, the host's own objects
// have already been destroyed and are not touched.
#include <string>

#include "diag/terminal.h"
#include "lifecycle/lifecycle.h"
#include "platform/host_binding.h"
#include "platform/loader_hook.h"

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

namespace platform {

bool library_attach() {
  try {
    if (!bind_host()) return false;
    driver_attach();
    g_attached = true;
    return true;
  } catch (...) {
    // No exception may leave the loader's call; refusing the load is the
    // one failure it can report.
    return false;
  }
}

void library_detach(LibraryDetach how) {
  try {
    driver_detach();
    if (g_attached && how == LibraryDetach::kUnloaded) debug.release_module_objects();
  } catch (...) {
    // Nothing more can be done while the library leaves.
  }
  g_attached = false;
}

}  // namespace platform
