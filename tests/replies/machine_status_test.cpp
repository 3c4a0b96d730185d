// Start-up completion, machine status, the ready answer, panel codes and the
// pause notices, as controller dialogues.
#include "replies/machine_status.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "lifecycle/lifecycle.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "platform/resources.h"
#include "probe/readout_polling.h"
#include "state/driver_state.h"
#include "wps/wp_list.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace host {
extern const platform::HostStringTable kHostStrings;
}

namespace {

std::wstring reference_host_string(int id) {
  for (int i = 0; i < host::kHostStrings.count; ++i)
    if (host::kHostStrings.entries[i].id == id) return host::kHostStrings.entries[i].text;
  return std::wstring();
}

class StartupTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    platform.host_strings[4691] = L"Home the machine?";
  }

  // driver_initialize, then the open delay runs out: the start-up lines
  // up to the status query are written.
  void start_driver() {
    driver_initialize();
    const platform::TimerId open_delay = platform.timer_with(TimerOpenTcpip);
    ASSERT_NE(open_delay, 0u);
    clear_written();
    ASSERT_TRUE(platform.fire(open_delay));
    ASSERT_THAT(written(), ElementsAre("LF\r\n", "MissingBoreMode(1)\r\n", "CH\r\n"));
    ASSERT_EQ(drv().requests.operation_state, OperationState::kStartingUp);
    clear_written();
  }

  // The controller answers the version and tip-data queries that follow the
  // status.
  void answer_version_and_tip_list() {
    controller_says("RevNrDROVA(3.1)\r\n");
    EXPECT_THAT(written(), ElementsAre("GX\r\n"));
    clear_written();
    controller_says("TSD\r\nTE\r\n");
  }

  // After completion: the initial-state lines, each answered, end with the
  // work-piece system list, whose names are then held. The list's end line
  // also ends a tip list: with an active tip its activation follows.
  void expect_initial_state_and_list(bool tip_activated = false) {
    // HideDrovaDialog is on by default: the controller's own window is hidden
    // first, without waiting.
    EXPECT_THAT(written(), ElementsAre("VI0\r\n", "SCMETRIC\r\n"));
    clear_written();
    controller_says("CS\r\n");
    EXPECT_THAT(written(), ElementsAre("EI\r\n"));  // the initial state closes the block
    clear_written();
    controller_says("CS\r\n");
    EXPECT_THAT(written(), ElementsAre("RMP1\r\n"));
    clear_written();
    controller_says("CS\r\n");
    EXPECT_THAT(written(), ElementsAre("CTP3\r\n", "PK1\r\n"));
    clear_written();
    controller_says("CS\r\n");
    EXPECT_THAT(written(), ElementsAre("ListWPSystems()\r\n"));
    clear_written();
    controller_says("ListWPSystems:ALPHA\r\nBETA\r\nTE\r\n");
    EXPECT_THAT(drv().wps.wp_system_names, ElementsAre(L"ALPHA", L"BETA"));
    EXPECT_FALSE(drv().wps.wp_list_receiving);
    if (tip_activated) {
      EXPECT_THAT(written(), ElementsAre("AON1\r\n"));
      clear_written();
      controller_says("CS\r\n");
    }
    EXPECT_THAT(written(), IsEmpty());
    EXPECT_THAT(drv().link.strlist, IsEmpty());
  }

  void expect_completed() {
    const platform::TimerId poll = platform.timer_with(ReadoutTimerProc);
    ASSERT_NE(poll, 0u);
    EXPECT_EQ(platform.timers[poll].ms, 500u);
    EXPECT_EQ(drv().link.readout_timer, poll);
    EXPECT_EQ(host.machine.init_complete_count, 1);
    EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back().id, 5507);
  }
};

TEST_F(StartupTest, StatusWithoutHomingNeedCompletesStartUp) {
  start_driver();
  controller_says("CHM11H00P00R00T00\r\n");
  expect_completed();
  EXPECT_FALSE(drv().status.homing_needed);
  EXPECT_THAT(written(), ElementsAre("RevNrDROVA()\r\n"));
  clear_written();
  answer_version_and_tip_list();
  EXPECT_THAT(host.message_boxes, IsEmpty());
  expect_initial_state_and_list();
}

