// Thread timers on POSIX. There is no thread message queue, so the timers
// live in a queue here and the host's loop runs them through the exports
// drova_next_timer_ms (how long until one is due) and drova_run_due_timers.
//
// Order: due timers run by due time, then by start order. A procedure may
// kill any timer (itself included) or start new ones while it runs: a killed
// timer that was due in the same pass does not run, a timer started in the
// pass runs in a later one. A periodic timer is re-armed before its procedure
// runs, so the procedure's kill_timer is final.
//
// kill_window_timer: POSIX hosts keep no timers on their windows that the
// driver can reach, so there is nothing to kill.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "drova/exports.h"
#include "platform/clock.h"
#include "platform/timers.h"

namespace platform {
namespace {

struct Entry {
  uint32_t interval_ms;
  int32_t due_ms;
  uint64_t order;  // start order, for equal due times
  TimerProc proc;
};

std::map<TimerId, Entry>& queue() {
  static std::map<TimerId, Entry> timers;
  return timers;
}
TimerId g_next_id = 1;
uint64_t g_next_order = 0;

// Signed difference of two wrapping clock values.
int32_t ms_until(int32_t due, int32_t now) {
  return static_cast<int32_t>(static_cast<uint32_t>(due) - static_cast<uint32_t>(now));
}

}  // namespace

TimerId start_timer(uint32_t ms, TimerProc proc) {
  if (!proc) return 0;
  auto& timers = queue();
  while (g_next_id == 0 || timers.count(g_next_id)) ++g_next_id;  // never 0, never one in use
  TimerId id = g_next_id++;
  if (ms > 0x7FFFFFFFu) ms = 0x7FFFFFFFu;
  timers[id] = {ms, static_cast<int32_t>(static_cast<uint32_t>(now_ms()) + ms), g_next_order++,
                proc};
  return id;
}

void kill_timer(TimerId id) { queue().erase(id); }

void kill_window_timer(HostWindow, uintptr_t) {}

}  // namespace platform

extern "C" {

DROVA_API int DROVA_CDECL drova_next_timer_ms() {
  const auto& timers = platform::queue();
  if (timers.empty()) return -1;
  int32_t now = platform::now_ms();
  int32_t soonest = 0x7FFFFFFF;
  for (const auto& t : timers)
    soonest = std::min(soonest, platform::ms_until(t.second.due_ms, now));
  return soonest < 0 ? 0 : soonest;
}

DROVA_API void DROVA_CDECL drova_run_due_timers() {
  using platform::Entry;
  using platform::TimerId;
  auto& timers = platform::queue();
  int32_t now = platform::now_ms();
  std::vector<std::pair<TimerId, Entry>> due;
  for (const auto& t : timers) {
    if (platform::ms_until(t.second.due_ms, now) <= 0) due.push_back(t);
  }
  std::sort(due.begin(), due.end(), [now](const auto& a, const auto& b) {
    int32_t da = platform::ms_until(a.second.due_ms, now),
            db = platform::ms_until(b.second.due_ms, now);
    return da != db ? da < db : a.second.order < b.second.order;
  });
  for (const auto& d : due) {
    auto it = timers.find(d.first);
    // Killed, or killed and its id given to a new timer, by an earlier procedure.
    if (it == timers.end() || it->second.order != d.second.order) continue;
    it->second.due_ms = static_cast<int32_t>(static_cast<uint32_t>(now) + it->second.interval_ms);
    platform::TimerProc proc = it->second.proc;
    try {
      proc(d.first);
    } catch (...) {
      // The driver's own procedures trace and stop their exceptions
      // themselves; this only keeps any other from ending the host's loop.
    }
  }
}

}  // extern "C"
