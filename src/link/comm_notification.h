// Socket notification entry and reply framing: received text is cut into
// lines at carriage returns, traced, cleaned and handed to dispatch_reply.
// The export itself is HandleCommNotification (include/drova/exports.h).
#pragma once

#include <string>

// The text as it is cleaned before dispatch: line feeds and carriage returns
// removed, backspaces applied.
std::wstring clean_reply_line(const std::wstring& line);
