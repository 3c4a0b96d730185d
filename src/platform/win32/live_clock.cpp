// The process clock on Windows: milliseconds since the first use (before
// main), from the 32-bit tick count, which wraps like the driver expects;
// the performance counter for the pauses' deadlines.
//
// Sleep ends on a system timer tick, 15.6 ms apart by default: a 50 ms pause
// could end up to a tick late. While the driver is initialised it asks for
// 1 ms ticks (timeBeginPeriod, winmm); the request is the process's and is
// given back at close and at detach. One sleep towards a deadline is the
// deadline rounded up to whole milliseconds, so it rarely ends early; when
// it does, sleep_ms sleeps again.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// after windows.h, whose types it uses
#include <timeapi.h>

#include "platform/clock.h"

namespace platform {
namespace {
const DWORD g_start = GetTickCount();
constexpr UINT kFineTimerMs = 1;
bool g_fine_timer_held = false;

int64_t counter_frequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  return frequency;
}
}  // namespace

int32_t now_ms() { return static_cast<int32_t>(GetTickCount() - g_start); }

int64_t now_us() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  const int64_t f = counter_frequency();
  return (c.QuadPart / f) * 1000000 + (c.QuadPart % f) * 1000000 / f;
}

void sleep_until_us(int64_t deadline_us) {
  const int64_t left = deadline_us - now_us();
  if (left <= 0) return;
  Sleep(static_cast<DWORD>((left + 999) / 1000));
}

void request_fine_timer() {
  if (g_fine_timer_held) return;
  g_fine_timer_held = timeBeginPeriod(kFineTimerMs) == TIMERR_NOERROR;
}

void release_fine_timer() {
  if (!g_fine_timer_held) return;
  timeEndPeriod(kFineTimerMs);
  g_fine_timer_held = false;
}

}  // namespace platform
