// Readout polling: while the link is idle, ask for head angles, position and
// the loaded probe every ReadoutInterval milliseconds.
#pragma once

#include "platform/timers.h"

// The readout timer's procedure. The host's loop calls it as it calls an
// export, so it is defined with the exports (exports/timer_procedures.cpp),
// running poll_readouts inside guard_export.
void ReadoutTimerProc(platform::TimerId id);
// One tick of the readout timer: re-arms it, moves the queue on and polls.
void poll_readouts(platform::TimerId fired);
