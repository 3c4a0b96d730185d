// The strict simulator's referee: holds the driver to its turn in the
// controller dialogue. It sees every line the driver sends and every line the
// controller sends back, and names the first line that breaks one of these
// rules:
//
//  1. One line at a time. A command line that waits for an answer must not
//     arrive while another line that waits for an answer is unanswered. Lines
//     the controller never answers ("LN", "LF", "MissingBoreMode(..)", "VI0",
//     "CTP3", "GC", "CF", "EC", "TU", "GetProbeFromRackWithProbeName(..)",
//     "SaveWPSystem(..)") may come at any time, and so may the stop "ZA",
//     which drops every line still unanswered. A motion synchronisation
//     "SY.." waits for its answer; written while lines are unanswered it is
//     a fence: they are dropped as by a stop (their answers may still come,
//     ahead of the fence's, which the controller sends in turn), and the
//     fence alone waits.
//  2. No motion before start-up. Motion ("BI" and the lines that move the
//     machine or the head) must not arrive before start-up has completed:
//     the status answer showed machine, head and table homed, or the homing
//     command "HC" has been answered.
//  3. Nothing from a stopped line. An answer to a line the stop dropped,
//     which a controller may still send (the fault late-after-stop), must not
//     release the driver: a line that follows such an answer while the stop's
//     own lines are unanswered is named as released by the dropped answer.
//     So is a line that follows a line the controller sent of its own
//     accord (a fault's hand hit, readout, ready line or "WKA").
//
// An "EF" error line answers the line in flight; one the controller raises
// on its own drops every unanswered line, as the driver's error recovery
// does. Notices that answer nothing ("MR" hand hits, "Panelcode=", "ZZZZ",
// "ZCZZ", "ZAZZ") and the inner lines of a listing ("TSD", "TDN..", the
// work-piece names) end no turn; the answers of dropped lines end none
// either.
//
// The same checker runs live in `drova-sim --strict` and over a transcript
// (`drova-sim --check-transcript FILE`), so the end-to-end scripts check the
// invariant exactly as the simulator enforces it.
#pragma once

#include <deque>
#include <istream>
#include <string>
#include <vector>

#include "sim/model.h"

namespace sim {

class TurnChecker {
 public:
  // Where a controller line comes from (an answer or notice, the answer of
  // a line the stop dropped sent anyway, a line sent of its own accord).
  using Source = Origin;

  // A line from the driver (without CR LF). Returns the violation, or an
  // empty text when the line keeps the rules.
  std::string command(const std::string& line);
  // A line to the driver.
  void answer(const std::string& line, Source source = Source::kAnswer);
  // A new connection: a new dialogue.
  void reset();

  // The lines that wait for an answer and have none yet (in the order sent).
  std::vector<std::string> unanswered() const;

 private:
  struct Waiting {
    std::string line;
    std::string wants;  // the answer that ends its turn (see answer_for)
  };
  static bool ends_turn(const Waiting& w, const std::string& answer);
  bool take(std::deque<Waiting>& from, const std::string& answer);
  void drop_waiting();

  std::deque<Waiting> waiting_;
  std::deque<Waiting> dropped_;  // unanswered when a stop, fence or error came
  std::string released_by_;      // the last dropped answer or unsolicited line
  bool released_by_unsolicited_ = false;
  bool in_listing_ = false;  // inside "ListWPSystems:" .. "TE"
  bool startup_complete_ = false;
};

// The transcript check: every violation of the rules above, every line the
// strict simulator named, and every line that waits for an answer and got
// none by the end of the transcript. Transcript lines: "SECONDS DIR TEXT"
// with DIR "<" (driver), ">" (controller), "#" (connection), "@" (operator)
// or "!" (the simulator's notes: "late answer after stop" and "unsolicited
// line" mark the next ">" line, "strict: ..." is a violation named live).
std::vector<std::string> check_transcript(std::istream& in);

// The notes that mark a late answer and an unsolicited line in a transcript.
extern const char kLateAnswerNote[];
extern const char kUnsolicitedNote[];

}  // namespace sim
