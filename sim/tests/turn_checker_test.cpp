// The strict simulator's referee: dialogues that keep the turn pass, and each
// way of breaking it is named at the line that breaks it. A dialogue is
// written as the transcript shows it: "< LINE" from the driver, "> LINE" from
// the controller, "!> LINE" an answer of a line the stop dropped, sent anyway,
// "?> LINE" a line the controller sent of its own accord.
#include "sim/turn_checker.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct Outcome {
  int line = 0;           // 1-based dialogue line of the first violation, 0: none
  std::string violation;  // its text
};

Outcome play(const std::vector<std::string>& dialogue) {
  sim::TurnChecker c;
  for (size_t i = 0; i < dialogue.size(); ++i) {
    const std::string& d = dialogue[i];
    if (d.rfind("< ", 0) == 0) {
      std::string v = c.command(d.substr(2));
      if (!v.empty()) return {static_cast<int>(i) + 1, v};
    } else if (d.rfind("!> ", 0) == 0) {
      c.answer(d.substr(3), sim::TurnChecker::Source::kLateAfterStop);
    } else if (d.rfind("?> ", 0) == 0) {
      c.answer(d.substr(3), sim::TurnChecker::Source::kUnsolicited);
    } else {
      c.answer(d.substr(2));
    }
  }
  return {};
}

const std::vector<std::string> kHomedStartup = {
    "< LF",
    "< MissingBoreMode(1)",
    "< CH",
    "> CHM11H11P11R10T00",
    "< RevNrDROVA()",
    "> RevNrDROVA(drova-sim 1.0)",
    "< GX",
    "> TSD",
    "> TDN1D2.0000X0.0000Y0.0000Z0.0000A0.0000B0.0000PT1",
    "> TE",
    "< AON1",
    "> CS",
    "< VI0",
    "< SCMETRIC",
    "> CS",
    "< EI",
    "> CS",
    "< RMP1",
    "> CS",
    "< CTP3",
    "< PK1",
    "> CS",
    "< ListWPSystems()",
    "> ListWPSystems:MACHINE",
    "> W1",
    "> TE"};

std::vector<std::string> after_startup(std::vector<std::string> more) {
  std::vector<std::string> d = kHomedStartup;
  d.insert(d.end(), more.begin(), more.end());
  return d;
}

