// The probe and head exports: head moves and readings, tool change and
// notice, probe calibration.
#include "drova/exports.h"
#include "exports/export_guard.h"
#include "motion/motion_requests.h"
#include "probe/active_probe.h"
#include "probe/calibration_data.h"

extern "C" {

DROVA_API void DROVA_CDECL driver_move_ph9(CVLTinterface* request, CVLTtip_data* tip) {
  guard_export(L"driver_move_ph9", [&] { motion::move_ph9(request, tip); });
}

DROVA_API void DROVA_CDECL driver_read_ph9(CVLTinterface* request) {
  guard_export(L"driver_read_ph9", [&] { motion::read_ph9(request); });
}

DROVA_API void DROVA_CDECL driver_change_tool(CVLTinterface* request, double*, double*, double*,
                                              int, double, double, CVLTtip_data* tip, double) {
  guard_export(L"driver_change_tool", [&] { probe::change_tool(request, tip); });
}

DROVA_API void DROVA_CDECL driver_notify_tool(CVLTinterface* request, const wchar_t* tool) {
  guard_export(L"driver_notify_tool", [&] { probe::notify_tool(request, tool); });
}

DROVA_API void DROVA_CDECL driver_calibrate_probe() {
  guard_export(L"driver_calibrate_probe", [] { probe::calibrate_probe(); });
  // Also when the calibration was stopped by an exception.
  probe::end_calibration();
}

}  // extern "C"
