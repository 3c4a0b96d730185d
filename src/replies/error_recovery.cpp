// Controller errors ("EF" lines) and MyShowError, the report-and-recover
// operation shared with the stop notice and the driver's own error cases.
//
// The host's error dialog may be modal, so reply handling can run inside
// show_error. The recovery writes its first line ("ZC", or "EC" on a manual
// machine) and then the fence (link/fence.h): answers of the lines written
// before it are discarded until the fence's own answer. A recovery's "EC"
// not yet written survives the next recovery, so each recovery reaches the
// controller whole. The recovery pauses the thread 100 ms before it asks the
// controller to continue and clear; from the sixth identical error line in
// a row it no longer asks and owes the fence instead, written before the
// next line, so a persisting fault cannot loop.
#include "replies/error_recovery.h"

#include <cstdint>
#include <cwctype>

#include "diag/terminal.h"
#include "diag/trace_pointer.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "link/fence.h"
#include "link/text_parsing.h"
#include "motion/motion_block.h"
#include "platform/clock.h"
#include "platform/resources.h"
#include "probe/active_probe.h"
#include "state/driver_state.h"

namespace {

constexpr uint32_t kRecoveryPauseMs = 100;
// same_error_count counts repeats after the first line: up to this many
// repeats the controller is still asked to continue and clear.
constexpr int32_t kMaxRepeatsRecovered = 4;

constexpr int kProbeNotFound = 1005;
constexpr int kMissedPart = 6023;
constexpr int kErrorKind1Code = 6141;

constexpr const wchar_t* kNoSuchProbeName = L"PrObEnAmErEsEtAfTeRsToPoReRrOr";

}  // namespace

void handle_error_reply(const std::wstring& line, bool awaited_answered) {
  drv().errors.error_pending = true;

  const std::wstring trimmed = trim_white(line);
  if (trimmed == drv().errors.last_error_line)
    ++drv().errors.same_error_count;
  else
    drv().errors.same_error_count = 0;
  drv().errors.last_error_line = trimmed;

  const std::wstring text = trimmed.size() > 2 ? trimmed.substr(2) : std::wstring();
  switch (leading_int32(text)) {
    case kProbeNotFound:
      if (drv().probe.probe_name_from_command && settings().NoErrorOnProbeNotFound) {
        drv().errors.error_silenced = true;
      } else {
        drv().errors.error_kind = ErrorKind::kOrdinary;
        drv().probe.probe_reselect_pending = true;
        drv().probe.active_probe_name = kNoSuchProbeName;
      }
      break;
    case kMissedPart:
      if (drv().requests.call_back_count > 0) {
        const Ccall_back taken = TakePending(L" Received Error 6023 missed part !");
        debug.Printf(
            L"CMM=%s *** controller notify treating a EF6023, removed callback = %x from list\n",
            cmm_name(), trace_pointer(taken.interf));
      }
      drv().errors.error_kind = ErrorKind::kCode6023;
      break;
    case kErrorKind1Code:
      drv().errors.error_kind = ErrorKind::kCode6141;
      break;
    default:
      drv().errors.error_kind = ErrorKind::kOrdinary;
      break;
  }

  drv().errors.error_reported = true;
  MyShowError(text, awaited_answered);
}

void MyShowError(const std::wstring& text, bool awaited_answered) {
  if (!drv().errors.error_silenced) {
    const int r = show_error(drv().host.machine_interface, text.c_str(),
                             static_cast<int>(drv().errors.error_kind), -1, false, nullptr);
    if (r == 0)
      debug.Printf(L"CMM=%s Cannot automatically recover from error\n", cmm_name());
    else
      debug.Printf(L"CMM=%s Automatically recover from error\n", cmm_name());
  } else {
    debug.Printf(L"CMM=%s Error %s was silenced !!! \n", cmm_name(), text.c_str());
  }

  drv().errors.error_silenced = false;
  drv().errors.error_kind = ErrorKind::kOrdinary;
  const bool starting_up = drv().requests.operation_state == OperationState::kStartingUp;
  end_request();

  const bool outstanding = open_fence(awaited_answered);
  drop_queued_lines();
  ClearMoveTags();
  ClearPending(L" MyShowError with return code != 0 ");

  const bool within_cap = drv().errors.same_error_count <= kMaxRepeatsRecovered;
  if (!within_cap) {
    owe_fence();
  } else if (!starting_up) {
    platform::sleep_ms(kRecoveryPauseMs);
    const bool manual = settings().ManualMachineType != 0;
    AddStringList(manual ? L"EC\r\n" : L"ZC\r\n", 0);
    queue_fence();
    if (!manual) AddStringList(L"EC\r\n", 0);
  } else if (outstanding) {
    queue_fence();
  } else {
    drop_fence();
  }

  drv().motion.last_speed = 0.0;
  drv().motion.last_touch_speed = 0.0;
  drv().motion.last_search_distance = 0.0;
  drv().head.completion_lines.clear();
  drv().link.FirstWaitEnd = true;
  drv().link.moves_complete_pending = false;

  close_move_block();
  tool_change_reset();
  drv().motion.last_activated_tip = -1;
  // The host was told the machine is initialised: the initial state the
  // recovery dropped is sent again, whole (within the repeat cap, so that a
  // controller that refuses it cannot loop the driver).
  if (drv().link.initial_state_owed && within_cap) AppendLine(L"SetCmmInitialState:");
}

void MyShowError(int string_id) { MyShowError(platform::load_host_string(string_id)); }
