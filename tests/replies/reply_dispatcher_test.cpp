// The reply dispatcher as a controller dialogue: every row of its
// recognition table with its effect and whether the queue goes on, then the
// answers that complete requests (tagged moves, head angles, positions,
// hits) and the unrecognised reply.
#include "replies/reply_dispatcher.h"

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "probe/calibration_data.h"
#include "requests/conversions.h"
#include "state/driver_state.h"
#include "trace_capture.h"
#include "wps/wp_list.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Compares whole lines, so the wanted text must carry its "\r\n". An absent line gives plain false
// rather than a failure, which lets the row test demand both the presence and the absence of
// "NEXT".
bool was_written(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// What a request gets when it ends without a measured result. The angles are compared by address:
// the completion has to hand over the driver's own head_angles array, not a copy of it. Callers
// index completions[0] to get here, so they assert the list's size first.
void expect_plain_completion(const Completion& c) {
  EXPECT_FALSE(c.has_point);
  EXPECT_FALSE(c.has_vector);
  EXPECT_EQ(c.value, 0.0);
  EXPECT_EQ(c.angles_ptr, drv().head.head_angles);
  EXPECT_EQ(c.words_nonzero, 0);
  EXPECT_EQ(c.last, kNoValue);
}

// EXPECT_DOUBLE_EQ allows a few units in the last place, enough for the rounding of an added tip
// offset, and takes -0.0 for 0.0, which matters where a vector with zero components has been
// reversed.
void expect_point(const CPoint3& p, double x, double y, double z) {
  EXPECT_DOUBLE_EQ(p.x, x);
  EXPECT_DOUBLE_EQ(p.y, y);
  EXPECT_DOUBLE_EQ(p.z, z);
}

}  // namespace

// ---- The recognition table ----------------------------------------------

class RecognitionTest;

// One controller line with its expected effect. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores. Either step may be null: "before"
// plants state once the queue is waiting, "check" looks at the result after the reply. Both get
// the fixture by reference, hence the class declared ahead.
struct RecognitionRow {
  const char* name;
  std::string line;  // without "\r\n"
  bool continues;
  std::function<void(RecognitionTest&)> before;
  std::function<void(RecognitionTest&)> check;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside RecognitionRow.
// It makes a failing case print its controller line instead of the bytes of the struct.
void PrintTo(const RecognitionRow& row, std::ostream* os) { *os << row.line; }

// Runs one table row per test. The rows' steps are lambdas outside the class and cannot reach
// protected members, so what they need is public here.
class RecognitionTest : public DriverTest, public ::testing::WithParamInterface<RecognitionRow> {
 public:
  // What the rows' own steps reach.
  FakeHost& h = fake_host();
  // Kind 0 is neither the kind that takes a position (2) nor one that takes a manual hit (1 and
  // 6), so rows that want it completed put it on the pending list with AddPending.
  FakeRequest request{0};
  std::vector<std::string> lines() const { return fake_platform().written_lines(); }

