// The live clock and pause: a mandated pause on the real clock lasts at
// least its length and is counted with its overshoot; on Linux the fine
// timer is the finest timer slack of the thread that asked for it, given
// back on release.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/pacing.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

TEST(LiveClock, APauseLastsAtLeastItsLengthAndIsCounted) {
  platform::reset_pause_record();
  for (uint32_t ms : {1u, 5u, 10u}) {
    const int64_t start = platform::now_us();
    platform::sleep_ms(ms);
    EXPECT_GE(platform::now_us() - start, static_cast<int64_t>(ms) * 1000) << ms << " ms";
  }
  const platform::PauseSummary s = platform::pause_summary();
  EXPECT_EQ(s.count, 3u);
  EXPECT_GE(s.median_ms, 0.0);
  EXPECT_LE(s.median_ms, s.max_ms);
  platform::reset_pause_record();
}

// A reset leaves no count behind in any bucket: the one pause recorded
// after it is its own median.
TEST(PauseRecord, AResetForgetsEveryOvershootRecorded) {
  platform::reset_pause_record();
  for (int64_t us : {int64_t{0}, int64_t{3000}, platform::kPacingHistogramUs + 5000})
    platform::record_pause_overshoot(us);
  platform::reset_pause_record();
  platform::record_pause_overshoot(platform::kPacingHistogramUs + 1000);
  const platform::PauseSummary s = platform::pause_summary();
  EXPECT_EQ(s.count, 1u);
  EXPECT_DOUBLE_EQ(s.median_ms, 21.0);
  EXPECT_DOUBLE_EQ(s.max_ms, 21.0);
  platform::reset_pause_record();
  EXPECT_EQ(platform::pause_summary().count, 0u);
}

#if defined(__linux__)
int own_slack_ns() { return prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0); }

// Each case runs on a thread of its own, whose slack it sets first.
template <typename Body>
void on_a_thread_with_slack(unsigned long slack_ns, Body body) {
  std::thread t([&] {
    prctl(PR_SET_TIMERSLACK, slack_ns, 0, 0, 0);
    body();
  });
  t.join();
}

TEST(LiveClock, TheFineTimerIsTheFinestSlackOfTheHoldingThreadUntilReleased) {
  on_a_thread_with_slack(200000, [] {
    platform::request_fine_timer();
    EXPECT_EQ(own_slack_ns(), 1);
    platform::request_fine_timer();  // held already: the thread's own slack stays saved
    const int64_t start = platform::now_us();
    platform::sleep_ms(2);
    EXPECT_GE(platform::now_us() - start, 2000);
    EXPECT_EQ(own_slack_ns(), 1);
    platform::release_fine_timer();
    EXPECT_EQ(own_slack_ns(), 200000);
    platform::release_fine_timer();  // nothing held: nothing changes
    EXPECT_EQ(own_slack_ns(), 200000);
  });
}

TEST(LiveClock, AReleaseOnAnotherThreadLeavesThatThreadsSlackAlone) {
  on_a_thread_with_slack(200000, [] { platform::request_fine_timer(); });
  on_a_thread_with_slack(300000, [] {
    platform::release_fine_timer();
    EXPECT_EQ(own_slack_ns(), 300000);
    // Forgotten, so a new request holds afresh.
    platform::request_fine_timer();
    EXPECT_EQ(own_slack_ns(), 1);
    platform::release_fine_timer();
    EXPECT_EQ(own_slack_ns(), 300000);
  });
}
#endif

}  // namespace
