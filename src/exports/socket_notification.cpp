// The socket notification export: the host hands over received controller
// text and the socket's writable event. The link cuts the received text into
// lines (link/socket_io) and the reply handling takes them one at a time
// (replies/comm_notification); the export joins the two, since the link
// lies below the replies. A line handler may show a modal host message box
// whose loop delivers further notifications: each runs this same loop over
// the text not yet taken.
#include <cstdint>

#include "drova/exports.h"
#include "exports/export_guard.h"
#include "link/socket_io.h"
#include "replies/comm_notification.h"
#include "requests/entry_trace.h"
#include "state/driver_state.h"

namespace {

// The notification codes: received text, the socket is writable.
constexpr unsigned int kCodeReceived = 0;
constexpr unsigned int kCodeWritable = 0xFFFFFFFFu;

// 0 when received text was taken, 1 otherwise (no controller port, the
// writable event, an unknown code).
long handle_comm_notification(unsigned int code, long value) {
  refresh_part_program();
  trace_entry(L"HandleCommNotification", drv().requests.call_back, L"NONE");
  if (settings().TcpipPort == 0) return 1;
  if (code == kCodeReceived) {
    receive_text(reinterpret_cast<const char*>(static_cast<intptr_t>(value)));
    ReplyLines lines;
    while (const ReplyLine* line = lines.next()) replies::handle_reply_line(*line);
    return 0;
  }
  if (code == kCodeWritable)
    flush_pending_text(static_cast<HostSocket>(static_cast<uintptr_t>(value)));
  return 1;
}

}  // namespace

extern "C" {

DROVA_API long DROVA_CDECL HandleCommNotification(unsigned int code, long value) {
  // After an exception the host gets the result of a notification handled.
  const long on_exception = code == kCodeReceived ? 0 : 1;
  return guard_export(L"HandleCommNotification", on_exception,
                      [&] { return handle_comm_notification(code, value); });
}

}  // extern "C"
