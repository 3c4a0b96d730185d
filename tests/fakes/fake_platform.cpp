// The fake platform: the clock, timers, socket and host strings of the
// platform seam over the one FakePlatform instance. Nothing here sleeps or
// touches the system; the test drives time and timers.
#include "fake_platform.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/pacing.h"
#include "platform/resources.h"
#include "platform/socket.h"
#include "platform/timers.h"

// Implements the platform seam's free functions over one shared FakePlatform object, so code under
// test and the test see the same state. Tests queue results in sleep_ends and send_script, and the
// pause and send functions take them from the front, falling back to an exact sleep or a full
// send. Time moves only when a pause or the test advances it, and timers run only through fire().
FakePlatform& fake_platform() {
  static FakePlatform instance;
  return instance;
}

void FakePlatform::reset() {
  *this = FakePlatform();
  platform::reset_pause_record();  // the record belongs to this clock
}

void FakePlatform::advance_us(int64_t us) {
  clock_us += us;
  clock_carry_us += us;
  // Whole milliseconds go to clock_ms and the remainder is carried, so small steps add up: 1500 us
  // adds 1 ms and keeps 500, then 600 us makes 1100, adding 1 ms and keeping 100. The unsigned sum
  // lets the counter wrap without signed overflow.
  clock_ms = static_cast<int32_t>(static_cast<uint32_t>(clock_ms) +
                                  static_cast<uint32_t>(clock_carry_us / 1000));
  clock_carry_us %= 1000;
}

bool FakePlatform::fire(platform::TimerId id) {
  auto it = timers.find(id);
  if (it == timers.end()) return false;
  // Copied first because the entry may be erased during the call. Firing neither removes the timer
  // nor moves the clock, so it can fire again until killed.
  platform::TimerProc proc = it->second.proc;  // the proc may kill or start timers
  proc(id);
  return true;
}

platform::TimerId FakePlatform::timer_with(platform::TimerProc proc) const {
  for (const auto& entry : timers) {
    if (entry.second.proc == proc) return entry.first;
  }
  return 0;
}

std::vector<std::string> FakePlatform::written_lines() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < written.size()) {
    std::size_t end = written.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(written.substr(start));  // an unfinished line shows as it is
      break;
    }
    lines.push_back(written.substr(start, end + 2 - start));
    start = end + 2;
  }
  return lines;
}

namespace platform {

int32_t now_ms() { return fake_platform().clock_ms; }

int64_t now_us() { return fake_platform().clock_us; }

void sleep_until_us(int64_t deadline_us) {
  FakePlatform& fake = fake_platform();
  const int64_t asked = deadline_us - fake.clock_us;
  // Recorded before any scripted end is applied, so the test sees the length asked for: 1500 us is
  // noted as 2 ms.
  fake.pauses.push_back({static_cast<uint32_t>((asked + 999) / 1000), fake.written.size(), asked});
  int64_t end = deadline_us;
  if (!fake.sleep_ends.empty()) {
    end += fake.sleep_ends.front();
    fake.sleep_ends.pop_front();
  }
  // An end at or before the current time leaves the clocks alone; they never run backwards here.
  if (end > fake.clock_us) fake.advance_us(end - fake.clock_us);
}

void request_fine_timer() {
  FakePlatform& fake = fake_platform();
  ++fake.fine_timer_requests;
  fake.fine_timer_held = true;
}

void release_fine_timer() {
  FakePlatform& fake = fake_platform();
  // The hold is a flag, not a depth: two requests and two releases count as one release.
  if (!fake.fine_timer_held) return;
  ++fake.fine_timer_releases;
  fake.fine_timer_held = false;
}

TimerId start_timer(uint32_t ms, TimerProc proc) {
  FakePlatform& fake = fake_platform();
  // Id 0 is skipped because timer_with() returns it for "none".
  if (fake.next_timer_id == 0) fake.next_timer_id = 1;
  TimerId id = fake.next_timer_id++;
  fake.timers[id] = {ms, proc, fake.clock_ms};
  return id;
}

void kill_timer(TimerId id) { fake_platform().timers.erase(id); }

void kill_window_timer(HostWindow window, uintptr_t id) {
  fake_platform().killed_window_timers.emplace_back(window, id);
}

int socket_send(HostSocket socket, const char* bytes, std::size_t length) {
  FakePlatform& fake = fake_platform();
  // The offered bytes are recorded even when the send then fails or is cut short.
  fake.send_calls.emplace_back(bytes, length);
  fake.send_sockets.push_back(socket);
  FakePlatform::SendBehaviour behaviour{-1, 0};
  if (!fake.send_script.empty()) {
    behaviour = fake.send_script.front();
    fake.send_script.pop_front();
  }
  if (behaviour.error != 0) {
    fake.last_error = behaviour.error;
    return -1;
  }
  std::size_t accepted = length;
  if (behaviour.accept >= 0)
    accepted = std::min(length, static_cast<std::size_t>(behaviour.accept));
  fake.written.append(bytes, accepted);
  return static_cast<int>(accepted);
}

int last_socket_error() { return fake_platform().last_error; }

std::wstring load_host_string(int id) {
  const auto& strings = fake_platform().host_strings;
  auto it = strings.find(id);
  return it == strings.end() ? std::wstring() : it->second;
}

}  // namespace platform
