// Recognition of every controller reply line and its effect.
#pragma once

#include <string>

#include "veltra/host.h"

// Called once per cleaned line. raw_line is the line as received (before
// cleaning), used only for the unrecognised-reply message.
void dispatch_reply(const std::wstring& line, const std::wstring& raw_line);

// The completion forms.
void complete_plain(CVLTinterface* request);
void complete_bare(CVLTinterface* request);

// A host string resource used as a format with one text argument (messages
// 3685, 1650 to 1652). When the host's text does not take exactly one text,
// the argument is appended after a blank instead of being formatted in.
std::wstring format_host_text(int string_id, const std::wstring& argument);
