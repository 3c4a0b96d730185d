// The loader's hook on POSIX: a load-time constructor of libdrova.so attaches
// the library (platform/loader_hook.h) when it is loaded with dlopen, as
// DllMain does on Windows. It runs after the library's own static objects
// are constructed (it is the last constructor of the library, priority
// default) and before dlopen returns to the host. A constructor cannot
// refuse the load: a failed attach is said on the standard error stream and
// the library stays unattached.
#include <cstdio>

#include "platform/loader_hook.h"

namespace {

__attribute__((constructor)) void drova_library_attach() {
  if (!platform::library_attach()) std::fputs("drova: driver attach failed\n", stderr);
}

}  // namespace
