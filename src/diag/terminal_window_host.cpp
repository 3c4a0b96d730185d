// The window factory of the trace terminal: the platform's frame window.
#include "diag/terminal_window_host.h"

TerminalWindowFactory terminal_window_factory = &platform::create_terminal_window;
