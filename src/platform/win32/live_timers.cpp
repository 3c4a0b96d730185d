// Thread timers on Windows: SetTimer(NULL, ...) timers, dispatched by the
// host's message loop to one static procedure that looks the timer's
// procedure up by id. KillTimer stops them.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <map>

#include "platform/timers.h"

namespace platform {
namespace {

std::map<UINT_PTR, TimerProc>& procs() {
  static std::map<UINT_PTR, TimerProc> map;
  return map;
}

void CALLBACK dispatch(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = procs().find(id);
  if (it == procs().end()) return;  // killed after the message was posted
  TimerProc proc = it->second;
  try {
    proc(id);
  } catch (...) {
    // The driver's own procedures trace and stop their exceptions
    // themselves; this only keeps any other from ending the host's loop.
  }
}

}  // namespace

TimerId start_timer(uint32_t ms, TimerProc proc) {
  if (!proc) return 0;
  UINT_PTR id = SetTimer(nullptr, 0, ms, dispatch);
  if (id != 0) procs()[id] = proc;
  return id;
}

void kill_timer(TimerId id) {
  if (id == 0) return;
  KillTimer(nullptr, id);
  procs().erase(id);
}

void kill_window_timer(HostWindow window, uintptr_t id) {
  KillTimer(static_cast<HWND>(window), id);
}

}  // namespace platform
