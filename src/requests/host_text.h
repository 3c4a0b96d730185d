// The host texts that name a request's outcome: a numbered host string used
// as a format with one text. Used by the reply handlers and the probe
// requests; it sits below both.
#pragma once

#include <string>

// A host string resource used as a format with one text argument (messages
// 3685, 1650 to 1652). When the host's text does not take exactly one text,
// the argument is appended after a blank instead of being formatted in.
std::wstring format_host_text(int string_id, const std::wstring& argument);