TEST(TurnChecker, DialoguesThatKeepTheTurnPass) {
  const std::vector<std::vector<std::string>> pass = {
      kHomedStartup,
      // A move, a touch point; answers in turn.
      after_startup({"< BI", "> CS", "< MS50.000000", "> MS",
                     "< MZX10.000000Y10.000000Z10.000000P5T600", "> MZSY600", "< SS6.000000",
                     "> SS", "< MMX1.000000Y1.000000Z0.000000",
                     "> MMX1.0000Y1.0000Z1.0000U0.0000V0.0000W-1.0000R1.0000"}),
      // Homing first when the status says unhomed; motion once "HC" is answered.
      {"< CH", "> CHM10H11P11R10T00", "< HC", "> CS", "< BI", "> CS"},
      // The head unhomed: the same.
      {"< CH", "> CHM11H10P11R10T00", "< HC", "> CS", "< PPA90.000000B90.000000", "> CS"},
      // Lines that are never answered may come while a line waits.
      after_startup({"< PG", "< CF"}),
      after_startup({"< ZC", "< EC", "> CS"}),
      // The stop may come while a line waits; it drops that line.
      after_startup({"< BI", "> CS", "< MMX1.000000Y1.000000Z0.000000", "< ZA", "> CS", "< ZC",
                     "> CS", "< EI", "> CS"}),
      // Late answers of dropped lines are discarded: the driver waits for the stop's own.
      after_startup({"< BI", "> CS", "< MPX1.000000Y1.000000Z1.000000", "< ZA", "!> CS", "> CS",
                     "< ZC", "> CS"}),
      after_startup({"< BI", "> CS", "< MZX1.000000Y1.000000Z1.000000P5T601", "< ZA", "!> MZSY601",
                     "> CS", "< ZC", "> CS"}),
      // An error answers the line in flight; one raised on its own drops the
      // line in flight (the driver's recovery).
      {"< CH", "> CHM11H11P11R10T00", "< LCNOSUCH", "> EF1005 Probe NOSUCH is not known", "< ZC",
       "> CS", "< EC"},
      after_startup({"< BI", "> CS", "< MZX1.000000Y1.000000Z1.000000P5T600", "> EF6141 Axis X",
                     "< ZC", "> CS", "< EC", "< EI", "> CS", "> MZSY600"}),
      // Notices answer nothing and end no turn.
      after_startup({"< BI", "> CS", "< MZX1.000000Y1.000000Z1.000000P5T600", "> Panelcode=F1",
                     "> ZZZZ", "> ZCZZ", "> MRX1.0000Y1.0000Z1.0000", "> MZSY600", "< EI", "> CS"}),
      // A foreign tag releases nothing in a driver that keeps its turn.
      after_startup({"< BI", "> CS", "< MZX1.000000Y1.000000Z1.000000P5T600", "> MZSY650",
                     "> MZSY600", "< MMX1.000000Y1.000000Z0.000000", "> MMX1.0000Y1.0000Z1.0000"}),
      // The motion synchronisation waits like any line; a failed rack change
      // is answered with a ready line.
      after_startup({"< SYMovesComplete", "> MovesComplete", "< GetProbeFromRackWithProbeName(P9)",
                     "< SYChangeProbeDone", "> CS", "< AC", "> ACProbe1"}),
      // A stop is followed at once by the fence: the stop's own answer and
      // the dropped lines' (late or not, before or after the stop's) come
      // ahead of the fence's.
      after_startup({"< BI", "> CS", "< MZX1.000000Y1.000000Z1.000000P5T600", "< ZA",
                     "< SYMovesComplete", "> CS", "> MovesComplete", "< ZC", "> CS", "< EI",
                     "> CS"}),
      after_startup({"< BI", "> CS", "< MPX1.000000Y1.000000Z1.000000", "< ZA", "< SYMovesComplete",
                     "!> CS", "> CS", "> MovesComplete", "< ZC", "> CS"}),
      after_startup({"< BI", "> CS", "< MZX1.000000Y1.000000Z1.000000P5T600", "< ZA",
                     "< SYMovesComplete", "> CS", "!> MZSY600", "> MovesComplete", "< ZC", "> CS"}),
      // A recovery: "ZC" and at once the fence; the line in flight's own
      // answer may still come ahead of the fence's.
      after_startup({"< BI", "> CS", "< MZX1.000000Y1.000000Z1.000000P5T600", "> EF6141 Axis X",
                     "< ZC", "< SYMovesComplete", "> MZSY600", "> CS", "> MovesComplete", "< EC",
                     "< EI", "> CS"}),
      // An error to a line that is never answered, sent while the next line
      // waits: that line's answer comes ahead of the fence's too.
      after_startup({"< GC", "< AON2", "> EF5001 Injected fault on GC command 1", "< ZC",
                     "< SYMovesComplete", "> CS", "> CS", "> MovesComplete", "< EC", "< AON2",
                     "> CS"}),
      // A stop without "ZA" fences a readout poll still unanswered.
      after_startup({"< PG", "< SYMovesComplete", "> PGX1.0000Y2.0000Z3.0000", "> MovesComplete",
                     "< EI", "> CS"}),
      // Lines of the controller's own accord end no turn.
      after_startup({"< PG", "?> CS", "?> PGX1.0000Y2.0000Z3.0000", "?> MRX1.0000Y1.0000Z1.0000",
                     "?> WKA", "> PGX1.0000Y2.0000Z3.0000", "< AC", "> ACProbe1"}),
  };
  for (size_t i = 0; i < pass.size(); ++i) {
    Outcome o = play(pass[i]);
    EXPECT_EQ(o.line, 0) << "dialogue " << i << " line " << o.line << ": " << o.violation;
  }
}

