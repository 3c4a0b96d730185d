// The reply dispatcher: every cleaned controller line passes through
// dispatch_reply, which discards an answer to a line written before the
// fence, recognises the line by its leading key (case-sensitive, at position
// 0), reads its values once, acts on it, and lets the command queue go on
// (SendNext with reply_arrived set) only when the line answers the line the
// queue waits for, by the pairing table. It is the one consumer of the
// pending-operation list and the move tags (link/current_request.h).
//
// Every line first costs a 50 ms pause of the calling (user-interface)
// thread. Handlers may queue lines, which starts nested runs of SendNext
// before this function returns.
#include "replies/reply_dispatcher.h"

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <iterator>
#include <string>

#include "diag/terminal.h"
#include "diag/trace_pointer.h"
#include "link/answer_pairing.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "link/fence.h"
#include "platform/clock.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "probe/active_probe.h"
#include "probe/calibration_data.h"
#include "replies/error_recovery.h"
#include "replies/machine_status.h"
#include "requests/conversions.h"
#include "requests/value_checks.h"
#include "state/driver_state.h"
#include "wps/wp_list.h"

namespace {

constexpr int kUnrecognisedReplyString = 3684;
constexpr int kReadPositionKind = 2;
constexpr int kManualHitKind1 = 1;
constexpr int kManualHitKind6 = 6;
// Head angles closer than this to the stored ones are not taken over.
constexpr double kHeadAngleStep = 0.1;
// Angles arrive as decimal text; a difference that is 0.1 in the text may
// come out a hair above 0.1 in binary, so the comparison allows for that.
constexpr double kDecimalSlack = 1e-9;

using platform::begins_with;

std::wstring after_prefix(const std::wstring& line, std::wstring::size_type n) {
  return line.size() > n ? line.substr(n) : std::wstring();
}

void complete_hit(CVLTinterface* request, CPoint3& point) {
  complete_with(request, point.data(), nullptr, 0.0, drv().head.head_angles);
}

void complete_manual_hit(CVLTinterface* request, CPoint3& point, CPoint3& vector) {
  complete_with(request, point.data(), vector.data(), 0.0, drv().head.head_angles);
}

void complete_position(CVLTinterface* request, CPoint3& point) {
  complete_with(request, point.data(), nullptr, kNoValue, nullptr);
}

CVLTtip_data* active_tip() {
  return drv().host.part_program != nullptr ? drv().host.part_program->GetActiveTip() : nullptr;
}

// A refused value never reaches the host: the reply is reported, and the
// recovery ends the request it would have completed.
QueueAfter refuse(const Reply& reply) {
  MyShowError(refused_reply_text(reply.line), reply.answers_awaited);
  return QueueAfter::kRecovered;
}

// The number after "MZSY": decimal digits only. False without digits; a
// number too long for a tag is returned as -1, which no tag equals.
bool scan_move_tag(const std::wstring& line, int& tag) {
  std::wstring::size_type i = 4;  // after "MZSY"
  while (i < line.size() && std::iswspace(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == L'+' || line[i] == L'-')) {
    negative = line[i] == L'-';
    ++i;
  }
  long long value = 0;
  bool any = false;
  for (; i < line.size() && line[i] >= L'0' && line[i] <= L'9'; ++i) {
    any = true;
    if (value < 1000000000LL) value = value * 10 + (line[i] - L'0');
  }
  if (!any) return false;
  if (value >= 1000000000LL) {
    tag = -1;
    return true;
  }
  tag = static_cast<int>(negative ? -value : value);
  return true;
}

// A tag answer that is not the answer to the move line the queue waits for
// (a late or foreign tag, or the tag of a move still queued behind it)
// answers none of the driver's lines: it is traced and releases nothing, so
// the queue keeps waiting for the answer that belongs to it, and the move
// it names keeps its tag.
QueueAfter tagged_move_finished(const Reply& reply) {
  if (drv().requests.call_back_count == 0) {
    debug.Printf(L"CMM=%s *** controller notify treating a MZSY, nothing in list ... ", cmm_name());
    return QueueAfter::kWaits;
  }
  int tag = 0;
  if (!reply.answers_awaited || !scan_move_tag(reply.line, tag) || !RemoveMoveTag(tag)) {
    debug.Printf(L"CMM=%s *** controller notify treating a MZSY, not a valid one - skipping it \n",
                 cmm_name());
    return QueueAfter::kWaits;
  }
  complete_oldest(L" Received MZSY6xx !", [](const Ccall_back& taken) {
    debug.Printf(L"CMM=%s *** controller notify treating a MZSY, removed callback = %x from list\n",
                 cmm_name(), trace_pointer(taken.interf));
    if (taken.interf != nullptr)
      debug.Printf(L"CMM=%s *** controller notify treating a MZSY on %x\n", cmm_name(),
                   trace_pointer(taken.interf));
    else
      debug.Printf(
          L"CMM=%s *** controller notify treating a MZSY, callback null, getting on with it...\n",
          cmm_name());
  });
  return QueueAfter::kAnswers;
}

// The ready answer to a buffered ("MP") or plain ("MW") move line is that
// move's end: it completes the oldest pending request like a tag answer.
// Only the answer to that line does: a ready line that answers another
// line, or none, completes no move.
void untagged_move_finished() {
  if (drv().requests.call_back_count > 0) complete_oldest(L" Received CS for MP/MW move !");
}

bool awaits_untagged_move() {
  const std::wstring& line = awaited_line();
  return begins_with(line, L"MP") || begins_with(line, L"MW");
}

QueueAfter ready_reply(const Reply& reply) {
  if (reply.answers_awaited && awaits_untagged_move()) untagged_move_finished();
  handle_ready_reply(reply.line);
  return QueueAfter::kAnswers;
}

// The fence's answer comes after the answer of the stop or recovery line
// before it: the controller is ready again, as its ready answer to that line
// would have said.
QueueAfter moves_complete(const Reply& reply) {
  drv().link.moves_complete_pending = false;
  if (reply.answers_awaited && awaited_line() == kFenceLine && drv().requests.call_back_count == 0)
    drv().errors.error_pending = false;
  return QueueAfter::kAnswers;
}

// Only the answer to the arc's own synchronisation line ends an arc: a
// "MovesCirDone" that answers nothing the queue waits for would complete
// whatever request is oldest, a move still under way among them.
QueueAfter circular_move_finished(const Reply& reply) {
  if (reply.answers_awaited && drv().requests.call_back_count > 0)
    complete_oldest(L" Received CircMoveDOne  !");
  return QueueAfter::kAnswers;
}

QueueAfter position_reply(const Reply& reply) {
  drv().errors.error_reported = false;
  if (!reply.valid) return refuse(reply);
  CPoint3 p = reply.point;
  AddTipOffset(p, active_tip());
  drv().motion.last_position = p;

  if (drv().requests.call_back != nullptr) {
    // Asked once: the host may end the request's life when it is completed.
    const bool read_request = drv().requests.call_back->request_kind() == kReadPositionKind;
    if (read_request || drv().requests.operation_state == OperationState::kManualScan) {
      complete_position(drv().requests.call_back, p);
      if (read_request) end_request();
    }
  }

  update_readouts(p.data(), drv().host.machine_interface, 0.0, drv().head.head_angles, 1, true, -1,
                  kNoReadout, kNoReadout, kNoReadout, nullptr, kNoReadout, nullptr, nullptr);

  // While requests are pending the machine is moving for them; only an idle
  // position becomes the host machine's current one.
  if (drv().requests.call_back_count == 0 && drv().host.part_program != nullptr) {
    CMachineInterface* machine = drv().host.part_program->GetMachineForArm(-1, 0);
    if (machine != nullptr && machine->axes != nullptr)
      machine->axes->SetPoint(drv().host.machine_interface, p);
  }
  return QueueAfter::kAnswers;
}

// A measurement's hit completes the oldest pending request only when it
// answers the measurement line the queue waits for; a hit taken by hand
// while another line waits reaches the host as a hit.
QueueAfter measured_hit(const Reply& reply) {
  if (!reply.valid) return refuse(reply);
  CPoint3 point = reply.point;
  CPoint3 vector = reply.vector;
  if (drv().requests.call_back_count > 0 && reply.answers_awaited) {
    const Ccall_back taken = take_oldest_ending_request(L" Received MR or MM !");
    CVLTtip_data* tip = taken.interf != nullptr ? taken.interf->tip : nullptr;
    AddTipOffset(point, tip);
    if (taken.interf != nullptr) complete_hit(taken.interf, point);
  } else if (drv().requests.call_back_count == 0 && drv().requests.call_back != nullptr &&
             (drv().requests.call_back->request_kind() == kManualHitKind1 ||
              drv().requests.call_back->request_kind() == kManualHitKind6)) {
    CVLTinterface* request = end_request();
    AddTipOffset(point, request->tip);
    complete_manual_hit(request, point, vector);
  } else {
    AddTipOffset(point, active_tip());
    send_hit(drv().host.machine_interface, point.data(), vector.data(), drv().head.head_angles, 0.0,
             1, -1, nullptr, 0, kNoValue);
  }
  return QueueAfter::kAnswers;
}

// A head move is completed by the answer to its own "PQ" line; the answer
// to any other query (a readout poll's, a position read's) reports the
// angles before the turn and leaves the commanded ones in place while a
// head move waits.
QueueAfter head_angles_reply(const Reply& reply) {
  std::deque<long long>& moves = drv().head.completion_lines;
  const bool completes_move = reply.answers_awaited && !moves.empty() &&
                              moves.front() == awaited_line_number() &&
                              drv().requests.call_back_count > 0;
  if (!reply.valid) {
    // The move is ended by the recovery, as every refusal ends its request.
    if (completes_move) moves.pop_front();
    return refuse(reply);
  }
  if (!completes_move && !moves.empty()) {
    debug.Printf(L"CMM=%s PQ answer to another query, the head move still waits\n", cmm_name());
    return QueueAfter::kAnswers;
  }
  for (int i = 0; i < 2; ++i)
    if (std::fabs(drv().head.head_angles[i] - reply.angles[i]) > kHeadAngleStep + kDecimalSlack)
      drv().head.head_angles[i] = reply.angles[i];
  if (completes_move) {
    moves.pop_front();
    complete_oldest(L" Received PQ !");
  }
  return QueueAfter::kAnswers;
}

QueueAfter tip_list_end(const Reply&) {
  drv().probe.probe_reselect_pending = false;
  if (drv().requests.operation_state == OperationState::kCalibrating || settings().UseCaaWrist)
    debug.Printf(L"CMM=%s End of 'TE' processing going to SendNext\n", cmm_name());
  update_veltra_probe_data();
  activate_active_tip();
  // The start-up's own tip list ends while the start-up may still wait for
  // homing; ending state 1 here would leave the later ready answer nothing
  // to complete. A probe selection's tip list may likewise end during a
  // manual scan (the readout poll selects the probe while the scan runs),
  // which must go on receiving its positions.
  if (drv().requests.operation_state != OperationState::kStartingUp &&
      drv().requests.operation_state != OperationState::kManualScan)
    set_operation_state(OperationState::kIdle);
  return QueueAfter::kAnswers;
}

}  // namespace

