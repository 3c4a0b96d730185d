// Controller errors and the recovery, as controller dialogues: the error
// dialog's text and kind, the codes with their own handling, the commands the
// recovery sends and the state it leaves.
#include "replies/error_recovery.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/settings_table.h"
#include "driver_fixture.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "state/driver_state.h"
#include "trace_capture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

class ErrorTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    drv().motion.block_state = BlockState::kClosed;  // no motion block open unless a test opens one
  }
};

TEST_F(ErrorTest, ProbeNotFoundIsShownAndArmsTheReselection) {
  AddStringList(L"LCprobe_x\r\n", 1);
  AddStringList(L"GX\r\n", 1);
  clear_written();
  drv().probe.active_probe_name = L"Probe_x";

  controller_says("EF1005 Probe not found  \r\n");

  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].text, L"1005 Probe not found");
  EXPECT_EQ(host.errors[0].kind, 0);
  EXPECT_TRUE(drv().probe.probe_reselect_pending);
  EXPECT_EQ(drv().probe.active_probe_name, L"PrObEnAmErEsEtAfTeRsToPoReRrOr");
  EXPECT_TRUE(drv().errors.error_pending);
  EXPECT_TRUE(drv().errors.error_reported);
  // The queue was emptied: "GX" never goes; the controller is asked to
  // continue, the fence follows, and the clear waits for the fence's answer.
  EXPECT_THAT(written(), ElementsAre("ZC\r\n", "SYMovesComplete\r\n"));
  clear_written();
  controller_says("\nCS\r\n");  // "ZC": a line before the fence
  EXPECT_THAT(written(), IsEmpty());
  controller_says("\nMovesComplete\r\n");
  EXPECT_THAT(written(), ElementsAre("EC\r\n"));
  EXPECT_THAT(drv().link.strlist, IsEmpty());
  // The fence's answer follows the ready answer to "ZC": the controller is
  // ready again, and readout polling may resume.
  EXPECT_FALSE(drv().errors.error_pending);
}

TEST_F(ErrorTest, RecoveryClosesAnOpenBlock) {
  drv().motion.block_state = BlockState::kOpen;
  controller_says("EF1234 Axis fault\r\n");
  EXPECT_EQ(drv().motion.block_state, BlockState::kClosed);
  clear_written();
  controller_says("\nCS\r\nMovesComplete\r\n");
  EXPECT_THAT(written(), ElementsAre("EC\r\n", "EI\r\n"));
}

TEST_F(ErrorTest, ProbeNotFoundIsSilencedForACommandProbeWhenTheSettingSaysSo) {
  TraceCapture trace;
  settings().NoErrorOnProbeNotFound = true;
  drv().probe.probe_name_from_command = true;

  controller_says("EF1005 Probe not found\r\n");

  EXPECT_THAT(host.errors, IsEmpty());
  EXPECT_FALSE(drv().probe.probe_reselect_pending);
  EXPECT_FALSE(drv().errors.error_silenced);
  // The recovery runs all the same.
  EXPECT_THAT(written(), ElementsAre("ZC\r\n", "SYMovesComplete\r\n"));
  EXPECT_THAT(trace.lines(), Contains(HasSubstr("Error 1005 Probe not found was silenced !!! ")));
}

TEST_F(ErrorTest, ProbeNotFoundForANotifiedProbeIsShownEvenWithTheSetting) {
  settings().NoErrorOnProbeNotFound = true;
  drv().probe.probe_name_from_command = false;
  controller_says("EF1005 Probe not found\r\n");
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_TRUE(drv().probe.probe_reselect_pending);
}

TEST_F(ErrorTest, MissedPartDropsTheOlderRequestUncompletedAndTheRecoveryTheOther) {
  FakeRequest older, newer;
  AddPending(&older, nullptr, L" test");
  AddPending(&newer, nullptr, L" test");
  AddMoveTag(603);
  drv().requests.call_back = &newer;
  drv().requests.operation_state = OperationState::kMoving;

  controller_says("EF6023 Missed part\r\n");

  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].kind, 2);
  EXPECT_EQ(host.errors[0].text, L"6023 Missed part");
  EXPECT_THAT(older.completions, IsEmpty());
  EXPECT_THAT(newer.completions, IsEmpty());
  EXPECT_EQ(drv().requests.call_back_count, 0);
  EXPECT_THAT(drv().requests.move_tags, IsEmpty());
  EXPECT_EQ(drv().requests.call_back, nullptr);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
  EXPECT_EQ(drv().errors.error_kind, ErrorKind::kOrdinary);  // reset for the next report
}

