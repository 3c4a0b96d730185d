// Small text helpers shared by the parsers of controller replies and
// pseudo-commands. Each reads only what the text holds.
#pragma once

#include <cstdint>
#include <string>

// Without white space (iswspace) at both ends.
std::wstring trim_white(const std::wstring& text);
// Without blanks (' ') at both ends.
std::wstring trim_blanks(const std::wstring& text);
// The decimal number at the start of text: leading white space, an optional
// sign, then digits up to the first other character; 0 without digits.
// Values beyond 32 bits are held at the limit instead of overflowing.
int32_t leading_int32(const std::wstring& text);
