// The driver's settings load when the registry library cannot read its
// store: initialisation reports the reason once in the trace, every setting
// takes its default as for an absent section, and the values that are out
// of reach do not leak in. A problem met by an earlier read is not this
// load's and is not reported.
#include <string>
#include <vector>

#include "config/settings_store.h"
#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "regkeep.h"
#include "state/driver.h"
#include "trace_capture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class SettingsStoreFaultsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    host.machine.name = L"CMM1";
    // What a readable store would give: none of it may apply.
    auto& stored = fake_registry().sections[L"DROVA"];
    stored[L"Version"] = L"1.30";
    stored[L"TcpipPort"] = L"4000";
    stored[L"TcpipIPAddress"] = L"192.168.1.9";
    stored[L"MaxSpeed"] = L"75";
  }
};

std::vector<std::string> store_reports(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& l : lines)
    if (l.find("settings store") != std::string::npos) found.push_back(l);
  return found;
}

TEST_F(SettingsStoreFaultsTest, UnreadableStoreIsReportedOnceAndTheDefaultsApply) {
  struct Case {
    const wchar_t* problem;
    const char* line;
  };
  const Case cases[] = {
      {L"/home/u/.config/drova/registry.ini: Permission denied",
       "CMM=CMM1 settings store unreadable (/home/u/.config/drova/registry.ini: Permission "
       "denied): "
       "defaults apply"},
      {L"/home/u/.config/drova/registry.ini: not a store file (line 7)",
       "CMM=CMM1 settings store unreadable (/home/u/.config/drova/registry.ini: not a store file "
       "(line 7)): "
       "defaults apply"},
      // The reason is data: a '%' in a path is written as it is.
      {L"/tmp/%s%d%n/registry.ini: Is a directory",
       "CMM=CMM1 settings store unreadable (/tmp/%s%d%n/registry.ini: Is a directory): defaults "
       "apply"},
      {L"HKEY_CURRENT_USER\\SOFTWARE\\QVA\\Veltra\\DROVA: Access denied",
       "CMM=CMM1 settings store unreadable (HKEY_CURRENT_USER\\SOFTWARE\\QVA\\Veltra\\DROVA: "
       "Access denied): "
       "defaults apply"},
  };
  for (const Case& c : cases) {
    SetUp();
    fake_registry().read_problem = c.problem;
    TraceCapture trace;
    EXPECT_EQ(driver_initialize(), 0) << narrow(c.problem);
    EXPECT_THAT(store_reports(trace.lines()), ElementsAre(c.line)) << narrow(c.problem);
    EXPECT_EQ(settings().TcpipPort, 8888) << narrow(c.problem);
    EXPECT_EQ(settings().TcpipIPAddress, L"127.0.0.1") << narrow(c.problem);
    EXPECT_EQ(settings().MaxSpeed, 50.0) << narrow(c.problem);
    EXPECT_EQ(settings().Version, 1.3) << narrow(c.problem);  // as for an absent section
    TearDown();
  }
}

TEST_F(SettingsStoreFaultsTest, ReadableStoreLoadsWithoutAReport) {
  TraceCapture trace;
  EXPECT_EQ(driver_initialize(), 0);
  EXPECT_THAT(store_reports(trace.lines()), IsEmpty());
  EXPECT_EQ(settings().TcpipPort, 4000);
  EXPECT_EQ(settings().TcpipIPAddress, L"192.168.1.9");
  EXPECT_EQ(settings().MaxSpeed, 75.0);
}

TEST_F(SettingsStoreFaultsTest, ProblemOfAnEarlierReadIsNotThisLoads) {
  fake_registry().read_problem = L"/x/registry.ini: Input/output error";
  EXPECT_EQ(GetRegString(L"DROVA", L"TcpipPort", L"1"), L"1");  // recorded, never taken
  fake_registry().read_problem.clear();
  TraceCapture trace;
  driver_initialize();
  EXPECT_THAT(store_reports(trace.lines()), IsEmpty());
  EXPECT_EQ(settings().TcpipPort, 4000);
  EXPECT_EQ(RegkeepTakeStoreProblem(), L"");
}

}  // namespace
