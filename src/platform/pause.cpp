// The mandated pause on every platform (clock.h) and the pacing record
// (pacing.h). A pause is a deadline taken from the high-resolution clock
// when it starts; the backend's sleep may wake before it (a coarse system
// tick, a signal), so the pause sleeps again until the deadline has passed.
#include <algorithm>
#include <array>

#include "platform/clock.h"
#include "platform/pacing.h"

namespace platform {
namespace {

struct PacingRecord {
  std::array<uint32_t, kPacingHistogramUs + 1> histogram{};  // last: >= kPacingHistogramUs
  uint32_t count = 0;
  int64_t total_us = 0;
  int64_t max_us = 0;
};

PacingRecord& record() {
  static PacingRecord r;
  return r;
}

// The smallest overshoot (µs) that at least rank of the recorded pauses
// (1-based, ascending) do not exceed.
int64_t value_at_rank(const PacingRecord& r, uint32_t rank) {
  uint32_t seen = 0;
  for (int64_t us = 0; us <= kPacingHistogramUs; ++us) {
    seen += r.histogram[static_cast<size_t>(us)];
    if (seen >= rank) return us == kPacingHistogramUs ? r.max_us : us;
  }
  return r.max_us;
}

}  // namespace

void sleep_ms(uint32_t ms) {
  const int64_t deadline = now_us() + static_cast<int64_t>(ms) * 1000;
  int64_t now = now_us();
  while (now < deadline) {
    sleep_until_us(deadline);
    now = now_us();
  }
  record_pause_overshoot(now - deadline);
}

void record_pause_overshoot(int64_t overshoot_us) {
  PacingRecord& r = record();
  const int64_t us = std::max<int64_t>(overshoot_us, 0);
  ++r.histogram[static_cast<size_t>(std::min(us, kPacingHistogramUs))];
  ++r.count;
  r.total_us += us;
  r.max_us = std::max(r.max_us, us);
}

PauseSummary pause_summary() {
  const PacingRecord& r = record();
  PauseSummary s;
  s.count = r.count;
  if (r.count == 0) return s;
  s.mean_ms = static_cast<double>(r.total_us) / r.count / 1000.0;
  s.median_ms = static_cast<double>(value_at_rank(r, (r.count + 1) / 2)) / 1000.0;
  // The 99th percentile: the value that 99 % of the pauses do not exceed.
  const uint32_t p99_rank = static_cast<uint32_t>((static_cast<uint64_t>(r.count) * 99 + 99) / 100);
  s.p99_ms = static_cast<double>(value_at_rank(r, p99_rank)) / 1000.0;
  s.max_ms = static_cast<double>(r.max_us) / 1000.0;
  return s;
}

void reset_pause_record() {
  PacingRecord& r = record();
  // No bucket above the longest overshoot holds a count: clearing only up
  // to it keeps a reset with few or no pauses cheap (a fresh fake clock in
  // every test and fuzz input resets the record).
  const size_t used = static_cast<size_t>(std::min(r.max_us, kPacingHistogramUs)) + 1;
  std::fill_n(r.histogram.begin(), used, 0u);
  r.count = 0;
  r.total_us = 0;
  r.max_us = 0;
}

}  // namespace platform
