// The socket notification export: the host hands over received controller
// text and the socket's writable event.
#include "drova/exports.h"
#include "exports/export_guard.h"
#include "replies/comm_notification.h"

extern "C" {

DROVA_API long DROVA_CDECL HandleCommNotification(unsigned int code, long value) {
  // After an exception the host gets the result of a notification handled.
  const long on_exception = code == kCodeReceived ? 0 : 1;
  return guard_export(L"HandleCommNotification", on_exception,
                      [&] { return replies::handle_comm_notification(code, value); });
}

}  // extern "C"
