// The operator's stop on POSIX (see signals.h): the handler only sets a
// flag, which the event loop's poll sees when the signal interrupts it (the
// handlers are installed without SA_RESTART). The third signal ends the
// process with _exit, the one safe way out of a handler.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/signals.h"

namespace host {

namespace {
std::atomic<int> requests{0};

void on_signal(int) {
  if (requests.fetch_add(1) >= 2) _exit(kStoppedExitStatus);
}
}  // namespace

void install_stop_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool stop_requested() { return requests.load() > 0; }
int stop_requests() { return requests.load(); }

bool operator_input_ready() {
  struct pollfd p {};
  p.fd = STDIN_FILENO;
  p.events = POLLIN;
  return poll(&p, 1, 0) > 0;
}
void request_stop() { requests.fetch_add(1); }

}  // namespace host
