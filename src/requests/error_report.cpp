// The report-and-recover handler (see error_report.h).
#include "requests/error_report.h"

#include "diag/terminal.h"
#include "state/driver_state.h"

namespace {

void (*reporter)(const std::wstring& text) = nullptr;

}  // namespace

void set_error_reporter(void (*report)(const std::wstring& text)) { reporter = report; }

void report_error(const std::wstring& text) {
  if (reporter != nullptr) {
    reporter(text);
    return;
  }
  debug.Printf(L"CMM=%s no error reporter: %s\n", cmm_name(), text.c_str());
}
