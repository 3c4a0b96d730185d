// The axis page (validation with message 6063, the assignment and
// axis_index on OK) and the debug page (level lists, the debug-manager check
// and menu button, and Apply switching the trace outputs at once).
#include <filesystem>
#include <fstream>
#include <iterator>

#include "diag/terminal.h"
#include "requests/conversions.h"
#include "setup_fixture.h"
#include "state/driver.h"

using platform::ui::HeadlessSheet;

namespace {

// Positions of the pages in the sheet, counted from 0. Page 0 serves below as the place to go when
// a page has to be left.
constexpr int kAxisPage = 1;
constexpr int kDebugPage = 2;

// In these tests run_sheet hands the sheet to a callback that plays the user: it picks entries by
// control id, changes pages and ends with ok() or cancel(). The settings are filled before the
// run, as the lists start from them, and compared after it.
class AxisPageTest : public SetupTest {};

// x, y and z are list positions from 0 to 5. Two neighbouring positions belong to one controller
// axis, found by halving: 0 and 1 give axis 0, 2 and 3 axis 1, 4 and 5 axis 2.
struct Assignment {
  int x, y, z;
  bool accepted;
};

TEST_F(AxisPageTest, AssignmentIsAcceptedOnlyWithThreeDifferentControllerAxes) {
  // What counts is the halved position. 4, 1, 2 gives axes 2, 0, 1 and is accepted; 0, 1, 4 gives
  // 0, 0, 2 and is refused although the three positions differ.
  const Assignment cases[] = {
      {0, 2, 4, true},  {1, 3, 5, true},  {4, 1, 2, true},  {3, 5, 0, true},
      {0, 1, 4, false}, {0, 2, 2, false}, {5, 4, 0, false}, {2, 3, 3, false},
  };
  for (const Assignment& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
    // An accepted row leaves its values behind, so each round starts again from 0, 2, 4.
    // InitializeScaleAxis brings axis_index in line with them, which the refused rows rely on when
    // they expect axis_index[1] to be 1.
    settings().AxisX = 0;
    settings().AxisY = 2;
    settings().AxisZ = 4;
    InitializeScaleAxis();
    std::vector<std::wstring> boxes;
    int page_after = -1;
    const bool ok = run_sheet([&](HeadlessSheet& sheet) {
      // A failing ASSERT leaves only the lambda, not the test. page_after then keeps its -1, which
      // neither branch below accepts.
      ASSERT_TRUE(sheet.select_page(kAxisPage));
      sheet.choose(10718, c.x);
      sheet.choose(10719, c.y);
      sheet.choose(10720, c.z);
      // Leaving the page is what starts its check; a refused assignment keeps the page active.
      sheet.select_page(0);
      page_after = sheet.active_page();
      // A refused ok() leaves the sheet open, so it is closed with cancel(). The messages are
      // copied out afterwards, to include the one that OK brought up.
      if (!sheet.ok()) sheet.cancel();
      boxes = sheet.message_boxes;
    });
    EXPECT_EQ(ok, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(page_after, 0);
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(settings().AxisX, c.x);
      EXPECT_EQ(settings().AxisY, c.y);
      EXPECT_EQ(settings().AxisZ, c.z);
      EXPECT_EQ(drv().axes.axis_index[0], c.x / 2);
      EXPECT_EQ(drv().axes.axis_index[1], c.y / 2);
      EXPECT_EQ(drv().axes.axis_index[2], c.z / 2);
    } else {
      // The page stays, once for leaving it and once for OK.
      EXPECT_EQ(page_after, kAxisPage);
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[0], L"Each axis must be assigned exactly once.");
      // A refusal must change neither the stored settings nor the index derived from them.
      EXPECT_EQ(settings().AxisX, 0);
      EXPECT_EQ(settings().AxisY, 2);
      EXPECT_EQ(settings().AxisZ, 4);
      EXPECT_EQ(drv().axes.axis_index[1], 1);
    }
  }
}

TEST_F(AxisPageTest, ListsShowTheSettingsAndTheirChangesEnableApply) {
  settings().AxisX = 1;
  settings().AxisY = 5;
  settings().AxisZ = 2;
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kAxisPage);
    platform::ui::HeadlessPage& page = *sheet.active();
    EXPECT_EQ(page.list_selection(10718), 1);
    EXPECT_EQ(page.list_selection(10719), 5);
    EXPECT_EQ(page.list_selection(10720), 2);
    EXPECT_EQ(page.list_count(10719), 6);
    EXPECT_FALSE(sheet.apply_enabled());
    // Apply follows the difference from the starting value, not the act of choosing: 3 differs
    // from the stored 2 and enables it, and going back to 2 disables it again.
    sheet.choose(10720, 3);
    EXPECT_TRUE(sheet.apply_enabled());
    sheet.choose(10720, 2);
    EXPECT_FALSE(sheet.apply_enabled());
    // Positions 1, 5 and 3 give axes 0, 2 and 1, so the page may be left; with a repeated axis the
    // next step would fail.
    sheet.choose(10720, 3);
    // Hiding the page marks it not modified.
    sheet.select_page(0);
    EXPECT_FALSE(sheet.apply_enabled());
    sheet.cancel();
  });
  EXPECT_EQ(settings().AxisZ, 2);
}

