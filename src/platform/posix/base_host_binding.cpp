// The host contract on POSIX: the dynamic loader binds the executable's
// dynamic symbols (the host is linked with -rdynamic) when the library is
// loaded, and refuses the load itself when one is missing.
#include <cstdio>

#include "platform/host_binding.h"

namespace platform {

bool bind_host_contract(std::string& missing) {
  missing.clear();
  return true;
}

bool bind_host_item(const char*) { return true; }

void report_unbound_host(const std::string& missing) {
  std::fprintf(stderr, "drova: the host program does not export %s\n", missing.c_str());
}

}  // namespace platform
