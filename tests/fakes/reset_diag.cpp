// Test support: no unit test opens a trace window on a real desktop. The
// trace terminal's window factory gives no window, before the first test
// and again before every driver test, so that OpenWindow fails as it does
// without a window system (on Windows too, where the platform's factory
// would create a real top-most window). Tests of the window itself put a
// headless window of their own into the factory.
#include "diag/terminal_window_host.h"
#include "driver_fixture.h"

namespace {

std::unique_ptr<platform::TerminalWindow> no_trace_window(const platform::TerminalWindowRequest&,
                                                          platform::TerminalWindowEvents&) {
  return nullptr;
}

void reset_trace_window() { terminal_window_factory = &no_trace_window; }

static ResetHook hook(reset_trace_window);
struct NoTraceWindowAtStart {
  NoTraceWindowAtStart() { reset_trace_window(); }
} no_trace_window_at_start;

}  // namespace
