// The command queue as a dialogue with the controller: what reaches the
// socket, when, and where the queue holds.
#include "link/command_queue.h"

#include <string>
#include <vector>

#include "link_fixture.h"
#include "state/driver.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Runs the command queue against a fake socket and clock and compares the bytes written, the
// entries left and the pauses made. Entries are texts with a prefix: WriteComm: writes a line,
// WaitResponse: and WaitEnd: hold what is behind them, and others pause, ask or queue more lines.
// AddStringList and AppendLine add an entry and run the queue at once, so tests that need several
// entries in a single run fill strlist directly. SendNext(true) runs it as after a reply,
// SendNext(false) without one; the result is 1 while entries are left and 0 when both lists are
// empty.
class QueueTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    drv().motion.block_state = BlockState::kClosed;  // no motion block open unless a test opens one
  }
  // Releases the queue once per "WaitResponse:" until it is empty.
  void answer_everything() {
    // Each pass plays one reply. The limit of 100 turns a queue that does not empty into a failed
    // assertion below instead of an endless loop.
    for (int guard = 0;
         guard < 100 && !(drv().link.strlist.empty() && drv().link.error_strlist.empty()); ++guard)
      SendNext(true);
    ASSERT_TRUE(drv().link.strlist.empty());
  }
};

TEST_F(QueueTest, WaitingLineIsWrittenAtOnceAndHoldsLaterLinesUntilAReply) {
  AddStringList(L"GX\r\n", 1);
  EXPECT_THAT(written(), ElementsAre("GX\r\n"));
  EXPECT_EQ(drv().link.strlist, entries({L"WaitResponse:"}));

  AddStringList(L"AC\r\n", 1);
  EXPECT_THAT(written(), ElementsAre("GX\r\n"));

  EXPECT_EQ(SendNext(false), 1);
  EXPECT_THAT(written(), ElementsAre("GX\r\n"));
  EXPECT_EQ(drv().link.strlist.size(), 3u);

  // One reply lifts one hold: the run passes the first WaitResponse:, writes AC and stops at the
  // hold behind it.
  EXPECT_EQ(SendNext(true), 1);
  EXPECT_THAT(written(), ElementsAre("GX\r\n", "AC\r\n"));
  EXPECT_EQ(drv().link.strlist, entries({L"WaitResponse:"}));

  EXPECT_EQ(SendNext(true), 0);
  EXPECT_TRUE(drv().link.strlist.empty());
}

TEST_F(QueueTest, EveryWrittenLineFollowsItsOwnPause) {
  AddStringList(L"LN\r\n", 0);
  AddStringList(L"CH\r\n", 0);
  AddStringList(L"GX\r\n", 1);
  ASSERT_THAT(written(), ElementsAre("LN\r\n", "CH\r\n", "GX\r\n"));
  ASSERT_EQ(platform.pauses.size(), 3u);
  // Each line is 4 bytes long, so a pause made before its line sees 0, 4 and 8 bytes written; a
  // pause made after it would see 4, 8 and 12.
  size_t before[] = {0, 4, 8};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(platform.pauses[i].ms, kLinePauseMs);
    EXPECT_EQ(platform.pauses[i].bytes_written_before, before[i]) << "pause " << i;
  }
}

TEST_F(QueueTest, ReplyReleasesOnlyAWaitThatStartsTheRun) {
  drv().link.strlist = entries({L"WriteComm:A\r\n", L"WaitResponse:", L"WriteComm:B\r\n"});
  // The reply counts for a hold that is at the front when the run starts. Here the run starts with
  // A, so the WaitResponse: it meets afterwards still holds and B stays queued.
  EXPECT_EQ(SendNext(true), 1);
  EXPECT_THAT(written(), ElementsAre("A\r\n"));
  EXPECT_EQ(drv().link.strlist, entries({L"WaitResponse:", L"WriteComm:B\r\n"}));
}

TEST_F(QueueTest, EmptyQueuesReturnZeroAndTraceNothing) {
  start_trace();
  EXPECT_EQ(SendNext(true), 0);
  EXPECT_EQ(SendNext(false), 0);
  EXPECT_TRUE(written().empty());
  EXPECT_THAT(stop_trace(), ::testing::Not(HasSubstr("String cnt")));
}

