// The simulator's model: the answers a host relies on (which lines answer,
// when motion-bound answers come), the probing physics against the
// built-in part, the stop, and the work-piece store.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/faults.h"
#include "sim/model.h"
#include "sim/tests/model_fixture.h"

namespace {

using sim_test::answer;
using sim_test::quiet;

TEST(SimProtocol, EachCommandGetsItsAnswer) {
  struct Case {
    const char* line;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"LN", {}},
      {"MissingBoreMode(1)", {}},
      {"CH", {"CHM11H11P11R10T00"}},
      {"RevNrDROVA()", {"RevNrDROVA(drova-sim 1.0)"}},
      {"BI", {"CS"}},
      {"MS25.000000", {"MS"}},
      {"SS6.000000", {"SS"}},
      {"RetractDistanceManProbe(2.000000)", {"RetractDistanceManProbe"}},
      {"SYMovesComplete", {"MovesComplete"}},
      {"ListWPSystems()", {"ListWPSystems:MACHINE", "TE"}},
      {"ReadWPSystem(NONE)", {"EF2201 Work-piece system NONE does not exist"}},
      {"LCNoSuchProbe", {"EF1005 Probe NoSuchProbe is not known to the controller"}},
      {"LCPROBE2", {"ACPROBE2"}},
      {"XYZZY", {"EF9001 Unknown command XYZZY"}},
      {"XY\aZ\x1b[2J\xff", {"EF9001 Unknown command XY?Z?[2J?"}},
  };
  for (const auto& k : cases) {
    sim::Controller c(quiet());
    EXPECT_EQ(answer(c, k.line), k.expected) << k.line;
  }
}

// "inf" and "nan" read as numbers; the controller refuses them like any
// malformed value, and the setting it had stays.
TEST(SimProtocol, NumbersThatAreNotFiniteAreMalformed) {
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {"SSinf", "EF5006 Malformed setting SSinf"},
      {"PS-inf", "EF5006 Malformed setting PS-inf"},
      {"MSnan", "EF5006 Malformed setting MSnan"},
      {"MS1e999", "EF5006 Malformed setting MS1e999"},
      {"MS", "EF5006 Malformed setting MS"},
      {"SS6.0mm", "EF5006 Malformed setting SS6.0mm"},
      {"RetractDistanceManProbe(inf)", "EF5006 Malformed setting RetractDistanceManProbe(inf)"},
      {"MZXinfY0Z100P5T600", "EF5002 Malformed move MZXinfY0Z100P5T600"},
      {"MPX0Y0ZnanP5", "EF5002 Malformed move MPX0Y0ZnanP5"},
      {"MMX0Y-infZ0", "EF5002 Malformed probing MMX0Y-infZ0"},
      {"PositionOnSphere(C 0 0 inf P 0 0 0 R 0)",
       "EF5003 Malformed arc PositionOnSphere(C 0 0 inf P 0 0 0 R 0)"},
      {"PPAnanB0", "EF5005 Malformed head move PPAnanB0"},
  };
  for (const auto& k : cases) {
    sim::Controller c(quiet());
    EXPECT_EQ(answer(c, k.line), std::vector<std::string>{k.expected}) << k.line;
  }
  // The refused search distance leaves the 6 mm it had: a probing with
  // nothing below ends there, and the head-angle question behind it is
  // answered from a finite place.
  sim::Controller c(quiet());
  const sim::Vec start = c.position(0.0);
  c.command("SSinf", 0.0);
  c.command("MMX20.0000Y20.0000Z100.0000", 0.0);
  c.command("PQ", 0.0);
  const auto lines = c.due(1000.0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "EF6023 No surface within the search distance 6.0000 mm");
  EXPECT_EQ(lines[2], "PQA0.0000B0.0000");
  EXPECT_NEAR(sim::length(c.position(1000.0) - start), 6.0, 1e-6);
}

TEST(SimProtocol, UnhomedMachineReportsItAndHomingAnswersReady) {
  sim::Options o = quiet();
  o.machine_homed = false;
  sim::Controller c(o);
  EXPECT_EQ(answer(c, "CH"), std::vector<std::string>{"CHM10H11P11R10T00"});
  c.command("HC", 0.0);
  EXPECT_TRUE(c.due(0.0).empty()) << "homing takes time";
  EXPECT_EQ(c.due(100.0), std::vector<std::string>{"CS"});
  EXPECT_EQ(answer(c, "CH", 100.0), std::vector<std::string>{"CHM11H11P11R10T00"});
}

