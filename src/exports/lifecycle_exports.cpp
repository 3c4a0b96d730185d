// The lifecycle exports: initialise, close, version, settings entries, the
// readout and wait-end notices, the pacing summary.
#include "drova/exports.h"
#include "exports/export_guard.h"
#include "lifecycle/lifecycle.h"

extern "C" {

DROVA_API int DROVA_CDECL driver_initialize() {
  // The host gets its usual result also when the start-up failed.
  guard_export(L"driver_initialize", [] { lifecycle::initialize(); });
  return 0;
}

DROVA_API void DROVA_CDECL driver_close() {
  guard_export(L"driver_close", [] { lifecycle::close(); });
}

DROVA_API void DROVA_CDECL drova_pause_summary(DrovaPauseSummary* summary) {
  guard_export(L"drova_pause_summary", [&] { lifecycle::pause_summary(summary); });
}

DROVA_API const wchar_t* DROVA_CDECL driver_get_version() {
  return guard_export(L"driver_get_version", L"", [] { return lifecycle::version(); });
}

DROVA_API void DROVA_CDECL driver_add_entries() {
  guard_export(L"driver_add_entries", [] { lifecycle::add_entries(); });
}

DROVA_API void DROVA_CDECL driver_send_readouts(double*, double, double*) {
  guard_export(L"driver_send_readouts", [] { lifecycle::send_readouts(); });
}

DROVA_API void DROVA_CDECL driver_wait_end() {
  guard_export(L"driver_wait_end", [] { lifecycle::wait_end(); });
}

}  // extern "C"
