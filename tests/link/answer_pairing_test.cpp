// The pairing table: which reply answers which command line.
#include "link/answer_pairing.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

// Checks three functions that work on plain text: answer_fits rates a reply against a command
// line, line_is_answered tells whether a line gets a reply, and is_notice picks out replies that
// are notices. The first test walks a table of line, reply and expected rating, then tries one
// more pair with the flag for a listing already begun. The second runs short lists through the two
// yes-or-no functions. No driver state or fixture is involved, so each row stands by itself.
struct Pair {
  const wchar_t* line;
  const wchar_t* reply;
  AnswerFit fit;
};

TEST(AnswerPairing, EachLineIsAnsweredByItsOwnKindOnly) {
  // The number after T must match as a whole: a line with T612 takes MZSY612, but neither MZSY613
  // nor MZSY6120, which merely begins with the same digits. Answers of several lines rate kPart
  // until TE ends them, as GX shows with TSD, TDN and then TE. An EF reply rates kWhole for PG
  // although it does not begin with PG.
  const Pair cases[] = {
      {L"MZX1.000000Y2.000000Z3.000000P5T612\r\n", L"MZSY612", AnswerFit::kWhole},
      {L"MZX1.000000Y2.000000Z3.000000P5T612\r\n", L"MZSY613", AnswerFit::kNone},
      {L"MZX1.000000Y2.000000Z3.000000P5T612\r\n", L"MZSY6120", AnswerFit::kNone},
      {L"MZX1.000000Y2.000000Z3.000000P5T612\r\n", L"CS", AnswerFit::kNone},
      {L"MMX0.000000Y0.000000Z0.000000\r\n", L"MRX1Y2Z3", AnswerFit::kWhole},
      {L"MMX0.000000Y0.000000Z0.000000\r\n", L"CS", AnswerFit::kNone},
      {L"CC\r\n", L"CS", AnswerFit::kWhole},
      {L"PG\r\n", L"PGX1Y2Z3", AnswerFit::kWhole},
      {L"PG\r\n", L"PQA0B0", AnswerFit::kNone},
      {L"PQ\r\n", L"PQA0B0", AnswerFit::kWhole},
      {L"AC\r\n", L"ACProbe1", AnswerFit::kWhole},
      {L"AC\r\n", L"CS", AnswerFit::kNone},
      {L"LCProbe1\r\n", L"CS", AnswerFit::kWhole},
      {L"CH\r\n", L"CHM11H00P00R00T00", AnswerFit::kWhole},
      {L"RevNrDROVA()\r\n", L"RevNrDROVA(1.0)", AnswerFit::kWhole},
      {L"RevNrDROVA()\r\n", L"CS", AnswerFit::kNone},
      {L"SYMovesComplete\r\n", L"MovesComplete", AnswerFit::kWhole},
      {L"SYMovesComplete\r\n", L"MovesCirDone", AnswerFit::kNone},
      {L"SYMovesCirDone\r\n", L"MovesCirDone", AnswerFit::kWhole},
      {L"SYChangeProbeDone\r\n", L"CS", AnswerFit::kWhole},
      {L"GX\r\n", L"TSD", AnswerFit::kPart},
      {L"GX\r\n", L"TDN1D2X0Y0Z0A0B0PT1", AnswerFit::kPart},
      {L"GX\r\n", L"TE", AnswerFit::kWhole},
      {L"GX\r\n", L"MS", AnswerFit::kNone},
      {L"ListWPSystems()\r\n", L"ListWPSystems:ALPHA", AnswerFit::kPart},
      {L"ListWPSystems()\r\n", L"TE", AnswerFit::kWhole},
      {L"ListWPSystems()\r\n", L"BETA", AnswerFit::kNone},  // no listing has begun
      {L"ReadWPSystem(A)\r\n", L"ReadWPSystem A 1 0 0", AnswerFit::kWhole},
      {L"MS50.000000\r\n", L"MS", AnswerFit::kWhole},
      {L"MS50.000000\r\n", L"CS", AnswerFit::kNone},
      {L"RetractDistanceManProbe(2.0)\r\n", L"RetractDistanceManProbe", AnswerFit::kWhole},
      {L"MPX1Y2Z3\r\n", L"CS", AnswerFit::kWhole},
      {L"ZA\r\n", L"CS", AnswerFit::kWhole},
      {L"HC\r\n", L"MovesComplete", AnswerFit::kNone},
      {L"PG\r\n", L"EF4711 fault", AnswerFit::kWhole},
      {L"", L"CS", AnswerFit::kWhole},  // a wait whose line was never written
      {L"", L"PGX0Y0Z0", AnswerFit::kNone},
  };
  // The texts are narrowed character by character for the failure message, which loses nothing
  // because they are plain ASCII.
  for (const Pair& c : cases)
    EXPECT_EQ(answer_fits(c.line, c.reply), c.fit)
        << std::string(c.line, c.line + std::wcslen(c.line)) << " / "
        << std::string(c.reply, c.reply + std::wcslen(c.reply));
  // Inside a listing that has begun, every line is the listing's.
  EXPECT_EQ(answer_fits(L"ListWPSystems()\r\n", L"BETA", true), AnswerFit::kPart);
}

TEST(AnswerPairing, LinesTheControllerNeverAnswersAndNotices) {
  for (const wchar_t* line : {L"LF\r\n", L"GC\r\n", L"EC\r\n", L"CTP3\r\n", L"TU\r\n",
                              L"SaveWPSystem(A)\r\n", L"GetProbeFromRackWithProbeName(P)\r\n"})
    EXPECT_FALSE(line_is_answered(line));
  // ZA is a line with an answer, while the reply ZAZZ is a notice, so the shared first letters
  // decide nothing.
  for (const wchar_t* line : {L"ZA\r\n", L"PG\r\n", L"SYMovesComplete\r\n"})
    EXPECT_TRUE(line_is_answered(line));
  for (const wchar_t* reply : {L"ZAZZ", L"Panelcode=F1", L"WKA", L"EC", L"ZCZZ"})
    EXPECT_TRUE(is_notice(reply));
  for (const wchar_t* reply : {L"MRX1Y2Z3", L"CS", L"PGX0Y0Z0"}) EXPECT_FALSE(is_notice(reply));
}

}  // namespace
