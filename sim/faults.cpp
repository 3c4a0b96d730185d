// Faults as the command line and the operator name them, and the text of a
// flood (see faults.h).
#include "sim/faults.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim {

namespace {

// A whole decimal number from 0 to INT_MAX, nothing before or after it.
bool count(const std::string& text, int& n) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, n);
  return error == std::errc() && stop == end && !text.empty() && n >= 0;
}

// text split at every ':'.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    out.push_back(text.substr(start, colon - start));
  out.push_back(text.substr(start));
  return out;
}

}  // namespace

bool parse_fault(const std::string& fault, LinkFaults& f, Controller& c, double scale) {
  const auto eq = fault.find('=');
  const std::string key = fault.substr(0, eq);
  const bool has_value = eq != std::string::npos;
  const std::string value = has_value ? fault.substr(eq + 1) : std::string();
  int n = 0;
  // Keys that take a count of lines or milliseconds. A line count that
  // names the N-th line received starts at 1 (there is no line 0 to act
  // after); silent-after=0 means from the first line on.
  struct CountKey {
    const char* key;
    int* into;
    int least;
  };
  const CountKey counts[] = {{"late", &f.late_ms, 0},
                             {"garbage-after", &f.garbage_after, 1},
                             {"overlong-after", &f.overlong_after, 1},
                             {"silent-after", &f.silent_after, 0},
                             {"drop-after", &f.drop_after, 1}};
  for (const CountKey& k : counts) {
    if (key != k.key) continue;
    if (!count(value, n) || n < k.least) return false;
    *k.into = n;
    return true;
  }
  if (key == "dribble") {
    if (has_value) return false;
    f.dribble = true;
    return true;
  }
  if (key == "split" || key == "foreign-tag") {
    // Without a value: one byte a chunk, a foreign tag from the first move.
    if (has_value && (!count(value, n) || n < 1)) return false;
    (key == "split" ? f.split : c.machine_faults.foreign_tag_on) = has_value ? n : 1;
    return true;
  }
  MachineFaults& m = c.machine_faults;
  if (key == "drop-after-stop") {
    if (has_value) return false;
    m.late_after_stop = -1;
    m.late_after_stop_answer = false;
    return true;
  }
  if (key == "slow-homing" || key == "slow-stop" || key == "keepalive") {
    if (!count(value, n) || (key == "keepalive" && n < 1)) return false;
    (key == "slow-homing" ? m.homing_seconds
     : key == "slow-stop" ? m.slow_stop
                          : m.keepalive) = n / 1000.0 * scale;
    return true;
  }
  if (key == "head-near") {
    double degrees = 0;
    if (!parse_number(value, degrees)) return false;
    c.machine_faults.head_offset = degrees;
    return true;
  }
  const std::vector<std::string> parts = fields(value);
  if (key == "late-after-stop") {
    // MS[:after]: the dropped answers before the stop's own, or after it.
    if (parts.size() > 2 || !count(parts[0], n)) return false;
    if (parts.size() == 2 && parts[1] != "after") return false;
    m.late_after_stop = n / 1000.0 * scale;
    m.late_after_stop_answer = parts.size() == 2;
    return true;
  }
  // Faults for the N-th line beginning with WORD (the first unless given);
  // a line sent of the controller's own accord leads that line's answer by
  // kLeadMs.
  constexpr int kLeadMs = 200;
  struct WhileKey {
    const char* key;
    WhileFault::Kind kind;
  };
  const WhileKey whiles[] = {{"hit-while", WhileFault::Kind::kHit},
                             {"readout-while", WhileFault::Kind::kReadout},
                             {"ready-while", WhileFault::Kind::kReady},
                             {"nan-on", WhileFault::Kind::kNotANumber}};
  for (const WhileKey& k : whiles) {
    if (key != k.key) continue;
    WhileFault w;
    w.kind = k.kind;
    if (parts.size() > 2 || parts[0].empty()) return false;
    // Only the answers that carry numbers can carry "nan".
    if (k.kind == WhileFault::Kind::kNotANumber && parts[0] != "PG" && parts[0] != "PQ" &&
        parts[0] != "MM")
      return false;
    w.word = parts[0];
    if (k.kind != WhileFault::Kind::kNotANumber) w.lag = kLeadMs / 1000.0 * scale;
    if (parts.size() == 2 && (!count(parts[1], w.nth) || w.nth < 1)) return false;
    c.while_faults.push_back(w);
    return true;
  }
  if (key == "flood") {
    // KIND:WORD[:BYTES], 10 MB unless given.
    if (parts.size() < 2 || parts.size() > 3) return false;
    if ((parts[0] != "readouts" && parts[0] != "junk") || parts[1].empty()) return false;
    int bytes = 10 << 20;
    if (parts.size() == 3 && (!count(parts[2], bytes) || bytes < 1)) return false;
    f.flood_kind = parts[0];
    f.flood_word = parts[1];
    f.flood_bytes = static_cast<size_t>(bytes);
    return true;
  }
  if (key == "error-on" || key == "late-error-on") {
    // WORD[:N[:CODE]]: the Nth line (the first unless given) beginning with
    // WORD is answered with an error; a late one leaves with the answer of
    // the line after it.
    ErrorFault e;
    e.with_next = key == "late-error-on";
    if (parts.size() > 3 || parts[0].empty()) return false;
    e.word = parts[0];
    if (parts.size() >= 2 && (!count(parts[1], e.nth) || e.nth < 1)) return false;
    if (parts.size() == 3 && !count(parts[2], e.code)) return false;
    c.error_faults.push_back(e);
    return true;
  }
  return false;
}

std::vector<std::string> flood_text(const std::string& kind, size_t bytes) {
  std::vector<std::string> pieces;
  std::string piece;
  char line[96];
  for (size_t total = 0, i = 0; total < bytes; ++i) {
    if (kind == "readouts")
      std::snprintf(line, sizeof line, "PGX%.6fY20.000000Z30.000000\r\n",
                    10.0 + (i % 1000) * 0.001);
    else if (i % 3 == 0)
      std::snprintf(line, sizeof line, "QQ%zu flooding junk\r\n", i);
    else if (i % 3 == 1)
      std::snprintf(line, sizeof line, "#?!~garbage~!?#\r\n");
    else
      std::snprintf(line, sizeof line, "XY%zu %s\r\n", i, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    piece += line;
    total += std::strlen(line);
    if (piece.size() >= 65536 || total >= bytes) pieces.push_back(std::move(piece)), piece.clear();
  }
  return pieces;
}

}  // namespace sim
