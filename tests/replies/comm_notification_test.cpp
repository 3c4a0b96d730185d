// Socket notifications: received text cut into lines and cleaned, the
// writable event, and the guards (no connection, overlong lines).
#include "replies/comm_notification.h"

#include <cstdint>
#include <string>

#include "drova/exports.h"
#include "link/command_queue.h"
#include "link_fixture.h"
#include "platform/socket.h"
#include "platform/timers.h"
#include "state/driver.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class FramingTest : public LinkTest {
 protected:
  // The queue held at "WaitEnd:" after its sync request: the MovesComplete
  // line releases it and so shows that exactly that line was dispatched.
  void hold_for_moves_complete() {
    // The closed block has to be set before the line is appended, since it is what the queue then
    // waits on.
    drv().motion.block_state = BlockState::kClosed;
    AppendLine(L"WaitEnd:");
    clear_written();
    // The tests prove a dispatch by seeing this flag turn false, so it has to be true beforehand.
    ASSERT_TRUE(drv().link.moves_complete_pending);
  }
  // Calls the handler with code 0, received text, whose second argument is the text's address. The
  // result is passed on because it tells the cases apart: 0 when the text was taken, 1 without a
  // connection.
  long notify(const std::string& text) {
    return HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(text.c_str())));
  }
};

void no_timer(platform::TimerId) {}

