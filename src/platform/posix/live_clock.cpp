// The process clock on POSIX: the monotonic clock, counted from the first
// use (before main, through the static below); one sleep towards a deadline
// is an absolute clock_nanosleep on the same clock, so it never ends early
// except on a signal (sleep_ms then sleeps again).
//
// The finest timer on Linux is a matter of timer slack: a normal thread's
// timer may fire anywhere up to the thread's slack after its deadline (50 µs
// by default), and with nothing else due it fires at the end of that range,
// so every pause would be late by the slack. While the driver is
// initialised, the thread that initialised it (the host's user-interface
// thread, which makes every pause) runs with the smallest slack, as a
// Windows process holds 1 ms timer resolution; release gives the thread its
// own slack back. Setting and restoring the slack around each sleep instead
// costs two system calls after every wake-up, when the caches are cold
// (bench/e2e/pause_overshoot.cpp measures both). A release on another
// thread cannot reach the holder's slack and only forgets it.
#include <time.h>

#include "platform/clock.h"

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

int64_t monotonic_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int64_t start_us() {
  static const int64_t start = monotonic_us();
  return start;
}
[[maybe_unused]] const int64_t g_started = start_us();

#if defined(__linux__)
// 0 would mean "the thread's default" to the kernel, not "none".
constexpr int kFinestSlackNs = 1;
long g_slack_holder = 0;  // thread id; 0: nothing held
int g_saved_slack_ns = 0;

long this_thread_id() { return static_cast<long>(syscall(SYS_gettid)); }
#endif

}  // namespace

int32_t now_ms() {
  const int64_t elapsed_ms = (monotonic_us() - start_us()) / 1000;
  // Wraps like the 32-bit tick count of Windows.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(elapsed_ms)));
}

int64_t now_us() { return monotonic_us(); }

void sleep_until_us(int64_t deadline_us) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(deadline_us / 1000000);
  t.tv_nsec = static_cast<long>(deadline_us % 1000000) * 1000;
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

#if defined(__linux__)
void request_fine_timer() {
  if (g_slack_holder != 0) return;
  const int own = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (own <= kFinestSlackNs) return;  // finest already (or unknown): nothing to give back
  if (prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(kFinestSlackNs), 0, 0, 0) != 0) return;
  g_slack_holder = this_thread_id();
  g_saved_slack_ns = own;
}

void release_fine_timer() {
  if (g_slack_holder == 0) return;
  if (this_thread_id() == g_slack_holder)
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(g_saved_slack_ns), 0, 0, 0);
  g_slack_holder = 0;
}
#else
void request_fine_timer() {}
void release_fine_timer() {}
#endif

}  // namespace platform
