// Faults on the controller link, on the fake host and platform: sends that
// would block or take part of a line at every byte position, a write error,
// replies cut at every byte or dribbled one byte at a time, garbage and
// overlong lines, a silent controller at start-up and in the middle of a
// program, error storms, pause and continue during a move, a stop during a
// measurement.
//
// A scripted controller answers every line the driver waits for (the queue
// holds at "WaitResponse:" behind it), and the socket's writable event is
// delivered whenever command text is pending. Each scenario checks what the
// host is told, that the command lines reach the controller exactly once and
// in order (or are dropped where recovery empties the queue), and that the
// driver ends idle with a following move completing normally.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "drova/exports.h"
#include "lifecycle/lifecycle.h"
#include "platform/timers.h"
#include "probe/readout_polling.h"
#include "requests/conversions.h"
#include "state/driver_state.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

enum class Delivery { Whole, SplitAt, Dribble };

class LinkFaultTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    InitializeScaleAxis();
    platform.host_strings[3733] = L"socket error %d (%d)";
    platform.host_strings[3684] = L"unknown reply: ";
  }
  void fresh() {
    TearDown();
    SetUp();
    move_a = measure = move_b = FakeRequest();
    answered_ = 0;
    delivery_ = Delivery::Whole;
    split_ = 0;
    garbage_ = "";
    silent_ = false;
    hold_at_.clear();
  }

  // The controller's answer to a line it was waiting to finish.
  static std::string answer_to(const std::string& line) {
    if (line.rfind("MZ", 0) == 0) {
      const size_t t = line.rfind("T6");
      return "MZSY" + line.substr(t + 1, 3) + "\r\n";
    }
    if (line.rfind("MM", 0) == 0) return "MMX1Y2Z3U0V0W1\r\n";
    for (const char* ack : {"MS", "SS", "PS"})
      if (line.rfind(ack, 0) == 0) return std::string(ack) + "\r\n";
    if (line == "CH\r\n") return "CHM11H00P00R00T00\r\n";
    if (line == "ListWPSystems()\r\n") return "ListWPSystems:ALPHA\r\nTE\r\n";
    if (line == "RevNrDROVA()\r\n") return "RevNrDROVA(1.0)\r\n";
    if (line == "GX\r\n") return "TSD\r\nTE\r\n";
    if (line == "AC\r\n") return "ACProbe1\r\n";
    if (line.rfind("SY", 0) == 0) return line.substr(2);  // the synchronisation's done line
    return "CS\r\n";
  }

  void deliver(const std::string& text) {
    switch (delivery_) {
      case Delivery::Whole:
        controller_says(text);
        break;
      case Delivery::SplitAt: {
        const size_t cut = std::min(split_, text.size());
        controller_says(text.substr(0, cut));
        controller_says(text.substr(cut));
        break;
      }
      case Delivery::Dribble:
        for (char c : text) controller_says(std::string(1, c));
        break;
    }
  }

  std::vector<std::string> complete_lines() const {
    std::vector<std::string> lines = written();
    if (!lines.empty() && lines.back().size() < 2u) lines.pop_back();
    if (!lines.empty() && lines.back().compare(lines.back().size() - 2, 2, "\r\n") != 0)
      lines.pop_back();
    return lines;
  }

  // Runs the link until nothing moves: flushes pending text, answers the
  // line the queue waits for.
  void pump() {
    for (int guard = 0; guard < 200; ++guard) {
      if (!drv().link.tx_pending_text.empty()) {
        socket_writable();
        continue;
      }
      const std::vector<std::string> lines = complete_lines();
      const bool waiting =
          !drv().link.strlist.empty() && drv().link.strlist.front() == L"WaitResponse:";
      if (silent_ || !waiting || answered_ >= lines.size()) return;
      if (!hold_at_.empty() && lines.back() == hold_at_) return;
      answered_ = lines.size();
      if (!garbage_.empty()) deliver(garbage_);
      deliver(answer_to(lines.back()));
    }
    ADD_FAILURE() << "the link did not settle";
  }

  // Two moves with a measurement between them, queued at once.
  void queue_program() {
    double a[3] = {10, 20, 30}, target[3] = {0, 0, 0}, vector[3] = {0, 0, 1}, b[3] = {40, 50, 60};
    driver_move_absolute(&move_a, a, nullptr, 50.0);
    driver_measure_point(&measure, target, vector, nullptr, 50.0, 5.0, 2.0, 3.0, 0.0);
    driver_move_absolute(&move_b, b, nullptr, 50.0);
  }

  // Ends idle; a following move is written once and completes.
  void expect_idle_and_ready(const std::string& what, bool tags_cleared = true) {
    EXPECT_EQ(drv().requests.call_back_count, 0) << what;
    EXPECT_EQ(drv().requests.call_back, nullptr) << what;
    if (tags_cleared) {
      EXPECT_TRUE(drv().requests.move_tags.empty()) << what;
    }
    EXPECT_TRUE(drv().link.tx_pending_text.empty()) << what;
    const size_t before = written().size();
    FakeRequest next;
    double p[3] = {1, 2, 3};
    driver_move_absolute(&next, p, nullptr, 50.0);
    pump();
    EXPECT_EQ(next.completed_count(), 1) << what;
    const std::vector<std::string> lines = written();
    ASSERT_GT(lines.size(), before) << what;
    EXPECT_EQ(lines.back().rfind("MZX1.000000Y2.000000Z3.000000P5T6", 0), 0u) << what;
    EXPECT_TRUE(drv().link.strlist.empty()) << what;
    EXPECT_EQ(drv().requests.call_back_count, 0) << what;
  }

  void expect_program_completed(const std::string& what) {
    EXPECT_EQ(move_a.completed_count(), 1) << what;
    ASSERT_EQ(measure.completions.size(), 1u) << what;
    EXPECT_TRUE(measure.completions[0].has_point) << what;
    EXPECT_EQ(move_b.completed_count(), 1) << what;
  }

  static const std::vector<std::string>& program_lines() {
    static const std::vector<std::string> lines = {"BI\r\n",
                                                   "MS50.000000\r\n",
                                                   "MZX10.000000Y20.000000Z30.000000P5T600\r\n",
                                                   "SS6.000000\r\n",
                                                   "PS5.000000\r\n",
                                                   "MZX0.000000Y0.000000Z2.000000P5T601\r\n",
                                                   "MMX0.000000Y0.000000Z0.000000\r\n",
                                                   "MZX0.000000Y0.000000Z3.000000P5T602\r\n",
                                                   "MZX40.000000Y50.000000Z60.000000P5T603\r\n"};
    return lines;
  }

  FakeRequest move_a, measure, move_b;
  size_t answered_ = 0;
  Delivery delivery_ = Delivery::Whole;
  size_t split_ = 0;
  std::string garbage_;
  bool silent_ = false;
  std::string hold_at_;  // the controller does not answer this line
};