TEST(TurnChecker, EachBreachIsNamedAtTheLineThatBreaksIt) {
  struct Case {
    std::vector<std::string> dialogue;
    std::string named;  // the violation text
  };
  const std::vector<Case> fail = {
      // One answer ahead: the move goes out before the speed is acknowledged.
      {after_startup({"< BI", "> CS", "< MS50.000000", "< MZX1.000000Y1.000000Z1.000000P5T600"}),
       "out of turn: \"MZX1.000000Y1.000000Z1.000000P5T600\" came while \"MS50.000000\" is "
       "unanswered"},
      // After an unknown probe's error the tip list was already asked for.
      {{"< CH", "> CHM11H11P11R10T00", "< LCNOSUCH", "< GX"},
       "out of turn: \"GX\" came while \"LCNOSUCH\" is unanswered"},
      // A foreign tag released the touch behind the move.
      {after_startup({"< BI", "> CS", "< MZX1.000000Y1.000000Z1.000000P5T600", "> MZSY650",
                      "< MMX1.000000Y1.000000Z0.000000"}),
       "out of turn: \"MMX1.000000Y1.000000Z0.000000\" came while "
       "\"MZX1.000000Y1.000000Z1.000000P5T600\" is unanswered"},
      // Start-up taken as complete by the tip activation's ready line: motion
      // on an unhomed machine.
      {{"< CH", "> CHM10H11P11R10T00", "< GX", "> TSD", "> TE", "< AON1", "> CS", "< BI"},
       "motion before start-up: \"BI\" came before start-up completed (status homed, or homing "
       "answered)"},
      // Motion while the homing still runs (the same rule, the head unhomed).
      {{"< CH", "> CHM11H10P11R10T00", "< HC", "< MZX1.000000Y1.000000Z1.000000P5T600"},
       "motion before start-up: \"MZX1.000000Y1.000000Z1.000000P5T600\" came before start-up "
       "completed "
       "(status homed, or homing answered)"},
      // An unhomed rotary table holds start-up too.
      {{"< CH", "> CHM11H11P11R10T10", "< PPA0.000000B0.000000"},
       "motion before start-up: \"PPA0.000000B0.000000\" came before start-up completed (status "
       "homed, "
       "or homing answered)"},
      // The late hit of the dropped touch released the stop's second line.
      {after_startup({"< BI", "> CS", "< MMX1.000000Y1.000000Z0.000000", "< ZA",
                      "!> MMX1.0000Y1.0000Z1.0000U0.0000V0.0000W-1.0000R1.0000", "< ZC"}),
       "released by a dropped answer: \"ZC\" came while \"ZA\" is unanswered, after "
       "\"MMX1.0000Y1.0000Z1.0000U0.0000V0.0000W-1.0000R1.0000\", the answer of a dropped line"},
      // A late ready line of a dropped buffered move is not the stop's answer.
      {after_startup({"< BI", "> CS", "< MPX1.000000Y1.000000Z1.000000", "< ZA", "!> CS", "< ZC"}),
       "released by a dropped answer: \"ZC\" came while \"ZA\" is unanswered, after \"CS\", the "
       "answer "
       "of a dropped line"},
      // Lines that wait may not overlap even when both are polls.
      {after_startup({"< PQ", "< PG"}), "out of turn: \"PG\" came while \"PQ\" is unanswered"},
      // Nothing may go out while the fence waits, least of all on the
      // stop's own answer.
      {after_startup({"< BI", "> CS", "< MPX1.000000Y1.000000Z1.000000", "< ZA",
                      "< SYMovesComplete", "> CS", "< ZC"}),
       "released by a dropped answer: \"ZC\" came while \"SYMovesComplete\" is unanswered, after "
       "\"CS\", the answer of a dropped line"},
      {after_startup({"< PG", "< SYMovesComplete", "< EI"}),
       "out of turn: \"EI\" came while \"SYMovesComplete\" is unanswered"},
      // A fence behind nothing is a line that waits like any other.
      {after_startup({"< SYMovesComplete", "< PG"}),
       "out of turn: \"PG\" came while \"SYMovesComplete\" is unanswered"},
      // A line let out by an unsolicited ready line or hand hit.
      {after_startup({"< BI", "> CS", "< MZX1.000000Y1.000000Z1.000000P5T601", "?> CS",
                      "< MMX1.000000Y1.000000Z0.000000"}),
       "released by an unsolicited line: \"MMX1.000000Y1.000000Z0.000000\" came while "
       "\"MZX1.000000Y1.000000Z1.000000P5T601\" is unanswered, after \"CS\", a line the "
       "controller sent of its own accord"},
      {after_startup({"< PG", "?> MRX1.0000Y1.0000Z1.0000U0.0000V0.0000W-1.0000R1.0000", "< AC"}),
       "released by an unsolicited line: \"AC\" came while \"PG\" is unanswered, after "
       "\"MRX1.0000Y1.0000Z1.0000U0.0000V0.0000W-1.0000R1.0000\", a line the controller sent of "
       "its own accord"},
      // A notice in between does not make it anything else.
      {after_startup({"< PG", "?> CS", "> ZZZZ", "< AC"}),
       "released by an unsolicited line: \"AC\" came while \"PG\" is unanswered, after \"CS\", a "
       "line the controller sent of its own accord"},
      // After an error the dropped line's answer releases nothing either.
      {after_startup({"< GC", "< AON2", "> EF5001 Injected fault on GC command 1", "< ZC",
                      "< SYMovesComplete", "> CS", "< EC", "< AON2"}),
       "released by a dropped answer: \"AON2\" came while \"SYMovesComplete\" is unanswered, "
       "after \"CS\", the answer of a dropped line"},
      // Inside a listing the names end no turn.
      {after_startup({"< ListWPSystems()", "> ListWPSystems:MACHINE", "> CS", "< BI"}),
       "out of turn: \"BI\" came while \"ListWPSystems()\" is unanswered"},
  };
  for (size_t i = 0; i < fail.size(); ++i) {
    Outcome o = play(fail[i].dialogue);
    EXPECT_EQ(o.line, static_cast<int>(fail[i].dialogue.size()))
        << "case " << i << ": " << o.violation;
    EXPECT_EQ(o.violation, fail[i].named) << "case " << i;
  }
}

