// The socket's bytes: received text cut into lines and cleaned (through the
// notification export, as the host delivers it), the guards (no connection,
// overlong lines), and command text written through the send buffer.
#include "link/socket_io.h"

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
    drv().motion.block_state = BlockState::kClosed;
    AppendLine(L"WaitEnd:");
    clear_written();
    ASSERT_TRUE(drv().link.moves_complete_pending);
  }
  long notify(const std::string& text) {
    return HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(text.c_str())));
  }
};

// Writes on the fake socket; no motion block open unless a test opens one.
class SendTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    drv().motion.block_state = BlockState::kClosed;
  }
};

void no_timer(platform::TimerId) {}

TEST(CleanReplyLine, RemovesLineEndsAndAppliesBackspaces) {
  struct Case {
    const wchar_t* raw;
    const wchar_t* cleaned;
  };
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
  EXPECT_TRUE(drv().link.moves_complete_pending);
  EXPECT_EQ(notify("plete\r\n"), 0);
  EXPECT_FALSE(drv().link.moves_complete_pending);
  EXPECT_TRUE(drv().link.strlist.empty());
  // The line feed waits in the buffer as the start of the next line.
  EXPECT_EQ(drv().link.rx_line_len, 1);
  EXPECT_EQ(std::string(drv().link.rx_line_buf), "\n");
  EXPECT_TRUE(drv().link.rx_pending_text.empty());
}

TEST_F(FramingTest, BackspacesAreAppliedBeforeDispatch) {
  hold_for_moves_complete();
  controller_says("\bMovesCompleX\bte\r\n");
  EXPECT_FALSE(drv().link.moves_complete_pending);
}

TEST_F(FramingTest, LoneAndDoubledCarriageReturnsAsReceived) {
  start_trace();
  controller_says("\r");
  EXPECT_EQ(drv().link.rx_line_len, 1);  // a carriage return alone ends no line
  controller_says("\rX\r");
  EXPECT_EQ(drv().link.rx_line_len, 0);
  std::string trace = stop_trace();
  // First a line holding only the first carriage return, then the line X.
  EXPECT_THAT(trace, HasSubstr("CMM=CMM1 cmm:\r\n"));
  EXPECT_LT(trace.find("CMM=CMM1 cmm:\r\n"), trace.find("CMM=CMM1 cmm:X\n"));
}

TEST_F(FramingTest, EachLineIsTracedAsReceivedAndDispatchedInOrder) {
  start_trace();
  controller_says("Q1\r\nQ2\r\n");
  EXPECT_THAT(host.message_texts(), ElementsAre(L"Unknown reply: Q1", L"Unknown reply: \nQ2"));
  EXPECT_THAT(stop_trace(), HasSubstr("CMM=CMM1 cmm:Q1\nCMM=CMM1 cmm:\nQ2\n"));
}

// A line's handling shows a modal box (a write error here) whose loop
// delivers more text: the nested notification takes the lines not yet taken,
// in order, and each line is handled once.
TEST_F(FramingTest, ANestedNotificationContinuesWithTheTextNotYetTaken) {
  hold_for_moves_complete();
  AddStringList(L"PG\r\n", 0);
  platform.fail_next(10054);
  host.box_script.push_back({1, [this] { controller_says("Q3\r\n"); }});
  start_trace();
  controller_says("MovesComplete\r\nQ2\r\n");
  EXPECT_FALSE(drv().link.moves_complete_pending);
  ASSERT_EQ(host.message_boxes.size(), 1u);
  EXPECT_THAT(host.message_texts(), ElementsAre(L"Unknown reply: \nQ2", L"Unknown reply: \nQ3"));
  EXPECT_THAT(stop_trace(), HasSubstr("cmm:MovesComplete\n"));
  EXPECT_TRUE(drv().link.rx_pending_text.empty());
  EXPECT_EQ(drv().link.rx_line_len, 1);  // the line feed after Q3
}

TEST_F(FramingTest, FirstCompleteLineStopsTheControllerTimeout) {
  drv().link.ctrl_timeout_timer = platform::start_timer(500, no_timer);
  platform::TimerId timer = drv().link.ctrl_timeout_timer;
  controller_says("Q1");
  EXPECT_TRUE(platform.is_running(timer));
  controller_says("\r\n");
  EXPECT_FALSE(platform.is_running(timer));
  EXPECT_EQ(drv().link.ctrl_timeout_timer, 0u);
}

