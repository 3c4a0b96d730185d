// The controller dialogue, one step at a time: a reply line of each family
// through HandleCommNotification (framing, trace, cleaning, dispatch and the
// queue's continuation) and through dispatch_reply alone, the queue writing a
// line, queuing a line, the pending-operation list, and the cost per line of
// whole exchanges (lines written plus lines received, trace off and trace to
// the debug file, and trace off after real 50 ms sleeps).
//
// Every benchmark starts from a freshly reset driver, and each iteration
// leaves the driver in the state it found it in (a pending request and its
// move tag are put back before the reply that takes them), so the figures do
// not drift with the iteration count.
#include <chrono>
#include <string>
#include <thread>

#include "allocation_count.h"
#include "bench_support.h"
#include "drova/exports.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "probe/calibration_data.h"
#include "replies/reply_dispatcher.h"
#include "requests/conversions.h"
#include "state/driver_state.h"
#include "wps/wp_list.h"

namespace {

void trim_request(FakeRequest& request) {
  if (request.completions.size() > 4096) request.completions.clear();
}

// The request waits for the answer to its own line, as its export leaves
// it: the request recorded, the line queued and written. Only the answer to
// the awaited line completes a request, so the step of a completing reply
// includes queuing its line (timing it apart would cost more than the step).
void await_answer(FakeRequest& request, const wchar_t* line, int tag) {
  AddPending(&request, nullptr, L" awaited");
  if (tag != 0) AddMoveTag(tag);
  AddStringList(line, 1);
}

// ---- reply families ----------------------------------------------------------

// A confirmed tagged move: the request and its tag go into the lists and its
// line is written, the controller's "MZSY6nn" takes them out and completes
// the request.
void BM_Reply_MoveConfirmation(benchmark::State& state) {
  bench::reset_world();
  FakeRequest request;
  for (auto _ : state) {
    await_answer(request, L"MZX10.000000Y20.000000Z30.000000P5T612\r\n", 612);
    bench::controller_says("MZSY612\r\n");
    trim_request(request);
    bench::trim_records();
  }
  if (drv().requests.call_back_count != 0 || !drv().requests.move_tags.empty())
    state.SkipWithError("tag not taken");
}
BENCHMARK(BM_Reply_MoveConfirmation);

// A measured hit that answers its written line and completes the oldest
// pending request.
void BM_Reply_MeasuredHit(benchmark::State& state) {
  bench::reset_world();
  FakeRequest request;
  for (auto _ : state) {
    await_answer(request, L"MMX10.000000Y20.000000Z30.000000\r\n", 0);
    bench::controller_says("MMX10.125Y-20.5Z300.75U0V0W1R2\r\n");
    trim_request(request);
    bench::trim_records();
  }
  if (drv().requests.call_back_count != 0) state.SkipWithError("hit not taken");
}
BENCHMARK(BM_Reply_MeasuredHit);

// A position report while nothing is pending: readouts and the host
// machine's position are updated.
void BM_Reply_Position(benchmark::State& state) {
  bench::reset_world();
  for (auto _ : state) {
    bench::controller_says("PGX10.125Y-20.5Z300.75\r\n");
    bench::trim_records();
  }
}
BENCHMARK(BM_Reply_Position);

// Head angles that alternate, so both are taken over every time.
void BM_Reply_HeadAngles(benchmark::State& state) {
  bench::reset_world();
  bool flip = false;
  for (auto _ : state) {
    bench::controller_says(flip ? "PQA-45B-90\r\n" : "PQA45B90\r\n");
    flip = !flip;
    bench::trim_records();
  }
}
BENCHMARK(BM_Reply_HeadAngles);

// A tip-data line of the list that follows "TSD".
void BM_Reply_TipData(benchmark::State& state) {
  bench::reset_world();
  for (auto _ : state) {
    bench::controller_says("TDN3D2.0005X0.25Y-1.5Z-150.125A45B90Pprobe3\r\n");
    drv().probe.tip_data_list.pop_back();  // keep the list at its size
    bench::trim_records();
  }
}
BENCHMARK(BM_Reply_TipData);

// A name line of the work-piece system list.
void BM_Reply_ListLine(benchmark::State& state) {
  bench::reset_world();
  bench::controller_says("ListWPSystems:ALPHA\r\n");
  for (auto _ : state) {
    bench::controller_says("BORE_PLATE_17\r\n");
    drv().wps.wp_system_names.pop_back();
    bench::trim_records();
  }
  if (!drv().wps.wp_list_receiving) state.SkipWithError("list ended");
}
BENCHMARK(BM_Reply_ListLine);

// The same families through dispatch_reply alone (no framing, no trace of
// the received line); the move confirmation and the hit with their lines
// queued first.
void BM_Dispatch(benchmark::State& state) {
  bench::reset_world();
  FakeRequest request;
  const int family = static_cast<int>(state.range(0));
  const std::wstring lines[] = {L"MZSY612",
                                L"MMX10.125Y-20.5Z300.75U0V0W1R2",
                                L"PGX10.125Y-20.5Z300.75",
                                L"PQA45B90",
                                L"TDN3D2.0005X0.25Y-1.5Z-150.125A45B90Pprobe3",
                                L"BORE_PLATE_17"};
  const std::wstring& line = lines[family];
  if (family == 5) AddToWPList(L"ListWPSystems:ALPHA");
  for (auto _ : state) {
    if (family == 0) await_answer(request, L"MZX10.000000Y20.000000Z30.000000P5T612\r\n", 612);
    if (family == 1) await_answer(request, L"MMX10.000000Y20.000000Z30.000000\r\n", 0);
    dispatch_reply(line, line);
    if (family == 4) drv().probe.tip_data_list.pop_back();
    if (family == 5) drv().wps.wp_system_names.pop_back();
    trim_request(request);
    bench::trim_records();
  }
  if (drv().requests.call_back_count != 0) state.SkipWithError("request not taken");
}
BENCHMARK(BM_Dispatch)
    ->ArgName("family")
    ->Arg(0)   // move confirmation
    ->Arg(1)   // measured hit
    ->Arg(2)   // position
    ->Arg(3)   // head angles
    ->Arg(4)   // tip data
    ->Arg(5);  // list line

// ---- the command queue and the pending list ---------------------------------

// SendNext takes one "WriteComm:" entry, pauses (virtually) and writes it.
void BM_SendNext_WritesLine(benchmark::State& state) {
  bench::reset_world();
  const std::wstring entry = L"WriteComm:MZX10.125000Y-20.500000Z300.750000P5T612\r\n";
  for (auto _ : state) {
    drv().link.strlist.push_back(entry);
    SendNext(false);
    bench::trim_records();
  }
  if (!drv().link.strlist.empty()) state.SkipWithError("queue not emptied");
}
BENCHMARK(BM_SendNext_WritesLine);

// AddStringList with an idle queue: queued, written at once, and the
// "WaitResponse:" entry left holding (taken away again for the next round).
void BM_AddStringList(benchmark::State& state) {
  bench::reset_world();
  const std::wstring line = L"MS50.000000\r\n";
  for (auto _ : state) {
    AddStringList(line, 1);
    drv().link.strlist.pop_front();
    bench::trim_records();
  }
  if (!drv().link.strlist.empty()) state.SkipWithError("queue not emptied");
}
BENCHMARK(BM_AddStringList);

void BM_AddTakePending(benchmark::State& state) {
  bench::reset_world();
  FakeRequest request;
  for (auto _ : state) {
    AddPending(&request, nullptr, L" pending");
    benchmark::DoNotOptimize(TakePending(L" taken"));
  }
  if (drv().requests.call_back_count != 0) state.SkipWithError("list not emptied");
}
BENCHMARK(BM_AddTakePending);

// ---- cost per line -----------------------------------------------------------

// Runs a dialogue, one request and its answer per iteration, and records
// how many lines crossed the socket per iteration (written lines are counted
// from the fake socket, received ones are known). With `after_pause` the
// iteration sleeps 50 ms for real before the request and before the answer,
// outside the timing, as the driver's own pauses do between the lines of a
// real dialogue: what is timed then runs with the caches and address
// translations that a 50 ms sleep leaves, not the warm ones of a tight loop.
template <typename Request, typename Answer, typename Prepare>
void run_dialogue(benchmark::State& state, Request request, Answer answer, Prepare prepare) {
  const bool trace = state.range(0) != 0;
  const bool after_pause = state.range(1) != 0;
  bench::reset_world();
  prepare();
  if (trace) bench::trace_to_file(true);
  FakePlatform& platform = fake_platform();
  auto real_pause = [&] {
    if (!after_pause) return;
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(kLinePauseMs));
    state.ResumeTiming();
  };
  long long written = 0;
  long long steps = 0;
  const std::size_t allocations_before = bench::allocations_so_far();
  for (auto _ : state) {
    const std::size_t before = platform.written.size();
    real_pause();
    request();
    real_pause();
    answer();
    // Count "\r\n" endings in what this step added.
    const std::string& bytes = platform.written;
    for (std::size_t at = bytes.find("\r\n", before); at != std::string::npos;
         at = bytes.find("\r\n", at + 2))
      ++written;
    ++steps;
    bench::trim_records();
  }
  if (trace) bench::trace_to_file(false);
  // Each exchange must end where it began: a request whose answer no longer
  // releases its wait would leave the queue growing, and time nothing real.
  if (!drv().link.strlist.empty()) state.SkipWithError("the queue did not return to idle");
  // The fakes' own records add a few allocations, amortised: they grow
  // until trim_records empties them.
  if (steps > 0) {
    state.counters["lines"] = static_cast<double>(written + steps) / static_cast<double>(steps);
    state.counters["allocations"] =
        static_cast<double>(bench::allocations_so_far() - allocations_before) /
        static_cast<double>(steps);
  }
}

