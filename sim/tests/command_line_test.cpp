// drova-sim's command line: values parsed whole and range-checked, one
// short line naming a bad option, the machine's limits as given; faults
// taken only with the values their keys take.
#include "sim/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "sim/faults.h"

namespace {

// Puts the program name in front as argv[0], so the tables list only the real arguments. The
// vector is taken by value, so the insertion leaves the caller's list alone, and its pointers stay
// valid until the call returns. In these tests 2 comes back for a refused line and -1 for an
// accepted one.
int parse(std::vector<const char*> args, sim::CommandLine& c, std::string& message) {
  args.insert(args.begin(), "drova-sim");
  return sim::parse_command_line(static_cast<int>(args.size()), args.data(), c, message);
}

TEST(SimCommandLine, RefusesValuesNotWholeOrOutOfRange) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  // The two --volume refusals differ: five numbers fail on the count, while six with X0 = 0 and X1
  // = -1 fail on the order. A leading minus is read as part of a number here, not as the start of
  // an option.
  const Case cases[] = {
      {{"--port", "99999"}, "drova-sim: --port: Value 99999 not in range 0 to 65535"},
      {{"--port", "80x"}, "drova-sim: --port: Value 80x not in range 0 to 65535"},
      {{"--operator-port", "-2"}, "drova-sim: --operator-port: Value -2 not in range -1 to 65535"},
      {{"--noise", "nan"}, "drova-sim: --noise: 'nan' is not a number from 0 to 10"},
      {{"--noise", "-0.1"}, "drova-sim: --noise: '-0.1' is not a number from 0 to 10"},
      {{"--time-scale", "0"},
       "drova-sim: --time-scale: '0' is not a number from 0.001 to 1000000000"},
      {{"--volume", "0", "0", "0", "1", "1"},
       "drova-sim: --volume takes six numbers: X0 Y0 Z0 X1 Y1 Z1."},
      {{"--volume", "0", "0", "0", "-1", "1", "1"},
       "drova-sim: --volume: each of X0 Y0 Z0 must be below X1 Y1 Z1."},
      {{"--head-a", "5"}, "drova-sim: --head-a: '5' is not MIN:MAX."},
      {{"--head-b", "10:-10"}, "drova-sim: --head-b: '10:-10' is not MIN:MAX."},
      {{"--head-step", "0"}, "drova-sim: --head-step: '0' is not a number from 0.001 to 360"},
      {{"--bogus"}, "drova-sim: The following argument was not expected: --bogus"},
  };
  for (const Case& k : cases) {
    // Fresh for each case, so nothing an earlier refused line stored can reach the next one.
    sim::CommandLine c;
    std::string message;
    EXPECT_EQ(parse(k.args, c, message), 2) << k.message;
    // The table holds only the line that differs; the pointer to --help and the final newline are
    // the same for every refusal.
    EXPECT_EQ(message, std::string(k.message) + "\nRun drova-sim --help for the options.\n");
  }
}

TEST(SimCommandLine, TakesTheLimitsAndTheRest) {
  sim::CommandLine c;
  std::string message;
  // The message is streamed so that a failure shows which option was refused.
  ASSERT_EQ(parse({"--port",  "0",           "--volume", "-10",       "-10",     "-100",
                   "300",     "300",         "200",      "--head-a",  "0:90",    "--head-b",
                   "-90:90",  "--head-step", "15",       "--unhomed", "--fault", "split=3",
                   "--fault", "dribble",     "--noise",  "0.001"},
                  c, message),
            -1)
      << message;
  // Port 0 is the low end of the accepted range and has to come through as given, not be taken for
  // a missing value.
  EXPECT_EQ(c.port, 0);
  // The six volume numbers fill lo first and then hi: the third, -100, is lo.z and the fourth,
  // 300, is hi.x.
  EXPECT_EQ(c.options.limits.lo.z, -100);
  EXPECT_EQ(c.options.limits.hi.x, 300);
  EXPECT_EQ(c.options.limits.a_max, 90);
  EXPECT_EQ(c.options.limits.b_min, -90);
  EXPECT_EQ(c.options.limits.step, 15);
  EXPECT_FALSE(c.options.machine_homed);
  // Repeated --fault options add up, kept as raw text in the order given. The order matters when
  // they are applied, since a later drop-after-stop undoes an earlier late-after-stop.
  EXPECT_EQ(c.faults, (std::vector<std::string>{"split=3", "dribble"}));
  EXPECT_DOUBLE_EQ(c.options.noise, 0.001);
}

