// The reference host's cost per queued measurement, with 10, 1,000 and
// 100,000 measurements issued without waiting ("&measure ...") and then
// waited for together ("sync"). The host's program runner, request objects
// and JSON output are the real ones; the driver is a stand-in that takes
// each request, and the event loop a stand-in whose every pass delivers one
// completion (as one reply line would), so a figure is the host's own work
// per measurement: issuing it, waiting for it and reporting it. Output goes
// to the null device.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "bench_report.h"
#include "host/driver_api.h"
#include "host/host_runtime.h"
#include "host/program.h"
#include "host/runner.h"

namespace {

std::deque<CVLTinterface*> g_taken;  // requests the stand-in driver holds, oldest first

void take_measurement(CVLTinterface* request, double*, double*, CVLTtip_data*, double, double,
                      double, double, double) {
  g_taken.push_back(request);
}

// Each pass completes the oldest request the driver holds with a hit.
class CompletingLoop : public host::EventLoop {
 public:
  HostSocket open(const std::wstring&, const std::wstring&, int, std::string&) override {
    return 1;
  }
  bool pump(int) override {
    if (g_taken.empty()) return true;
    CVLTinterface* request = g_taken.front();
    g_taken.pop_front();
    double point[3] = {10.0, 20.0, 0.001}, vector[3] = {0.0, 0.0, 1.0};
    request->complete(point, vector, -9876.54, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -9876.54);
    return true;
  }
  bool connected() const override { return true; }
  void close_gracefully(int) override {}
};

// The checked program of text, without its "init": the program check asks
// for one before any request, and the stand-in driver has nothing to start.
host::Program checked_program(const std::string& text) {
  host::Program program;
  for (const std::string& problem : host::check_program(text, program))
    std::fprintf(stderr, "%s\n", problem.c_str());
  program.leave_out("init");
  return program;
}

host::Program queued_measurements(long count) {
  std::string text = "units mm\ntip T1 number 1 diameter 2.0\ninit\n";
  for (long i = 0; i < count; ++i)
    text += "&measure " + std::to_string(i % 200) + " 20 0 0 0 1 name p" + std::to_string(i) + "\n";
  text += "sync\n";
  return checked_program(text);
}

// Runs the program once an iteration against the stand-in driver and loop,
// output to the null device, and hands each run to check.
template <typename Check>
void run_each_iteration(benchmark::State& state, const host::Program& program, Check check) {
  host::Session& s = host::session();
  s.out.json = true;
  s.out.stream = std::fopen("/dev/null", "w");
  s.loop = std::make_unique<CompletingLoop>();
  host::driver().measure_point = take_measurement;
  for (auto _ : state) {
    host::Runner runner(host::RunOptions{});
    std::string error;
    if (!runner.run(program, error)) state.SkipWithError(error.c_str());
    check(runner);
    s.program.active_tip = nullptr;  // the runner's tips go with it
  }
  std::fclose(s.out.stream);
  s.out.stream = stdout;
}

void BM_Host_QueuedMeasurements(benchmark::State& state) {
  const long count = state.range(0);
  run_each_iteration(state, queued_measurements(count), [](host::Runner& runner) {
    benchmark::DoNotOptimize(runner.points().data());
  });
  // The report divides each repetition's time by this: CPU per measurement.
  state.counters["per_iteration"] = static_cast<double>(count);
}
// A repetition of 100,000 measurements is a single iteration of a quarter
// of a second at the usual minimum time, and one slow spell of the machine
// moves it by a tenth; a second per repetition gives each size several
// iterations, so the ratio's noise stays well inside its limit.
BENCHMARK(BM_Host_QueuedMeasurements)
    ->ArgName("entries")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->MinTime(1.0);

// The shape of bench/e2e/program_shapes.sh: rounds of four named
// measurements issued without waiting, a sync and a circle fitted on the
// round's points by their prefix. About `lines` lines.
std::string rounds_of_features(long lines) {
  std::string text = "units mm\ntip T1 number 1 diameter 2.0\ninit\n";
  for (long r = 1; r <= (lines - 3) / 6; ++r) {
    const std::string round = std::to_string(r);
    for (int k = 1; k <= 4; ++k)
      text += "&measure " + std::to_string(r % 200) + " " + std::to_string(10 * k) +
              " 0 0 0 1 name bore" + round + "-" + std::to_string(k) + "\n";
    text += "sync\nfeature f" + round + " circle bore" + round + "-*\n";
  }
  return text;
}

// The sizes of the program shapes: 1,000 to 1,000,000 lines.
void program_sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("entries")->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
  b->MinTime(0.5)->Unit(benchmark::kMillisecond);
}

// The program check of that shape: CPU per line.
void BM_Host_CheckFeaturePrefixes(benchmark::State& state) {
  const std::string text = rounds_of_features(state.range(0));
  size_t lines = 0;
  for (auto _ : state) {
    host::Program program;
    if (!host::check_program(text, program).empty()) state.SkipWithError("refused");
    lines = program.size();
  }
  state.counters["per_iteration"] = static_cast<double>(lines);
}
BENCHMARK(BM_Host_CheckFeaturePrefixes)->Apply(program_sizes);

// Running that shape: each sync waits for the round's four measurements
// (the stand-in loop completes one a pass), each feature looks up the
// round's points by their prefix. CPU per line.
void BM_Host_FeaturesOfQueuedMeasurements(benchmark::State& state) {
  const host::Program program = checked_program(rounds_of_features(state.range(0)));
  const size_t features = (program.size() - 2) / 6;
  run_each_iteration(state, program, [&](host::Runner& runner) {
    if (runner.features().size() != features) state.SkipWithError("features lost");
    benchmark::DoNotOptimize(runner.features().data());
  });
  state.counters["per_iteration"] = static_cast<double>(program.size());
}
BENCHMARK(BM_Host_FeaturesOfQueuedMeasurements)->Apply(program_sizes);

}  // namespace

DROVA_BENCH_MAIN()
