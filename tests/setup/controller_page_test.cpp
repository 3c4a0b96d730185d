// The setup sheet through driver_cmm_setup_dialog and its controller page:
// the change check behind the Apply button, applying, saving on OK with the
// version and the lower bounds, Cancel, and the exit trace.
#include <cmath>

#include "platform/ui.h"
#include "setup/setup_pages.h"
#include "setup_fixture.h"
#include "state/driver.h"
#include "trace_capture.h"

using platform::ui::HeadlessSheet;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// Every test starts from the settings assigned here and plays the user through run_sheet, which
// opens the sheet through driver_cmm_setup_dialog. A test then looks in two places: settings() for
// what reached memory, and stored() or the registry's write count for what was saved.
class ControllerPageTest : public SetupTest {
 protected:
  // The base SetUp has to run first. It brings the settings back to their fresh state, so values
  // assigned before it would be lost, and it installs the dialog templates and host strings.
  void SetUp() override {
    SetupTest::SetUp();
    settings().TcpipPort = 8888;
    settings().TcpipIPAddress = L"127.0.0.1";
    settings().TCPOpenDelay = 500;
    settings().CtrlTCPTimeout = 8000;
    settings().MaxSpeed = 50.0;
    settings().ReadoutInterval = 200;
    settings().PanelcodeDone = L"F3";
    // All six flags start false, so a single click on any check box makes a difference from its
    // setting.
    settings().BufferedMoves = settings().ExchangeABAxes = settings().FlipAAxis =
        settings().FlipBAxis = false;
    settings().UseDrovaCalData = settings().RunDrovaCal = false;
  }
};

// One user action on the controller page.
struct Action {
  const char* what;
  int id;
  const wchar_t* text;  // null: click the check box
  // Expected state of Apply after the action; before it, every row expects Apply to be disabled.
  bool enables_apply;
};

// Texts are compared by what they read as, not by how they are written: "5e1" is 50 and "
// 8888xyz" is 8888, so neither counts as a change. The speed has a tolerance: a difference of
// 0.001 enables Apply, one of 0.00005 does not. Panel codes are trimmed but compared with case, so
// "f3" differs from "F3".
TEST_F(ControllerPageTest, ApplyIsEnabledOnlyWhenAValueDiffersFromItsSetting) {
  const Action actions[] = {
      {"speed beyond the tolerance", 3165, L"50.001", true},
      {"speed within the tolerance", 3165, L"50.00005", false},
      {"speed written differently", 3165, L"5e1", false},
      {"another port", 3160, L"8889", true},
      {"same port with blanks and trailing text", 3160, L"  8888xyz", false},
      {"another address", 3162, L"127.0.0.2", true},
      {"same address with blanks", 3162, L"  127.0.0.1 ", false},
      {"a longer address", 3162, L"127.0.0.1A", true},
      {"another open delay", 3161, L"501", true},
      {"another time-out", 2798, L"7999", true},
      {"same time-out", 2798, L"8000", false},
      {"another readout interval", 3168, L"250", true},
      {"panel code with blanks", 3169, L" F3 ", false},
      {"panel code in another case", 3169, L"f3", true},
      {"another stop code", 3172, L"F1", true},
      {"buffered moves", 1774, nullptr, true},
      {"exchange A and B", 2893, nullptr, true},
      {"flip A", 3163, nullptr, true},
      {"flip B", 3167, nullptr, true},
      {"controller tip data", 3164, nullptr, true},
      {"controller calibration", 3166, nullptr, true},
  };
  for (const Action& a : actions) {
    SCOPED_TRACE(a.what);
    // The starting values of before and done are the opposite of what is expected, so a sheet that
    // never calls the lambda fails the row instead of passing it.
    bool before = true, after = false, done = false;
    run_sheet([&](HeadlessSheet& sheet) {
      before = sheet.apply_enabled();
      done = a.text ? sheet.type(a.id, a.text) : sheet.click(a.id);
      after = sheet.apply_enabled();
      // Ending without Apply keeps the settings as SetUp left them, so each row is measured
      // against the same values.
      sheet.cancel();
    });
    EXPECT_TRUE(done);
    EXPECT_FALSE(before);
    EXPECT_EQ(after, a.enables_apply);
  }
}

