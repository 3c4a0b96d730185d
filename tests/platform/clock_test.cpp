// The live clock and pause: a mandated pause on the real clock lasts at
// least its length and is counted with its overshoot; on Linux the sleep
// runs with the finest timer slack and gives the thread its own back.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/pacing.h"

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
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

#if defined(__linux__)
long thread_slack_ns(long tid) {
  std::ifstream in("/proc/" + std::to_string(tid) + "/timerslack_ns");
  long ns = -1;
  in >> ns;
  return ns;
}

TEST(LiveClock, TheSleepRunsWithTheFinestTimerSlackAndPutsTheThreadsOwnBack) {
  constexpr unsigned long kOwnSlackNs = 200000;
  std::atomic<long> tid{0};
  std::atomic<bool> done{false};
  long slack_after = 0;
  std::thread sleeper([&] {
    prctl(PR_SET_TIMERSLACK, kOwnSlackNs, 0, 0, 0);
    tid = static_cast<long>(syscall(SYS_gettid));
    platform::sleep_until_us(platform::now_us() + 300000);
    slack_after = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    done = true;
  });
  while (tid == 0) std::this_thread::yield();
  long least = thread_slack_ns(tid);
  ASSERT_GE(least, 0) << "no /proc/TID/timerslack_ns";
  while (!done && least != 1) {
    const long now = thread_slack_ns(tid);  // -1 once the thread has ended
    if (now >= 0 && now < least) least = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sleeper.join();
  EXPECT_EQ(least, 1) << "the sleep did not run with the finest slack";
  EXPECT_EQ(slack_after, static_cast<long>(kOwnSlackNs));
}
#endif

}  // namespace