TEST_F(StartupTest, UnhomedHeadAsksTheHomingQuestionAndCompletesOnTheLaterReadyAnswer) {
  start_driver();
  controller_says("CHM11H10P00R00T00\r\n");
  EXPECT_TRUE(drv().status.homing_needed);
  EXPECT_EQ(host.machine.init_complete_count, 0);
  EXPECT_EQ(platform.timer_with(ReadoutTimerProc), 0u);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kStartingUp);
  clear_written();
  host.box_script.push_back({1, nullptr});  // OK: home the machine
  answer_version_and_tip_list();
  EXPECT_EQ(drv().requests.operation_state,
            OperationState::kStartingUp);  // the tip list does not end the start-up

  ASSERT_EQ(host.message_boxes.size(), 1u);
  EXPECT_EQ(host.message_boxes[0].id, 4691);
  EXPECT_EQ(host.message_boxes[0].style, 1);
  EXPECT_THAT(written(), ElementsAre("HC\r\n"));
  EXPECT_EQ(host.machine.init_complete_count, 0);
  clear_written();

  controller_says("CS\r\n");  // homed and ready
  expect_completed();
  expect_initial_state_and_list();
}

// A tip defined before start-up queues its activation "AON1" at the end of
// the start-up's tip list, ahead of the homing command: its ready answer
// must not pass for the homing command's.
TEST_F(StartupTest, WithATipDefinedOnlyTheHomingCommandsReadyAnswerCompletesStartUp) {
  FakeTip tip(L"T1", 1);
  host.program.active_tip = &tip;
  start_driver();
  controller_says("CHM10H00P00R00T00\r\n");
  clear_written();
  host.box_script.push_back({1, nullptr});  // OK: home the machine
  answer_version_and_tip_list();
  EXPECT_THAT(written(), ElementsAre("AON1\r\n"));
  clear_written();

  controller_says("CS\r\n");  // the tip activation's answer
  EXPECT_EQ(host.machine.init_complete_count, 0);
  EXPECT_EQ(platform.timer_with(ReadoutTimerProc), 0u);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kStartingUp);
  EXPECT_THAT(written(), ElementsAre("HC\r\n"));
  clear_written();

  // A move the host asks for while the machine homes is not sent: it is
  // refused through the error display, not completed.
  FakeRequest move;
  double target[3] = {1, 2, 3};
  driver_move_absolute(&move, target, nullptr, 10.0);
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(move.completed_count(), 0);
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(drv().requests.call_back_count, 0);

  controller_says("CS\r\n");  // homed and ready
  expect_completed();
  expect_initial_state_and_list(true);
  for (const MessageRecord& m : host.messages) EXPECT_NE(m.id, 4692);
}

// Cancel on the homing question ends the start-up with one message and no
// initialisation, with or without a tip; motion asked for afterwards is not
// sent but refused.
TEST_F(StartupTest, CancellingTheHomingQuestionLeavesTheDriverNotInitialisedAndSaysSoOnce) {
  for (const bool with_tip : {false, true}) {
    SCOPED_TRACE(with_tip ? "with a tip" : "without a tip");
    SetUp();
    FakeTip tip(L"T1", 1);
    if (with_tip) host.program.active_tip = &tip;
    start_driver();
    controller_says("CHM10H00P00R00T00\r\n");
    clear_written();
    host.box_script.push_back({2, nullptr});  // Cancel
    answer_version_and_tip_list();
    EXPECT_EQ(host.message_boxes.size(), 1u);
    if (with_tip) {
      EXPECT_THAT(written(), ElementsAre("AON1\r\n"));
      controller_says("CS\r\n");
    }
    EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
    EXPECT_TRUE(drv().status.homing_cancelled);
    EXPECT_EQ(host.machine.init_complete_count, 0);
    EXPECT_EQ(platform.timer_with(ReadoutTimerProc), 0u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].id, 4692);
    EXPECT_THAT(drv().link.strlist, IsEmpty());

    clear_written();
    FakeRequest move, point;
    double target[3] = {1, 2, 3}, vector[3] = {0, 0, 1};
    driver_move_absolute(&move, target, nullptr, 10.0);
    driver_measure_point(&point, target, vector, nullptr, 10.0, 2.0, 1.0, 1.0, 0.0);
    EXPECT_THAT(written(), IsEmpty());
    EXPECT_EQ(move.completed_count(), 0);
    EXPECT_EQ(point.completed_count(), 0);
    EXPECT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(drv().requests.call_back_count, 0);
    EXPECT_EQ(host.messages.size(), 1u);
  }
}

