// The indexable head: angle conventions in both directions, the lines of a
// head move, its completion by the "PQ" answer, and the cases that complete
// at once.
#include <cmath>
#include <string>
#include <vector>

#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "link/command_queue.h"
#include "requests/conversions.h"
#include "state/driver_state.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Drives the head through the exported calls and checks three things together: the lines sent, the
// angles the driver stores and the moment the request completes. A positioning move stores the
// commanded angles at once, queues its lines and completes on the answer to its closing "PQ".
// Without positioning the request completes inside the call. The flip and exchange settings apply
// to commands going out and, inverted, to readings coming in, so a test that changes them changes
// both directions.
class HeadTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The host names its tools itself: no probe selection before the head
    // turns, so the queue holds only the head's lines.
    host.machine.tool_notification = 1;
    // Two different non-zero angles, so that an exchange or a missing sign shows in the line: host
    // A 90, B 30 goes out as A-30, B-90.
    tip.a = 90.0;
    tip.b = 30.0;
  }
  // Every line of the queue as sent, the waits dropped.
  std::vector<std::string> all_lines() {
    // Written lines come first because the queue holds what is still to be sent. The 10 cut off
    // below is the length of "WriteComm:".
    std::vector<std::string> lines = written();
    for (const std::string& e : queued())
      if (e.rfind("WriteComm:", 0) == 0) lines.push_back(e.substr(10));
    return lines;
  }
  FakeRequest request;
  // The 7 is the number that appears in the "AON7" line.
  FakeTip tip{L"T1", 7};
};

TEST_F(HeadTest, DefaultsSendFlippedExchangedAnglesAndPQAnswerCompletes) {
  driver_move_ph9(&request, &tip);
  EXPECT_THAT(written(), ElementsAre("BI\r\n"));
  // No wait stands between "GC" and "AON7", so "GC" gets no answer of its own below: three ready
  // answers, for "BI", "PP" and "AON", bring the queue to "PQ".
  EXPECT_THAT(queued(), ElementsAre("WaitResponse:", "WriteComm:PPA-30.000000B-90.000000\r\n",
                                    "WaitResponse:", "WriteComm:GC\r\n", "WriteComm:AON7\r\n",
                                    "WaitResponse:", "WriteComm:PQ\r\n", "WaitResponse:"));
  EXPECT_THAT(drv().head.completion_lines, Not(IsEmpty()));
  EXPECT_EQ(drv().requests.operation_state, OperationState::kMoving);
  EXPECT_EQ(drv().requests.call_back, &request);
  // The commanded angles are stored before the controller has answered anything.
  EXPECT_DOUBLE_EQ(drv().head.head_angles[0], 90.0);
  EXPECT_DOUBLE_EQ(drv().head.head_angles[1], 30.0);

  controller_says("CS\r\n");  // "BI"
  controller_says("CS\r\n");  // "PP"
  controller_says("CS\r\n");  // "AON"
  EXPECT_EQ(request.completed_count(), 0);
  // Undoing the flips and the exchange turns A-30, B-90 back into host A 90, B 30.
  controller_says("PQA-30.0B-90.0\r\n");
  ASSERT_EQ(request.completions.size(), 1u);
  EXPECT_EQ(request.completions[0].angles_ptr, drv().head.head_angles);
  EXPECT_DOUBLE_EQ(request.completions[0].angles[0], 90.0);
  EXPECT_DOUBLE_EQ(request.completions[0].angles[1], 30.0);
  EXPECT_THAT(drv().head.completion_lines, IsEmpty());
  EXPECT_EQ(drv().requests.call_back_count, 0);
}

