// The report-and-recover handler (see error_report.h).
#include "requests/error_report.h"

#include "diag/terminal.h"
#include "state/driver_state.h"
#include "state/layer_handlers_set.h"

void report_error(const std::wstring& text) {
  if (layer_handlers().report_error != nullptr) {
    layer_handlers().report_error(text);
    return;
  }
  // The text goes in as an argument, not as the format, so a '%' in it is printed as it stands.
  debug.Printf(L"CMM=%s no error reporter: %s\n", cmm_name(), text.c_str());
}