// A probe selection queued behind the start-up's work-piece list: the list's
// end releases the selection's first line only, so when the controller
// refuses it, the recovery drops the tip-data query before it goes out and
// the user sees one error.
TEST_F(StartupTest, AProbeRefusedAfterTheListIsReportedOnceAndItsTipQueryNeverSent) {
  start_driver();
  controller_says("CHM11H00P00R00T00\r\n");
  clear_written();
  answer_version_and_tip_list();
  for (const char* answer : {"CS\r\n", "CS\r\n", "CS\r\n", "CS\r\n"}) controller_says(answer);
  ASSERT_FALSE(written().empty());
  EXPECT_EQ(written().back(), "ListWPSystems()\r\n");
  clear_written();

  host.machine.tool_notification = 1;
  driver_notify_tool(nullptr, L"PROBE_X");
  EXPECT_THAT(written(), IsEmpty());
  controller_says("ListWPSystems:ALPHA\r\nTE\r\n");
  EXPECT_THAT(written(), ElementsAre("LCProbe_x\r\n"));
  clear_written();

  controller_says("EF1005 Probe not found\r\n");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_THAT(written(), ElementsAre("ZC\r\n", "SYMovesComplete\r\n"));
  controller_says("CS\r\nMovesComplete\r\n");
  EXPECT_THAT(written(), ElementsAre("ZC\r\n", "SYMovesComplete\r\n", "EC\r\n"));
  EXPECT_THAT(drv().link.strlist, IsEmpty());
  EXPECT_EQ(host.errors.size(), 1u);
}

TEST_F(DriverTest, HomingIsAskedForEveryPresentButUnhomedUnit) {
  struct Case {
    const char* status;
    bool homing;
  };
  const Case cases[] = {
      {"CHM11H00P00R00T00", false}, {"CHM11H10P00R00T00", true},   // head indexable, unhomed
      {"CHM10H00P00R00T00", true},                                 // machine unhomed
      {"CHM00H00P11R11T00", false},                                // nothing present
      {"CHM11H00P00R00T10", true},                                 // rotary table unhomed
      {"CHM11H11P00R00T11", false}, {"CHM11H01P00R00T01", false},  // homed flags alone
  };
  for (const Case& c : cases) {
    reset_all_driver_state();
    drv().host.machine_interface = &host.machine;
    drv().host.part_program = &host.program;
    host.machine.init_complete_count = 0;
    drv().requests.operation_state = OperationState::kStartingUp;
    AddStringList(L"CH\r\n", 1);            // the status query waits for its answer...
    AddStringList(L"RevNrDROVA()\r\n", 1);  // ...and the next query for its own
    controller_says(std::string(c.status) + "\r");
    EXPECT_EQ(drv().status.homing_needed, c.homing) << c.status;
    EXPECT_EQ(std::count(drv().link.strlist.begin(), drv().link.strlist.end(), L"AskHome:"),
              c.homing ? 1 : 0)
        << c.status;
    EXPECT_EQ(host.machine.init_complete_count, c.homing ? 0 : 1) << c.status;
    EXPECT_EQ(drv().requests.operation_state,
              c.homing ? OperationState::kStartingUp : OperationState::kIdle)
        << c.status;
  }
}

