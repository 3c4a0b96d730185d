// The axis mapping export: which controller axis carries each host axis.
#include "drova/exports.h"
#include "exports/export_guard.h"
#include "requests/conversions.h"

extern "C" {

DROVA_API void DROVA_CDECL GetAxisPointMapping(int32_t* mapping) {
  guard_export(L"GetAxisPointMapping", [&] { axis_point_mapping(mapping); });
}

}  // extern "C"