TEST(SimMotion, TaggedMoveAnswersWhenItEnds) {
  sim::Controller c(quiet());
  c.command("MS10.000000", 0.0);
  c.due(0.0);
  sim::Vec start = c.position(0.0);
  sim::Vec target{start.x + 100, start.y, start.z};  // 100 mm at 10 mm/s
  c.command("MZX" + sim::format_number(target.x) + "Y" + sim::format_number(target.y) + "Z" +
                sim::format_number(target.z) + "P5T607",
            0.0);
  EXPECT_TRUE(c.due(9.9).empty());
  EXPECT_NEAR(c.position(5.0).x, start.x + 50, 1e-6);
  EXPECT_EQ(c.due(10.01), std::vector<std::string>{"MZSY607"});
}

TEST(SimMotion, StopEndsMotionMidWayAndDropsItsAnswer) {
  sim::Controller c(quiet());
  c.command("MS10.000000", 0.0);
  c.due(0.0);
  c.command("MZX100.0000Y75.0000Z50.0000P5T600", 0.0);  // 100 mm down from Z 150
  c.command("ZA", 2.0);
  EXPECT_EQ(c.due(2.0), std::vector<std::string>{"CS"});
  EXPECT_TRUE(c.due(100.0).empty()) << "the stopped move never reports its end";
  EXPECT_NEAR(c.position(50.0).z, 130.0, 1e-6);
}

TEST(SimProbing, HitsLandOnTheBuiltInPart) {
  struct Case {
    sim::Vec from;     // ball centre before probing
    sim::Vec towards;  // probing target
    sim::Vec expected_centre;
  };
  // Ball radius 1 (Probe1); top face Z 0, bore radius 20 at (60, 75),
  // sphere radius 15 at (150, 75, 20).
  const Case cases[] = {
      {{20, 20, 3}, {20, 20, 1}, {20, 20, 1}},
      {{77, 75, -20}, {79, 75, -20}, {79, 75, -20}},
      {{150, 75, 39}, {150, 75, 36}, {150, 75, 36}},
  };
  for (const auto& k : cases) {
    sim::Controller c(quiet());
    c.command("MS1000.000000", 0.0);
    // Above the start first: a straight line from the rest position would
    // run into the part.
    c.command("MZX" + sim::format_number(k.from.x) + "Y" + sim::format_number(k.from.y) +
                  "Z60.0000P5T600",
              0.0);
    c.command("MZX" + sim::format_number(k.from.x) + "Y" + sim::format_number(k.from.y) + "Z" +
                  sim::format_number(k.from.z) + "P5T601",
              0.0);
    c.due(100.0);
    c.command("MMX" + sim::format_number(k.towards.x) + "Y" + sim::format_number(k.towards.y) +
                  "Z" + sim::format_number(k.towards.z),
              100.0);
    auto lines = c.due(1000.0);
    ASSERT_EQ(lines.size(), 1u);
    double x, y, z, u, v, w, r;
    ASSERT_EQ(
        std::sscanf(lines[0].c_str(), "MMX%lfY%lfZ%lfU%lfV%lfW%lfR%lf", &x, &y, &z, &u, &v, &w, &r),
        7)
        << lines[0];
    EXPECT_NEAR(x, k.expected_centre.x, 1e-3) << lines[0];
    EXPECT_NEAR(y, k.expected_centre.y, 1e-3) << lines[0];
    EXPECT_NEAR(z, k.expected_centre.z, 1e-3) << lines[0];
    // The reported direction is the probing direction: opposite the normal.
    sim::Vec dir = sim::unit(k.towards - k.from);
    EXPECT_NEAR(u * dir.x + v * dir.y + w * dir.z, 1.0, 1e-3) << lines[0];
  }
}

TEST(SimProbing, NoSurfaceWithinSearchDistanceIsAnError) {
  sim::Controller c(quiet());
  c.command("SS6.000000", 0.0);
  c.command("MMX20.0000Y20.0000Z100.0000", 0.0);  // from Z 150: nothing below for 6 mm
  auto lines = c.due(1000.0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("EF6023 ", 0), 0u) << lines[1];
}

