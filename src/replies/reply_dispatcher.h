// Recognition of every controller reply line and its effect.
#pragma once

#include <string>

#include "veltra/host.h"

// Called once per cleaned line. raw_line is the line as received (before
// cleaning), used only for the unrecognised-reply message.
void dispatch_reply(const std::wstring& line, const std::wstring& raw_line);
