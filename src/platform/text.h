// 8-bit narrowing and widening through the system's ANSI code page. The
// controller's lines are ASCII; a wide unit becomes a byte by keeping its low
// 8 bits (narrow_low_bytes), bytes become wide text through the code page
// (widen_ansi).
#pragma once

#include <string>

namespace platform {

std::string narrow_low_bytes(const std::wstring& text);
std::wstring widen_ansi(const std::string& bytes);
// For files: wide text to the ANSI code page (characters outside it become
// '?').
std::string narrow_ansi(const std::wstring& text);

}  // namespace platform
