// Straight moves: the lines queued for them, speeds, tags, the three line
// forms and the positions given to the host.
#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "motion/motion_block.h"
#include "motion_dialogue.h"
#include "state/driver.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Issues absolute and relative moves and checks their way from host target to controller line and
// back to the request's completion. A move opens the block if needed, sends a speed if it differs
// from the last one, then queues the move line in the form the settings select. Block state and
// last speed are driver state that outlives a move, so what one call sends depends on the calls
// before it. Tables therefore call fresh() for each case and preset these two where only the move
// line matters.
class LinearMoveTest : public MotionTest {
 protected:
  FakeRequest request;
};

TEST_F(LinearMoveTest, FirstAbsoluteMoveOpensBlockSetsSpeedAndSendsTaggedMove) {
  Xyz target(10, 20, 30);
  driver_move_absolute(&request, target.ptr(), nullptr, 50.0);

  // Only "BI" goes out at once; the rest waits behind its answer.
  EXPECT_THAT(written(), ElementsAre("BI\r\n"));
  EXPECT_THAT(queued(),
              ElementsAre("WaitResponse:", "WriteComm:MS50.000000\r\n", "WaitResponse:",
                          "WriteComm:MZX10.000000Y20.000000Z30.000000P5T600\r\n", "WaitResponse:"));
  // The block counts as open as soon as "BI" is sent, before the controller has answered.
  EXPECT_EQ(drv().motion.block_state, BlockState::kOpen);
  EXPECT_THAT(drv().requests.move_tags, ElementsAre(600));
  EXPECT_EQ(drv().requests.call_back_count, 1);
  EXPECT_EQ(drv().requests.call_back, &request);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kMoving);

  controller_says("CS\r\n");
  controller_says("MS\r\n");
  EXPECT_THAT(written(), ElementsAre("BI\r\n", "MS50.000000\r\n",
                                     "MZX10.000000Y20.000000Z30.000000P5T600\r\n"));
  EXPECT_EQ(request.completed_count(), 0);

  // The answer names tag 600, the one in the move line. It completes the request and takes the tag
  // off the list.
  controller_says("MZSY600\r\n");
  ASSERT_EQ(request.completions.size(), 1u);
  EXPECT_FALSE(request.completions[0].has_point);
  EXPECT_EQ(request.completions[0].angles_ptr, drv().head.head_angles);
  EXPECT_DOUBLE_EQ(request.completions[0].last, kNoValue);
  EXPECT_EQ(drv().requests.call_back_count, 0);
  EXPECT_THAT(drv().requests.move_tags, IsEmpty());
}

TEST_F(LinearMoveTest, SecondMoveAtTheSameSpeedSendsNoSpeedAndNoSecondBlock) {
  Xyz a(1, 2, 3), b(4, 5, 6);
  driver_move_absolute(&request, a.ptr(), nullptr, 50.0);
  FakeRequest second;
  driver_move_absolute(&second, b.ptr(), nullptr, 50.0);
  // Nothing has been answered yet, but the second move already finds the block open and the speed
  // at 50, so it adds only its own line and wait. Its tag is the next number, 601.
  EXPECT_THAT(queued(),
              ElementsAre("WaitResponse:", "WriteComm:MS50.000000\r\n",
                          "WaitResponse:", "WriteComm:MZX1.000000Y2.000000Z3.000000P5T600\r\n",
                          "WaitResponse:", "WriteComm:MZX4.000000Y5.000000Z6.000000P5T601\r\n",
                          "WaitResponse:"));
  EXPECT_THAT(drv().requests.move_tags, ElementsAre(600, 601));
  EXPECT_EQ(drv().requests.call_back_count, 2);
}

TEST_F(LinearMoveTest, HundredthTaggedMoveUsesTagZeroAgain) {
  Xyz target(0, 0, 0);
  // A null request still uses up a tag. Moves 1 to 99 get 600 to 698, and move 100 starts again at
  // 600.
  for (int i = 0; i < 100; ++i) driver_move_absolute(nullptr, target.ptr(), nullptr, 50.0);
  const std::vector<std::string> q = queued();
  ASSERT_GE(q.size(), 2u);
  // The last entry is the wait for the move's answer, so the move line is second from the end and
  // the one before it fourth.
  EXPECT_EQ(q[q.size() - 2], "WriteComm:MZX0.000000Y0.000000Z0.000000P5T600\r\n");
  EXPECT_EQ(q[q.size() - 4], "WriteComm:MZX0.000000Y0.000000Z0.000000P5T698\r\n");
  ASSERT_EQ(drv().requests.move_tags.size(), 100u);
  // Tag 600 is now in the list twice, first for the oldest move and last for the newest; the list
  // does not drop duplicates.
  EXPECT_EQ(drv().requests.move_tags.front(), 600);
  EXPECT_EQ(drv().requests.move_tags.back(), 600);
}

