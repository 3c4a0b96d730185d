// What a received reply line does (link/socket_io cuts the lines): a kept
// line goes to dispatch_reply, a line refused as too long is shown to the
// host like an unrecognised reply. The socket notification export,
// HandleCommNotification (src/exports/), hands over each line.
#pragma once

#include "link/socket_io.h"

namespace replies {
void handle_reply_line(const ReplyLine& line);
}  // namespace replies