TEST(SimProbing, NoiseIsSeededAndBounded) {
  auto hit_z = [](uint32_t seed) {
    sim::Options o;
    o.noise = 0.001;
    o.seed = seed;
    sim::Controller c(o);
    c.command("MS1000.000000", 0.0);
    c.command("MZX20.0000Y20.0000Z3.0000P5T600", 0.0);
    c.due(100.0);
    c.command("MMX20.0000Y20.0000Z1.0000", 100.0);
    double x, y, z;
    std::sscanf(c.due(1000.0).at(0).c_str(), "MMX%lfY%lfZ%lf", &x, &y, &z);
    return z;
  };
  EXPECT_EQ(hit_z(7), hit_z(7));
  EXPECT_NEAR(hit_z(7), 1.0, 0.006);
}

TEST(SimWorkpieces, SavedSystemReadsBack) {
  sim::Controller c(quiet());
  EXPECT_TRUE(answer(c, "SaveWPSystem(W1 1 0 0 0 1 0 0 0 1 10 20 30)").empty());
  EXPECT_EQ(answer(c, "ReadWPSystem(W1)"),
            std::vector<std::string>{"ReadWPSystem W1 1 0 0 0 1 0 0 0 1 10 20 30"});
  EXPECT_EQ(answer(c, "SaveWPSystem(W2 1 2)").at(0).rfind("EF2202", 0), 0u);
}

TEST(SimFaults, NthCommandOfAKindAnswersAnError) {
  sim::Controller c(quiet());
  c.error_faults.push_back({"BI", 2, 4711, 0});
  EXPECT_EQ(answer(c, "BI"), std::vector<std::string>{"CS"});
  EXPECT_EQ(answer(c, "BI"), std::vector<std::string>{"EF4711 Injected fault on BI command 2"});
  EXPECT_EQ(answer(c, "BI"), std::vector<std::string>{"CS"});
}

TEST(SimFaults, LateAfterStopStillSendsTheDroppedAnswersBeforeTheStopsOwn) {
  sim::Controller c(quiet());
  c.machine_faults.late_after_stop = 0.5;
  c.command("MS10.000000", 0.0);
  c.due(0.0);
  c.command("MZX100.0000Y75.0000Z50.0000P5T600", 0.0);  // ends at 10 s
  c.command("ZA", 2.0);
  EXPECT_TRUE(c.due(2.4).empty());
  std::vector<sim::Origin> origins;
  EXPECT_EQ(c.due(2.6, &origins), std::vector<std::string>{"MZSY600"});
  EXPECT_EQ(c.due(2.9), std::vector<std::string>{});
  EXPECT_EQ(c.due(3.1, &origins), std::vector<std::string>{"CS"})
      << "the stop's own answer comes last";
  EXPECT_EQ(origins, (std::vector<sim::Origin>{sim::Origin::kLateAfterStop, sim::Origin::kAnswer}))
      << "the stop's own answer is not late";
  EXPECT_NEAR(c.position(50.0).z, 130.0, 1e-6) << "the machine stopped all the same";
}

TEST(SimFaults, WithoutTheFaultAStopMarksOnlyAnswersAlreadyOnTheirWay) {
  sim::Controller c(quiet());
  c.command("PG", 1.0);  // answered at 1.0, not yet sent
  c.command("ZA", 1.0);
  std::vector<sim::Origin> origins;
  auto lines = c.due(1.0, &origins);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "CS");
  EXPECT_EQ(origins, (std::vector<sim::Origin>{sim::Origin::kLateAfterStop, sim::Origin::kAnswer}));
}

// What a controller sends from `from` to `until`, in order, one entry per
// line: the time in steps of 0.1 s, "!" for the answer of a line a stop
// dropped, "?" for a line sent of its own accord, then the line.
std::vector<std::string> timeline(sim::Controller& c, double from, double until) {
  std::vector<std::string> out;
  for (long k = std::lround(from * 10); k <= std::lround(until * 10); ++k) {
    std::vector<sim::Origin> origins;
    auto lines = c.due(k / 10.0, &origins);
    for (size_t i = 0; i < lines.size(); ++i) {
      char at[32];
      std::snprintf(at, sizeof at, "%.1f ", k / 10.0);
      out.push_back(at +
                    std::string(origins[i] == sim::Origin::kLateAfterStop ? "!"
                                : origins[i] == sim::Origin::kUnsolicited ? "?"
                                                                          : "") +
                    lines[i]);
    }
  }
  return out;
}

// A controller with the faults (at a time scale of 1).
sim::Controller with_faults(const std::vector<std::string>& faults) {
  sim::Controller c(quiet());
  sim::LinkFaults link;
  for (const auto& f : faults) EXPECT_TRUE(sim::parse_fault(f, link, c, 1.0)) << f;
  return c;
}

