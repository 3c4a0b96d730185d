// The rotary table: driver_move_rotab sends nothing to the controller; it
// traces the request and completes it at once so that part programs with
// rotary-table steps run through.
#include "diag/terminal.h"
#include "link/current_request.h"
#include "motion/motion_requests.h"
#include "requests/entry_trace.h"
#include "state/driver_state.h"

namespace motion {

void move_rotab(CVLTinterface* request, double angle, int direction, CVLTtip_data* tip,
                double speed) {
  refresh_part_program();
  trace_tip_entry(L"driver_move_rotab", request, tip);
  debug.Printf(L"CMM=%s move rotab angle=%lf direction=%d speed=%lf\n", cmm_name(), angle,
               direction, speed);
  if (request != nullptr) complete_bare(request);
}

}  // namespace motion
