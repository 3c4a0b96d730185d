// The indexable head: turning it to a tip's angles (driver_move_ph9) and
// reporting the known angles (driver_read_ph9). A turn opens the motion
// block; the angles go to the controller in its convention
// (to_machine_head_angles, requests/conversions.h).
#include <string>

#include "diag/terminal.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "motion/motion_block.h"
#include "motion/motion_requests.h"
#include "platform/wformat.h"
#include "probe/active_probe.h"
#include "requests/conversions.h"
#include "requests/entry_trace.h"
#include "requests/host_access.h"
#include "requests/value_checks.h"
#include "state/driver_state.h"

namespace motion {

void move_ph9(CVLTinterface* request, CVLTtip_data* tip) {
  refresh_part_program();
  trace_tip_entry(L"driver_move_ph9", request, tip);
  if (tip == nullptr) {
    if (request != nullptr) complete_bare(request);
    return;
  }
  if (motion_refused(L"driver_move_ph9")) return;
  if (!HostValues(L"driver_move_ph9").tip(tip).accept()) return;

  CMachineInterface* arm1 = drv().host.part_program != nullptr
                                ? drv().host.part_program->GetMachineForArm(1, 0)
                                : nullptr;
  // Unless the host names its tools itself, the controller's active probe
  // is brought in step before the head turns.
  if (arm1 == nullptr || arm1->tool_notification == 0) set_drova_active_probe();

  drv().head.head_angles[0] = tip->get_ph9a();
  drv().head.head_angles[1] = tip->get_ph9b();
  debug.Printf(L"CMM=%s a,b user=%lf,%lf\n", cmm_name(), drv().head.head_angles[0],
               drv().head.head_angles[1]);
  double a = drv().head.head_angles[0];
  double b = drv().head.head_angles[1];
  to_machine_head_angles(&a, &b);
  debug.Printf(L"CMM=%s a,b machine=%lf,%lf\n", cmm_name(), a, b);

  if (drv().requests.call_back_count == 0) {
    if (MachineAxesList* axes = settings_axes())
      axes->SetPoint(drv().host.machine_interface, drv().motion.last_position);
  }

  CModalSettings* modal = current_settings();
  const bool host_positions_head = modal != nullptr && modal->head_positioning != 0;
  const bool positioning =
      settings().ManualMachineType == 0 && (host_positions_head || settings().UseCaaWrist);
  if (positioning) {
    open_move_block();
    AddStringList(platform::wformat(L"PPA%lfB%lf\r\n", a, b), 1);
  }
  if (settings().UseCaaWrist) AddStringList(L"GC\r\n", 0);
  if (settings().UseDrovaCalData) send_tip_activation(tip->get_tip());
  if (positioning) {
    // The answer to this query, and no other, completes the move: a query
    // written or queued ahead of it reports the angles before the turn.
    AddStringList(L"PQ\r\n", 1);
    drv().head.completion_lines.push_back(queued_line_number());
    begin_pending(request, tip, OperationState::kMoving,
                  L" driver_move_ph9 sending PQ command, 'PQxxx' as answer");
  } else if (request != nullptr) {
    complete_bare(request);
  }
}

void read_ph9(CVLTinterface* request) {
  refresh_part_program();
  trace_entry(L"driver_read_ph9", request, L"NONE");
  drv().probe.probe_reselect_pending = false;
  if (request == nullptr) return;
  // The host reads the point argument as three doubles; head_angles holds
  // two, so it gets a copy with a zero third value rather than a read past
  // the pair.
  double point[3] = {drv().head.head_angles[0], drv().head.head_angles[1], 0.0};
  complete_with(request, point, nullptr, kNoValue, nullptr);
}

}  // namespace motion
