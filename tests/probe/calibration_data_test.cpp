// The controller's tip-data list and the probe calibration, as controller
// dialogues: the "TDN" records field by field, the look-ups, the copy into
// the host's tips, and a calibration whose tip list arrives while the host's
// message box is shown.
#include "probe/calibration_data.h"

#include <string>
#include <vector>

#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "link/command_queue.h"
#include "state/driver_state.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class CalibrationTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The %s takes the normalised probe name. 1652 is shown first when a calibration runs, 1651
    // when the tips are merely read, and 1650 when the user confirms a box before the list is
    // complete.
    platform.host_strings[1650] = L"Still calibrating %s?";
    platform.host_strings[1651] = L"Reading the tips of %s";
    platform.host_strings[1652] = L"Calibrating %s";
  }
};

TEST_F(CalibrationTest, ATipLineIsReadFieldByField) {
  // Each field runs up to the next key letter, with no separator between them. The record is in
  // the list as soon as its line is read, without waiting for the closing "TE".
  controller_says("TSD\r\nTDN3D4.000X0.5Y-1.25Z-150A90.0B-45.0Ptip3\r\n");
  ASSERT_EQ(drv().probe.tip_data_list.size(), 1u);
  const CTipRecord& r = drv().probe.tip_data_list[0];
  EXPECT_EQ(r.N, 3);
  EXPECT_DOUBLE_EQ(r.D, 4.0);
  EXPECT_DOUBLE_EQ(r.XYZ.x, 0.5);
  EXPECT_DOUBLE_EQ(r.XYZ.y, -1.25);
  EXPECT_DOUBLE_EQ(r.XYZ.z, -150.0);
  EXPECT_DOUBLE_EQ(r.A, 90.0);
  EXPECT_DOUBLE_EQ(r.B, -45.0);
  EXPECT_EQ(r.name, L"tip3");
}

TEST_F(CalibrationTest, IncompleteOrDisorderedTipLinesAreIgnoredAndOthersReadWhatIsThere) {
  struct Case {
    // For a row with kept false, the columns after it are fillers and are not compared.
    const char* line;  // what add_tip_record receives
    bool kept;
    int n;
    double d, b;
    const wchar_t* name;
  };
  // The letters N, D, X, Y, Z, A and B must occur in this order, while P may be missing and leaves
  // the name empty. A field without a leading number reads as 0 ("Nx"), text behind a number is
  // skipped ("2.5junk"), and a number too large for an int stops at 2147483647.
  const Case cases[] = {
      {"N1D2X0Y0Z0A0B0Pa", true, 1, 2.0, 0.0, L"a"},
      {"  N1D2X0Y0Z0A0B7Pa b  ", true, 1, 2.0, 7.0, L"a b"},  // trimmed both ends
      {"N1D2X0Y0Z0A0Pa", false, 0, 0, 0, L""},                // no B
      {"N1X0Y0Z0A0B0Pa", false, 0, 0, 0, L""},                // no D
      {"N", false, 0, 0, 0, L""},
      {"", false, 0, 0, 0, L""},
      {"NBAZYXD", false, 0, 0, 0, L""},                  // letters out of order
      {"NxD2.5junkX0Y0Z0A0B3", true, 0, 2.5, 3.0, L""},  // no P: no name
      {"N2D1X0Y0Z0A0BP", true, 2, 1.0, 0.0, L""},
      {"N99999999999D1X0Y0Z0A0B0Pbig", true, 2147483647, 1.0, 0.0, L"big"},
  };
  for (const Case& c : cases) {
    // add_tip_record appends, so without this the records of earlier rows would be counted as
    // well.
    clear_tip_records();
    add_tip_record(std::wstring(c.line, c.line + std::char_traits<char>::length(c.line)));
    ASSERT_EQ(drv().probe.tip_data_list.size(), c.kept ? 1u : 0u) << c.line;
    if (!c.kept) continue;
    EXPECT_EQ(drv().probe.tip_data_list[0].N, c.n) << c.line;
    EXPECT_DOUBLE_EQ(drv().probe.tip_data_list[0].D, c.d) << c.line;
    EXPECT_DOUBLE_EQ(drv().probe.tip_data_list[0].B, c.b) << c.line;
    EXPECT_EQ(drv().probe.tip_data_list[0].name, c.name) << c.line;
  }
}

