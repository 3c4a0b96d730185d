// The fake platform for unit tests: implements the faked part of the
// platform seam (src/platform/clock.h, timers.h, socket.h, resources.h) with
//  - a virtual clock that the pauses advance; every system sleep of a
//    pause is recorded, and a test can script a sleep to end early or late
//    (the portable sleep_ms of src/platform/pause.cpp sleeps again after an
//    early end, so an unscripted pause is one sleep of its full length),
//  - timers that never fire by themselves: the test fires them,
//  - a socket whose send accepts all, a part, or fails with a given error,
//    recording every byte accepted,
//  - host strings from a table the test can change.
// The in-memory registry is tests/fakes/fake_registry.h.
//
// One global instance, reset by fake_platform().reset() (the fixtures of
// tests/fakes/driver_fixture.h do it before every test).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/timers.h"
#include "veltra/host.h"

class FakePlatform {
 public:
  // ---- clock and pauses ----
  int32_t clock_ms = 1000;     // never 0, so a deadline of clock + n is never 0
  int64_t clock_us = 1000000;  // the high-resolution clock (now_us)
  int64_t clock_carry_us = 0;  // microseconds not yet counted in clock_ms
  struct Pause {
    uint32_t ms;                  // the sleep asked for, rounded up to milliseconds
    size_t bytes_written_before;  // socket bytes accepted before the pause
    int64_t us = 0;               // the sleep asked for, in microseconds
  };
  std::vector<Pause> pauses;  // every system sleep
  // How the next system sleeps end against their deadlines, in microseconds
  // (negative: early); with none left a sleep ends exactly on its deadline.
  std::deque<int64_t> sleep_ends;
  int fine_timer_requests = 0, fine_timer_releases = 0;
  bool fine_timer_held = false;
  void advance(int32_t ms) {
    clock_ms += ms;
    clock_us += static_cast<int64_t>(ms) * 1000;
  }
  // Moves both clocks on by us microseconds.
  void advance_us(int64_t us);

  // ---- timers ----
  struct Timer {
    uint32_t ms;
    platform::TimerProc proc;
    int32_t started_at;
  };
  std::map<platform::TimerId, Timer> timers;  // the running ones
  platform::TimerId next_timer_id = 1;
  std::vector<std::pair<HostWindow, uintptr_t>> killed_window_timers;
  // Fires a running timer (as the host's loop would). False when no such
  // timer runs.
  bool fire(platform::TimerId id);
  // The id of the running timer with this procedure, or 0.
  platform::TimerId timer_with(platform::TimerProc proc) const;
  bool is_running(platform::TimerId id) const { return timers.count(id) != 0; }

  // ---- socket ----
  // Each send takes the next scripted behaviour; with none left it accepts
  // all bytes.
  struct SendBehaviour {
    int accept;  // bytes to accept (-1: all); ignored when error != 0
    int error;   // nonzero: the send fails with this error code
  };
  std::deque<SendBehaviour> send_script;
  void accept_next(int bytes) { send_script.push_back({bytes, 0}); }
  void fail_next(int error) { send_script.push_back({0, error}); }
  std::string written;                  // every byte accepted, in order
  std::vector<std::string> send_calls;  // bytes offered to each send call
  std::vector<HostSocket> send_sockets;
  int last_error = 0;
  // The accepted bytes cut into lines at "\r\n" (each line keeps its "\r\n").
  std::vector<std::string> written_lines() const;
  void clear_written() {
    written.clear();
    send_calls.clear();
    send_sockets.clear();
  }

  // ---- host strings ----
  std::map<int, std::wstring> host_strings;

  void reset();
};

FakePlatform& fake_platform();
