// The pending-operation list (call_back_list, oldest first) and the move-tag
// array (move_tags). Every change of the list is traced when ExtDebug bit 0
// is set; reasons and machine names are written verbatim, never as a format.
#include "link/pending_operations.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "diag/terminal.h"
#include "diag/trace_pointer.h"
#include "platform/wformat.h"
#include "state/driver.h"

namespace {

// The list trace is built only when it is asked for and goes somewhere.
bool tracing() { return (settings().ExtDebug & 1) != 0 && debug.any_output_active(); }

void write_trace(const std::wstring& head, const wchar_t* reason) {
  std::wstring text = head;
  if (reason != nullptr) text += reason;
  text += L"\n\r";
  debug.WriteText(text.c_str());
}

}  // namespace

void AddPending(CVLTinterface* interf, CVLTtip_data* tip, const wchar_t* reason) {
  drv().requests.call_back_list.push_back({interf, tip});
  drv().requests.call_back_count = static_cast<int>(drv().requests.call_back_list.size());
  if (!tracing()) return;
  write_trace(
      platform::wformat(L"CMM=%s >>----- Added: interf=0x%lx pTip=0x%lx cnt=%ld ", cmm_name(),
                        trace_pointer<unsigned long>(interf), trace_pointer<unsigned long>(tip),
                        static_cast<long>(drv().requests.call_back_count)),
      reason);
}

Ccall_back TakePending(const wchar_t* reason) {
  int before = static_cast<int>(drv().requests.call_back_list.size());
  // Callers test call_back_count first; an empty list gives an empty record
  // rather than reading a list that holds nothing.
  Ccall_back taken;
  if (!drv().requests.call_back_list.empty()) {
    taken = drv().requests.call_back_list.front();
    drv().requests.call_back_list.pop_front();
  }
  drv().requests.call_back_count = static_cast<int>(drv().requests.call_back_list.size());
  if (tracing()) {
    write_trace(
        platform::wformat(L"CMM=%s ----->> Removed: interf=0x%x pTip=0x%x cnt=%ld  Removed:",
                          cmm_name(), trace_pointer(taken.interf), trace_pointer(taken.pTip),
                          static_cast<long>(before)),
        reason);
  }
  return taken;
}

void ClearPending(const wchar_t* reason) {
  drv().requests.call_back_list.clear();
  drv().requests.call_back_count = 0;
  if (!tracing()) return;
  write_trace(platform::wformat(L"CMM=%s ----- Callback list cleared :", cmm_name()), reason);
}

void ClearMoveTags() { drv().requests.move_tags.clear(); }

void AddMoveTag(int tag) { drv().requests.move_tags.push_back(tag); }

bool RemoveMoveTag(int tag) {
  auto it = std::find(drv().requests.move_tags.begin(), drv().requests.move_tags.end(), tag);
  if (it == drv().requests.move_tags.end()) return false;
  drv().requests.move_tags.erase(it);
  return true;
}
