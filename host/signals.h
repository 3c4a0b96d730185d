// The operator's stop: SIGINT and SIGTERM (on Windows the console's Ctrl-C,
// Ctrl-Break and close events) ask the running program to stop; the runner
// sees stop_requested() in its waits and main stops the machine through the
// driver. A second request cuts the wait for the stop's answers short (the
// driver is still closed); a third ends the process at once with status 130.
#pragma once

namespace host {

constexpr int kStoppedExitStatus = 130;

void install_stop_handlers();
bool stop_requested();
// How many stops were asked for.
int stop_requests();
// For tests and the runner: asks for a stop as a signal would.
void request_stop();

// The operator's answers on the terminal (--answer ask): true when a line
// (or the end) of standard input can be read without waiting.
bool operator_input_ready();

}  // namespace host
