// The driver's timer procedures: the host's loop calls them as it calls an
// export, so, like every export, each runs its module's work inside
// guard_export and nothing thrown reaches the host's loop.
#include "exports/export_guard.h"
#include "lifecycle/lifecycle.h"
#include "probe/readout_polling.h"

void TimerOpenTcpip(platform::TimerId id) {
  guard_export(L"TimerOpenTcpip", [id] { lifecycle::open_delay_ran_out(id); });
}

void TimerCtrlTimeout(platform::TimerId id) {
  guard_export(L"TimerCtrlTimeout", [id] { lifecycle::controller_silent(id); });
}

void ReadoutTimerProc(platform::TimerId id) {
  guard_export(L"ReadoutTimerProc", [id] { poll_readouts(id); });
}
