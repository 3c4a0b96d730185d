// Every answer belongs to its line: dialogues with a controller that answers
// in turn, one line at a time, and plays what a strict controller does: it
// drops the answers of the lines a stop aborted or sends them late, answers
// a line that does not wait with an error, refuses a value, sends operator
// lines while a line waits. In each, no line that waits is written while an
// earlier line's answer is still owed (the stop line and the fence written
// right after it excepted), and the driver ends idle with what it owes sent.
#include <deque>
#include <functional>
#include <string>
#include <utility>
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

bool begins(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What the controller answers to a line; empty for the lines it never answers.
std::string normal_answer(const std::string& line) {
  for (const char* silent : {"LN", "LF", "MissingBoreMode", "VI", "CTP", "GC", "CF", "EC", "TU",
                             "GetProbeFromRackWithProbeName", "SaveWPSystem"})
    if (begins(line, silent)) return "";
  if (begins(line, "MZ")) return "MZSY" + line.substr(line.rfind("T6") + 1, 3) + "\r\n";
  if (begins(line, "SY")) return line.substr(2);
  if (begins(line, "MM") || begins(line, "CC")) return "MMX1Y2Z3U0V0W1\r\n";
  for (const char* echo : {"MS", "PS", "SS", "RetractDistanceManProbe"})
    if (begins(line, echo)) return std::string(echo) + "\r\n";
  if (begins(line, "CH")) return "CHM11H00P00R00T00\r\n";
  if (begins(line, "RevNrDROVA")) return "RevNrDROVA(1.0)\r\n";
  if (begins(line, "AC") || begins(line, "LC")) return "ACProbe1\r\n";
  if (begins(line, "GX")) return "TSD\r\nTE\r\n";
  if (begins(line, "ListWPSystems")) return "ListWPSystems:ALPHA\r\nTE\r\n";
  if (begins(line, "PG")) return "PGX0Y0Z0\r\n";
  if (begins(line, "PQ")) return "PQA0B0\r\n";
  return "CS\r\n";
}

class InTurnController {
 public:
  explicit InTurnController(std::function<std::vector<std::string>()> written,
                            std::function<void(const std::string&)> say)
      : written_(std::move(written)), say_(std::move(say)) {}

  // The next line beginning with prefix is answered with answer instead
  // (an empty answer: not at all).
  void answer_with(const char* prefix, std::string answer) {
    overrides_.push_back({prefix, std::move(answer)});
  }
  // A stop drops the answers of every line written before it.
  bool drop_on_stop = false;

  // Takes the lines written since the last look.
  void look() {
    const std::vector<std::string> lines = written_();
    for (; seen_ < lines.size(); ++seen_) {
      const std::string& line = lines[seen_];
      std::string answer = normal_answer(line);
      for (auto it = overrides_.begin(); it != overrides_.end(); ++it)
        if (begins(line, it->first)) {
          answer = it->second;
          overrides_.erase(it);
          break;
        }
      if (begins(line, "ZA") && drop_on_stop) owed_.clear();
      const bool exempt = begins(line, "ZA") || begins(line, "ZC") || line == "SYMovesComplete\r\n";
      if (!normal_answer(line).empty() && !exempt)
        for (const auto& earlier : owed_)
          if (!earlier.second.empty() && !normal_answer(earlier.first).empty())
            violations.push_back(strip(line) + " written while " + strip(earlier.first) +
                                 " is unanswered");
      owed_.push_back({line, answer});
    }
  }
  // Sends the oldest owed answer; false when none is owed.
  bool answer_next() {
    look();
    while (!owed_.empty()) {
      const std::pair<std::string, std::string> next = owed_.front();
      owed_.pop_front();
      if (next.second.empty()) continue;
      answered.push_back(strip(next.first));
      say_(next.second);
      look();
      return true;
    }
    return false;
  }
  void answer_all() {
    for (int guard = 0; guard < 200 && answer_next(); ++guard) {
    }
  }
  // Answers in turn until the oldest owed answer is that of a line that
  // begins with prefix; that answer stays owed.
  void answer_until_owed(const char* prefix) {
    for (int guard = 0; guard < 200; ++guard) {
      look();
      while (!owed_.empty() && owed_.front().second.empty()) owed_.pop_front();
      if (!owed_.empty() && begins(owed_.front().first, prefix)) return;
      if (!answer_next()) break;
    }
    ADD_FAILURE() << "no answer owed for a line beginning with " << prefix;
  }

  std::vector<std::string> violations;
  std::vector<std::string> answered;

 private:
  static std::string strip(const std::string& line) { return line.substr(0, line.find('\r')); }
  std::function<std::vector<std::string>()> written_;
  std::function<void(const std::string&)> say_;
  std::vector<std::pair<const char*, std::string>> overrides_;
  std::deque<std::pair<std::string, std::string>> owed_;
  std::size_t seen_ = 0;
};

class PairingTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    InitializeScaleAxis();
    settings().ReadoutInterval = 500;
    settings().ConfigSelectionStrategy = 1;  // no probe selection from the readout tick
    settings().UseToolChanger = false;
    host.machine.tool_notification = 1;  // no probe selection before a head move
  }
  // A driver running after its start-up: the motion block closed.
  void running() { drv().motion.block_state = BlockState::kClosed; }
  void start_readout_timer() {
    drv().link.readout_timer = platform::start_timer(500, ReadoutTimerProc);
  }
  void tick() { platform.fire(platform.timer_with(ReadoutTimerProc)); }
  bool was_written(const std::string& line) const {
    for (const std::string& l : written())
      if (l == line) return true;
    return false;
  }
  // The queue is idle and no line's answer is awaited.
  void expect_idle() {
    EXPECT_THAT(drv().link.strlist, IsEmpty());
    EXPECT_EQ(drv().requests.call_back_count, 0);
  }
  // A tagged move after the dialogue is written and completes on its answer.
  void expect_next_move_completes() {
    FakeRequest next;
    double p[3] = {1, 2, 3};
    driver_move_absolute(&next, p, nullptr, 50.0);
    ctl.answer_all();
    EXPECT_EQ(next.completed_count(), 1);
    expect_idle();
  }

 public:
  FakeRequest request;
  InTurnController ctl{[this] { return written(); },
                       [this](const std::string& text) { controller_says(text); }};
};