TEST_F(LinkFaultTest, CleanProgramWritesEveryLineOnceInOrder) {
  queue_program();
  pump();
  EXPECT_EQ(written(), program_lines());
  expect_program_completed("clean");
  EXPECT_THAT(host.message_boxes, IsEmpty());
  expect_idle_and_ready("clean");
}

// A send that takes only part of the text, or takes part and then would
// block, at every byte position of the program.
TEST_F(LinkFaultTest, PartialAndWouldBlockSendsAtEveryBytePosition) {
  std::string stream;
  for (const std::string& l : program_lines()) stream += l;
  for (bool would_block : {false, true}) {
    for (size_t pos = 0; pos < stream.size(); ++pos) {
      fresh();
      size_t line = 0, start = 0;
      while (start + program_lines()[line].size() <= pos) start += program_lines()[line++].size();
      for (size_t i = 0; i < line; ++i) platform.accept_next(-1);
      platform.accept_next(static_cast<int>(pos - start));
      if (would_block) platform.fail_next(10035);
      queue_program();
      pump();
      const std::string what =
          (would_block ? "would-block at byte " : "partial at byte ") + std::to_string(pos);
      EXPECT_EQ(platform.written, stream) << what;
      expect_program_completed(what);
      EXPECT_THAT(host.message_boxes, IsEmpty()) << what;
      expect_idle_and_ready(what);
    }
  }
}

// A failed write tells the user (message 3733 with the error code), stops
// readout polling and keeps the text, which the next writable event sends.
TEST_F(LinkFaultTest, WriteErrorIsReportedAndTheLineGoesOutOnTheNextWritableEvent) {
  for (size_t line = 0; line < program_lines().size(); ++line) {
    fresh();
    for (size_t i = 0; i < line; ++i) platform.accept_next(-1);
    platform.fail_next(10054);
    queue_program();
    pump();
    const std::string what = "write error on line " + std::to_string(line);
    ASSERT_EQ(host.message_boxes.size(), 1u) << what;
    EXPECT_EQ(host.message_boxes[0].text, L"socket error 10054 (10054)") << what;
    EXPECT_TRUE(drv().link.comm_failed) << what;
    EXPECT_EQ(written(), program_lines()) << what;
    expect_program_completed(what);
    expect_idle_and_ready(what);
  }
}

