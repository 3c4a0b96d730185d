// Each received reply line in turn (comm_notification.h). Nothing of a
// refused line is parsed: its start is shown, as an unrecognised reply is,
// with its length.
#include "replies/comm_notification.h"

#include <string>

#include "replies/reply_dispatcher.h"

namespace replies {

void handle_reply_line(const ReplyLine& line) {
  if (line.refused_length == 0) {
    dispatch_reply(line.cleaned, line.raw);
    return;
  }
  unrecognised_reply(line.cleaned + L"... (" + std::to_wstring(line.refused_length) +
                     L" characters, refused)");
}

}  // namespace replies