struct StoppedLine {
  const char* name;
  std::function<void(PairingTest&)> start;  // writes the line, its answer owed
};

// A stop whose stopped line is answered with the ready line, as the stop's own
// line is: a controller that drops the aborted line's answer must not leave
// the stop's answer taken for it (with no readout tick to rescue it).
TEST_F(PairingTest, StopOfALineAnsweredReadyRunsToItsEndWhenTheAbortedAnswerIsDropped) {
  FakeTip tip(L"T1", 1);
  tip.a = 90.0;
  const std::vector<StoppedLine> cases = {
      {"buffered move",
       [](PairingTest& t) {
         settings().UseMZForMove = false;
         double p[3] = {1, 2, 3};
         driver_move_absolute(&t.request, p, nullptr, 50.0);
         t.ctl.answer_until_owed("MP");
       }},
      {"head move",
       [&tip](PairingTest& t) {
         driver_move_ph9(&t.request, &tip);
         t.ctl.answer_until_owed("PP");
       }},
  };
  for (const StoppedLine& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    settings().ReadoutInterval = 0;
    request = FakeRequest();
    ctl = InTurnController([this] { return written(); },
                           [this](const std::string& text) { controller_says(text); });
    ctl.drop_on_stop = true;
    c.start(*this);
    driver_stop_probe();
    ctl.answer_all();
    EXPECT_THAT(ctl.violations, IsEmpty());
    EXPECT_TRUE(was_written("ZC\r\n"));
    EXPECT_EQ(written().back(), "EI\r\n");
    EXPECT_EQ(request.completed_count(), 0);
    expect_idle();
  }
}

// The aborted move's ready answer comes late and the stop's answer seconds
// after it: quiet readout ticks decide nothing, no line goes out while the
// stop is unanswered, and the next move completes on its own answer only.
TEST_F(PairingTest, LateAnswerOfTheStoppedLineAndASlowStopAnswerAreNotConfused) {
  running();
  start_readout_timer();
  settings().UseMZForMove = false;
  double p[3] = {1, 2, 3};
  driver_move_absolute(&request, p, nullptr, 50.0);
  ctl.answer_until_owed("MP");
  driver_stop_probe();
  ctl.answer_next();  // the aborted move's late "CS"
  tick();
  tick();
  FakeRequest next;
  double q[3] = {4, 5, 6};
  driver_move_absolute(&next, q, nullptr, 50.0);
  for (int guard = 0; guard < 50 && ctl.answer_next(); ++guard) {
    if (!ctl.answered.empty() && begins(ctl.answered.back(), "MPX4")) break;
    EXPECT_EQ(next.completed_count(), 0) << "after the answer to " << ctl.answered.back();
  }
  ctl.answer_all();
  EXPECT_THAT(ctl.violations, IsEmpty());
  EXPECT_EQ(request.completed_count(), 0);
  EXPECT_EQ(next.completed_count(), 1);
  expect_idle();
}

