// The host texts formatted with one argument.
#include "requests/host_text.h"

#include <cwchar>

#include "platform/resources.h"
#include "platform/wformat.h"
#include "state/driver_state.h"

namespace {

// How many conversions a printf-style text holds, and whether all of them
// take a text argument ("%%" is not a conversion).
bool takes_one_text(const std::wstring& format) {
  int conversions = 0;
  bool all_text = true;
  for (std::wstring::size_type i = 0; i < format.size(); ++i) {
    if (format[i] != L'%') continue;
    ++i;
    if (i < format.size() && format[i] == L'%') continue;
    while (i < format.size() && std::wcschr(L"-+ #0123456789.", format[i]) != nullptr) ++i;
    if (i >= format.size()) return false;
    ++conversions;
    if (format[i] != L's') all_text = false;
  }
  return conversions == 1 && all_text;
}

}  // namespace

std::wstring format_host_text(int string_id, const std::wstring& argument) {
  const std::wstring format = platform::load_host_string(string_id);
  // The host's text is used as a format only when it asks for exactly the
  // one text we have; anything else would read arguments that do not exist.
  if (takes_one_text(format)) return platform::wformat(format.c_str(), argument.c_str());
  if (format.empty()) return argument;
  return format + L" " + argument;
}
