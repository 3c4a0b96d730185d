// The driver's pacing on the fake platform: a pause sleeps until its
// deadline (an early wake-up sleeps again, a late one is not taken off the
// next pause), the pacing record counts each pause's overshoot, close writes
// the summary to the trace and gives back the fine timer resolution that
// initialisation asked for, and the host reads the same figures.
#include "platform/pacing.h"

#include <string>

#include "driver_fixture.h"
#include "drova/exports.h"
#include "lifecycle/lifecycle.h"
#include "platform/clock.h"
#include "trace_capture.h"

using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

class PacingTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    host.machine.name = L"CMM1";
  }
  std::vector<int64_t> sleeps_us() const {
    std::vector<int64_t> out;
    for (const auto& p : platform.pauses) out.push_back(p.us);
    return out;
  }
};

TEST_F(PacingTest, AnEarlyWakeUpSleepsAgainToTheDeadline) {
  const int64_t start = platform.clock_us;
  platform.sleep_ends = {-3000, -400};  // a coarse tick, then a short one
  platform::sleep_ms(50);
  EXPECT_THAT(sleeps_us(), ElementsAre(50000, 3000, 400));
  EXPECT_EQ(platform.clock_us - start, 50000);
  const platform::PauseSummary s = platform::pause_summary();
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.max_ms, 0.0);
}

TEST_F(PacingTest, ALatePauseIsNotTakenOffTheNextOne) {
  platform.sleep_ends = {2500};
  platform::sleep_ms(50);
  const int64_t second_start = platform.clock_us;
  platform::sleep_ms(50);
  EXPECT_THAT(sleeps_us(), ElementsAre(50000, 50000));
  EXPECT_EQ(platform.clock_us - second_start, 50000);
}

TEST_F(PacingTest, TheSummaryCountsEachPausesOvershoot) {
  // 100 pauses: 97 on time, then 0.2 ms, 1.5 ms and 30 ms late (the last
  // one beyond the histogram: the maximum stays exact).
  for (int i = 0; i < 97; ++i) platform::sleep_ms(50);
  for (int64_t late : {200, 1500, 30000}) {
    platform.sleep_ends = {late};
    platform::sleep_ms(50);
  }
  const platform::PauseSummary s = platform::pause_summary();
  EXPECT_EQ(s.count, 100u);
  EXPECT_DOUBLE_EQ(s.mean_ms, (0.2 + 1.5 + 30.0) / 100);
  EXPECT_DOUBLE_EQ(s.median_ms, 0.0);
  EXPECT_DOUBLE_EQ(s.p99_ms, 1.5);  // 99 of the 100 are within 1.5 ms
  EXPECT_DOUBLE_EQ(s.max_ms, 30.0);

  DrovaPauseSummary reported{};
  drova_pause_summary(&reported);
  EXPECT_EQ(reported.count, 100);
  EXPECT_DOUBLE_EQ(reported.mean_ms, s.mean_ms);
  EXPECT_DOUBLE_EQ(reported.median_ms, s.median_ms);
  EXPECT_DOUBLE_EQ(reported.p99_ms, s.p99_ms);
  EXPECT_DOUBLE_EQ(reported.max_ms, s.max_ms);
}

TEST_F(PacingTest, InitialisationHoldsTheFineTimerAndCloseWritesTheSummary) {
  driver_initialize();
  EXPECT_TRUE(platform.fine_timer_held);
  TraceCapture trace;
  platform::reset_pause_record();  // only the two pauses below
  platform::sleep_ms(50);
  platform.sleep_ends = {1250};
  platform::sleep_ms(50);
  driver_close();
  EXPECT_FALSE(platform.fine_timer_held);
  EXPECT_EQ(platform.fine_timer_releases, 1);
  EXPECT_THAT(trace.lines(),
              Contains("CMM=CMM1 pauses: 2, past their deadline by mean 0.625 ms, median 0.000 ms, "
                       "99th percentile 1.250 ms, max 1.250 ms"));
  driver_detach();  // nothing more to give back
  EXPECT_EQ(platform.fine_timer_releases, 1);
}

}  // namespace