// A stop mid-move followed at once by the fence: whatever the stop does with
// the stopped move's answer, the fence's answer comes last.
TEST(SimFaults, StopAnswersAndTheFenceComeInTurn) {
  struct Case {
    std::vector<std::string> faults;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {"2.0 CS", "2.0 MovesComplete"}},
      // Explicit, and it undoes a late fault given before it.
      {{"late-after-stop=500", "drop-after-stop"}, {"2.0 CS", "2.0 MovesComplete"}},
      {{"late-after-stop=500"}, {"2.5 !MZSY600", "3.0 CS", "3.0 MovesComplete"}},
      {{"late-after-stop=500:after"}, {"2.0 CS", "2.5 !MZSY600", "2.5 MovesComplete"}},
      {{"slow-stop=1500"}, {"3.5 CS", "3.5 MovesComplete"}},
      {{"slow-stop=1500", "late-after-stop=500:after"},
       {"3.5 CS", "4.0 !MZSY600", "4.0 MovesComplete"}},
      {{"slow-stop=600", "late-after-stop=500"}, {"2.5 !MZSY600", "3.0 CS", "3.0 MovesComplete"}},
      {{"slow-stop=2500", "late-after-stop=500"}, {"2.5 !MZSY600", "4.5 CS", "4.5 MovesComplete"}},
  };
  for (const Case& k : cases) {
    sim::Controller c = with_faults(k.faults);
    c.command("MS10.000000", 0.0);
    c.command("MZX100.0000Y75.0000Z50.0000P5T600", 0.0);  // ends at 10 s
    EXPECT_EQ(timeline(c, 0.0, 1.9), (std::vector<std::string>{"0.0 MS"}));
    c.command("ZA", 2.0);
    c.command("SYMovesComplete", 2.0);
    EXPECT_EQ(timeline(c, 2.0, 20.0), k.expected) << ::testing::PrintToString(k.faults);
  }
}

// A fence behind a touch still running comes after the touch's answer, and
// one behind nothing comes at once.
TEST(SimFaults, TheFenceFollowsTheAnswersOfEarlierLines) {
  sim::Controller c(quiet());
  c.command("SS200.000000", 0.0);
  c.command("PS10.000000", 0.0);
  c.command("MMX100.0000Y75.0000Z0.0000", 0.0);  // from Z 150 down to the top face
  c.command("SYMovesComplete", 0.0);
  auto lines = timeline(c, 0.0, 30.0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].substr(0, 10), "14.9 MMX10") << lines[2];
  EXPECT_EQ(lines[3], "14.9 MovesComplete");
  c.command("SYMovesComplete", 40.0);
  EXPECT_EQ(timeline(c, 40.0, 40.0), (std::vector<std::string>{"40.0 MovesComplete"}));
}

// Lines a fault sends ahead of the N-th line with the word (its answer 0.2 s
// behind them), and answers that carry "nan": each fault fires once.
TEST(SimFaults, LinesWhileALineWaitsAndRefusedAnswers) {
  struct Case {
    const char* fault;
    std::vector<const char*> lines;
    std::vector<std::string> expected;
  };
  const char* move = "MZX100.0000Y75.0000Z140.0000P5T600";  // 10 mm at 50 mm/s
  const Case cases[] = {
      {"hit-while=PG:2",
       {"PG", "PG"},
       {"0.0 PGX100.0000Y75.0000Z150.0000",
        "0.0 ?MRX100.0000Y75.0000Z150.0000U0.0000V0.0000W-1.0000R1.0000",
        "0.2 PGX100.0000Y75.0000Z150.0000"}},
      {"readout-while=MZ", {move}, {"0.0 ?PGX100.0000Y75.0000Z150.0000", "0.4 MZSY600"}},
      {"ready-while=MZ",
       {move, "PG"},
       {"0.0 ?CS", "0.0 PGX100.0000Y75.0000Z150.0000", "0.4 MZSY600"}},
      {"nan-on=PG:2",
       {"PG", "PG", "PG"},
       {"0.0 PGX100.0000Y75.0000Z150.0000", "0.0 PGXnanY75.0000Z150.0000",
        "0.0 PGX100.0000Y75.0000Z150.0000"}},
      {"nan-on=PQ", {"PQ", "PQ"}, {"0.0 PQAnanB0.0000", "0.0 PQA0.0000B0.0000"}},
      {"nan-on=MM",
       {"SS200.000000", "PS100.000000", "MMX100.0000Y75.0000Z0.0000"},
       {"0.0 SS", "0.0 PS", "1.5 MMXnanY75.0000Z1.0000U0.0000V0.0000W-1.0000R1.0000"}},
  };
  for (const Case& k : cases) {
    sim::Controller c = with_faults({k.fault});
    for (const char* l : k.lines) c.command(l, 0.0);
    EXPECT_EQ(timeline(c, 0.0, 5.0), k.expected) << k.fault;
  }
}

