// Straight-line moves: driver_move_absolute and driver_move_relative.
//
// A move is converted to controller millimetres and axes after its tip offset
// is taken away, sent in one of three line forms (tagged "MZ", buffered "MP",
// plain "MW") and recorded as a pending operation for the dispatcher.
#include <string>

#include "diag/terminal.h"
#include "diag/trace_pointer.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "motion/motion_block.h"
#include "motion/motion_requests.h"
#include "platform/wformat.h"
#include "requests/conversions.h"
#include "requests/entry_trace.h"
#include "requests/host_access.h"
#include "requests/value_checks.h"
#include "state/driver_state.h"

namespace motion {

// Turns a host move into one queued controller line. move_relative adds the distance to the stored
// axes position and hands the sum to move_absolute, which does the checking, speed setting,
// conversion and queueing for both. The two share relative_move_pending, which steers a relative
// move away from the buffered "MP" form. A rejected value or refused motion returns before the
// move block is opened.
void move_absolute(CVLTinterface* request, const double* target_in, CVLTtip_data* tip,
                   double speed) {
  refresh_part_program();
  trace_tip_entry(L"driver_move_absolute", request, tip);
  if (!HostValues(L"driver_move_absolute")
           .point(L"the target", target_in)
           .tip(tip)
           .value(L"the speed", speed)
           .percent_divisor(speeds_as_percent(), settings().MaxSpeed)
           .accept())
    return;
  const CPoint3 target(target_in);
  debug.Printf(L"CMM=%s absolute movept=%lf,%lf,%lf speed=%lf\n", cmm_name(), target.x, target.y,
               target.z, speed);
  if (motion_refused(L"driver_move_absolute")) return;

  open_move_block();
  // In percent mode a speed of 50 with MaxSpeed 200 gives 25; otherwise the speed is only
  // converted to controller units.
  const double v =
      speeds_as_percent() ? speed / settings().MaxSpeed * 100.0 : to_machine_units(speed);
  set_move_speed(v);

  CPoint3 p = target;
  SubTipOffset(p, tip);
  // Keeps the host's target, before tip offset and conversion; move_ph9 writes it back to the axes
  // when no operation is pending.
  drv().motion.last_position = target;
  CPoint3 m;
  host_to_machine_position(p, m);

  std::wstring line;
  if (settings().BufferedMoves && settings().UseMZForMove) {
    const int n = new_move_tag();
    line = platform::wformat(L"MZX%lfY%lfZ%lfP5T6%02d\r\n", m.x, m.y, m.z, n);
  } else if (settings().BufferedMoves && !drv().motion.relative_move_pending) {
    line = platform::wformat(L"MPX%lfY%lfZ%lf\r\n", m.x, m.y, m.z);
  } else {
    line = platform::wformat(L"MWX%lfY%lfZ%lf\r\n", m.x, m.y, m.z);
    // Cleared once the relative move has its "MW" line, so a later absolute move can be buffered
    // again.
    drv().motion.relative_move_pending = false;
  }

  if (MachineAxesList* axes = arm_machine_axes())
    axes->SetPoint(drv().host.machine_interface, target);

  debug.Printf(L"CMM=%s *** driver_movabs adding callback = %x \n", cmm_name(),
               trace_pointer(request));
  // The operation is recorded before its line is queued.
  begin_pending(request, tip, OperationState::kMoving,
                L" driver_Move_absolute- sending MZ move/tag command, 'MZCY6xx' as answer");
  AddStringList(line, 1);
}

void move_relative(CVLTinterface* request, double* delta, CVLTtip_data* tip, double speed) {
  refresh_part_program();
  trace_tip_entry(L"driver_move_relative", request, tip);
  const CPoint3 d(delta);
  debug.Printf(L"CMM=%s relative movept=%lf,%lf,%lf speed=%lf\n", cmm_name(), d.x, d.y, d.z, speed);
  CPoint3 t;
  if (MachineAxesList* axes = arm_machine_axes()) t = axes->GetPoint(drv().host.machine_interface);
  // The start and the sum are checked as well as the distance, and before the flag is set, so a
  // rejected request leaves relative_move_pending as it was.
  if (!HostValues(L"driver_move_relative")
           .point(L"the distance", delta)
           .point(L"the machine position", t)
           .point(L"the target", t + d)
           .accept())
    return;
  t = t + d;
  drv().motion.relative_move_pending = true;
  move_absolute(request, t.data(), tip, speed);
}

}  // namespace motion
