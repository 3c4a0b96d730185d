// Narrowing and widening on Windows: the system's ANSI code page (CP_ACP).
// Narrowing uses no best-fit mapping: a character the code page lacks
// becomes '?', never a look-alike letter.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/text.h"

namespace platform {

// Each wide character yields exactly one byte, so the result gets its full size first and the
// pointer overload fills it in place.
std::string narrow_low_bytes(const std::wstring& text) {
  std::string bytes(text.size(), '\0');
  narrow_low_bytes(text.data(), text.size(), &bytes[0]);
  return bytes;
}

// Appends behind what text already holds. Empty input, or input the system reports no size for,
// leaves text as it was.
void append_widened_ansi(std::wstring& text, const char* bytes, std::size_t length) {
  if (length == 0) return;
  // A null buffer of size 0 asks only for the character count. With an explicit length, that count
  // includes no terminator.
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(length), nullptr, 0);
  if (n <= 0) return;
  const std::size_t at = text.size();
  text.resize(at + static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(length), &text[at], n);
}

std::wstring widen_ansi(const std::string& bytes) {
  std::wstring text;
  append_widened_ansi(text, bytes.data(), bytes.size());
  return text;
}

// The output is cleared first, so empty input or a failed size query leaves an empty string and
// not the caller's earlier content.
void narrow_ansi(const wchar_t* text, std::size_t length, std::string& bytes) {
  bytes.clear();
  if (length == 0) return;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, static_cast<int>(length),
                                    nullptr, 0, "?", nullptr);
  if (n <= 0) return;
  bytes.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, static_cast<int>(length), &bytes[0], n,
                      "?", nullptr);
}

std::string narrow_ansi(const std::wstring& text) {
  std::string bytes;
  narrow_ansi(text.data(), text.size(), bytes);
  return bytes;
}

}  // namespace platform
