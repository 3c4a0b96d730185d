// Per-line operations with 10, 1,000 and 100,000 entries already in the list
// the operation works on: the command queue, the pending-operation list, the
// move tags, the tip-data list and the work-piece names. Each iteration adds
// what it takes away, so the list keeps its size; the cost per operation
// must not grow with it (the report compares 100,000 with 10 entries).
//
// The lists are filled the way a long part program fills them: requests
// queued faster than the controller answers, answers taking the oldest.
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "drova/exports.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "probe/calibration_data.h"
#include "state/driver_state.h"
#include "wps/wp_list.h"

namespace {

void trim_request(FakeRequest& request) {
  if (request.completions.size() > 4096) request.completions.clear();
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("entries")->Arg(10)->Arg(1000)->Arg(100000);
}

// The queue holds n entries headed by a "WaitResponse:"; the controller's
// answer releases it, the next line is written and the queue holds again.
// A new command with its wait goes in at the back, so the size stays.
void BM_Queue_AnswerReleasesNextLine(benchmark::State& state) {
  bench::reset_world();
  const long n = state.range(0);
  for (long i = 0; i < n; ++i)
    drv().link.strlist.push_back(i % 2 == 0 ? L"WaitResponse:" : L"WriteComm:MS50.000000\r\n");
  const std::wstring line = L"MS50.000000\r\n";
  for (auto _ : state) {
    AddStringList(line, 1);
    bench::controller_says("MS\r\n");
    bench::trim_records();
  }
  if (drv().link.strlist.size() < static_cast<std::size_t>(n) - 2 ||
      drv().link.strlist.size() > static_cast<std::size_t>(n) + 2)
    state.SkipWithError("queue size drifted");
}
BENCHMARK(BM_Queue_AnswerReleasesNextLine)->Apply(sizes);

// SendNext writing the head line while n entries wait behind it.
void BM_Queue_SendNextWritesLine(benchmark::State& state) {
  bench::reset_world();
  const long n = state.range(0);
  drv().link.strlist.push_back(L"WriteComm:MS50.000000\r\n");
  for (long i = 0; i < n; ++i) drv().link.strlist.push_back(L"WaitResponse:");
  for (auto _ : state) {
    SendNext(false);  // writes the head line, holds at the next wait
    drv().link.strlist.pop_front();
    drv().link.strlist.push_back(L"WaitResponse:");
    drv().link.strlist.push_front(L"WriteComm:MS50.000000\r\n");
    bench::trim_records();
  }
}
BENCHMARK(BM_Queue_SendNextWritesLine)->Apply(sizes);

// A measured hit takes the oldest of n pending requests; a new one is added.
void BM_Pending_HitTakesOldest(benchmark::State& state) {
  bench::reset_world();
  FakeRequest request;
  const long n = state.range(0);
  for (long i = 0; i < n; ++i) AddPending(&request, nullptr, L" queued");
  for (auto _ : state) {
    AddPending(&request, nullptr, L" hit");
    bench::controller_says("MMX10.125Y-20.5Z300.75U0V0W1R2\r\n");
    trim_request(request);
    bench::trim_records();
  }
  if (drv().requests.call_back_count != n) state.SkipWithError("pending list size drifted");
}
BENCHMARK(BM_Pending_HitTakesOldest)->Apply(sizes);

void BM_Pending_AddTake(benchmark::State& state) {
  bench::reset_world();
  FakeRequest request;
  const long n = state.range(0);
  for (long i = 0; i < n; ++i) AddPending(&request, nullptr, L" queued");
  for (auto _ : state) {
    AddPending(&request, nullptr, L" add");
    benchmark::DoNotOptimize(TakePending(L" take"));
  }
  if (drv().requests.call_back_count != n) state.SkipWithError("pending list size drifted");
}
BENCHMARK(BM_Pending_AddTake)->Apply(sizes);

// A position report while n requests are pending.
void BM_Pending_PositionReport(benchmark::State& state) {
  bench::reset_world();
  FakeRequest request;
  const long n = state.range(0);
  for (long i = 0; i < n; ++i) AddPending(&request, nullptr, L" queued");
  for (auto _ : state) {
    bench::controller_says("PGX10.125Y-20.5Z300.75\r\n");
    bench::trim_records();
  }
}
BENCHMARK(BM_Pending_PositionReport)->Apply(sizes);

// n tagged moves outstanding; the controller confirms the oldest (its tag is
// the first in the array; tags repeat every 100 moves, the oldest match is
// the one meant) and a new move is added.
void BM_MoveTags_ConfirmOldest(benchmark::State& state) {
  bench::reset_world();
  FakeRequest request;
  const long n = state.range(0);
  int next = 0;
  for (long i = 0; i < n; ++i) {
    AddPending(&request, nullptr, L" move");
    AddMoveTag(600 + next);
    next = (next + 1) % 100;
  }
  char reply[32];
  for (auto _ : state) {
    AddPending(&request, nullptr, L" move");
    AddMoveTag(600 + next);
    next = (next + 1) % 100;
    std::snprintf(reply, sizeof reply, "MZSY%d\r\n", drv().requests.move_tags.front());
    bench::controller_says(reply);
    trim_request(request);
    bench::trim_records();
  }
  if (static_cast<long>(drv().requests.move_tags.size()) != n ||
      drv().requests.call_back_count != n)
    state.SkipWithError("move tags drifted");
}
BENCHMARK(BM_MoveTags_ConfirmOldest)->Apply(sizes);

// A tip-data line after n records.
void BM_TipData_LineAppends(benchmark::State& state) {
  bench::reset_world();
  const long n = state.range(0);
  bench::controller_says("TSD\r\n");
  for (long i = 0; i < n; ++i) bench::controller_says("TDN1D2.0X0Y0Z-150A0B0Pfill\r\n");
  bench::trim_records();
  for (auto _ : state) {
    bench::controller_says("TDN3D2.0005X0.25Y-1.5Z-150.125A45B90Pprobe3\r\n");
    drv().probe.tip_data_list.pop_back();
    bench::trim_records();
  }
  if (static_cast<long>(drv().probe.tip_data_list.size()) != n)
    state.SkipWithError("tip list drifted");
}
BENCHMARK(BM_TipData_LineAppends)->Apply(sizes);

void fill_names(long n) {
  bench::controller_says("ListWPSystems:ALPHA\r\n");
  for (long i = 1; i < n; ++i) bench::controller_says("SYSTEM_NAME\r\n");
  bench::trim_records();
}

// A name line of the work-piece list after n names.
void BM_WpNames_ListLineAppends(benchmark::State& state) {
  bench::reset_world();
  const long n = state.range(0);
  fill_names(n);
  for (auto _ : state) {
    bench::controller_says("BORE_PLATE_17\r\n");
    drv().wps.wp_system_names.pop_back();
    bench::trim_records();
  }
  if (static_cast<long>(drv().wps.wp_system_names.size()) != n)
    state.SkipWithError("names drifted");
}
BENCHMARK(BM_WpNames_ListLineAppends)->Apply(sizes);

// The host reads the n names one by one (custom command 151), starting over
// with 150 at the end of the list, as its name dialog does.
void BM_WpNames_NextNameCommand(benchmark::State& state) {
  bench::reset_world();
  const long n = state.range(0);
  fill_names(n);
  bench::controller_says("TE\r\n");
  int32_t* out_ints = nullptr;
  double* out_doubles = nullptr;
  int out_int_count = 0, out_double_count = 0;
  long left = 0;
  for (auto _ : state) {
    const int command = left == 0 ? 150 : 151;
    left = left == 0 ? n : left - 1;
    driver_execute_custom_command(command, nullptr, 0, nullptr, 0, &out_ints, out_int_count,
                                  &out_doubles, out_double_count);
    delete[] out_ints;
    out_ints = nullptr;
  }
}
BENCHMARK(BM_WpNames_NextNameCommand)->Apply(sizes);

}  // namespace

DROVA_BENCH_MAIN()