// Tests the page against the real trace object as well as the settings. Both must agree at the
// start, because Apply acts on what changed: with a log open while DebugLog is false, a test could
// not tell what Apply did. TearDown closes the outputs again, before the base class clears up.
class DebugPageTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    debug.CloseWindow();
    debug.CloseLog();
    debug.SetDebugManagerEnabled(false);
    debug.SetLogFolder(L"");
    settings().DebugLog = false;
    settings().DebugWindow = false;
    settings().DebugFile = L"page_debug.txt";
    settings().DebugTitle = L"Interface";
    allow_debug_manager(true);
  }
  void TearDown() override {
    debug.CloseLog();
    debug.SetDebugManagerEnabled(false);
    SetupTest::TearDown();
  }
  // The fake host looks profile flags up under the section, a bar and the name; this is the flag
  // that allows the debug manager controls.
  void allow_debug_manager(bool on) {
    host.profile_bools[host.option_section + L"|EnabledDebugManager"] = on;
  }
  static std::string file_text(const std::wstring& name) {
    // Binary mode leaves the line ends as written. A file that cannot be opened gives an empty
    // string.
    std::ifstream in(std::filesystem::path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Pauses the trace outputs took while `f` ran (each open or close of an
  // output pauses; nothing else on the debug page does).
  size_t pauses_during(const std::function<void()>& f) {
    const size_t before = platform.pauses.size();
    f();
    return platform.pauses.size() - before;
  }
};

TEST_F(DebugPageTest, LevelListsAndMenuAreSetUp) {
  settings().DebugCMM = 2;
  settings().DebugCPU = 3;
  settings().DebugPosReport = 1;
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kDebugPage);
    platform::ui::HeadlessPage& page = *sheet.active();
    // The lists do not follow the order of the settings: 10723 shows DebugCMM, 10722 DebugCPU and
    // 10721 DebugPosReport. Three different levels are stored above so that a mix-up would show.
    for (int id : {10721, 10722, 10723}) {
      ASSERT_EQ(page.list_count(id), 4) << id;
      EXPECT_EQ(page.list_text(id, 0), L"Off");
      EXPECT_EQ(page.list_text(id, 3), L"All");
      EXPECT_TRUE(page.is_visible(id));
    }
    EXPECT_EQ(page.list_selection(10723), 2);
    EXPECT_EQ(page.list_selection(10722), 3);
    EXPECT_EQ(page.list_selection(10721), 1);
    EXPECT_EQ(page.text(10711), L"page_debug.txt");
    EXPECT_EQ(page.text(10712), L"Interface");
    EXPECT_TRUE(page.is_enabled(13781));
    EXPECT_TRUE(page.is_enabled(1729));
    EXPECT_TRUE(page.is_enabled(13782));
    EXPECT_EQ(page.check(13782), 0);
    EXPECT_TRUE(sheet.open_menu(13781, -1));
    ASSERT_EQ(sheet.menus_shown.size(), 1u);
    EXPECT_EQ(sheet.menus_shown[0],
              (std::vector<std::wstring>{L"Terminal window", L"Debug file", L"Debug manager"}));
    sheet.cancel();
  });
}

TEST_F(DebugPageTest, WithoutTheProfileFlagTheDebugManagerControlsAreDisabled) {
  allow_debug_manager(false);
  // The manager is running, yet the check must read 0: without the profile flag its real state is
  // not shown.
  debug.SetDebugManagerEnabled(true);
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kDebugPage);
    platform::ui::HeadlessPage& page = *sheet.active();
    EXPECT_FALSE(page.is_enabled(13781));
    EXPECT_FALSE(page.is_enabled(1729));
    EXPECT_FALSE(page.is_enabled(13782));
    EXPECT_EQ(page.check(13782), 0);
    EXPECT_FALSE(sheet.open_menu(13781, 0));
    sheet.cancel();
  });
}

TEST_F(DebugPageTest, DebugManagerCheckEnablesTheMenuButtonWithItsCompanion) {
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kDebugPage);
    platform::ui::HeadlessPage& page = *sheet.active();
    // The menu button is enabled even before this click, while the check is still off, so it is
    // the second click that shows the check taking the button and its companion 1729 along.
    sheet.click(13782);
    EXPECT_TRUE(page.is_enabled(13781));
    sheet.click(13782);
    EXPECT_FALSE(page.is_enabled(13781));
    EXPECT_FALSE(page.is_enabled(1729));
    sheet.cancel();
  });
}

