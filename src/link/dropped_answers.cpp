// The discard window after a stop or an error recovery: answers owed by
// lines the queue dropped are recognised by their form, traced and dropped.
//
// The controller answers in turn: answers of lines written before the stop
// arrive before the answers of the stop's own lines. An answer that fits an
// owed line is discarded (with every owed line before it, which the
// controller then left unanswered); the first answer that fits none is the
// stop's own and closes the window, so a controller that does not answer
// dropped lines costs nothing. The one ambiguity is the ready line "CS",
// which answers many lines and also the stop's own "ZA"/"ZC"/"EI": it is
// discarded for an owed line that is answered "CS", and the readout tick
// takes it back as the awaited answer when no further line follows.
#include "link/dropped_answers.h"

#include <deque>

#include "diag/terminal.h"
#include "driver/driver_state.h"
#include "link/command_queue.h"
#include "platform/text.h"

namespace {

// Ticks of silence after which a discarded "CS" is taken as the awaited
// answer: at least one whole readout interval lies between them.
constexpr int kQuietTicksToRelease = 2;

using platform::begins_with;

// Lines that the controller sends on its own, not as an answer: they neither
// fit an owed line nor end the window.
bool is_notice(const std::wstring& reply) {
  for (const wchar_t* key : {L"Panelcode=", L"ZAZZ", L"ZZZZ", L"ZCZZ", L"WKA", L"MissingBoreMode",
                             L"Logbookflag", L"CTP"})
    if (begins_with(reply, key)) return true;
  return false;
}

enum class Fit { kNone, kPart, kWhole };

// Whether the reply answers the dropped line: kWhole ends that line's answer,
// kPart is one line of a listing that goes on.
Fit fits(const OwedAnswer& owed_line, const std::wstring& reply) {
  const std::wstring& line = owed_line.line;
  if (begins_with(line, L"ListWPSystems")) {
    if (reply == L"TE") return Fit::kWhole;
    return owed_line.started || begins_with(reply, L"ListWPS") ? Fit::kPart : Fit::kNone;
  }
  if (begins_with(reply, L"EF")) return Fit::kWhole;  // the controller refused the line
  if (begins_with(line, L"GX")) {
    if (begins_with(reply, L"TE")) return Fit::kWhole;
    return begins_with(reply, L"TSD") || begins_with(reply, L"TDN") ? Fit::kPart : Fit::kNone;
  }
  struct Form {
    const wchar_t* line;
    const wchar_t* answers[3];
  };
  static const Form forms[] = {
      {L"MZ", {L"MZSY6", nullptr, nullptr}},
      {L"MM", {L"MM", L"MR", nullptr}},
      {L"CC", {L"MM", L"MR", L"CS"}},
      {L"PQ", {L"PQ", nullptr, nullptr}},
      {L"PG", {L"PG", nullptr, nullptr}},
      {L"AC", {L"AC", nullptr, nullptr}},
      {L"LC", {L"AC", L"CS", nullptr}},
      {L"MS", {L"MS", nullptr, nullptr}},
      {L"PS", {L"PS", nullptr, nullptr}},
      {L"SS", {L"SS", nullptr, nullptr}},
      {L"RetractDistanceManProbe", {L"RetractDistanceManProbe", nullptr, nullptr}},
      {L"RevNrDROVA", {L"RevNrDROVA", nullptr, nullptr}},
      {L"CH", {L"CH", nullptr, nullptr}},
      {L"ReadWPSystem", {L"ReadWPSystem", nullptr, nullptr}},
      {L"SYMovesComplete", {L"MovesComplete", nullptr, nullptr}},
      {L"SYMovesCirDone", {L"MovesCirDone", nullptr, nullptr}},
      {L"SYChangeProbeDone", {L"ChangeProbeDone", L"CS", nullptr}},
  };
  for (const Form& form : forms) {
    if (!begins_with(line, form.line)) continue;
    for (const wchar_t* answer : form.answers)
      if (answer != nullptr && begins_with(reply, answer)) return Fit::kWhole;
    return Fit::kNone;
  }
  // Every other line the driver waits on is answered with the ready line.
  return begins_with(reply, L"CS") ? Fit::kWhole : Fit::kNone;
}

void trace_discarded(const std::wstring& reply) {
  debug.Printf(L"CMM=%s Answer to a line dropped by a stop or recovery discarded: ", cmm_name());
  const std::wstring shown = reply + L"\n";
  debug.WriteText(shown.c_str());
}

// The work-piece listing lives above the link, so its end is reached
// through a handler that the driver sets once when it is attached.
bool (*end_wp_listing)() = nullptr;

bool end_listing_arriving() {
  if (end_wp_listing != nullptr) return end_wp_listing();
  debug.Printf(L"CMM=%s no work-piece listing handler: no listing taken as arriving\n", cmm_name());
  return false;
}

}  // namespace

