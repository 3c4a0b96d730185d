// One formatter for the system's own printf-style wide texts, with Windows
// meaning on every target: in a wide format, %s takes a wide string and %c a
// wide character (%hs / %hc narrow ones). glibc and mingw-w64 both read a
// wide %s as a narrow string, so formats are translated before use.
//
// Never pass traced data as a format: format "%s" with the data instead.
// Arguments follow C varargs rules: pass .c_str() for strings and cast
// pointers shown with %x to unsigned.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

// Formats into buf (capacity in wide characters, terminator included); the
// result is cut at capacity - 1 characters and always terminated. Returns the
// number of characters written (without the terminator), -1 for a null format.
// The text is written into buf as it is formatted: no argument may point into it.
int wformat_v(wchar_t* buf, std::size_t capacity, const wchar_t* format, va_list args);
int wformat_buf(wchar_t* buf, std::size_t capacity, const wchar_t* format, ...);
// Formats into a string (no length limit).
std::wstring wformat(const wchar_t* format, ...);
std::wstring wformat_va(const wchar_t* format, va_list args);

}  // namespace platform
