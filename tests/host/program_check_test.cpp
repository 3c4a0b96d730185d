// The part program check: each rejected form with its exact message and
// line, every problem of a program listed, and the forms that pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/program.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace host {
namespace {

const char kHeader[] = "units mm\ntip T1 number 1 diameter 2\ninit\n";  // lines 1 to 3

// Checks under the default head convention and drops the parsed program, for tests that look at
// the messages alone.
std::vector<std::string> problems_of(const std::string& text) {
  Program program;
  return check_program(text, program);
}

struct Rejected {
  const char* body;     // after kHeader, so its first line is line 4
  const char* problem;  // the one problem expected
};

class RejectedForm : public ::testing::TestWithParam<Rejected> {};

// ElementsAre with one matcher demands a list of exactly one message, so a body that sets off a
// second, follow-on problem fails too.
TEST_P(RejectedForm, IsListedWithItsLine) {
  EXPECT_THAT(problems_of(std::string(kHeader) + GetParam().body), ElementsAre(GetParam().problem));
}

// The rows sit on the edges of each range. 'nan' and 'inf' parse as numbers and are refused as not
// finite, while '1x' does not parse and is taken for an unknown option. Zero is refused for
// 'touch' and 'speed', but 'prehit', 'retract' and 'check' are refused below zero. Whole-number
// fields must reject 1e308, 1e10 and 1.5 rather than convert them to an int, whose largest value
// is 2147483647; a wait ends at 86400000 ms, which is 24 hours.
INSTANTIATE_TEST_SUITE_P(
    Numbers, RejectedForm,
    ::testing::Values(
        Rejected{"move nan 0 0\n", "line 4: value 1 of move must be a finite number, not 'nan'."},
        Rejected{"move 0 inf 0\n", "line 4: value 2 of move must be a finite number, not 'inf'."},
        Rejected{"move 0 0 1e308\n",
                 "line 4: value 3 of move must lie within -1000000 to 1000000, not '1e308'."},
        Rejected{"move 0 0 1x\n", "line 4: '1x' is not a number or an option of move."},
        Rejected{"move 0 0 0 speed -5\n", "line 4: 'speed' must be positive, not '-5'."},
        Rejected{"move 0 0 0 speed nan\n", "line 4: 'speed' must be a finite number, not 'nan'."},
        Rejected{"measure 1 2 3 0 0 1 touch 0\n", "line 4: 'touch' must be positive, not '0'."},
        Rejected{"measure 1 2 3 0 0 1 prehit -3\n",
                 "line 4: 'prehit' must not be negative, not '-3'."},
        Rejected{"measure 1 2 3 0 0 1 retract -1\n",
                 "line 4: 'retract' must not be negative, not '-1'."},
        Rejected{"measure 1 2 3 0 0 1 check -1\n",
                 "line 4: 'check' must not be negative, not '-1'."},
        Rejected{"measure 20 20 0 0 0 0\n", "line 4: the approach vector must not be zero."},
        Rejected{"tip T2 number 1e308\n",
                 "line 4: 'number' must be a whole number from 0 to 2147483647, not '1e308'."},
        Rejected{"tip T2 number 1.5\n",
                 "line 4: 'number' must be a whole number from 0 to 2147483647, not '1.5'."},
        Rejected{"tip T2 diameter -2\n", "line 4: 'diameter' must be positive, not '-2'."},
        Rejected{"tip T2 angles 0 400\n",
                 "line 4: 'angles' must lie within -360 to 360 degrees, not '400'."},
        Rejected{"wait 1e308\n",
                 "line 4: value 1 of wait must be whole milliseconds from 0 to 86400000, not "
                 "'1e308'."},
        Rejected{
            "wait -1\n",
            "line 4: value 1 of wait must be whole milliseconds from 0 to 86400000, not '-1'."},
        Rejected{"rotab 90 direction 2\n", "line 4: 'direction' must be -1, 0 or 1, not '2'."},
        Rejected{"custom 1e10\n",
                 "line 4: the command number must be a whole number from 0 to 2147483647, not "
                 "'1e10'."},
        Rejected{"arc 1 2 3 4 5 6 speed 0\n", "line 4: 'speed' must be positive, not '0'."}));

INSTANTIATE_TEST_SUITE_P(
    Names, RejectedForm,
    ::testing::Values(
        Rejected{"tip T1\n", "line 4: the tip 'T1' is already defined on line 2."},
        Rejected{"activate T9\n", "line 4: no tip named 'T9' has been defined."},
        Rejected{"head T9\n", "line 4: no tip named 'T9' has been defined."},
        Rejected{"move 1 2 3 tip T9\n", "line 4: no tip named 'T9' has been defined."},
        Rejected{"probe P1 tips T1,T9\n", "line 4: no tip named 'T9' has been defined."},
        Rejected{"changetool T9\n", "line 4: no tip named 'T9' has been defined."},
        Rejected{"probe P1 tips T1\nprobe P1 tips T1\n",
                 "line 5: the probe 'P1' is already defined on line 4."},
        Rejected{"measure 1 2 3 0 0 1 name a\nmeasure 1 2 3 0 0 1 name a\n",
                 "line 5: the point 'a' is already defined on line 4."},
        Rejected{"feature f plane p-*\n", "line 4: no point measured so far matches 'p-*'."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f line a b\n",
                 "line 5: no point named 'b' has been measured."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature a line a\n",
                 "line 5: the feature 'a' has the name of a point."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f cone a\n",
                 "line 5: a feature is a plane, circle, sphere or line, not 'cone'."},
        // An arc from where a move left the tip, or from the last arc's end,
        // keeps its radius.
        Rejected{"move 10 0 5\narc 0 12 5 0 0 5\n",
                 "line 5: the arc's end lies 12.0000 from its centre, its start (where line 4 "
                 "leaves the tip) 10.0000: an arc keeps its radius."},
        Rejected{"move 10 0 5\nmoverel 0 0 1\narc 0 10 6 0 0 6\narc -10.01 0 6 0 0 6\n",
                 "line 7: the arc's end lies 10.0100 from its centre, its start (where line 6 "
                 "leaves the tip) 10.0000: an arc keeps its radius."}));

// The first arc is off by 0.0005 and passes, while 0.01 is refused in the Names rows, so the
// tolerance lies between the two. The arcs ending 30 from the centre would break the radius rule
// if measured from the last known position; they pass because a measurement, or a change of tip,
// makes the start unknown.
TEST(ProgramCheck, ArcsThatKeepTheirRadiusOrStartUnknownPass) {
  // Within the tolerance, after a measurement (the tip's place is the
  // driver's then), and for another tip than the move's.
  EXPECT_THAT(problems_of(std::string(kHeader) +
                          "move 10 0 5\narc 0 10.0005 5 0 0 5\nmeasure 1 1 0 0 0 1\n"
                          "arc 0 30 5 0 0 5\nmove 10 0 5\narc 0 30 5 0 0 5 tip T1\n"),
              IsEmpty());
}

// A feature's nominals: each with its tolerance, fitting the feature's kind.
INSTANTIATE_TEST_SUITE_P(
    Nominals, RejectedForm,
    ::testing::Values(
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f circle a diameter 40\n",
                 "line 5: 'diameter' or 'radius' needs 'size-tol T'."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f plane a position-tol 0.1\n",
                 "line 5: 'position-tol' needs 'position'."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f plane a direction 0 0 1\n",
                 "line 5: 'direction' needs 'direction-tol T'."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f plane a diameter 4 size-tol 1\n",
                 "line 5: a plane has no diameter."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f sphere a radius 4 diameter 8 size-tol 1\n",
                 "line 5: give a diameter or a radius, not both."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f sphere a direction 0 0 1 "
                 "direction-tol 1\n",
                 "line 5: a sphere has no direction."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f line a direction 0 0 0 direction-tol 1\n",
                 "line 5: the direction must not be zero."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f line a direction 1 0 0 direction-tol 91\n",
                 "line 5: 'direction-tol' is an angle from 0 to 90 degrees."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f plane a form-tol -0.1\n",
                 "line 5: 'form-tol' must not be negative, not '-0.1'."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f circle a radius 0 size-tol 1\n",
                 "line 5: 'radius' must be positive, not '0'."},
        Rejected{"measure 1 2 3 0 0 1 name a\nfeature f plane a position 1 2\n",
                 "line 5: 'position' needs 3 value(s)."}));