TEST_F(DriverTest, StatusFlagsAreReadInTheirOrder) {
  AddStringList(L"CH\r\n", 1);
  AddStringList(L"RevNrDROVA()\r\n", 1);
  drv().requests.operation_state = OperationState::kStartingUp;
  controller_says("CHM10H01P10R01T10\r\n");
  const int32_t got[10] = {drv().status.MachinePresent,      drv().status.MachineHomed,
                           drv().status.HeadIsIndexable,     drv().status.HeadHomed,
                           drv().status.ProbeChangerPresent, drv().status.ProbeCurrentlyLoaded,
                           drv().status.ProbeRackPresent,    drv().status.NotUsed,
                           drv().status.RotaryTablePresent,  drv().status.RotaryTableHomed};
  const int32_t want[10] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST_F(DriverTest, AShortOrMalformedStatusLeavesTheFlagsItDoesNotReach) {
  struct Case {
    const char* status;
    int scanned;  // flags overwritten with 0, in table order
  };
  const Case cases[] = {{"CH", 0},       {"CHM0", 1},     {"CHM00H0", 3},
                        {"CHM00X00", 2}, {"CHM0-H00", 1}, {"CHM00H00P00R00T0", 9}};
  for (const Case& c : cases) {
    int32_t* flags[10] = {&drv().status.MachinePresent,      &drv().status.MachineHomed,
                          &drv().status.HeadIsIndexable,     &drv().status.HeadHomed,
                          &drv().status.ProbeChangerPresent, &drv().status.ProbeCurrentlyLoaded,
                          &drv().status.ProbeRackPresent,    &drv().status.NotUsed,
                          &drv().status.RotaryTablePresent,  &drv().status.RotaryTableHomed};
    for (int32_t* f : flags) *f = 1;
    drv().link.strlist.clear();
    AddStringList(L"CH\r\n", 1);
    controller_says(std::string(c.status) + "\r");
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(*flags[i], i < c.scanned ? 0 : 1) << c.status << " " << i;
  }
}

TEST_F(DriverTest, ReadyAnswerOutsideStartUpClearsTheErrorOnlyWithNothingPending) {
  FakeRequest move;
  drv().errors.error_pending = true;
  AddPending(&move, nullptr, L" test");
  controller_says("CS\r\n");
  EXPECT_TRUE(drv().errors.error_pending);
  EXPECT_EQ(host.machine.init_complete_count, 0);

  ClearPending(L" test");
  controller_says("\nCS\r\n");
  EXPECT_FALSE(drv().errors.error_pending);
  EXPECT_EQ(host.machine.init_complete_count, 0);
}

TEST_F(DriverTest, ReadoutIntervalZeroCompletesWithoutATimer) {
  settings().ReadoutInterval = 0;
  drv().requests.operation_state = OperationState::kStartingUp;
  controller_says("CS\r\n");
  EXPECT_EQ(platform.timer_with(ReadoutTimerProc), 0u);
  EXPECT_EQ(drv().link.readout_timer, 0u);
  EXPECT_EQ(host.machine.init_complete_count, 1);
}

TEST_F(DriverTest, PanelCodesSendTheirHostCommandsByPrefix) {
  platform.host_strings[3685] = L"Unknown jog box key %s";
  struct Case {
    const char* line;
    int command;             // 0: none
    const wchar_t* message;  // nullptr: none
  };
  const Case cases[] = {
      {"Panelcode=F1", 4030, nullptr},
      {"Panelcode=ok", 4030, nullptr},
      {"Panelcode=F12", 4030, nullptr},
      {"Panelcode=F2", 4050, nullptr},
      {"Panelcode=TWPoint", 5352, nullptr},
      {"Panelcode=F4", 933, nullptr},
      {"Panelcode=F9", 0, L"Unknown jog box key F9"},
      {"Panelcode=", 0, L"Unknown jog box key "},
  };
  for (const Case& c : cases) {
    host.commands.clear();
    host.messages.clear();
    controller_says(std::string(c.line) + "\r");
    if (c.command != 0) {
      EXPECT_THAT(host.commands, ElementsAre(c.command)) << c.line;
      EXPECT_THAT(host.messages, IsEmpty()) << c.line;
    } else {
      EXPECT_THAT(host.commands, IsEmpty()) << c.line;
      EXPECT_THAT(host.message_texts(), ElementsAre(c.message)) << c.line;
    }
  }
}

TEST_F(DriverTest, PanelCodeMessageWhoseHostTextTakesNoTextIsNotUsedAsAFormat) {
  platform.host_strings[3685] = L"Key %d %s";
  controller_says("Panelcode=F9\r\n");
  EXPECT_THAT(host.message_texts(), ElementsAre(L"Key %d %s F9"));
}

TEST_F(DriverTest, StopNoticeIsShownOnlyInsideAMotionBlockAndIgnoredAfterAnError) {
  platform.host_strings[1658] = L"Stopped at the controller";
  struct Case {
    BlockState block;
    bool pending, reported;
    bool shown, recovered;
  };
  const Case cases[] = {{BlockState::kOpen, false, false, true, true},
                        {BlockState::kClosed, false, false, false, true},
                        {BlockState::kOpen, true, false, false, false},
                        {BlockState::kOpen, false, true, false, false}};
  for (const Case& c : cases) {
    host.errors.clear();
    drv().link.strlist.clear();
    clear_written();
    drv().motion.block_state = c.block;
    drv().errors.error_pending = c.pending;
    drv().errors.error_reported = c.reported;
    drv().requests.operation_state = OperationState::kMoving;
    controller_says("ZAZZ\r");
    if (c.shown) {
      ASSERT_EQ(host.errors.size(), 1u);
      EXPECT_EQ(host.errors[0].text, L"Stopped at the controller");
    } else {
      EXPECT_THAT(host.errors, IsEmpty()) << static_cast<int>(c.block);
    }
    EXPECT_EQ(drv().requests.operation_state,
              c.recovered ? OperationState::kIdle : OperationState::kMoving);
    EXPECT_EQ(!written().empty(), c.recovered);
    EXPECT_FALSE(drv().errors.error_silenced);
  }
}

// The reference host's text for the stop notice is shown only while a motion
// block is open, so it must say that.
TEST_F(DriverTest, StopNoticeTextOfTheHostSaysWhatHappened) {
  const std::wstring text = reference_host_string(1658);
  ASSERT_FALSE(text.empty());
  platform.host_strings[1658] = text;
  drv().motion.block_state = BlockState::kOpen;
  controller_says("ZAZZ\r\n");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].text, text);
  EXPECT_NE(text.find(L"open"), std::wstring::npos) << text.c_str();
  EXPECT_EQ(text.find(L"closed"), std::wstring::npos) << text.c_str();
}

