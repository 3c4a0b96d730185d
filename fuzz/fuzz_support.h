// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes
// into choices, numbers and texts; the fresh driver state every run starts
// from (fake host, fake platform, in-memory registry, a fresh Driver) and
// ends with; the folder for the files a run writes;
// and the invariant check that stops the run with a report.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "state/driver_state.h"
#include "driver_fixture.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "fake_registry.h"
#include "fuzz_check.h"
#include "requests/conversions.h"

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  size_t remaining() const { return size_ - pos_; }
  uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  // A number in [0, n).
  unsigned pick(unsigned n) { return n == 0 ? 0 : byte() % n; }
  // Mostly small values in host millimetres; sometimes any 64-bit pattern
  // (NaN, infinities, huge or tiny values), which hosts can pass too.
  double number() {
    uint8_t sel = byte();
    if (sel < 200) return (static_cast<int>(sel) - 100) * 2.5;
    if (sel < 250) return static_cast<int8_t>(byte()) * 1000.0 + byte() * 0.001;
    double d = 0.0;
    uint8_t raw[sizeof d] = {};
    for (uint8_t& b : raw) b = byte();
    std::memcpy(&d, raw, sizeof d);
    return d;
  }
  // Up to max_len bytes, taken as they are.
  std::string bytes(size_t max_len) {
    size_t n = byte();
    if (n > max_len) n = max_len;
    if (n > remaining()) n = remaining();
    std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The folder of this process for the files its runs write (in memory,
// under /dev/shm, where there is such a file system: a run may write and
// remove a file at every step), made at the first use and removed at exit
// (it is empty then: every run removes what it wrote).
inline const std::string& run_folder() {
  static char path[64];
  static const std::string folder = [] {
    std::snprintf(path, sizeof path, "/dev/shm/drova-fuzz.XXXXXX");
    if (mkdtemp(path) == nullptr) {
      std::snprintf(path, sizeof path, "/tmp/drova-fuzz.XXXXXX");
      if (mkdtemp(path) == nullptr) std::snprintf(path, sizeof path, ".");
    }
    std::atexit(+[] { rmdir(path); });
    return std::string(path);
  }();
  return folder;
}

// Every run starts here: nothing left from the previous input.
inline void fresh_driver_state() {
  fake_platform().reset();
  fake_host().reset();
  fake_registry().reset();
  reset_all_driver_state();
  drv().host.machine_interface = &fake_host().machine;
  drv().host.part_program = &fake_host().program;
  drv().link.comm_socket = fake_host().socket_to_return;
  InitializeScaleAxis();
}

// Every run ends here too, with the state of a fresh run: what the run
// allocated is freed within it. An input that ends with more allocations
// than frees (a fake platform's written text kept for the next run, say)
// is run a second time by libFuzzer, looking for a leak.
inline void end_of_run() { fresh_driver_state(); }

// Received text as HandleCommNotification gets it: zero-terminated, so a
// zero byte of the input ends the text there (as it would on the socket).
void feed_controller(const std::string& text);