TEST_F(CalibrationTest, RecordsKeepTheirOrderAndANewListStartsEmpty) {
  controller_says("TSD\r\nTDN1D1X0Y0Z0A0B0Pa\r\nTDN2D2X0Y0Z0A0B0Pb\r\n");
  ASSERT_EQ(drv().probe.tip_data_list.size(), 2u);
  EXPECT_EQ(drv().probe.tip_data_list[0].name, L"a");
  EXPECT_EQ(drv().probe.tip_data_list[1].name, L"b");
  controller_says("\nTSD\r\n");
  // "TSD" alone drops the old records, before the first line of the new list arrives.
  EXPECT_THAT(drv().probe.tip_data_list, IsEmpty());
}

TEST_F(CalibrationTest, LookUpByAnglesTakesTheFirstMatchAndNeedsLessThanOneTenth) {
  controller_says(
      "TDN1D1X0Y0Z0A45.0B90.0Pfirst\r\nTDN2D1X0Y0Z0A45.0B90.0Psecond\r\n"
      "TDN3D1X0Y0Z0A0.0B0.0Pzero\r\n");
  ASSERT_EQ(drv().probe.tip_data_list.size(), 3u);
  struct Case {
    double a, b;
    const wchar_t* found;  // nullptr: none
  };
  // Both angles have to match. A request 0.1 away in either one finds nothing, while 0.0999 still
  // finds "zero". The first two records share their angles, so the earlier one is returned.
  const Case cases[] = {{45.0, 90.0, L"first"}, {45.05, 89.95, L"first"}, {45.1, 90.0, nullptr},
                        {45.0, 89.9, nullptr},  {0.1, 0.0, nullptr},      {0.0, -0.1, nullptr},
                        {0.0999, 0.0, L"zero"}};
  for (const Case& c : cases) {
    const CTipRecord* r = find_tip_by_angles(c.a, c.b);
    if (c.found == nullptr) {
      EXPECT_EQ(r, nullptr) << c.a << " " << c.b;
    } else {
      ASSERT_NE(r, nullptr) << c.a << " " << c.b;
      EXPECT_EQ(r->name, c.found);
    }
  }
  ASSERT_NE(find_tip_by_number(2), nullptr);
  // The number reaches the record that a look-up by angles hides behind "first".
  EXPECT_EQ(find_tip_by_number(2)->name, L"second");
  // An unknown number gives a null pointer, so callers must check the result before they use it.
  EXPECT_EQ(find_tip_by_number(4), nullptr);
}

TEST_F(CalibrationTest, AnInchProgramGetsTheDiameterInInches) {
  host.program.units_per_inch = 1.0;
  FakeTip active(L"T1", 1);
  host.program.active_tip = &active;
  // The active tip is updated by the record line itself, with no "TE" needed. The controller's
  // 25.4 mm become 25.4 / 25.4 = 1.0 for the inch program.
  controller_says("TDN1D25.4X0Y0Z0A0B0Pa\r\n");
  EXPECT_DOUBLE_EQ(active.meas_diam, 1.0);
  EXPECT_FALSE(active.date.empty());
  EXPECT_FALSE(active.time.empty());
  // The tip lives on this test's stack, so the host must not keep its address after the return.
  // The checks above are EXPECTs, which do not leave the test early.
  host.program.active_tip = nullptr;
}

TEST_F(CalibrationTest, WithoutTheWristSettingTipLinesDoNotTouchTheActiveTip) {
  settings().UseCaaWrist = false;
  FakeTip active(L"T1", 1);
  host.program.active_tip = &active;
  controller_says("TDN1D4X0Y0Z0A0B0Pa\r\n");
  // Counts the writes instead of comparing the diameter, so that even a write of an equal value
  // would be noticed.
  EXPECT_EQ(active.meas_diam_sets, 0);
  EXPECT_EQ(drv().probe.tip_data_list.size(), 1u);
  host.program.active_tip = nullptr;
}

