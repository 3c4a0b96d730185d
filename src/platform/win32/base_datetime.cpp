// Date and time texts on Windows: the user's short date and time formats
// (the time without user overrides), 50-character buffers; the trace header
// through wcsftime in the C locale.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <ctime>
#include <cwchar>

#include "platform/datetime.h"

namespace platform {

std::wstring short_date_text() {
  wchar_t text[50] = {0};
  int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, text, 50);
  return n > 0 ? std::wstring(text) : std::wstring();
}

std::wstring time_text() {
  wchar_t text[50] = {0};
  int n = GetTimeFormatW(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, nullptr, nullptr, text, 50);
  return n > 0 ? std::wstring(text) : std::wstring();
}

std::wstring trace_header_time_text() {
  std::time_t now = std::time(nullptr);
  std::tm* local = std::localtime(&now);
  if (!local) return std::wstring();
  // The runtime starts in the C locale and the driver never changes it.
  wchar_t text[128] = {0};
  std::size_t n = std::wcsftime(text, 128, L"%H:%M:%S %A, %B %d, %Y\n", local);
  return n > 0 ? std::wstring(text, n) : std::wstring();
}

}  // namespace platform
