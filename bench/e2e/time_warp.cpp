// A faster monotonic clock for one process, loaded before its libraries
// (LD_PRELOAD): with DROVA_TIME_WARP=K, the process's monotonic clock runs K
// times as fast as the machine's, and every wait on it (an absolute or
// relative clock_nanosleep, nanosleep, poll's timeout) lasts 1/K of its
// length. The process itself is unchanged: a 50 ms pause of the driver is
// still 50 ms on the clock it reads, the host's deadlines still count on that
// clock, only the machine's time between them shrinks. So a benchmark can run
// a dialogue of many hours of mandated pauses through the real host, driver
// and socket in minutes; the simulator on the other end keeps its own clock
// (and its own time scale).
//
// Only the monotonic clocks warp (CLOCK_MONOTONIC, _RAW, _COARSE and
// CLOCK_BOOTTIME); the wall clock stays true, so time stamps in files still
// read as real dates. Linux only; without DROVA_TIME_WARP (or with K = 1)
// every call passes straight through.
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

namespace {

using clock_gettime_fn = int (*)(clockid_t, timespec*);
using clock_nanosleep_fn = int (*)(clockid_t, int, const timespec*, timespec*);
using nanosleep_fn = int (*)(const timespec*, timespec*);
using ppoll_fn = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);

clock_gettime_fn real_clock_gettime;
clock_nanosleep_fn real_clock_nanosleep;
nanosleep_fn real_nanosleep;
ppoll_fn real_ppoll;
int64_t warp = 1;
int64_t origin_ns;  // real monotonic time when the library was loaded

int64_t to_ns(const timespec* t) {
  return static_cast<int64_t>(t->tv_sec) * 1000000000 + t->tv_nsec;
}

timespec from_ns(int64_t ns) {
  timespec t{};
  if (ns < 0) ns = 0;
  t.tv_sec = static_cast<time_t>(ns / 1000000000);
  t.tv_nsec = static_cast<long>(ns % 1000000000);
  return t;
}

bool is_monotonic(clockid_t clock) {
  return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW ||
         clock == CLOCK_MONOTONIC_COARSE || clock == CLOCK_BOOTTIME;
}

// Looks up the real calls and reads the warp, once: at load, or at the first
// interposed call if another library's start-up makes one before that.
void time_warp_init() {
  if (real_clock_gettime != nullptr) return;
  real_clock_gettime = reinterpret_cast<clock_gettime_fn>(dlsym(RTLD_NEXT, "clock_gettime"));
  real_clock_nanosleep = reinterpret_cast<clock_nanosleep_fn>(dlsym(RTLD_NEXT, "clock_nanosleep"));
  real_nanosleep = reinterpret_cast<nanosleep_fn>(dlsym(RTLD_NEXT, "nanosleep"));
  real_ppoll = reinterpret_cast<ppoll_fn>(dlsym(RTLD_NEXT, "ppoll"));
  const char* k = getenv("DROVA_TIME_WARP");
  if (k != nullptr) {
    char* end = nullptr;
    const long value = strtol(k, &end, 10);
    if (end != k && *end == '\0' && value >= 1 && value <= 1000) warp = value;
  }
  timespec now{};
  real_clock_gettime(CLOCK_MONOTONIC, &now);
  origin_ns = to_ns(&now);
}
__attribute__((constructor)) void time_warp_at_load() { time_warp_init(); }

// The process's time for a real monotonic reading, and back.
int64_t warped(int64_t real_ns) { return origin_ns + (real_ns - origin_ns) * warp; }
int64_t unwarped(int64_t warped_ns) { return origin_ns + (warped_ns - origin_ns) / warp; }

}  // namespace

// The interposed calls: the process's own calls of these names come here.
extern "C" {

int clock_gettime(clockid_t clock, timespec* t) noexcept {
  time_warp_init();
  const int rc = real_clock_gettime(clock, t);
  if (rc == 0 && warp > 1 && is_monotonic(clock)) *t = from_ns(warped(to_ns(t)));
  return rc;
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remain) {
  time_warp_init();
  if (warp == 1 || !is_monotonic(clock)) return real_clock_nanosleep(clock, flags, request, remain);
  timespec real_request{};
  if (flags & TIMER_ABSTIME) {
    real_request = from_ns(unwarped(to_ns(request)));
    return real_clock_nanosleep(clock, flags, &real_request, remain);
  }
  real_request = from_ns(to_ns(request) / warp);
  const int rc = real_clock_nanosleep(clock, flags, &real_request, remain);
  if (rc == EINTR && remain != nullptr) *remain = from_ns(to_ns(remain) * warp);
  return rc;
}

int nanosleep(const timespec* request, timespec* remain) {
  time_warp_init();
  if (warp == 1) return real_nanosleep(request, remain);
  const timespec real_request = from_ns(to_ns(request) / warp);
  const int rc = real_nanosleep(&real_request, remain);
  if (rc != 0 && errno == EINTR && remain != nullptr) *remain = from_ns(to_ns(remain) * warp);
  return rc;
}

int poll(pollfd* fds, nfds_t n, int timeout_ms) {
  time_warp_init();
  if (timeout_ms < 0) return real_ppoll(fds, n, nullptr, nullptr);
  const timespec real_timeout = from_ns(static_cast<int64_t>(timeout_ms) * 1000000 / warp);
  return real_ppoll(fds, n, &real_timeout, nullptr);
}

}  // extern "C"