// Every reply cut at every byte, dribbled byte by byte, or preceded by a
// garbage line or an overlong one.
TEST_F(LinkFaultTest, RepliesInPiecesAndBetweenGarbageStillDriveTheProgram) {
  struct Case {
    Delivery delivery;
    size_t split;
    std::string garbage;
    int unknown_messages;  // host messages 3684 per answered line
  };
  std::vector<Case> cases;
  for (size_t k = 0; k <= 16; ++k) cases.push_back({Delivery::SplitAt, k, "", 0});
  cases.push_back({Delivery::Dribble, 0, "", 0});
  cases.push_back({Delivery::Whole, 0, "QQQ\r\n", 1});
  cases.push_back({Delivery::Whole, 0, "\x01\x7f\xff\r\n", 1});
  cases.push_back({Delivery::Whole, 0, std::string(700, 'X') + "\r\n", 1});
  for (const Case& c : cases) {
    fresh();
    delivery_ = c.delivery;
    split_ = c.split;
    garbage_ = c.garbage;
    queue_program();
    pump();
    const std::string what = "split " + std::to_string(c.split) + " delivery " +
                             std::to_string(static_cast<int>(c.delivery)) + " garbage " +
                             c.garbage.substr(0, 8);
    EXPECT_EQ(written(), program_lines()) << what;
    expect_program_completed(what);
    const std::vector<std::wstring> texts = host.message_texts();
    const long unknown = std::count_if(texts.begin(), texts.end(), [](const std::wstring& t) {
      return t.rfind(L"unknown reply: ", 0) == 0;
    });
    EXPECT_EQ(unknown, c.unknown_messages * static_cast<long>(program_lines().size())) << what;
    garbage_.clear();
    expect_idle_and_ready(what);
  }
}

// Nothing answers after start-up: the user is told once (message 4687); a
// late answer still completes the start-up.
TEST_F(LinkFaultTest, SilentControllerAtStartUpIsReportedAndALateAnswerStillStarts) {
  driver_initialize();
  ASSERT_TRUE(platform.fire(platform.timer_with(TimerOpenTcpip)));
  silent_ = true;
  pump();
  EXPECT_THAT(written(), ElementsAre("LF\r\n", "MissingBoreMode(1)\r\n", "CH\r\n"));
  ASSERT_TRUE(platform.fire(drv().link.ctrl_timeout_timer));
  ASSERT_EQ(host.message_boxes.size(), 1u);
  EXPECT_EQ(host.message_boxes[0].id, 4687);
  EXPECT_EQ(host.machine.init_complete_count, 0);
  silent_ = false;
  pump();
  EXPECT_EQ(host.machine.init_complete_count, 1);
  EXPECT_EQ(host.message_boxes.size(), 1u);
  const std::vector<std::string> lines = written();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CH\r\n"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ListWPSystems()\r\n"), 1);
  expect_idle_and_ready("after start-up");
}

// The controller stops answering in the middle of a move: readout ticks send
// nothing while a move is outstanding, nothing is completed, the user is
// told nothing; the answer, when it comes, finishes the program.
TEST_F(LinkFaultTest, SilentControllerMidProgramHoldsTheQueueUntilItAnswers) {
  drv().link.readout_timer = platform::start_timer(500, ReadoutTimerProc);
  hold_at_ = program_lines()[2];
  queue_program();
  pump();
  ASSERT_EQ(complete_lines().size(), 3u);
  const size_t before = written().size();
  for (int tick = 0; tick < 5; ++tick) {
    platform.advance(500);
    platform.fire(drv().link.readout_timer);
  }
  EXPECT_EQ(written().size(), before);
  EXPECT_EQ(move_a.completed_count(), 0);
  EXPECT_THAT(host.message_boxes, IsEmpty());
  hold_at_.clear();
  answered_ = 0;
  pump();
  EXPECT_EQ(written(), program_lines());
  expect_program_completed("late answer");
  expect_idle_and_ready("late answer");
}

