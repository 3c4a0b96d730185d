// The seam between the trace terminal and the window system: the terminal
// asks create_terminal_window for a window once, then only shows, hides and
// feeds it. The window's own behaviour (line history, wrapping, pause,
// scrolling, menu) lives behind this interface.
//
// No window system backend exists yet: create_terminal_window returns null on
// every platform, so OpenWindow fails cleanly and trace output skips the
// window. The terminal handles that state the same way as a failed creation.
#pragma once

#include <memory>

class TerminalWindowHost {
 public:
  virtual ~TerminalWindowHost() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  // One trace text (length >= 0) for the window's history.
  virtual void append(const wchar_t* text, int length) = 0;
  // Empties the history down to one empty line (done on hiding).
  virtual void clear() = 0;
};

// Creates the frame window with its title, top-most when asked. Null when no
// window can be created (for now: always).
std::unique_ptr<TerminalWindowHost> create_terminal_window(const wchar_t* title, bool top_most);
