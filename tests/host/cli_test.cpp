// drova-host's command line: values parsed whole and range-checked, a short
// usage error naming the bad option, --set keys against the driver's
// settings table, and the near misses that a "did you mean" names.
#include "host/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "host/near_miss.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace host {
namespace {

// The program name goes in as argv[0], so args holds just the words a user types after it. It is a
// copy, so the caller's vector is left alone. The result is the parser's own: in these tests 2
// goes with a refusal, 0 with --help and -1 with options that were taken.
int parse(std::vector<const char*> args, HostOptions& o, std::string& message) {
  args.insert(args.begin(), "drova-host");
  return parse_host_options(static_cast<int>(args.size()), args.data(), o, message);
}

struct Refused {
  std::vector<const char*> args;
  const char* message;  // the first line of the usage error
};

class RefusedOption : public ::testing::TestWithParam<Refused> {};

// The whole message is compared: the row gives the first line and the test adds the hint line that
// ends each refusal, so a new wording of the hint fails every row.
TEST_P(RefusedOption, EndsWithStatusTwoAndOneLineNamingIt) {
  HostOptions o;
  std::string message;
  EXPECT_EQ(parse(GetParam().args, o, message), 2);
  EXPECT_EQ(message,
            std::string(GetParam().message) + "\nRun drova-host --help for the options.\n");
}

// 10s is here because a parser that stops at the first odd character would take it as 10. nan is
// here because comparing NaN with either limit gives false, so a check for "too small or too
// large" would let it by. The last row has no words at all, not even a program.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedOption,
    ::testing::Values(
        Refused{{"--deadline", "abc", "p.prg"},
                "drova-host: --deadline: 'abc' is not a number from 0.001 to 86400"},
        Refused{{"--deadline", "nan", "p.prg"},
                "drova-host: --deadline: 'nan' is not a number from 0.001 to 86400"},
        Refused{{"--deadline", "10s", "p.prg"},
                "drova-host: --deadline: '10s' is not a number from 0.001 to 86400"},
        Refused{{"--deadline", "0", "p.prg"},
                "drova-host: --deadline: '0' is not a number from 0.001 to 86400"},
        Refused{{"--tolerance", "-1", "p.prg"},
                "drova-host: --tolerance: '-1' is not a number from 0.000000001 to 1000000"},
        Refused{{"--set", "TcpipPrt=9000", "p.prg"},
                "drova-host: --set: 'TcpipPrt' is not a setting of the driver (did you mean "
                "TcpipPort?)."},
        Refused{{"--set", "tcpipport=9000", "p.prg"},
                "drova-host: --set: 'tcpipport' is not a setting of the driver (did you mean "
                "TcpipPort?)."},
        Refused{{"--set", "Nonsense=1", "p.prg"},
                "drova-host: --set: 'Nonsense' is not a setting of the driver."},
        Refused{{"--set", "TcpipPort", "p.prg"},
                "drova-host: --set needs KEY=VALUE, not 'TcpipPort'."},
        Refused{{"--answer", "maybe", "p.prg"},
                "drova-host: --answer takes ok, cancel or ask, not 'maybe'."},
        Refused{{"--answer", "x=ok", "p.prg"},
                "drova-host: --answer: 'x' is not a message number."},
        Refused{{"--profile", "Option", "p.prg"},
                "drova-host: --profile needs SECTION:KEY=VALUE, not 'Option'."},
        Refused{{"a.prg", "b.prg"},
                "drova-host: one part program at a time: 'b.prg' is one too many"},
        Refused{{"--jsno", "p.prg"},
                "drova-host: '--jsno' is not an option (did you mean --json?)"},
        Refused{{"p.prg", "--deadline"}, "drova-host: --deadline needs a value"},
        Refused{{"--box-dwell", "x", "p.prg"},
                "drova-host: --box-dwell: 'x' is not a whole number from 0 to 600000"},
        Refused{{}, "drova-host: no part program named (drova-host [options] PROGRAM)"}));

// The range is 0 to 600000: -1 and 600001 are the nearest whole numbers outside it, 1.5 lies
// inside but has a fraction, and 9999999999 does not fit a 32-bit int either.
TEST(HostOptions, BoxDwellIsAWholeNumberInRange) {
  for (const char* bad : {"1.5", "-1", "600001", "9999999999"}) {
    HostOptions o;
    std::string message;
    EXPECT_EQ(parse({"--box-dwell", bad, "p.prg"}, o, message), 2) << bad;
    EXPECT_THAT(message, StartsWith("drova-host: --box-dwell: ")) << bad;
  }
}

