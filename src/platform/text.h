// 8-bit narrowing and widening through the system's ANSI code page. The
// controller's lines are ASCII; a wide unit becomes a byte by keeping its low
// 8 bits (narrow_low_bytes), bytes become wide text through the code page
// (widen_ansi). And the one prefix test of the driver's texts
// (begins_with), here at the bottom so that every layer may use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::string narrow_low_bytes(const std::wstring& text);
// The same into a buffer of at least `length` bytes, without allocating.
inline void narrow_low_bytes(const wchar_t* text, std::size_t length, char* bytes) {
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<char>(static_cast<unsigned long>(text[i]) & 0xFFu);
}
std::wstring widen_ansi(const std::string& bytes);
// Appends the widened bytes to text (no allocation when text has room).
void append_widened_ansi(std::wstring& text, const char* bytes, std::size_t length);
// For files: wide text to the ANSI code page (characters outside it become
// '?').
std::string narrow_ansi(const std::wstring& text);
// The same into `bytes`, which keeps its room for the next text.
void narrow_ansi(const wchar_t* text, std::size_t length, std::string& bytes);

// True when text starts with key (an empty key starts every text).
inline bool begins_with(std::wstring_view text, std::wstring_view key) {
  return text.substr(0, key.size()) == key;
}

}  // namespace platform