TEST_F(FramingTest, WritableEventFlushesPendingTextOrSendsNothing) {
  EXPECT_EQ(HandleCommNotification(0xFFFFFFFFu, static_cast<long>(drv().link.comm_socket)), 1);
  EXPECT_THAT(platform.send_calls, ElementsAre(""));
  EXPECT_TRUE(platform.written.empty());
  EXPECT_FALSE(drv().link.comm_failed);

  platform.fail_next(platform::kWouldBlock);
  WriteComm(L"GX\r\n");
  platform.clear_written();
  socket_writable();
  EXPECT_THAT(written(), ElementsAre("GX\r\n"));
  EXPECT_EQ(platform.send_sockets.back(), drv().link.comm_socket);
}

TEST_F(FramingTest, WritableEventErrorIsReportedLikeAWriteError) {
  drv().link.tx_pending_text = L"PG\r\n";
  platform.fail_next(10060);
  socket_writable();
  EXPECT_TRUE(drv().link.comm_failed);
  ASSERT_EQ(host.message_boxes.size(), 1u);
  EXPECT_EQ(host.message_boxes[0].text, L"Socket error 10060 (code 10060)");
  EXPECT_EQ(drv().link.tx_pending_text, L"PG\r\n");
}

TEST_F(FramingTest, WithoutConnectionNotificationsChangeNothing) {
  hold_for_moves_complete();
  settings().TcpipPort = 0;
  drv().link.tx_pending_text = L"PG\r\n";
  EXPECT_EQ(notify("MovesComplete\r\n"), 1);
  EXPECT_TRUE(drv().link.rx_pending_text.empty());
  EXPECT_EQ(drv().link.rx_line_len, 0);
  EXPECT_TRUE(drv().link.moves_complete_pending);
  EXPECT_EQ(HandleCommNotification(0xFFFFFFFFu, static_cast<long>(drv().link.comm_socket)), 1);
  EXPECT_TRUE(platform.send_calls.empty());
}

TEST_F(FramingTest, OtherCodesAreIgnored) {
  EXPECT_EQ(HandleCommNotification(5, 0), 1);
  EXPECT_TRUE(platform.send_calls.empty());
  EXPECT_TRUE(host.messages.empty());
}

// A stored work-piece system whose origin z (the line's last number, 305
// padded with leading zeros) ends the line at exactly `length` characters.
std::string wps_answer_of_length(std::size_t length) {
  const std::string head = "ReadWPSystem WPS1 1 0 0 0 1 0 0 0 1 10 20 ";
  return head + std::string(length - head.size() - 3, '0') + "305";
}

