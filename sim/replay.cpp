// Recorded-dialogue replay: trace parsing and the replay's decisions (see
// replay.h for the rules); its socket loop is replay_server.cpp.
#include "sim/replay.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace sim {

namespace {

// Gaps below this are the simulator's own processing, not the dialogue's.
constexpr double kMinDelaySeconds = 0.005;

std::string strip_cr(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// "   12.345 < LINE": the simulator's transcript.
bool transcript_line(const std::string& l, char& dir, std::string& rest) {
  size_t i = l.find_first_not_of(' ');
  if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(l[i]))) return false;
  size_t sp = l.find(' ', i);
  // A direction character must follow the space, or the line is no transcript line.
  if (sp == std::string::npos || sp + 2 > l.size()) return false;
  for (size_t k = i; k < sp; ++k)
    if (!std::isdigit(static_cast<unsigned char>(l[k])) && l[k] != '.') return false;
  dir = l[sp + 1];
  if (dir != '<' && dir != '>' && dir != '#' && dir != '@') return false;
  if (sp + 2 < l.size() && l[sp + 2] != ' ') return false;
  // In "12.345 < PQ" the space is at 6, the direction at 7 and the text starts at 9; a line that
  // ends right after its direction gives an empty text.
  rest = sp + 3 <= l.size() ? l.substr(sp + 3) : std::string();
  return true;
}

void parse_transcript(const std::vector<std::string>& lines, std::vector<ReplayStep>& steps) {
  double last_time = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    char dir = 0;
    std::string rest;
    if (!transcript_line(lines[i], dir, rest)) continue;
    int at = static_cast<int>(i) + 1;
    // atof skips the leading spaces and stops at the space before the direction, so the whole line
    // can be passed.
    double t = std::atof(lines[i].c_str());
    if (dir == '@') continue;
    double delay = dir == '>' ? t - last_time : 0;
    last_time = t;
    if (dir == '<')
      steps.push_back({ReplayStep::kExpect, rest, at});
    else if (dir == '>')
      steps.push_back({ReplayStep::kSend, rest, at, delay > kMinDelaySeconds ? delay : 0});
    else if (dir == '#') {
      if (rest == "host connected")
        steps.push_back({ReplayStep::kConnect, "", at});
      else if (rest == "host closed the connection")
        steps.push_back({ReplayStep::kDriverClose, "", at});
      else
        steps.push_back({ReplayStep::kDrop, rest, at});
    }
  }
}

// "CMM=NAME N>>>LINE" and "CMM=NAME cmm:LINE": the driver's trace.
void parse_driver_trace(const std::vector<std::string>& lines, std::vector<ReplayStep>& steps) {
  // This format records no connection events, so the connection is assumed in front of the first
  // line; 0 stands for no trace line.
  steps.push_back({ReplayStep::kConnect, "", 0});
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (!starts_with(l, "CMM=")) continue;
    size_t sp = l.find(' ');
    if (sp == std::string::npos) continue;
    std::string rest = l.substr(sp + 1);
    int at = static_cast<int>(i) + 1;
    if (starts_with(rest, "cmm:")) {
      std::string text = rest.substr(4);
      // A reply after a CR LF starts with the LF: its text is on the next line.
      if (text.empty() && i + 1 < lines.size() && !starts_with(lines[i + 1], "CMM=")) {
        // Advancing i consumes the continuation line, so the outer loop does not look at it again,
        // and the step names the line its text stands on.
        text = lines[++i];
        at = static_cast<int>(i) + 1;
      }
      steps.push_back({ReplayStep::kSend, text, at});
      continue;
    }
    // Only digits may stand before the arrows: "12>>>PQ" is a sent line, while ">>>PQ" and
    // "a1>>>PQ" are passed over.
    size_t arrows = rest.find(">>>");
    if (arrows == std::string::npos || arrows == 0) continue;
    bool counted = true;
    for (size_t k = 0; k < arrows; ++k)
      if (!std::isdigit(static_cast<unsigned char>(rest[k]))) counted = false;
    if (counted) steps.push_back({ReplayStep::kExpect, strip_cr(rest.substr(arrows + 3)), at});
  }
}

