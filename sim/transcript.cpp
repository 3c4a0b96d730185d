// The run's transcript (see transcript.h).
#include "sim/transcript.h"

namespace sim {

// Any file already open is closed first, so a repeated call switches files; "wb" empties an
// existing one.
void Transcript::open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
}

Transcript::~Transcript() {
  if (file_) std::fclose(file_);
}

// Counts from construction until start() resets the origin.
double Transcript::seconds() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

// At 1.5 seconds, "<" and "CH" give "     1.500 < CH".
void Transcript::write(const char* dir, const std::string& text) {
  if (!file_) return;
  std::fprintf(file_, "%10.3f %s %s\n", seconds(), dir, text.c_str());
  std::fflush(file_);
}

}  // namespace sim
