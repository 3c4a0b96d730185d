// The faults drova-sim injects on the link and in the machine, as the
// command line (--fault FAULT) and the operator ("fault FAULT") name them
// (KEY or KEY=VALUE). Every number of a fault is parsed whole: "late=3x" or
// "error-on=MZ:0" is refused, never taken as 3 or as no fault.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/model.h"

namespace sim {

// How answers go out (sim/connection.h): late_ms after they were made, in
// pieces of `split` bytes (5 ms apart) or one byte at a time (`dribble`,
// 2 ms apart); a line never overtakes the line before it.
struct Pacing {
  int late_ms = 0;
  int split = 0;
  bool dribble = false;
};

// Faults of the link itself (the model's own are in Controller).
struct LinkFaults : Pacing {
  // A garbage line, an overlong line, the connection closed: after the N-th
  // line received (counted from 1); 0: not at all.
  int garbage_after = 0, overlong_after = 0, drop_after = 0;
  // No answer once more than silent_after lines have come in (0: from the
  // first line on); -1: never silent.
  int silent_after = -1;
  bool silent_at(int lines_in) const { return silent_after >= 0 && lines_in > silent_after; }
  // A flood: after the first line beginning with flood_word, flood_bytes of
  // position readouts or of unrecognised lines go out before anything else.
  std::string flood_kind, flood_word;
  size_t flood_bytes = 0;
};

// Applies one fault; false (and nothing changed) for an unknown key or a
// value that is not what the key takes. Fault times are real milliseconds;
// the model counts simulated seconds, time_scale of them to a real second.
bool parse_fault(const std::string& fault, LinkFaults& link, Controller& machine,
                 double time_scale);

// The flood's text (kind "readouts" or "junk", about `bytes` of it) in
// pieces of 64 KB: position readouts, or unrecognised lines of three kinds
// (none begins with a key the driver recognises).
std::vector<std::string> flood_text(const std::string& kind, size_t bytes);

}  // namespace sim