// A suggestion is added when a known request is close: 'mesure' gets one and 'fly' does not.
// Values are counted before they are looked at, so 'feature f plane' is refused for having two
// values, not for its lack of points.
INSTANTIATE_TEST_SUITE_P(
    Words, RejectedForm,
    ::testing::Values(Rejected{"fly 1 2 3\n", "line 4: unknown request 'fly'."},
                      Rejected{"mesure 0 0 0 0 0 1\n",
                               "line 4: unknown request 'mesure' (did you mean measure?)."},
                      Rejected{"move 1 2\n", "line 4: move takes 3 value(s), not 2."},
                      Rejected{"feature f plane\n",
                               "line 4: feature takes at least 3 value(s), not 2."},
                      Rejected{"move 1 2 3 speed\n", "line 4: 'speed' needs 1 value(s)."},
                      Rejected{"move 1 2 3 speed 5 speed 6\n", "line 4: 'speed' is given twice."},
                      Rejected{"&\n", "line 4: '&' without a request."},
                      Rejected{"align 1 2 3 4\n",
                               "line 4: align takes an origin (3 values) and optionally 9 row "
                               "values."},
                      Rejected{"units cm\n", "line 4: units are mm or inch."}));

TEST(ProgramCheck, MotionBeforeInitIsRefusedForEveryControllerRequest) {
  EXPECT_THAT(problems_of("tip T1\nmove 1 2 3\nread\ncustom 150\ninit\nmove 1 2 3\n"),
              ElementsAre("line 2: move talks to the controller before 'init'.",
                          "line 3: read talks to the controller before 'init'.",
                          "line 4: custom talks to the controller before 'init'."));
}