TEST_F(LinearMoveTest, SpeedIsLimitedAndDefaulted) {
  struct Case {
    double speed;
    uint32_t option;
    double units_per_inch;
    const char* line;
  };
  // Above 100 the speed is cut to 100, and zero or less becomes 20. With the option bit the value
  // is divided by MaxSpeed and multiplied by 100: 25 / 50 gives 50, and 80 / 50 gives 160, which
  // is cut to 100. The zero test follows that scaling and the rounding: 2e-7 becomes 4e-7, prints
  // as 0.000000 and so turns into 20, while 1e-6 just survives.
  const Case cases[] = {
      {150.0, 0, 25.4, "MS100.000000\r\n"},
      {0.0, 0, 25.4, "MS20.000000\r\n"},
      {-5.0, 0, 25.4, "MS20.000000\r\n"},
      // A speed that six decimals write as zero is zero to the controller.
      {4e-7, 0, 25.4, "MS20.000000\r\n"},
      {-1e-9, 0, 25.4, "MS20.000000\r\n"},
      {2e-7, CVLTpart_program::kSpeedsAsPercentOption, 25.4, "MS20.000000\r\n"},
      {1e-6, 0, 25.4, "MS0.000001\r\n"},
      {30.0, 0, 25.4, "MS30.000000\r\n"},
      // An inch program's speed is converted to millimetres.
      {2.0, 0, 1.0, "MS50.800000\r\n"},
      // With the option bit the speed is a share of MaxSpeed (50).
      {25.0, CVLTpart_program::kSpeedsAsPercentOption, 25.4, "MS50.000000\r\n"},
      {80.0, CVLTpart_program::kSpeedsAsPercentOption, 1.0, "MS100.000000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Without a fresh state the block would be open already and an unchanged speed would send no
    // line, so entry 1 would not be the speed.
    fresh();
    host.program.option_word = c.option;
    host.program.units_per_inch = c.units_per_inch;
    Xyz target(0, 0, 0);
    driver_move_absolute(&request, target.ptr(), nullptr, c.speed);
    const std::vector<std::string> q = queued();
    ASSERT_GE(q.size(), 2u);
    EXPECT_EQ(q[1], std::string("WriteComm:") + c.line);
  }
}

// Each line form, and the answer that ends its move: the tag answer for
// "MZ", the ready line for "MP" and "MW".
TEST_F(LinearMoveTest, LineFormFollowsSettingsAndRelativeFlagAndCompletesOnItsAnswer) {
  struct Case {
    bool buffered, use_mz, relative_pending;
    const char* line;
    bool pending_after;
    const char* answer;
  };
  // "MZ" needs both buffering and UseMZForMove, and leaves the relative flag as it found it.
  // Buffered without "MZ" gives "MP", or "MW" if the flag is set. Unbuffered is "MW" whatever the
  // other two say. Both "MP" and "MW" leave the flag cleared.
  const Case cases[] = {
      {true, true, false, "MZX1.000000Y2.000000Z3.000000P5T600\r\n", false, "MZSY600\r\n"},
      {true, true, true, "MZX1.000000Y2.000000Z3.000000P5T600\r\n", true, "MZSY600\r\n"},
      {true, false, false, "MPX1.000000Y2.000000Z3.000000\r\n", false, "CS\r\n"},
      {true, false, true, "MWX1.000000Y2.000000Z3.000000\r\n", false, "CS\r\n"},
      {false, true, false, "MWX1.000000Y2.000000Z3.000000\r\n", false, "CS\r\n"},
      {false, false, true, "MWX1.000000Y2.000000Z3.000000\r\n", false, "CS\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fresh();
    settings().BufferedMoves = c.buffered;
    settings().UseMZForMove = c.use_mz;
    drv().motion.relative_move_pending = c.relative_pending;
    drv().motion.block_state = BlockState::kOpen;  // no "BI"
    drv().motion.last_speed = 50.0;                // no "MS"
    FakeRequest r;
    Xyz target(1, 2, 3);
    driver_move_absolute(&r, target.ptr(), nullptr, 50.0);
    EXPECT_THAT(written(), ElementsAre(c.line));
    EXPECT_EQ(drv().motion.relative_move_pending, c.pending_after);
    // Every form records its request.
    EXPECT_EQ(drv().requests.call_back_count, 1);
    // Only the "MZ" form carries a tag; the other two are completed by a plain ready answer, so
    // they add nothing to the list.
    EXPECT_EQ(drv().requests.move_tags.size(), c.use_mz && c.buffered ? 1u : 0u);

    controller_says(c.answer);
    ASSERT_EQ(r.completions.size(), 1u);
    EXPECT_FALSE(r.completions[0].has_point);
    EXPECT_EQ(drv().requests.call_back_count, 0);
    EXPECT_EQ(drv().requests.call_back, nullptr);
    EXPECT_THAT(drv().requests.move_tags, IsEmpty());
  }
}

TEST_F(LinearMoveTest, RelativeMoveAddsDeltaToHostMachinePosition) {
  // Both host positions are set alike, so the expected sum does not depend on which of them is
  // read: (1, 2, 3) plus (10, 0, -1) is (11, 2, 2).
  host.machine.own_axes.point = CPoint3(1, 2, 3);
  host.settings_axes.point = CPoint3(1, 2, 3);
  Xyz delta(10, 0, -1);
  driver_move_relative(&request, delta.ptr(), nullptr, 50.0);
  // The line carries the absolute target, not the delta. Entry 3 follows the wait for "BI", the
  // speed line and its wait.
  EXPECT_EQ(queued()[3], "WriteComm:MZX11.000000Y2.000000Z2.000000P5T600\r\n");
  EXPECT_TRUE(drv().motion.relative_move_pending);

  // The flag left set makes the next buffered move without MZ an "MW" line.
  settings().UseMZForMove = false;
  Xyz target(5, 5, 5);
  driver_move_absolute(&request, target.ptr(), nullptr, 50.0);
  // The second move is absolute, yet the leftover flag selects "MW" instead of "MP" and is used up
  // by it.
  EXPECT_EQ(queued()[queued().size() - 2], "WriteComm:MWX5.000000Y5.000000Z5.000000\r\n");
  EXPECT_FALSE(drv().motion.relative_move_pending);
}

TEST_F(LinearMoveTest, RelativeMoveInMWFormClearsFlag) {
  settings().UseMZForMove = false;
  Xyz delta(1, 1, 1);
  driver_move_relative(&request, delta.ptr(), nullptr, 50.0);
  EXPECT_EQ(queued()[queued().size() - 2], "WriteComm:MWX1.000000Y1.000000Z1.000000\r\n");
  EXPECT_FALSE(drv().motion.relative_move_pending);
}

TEST_F(LinearMoveTest, ManualMachineSendsNoBlockLineAndKeepsTags) {
  settings().ManualMachineType = 1;
  // A tag left from earlier must survive the opening of the block. The new tag comes from the
  // driver's own count, so it is 600 and not 613.
  drv().requests.move_tags = {612};
  Xyz target(1, 2, 3);
  driver_move_absolute(&request, target.ptr(), nullptr, 50.0);
  EXPECT_THAT(written(), ElementsAre("MS50.000000\r\n"));
  // The state still changes to open although no "BI" was sent, so later moves do not try to open
  // the block again.
  EXPECT_EQ(drv().motion.block_state, BlockState::kOpen);
  EXPECT_THAT(drv().requests.move_tags, ElementsAre(612, 600));
}

TEST_F(LinearMoveTest, PositionsGetTheTargetBeforeTipOffsetAndConversion) {
  host.program.units_per_inch = 1.0;  // inch program: 1 host unit is 25.4 mm
  host.settings_axes.point = CPoint3(7, 8, 9);
  FakeTip tip(L"T1", 1);
  tip.offset = CPoint3(1, 0, 0);
  Xyz target(2, 3, 4);
  driver_move_absolute(&request, target.ptr(), &tip, 2.0);

  // The driver and the host keep the target in host units, without tip offset or conversion; only
  // the controller line has both applied.
  expect_point(drv().motion.last_position, 2, 3, 4);
  // Opening the block first copies the modal position, then the target.
  ASSERT_EQ(host.machine.own_axes.set_points.size(), 2u);
  expect_point(host.machine.own_axes.set_points[0], 7, 8, 9);
  expect_point(host.machine.own_axes.set_points[1], 2, 3, 4);
  // Offset taken in host units, then converted: (2 - 1) * 25.4.
  EXPECT_EQ(queued()[3], "WriteComm:MZX25.400000Y76.200000Z101.600000P5T600\r\n");
  ASSERT_EQ(drv().requests.call_back_list.size(), 1u);
  EXPECT_EQ(drv().requests.call_back_list.front().pTip, &tip);
}

TEST_F(LinearMoveTest, CloseMoveBlockSendsEIOnlyWhenOpenAndNotOnManualMachine) {
  // The state after loading counts as not closed, so "EI" is sent even though no move has opened a
  // block.
  close_move_block();  // state 2 after loading: closes
  EXPECT_THAT(written(), ElementsAre("EI\r\n"));
  EXPECT_EQ(drv().motion.block_state, BlockState::kClosed);
  close_move_block();  // already closed: nothing
  // The single wait belongs to the first "EI"; a second close would have queued another line
  // behind it.
  EXPECT_THAT(queued(), ElementsAre("WaitResponse:"));

  settings().ManualMachineType = 1;
  // Reopened by hand, because a closed block would send nothing on any machine and prove nothing
  // about the manual one.
  drv().motion.block_state = BlockState::kOpen;
  clear_written();
  close_move_block();
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(drv().motion.block_state, BlockState::kClosed);
}

TEST_F(LinearMoveTest, OpeningBlockRetriesPendingProbeSelection) {
  drv().probe.probe_reselect_pending = true;
  open_move_block();
  // Opening the block takes up the postponed selection and clears the flag, so the next opening
  // does not repeat it.
  EXPECT_FALSE(drv().probe.probe_reselect_pending);
}

}  // namespace