TEST_F(ErrorTest, TheCodeChoosesTheDialogKind) {
  struct Case {
    const char* line;
    int kind;
  };
  const Case cases[] = {{"EF6141 Collision", 1}, {"EF6023", 2},
                        {"EF1234 Other", 0},     {"EF", 0},
                        {"EFx6141", 0},          {"EF61410000000000000", 0}};
  for (const Case& c : cases) {
    host.errors.clear();
    controller_says(std::string(c.line) + "\r");
    ASSERT_EQ(host.errors.size(), 1u) << c.line;
    EXPECT_EQ(host.errors[0].kind, c.kind) << c.line;
  }
}

// Each identical error line answers the recovery's fence before its "EC" has
// gone out; the next recovery still sends that "EC" first, so every recovery
// reaches the controller whole. The sixth owes the fence instead: it goes
// out before the next line, so a controller that answers every line with the
// same error gets one line per request and cannot loop the driver.
TEST_F(ErrorTest, FromTheSixthIdenticalLineOnTheControllerIsNoLongerAskedToContinue) {
  const std::vector<std::string> recovery = {"ZC\r\n", "SYMovesComplete\r\n", "EC\r\n"};
  controller_says("EF4711 Servo error\r");
  EXPECT_THAT(written(), ElementsAre("ZC\r\n", "SYMovesComplete\r\n"));
  controller_says("EF4711 Servo error\r");
  EXPECT_THAT(written(), ElementsAre("ZC\r\n", "SYMovesComplete\r\n", "EC\r\n", "ZC\r\n",
                                     "SYMovesComplete\r\n"));
  for (int i = 2; i < 6; ++i) controller_says("EF4711 Servo error\r");
  EXPECT_EQ(host.errors.size(), 6u);  // shown every time
  EXPECT_EQ(drv().errors.same_error_count, 5);
  // Five recoveries, each whole; the sixth sends neither "ZC" nor "EC".
  std::vector<std::string> five;
  for (int i = 0; i < 5; ++i) five.insert(five.end(), recovery.begin(), recovery.end());
  EXPECT_EQ(written(), five);
  EXPECT_THAT(drv().link.strlist, IsEmpty());
  // The owed fence goes out before the next line, which waits behind it.
  clear_written();
  AddStringList(L"PG\r\n", 1);
  EXPECT_THAT(written(), ElementsAre("SYMovesComplete\r\n"));
  controller_says("EF4711 Servo error\r");  // the fence refused too
  EXPECT_THAT(written(), ElementsAre("SYMovesComplete\r\n"));
  EXPECT_THAT(drv().link.strlist, IsEmpty());

  // Any other line in between starts the count again.
  controller_says("CS\r");
  clear_written();
  controller_says("EF4711 Servo error\r");
  EXPECT_EQ(drv().errors.same_error_count, 1);
  EXPECT_THAT(written(), ElementsAre("ZC\r\n", "SYMovesComplete\r\n"));
}

// A stop notice during a tagged move: the move's answer may still come
// before the fence's; it completes nothing and releases nothing.
TEST_F(ErrorTest, AMoveAnswerAfterAStopNoticeIsDiscardedBeforeTheRecoverysOwn) {
  platform.host_strings[1658] = L"Stopped";
  FakeRequest move;
  drv().motion.block_state = BlockState::kOpen;
  AddMoveTag(600);
  AddPending(&move, nullptr, L" test");
  AddStringList(L"MZX1.000000Y2.000000Z3.000000P5T600\r\n", 1);
  clear_written();

  controller_says("ZAZZ\r\n");
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_THAT(written(), ElementsAre("ZC\r\n", "SYMovesComplete\r\n"));
  clear_written();
  controller_says("MZSY600\r\n");  // the dropped move's late answer
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(move.completed_count(), 0);
  controller_says("CS\r\n");  // "ZC"
  EXPECT_THAT(written(), IsEmpty());
  controller_says("MovesComplete\r\n");
  EXPECT_THAT(written(), ElementsAre("EC\r\n", "EI\r\n"));
}