TEST_F(QueueTest, PriorityQueueIsServedFirstAndKeepsItsOwnHold) {
  drv().link.error_strlist = entries({L"WriteComm:ZC\r\n", L"WaitResponse:"});
  drv().link.strlist = entries({L"WriteComm:PG\r\n"});
  start_trace();
  EXPECT_EQ(SendNext(false), 1);
  EXPECT_THAT(written(), ElementsAre("ZC\r\n"));
  EXPECT_EQ(drv().link.error_strlist, entries({L"WaitResponse:"}));
  // The hold in error_strlist had kept PG back too, although PG stands in the other list. The
  // reply lifts it, and the same run goes on to strlist.
  EXPECT_EQ(SendNext(true), 0);
  EXPECT_THAT(written(), ElementsAre("ZC\r\n", "PG\r\n"));
  std::string trace = stop_trace();
  // The counts are taken before the run removes anything: 1 entry in strlist, 2 in error_strlist.
  EXPECT_THAT(trace, HasSubstr("CMM=CMM1 String cnt: 1; Error cnt: 2;\n"
                               "CMM=CMM1 SendNext:WriteComm:ZC\r\n\n"
                               "CMM=CMM1 1>>>ZC\r\n\n"));
}

TEST_F(QueueTest, WaitEndSendsTheSyncRequestWithoutPauseAndHoldsUntilMovesComplete) {
  // The first run of WaitEnd: writes the request, sets moves_complete_pending and clears
  // FirstWaitEnd, but leaves the entry in place. With FirstWaitEnd cleared, later runs do not
  // write the request a second time.
  AppendLine(L"WaitEnd:");
  EXPECT_THAT(written(), ElementsAre("SYMovesComplete\r\n"));
  EXPECT_TRUE(platform.pauses.empty());
  EXPECT_TRUE(drv().link.moves_complete_pending);
  EXPECT_FALSE(drv().link.FirstWaitEnd);
  EXPECT_EQ(drv().link.strlist, entries({L"WaitEnd:"}));

  AddStringList(L"PG\r\n", 1);
  EXPECT_EQ(SendNext(true), 1);  // a reply other than MovesComplete does not release it
  EXPECT_THAT(written(), ElementsAre("SYMovesComplete\r\n"));

  // Clearing the flag by hand does what the MovesComplete reply does in the next test. The run
  // then drops WaitEnd:, sets FirstWaitEnd again for the next one and writes PG.
  drv().link.moves_complete_pending = false;
  SendNext(true);
  EXPECT_THAT(written(), ElementsAre("SYMovesComplete\r\n", "PG\r\n"));
  EXPECT_TRUE(drv().link.FirstWaitEnd);
  EXPECT_EQ(drv().link.strlist, entries({L"WaitResponse:"}));
}

TEST_F(QueueTest, MovesCompleteReplyReleasesWaitEndThroughTheDispatcher) {
  AppendLine(L"WaitEnd:");
  AddStringList(L"PG\r\n", 1);
  controller_says("MovesComplete\r\n");
  EXPECT_FALSE(drv().link.moves_complete_pending);
  EXPECT_TRUE(drv().link.FirstWaitEnd);
  EXPECT_THAT(written(), ElementsAre("SYMovesComplete\r\n", "PG\r\n"));
}