void unrecognised_reply(const std::wstring& shown) {
  const std::wstring text = platform::load_host_string(kUnrecognisedReplyString) + shown;
  send_message(drv().host.machine_interface, text.c_str(), 0, -1);
}

namespace {

// Reads the row's values from the line, once.
void read_values(const ReplyRow& row, Reply& reply) {
  if (row.values == ReplyValues::kNone) return;
  const std::wstring text = after_prefix(reply.line, 2);
  if (row.values == ReplyValues::kPosition)
    reply.valid = parse_position_reply(text, reply.point, reply.vector);
  else if (row.values == ReplyValues::kAngles)
    reply.valid = parse_head_angles_reply(text, reply.angles);
}

// Every form of reply, by its leading key, in the order they are tried: the
// first key the line begins with wins ("CTP", an acknowledgement, before
// "CT"). What the queue does next is the handler's answer.
QueueAfter ignore(const Reply&) { return QueueAfter::kWaits; }
QueueAfter acknowledge(const Reply&) { return QueueAfter::kAnswers; }
// A row whose owner takes the whole line, and what the queue does after it.
template <void (*owner)(const std::wstring&), QueueAfter after>
QueueAfter to_owner(const Reply& reply) {
  owner(reply.line);
  return after;
}

const ReplyRow kReplyRows[] = {
    // "EC" (the recovery's clear, echoed): like every line without "EF" it
    // has already ended a run of identical errors.
    {L"EC", ignore, ReplyValues::kNone},
    // Acknowledgements the driver has no use for; they hold nothing.
    {L"WKA", ignore, ReplyValues::kNone},
    {L"MissingBoreMode", ignore, ReplyValues::kNone},
    {L"Logbookflag", ignore, ReplyValues::kNone},
    {L"CTP", ignore, ReplyValues::kNone},
    // "RevNrDROVA(...)": the driver has no use for the controller's revision.
    {L"RevNrDROVA", acknowledge, ReplyValues::kNone},
    {L"ChangeProbeDone",
     [](const Reply&) {
       tool_change_done();
       return QueueAfter::kAnswers;
     },
     ReplyValues::kNone},
    {L"AC",
     [](const Reply& reply) {
       handle_probe_name_reply(after_prefix(reply.line, 2));
       return QueueAfter::kAnswers;
     },
     ReplyValues::kNone},
    // The recovery queues its own lines, which start the queue again.
    {L"EF",
     [](const Reply& reply) {
       handle_error_reply(reply.line, reply.answers_awaited);
       return QueueAfter::kRecovered;
     },
     ReplyValues::kNone},
    {L"Panelcode=", to_owner<handle_panel_code, QueueAfter::kResumes>, ReplyValues::kNone},
    {L"CH", to_owner<handle_status_reply, QueueAfter::kAnswers>, ReplyValues::kNone},
    {L"CS", ready_reply, ReplyValues::kNone},
    {L"ReadWPSystem", to_owner<LoadWpStorage, QueueAfter::kAnswers>, ReplyValues::kNone},
    {L"MZSY6", tagged_move_finished, ReplyValues::kNone},
    {L"ZAZZ", to_owner<handle_pause_notice, QueueAfter::kWaits>, ReplyValues::kNone},
    {L"ZZZZ", to_owner<handle_pause_notice, QueueAfter::kWaits>, ReplyValues::kNone},
    {L"ZCZZ", to_owner<handle_pause_notice, QueueAfter::kResumes>, ReplyValues::kNone},
    {L"MS", acknowledge, ReplyValues::kNone},
    {L"PS", acknowledge, ReplyValues::kNone},
    {L"SS", acknowledge, ReplyValues::kNone},
    {L"CT", acknowledge, ReplyValues::kNone},
    {L"RetractDistanceManProbe", acknowledge, ReplyValues::kNone},
    {L"MovesComplete", moves_complete, ReplyValues::kNone},
    {L"MovesCirDone", circular_move_finished, ReplyValues::kNone},
    {L"PG", position_reply, ReplyValues::kPosition},
    {L"MR", measured_hit, ReplyValues::kPosition},
    {L"MM", measured_hit, ReplyValues::kPosition},
    {L"PQ", head_angles_reply, ReplyValues::kAngles},
    {L"TSD",
     [](const Reply&) {
       clear_tip_records();
       drv().motion.last_activated_tip = -1;
       return QueueAfter::kWaits;
     },
     ReplyValues::kNone},
    {L"TDN",
     [](const Reply& reply) {
       const std::wstring entry = after_prefix(reply.line, 2);
       if (settings().UseCaaWrist) SetCurrentTipValues(entry);
       add_tip_record(entry);
       return QueueAfter::kWaits;
     },
     ReplyValues::kNone},
    {L"ListWPS", to_owner<AddToWPList, QueueAfter::kWaits>, ReplyValues::kNone},
    {L"TE", tip_list_end, ReplyValues::kNone},
};

}  // namespace