// Repeats work in two ways. Each --set with a new key adds an entry, while a second --deadline
// replaces the first, so 30 and then 2.5 leaves 2.5. A bare --answer word sets the default;
// NUMBER=word sets the answer for that message alone.
TEST(HostOptions, ValuesAreTakenWholeAndTheLastOfARepeatHolds) {
  HostOptions o;
  std::string message;
  ASSERT_EQ(parse({"--set", "TcpipPort=9000", "--set", "DebugLog=TRUE", "--deadline", "30",
                   "--deadline", "2.5", "--answer", "cancel", "--answer", "4691=ok", "--profile",
                   "Option:EnabledDebugManager=1", "--json", "--quiet", "p.prg"},
                  o, message),
            -1)
      << message;
  EXPECT_EQ(o.program, "p.prg");
  // The pairs stay in command-line order and hold the text as typed, with no conversion to a
  // number or a truth value.
  EXPECT_EQ(o.sets, (std::vector<std::pair<std::string, std::string>>{{"TcpipPort", "9000"},
                                                                      {"DebugLog", "TRUE"}}));
  EXPECT_DOUBLE_EQ(o.deadline_s, 2.5);
  EXPECT_EQ(o.default_answer, 2);
  EXPECT_TRUE(o.answer_given);
  EXPECT_EQ(o.answers.at(4691), 1);
  // The colon between section and key becomes one backslash in the stored name.
  EXPECT_EQ(o.profile.at(0).first, "Option\\EnabledDebugManager");
  EXPECT_TRUE(o.json);
  EXPECT_TRUE(o.quiet);
  // "ask": the box is asked on the terminal; without a plain --answer the
  // host decides by its standard input.
  HostOptions asked;
  ASSERT_EQ(parse({"--answer", "4691=ask", "p.prg"}, asked, message), -1) << message;
  EXPECT_EQ(asked.answers.at(4691), kAskAnswer);
  // An answer for one message number does not count as a default, so the flag stays false.
  EXPECT_FALSE(asked.answer_given);
  ASSERT_EQ(parse({"--answer", "ask", "p.prg"}, asked, message), -1) << message;
  EXPECT_EQ(asked.default_answer, kAskAnswer);
  EXPECT_TRUE(asked.answer_given);
}

// A leading slash must not be read as the start of an option: the path comes through unchanged as
// the program, even straight after a real option.
TEST(HostOptions, APathStartingWithASlashIsTheProgramOnEverySystem) {
  HostOptions o;
  std::string message;
  ASSERT_EQ(parse({"--check", "/tmp/p.prg"}, o, message), -1) << message;
  EXPECT_EQ(o.program, "/tmp/p.prg");
  EXPECT_TRUE(o.check_only);
}

// Anything is not in the driver's table, yet it passes once --section names another section.
// --help needs no program and puts its text where a refusal's would be.
TEST(HostOptions, OtherSectionsTakeAnyKeyAndHelpEndsWithZero) {
  HostOptions o;
  std::string message;
  EXPECT_EQ(parse({"--section", "HOSTX", "--set", "Anything=1", "p.prg"}, o, message), -1);
  EXPECT_EQ(parse({"--help"}, o, message), 0);
  EXPECT_THAT(message, HasSubstr("--check"));
}

// The count and both ends are pinned, so adding or dropping a setting, or changing which comes
// first or last, has to be repeated here.
TEST(SettingKeys, AreTheDriversTable) {
  const auto& keys = driver_setting_keys();
  EXPECT_EQ(keys.size(), 43u);
  EXPECT_EQ(keys.front(), "TcpipPort");
  EXPECT_EQ(keys.back(), "ConfigSelectionStrategy");
  // An empty string means the key is known. The problem text carries neither the option's name nor
  // a closing full stop; the command line adds both, as the TcpipPrt row above shows.
  EXPECT_EQ(setting_key_problem("UseToolChanger"), "");
  EXPECT_EQ(setting_key_problem("UseToolChangr"),
            "'UseToolChangr' is not a setting of the driver (did you mean UseToolChanger?)");
}