TEST(CleanReplyLine, RemovesLineEndsAndAppliesBackspaces) {
  struct Case {
    const wchar_t* raw;
    const wchar_t* cleaned;
  };
  // Line ends go first, then backspaces: in X, line feed, backspace, Y the backspace removes the
  // X, not the line feed. Backspaces with nothing left to remove are dropped.
  const Case cases[] = {
      {L"PG\bQ", L"PQ"},    {L"\bPQ", L"PQ"},  {L"\nMovesComplete", L"MovesComplete"},
      {L"\r", L""},         {L"\r\n\r", L""},  {L"A\b\bB", L"B"},
      {L"AB\b\b\bC", L"C"}, {L"X\n\bY", L"Y"}, {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_reply_line(c.raw), c.cleaned);
}

TEST_F(FramingTest, ReplySplitAcrossNotificationsIsOneLine) {
  hold_for_moves_complete();
  EXPECT_EQ(notify("MovesCom"), 0);
  // Without a carriage return the first piece is only buffered, so nothing has been dispatched
  // yet.
  EXPECT_TRUE(drv().link.moves_complete_pending);
  EXPECT_EQ(notify("plete\r\n"), 0);
  EXPECT_FALSE(drv().link.moves_complete_pending);
  // The release also took the waiting line out of the queue.
  EXPECT_TRUE(drv().link.strlist.empty());
  // The line feed waits in the buffer as the start of the next line.
  EXPECT_EQ(drv().link.rx_line_len, 1);
  EXPECT_EQ(std::string(drv().link.rx_line_buf), "\n");
  EXPECT_TRUE(drv().link.rx_pending_text.empty());
}

TEST_F(FramingTest, BackspacesAreAppliedBeforeDispatch) {
  hold_for_moves_complete();
  // The leading backspace has nothing to remove and the second one removes the X, which leaves
  // MovesComplete. Matching the raw text would leave the flag set.
  controller_says("\bMovesCompleX\bte\r\n");
  EXPECT_FALSE(drv().link.moves_complete_pending);
}

TEST_F(FramingTest, LoneAndDoubledCarriageReturnsAsReceived) {
  start_trace();
  controller_says("\r");
  EXPECT_EQ(drv().link.rx_line_len, 1);  // a carriage return alone ends no line
  controller_says("\rX\r");
  // The second carriage return ends the line that holds the first one; X and the third then make a
  // line of their own, leaving the buffer empty.
  EXPECT_EQ(drv().link.rx_line_len, 0);
  std::string trace = stop_trace();
  // First a line holding only the first carriage return, then the line X.
  EXPECT_THAT(trace, HasSubstr("CMM=CMM1 cmm:\r\n"));
  EXPECT_LT(trace.find("CMM=CMM1 cmm:\r\n"), trace.find("CMM=CMM1 cmm:X\n"));
}

TEST_F(FramingTest, EachLineIsTracedAsReceivedAndDispatchedInOrder) {
  start_trace();
  controller_says("Q1\r\nQ2\r\n");
  // The message shows the line as received, so the second one still begins with the line feed that
  // followed Q1. The last line feed stays buffered and makes no third message.
  EXPECT_THAT(host.message_texts(), ElementsAre(L"Unknown reply: Q1", L"Unknown reply: \nQ2"));
  EXPECT_THAT(stop_trace(), HasSubstr("CMM=CMM1 cmm:Q1\nCMM=CMM1 cmm:\nQ2\n"));
}

TEST_F(FramingTest, FirstCompleteLineStopsTheControllerTimeout) {
  drv().link.ctrl_timeout_timer = platform::start_timer(500, no_timer);
  platform::TimerId timer = drv().link.ctrl_timeout_timer;
  // Text without a carriage return is no complete line, so the timer must go on running.
  controller_says("Q1");
  EXPECT_TRUE(platform.is_running(timer));
  controller_says("\r\n");
  EXPECT_FALSE(platform.is_running(timer));
  EXPECT_EQ(drv().link.ctrl_timeout_timer, 0u);
}

TEST_F(FramingTest, WritableEventFlushesPendingTextOrSendsNothing) {
  EXPECT_EQ(HandleCommNotification(0xFFFFFFFFu, static_cast<long>(drv().link.comm_socket)), 1);
  // With nothing pending the handler still calls send once, with an empty text, and that is not
  // taken as a failure.
  EXPECT_THAT(platform.send_calls, ElementsAre(""));
  EXPECT_TRUE(platform.written.empty());
  EXPECT_FALSE(drv().link.comm_failed);

  // The refused send leaves the text pending instead of failing the connection; the writable event
  // then sends it.
  platform.fail_next(platform::kWouldBlock);
  WriteComm(L"GX\r\n");
  platform.clear_written();
  socket_writable();
  EXPECT_THAT(written(), ElementsAre("GX\r\n"));
  EXPECT_EQ(platform.send_sockets.back(), drv().link.comm_socket);
}

TEST_F(FramingTest, WritableEventErrorIsReportedLikeAWriteError) {
  drv().link.tx_pending_text = L"PG\r\n";
  // An error other than would-block marks the connection as failed and shows one message box. The
  // text is not discarded, as the last check shows.
  platform.fail_next(10060);
  socket_writable();
  EXPECT_TRUE(drv().link.comm_failed);
  ASSERT_EQ(host.message_boxes.size(), 1u);
  EXPECT_EQ(host.message_boxes[0].text, L"Socket error 10060 (code 10060)");
  EXPECT_EQ(drv().link.tx_pending_text, L"PG\r\n");
}

TEST_F(FramingTest, WithoutConnectionNotificationsChangeNothing) {
  hold_for_moves_complete();
  // Port 0 makes the handler treat the connection as absent, although the fixture's socket is
  // still there.
  settings().TcpipPort = 0;
  drv().link.tx_pending_text = L"PG\r\n";
  EXPECT_EQ(notify("MovesComplete\r\n"), 1);
  EXPECT_TRUE(drv().link.rx_pending_text.empty());
  EXPECT_EQ(drv().link.rx_line_len, 0);
  EXPECT_TRUE(drv().link.moves_complete_pending);
  // The writable event is turned away as well: text is pending, yet send is not called at all.
  EXPECT_EQ(HandleCommNotification(0xFFFFFFFFu, static_cast<long>(drv().link.comm_socket)), 1);
  EXPECT_TRUE(platform.send_calls.empty());
}

TEST_F(FramingTest, OtherCodesAreIgnored) {
  // Code 5 is neither received text (0) nor the writable event (0xFFFFFFFF), so it returns 1 and
  // has no effect.
  EXPECT_EQ(HandleCommNotification(5, 0), 1);
  EXPECT_TRUE(platform.send_calls.empty());
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(FramingTest, OverlongLineKeepsItsFirst511CharactersAndNeverOverruns) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // the line before its carriage return
    // Everything beyond 511 characters, counted over all pieces of the line: 300 + 300 - 511 = 89,
    // and 5000 - 511 = 4489.
    int dropped;
  };
  const std::string a300(300, 'A');
  const Case cases[] = {
      {"fits exactly", {std::string(511, 'A')}, 0},
      {"one too many", {std::string(512, 'A')}, 1},
      {"in two pieces", {a300, a300}, 89},
      {"very long", {std::string(5000, 'A')}, 4489},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case afresh within the one test; messages left from the case before would break
    // the count of exactly one below.
    SetUp();
    start_trace();
    for (const std::string& piece : c.pieces) controller_says(piece);
    // The carriage return must end the line even when the buffer is full and further characters
    // are being dropped.
    controller_says("\r\n");
    EXPECT_EQ(drv().link.rx_line_len, 1);  // the line feed, starting the next line
    ASSERT_EQ(host.message_texts().size(), 1u);
    EXPECT_EQ(host.message_texts()[0], L"Unknown reply: " + std::wstring(511, L'A'));
    std::string trace = stop_trace();
    EXPECT_THAT(trace, HasSubstr("cmm:" + std::string(511, 'A') + "\n"));
    // The trace gives one total for the line, not one notice for each piece.
    const std::string cut = "reply line longer than 511 characters: " + std::to_string(c.dropped) +
                            " characters dropped\n";
    if (c.dropped > 0)
      EXPECT_THAT(trace, HasSubstr(cut));
    else
      EXPECT_THAT(trace, Not(HasSubstr("characters dropped")));
  }
  // The next line is assembled as usual.
  hold_for_moves_complete();
  controller_says("MovesComplete\r\n");
  EXPECT_FALSE(drv().link.moves_complete_pending);
}

}  // namespace
