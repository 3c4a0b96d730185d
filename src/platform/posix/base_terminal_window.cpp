// The terminal window without a window system: no window can be created, so
// the trace terminal's OpenWindow fails and its output skips the window.
#include "platform/terminal_window.h"

namespace platform {

std::unique_ptr<TerminalWindow> create_terminal_window(const TerminalWindowRequest&,
                                                       TerminalWindowEvents&) {
  return nullptr;
}

}  // namespace platform
