// The trace line of an exception stopped at the boundary of an export or a
// timer procedure.
#include "exports/export_guard.h"

#include <string>

#include "diag/terminal.h"
#include "state/driver_state.h"

void trace_export_failure(const wchar_t* export_name, const char* what) {
  try {
    std::wstring text;
    for (const char* p = what; p != nullptr && *p != '\0'; ++p)
      text += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    debug.Printf(L"CMM=%s %s stopped by an exception: %s\n", cmm_name(), export_name, text.c_str());
  } catch (...) {
    // Nothing more can be reported.
  }
}
