// The pairing table: from a command line's leading word to the reply keys
// that answer it.
#include "link/answer_pairing.h"

#include "platform/text.h"

namespace {

using platform::begins_with;

// The tag digits of a tagged move line ("MZX...P5T612\r\n" gives "612");
// empty when the line carries no tag.
std::wstring move_tag(const std::wstring& line) {
  const std::wstring::size_type t = line.rfind(L"T6");
  if (t == std::wstring::npos) return std::wstring();
  std::wstring tag;
  for (std::wstring::size_type i = t + 1; i < line.size() && line[i] >= L'0' && line[i] <= L'9';
       ++i)
    tag += line[i];
  return tag;
}

// A tagged move is answered by "MZSY" and its own tag, nothing else.
AnswerFit tagged_move_fits(const std::wstring& line, const std::wstring& reply) {
  if (!begins_with(reply, L"MZSY6")) return AnswerFit::kNone;
  const std::wstring tag = move_tag(line);
  if (tag.empty()) return AnswerFit::kWhole;
  const std::wstring rest = reply.substr(4);
  if (!begins_with(rest, tag)) return AnswerFit::kNone;
  const bool more_digits =
      rest.size() > tag.size() && rest[tag.size()] >= L'0' && rest[tag.size()] <= L'9';
  return more_digits ? AnswerFit::kNone : AnswerFit::kWhole;
}

struct Pairing {
  const wchar_t* line;        // the command line begins with this
  const wchar_t* answers[3];  // the reply begins with one of these
};

// Longer words before the shorter ones they begin with ("MS" is not "M...").
const Pairing kPairings[] = {
    {L"MM", {L"MM", L"MR", nullptr}},
    {L"CC", {L"MM", L"MR", L"CS"}},
    {L"PG", {L"PG", nullptr, nullptr}},
    {L"PQ", {L"PQ", nullptr, nullptr}},
    {L"AC", {L"AC", nullptr, nullptr}},
    {L"LC", {L"AC", L"CS", nullptr}},
    {L"CH", {L"CH", nullptr, nullptr}},
    {L"RevNrDROVA(", {L"RevNrDROVA(", nullptr, nullptr}},
    {L"SYMovesComplete", {L"MovesComplete", nullptr, nullptr}},
    {L"SYMovesCirDone", {L"MovesCirDone", nullptr, nullptr}},
    // A rack change that failed is answered with the ready line.
    {L"SYChangeProbeDone", {L"ChangeProbeDone", L"CS", nullptr}},
    {L"ReadWPSystem(", {L"ReadWPSystem", nullptr, nullptr}},
    {L"MS", {L"MS", nullptr, nullptr}},
    {L"PS", {L"PS", nullptr, nullptr}},
    {L"SS", {L"SS", nullptr, nullptr}},
    {L"RetractDistanceManProbe", {L"RetractDistanceManProbe", nullptr, nullptr}},
};

}  // namespace

AnswerFit answer_fits(const std::wstring& line, const std::wstring& reply, bool listing_started) {
  // The work-piece listing: every line up to its end line "TE" is its own.
  if (begins_with(line, L"ListWPSystems(")) {
    if (reply == L"TE") return AnswerFit::kWhole;
    if (listing_started || begins_with(reply, L"ListWPS")) return AnswerFit::kPart;
    return begins_with(reply, L"EF") ? AnswerFit::kWhole : AnswerFit::kNone;
  }
  if (begins_with(reply, L"EF")) return AnswerFit::kWhole;  // the controller refused the line
  // The tip-data list: its start, its entries, its end line.
  if (begins_with(line, L"GX")) {
    if (begins_with(reply, L"TE")) return AnswerFit::kWhole;
    return begins_with(reply, L"TSD") || begins_with(reply, L"TDN") ? AnswerFit::kPart
                                                                    : AnswerFit::kNone;
  }
  if (begins_with(line, L"MZ")) return tagged_move_fits(line, reply);
  for (const Pairing& pairing : kPairings) {
    if (!begins_with(line, pairing.line)) continue;
    for (const wchar_t* answer : pairing.answers)
      if (answer != nullptr && begins_with(reply, answer)) return AnswerFit::kWhole;
    return AnswerFit::kNone;
  }
  // Every other line that waits is answered with the ready line.
  return begins_with(reply, L"CS") ? AnswerFit::kWhole : AnswerFit::kNone;
}

bool line_is_answered(const std::wstring& line) {
  for (const wchar_t* word : {L"LN", L"LF", L"MissingBoreMode", L"VI", L"CTP", L"GC", L"CF", L"EC",
                              L"TU", L"GetProbeFromRackWithProbeName", L"SaveWPSystem"})
    if (begins_with(line, word)) return false;
  return !line.empty();
}

bool is_notice(const std::wstring& reply) {
  for (const wchar_t* key : {L"Panelcode=", L"ZAZZ", L"ZZZZ", L"ZCZZ", L"WKA", L"EC",
                             L"MissingBoreMode", L"Logbookflag", L"CTP"})
    if (begins_with(reply, key)) return true;
  return false;
}
