// The request being served, the pending-operation list and the move tags
// (see current_request.h).
#include "link/current_request.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "diag/terminal.h"
#include "diag/trace_pointer.h"
#include "platform/wformat.h"
#include "state/driver_state.h"

namespace {

// Tags run from 600 to 698: the counter wraps after 99 of them.
constexpr int kFirstMoveTag = 600;
constexpr int kMoveTagCount = 99;

Driver::Requests& requests() { return drv().requests; }

// The list trace is built only when it is asked for and goes somewhere.
bool tracing() { return (settings().ExtDebug & 1) != 0 && debug.any_output_active(); }

void write_trace(const std::wstring& head, const wchar_t* reason) {
  std::wstring text = head;
  if (reason != nullptr) text += reason;
  text += L"\n\r";
  debug.WriteText(text.c_str());
}

// Each change to call_back_list in these functions is followed by this call, because
// call_back_count is a stored copy that readers test instead of the list.
void recount() { requests().call_back_count = static_cast<int>(requests().call_back_list.size()); }

}  // namespace

void complete_with(CVLTinterface* request, double* point, double* vector, double value,
                   double* angles) {
  request->complete(point, vector, value, angles, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kNoValue);
}

void complete_plain(CVLTinterface* request) {
  // Passes the driver's own head_angles and a value of 0.0, whereas complete_bare passes a null
  // pointer and kNoValue.
  complete_with(request, nullptr, nullptr, 0.0, drv().head.head_angles);
}

void complete_bare(CVLTinterface* request) {
  complete_with(request, nullptr, nullptr, kNoValue, nullptr);
}

void begin_request(CVLTinterface* request, OperationState state) {
  requests().call_back = request;
  requests().operation_state = state;
}

void begin_pending(CVLTinterface* request, CVLTtip_data* tip, OperationState state,
                   const wchar_t* reason) {
  // The request is now held twice, as call_back and as a list record. end_request clears only the
  // first; the record stays until it is taken or the list is cleared.
  begin_request(request, state);
  AddPending(request, tip, reason);
}

void set_operation_state(OperationState state) { requests().operation_state = state; }

CVLTinterface* end_request() {
  // Read before begin_request overwrites call_back with null.
  CVLTinterface* request = requests().call_back;
  begin_request(nullptr, OperationState::kIdle);
  return request;
}

// Null can also mean that the state matched but no call_back was set; the state has then still
// gone to idle.
CVLTinterface* finish_if(OperationState state) {
  return requests().operation_state == state ? end_request() : nullptr;
}

void AddPending(CVLTinterface* interf, CVLTtip_data* tip, const wchar_t* reason) {
  requests().call_back_list.push_back({interf, tip});
  recount();
  if (!tracing()) return;
  write_trace(
      platform::wformat(L"CMM=%s >>----- Added: interf=0x%lx pTip=0x%lx cnt=%ld ", cmm_name(),
                        trace_pointer<unsigned long>(interf), trace_pointer<unsigned long>(tip),
                        static_cast<long>(requests().call_back_count)),
      reason);
}

Ccall_back TakePending(const wchar_t* reason) {
  // The trace shows the count before the removal, while AddPending shows it after the addition:
  // adding a third record logs cnt=3, and taking one from those three logs cnt=3 again.
  int before = static_cast<int>(requests().call_back_list.size());
  Ccall_back taken;
  if (!requests().call_back_list.empty()) {
    taken = requests().call_back_list.front();
    requests().call_back_list.pop_front();
  }
  recount();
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
  // The dropped requests are not completed here, and call_back and operation_state keep their
  // values.
  requests().call_back_list.clear();
  recount();
  if (!tracing()) return;
  write_trace(platform::wformat(L"CMM=%s ----- Callback list cleared :", cmm_name()), reason);
}

void add_absorbing_record() {
  requests().call_back_list.push_back(Ccall_back{});
  recount();
}

Ccall_back complete_oldest(const wchar_t* reason, void (*announce)(const Ccall_back&)) {
  const Ccall_back taken = TakePending(reason);
  if (announce != nullptr) announce(taken);
  if (taken.interf != nullptr) {
    complete_plain(taken.interf);
    // Compared after the completion, so a different request that has become call_back by then is
    // kept. operation_state is not changed here.
    if (requests().call_back == taken.interf) requests().call_back = nullptr;
  }
  return taken;
}

Ccall_back take_oldest_ending_request(const wchar_t* reason) {
  const Ccall_back taken = TakePending(reason);
  // Ends whatever request is being served, even when the record taken holds another one or is
  // empty.
  end_request();
  return taken;
}

void ClearMoveTags() { requests().move_tags.clear(); }

void AddMoveTag(int tag) { requests().move_tags.push_back(tag); }

bool RemoveMoveTag(int tag) {
  // A tag can be listed twice once the counter has wrapped, so one call removes only the oldest
  // copy.
  auto it = std::find(requests().move_tags.begin(), requests().move_tags.end(), tag);
  if (it == requests().move_tags.end()) return false;
  requests().move_tags.erase(it);
  return true;
}

int new_move_tag() {
  // Tested before use: at 98 the call returns 98 and lists tag 698, leaving 99; the next call
  // resets to 0, returns 0 and lists 600.
  if (requests().move_tag_counter >= kMoveTagCount) requests().move_tag_counter = 0;
  const int n = requests().move_tag_counter++;
  AddMoveTag(kFirstMoveTag + n);
  // Returns n without the 600, while RemoveMoveTag expects the full tag.
  return n;
}