// Returns the key under which a poll's answers are filed, or empty for an ordinary line: "AON3"
// and "AON12" both give "AON", but a bare "AON" or "AON3X" is compared like any other command.
std::string poll_word(const std::string& line) {
  if (line == "PQ" || line == "PG" || line == "AC") return line;
  if (starts_with(line, "AON") && line.size() > 3 &&
      line.find_first_not_of("0123456789", 3) == std::string::npos)
    return "AON";
  return "";
}

// The result may point into word, so it must not outlive the argument.
const char* poll_reply_prefix(const std::string& word) {
  return word == "AON" ? "CS" : word.c_str();
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

bool is_poll_line(const std::string& line) { return !poll_word(line).empty(); }

bool parse_trace(const std::string& text, std::vector<ReplayStep>& steps, std::string& error) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(strip_cr(l));
  // Every line is tested, not just the first, so one line of the other format anywhere makes the
  // trace mixed and it is refused.
  bool transcript = false, driver = false;
  for (const auto& l : lines) {
    char dir;
    std::string rest;
    if (transcript_line(l, dir, rest)) transcript = true;
    if (starts_with(l, "CMM=") &&
        (l.find(">>>") != std::string::npos || l.find(" cmm:") != std::string::npos))
      driver = true;
  }
  steps.clear();
  if (transcript && !driver)
    parse_transcript(lines, steps);
  else if (driver && !transcript)
    parse_driver_trace(lines, steps);
  else {
    error = transcript ? "the trace mixes both formats" : "not a transcript or a driver trace";
    return false;
  }
  bool any = false;
  for (const auto& s : steps) any = any || s.kind == ReplayStep::kExpect;
  if (!any) {
    error = "the trace holds no line the driver sent";
    return false;
  }
  // Without a recorded end the replay would count as finished at its last line; the added step
  // makes it wait for the driver to close. The check above guarantees that steps is not empty
  // here.
  if (steps.back().kind != ReplayStep::kDriverClose && steps.back().kind != ReplayStep::kDrop)
    steps.push_back({ReplayStep::kDriverClose, "", 0});
  return true;
}

// Ordinary steps are copied to steps_; a poll is left out, and its answer goes to polls_recorded_
// with the index the next kept step will get. From connect, "PQ" sent, "PQ1" answered, "X" sent,
// steps_ keeps connect and "X", and the answer is filed at 1. A poll without an answer just
// disappears.
Replayer::Replayer(std::vector<ReplayStep> steps) {
  // Take the readout poll and its answers out of the sequence.
  std::vector<bool> taken(steps.size(), false);
  for (size_t i = 0; i < steps.size(); ++i) {
    if (taken[i]) continue;
    const ReplayStep& s = steps[i];
    std::string word = s.kind == ReplayStep::kExpect ? poll_word(s.line) : "";
    if (word.empty()) {
      steps_.push_back(s);
      continue;
    }
    // The search passes over other polls and unrelated controller lines but stops at an ordinary
    // command or a connection event, so an answer is never borrowed from a later exchange. The
    // taken marks give two overlapping polls of one word an answer each.
    for (size_t j = i + 1; j < steps.size(); ++j) {
      const ReplayStep& r = steps[j];
      if (r.kind == ReplayStep::kExpect && !is_poll_line(r.line)) break;
      if (r.kind != ReplayStep::kExpect && r.kind != ReplayStep::kSend) break;
      if (r.kind == ReplayStep::kSend && !taken[j] &&
          starts_with(r.line, poll_reply_prefix(word))) {
        taken[j] = true;
        polls_recorded_.push_back({steps_.size(), word, r.line});
        break;
      }
    }
  }
}

int Replayer::expected_total() const {
  int n = 0;
  for (const auto& s : steps_) n += s.kind == ReplayStep::kExpect;
  return n;
}

bool Replayer::finished() const { return !failed() && next_ >= steps_.size(); }

// Only the first reason is kept, since later ones tend to follow from it. A non-empty difference_
// is also what failed() tests, so a failure is final.
void Replayer::fail(const std::string& why) {
  if (difference_.empty()) difference_ = why;
}

std::string Replayer::expectation() const {
  if (next_ >= steps_.size()) return "nothing more";
  const ReplayStep& s = steps_[next_];
  std::string at = " (trace line " + std::to_string(s.trace_line) + ")";
  switch (s.kind) {
    case ReplayStep::kExpect:
      return quoted(s.line) + at;
    case ReplayStep::kDriverClose:
      return "the driver to close the connection" + at;
    case ReplayStep::kConnect:
      return "a new connection" + at;
    default:
      return "controller lines" + at;
  }
}