// A --set value is checked by its setting's type before anything is saved:
// the store would read a wrong text as 0 or FALSE for good.
TEST(SettingValues, AreCheckedByTheSettingsTypeAndRange) {
  struct Case {
    const char* key;
    const char* value;
    const char* problem;  // "" when the value is taken
  };
  // Each type has values on both sides of its rule: port 0 is taken but an empty text is not, 1e3
  // is no whole number although it equals 1000, TRUE must be in capitals, and a decimal comma is
  // refused. TcpipIPAddress stands for the settings whose text is not checked.
  const Case cases[] = {
      {"TcpipPort", "9000", ""},
      {"TcpipPort", "0", ""},
      {"TcpipPort", "abc", "TcpipPort takes a port number from 0 to 65535, not 'abc'"},
      {"TcpipPort", "70000", "TcpipPort takes a port number from 0 to 65535, not '70000'"},
      {"TcpipPort", "", "TcpipPort takes a port number from 0 to 65535, not ''"},
      {"CtrlTCPTimeout", "1000", ""},
      {"CtrlTCPTimeout", "1e3",
       "CtrlTCPTimeout takes a whole number from -2147483648 to 2147483647, not '1e3'"},
      {"CtrlTCPTimeout", "99999999999",
       "CtrlTCPTimeout takes a whole number from -2147483648 to 2147483647, not '99999999999'"},
      {"DebugCMM", "255", ""},
      {"DebugCMM", "256", "DebugCMM takes a whole number from 0 to 255, not '256'"},
      {"DebugCMM", "-1", "DebugCMM takes a whole number from 0 to 255, not '-1'"},
      {"DebugLog", "TRUE", ""},
      {"DebugLog", "yes", "DebugLog takes TRUE or FALSE, not 'yes'"},
      {"DebugLog", "true", "DebugLog takes TRUE or FALSE, not 'true'"},
      {"Version", "1.25", ""},
      {"Version", "1,25", "Version takes a number, not '1,25'"},
      {"TcpipIPAddress", "anything at all", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(setting_value_problem(c.key, c.value), c.problem) << c.key << "=" << c.value;
  // On the command line the refusal is a usage error naming the option.
  HostOptions o;
  std::string message;
  EXPECT_EQ(parse({"--set", "TcpipPort=abc", "p.prg"}, o, message), 2);
  EXPECT_THAT(message, HasSubstr("--set: TcpipPort takes a port number from 0 to 65535"));
  // A refused pair must not be left behind in the options.
  EXPECT_TRUE(o.sets.empty());
}

// The bounded distance gives the whole table's answer whenever that is
// within the limit, and limit + 1 otherwise: the rows it leaves out never
// change what a "did you mean" names.
size_t full_edit_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits that turn the first i characters of a into the first j of b,
  // hence one extra row and column for the empty prefixes.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  // Each cell takes the cheapest of dropping a character, adding one, or replacing one, which is
  // free when the two differ only in case. Swapped neighbours have no step of their own, so "mvoe"
  // to "move" costs 2.
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                    d[i - 1][j - 1] + (std::tolower(a[i - 1]) == std::tolower(b[j - 1]) ? 0 : 1)});
  return d[a.size()][b.size()];
}

TEST(NearMiss, TheBoundedDistanceAgreesWithTheWholeTable) {
  const std::vector<std::pair<std::string, std::string>> pairs = {{"measure", "measure"},
                                                                  {"MEASURE", "measure"},
                                                                  {"mesure", "measure"},
                                                                  {"meausre", "measure"},
                                                                  {"xxmeasure", "measure"},
                                                                  {"measurexx", "measure"},
                                                                  {"zzzzzzz", "measure"},
                                                                  {"", "move"},
                                                                  {"mvoe", "move"},
                                                                  {"eruseam", "measure"},
                                                                  {"m", "move"},
                                                                  {"sync", "synch"}};
  // One scratch row serves all the calls, so what a longer word leaves in it must not affect the
  // next pair.
  std::vector<size_t> row;
  // For "mvoe" and "move", 2 apart, limit 0 must give 1, limit 1 must give 2, and limits 2 and 3
  // must both give 2.
  for (const auto& [a, b] : pairs)
    for (size_t limit = 0; limit <= 3; ++limit)
      EXPECT_EQ(edit_distance_within(a, b, limit, row),
                std::min(full_edit_distance(a, b), limit + 1))
          << a << " / " << b << " within " << limit;
}

TEST(NearMiss, NamesTheFirstNearestWithinTwoEdits) {
  // The order decides ties, so it is part of the test: "mvoe" is two edits from "mode" as well as
  // from "move".
  const std::vector<std::string> verbs = {"move", "measure", "mode", "home"};
  EXPECT_EQ(near_miss("mvoe", verbs), "move");
  EXPECT_EQ(near_miss("moxe", verbs), "move");  // "mode" is as near; the first holds
  EXPECT_EQ(near_miss("MEASURE", verbs), "measure");
  EXPECT_EQ(near_miss("meassure", verbs), "measure");
  EXPECT_EQ(near_miss("xxxxxxx", verbs), "");
  EXPECT_EQ(near_miss("mesuer", verbs), "");  // three edits
}

}  // namespace
}  // namespace host
