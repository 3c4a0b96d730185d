// The window factory for the trace terminal. There is no window system
// backend yet, so no window is ever created: the terminal's OpenWindow
// returns false and trace output goes only to the file and the debug manager.
#include "diag/terminal_window_host.h"

std::unique_ptr<TerminalWindowHost> create_terminal_window(const wchar_t*, bool) { return nullptr; }