void set_wp_listing_handler(bool (*end_listing)()) { end_wp_listing = end_listing; }

void owe_answers_of_dropped_lines(bool awaited_answered) {
  // The rest of a listing that was arriving belongs to the dropped line.
  const bool listing_arriving = end_listing_arriving();
  if (!awaited_answered) {
    if (!awaited_line().empty()) {
      OwedAnswer answer;
      answer.line = awaited_line();
      // A listing that has begun arriving is the awaited line's answer.
      answer.started = listing_arriving;
      drv().link.dropped.owed.push_back(answer);
    } else if (drv().link.moves_complete_pending) {
      drv().link.dropped.owed.push_back({L"SYMovesComplete\r\n", false});
    }
  }
  forget_awaited_line();
  // Answers to dropped head queries are discarded here, not counted.
  drv().head.head_queries_unanswered = 0;
  drv().link.dropped.quiet_ticks = 0;
  if (!drv().link.dropped.owed.empty())
    debug.Printf(L"CMM=%s %d answer(s) of dropped lines still owed\n", cmm_name(),
                 static_cast<int>(drv().link.dropped.owed.size()));
}

bool discard_answer_of_dropped_line(const std::wstring& line) {
  drv().link.dropped.quiet_ticks = 0;
  if (is_notice(line)) return false;
  drv().link.dropped.ready_discarded_uncertain = false;
  if (drv().link.dropped.owed.empty()) return false;
  for (std::deque<OwedAnswer>::size_type i = 0; i < drv().link.dropped.owed.size(); ++i) {
    const Fit fit = fits(drv().link.dropped.owed[i], line);
    if (fit == Fit::kNone) continue;
    // The lines before this one were left unanswered by the controller.
    drv().link.dropped.owed.erase(drv().link.dropped.owed.begin(),
                                  drv().link.dropped.owed.begin() + static_cast<std::ptrdiff_t>(i));
    if (fit == Fit::kWhole) {
      drv().link.dropped.owed.pop_front();
      drv().link.dropped.ready_discarded_uncertain = begins_with(line, L"CS");
    } else {
      drv().link.dropped.owed.front().started = true;
    }
    trace_discarded(line);
    return true;
  }
  // The first answer that fits no dropped line is the stop's own: the
  // controller has answered (or dropped) every earlier line.
  drv().link.dropped.owed.clear();
  return false;
}

int dropped_answers_owed() { return static_cast<int>(drv().link.dropped.owed.size()); }

void dropped_answers_tick() {
  if (!drv().link.dropped.ready_discarded_uncertain) return;
  if (awaited_line().empty()) {
    drv().link.dropped.ready_discarded_uncertain = false;
    return;
  }
  if (++drv().link.dropped.quiet_ticks < kQuietTicksToRelease) return;
  drv().link.dropped.ready_discarded_uncertain = false;
  drv().link.dropped.owed.clear();
  debug.Printf(L"CMM=%s No answer followed the discarded ready line: it was the awaited one\n",
               cmm_name());
  SendNext(true);
}
