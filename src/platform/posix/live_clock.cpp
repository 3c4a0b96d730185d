// The process clock on POSIX: the steady clock, counted from the first use
// (before main, through the static below), and real sleeping.
#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace platform {
namespace {

std::chrono::steady_clock::time_point start_time() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}
[[maybe_unused]] const auto g_started = start_time();

}  // namespace

int32_t now_ms() {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_time());
  // Wraps like the 32-bit tick count of Windows.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(elapsed.count())));
}

void sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
