// The strict simulator's referee (see turn_checker.h).
#include "sim/turn_checker.h"

#include <cstdio>
#include <cstring>

#include "sim/model.h"

namespace sim {

const char kLateAnswerNote[] = "late answer after stop";
const char kUnsolicitedNote[] = "unsolicited line";

namespace {

bool begins(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// What ends the turn of a command line: "" when the controller never answers
// it; otherwise '|'-separated patterns, "=TEXT" for the whole line, "^TEXT"
// for its beginning. Every line's turn also ends at an "EF" error line.
std::string answer_for(const std::string& line) {
  const std::string w = leading_word(line);
  static const char* unanswered[] = {"LN",
                                     "LF",
                                     "MissingBoreMode",
                                     "VI",
                                     "CTP",
                                     "GC",
                                     "CF",
                                     "EC",
                                     "TU",
                                     "GetProbeFromRackWithProbeName",
                                     "SaveWPSystem"};
  for (const char* u : unanswered)
    if (w == u) return "";
  static const char* ready[] = {"HC", "BI", "EI", "SCMETRIC",        "RMP", "PK", "ZC", "ZA", "AON",
                                "PP", "MP", "MW", "PositionOnSphere"};
  for (const char* r : ready)
    if (w == r) return "=CS";
  if (w == "CH") return "^CH";
  if (w == "RevNrDROVA") return "^RevNrDROVA";
  if (w == "AC" || w == "LC") return "^AC";
  if (w == "GX" || w == "ListWPSystems") return "=TE";
  if (w == "MS" || w == "PS" || w == "SS") return "=" + w;
  if (w == "RetractDistanceManProbe") return "=RetractDistanceManProbe";
  if (w == "MZ") {
    auto t = line.rfind("T6");
    return "=MZSY6" + (t == std::string::npos ? std::string("00") : line.substr(t + 2, 2));
  }
  if (w == "SY") {
    std::string what = line.substr(2);
    // A rack change that failed is answered with a ready line.
    return what == "ChangeProbeDone" ? "=ChangeProbeDone|=CS" : "=" + what;
  }
  if (w == "MM" || w == "CC") return "^MM";
  if (w == "PG" || w == "PQ") return "^" + w;
  if (w == "ReadWPSystem") return "^ReadWPSystem ";
  return "^EF";  // a command the controller does not know: an error answers it
}

bool is_motion(const std::string& line) {
  static const char* motion[] = {"BI", "MZ",
                                 "MP", "MW",
                                 "MM", "PositionOnSphere",
                                 "PP", "CC",
                                 "TU", "GetProbeFromRackWithProbeName"};
  const std::string w = leading_word(line);
  for (const char* m : motion)
    if (w == m) return true;
  return false;
}

// Lines of the controller that answer no command.
bool is_notice(const std::string& answer) {
  static const char* notices[] = {"MR", "Panelcode=", "ZZZZ", "ZCZZ", "ZAZZ", "TSD", "TDN"};
  for (const char* n : notices)
    if (begins(answer, n)) return true;
  return false;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

bool TurnChecker::ends_turn(const Waiting& w, const std::string& answer) {
  size_t start = 0;
  while (start <= w.wants.size()) {
    size_t bar = w.wants.find('|', start);
    std::string p =
        w.wants.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (!p.empty()) {
      std::string text = p.substr(1);
      if (p[0] == '=' ? answer == text : begins(answer, text.c_str())) return true;
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return false;
}

bool TurnChecker::take(std::deque<Waiting>& from, const std::string& answer) {
  for (auto it = from.begin(); it != from.end(); ++it)
    if (ends_turn(*it, answer)) {
      from.erase(it);
      return true;
    }
  return false;
}

void TurnChecker::drop_waiting() {
  dropped_.insert(dropped_.end(), waiting_.begin(), waiting_.end());
  waiting_.clear();
}

std::string TurnChecker::command(const std::string& line) {
  if (is_motion(line) && !startup_complete_)
    return "motion before start-up: " + quoted(line) +
           " came before start-up completed (status homed, or homing answered)";
  const std::string wants = answer_for(line);
  if (wants.empty()) return "";
  const std::string word = leading_word(line);
  // The stop drops every line still unanswered; so does a synchronisation
  // written while lines are unanswered (a fence: their answers may still
  // come, ahead of its own).
  if (word == "ZA" || (word == "SY" && !waiting_.empty())) {
    drop_waiting();
    released_by_.clear();
    waiting_.push_back({line, wants});
    return "";
  }
  if (!waiting_.empty()) {
    std::string what =
        quoted(line) + " came while " + quoted(waiting_.front().line) + " is unanswered";
    if (!released_by_.empty() && released_by_unsolicited_)
      return "released by an unsolicited line: " + what + ", after " + quoted(released_by_) +
             ", a line the controller sent of its own accord";
    if (!released_by_.empty())
      return "released by a dropped answer: " + what + ", after " + quoted(released_by_) +
             ", the answer of a dropped line";
    return "out of turn: " + what;
  }
  waiting_.push_back({line, wants});
  return "";
}

void TurnChecker::answer(const std::string& line, Source source) {
  if (source == Source::kUnsolicited) {
    // Sent of the controller's own accord: it answers nothing.
    released_by_ = line;
    released_by_unsolicited_ = true;
    return;
  }
  if (source == Source::kLateAfterStop) {
    // Whatever it is, it belongs to a line the stop dropped.
    if (!take(dropped_, line) && begins(line, "EF") && !dropped_.empty()) dropped_.pop_front();
    released_by_ = line;
    released_by_unsolicited_ = false;
    return;
  }
  if (begins(line, "EF")) {
    // An error answers the line in flight; raised on its own, it makes the
    // driver drop everything (error recovery). The answers of the lines it
    // dropped may still come.
    drop_waiting();
    in_listing_ = false;
    released_by_.clear();
    return;
  }
  if (in_listing_) {
    if (line != "TE") return;  // a work-piece system's name
    in_listing_ = false;
  } else if (begins(line, "ListWPSystems:")) {
    in_listing_ = true;
    return;
  }
  if (is_notice(line)) return;
  if (begins(line, "CH")) {
    int m = 0, mh = 0, h = 0, hh = 0, t = 0, th = 0;
    if (std::sscanf(line.c_str(), "CHM%1d%1dH%1d%1dP%*1d%*1dR%*1d%*1dT%1d%1d", &m, &mh, &h, &hh, &t,
                    &th) == 6 &&
        !(m && !mh) && !(h && !hh) && !(t && !th))
      startup_complete_ = true;
  }
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (!ends_turn(*it, line)) continue;
    const std::string word = leading_word(it->line);
    if (word == "HC") startup_complete_ = true;
    // A synchronisation is answered after every earlier line's answer.
    if (word == "SY") dropped_.clear();
    waiting_.erase(it);
    released_by_.clear();
    return;
  }
  // The answer of a line a stop, a fence or an error dropped: it releases
  // nothing.
  if (take(dropped_, line)) {
    released_by_ = line;
    released_by_unsolicited_ = false;
  }
  // Any other answer ends no turn: nothing to hold the driver to.
}

void TurnChecker::reset() { *this = TurnChecker(); }

std::vector<std::string> TurnChecker::unanswered() const {
  std::vector<std::string> out;
  for (const auto& w : waiting_) out.push_back(w.line);
  return out;
}

std::vector<std::string> check_transcript(std::istream& in) {
  std::vector<std::string> problems;
  TurnChecker checker;
  TurnChecker::Source next = TurnChecker::Source::kAnswer;
  bool session = false;
  int n = 0;
  auto end_session = [&](bool answered_expected) {
    if (session && answered_expected)
      for (const auto& l : checker.unanswered())
        problems.push_back("line " + std::to_string(n) + ": no answer to " + quoted(l) +
                           " by the end of the dialogue");
    checker.reset();
    next = TurnChecker::Source::kAnswer;
  };
  for (std::string l; std::getline(in, l);) {
    ++n;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // "SECONDS DIR TEXT", the seconds right-aligned.
    size_t i = l.find_first_not_of(' ');
    size_t sp = i == std::string::npos ? std::string::npos : l.find(' ', i);
    if (sp == std::string::npos || sp + 2 > l.size()) continue;
    char dir = l[sp + 1];
    std::string text = sp + 3 <= l.size() ? l.substr(sp + 3) : std::string();
    if (dir == '#') {
      if (text == "host connected") {
        end_session(true);
        session = true;
      } else if (text != "host closed the connection") {
        // The controller ended the dialogue: what was in flight stays so.
        end_session(false);
        session = false;
      }
    } else if (dir == '!') {
      if (text == kLateAnswerNote) next = TurnChecker::Source::kLateAfterStop;
      if (text == kUnsolicitedNote) next = TurnChecker::Source::kUnsolicited;
    } else if (dir == '<') {
      std::string v = checker.command(text);
      if (!v.empty()) problems.push_back("line " + std::to_string(n) + ": " + v);
    } else if (dir == '>') {
      checker.answer(text, next);
      next = TurnChecker::Source::kAnswer;
    }
  }
  end_session(true);
  return problems;
}

}  // namespace sim
