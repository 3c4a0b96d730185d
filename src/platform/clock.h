// Process clock and sleeping. The driver's mandated pauses (per written line,
// per reply line, in a rack change, in stop and recovery, in the trace's open
// and close) all go through sleep_ms, so the fake platform can record them.
//
// sleep_ms is portable (pause.cpp): it takes a deadline from the
// high-resolution clock and sleeps until it is reached, so a wake-up before
// the deadline sleeps again and a late one costs only that pause (the next
// pause takes its own deadline, never shorter than its length). Every pause's
// overshoot past its deadline is counted (pacing.h). A backend provides the
// clock, one system sleep towards a deadline, and the system timer
// resolution request.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of process elapsed time (wraps like a signed 32-bit value).
int32_t now_ms();
// Blocks the calling thread for at least ms milliseconds (see above).
void sleep_ms(uint32_t ms);

// Microseconds of a monotonic high-resolution clock (any origin; never wraps).
int64_t now_us();
// One system sleep towards deadline_us (a now_us value); it may end before
// or after the deadline.
void sleep_until_us(int64_t deadline_us);
// While the driver is initialised it asks for the system's finest timer
// resolution (1 ms on Windows, where the default tick is 15.6 ms; on Linux
// the smallest timer slack of the calling thread, whose default lets a timer
// fire 50 µs late). Both calls are idempotent: a release without a request
// does nothing.
void request_fine_timer();
void release_fine_timer();

}  // namespace platform
