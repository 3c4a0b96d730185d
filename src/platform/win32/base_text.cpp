// Narrowing and widening on Windows: the system's ANSI code page (CP_ACP).
// Narrowing uses no best-fit mapping: a character the code page lacks
// becomes '?', never a look-alike letter.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/text.h"

namespace platform {

std::string narrow_low_bytes(const std::wstring& text) {
  std::string bytes(text.size(), '\0');
  narrow_low_bytes(text.data(), text.size(), &bytes[0]);
  return bytes;
}

void append_widened_ansi(std::wstring& text, const char* bytes, std::size_t length) {
  if (length == 0) return;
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

std::string narrow_ansi(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0, "?", nullptr);
  if (n <= 0) return std::string();
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                      &bytes[0], n, "?", nullptr);
  return bytes;
}

}  // namespace platform
