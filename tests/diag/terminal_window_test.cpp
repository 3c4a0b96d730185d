// The trace terminal's window through a headless frame window: opening and
// hiding, the character rules and the 300-line history, pause and its
// marker lines, the filter, placement and font values under
// "CTerminal History", the resize, scroll and paint arithmetic, keys, the
// context menu, the close and maximise requests and the saved snippet.
#include <gmock/gmock.h>

#include "config/settings_table.h"
#include "platform/clock.h"
#include "terminal_window_fake.h"

using platform::TerminalKey;
using platform::TerminalScrollBar;
using platform::TerminalScrollRequest;
using platform::TerminalSizeType;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// One shared instance, built on first use, so tests can prepare the next window here before the
// factory runs, and find the window it made here afterwards.
HeadlessWindows& headless_windows() {
  static HeadlessWindows windows;
  return windows;
}

// Fills every field the view may read before on_create hands the window over, because the view can
// call back at once: set_window_width, for example, changes outer and reports on_size within the
// call.
std::unique_ptr<platform::TerminalWindow> make_headless_window(
    const platform::TerminalWindowRequest& request, platform::TerminalWindowEvents& events) {
  HeadlessWindows& setup = headless_windows();
  // Returns before anything is recorded, so after a refused creation the made list has not grown
  // and on_create was not called.
  if (setup.fail) return nullptr;
  auto window = std::make_unique<HeadlessWindow>(events);
  window->request = request;
  // A placement passed in the request wins over the prepared one. With the default, 100 to 800
  // across, the window is 700 wide and its client area 680.
  window->outer = request.has_rect ? request.rect : setup.outer;
  window->metrics = setup.metrics;
  window->system_font = setup.system_font;
  window->top_most = request.top_most;
  // A plain pointer for the tests to look through; ownership goes to the caller with the returned
  // unique_ptr, so the entry is valid just as long as that owner keeps the window.
  setup.made.push_back(window.get());
  events.on_create(*window);
  return window;
}

std::unique_ptr<platform::TerminalWindow> make_no_window(const platform::TerminalWindowRequest&,
                                                         platform::TerminalWindowEvents&) {
  return nullptr;
}

namespace {

// No trace test opens a window on a real desktop: unless a test installs
// the headless window, creation fails as it does without a window system.
const bool kNoRealWindows = (terminal_window_factory = &make_no_window, true);

// Copies the history into a vector so that it can be compared with the expected vectors in the
// case tables and printed whole on a mismatch.
std::vector<std::wstring> lines_of(const TerminalView& view) {
  return std::vector<std::wstring>(view.history().begin(), view.history().end());
}

// Returns a marker text for a value that is not there, which keeps "not stored" apart from "stored
// as an empty string".
std::wstring registry_value(const wchar_t* name) {
  auto& section = fake_registry().sections[kTerminalHistorySection];
  auto it = section.find(name);
  return it == section.end() ? std::wstring(L"<none>") : it->second;
}

// Runs the terminal with the headless factory installed by the base fixture. A test calls open()
// before it uses view or window; table tests call restart() and then open() for each case, so no
// case sees the history, registry or clock of the one before.
class TerminalWindowTest : public HeadlessWindowFixture {
 protected:
  // Opens the window as the trace start-up does; the view and its window.
  void open(const wchar_t* title = L"Trace", bool top_most = false) {
    // The ASSERT macros leave this function with a plain return on failure, which is why it has to
    // return void.
    ASSERT_TRUE(terminal->OpenWindow(title, top_most, nullptr, 0));
    view = terminal->window_view();
    window = headless_windows().last();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(window, nullptr);
  }

  // A new terminal for the next case of a table (fresh registry and clock).
  void restart() {
    // The terminal goes first, since its view owns the window that the made list points to. The
    // fakes are reset before the new CTerminal is built, so construction already sees fresh ones.
    // Flush and log folder are then set by hand, so they do not depend on what the constructor
    // read from the user's store or the program folder.
    terminal.reset();
    headless_windows().reset();
    fake_registry().reset();
    fake_platform().reset();
    terminal = std::make_unique<CTerminal>();
    terminal->set_flush_after_write(0);
    terminal->SetLogFolder((folder / "").wstring().c_str());
  }

  // Both are borrowed from the terminal. They dangle after restart() or release_module_objects()
  // until open() sets them again.
  TerminalView* view = nullptr;
  HeadlessWindow* window = nullptr;
};

// Walks through the three values of window_state: 0 without a window, 1 while it is shown, -1 once
// it is hidden. AppendText tells the last two apart from each other as well: 0 when there is no
// window, -1 when there is one but it is hidden.
TEST_F(TerminalWindowTest, OpenHideAndShowAgainFollowTheWindowStates) {
  EXPECT_EQ(terminal->window_state(), 0);
  EXPECT_EQ(terminal->AppendText(L"x", -1), 0);  // no window yet
  ASSERT_TRUE(terminal->OpenWindow(L"Trace", true, nullptr, 0));
  EXPECT_EQ(terminal->window_state(), 1);
  std::vector<uint32_t> pauses;
  for (const auto& p : fake_platform().pauses) pauses.push_back(p.ms);
  // A successful opening pauses four times; one that fails to get a window stops after two.
  EXPECT_THAT(pauses, ElementsAre(100, 100, 100, 100));
  HeadlessWindow* made = headless_windows().last();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->shown);
  EXPECT_TRUE(made->request.top_most);
  EXPECT_EQ(made->request.title, L"Trace");
  // The request carries the bare title; the leading '-' is added by the view as the sign of the
  // top-most band.
  EXPECT_THAT(made->titles, ElementsAre(L"-Trace"));