// The variants: trace off and on, in a tight loop; trace off after real
// pauses (a few dozen iterations: each costs 100 ms of sleep).
void line_cost_variants(benchmark::internal::Benchmark* b) {
  b->ArgNames({"trace", "after_pause"});
  b->Args({0, 0});
  b->Args({1, 0});
}
void line_cost_after_pause(benchmark::internal::Benchmark* b) {
  b->ArgNames({"trace", "after_pause"});
  b->Args({0, 1});
  b->Iterations(30);
}

// A command line with the answer it waits for: one line out, one line in.
void BM_LineCost_CommandAndAnswer(benchmark::State& state) {
  const std::wstring line = L"MS50.000000\r\n";
  run_dialogue(
      state, [&] { AddStringList(line, 1); }, [] { bench::controller_says("MS\r\n"); }, [] {});
}
BENCHMARK(BM_LineCost_CommandAndAnswer)->Apply(line_cost_variants);
BENCHMARK(BM_LineCost_CommandAndAnswer)->Apply(line_cost_after_pause);

// A tagged absolute move requested by the host and confirmed by the
// controller (speed unchanged after the first move, so one line out).
void BM_LineCost_TaggedMove(benchmark::State& state) {
  FakeRequest request;
  double target[3] = {10.0, 20.0, 30.0};
  char reply[32];
  run_dialogue(
      state,
      [&] {
        target[0] = target[0] > 400.0 ? 10.0 : target[0] + 0.5;
        driver_move_absolute(&request, target, nullptr, 50.0);
      },
      [&] {
        // The tag the move was given is the newest in the array.
        const int tag = drv().requests.move_tags.empty() ? 600 : drv().requests.move_tags.back();
        std::snprintf(reply, sizeof reply, "MZSY%d\r\n", tag);
        bench::controller_says(reply);
        trim_request(request);
      },
      [&] {
        // The first move opens the motion block and sets the speed; every
        // move after it is the move line and its confirmation alone.
        driver_move_absolute(&request, target, nullptr, 50.0);
        bench::controller_says("CS\r\n");
        bench::controller_says("MS\r\n");
        std::snprintf(reply, sizeof reply, "MZSY%d\r\n", drv().requests.move_tags.back());
        bench::controller_says(reply);
      });
}
BENCHMARK(BM_LineCost_TaggedMove)->Apply(line_cost_variants);
BENCHMARK(BM_LineCost_TaggedMove)->Apply(line_cost_after_pause);

}  // namespace

DROVA_BENCH_MAIN()
