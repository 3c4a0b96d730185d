// Manual mode and scanning: going to manual through the queue's wait marker,
// the manual-machine tip activation, the manual-mode query, hits and scans,
// stopping the probe and reading the position.
#include <functional>
#include <string>
#include <vector>

#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "link/command_queue.h"
#include "motion/motion_block.h"
#include "motion_dialogue.h"
#include "platform/timers.h"
#include "probe/calibration_data.h"
#include "probe/readout_polling.h"
#include "trace_capture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class ManualModeTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    drv().probe.tip_data_list.clear();
  }
  void TearDown() override {
    drv().probe.tip_data_list.clear();
    MotionTest::TearDown();
  }
  FakeRequest request;
};

TEST_F(ManualModeTest, GoManualCompletesAfterMovesCompleteAtTheWaitMarker) {
  host.settings.manual_retract = 2.0;
  driver_go_manual(&request);
  // The marker sends the synchronisation request at once and holds.
  EXPECT_THAT(written(), ElementsAre("SYMovesComplete\r\n"));
  EXPECT_EQ(drv().requests.operation_state, OperationState::kGoingManual);
  EXPECT_EQ(drv().requests.call_back, &request);
  EXPECT_EQ(request.completed_count(), 0);

  controller_says("MovesComplete\r\n");
  ASSERT_EQ(request.completions.size(), 1u);
  EXPECT_FALSE(request.completions[0].has_angles);
  EXPECT_DOUBLE_EQ(request.completions[0].value, kNoValue);
  EXPECT_EQ(drv().requests.call_back, nullptr);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
  // The block is closed behind the lines that followed the marker.
  controller_says("RetractDistanceManProbe\r\n");
  controller_says("MS\r\n");
  EXPECT_THAT(written(), ElementsAre("SYMovesComplete\r\n", "RetractDistanceManProbe(2.000000)\r\n",
                                     "MS100.000000\r\n", "EI\r\n"));
  EXPECT_EQ(drv().motion.block_state, BlockState::kClosed);
}

TEST_F(ManualModeTest, KeepBlockFlagLeavesTheBlockOpen) {
  drv().motion.block_state = BlockState::kOpen;
  request.flags = CVLTinterface::KEEP_BLOCK;
  driver_go_manual(&request);
  controller_says("MovesComplete\r\n");
  EXPECT_EQ(request.completed_count(), 1);
  EXPECT_EQ(drv().motion.block_state, BlockState::kOpen);
}

TEST_F(ManualModeTest, RetractDistanceIsSentOnceForTwoCalls) {
  host.settings.manual_retract = 1.5;
  driver_go_manual(&request);
  FakeRequest second;
  driver_go_manual(&second);
  int retract_lines = 0;
  for (const std::string& e : queued())
    retract_lines += e == "WriteComm:RetractDistanceManProbe(1.500000)\r\n";
  EXPECT_EQ(retract_lines, 1);
  EXPECT_DOUBLE_EQ(drv().motion.last_manual_retract, 1.5);
}

TEST_F(ManualModeTest, ManualMachineWithUnknownAnglesShowsErrorAndStillCompletes) {
  settings().ManualMachineType = 1;
  settings().UseCaaWrist = false;
  FakeTip tip(L"T1", 4);
  tip.a = 90.0;
  tip.b = 30.0;
  request.tip = &tip;
  driver_go_manual(&request);
  ASSERT_EQ(host.errors.size(), 1u);
  // The angles shown are the controller's (the defaults flip and exchange).
  EXPECT_EQ(host.errors[0].text,
            L"Angles a=-30.0 b=-90.0 do not exist in current DROVA configuration");
  EXPECT_EQ(request.completed_count(), 1);
  EXPECT_FALSE(request.completions[0].has_angles);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
}

TEST_F(ManualModeTest, ManualMachineActivatesTipFoundByAnglesOnce) {
  settings().ManualMachineType = 1;
  settings().UseCaaWrist = false;
  CTipRecord record;
  record.N = 3;
  record.A = -30.0;
  record.B = -90.0;
  drv().probe.tip_data_list.push_back(record);
  FakeTip tip(L"T1", 4);
  tip.a = 90.0;
  tip.b = 30.0;
  request.tip = &tip;
  driver_go_manual(&request);
  FakeRequest second;
  second.tip = &tip;
  driver_go_manual(&second);
  EXPECT_THAT(written(), ElementsAre("AON3\r\n"));
  EXPECT_EQ(drv().motion.last_activated_tip, 3);
  EXPECT_EQ(request.completed_count(), 1);
  EXPECT_EQ(second.completed_count(), 1);
  EXPECT_THAT(host.errors, IsEmpty());
}

