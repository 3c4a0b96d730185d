// Conversions between host and controller coordinates: length factor, axis
// codes, position and head-angle replies, tip offsets, the axis mapping
// export, the move tag counter and the coordinate text.
#include "requests/conversions.h"

#include <cmath>
#include <limits>

#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "state/driver.h"
#include "trace_capture.h"

using ::testing::ElementsAre;

namespace {

// Each value is a code that packs two facts: code / 2 is the controller axis (0 x, 1 y, 2 z) and
// an odd code inverts the direction. Code 3 is therefore controller y, inverted.
struct Axes {
  uint8_t x, y, z;
};
// Codes 0, 2 and 4 map x, y and z to themselves with no inversion.
constexpr Axes kDefaultAxes{0, 2, 4};

class ConversionsTest : public DriverTest {
 protected:
  // InitializeScaleAxis() derives the axis numbers from the codes in the settings, so it has to
  // run after the three assignments; without it the conversions would keep the previous numbers.
  // The length factor needs no such step. The default of 25.4 units per inch means the host
  // program works in millimetres, a factor of 1.
  void use(Axes axes, double units_per_inch = 25.4) {
    settings().AxisX = axes.x;
    settings().AxisY = axes.y;
    settings().AxisZ = axes.z;
    InitializeScaleAxis();
    host.program.units_per_inch = units_per_inch;
  }
};

// The tolerance absorbs rounding from the 25.4 factor and from normalising; `what` names the table
// row that failed.
void expect_point(const CPoint3& p, double x, double y, double z, const std::string& what) {
  EXPECT_NEAR(p.x, x, 1e-12) << what;
  EXPECT_NEAR(p.y, y, 1e-12) << what;
  EXPECT_NEAR(p.z, z, 1e-12) << what;
}

struct PositionCase {
  const char* what;
  const wchar_t* text;
  Axes axes;
  double units_per_inch;
  CPoint3 point, vector;
};

// A reply without any X leaves both outputs at zero. Otherwise the letters are read in order until
// one is missing or has no number, and what was read is converted: lengths are divided by the
// factor, the vector is normalised and negated, then both are mapped to host axes. U3V4W0 has
// length 5, giving (0.6, 0.8, 0) and then (-0.6, -0.8, 0).
TEST_F(ConversionsTest, PositionRepliesBecomeHostPointsAndApproachVectors) {
  // Infinite units per inch make the factor 25.4 / inf = 0, which reaches the zero-factor branch
  // without a special setting.
  const double inf = std::numeric_limits<double>::infinity();
  const PositionCase cases[] = {
      {"no X: nothing", L"Y1Z2", kDefaultAxes, 25.4, {0, 0, 0}, {0, 0, 0}},
      {"empty", L"", kDefaultAxes, 25.4, {0, 0, 0}, {0, 0, 0}},
      {"no vector: zero normalises to +z", L"X1Y2Z3", kDefaultAxes, 25.4, {1, 2, 3}, {0, 0, -1}},
      {"vector normalised and negated",
       L"X1Y2Z3U3V4W0R9",
       kDefaultAxes,
       25.4,
       {1, 2, 3},
       {-0.6, -0.8, 0}},
      {"unit vector kept", L"X0Y0Z0U0V1W0R0", kDefaultAxes, 25.4, {0, 0, 0}, {0, -1, 0}},
      {"values not reached stay 0", L"X1.5", kDefaultAxes, 25.4, {1.5, 0, 0}, {0, 0, -1}},
      {"scan stops at a bad number", L"X1YabcZ3", kDefaultAxes, 25.4, {1, 0, 0}, {0, 0, -1}},
      {"scan stops at the first letter", L"Y2X1Z3", kDefaultAxes, 25.4, {0, 0, 0}, {0, 0, -1}},
      {"blanks before numbers", L"X 1Y -2Z 3", kDefaultAxes, 25.4, {1, -2, 3}, {0, 0, -1}},
      {"inch program", L"X25.4Y50.8Z-25.4", kDefaultAxes, 1.0, {1, 2, -1}, {0, 0, -1}},
      {"zero factor", L"X5Y5Z5", kDefaultAxes, inf, {0, 0, 0}, {0, 0, -1}},
      {"inverted x", L"X5Y0Z0U1V0W0R0", {1, 2, 4}, 25.4, {-5, 0, 0}, {1, 0, 0}},
      {"x and y swapped", L"X1Y2Z3U0V1W0R0", {2, 0, 4}, 25.4, {2, 1, 3}, {-1, 0, 0}},
      {"z inverted", L"X1Y2Z3", {0, 2, 5}, 25.4, {1, 2, -3}, {0, 0, 1}},
  };
  for (const PositionCase& c : cases) {
    use(c.axes, c.units_per_inch);
    // The 9s show that the parser itself clears both outputs, even for an empty reply.
    CPoint3 point(9, 9, 9), vector(9, 9, 9);
    parse_position_reply(c.text, point, vector);
    expect_point(point, c.point.x, c.point.y, c.point.z, std::string(c.what) + " point");
    expect_point(vector, c.vector.x, c.vector.y, c.vector.z, std::string(c.what) + " vector");
  }
}

// `machine` is the expected result in controller axes and millimetres.
struct OutgoingCase {
  const char* what;
  Axes axes;
  double units_per_inch;
  CPoint3 host, machine;
};

// The opposite direction to the position replies. With codes {3, 0, 4}, host x = 1 lands on
// controller y as -1 and host y = 2 on controller x, so (1, 2, 3) becomes (2, -1, 3). At one unit
// per inch every component is multiplied by 25.4.
TEST_F(ConversionsTest, HostPositionsBecomeControllerMillimetresAndAxes) {
  const OutgoingCase cases[] = {
      {"identity", kDefaultAxes, 25.4, {1, 2, 3}, {1, 2, 3}},
      {"inch program", kDefaultAxes, 1.0, {1, 2, 3}, {25.4, 50.8, 76.2}},
      {"inverted x", {1, 2, 4}, 25.4, {5, 0, 0}, {-5, 0, 0}},
      {"x and y swapped", {2, 0, 4}, 25.4, {1, 2, 3}, {2, 1, 3}},
      {"x on controller y, inverted", {3, 0, 4}, 25.4, {1, 2, 3}, {2, -1, 3}},
  };
  for (const OutgoingCase& c : cases) {
    use(c.axes, c.units_per_inch);
    CPoint3 out;
    EXPECT_EQ(host_to_machine_position(c.host, out), 1);
    expect_point(out, c.machine.x, c.machine.y, c.machine.z, c.what);
  }
}

// Passing true to map_axes selects the controller-to-host direction, so it undoes the mapping made
// by host_to_machine_position: (2, -1, 3) returns to (1, 2, 3). The factor is 1 here, which allows
// an exact comparison.
TEST_F(ConversionsTest, SwappedAxesRoundTripExactly) {
  use({3, 0, 4});
  CPoint3 machine;
  host_to_machine_position(CPoint3(1, 2, 3), machine);
  double back[3] = {machine.x, machine.y, machine.z};
  map_axes(back, true);
  EXPECT_THAT(back, ElementsAre(1.0, 2.0, 3.0));
}

TEST_F(ConversionsTest, AnAxisNumberAboveTwoMapsTheAxisToItself) {
  use({6, 2, 4});  // axis number 3 does not exist
  double v[3] = {1, 2, 3};
  map_axes(v, true);
  EXPECT_THAT(v, ElementsAre(1.0, 2.0, 3.0));
}

// The factor is 25.4 / units_per_inch: at 1.0, two host units become 50.8 mm. When the factor is
// zero, the conversion to host units returns 0 instead of dividing by it.
TEST_F(ConversionsTest, UnitsAndZeroFactor) {
  use(kDefaultAxes, 1.0);
  EXPECT_DOUBLE_EQ(to_machine_units(2.0), 50.8);
  EXPECT_DOUBLE_EQ(to_host_units(50.8), 2.0);
  expect_point(to_host_point(CPoint3(25.4, 0, -50.8)), 1, 0, -2, "inch");
  host.program.units_per_inch = std::numeric_limits<double>::infinity();
  expect_point(to_host_point(CPoint3(1, 2, 3)), 0, 0, 0, "zero factor");
  EXPECT_EQ(to_host_units(5.0), 0.0);
  // The factor is read afresh at every call.
  host.program.units_per_inch = 25.4;
  EXPECT_DOUBLE_EQ(to_machine_units(3.0), 3.0);
}

// `a` and `b` are the expected angles[0] and angles[1], after any exchange and sign flips.
struct AngleCase {
  const wchar_t* text;
  bool exchange, flip_a, flip_b;
  double a, b;
};

// With all three flags set, A10B20 gives -20 and -10: B's 20 moves to the first slot, A's 10 to
// the second, and both change sign. A reply that lacks A, or has a bad number after it, yields
// zeros even if B is valid, because the scan runs in letter order.
TEST_F(ConversionsTest, HeadAngleRepliesFollowTheThreeFlags) {
  const AngleCase cases[] = {
      {L"A10B20", true, true, true, -20, -10},   {L"A10B20", false, false, false, 10, 20},
      {L"A10B20", true, false, false, 20, 10},   {L"A10B20", false, true, false, -10, 20},
      {L"A10B20", false, false, true, 10, -20},  {L"B20", true, true, true, 0, 0},
      {L"A10", false, false, false, 10, 0},      {L"AxB20", false, false, false, 0, 0},
      {L"A-7.5B", false, false, false, -7.5, 0},
  };
  for (const AngleCase& c : cases) {
    settings().ExchangeABAxes = c.exchange;
    settings().FlipAAxis = c.flip_a;
    settings().FlipBAxis = c.flip_b;
    // Starting from 99 proves that angles missing from the reply are written as 0 and not left
    // alone.
    double angles[2] = {99, 99};
    parse_head_angles_reply(c.text, angles);
    EXPECT_EQ(angles[0], c.a) << std::string(c.text, c.text + std::wcslen(c.text));
    EXPECT_EQ(angles[1], c.b) << std::string(c.text, c.text + std::wcslen(c.text));
  }
}

struct TipCase {
  bool with_tip, uses_offsets, add;
  CPoint3 result;
};

// The offset is used only if a tip is passed and UsesTipOffsets is set; otherwise the point stays
// as it was. Both trace lines appear in every case, so the exit line then repeats the input
// values.
TEST_F(ConversionsTest, TipOffsetsAreAppliedOnlyWhenAllowedAndAlwaysTraced) {
  host.machine.name = L"CMM1";
  FakeTip tip(L"T1", 1);
  tip.offset = CPoint3(1, 2, 3);
  const TipCase cases[] = {
      {true, true, true, {11, 22, 33}},   {true, true, false, {9, 18, 27}},
      {false, true, true, {10, 20, 30}},  {true, false, true, {10, 20, 30}},
      {true, false, false, {10, 20, 30}},
  };
  for (const TipCase& c : cases) {
    settings().UsesTipOffsets = c.uses_offsets;
    CPoint3 p(10, 20, 30);
    // A new capture for each case keeps the lines of earlier cases out of the comparison.
    TraceCapture trace;
    if (c.add)
      AddTipOffset(p, c.with_tip ? &tip : nullptr);
    else
      SubTipOffset(p, c.with_tip ? &tip : nullptr);
    expect_point(p, c.result.x, c.result.y, c.result.z, "tip offset");
    const std::string op = c.add ? "AddTipOffset" : "SubTipOffset";
    char exit_line[128];
    std::snprintf(exit_line, sizeof exit_line, "CMM=CMM1 %s on exit : %f %f %f", op.c_str(),
                  c.result.x, c.result.y, c.result.z);
    EXPECT_THAT(
        trace.lines(),
        ElementsAre("CMM=CMM1 " + op + " input point : 10.000000 20.000000 30.000000", exit_line));
  }
}

// The first three elements are the axis numbers and the last three the raw codes. For {3, 0, 4}
// the numbers are 3 / 2 = 1, 0 / 2 = 0 and 4 / 2 = 2.
TEST_F(ConversionsTest, AxisMappingExportAndItsTrace) {
  int32_t mapping[6] = {-1, -1, -1, -1, -1, -1};
  GetAxisPointMapping(mapping);  // before InitializeScaleAxis: numbers still 0
  EXPECT_THAT(mapping, ElementsAre(0, 0, 0, 0, 2, 4));

  // The capture has to exist before use(), because InitializeScaleAxis() writes these lines while
  // it runs.
  TraceCapture trace;
  use(kDefaultAxes);
  EXPECT_THAT(trace.lines(), ElementsAre("InitializeScaleAxis", "   axis 0, 1, 2 and 0, 2, 4",
                                         "    0.000000, 0.000000, 0.000000"));
  GetAxisPointMapping(mapping);
  EXPECT_THAT(mapping, ElementsAre(0, 1, 2, 0, 2, 4));
  use({3, 0, 4});
  GetAxisPointMapping(mapping);
  EXPECT_THAT(mapping, ElementsAre(1, 0, 2, 3, 0, 4));
  GetAxisPointMapping(nullptr);  // no crash
}

struct CoordinateCase {
  CPoint3 p;
  bool leading_blank;
  const wchar_t* before;
  const wchar_t* after;
};

TEST_F(ConversionsTest, CoordinateTextIsTrimmedAndSingleBlankSeparated) {
  const CoordinateCase cases[] = {
      {{1, 2.5, -3}, false, L"", L"1.00000000 2.50000000 -3.00000000"},
      {{1, 2.5, -3}, true, L"P", L"P 1.00000000 2.50000000 -3.00000000"},
      {{-1234.5, 0, 0.000000004}, true, L"", L" -1234.50000000 0.00000000 0.00000000"},
  };
  for (const CoordinateCase& c : cases) {
    std::wstring text = c.before;
    append_coordinates(c.p, text, c.leading_blank);
    EXPECT_EQ(text, c.after);
  }
}

}  // namespace
