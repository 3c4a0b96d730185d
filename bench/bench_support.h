// Shared ground of the benchmark programs: a driver attached to the fake
// host and platform exactly as the unit tests start it, the trimming of the
// fakes' records (they keep every byte written and every pause, which would
// grow without bound over millions of iterations), and the main function
// with its markdown report.
//
// Time is virtual: the driver's 50 ms line pauses advance the fake clock and
// cost nothing, so a figure is the driver's own work plus the fakes' small
// bookkeeping.
//
// Report (--md=FILE): per benchmark the median CPU time per operation over
// the repetitions and the spread (smallest and largest), then
//   - for benchmarks that set the counter "lines": CPU time per line and its
//     ratio to the 50 ms line pause,
//   - for benchmarks named <operation>/entries:<n>: the cost at each size and
//     the ratio of the largest size to the smallest.
// --check makes the program fail when a ratio misses its target (scaling at
// most 1.5, cost per line below 1/10,000 of the pause).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "fake_host.h"
#include "fake_platform.h"
#include "fake_registry.h"

namespace bench {

constexpr double kLinePauseSeconds = 0.050;
constexpr double kScalingLimit = 1.5;
constexpr double kLineCostLimit = 1.0 / 10000.0;

// Fakes and driver globals back to their state at load; the driver attached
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

// The working folder's file for a benchmark's own output.
std::string work_file(const char* name);

int main(int argc, char** argv);

}  // namespace bench

#define DROVA_BENCH_MAIN() \
  int main(int argc, char** argv) { return bench::main(argc, argv); }
