// What the dialogue leans on: the coordinate conversions, one trace line to
// the debug file (buffered, and closed and reopened after every line as
// flush-after-write does), loading and saving the whole settings table
// through the registry library (in memory), and the custom commands the
// host's work-piece dialog runs.
#include <string>

#include "bench_support.h"
#include "config/settings_store.h"
#include "config/settings_table.h"
#include "diag/terminal.h"
#include "drova/exports.h"
#include "link/command_queue.h"
#include "requests/conversions.h"
#include "state/driver_state.h"
#include "wps/wp_list.h"

namespace {

// ---- conversions ---------------------------------------------------------------

void BM_Convert_HostToMachinePosition(benchmark::State& state) {
  // Google Benchmark times only the loop over state, so the setup done before it here stays out of
  // the figure.
  bench::reset_world();
  CPoint3 in(10.125, -20.5, 300.75), out;
  for (auto _ : state) {
    // The tiny step gives each pass a new input, so the compiler cannot compute the conversion
    // once and reuse it; a million passes move x by only about 0.001.
    in.x += 1e-9;
    benchmark::DoNotOptimize(host_to_machine_position(in, out));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Convert_HostToMachinePosition);

void BM_Convert_MachineToHostPoint(benchmark::State& state) {
  bench::reset_world();
  CPoint3 p(10.125, -20.5, 300.75);
  for (auto _ : state) {
    p.y += 1e-9;
    CPoint3 q = to_host_point(p);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_Convert_MachineToHostPoint);

void BM_Convert_ParsePositionReply(benchmark::State& state) {
  bench::reset_world();
  const std::wstring text = L"X10.125Y-20.5Z300.75U0V0W1R2";
  CPoint3 point, vector;
  for (auto _ : state) {
    parse_position_reply(text, point, vector);
    benchmark::DoNotOptimize(point);
    benchmark::DoNotOptimize(vector);
  }
}
BENCHMARK(BM_Convert_ParsePositionReply);

void BM_Convert_ParseHeadAngles(benchmark::State& state) {
  bench::reset_world();
  const std::wstring text = L"A-45B90";
  double angles[2];
  for (auto _ : state) {
    parse_head_angles_reply(text, angles);
    benchmark::DoNotOptimize(angles);
  }
}
BENCHMARK(BM_Convert_ParseHeadAngles);

void BM_Convert_AppendCoordinates(benchmark::State& state) {
  bench::reset_world();
  const CPoint3 p(10.125, -20.5, 300.75);
  std::wstring text;
  for (auto _ : state) {
    // Starts again from the two-letter prefix on each pass; without this the coordinates of
    // earlier passes would pile up in the string.
    text.assign(L"CM");
    append_coordinates(p, text, true);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_Convert_AppendCoordinates);

// ---- a trace line to the debug file -------------------------------------------

void BM_TraceLine(benchmark::State& state) {
  bench::reset_world();
  // 0 or 1, from the two Arg calls at the registration; it picks both the write mode and a
  // separate file.
  const bool flush = state.range(0) != 0;
  const std::string path = bench::work_file(flush ? "bench-flush.txt" : "bench-buffered.txt");
  const std::wstring wide_path(path.begin(), path.end());
  CTerminal terminal;
  terminal.set_flush_after_write(flush ? 1 : 0);
  // Without an open file the loop would time lines that go nowhere, so the run is marked as failed
  // and left before the loop starts.
  if (!terminal.OpenLog(wide_path.c_str(), nullptr, nullptr) || !terminal.log_open()) {
    state.SkipWithError("debug file not opened");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    // The rising counter makes each line differ, and its text grows with it: one digit up to 9,
    // two from 10.
    terminal.Printf(L"CMM=%s String cnt: %d; Error cnt: %d;\n", L"Arm1", n++, 0);
    bench::trim_records();
  }
  terminal.CloseLog();
}
BENCHMARK(BM_TraceLine)->ArgName("flush")->Arg(0)->Arg(1);

// ---- settings -------------------------------------------------------------------

void BM_Settings_SaveTable(benchmark::State& state) {
  bench::reset_world();
  for (auto _ : state) {
    SaveSettings(settingsTable, L"DROVA");
    bench::trim_records();
  }
}
BENCHMARK(BM_Settings_SaveTable);

void BM_Settings_LoadTable(benchmark::State& state) {
  bench::reset_world();
  SaveSettings(settingsTable, L"DROVA");  // every value present
  bool all = true;
  for (auto _ : state) {
    // LoadSettings stands left of && so that it runs on every pass. With the operands swapped, one
    // failed load would set all to false and later passes would skip the load.
    all = LoadSettings(settingsTable, L"DROVA") && all;
    bench::trim_records();
  }
  if (!all) state.SkipWithError("a load found no stored settings");
}
BENCHMARK(BM_Settings_LoadTable);

// ---- custom commands ------------------------------------------------------------

struct CommandOutputs {
  int32_t* ints = nullptr;
  double* doubles = nullptr;
  int int_count = 0, double_count = 0;
  // Passes integers in but no doubles, then frees both output arrays, so the time of a command
  // includes releasing them. The caller gets only the result code.
  int run(int command, int32_t* in, int in_count) {
    const int result = driver_execute_custom_command(command, in, in_count, nullptr, 0, &ints,
                                                     int_count, &doubles, double_count);
    delete[] ints;
    delete[] doubles;
    // The next call gets these same pointers. If a command leaves them untouched, null makes the
    // delete[] above harmless, where an old address would be freed twice.
    ints = nullptr;
    doubles = nullptr;
    return result;
  }
};

// One integer for each character, without the closing zero: "AB" gives 65, 66. The cast to
// unsigned char keeps codes above 127 positive where char is signed.
std::vector<int32_t> ints_of(const char* text) {
  std::vector<int32_t> ints;
  for (const char* c = text; *c != 0; ++c) ints.push_back(static_cast<unsigned char>(*c));
  return ints;
}

void BM_Custom_CountNames(benchmark::State& state) {
  bench::reset_world();
  drv().wps.wp_system_names = {L"ALPHA", L"BETA", L"GAMMA"};
  CommandOutputs out;
  for (auto _ : state) benchmark::DoNotOptimize(out.run(150, nullptr, 0));
}
BENCHMARK(BM_Custom_CountNames);

void BM_Custom_NextName(benchmark::State& state) {
  bench::reset_world();
  drv().wps.wp_system_names = {L"ALPHA", L"BETA", L"GAMMA"};
  CommandOutputs out;
  out.run(150, nullptr, 0);
  int left = 3;
  for (auto _ : state) {
    // The list holds three names, so 150 runs again after three calls of 151 to restart the walk.
    // That call is timed too, on passes 4, 7, 10 and so on.
    if (left == 0) {
      out.run(150, nullptr, 0);
      left = 3;
    }
    benchmark::DoNotOptimize(out.run(151, nullptr, 0));
    --left;
  }
}
BENCHMARK(BM_Custom_NextName);

// Loading a system by name: the pseudo-command is queued, run at once and
// writes the read request (the answer is not waited for here).
void BM_Custom_LoadSystem(benchmark::State& state) {
  bench::reset_world();
  std::vector<int32_t> name = ints_of("BORE_PLATE_17");
  CommandOutputs out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(out.run(152, name.data(), static_cast<int>(name.size())));
    // No answer arrives in this loop, so the queued lines are dropped by hand; otherwise the list
    // could grow from pass to pass.
    drv().link.strlist.clear();
    bench::trim_records();
  }
}
BENCHMARK(BM_Custom_LoadSystem);

void BM_Custom_ReadBackSystem(benchmark::State& state) {
  bench::reset_world();
  CommandOutputs out;
  for (auto _ : state) benchmark::DoNotOptimize(out.run(153, nullptr, 0));
}
BENCHMARK(BM_Custom_ReadBackSystem);

// Storing the current alignment: the save line is built and written.
void BM_Custom_StoreSystem(benchmark::State& state) {
  bench::reset_world();
  std::vector<int32_t> name = ints_of("BORE_PLATE_17");
  CommandOutputs out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(out.run(155, name.data(), static_cast<int>(name.size())));
    // Emptied after each save, so that a pass does not start behind the lines of the one before.
    drv().link.strlist.clear();
    bench::trim_records();
  }
}
BENCHMARK(BM_Custom_StoreSystem);

}  // namespace

DROVA_BENCH_MAIN()
