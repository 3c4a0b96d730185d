// The entry trace line of the request exports (see entry_trace.h).
#include "requests/entry_trace.h"

#include <cstdint>

#include "diag/terminal.h"
#include "diag/trace_pointer.h"
#include "state/driver_state.h"

namespace {

// A '%' in a name that becomes part of a format is doubled, so the name is
// always shown as it is.
std::wstring format_safe(const wchar_t* text) {
  std::wstring out;
  for (const wchar_t* p = text != nullptr ? text : L""; *p != L'\0'; ++p) {
    out += *p;
    if (*p == L'%') out += L'%';
  }
  return out;
}

}  // namespace

void trace_entry(const wchar_t* export_name, const void* request, const wchar_t* tip_id) {
  if (!debug.any_output_active()) return;  // the text would go nowhere
  const std::wstring format = L"CMM=%s " + format_safe(export_name) +
                              L" call_back=%x,call_back_count=%d,strlist_count=%d tip=%s\n";
  debug.Printf(format.c_str(), cmm_name(), trace_pointer(request), drv().requests.call_back_count,
               static_cast<int>(drv().link.strlist.size()), tip_id != nullptr ? tip_id : L"NONE");
}

std::wstring tip_identifier(CVLTtip_data* tip) {
  if (tip == nullptr) return L"NONE";
  return tip->get_id(0);
}
