// The benchmark programs' report and main function (bench_support.cpp).
//
// Report (--md=FILE): per benchmark the median CPU time per operation over
// the repetitions and the spread (smallest and largest), then
//   - for benchmarks that set the counter "lines": CPU time per line and its
//     ratio to the 50 ms line pause,
//   - for benchmarks that set the counter "allocations": heap allocations
//     per iteration (an exchange),
//   - for benchmarks named <operation>/entries:<n>: the cost at each size and
//     the ratio of 100,000 entries to 10,000 (where either is missing, of the
//     largest size up to 100,000 to the smallest; larger sizes are shown).
// --check makes the program fail when a ratio misses its target (scaling at
// most 1.5, the reference host's at most 1.2, cost per line below 1/10,000
// of the pause).
//
// Ratios compare medians. Run with --benchmark_enable_random_interleaving
// (./run bench does), the repetitions of all benchmarks are interleaved, so
// a slow spell of the machine falls on every size alike. Each ratio states
// its noise: the larger of the two medians' half-spreads (half the distance
// from the smallest to the largest repetition, relative to the median). A
// ratio whose distance to its limit is within that noise is marked so.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

constexpr double kLinePauseSeconds = 0.050;
constexpr double kScalingLimit = 1.5;
constexpr double kHostScalingLimit = 1.2;
constexpr double kLineCostLimit = 1.0 / 10000.0;

// The working folder's file for a benchmark's own output.
std::string work_file(const char* name);

int main(int argc, char** argv);

}  // namespace bench

#define DROVA_BENCH_MAIN() \
  int main(int argc, char** argv) { return bench::main(argc, argv); }
