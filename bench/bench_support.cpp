// The benchmark programs' report: the reporter that writes the markdown
// figures and checks the ratios, and the main function. It needs no fakes,
// so a program that links the reference host's code uses it too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "bench_report.h"

namespace bench {

namespace {

// Google Benchmark gives a run's adjusted time in that benchmark's own unit, so samples are
// brought to nanoseconds before they are compared: 2.5 in kMicrosecond becomes 2500.
double to_ns(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return value;
    case benchmark::kMicrosecond:
      return value * 1e3;
    case benchmark::kMillisecond:
      return value * 1e6;
    case benchmark::kSecond:
      return value * 1e9;
  }
  return value;
}

// One repetition of one benchmark. The time is per operation, while lines and allocations stay per
// iteration.
struct Sample {
  double cpu_ns;
  double lines;        // lines per iteration, 0 when not a dialogue benchmark
  double allocations;  // heap allocations per iteration, -1 when not counted
};

// The repetitions of one benchmark condensed by summarise. With low 90, high 110 and median 100
// the noise is 20 / 2 / 100 = 0.1; a median of zero gives 0 instead of a division by zero.
struct Figure {
  double median = 0, low = 0, high = 0;
  double lines = 0;
  double allocations = -1;
  int runs = 0;
  // Half the spread of the repetitions, relative to the median.
  double noise() const { return median > 0 ? (high - low) / 2.0 / median : 0.0; }
};

// Takes the samples by value, so sorting leaves the reporter's own list alone. The list must not
// be empty, because front and back are read unchecked; ReportRuns keeps to this by adding a key to
// order_ only together with its first sample.
Figure summarise(std::vector<Sample> samples) {
  Figure f;
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.cpu_ns < b.cpu_ns; });
  const std::size_t n = samples.size();
  f.runs = static_cast<int>(n);
  f.low = samples.front().cpu_ns;
  f.high = samples.back().cpu_ns;
  // An even count has no middle element: of four samples, those at index 1 and 2 are averaged.
  f.median = n % 2 == 1 ? samples[n / 2].cpu_ns
                        : (samples[n / 2 - 1].cpu_ns + samples[n / 2].cpu_ns) / 2.0;
  // After the sort these two come from the fastest repetition; they are neither averaged nor a
  // median.
  f.lines = samples.front().lines;
  f.allocations = samples.front().allocations;
  return f;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Nanoseconds with three significant digits or more.
std::string ns_text(double ns) { return fixed(ns, ns < 10 ? 2 : ns < 100 ? 1 : 0); }

// Names compared with their digit runs as numbers ("entries:1000" after
// "entries:10", before "entries:100000").
bool natural_less(const std::string& a, const std::string& b) {
  // i and j advance separately, since equal numbers may be written with different lengths ("007"
  // and "7").
  std::size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Whole runs are compared by value, so 9 sorts before 10 although '9' is the larger
      // character. std::stoull throws on a run too large for unsigned long long.
      const unsigned long long x = std::stoull(a.substr(i, ei - i));
      const unsigned long long y = std::stoull(b.substr(j, ej - j));
      if (x != y) return x < y;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One name has ended with no difference found, so the one with nothing left comes first. Equal
  // names give 0 < 0, false, as std::sort requires of its comparison.
  return a.size() - i < b.size() - j;
}