TEST(TurnChecker, TranscriptCheckNamesBreachesAndUnansweredLines) {
  std::istringstream t(
      "     0.001 # host connected\n"
      "     0.002 < CH\n"
      "     0.003 > CHM11H11P11R10T00\n"
      "     0.004 @ pause\n"
      "     0.010 < BI\n"
      "     0.011 > CS\n"
      "     0.012 < MMX1.000000Y1.000000Z0.000000\n"
      "     0.013 < ZA\n"
      "     0.014 ! late answer after stop\n"
      "     0.015 > CS\n"
      "     0.016 < ZC\n"
      "     0.017 > CS\n"
      "     0.018 < PG\n"
      "     0.019 ! unsolicited line\n"
      "     0.020 > PGX1.0000Y2.0000Z3.0000\n"
      "     0.021 < AC\n"
      "     0.022 # host closed the connection\n");
  EXPECT_EQ(
      sim::check_transcript(t),
      (std::vector<std::string>{
          "line 11: released by a dropped answer: \"ZC\" came while \"ZA\" is unanswered, after "
          "\"CS\", the answer of a dropped line",
          "line 16: released by an unsolicited line: \"AC\" came while \"PG\" is unanswered, "
          "after \"PGX1.0000Y2.0000Z3.0000\", a line the controller sent of its own accord",
          "line 17: no answer to \"PG\" by the end of the dialogue"}));
}

TEST(TurnChecker, ADialogueTheControllerEndedLeavesItsLastLineUnansweredWithoutComplaint) {
  std::istringstream t(
      "     0.001 # host connected\n"
      "     0.002 < CH\n"
      "     0.003 # fault: drop-after\n"
      "     0.004 # host connected\n"
      "     0.005 < CH\n"
      "     0.006 > CHM11H11P11R10T00\n");
  EXPECT_TRUE(sim::check_transcript(t).empty());
}

}  // namespace
