// The status line (see progress.h). The estimate of the time left assumes
// the lines still to come take as long, on average, as those done. Each
// drawing starts at the line's beginning and blanks what a longer one left.
#include "host/progress.h"

namespace host {

namespace {
constexpr int kRedrawMs = 250;

std::string clock_text(double s) {
  long total = static_cast<long>(s + 0.5);
  char buf[32];
  if (total >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
  return buf;
}
}  // namespace

Progress::Progress(bool enabled, size_t lines, FILE* stream)
    : enabled_(enabled), lines_(lines), stream_(stream) {
  start_ = drawn_ = std::chrono::steady_clock::now();
}

std::string Progress::text(size_t line, size_t lines, int points, double elapsed_s) {
  std::string t = "line " + std::to_string(line) + " of " + std::to_string(lines) + ", " +
                  clock_text(elapsed_s) + " elapsed, " + std::to_string(points) +
                  (points == 1 ? " point" : " points");
  // The line now running is not done: the estimate counts those before it.
  if (line > 1 && lines >= line) {
    double per_line = elapsed_s / static_cast<double>(line - 1);
    t += ", about " + clock_text(per_line * static_cast<double>(lines - line + 1)) + " left";
  }
  return t;
}

void Progress::at(size_t index, int points) {
  line_ = index + 1;
  points_ = points;
  draw();
}

void Progress::tick() {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration_cast<std::chrono::milliseconds>(now - drawn_).count() >= kRedrawMs)
    draw();
}

void Progress::clear() {
  if (!enabled_ || !shown_) return;
  // Blanks over the line, then back to its start: no terminal escapes,
  // which a Windows console would print.
  std::fprintf(stream_, "\r%s\r", std::string(width_, ' ').c_str());
  std::fflush(stream_);
  shown_ = false;
}

void Progress::draw() {
  if (!enabled_ || line_ == 0) return;
  drawn_ = std::chrono::steady_clock::now();
  double elapsed = std::chrono::duration<double>(drawn_ - start_).count();
  std::string t = text(line_, lines_, points_, elapsed);
  size_t pad = width_ > t.size() ? width_ - t.size() : 0;
  std::fprintf(stream_, "\r%s%s", t.c_str(), std::string(pad, ' ').c_str());
  width_ = t.size() + pad;
  std::fflush(stream_);
  shown_ = true;
}

}  // namespace host