// Plays the controller's steps from next_ until one needs the driver, a delay starts or the
// connection drops. Lines gathered before a delay are still returned in the same Actions, to go
// out before the wait.
void Replayer::run_sends(Actions& out) {
  while (next_ < steps_.size()) {
    const ReplayStep& s = steps_[next_];
    if (s.kind == ReplayStep::kSend) {
      if (s.delay > 0) {
        // next_ stays on the held line; resume() sends it from there.
        holding_ = true;
        out.wait = s.delay;
        return;
      }
      out.send.push_back(s.line);
      ++next_;
    } else if (s.kind == ReplayStep::kDrop) {
      out.drop = true;
      connected_ = false;
      ++next_;
      return;
    } else {
      return;  // wait for the driver
    }
  }
}

Replayer::Actions Replayer::connected() {
  Actions out;
  if (failed()) return out;
  connected_ = true;
  if (next_ < steps_.size() && steps_[next_].kind == ReplayStep::kConnect) ++next_;
  run_sends(out);
  return out;
}

Replayer::Actions Replayer::resume() {
  Actions out;
  if (failed() || !holding_) return out;
  holding_ = false;
  // Clearing the delay makes run_sends send this line instead of holding it again.
  steps_[next_].delay = 0;
  run_sends(out);
  return out;
}

Replayer::Actions Replayer::received(const std::string& line) {
  Actions out;
  if (failed()) return out;
  ++received_;
  // A poll does not end a running delay: it is answered while the held line keeps its time, and
  // next_ does not move.
  if (is_poll_line(line)) return received_after_hold(line);
  // The driver has moved on: what is held goes out first, in order.
  while (holding_ && !failed()) {
    // Each resume() may stop at the next delayed line, hence the loop. With A held for 0.5 s and B
    // for 0.2 s after it, a command arriving early sends A and B at once and is then compared;
    // their waits are discarded.
    Actions held = resume();
    out.send.insert(out.send.end(), held.send.begin(), held.send.end());
    out.drop = out.drop || held.drop;
  }
  Actions more = received_after_hold(line);
  out.send.insert(out.send.end(), more.send.begin(), more.send.end());
  out.drop = out.drop || more.drop;
  out.wait = more.wait;
  return out;
}

Replayer::Actions Replayer::received_after_hold(const std::string& line) {
  Actions out;
  std::string word = poll_word(line);
  if (!word.empty()) {
    const PollAnswer* best = nullptr;
    // Answers are stored in ascending order of at. With answers at 2, 5 and 9, position 4 picks 5
    // and position 10 picks 9. They are not used up, so one answer can serve more polls than were
    // recorded.
    for (const auto& p : polls_recorded_) {
      if (p.word != word) continue;
      best = &p;
      if (p.at >= next_) break;  // the nearest ahead; else the last behind
    }
    if (best == nullptr) {
      fail("the driver sent " + quoted(line) + " (line " + std::to_string(received_) +
           "), which the recording never answered; expected " + expectation());
      return out;
    }
    ++polls_;
    out.send.push_back(best->answer);
    return out;
  }
  if (next_ < steps_.size() && steps_[next_].kind == ReplayStep::kExpect &&
      steps_[next_].line == line) {
    ++matched_;
    ++next_;
    // The match releases the controller lines recorded after this command.
    run_sends(out);
    return out;
  }
  fail("first difference after " + std::to_string(matched_) + " matching lines: expected " +
       expectation() + ", the driver sent " + quoted(line));
  return out;
}

void Replayer::disconnected() {
  connected_ = false;
  if (failed()) return;
  if (next_ < steps_.size() && steps_[next_].kind == ReplayStep::kDriverClose) {
    ++next_;
    return;
  }
  // The recording already dropped this connection and waits for a new one, so the driver's close
  // is no difference.
  if (next_ < steps_.size() && steps_[next_].kind == ReplayStep::kConnect) return;
  // A close at any other step, a held controller line included, is a difference; after the last
  // step it is ignored.
  if (next_ < steps_.size())
    fail("the driver closed the connection after " + std::to_string(matched_) +
         " matching lines; expected " + expectation());
}

void Replayer::timed_out() {
  fail("nothing from the driver after " + std::to_string(matched_) + " matching lines; expected " +
       expectation());
}

}  // namespace sim