TEST_F(FramingTest, ALineThatFitsIsKeptWholeAndALongerOneIsRefusedWhole) {
  struct Case {
    const char* name;
    bool after_line_end;  // a previous CR LF left its line feed in the buffer
    std::size_t length;   // characters before the carriage return
    int pieces;           // notifications the line arrives in
    bool kept;
  };
  const Case cases[] = {
      {"510 characters", true, 510, 1, true},
      {"511, the controller's longest", true, 511, 1, true},
      {"511, first line", false, 511, 1, true},
      {"511 in three pieces", true, 511, 3, true},
      {"512", true, 512, 1, false},
      {"513", false, 513, 1, false},
      {"5000 in three pieces", true, 5000, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    start_trace();
    if (c.after_line_end) controller_says("WKA\r\n");  // an acknowledgement: nothing to do
    const std::string line = wps_answer_of_length(c.length);
    const std::size_t step = line.size() / static_cast<std::size_t>(c.pieces) + 1;
    for (std::size_t at = 0; at < line.size(); at += step) controller_says(line.substr(at, step));
    controller_says("\r\n");
    EXPECT_EQ(drv().link.rx_line_len, 1);  // the line feed, starting the next line
    const std::string trace = stop_trace();
    if (c.kept) {
      EXPECT_EQ(drv().wps.wp_loaded, 1);
      EXPECT_DOUBLE_EQ(drv().wps.wp_transform.v[2], 305.0);
      EXPECT_THAT(trace, HasSubstr(line + "\nCMM=CMM1 LoadWpStorage: parsing " + line + "\n"));
      EXPECT_THAT(trace, Not(HasSubstr("refused")));
      EXPECT_TRUE(host.message_texts().empty());
    } else {
      // Nothing of the line is parsed: no origin of 30.5, 30 or 3.
      EXPECT_EQ(drv().wps.wp_loaded, 0);
      EXPECT_DOUBLE_EQ(drv().wps.wp_transform.v[2], 0.0);
      EXPECT_THAT(trace, Not(HasSubstr("LoadWpStorage")));
      EXPECT_THAT(trace, HasSubstr("cmm:" + line.substr(0, 511) + "...\n"));
      EXPECT_THAT(trace, HasSubstr("reply line of " + std::to_string(c.length) +
                                   " characters refused: longer than 511 characters\n"));
      ASSERT_EQ(host.message_texts().size(), 1u);
      EXPECT_EQ(host.message_texts()[0],
                L"Unknown reply: " + std::wstring(line.begin(), line.begin() + 511) + L"... (" +
                    std::to_wstring(c.length) + L" characters, refused)");
    }
  }
  // The next line is assembled as usual.
  hold_for_moves_complete();
  controller_says("MovesComplete\r\n");
  EXPECT_FALSE(drv().link.moves_complete_pending);
}

TEST_F(FramingTest, ARefusedLineStillStopsTheControllerTimeout) {
  drv().link.ctrl_timeout_timer = platform::start_timer(500, no_timer);
  platform::TimerId timer = drv().link.ctrl_timeout_timer;
  controller_says(std::string(600, 'A') + "\r\n");
  EXPECT_FALSE(platform.is_running(timer));
}

TEST_F(SendTest, WouldBlockKeepsTheTextForTheNextWrite) {
  platform.fail_next(platform::kWouldBlock);
  WriteComm(L"GX\r\n");
  EXPECT_TRUE(platform.written.empty());
  EXPECT_EQ(drv().link.tx_pending_text, L"GX\r\n");
  EXPECT_FALSE(drv().link.comm_failed);
  EXPECT_TRUE(host.message_boxes.empty());

  WriteComm(L"AC\r\n");
  EXPECT_THAT(written(), ElementsAre("GX\r\n", "AC\r\n"));
  EXPECT_THAT(platform.send_calls, ElementsAre("GX\r\n", "GX\r\nAC\r\n"));
  EXPECT_TRUE(drv().link.tx_pending_text.empty());
}

TEST_F(SendTest, PartialSendKeepsTheRestUntilTheSocketIsWritable) {
  platform.accept_next(5);
  WriteComm(L"MS50.000\r\n\r\n");  // 12 characters
  EXPECT_EQ(platform.written, "MS50.");
  EXPECT_EQ(drv().link.tx_pending_text, L"000\r\n\r\n");
  socket_writable();
  EXPECT_EQ(platform.written, "MS50.000\r\n\r\n");
  EXPECT_TRUE(drv().link.tx_pending_text.empty());
}

TEST_F(SendTest, OtherSendErrorIsShownWithItsCodeAndStopsNothingQueued) {
  platform.fail_next(10054);
  AddStringList(L"GX\r\n", 0);
  AddStringList(L"AC\r\n", 0);
  EXPECT_TRUE(drv().link.comm_failed);
  ASSERT_EQ(host.message_boxes.size(), 1u);
  EXPECT_EQ(host.message_boxes[0].text, L"Socket error 10054 (code 10054)");
  EXPECT_EQ(host.message_boxes[0].style, 0);
  // The failed text stays pending and goes out before the next line.
  EXPECT_THAT(written(), ElementsAre("GX\r\n", "AC\r\n"));
}

TEST_F(SendTest, NothingIsSentWithoutSocketOrText) {
  WriteComm(L"");
  drv().link.comm_socket = kInvalidHostSocket;
  WriteComm(L"GX\r\n");
  EXPECT_TRUE(platform.send_calls.empty());
  EXPECT_TRUE(drv().link.tx_pending_text.empty());
}

TEST_F(SendTest, PendingTextBeyondTheSendBufferArrivesCompleteAndInOrder) {
  std::wstring first = L"A" + std::wstring(1497, L'1') + L"\r\n";   // 1500 characters
  std::wstring second = L"B" + std::wstring(1497, L'2') + L"\r\n";  // 1500 characters
  std::wstring third = L"C" + std::wstring(997, L'3') + L"\r\n";    // 1000 characters
  platform.fail_next(platform::kWouldBlock);
  WriteComm(first);
  platform.fail_next(platform::kWouldBlock);
  WriteComm(second);  // 3000 pending
  platform.accept_next(2000);
  platform.accept_next(100);
  WriteComm(third);  // 4000 pending: 2000 sent, then 100 of the next 2000
  EXPECT_EQ(drv().link.tx_pending_text.size(), 1900u);
  socket_writable();

  std::string expected(first.begin(), first.end());
  expected.append(second.begin(), second.end());
  expected.append(third.begin(), third.end());
  EXPECT_EQ(platform.written, expected);
  EXPECT_TRUE(drv().link.tx_pending_text.empty());
  for (const std::string& call : platform.send_calls) EXPECT_LE(call.size(), 2000u);
}

}  // namespace
