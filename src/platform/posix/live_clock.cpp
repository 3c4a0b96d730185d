// The process clock on POSIX: the monotonic clock, counted from the first
// use (before main, through the static below); one sleep towards a deadline
// is an absolute clock_nanosleep on the same clock, so it never ends early
// except on a signal (sleep_ms then sleeps again). Timer resolution needs no
// request here.
//
// On Linux a normal thread's timer may fire anywhere up to the thread's
// timer slack after its deadline (50 µs by default), and with nothing else
// due it fires at the end of that range: every pause would be late by the
// slack. The sleep runs with the smallest slack, and the thread's own slack
// is put back after it, so the host's thread keeps its own for all its other
// waits.
#include <time.h>

#include <cerrno>

#include "platform/clock.h"

#if defined(__linux__)
#include <sys/prctl.h>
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

// The calling thread's timer slack set to its smallest for the life of the
// object (nothing where the system has no timer slack).
class FineTimerSlack {
 public:
#if defined(__linux__)
  FineTimerSlack() : saved_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
    if (saved_ > kFinestNs)
      prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(kFinestNs), 0, 0, 0);
  }
  ~FineTimerSlack() {
    if (saved_ > kFinestNs) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0, 0, 0);
  }

 private:
  // 0 would mean "the thread's default" to the kernel, not "none".
  static constexpr int kFinestNs = 1;
  const int saved_;
#endif
};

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
  const FineTimerSlack slack;
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

void request_fine_timer() {}
void release_fine_timer() {}

}  // namespace platform
