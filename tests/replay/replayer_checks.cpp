// The replay's decisions without sockets: reading both trace formats, what
// goes to the driver when, the readout poll answered out of band, and the
// first difference it reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/replay.h"

namespace {

using sim::Replayer;
using sim::ReplayStep;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A parse failure is recorded without ending the test and prints the parser's error text; the
// caller still gets whatever steps were filled in.
std::vector<ReplayStep> parse(const std::string& text) {
  std::vector<ReplayStep> steps;
  std::string error;
  EXPECT_TRUE(sim::parse_trace(text, steps, error)) << error;
  return steps;
}

// Spells the steps as one letter each, so a whole sequence compares as one string. The kind is the
// index into the literal, so the letters must keep the order of the kinds' values: expect, send,
// connect, drop, driver close.
std::string kinds(const std::vector<ReplayStep>& steps) {
  std::string k;
  for (const auto& s : steps) k += "ESCDX"[s.kind];
  return k;
}

TEST(ReplayTrace, TranscriptGivesDirectionsConnectionEventsAndDelays) {
  auto steps = parse(
      "     0.100 # host connected\n"
      "     0.600 < CH\n"
      "     0.600 > CHM1xH1xP1xR10Txx\n"
      "     1.000 < MZX1.000000Y0.000000Z0.000000P5T600\n"
      "     2.500 > MZSY600\n"
      "     3.000 @ pause\n"
      "     3.200 > ZZZZ\n"
      "     4.000 # host closed the connection\n");
  EXPECT_EQ(kinds(steps), "CESESSX");
  EXPECT_EQ(steps[1].line, "CH");
  // Trace lines count from 1, so the second line of the text gives 2.
  EXPECT_EQ(steps[1].trace_line, 2);
  EXPECT_EQ(steps[2].delay, 0);  // answered at once
  // A delay runs from the step before: 2.5 - 1.0 here, and 3.2 - 2.5 in the next check rather than
  // 3.2 - 3.0.
  EXPECT_NEAR(steps[4].delay, 1.5, 1e-9);
  EXPECT_NEAR(steps[5].delay, 0.7, 1e-9);  // the operator line is no event of its own
}

TEST(ReplayTrace, ControllerSideCloseIsADrop) {
  auto steps = parse("     0.1 # host connected\n     0.2 < LF\n     0.3 # fault: drop-after\n");
  // The fault line gives D where a close by the host gives X, so the replay knows which side has
  // to end the connection.
  EXPECT_EQ(kinds(steps), "CED");
}

TEST(ReplayTrace, DriverTraceJoinsRepliesThatFollowedALineFeed) {
  // As the trace file holds them: CR LF line ends, the sent line's own CR LF
  // before the trace's line end, a reply after a CR LF on the next line.
  auto steps = parse(
      "15:16:34 Friday\r\n"
      "CMM=CMM1 AddStringList:WriteComm:CH\r\r\n\r\n"
      "CMM=CMM1 1>>>CH\r\r\n\r\n"
      "CMM=CMM1 cmm:CHM11H11P11R10T00\r\n"
      "CMM=CMM1 5>>>RevNrDROVA()\r\r\n\r\n"
      "CMM=CMM1 cmm:\r\n"
      "RevNrDROVA(drova-sim 1.0)\r\n"
      "CMM=CMM1 String cnt: 1; Error cnt: 0;\r\n");
  // CH stands in the trace twice, once as queued and once as sent after 1>>>, yet gives a single
  // E. The check is fatal because the indexes below need all six steps.
  ASSERT_EQ(kinds(steps), "CESESX");
  EXPECT_EQ(steps[1].line, "CH");
  EXPECT_EQ(steps[2].line, "CHM11H11P11R10T00");
  EXPECT_EQ(steps[3].line, "RevNrDROVA()");
  EXPECT_EQ(steps[4].line, "RevNrDROVA(drova-sim 1.0)");
}

TEST(ReplayTrace, RejectsTextOfNeitherFormatOrWithoutDriverLines) {
  // The last text is a well-formed transcript, but it holds only a line to the driver and none
  // from it, so there is nothing to check a driver against.
  for (const char* text : {"hello\nworld\n", "", "     0.1 # host connected\n     0.2 > CS\n"}) {
    // Both are new for each text, so an error left by the text before cannot satisfy the check.
    std::vector<ReplayStep> steps;
    std::string error;
    EXPECT_FALSE(sim::parse_trace(text, steps, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ReplayTrace, PollLines) {
  for (const char* poll : {"PQ", "PG", "AC", "AON1", "AON12"})
    EXPECT_TRUE(sim::is_poll_line(poll)) << poll;
  // A poll must match as a whole: PGX1 is an answer that merely starts like PG, and AON counts
  // only with digits after it.
  for (const char* other : {"PGX1", "ACProbe1", "AON", "AONx", "PP", "MZX1"})
    EXPECT_FALSE(sim::is_poll_line(other)) << other;
}

std::vector<ReplayStep> dialogue() {
  return {{ReplayStep::kConnect, "", 1},       {ReplayStep::kExpect, "CH", 2},
          {ReplayStep::kSend, "CHM11", 3},     {ReplayStep::kExpect, "PG", 4},
          {ReplayStep::kSend, "PGX1Y2Z3", 5},  {ReplayStep::kExpect, "BI", 6},
          {ReplayStep::kSend, "CS", 7},        {ReplayStep::kExpect, "MS100", 8},
          {ReplayStep::kSend, "MS", 9},        {ReplayStep::kExpect, "PG", 10},
          {ReplayStep::kSend, "PGX7Y8Z9", 11}, {ReplayStep::kDriverClose, "", 12}};
}

// The driver here never polls. The recorded PG steps and their answers are passed over, so BI
// matches right after CH although a poll lies between them in the recording.
TEST(Replayer, SendsEachAnswerOnceItsCauseHasArrived) {
  Replayer r(dialogue());
  EXPECT_EQ(r.expected_total(), 3);  // the polls are out of band
  EXPECT_THAT(r.connected().send, IsEmpty());
  EXPECT_THAT(r.received("CH").send, ElementsAre("CHM11"));
  EXPECT_THAT(r.received("BI").send, ElementsAre("CS"));
  EXPECT_THAT(r.received("MS100").send, ElementsAre("MS"));
  // All three lines have matched, but the recording ends with the driver closing, so only the
  // disconnect completes it.
  EXPECT_FALSE(r.finished());
  r.disconnected();
  EXPECT_TRUE(r.finished());
  EXPECT_EQ(r.matched(), 3);
  EXPECT_EQ(r.difference(), "");
}

TEST(Replayer, PollIsAnsweredWithTheRecordedAnswerNearestAhead) {
  Replayer r(dialogue());
  r.connected();
  EXPECT_THAT(r.received("PG").send, ElementsAre("PGX1Y2Z3"));
  r.received("CH");
  r.received("BI");
  r.received("MS100");
  // Ahead of the position now: the second recorded poll.
  EXPECT_THAT(r.received("PG").send, ElementsAre("PGX7Y8Z9"));
  EXPECT_THAT(r.received("PG").send, ElementsAre("PGX7Y8Z9"));  // none ahead: the last one
  // Counts the answers given, not the recorded polls used: three polls were served from two
  // recordings.
  EXPECT_EQ(r.polls_answered(), 3);
  EXPECT_FALSE(r.failed());
}

TEST(Replayer, ReportsTheFirstDifference) {
  // Polls are left out of the matching count: with MS50 the two matched lines are CH and BI,
  // though the recording has a PG between them. A poll of a kind the recording lacks, such as AC,
  // is a difference instead of being ignored.
  struct Case {
    std::vector<std::string> driver;  // what the driver sends, then closes
    const char* verdict;
  } cases[] = {
      {{"CH", "BI", "MS50"},
       "first difference after 2 matching lines: expected \"MS100\" (trace line 8), the driver "
       "sent \"MS50\""},
      {{"CH", "MS100"}, "expected \"BI\" (trace line 6), the driver sent \"MS100\""},
      {{"CH", "BI", "MS100", "EI"},
       "expected the driver to close the connection (trace line 12), the driver sent \"EI\""},
      {{"CH", "BI"}, "the driver closed the connection after 2 matching lines; expected \"MS100\""},
      {{"CH", "AC"}, "the driver sent \"AC\" (line 2), which the recording never answered"},
  };
  for (const auto& c : cases) {
    Replayer r(dialogue());
    r.connected();
    for (const auto& line : c.driver) r.received(line);
    // Only the case that stops after BI gets its verdict from this close. In the others the
    // difference is already set, and the close must neither replace it nor make the replay count
    // as finished.
    r.disconnected();
    EXPECT_TRUE(r.failed()) << c.verdict;
    EXPECT_FALSE(r.finished());
    EXPECT_THAT(r.difference(), HasSubstr(c.verdict));
  }
}

TEST(Replayer, KeepsTheFirstDifferenceOnly) {
  Replayer r(dialogue());
  r.connected();
  r.received("XX");
  // After a difference even the line that was expected gets no answer, and the later timeout does
  // not overwrite the report.
  EXPECT_THAT(r.received("CH").send, IsEmpty());
  r.timed_out();
  EXPECT_THAT(r.difference(), HasSubstr("the driver sent \"XX\""));
}

TEST(Replayer, DelayedLineWaitsForResumeOrForTheDriversNextLine) {
  // The fourth value is the delay in seconds. Two delayed sends in a row show that the second
  // delay starts only when the first line has gone out.
  std::vector<ReplayStep> steps = {{ReplayStep::kExpect, "MZ1", 1},
                                   {ReplayStep::kSend, "MZSY600", 2, 1.5},
                                   {ReplayStep::kSend, "EF6141 Axis", 3, 0.25},
                                   {ReplayStep::kExpect, "ZC", 4},
                                   {ReplayStep::kSend, "CS", 5},
                                   {ReplayStep::kExpect, "PG", 6},
                                   {ReplayStep::kSend, "PGX5", 7},
                                   {ReplayStep::kDriverClose, "", 8}};
  {
    Replayer r(steps);
    r.connected();
    auto a = r.received("MZ1");
    EXPECT_THAT(a.send, IsEmpty());
    // The replayer does not wait by itself: it returns the time, and the caller is to call
    // resume() once that has passed.
    EXPECT_DOUBLE_EQ(a.wait, 1.5);
    EXPECT_TRUE(r.holding());
    // A poll is answered out of band and leaves the delay running.
    EXPECT_THAT(r.received("PG").send, ElementsAre("PGX5"));
    EXPECT_TRUE(r.holding());
    EXPECT_FALSE(r.failed());
  }
  {
    Replayer r(steps);
    r.connected();
    r.received("MZ1");
    // Each resume() releases one held line and returns the wait for the next: 0.25 after the
    // first, and nothing more to hold after the second.
    auto a = r.resume();
    EXPECT_THAT(a.send, ElementsAre("MZSY600"));
    EXPECT_DOUBLE_EQ(a.wait, 0.25);
    EXPECT_THAT(r.resume().send, ElementsAre("EF6141 Axis"));
    EXPECT_FALSE(r.holding());
    EXPECT_THAT(r.received("ZC").send, ElementsAre("CS"));
  }
  {
    // The driver moves on before the delay is over: what was held goes out
    // first, in the recorded order, then the answer to the driver's line.
    Replayer r(steps);
    r.connected();
    r.received("MZ1");
    // ZC is accepted although two sends recorded before it are still held.
    auto a = r.received("ZC");
    EXPECT_THAT(a.send, ElementsAre("MZSY600", "EF6141 Axis", "CS"));
    EXPECT_FALSE(r.failed());
  }
}

TEST(Replayer, ControllerDropClosesAndWaitsForTheNextConnection) {
  std::vector<ReplayStep> steps = {{ReplayStep::kConnect, "", 1},    {ReplayStep::kExpect, "LF", 2},
                                   {ReplayStep::kSend, "CS", 3},     {ReplayStep::kDrop, "drop", 4},
                                   {ReplayStep::kConnect, "", 5},    {ReplayStep::kExpect, "LF", 6},
                                   {ReplayStep::kDriverClose, "", 7}};
  Replayer r(steps);
  r.connected();
  auto a = r.received("LF");
  EXPECT_THAT(a.send, ElementsAre("CS"));
  // The drop follows the send without a delay, so one action carries both the last line to send
  // and the request to close.
  EXPECT_TRUE(a.drop);
  // This disconnect is the result of the replay's own drop, so it is not taken as the driver
  // closing too early. The position then stands at the second connect step.
  r.disconnected();
  EXPECT_FALSE(r.failed());
  r.connected();
  r.received("LF");
  r.disconnected();
  EXPECT_TRUE(r.finished());
}

}  // namespace
