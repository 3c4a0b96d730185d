// The trace terminal's frame window, as the window system provides it: an
// overlapped top-level window with both scroll bars, painting, a popup menu
// and the system font and save-file dialogs. It holds no text and makes no
// decisions: every message it receives goes to TerminalWindowEvents (the
// portable terminal view, src/diag/terminal_view.h), which calls back the
// operations below.
//
// Backends: win32/base_terminal_window.cpp (a real window, driven by the
// message loop of the thread that created it) and
// posix/base_terminal_window.cpp (no window system: creation returns null,
// so the trace skips the window).
//
// Surprising on purpose: creation calls TerminalWindowEvents::on_create
// before create_terminal_window returns, and set_window_width calls
// on_size before it returns (as the window system does).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "veltra/host.h"

namespace platform {

// A logical font description (the fields of the "Font" registry value).
struct TerminalFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strike_out = 0;
  uint8_t char_set = 0;
  uint8_t out_precision = 0;
  uint8_t clip_precision = 0;
  uint8_t quality = 0;
  uint8_t pitch_and_family = 0;
  std::wstring face;  // at most 32 characters (the window system keeps 31)
};

struct TerminalFontMetrics {
  int32_t average_width = 0;
  int32_t height = 0;
  int32_t external_leading = 0;
  bool variable_pitch = false;
};

enum class TerminalScrollBar { kVertical, kHorizontal };

// "Back" is up or left, "forward" down or right.
enum class TerminalScrollRequest {
  kLineBack,
  kLineForward,
  kPageBack,
  kPageForward,
  kThumbTrack,
  kThumbPosition,
  kTop,
  kBottom,
  kOther,
};

enum class TerminalSizeType { kRestored, kMinimised, kMaximised, kOther };

enum class TerminalKey {
  kPageUp,
  kPageDown,
  kUp,
  kDown,
  kDelete,
  kPrintScreen,
  kScrollLock,
  kOther
};

struct TerminalMenuItem {
  int id = 0;  // 0: a separator
  std::wstring text;
  bool checked = false;
};

// Draws the lines of one paint request; the font, colour, background and
// alignment are already chosen.
class TerminalPainter {
 public:
  virtual ~TerminalPainter() = default;
  virtual void draw_line(int32_t x, int32_t y, const std::wstring& text) = 0;
};

class TerminalWindow;

// The window's messages, delivered on the thread that created the window.
class TerminalWindowEvents {
 public:
  virtual ~TerminalWindowEvents() = default;
  // While the window is being created (before create_terminal_window
  // returns): the window to call back from now on.
  virtual void on_create(TerminalWindow& window) = 0;
  virtual void on_size(TerminalSizeType type, int32_t width, int32_t height) = 0;
  // area: the client rectangle to paint; the painter already draws with
  // font() in text_colour() on the system window colour.
  virtual void on_paint(const ui::Rect& area, TerminalPainter& painter) = 0;
  virtual const TerminalFont& font() const = 0;
  virtual uint32_t text_colour() const = 0;
  // thumb: the scroll box position for kThumbTrack and kThumbPosition.
  virtual void on_scroll(TerminalScrollBar bar, TerminalScrollRequest request, int32_t thumb) = 0;
  // True when handled; false asks for the default processing.
  virtual bool on_key_down(TerminalKey key) = 0;
  virtual bool on_key_up(TerminalKey key) = 0;
  // In client coordinates.
  virtual void on_right_button_up(ui::Point at) = 0;
  // The close button or Alt+F4: the window is never closed by the user.
  virtual void on_close_request() = 0;
  // True when handled (the window is then not maximised).
  virtual bool on_maximise_request() = 0;
  virtual void on_command(int id) = 0;
};

class TerminalWindow {
 public:
  virtual ~TerminalWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_title(const std::wstring& title) = 0;
  // Into or out of the top-most band, without moving or sizing.
  virtual void set_top_most(bool top_most) = 0;
  // Screen coordinates.
  virtual ui::Rect window_rect() const = 0;
  virtual ui::Rect desktop_rect() const = 0;
  // Client coordinates (left and top are 0).
  virtual ui::Rect client_rect() const = 0;
  // Resizes to this outer width, height and position unchanged.
  virtual void set_window_width(int32_t width) = 0;
  virtual TerminalFontMetrics measure_font(const TerminalFont& font) = 0;
  // The system's fixed-pitch ANSI font and window-text colour.
  virtual TerminalFont default_font() const = 0;
  virtual uint32_t default_text_colour() const = 0;
  // Range 0..max and the position.
  virtual void set_scroll_bar(TerminalScrollBar bar, int32_t max, int32_t position) = 0;
  virtual void set_scroll_position(TerminalScrollBar bar, int32_t position) = 0;
  // Invalidates and erases the whole window.
  virtual void invalidate() = 0;
  // Moves the painted content by dx, dy pixels and repaints what is exposed
  // at once.
  virtual void scroll_content(int32_t dx, int32_t dy) = 0;
  virtual ui::Point client_to_screen(ui::Point at) const = 0;
  // Sends message 0x534 with parameters 1 and 0 to the application's main
  // window, when there is one.
  virtual void notify_main_window() = 0;
  // Tracks the popup menu right-aligned at a screen point with the right
  // button; a chosen item reaches on_command.
  virtual void track_menu(const std::vector<TerminalMenuItem>& items, ui::Point at) = 0;
  // Posts a command message to another window.
  virtual void post_command(HostWindow target, int command) = 0;
  // The system font dialog, started from font and colour; false on cancel.
  virtual bool choose_font(TerminalFont& font, uint32_t& colour) = 0;
  // The save-file dialog for a text snippet; false on cancel.
  virtual bool choose_snippet_file(std::wstring& path) = 0;
};

struct TerminalWindowRequest {
  std::wstring title;
  bool has_rect = false;  // false: the window system's default rectangle
  ui::Rect rect;
  bool top_most = false;
};

// Null when no window can be created.
std::unique_ptr<TerminalWindow> create_terminal_window(const TerminalWindowRequest& request,
                                                       TerminalWindowEvents& events);

}  // namespace platform