// A fault with a value its key does not take is refused and changes nothing
// (a count of the line after which something happens starts at 1); a good
// one sets exactly its fault (times scaled to simulated seconds).
TEST(SimFaultSpec, TakesOnlyWholeValuesOfItsKey) {
  // Besides malformed numbers, the list covers a value on a key that takes none (dribble=1), a
  // part too many after the last colon, an empty word before the colon, and a suffix other than
  // "after".
  const char* refused[] = {"late",
                           "late=",
                           "late=3x",
                           "late=-5",
                           "late= 3",
                           "split=0",
                           "dribble=1",
                           "drop-after=2.5",
                           "drop-after=0",
                           "garbage-after=0",
                           "overlong-after=0",
                           "slow-homing=",
                           "foreign-tag=x",
                           "head-near=",
                           "head-near=0.1deg",
                           "head-near=nan",
                           "flood=fire:MZ",
                           "flood=junk:",
                           "flood=junk:MZ:0",
                           "flood=junk:MZ:9x",
                           "error-on=",
                           "error-on=MZ:0",
                           "error-on=MZ:2:E",
                           "error-on=MZ:2:6141:1",
                           "late-error-on=GC:0",
                           "late-error-on=:1",
                           "drop-after-stop=1",
                           "late-after-stop=300:before",
                           "late-after-stop=300:after:1",
                           "late-after-stop=:after",
                           "slow-stop=",
                           "slow-stop=2s",
                           "keepalive=0",
                           "keepalive=-400",
                           "hit-while=",
                           "hit-while=PG:0",
                           "readout-while=MZ:1:2",
                           "ready-while=:2",
                           "nan-on=CS",
                           "nan-on=PG:x",
                           "bogus=1",
                           ""};
  for (const char* fault : refused) {
    sim::LinkFaults link;
    sim::Controller machine{sim::Options{}};
    EXPECT_FALSE(sim::parse_fault(fault, link, machine, 10.0)) << fault;
    // These five fields rest at 0 and each key writes its own, so a single value left behind by a
    // refused fault shows up in the sum.
    EXPECT_EQ(
        link.late_ms + link.split + link.drop_after + link.garbage_after + link.overlong_after, 0)
        << fault;
    // Off is -1 here, because 0 is a real setting: silent from the first line.
    EXPECT_EQ(link.silent_after, -1) << fault;
    EXPECT_TRUE(link.flood_word.empty()) << fault;
    EXPECT_TRUE(machine.error_faults.empty()) << fault;
    EXPECT_TRUE(machine.while_faults.empty()) << fault;
    const sim::MachineFaults& m = machine.machine_faults;
    EXPECT_EQ(m.late_after_stop, -1) << fault;
    EXPECT_FALSE(m.late_after_stop_answer) << fault;
    EXPECT_EQ(m.slow_stop + m.keepalive, 0) << fault;
  }

  // One link and one controller take all the good faults together, so the checks below also show
  // that different keys do not overwrite each other.
  sim::LinkFaults link;
  sim::Controller machine{sim::Options{}};
  for (const char* fault :
       {"late=300", "split", "drop-after=7", "slow-homing=1500", "head-near=-0.25", "flood=junk:MZ",
        "error-on=MZ:2:6141", "error-on=BI", "late-error-on=SaveWPSystem:2:2202",
        "late-after-stop=300:after", "slow-stop=2500", "keepalive=400", "hit-while=PG",
        "readout-while=MZ:3", "ready-while=MZ:2", "nan-on=PQ:4"})
    EXPECT_TRUE(sim::parse_fault(fault, link, machine, 10.0)) << fault;
  // The link's delay stays in real milliseconds; only the machine's times are scaled.
  EXPECT_EQ(link.late_ms, 300);
  EXPECT_EQ(link.split, 1);
  EXPECT_EQ(link.drop_after, 7);
  // 1500 ms is 1.5 s, times the scale of 10 gives 15 simulated seconds. The stop and keepalive
  // times below are converted in the same way.
  EXPECT_DOUBLE_EQ(machine.machine_faults.homing_seconds, 15.0);
  EXPECT_DOUBLE_EQ(machine.machine_faults.head_offset, -0.25);
  EXPECT_EQ(link.flood_kind, "junk");
  // With no third part the flood is 10 * 1048576 = 10485760 bytes.
  EXPECT_EQ(link.flood_bytes, size_t{10} << 20);
  // Both error-on and late-error-on append to this one list, in the order given; with_next tells
  // them apart. The size is asserted because the lines below index into it.
  ASSERT_EQ(machine.error_faults.size(), 3u);
  EXPECT_EQ(machine.error_faults[0].word, "MZ");
  EXPECT_EQ(machine.error_faults[0].nth, 2);
  EXPECT_EQ(machine.error_faults[0].code, 6141);
  // Without a count the fault falls on the first line with the word.
  EXPECT_EQ(machine.error_faults[1].nth, 1);
  EXPECT_FALSE(machine.error_faults[1].with_next);
  EXPECT_EQ(machine.error_faults[2].word, "SaveWPSystem");
  EXPECT_EQ(machine.error_faults[2].nth, 2);
  EXPECT_EQ(machine.error_faults[2].code, 2202);
  EXPECT_TRUE(machine.error_faults[2].with_next);
  EXPECT_DOUBLE_EQ(machine.machine_faults.late_after_stop, 3.0);
  EXPECT_TRUE(machine.machine_faults.late_after_stop_answer);
  EXPECT_DOUBLE_EQ(machine.machine_faults.slow_stop, 25.0);
  EXPECT_DOUBLE_EQ(machine.machine_faults.keepalive, 4.0);
  using Kind = sim::WhileFault::Kind;
  struct Want {
    Kind kind;
    const char* word;
    int nth;
  };
  // Same order as the four faults in the list above, since the loop compares entry by entry.
  const Want wants[] = {{Kind::kHit, "PG", 1},
                        {Kind::kReadout, "MZ", 3},
                        {Kind::kReady, "MZ", 2},
                        {Kind::kNotANumber, "PQ", 4}};
  ASSERT_EQ(machine.while_faults.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(machine.while_faults[i].kind, wants[i].kind) << i;
    EXPECT_EQ(machine.while_faults[i].word, wants[i].word) << i;
    EXPECT_EQ(machine.while_faults[i].nth, wants[i].nth) << i;
    // Its line leads the answer by 200 ms, 2 simulated seconds at the scale.
    EXPECT_DOUBLE_EQ(machine.while_faults[i].lag, wants[i].kind == Kind::kNotANumber ? 0 : 2.0)
        << i;
  }
  // The late answers before the stop's own again, and none at all.
  EXPECT_TRUE(sim::parse_fault("late-after-stop=100", link, machine, 10.0));
  // Leaving out ":after" has to clear the flag set by the earlier late-after-stop=300:after, not
  // merely change the delay.
  EXPECT_FALSE(machine.machine_faults.late_after_stop_answer);
  EXPECT_TRUE(sim::parse_fault("drop-after-stop", link, machine, 10.0));
  EXPECT_EQ(machine.machine_faults.late_after_stop, -1);
}