// Error storms in the middle of the program: every error line reaches the
// host's error dialog; recovery drops the queued program and the pending
// requests uncompleted; the same line asks the controller to continue and
// clear only five times in a row.
TEST_F(LinkFaultTest, ErrorStormsAreShownRecoveredAndLeaveTheDriverReady) {
  struct Case {
    bool same;
    int lines;
    long continue_requests;  // "ZC" lines written by the storm
  };
  const Case cases[] = {{true, 8, 5}, {false, 8, 8}, {true, 3, 3}};
  for (const Case& c : cases) {
    fresh();
    queue_program();
    silent_ = true;
    pump();
    ASSERT_THAT(written(), ElementsAre("BI\r\n")) << "program start";
    const size_t before = written().size();
    for (int i = 0; i < c.lines; ++i)
      controller_says("EF47" + std::to_string(c.same ? 11 : 20 + i) + " Servo error\r\n");
    const std::string what =
        std::string(c.same ? "same" : "different") + " errors x" + std::to_string(c.lines);
    ASSERT_EQ(host.errors.size(), static_cast<size_t>(c.lines)) << what;
    EXPECT_EQ(host.errors[0].text, c.same ? L"4711 Servo error" : L"4720 Servo error") << what;
    const std::vector<std::string> all_lines = written();
    std::vector<std::string> storm(all_lines.begin() + static_cast<long>(before), all_lines.end());
    EXPECT_EQ(std::count(storm.begin(), storm.end(), "ZC\r\n"), c.continue_requests) << what;
    EXPECT_EQ(move_a.completed_count() + measure.completed_count() + move_b.completed_count(), 0)
        << what;
    silent_ = false;
    answered_ = 0;
    pump();
    const std::vector<std::string> all = written();
    EXPECT_EQ(std::count(all.begin(), all.end(), "MS50.000000\r\n"), 0) << what;
    expect_idle_and_ready(what);
  }
}

// The user pauses on the controller while the first move runs and then
// continues: nothing is completed until the move's own answer, and every
// line still goes out once and in order.
TEST_F(LinkFaultTest, PauseAndContinueDuringAMove) {
  hold_at_ = program_lines()[2];
  queue_program();
  pump();
  hold_at_.clear();
  answered_ = complete_lines().size();
  ASSERT_EQ(written().back(), "MZX10.000000Y20.000000Z30.000000P5T600\r\n");
  controller_says("ZZZZ\r\n");
  EXPECT_EQ(written().size(), 3u);  // held: the move has not ended
  controller_says("ZCZZ\r\n");
  EXPECT_EQ(move_a.completed_count(), 0);
  controller_says("MZSY600\r\n");
  EXPECT_EQ(move_a.completed_count(), 1);
  silent_ = false;
  answered_ = 0;
  pump();
  EXPECT_EQ(written(), program_lines());
  expect_program_completed("pause");
  EXPECT_THAT(host.errors, IsEmpty());
  expect_idle_and_ready("pause");
}

// A stop while the probe is measuring: the queue and the pending requests
// are dropped uncompleted, the controller is stopped, the fence resolves the
// lines before it, the controller is continued and the block is closed; a
// hit that comes after the fence becomes an unsolicited hit for the host. The
// tags of the dropped moves stay registered (only error recovery clears them).
TEST_F(LinkFaultTest, StopDuringAMeasurement) {
  hold_at_ = program_lines()[6];
  queue_program();
  pump();
  hold_at_.clear();
  ASSERT_EQ(written().back(), "MMX0.000000Y0.000000Z0.000000\r\n");
  driver_stop_probe();
  EXPECT_EQ(drv().requests.call_back_count, 0);
  EXPECT_EQ(drv().requests.call_back, nullptr);
  EXPECT_EQ(written().back(), "SYMovesComplete\r\n");
  answered_ = complete_lines().size() - 1;
  pump();
  const std::vector<std::string> lines = written();
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 7, lines.end()),
              ElementsAre("ZA\r\n", "SYMovesComplete\r\n", "ZC\r\n", "EI\r\n"));
  EXPECT_EQ(measure.completed_count(), 0);
  EXPECT_EQ(move_b.completed_count(), 0);
  controller_says("MMX1Y2Z3U0V0W1\r\n");  // the hit the stop overtook
  EXPECT_EQ(measure.completed_count(), 0);
  EXPECT_EQ(host.hits.size(), 1u);
  // The stop leaves the tags of the moves it dropped registered.
  EXPECT_THAT(drv().requests.move_tags, ElementsAre(602, 603));
  expect_idle_and_ready("after stop", false);
}

}  // namespace