// An error to a line the controller never answers: at once, or with the
// answer of the next line (ahead of it); either way the line is not carried
// out.
TEST(SimFaults, ErrorsToLinesThatAreNeverAnswered) {
  const std::string save = "SaveWPSystem(W1 1 0 0 0 1 0 0 0 1 10 20 30)";
  {
    sim::Controller c = with_faults({"error-on=GC", "error-on=SaveWPSystem:1:2202"});
    c.command("GC", 0.0);
    c.command(save, 0.0);
    EXPECT_EQ(timeline(c, 0.0, 0.0),
              (std::vector<std::string>{"0.0 EF5001 Injected fault on GC command 1",
                                        "0.0 EF2202 Injected fault on SaveWPSystem command 1"}));
  }
  sim::Controller c = with_faults({"late-error-on=SaveWPSystem"});
  c.command(save, 0.0);
  EXPECT_TRUE(timeline(c, 0.0, 1.0).empty()) << "the error waits for the next line";
  c.command("BI", 2.0);
  c.command("ReadWPSystem(W1)", 2.0);
  EXPECT_EQ(timeline(c, 2.0, 2.0),
            (std::vector<std::string>{"2.0 EF5001 Injected fault on SaveWPSystem command 1",
                                      "2.0 CS", "2.0 EF2201 Work-piece system W1 does not exist"}));
  c.command(save, 3.0);
  c.command("BI", 3.0);
  EXPECT_EQ(timeline(c, 3.0, 3.0), (std::vector<std::string>{"3.0 CS"})) << "once only";
}

TEST(SimFaults, KeepaliveLinesGoOutBetweenTheAnswers) {
  sim::Controller c = with_faults({"keepalive=400"});
  EXPECT_TRUE(c.due(0.0).empty());
  c.command("PG", 0.5);
  EXPECT_EQ(timeline(c, 0.1, 1.3),
            (std::vector<std::string>{"0.4 ?WKA", "0.5 PGX100.0000Y75.0000Z150.0000", "0.8 ?WKA",
                                      "1.2 ?WKA"}));
  EXPECT_NEAR(c.next_due(), 1.6, 1e-9);
}

TEST(SimFaults, SlowHomingForeignTagAndNearHead) {
  sim::Options o = quiet();
  o.machine_homed = false;
  sim::Controller c(o);
  c.machine_faults.homing_seconds = 30;
  c.machine_faults.foreign_tag_on = 2;
  c.machine_faults.head_offset = 0.05;
  c.command("HC", 0.0);
  EXPECT_TRUE(c.due(29.9).empty()) << "homing takes the given time";
  EXPECT_EQ(c.due(30.1), std::vector<std::string>{"CS"});
  c.command("MZX0.0000Y0.0000Z300.0000P5T600", 40.0);
  EXPECT_EQ(c.due(40.0), std::vector<std::string>{"MZSY600"});
  c.command("MZX0.0000Y0.0000Z300.0000P5T601", 41.0);
  EXPECT_EQ(c.due(41.0), (std::vector<std::string>{"MZSY651", "MZSY601"}))
      << "the second tagged move is first answered with a tag nobody sent";
  c.command("PPA90.000000B-30.000000", 50.0);
  c.command("PQ", 50.0);
  EXPECT_EQ(c.due(60.0), (std::vector<std::string>{"CS", "PQA90.0500B-30.0500"}));
}

TEST(SimPart, FileDescribesThePart) {
  sim::Part p;
  std::string error;
  ASSERT_TRUE(sim::Part::parse("# a plate\nblock 0 0 -10 100 100 0\nbore 50 50 5\n", p, error));
  EXPECT_NEAR(p.distance({20, 20, 5}), 5.0, 1e-9);
  EXPECT_LT(p.distance({20, 20, -5}), 0.0);
  EXPECT_GT(p.distance({50, 50, -5}), 0.0) << "inside the bore is air";
  EXPECT_FALSE(sim::Part::parse("cube 1 2 3\n", p, error));
  EXPECT_NE(error.find("line 1"), std::string::npos);
}

}  // namespace
