// Fuzz target: the trace terminal's view (diag/terminal_view.h) in a
// headless frame window. The input is a program of steps: appended texts of
// any characters (tabs, backspaces, CR, LF, control and wide characters)
// with any input flags, resizes, scroll requests, keys, paints and clears.
// Checked after every step: the history holds 1 to 300 lines of at most 80
// characters; the scroll position stays inside the largest history and
// the line width; every line painted is at most 80 characters, drawn where the area
// to paint is.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diag/terminal_view.h"
#include "diag/terminal_window_host.h"
#include "fuzz_support.h"

void feed_controller(const std::string&) {}

namespace {

class Window : public platform::TerminalWindow {
 public:
  explicit Window(platform::TerminalWindowEvents& events) : events_(events) {}
  void show() override {}
  void hide() override {}
  void set_title(const std::wstring&) override {}
  void set_top_most(bool) override {}
  platform::ui::Rect window_rect() const override { return outer; }
  platform::ui::Rect desktop_rect() const override { return {0, 0, 1920, 1080}; }
  platform::ui::Rect client_rect() const override {
    return {0, 0, outer.width() - 20, outer.height() - 40};
  }
  void set_window_width(int32_t width) override {
    outer.right = outer.left + width;
    events_.on_size(platform::TerminalSizeType::kRestored, client_rect().width(),
                    client_rect().height());
  }
  platform::TerminalFontMetrics measure_font(const platform::TerminalFont&) override {
    return {8, 14, 2, false};
  }
  platform::TerminalFont default_font() const override { return {}; }
  uint32_t default_text_colour() const override { return 0; }
  void set_scroll_bar(platform::TerminalScrollBar, int32_t, int32_t) override {}
  void set_scroll_position(platform::TerminalScrollBar, int32_t) override {}
  void invalidate() override {}
  void scroll_content(int32_t, int32_t) override {}
  platform::ui::Point client_to_screen(platform::ui::Point at) const override { return at; }
  void notify_main_window() override {}
  void track_menu(const std::vector<platform::TerminalMenuItem>&,
                  platform::ui::Point) override {}
  void post_command(HostWindow, int) override {}
  bool choose_font(platform::TerminalFont&, uint32_t&) override { return false; }
  bool choose_snippet_file(std::wstring&) override { return false; }

  platform::ui::Rect outer{100, 50, 800, 550};

 private:
  platform::TerminalWindowEvents& events_;
};

std::unique_ptr<platform::TerminalWindow> make_window(const platform::TerminalWindowRequest&,
                                                      platform::TerminalWindowEvents& events) {
  auto window = std::make_unique<Window>(events);
  events.on_create(*window);
  return window;
}

class Owner : public TerminalViewOwner {
 public:
  int16_t terminal_window_state() const override { return 1; }
  bool terminal_paused() const override { return paused; }
  bool terminal_top_most() const override { return false; }
  void toggle_pause() override { paused = !paused; }
  void toggle_top_most() override {}
  void close_requested() override {}
  void snippet_saved(const std::wstring&) override {}
  bool paused = false;
};

// Every line painted lies in the area asked for, or next to it.
class Painter : public platform::TerminalPainter {
 public:
  Painter(const TerminalView& view, const platform::ui::Rect& area)
      : view_(view), area_(area) {}
  void draw_line(int32_t, int32_t y, const std::wstring& text) override {
    FUZZ_CHECK(text.size() <= static_cast<size_t>(kTerminalLineWidth), "painted %zu characters",
               text.size());
    // One line beyond each edge is painted too (lines cut by the area).
    FUZZ_CHECK(y + 2 * view_.line_height() >= area_.top && y <= area_.bottom + view_.line_height(),
               "painted at y %d, area %d to %d", y, area_.top, area_.bottom);
  }

 private:
  const TerminalView& view_;
  platform::ui::Rect area_;
};

void check(const TerminalView& view) {
  const auto& lines = view.history();
  FUZZ_CHECK(!lines.empty() && lines.size() <= static_cast<size_t>(kTerminalMaxLines), "%zu lines",
             lines.size());
  for (const std::wstring& line : lines)
    FUZZ_CHECK(line.size() <= static_cast<size_t>(kTerminalLineWidth), "a line of %zu characters",
               line.size());
  // The first line may lie past a history just cleared (painting then
  // draws nothing until the next text scrolls to the end), never past the
  // largest history.
  FUZZ_CHECK(view.first_line() >= 0 && view.first_line() <= kTerminalMaxLines,
             "first line %d of %zu", view.first_line(), lines.size());
  // The text is the line width and one more cell wide (a fixed-pitch font).
  FUZZ_CHECK(view.first_column() >= 0 && view.first_column() <= kTerminalLineWidth + 1,
             "first column %d", view.first_column());
}

const TerminalWindowFactory kDefaultFactory = terminal_window_factory;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fresh_driver_state();
  FuzzInput in(data, size);
  terminal_window_factory = &make_window;
  Owner owner;
  {
    TerminalView view(owner);
    if (!view.create(L"Interface", false)) return 0;
    view.fit_after_create();
    check(view);
    while (!in.empty()) {
      switch (in.pick(8)) {
        case 0:
        case 1:
        case 2: {
          std::wstring text;
          for (unsigned n = in.pick(200); n > 0 && !in.empty(); --n) {
            const uint8_t b = in.byte();
            text.push_back(b >= 0xF8 ? static_cast<wchar_t>(0x100 + in.byte() * 7) : b);
          }
          const int length =
              in.pick(4) == 0
                  ? static_cast<int>(in.pick(static_cast<unsigned>(text.size()) + 2)) - 1
                  : static_cast<int>(text.size());
          view.append(text.c_str(), length, static_cast<uint16_t>(in.byte()));
          break;
        }
        case 3:
          // A client area of any size from none to far beyond the text (the
          // window system never reports a negative one).
          view.resize(static_cast<platform::TerminalSizeType>(in.pick(4)),
                      static_cast<int32_t>(in.byte()) * 8, static_cast<int32_t>(in.byte()) * 6);
          break;
        case 4:
          view.scroll(static_cast<platform::TerminalScrollBar>(in.pick(2)),
                      static_cast<platform::TerminalScrollRequest>(in.pick(9)),
                      static_cast<int32_t>(in.byte()) * 3 - 50);
          break;
        case 5:
          if (in.pick(2))
            view.on_key_down(static_cast<platform::TerminalKey>(in.pick(8)));
          else
            view.on_key_up(static_cast<platform::TerminalKey>(in.pick(8)));
          break;
        case 6: {
          const int32_t top = static_cast<int32_t>(in.byte()) * 4;
          const platform::ui::Rect area{0, top, view.client_width(),
                                            top + static_cast<int32_t>(in.byte()) * 4};
          Painter painter(view, area);
          view.on_paint(area, painter);
          break;
        }
        default:
          if (in.pick(4) == 0) view.clear_history();
          break;
      }
      check(view);
    }
  }
  terminal_window_factory = kDefaultFactory;
  end_of_run();
  return 0;
}