// Apply follows the present difference from the settings, not the fact that something was touched:
// port 8888 to 1 and back, and a check box clicked twice, both end with it disabled.
TEST_F(ControllerPageTest, ChangingBackDisablesApplyAgain) {
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.type(3160, L"1");
    EXPECT_TRUE(sheet.apply_enabled());
    sheet.type(3160, L"8888");
    EXPECT_FALSE(sheet.apply_enabled());
    sheet.click(1774);
    sheet.click(1774);
    EXPECT_FALSE(sheet.apply_enabled());
    sheet.cancel();
  });
}

TEST_F(ControllerPageTest, ControlsShowTheSettingsAndThePanelCodeLists) {
  settings().PanelcodeInsertMove = L"TWPoint";
  settings().BufferedMoves = true;
  run_sheet([&](HeadlessSheet& sheet) {
    platform::ui::HeadlessPage& page = *sheet.active();
    EXPECT_EQ(page.text(3160), L"8888");
    EXPECT_EQ(page.text(3162), L"127.0.0.1");
    EXPECT_EQ(page.text(3161), L"500");
    EXPECT_EQ(page.text(2798), L"8000");
    EXPECT_EQ(page.text(3165), L"50.0000");  // the host's dblstr
    EXPECT_EQ(page.text(3168), L"200");
    EXPECT_EQ(page.check(1774), 1);
    EXPECT_EQ(page.check(2893), 0);
    // List positions count from zero: position 3 is the fourth and last entry, and F3 is found at
    // position 2 further down.
    for (int id : {3169, 3170, 3172}) {
      EXPECT_EQ(page.list_count(id), 4) << id;
      EXPECT_EQ(page.list_text(id, 3), L"F4") << id;
    }
    EXPECT_EQ(page.list_count(3171), 5);
    EXPECT_EQ(page.list_text(3171, 4), L"ZWPoint");
    // The default insert-move code is shown although it is not in the list.
    EXPECT_EQ(page.text(3171), L"TWPoint");
    // A text that matches no entry leaves the list without a selection, reported as -1.
    EXPECT_EQ(page.list_selection(3171), -1);
    EXPECT_EQ(page.text(3169), L"F3");
    EXPECT_EQ(page.list_selection(3169), 2);
    sheet.cancel();
  });
}

// Numbers are read from the start of the text up to the first character that does not fit, and no
// range is checked: "  -12x" gives -12, "75.5 mm/s" gives 75.5, and "abc" gives 0.
TEST_F(ControllerPageTest, ApplyTakesTheTextsAsNumbersAndTheTrimmedPanelCodes) {
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.type(3169, L" F2 ");
    sheet.type(3160, L"  -12x");
    sheet.type(3161, L"abc");
    sheet.type(3165, L"75.5 mm/s");
    sheet.type(3162, L" 10.0.0.5 ");
    sheet.click(3166);
    EXPECT_TRUE(sheet.apply());
    EXPECT_FALSE(sheet.apply_enabled());
    sheet.cancel();
  });
  EXPECT_EQ(settings().PanelcodeDone, L"F2");
  EXPECT_EQ(settings().TcpipPort, -12);
  EXPECT_EQ(settings().TCPOpenDelay, 0);
  EXPECT_DOUBLE_EQ(settings().MaxSpeed, 75.5);
  EXPECT_EQ(settings().TcpipIPAddress, L"10.0.0.5");
  EXPECT_TRUE(settings().RunDrovaCal);
  // Cancel after Apply: the values stay in memory, nothing is stored.
  EXPECT_EQ(stored(L"TcpipPort"), L"");
}

