// The POSIX timer queue that the host's loop drives through
// drova_next_timer_ms / drova_run_due_timers: order, re-entrancy (a
// procedure that kills or starts timers), periodic re-arming, ids.
#ifndef _WIN32

#include "platform/timers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drova/exports.h"
#include "platform/clock.h"

namespace {

using platform::TimerId;

// The timer procedures are plain functions and cannot capture a test's locals, so they report
// through these globals. The order of the entries in g_log is the order in which the procedures
// ran.
std::vector<std::string> g_log;
TimerId g_a = 0, g_b = 0, g_c = 0, g_started = 0;

void proc_a(TimerId) { g_log.push_back("a"); }
void proc_b(TimerId) { g_log.push_back("b"); }
void proc_c(TimerId) { g_log.push_back("c"); }
// Reads g_b when it runs, not when its timer is started, so a test can start the victim after the
// killer.
void kills_b(TimerId) {
  g_log.push_back("kills_b");
  platform::kill_timer(g_b);
}
void kills_itself(TimerId id) {
  g_log.push_back("self");
  platform::kill_timer(id);
}
// Kills its own 0 ms timer first. Otherwise it would be due again in the next pass and log a
// second "starts_c" beside "c".
void starts_c(TimerId id) {
  g_log.push_back("starts_c");
  platform::kill_timer(id);
  g_started = platform::start_timer(0, proc_c);
}

class TimerQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_a = g_b = g_c = g_started = 0;
    // The queue outlives each test, so a leftover timer would add its entries to the next test's
    // log.
    ASSERT_EQ(drova_next_timer_ms(), -1) << "a test left a timer running";
  }
  void TearDown() override {
    // Also runs after a failed ASSERT. Some ids here are still 0 or were already killed by the
    // test, so kill_timer has to accept both.
    for (TimerId id : {g_a, g_b, g_c, g_started}) platform::kill_timer(id);
  }
};

TEST_F(TimerQueue, DueTimersRunByDueTimeThenStartOrder) {
  g_b = platform::start_timer(0, proc_b);
  g_a = platform::start_timer(0, proc_a);
  g_c = platform::start_timer(60000, proc_c);  // not due
  EXPECT_NE(g_a, 0u);
  EXPECT_NE(g_b, 0u);
  EXPECT_NE(g_a, g_b);
  EXPECT_EQ(drova_next_timer_ms(), 0);
  drova_run_due_timers();
  EXPECT_EQ(g_log, (std::vector<std::string>{"b", "a"}));
  // Both are periodic with 0 ms: due again, c still waits about a minute.
  platform::kill_timer(g_a);
  platform::kill_timer(g_b);
  // With a and b gone, c alone sets the wait. The lower bound grants a slow run one second.
  int next = drova_next_timer_ms();
  EXPECT_GT(next, 59000);
  EXPECT_LE(next, 60000);
}

TEST_F(TimerQueue, ProcedureThatKillsADueTimerStopsIt) {
  g_a = platform::start_timer(0, kills_b);
  // Started second, so it is due behind kills_b in the same pass. Started first, it would log
  // before it could be killed.
  g_b = platform::start_timer(0, proc_b);
  drova_run_due_timers();
  EXPECT_EQ(g_log, (std::vector<std::string>{"kills_b"}));
  platform::kill_timer(g_a);
}

TEST_F(TimerQueue, ProcedureThatKillsItselfRunsOnce) {
  g_a = platform::start_timer(0, kills_itself);
  drova_run_due_timers();
  drova_run_due_timers();
  EXPECT_EQ(g_log, (std::vector<std::string>{"self"}));
  EXPECT_EQ(drova_next_timer_ms(), -1);
}

TEST_F(TimerQueue, TimerStartedByAProcedureRunsInTheNextPass) {
  g_a = platform::start_timer(0, starts_c);
  drova_run_due_timers();
  // The new timer is due at once with 0 ms, yet the running pass leaves it alone. A procedure that
  // keeps starting 0 ms timers therefore cannot hold a pass open.
  EXPECT_EQ(g_log, (std::vector<std::string>{"starts_c"}));
  ASSERT_NE(g_started, 0u);
  drova_run_due_timers();
  EXPECT_EQ(g_log, (std::vector<std::string>{"starts_c", "c"}));
}

TEST_F(TimerQueue, PeriodicTimerIsRearmedByItsInterval) {
  g_a = platform::start_timer(40, proc_a);
  drova_run_due_timers();
  EXPECT_TRUE(g_log.empty());
  int wait = drova_next_timer_ms();
  ASSERT_GT(wait, 0);
  ASSERT_LE(wait, 40);
  platform::sleep_ms(static_cast<uint32_t>(wait) + 2);  // real time: this is the live clock
  drova_run_due_timers();
  EXPECT_EQ(g_log, (std::vector<std::string>{"a"}));
  wait = drova_next_timer_ms();
  // The timer waits a whole new interval after its run. The bounds leave 10 ms for the time that
  // passes between the run and this query.
  EXPECT_GT(wait, 30);
  EXPECT_LE(wait, 40);
}

TEST_F(TimerQueue, IdsAreNeverZeroOrReusedWhileRunning) {
  std::vector<TimerId> ids;
  for (int i = 0; i < 50; ++i) ids.push_back(platform::start_timer(1000, proc_a));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_NE(ids[i], 0u);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
  }
  for (TimerId id : ids) platform::kill_timer(id);
  // A missing procedure is answered with id 0 and starts nothing, as the -1 below confirms.
  EXPECT_EQ(platform::start_timer(10, nullptr), 0u);
  EXPECT_EQ(drova_next_timer_ms(), -1);
}

}  // namespace

#endif  // _WIN32