// The host's probe with two tips; head angles in the host's convention
// (with the default flags the controller's (A, B) is the host's (-B, -A)).
struct HostProbe {
  FakeCommand command;
  FakeTip tip1{L"T1", 1}, tip2{L"T2", 2};
  HostProbe() {
    command.name = L"PROBE_1";
    command.first = &tip1;
    tip1.next = &tip2;
    tip1.a = -90.0;  // controller A 0, B 90
    tip1.b = 0.0;
    tip2.a = -45.0;  // controller A 30, B 45
    tip2.b = -30.0;
  }
};

TEST_F(CalibrationTest, TheEndOfTheListCopiesDiametersByNumberOnlyWhenTheyChanged) {
  HostProbe probe;
  host.settings.probe_command = &probe.command;
  probe.tip1.meas_diam = 4.0005;  // within the tolerance
  probe.tip2.meas_diam = 2.0;

  // "TE" starts the copy into the host's tips. Tip 1 differs by 0.0005 and is left alone, while
  // tip 2 goes from 2.0 to 3.0 and also gets a new date.
  controller_says("TSD\r\nTDN1D4.0X0Y0Z0A0B90Pt1\r\nTDN2D3.0X0Y0Z0A30B45Pt2\r\nTE\r\n");

  EXPECT_EQ(probe.tip1.meas_diam_sets, 0);
  EXPECT_DOUBLE_EQ(probe.tip2.meas_diam, 3.0);
  EXPECT_FALSE(probe.tip2.date.empty());
}

TEST_F(CalibrationTest, WithoutTheWristSettingEveryTipMatchedByAnglesIsStampedEachTime) {
  settings().UseCaaWrist = false;
  HostProbe probe;
  host.settings.probe_command = &probe.command;
  // The numbers 7 and 8 belong to neither host tip, so the angles alone can pair them. The order
  // is reversed too, which rules out a match by position.
  const std::string list = "TSD\r\nTDN7D4.0X0Y0Z0A30B45Pt2\r\nTDN8D5.0X0Y0Z0A0B90Pt1\r\nTE\r\n";
  controller_says(list);
  EXPECT_DOUBLE_EQ(probe.tip1.meas_diam, 5.0);
  EXPECT_DOUBLE_EQ(probe.tip2.meas_diam, 4.0);
  controller_says("\n" + list);  // unchanged diameters
  // One write per list, although the second list brings the same diameters. With the wrist setting
  // on, such a repeat would be skipped.
  EXPECT_EQ(probe.tip1.meas_diam_sets, 2);
  EXPECT_EQ(probe.tip2.meas_diam_sets, 2);
}

TEST_F(CalibrationTest, ATipWithoutARecordKeepsItsData) {
  HostProbe probe;
  host.settings.probe_command = &probe.command;
  probe.tip2.meas_diam = 2.0;
  controller_says("TSD\r\nTDN1D4.0X0Y0Z0A0B90Pt1\r\nTE\r\n");
  EXPECT_DOUBLE_EQ(probe.tip1.meas_diam, 4.0);
  EXPECT_EQ(probe.tip2.meas_diam_sets, 0);
}

