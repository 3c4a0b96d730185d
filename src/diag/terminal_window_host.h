// The seam between the trace terminal and the window system: the terminal's
// view (terminal_view.h) asks terminal_window_factory for its frame window
// once, then only shows, hides, sizes and repaints it.
//
// The factory is the platform's create_terminal_window (a real window on
// Windows, none on POSIX, where OpenWindow then fails cleanly and trace
// output skips the window). A test puts a headless window of its own here
// and restores the platform's afterwards.
#pragma once

#include <memory>

#include "platform/terminal_window.h"

using TerminalWindowFactory = std::unique_ptr<platform::TerminalWindow> (*)(
    const platform::TerminalWindowRequest& request, platform::TerminalWindowEvents& events);

extern TerminalWindowFactory terminal_window_factory;
