// Thread timers without a window. A timer fires every `ms` milliseconds until
// it is killed (the driver's one-shot timers kill themselves on entry). On
// Windows these are SetTimer(NULL, ...) timers dispatched by the host's
// message loop; on POSIX the backend keeps a queue that the host's loop runs
// through drova_next_timer_ms / drova_run_due_timers.
#pragma once

#include <cstdint>

#include "veltra/host.h"

namespace platform {

using TimerId = uintptr_t;  // 0 is never a valid id
using TimerProc = void (*)(TimerId id);

TimerId start_timer(uint32_t ms, TimerProc proc);
void kill_timer(TimerId id);
// Kills a timer the host runs on one of its windows (KillTimer(window, id)).
void kill_window_timer(HostWindow window, uintptr_t id);

}  // namespace platform