// Apply is never pressed here, so OK alone must both take over the chosen code and store it.
TEST_F(ControllerPageTest, ChoosingAPanelCodeFromTheListAppliesIt) {
  EXPECT_TRUE(run_sheet([&](HeadlessSheet& sheet) {
    EXPECT_TRUE(sheet.choose(3171, 4));
    EXPECT_TRUE(sheet.apply_enabled());
    EXPECT_TRUE(sheet.ok());
  }));
  EXPECT_EQ(settings().PanelcodeInsertMove, L"ZWPoint");
  EXPECT_EQ(stored(L"PanelcodeInsertMove"), L"ZWPoint");
}

TEST_F(ControllerPageTest, OkSavesWithTheVersionAndTheLowerBounds) {
  // Zero differs from the expected 1.30, so the check below passes only if OK sets the version.
  settings().Version = 0.0;
  EXPECT_TRUE(run_sheet([&](HeadlessSheet& sheet) {
    sheet.type(2798, L"100");
    sheet.type(3161, L"20");
    sheet.type(3160, L"9001");
    EXPECT_TRUE(sheet.ok());
  }));
  EXPECT_EQ(settings().CtrlTCPTimeout, 500);
  EXPECT_EQ(settings().TCPOpenDelay, 100);
  EXPECT_EQ(settings().TcpipPort, 9001);
  EXPECT_DOUBLE_EQ(settings().Version, 1.30);
  // The stored texts are the raised values, so the bounds must take effect before the settings are
  // written: 100 becomes 500 and 20 becomes 100.
  EXPECT_EQ(stored(L"CtrlTCPTimeout"), L"500");
  EXPECT_EQ(stored(L"TCPOpenDelay"), L"100");
  EXPECT_EQ(stored(L"TcpipPort"), L"9001");
  EXPECT_NE(stored(L"Version"), L"");
}

// The time-out of 100 that OK raises to 500 stays 100 here, because applying does not enforce the
// lower bounds.
TEST_F(ControllerPageTest, BoundsAreLeftAloneAboveThemAndNotEnforcedOnApply) {
  run_sheet([&](HeadlessSheet& sheet) {
    sheet.type(2798, L"100");
    sheet.type(3161, L"101");
    sheet.apply();
    sheet.cancel();
  });
  EXPECT_EQ(settings().CtrlTCPTimeout, 100);
  EXPECT_EQ(settings().TCPOpenDelay, 101);
}

TEST_F(ControllerPageTest, CancelSavesNothingAndStillTracesTheExitAndTheListing) {
  // Writes are counted from this point, so any made during set-up do not matter.
  const size_t writes_before = fake_registry().writes.size();
  TraceCapture trace;
  EXPECT_FALSE(run_sheet([&](HeadlessSheet& sheet) {
    sheet.type(3160, L"1234");
    sheet.cancel();
  }));
  EXPECT_EQ(settings().TcpipPort, 8888);
  EXPECT_EQ(fake_registry().writes.size(), writes_before);
  const auto lines = trace.lines();
  const std::string name = narrow(host.machine.name);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "CMM=" + name +
                          " driver_cmm_setup_dialog call_back=0,call_back_count=0,"
                          "strlist_count=0 tip=NONE");
  EXPECT_EQ(lines[1], "CMM=" + name + " Exit from setup dialog");
  EXPECT_EQ(lines[2], "CMM=" + name + " VELTRA    version info: 7.2.0");
  EXPECT_EQ(lines[3], "CMM=" + name + " Interface version info: " + narrow(driver_get_version()));
  EXPECT_EQ(lines[4], "BEGIN listing of INI active (in memory) values for [DROVA]");
}

TEST_F(ControllerPageTest, NoScriptAndNoDriverEndsAsCancel) {
  // With a window system the real sheet would open and wait for a person.
  if (platform::ui::has_window_system()) GTEST_SKIP() << "the sheet runs as a real window here";
  platform::ui::headless_sheet_driver = nullptr;
  driver_cmm_setup_dialog(nullptr);
  // OK stores a version, so an empty one shows that the save did not run.
  EXPECT_EQ(stored(L"Version"), L"");
}

