// What the operator rather than the part program drives: going to manual
// (joystick) mode, the manual-mode query, manual hits and scans, the
// acknowledged-only controller scan, stopping the probe and reading the
// position.
//
// driver_stop_probe blocks the user-interface thread for kStopPauseMs between
// its "ZA" and "ZC" lines.
#include <string>

#include "diag/terminal.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "link/fence.h"
#include "motion/motion_block.h"
#include "motion/motion_requests.h"
#include "platform/clock.h"
#include "platform/wformat.h"
#include "probe/active_probe.h"
#include "probe/calibration_data.h"
#include "requests/conversions.h"
#include "requests/entry_trace.h"
#include "requests/error_report.h"
#include "requests/host_access.h"
#include "requests/value_checks.h"
#include "state/driver_state.h"

namespace {

constexpr uint32_t kStopPauseMs = 100;

// The host's flags that end a scan, in the order the host expects them.
void end_scan_flags(CVLTinterface* request) {
  request->set_flag(2, 1);
  request->set_flag(1, 0);
  request->set_flag(16, 0);
}

// On a manual machine the controller is told which tip is in use; the tip is
// found from the head angles unless the head itself is controlled.
void activate_manual_tip(CVLTtip_data* tip) {
  double a = tip->get_ph9a();
  double b = tip->get_ph9b();
  to_machine_head_angles(&a, &b);
  if (!settings().UseDrovaCalData) return;
  if (settings().UseCaaWrist) {
    send_tip_activation(tip->get_tip());
    return;
  }
  const CTipRecord* found = find_tip_by_angles(a, b);
  if (found == nullptr) {
    report_error(platform::wformat(
        L"Angles a=%4.1lf b=%4.1lf do not exist in current DROVA configuration", a, b));
    return;
  }
  if (found->N != drv().motion.last_activated_tip) {
    drv().motion.last_activated_tip = found->N;
    send_tip_activation(found->N);
  }
}

}  // namespace

namespace motion {

void go_manual(CVLTinterface* request) {
  refresh_part_program();
  trace_entry(L"driver_go_manual", request, L"NONE");
  CModalSettings* modal = current_settings();
  // The manual speed is a stored setting: a store can hold any text.
  if (!HostValues(L"driver_go_manual")
           .value(L"the manual retract distance", modal != nullptr ? modal->manual_retract : 0.0)
           .value(L"the manual speed (ManSpeed)",
                  settings().ManualMachineType == 0 ? settings().ManSpeed : 0.0)
           .accept())
    return;
  const double d = to_machine_units(modal != nullptr ? modal->manual_retract : 0.0);
  if (settings().ManualMachineType == 0) {
    // The queue completes the request at this marker once the controller
    // has reported that all motion sent before it has ended.
    AppendLine(L"WaitEnd:");
    if (d != drv().motion.last_manual_retract) {
      AddStringList(platform::wformat(L"RetractDistanceManProbe(%lf)\r\n", d), 1);
      drv().motion.last_manual_retract = d;
    }
    set_move_speed(settings().ManSpeed);
    begin_request(request, OperationState::kGoingManual);
    return;
  }
  if (request == nullptr) return;
  if (request->tip != nullptr) activate_manual_tip(request->tip);
  complete_bare(request);
}

int in_manual() {
  refresh_part_program();
  trace_entry(L"driver_in_manual", nullptr, L"NONE");
  return (drv().requests.call_back_count == 0 && drv().motion.block_state == BlockState::kClosed)
             ? 1
             : 0;
}

void manual_hit(CVLTinterface* request, CVLTtip_data* tip) {
  refresh_part_program();
  trace_tip_entry(L"driver_manual_hit", request, tip);
  if (settings().ManualMachineType == 0) AppendLine(L"WaitEnd:");
  begin_request(request, OperationState::kManualHit);
}

void begin_manual_scan(CVLTinterface* request, CVLTtip_data* tip) {
  refresh_part_program();
  trace_tip_entry(L"driver_begin_manual_scan", request, tip);
  if (settings().ManualMachineType == 0) AppendLine(L"WaitEnd:");
  begin_request(request, OperationState::kManualScan);
}

void end_manual_scan() {
  refresh_part_program();
  trace_entry(L"driver_end_manual_scan", nullptr, L"NONE");
  if (CVLTinterface* request = end_request()) end_scan_flags(request);
}

void begin_dcc_scan(CVLTinterface* request, CVLTtip_data* tip) {
  refresh_part_program();
  trace_tip_entry(L"driver_begin_dcc_scan", request, tip);
  if (request == nullptr) return;
  end_scan_flags(request);
  complete_bare(request);
}

void stop_probe() {
  refresh_part_program();
  trace_entry(L"driver_stop_probe", drv().requests.call_back, L"NONE");
  const int n = drv().requests.call_back_count;
  const OperationState s = drv().requests.operation_state;
  end_request();
  ClearPending(L" Driver_stop_probe");
  // The controller may still answer the lines written before the stop: the
  // fence after the stop line resolves them (link/fence.h).
  const bool outstanding = open_fence(false);
  drop_queued_lines();
  const bool calibrating = settings().RunDrovaCal && s == OperationState::kCalibrating;
  if ((n > 0 || drv().motion.block_state == BlockState::kOpen || calibrating) &&
      settings().ManualMachineType == 0) {
    // "ZA" waits for nothing: its answer is one of the lines the fence resolves.
    AddStringList(L"ZA\r\n", 0);
    platform::sleep_ms(kStopPauseMs);
    queue_fence();
    AddStringList(L"ZC\r\n", 1);
  } else if (outstanding) {
    queue_fence();
  } else {
    drop_fence();
  }
  // Marked as after-a-stop so that the close always sends "EI".
  drv().motion.block_state = BlockState::kAfterLoadOrStop;
  close_move_block();
  tool_change_stopped();
  drv().head.completion_lines.clear();
  if (settings().ManualMachineType == 0) {
    drv().link.FirstWaitEnd = true;
    drv().errors.error_pending = true;
  }
  drv().link.moves_complete_pending = false;
  drv().motion.last_speed = 0.0;
  drv().motion.last_touch_speed = 0.0;
  drv().motion.last_search_distance = 0.0;
  // The host was told the machine is initialised: the initial state the stop
  // dropped is sent again, whole, behind the stop's own lines.
  if (drv().link.initial_state_owed) AppendLine(L"SetCmmInitialState:");
}

void read_position(CVLTinterface* request, CVLTtip_data* tip) {
  refresh_part_program();
  trace_tip_entry(L"driver_read_position", request, tip);
  if (drv().requests.call_back_count == 0) {
    if (drv().status.HeadIsIndexable) AddStringList(L"PQ\r\n", 1);
    AddStringList(L"PG\r\n", 1);
    begin_request(request, OperationState::kReadingPosition);
    return;
  }
  // Motion is pending: the host gets the modal settings' position at once.
  if (request != nullptr) request->complete_axes(settings_axes(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

}  // namespace motion