TEST(ProgramCheck, ListsEveryProblemInLineOrderAndKeepsNoLines) {
  Program program;
  auto problems = check_program(
      "tip T1 number 1e308 diameter -2\ntip T1\nmeasure 20 20 0 0 0 0\nfly\nactivate T9\n",
      program);
  EXPECT_THAT(
      problems,
      ElementsAre("line 1: 'number' must be a whole number from 0 to 2147483647, not '1e308'.",
                  "line 1: 'diameter' must be positive, not '-2'.",
                  "line 2: the tip 'T1' is already defined on line 1.",
                  "line 3: the approach vector must not be zero.",
                  "line 3: measure talks to the controller before 'init'.",
                  "line 4: unknown request 'fly'.", "line 5: no tip named 'T9' has been defined."));
  // A program with problems is handed back empty, so a caller cannot run the lines that happened
  // to pass.
  EXPECT_TRUE(program.empty());
}

TEST(ProgramCheck, APrefixMatchesOnlyPointsMeasuredBeforeItsFeature) {
  // Sorted, "a-1" sits between "a-*"'s neighbours "a" and "a-10x", and is
  // measured after the first feature; the problems of one line keep the
  // order of its words.
  EXPECT_THAT(problems_of(std::string(kHeader) +
                          "measure 1 2 3 0 0 1 name a\nmeasure 1 2 3 0 0 1 name a-10x\n"
                          "feature f1 plane a-1* b*\nmeasure 1 2 3 0 0 1 name a-1\n"
                          "feature f2 plane a-1* zz x* a\nfeature f3 line * a-1\n"
                          "feature f2 line a-10*\n"),
              ElementsAre("line 6: no point measured so far matches 'b*'.",
                          "line 8: no point named 'zz' has been measured.",
                          "line 8: no point measured so far matches 'x*'.",
                          "line 10: the feature 'f2' is already defined on line 8."));
  // The same with the points far back, among many others: "old-1" was
  // measured 70 points before its feature, "new-1" only after its own.
  std::string many;
  for (int i = 0; i < 70; ++i) many += "measure 1 2 3 0 0 1\n";
  EXPECT_THAT(problems_of(std::string(kHeader) + "measure 1 2 3 0 0 1 name old-1\n" + many +
                          "feature f1 plane old-* new-*\nmeasure 1 2 3 0 0 1 name new-1\n" + many +
                          "feature f2 plane P7* new-* nothing-*\n"),
              ElementsAre("line 75: no point measured so far matches 'new-*'.",
                          "line 147: no point measured so far matches 'nothing-*'."));
}

