// The ways of sleeping to a deadline on Linux that pause-overshoot compares.
// An absolute clock_nanosleep is armed as a timer that may fire anywhere in
// [deadline, deadline + the thread's timer slack] (50 µs by default for a
// normal thread), so the slack is part of every pause's lateness; prctl
// changes it for the calling thread only. The driver holds the finest slack
// while it is initialised (platform::request_fine_timer); here that is done
// before and undone after each of its pauses, outside the measurement, so
// that the other candidates keep the thread's own slack.
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include "pause_candidates.h"
#include "platform/clock.h"

namespace {

void sleep_to(int64_t deadline_us) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(deadline_us / 1000000);
  t.tv_nsec = static_cast<long>(deadline_us % 1000000) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

int64_t deadline_in(uint32_t ms) { return platform::now_us() + static_cast<int64_t>(ms) * 1000; }

// The sleep with the thread's timer slack set to slack_ns (0: the thread's
// own, set again all the same, so that the calls' cost is the same).
template <unsigned long slack_ns>
void with_slack(void (*sleep)(int64_t), int64_t deadline_us) {
  const int saved = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  prctl(PR_SET_TIMERSLACK, slack_ns != 0 ? slack_ns : static_cast<unsigned long>(saved), 0, 0, 0);
  sleep(deadline_us);
  if (saved > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved), 0, 0, 0);
}

void with_fine_slack(void (*sleep)(int64_t), int64_t deadline_us) {
  with_slack<1>(sleep, deadline_us);
}

constexpr int64_t kEarlyUs = 100;

// Wakes kEarlyUs before the deadline and yields until it has passed: what
// the wake-up is late by within that margin becomes CPU time.
void early_then_yield(int64_t deadline_us) {
  sleep_to(deadline_us - kEarlyUs);
  while (platform::now_us() < deadline_us) sched_yield();
}

// Wakes early_us before the deadline and sleeps the rest in a second short
// sleep: a wake-up soon after the last one finds the processor still awake
// (a virtual one not yet given back to the hypervisor), so the short sleep
// may end closer to its deadline than the long one would.
template <int64_t early_us>
void early_then_short_sleep(int64_t deadline_us) {
  sleep_to(deadline_us - early_us);
  sleep_to(deadline_us);
}

}  // namespace

std::vector<PauseCandidate> pause_candidates() {
  return {
      {"the driver's pause (`platform::sleep_ms`, fine timer held)",
       [](uint32_t ms) { platform::sleep_ms(ms); }, platform::request_fine_timer,
       platform::release_fine_timer},
      {"absolute `clock_nanosleep`, the thread's own timer slack",
       [](uint32_t ms) { sleep_to(deadline_in(ms)); }},
      {"the same, with the `prctl` calls of the next row (slack unchanged)",
       [](uint32_t ms) { with_slack<0>(sleep_to, deadline_in(ms)); }},
      {"absolute `clock_nanosleep`, timer slack 1 ns for the sleep",
       [](uint32_t ms) { with_fine_slack(sleep_to, deadline_in(ms)); }},
      {"slack 1 ns, 1 ms short, then a second sleep to the deadline",
       [](uint32_t ms) { with_fine_slack(early_then_short_sleep<1000>, deadline_in(ms)); }},
      {"slack 1 ns, 200 µs short, then a second sleep to the deadline",
       [](uint32_t ms) { with_fine_slack(early_then_short_sleep<200>, deadline_in(ms)); }},
      {"thread's slack, 1 ms short, then a second sleep to the deadline",
       [](uint32_t ms) { early_then_short_sleep<1000>(deadline_in(ms)); }},
      {"slack 1 ns, 100 µs short, then `sched_yield` to the deadline",
       [](uint32_t ms) { with_fine_slack(early_then_yield, deadline_in(ms)); }},
      {"relative `nanosleep` on `CLOCK_REALTIME`, thread's slack",
       [](uint32_t ms) {
         timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
         clock_nanosleep(CLOCK_REALTIME, 0, &t, nullptr);
       }},
  };
}

int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void hold_pause_conditions() {}
void release_pause_conditions() {}
