// The entry trace line of the request exports (see entry_trace.h).
#include "requests/entry_trace.h"

#include <cstdint>

#include "diag/terminal.h"
#include "diag/trace_pointer.h"
#include "state/driver_state.h"

void trace_entry(const wchar_t* export_name, const void* request, const wchar_t* tip_id) {
  // The export's name is an argument, never part of the format: a '%' in it
  // is shown as it is.
  debug.Printf(L"CMM=%s %s call_back=%x,call_back_count=%d,strlist_count=%d tip=%s\n", cmm_name(),
               export_name != nullptr ? export_name : L"", trace_pointer(request),
               drv().requests.call_back_count, static_cast<int>(drv().link.strlist.size()),
               tip_id != nullptr ? tip_id : L"NONE");
}

void trace_tip_entry(const wchar_t* export_name, const void* request, CVLTtip_data* tip) {
  if (!debug.any_output_active()) return;  // the tip's identifier would go nowhere
  trace_entry(export_name, request, tip_identifier(tip).c_str());
}

std::wstring tip_identifier(CVLTtip_data* tip) {
  if (tip == nullptr) return L"NONE";
  return tip->get_id(0);
}