// Values on the edge of their range must pass: prehit 0, wait 0, tip number 0, and an approach
// vector of length 2, which need not be a unit vector. 'P3' names the third measurement, which has
// no name of its own, although the two before it are named.
TEST(ProgramCheck, AcceptsTheFormsThatRun) {
  Program program;
  auto problems = check_program(
      std::string(kHeader) +
          "# comment\n&move 1 2 3 speed 20 tip T1\nsync\nmeasure 1 2 3 0 0 2 name bore-1 prehit 0\n"
          "measure 1 2 3 0 1 0 name bore-2\nmeasure 1 2 3 1 0 0\nfeature bore circle bore-* P3\n"
          "feature top plane bore-* position 1 2 3 position-tol 0.01 direction 0 0 -1 "
          "direction-tol 0.5 form-tol 0.005\n"
          "custom 155 DEMO NAME\nwait 0\nrotab -90 direction -1\ntip T2 number 0 angles 180 -90\n",
      program);
  // Angles '180 -90' on the last line give A90 B-180 under the default convention, the lower end
  // of B's range.
  EXPECT_THAT(problems, IsEmpty());
  // The text has 15 lines, and the comment line is not held.
  ASSERT_EQ(program.size(), 14u);
  // Indices start at 0 and skip the comment: units, tip and init are 0 to 2, so the '&move' is 3
  // and the two features are 8 and 9.
  EXPECT_TRUE(program.line(3).no_wait);
  // The nominals are options, not point names.
  EXPECT_EQ(program.line(9).args, (std::vector<std::string>{"top", "plane", "bore-*"}));
  // An option with several values is kept as one string, its words joined by single spaces.
  EXPECT_EQ(program.line(9).named.at("position"), "1 2 3");
  // The words after the command number are joined into one argument, so a command's text may hold
  // spaces.
  EXPECT_EQ(program.line(10).args, (std::vector<std::string>{"155", "DEMO NAME"}));
}

// A tip's angles are checked in the controller's convention the driver
// settings give them: A never negative, B within -180 to 180.
TEST(ProgramCheck, TipAnglesFollowTheHeadsConvention) {
  // The first flag is the axis exchange and the other two are the flips; a default-constructed
  // convention has all three on, as the message below spells out.
  const HeadConvention defaults, plain{false, false, false}, exchanged{true, false, false};
  const std::string by_default =
      "the controller's A is minus the second angle and its B minus the first angle "
      "(ExchangeABAxes on, FlipAAxis on, FlipBAxis on)";
  // With the defaults, '200 -90' gives A = 90 and B = -200. Adding a full turn makes B 160, which
  // is the first angle -160 that the message proposes. A negative A gets no such proposal. The '0
  // 0' row negates zero, and the result must not count as a negative A; '180 -105' puts B exactly
  // on -180, which is allowed.
  struct Case {
    HeadConvention head;
    const char* angles;
    std::string problem;  // empty: accepted
  } cases[] = {
      {defaults, "-30 -90", ""},
      {defaults, "180 -105", ""},
      {defaults, "0 0", ""},
      {defaults, "30 90",
       "line 4: 'angles 30 90' turns the head to A-90 B-30, but the head's A is never negative: " +
           by_default + "."},
      {defaults, "200 -90",
       "line 4: 'angles 200 -90' turns the head to A90 B-200, but the head's B lies within -180 "
       "to 180: " +
           by_default + ", so write 'angles -160 -90'."},
      {defaults, "-270 -45",
       "line 4: 'angles -270 -45' turns the head to A45 B270, but the head's B lies within -180 "
       "to 180: " +
           by_default + ", so write 'angles 90 -45'."},
      {plain, "90 30", ""},
      {plain, "-90 30",
       "line 4: 'angles -90 30' turns the head to A-90 B30, but the head's A is never negative: "
       "the controller's A is the first angle and its B the second angle (ExchangeABAxes off, "
       "FlipAAxis off, FlipBAxis off)."},
      {plain, "0 190",
       "line 4: 'angles 0 190' turns the head to A0 B190, but the head's B lies within -180 to "
       "180: the controller's A is the first angle and its B the second angle (ExchangeABAxes "
       "off, FlipAAxis off, FlipBAxis off), so write 'angles 0 -170'."},
      {exchanged, "30 90", ""},
      {exchanged, "30 -90",
       "line 4: 'angles 30 -90' turns the head to A-90 B30, but the head's A is never negative: "
       "the controller's A is the second angle and its B the first angle (ExchangeABAxes on, "
       "FlipAAxis off, FlipBAxis off)."},
  };
  for (const Case& c : cases) {
    Program program;
    auto problems =
        check_program(std::string(kHeader) + "tip T2 angles " + c.angles + "\n", program, c.head);
    if (c.problem.empty()) {
      EXPECT_THAT(problems, IsEmpty()) << c.angles;
    } else {
      EXPECT_THAT(problems, ElementsAre(c.problem)) << c.angles;
    }
  }
}

