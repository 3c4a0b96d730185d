// The status line of a running program on a terminal: one line on standard
// error, redrawn in place ("line 12 of 48, 0:07 elapsed, 6 points, about
// 0:21 left"). Output lines are written around it: clear() before, draw()
// after. Disabled, it writes nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace host {

class Progress {
 public:
  Progress(bool enabled, size_t lines, FILE* stream = stderr);
  // The program reached its line index + 1 of the lines; points measured.
  void at(size_t index, int points);
  // Redraws when the last drawing is older than the redraw interval.
  void tick();
  void clear();
  void draw();
  // The line as drawn, for a given elapsed time (tests).
  static std::string text(size_t line, size_t lines, int points, double elapsed_s);

 private:
  bool enabled_;
  size_t lines_;
  FILE* stream_;
  size_t line_ = 0;
  int points_ = 0;
  bool shown_ = false;
  size_t width_ = 0;  // characters on the line now
  std::chrono::steady_clock::time_point start_, drawn_;
};

}  // namespace host
