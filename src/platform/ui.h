// The window layer of the setup sheet: the seam between the portable page
// and control logic (src/setup/) and a window system.
//
// The logic side implements PageLogic (one per property page) and
// ButtonLogic (an owner-drawn button); the window side implements PageHost
// (a page's controls, reached by dialog id) and ButtonHost (the button's own
// window). Two window sides exist: the Win32 backend (a comctl32 property
// sheet over the host's dialog templates, real controls, owner drawing on an
// HDC, TrackPopupMenu) and the headless control model (platform/headless/),
// which runs the same pages without a window system (Linux, unit tests).
//
// Numbers (notification codes, frame states, styles, messages) have their
// Win32 values, so the Win32 backend passes them through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ui {

struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Rect inflated(int d) const { return Rect{left - d, top - d, right + d, bottom + d}; }
  Rect offset(int dx, int dy) const { return Rect{left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// 0x00BBGGRR.
using Colour = uint32_t;
constexpr Colour kBlack = 0x000000;
constexpr Colour kWhite = 0xFFFFFF;
enum class SystemColour { kGrayText, kButtonText };

// Control notifications (the code of a command message).
constexpr int kBnClicked = 0;
constexpr int kCbnSelChange = 1;
constexpr int kCbnEditChange = 5;
constexpr int kCbnEditUpdate = 6;
constexpr int kCbnSelEndOk = 9;
constexpr int kEnChange = 0x300;
constexpr int kEnUpdate = 0x400;

// The first message number free for a control's own messages.
constexpr unsigned kUserMessage = 0x400;

// Results of a sheet.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// The sheet could not be shown at all (the window system refused to create
// it); platform::last_error_text says why.
constexpr int kIdNotShown = -1;

// Button styles and dialog codes.
constexpr unsigned kStyleDefPushButton = 0x1;
constexpr unsigned kStyleOwnerDraw = 0xB;
constexpr unsigned kStyleTypeMask = 0xF;
constexpr unsigned kStyleFlat = 0x8000;
constexpr unsigned kDlgcDefPushButton = 0x10;
constexpr unsigned kDlgcUndefPushButton = 0x20;

// Frame control states (push-button kind).
constexpr unsigned kFramePushButton = 0x10;
constexpr unsigned kFramePushed = 0x200;
constexpr unsigned kFrameFlat = 0x4000;

// Virtual keys.
constexpr unsigned kKeySpace = 0x20;
constexpr unsigned kKeyDown = 0x28;

// A message box with only an OK button.
constexpr unsigned kMessageBoxOk = 0;

// What owner drawing needs of a device context. The Win32 backend draws on
// an HDC; tests record the calls.
class DrawContext {
 public:
  virtual ~DrawContext() = default;
  // A solid pen one pixel wide.
  virtual void set_pen(Colour colour) = 0;
  virtual void move_to(int x, int y) = 0;
  // A line with the current pen, its end point excluded.
  virtual void line_to(int x, int y) = 0;
  virtual void set_pixel(int x, int y, Colour colour) = 0;
  virtual void draw_frame_control(const Rect& rect, unsigned state) = 0;
  virtual void set_transparent_background() = 0;
  // One line, centred horizontally and vertically in rect.
  virtual void draw_text(const std::wstring& text, const Rect& rect, Colour colour) = 0;
  virtual void draw_focus_rect(const Rect& rect) = 0;
  // A one-pixel frame.
  virtual void frame_rect(const Rect& rect, Colour colour) = 0;
  virtual Colour system_colour(SystemColour which) = 0;
};

// A popup menu: items in the order appended, each with its command id.
class PopupMenu {
 public:
  struct Item {
    unsigned command;
    std::wstring text;
  };
  // False when the menu refuses the item (the window system's limit).
  bool append(unsigned command, const std::wstring& text);
  int count() const { return static_cast<int>(items_.size()); }
  const std::vector<Item>& items() const { return items_; }
  void clear() { items_.clear(); }

  static constexpr int kMaxItems = 1024;

 private:
  std::vector<Item> items_;
};

// The owner-drawn button's behaviour, called by its window for each message.
// A handler returning true asks for the window's default processing after it.
class ButtonLogic {
 public:
  virtual ~ButtonLogic() = default;
  virtual bool on_left_button_down(Point client) = 0;
  virtual bool on_left_button_up(Point client) = 0;
  // The button state changed (BM_SETSTATE); no default processing.
  virtual void on_set_state(bool pressed) = 0;
  // BM_SETSTYLE: returns the style the default processing is given.
  virtual unsigned on_set_style(unsigned style) = 0;
  virtual unsigned on_get_dialog_code(unsigned default_code) = 0;
  // Called after the default processing of gaining or losing the focus.
  virtual void on_focus(bool gained) = 0;
  virtual bool on_key_up(unsigned key) = 0;
  virtual bool on_sys_key_down(unsigned key, bool alt) = 0;
  // A clicked notification of this control, reflected from the parent.
  // Returns true when it is handled here (the parent does not see it).
  virtual bool on_reflected_clicked() { return false; }
  // Drawing of the whole control.
  virtual void draw_item(DrawContext& dc, const Rect& item, bool disabled, bool flat) = 0;
};

// The window of an owner-drawn button.
class ButtonHost {
 public:
  virtual ~ButtonHost() = default;
  virtual int id() const = 0;
  virtual std::wstring caption() const = 0;
  virtual unsigned style() const = 0;
  // Sets the style bits without any message to the control.
  virtual void set_style_bits(unsigned style) = 0;
  // The window rectangle in screen coordinates.
  virtual Rect window_rect() const = 0;
  virtual bool is_enabled() const = 0;
  virtual void enable(bool on) = 0;
  // Enables or disables another control of the parent dialog.
  virtual void enable_sibling(int id, bool on) = 0;
  // Posts a command message (id, code) to the parent.
  virtual void post_command_to_parent(int id, int code) = 0;
  // Sends a message to the parent and returns its result.
  virtual intptr_t send_to_parent(unsigned message, uintptr_t wparam, intptr_t lparam) = 0;
  virtual void invalidate() = 0;
  // Redraws at once (update now, erase, invalidate).
  virtual void redraw_now() = 0;
  virtual Point client_to_screen(Point client) const = 0;
  // Tracks the menu with its top-left corner at `screen`; returns the chosen
  // command, 0 when the menu was dismissed.
  virtual unsigned track_menu(const PopupMenu& menu, Point screen) = 0;
};

// A property page's controls, reached by dialog id.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual bool has_control(int id) const = 0;
  virtual std::wstring text(int id) const = 0;
  virtual void set_text(int id, const std::wstring& text) = 0;
  virtual int check(int id) const = 0;
  virtual void set_check(int id, int state) = 0;
  // Combo-box lists.
  virtual void list_reset(int id) = 0;
  virtual int list_add(int id, const std::wstring& text) = 0;
  virtual int list_count(int id) const = 0;
  virtual std::wstring list_text(int id, int index) const = 0;
  virtual int list_selection(int id) const = 0;  // -1: none
  virtual void list_select(int id, int index) = 0;
  virtual void enable(int id, bool on) = 0;
  virtual bool is_enabled(int id) const = 0;
  virtual void show(int id, bool on) = 0;
  virtual bool is_visible(int id) const = 0;
  // The page's modified state: the sheet's Apply button is enabled while
  // any page is modified.
  virtual void set_modified(bool modified) = 0;
  virtual int message_box(const std::wstring& text, const std::wstring& caption,
                          unsigned style) = 0;
  // Makes an existing button control owner-drawn by `logic`; null when the
  // control does not exist.
  virtual ButtonHost* subclass_button(int id, ButtonLogic* logic) = 0;
  // A control's window rectangle in screen coordinates.
  virtual Rect control_screen_rect(int id) const = 0;
};

// One property page's behaviour, called by its window.
class PageLogic {
 public:
  virtual ~PageLogic() = default;
  virtual int template_id() const = 0;
  // The page's window was created (host) or is destroyed (null).
  virtual void attach(PageHost* host) = 0;
  virtual bool on_init_dialog() = 0;
  virtual void on_command(int id, int code) = 0;
  virtual intptr_t on_message(unsigned message, uintptr_t wparam, intptr_t lparam) = 0;
  virtual void on_show_window(bool shown) = 0;
  // Leaving the page (another page or OK): false keeps it active.
  virtual bool on_kill_active() = 0;
  // Apply button or OK: the page's values take effect.
  virtual bool on_apply() = 0;
  virtual void on_cancel() = 0;
  // True while the page moves data between members and controls; the
  // window side drops the controls' notifications meanwhile.
  virtual bool exchanging() const = 0;
};

struct SheetSpec {
  std::wstring caption;
  std::vector<PageLogic*> pages;
  int first_page = 0;
  // Where the headless window side reports a script line it cannot do, or
  // a missing script (null: not reported).
  void (*report)(const std::wstring& text) = nullptr;
};

// True when this system can show the sheet as real windows.
bool has_window_system();
// Runs the sheet modally on the window system; kIdOk, kIdCancel, or
// kIdNotShown when it could not be created (tried twice).
int run_native_sheet(const SheetSpec& sheet);

}  // namespace platform::ui
