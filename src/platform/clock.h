// Process clock and sleeping. The driver's mandated pauses (per written line,
// per reply line, in a rack change, in stop and recovery, in the trace's open
// and close) all go through sleep_ms, so the fake platform can record them.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of process elapsed time (wraps like a signed 32-bit value).
int32_t now_ms();
// Blocks the calling thread.
void sleep_ms(uint32_t ms);

}  // namespace platform