// An error to a line written without waiting ("GC" of a head move) comes
// before the answer of the waiting line after it; that answer is then the
// aborted line's, and the queue does not run one answer ahead.
TEST_F(PairingTest, ErrorToALineThatDoesNotWaitLeavesEveryLaterAnswerWithItsLine) {
  running();
  settings().ReadoutInterval = 0;
  FakeTip tip(L"T1", 1);
  tip.a = 90.0;
  ctl.answer_with("GC", "EF4711 not allowed now\r\n");
  driver_move_ph9(&request, &tip);
  ctl.answer_all();
  EXPECT_THAT(ctl.violations, IsEmpty());
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(request.completed_count(), 0);
  expect_idle();
  expect_next_move_completes();
  EXPECT_THAT(ctl.violations, IsEmpty());
}

// Lines that cannot answer the awaited query (a hit taken by hand, an
// unsolicited position, a ready line, a probe name, a synchronisation
// answer) are handled and release nothing: the next query waits for the
// awaited one's answer.
TEST_F(PairingTest, UnsolicitedLinesReleaseNoWait) {
  const struct {
    const char* line;
    std::function<void(PairingTest&)> check;
  } cases[] = {
      {"MRX1Y2Z3U0V0W1\r\n", [](PairingTest&) { EXPECT_EQ(fake_host().hits.size(), 1u); }},
      {"PGX5Y6Z7\r\n", [](PairingTest&) { EXPECT_EQ(fake_host().readouts.size(), 1u); }},
      {"CS\r\n", nullptr},
      {"ACProbe9\r\n", nullptr},
      {"MovesComplete\r\n", nullptr},
      {"TE\r\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TearDown();
    SetUp();
    running();
    drv().status.HeadIsIndexable = 1;
    start_readout_timer();
    tick();
    ASSERT_THAT(written(), ElementsAre("PQ\r\n"));
    controller_says(c.line);
    EXPECT_THAT(written(), ElementsAre("PQ\r\n"));
    if (c.check) c.check(*this);
    controller_says("PQA0B0\r\n");
    EXPECT_THAT(written(), ElementsAre("PQ\r\n", "PG\r\n"));
  }
}

// Lines that answer another line's kind while a tagged move waits (a hand
// hit, a synchronisation answer, a circular move's end, a ready line, an
// unknown tag) complete nothing: the move is completed by its own tag alone.
TEST_F(PairingTest, UnsolicitedCompletionLinesCompleteNoWaitingMove) {
  for (const char* line :
       {"MRX1Y2Z3U0V0W1\r\n", "MovesComplete\r\n", "MovesCirDone\r\n", "CS\r\n", "MZSY650\r\n"}) {
    SCOPED_TRACE(line);
    TearDown();
    SetUp();
    running();
    request = FakeRequest();
    ctl = InTurnController([this] { return written(); },
                           [this](const std::string& text) { controller_says(text); });
    double p[3] = {1, 2, 3};
    driver_move_absolute(&request, p, nullptr, 50.0);
    ctl.answer_until_owed("MZ");
    controller_says(line);
    EXPECT_EQ(request.completed_count(), 0);
    EXPECT_EQ(drv().requests.call_back_count, 1);
    ctl.answer_all();
    EXPECT_EQ(request.completed_count(), 1);
    EXPECT_THAT(ctl.violations, IsEmpty());
    expect_idle();
  }
}

// The tag of a move still queued behind the one the queue waits for, sent
// early, completes neither move: each completes on its own answer, in turn.
TEST_F(PairingTest, TagOfAQueuedMoveAnsweredEarlyCompletesNoMove) {
  running();
  FakeRequest first, second;
  double p[3] = {1, 2, 3}, q[3] = {4, 5, 6};
  driver_move_absolute(&first, p, nullptr, 50.0);
  driver_move_absolute(&second, q, nullptr, 50.0);
  ctl.answer_until_owed("MZ");
  const std::string first_line = written().back();
  const int first_tag = std::stoi(first_line.substr(first_line.rfind("T6") + 1, 3));
  controller_says("MZSY" + std::to_string(first_tag + 1) + "\r\n");
  EXPECT_EQ(first.completed_count(), 0);
  EXPECT_EQ(second.completed_count(), 0);
  EXPECT_EQ(drv().requests.call_back_count, 2);
  ctl.answer_all();
  EXPECT_EQ(first.completed_count(), 1);
  EXPECT_EQ(second.completed_count(), 1);
  EXPECT_THAT(ctl.violations, IsEmpty());
  expect_idle();
}

// A refused position that is the awaited answer answers its line: the read
// is ended by the recovery (no number reaches the host), and on a manual
// machine, whose recovery writes only "EC", the next read completes.
TEST_F(PairingTest, RefusedAwaitedAnswerAnswersItsLineOnAManualMachine) {
  settings().ManualMachineType = 1;
  running();
  FakeRequest first(2), second(2);
  ctl.answer_with("PG", "PGXnanY0Z0\r\n");
  driver_read_position(&first, nullptr);
  ctl.answer_all();
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(first.completed_count(), 0);
  expect_idle();

  driver_read_position(&second, nullptr);
  ctl.answer_with("PG", "PGX1Y2Z3\r\n");
  ctl.answer_all();
  ASSERT_EQ(second.completions.size(), 1u);
  EXPECT_DOUBLE_EQ(second.completions[0].point.x, 1.0);
  EXPECT_DOUBLE_EQ(second.completions[0].point.z, 3.0);
  EXPECT_THAT(ctl.violations, IsEmpty());
}

// Two head moves queued without waiting: each is completed by the answer to
// its own query, with the angles it reached.
TEST_F(PairingTest, TwoQueuedHeadMovesEachCompleteOnTheirOwnQuery) {
  running();
  FakeTip first_tip(L"T2", 2), second_tip(L"T1", 1);
  first_tip.a = 90.0;
  first_tip.b = 30.0;
  second_tip.a = 10.0;
  second_tip.b = 20.0;
  FakeRequest first, second;
  // The controller reports each move's angles (its A is the host's -b).
  ctl.answer_with("PQ", "PQA-30.0B-90.0\r\n");
  ctl.answer_with("PQ", "PQA-20.0B-10.0\r\n");
  driver_move_ph9(&first, &first_tip);
  driver_move_ph9(&second, &second_tip);
  ctl.answer_all();
  ASSERT_EQ(first.completions.size(), 1u);
  EXPECT_DOUBLE_EQ(first.completions[0].angles[0], 90.0);
  EXPECT_DOUBLE_EQ(first.completions[0].angles[1], 30.0);
  ASSERT_EQ(second.completions.size(), 1u);
  EXPECT_DOUBLE_EQ(second.completions[0].angles[0], 10.0);
  EXPECT_DOUBLE_EQ(second.completions[0].angles[1], 20.0);
  EXPECT_THAT(drv().head.completion_lines, IsEmpty());
  EXPECT_THAT(ctl.violations, IsEmpty());
  expect_idle();
}

// A stop without "ZA" (a manual scan) while a readout poll's position is
// unanswered: its block end waits behind the fence.
TEST_F(PairingTest, StopWithoutZAWritesNoLineWhileAPollIsUnanswered) {
  FakeRequest scan;
  driver_begin_manual_scan(&scan, nullptr, nullptr, nullptr);
  ctl.answer_all();
  running();
  start_readout_timer();
  tick();
  ctl.answer_until_owed("PG");
  driver_stop_probe();
  ctl.answer_all();
  EXPECT_THAT(ctl.violations, IsEmpty());
  EXPECT_EQ(written().back(), "EI\r\n");
  expect_idle();
}

// An error to a start-up query after the status reported a homed machine
// (or a stop at that point): the host was told the machine is initialised
// once, and the controller still receives its whole initial state.
TEST_F(PairingTest, ErrorToAStartUpQueryStillSendsTheWholeInitialState) {
  for (const char* refused : {"RevNrDROVA", "GX", "stop"}) {
    SCOPED_TRACE(refused);
    TearDown();
    SetUp();
    ctl = InTurnController([this] { return written(); },
                           [this](const std::string& text) { controller_says(text); });
    ctl.answer_with(refused, "EF9 unknown command\r\n");
    finish_driver_init();
    if (std::string(refused) == "stop") {
      ctl.answer_until_owed("RevNrDROVA");
      driver_stop_probe();
    }
    ctl.answer_all();
    EXPECT_EQ(host.machine.init_complete_count, 1);
    for (const char* line :
         {"SCMETRIC\r\n", "RMP1\r\n", "CTP3\r\n", "PK1\r\n", "ListWPSystems()\r\n"})
      EXPECT_TRUE(was_written(line)) << line;
    EXPECT_THAT(ctl.violations, IsEmpty());
    EXPECT_THAT(drv().link.strlist, IsEmpty());
  }
}

}  // namespace