 protected:
  void SetUp() override {
    DriverTest::SetUp();
    InitializeScaleAxis();  // the default axis codes: controller axes as the host's
  }
};

// The command line a reply that goes on answers, by its key; the rows that
// go on not are shown waiting behind "GX", which none of them answers.
std::wstring line_answered_by(const std::string& reply, bool continues) {
  if (!continues) return L"GX\r\n";
  const struct {
    const char* key;
    const wchar_t* line;
  } answered[] = {
      {"RevNrDROVA", L"RevNrDROVA()\r\n"},
      {"ChangeProbeDone", L"SYChangeProbeDone\r\n"},
      {"AC", L"AC\r\n"},
      {"CH", L"CH\r\n"},
      {"CS", L"HC\r\n"},
      {"ReadWPSystem", L"ReadWPSystem(WPS1)\r\n"},
      {"MZSY6", L"MZX1Y2Z3P5T612\r\n"},
      {"MS", L"MS50.0\r\n"},
      {"PS", L"PS2.0\r\n"},
      {"SS", L"SS5.0\r\n"},
      {"RetractDistanceManProbe", L"RetractDistanceManProbe(2)\r\n"},
      {"MovesComplete", L"SYMovesComplete\r\n"},
      {"MovesCirDone", L"SYMovesCirDone\r\n"},
      {"PG", L"PG\r\n"},
      {"MR", L"MMX0Y0Z0\r\n"},
      {"MM", L"MMX0Y0Z0\r\n"},
      {"PQ", L"PQ\r\n"},
      {"TE", L"GX\r\n"},
  };
  // rfind from position 0 matches only at the start of the reply, and case counts:
  // "ChangeProbeDone" is not caught by "CH". For example "MZSY612" matches "MZSY6" and yields the
  // move line tagged T612. No key here begins another, so the order of the entries does not
  // matter.
  for (const auto& a : answered)
    if (reply.rfind(a.key, 0) == 0) return a.line;
  // A row that goes on but has no entry above fails here, instead of being tried against a line it
  // does not answer. The failure is non-fatal because a function that returns a value cannot use
  // the ASSERT macros.
  ADD_FAILURE() << "no line answered by " << reply;
  return L"GX\r\n";
}

// A command waits for its answer and another stands behind it: the queue
// goes on exactly when "NEXT" is written after the reply, and only for the
// line the reply answers.
TEST_P(RecognitionTest, RowActsAndContinuesTheQueueOnlyWhereItShould) {
  const RecognitionRow& row = GetParam();
  const std::wstring awaited = line_answered_by(row.line, row.continues);
  AddStringList(awaited, 1);
  AddStringList(L"NEXT\r\n", 1);
  // Establishes what the rest relies on: the first line has gone out and "NEXT" is held back.
  // Without it, a missing "NEXT" later would prove nothing. The character-by-character narrowing
  // is enough because the command lines are plain ASCII.
  ASSERT_THAT(written(), ElementsAre(std::string(awaited.begin(), awaited.end())));
  clear_written();
  // Planted after both lines are queued, so a row's state, such as a start-up in progress, cannot
  // change how they were queued, only how the reply is handled.
  if (row.before) row.before(*this);

  controller_says(row.line + "\r\n");

  // Tested in both directions: "PQA10B20" must let "NEXT" out, while "TSD" must leave it waiting,
  // since the end of the tip list is still to come.
  EXPECT_EQ(was_written(written(), "NEXT\r\n"), row.continues) << row.line;
  if (row.check) row.check(*this);
}

// A new row in the dispatcher's table needs a case here, or EveryRowHasACase fails; if its reply
// lets the queue go on, line_answered_by needs an entry too. The last two cases match no row on
// purpose and show what happens to unknown lines.
const RecognitionRow kRecognitionRows[] = {
    {"EC_resets_error_count", "EC", false,
     [](RecognitionTest&) { drv().errors.same_error_count = 3; },
     [](RecognitionTest&) { EXPECT_EQ(drv().errors.same_error_count, 0); }},
    {"WKA_ignored", "WKA1", false, nullptr,
     [](RecognitionTest& t) { EXPECT_THAT(t.h.messages, IsEmpty()); }},
    {"MissingBoreMode_ignored", "MissingBoreMode(1)", false, nullptr, nullptr},
    {"Logbookflag_ignored", "Logbookflag=1", false, nullptr, nullptr},
    {"CTP_ignored_not_acknowledged", "CTP3", false, nullptr,
     [](RecognitionTest& t) { EXPECT_THAT(t.h.messages, IsEmpty()); }},
    {"RevNr_continues", "RevNrDROVA(4.2)", true, nullptr,
     [](RecognitionTest& t) { EXPECT_THAT(t.h.messages, IsEmpty()); }},
    {"ChangeProbeDone_records_the_load", "ChangeProbeDone", true,
     [](RecognitionTest&) {
       // The reply carries no probe name, so the name to record as loaded can come only from the
       // pending request. Afterwards the request is used up: the flag is off and the requested
       // name empty.
       drv().probe.requested_tool_name = L"probe_b";
       drv().probe.tool_change_pending = true;
     },
     [](RecognitionTest&) {
       EXPECT_EQ(drv().probe.loaded_probe_name, L"probe_b");
       EXPECT_FALSE(drv().probe.tool_change_pending);
       EXPECT_TRUE(drv().probe.requested_tool_name.empty());
     }},
    {"AC_names_the_probe", "ACprobe_x", true, nullptr,
     [](RecognitionTest&) {
       // The text after "AC" is the name, and it is taken for both the active and the loaded
       // probe.
       EXPECT_EQ(drv().probe.active_probe_name, L"probe_x");
       EXPECT_EQ(drv().probe.loaded_probe_name, L"probe_x");
     }},
    {"EF_reports_and_never_continues", "EF4711 axis fault", false, nullptr,
     [](RecognitionTest& t) {
       ASSERT_EQ(t.h.errors.size(), 1u);
       EXPECT_EQ(t.h.errors[0].text, L"4711 axis fault");
       EXPECT_TRUE(drv().errors.error_pending);
     }},
    {"Panelcode_sends_host_command", "Panelcode=F1", false, nullptr,
     [](RecognitionTest& t) { EXPECT_THAT(t.h.commands, ElementsAre(4030)); }},
    {"CH_completes_startup", "CHM11H00P00R00T00", true,
     [](RecognitionTest&) { drv().requests.operation_state = OperationState::kStartingUp; },
     [](RecognitionTest& t) {
       // In this status the machine is present and homed and neither the head nor the rotary table
       // is present, so nothing needs homing and the start-up completes at once.
       EXPECT_EQ(t.h.machine.init_complete_count, 1);
       EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
     }},
    {"CS_completes_startup", "CS", true,
     [](RecognitionTest&) { drv().requests.operation_state = OperationState::kStartingUp; },
     [](RecognitionTest& t) { EXPECT_EQ(t.h.machine.init_complete_count, 1); }},
    {"ReadWPSystem_loads", "ReadWPSystem WPS1 1 0 0 0 1 0 0 0 1 1 2 3", true, nullptr,
     [](RecognitionTest&) { EXPECT_EQ(drv().wps.wp_loaded, 1); }},
    {"MZSY6_completes_tagged_move", "MZSY612", true,
     [](RecognitionTest& t) {
       // A tagged move is registered twice, as a tag and as a pending request. The answer needs
       // both and uses up both, as the check shows.
       AddMoveTag(612);
       AddPending(&t.request, nullptr, L" test");
     },
     [](RecognitionTest& t) {
       ASSERT_EQ(t.request.completions.size(), 1u);
       expect_plain_completion(t.request.completions[0]);
       EXPECT_THAT(drv().requests.move_tags, IsEmpty());
     }},
    {"ZAZZ_stop_notice_recovers", "ZAZZ", false, nullptr,
     [](RecognitionTest& t) {
       EXPECT_THAT(t.h.errors, IsEmpty());  // no block open: only traced
       EXPECT_THAT(t.lines(), ElementsAre("ZC\r\n", "SYMovesComplete\r\n"));
     }},
    {"ZZZZ_pause_keeps_waiting", "ZZZZ", false, nullptr,
     [](RecognitionTest& t) { EXPECT_THAT(t.lines(), IsEmpty()); }},
    {"ZCZZ_resumes_without_answering", "ZCZZ", false, nullptr, nullptr},
    {"MS_acknowledged", "MS50.0", true, nullptr, nullptr},
    {"PS_acknowledged", "PS2.0", true, nullptr, nullptr},
    {"SS_acknowledged", "SS5.0", true, nullptr, nullptr},
    {"CT_answers_no_waiting_line", "CT1", false, nullptr, nullptr},
    {"RetractDistance_acknowledged", "RetractDistanceManProbe(2)", true, nullptr, nullptr},
    {"MovesComplete_ends_the_wait", "MovesComplete", true,
     [](RecognitionTest&) { drv().link.moves_complete_pending = true; },
     [](RecognitionTest&) { EXPECT_FALSE(drv().link.moves_complete_pending); }},
    {"MovesCirDone_completes_arc", "MovesCirDone", true,
     [](RecognitionTest& t) { AddPending(&t.request, nullptr, L" test"); },
     [](RecognitionTest& t) {
       // No move tag is registered in this row: the end of an arc completes the pending request
       // without one.
       ASSERT_EQ(t.request.completions.size(), 1u);
       expect_plain_completion(t.request.completions[0]);
       EXPECT_EQ(drv().requests.call_back_count, 0);
     }},
    {"PG_reports_position", "PGX1Y2Z3", true, nullptr,
     [](RecognitionTest& t) {
       expect_point(drv().motion.last_position, 1, 2, 3);
       EXPECT_EQ(t.h.readouts.size(), 1u);
     }},
    {"MR_unsolicited_hit", "MRX1Y2Z3", true, nullptr,
     [](RecognitionTest& t) { EXPECT_EQ(t.h.hits.size(), 1u); }},
    {"MM_unsolicited_hit", "MMX1Y2Z3", true, nullptr,
     [](RecognitionTest& t) { EXPECT_EQ(t.h.hits.size(), 1u); }},
    {"PQ_head_angles", "PQA10B20", true, nullptr,
     [](RecognitionTest&) {
       // The two angles change places and sign: A10 B20 from the controller becomes (-20, -10) for
       // the host.
       EXPECT_DOUBLE_EQ(drv().head.head_angles[0], -20.0);
       EXPECT_DOUBLE_EQ(drv().head.head_angles[1], -10.0);
     }},
    {"TSD_starts_tip_list", "TSD", false,
     [](RecognitionTest&) {
       // Leftovers of an earlier list. Without them the check would pass even if "TSD" cleared
       // nothing, as the list would be empty anyway.
       drv().probe.tip_data_list.push_back(CTipRecord{});
       drv().motion.last_activated_tip = 4;
     },
     [](RecognitionTest&) {
       EXPECT_THAT(drv().probe.tip_data_list, IsEmpty());
       EXPECT_EQ(drv().motion.last_activated_tip, -1);
     }},
    {"TDN_adds_tip_record", "TDN3D4.0X0Y0Z0A0B0Ptip3", false, nullptr,
     [](RecognitionTest&) {
       ASSERT_EQ(drv().probe.tip_data_list.size(), 1u);
       EXPECT_EQ(drv().probe.tip_data_list[0].N, 3);
     }},
    {"ListWPS_starts_the_list", "ListWPSystems:ALPHA", false, nullptr,
     [](RecognitionTest&) {
       // The first name comes on the same line as the key, and the receiving flag stays on,
       // because further names follow until "TE".
       EXPECT_TRUE(drv().wps.wp_list_receiving);
       EXPECT_THAT(drv().wps.wp_system_names, ElementsAre(L"ALPHA"));
     }},
    {"TE_ends_tip_list", "TE", true,
     [](RecognitionTest&) {
       // The end of a tip list finishes a calibration and a pending reselection. A start-up in
       // progress is different: the start-up tests show that it outlasts the same line.
       drv().requests.operation_state = OperationState::kCalibrating;
       drv().probe.probe_reselect_pending = true;
     },
     [](RecognitionTest&) {
       EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
       EXPECT_FALSE(drv().probe.probe_reselect_pending);
     }},
    {"QQ_unrecognised_keeps_waiting", "QQ17", false, nullptr,
     [](RecognitionTest& t) { EXPECT_THAT(t.h.message_texts(), ElementsAre(L"QQ17")); }},
    {"lower_case_key_is_unrecognised", "pgX1Y2Z3", false, nullptr,
     [](RecognitionTest& t) {
       // Keys are matched with their case: "pg" does not reach the "PG" row, so no position is
       // read and the line goes to the host as a message.
       EXPECT_THAT(t.h.readouts, IsEmpty());
       EXPECT_EQ(t.h.message_texts().size(), 1u);
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryRow, RecognitionTest, ::testing::ValuesIn(kRecognitionRows),
                         [](const ::testing::TestParamInfo<RecognitionRow>& row) {
                           return std::string(row.param.name);
                         });

// The row of the dispatcher's own table that a line reaches first, or null.
const ReplyRow* first_row_for(const std::string& line) {
  const std::wstring wide(line.begin(), line.end());
  // The first match wins, so a key that begins a longer one must stand after it in the table.
  // Otherwise no line could lead here to the longer key, and EveryRowHasACase would report its row
  // as never reached.
  for (const ReplyRow* row = reply_rows_begin(); row != reply_rows_end(); ++row) {
    // compare() cuts the length down to what the line has, so a line shorter than the key is
    // simply unequal and needs no check of its own.
    if (wide.compare(0, std::wcslen(row->key), row->key) == 0) return row;
  }
  return nullptr;
}

// The cases above and the dispatcher's table cannot drift apart: every row
// of the table is reached by some case.
TEST(RecognitionTable, EveryRowHasACase) {
  // Rows are remembered by address, not by key. If a key stood in the table twice, the second row
  // would still count as unreached.
  std::vector<const ReplyRow*> reached;
  for (const RecognitionRow& c : kRecognitionRows) {
    const ReplyRow* row = first_row_for(c.line);
    if (row == nullptr) {
      EXPECT_FALSE(c.continues) << c.name;  // unrecognised: the queue waits
      continue;
    }
    reached.push_back(row);
  }
  for (const ReplyRow* row = reply_rows_begin(); row != reply_rows_end(); ++row) {
    const std::wstring key = row->key;
    EXPECT_THAT(reached, Contains(row)) << std::string(key.begin(), key.end());
  }
}

// ---- Rows in detail -------------------------------------------------------

class DispatcherTest : public DriverTest {
 protected:
  // The positions, hits and angles expected below are worked out for the default axis codes set
  // here; with other codes the numbers would not hold.
  void SetUp() override {
    DriverTest::SetUp();
    InitializeScaleAxis();
  }
};

TEST_F(DispatcherTest, EveryLinePausesFiftyMillisecondsFirst) {
  // Both lines arrive in one piece, yet two pauses are expected: the delay belongs to the line,
  // not to the chunk received.
  controller_says("CTP3\r\nWKA\r\n");
  ASSERT_EQ(platform.pauses.size(), 2u);
  EXPECT_EQ(platform.pauses[0].ms, 50u);
  EXPECT_EQ(platform.pauses[1].ms, 50u);
}

TEST_F(DispatcherTest, ALineWithoutEFResetsTheRepeatCountAndOneWithEFInsideKeepsIt) {
  // "EF" is looked for anywhere in the line, not only at its start. "CTP3 xEFx" reports no error
  // but still leaves the count at 3; the plain "CTP3" then sets it to 0.
  drv().errors.same_error_count = 3;
  controller_says("CTP3 xEFx\r\n");
  EXPECT_EQ(drv().errors.same_error_count, 3);
  controller_says("\nCTP3\r\n");
  EXPECT_EQ(drv().errors.same_error_count, 0);
}

// The answer's tag is 650 while only 612 is registered. The request, its tag and the wait for "GX"
// must all survive, so that the right answer can still find them.
TEST_F(DispatcherTest, TaggedAnswerWithUnregisteredTagIsSkippedAndThePendingRecordStays) {
  TraceCapture trace;
  FakeRequest move;
  AddMoveTag(612);
  AddPending(&move, nullptr, L" test");
  AddStringList(L"GX\r\n", 1);
  AddStringList(L"NEXT\r\n", 1);
  clear_written();

  controller_says("MZSY650\r\n");

  EXPECT_THAT(trace.lines(), Contains(HasSubstr("treating a MZSY, not a valid one - skipping it")));
  EXPECT_EQ(drv().requests.call_back_count, 1);
  EXPECT_THAT(drv().requests.move_tags, ElementsAre(612));
  EXPECT_THAT(move.completions, IsEmpty());
  // A foreign tag answers none of the driver's lines: the wait holds.
  EXPECT_THAT(written(), IsEmpty());
  // "TSD" only opens the tip list and releases nothing; the "TE" that closes it is what lets
  // "NEXT" go.
  controller_says("TSD\r\nTE\r\n");  // the real answer to "GX"
  EXPECT_THAT(written(), ElementsAre("NEXT\r\n"));
}

// The tag is read from the 6 that belongs to the key, so "MZSY612" means 612 and a bare "MZSY6"
// means 6. The long number goes far beyond 32 bits and ends in 612: it must match neither by
// wrapping round nor by its last digits.
TEST_F(DispatcherTest, TaggedAnswerWithoutDigitsOrWithHugeNumberIsNotValid) {
  FakeRequest move;
  AddPending(&move, nullptr, L" test");
  AddMoveTag(612);
  controller_says("MZSY6\r\n");  // one digit only: 6 is no tag
  controller_says("\nMZSY6999999999999999999612\r\n");
  EXPECT_EQ(drv().requests.call_back_count, 1);
  EXPECT_THAT(move.completions, IsEmpty());
}

TEST_F(DispatcherTest, TaggedAnswerWithNothingPendingIsTracedAndReleasesNothing) {
  TraceCapture trace;
  // The tag is a registered one, so the empty pending list alone is what stops this answer.
  AddMoveTag(612);
  AddStringList(L"GX\r\n", 1);
  AddStringList(L"NEXT\r\n", 1);
  clear_written();
  controller_says("MZSY612\r\n");
  EXPECT_THAT(trace.lines(), Contains(HasSubstr("treating a MZSY, nothing in list")));
  EXPECT_THAT(drv().requests.move_tags, ElementsAre(612));  // not looked at
  EXPECT_THAT(written(), IsEmpty());
}

// Requests complete in the order they were added: 600 finishes the first and releases the second
// line, then 601 finishes the second. call_back points at the newer request, so it must survive
// the first answer and be cleared by the second; clearing it early would lose a request still
// under way.
TEST_F(DispatcherTest, TaggedAnswerCompletesTheOldestRequestAndClearsCallBackOnlyWhenItIsThatOne) {
  FakeRequest first, second;
  AddMoveTag(600);
  AddMoveTag(601);
  AddPending(&first, nullptr, L" test");
  AddPending(&second, nullptr, L" test");
  drv().requests.call_back = &second;
  drv().requests.operation_state = OperationState::kMoving;
  // The two tagged move lines: the first written and awaited, the second
  // queued behind it.
  AddStringList(L"MZX0.000000Y0.000000Z0.000000P5T600\r\n", 1);
  AddStringList(L"MZX1.000000Y0.000000Z0.000000P5T601\r\n", 1);

  controller_says("MZSY600\r\n");
  EXPECT_EQ(first.completions.size(), 1u);
  EXPECT_THAT(second.completions, IsEmpty());
  EXPECT_EQ(drv().requests.call_back, &second);

  controller_says("\nMZSY601\r\n");
  EXPECT_EQ(second.completions.size(), 1u);
  EXPECT_EQ(drv().requests.call_back, nullptr);
  EXPECT_EQ(drv().requests.operation_state,
            OperationState::kMoving);  // the tagged path leaves the state alone
  EXPECT_EQ(drv().requests.call_back_count, 0);
}

// A null request takes a place in the pending list like any other. If the answer left it there,
// the count would stay at 1 and later answers would be matched against the wrong entry.
TEST_F(DispatcherTest, TaggedAnswerForANullRecordRemovesItWithoutCompleting) {
  TraceCapture trace;
  AddMoveTag(605);
  AddPending(nullptr, nullptr, L" test");
  AddStringList(L"MZX0.000000Y0.000000Z0.000000P5T605\r\n", 1);
  controller_says("MZSY605\r\n");
  EXPECT_EQ(drv().requests.call_back_count, 0);
  EXPECT_THAT(trace.lines(), Contains(HasSubstr("callback null, getting on with it")));
}

// The reply is in the controller's order and sign; the stored and expected angles are in the
// host's. stored_a is therefore compared with the reply's -B, and stored_b with its -A.
struct HeadAngleCase {
  const char* reply;
  double stored_a, stored_b;
  double expect_a, expect_b;
};

TEST_F(DispatcherTest, HeadAnglesChangeOnlyByMoreThanOneTenth) {
  // With the default flags the reply's (A, B) become the host's (-B, -A).
  const HeadAngleCase cases[] = {
      {"PQA-20.1B-10.1", 10.0, 20.0, 10.0, 20.0},  // exactly 0.1 on both
      {"PQA-21.1B-11.1", 11.0, 21.0, 11.0, 21.0},  // 0.1 that binary puts above 0.1
      {"PQA-20.2B-10.2", 10.0, 20.0, 10.2, 20.2},  // more on both
      {"PQA-20.0B-10.5", 10.0, 20.0, 10.5, 20.0},  // only the first
      {"PQ", 10.0, 20.0, 0.0, 0.0},                // no "A": both read as 0
  };
  // Each angle is judged by itself: "PQA-20.0B-10.5" becomes (10.5, 20.0), so the first is
  // replaced and the second stays. In the second case 21.1 - 21.0 comes out near
  // 0.1000000000000014, which a bare comparison with 0.1 would count as a change, so the limit
  // needs a small tolerance. For the bare "PQ" both zeros are far enough from 10 and 20 to be
  // stored.
  for (const HeadAngleCase& c : cases) {
    drv().head.head_angles[0] = c.stored_a;
    drv().head.head_angles[1] = c.stored_b;
    controller_says(std::string(c.reply) + "\r");
    EXPECT_DOUBLE_EQ(drv().head.head_angles[0], c.expect_a) << c.reply;
    EXPECT_DOUBLE_EQ(drv().head.head_angles[1], c.expect_b) << c.reply;
  }
}

TEST_F(DispatcherTest, HeadAnswerCompletesTheHeadMoveWithTheNewAngles) {
  FakeRequest head_move;
  AddPending(&head_move, nullptr, L" test");
  drv().requests.call_back = &head_move;
  AddStringList(L"PQ\r\n", 1);  // the head move's own query
  // Must directly follow the query, since the number taken is that of the line just queued. It
  // ties the answer to the head move; without such an entry the same reply leaves the request
  // pending, as the next test shows.
  drv().head.completion_lines.push_back(queued_line_number());

  controller_says("PQA-45B-90\r\n");

  ASSERT_EQ(head_move.completions.size(), 1u);
  expect_plain_completion(head_move.completions[0]);
  // The completion already carries the new angles, A-45 B-90 turned into (90, 45), so they have to
  // be stored before the request is completed.
  EXPECT_DOUBLE_EQ(head_move.completions[0].angles[0], 90.0);
  EXPECT_DOUBLE_EQ(head_move.completions[0].angles[1], 45.0);
  EXPECT_THAT(drv().head.completion_lines, IsEmpty());
  EXPECT_EQ(drv().requests.call_back, nullptr);
}

TEST_F(DispatcherTest, HeadAnswerWithoutQueryPendingLeavesTheRequestPending) {
  FakeRequest move;
  AddPending(&move, nullptr, L" test");
  controller_says("PQA-45B-90\r\n");
  EXPECT_EQ(drv().requests.call_back_count, 1);
  EXPECT_THAT(move.completions, IsEmpty());
}

// During a move the position is only displayed: no point is set on the machine's axes and the
// request is not completed. The error_reported flag is planted to show that a position clears it
// even then.
TEST_F(DispatcherTest, PositionWhileAMoveIsPendingUpdatesReadoutsButNotTheMachinePosition) {
  FakeRequest move;
  AddPending(&move, nullptr, L" test");
  drv().errors.error_reported = true;

  controller_says("PGX10Y20Z30\r\n");

  ASSERT_EQ(host.readouts.size(), 1u);
  expect_point(host.readouts[0].position, 10, 20, 30);
  EXPECT_THAT(host.machine.own_axes.set_points, IsEmpty());
  EXPECT_THAT(move.completions, IsEmpty());
  EXPECT_FALSE(drv().errors.error_reported);
}

// With nothing pending the tip offset is added: 10 + 0.5 and 30 - 1 give (10.5, 20, 29), and that
// point goes both to the machine's axes and to last_position. The angle of 15 is there to show
// that the readout passes the head angles on.
TEST_F(DispatcherTest, IdlePositionWithActiveTipBecomesTheMachinePosition) {
  FakeTip tip(L"T1", 1);
  tip.offset = CPoint3(0.5, 0, -1);
  host.program.active_tip = &tip;
  drv().head.head_angles[0] = 15;

  controller_says("PGX10Y20Z30\r\n");

  ASSERT_EQ(host.machine.own_axes.set_points.size(), 1u);
  expect_point(host.machine.own_axes.set_points[0], 10.5, 20, 29);
  expect_point(drv().motion.last_position, 10.5, 20, 29);
  ASSERT_EQ(host.readouts.size(), 1u);
  EXPECT_DOUBLE_EQ(host.readouts[0].angles[0], 15.0);
}

// A read request is served once: the first position completes it, clears call_back and leaves the
// driver idle, so the second finds no taker. A manual scan keeps its request and state and gets
// both positions. Neither request is on the pending list; they are reached through call_back
// alone.
TEST_F(DispatcherTest, PositionCompletesAReadRequestAndFeedsAManualScanEveryTime) {
  struct Case {
    int kind;
    OperationState state;
    bool request_stays;
  };
  const Case cases[] = {{2, OperationState::kReadingPosition, false},
                        {0, OperationState::kManualScan, true}};
  for (const Case& c : cases) {
    FakeRequest request(c.kind);
    drv().requests.call_back = &request;
    drv().requests.operation_state = c.state;
    controller_says("PGX1Y2Z3\r");
    controller_says("PGX4Y5Z6\r");
    const size_t expected = c.request_stays ? 2u : 1u;
    ASSERT_EQ(request.completions.size(), expected) << c.kind;
    const Completion& done = request.completions[0];
    EXPECT_TRUE(done.has_point);
    expect_point(done.point, 1, 2, 3);
    EXPECT_EQ(done.value, kNoValue);
    EXPECT_FALSE(done.has_angles);
    EXPECT_EQ(done.last, kNoValue);
    EXPECT_EQ(drv().requests.call_back, c.request_stays ? &request : nullptr);
    EXPECT_EQ(drv().requests.operation_state,
              c.request_stays ? OperationState::kManualScan : OperationState::kIdle);
    // The request lives only for this pass of the loop. In the scan case the driver still points
    // at it, and the next pass would start with a dangling pointer.
    drv().requests.call_back = nullptr;
  }
}

TEST_F(DispatcherTest, PositionIgnoresAWaitingRequestOfAnotherKind) {
  FakeRequest move(0);
  drv().requests.call_back = &move;
  drv().requests.operation_state = OperationState::kMoving;
  controller_says("PGX1Y2Z3\r\n");
  EXPECT_THAT(move.completions, IsEmpty());
  EXPECT_EQ(drv().requests.call_back, &move);
}

// The point is the one reported, not the one commanded, plus the offset of the tip: 10 + 1, 20 +
// 1, 30 + 1. The reply's direction is not handed on. Unlike a tagged move, a measured hit also
// sets the driver idle, and it must not reach the host a second time as an unsolicited hit.
TEST_F(DispatcherTest, MeasuredHitCompletesThePendingRequestWithItsTipOffset) {
  FakeTip tip(L"T2", 2);
  tip.offset = CPoint3(1, 1, 1);
  FakeRequest measure;
  measure.tip = &tip;
  AddPending(&measure, &tip, L" test");
  drv().requests.call_back = &measure;
  drv().requests.operation_state = OperationState::kMoving;
  AddStringList(L"MMX9.000000Y19.000000Z29.000000\r\n", 1);

  controller_says("MMX10Y20Z30U0V0W1\r\n");

  ASSERT_EQ(measure.completions.size(), 1u);
  const Completion& hit = measure.completions[0];
  EXPECT_TRUE(hit.has_point);
  expect_point(hit.point, 11, 21, 31);
  EXPECT_FALSE(hit.has_vector);
  EXPECT_EQ(hit.value, 0.0);
  EXPECT_EQ(hit.angles_ptr, drv().head.head_angles);
  EXPECT_EQ(hit.last, kNoValue);
  EXPECT_EQ(drv().requests.call_back, nullptr);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
  EXPECT_THAT(host.hits, IsEmpty());
}

// Kinds 1 and 6 take a manual hit through call_back, with nothing on the pending list. The offset
// comes from the request's own tip, so Z is 3 + 2 = 5. The direction (0, 0, 2) is deliberately not
// of unit length, to show the scaling.
TEST_F(DispatcherTest, ManualHitReachesTheWaitingManualRequestWithPointAndVector) {
  for (int kind : {1, 6}) {
    FakeTip tip(L"T3", 3);
    tip.offset = CPoint3(0, 0, 2);
    FakeRequest manual(kind);
    manual.tip = &tip;
    drv().requests.call_back = &manual;
    drv().requests.operation_state = OperationState::kManualHit;

    controller_says("MRX1Y2Z3U0V0W2\r");

    ASSERT_EQ(manual.completions.size(), 1u) << kind;
    const Completion& hit = manual.completions[0];
    expect_point(hit.point, 1, 2, 5);
    ASSERT_TRUE(hit.has_vector);
    expect_point(hit.vector, 0, 0, -1);  // normalised, then reversed
    EXPECT_EQ(drv().requests.call_back, nullptr);
    EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
  }
}

// With no request that takes it, the hit goes to the host with the active tip's offset: 1 + 0.25,
// 2 - 0.5, 3 + 3. The reply has no U, V or W, and the direction handed on is then (0, 0, -1). The
// waiting request of kind 0 must stay untouched.
TEST_F(DispatcherTest, UnsolicitedHitReachesSendHitWithTheActiveTipOffset) {
  FakeTip tip(L"T4", 4);
  tip.offset = CPoint3(0.25, -0.5, 3);
  host.program.active_tip = &tip;
  FakeRequest other(0);  // a waiting request that takes no manual hit
  drv().requests.call_back = &other;

  controller_says("MRX1Y2Z3\r\n");

  ASSERT_EQ(host.hits.size(), 1u);
  expect_point(host.hits[0].point, 1.25, 1.5, 6);
  expect_point(host.hits[0].vector, 0, 0, -1);
  EXPECT_EQ(host.hits[0].value, 0.0);
  EXPECT_EQ(host.hits[0].a, 1);
  EXPECT_EQ(host.hits[0].b, -1);
  EXPECT_EQ(host.hits[0].last, kNoValue);
  EXPECT_THAT(other.completions, IsEmpty());
  EXPECT_EQ(drv().requests.call_back, &other);
}

// The line holds a backspace, which the message must still contain. "WaitResponse:" left in the
// queue shows that "GX" is still waiting for its answer.
TEST_F(DispatcherTest, UnrecognisedLineGoesToTheHostAsReceivedBeforeCleaning) {
  platform.host_strings[3684] = L"Unknown reply: ";
  AddStringList(L"GX\r\n", 1);
  AddStringList(L"NEXT\r\n", 1);
  clear_written();

  controller_says("QQX\bY\r\n");

  EXPECT_THAT(host.message_texts(), ElementsAre(L"Unknown reply: QQX\bY"));
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_THAT(drv().link.strlist, Contains(L"WaitResponse:"));
}

// Recognition by key is off until the list's end line, so a work-piece system may have a name that
// begins like a reply: the "PG" line moves no readout and the "EF" line shows no error.
TEST_F(DispatcherTest, WhileTheListIsReceivedEveryLineIsAName) {
  controller_says("ListWPSystems:ALPHA\r\n");
  controller_says("\nPGX1Y2Z3\r\n");
  controller_says("\nEF1005 looks like an error\r\n");
  EXPECT_THAT(drv().wps.wp_system_names,
              ElementsAre(L"ALPHA", L"PGX1Y2Z3", L"EF1005 looks like an error"));
  EXPECT_THAT(host.readouts, IsEmpty());
  EXPECT_THAT(host.errors, IsEmpty());
}

// Only the exact "TE" ends the list; "te" is stored as a name. That one line ends the work-piece
// list and then acts as the end of a tip list too, and if both steps released a wait, "A2" would
// go out before "A1" was answered.
TEST_F(DispatcherTest, TheListsEndLineReleasesOneWaitAndThenEndsATipList) {
  AddStringList(L"ListWPSystems()\r\n", 1);
  AddStringList(L"A1\r\n", 1);
  AddStringList(L"A2\r\n", 1);
  clear_written();
  controller_says("ListWPSystems:ALPHA\r\n");
  controller_says("\nte\r\n");
  controller_says("\nTE\r\n");
  EXPECT_FALSE(drv().wps.wp_list_receiving);
  EXPECT_THAT(drv().wps.wp_system_names, ElementsAre(L"ALPHA", L"te"));
  // One answer, one release: "A2" waits for the answer to "A1".
  EXPECT_THAT(written(), ElementsAre("A1\r\n"));
  clear_written();
  controller_says("CS\r\n");
  EXPECT_THAT(written(), ElementsAre("A2\r\n"));
}