TEST_F(ErrorTest, ADifferentErrorLineStartsTheCountAgain) {
  controller_says("EF4711 Servo error\r");
  controller_says("EF4711 Servo error   \r");  // the same once trimmed
  EXPECT_EQ(drv().errors.same_error_count, 1);
  controller_says("EF4712 Servo error\r");
  EXPECT_EQ(drv().errors.same_error_count, 0);
}

TEST_F(ErrorTest, AnErrorDuringStartUpSendsNeitherContinueNorClear) {
  drv().motion.block_state = BlockState::kAfterLoadOrStop;
  drv().requests.operation_state = OperationState::kStartingUp;
  controller_says("EF4711 Servo error\r\n");
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_THAT(written(), ElementsAre("EI\r\n"));
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
}

TEST_F(ErrorTest, AManualMachineIsOnlyToldToClear) {
  settings().ManualMachineType = 1;
  drv().motion.block_state = BlockState::kOpen;
  controller_says("EF4711 Servo error\r\n");
  EXPECT_THAT(written(), ElementsAre("EC\r\n", "SYMovesComplete\r\n"));
  controller_says("MovesComplete\r\n");
  EXPECT_THAT(written(), ElementsAre("EC\r\n", "SYMovesComplete\r\n"));
  EXPECT_THAT(drv().link.strlist, IsEmpty());
}

TEST_F(ErrorTest, RecoveryLeavesTheDriverIdle) {
  TraceCapture trace;
  FakeRequest move;
  host.show_error_result = 0;
  drv().requests.call_back = &move;
  drv().requests.operation_state = OperationState::kManualHit;
  drv().motion.last_speed = drv().motion.last_touch_speed = drv().motion.last_search_distance = 5.0;
  drv().head.completion_lines.push_back(1);
  drv().link.FirstWaitEnd = false;
  drv().link.moves_complete_pending = true;
  drv().motion.last_activated_tip = 3;
  drv().probe.tool_change_pending = true;
  drv().probe.requested_tool_name = L"probe_b";
  settings().UseToolChanger = true;
  drv().link.strlist.push_back(L"WriteComm:BI\r\n");
  const std::vector<std::wstring> priority = {L"WriteComm:P1\r\n"};
  drv().link.error_strlist.assign(priority.begin(), priority.end());

  MyShowError(L"Lost contact");

  EXPECT_THAT(host.errors.size(), 1u);
  EXPECT_EQ(drv().requests.call_back, nullptr);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
  EXPECT_EQ(drv().motion.last_speed, 0.0);
  EXPECT_EQ(drv().motion.last_touch_speed, 0.0);
  EXPECT_EQ(drv().motion.last_search_distance, 0.0);
  EXPECT_THAT(drv().head.completion_lines, IsEmpty());
  EXPECT_TRUE(drv().link.FirstWaitEnd);
  EXPECT_FALSE(drv().link.moves_complete_pending);
  EXPECT_EQ(drv().motion.last_activated_tip, -1);
  EXPECT_FALSE(drv().probe.tool_change_pending);
  EXPECT_TRUE(drv().probe.requested_tool_name.empty());
  EXPECT_THAT(move.completions, IsEmpty());
  // The main queue's "BI" is gone; the priority queue is served first.
  EXPECT_THAT(written(), ElementsAre("P1\r\n", "ZC\r\n", "SYMovesComplete\r\n"));
  clear_written();
  // "P1", "ZC" and the synchronisation in progress are answered before the fence.
  controller_says("CS\r\nCS\r\nMovesComplete\r\n");
  EXPECT_THAT(written(), IsEmpty());
  controller_says("MovesComplete\r\n");
  EXPECT_THAT(written(), ElementsAre("EC\r\n", "AC\r\n"));
  EXPECT_THAT(trace.lines(), Contains(HasSubstr("Cannot automatically recover from error")));
  drv().link.error_strlist.clear();
}

TEST_F(ErrorTest, StringIdFormLoadsTheHostText) {
  platform.host_strings[1658] = L"Stop pressed";
  MyShowError(1658);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].text, L"Stop pressed");
}

}  // namespace
