// pause-overshoot: how late a 50 ms pause ends on this machine, for the
// driver's own pause and the other ways of sleeping that its system offers
// (pause_candidates.h), measured by the same clock the driver uses.
//
//   pause-overshoot [ROUNDS] [PAUSE_MS]
//
// Each round makes one pause of every candidate, in an order that turns by
// one place each round, so that a slow spell of the machine falls on every
// candidate alike. Prints a Markdown table: per candidate the pauses, how
// late they ended (median, 99th percentile, maximum, mean; ms) and the
// thread's CPU time per pause (µs). The fake platform of the unit tests
// cannot show any of this: it is the real clock and the real scheduler.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pause_candidates.h"
#include "platform/clock.h"

namespace {

// The value that at least `share` of the sorted values do not exceed.
double share_point(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0.0;
  std::size_t rank =
      static_cast<std::size_t>(share * static_cast<double>(sorted.size()) + 0.999999);
  rank = std::max<std::size_t>(rank, 1);
  return sorted[std::min(rank, sorted.size()) - 1];
}

struct Measured {
  std::vector<double> late_us;
  int64_t cpu_ns = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const int pause_ms = argc > 2 ? std::atoi(argv[2]) : 50;
  if (rounds <= 0 || pause_ms <= 0) {
    std::fprintf(stderr, "usage: pause-overshoot [ROUNDS] [PAUSE_MS]\n");
    return 2;
  }
  const std::vector<PauseCandidate> candidates = pause_candidates();
  std::vector<Measured> measured(candidates.size());
  hold_pause_conditions();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const std::size_t c = (k + static_cast<std::size_t>(round)) % candidates.size();
      if (candidates[c].before) candidates[c].before();
      const int64_t cpu_before = thread_cpu_ns();
      const int64_t start = platform::now_us();
      candidates[c].pause(static_cast<uint32_t>(pause_ms));
      const int64_t end = platform::now_us();
      measured[c].cpu_ns += thread_cpu_ns() - cpu_before;
      measured[c].late_us.push_back(static_cast<double>(end - start - pause_ms * 1000LL));
      if (candidates[c].after) candidates[c].after();
    }
  }
  release_pause_conditions();
  std::printf(
      "| %d ms pause | pauses | late by, median ms | 99th percentile ms | max ms | mean ms | "
      "earliest "
      "ms | CPU µs per pause |\n|---|---:|---:|---:|---:|---:|---:|---:|\n",
      pause_ms);
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    std::vector<double> late = measured[c].late_us;
    std::sort(late.begin(), late.end());
    double mean = 0;
    for (double v : late) mean += v;
    mean /= static_cast<double>(late.size());
    std::printf(
        "| %s | %zu | %.3f | %.3f | %.3f | %.3f | %.3f | %.1f |\n", candidates[c].name, late.size(),
        share_point(late, 0.5) / 1000.0, share_point(late, 0.99) / 1000.0, late.back() / 1000.0,
        mean / 1000.0, late.front() / 1000.0,
        static_cast<double>(measured[c].cpu_ns) / 1000.0 / static_cast<double>(late.size()));
  }
  return 0;
}
