// Point measurement: the prehit move, the probing line and the retract move,
// the probing parameters sent on change, and the dialogue that completes the
// host request with the measured point.
#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "motion_dialogue.h"
#include "state/driver.h"

using ::testing::ElementsAre;

namespace {

// GoogleTest builds a new fixture for each test. The driver keeps raw pointers to request and tip
// in its pending entries; as members they outlive the test body and TearDown.
class MeasurePointTest : public MotionTest {
 protected:
  FakeRequest request{0};
  FakeTip tip{L"T1", 1};
};

// The tip radius is added along the vector: with r = 1 the Z values sent are 2 + 1 = 3, 0 + 1 = 1
// and 3 + 1 = 4. The tip offset is subtracted from what is sent (X 0 - 0.5) and added to what
// comes back (X 1 + 0.5).
TEST_F(MeasurePointTest, CompleteDialogueCompletesRequestOnceWithTipOffsetAddedBack) {
  tip.diam = 2.0;  // r = 1
  tip.offset = CPoint3(0.5, 0, 0);
  request.tip = &tip;
  Xyz target(0, 0, 0), vector(0, 0, 1);
  driver_measure_point(&request, target.ptr(), vector.ptr(), &tip, 50.0, 5.0, 2.0, 3.0, 0.0);

  EXPECT_EQ(drv().requests.call_back, &request);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kMoving);
  ASSERT_EQ(drv().requests.call_back_list.size(), 3u);
  // The entries stand in sending order. Only the middle one, for the probing line, carries the
  // request, so the answers to the two moves complete nothing for the host.
  auto it = drv().requests.call_back_list.begin();
  EXPECT_EQ(it->interf, nullptr);
  EXPECT_EQ(it->pTip, &tip);
  ++it;
  EXPECT_EQ(it->interf, &request);
  ++it;
  EXPECT_EQ(it->interf, nullptr);

  // Each line waits for its answer before the next goes out.
  controller_says("SS\r\n");
  controller_says("PS\r\n");
  controller_says("CS\r\n");
  controller_says("MS\r\n");
  controller_says("MZSY600\r\n");
  EXPECT_EQ(request.completed_count(), 0);
  controller_says("MMX1Y2Z3U0V0W1\r\n");
  controller_says("MZSY601\r\n");

  // Check 0 and prehit 2: search distance 3 * 2.
  EXPECT_THAT(written(), ElementsAre("SS6.000000\r\n", "PS5.000000\r\n", "BI\r\n",
                                     "MS50.000000\r\n", "MZX-0.500000Y0.000000Z3.000000P5T600\r\n",
                                     "MMX-0.500000Y0.000000Z1.000000\r\n",
                                     "MZX-0.500000Y0.000000Z4.000000P5T601\r\n"));
  ASSERT_EQ(request.completions.size(), 1u);
  const Completion& c = request.completions[0];
  ASSERT_TRUE(c.has_point);
  // Z stays 3, so the radius is not taken off the contact point. The answer's U, V and W are not
  // handed on as a vector either.
  expect_point(c.point, 1.5, 2, 3);
  EXPECT_FALSE(c.has_vector);
  EXPECT_EQ(drv().requests.call_back_count, 0);
  EXPECT_EQ(drv().requests.call_back, nullptr);
}

