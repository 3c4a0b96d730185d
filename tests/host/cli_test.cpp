// drova-host's command line: values parsed whole and range-checked, a short
// usage error naming the bad option, --set keys against the driver's
// settings table.
#include "host/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace host {
namespace {

int parse(std::vector<const char*> args, HostOptions& o, std::string& message) {
  args.insert(args.begin(), "drova-host");
  return parse_host_options(static_cast<int>(args.size()), args.data(), o, message);
}

struct Refused {
  std::vector<const char*> args;
  const char* message;  // the first line of the usage error
};

class RefusedOption : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedOption, EndsWithStatusTwoAndOneLineNamingIt) {
  HostOptions o;
  std::string message;
  EXPECT_EQ(parse(GetParam().args, o, message), 2);
  EXPECT_EQ(message,
            std::string(GetParam().message) + "\nRun drova-host --help for the options.\n");
}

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
                "drova-host: --answer takes ok or cancel, not 'maybe'."},
        Refused{{"--answer", "x=ok", "p.prg"},
                "drova-host: --answer: 'x' is not a message number."},
        Refused{{"--profile", "Option", "p.prg"},
                "drova-host: --profile needs SECTION:KEY=VALUE, not 'Option'."},
        Refused{{"a.prg", "b.prg"}, "drova-host: The following argument was not expected: b.prg"},
        Refused{{}, "drova-host: PROGRAM is required"}));

TEST(HostOptions, BoxDwellIsAWholeNumberInRange) {
  for (const char* bad : {"1.5", "-1", "600001", "9999999999"}) {
    HostOptions o;
    std::string message;
    EXPECT_EQ(parse({"--box-dwell", bad, "p.prg"}, o, message), 2) << bad;
    EXPECT_THAT(message, StartsWith("drova-host: --box-dwell: ")) << bad;
  }
}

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
  EXPECT_EQ(o.sets, (std::vector<std::pair<std::string, std::string>>{{"TcpipPort", "9000"},
                                                                      {"DebugLog", "TRUE"}}));
  EXPECT_DOUBLE_EQ(o.deadline_s, 2.5);
  EXPECT_EQ(o.default_answer, 2);
  EXPECT_EQ(o.answers.at(4691), 1);
  EXPECT_EQ(o.profile.at(0).first, "Option\\EnabledDebugManager");
  EXPECT_TRUE(o.json);
  EXPECT_TRUE(o.quiet);
}

TEST(HostOptions, APathStartingWithASlashIsTheProgramOnEverySystem) {
  HostOptions o;
  std::string message;
  ASSERT_EQ(parse({"--check", "/tmp/p.prg"}, o, message), -1) << message;
  EXPECT_EQ(o.program, "/tmp/p.prg");
  EXPECT_TRUE(o.check_only);
}

TEST(HostOptions, OtherSectionsTakeAnyKeyAndHelpEndsWithZero) {
  HostOptions o;
  std::string message;
  EXPECT_EQ(parse({"--section", "HOSTX", "--set", "Anything=1", "p.prg"}, o, message), -1);
  EXPECT_EQ(parse({"--help"}, o, message), 0);
  EXPECT_THAT(message, HasSubstr("--check"));
}

TEST(SettingKeys, AreTheDriversTable) {
  const auto& keys = driver_setting_keys();
  EXPECT_EQ(keys.size(), 43u);
  EXPECT_EQ(keys.front(), "TcpipPort");
  EXPECT_EQ(keys.back(), "ConfigSelectionStrategy");
  EXPECT_EQ(setting_key_problem("UseToolChanger"), "");
  EXPECT_EQ(setting_key_problem("UseToolChangr"),
            "'UseToolChangr' is not a setting of the driver (did you mean UseToolChanger?)");
}

}  // namespace
}  // namespace host
