// The reply dispatcher: every cleaned controller line passes through
// dispatch_reply, which recognises it by its leading key (case-sensitive, at
// position 0), acts on it and, for the rows that allow it, lets the command
// queue go on (SendNext with reply_arrived set). It is the one consumer of
// the pending-operation list and the move tags.
//
// Every line first costs a 50 ms pause of the calling (user-interface)
// thread. Handlers may queue lines, which starts nested runs of SendNext
// before this function returns.
#include "replies/reply_dispatcher.h"

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <string>

#include "diag/terminal.h"
#include "driver/driver_state.h"
#include "link/command_queue.h"
#include "link/dropped_answers.h"
#include "link/pending_operations.h"
#include "platform/clock.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "probe/active_probe.h"
#include "probe/calibration_data.h"
#include "replies/error_recovery.h"
#include "replies/machine_status.h"
#include "requests/completion.h"
#include "requests/conversions.h"
#include "requests/value_checks.h"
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

unsigned ptr_text(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

using platform::begins_with;

std::wstring after_prefix(const std::wstring& line, std::wstring::size_type n) {
  return line.size() > n ? line.substr(n) : std::wstring();
}

void continue_queue() { SendNext(true); }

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

// A tag answer that matches no registered move (a late or foreign one)
// answers none of the driver's lines: it is traced and releases nothing, so
// the queue keeps waiting for the answer that belongs to it.
void tagged_move_finished(const std::wstring& line) {
  if (drv().requests.call_back_count == 0) {
    debug.Printf(L"CMM=%s *** controller notify treating a MZSY, nothing in list ... ", cmm_name());
    return;
  }
  int tag = 0;
  if (!scan_move_tag(line, tag) || !RemoveMoveTag(tag)) {
    debug.Printf(L"CMM=%s *** controller notify treating a MZSY, not a valid one - skipping it \n",
                 cmm_name());
    return;
  }
  const Ccall_back taken = TakePending(L" Received MZSY6xx !");
  debug.Printf(L"CMM=%s *** controller notify treating a MZSY, removed callback = %x from list\n",
               cmm_name(), ptr_text(taken.interf));
  if (taken.interf != nullptr) {
    debug.Printf(L"CMM=%s *** controller notify treating a MZSY on %x\n", cmm_name(),
                 ptr_text(taken.interf));
    complete_plain(taken.interf);
    if (drv().requests.call_back == taken.interf) drv().requests.call_back = nullptr;
  } else {
    debug.Printf(
        L"CMM=%s *** controller notify treating a MZSY, callback null, getting on with it...\n",
        cmm_name());
  }
  continue_queue();
}

// The ready answer to a buffered ("MP") or plain ("MW") move line is that
// move's end: it completes the oldest pending request like a tag answer.
void untagged_move_finished() {
  if (drv().requests.call_back_count == 0) return;
  const Ccall_back taken = TakePending(L" Received CS for MP/MW move !");
  if (taken.interf != nullptr) {
    complete_plain(taken.interf);
    if (drv().requests.call_back == taken.interf) drv().requests.call_back = nullptr;
  }
}

bool awaits_untagged_move() {
  const std::wstring& line = awaited_line();
  return begins_with(line, L"MP") || begins_with(line, L"MW");
}

void circular_move_finished() {
  if (drv().requests.call_back_count > 0) {
    const Ccall_back taken = TakePending(L" Received CircMoveDOne  !");
    if (taken.interf != nullptr) {
      complete_plain(taken.interf);
      if (drv().requests.call_back == taken.interf) drv().requests.call_back = nullptr;
    }
  }
  continue_queue();
}

void position_reply(const std::wstring& line) {
  drv().errors.error_reported = false;
  CPoint3 point, vector;
  if (!parse_position_reply(after_prefix(line, 2), point, vector)) return refuse_reply(line);
  CPoint3 p = point;
  AddTipOffset(p, active_tip());
  drv().requests.last_position = p;

  if (drv().requests.call_back != nullptr) {
    // Asked once: the host may end the request's life when it is completed.
    const bool read_request = drv().requests.call_back->request_kind() == kReadPositionKind;
    if (read_request || drv().requests.operation_state == OperationState::kManualScan) {
      complete_position(drv().requests.call_back, p);
      if (read_request) {
        drv().requests.call_back = nullptr;
        drv().requests.operation_state = OperationState::kIdle;
      }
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
  continue_queue();
}

void measured_hit(const std::wstring& line) {
  const std::wstring text = after_prefix(line, 2);
  CPoint3 point, vector;
  if (!parse_position_reply(text, point, vector)) return refuse_reply(line);
  if (drv().requests.call_back_count > 0) {
    const Ccall_back taken = TakePending(L" Received MR or MM !");
    CVLTtip_data* tip = taken.interf != nullptr ? taken.interf->tip : nullptr;
    parse_position_reply(text, point, vector);
    AddTipOffset(point, tip);
    drv().requests.operation_state = OperationState::kIdle;
    drv().requests.call_back = nullptr;
    if (taken.interf != nullptr) complete_hit(taken.interf, point);
  } else if (drv().requests.call_back != nullptr &&
             (drv().requests.call_back->request_kind() == kManualHitKind1 ||
              drv().requests.call_back->request_kind() == kManualHitKind6)) {
    CVLTinterface* request = drv().requests.call_back;
    parse_position_reply(text, point, vector);
    AddTipOffset(point, request->tip);
    drv().requests.call_back = nullptr;
    drv().requests.operation_state = OperationState::kIdle;
    complete_manual_hit(request, point, vector);
  } else {
    parse_position_reply(text, point, vector);
    AddTipOffset(point, active_tip());
    send_hit(drv().host.machine_interface, point.data(), vector.data(), drv().head.head_angles, 0.0,
             1, -1, nullptr, 0, kNoValue);
  }
  continue_queue();
}

void head_angles_reply(const std::wstring& line) {
  double angles[2] = {0.0, 0.0};
  const bool fits = parse_head_angles_reply(after_prefix(line, 2), angles);
  if (drv().head.head_queries_unanswered > 0) --drv().head.head_queries_unanswered;
  if (!fits) return refuse_reply(line);
  if (drv().head.head_query_pending && drv().requests.call_back_count > 0 &&
      drv().head.head_answers_to_skip > 0) {
    // The answer to a query written before the head move: it reports the
    // angles before the turn and must not replace the commanded ones, which
    // the move's own answer is compared with.
    --drv().head.head_answers_to_skip;
    debug.Printf(L"CMM=%s PQ answer to an earlier query, the head move still waits\n", cmm_name());
    continue_queue();
    return;
  }
  for (int i = 0; i < 2; ++i)
    if (std::fabs(drv().head.head_angles[i] - angles[i]) > kHeadAngleStep + kDecimalSlack)
      drv().head.head_angles[i] = angles[i];
  if (drv().head.head_query_pending && drv().requests.call_back_count > 0) {
    const Ccall_back taken = TakePending(L" Received PQ !");
    drv().head.head_query_pending = false;
    if (taken.interf != nullptr) {
      complete_plain(taken.interf);
      if (drv().requests.call_back == taken.interf) drv().requests.call_back = nullptr;
    }
  }
  continue_queue();
}

void tip_list_end() {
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
    drv().requests.operation_state = OperationState::kIdle;
  continue_queue();
}

void unrecognised_reply(const std::wstring& raw_line) {
  const std::wstring text = platform::load_host_string(kUnrecognisedReplyString) + raw_line;
  send_message(drv().host.machine_interface, text.c_str(), 0, -1);
}

// Every form of reply, by its leading key, in the order they are tried: the
// first key the line begins with wins ("CTP", an acknowledgement, before
// "CT", which lets the queue go on).
void ignore(const std::wstring&) {}

const ReplyRow kReplyRows[] = {
    {L"EC", [](const std::wstring&) { drv().errors.same_error_count = 0; }, QueueAfter::kWaits},
    // Acknowledgements the driver has no use for; they hold nothing.
    {L"WKA", ignore, QueueAfter::kWaits},
    {L"MissingBoreMode", ignore, QueueAfter::kWaits},
    {L"Logbookflag", ignore, QueueAfter::kWaits},
    {L"CTP", ignore, QueueAfter::kWaits},
    // "RevNrDROVA(...)": the driver has no use for the controller's revision.
    {L"RevNrDROVA", ignore, QueueAfter::kContinues},
    {L"ChangeProbeDone", [](const std::wstring&) { tool_change_done(); }, QueueAfter::kContinues},
    {L"AC", [](const std::wstring& line) { handle_probe_name_reply(after_prefix(line, 2)); },
     QueueAfter::kContinues},
    // The recovery queues its own lines, which start the queue again.
    {L"EF", handle_error_reply, QueueAfter::kHandlerDecides},
    {L"Panelcode=", handle_panel_code, QueueAfter::kResumes},
    {L"CH", handle_status_reply, QueueAfter::kContinues},
    {L"CS",
     [](const std::wstring& line) {
       if (awaits_untagged_move()) untagged_move_finished();
       handle_ready_reply(line);
     },
     QueueAfter::kContinues},
    {L"ReadWPSystem", LoadWpStorage, QueueAfter::kContinues},
    {L"MZSY6", tagged_move_finished, QueueAfter::kHandlerDecides},
    {L"ZAZZ", handle_pause_notice, QueueAfter::kWaits},
    {L"ZZZZ", handle_pause_notice, QueueAfter::kWaits},
    {L"ZCZZ", handle_pause_notice, QueueAfter::kResumes},
    {L"MS", ignore, QueueAfter::kContinues},
    {L"PS", ignore, QueueAfter::kContinues},
    {L"SS", ignore, QueueAfter::kContinues},
    {L"CT", ignore, QueueAfter::kContinues},
    {L"RetractDistanceManProbe", ignore, QueueAfter::kContinues},
    {L"MovesComplete", [](const std::wstring&) { drv().link.moves_complete_pending = false; },
     QueueAfter::kContinues},
    {L"MovesCirDone", [](const std::wstring&) { circular_move_finished(); },
     QueueAfter::kHandlerDecides},
    {L"PG", position_reply, QueueAfter::kHandlerDecides},
    {L"MR", measured_hit, QueueAfter::kHandlerDecides},
    {L"MM", measured_hit, QueueAfter::kHandlerDecides},
    {L"PQ", head_angles_reply, QueueAfter::kHandlerDecides},
    {L"TSD",
     [](const std::wstring&) {
       clear_tip_records();
       drv().motion.last_activated_tip = -1;
     },
     QueueAfter::kWaits},
    {L"TDN",
     [](const std::wstring& line) {
       const std::wstring entry = after_prefix(line, 2);
       if (settings().UseCaaWrist) SetCurrentTipValues(entry);
       add_tip_record(entry);
     },
     QueueAfter::kWaits},
    {L"ListWPS", AddToWPList, QueueAfter::kWaits},
    {L"TE", [](const std::wstring&) { tip_list_end(); }, QueueAfter::kHandlerDecides},
};

}  // namespace

void dispatch_reply(const std::wstring& line, const std::wstring& raw_line) {
  platform::sleep_ms(kLinePauseMs);

  if (discard_answer_of_dropped_line(line)) return;

  if (drv().wps.wp_list_receiving) {
    AddToWPList(line);
    if (drv().wps.wp_list_receiving) return;
    // The list's end line "TE" is then recognised as usual: it also ends a
    // tip-data list, and that row lets the queue go on. One answer releases
    // one wait: the list's end is not released a second time here.
  }

  if (line.find(L"EF") == std::wstring::npos) drv().errors.same_error_count = 0;

  for (const ReplyRow& row : kReplyRows) {
    if (!begins_with(line, row.key)) continue;
    row.handler(line);
    if (row.queue == QueueAfter::kContinues) continue_queue();
    if (row.queue == QueueAfter::kResumes) SendNext(false);
    return;
  }
  unrecognised_reply(raw_line);
}

const ReplyRow* reply_rows_begin() { return std::begin(kReplyRows); }
const ReplyRow* reply_rows_end() { return std::end(kReplyRows); }
