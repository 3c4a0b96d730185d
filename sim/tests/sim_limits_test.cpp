// The machine's limits in the simulator's model: moves outside the volume
// are refused, a move or an arc through the part stops at contact with a
// collision error, the head turns only to its grid; probing still touches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "sim/model.h"
#include "sim/tests/model_fixture.h"

namespace {

using sim_test::answer;
using sim_test::quiet;

TEST(SimLimits, MovesOutsideTheVolumeAreRefusedAtOnce) {
  sim::Controller c(quiet());
  for (const char* word : {"MZ", "MP", "MW"}) {
    c.command(std::string(word) + "X5000.000000Y0.000000Z0.000000P5T600", 0.0);
    EXPECT_EQ(c.due(0.0),
              std::vector<std::string>{
                  "EF7001 Target X5000.0000Y0.0000Z0.0000 is outside the machine "
                  "volume X-250.0000..450.0000 Y-250.0000..400.0000 Z-600.0000..400.0000"})
        << word;
  }
  EXPECT_EQ(c.position(1e6).z, 150.0) << "the machine did not move";
  // The volume holds the part, the space above it and the homing point.
  EXPECT_EQ(answer(c, "MZX0.000000Y0.000000Z300.000000P5T601"),
            std::vector<std::string>{"MZSY601"});
}

TEST(SimLimits, AConfiguredVolumeHoldsOnlyWhatItSays) {
  sim::Options o = quiet();
  o.limits.lo = {0, 0, 0};
  o.limits.hi = {300, 300, 200};
  sim::Controller c(o);
  EXPECT_EQ(answer(c, "MZX100.000000Y75.000000Z199.000000P5T600"),
            std::vector<std::string>{"MZSY600"});
  EXPECT_EQ(answer(c, "MZX-1.000000Y75.000000Z100.000000P5T601", 100),
            std::vector<std::string>{"EF7001 Target X-1.0000Y75.0000Z100.0000 is outside the "
                                     "machine volume X0.0000..300.0000 Y0.0000..300.0000 "
                                     "Z0.0000..200.0000"});
}

TEST(SimLimits, AStraightMoveThroughThePartStopsWhereTheBallMeetsIt) {
  sim::Controller c(quiet());
  c.command("MS100.000000", 0.0);
  c.command("MZX20.000000Y20.000000Z30.000000P5T600", 0.0);
  c.command("MZX20.000000Y20.000000Z-30.000000P5T601", 0.0);
  auto lines = c.due(1e6);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "MZSY600");
  EXPECT_EQ(lines[2], "EF7002 Collision at X20.0000Y20.0000Z1.0000: motion stopped");
  // The ball (radius 1) rests on the top face; the second move's answer
  // never comes.
  EXPECT_NEAR(c.position(1e6).z, 1.0, 2e-3);
}

TEST(SimLimits, DownTheBoreAndAroundThePartNothingCollides) {
  sim::Controller c(quiet());
  c.command("MS1000.000000", 0.0);
  for (const char* move :
       {"MZX60.000000Y75.000000Z30.000000P5T600", "MZX60.000000Y75.000000Z-50.000000P5T601",
        "MZX60.000000Y75.000000Z30.000000P5T602", "MZX-20.000000Y-20.000000Z30.000000P5T603",
        "MZX-20.000000Y-20.000000Z-30.000000P5T604"})
    c.command(move, 0.0);
  EXPECT_EQ(c.due(1e6), (std::vector<std::string>{"MS", "MZSY600", "MZSY601", "MZSY602", "MZSY603",
                                                  "MZSY604"}));
}

TEST(SimLimits, AnArcThroughTheSphereStopsAndOneOutsideIsRefused) {
  sim::Controller c(quiet());
  c.command("MS100.000000", 0.0);
  c.command("MZX120.000000Y75.000000Z20.000000P5T600", 0.0);
  c.due(1e6);
  // Around (130, 75, 20) with radius 10: the short way to (130, 75, 30)
  // stays clear of the sphere (radius 15 at (150, 75, 20)), the long way
  // runs into it.
  EXPECT_EQ(answer(c, "PositionOnSphere(C 130 75 20 P 130 75 30 R 0)", 1e6),
            std::vector<std::string>{"CS"});
  c.command("MZX120.000000Y75.000000Z20.000000P5T601", 2e6);
  c.due(3e6);
  auto lines = answer(c, "PositionOnSphere(C 130 75 20 P 130 75 30 R 1)", 3e6);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "CS");
  EXPECT_EQ(lines[1].compare(0, 20, "EF7002 Collision at "), 0) << lines[1];
  sim::Vec stopped = c.position(1e7);
  EXPECT_NEAR(sim::length(stopped - sim::Vec{150, 75, 20}), 16.0, 1e-3) << "ball on the sphere";

  sim::Controller d(quiet());
  d.command("MS100.000000", 0.0);
  d.command("MZX150.000000Y75.000000Z100.000000P5T600", 0.0);
  d.due(1e6);
  // Radius 200 about (150, 75, 300): the short way to (350, 75, 300) stays
  // in the volume, the long way goes over its top (Z 400).
  lines = answer(d, "PositionOnSphere(C 150 75 300 P 350 75 300 R 1)", 1e6);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].compare(0, 14, "EF7001 Target "), 0) << lines[0];
  EXPECT_EQ(d.position(2e6).z, 100.0) << "the refused arc does not move the machine";
  EXPECT_EQ(answer(d, "PositionOnSphere(C 150 75 300 P 350 75 300 R 0)", 2e6),
            std::vector<std::string>{"CS"});
}

TEST(SimLimits, TheHeadTurnsOnlyToItsGrid) {
  struct Case {
    const char* line;
    bool turns;
  };
  const Case cases[] = {
      {"PPA0.000000B0.000000", true},      {"PPA90.000000B90.000000", true},
      {"PPA105.000000B-180.000000", true}, {"PPA7.500000B172.500000", true},
      {"PPA91.000000B0.000000", false},    {"PPA112.500000B0.000000", false},
      {"PPA-7.500000B0.000000", false},    {"PPA0.000000B187.500000", false},
  };
  for (const Case& k : cases) {
    sim::Controller c(quiet());
    auto lines = answer(c, k.line);
    ASSERT_EQ(lines.size(), 1u) << k.line;
    if (k.turns)
      EXPECT_EQ(lines[0], "CS") << k.line;
    else
      EXPECT_EQ(lines[0].compare(0, 7, "EF7003 "), 0) << k.line << ": " << lines[0];
  }
  sim::Options o = quiet();
  o.limits.step = 15;
  sim::Controller coarse(o);
  EXPECT_EQ(answer(coarse, "PPA7.500000B0.000000"),
            std::vector<std::string>{"EF7003 Head angles A7.5000B0.0000 are not on the head's grid "
                                     "(A 0.0000..105.0000, B -180.0000..180.0000 in steps of "
                                     "15.0000)"});
}

}  // namespace
