// Date and time texts.
#pragma once

#include <string>

namespace platform {

// Today's date in the user's short-date format (tip stamps).
std::wstring short_date_text();
// The present time in the user's time format, without user overrides.
std::wstring time_text();
// The local time as "%H:%M:%S %A, %B %d, %Y\n" (the trace file header); empty
// when the time cannot be converted.
std::wstring trace_header_time_text();

}  // namespace platform
