// Library attach on POSIX: a load-time constructor of libdrova.so attaches the
// driver to the host (driver_attach) when the library is loaded with dlopen,
// as DllMain does on Windows. It runs after the library's own static objects
// are constructed (it is the last constructor of the library, priority
// default) and before dlopen returns to the host.
#include <cstdio>
#include <cstdlib>

#include "lifecycle/lifecycle.h"

namespace {

__attribute__((constructor)) void drova_library_attach() {
  try {
    driver_attach();
  } catch (...) {
    // An exception escaping a load-time constructor would terminate the
    // host; say why and leave the driver unattached instead.
    std::fputs("drova: driver attach failed\n", stderr);
  }
}

}  // namespace