// silent-after=N: the answers stop once more than N lines have come in, from
// the very first with 0; without the fault the controller never falls silent.
TEST(SimFaultSpec, SilentAfterCountsTheLinesReceived) {
  struct Case {
    const char* fault;  // nullptr: none
    // Lines received so far, the current one included.
    int lines_in;
    bool silent;
  } cases[] = {{nullptr, 1, false},          {nullptr, 100000, false},
               {"silent-after=0", 1, true},  {"silent-after=0", 0, false},
               {"silent-after=2", 2, false}, {"silent-after=2", 3, true}};
  for (const Case& c : cases) {
    sim::LinkFaults link;
    sim::Controller machine{sim::Options{}};
    if (c.fault) {
      ASSERT_TRUE(sim::parse_fault(c.fault, link, machine, 1.0)) << c.fault;
    }
    // The comparison is strict: with N = 2, two lines in are still answered and the third is not.
    // The resting value -1 has to be handled apart, as any count is greater than it.
    EXPECT_EQ(link.silent_at(c.lines_in), c.silent)
        << (c.fault ? c.fault : "no fault") << " at line " << c.lines_in;
  }
}

// A part file that cannot be used is refused with its name and why; a good
// one replaces the built-in part.
TEST(SimPartFile, NamesTheFileAndWhy) {
  const std::string dir = ::testing::TempDir() + "sim_part_test";
  ::mkdir(dir.c_str(), 0700);
  const std::string good = dir + "/good.part", bad = dir + "/bad.part", missing = dir + "/none";
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // load_part reads it.
  std::ofstream(good) << "block 0 0 -10 50 50 0\n";
  std::ofstream(bad) << "block 0 0 -10 50 50 0\ncone 1 2\n";
  struct Case {
    std::string path, error;
  } cases[] = {
      {missing, "cannot read the part file " + missing + ": No such file or directory."},
      {dir, "the part file " + dir + " is a folder, not a file."},
      {bad, bad + ": part file line 2: expected block (6 numbers), bore (3) or sphere (4)."},
  };
  for (const Case& c : cases) {
    sim::Part part = sim::Part::builtin();
    std::string error;
    EXPECT_FALSE(sim::load_part(c.path, part, error)) << c.path;
    EXPECT_EQ(error, c.error);
  }
  // Starts from the built-in part, which has a bore and a sphere, so the empty lists below show
  // that loading replaces the part and does not add to it.
  sim::Part part = sim::Part::builtin();
  std::string error;
  ASSERT_TRUE(sim::load_part(good, part, error)) << error;
  ASSERT_EQ(part.blocks.size(), 1u);
  EXPECT_TRUE(part.bores.empty());
  EXPECT_TRUE(part.spheres.empty());
  // A block gives its low corner and then its high one, so the fourth number, 50, is hi.x.
  EXPECT_DOUBLE_EQ(part.blocks[0].hi.x, 50);
  // Both files go first, because rmdir removes only an empty folder.
  std::remove(good.c_str());
  std::remove(bad.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