TEST_F(MeasurePointTest, TouchSpeedIsLimitedWithItsOwnDefault) {
  struct Case {
    double touch_speed;
    uint32_t option;
    const char* line;
  };
  // Zero or less becomes the default 2, and 250 is cut to 100. The line carries six decimals, so
  // 4e-7 would print as 0.000000, while 1e-6 still shows as 0.000001. With the percent option, 10
  // goes out as 20.
  const Case cases[] = {
      {0.0, 0, "WriteComm:PS2.000000\r\n"},
      {-3.0, 0, "WriteComm:PS2.000000\r\n"},
      {4e-7, 0, "WriteComm:PS2.000000\r\n"},  // written as zero: zero
      {1e-6, 0, "WriteComm:PS0.000001\r\n"},
      {250.0, 0, "WriteComm:PS100.000000\r\n"},
      {7.5, 0, "WriteComm:PS7.500000\r\n"},
      {10.0, CVLTpart_program::kSpeedsAsPercentOption, "WriteComm:PS20.000000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this reset the repeated speed 2 would count as unchanged and not be sent. It leaves
    // host.program alone, so each row sets its own option word.
    fresh();
    host.program.option_word = c.option;
    Xyz target(0, 0, 0), vector(0, 0, 1);
    driver_measure_point(&request, target.ptr(), vector.ptr(), nullptr, 50.0, c.touch_speed, 2.0,
                         2.0, 4.0);
    // "SS" was written at once; the queue holds the "PS" entry next.
    EXPECT_THAT(written(), ElementsAre("SS4.000000\r\n"));
    // Index 0 is the wait for the "SS" answer.
    EXPECT_EQ(queued().at(1), c.line);
  }
}

TEST_F(MeasurePointTest, WithoutTipNoRadiusAndNoOffset) {
  Xyz target(10, 0, 0), vector(1, 0, 0);
  driver_measure_point(&request, target.ptr(), vector.ptr(), nullptr, 50.0, 5.0, 2.0, 3.0, 1.0);
  std::vector<std::string> lines;
  // rfind with position 0 tests for a prefix. "WriteComm:" has 10 characters, so substr(10) leaves
  // the bare line.
  for (const std::string& e : queued())
    if (e.rfind("WriteComm:M", 0) == 0) lines.push_back(e.substr(10));
  EXPECT_THAT(lines, ElementsAre("MS50.000000\r\n", "MZX12.000000Y0.000000Z0.000000P5T600\r\n",
                                 "MMX10.000000Y0.000000Z0.000000\r\n",
                                 "MZX13.000000Y0.000000Z0.000000P5T601\r\n"));
}

TEST_F(MeasurePointTest, UnchangedParametersAreNotSentAgain) {
  Xyz target(0, 0, 0), vector(0, 0, 1);
  driver_measure_point(&request, target.ptr(), vector.ptr(), nullptr, 50.0, 5.0, 2.0, 3.0, 0.0);
  // Dropping the queue makes it idle without any answers. "PS", "BI" and "MS" were still queued
  // then, yet the second call omits them: the driver remembers them on queueing, not on writing.
  // The tags run on, from 601 to 602.
  drv().link.strlist.clear();
  FakeRequest second;
  driver_measure_point(&second, target.ptr(), vector.ptr(), nullptr, 50.0, 5.0, 2.0, 3.0, 0.0);
  // Only the two moves and the probing line, each waiting for its answer;
  // the idle queue writes the first move at once.
  EXPECT_THAT(written(), ElementsAre("SS6.000000\r\n", "MZX0.000000Y0.000000Z2.000000P5T602\r\n"));
  EXPECT_THAT(queued(),
              ElementsAre("WaitResponse:", "WriteComm:MMX0.000000Y0.000000Z0.000000\r\n",
                          "WaitResponse:", "WriteComm:MZX0.000000Y0.000000Z3.000000P5T603\r\n",
                          "WaitResponse:"));
}

// With one unit per inch, lengths and speeds are multiplied by 25.4. The check distance is 0, so
// the search distance is 3 * 0.5 * 25.4 = 38.1.
TEST_F(MeasurePointTest, InchProgramConvertsSearchDistanceAndContactPoint) {
  host.program.units_per_inch = 1.0;
  Xyz target(1, 0, 0), vector(0, 0, 1);
  driver_measure_point(&request, target.ptr(), vector.ptr(), nullptr, 1.0, 1.0, 0.5, 1.0, 0.0);
  EXPECT_THAT(written(), ElementsAre("SS38.100000\r\n"));
  EXPECT_EQ(queued()[1], "WriteComm:PS25.400000\r\n");
  bool found_mm = false;
  for (const std::string& e : queued())
    if (e == "WriteComm:MMX25.400000Y0.000000Z0.000000\r\n") found_mm = true;
  EXPECT_TRUE(found_mm);
}

TEST_F(MeasurePointTest, UnbufferedMovesStillRecordTheirPendingOperations) {
  settings().BufferedMoves = false;
  Xyz target(0, 0, 0), vector(0, 0, 1);
  driver_measure_point(&request, target.ptr(), vector.ptr(), nullptr, 50.0, 5.0, 2.0, 3.0, 0.0);
  int mw = 0;
  // Each comparison adds 0 or 1; the two "MW" lines are the prehit and retract moves.
  for (const std::string& e : queued()) mw += e.rfind("WriteComm:MW", 0) == 0;
  EXPECT_EQ(mw, 2);
  EXPECT_EQ(drv().requests.call_back_count, 3);
}

}  // namespace