  EXPECT_FALSE(terminal->OpenWindow(L"Other", false, nullptr, 0));  // already shown
  EXPECT_EQ(terminal->Printf(L"one\n"), 4);
  terminal->CloseWindow();
  EXPECT_EQ(terminal->window_state(), -1);
  EXPECT_FALSE(made->shown);
  // Hiding also clears the text: an empty history is one empty line, the line being written, and
  // not zero lines.
  EXPECT_THAT(lines_of(*terminal->window_view()), ElementsAre(L""));
  EXPECT_EQ(terminal->AppendText(L"hidden", -1), -1);
  EXPECT_EQ(terminal->AppendText(nullptr, -1), -1);

  // Dropping the pauses recorded so far makes the count below cover the second opening alone.
  fake_platform().pauses.clear();
  ASSERT_TRUE(terminal->OpenWindow(L"Other", false, nullptr, 0));
  EXPECT_EQ(fake_platform().pauses.size(), 4u);
  EXPECT_EQ(terminal->window_state(), 1);
  EXPECT_TRUE(made->shown);
  EXPECT_EQ(headless_windows().made.size(), 1u);      // created once
  EXPECT_THAT(made->titles, ElementsAre(L"-Trace"));  // title and band kept
  // The second OpenWindow passed false, yet the band chosen at creation stays, because showing a
  // hidden window again does not apply the new title or band.
  EXPECT_TRUE(terminal->top_most());
}

// The terminal must not keep a half-made view: window_view stays null and, with no debug file open
// either, Printf finds no active output and returns -1.
TEST_F(TerminalWindowTest, AFailedCreationLeavesTheTerminalWithoutWindow) {
  headless_windows().fail = true;
  EXPECT_FALSE(terminal->OpenWindow(L"Trace", false, nullptr, 0));
  EXPECT_EQ(terminal->window_state(), 0);
  EXPECT_EQ(terminal->window_view(), nullptr);
  EXPECT_EQ(terminal->Printf(L"nowhere\n"), -1);
}

// The terminal is the host's and outlives the driver: what this copy of the
// code made in it goes, the debug file stays and keeps taking lines, and a
// later OpenWindow makes a new window.
TEST_F(TerminalWindowTest, ReleasingModuleObjectsDropsTheWindowAndTableButKeepsTheFile) {
  // Static, so the address the terminal records stays valid throughout; the test compares that
  // address and needs no real entries, just the end marker.
  static const SettingEntry table[1] = {{nullptr, ST_END, nullptr, nullptr, 0, 0, 0, 0, 0}};
  ASSERT_TRUE(terminal->OpenLog(L"kept.txt", table, L"DROVA"));
  open();
  // Paused on purpose, so that the check below can show that the release ends the pause too.
  terminal->TogglePause();
  ASSERT_EQ(terminal->settings_table_ref(), table);

  // From here the view and window members point to destroyed objects; they must not be used before
  // open() sets them again.
  terminal->release_module_objects();
  EXPECT_EQ(terminal->window_view(), nullptr);
  EXPECT_EQ(terminal->window_state(), 0);
  EXPECT_FALSE(terminal->paused_output());
  EXPECT_EQ(terminal->settings_table_ref(), nullptr);
  EXPECT_EQ(terminal->settings_section_ref(), L"");
  EXPECT_EQ(terminal->AppendText(L"x", -1), 0);
  EXPECT_TRUE(terminal->log_open());
  // The 14 characters are the 13 of the text and its line feed; the return code does not count the
  // carriage return added in the file.
  EXPECT_EQ(terminal->Printf(L"after release\n"), 14);
  EXPECT_NE(log_bytes().find("after release\r\n"), std::string::npos);

  // A second release has to be harmless: it finds no window and must still leave the debug file
  // open.
  terminal->release_module_objects();  // nothing left to release
  EXPECT_TRUE(terminal->log_open());
  open(L"Again");
  // The count is 2 because the list keeps the entry of the first window after its release; last()
  // gives the new one.
  EXPECT_EQ(headless_windows().made.size(), 2u);
  EXPECT_EQ(terminal->window_state(), 1);
}