TEST_F(DebugPageTest, OnlyTheDebugManagerCheckChangedReopensTheFile) {
  // A library that does not exist: the restarted manager fails and says so
  // in the reopened file.
  const wchar_t* saved_library = debug_manager_library_name;
  // A global, so it is put back further down, before the checks of the text. The expectations in
  // between do not return early.
  debug_manager_library_name = L"NoSuchTraceBridge";
  settings().DebugLog = true;
  debug.OpenLog(settings().DebugFile.c_str(), nullptr, nullptr);
  // Marks the first file. Its absence at the end shows that the file was really reopened and begun
  // anew, not just written on.
  debug.WriteText(L"before the change\n");
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kDebugPage);
    sheet.click(13782);
    EXPECT_TRUE(sheet.apply_enabled());
    EXPECT_TRUE(sheet.apply());
    sheet.cancel();
  });
  // The manager stays enabled although its library could not be loaded.
  EXPECT_TRUE(debug.debug_manager().enabled());
  EXPECT_TRUE(debug.log_open());
  // Closed before it is read, so that what was written has reached the file.
  debug.CloseLog();
  const std::string text = file_text(L"page_debug.txt");
  debug_manager_library_name = saved_library;
  EXPECT_EQ(text.find("before the change"), std::string::npos);
  EXPECT_NE(text.find("Debug manager error:"), std::string::npos);
}

TEST_F(DebugPageTest, SwitchingTheFileOnAndOffOpensAndClosesIt) {
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kDebugPage);
    sheet.type(10711, L"switched.txt");
    // The name typed above and this check take effect in one Apply, so the file must open under
    // the new name straight away.
    sheet.click(10710);
    sheet.apply();
    EXPECT_TRUE(debug.log_open());
    EXPECT_EQ(debug.log_name(), L"switched.txt");
    sheet.click(10710);
    EXPECT_TRUE(sheet.apply_enabled());
    sheet.apply();
    EXPECT_FALSE(debug.log_open());
    sheet.cancel();
  });
  // Both values were applied before cancel(), which does not take applied changes back.
  EXPECT_FALSE(settings().DebugLog);
  EXPECT_EQ(settings().DebugFile, L"switched.txt");
}

TEST_F(DebugPageTest, AnotherFileNameWithTheFileOnReopensUnderTheNewName) {
  settings().DebugLog = true;
  // The log is really opened under the old name, so the page has an open file to move and not just
  // a setting to change.
  debug.OpenLog(settings().DebugFile.c_str(), nullptr, nullptr);
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kDebugPage);
    sheet.type(10711, L"renamed.txt");
    sheet.apply();
    sheet.cancel();
  });
  EXPECT_EQ(debug.log_name(), L"renamed.txt");
  EXPECT_TRUE(debug.log_open());
}

TEST_F(DebugPageTest, TitleAndFileNameComparedIgnoringCase) {
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kDebugPage);
    // Differs from the stored title only in case, as the file name below does, so neither counts
    // as a change.
    sheet.type(10712, L"INTERFACE");
    sheet.type(10711, L"PAGE_debug.TXT");
    EXPECT_FALSE(sheet.apply_enabled());
    sheet.type(10712, L"Trace");
    EXPECT_TRUE(sheet.apply_enabled());
    sheet.cancel();
  });
}

TEST_F(DebugPageTest, ChangedTitleAloneDoesNotTouchTheWindow) {
  settings().DebugWindow = true;
  // Starts at 1 so that the 0 expected at the end can only come from the measured Apply.
  size_t pauses = 1;
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kDebugPage);
    sheet.type(10712, L"New title");
    pauses = pauses_during([&] { EXPECT_TRUE(sheet.apply()); });
    sheet.cancel();
  });
  EXPECT_EQ(pauses, 0u);
  EXPECT_EQ(settings().DebugTitle, L"New title");
  EXPECT_TRUE(settings().DebugWindow);
}

TEST_F(DebugPageTest, SwitchingTheWindowOnOpensIt) {
  size_t pauses = 0;
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kDebugPage);
    sheet.click(10713);
    pauses = pauses_during([&] { sheet.apply(); });
    sheet.cancel();
  });
  // Opening the window pauses at least once; how often is left open.
  EXPECT_GT(pauses, 0u);
  EXPECT_TRUE(settings().DebugWindow);
}

TEST_F(DebugPageTest, ApplyStoresLevelsAndTheHostMachineCopyOfLogReset) {
  settings().DebugLogReset = false;
  // Set to the opposite of what the click brings, so that the copy made for the host is seen to
  // change.
  host.machine.log_reset = 0;
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.select_page(kDebugPage);
    sheet.choose(10723, 3);
    sheet.choose(10721, 2);
    sheet.click(1774);
    EXPECT_TRUE(sheet.apply());
    EXPECT_FALSE(sheet.apply_enabled());
    // The applied values are the page's new starting values.
    sheet.choose(10723, 3);
    EXPECT_FALSE(sheet.apply_enabled());
    sheet.cancel();
  });
  EXPECT_EQ(settings().DebugCMM, 3);
  EXPECT_EQ(settings().DebugPosReport, 2);
  EXPECT_TRUE(settings().DebugLogReset);
  EXPECT_EQ(host.machine.log_reset, 1);
}

}  // namespace