TEST_F(DriverTest, ContinueNoticeClearsTheErrorOnlyWhenBothQueuesAreEmpty) {
  drv().errors.error_pending = true;
  AddStringList(L"GX\r\n", 1);
  controller_says("ZCZZ\r\n");  // GX still waits for its answer
  EXPECT_TRUE(drv().errors.error_pending);
  controller_says("\nTE\r\n");  // GX's answer empties the queue
  EXPECT_TRUE(drv().errors.error_pending);
  controller_says("\nZCZZ\r\n");
  EXPECT_FALSE(drv().errors.error_pending);

  drv().errors.error_pending = true;
  drv().link.error_strlist.push_back(L"WaitResponse:");
  controller_says("\nZCZZ\r\n");
  EXPECT_TRUE(drv().errors.error_pending);
  drv().link.error_strlist.clear();
}

// Notices from the controller's operator answer nothing: the command that
// waits keeps waiting through them, and its own answer lets the next go.
TEST_F(DriverTest, OperatorNoticesKeepTheWaitingCommandWaitingForItsAnswer) {
  const std::vector<std::string> notices[] = {
      {"ZZZZ", "ZCZZ"}, {"Panelcode=F1"}, {"Panelcode=F9"}, {"Panelcode=TWPoint"}};
  for (const auto& said : notices) {
    SCOPED_TRACE(said.back());
    AddStringList(L"GX\r\n", 1);
    AddStringList(L"AC\r\n", 1);
    clear_written();
    for (const std::string& notice : said) controller_says(notice + "\r\n");
    EXPECT_THAT(written(), IsEmpty());
    controller_says("TE\r\n");
    EXPECT_THAT(written(), ElementsAre("AC\r\n"));
    controller_says("ACprobe\r\n");
    EXPECT_TRUE(drv().link.strlist.empty());
  }
}

}  // namespace
