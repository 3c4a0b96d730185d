// Readout polling: each tick re-arms the timer, moves the queue on and asks
// for head angles, position and loaded probe only while the link is quiet.
#include "probe/readout_polling.h"

#include <string>
#include <vector>

#include "link/command_queue.h"
#include "link/current_request.h"
#include "link_fixture.h"
#include "state/driver.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The starting state leaves a tick nothing to wait for: motion block closed, head indexable, a 500
// ms timer running. Each test then changes the condition it is about.
class PollingTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    drv().motion.block_state = BlockState::kClosed;
    drv().status.HeadIsIndexable = 1;
    drv().link.readout_timer = platform::start_timer(500, ReadoutTimerProc);
  }
  // Fires the running readout timer; false when polling has ended.
  bool tick() {
    // The timer is found by its callback, not by the stored id, so the check below notices when
    // the driver remembers another timer than the one running.
    platform::TimerId running = platform.timer_with(ReadoutTimerProc);
    if (running == 0) return false;
    EXPECT_EQ(running, drv().link.readout_timer);
    platform.fire(running);
    return true;
  }
  void answer_everything() {
    // Each SendNext(true) stands for one answer and lets the next queued line out. The limit of 20
    // ends the loop if the queue does not drain, instead of hanging the test.
    for (int guard = 0; guard < 20 && !drv().link.strlist.empty(); ++guard) SendNext(true);
  }
};

TEST_F(PollingTest, QuietLinkIsAskedForHeadPositionAndProbeOneAtATime) {
  platform::TimerId before = drv().link.readout_timer;
  ASSERT_TRUE(tick());
  EXPECT_FALSE(platform.is_running(before));
  EXPECT_NE(drv().link.readout_timer, before);
  ASSERT_TRUE(platform.is_running(drv().link.readout_timer));
  EXPECT_EQ(platform.timers.at(drv().link.readout_timer).ms, 500u);
  // One timer in total: re-arming replaced the old timer and did not add a second one beside it.
  EXPECT_EQ(platform.timers.size(), 1u);
  EXPECT_THAT(written(), ElementsAre("PQ\r\n"));

  // A tick while the queries are outstanding asks nothing more.
  ASSERT_TRUE(tick());
  EXPECT_THAT(written(), ElementsAre("PQ\r\n"));

  answer_everything();
  // Exactly three lines also show that the second tick queued no duplicates behind the first one's
  // queries.
  EXPECT_THAT(written(), ElementsAre("PQ\r\n", "PG\r\n", "AC\r\n"));
}

TEST_F(PollingTest, BusyLinkOnlyRearmsTheTimer) {
  FakeRequest request;
  struct Case {
    const char* name;
    void (*make_busy)(FakeRequest*);
  };
  const Case cases[] = {
      {"command waiting for its answer", [](FakeRequest*) { AddStringList(L"GX\r\n", 1); }},
      {"motion block open", [](FakeRequest*) { drv().motion.block_state = BlockState::kOpen; }},
      {"request pending", [](FakeRequest* r) { AddPending(r, nullptr, L" move"); }},
      {"head query pending", [](FakeRequest*) { drv().head.completion_lines.push_back(1); }},
      {"error pending", [](FakeRequest*) { drv().errors.error_pending = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework runs SetUp once per test, so it is repeated here to undo what the previous
    // case made busy.
    SetUp();
    c.make_busy(&request);
    // Making the link busy may itself send something, such as the GX line. Clearing afterwards
    // leaves just the tick's own output to be checked.
    clear_written();
    ASSERT_TRUE(tick());
    EXPECT_THAT(written(), IsEmpty());
    EXPECT_TRUE(platform.is_running(drv().link.readout_timer));
  }
}

TEST_F(PollingTest, HeadQueryOnlyForAnIndexableHeadOutsideManualScan) {
  struct Case {
    const char* name;
    int indexable;
    int manual_machine;
    OperationState state;
    std::vector<std::string> lines;
  };
  // The last two rows keep the head indexable, so the missing PQ there comes from the manual state
  // or machine alone. Position and probe are asked for in all four.
  const Case cases[] = {
      {"indexable head", 1, 0, OperationState::kIdle, {"PQ\r\n", "PG\r\n", "AC\r\n"}},
      {"fixed head", 0, 0, OperationState::kIdle, {"PG\r\n", "AC\r\n"}},
      {"manual scan", 1, 0, OperationState::kManualScan, {"PG\r\n", "AC\r\n"}},
      {"manual machine", 1, 1, OperationState::kIdle, {"PG\r\n", "AC\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    drv().status.HeadIsIndexable = c.indexable;
    settings().ManualMachineType = c.manual_machine;
    drv().requests.operation_state = c.state;
    ASSERT_TRUE(tick());
    answer_everything();
    EXPECT_EQ(written(), c.lines);
  }
}

TEST_F(PollingTest, TickMovesAHeldWaitOnBeforePolling) {
  AppendLine(L"Wait:1");
  AppendLine(L"WriteComm:X\r\n");
  ASSERT_TRUE(tick());
  EXPECT_THAT(written(), IsEmpty());
  // Wait:1 is over after 1000 ms on the test's clock. The first tick came before that, so it could
  // send neither the held line nor a query.
  platform.advance(1000);
  ASSERT_TRUE(tick());
  // The wait ends, its line goes out, and the now empty queue lets the poll follow.
  EXPECT_THAT(written(), ElementsAre("X\r\n", "PQ\r\n"));
}

TEST_F(PollingTest, IntervalZeroEndsPollingAfterTheCurrentTick) {
  // The interval is read when a tick re-arms, so the timer started in SetUp still fires and polls
  // once, but gets no successor and the stored id becomes 0.
  settings().ReadoutInterval = 0;
  ASSERT_TRUE(tick());
  EXPECT_THAT(written(), ElementsAre("PQ\r\n"));
  EXPECT_TRUE(platform.timers.empty());
  EXPECT_EQ(drv().link.readout_timer, 0u);
  EXPECT_FALSE(tick());
}

TEST_F(PollingTest, WriteErrorEndsPollingForGood) {
  platform.fail_next(10054);
  ASSERT_TRUE(tick());  // the query fails: the error is shown
  EXPECT_TRUE(drv().link.comm_failed);
  ASSERT_EQ(host.message_boxes.size(), 1u);
  drv().link.strlist.clear();  // even with an idle queue nothing more is asked
  clear_written();

  // The timer armed before the failure still fires once, so this call returns true. That tick sees
  // the failed link and starts no new timer, and the next call finds none.
  ASSERT_TRUE(tick());
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_TRUE(platform.timers.empty());
  EXPECT_EQ(drv().link.readout_timer, 0u);
  EXPECT_FALSE(tick());
}

TEST_F(PollingTest, ToolChangerTakesTheProbeNameFromTheHostCommand) {
  settings().UseToolChanger = true;
  FakeCommand command;
  command.name = L"PROBE_7";
  host.settings.probe_command = &command;
  drv().probe.loaded_probe_name = L"PROBE_3";
  ASSERT_TRUE(tick());
  // The two probe names differ on purpose: PROBE_7 shows that the host command's name was used and
  // not the loaded probe's PROBE_3.
  EXPECT_EQ(drv().probe.notified_tool_name, L"PROBE_7");
  EXPECT_THAT(written(), ElementsAre("PQ\r\n"));
}

}  // namespace
