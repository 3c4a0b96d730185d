// The operator's stop on Windows (see signals.h): the console control
// handler runs on a thread of its own; it sets the flag the runner polls
// (the event loop wakes at least every 100 ms) and returns TRUE so the
// process is not ended. A third event ends the process with status 130.
#include <conio.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "host/signals.h"

namespace host {

namespace {
std::atomic<int> requests{0};

BOOL WINAPI on_console_event(DWORD) {
  if (requests.fetch_add(1) >= 2) ExitProcess(kStoppedExitStatus);
  return TRUE;
}
}  // namespace

void install_stop_handlers() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool stop_requested() { return requests.load() > 0; }
int stop_requests() { return requests.load(); }

// A console has keys waiting; redirected input is read as it comes.
bool operator_input_ready() { return !_isatty(_fileno(stdin)) || _kbhit() != 0; }
void request_stop() { requests.fetch_add(1); }

}  // namespace host