// OK still ends the sheet and changes the port in memory, but nothing reaches the store.
TEST_F(ControllerPageTest, WithoutMachineInterfaceTheSheetRunsAndNothingIsSaved) {
  drv().host.machine_interface = nullptr;
  drv().host.part_program = nullptr;
  TraceCapture trace;
  EXPECT_TRUE(run_sheet([&](HeadlessSheet& sheet) {
    EXPECT_EQ(sheet.active()->text(3165), L"50.0000");
    sheet.type(3160, L"7000");
    sheet.select_page(2);
    EXPECT_FALSE(sheet.active()->is_enabled(13782));
    EXPECT_TRUE(sheet.ok());
  }));
  EXPECT_EQ(settings().TcpipPort, 7000);
  EXPECT_EQ(stored(L"TcpipPort"), L"");
  const auto lines = trace.lines();
  ASSERT_FALSE(lines.empty());
  // The 17 characters compared are "CMM=<undefined> " and the first letter of the dialog's name,
  // so the rest of the line is left open.
  EXPECT_EQ(lines[0].compare(0, 17, "CMM=<undefined> d"), 0) << lines[0];
}

// The page is used without a sheet: the texts go straight into its members, and OnOK alone must
// carry them to the settings and clear the modified state.
TEST_F(ControllerPageTest, OnOkAppliesLikeApply) {
  CDDrova page(&host.program);
  page.port = L"4242";
  page.panelStop = L"F2";
  page.OnOK();
  EXPECT_EQ(settings().TcpipPort, 4242);
  EXPECT_EQ(settings().PanelcodeStop, L"F2");
  EXPECT_FALSE(page.IsModified());
}

TEST_F(ControllerPageTest, ScriptDrivesTheSheet) {
  std::istringstream script(
      "# a comment\n"
      "set 3160 9100\n"
      "check 1774 1\n"
      "check 2893 0\n"
      "page 1\n"
      "select 10718 1\n"
      "set 99999 nothing\n"
      "ok\n"
      "set 3160 1\n");
  int result = 0;
  // Set directly instead of through run_sheet because the script's own result is wanted. The
  // lambda refers to locals of this test; TearDown clears it before another test can open a sheet.
  platform::ui::headless_sheet_driver = [&](HeadlessSheet& sheet) {
    result = platform::ui::run_setup_script(sheet, script);
  };
  TraceCapture trace;
  driver_cmm_setup_dialog(nullptr);
  EXPECT_EQ(result, platform::ui::kIdOk);
  // The line naming no control is skipped and said in the trace.
  EXPECT_THAT(trace.lines(), Contains("CMM=" + narrow(host.machine.name) +
                                      " Setup script line 7 not done: set 99999 nothing"));
  EXPECT_EQ(settings().TcpipPort, 9100);
  EXPECT_TRUE(settings().BufferedMoves);
  EXPECT_FALSE(settings().ExchangeABAxes);
  EXPECT_EQ(settings().AxisX, 1);
  EXPECT_EQ(stored(L"TcpipPort"), L"9100");
}

TEST_F(ControllerPageTest, TypedTextEndsAtItsFirstNulAsInAWindow) {
  platform::ui::headless_sheet_driver = [&](HeadlessSheet& sheet) {
    // The explicit length of 14 keeps the NULs in the string; built from the literal alone, it
    // would already end after the eight characters of the address and test nothing.
    EXPECT_TRUE(sheet.type(3162, std::wstring(L"10.0.0.1\0\0\2junk", 14)));
    EXPECT_TRUE(sheet.ok());
  };
  driver_cmm_setup_dialog(nullptr);
  EXPECT_EQ(settings().TcpipIPAddress, L"10.0.0.1");
  EXPECT_EQ(stored(L"TcpipIPAddress"), L"10.0.0.1");
}

}  // namespace
