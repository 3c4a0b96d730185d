// Narrowing and widening on POSIX. The "ANSI code page" here is Latin-1: a
// byte is the wide character of the same value, so every byte sequence
// round-trips through widen_ansi and narrow_ansi.
#include "platform/text.h"

namespace platform {

std::string narrow_low_bytes(const std::wstring& text) {
  std::string bytes(text.size(), '\0');
  narrow_low_bytes(text.data(), text.size(), bytes.data());
  return bytes;
}

void append_widened_ansi(std::wstring& text, const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
}

std::wstring widen_ansi(const std::string& bytes) {
  std::wstring text;
  append_widened_ansi(text, bytes.data(), bytes.size());
  return text;
}

void narrow_ansi(const wchar_t* text, std::size_t length, std::string& bytes) {
  bytes.resize(length);
  for (std::size_t i = 0; i < length; ++i) {
    unsigned long unit = static_cast<unsigned long>(text[i]);
    bytes[i] = unit <= 0xFFu ? static_cast<char>(unit) : '?';
  }
}

std::string narrow_ansi(const std::wstring& text) {
  std::string bytes;
  narrow_ansi(text.data(), text.size(), bytes);
  return bytes;
}

}  // namespace platform
