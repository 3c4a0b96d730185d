// Socket notification entry and reply framing: received text is cut into
// lines at carriage returns, traced, cleaned and handed to dispatch_reply.
// The export itself is HandleCommNotification (src/exports/).
#pragma once

#include <string>

// The notification codes: received text, the socket is writable.
constexpr unsigned int kCodeReceived = 0;
constexpr unsigned int kCodeWritable = 0xFFFFFFFFu;

namespace replies {
// What HandleCommNotification runs: 0 when received text was taken, 1
// otherwise (no controller port, the writable event, an unknown code).
long handle_comm_notification(unsigned int code, long value);
}  // namespace replies

// The text as it is cleaned before dispatch: line feeds and carriage returns
// removed, backspaces applied.
std::wstring clean_reply_line(const std::wstring& line);
