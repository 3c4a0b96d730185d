// The terminal window's own behaviour, independent of the window system: the
// line history (300 lines, 80 characters wide), the character rules of
// appended text, the scroll and paint arithmetic, the resize handling, keys,
// the context menu and its commands, the font and its "Font" value, and the
// window's placement under "CTerminal History".
//
// The view drives a platform::TerminalWindow (terminal_window.h) created
// through terminal_window_factory and receives its messages. What belongs to
// the terminal as a whole (pause, top-most, title, the close notification,
// the trace line reporting a saved snippet) it hands to its
// TerminalViewOwner, the CTerminal.
//
// Registry values: "Font" and the placement values of the "CTerminal
// History" section (always with the last argument false).
// The resize handling runs on every appended text and saves the placement
// each time; a value is rewritten only when its text changed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal_window.h"

constexpr const wchar_t* kTerminalHistorySection = L"CTerminal History";
constexpr const wchar_t* kTerminalFontValue = L"Font";
constexpr const wchar_t* kTerminalSizeValue = L"DebugWindowSize";
constexpr const wchar_t* kTerminalNameValue = L"DebugWindowName";
constexpr int kTerminalMaxLines = 300;
constexpr int kTerminalLineWidth = 80;
constexpr int kTerminalTabWidth = 4;
constexpr std::size_t kTerminalFaceChars = 32;
// inputFlags bit 2: carriage returns in output are ignored.
constexpr uint16_t kTerminalIgnoreCarriageReturns = 1u << 2;

// Context-menu commands.
enum TerminalCommand : int {
  kTerminalClear = 100,
  kTerminalPause = 101,
  kTerminalTopMost = 102,
  kTerminalFont = 103,
  kTerminalSave = 104,
};

// The "Font" value: "%lx %ld %ld %ld %ld %ld %d %d %d %d %d %d %d %d %s".
std::wstring format_font_value(uint32_t colour, const platform::TerminalFont& font);
// Scans a "Font" value field by field; the fields it cannot read keep the
// values they had. The face is read up to its first blank, at most
// kTerminalFaceChars characters. Returns the number of fields read (15 when
// complete).
int parse_font_value(const std::wstring& text, uint32_t& colour, platform::TerminalFont& font);

// The value name that keeps a window's rectangle: the title itself for
// "Terminal Window", "Interface" and "Controller Terminal" (any letter case),
// else kTerminalSizeValue.
bool is_named_terminal_title(const std::wstring& title);
std::wstring placement_value_name(const std::wstring& title);
// Four numbers "left top right bottom"; none when fewer are present.
std::optional<platform::ui::Rect> parse_placement(const std::wstring& text);

// "-" when top-most, the title, "..." when paused.
std::wstring compose_terminal_title(const std::wstring& title, bool top_most, bool paused);
std::vector<platform::TerminalMenuItem> terminal_menu(bool paused, bool top_most);

class TerminalViewOwner {
 public:
  virtual ~TerminalViewOwner() = default;
  // 0 never created, 1 shown, -1 hidden.
  virtual int16_t terminal_window_state() const = 0;
  virtual bool terminal_paused() const = 0;
  virtual bool terminal_top_most() const = 0;
  virtual void toggle_pause() = 0;
  virtual void toggle_top_most() = 0;
  virtual void close_requested() = 0;
  virtual void snippet_saved(const std::wstring& path) = 0;
};

class TerminalView : public platform::TerminalWindowEvents {
 public:
  explicit TerminalView(TerminalViewOwner& owner);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // Creates the frame window at the stored placement (LoadFont and
  // MeasureFont run while it is created). False when it cannot be created.
  bool create(const std::wstring& title, bool top_most);
  // After the title is set: reads the window and client sizes and runs the
  // resize handling.
  void fit_after_create();

  void show();
  void hide();
  void set_title(const std::wstring& caption);
  void set_top_most(bool top_most);

  // One text of the trace (the terminal has checked filter, pause and state).
  void append(const wchar_t* text, int length, uint16_t input_flags);
  // Empties the history down to one empty line and redraws.
  void clear_history();
  // The same without redrawing (the window is being hidden).
  void reset_history();

  void resize(platform::TerminalSizeType type, int32_t width, int32_t height);
  void scroll(platform::TerminalScrollBar bar, platform::TerminalScrollRequest request,
              int32_t thumb);
  void choose_font();
  void save_snippet();
  void load_font();
  void save_font();
  void measure_font();
  std::optional<platform::ui::Rect> restore_placement(const std::wstring& title);
  void save_placement();

  const std::deque<std::wstring>& history() const { return history_; }
  int32_t first_line() const { return firstLine; }
  int32_t first_column() const { return firstColumn; }
  int32_t last_first_line() const { return lastFirstLine; }
  int32_t last_first_column() const { return lastFirstColumn; }
  int32_t char_width() const { return charWidth; }
  int32_t line_height() const { return lineHeight; }
  int32_t text_width() const { return textWidth; }
  int32_t client_width() const { return clientWidth; }
  int32_t client_height() const { return clientHeight; }
  platform::TerminalWindow* window() const { return window_.get(); }

  // platform::TerminalWindowEvents
  void on_create(platform::TerminalWindow& window) override;
  void on_size(platform::TerminalSizeType type, int32_t width, int32_t height) override;
  void on_paint(const platform::ui::Rect& area, platform::TerminalPainter& painter) override;
  const platform::TerminalFont& font() const override { return windowFont; }
  uint32_t text_colour() const override { return textColour; }
  void on_scroll(platform::TerminalScrollBar bar, platform::TerminalScrollRequest request,
                 int32_t thumb) override;
  bool on_key_down(platform::TerminalKey key) override;
  bool on_key_up(platform::TerminalKey key) override;
  void on_right_button_up(platform::ui::Point at) override;
  void on_close_request() override;
  bool on_maximise_request() override;
  void on_command(int id) override;

 private:
  void end_line();
  void put_char(wchar_t c);
  void resize_to_client();

  TerminalViewOwner& owner_;
  // The window being created reports itself through on_create before the
  // factory returns it; window_ then owns it.
  platform::TerminalWindow* creating_ = nullptr;
  std::unique_ptr<platform::TerminalWindow> window_;
  std::wstring title_;
  std::deque<std::wstring> history_;
  int32_t maxLines = kTerminalMaxLines;
  int32_t lineWidth = kTerminalLineWidth;
  uint32_t textColour = 0;
  platform::TerminalFont windowFont;
  int32_t charWidth = 1;
  int32_t lineHeight = 1;
  int32_t textWidth = 0;
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  int32_t frameExtraWidth = 0;
  int32_t firstLine = 0;
  int32_t firstColumn = 0;
  int32_t lastFirstLine = 0;
  int32_t lastFirstColumn = 0;
  // The placement values last written, so an unchanged rectangle is not
  // written again on every appended line.
  std::wstring savedName_;
  std::wstring savedText_;
};