// Gathers samples while the benchmarks run and evaluates them only in Finalize, when all
// repetitions are in. Both overrides call the base class first, which keeps the usual console
// output.
class Reporter : public benchmark::ConsoleReporter {
 public:
  Reporter(std::string md_path, bool check) : md_path_(std::move(md_path)), check_(check) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The library also reports aggregates (mean, median, standard deviation) as runs; taken as
      // samples they would distort the median and the run count.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // The key leaves out the name's other parts, such as a fixed iteration count, so repetitions
      // of the same function and arguments meet under one key, for example "BM_Dispatch/family:0".
      std::string key = run.run_name.function_name;
      if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
      // This test has to come before samples_[key] below, which creates the entry; afterwards the
      // key would never be new.
      if (samples_.find(key) == samples_.end()) order_.push_back(key);
      auto counter = [&](const char* name, double otherwise) {
        auto it = run.counters.find(name);
        return it == run.counters.end() ? otherwise : static_cast<double>(it->second.value);
      };
      // A benchmark whose iteration does several operations says how many.
      const double per_iteration = counter("per_iteration", 1.0);
      // Only the time is divided: 1000 ns with per_iteration 4 is stored as 250 ns.
      samples_[key].push_back(Sample{to_ns(run.GetAdjustedCPUTime(), run.time_unit) / per_iteration,
                                     counter("lines", 0.0), counter("allocations", -1.0)});
    }
  }

  void Finalize() override {
    benchmark::ConsoleReporter::Finalize();
    // Interleaved repetitions arrive in random order; the report lists the
    // benchmarks by name, sizes in numeric order.
    std::sort(order_.begin(), order_.end(), natural_less);
    // The tables are built even without --md, because write_line_costs and write_scaling also
    // record the verdicts printed below.
    std::ostringstream md;
    write_figures(md);
    write_line_costs(md);
    write_allocations(md);
    write_scaling(md);
    std::fputs(verdicts_.c_str(), stdout);
    if (!md_path_.empty()) {
      std::ofstream out(md_path_);
      out << md.str();
      // A file that could not be opened shows up here too, since its stream is already in a failed
      // state. This fails the program even without --check.
      if (!out) {
        std::fprintf(stderr, "could not write %s\n", md_path_.c_str());
        failed_ = true;
      }
    }
  }

  bool failed() const { return failed_; }

 private:
  void write_figures(std::ostringstream& md) {
    md << "| benchmark | median CPU ns/op | spread (min – max) | runs |\n"
       << "|---|---:|---:|---:|\n";
    for (const std::string& key : order_) {
      const Figure f = summarise(samples_[key]);
      md << "| `" << key << "` | " << ns_text(f.median) << " | " << ns_text(f.low) << " – "
         << ns_text(f.high) << " | " << f.runs << " |\n";
    }
    md << "\n";
  }

  void write_line_costs(std::ostringstream& md) {
    bool any = false;
    for (const std::string& key : order_) {
      const Figure f = summarise(samples_[key]);
      // Zero is the default of a benchmark that sets no "lines" counter; skipping it also keeps
      // the divisions below defined.
      if (f.lines <= 0) continue;
      if (!any) {
        md << "| dialogue | lines/iteration | median CPU µs/line | spread µs/line | "
              "÷ 50 ms pause | target < 1/10,000 |\n"
           << "|---|---:|---:|---:|---:|---|\n";
        any = true;
      }
      // 8000 ns for 2 lines is 4 µs per line; divided by 50 ms that is 0.00008, or 1/12,500, which
      // meets the target. The limit itself lies at 5 µs per line.
      const double per_line_s = f.median / f.lines * 1e-9;
      const double ratio = per_line_s / kLinePauseSeconds;
      const bool ok = ratio < kLineCostLimit;
      // With the debug file on, every protocol line costs several trace
      // lines; after a real pause, the same work runs with the caches and
      // address translations a 50 ms sleep leaves. Both figures are shown;
      // the target is the driver's own work.
      const bool traced = key.find("/trace:1") != std::string::npos;
      const bool after_pause = key.find("/after_pause:1") != std::string::npos;
      const bool informational = traced || after_pause;
      md << "| `" << key << "` | " << fixed(f.lines, 0) << " | " << fixed(per_line_s * 1e6, 3)
         << " | " << fixed(f.low / f.lines * 1e-3, 3) << " – " << fixed(f.high / f.lines * 1e-3, 3)
         << " | 1/" << fixed(1.0 / ratio, 0) << " | "
         << (ok            ? "met"
             : traced      ? "missed (trace on, not a target)"
             : after_pause ? "missed (after a real pause, not a target)"
                           : "**missed**")
         << " |\n";
      verdict(ok, informational,
              "cost per line " + key + ": 1/" + fixed(1.0 / ratio, 0) + " of the pause");
    }
    if (any) md << "\n";
  }

  void write_allocations(std::ostringstream& md) {
    bool any = false;
    for (const std::string& key : order_) {
      const Figure f = summarise(samples_[key]);
      // The default is -1 rather than 0, so a benchmark that counted and found no allocations
      // still gets its row.
      if (f.allocations < 0) continue;
      if (!any) {
        md << "| exchange | heap allocations per exchange | per line |\n|---|---:|---:|\n";
        any = true;
      }
      md << "| `" << key << "` | " << fixed(f.allocations, 1) << " | "
         << (f.lines > 0 ? fixed(f.allocations / f.lines, 1) : std::string("–")) << " |\n";
    }
    if (any) md << "\n";
  }

  void write_scaling(std::ostringstream& md) {
    // operation -> entries -> figure, in the order the operations ran.
    std::vector<std::string> ops;
    // The inner map is ordered by size, which the choice of top and base below depends on.
    std::map<std::string, std::map<long, Figure>> table;
    for (const std::string& key : order_) {
      const std::string::size_type at = key.find("/entries:");
      if (at == std::string::npos) continue;
      const std::string op = key.substr(0, at);
      if (table.find(op) == table.end()) ops.push_back(op);
      // "/entries:" is nine characters long, so "BM_X/entries:10000" gives the operation "BM_X"
      // and the size 10000.
      table[op][std::stol(key.substr(at + 9))] = summarise(samples_[key]);
    }
    if (ops.empty()) return;
    // The union of the sizes of all operations; an operation not measured at one of them shows a
    // dash there.
    std::set<long> columns;
    for (const auto& op : table)
      for (const auto& size : op.second) columns.insert(size.first);
    md << "| operation |";
    for (long n : columns) md << " " << count_text(n) << " entries |";
    md << " ratio | noise ± | target |\n|---|";
    for (size_t i = 0; i < columns.size(); ++i) md << "---:|";
    md << "---:|---:|---|\n";
    for (const std::string& op : ops) {
      const std::map<long, Figure>& sizes = table[op];
      md << "| `" << op << "` |";
      for (long n : columns) {
        auto it = sizes.find(n);
        md << " " << (it == sizes.end() ? std::string("–") : ns_text(it->second.median) + " ns")
           << " |";
      }
      // 100,000 entries against 10,000 where both were measured, else the
      // largest size up to 100,000 against the smallest; larger sizes are
      // shown only.
      auto top = sizes.upper_bound(100000);
      // upper_bound finds the first size above 100,000, so one step back is the largest size
      // within it. If every size is above, the step is taken from the end and gives the largest of
      // all.
      top = std::prev(top == sizes.begin() ? sizes.end() : top);
      auto base = sizes.find(10000);
      // With sizes 1,000 and 10,000 the top is already 10,000, so the base falls back to 1,000. A
      // single size is compared with itself.
      if (base == sizes.end() || base == top) base = sizes.begin();
      const Figure& small = base->second;
      const Figure& large = top->second;
      const double ratio = large.median / small.median;
      // The reference host is held to a tighter limit than the driver's lists.
      const double limit = op.rfind("BM_Host_", 0) == 0 ? kHostScalingLimit : kScalingLimit;
      // The noise is relative, so it is scaled to the ratio: 0.05 at a ratio of 1.4 is 0.07. A
      // limit of 1.5 is then 0.1 away, outside the noise.
      const double noise = std::max(small.noise(), large.noise()) * ratio;
      const bool ok = ratio <= limit;
      // Adds a remark on either side of the limit but does not change the verdict.
      const bool close = std::fabs(limit - ratio) <= noise;
      md << " " << count_text(top->first) << " ÷ " << count_text(base->first) << ": "
         << fixed(ratio, 2) << " | " << fixed(noise, 2) << " | ≤ " << fixed(limit, 1) << " "
         << (ok ? "met" : "**missed**") << (close ? " (within the noise)" : "") << " |\n";
      verdict(ok, false,
              "scaling " + op + ": " + fixed(ratio, 2) + " x (noise ± " + fixed(noise, 2) +
                  ", limit " + fixed(limit, 1) + ") from " + std::to_string(base->first) + " to " +
                  std::to_string(top->first) + " entries" +
                  (close ? ", within the noise of the limit" : ""));
    }
    md << "\n";
  }

  // 100000 as "100,000".
  static std::string count_text(long n) {
    std::string digits = std::to_string(n), text;
    for (size_t i = 0; i < digits.size(); ++i) {
      // A comma goes in where the digits still to come are a multiple of three: in "1000" before
      // index 1. The test on i prevents a leading comma.
      if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
      text += digits[i];
    }
    return text;
  }

  // An informational figure is shown with the verdicts but fails no check.
  void verdict(bool ok, bool informational, const std::string& text) {
    verdicts_ += (ok ? "met:    " : informational ? "shown:  " : "MISSED: ") + text + "\n";
    // Without --check a miss is still printed as MISSED, but the exit code is unaffected.
    if (!ok && !informational && check_) failed_ = true;
  }

  std::string md_path_;
  bool check_;
  bool failed_ = false;
  std::string verdicts_;
  // Holds the same keys as samples_, each once, in order of arrival until Finalize sorts them.
  std::vector<std::string> order_;
  std::map<std::string, std::vector<Sample>> samples_;
};

}  // namespace

std::string work_file(const char* name) {
  return (std::filesystem::current_path() / name).string();
}

int main(int argc, char** argv) {
  std::string md_path;
  bool check = false;
  // Holds the program name and whatever is not an option of this report; the pointers still refer
  // to argv's strings.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--md=", 5) == 0)
      md_path = argv[i] + 5;
    else if (std::strcmp(argv[i], "--check") == 0)
      check = true;
    else
      args.push_back(argv[i]);
  }
  // Taken before the closing null pointer is added, so that, as with argc, the terminator is not
  // counted.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  // Initialize removes the flags it knows and lowers count, so anything left after the program
  // name is an unknown argument.
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  Reporter reporter(md_path, check);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // RunSpecifiedBenchmarks has called Finalize by now, so the result is settled. Exit code 1 means
  // a missed target under --check or an unwritten report, 2 a bad argument.
  return reporter.failed() ? 1 : 0;
}

}  // namespace bench
