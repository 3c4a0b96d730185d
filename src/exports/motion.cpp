// The motion exports: moves, arcs, touch points, the rotary table, manual
// mode and scans, stop and position.
#include "drova/exports.h"
#include "exports/export_guard.h"
#include "motion/motion_requests.h"

extern "C" {

// Gives the host its C entry points for motion. Each export hands its arguments to a motion
// function inside guard_export, which traces an exception under the export's name and keeps it
// from reaching the host. The exports without a result return normally even then, so the call
// itself does not tell the host that the request failed.
DROVA_API void DROVA_CDECL driver_move_absolute(CVLTinterface* request, double* target,
                                                CVLTtip_data* tip, double speed) {
  // Capturing by reference is sound because guard_export runs the body before it returns, while
  // the parameters still exist.
  guard_export(L"driver_move_absolute",
               [&] { motion::move_absolute(request, target, tip, speed); });
}

DROVA_API void DROVA_CDECL driver_move_relative(CVLTinterface* request, double* delta,
                                                CVLTtip_data* tip, double speed) {
  guard_export(L"driver_move_relative", [&] { motion::move_relative(request, delta, tip, speed); });
}

DROVA_API void DROVA_CDECL driver_circular_move(CVLTinterface* request, double* end, double* centre,
                                                int large_arc, CVLTtip_data* tip, double speed) {
  guard_export(L"driver_circular_move",
               [&] { motion::circular_move(request, end, centre, large_arc, tip, speed); });
}

DROVA_API void DROVA_CDECL driver_measure_point(CVLTinterface* request, double* target,
                                                double* vector, CVLTtip_data* tip, double speed,
                                                double touch_speed, double prehit, double retract,
                                                double check) {
  // Five doubles follow the tip, and the compiler accepts them in any order, so a change to either
  // signature must keep both lists in step.
  guard_export(L"driver_measure_point", [&] {
    motion::measure_point(request, target, vector, tip, speed, touch_speed, prehit, retract, check);
  });
}

DROVA_API void DROVA_CDECL driver_move_rotab(CVLTinterface* request, double angle, int direction,
                                             CVLTtip_data* tip, double speed) {
  guard_export(L"driver_move_rotab",
               [&] { motion::move_rotab(request, angle, direction, tip, speed); });
}

DROVA_API void DROVA_CDECL driver_go_manual(CVLTinterface* request) {
  guard_export(L"driver_go_manual", [&] { motion::go_manual(request); });
}

DROVA_API int DROVA_CDECL driver_in_manual() {
  // The 0 is the answer after an exception, the same as a normal 0 to the host. It also fixes the
  // template's result type as int, to which the body's value is converted.
  return guard_export(L"driver_in_manual", 0, [] { return motion::in_manual(); });
}

// The two unnamed arrays keep the host's signature; their contents are never read here, and only
// the request and the tip are passed on.
DROVA_API void DROVA_CDECL driver_manual_hit(CVLTinterface* request, double*, double*,
                                             CVLTtip_data* tip) {
  guard_export(L"driver_manual_hit", [&] { motion::manual_hit(request, tip); });
}

DROVA_API void DROVA_CDECL driver_begin_manual_scan(CVLTinterface* request, double*, double*,
                                                    CVLTtip_data* tip) {
  // As with the manual hit, the host's two arrays are dropped at this point.
  guard_export(L"driver_begin_manual_scan", [&] { motion::begin_manual_scan(request, tip); });
}

DROVA_API void DROVA_CDECL driver_end_manual_scan() {
  guard_export(L"driver_end_manual_scan", [] { motion::end_manual_scan(); });
}

DROVA_API void DROVA_CDECL driver_begin_dcc_scan(CVLTinterface* request, CVLTtip_data* tip) {
  guard_export(L"driver_begin_dcc_scan", [&] { motion::begin_dcc_scan(request, tip); });
}

DROVA_API void DROVA_CDECL driver_stop_probe() {
  guard_export(L"driver_stop_probe", [] { motion::stop_probe(); });
}

DROVA_API void DROVA_CDECL driver_read_position(CVLTinterface* request, CVLTtip_data* tip) {
  guard_export(L"driver_read_position", [&] { motion::read_position(request, tip); });
}

}  // extern "C"
