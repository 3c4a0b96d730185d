// A headless terminal frame window for the trace tests: it records what the
// terminal view asks it to show (title, top-most band, scroll bars, scrolled
// pixels, menus, posted commands) and behaves like the window system where
// the view relies on it: creation reports on_create, and a width change
// reports on_size with the new client size.
//
// HeadlessWindowFixture puts its factory into terminal_window_factory for the
// test and, afterwards, the factory every trace test runs with: none, so no
// trace test opens a real window on a desktop.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diag/terminal_window_host.h"
#include "trace_fixture.h"

class HeadlessWindow : public platform::TerminalWindow {
 public:
  explicit HeadlessWindow(platform::TerminalWindowEvents& to) : events(to) {}

  platform::TerminalWindowEvents& events;
  platform::TerminalWindowRequest request;
  platform::ui::Rect outer;
  platform::ui::Rect desktop{0, 0, 1920, 1080};
  int32_t frame_width = 20;   // outer width minus client width
  int32_t frame_height = 40;  // outer height minus client height
  platform::TerminalFontMetrics metrics;
  platform::TerminalFont system_font;
  uint32_t system_colour = 0x102030;

  bool shown = false;
  bool top_most = false;
  std::vector<std::wstring> titles;
  struct Bar {
    int32_t max = -1;
    int32_t position = -1;
  };
  Bar vertical, horizontal;
  int invalidations = 0;
  std::vector<std::pair<int32_t, int32_t>> scrolled;
  std::vector<int32_t> widths_set;
  std::vector<platform::TerminalFont> measured;
  int main_window_notices = 0;
  std::vector<std::vector<platform::TerminalMenuItem>> menus;
  std::vector<platform::ui::Point> menu_points;
  std::vector<std::pair<HostWindow, int>> posted;
  std::optional<std::pair<platform::TerminalFont, uint32_t>> font_choice;  // none: cancel
  std::optional<std::wstring> snippet_choice;                              // none: cancel

  void show() override { shown = true; }
  void hide() override { shown = false; }
  void set_title(const std::wstring& title) override { titles.push_back(title); }
  void set_top_most(bool on) override { top_most = on; }
  platform::ui::Rect window_rect() const override { return outer; }
  platform::ui::Rect desktop_rect() const override { return desktop; }
  platform::ui::Rect client_rect() const override {
    return {0, 0, outer.width() - frame_width, outer.height() - frame_height};
  }
  void set_window_width(int32_t width) override {
    widths_set.push_back(width);
    outer.right = outer.left + width;
    platform::ui::Rect client = client_rect();
    events.on_size(platform::TerminalSizeType::kRestored, client.width(), client.height());
  }
  platform::TerminalFontMetrics measure_font(const platform::TerminalFont& font) override {
    measured.push_back(font);
    return metrics;
  }
  platform::TerminalFont default_font() const override { return system_font; }
  uint32_t default_text_colour() const override { return system_colour; }
  void set_scroll_bar(platform::TerminalScrollBar bar, int32_t max, int32_t position) override {
    Bar& b = bar == platform::TerminalScrollBar::kVertical ? vertical : horizontal;
    b.max = max;
    b.position = position;
  }
  void set_scroll_position(platform::TerminalScrollBar bar, int32_t position) override {
    (bar == platform::TerminalScrollBar::kVertical ? vertical : horizontal).position = position;
  }
  void invalidate() override { ++invalidations; }
  void scroll_content(int32_t dx, int32_t dy) override { scrolled.emplace_back(dx, dy); }
  platform::ui::Point client_to_screen(platform::ui::Point at) const override {
    return {at.x + outer.left + frame_width / 2, at.y + outer.top + frame_height - 10};
  }
  void notify_main_window() override { ++main_window_notices; }
  void track_menu(const std::vector<platform::TerminalMenuItem>& items,
                  platform::ui::Point at) override {
    menus.push_back(items);
    menu_points.push_back(at);
  }
  void post_command(HostWindow target, int command) override {
    posted.emplace_back(target, command);
  }
  bool choose_font(platform::TerminalFont& font, uint32_t& colour) override {
    if (!font_choice) return false;
    font = font_choice->first;
    colour = font_choice->second;
    return true;
  }
  bool choose_snippet_file(std::wstring& path) override {
    if (!snippet_choice) return false;
    path = *snippet_choice;
    return true;
  }
};

// What the next created window starts with, and the windows made.
struct HeadlessWindows {
  bool fail = false;
  platform::ui::Rect outer{100, 50, 100 + 700, 50 + 500};
  platform::TerminalFontMetrics metrics{8, 14, 2, false};
  platform::TerminalFont system_font;
  std::vector<HeadlessWindow*> made;  // owned by their views
  HeadlessWindow* last() const { return made.empty() ? nullptr : made.back(); }
  void reset() { *this = HeadlessWindows(); }
};

HeadlessWindows& headless_windows();
std::unique_ptr<platform::TerminalWindow> make_headless_window(
    const platform::TerminalWindowRequest& request, platform::TerminalWindowEvents& events);
std::unique_ptr<platform::TerminalWindow> make_no_window(const platform::TerminalWindowRequest&,
                                                         platform::TerminalWindowEvents&);

class HeadlessWindowFixture : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    headless_windows().reset();
    terminal_window_factory = &make_headless_window;
  }
  void TearDown() override {
    TraceTest::TearDown();
    terminal_window_factory = &make_no_window;
    headless_windows().reset();
  }
};