TEST_F(QueueTest, WaitEndClosesTheBlockAndEndsTheGoToManualRequest) {
  struct Case {
    const char* name;
    bool with_request;
    int flags;
    OperationState state;
    bool block_closed;
    int completions;
  };
  // Closing the block and completing the request are decided separately. KEEP_BLOCK leaves the
  // block open, so no EI is written, yet the request is completed; a request in kMoving is left
  // alone, yet the block is closed.
  const Case cases[] = {
      {"no request", false, 0, OperationState::kIdle, true, 0},
      {"go-to-manual request", true, 0, OperationState::kGoingManual, true, 1},
      {"request keeping its block", true, CVLTinterface::KEEP_BLOCK, OperationState::kGoingManual,
       false, 1},
      {"request in another state", true, 0, OperationState::kMoving, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting up again gives the row an empty record of written lines, so the comparison below
    // sees this row's output alone.
    SetUp();
    FakeRequest request;
    request.flags = c.flags;
    drv().requests.call_back = c.with_request ? &request : nullptr;
    drv().requests.operation_state = c.state;
    drv().motion.block_state = BlockState::kOpen;
    drv().link.FirstWaitEnd = false;  // the sync answer has already come

    AppendLine(L"WaitEnd:");
    EXPECT_EQ(drv().motion.block_state == BlockState::kClosed, c.block_closed);
    EXPECT_EQ(written(),
              c.block_closed ? std::vector<std::string>{"EI\r\n"} : std::vector<std::string>{});
    EXPECT_TRUE(drv().link.FirstWaitEnd);
    ASSERT_EQ(static_cast<int>(request.completions.size()), c.completions);
    if (c.completions == 1) {
      const Completion& done = request.completions[0];
      EXPECT_FALSE(done.has_point);
      EXPECT_FALSE(done.has_vector);
      EXPECT_FALSE(done.has_angles);
      EXPECT_EQ(done.value, kNoValue);
      EXPECT_EQ(done.last, kNoValue);
      EXPECT_EQ(done.words_nonzero, 0);
      EXPECT_EQ(drv().requests.call_back, nullptr);
      EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
    } else if (c.with_request) {
      EXPECT_EQ(drv().requests.call_back, &request);
      EXPECT_EQ(drv().requests.operation_state, c.state);
    }
    // The request lives for one pass of the loop. In the last row the driver still points to it,
    // so the pointer is cleared before the object goes away.
    drv().requests.call_back = nullptr;
  }
}

TEST_F(QueueTest, WaitHoldsForItsSecondsAcrossSeveralRuns) {
  AppendLine(L"Wait:2");
  AppendLine(L"WriteComm:AFTER\r\n");
  struct Step {
    int advance_ms;
    bool written;
  };
  // The advances add up to 0, 1000, 1999 and 2000 ms. Wait:2 still holds at 1999 and lets go at
  // exactly 2000, when its deadline is also set back to 0.
  const Step steps[] = {{0, false}, {1000, false}, {999, false}, {1, true}};
  for (const Step& s : steps) {
    platform.advance(s.advance_ms);
    SendNext(false);
    EXPECT_EQ(written().size(), s.written ? 1u : 0u) << "at clock " << platform.clock_ms;
  }
  EXPECT_THAT(written(), ElementsAre("AFTER\r\n"));
  EXPECT_EQ(drv().link.wait_deadline, 0);
  EXPECT_TRUE(drv().link.strlist.empty());
}

TEST_F(QueueTest, NapPausesAndGoesOn) {
  // Unlike Wait:, which stays in the queue and lets the run return, Nap: sleeps inside the run, so
  // A is written by the same call after 120 ms and its own line pause.
  drv().link.strlist = entries({L"Nap:120", L"WriteComm:A\r\n"});
  EXPECT_EQ(SendNext(false), 0);
  EXPECT_THAT(written(), ElementsAre("A\r\n"));
  ASSERT_EQ(platform.pauses.size(), 2u);
  EXPECT_EQ(platform.pauses[0].ms, 120u);
  EXPECT_EQ(platform.pauses[1].ms, kLinePauseMs);
}

TEST_F(QueueTest, UnknownEntryIsDroppedAndEndsTheRun) {
  drv().link.strlist = entries({L"Bogus:1", L"WriteComm:A\r\n"});
  // The run stops behind the dropped entry instead of going on, so A needs another run.
  EXPECT_EQ(SendNext(false), 1);
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(drv().link.strlist, entries({L"WriteComm:A\r\n"}));
}

// The end of motion closes the open block: "EI" waits for its answer. Its
// append runs the queue, which writes the line behind the synchronisation
// and asks the homing question; the "HC" of that question waits behind
// "EI" and its hold, it is not written beside it.
TEST_F(QueueTest, ALineAppendedWhileAWaitingLineIsWrittenWaitsForItsAnswer) {
  drv().motion.block_state = BlockState::kOpen;
  drv().link.FirstWaitEnd = false;            // the synchronisation request went out
  drv().link.moves_complete_pending = false;  // and "MovesComplete" came back
  drv().status.homing_needed = true;
  host.box_script.push_back({1, nullptr});  // home now: OK
  drv().link.strlist = entries({L"WaitEnd:", L"WriteComm:SaveWPSystem(W)\r\n", L"AskHome:"});

  SendNext(true);
  // EI is appended at the end, behind the entries already queued, so SaveWPSystem is written
  // before it. HC lands behind EI because AskHome: queues it when the box is answered, after EI
  // has joined.
  EXPECT_THAT(written(), ElementsAre("SaveWPSystem(W)\r\n", "EI\r\n"));
  EXPECT_EQ(drv().link.strlist, entries({L"WaitResponse:", L"WriteComm:HC\r\n", L"WaitResponse:"}));

  SendNext(true);  // the answer to "EI"
  EXPECT_THAT(written(), ElementsAre("SaveWPSystem(W)\r\n", "EI\r\n", "HC\r\n"));
  EXPECT_EQ(drv().link.strlist, entries({L"WaitResponse:"}));
}

TEST_F(QueueTest, AskHomeOnlyAsksWhenHomingIsNeededAndHomesOnOk) {
  struct Case {
    const char* name;
    bool homing;
    int answer;
    std::vector<std::string> lines;
    bool asked;
  };
  const Case cases[] = {
      {"no homing needed", false, 1, {"NEXT\r\n"}, false},
      {"cancelled", true, 2, {"NEXT\r\n"}, true},
      {"confirmed", true, 1, {"HC\r\n"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    drv().status.homing_needed = c.homing;
    if (c.asked) host.box_script.push_back({c.answer, nullptr});
    drv().link.strlist = entries({L"AskHome:"});
    SendNext(false);
    // NEXT shows whether the queue is held: it goes out at once unless HC is waiting for its
    // reply.
    AddStringList(L"NEXT\r\n", 0);  // behind a held queue it waits

    EXPECT_EQ(written(), c.lines);
    if (c.asked) {
      ASSERT_EQ(host.message_boxes.size(), 1u);
      EXPECT_EQ(host.message_boxes[0].id, 4691);
      EXPECT_EQ(host.message_boxes[0].text, L"Home the machine now?");
      EXPECT_EQ(host.message_boxes[0].style, 1);
    } else {
      EXPECT_TRUE(host.message_boxes.empty());
    }
    bool homing_started = c.lines[0] == "HC\r\n";
    // Homing started, or cancelled: the host is told either once.
    ASSERT_EQ(host.messages.size(), c.asked ? 1u : 0u);
    if (homing_started) {
      EXPECT_EQ(host.messages[0].id, 5521);
      EXPECT_EQ(drv().link.strlist, entries({L"WaitResponse:", L"WriteComm:NEXT\r\n"}));
    } else if (c.asked) {
      EXPECT_EQ(host.messages[0].id, 4692);
      EXPECT_TRUE(drv().status.homing_cancelled);
    }
  }
}

TEST_F(QueueTest, WpsLoadRequestsTheNamedSystemWithSafeText) {
  struct Case {
    const wchar_t* entry;
    std::vector<std::string> lines;
    bool removal_traced;
  };
  const Case cases[] = {
      {L"WpsLoad:", {}, false},
      // The request is queued behind the line already waiting, which its
      // append sends first.
      {L"WpsLoad:  Base 1 ", {"LATER\r\n", "ReadWPSystem(Base 1)\r\n"}, false},
      // A name the line cannot carry as it is sends nothing.
      {L"WpsLoad:Part\r\nCF\r\n", {}, true},
      {L"WpsLoad:A\tB\x7f", {}, true},
      // A unit whose low byte is CR would reach the socket as CR.
      {L"WpsLoad:X\x010DY", {}, true},
      // The controller's text is ASCII.
      {L"WpsLoad:Caf\u00e9 \u20ac1", {}, true},
      {L"WpsLoad:A)B", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry, c.entry + wcslen(c.entry)));
    SetUp();
    start_trace();
    drv().link.strlist = entries({c.entry, L"WriteComm:LATER\r\n"});
    EXPECT_EQ(SendNext(false), 1);
    // The blanks around the accepted name are dropped and the one inside is kept. The name is sent
    // between the brackets of ReadWPSystem(...), where a closing bracket of its own would end it
    // early.
    EXPECT_EQ(written(), c.lines);
    if (c.lines.empty()) {
      EXPECT_EQ(drv().link.strlist, entries({L"WriteComm:LATER\r\n"}));
    } else {
      EXPECT_EQ(drv().link.strlist, entries({L"WaitResponse:"}));
    }
    std::string trace = stop_trace();
    // A missing name is dropped silently, while a refused one leaves this text in the trace.
    EXPECT_EQ(trace.find("Refused: the work-piece system name holds") != std::string::npos,
              c.removal_traced);
  }
}

TEST_F(QueueTest, SetCmmInitialStateQueuesTheInitialCommandsInOrder) {
  struct Case {
    bool hide_dialog;
    std::vector<std::string> first_run;
    std::vector<std::string> all;
  };
  const Case cases[] = {
      {false,
       {"SCMETRIC\r\n"},
       {"SCMETRIC\r\n", "EI\r\n", "RMP1\r\n", "CTP3\r\n", "PK1\r\n", "ListWPSystems()\r\n"}},
      {true,
       {"VI0\r\n", "SCMETRIC\r\n"},
       {"VI0\r\n", "SCMETRIC\r\n", "EI\r\n", "RMP1\r\n", "CTP3\r\n", "PK1\r\n",
        "ListWPSystems()\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hide_dialog ? "dialog hidden" : "dialog shown");
    SetUp();
    settings().HideDrovaDialog = c.hide_dialog;
    drv().motion.block_state =
        BlockState::kAfterLoadOrStop;  // as after loading: the sequence closes the block
    AppendLine(L"SetCmmInitialState:");
    // SCMETRIC waits for its answer, so the first run ends there; VI0 carries no hold and is
    // written just before it in the same run.
    EXPECT_EQ(written(), c.first_run);
    // The state is already kClosed although EI is still queued at this point: it changes when the
    // line is queued, not when it is written.
    EXPECT_EQ(drv().motion.block_state, BlockState::kClosed);
    answer_everything();
    EXPECT_EQ(written(), c.all);
  }
}

}  // namespace
