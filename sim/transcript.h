// The run's transcript and the clock its times count: one line per event,
// "SECONDS DIR TEXT", with DIR "<" a line the host sent, ">" a line the
// controller sent, "#" a connection event, "@" an operator line and "!" a
// note of the simulator's own. The file is written in binary ("\n" line
// ends on every system) and flushed line by line, so a run that is killed
// keeps what it did. Without a path nothing is written; the clock runs
// all the same (the model's simulated time is counted from it).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace sim {

class Transcript {
 public:
  using Clock = std::chrono::steady_clock;

  Transcript() = default;
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  // Writes to the file at path from now on (an empty path: no file; a file
  // that cannot be opened is not written).
  void open(const std::string& path);
  // The run begins now: the times of the lines count from here.
  void start() { start_ = Clock::now(); }
  double seconds() const;
  void write(const char* dir, const std::string& text);

 private:
  FILE* file_ = nullptr;
  Clock::time_point start_ = Clock::now();
};

}  // namespace sim