TEST_F(ManualModeTest, ManualMachineWithControlledWristActivatesTheTipsOwnNumber) {
  settings().ManualMachineType = 1;
  FakeTip tip(L"T1", 4);
  request.tip = &tip;
  driver_go_manual(&request);
  EXPECT_THAT(written(), ElementsAre("AON4\r\n"));
  EXPECT_EQ(request.completed_count(), 1);
  // Nothing for a null request, and no marker on a manual machine.
  driver_go_manual(nullptr);
  EXPECT_THAT(queued(), ElementsAre("WaitResponse:"));
}

TEST_F(ManualModeTest, InManualOnlyWithNothingPendingAndBlockClosed) {
  EXPECT_EQ(driver_in_manual(), 0);  // block_state 2 after loading
  open_move_block();
  EXPECT_EQ(driver_in_manual(), 0);
  close_move_block();
  EXPECT_EQ(driver_in_manual(), 1);
  drv().requests.call_back_list.push_back(Ccall_back{});
  drv().requests.call_back_count = 1;
  EXPECT_EQ(driver_in_manual(), 0);
}

TEST_F(ManualModeTest, ManualHitAndScanWaitForMotionAndSetTheirStates) {
  driver_manual_hit(&request, nullptr, nullptr, nullptr);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kManualHit);
  EXPECT_EQ(drv().requests.call_back, &request);
  EXPECT_THAT(written(), ElementsAre("SYMovesComplete\r\n"));
  EXPECT_THAT(queued(), ElementsAre("WaitEnd:"));

  FakeRequest scan;
  driver_begin_manual_scan(&scan, nullptr, nullptr, nullptr);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kManualScan);
  EXPECT_EQ(drv().requests.call_back, &scan);
  EXPECT_THAT(queued(), ElementsAre("WaitEnd:", "WaitEnd:"));

  driver_end_manual_scan();
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
  EXPECT_EQ(drv().requests.call_back, nullptr);
  EXPECT_THAT(scan.flags_set, ElementsAre(std::pair<int, int>(2, 1), std::pair<int, int>(1, 0),
                                          std::pair<int, int>(16, 0)));
  driver_end_manual_scan();  // no call-back: nothing to flag
  EXPECT_EQ(scan.flags_set.size(), 3u);
}

// The readout poll selects the probe while a manual scan runs; the end of
// that selection's tip list does not end the scan.
TEST_F(ManualModeTest, AProbeSelectionsTipListDoesNotEndAManualScan) {
  drv().motion.block_state = BlockState::kClosed;
  driver_begin_manual_scan(&request, nullptr, nullptr, nullptr);
  controller_says("MovesComplete\r\n");
  AddStringList(L"GX\r\n", 1);
  controller_says("TSD\r\nTE\r\n");
  EXPECT_EQ(drv().requests.operation_state, OperationState::kManualScan);
  controller_says("PGX1Y2Z3\r\n");
  ASSERT_EQ(request.completions.size(), 1u);
  expect_point(request.completions[0].point, 1, 2, 3);
  EXPECT_EQ(drv().requests.call_back, &request);
}

TEST_F(ManualModeTest, ManualMachineHitAppendsNoMarker) {
  settings().ManualMachineType = 1;
  driver_manual_hit(&request, nullptr, nullptr, nullptr);
  EXPECT_THAT(queued(), IsEmpty());
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(drv().requests.operation_state, OperationState::kManualHit);
}

TEST_F(ManualModeTest, DccScanFlagsAndCompletesOrDoesNothingWithoutRequest) {
  driver_begin_dcc_scan(nullptr, nullptr);
  EXPECT_THAT(written(), IsEmpty());
  driver_begin_dcc_scan(&request, nullptr);
  EXPECT_THAT(request.flags_set, ElementsAre(std::pair<int, int>(2, 1), std::pair<int, int>(1, 0),
                                             std::pair<int, int>(16, 0)));
  EXPECT_EQ(request.completed_count(), 1);
  EXPECT_THAT(written(), IsEmpty());
}

