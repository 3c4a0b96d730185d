// Readout polling: while the link is idle, ask for head angles, position and
// the loaded probe every ReadoutInterval milliseconds.
#pragma once

#include "platform/timers.h"

void ReadoutTimerProc(platform::TimerId id);
