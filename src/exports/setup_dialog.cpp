// The setup dialog export: the setup sheet, shown modally.
#include "drova/exports.h"
#include "exports/export_guard.h"
#include "setup/setup_pages.h"

extern "C" {

DROVA_API void DROVA_CDECL driver_cmm_setup_dialog(void* /*application*/) {
  guard_export(L"driver_cmm_setup_dialog", [] { setup::run_setup_dialog(); });
}

}  // extern "C"