TEST_F(ManualModeTest, StopWithNothingPendingSendsOnlyEI) {
  driver_stop_probe();
  EXPECT_THAT(written(), ElementsAre("EI\r\n"));
  EXPECT_EQ(drv().motion.block_state, BlockState::kClosed);
  EXPECT_TRUE(drv().link.FirstWaitEnd);
  EXPECT_TRUE(drv().errors.error_pending);
  for (const FakePlatform::Pause& p : platform.pauses) EXPECT_NE(p.ms, 100u);
}

// The stop line waits for nothing: the fence follows it after the pause, and
// the rest of the stop waits behind the fence's answer.
TEST_F(ManualModeTest, StopDuringCalibrationSendsZAThenTheFenceAfterPauseThenZC) {
  drv().requests.operation_state = OperationState::kCalibrating;
  driver_stop_probe();
  EXPECT_THAT(written(), ElementsAre("ZA\r\n", "SYMovesComplete\r\n"));
  bool paused_after_za = false;
  for (const FakePlatform::Pause& p : platform.pauses)
    paused_after_za |= p.ms == 100u && p.bytes_written_before == 4u;
  EXPECT_TRUE(paused_after_za);
  controller_says("CS\r\n");  // "ZA": a line before the fence
  EXPECT_THAT(written(), ElementsAre("ZA\r\n", "SYMovesComplete\r\n"));
  controller_says("MovesComplete\r\n");
  controller_says("CS\r\n");
  EXPECT_THAT(written(), ElementsAre("ZA\r\n", "SYMovesComplete\r\n", "ZC\r\n", "EI\r\n"));
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
}

TEST_F(ManualModeTest, StopDiscardsQueuedLinesAndPendingRequestsWithoutCompleting) {
  Xyz target(1, 2, 3);
  driver_move_absolute(&request, target.ptr(), nullptr, 50.0);
  drv().head.completion_lines.push_back(1);
  drv().link.moves_complete_pending = true;
  drv().link.FirstWaitEnd = false;
  drv().motion.last_touch_speed = 5.0;
  drv().motion.last_search_distance = 6.0;
  clear_written();

  driver_stop_probe();
  EXPECT_THAT(written(), ElementsAre("ZA\r\n", "SYMovesComplete\r\n"));
  EXPECT_THAT(queued(), ElementsAre("WaitResponse:", "WriteComm:ZC\r\n",
                                    "WaitResponse:", "WriteComm:EI\r\n", "WaitResponse:"));
  EXPECT_EQ(drv().requests.call_back_count, 0);
  EXPECT_EQ(drv().requests.call_back, nullptr);
  EXPECT_EQ(request.completed_count(), 0);
  EXPECT_THAT(drv().head.completion_lines, IsEmpty());
  EXPECT_FALSE(drv().link.moves_complete_pending);
  EXPECT_TRUE(drv().link.FirstWaitEnd);
  EXPECT_DOUBLE_EQ(drv().motion.last_speed, 0.0);
  EXPECT_DOUBLE_EQ(drv().motion.last_touch_speed, 0.0);
  EXPECT_DOUBLE_EQ(drv().motion.last_search_distance, 0.0);
  // The tags are left for the next block to clear.
  EXPECT_THAT(drv().requests.move_tags, ElementsAre(600));
}

// A stop while a line's answer is outstanding: the controller answers in
// turn, so the dropped line's answer, if it still comes, arrives before the
// fence's. It is discarded: no hit, no completion, no release. Each case
// brings the driver to the point where its line is written and unanswered.
struct OutstandingLine {
  const char* name;
  std::function<void(FakeRequest&)> start;
  const char* late_answer;  // the dropped line's answer
};

