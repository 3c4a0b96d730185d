// Circular arcs: driver_circular_move sends one "PositionOnSphere(" line with
// the centre and the end point, then the "MovesCirDone" synchronisation
// request whose answer completes the host request.
//
// Unlike the linear move, the points are converted to controller coordinates
// first and the tip offset is taken away afterwards. The speed reaches the
// controller in its units, as for the linear move.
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

void circular_move(CVLTinterface* request, double* end_in, double* centre_in, int large_arc,
                   CVLTtip_data* tip, double speed) {
  refresh_part_program();
  trace_tip_entry(L"driver_circular_move", request, tip);
  const CPoint3 end(end_in);
  const CPoint3 centre(centre_in);
  debug.Printf(L"CMM=%s circular movept=%lf,%lf,%lf cntrpt=%lf,%lf,%lf large_arc=%s speed=%lf\n",
               cmm_name(), end.x, end.y, end.z, centre.x, centre.y, centre.z,
               large_arc != 0 ? L"TRUE" : L"FALSE", speed);
  if (motion_refused(L"driver_circular_move")) return;

  CPoint3 start;
  MachineAxesList* axes = arm_machine_axes();
  if (axes != nullptr) start = axes->GetPoint(drv().host.machine_interface);
  if (!HostValues(L"driver_circular_move")
           .point(L"the end point", end_in)
           .point(L"the centre", centre_in)
           .point(L"the start point", start)
           .tip(tip)
           .value(L"the speed", speed)
           .percent_divisor(speeds_as_percent(), settings().MaxSpeed)
           .accept())
    return;
  if (axes != nullptr) axes->SetPoint(drv().host.machine_interface, end);

  open_move_block();
  set_move_speed(speeds_as_percent() ? speed / settings().MaxSpeed * 100.0
                                     : to_machine_units(speed));

  debug.Printf(L"CMM=%s circular start prog = %lf,%lf,%lf end = %lf,%lf,%lf l\n", cmm_name(),
               start.x, start.y, start.z, end.x, end.y, end.z);
  debug.Printf(L"CMM=%s circular start radius = %lf, end = %lf l\n", cmm_name(),
               (start - centre).Length(), (end - centre).Length());

  CPoint3 m_start, m_centre, m_end;
  host_to_machine_position(start, m_start);
  host_to_machine_position(centre, m_centre);
  host_to_machine_position(end, m_end);
  SubTipOffset(m_start, tip);
  SubTipOffset(m_centre, tip);
  SubTipOffset(m_end, tip);
  debug.Printf(L"CMM=%s circular start machine = %lf,%lf,%lf end = %lf,%lf,%lf l\n", cmm_name(),
               m_start.x, m_start.y, m_start.z, m_end.x, m_end.y, m_end.z);

  std::wstring line = L"PositionOnSphere(C";
  append_coordinates(m_centre, line, true);
  line += L" P";
  append_coordinates(m_end, line, true);
  line += L" R ";
  line += large_arc != 0 ? L"1" : L"0";
  line += L")\r\n";

  debug.Printf(L"CMM=%s *** driver_circular_move adding callback = %x \n", cmm_name(),
               trace_pointer(request));
  begin_pending(request, tip, OperationState::kMoving,
                L" driver_circular_move- sending PositionOnCylinder, CS answer ignored but "
                L"MoveCirDone sync used");
  // The controller answers the arc line with a ready line only; the arc's
  // end is confirmed by the synchronisation reply that follows it.
  AddStringList(line, 1);
  AddStringList(platform::wformat(L"SY%s\r\n", L"MovesCirDone"), 1);
}

}  // namespace motion
