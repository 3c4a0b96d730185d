// The benchmark programs' world on the unit tests' fakes: world reset,
// record trimming, the controller's side of the dialogue and the trace file.
#include <filesystem>

#include "bench_support.h"
#include "diag/terminal.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "state/driver_state.h"

namespace bench {

namespace {

constexpr std::size_t kRecordLimit = 4096;

// Clears the whole record instead of dropping its oldest items, so the cost in most iterations is
// one comparison.
template <typename Container>
void trim(Container& records) {
  if (records.size() > kRecordLimit) records.clear();
}

}  // namespace

void reset_world() {
  fake_platform().reset();
  fake_host().reset();
  fake_registry().reset();
  reset_all_driver_state();
  FakeHost& host = fake_host();
  // Attached after reset_all_driver_state, so the links are set on the fresh state.
  drv().host.machine_interface = &host.machine;
  drv().host.part_program = &host.program;
  drv().link.comm_socket = host.socket_to_return;
}

void trim_records() {
  FakePlatform& platform = fake_platform();
  // This record is counted in bytes, hence the larger limit of 16 * 4096 = 65,536. run_dialogue
  // remembers an offset into it within an iteration, so trimming belongs at the iteration's end,
  // once that offset is no longer used.
  if (platform.written.size() > 16 * kRecordLimit) platform.clear_written();
  trim(platform.pauses);
  FakeHost& host = fake_host();
  trim(host.hits);
  trim(host.readouts);
  trim(host.messages);
  trim(host.machine.own_axes.set_points);
  trim(host.settings_axes.set_points);
  trim(fake_registry().writes);
}

void controller_says(const char* text) {
  HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(text)));
}

void trace_to_file(bool on) {
  if (on) {
    // The name is fixed, so every traced benchmark run from the same folder uses the same file.
    const std::wstring path = (std::filesystem::current_path() / "bench-trace.txt").wstring();
    debug.OpenLog(path.c_str(), nullptr, nullptr);
  } else {
    debug.CloseLog();
  }
}

}  // namespace bench