// Each case feeds one text to a fresh window and compares the whole history. A text that ends in a
// line feed leaves an extra empty line at the end, since the line being written is part of the
// history.
TEST_F(TerminalWindowTest, CharacterRulesShapeTheHistory) {
  struct Case {
    const wchar_t* name;
    std::wstring text;
    uint16_t input_flags;
    std::vector<std::wstring> lines;
  };
  const std::wstring a80(80, L'a'), b80(80, L'b'), c40(40, L'c');
  // Tabs go to the next multiple of four: from column 3 that is one blank, from column 0 four, and
  // from 78 two, which fills the 80 columns and sends Y to a new line. A carriage return empties
  // the line instead of overwriting it, so "abc\rxy" gives "xy" and not "xyc". The literals with
  // \x01 are split because c and d are hex digits and would be read as part of the escape.
  const Case cases[] = {
      {L"200 characters wrap at 80", a80 + b80 + c40, 0, {a80, b80, c40}},
      {L"line feed ends the line", L"one\ntwo\n", 0, {L"one", L"two", L""}},
      {L"carriage return restarts the line", L"abc\rxy\n", 0, {L"xy", L""}},
      {L"carriage return ignored with bit 2",
       L"abc\rxy",
       kTerminalIgnoreCarriageReturns,
       {L"abcxy"}},
      {L"other bits keep carriage returns", L"abc\rxy", 0x3, {L"xy"}},
      {L"backspace removes the last character", L"ab\bc", 0, {L"ac"}},
      {L"backspace on an empty line", L"\b\bz", 0, {L"z"}},
      {L"tab after three characters pads to four", L"abc\tX", 0, {L"abc X"}},
      {L"tab at the start writes four spaces", L"\tX", 0, {L"    X"}},
      {L"tab reaching the width wraps",
       std::wstring(78, L'x') + L"\tY",
       0,
       {std::wstring(78, L'x') + L"  ", L"Y"}},
      {L"conditional break on a started line",
       L"ab\x01"
       L"cd",
       0,
       {L"ab", L"cd"}},
      {L"conditional break on an empty line",
       L"ab\n\x01"
       L"cd",
       0,
       {L"ab", L"cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
    restart();
    open();
    terminal->set_input_flags(c.input_flags);
    // The result counts the characters taken in, control characters included, and not those left
    // on the screen: "ab\bc" returns 4 although the line shows "ac".
    EXPECT_EQ(terminal->AppendText(c.text.c_str(), -1), static_cast<int>(c.text.size()));
    EXPECT_EQ(lines_of(*view), c.lines);
  }
}

// An explicit length cuts the text at that count, here 3 of 6 characters; the -1 used in the other
// tests takes the text up to its terminating zero.
TEST_F(TerminalWindowTest, AppendTextTakesTheGivenLengthOnly) {
  open();
  EXPECT_EQ(terminal->AppendText(L"abcdef", 3), 3);
  EXPECT_THAT(lines_of(*view), ElementsAre(L"abc"));
}

TEST_F(TerminalWindowTest, The301stLineDropsTheFirstAndTheViewFollows) {
  open();
  // 299 finished lines and the empty one being written fill the history to exactly 300, so nothing
  // has been dropped yet and the next line feed is the first to push a line out.
  for (int n = 1; n <= 299; ++n) terminal->Printf(L"line %d\n", n);
  ASSERT_EQ(view->history().size(), 300u);
  EXPECT_EQ(view->history().front(), L"line 1");
  terminal->Printf(L"line %d\n", 300);
  ASSERT_EQ(view->history().size(), 300u);
  EXPECT_EQ(view->history().front(), L"line 2");
  EXPECT_EQ(view->history()[298], L"line 300");
  EXPECT_EQ(view->history().back(), L"");

  // Whole lines only: the client height is 500 - 40 = 460 and a line is 14 + 2 = 16 pixels, so 28
  // lines fit and the last possible first line is 300 - 28 = 272.
  int32_t visible = view->client_height() / view->line_height();
  ASSERT_GT(visible, 1);
  EXPECT_EQ(view->last_first_line(), 300 - visible);
  EXPECT_EQ(view->first_line(), 300 - visible);
  EXPECT_EQ(window->vertical.max, 300 - visible);
  EXPECT_EQ(window->vertical.position, 300 - visible);
}

// Covers the window, the title and the debug file together, since a pause treats them differently:
// the window stops taking text while the file goes on.
TEST_F(TerminalWindowTest, PauseMarksTheWindowAndReportsItsLengthEverywhere) {
  open(L"Trace", true);
  ASSERT_TRUE(terminal->OpenLog(L"pause.txt", nullptr, nullptr));
  // The closing marker starts with a carriage return to replace "<<pausing>>" in the window. With
  // this flag set the return would normally be ignored, so the test proves that the marker still
  // works and that the flag is back afterwards.
  terminal->set_input_flags(kTerminalIgnoreCarriageReturns);
  terminal->Printf(L"before\n");
  terminal->TogglePause();
  EXPECT_TRUE(terminal->paused_output());
  EXPECT_EQ(window->titles.back(), L"-Trace...");
  // The marker has no line feed behind it, so it stays the line being written, and the closing
  // marker can take its place.
  EXPECT_THAT(lines_of(*view), ElementsAre(L"before", L"<<pausing>>"));

  terminal->Printf(L"while paused\n");
  // 65,400 ms: the part below a second is dropped, which gives 00:01:05.
  fake_platform().advance(65 * 1000 + 400);
  terminal->TogglePause();
  EXPECT_FALSE(terminal->paused_output());
  EXPECT_EQ(window->titles.back(), L"-Trace");
  EXPECT_THAT(lines_of(*view), ElementsAre(L"before", L"<<paused 00:01:05>>", L""));
  EXPECT_EQ(terminal->input_flags(), kTerminalIgnoreCarriageReturns);

  std::string file = log_bytes();
  // The file keeps the text traced during the pause and the marker's own carriage return, here
  // seen as the lone \r before "<<paused".
  EXPECT_NE(file.find("before\r\nwhile paused\r\n\r<<paused 00:01:05>>\r\n"), std::string::npos)
      << file;
  // The opening marker is for the window alone and must not reach the file.
  EXPECT_EQ(file.find("pausing"), std::string::npos);
}

TEST_F(TerminalWindowTest, PauseLengthIsShownAsHoursMinutesSeconds) {
  // Seconds are cut and not rounded, so 59,999 ms is still 59 seconds; 3,661,000 ms is one hour,
  // one minute and one second.
  const std::pair<int32_t, const wchar_t*> cases[] = {{0, L"<<paused 00:00:00>>"},
                                                      {59999, L"<<paused 00:00:59>>"},
                                                      {3661000, L"<<paused 01:01:01>>"}};
  for (const auto& [ms, line] : cases) {
    SCOPED_TRACE(ms);
    restart();
    open();
    terminal->TogglePause();
    fake_platform().advance(ms);
    terminal->TogglePause();
    EXPECT_THAT(lines_of(*view), ElementsAre(line, L""));
  }
}

// Hiding the window must not leave the pause on, or the terminal would still count as paused with
// no shown window to resume from.
TEST_F(TerminalWindowTest, CloseWindowEndsThePause) {
  open();
  terminal->TogglePause();
  terminal->CloseWindow();
  EXPECT_FALSE(terminal->paused_output());
}

TEST_F(TerminalWindowTest, FilterKeepsTextsOutOfTheWindowOnly) {
  struct Case {
    bool active;
    const wchar_t* start;
    const wchar_t* stop;
    std::wstring text;
    bool shown;
  };
  // With active set, a text is hidden unless it holds the stop text; without it, a text is shown
  // unless it holds the start text. The stop text wins when both occur. In the last two cases
  // "noisy" begins at index 100, outside the part looked at, or fills indexes 95 to 99, just
  // inside it.
  const Case cases[] = {
      {false, kTerminalNeverMatches, kTerminalNeverMatches, L"CMM=x move\n", true},
      {true, kTerminalNeverMatches, kTerminalNeverMatches, L"CMM=x move\n", false},
      {true, kTerminalNeverMatches, L"keep", L"please keep this\n", true},
      {false, L"noisy", L"quiet", L"a noisy line\n", false},
      {false, L"noisy", L"quiet", L"noisy but quiet\n", true},
      // Only the first 100 characters are looked at.
      {false, L"noisy", L"quiet", std::wstring(100, L'.') + L"noisy\n", true},
      {false, L"noisy", L"quiet", std::wstring(95, L'.') + L"noisy\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    restart();
    open();
    ASSERT_TRUE(terminal->OpenLog(L"filter.txt", nullptr, nullptr));
    terminal->set_window_filter(c.active, c.start, c.stop);
    // A filtered text returns 0, the same as with no window, and not the -1 of a hidden one.
    EXPECT_EQ(terminal->AppendText(c.text.c_str(), -1),
              c.shown ? static_cast<int>(c.text.size()) : 0);
    // Each text ends in a line feed, so a shown one leaves at least two lines, while a filtered
    // one leaves the single empty line.
    EXPECT_EQ(view->history().size() > 1, c.shown);
    terminal->WriteText(c.text.c_str());
    // The final line feed is left out because the file holds \r\n in its place. Copying character
    // by character is enough as the texts are plain ASCII.
    std::string narrow(c.text.begin(), c.text.end() - 1);
    EXPECT_NE(log_bytes().find(narrow), std::string::npos);
  }
}

// A few fixed titles keep their placement under a value of their own; the others share one size
// value, stored with the title it belongs to. The fixed titles match in any case but only as a
// whole, so "inTERface" has its own value, spelled as given, and "Interface 2" has not.
TEST_F(TerminalWindowTest, PlacementIsStoredUnderTheTitleOrTheSizeValue) {
  struct Case {
    const wchar_t* title;
    const wchar_t* value_name;  // null: the size value with the name value
  };
  const Case cases[] = {
      {L"Probe trace", nullptr},
      {L"Interface", L"Interface"},
      {L"inTERface", L"inTERface"},
      {L"Terminal Window", L"Terminal Window"},
      {L"CONTROLLER TERMINAL", L"CONTROLLER TERMINAL"},
      {L"Interface 2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.title)));
    restart();
    open(c.title);
    // The fake does not report a changed outer by itself, so the test calls on_size. A client
    // width of 580 is below the text width of 648, so no refit alters the rectangle before it is
    // stored.
    window->outer = {30, 40, 630, 540};
    view->on_size(TerminalSizeType::kRestored, 580, 500);
    if (c.value_name == nullptr) {
      EXPECT_EQ(registry_value(kTerminalSizeValue), L"30 40 630 540");
      EXPECT_EQ(registry_value(kTerminalNameValue), c.title);
    } else {
      EXPECT_EQ(registry_value(c.value_name), L"30 40 630 540");
      EXPECT_EQ(registry_value(kTerminalSizeValue), L"<none>");
      EXPECT_EQ(registry_value(kTerminalNameValue), L"<none>");
    }
  }
}

TEST_F(TerminalWindowTest, PlacementOffTheDesktopOrMinimisedIsNotStored) {
  struct Case {
    platform::ui::Rect rect;
    TerminalSizeType type;
  };
  // The desktop runs from 0 to 1920 and 0 to 1080 with its far edges outside: a left of 1920 or a
  // top of 1080 is already off it. The last two rectangles lie well inside and are refused for the
  // window's state alone.
  const Case cases[] = {
      {{-8, 40, 592, 540}, TerminalSizeType::kRestored},
      {{30, -1, 630, 499}, TerminalSizeType::kRestored},
      {{1920, 40, 2520, 540}, TerminalSizeType::kRestored},
      {{30, 1080, 630, 1580}, TerminalSizeType::kRestored},
      {{30, 40, 630, 540}, TerminalSizeType::kMinimised},
      {{30, 40, 630, 540}, TerminalSizeType::kMaximised},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.left * 10000 + c.rect.top);
    restart();
    open(L"Interface");
    // Opening may store a placement of its own, so the record is emptied to leave just the effect
    // of the call below.
    fake_registry().writes.clear();
    window->outer = c.rect;
    view->on_size(c.type, 580, 500);
    EXPECT_THAT(fake_registry().writes, ElementsAre());
  }
}

TEST_F(TerminalWindowTest, StoredPlacementPlacesTheNewWindow) {
  struct Case {
    const wchar_t* title;
    const wchar_t* value_name;
    const wchar_t* text;
    bool has_rect;
  };
  const Case cases[] = {
      {L"Trace", kTerminalSizeValue, L"10 20 650 500", true},
      {L"interface", L"interface", L"10 20 650 500", true},
      {L"Trace", L"Trace", L"10 20 650 500", false},  // a title of its own is not a value name
      {L"Trace", kTerminalSizeValue, L"10 20 650", false},
      {L"Trace", kTerminalSizeValue, L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
    restart();
    // Has to be in place before open(), because the placement goes into the request that creates
    // the window.
    fake_registry().sections[kTerminalHistorySection][c.value_name] = c.text;
    open(c.title);
    EXPECT_EQ(window->request.has_rect, c.has_rect);
    if (c.has_rect) {
      EXPECT_EQ(window->request.rect.left, 10);
      EXPECT_EQ(window->request.rect.top, 20);
      EXPECT_EQ(window->request.rect.right, 650);
      EXPECT_EQ(window->request.rect.bottom, 500);
    }
  }
}

// Each part counts up to its first non-digit, so "7x" is 7 and "abc" is 0, but all four parts have
// to be there: three numbers give no rectangle at all.
TEST(TerminalPlacementValue, NumbersAreReadAtTheStartOfEachPart) {
  auto rect = parse_placement(L"-5 7x 300 abc");
  ASSERT_TRUE(rect.has_value());
  EXPECT_EQ(rect->left, -5);
  EXPECT_EQ(rect->top, 7);
  EXPECT_EQ(rect->right, 300);
  EXPECT_EQ(rect->bottom, 0);
  EXPECT_FALSE(parse_placement(L"1 2 3").has_value());
}

// The value is the colour in hex, then thirteen decimal fields from height to pitch and family,
// then the face. The face is read as one word, so "Courier New" arrives as "Courier".
TEST_F(TerminalWindowTest, FontValueIsReadWithItsFaceUpToTheFirstBlank) {
  fake_registry().sections[kTerminalHistorySection][kTerminalFontValue] =
      L"ff00 -16 0 0 0 700 1 0 0 0 3 2 1 49 Courier New";
  open();
  const platform::TerminalFont& font = view->font();
  EXPECT_EQ(view->text_colour(), 0xff00u);
  EXPECT_EQ(font.height, -16);
  EXPECT_EQ(font.weight, 700);
  EXPECT_EQ(font.italic, 1);
  EXPECT_EQ(font.out_precision, 3);
  EXPECT_EQ(font.clip_precision, 2);
  EXPECT_EQ(font.quality, 1);
  EXPECT_EQ(font.pitch_and_family, 49);
  EXPECT_EQ(font.face, L"Courier");
  ASSERT_FALSE(window->measured.empty());
  EXPECT_EQ(window->measured.back().face, L"Courier");
}

TEST_F(TerminalWindowTest, WithoutAFontValueTheSystemFixedFontIsUsed) {
  // Set before open(), as the factory copies the system font into the window when it is made.
  headless_windows().system_font.face = L"System";
  headless_windows().system_font.height = 12;
  open();
  EXPECT_EQ(view->font().face, L"System");
  EXPECT_EQ(view->font().height, 12);
  EXPECT_EQ(view->text_colour(), 0x102030u);
}

TEST(TerminalFontValue, FormatsAndScansEveryField) {
  platform::TerminalFont font;
  font.height = -13;
  font.width = 7;
  font.escapement = 1;
  font.orientation = 2;
  font.weight = 400;
  font.italic = 0;
  font.underline = 1;
  font.strike_out = 0;
  font.char_set = 204;
  font.out_precision = 3;
  font.clip_precision = 2;
  font.quality = 5;
  font.pitch_and_family = 49;
  font.face = L"Lucida";
  // The round trip goes from fields to text, back to fields and to text again, so a field swapped
  // or lost in one direction shows up as a different text.
  std::wstring text = format_font_value(0xC0FFEE, font);
  EXPECT_EQ(text, L"c0ffee -13 7 1 2 400 0 1 0 204 3 2 5 49 Lucida");
  platform::TerminalFont back;
  uint32_t colour = 0;
  // The result is the number of fields read: the colour, thirteen numbers and the face make 15.
  EXPECT_EQ(parse_font_value(text, colour, back), 15);
  EXPECT_EQ(colour, 0xC0FFEEu);
  EXPECT_EQ(format_font_value(colour, back), text);

  // A face longer than 32 characters is cut; missing fields keep theirs.
  platform::TerminalFont partial = font;
  // Colour, height, width, escapement and orientation are read, then the F where the weight should
  // be stops the scan at 5, before the face is reached.
  EXPECT_EQ(parse_font_value(L"ff 20 0 0 0 " + std::wstring(40, L'F'), colour, partial), 5);
  EXPECT_EQ(partial.height, 20);
  EXPECT_EQ(partial.face, L"Lucida");
  EXPECT_EQ(parse_font_value(L"1 2 3 4 5 6 7 8 9 10 11 12 13 14 " + std::wstring(40, L'F'), colour,
                             partial),
            15);
  EXPECT_EQ(partial.face, std::wstring(32, L'F'));
}

TEST_F(TerminalWindowTest, ChosenFontIsStoredMeasuredAndFitted) {
  open();
  platform::TerminalFont chosen;
  chosen.height = -20;
  chosen.weight = 400;
  chosen.face = L"Mono";
  window->font_choice = std::make_pair(chosen, 0xFFu);
  // Changed before the command, since the view measures the chosen font during it and takes its
  // cell sizes from the answer: 20 + 4 gives the line height of 24.
  window->metrics = {10, 20, 4, true};
  view->on_command(kTerminalFont);
  EXPECT_EQ(registry_value(kTerminalFontValue), L"ff -20 0 0 0 400 0 0 0 0 0 0 0 0 Mono");
  EXPECT_EQ(view->char_width(), 10);
  EXPECT_EQ(view->line_height(), 24);
  EXPECT_EQ(view->text_width(), 81 * 15);  // variable pitch: cells 3/2 as wide

  // An empty choice stands for a cancelled dialog, after which nothing may be written to the
  // registry.
  window->font_choice.reset();
  fake_registry().writes.clear();
  view->on_command(kTerminalFont);
  EXPECT_THAT(fake_registry().writes, ElementsAre());
}

TEST_F(TerminalWindowTest, WindowIsNeverWiderThanItsText) {
  open();
  // The text width is 81 cells of 8 pixels, 648 in all: one cell more than the 80 characters at
  // which lines wrap.
  ASSERT_EQ(view->text_width(), 81 * 8);
  // Created 680 pixels wide inside: fitted to the text.
  ASSERT_FALSE(window->widths_set.empty());
  EXPECT_EQ(window->widths_set.front(), 20 + 81 * 8);
  window->widths_set.clear();
  view->on_size(TerminalSizeType::kRestored, 81 * 8 + 30, 300);
  // Setting the width makes the fake report on_size again with a client width of exactly 648. That
  // is no longer too wide, so the fitting ends after one call; a second entry here would mean it
  // repeats itself.
  EXPECT_THAT(window->widths_set, ElementsAre(20 + 81 * 8));

  // Narrower than the text: the columns can be scrolled.
  view->on_size(TerminalSizeType::kRestored, 400, 300);
  EXPECT_EQ(view->client_width(), 400);
  // 648 - 400 = 248 pixels lie outside the window, which is 31 columns of 8.
  EXPECT_EQ(view->last_first_column(), (81 * 8 - 400) / 8);
  EXPECT_EQ(window->horizontal.max, (81 * 8 - 400) / 8);

  // A maximise request fits the window to its text instead.
  window->widths_set.clear();
  EXPECT_TRUE(view->on_maximise_request());
  EXPECT_THAT(window->widths_set, ElementsAre(20 + 81 * 8));
}

TEST_F(TerminalWindowTest, ScrollRequestsMoveWithinTheLimits) {
  open();
  view->on_size(TerminalSizeType::kRestored, 400, 160);  // 10 lines of 16 pixels
  for (int n = 0; n < 100; ++n) terminal->Printf(L"%d\n", n);
  ASSERT_EQ(view->last_first_line(), 101 - 10);
  ASSERT_EQ(view->first_line(), 91);
  const int32_t columns = (81 * 8 - 400) / 8;
  struct Step {
    TerminalScrollBar bar;
    TerminalScrollRequest request;
    int32_t thumb;
    int32_t line, column;
    std::pair<int32_t, int32_t> pixels;  // (0, 0): nothing scrolled
  };
  const auto V = TerminalScrollBar::kVertical;
  const auto H = TerminalScrollBar::kHorizontal;
  const Step steps[] = {
      {V, TerminalScrollRequest::kLineForward, 0, 91, 0, {0, 0}},
      {V, TerminalScrollRequest::kLineBack, 0, 90, 0, {0, 16}},
      {V, TerminalScrollRequest::kPageBack, 0, 80, 0, {0, 160}},
      {V, TerminalScrollRequest::kThumbTrack, 5, 5, 0, {0, 75 * 16}},
      {V, TerminalScrollRequest::kThumbPosition, 50, 5, 0, {0, 0}},
      {V, TerminalScrollRequest::kTop, 0, 0, 0, {0, 80}},
      {V, TerminalScrollRequest::kLineBack, 0, 0, 0, {0, 0}},
      {V, TerminalScrollRequest::kPageForward, 0, 10, 0, {0, -160}},
      {V, TerminalScrollRequest::kBottom, 0, 91, 0, {0, -81 * 16}},
      {H, TerminalScrollRequest::kLineForward, 0, 91, 1, {-8, 0}},
      {H, TerminalScrollRequest::kPageForward, 0, 91, 7, {-48, 0}},
      {H, TerminalScrollRequest::kThumbTrack, 3, 91, 7, {0, 0}},
      {H, TerminalScrollRequest::kThumbPosition, 3, 91, 3, {32, 0}},
      {H, TerminalScrollRequest::kThumbPosition, 500, 91, columns, {-(columns - 3) * 8, 0}},
      {H, TerminalScrollRequest::kTop, 0, 91, columns, {0, 0}},
      {H, TerminalScrollRequest::kPageBack, 0, 91, columns - 6, {48, 0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.request) * 10 + static_cast<int>(s.bar));
    window->scrolled.clear();
    view->on_scroll(s.bar, s.request, s.thumb);
    EXPECT_EQ(view->first_line(), s.line);
    EXPECT_EQ(view->first_column(), s.column);
    EXPECT_EQ(window->vertical.position, s.line);
    EXPECT_EQ(window->horizontal.position, s.column);
    if (s.pixels == std::make_pair(0, 0)) {
      // A request that changes nothing must not call scroll_content at all, not even with zero
      // distances.
      EXPECT_TRUE(window->scrolled.empty());
    } else {
      EXPECT_THAT(window->scrolled, ElementsAre(s.pixels));
    }
  }
}

// Stands in for the drawing surface and keeps each line with its position, so the paint arithmetic
// can be checked without a font or a screen.
class RecordingPainter : public platform::TerminalPainter {
 public:
  struct Line {
    int32_t x, y;
    std::wstring text;
    bool operator==(const Line& o) const { return x == o.x && y == o.y && text == o.text; }
  };
  std::vector<Line> lines;
  void draw_line(int32_t x, int32_t y, const std::wstring& text) override {
    lines.push_back({x, y, text});
  }
};

TEST_F(TerminalWindowTest, PaintDrawsTheLinesOfTheAreaFromTheScrollPosition) {
  open();
  for (int n = 0; n < 40; ++n) terminal->Printf(L"L%d\n", n);
  view->on_size(TerminalSizeType::kRestored, 400, 160);
  view->on_scroll(TerminalScrollBar::kVertical, TerminalScrollRequest::kThumbTrack, 20);
  view->on_scroll(TerminalScrollBar::kHorizontal, TerminalScrollRequest::kThumbPosition, 2);
  RecordingPainter painter;
  view->on_paint({0, 32, 400, 64}, painter);
  // The two rows of the area and one line on either side, two columns in.
  using L = RecordingPainter::Line;
  EXPECT_THAT(painter.lines, ElementsAre(L{-16, 16, L"L21"}, L{-16, 32, L"L22"}, L{-16, 48, L"L23"},
                                         L{-16, 64, L"L24"}));
  painter.lines.clear();
  view->on_scroll(TerminalScrollBar::kVertical, TerminalScrollRequest::kBottom, 0);
  view->on_paint({0, 0, 400, 160}, painter);
  ASSERT_FALSE(painter.lines.empty());
  EXPECT_EQ(painter.lines.front().text, L"L30");
  EXPECT_EQ(painter.lines.back().text, L"");  // the line being written, no further
}

TEST_F(TerminalWindowTest, KeysClearPauseAndScroll) {
  open();
  view->on_size(TerminalSizeType::kRestored, 400, 160);
  for (int n = 0; n < 60; ++n) terminal->Printf(L"%d\n", n);
  // The 61 lines start at 51 when scrolled to the end; page up goes to 41, up and down cancel out,
  // and page down returns to 51.
  EXPECT_TRUE(view->on_key_down(TerminalKey::kPageUp));
  EXPECT_EQ(view->first_line(), 61 - 10 - 10);
  EXPECT_TRUE(view->on_key_down(TerminalKey::kUp));
  EXPECT_TRUE(view->on_key_down(TerminalKey::kDown));
  EXPECT_TRUE(view->on_key_down(TerminalKey::kPageDown));
  EXPECT_EQ(view->first_line(), 51);
  // Clear and pause act when the key is released, so pressing Delete is reported as not handled;
  // the scrolling keys above act on the press.
  EXPECT_FALSE(view->on_key_down(TerminalKey::kDelete));
  EXPECT_FALSE(view->on_key_up(TerminalKey::kOther));
  EXPECT_FALSE(view->on_key_down(TerminalKey::kOther));

  EXPECT_TRUE(view->on_key_up(TerminalKey::kScrollLock));
  EXPECT_TRUE(terminal->paused_output());
  EXPECT_TRUE(view->on_key_up(TerminalKey::kScrollLock));
  EXPECT_FALSE(terminal->paused_output());
  EXPECT_TRUE(view->on_key_up(TerminalKey::kDelete));
  // Clearing also removes the pause marker lines, and with a single empty line left the scroll
  // range shrinks to 0.
  EXPECT_THAT(lines_of(*view), ElementsAre(L""));
  EXPECT_EQ(window->vertical.max, 0);
}

TEST_F(TerminalWindowTest, RightClickShowsTheMenuWithItsChecks) {
  open(L"Trace", true);
  terminal->TogglePause();
  view->on_right_button_up({40, 30});
  EXPECT_EQ(window->main_window_notices, 1);
  ASSERT_EQ(window->menus.size(), 1u);
  // Put into tuples so that the whole menu, order included, is compared in one matcher.
  std::vector<std::tuple<int, std::wstring, bool>> items;
  for (const auto& item : window->menus[0]) items.emplace_back(item.id, item.text, item.checked);
  EXPECT_THAT(items,
              ElementsAre(std::make_tuple(100, L"&Clear\tDel", false),
                          std::make_tuple(102, L"&Top most\tAlt+F4", true),
                          std::make_tuple(101, L"&Pause\tScroll Lock", true),
                          std::make_tuple(0, L"", false), std::make_tuple(103, L"&Font...", false),
                          std::make_tuple(104, L"&Save...\tPrtSc", false)));
  // The click is in client pixels and the menu needs screen pixels: with the window at (100, 50)
  // and the fake's frame offsets, (40, 30) becomes (150, 110).
  platform::ui::Point expected = window->client_to_screen({40, 30});
  EXPECT_EQ(window->menu_points[0].x, expected.x);
  EXPECT_EQ(window->menu_points[0].y, expected.y);

  view->on_command(kTerminalPause);
  view->on_command(kTerminalTopMost);
  EXPECT_FALSE(terminal->paused_output());
  EXPECT_FALSE(window->top_most);
  // Both marks are gone from the title: the leading '-' with the top-most band and the trailing
  // dots with the pause.
  EXPECT_EQ(window->titles.back(), L"Trace");
  view->on_right_button_up({1, 1});
  // The menu is built anew for each click, so the second one shows the changed states; entry 1 is
  // top-most and entry 2 is pause.
  EXPECT_FALSE(window->menus[1][1].checked);
  EXPECT_FALSE(window->menus[1][2].checked);
}

// A close request leaves the window open in both cases. With no owner given it toggles the
// top-most band; with an owner and a command it posts that command to the owner and leaves the
// band alone.
TEST_F(TerminalWindowTest, CloseRequestNotifiesOrTogglesTopMost) {
  open(L"Trace", false);
  view->on_close_request();
  EXPECT_TRUE(window->top_most);
  EXPECT_EQ(window->titles.back(), L"-Trace");
  EXPECT_TRUE(window->posted.empty());
  EXPECT_TRUE(window->shown);

  terminal->CloseWindow();
  // Any distinct address will do as the owner's handle, because the fake just records it for the
  // comparison.
  int owner = 0;
  ASSERT_TRUE(terminal->OpenWindow(L"Trace", false, &owner, 4711));
  view->on_close_request();
  EXPECT_THAT(window->posted, ElementsAre(std::make_pair(static_cast<HostWindow>(&owner), 4711)));
  // Still true from the first request: neither the reopening with false nor the posted command
  // changed the band.
  EXPECT_TRUE(window->top_most);
}

TEST_F(TerminalWindowTest, SnippetHoldsTheHistoryAndIsReported) {
  open();
  ASSERT_TRUE(terminal->OpenLog(L"snip-log.txt", nullptr, nullptr));
  terminal->Printf(L"first\nsecond\n");
  fs::path snippet = folder / "Snippet.txt";
  // Stands for the file picked in the save dialog, so it has to be set before the key arrives.
  window->snippet_choice = snippet.wstring();
  EXPECT_TRUE(view->on_key_up(TerminalKey::kPrintScreen));
  // Each history line is written with its own \r\n, the empty one being written included, which
  // gives the blank line at the end. The report that follows is not in the snippet.
  EXPECT_EQ(read_bytes(snippet), "first\r\nsecond\r\n\r\n");
  std::string report = "\r\n<<" + snippet.string() + ">>\r\n";
  EXPECT_NE(log_bytes().find(report), std::string::npos) << log_bytes();

  // Cancelled, or a file that cannot be made: nothing written, nothing said.
  std::string before = log_bytes();
  window->snippet_choice.reset();
  view->on_command(kTerminalSave);
  // The folder "missing" does not exist, so the file cannot be created and the command must end
  // without a report, just like a cancelled dialog.
  window->snippet_choice = (folder / "missing" / "x.txt").wstring();
  view->on_command(kTerminalSave);
  EXPECT_EQ(log_bytes(), before);
}

}  // namespace
