// The driver's own record of its pacing: every mandated pause (sleep_ms,
// clock.h) adds how long it ran past its deadline. The summary gives what a
// real machine makes of the pauses (count, mean, median, 99th percentile and
// maximum of the overshoot), so the figure can be read on any PC from the
// trace line the driver writes at close or from the host's report.
//
// Kept per loaded module in a fixed histogram (1 µs steps up to
// kPacingHistogramUs, longer ones in one last bucket; the maximum and the
// mean stay exact), so recording allocates nothing.
#pragma once

#include <cstdint>

namespace platform {

constexpr int64_t kPacingHistogramUs = 20000;

struct PauseSummary {
  uint32_t count = 0;
  double mean_ms = 0, median_ms = 0, p99_ms = 0, max_ms = 0;
};

void record_pause_overshoot(int64_t overshoot_us);
PauseSummary pause_summary();
void reset_pause_record();

}  // namespace platform