TEST_F(HeadTest, AngleFlagCombinations) {
  struct Case {
    bool exchange, flip_a, flip_b;
    double a, b;
    const char* line;
  };
  // Flips act on the host's angles before the exchange. In the last case host A -15 is flipped to
  // 15 and then sent as B, while B 45 goes out unflipped as A. Exchanging first would give A-45
  // and B-15.
  const Case cases[] = {
      {true, true, true, 90, 30, "PPA-30.000000B-90.000000\r\n"},
      {false, false, false, 10, 20, "PPA10.000000B20.000000\r\n"},
      {true, false, false, 10, 20, "PPA20.000000B10.000000\r\n"},
      {false, true, false, 10, 20, "PPA-10.000000B20.000000\r\n"},
      {false, false, true, 10, 20, "PPA10.000000B-20.000000\r\n"},
      // A flipped zero keeps its sign.
      {false, true, false, 0, 20, "PPA-0.000000B20.000000\r\n"},
      {true, false, true, 5, 0, "PPA-0.000000B5.000000\r\n"},
      {true, true, false, -15, 45, "PPA45.000000B15.000000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    settings().ExchangeABAxes = c.exchange;
    settings().FlipAAxis = c.flip_a;
    settings().FlipBAxis = c.flip_b;
    drv().motion.block_state =
        BlockState::kOpen;  // no "BI": the positioning line is written at once
    // Clears what the previous case left behind, so that written()[0] is this case's positioning
    // line.
    clear_written();
    drv().link.strlist.clear();
    drv().requests.call_back_list.clear();
    drv().requests.call_back_count = 0;
    tip.a = c.a;
    tip.b = c.b;
    driver_move_ph9(&request, &tip);
    ASSERT_FALSE(written().empty());
    EXPECT_EQ(written()[0], c.line);

    // The controller-to-host direction is the exact inverse: the move's own
    // query reports the angles reached.
    double a = c.a, b = c.b;
    // The reply is built with the driver's own outgoing conversion, whose result the literal line
    // above has already pinned down.
    to_machine_head_angles(&a, &b);
    const std::string reply = "A" + std::to_string(a) + "B" + std::to_string(b);
    controller_says("CS\r\n");  // "PP"
    controller_says("CS\r\n");  // "AON"
    // The move has already stored c.a and c.b, so without this the checks below would pass even if
    // the answer were ignored.
    drv().head.head_angles[0] = drv().head.head_angles[1] =
        1000.0;  // force the reading to be stored
    controller_says("PQ" + reply + "\r\n");
    EXPECT_DOUBLE_EQ(drv().head.head_angles[0], c.a);
    EXPECT_DOUBLE_EQ(drv().head.head_angles[1], c.b);
  }
}

TEST_F(HeadTest, FlippedZeroIsNegativeZero) {
  double a = 0.0, b = 0.0;
  to_machine_head_angles(&a, &b);
  // An ordinary comparison treats 0.0 and -0.0 as equal, so only the sign bit shows the flip.
  EXPECT_TRUE(std::signbit(a));
  EXPECT_TRUE(std::signbit(b));
}

// With no "PP" and no "PQ" there is no answer to wait for, so the request ends inside the call.
// The block state does not change either, as no block is opened for the tool lines.
TEST_F(HeadTest, ManualMachineSendsToolLinesOnlyAndCompletesAtOnce) {
  settings().ManualMachineType = 1;
  driver_move_ph9(&request, &tip);
  EXPECT_THAT(all_lines(), ElementsAre("GC\r\n", "AON7\r\n"));
  EXPECT_EQ(request.completed_count(), 1);
  EXPECT_THAT(drv().head.completion_lines, IsEmpty());
  EXPECT_EQ(drv().requests.call_back_count, 0);
  EXPECT_EQ(drv().motion.block_state, BlockState::kAfterLoadOrStop);
}

TEST_F(HeadTest, PositioningConditionAndToolLines) {
  struct Case {
    int host_positions;
    bool caa_wrist, cal_data;
    std::vector<std::string> lines;
    bool completes_at_once;
  };
  // Positioning takes place when the host asks for it or the CAA wrist is used, and brings "BI",
  // "PP" and the closing "PQ" with it. "GC" follows the wrist setting and "AON" the calibration
  // data setting, each independently of the other. The second case sends nothing at all and must
  // still complete its request.
  const std::vector<Case> cases = {
      {0, false, true, {"AON7\r\n"}, true},
      {0, false, false, {}, true},
      {1, false, false, {"BI\r\n", "PPA-30.000000B-90.000000\r\n", "PQ\r\n"}, false},
      {1, false, true, {"BI\r\n", "PPA-30.000000B-90.000000\r\n", "AON7\r\n", "PQ\r\n"}, false},
      {0, true, false, {"BI\r\n", "PPA-30.000000B-90.000000\r\n", "GC\r\n", "PQ\r\n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lines));
    // A full reset comes first in each case, so the host, part program and socket have to be
    // attached again before the driver is called.
    reset_all_driver_state();
    drv().host.machine_interface = &host.machine;
    drv().host.part_program = &host.program;
    drv().link.comm_socket = host.socket_to_return;
    clear_written();
    host.settings.head_positioning = c.host_positions;
    settings().UseCaaWrist = c.caa_wrist;
    settings().UseDrovaCalData = c.cal_data;
    // A new request per case keeps the completion count from adding up over the table.
    FakeRequest r;
    driver_move_ph9(&r, &tip);
    EXPECT_EQ(all_lines(), c.lines);
    EXPECT_EQ(r.completed_count(), c.completes_at_once ? 1 : 0);
    EXPECT_EQ(drv().head.completion_lines.empty(), c.completes_at_once);
    EXPECT_EQ(drv().requests.call_back_count, c.completes_at_once ? 0 : 1);
  }
}

TEST_F(HeadTest, NoTipCompletesAtOnceAndSendsNothing) {
  driver_move_ph9(&request, nullptr);
  // Without a tip there are no angles to report, but the caller is still answered once. The call
  // with neither tip nor request must also return quietly.
  EXPECT_EQ(request.completed_count(), 1);
  EXPECT_FALSE(request.completions[0].has_angles);
  EXPECT_DOUBLE_EQ(request.completions[0].value, kNoValue);
  EXPECT_THAT(written(), IsEmpty());
  driver_move_ph9(nullptr, nullptr);
  EXPECT_THAT(written(), IsEmpty());
}

TEST_F(HeadTest, IdleHeadMoveStoresLastPositionInModalSettings) {
  drv().motion.last_position = CPoint3(1, 2, 3);
  driver_move_ph9(&request, &tip);
  ASSERT_FALSE(host.settings_axes.set_points.empty());
  EXPECT_DOUBLE_EQ(host.settings_axes.set_points[0].x, 1.0);
  EXPECT_DOUBLE_EQ(host.settings_axes.set_points[0].z, 3.0);

  // Emptied so that a second store would show. The first move is still unanswered, and a pending
  // operation keeps the modal position from being overwritten.
  host.settings_axes.set_points.clear();
  driver_move_ph9(&request, &tip);  // one operation now pending
  EXPECT_THAT(host.settings_axes.set_points, IsEmpty());
}

TEST_F(HeadTest, ReadingWithinTenthKeepsCommandedAngle) {
  // Without exchange or flips the reply's A and B are the host's A and B.
  settings().ExchangeABAxes = settings().FlipAAxis = settings().FlipBAxis = false;
  struct Case {
    const char* reply;
    double a;
  };
  // 90.05 is 0.05 away from the stored 90, so 90 stays; 90.2 is 0.2 away and replaces it.
  const Case cases[] = {{"PQA90.05B30.0\r\n", 90.0}, {"PQA90.2B30.0\r\n", 90.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    drv().head.head_angles[0] = 90.0;
    drv().head.head_angles[1] = 30.0;
    controller_says(c.reply);
    EXPECT_DOUBLE_EQ(drv().head.head_angles[0], c.a);
    EXPECT_DOUBLE_EQ(drv().head.head_angles[1], 30.0);
  }
}

TEST_F(HeadTest, ReadPh9ReportsStoredAnglesAtOnce) {
  drv().head.head_angles[0] = 12.5;
  drv().head.head_angles[1] = -4.0;
  drv().probe.probe_reselect_pending = true;
  driver_read_ph9(&request);
  ASSERT_EQ(request.completions.size(), 1u);
  const Completion& c = request.completions[0];
  ASSERT_TRUE(c.has_point);
  // The angles travel in the point, A as x and B as y with z zero, and the completion's angle
  // field stays unset.
  EXPECT_DOUBLE_EQ(c.point.x, 12.5);
  EXPECT_DOUBLE_EQ(c.point.y, -4.0);
  EXPECT_DOUBLE_EQ(c.point.z, 0.0);
  EXPECT_FALSE(c.has_vector);
  EXPECT_FALSE(c.has_angles);
  EXPECT_DOUBLE_EQ(c.value, kNoValue);
  EXPECT_DOUBLE_EQ(c.last, kNoValue);
  // Reading the head also clears a pending probe reselection.
  EXPECT_FALSE(drv().probe.probe_reselect_pending);
  EXPECT_THAT(written(), IsEmpty());

  driver_read_ph9(nullptr);
  EXPECT_THAT(written(), IsEmpty());
}

}  // namespace

// A readout poll asked for the angles just before the head move: the poll's
// answer arrives first, reporting the angles before the turn. It neither
// completes the move nor replaces the commanded angles, so the move's own
// answer within 0.1 of them leaves the commanded values to the host.
TEST_F(HeadTest, PollAnswerAheadOfTheHeadMoveNeitherCompletesItNorReplacesTheCommandedAngles) {
  AddStringList(L"PQ\r\n", 1);  // the poll's query, written at once
  AddStringList(L"PG\r\n", 1);
  driver_move_ph9(&request, &tip);
  // Only the poll's first line is out. "PG" and the head move's lines wait behind its answer.
  EXPECT_THAT(written(), ElementsAre("PQ\r\n"));

  controller_says("PQA0.0B0.0\r\n");  // the poll's answer
  EXPECT_EQ(request.completed_count(), 0);
  EXPECT_THAT(drv().head.completion_lines, Not(IsEmpty()));
  // 0 is far outside the tenth, so an ordinary reading would have replaced 90 and 30 here.
  EXPECT_DOUBLE_EQ(drv().head.head_angles[0], 90.0);
  EXPECT_DOUBLE_EQ(drv().head.head_angles[1], 30.0);
  controller_says("PGX0Y0Z0\r\n");
  controller_says("CS\r\n");  // "BI"
  controller_says("CS\r\n");  // "PP"
  controller_says("CS\r\n");  // "AON"
  EXPECT_EQ(request.completed_count(), 0);
  // Converted, this is A 89.95 and B 30.05, each 0.05 from the command, so the host is given
  // exactly 90 and 30.
  controller_says("PQA-30.05B-89.95\r\n");  // the head move's own answer
  ASSERT_EQ(request.completions.size(), 1u);
  EXPECT_DOUBLE_EQ(request.completions[0].angles[0], 90.0);
  EXPECT_DOUBLE_EQ(request.completions[0].angles[1], 30.0);
  EXPECT_THAT(drv().head.completion_lines, IsEmpty());
}