TEST(ProgramText, Utf8IsCheckedByteForByte) {
  struct Case {
    std::string text;
    // Offset of the first byte of the bad sequence, or the length of the text when all of it is
    // valid: 7 for five ASCII characters and a two-byte letter.
    size_t bad;
  };
  // Besides a lone Latin-1 byte, these are sequences that look well formed by their lead byte
  // alone: an overlong slash, a surrogate, a code point above U+10FFFF and a sequence cut short.
  // The offset points at the lead byte, so the surrogate after 'a' gives 1.
  for (const Case& c : {Case{"tip T\xc3\xa9", 7}, Case{"tip T\xe9", 5}, Case{"\xc0\xaf", 0},
                        Case{"a\xed\xa0\x80", 1}, Case{"\xf4\x90\x80\x80", 0}, Case{"\xe2\x82", 0},
                        Case{"\xf0\x9f\x98\x80", 4}})
    EXPECT_EQ(utf8_error_offset(c.text), c.bad) << c.text;
}

TEST(ProgramText, FoldersAndMissingFilesAreRefused) {
  std::string text, error;
  // A folder exists and may even open on some platforms, so it needs a message of its own, apart
  // from the missing file's.
  EXPECT_FALSE(read_program_file(".", text, error));
  EXPECT_EQ(error, "the program . is not a file.");
  EXPECT_FALSE(read_program_file("no-such.prg", text, error));
  EXPECT_EQ(error, "cannot read the program no-such.prg (no such file).");
}

TEST(ProgramText, AProgramLargerThanTheLimitIsRefusedWithItsSize) {
  // A sparse file: its size is all the refusal looks at.
  const char* path = "too-large.prg";
  // Clears what an interrupted run may have left in the working folder.
  std::filesystem::remove(path);
  { std::ofstream(path) << "init\n"; }
  // The stream above is closed by its own block first, so its 'init' is written out before the
  // file is grown to one byte over the limit.
  std::filesystem::resize_file(path, kMaxProgramBytes + 1);
  std::string text, error;
  EXPECT_FALSE(read_program_file(path, text, error));
  EXPECT_EQ(error, "the program too-large.prg is too large (" +
                       byte_count_text(kMaxProgramBytes + 1) + ", more than the " +
                       byte_count_text(kMaxProgramBytes) + " a program may have).");
  // The refusal comes from the size, before anything is read into the text.
  EXPECT_TRUE(text.empty());
  std::filesystem::remove(path);
  // Digits are grouped in threes from the right, and a number under 1000 gets no comma.
  EXPECT_EQ(byte_count_text(2146435072), "2,146,435,072 bytes");
  EXPECT_EQ(byte_count_text(999), "999 bytes");
}

// The defaults are fixed in millimetres and divided by 25.4 for an inch program: a prehit of 2 mm
// becomes 2/25.4, about 0.0787 inch. Used unconverted, it would be 2 inches.
TEST(ApproachDefaults, ArePhysicalMillimetresInTheProgramsUnit) {
  struct Case {
    // units_per_inch is 25.4 for a program in mm and 1 for one in inches, so the result is mm *
    // units_per_inch / 25.4.
    double mm, units_per_inch, expected;
  };
  for (const Case& c :
       {Case{kDefaultPrehitMm, 25.4, 2.0}, Case{kDefaultPrehitMm, 1.0, 2.0 / 25.4},
        Case{kDefaultTouchSpeedMm, 1.0, 5.0 / 25.4}, Case{kDefaultMoveSpeedMm, 25.4, 100.0},
        Case{kDefaultRetractMm, 1.0, 2.0 / 25.4}})
    EXPECT_DOUBLE_EQ(in_program_units(c.mm, c.units_per_inch), c.expected);
}

}  // namespace
}  // namespace host
