// kit-listener KIND: a loopback listener of the connect tests (listener.h)
// for scripts: KIND is accepting, refusing or backlog-full. It says
// "ready on 127.0.0.1:PORT" (for backlog-full once its queue is full) and
// holds the port until its standard input ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "../listener.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kit-listener accepting|refusing|backlog-full\n");
    return 2;
  }
  const std::string kind = argv[1];
  kit_test::Listener::Kind k = kind == "refusing"       ? kit_test::Listener::kNotListening
                               : kind == "backlog-full" ? kit_test::Listener::kBacklogFull
                                                        : kit_test::Listener::kAccepting;
  kit_test::start_sockets();
  kit_test::Listener listener(k);
  if (k == kit_test::Listener::kBacklogFull && !listener.filled()) {
    std::fprintf(stderr, "kit-listener: the accept queue could not be filled\n");
    return 1;
  }
  std::printf("ready on 127.0.0.1:%d\n", listener.port());
  std::fflush(stdout);
  char buf[64];
  while (std::fgets(buf, sizeof buf, stdin) != nullptr) {
  }
  return 0;
}
