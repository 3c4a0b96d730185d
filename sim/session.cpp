// The simulator's side of the dialogue (see session.h).
#include "sim/session.h"

#include <algorithm>
#include <cstdio>

namespace sim {

Session::Session(Controller& machine, const LinkFaults& faults, double time_scale, bool strict,
                 Connection& link)
    : machine_(machine), faults_(faults), scale_(time_scale), strict_(strict), link_(link) {}

void Session::send_due_lines() {
  std::vector<Origin> origins;
  // origins runs parallel to lines: entry k tells where line k came from.
  const auto lines = machine_.due(now(), &origins);
  for (size_t k = 0; k < lines.size(); ++k) answer(lines[k], origins[k]);
}

int Session::timeout_ms(int cap) const {
  const double next = machine_.next_due();
  if (next < 0) return cap;
  // next and now() are simulated times, so the gap is divided by the scale: due at 12, now 10,
  // scale 4 gives 0.5 s, hence 501 ms. The extra millisecond makes up for the cast rounding down,
  // which would wake the loop just too early; an overdue line gives 0.
  const int ms = static_cast<int>((next - now()) / scale_ * 1000.0) + 1;
  return std::max(0, std::min(cap, ms));
}

void Session::answer(const std::string& line, Origin origin) {
  if (silent_) return;
  link_.send_line(line, faults_, origin);
}

// The line counts in the faults start again with each connection, while faults_ itself carries
// over.
void Session::connected() {
  lines_in_ = 0;
  silent_ = false;
  turns_.reset();
}

bool Session::received(const std::string& line) {
  if (strict_) {
    const std::string violation = turns_.command(line);
    if (!violation.empty()) {
      link_.transcript().write("!", "strict: " + violation);
      std::fprintf(stderr, "drova-sim: strict: %s\n", violation.c_str());
      link_.drop("strict: the run fails");
      status_ = kStrictFailure;
      return false;
    }
  }
  ++lines_in_;
  // The line that reaches the limit is itself not heard by the model, and the silence lasts until
  // the next connection. The garbage and overlong faults pass through answer(), so it mutes them
  // too.
  if (faults_.silent_at(lines_in_)) silent_ = true;
  if (!silent_) machine_.command(line, now());
  if (faults_.garbage_after && lines_in_ == faults_.garbage_after) answer("#?!~garbage\x7f~!?#");
  if (faults_.overlong_after && lines_in_ == faults_.overlong_after)
    answer("CS" + std::string(1000, 'X'));
  if (faults_.drop_after && lines_in_ >= faults_.drop_after) link_.drop("fault: drop-after");
  if (!faults_.flood_word.empty() && line.rfind(faults_.flood_word, 0) == 0) {
    // Behind what is already queued, ahead of the model's answer.
    link_.transcript().write("#", "fault: flood of " + std::to_string(faults_.flood_bytes) +
                                      " bytes of " + faults_.flood_kind);
    for (auto& piece : flood_text(faults_.flood_kind, faults_.flood_bytes))
      link_.send_bytes(std::move(piece));
    // Clearing the word makes the flood happen once, not at every matching line.
    faults_.flood_word.clear();
  }
  return true;
}

void Session::leaving(const std::string& line, Origin origin) {
  if (origin == Origin::kLateAfterStop) link_.transcript().write("!", kLateAnswerNote);
  if (origin == Origin::kUnsolicited) link_.transcript().write("!", kUnsolicitedNote);
  // The referee is told even without --strict; only received() looks at strict_.
  turns_.answer(line, origin);
}

std::string Session::operator_line(const std::string& line) {
  std::string l = line;
  while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
  if (l.empty()) return "";
  link_.transcript().write("@", l);
  // Faults and "drop" act on the link here; any other text is the model's to answer.
  if (l.rfind("fault ", 0) == 0)
    return parse_fault(l.substr(6), faults_, machine_, scale_)
               ? "ok"
               : "error: not a fault or not its value";
  if (l == "drop") {
    link_.drop("operator dropped the connection");
    return "ok";
  }
  return machine_.operator_command(l, now());
}

}  // namespace sim