TEST_F(CalibrationTest, CalibrationEndsByItselfWhenTheTipListArrivesWhileTheBoxIsShown) {
  HostProbe probe;
  host.settings.probe_command = &probe.command;
  // A pending reselection holds back normal selections. The calibration has to clear it, or the
  // "LC" line expected below would not be sent.
  drv().probe.probe_reselect_pending = true;
  OperationState state_while_shown = OperationState::kIdle;
  // The function runs while the fake box is open and plays the controller's part there. The number
  // is the button the box then returns, 1 for OK and 2 for Cancel.
  host.box_script.push_back(
      {1, [&] {
         // Has to be read in here, because the state is back to idle once driver_calibrate_probe
         // returns.
         state_while_shown = drv().requests.operation_state;
         // The answers must come in this order, as each one lets the next queued line out: the
         // first "CS" releases "CC", the second "GX", and the list then answers "GX".
         controller_says("CS\r\n");    // selection done
         controller_says("\nCS\r\n");  // calibration done
         controller_says("\nTSD\r\nTDN1D3.5X0Y0Z0A0B90Pt1\r\nTDN2D2.5X0Y0Z0A30B45Pt2\r\nTE\r\n");
       }});

  driver_calibrate_probe();

  EXPECT_EQ(state_while_shown, OperationState::kCalibrating);
  EXPECT_THAT(written(), ElementsAre("LCProbe_1\r\n", "CC\r\n", "GX\r\n"));
  // The box returned OK, but "TE" had already ended the calibration, so the loop does not ask
  // again.
  ASSERT_EQ(host.message_boxes.size(), 1u);  // no second question
  EXPECT_EQ(host.message_boxes[0].text, L"Calibrating Probe_1");
  EXPECT_EQ(host.message_boxes[0].style, 0);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
  EXPECT_FALSE(drv().probe.probe_reselect_pending);
  EXPECT_DOUBLE_EQ(probe.tip1.meas_diam, 3.5);
  EXPECT_DOUBLE_EQ(probe.tip2.meas_diam, 2.5);
  EXPECT_EQ(drv().requests.call_back_count, 1);  // the record for the calibration's answer
}

TEST_F(CalibrationTest, OkBeforeTheListAsksAgainAndTheListEndsTheSecondBox) {
  HostProbe probe;
  host.settings.probe_command = &probe.command;
  // Without the calibration run no "CC" is sent, so a single "CS" leads to the tip-data query and
  // no call-back record is made.
  settings().RunDrovaCal = false;
  // OK does not mean finished: while the list is missing, the driver shows another box, now with
  // the question text.
  host.box_script.push_back({1, nullptr});  // OK at once
  host.box_script.push_back({1, [&] {
                               controller_says("CS\r\n");
                               // A list without records ends the wait as well, since it is "TE"
                               // that counts and not the number of tips.
                               controller_says("\nTSD\r\nTE\r\n");
                             }});

  driver_calibrate_probe();

  EXPECT_THAT(written(), ElementsAre("LCProbe_1\r\n", "GX\r\n"));
  ASSERT_EQ(host.message_boxes.size(), 2u);
  EXPECT_EQ(host.message_boxes[0].text, L"Reading the tips of Probe_1");
  EXPECT_EQ(host.message_boxes[1].text, L"Still calibrating Probe_1?");
  EXPECT_EQ(host.message_boxes[1].style, 1);
  EXPECT_EQ(drv().requests.call_back_count, 0);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
}

TEST_F(CalibrationTest, CancelStopsWaiting) {
  HostProbe probe;
  host.settings.probe_command = &probe.command;
  host.box_script.push_back({1, nullptr});
  host.box_script.push_back({1, nullptr});
  // No controller answer arrives in this test, so each OK leads to another box, and Cancel is what
  // ends the loop and returns the state to idle.
  host.box_script.push_back({2, nullptr});
  driver_calibrate_probe();
  EXPECT_EQ(host.message_boxes.size(), 3u);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
}

TEST_F(CalibrationTest, WithoutAProbeCommandNothingIsSent) {
  driver_calibrate_probe();
  // Without a probe command there is no probe to name, so the calibration returns before it sends
  // a line or opens a box.
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_THAT(host.message_boxes, IsEmpty());
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
}

TEST_F(CalibrationTest, AManualMachineDoesNotCalibrate) {
  HostProbe probe;
  host.settings.probe_command = &probe.command;
  // A manual machine still selects the probe and reads its tips, but the "CC" line and its
  // call-back record are left out, even though RunDrovaCal is not switched off here.
  settings().ManualMachineType = 1;
  host.box_script.push_back({1, [&] { controller_says("CS\r\nTE\r\n"); }});
  driver_calibrate_probe();
  EXPECT_THAT(written(), ElementsAre("LCProbe_1\r\n", "GX\r\n"));
  EXPECT_EQ(drv().requests.call_back_count, 0);
}

}  // namespace