void dispatch_reply(const std::wstring& line, const std::wstring& raw_line) {
  platform::sleep_ms(kLinePauseMs);

  // Any line but an error ends a run of identical errors, a discarded one too.
  if (line.find(L"EF") == std::wstring::npos) drv().errors.same_error_count = 0;
  if (discard_answer_before_fence(line)) return;

  // Which line the reply answers is decided here, once, by the pairing
  // table: only the answer to the awaited line releases the wait.
  const std::wstring awaited = awaited_line();
  const long long awaited_number = awaited_line_number();
  const bool waiting =
      !drv().link.strlist.empty() && drv().link.strlist.front() == L"WaitResponse:";
  const bool answers =
      waiting && answer_fits(awaited, line, drv().wps.wp_list_receiving) == AnswerFit::kWhole;

  if (drv().wps.wp_list_receiving) {
    AddToWPList(line);
    if (drv().wps.wp_list_receiving) return;
    // The list's end line "TE" is then recognised as usual: it also ends a
    // tip-data list, and that row lets the queue go on. One answer releases
    // one wait: the list's end is not released a second time here.
  }

  for (const ReplyRow& row : kReplyRows) {
    if (!begins_with(line, row.key)) continue;
    Reply reply;
    reply.line = line;
    reply.answers_awaited = answers;
    read_values(row, reply);
    const QueueAfter after = row.handler(reply);
    if (after == QueueAfter::kAnswers) {
      // The handler may have emptied the queue or queued a new wait: the
      // release is for the line the reply answered, and only while it waits.
      if (answers && awaited_line_number() == awaited_number && awaited_line() == awaited)
        SendNext(true);
      else
        SendNext(false);
    } else if (after == QueueAfter::kResumes) {
      SendNext(false);
    }
    return;
  }
  unrecognised_reply(raw_line);
}

const ReplyRow* reply_rows_begin() { return std::begin(kReplyRows); }
const ReplyRow* reply_rows_end() { return std::end(kReplyRows); }
