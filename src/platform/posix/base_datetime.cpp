// Date and time texts on POSIX. The short date and the time follow the
// user's locale (LC_TIME from the environment, read once); the trace header
// is always in the C locale so that it reads the same everywhere.
#include <clocale>
#include <ctime>
#include <exception>
#include <iomanip>
#include <locale>
#include <sstream>

#include "platform/datetime.h"
#include "platform/text.h"

namespace platform {
namespace {

bool local_now(std::tm& out) {
  std::time_t now = std::time(nullptr);
  return localtime_r(&now, &out) != nullptr;
}

// strftime in the user's locale, without touching the process's global
// locale (the host may rely on it). A wide stream converts the locale's
// multibyte month and day names itself.
std::wstring user_locale_text(const wchar_t* format) {
  std::tm tm{};
  if (!local_now(tm)) return std::wstring();
  // Building the locale loads every category from disk (milliseconds of
  // work): once per process, not once per tip-data line.
  static const std::locale user = [] {
    try {
      return std::locale("");
    } catch (const std::exception&) {
      return std::locale::classic();  // an unknown locale in the environment
    }
  }();
  std::wostringstream out;
  out.imbue(user);
  out << std::put_time(&tm, format);
  return out.str();
}

}  // namespace

std::wstring short_date_text() { return user_locale_text(L"%x"); }

std::wstring time_text() { return user_locale_text(L"%X"); }

std::wstring trace_header_time_text() {
  std::tm tm{};
  if (!local_now(tm)) return std::wstring();
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&tm, "%H:%M:%S %A, %B %d, %Y\n");
  return widen_ansi(out.str());
}

}  // namespace platform