std::vector<OutstandingLine> outstanding_lines() {
  return {
      {"measurement",
       [](FakeRequest& r) {
         Xyz target(0, 0, 0), vector(0, 0, 1);
         driver_measure_point(&r, target.ptr(), vector.ptr(), nullptr, 50.0, 5.0, 2.0, 3.0, 0.0);
         for (const char* answer : {"SS\r\n", "PS\r\n", "CS\r\n", "MS\r\n", "MZSY600\r\n"})
           HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(answer)));
       },
       "MMX1Y2Z3U0V0W1\r\n"},
      {"tagged move",
       [](FakeRequest& r) {
         Xyz target(1, 2, 3);
         driver_move_absolute(&r, target.ptr(), nullptr, 50.0);
         for (const char* answer : {"CS\r\n", "MS\r\n"})
           HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(answer)));
       },
       "MZSY600\r\n"},
      {"buffered move",
       [](FakeRequest& r) {
         settings().UseMZForMove = false;
         Xyz target(1, 2, 3);
         driver_move_absolute(&r, target.ptr(), nullptr, 50.0);
         for (const char* answer : {"CS\r\n", "MS\r\n"})
           HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(answer)));
       },
       "CS\r\n"},
  };
}

// With the late answer and without it (a strict controller that drops the
// answers of lines the stop aborted): the stop's own answers are never taken
// for a dropped line's, no readout tick decides anything, and the stop runs
// to its end once the fence is answered.
TEST_F(ManualModeTest, AnswersOfLinesTheStopDroppedAreDiscardedUntilTheFence) {
  for (const OutstandingLine& c : outstanding_lines()) {
    for (const bool late : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (late ? ", answered late" : ", never answered"));
      fresh();
      settings().UseMZForMove = true;
      host.hits.clear();
      FakeRequest r;
      c.start(r);
      clear_written();
      driver_stop_probe();
      EXPECT_THAT(written(), ElementsAre("ZA\r\n", "SYMovesComplete\r\n"));
      clear_written();

      if (late) {
        TraceCapture trace;
        controller_says(c.late_answer);
        EXPECT_THAT(written(), IsEmpty());  // the stop's "ZC" waits for the fence
        EXPECT_THAT(host.hits, IsEmpty());
        EXPECT_EQ(r.completed_count(), 0);
        EXPECT_THAT(trace.lines(), Contains(HasSubstr("written before the fence discarded")));
      }
      controller_says("CS\r\n");  // "ZA"
      EXPECT_THAT(written(), IsEmpty());
      controller_says("MovesComplete\r\n");  // the fence
      EXPECT_THAT(written(), ElementsAre("ZC\r\n"));
      controller_says("CS\r\n");  // "ZC"
      controller_says("CS\r\n");  // "EI"
      EXPECT_THAT(written(), ElementsAre("ZC\r\n", "EI\r\n"));
      EXPECT_THAT(drv().link.strlist, IsEmpty());
      EXPECT_EQ(r.completed_count(), 0);
    }
  }
}

TEST_F(ManualModeTest, StopOnManualMachineSendsNothing) {
  settings().ManualMachineType = 1;
  drv().motion.block_state = BlockState::kOpen;
  drv().requests.call_back_list.push_back(Ccall_back{});
  drv().requests.call_back_count = 1;
  driver_stop_probe();
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(drv().motion.block_state, BlockState::kClosed);
  EXPECT_FALSE(drv().errors.error_pending);
}

TEST_F(ManualModeTest, ReadPositionWhenIdleAsksHeadAndPosition) {
  drv().status.HeadIsIndexable = 1;
  FakeRequest read(2);
  driver_read_position(&read, nullptr);
  EXPECT_THAT(written(), ElementsAre("PQ\r\n"));
  EXPECT_THAT(queued(), ElementsAre("WaitResponse:", "WriteComm:PG\r\n", "WaitResponse:"));
  EXPECT_EQ(drv().requests.operation_state, OperationState::kReadingPosition);
  EXPECT_EQ(drv().requests.call_back, &read);

  fresh();  // head not indexable
  driver_read_position(&read, nullptr);
  EXPECT_THAT(written(), ElementsAre("PG\r\n"));
}

TEST_F(ManualModeTest, ReadPositionWhileMovePendingCompletesThroughAxesAtOnce) {
  Xyz target(1, 2, 3);
  FakeRequest move;
  driver_move_absolute(&move, target.ptr(), nullptr, 50.0);
  const std::vector<std::string> before = queued();
  driver_read_position(&request, nullptr);
  EXPECT_THAT(request.axes_completions, ElementsAre(&host.settings_axes));
  EXPECT_EQ(queued(), before);
  EXPECT_EQ(drv().requests.call_back, &move);
  driver_read_position(nullptr, nullptr);  // nothing to complete, no crash
  EXPECT_EQ(queued(), before);
}

}  // namespace
