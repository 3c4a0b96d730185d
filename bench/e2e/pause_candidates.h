// Ways of sleeping until a deadline that pause-overshoot sets side by side
// (pause_overshoot.cpp); each system's file (pause_candidates_posix.cpp,
// pause_candidates_win32.cpp) names its own. The first one is always the
// driver's own pause (platform::sleep_ms).
#pragma once

#include <cstdint>
#include <vector>

struct PauseCandidate {
  const char* name;
  void (*pause)(uint32_t ms);
  // Run before and after each pause, outside what is measured: what a
  // driver holds while it is initialised rather than around each pause.
  void (*before)() = nullptr;
  void (*after)() = nullptr;
};

std::vector<PauseCandidate> pause_candidates();
// CPU time of the calling thread in nanoseconds (user plus system); on
// Windows it moves in steps of the system's accounting tick.
int64_t thread_cpu_ns();
// What the process holds while it measures (the driver's fine timer on
// Windows), and gives back.
void hold_pause_conditions();
void release_pause_conditions();
