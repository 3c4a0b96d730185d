// The ways of sleeping to a deadline on Windows that pause-overshoot
// compares, all with the 1 ms timer resolution held that the driver holds
// while it is initialised (timeBeginPeriod is the process's, so it cannot
// differ between interleaved candidates).
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// after windows.h, whose types it uses
#include <timeapi.h>

#include "pause_candidates.h"
#include "platform/clock.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

int64_t deadline_in(uint32_t ms) { return platform::now_us() + static_cast<int64_t>(ms) * 1000; }

void sleep_whole_ms_to(int64_t deadline_us) {
  for (int64_t left = deadline_us - platform::now_us(); left > 0;
       left = deadline_us - platform::now_us()) {
    Sleep(static_cast<DWORD>((left + 999) / 1000));
  }
}

HANDLE fine_timer() {
  static HANDLE timer = [] {
    HANDLE h = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_ALL_ACCESS);
    return h ? h : CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }();
  return timer;
}

// A waitable timer set in 100 ns units (relative, so on the same clock as
// the wait).
void waitable_timer_to(int64_t deadline_us) {
  for (int64_t left = deadline_us - platform::now_us(); left > 0;
       left = deadline_us - platform::now_us()) {
    LARGE_INTEGER due;
    due.QuadPart = -left * 10;
    if (!SetWaitableTimer(fine_timer(), &due, 0, nullptr, nullptr, FALSE)) {
      Sleep(static_cast<DWORD>((left + 999) / 1000));
      continue;
    }
    WaitForSingleObject(fine_timer(), INFINITE);
  }
}

// Wakes a millisecond early and gives the processor away until the
// deadline: what the wake-up is early by becomes CPU time.
void early_then_yield(int64_t deadline_us) {
  sleep_whole_ms_to(deadline_us - 1000);
  while (platform::now_us() < deadline_us) Sleep(0);
}

}  // namespace

std::vector<PauseCandidate> pause_candidates() {
  return {
      {"the driver's pause (`platform::sleep_ms`, fine timer held)",
       [](uint32_t ms) { platform::sleep_ms(ms); }},
      {"`Sleep` of the whole milliseconds left, again until the deadline",
       [](uint32_t ms) { sleep_whole_ms_to(deadline_in(ms)); }},
      {"waitable timer (high resolution where the system has it)",
       [](uint32_t ms) { waitable_timer_to(deadline_in(ms)); }},
      {"1 ms short, then `Sleep(0)` to the deadline",
       [](uint32_t ms) { early_then_yield(deadline_in(ms)); }},
  };
}

int64_t thread_cpu_ns() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto ns = [](const FILETIME& f) {
    return (static_cast<int64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime) * 100;
  };
  return ns(kernel) + ns(user);
}

void hold_pause_conditions() { platform::request_fine_timer(); }
void release_pause_conditions() { platform::release_fine_timer(); }
