// Circular arcs: the arc line byte for byte, the synchronisation request, the
// speed in controller units and the convert-then-offset order; and the rotary
// table, which is completed without controller motion.
#include "driver_fixture.h"
#include "drova/exports.h"
#include "motion_dialogue.h"
#include "state/driver.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Runs arcs through the exported circular move and compares the text written, the entries still
// queued and the request's completion. A line waits for the answer to the one before it, so a test
// either feeds answers through controller_says or reads the remainder from queued(). Presetting an
// open block and the last speed leaves out the "BI" and "MS" lines. The rotary table test needs an
// unfinished move in the queue to show that it is left alone.
class CircularMoveTest : public MotionTest {
 protected:
  FakeRequest request;
};

TEST_F(CircularMoveTest, ArcLineAndSyncThenMovesCirDoneCompletes) {
  Xyz end(20, 10, 0), centre(10, 0, 0);
  driver_circular_move(&request, end.ptr(), centre.ptr(), 0, nullptr, 30.0);
  controller_says("CS\r\n");  // "BI"
  controller_says("MS\r\n");
  controller_says("CS\r\n");  // the arc line's ready answer
  EXPECT_THAT(written(),
              ElementsAre("BI\r\n", "MS30.000000\r\n",
                          "PositionOnSphere(C 10.00000000 0.00000000 0.00000000 P 20.00000000 "
                          "10.00000000 0.00000000 R 0)\r\n",
                          "SYMovesCirDone\r\n"));
  // The ready answer to the arc line does not end the move. The request stays current until the
  // controller answers the synchronisation line.
  EXPECT_EQ(request.completed_count(), 0);
  EXPECT_EQ(drv().requests.call_back, &request);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kMoving);

  controller_says("MovesCirDone\r\n");
  ASSERT_EQ(request.completions.size(), 1u);
  // Compares addresses: the completion passes the driver's own angle array. The operation state
  // stays kMoving even after the request has gone.
  EXPECT_EQ(request.completions[0].angles_ptr, drv().head.head_angles);
  EXPECT_EQ(drv().requests.call_back_count, 0);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kMoving);
}

TEST_F(CircularMoveTest, LargeArcFlagIsOneForAnyNonZero) {
  struct Case {
    int large_arc;
    const char* tail;
  };
  const Case cases[] = {{0, " R 0)\r\n"}, {1, " R 1)\r\n"}, {5, " R 1)\r\n"}, {-2, " R 1)\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.large_arc);
    fresh();
    // With the block open and the last speed equal to the requested 30, the arc line is the first
    // one written.
    drv().motion.block_state = BlockState::kOpen;
    drv().motion.last_speed = 30.0;
    Xyz end(1, 1, 0), centre(0, 0, 0);
    driver_circular_move(&request, end.ptr(), centre.ptr(), c.large_arc, nullptr, 30.0);
    ASSERT_EQ(written().size(), 1u);
    const std::string line = written()[0];
    // The tail is seven characters, five of " R 0)" and two of line end. A shorter line would make
    // the subtraction below wrap around.
    ASSERT_GE(line.size(), 7u);
    EXPECT_EQ(line.substr(line.size() - 7), c.tail);
  }
}

TEST_F(CircularMoveTest, InchSpeedIsConvertedLikeALinearMoveAndPointsAreThenOffset) {
  host.program.units_per_inch = 1.0;  // 1 host unit = 25.4 mm
  FakeTip tip(L"T1", 1);
  tip.offset = CPoint3(1, 0, 0);
  drv().motion.block_state = BlockState::kOpen;
  Xyz end(1, 0, 0), centre(0, 0, 0);
  driver_circular_move(&request, end.ptr(), centre.ptr(), 0, &tip, 2.0);
  // 2 in/s reach the controller as 50.8 mm/s, the speed a linear move of
  // 2 in/s sends.
  EXPECT_THAT(written(), ElementsAre("MS50.800000\r\n"));
  // The offset comes off the converted values: 25.4 - 1, not (1 - 1) * 25.4.
  EXPECT_EQ(queued().at(1),
            "WriteComm:PositionOnSphere(C -1.00000000 0.00000000 0.00000000 P 24.40000000 "
            "0.00000000 0.00000000 R 0)\r\n");
}

TEST_F(CircularMoveTest, HostMachineGetsTheEndPoint) {
  host.machine.own_axes.point = CPoint3(3, 0, 0);
  host.settings_axes.point = CPoint3(3, 0, 0);
  Xyz end(0, 3, 0), centre(0, 0, 0);
  driver_circular_move(&request, end.ptr(), centre.ptr(), 0, nullptr, 30.0);
  ASSERT_FALSE(host.machine.own_axes.set_points.empty());
  // The end point is expected as the first stored position, whereas an absolute linear move that
  // opens the block stores the modal position first.
  expect_point(host.machine.own_axes.set_points[0], 0, 3, 0);
  ASSERT_EQ(drv().requests.call_back_list.size(), 1u);
  EXPECT_EQ(drv().requests.call_back_list.front().interf, &request);
}

TEST_F(CircularMoveTest, RotaryTableCompletesAtOnceAheadOfPendingWork) {
  Xyz target(1, 2, 3);
  FakeRequest move;
  driver_move_absolute(&move, target.ptr(), nullptr, 50.0);
  const std::vector<std::string> before = queued();
  // Drops the pending move's "BI", so any line found later would come from the rotary call.
  clear_written();

  driver_move_rotab(&request, 90.0, 1, nullptr, 10.0);
  ASSERT_EQ(request.completions.size(), 1u);
  const Completion& c = request.completions[0];
  EXPECT_FALSE(c.has_point);
  EXPECT_FALSE(c.has_angles);
  EXPECT_DOUBLE_EQ(c.value, kNoValue);
  EXPECT_DOUBLE_EQ(c.last, kNoValue);
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(queued(), before);
  EXPECT_EQ(drv().requests.call_back, &move);
  EXPECT_EQ(move.completed_count(), 0);

  driver_move_rotab(nullptr, 0.0, 0, nullptr, 0.0);
  EXPECT_THAT(written(), IsEmpty());
}

}  // namespace
