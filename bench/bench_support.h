// Shared ground of the benchmark programs: a driver attached to the fake
// host and platform exactly as the unit tests start it, the trimming of the
// fakes' records (they keep every byte written and every pause, which would
// grow without bound over millions of iterations) (bench_world.cpp); the
// main function with its markdown report is bench_report.h's.
//
// Time is virtual: the driver's 50 ms line pauses advance the fake clock and
// cost nothing, so a figure is the driver's own work plus the fakes' small
// bookkeeping.
#pragma once

#include <cstdint>
#include <string>

#include "bench_report.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "fake_registry.h"

namespace bench {

// Fakes and the driver state back to their state at load; the driver attached
// to the fake host's machine with a socket (as a unit test starts).
void reset_world();

// Empties the fakes' records once they hold more than a few thousand items;
// call once per iteration (its cost is a few comparisons).
void trim_records();

// A line the controller sends, through HandleCommNotification(0, text).
void controller_says(const char* text);

// Opens the host terminal's debug file in the working folder (so that every
// trace line of the driver is formatted and written), or closes it.
void trace_to_file(bool on);

}  // namespace bench
