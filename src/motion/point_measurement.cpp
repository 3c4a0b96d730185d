// Point measurement: driver_measure_point queues, at once, a positioning move
// to the prehit point, the probing command "MM" towards the surface and a
// move back to the retract point. Only the "MM" record carries the host
// request; the two moves are anonymous records that the dispatcher consumes
// in order, so the request is completed by the "MM" answer.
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

void measure_point(CVLTinterface* request, double* target_in, double* vector_in, CVLTtip_data* tip,
                   double speed, double touch_speed, double prehit, double retract, double check) {
  refresh_part_program();
  trace_tip_entry(L"driver_measure_point", request, tip);
  const CPoint3 target(target_in);
  const CPoint3 vector(vector_in);
  debug.Printf(
      L"CMM=%s meas vals=%lf,%lf,%lf,%lf,%lf,%lf speed=%lf touchspeed=%lf prehit=%lf "
      L"retract=%lf check=%lf\n",
      cmm_name(), target.x, target.y, target.z, vector.x, vector.y, vector.z, speed, touch_speed,
      prehit, retract, check);
  if (motion_refused(L"driver_measure_point")) return;

  const double r = tip != nullptr ? tip->get_diam() * 0.5 : 0.0;
  CPoint3 prehit_point = target + vector * (r + prehit);
  CPoint3 contact = target + vector * r;
  CPoint3 retract_point = target + vector * (r + retract);
  if (!HostValues(L"driver_measure_point")
           .point(L"the target", target_in)
           .point(L"the direction", vector_in)
           .tip(tip)
           .value(L"the speed", speed)
           .value(L"the touch speed", touch_speed)
           .value(L"the prehit distance", prehit)
           .value(L"the retract distance", retract)
           .value(L"the search distance", check)
           .point(L"the prehit point", prehit_point)
           .point(L"the retract point", retract_point)
           .percent_divisor(speeds_as_percent(), settings().MaxSpeed)
           .accept())
    return;

  const double d = to_machine_units(check != 0.0 ? check : 3.0 * prehit);
  if (d != drv().motion.last_search_distance) {
    drv().motion.last_search_distance = d;
    AddStringList(platform::wformat(L"SS%lf\r\n", d), 1);
  }

  double v = speeds_as_percent() ? touch_speed / settings().MaxSpeed * 100.0
                                 : to_machine_units(touch_speed);
  // As for the move speed, a touch speed written as zero is zero.
  if (v > 100.0)
    v = 100.0;
  else if (value_as_written(v) <= 0.0)
    v = 2.0;
  if (v != drv().motion.last_touch_speed) {
    drv().motion.last_touch_speed = v;
    AddStringList(platform::wformat(L"PS%lf\r\n", v), 1);
  }

  debug.Printf(L"CMM=%s *** driver_measure_point calling moveabs prehit \n", cmm_name());
  move_absolute(nullptr, prehit_point.data(), tip, speed);

  SubTipOffset(contact, tip);
  CPoint3 m;
  host_to_machine_position(contact, m);
  debug.Printf(L"CMM=%s *** driver_measure_point adding own callback %x\n", cmm_name(),
               trace_pointer(request));
  AddPending(request, tip, L" driver_Measure_point- sending MM probe command, 'MMxx' as answer");
  AddStringList(platform::wformat(L"MMX%lfY%lfZ%lf\r\n", m.x, m.y, m.z), 1);

  debug.Printf(L"CMM=%s *** driver_measure_point calling moveabs retract \n", cmm_name());
  move_absolute(nullptr, retract_point.data(), tip, speed);

  // The moves before and after took call_back; the hit's request is the one served.
  begin_request(request, OperationState::kMoving);
}

}  // namespace motion
