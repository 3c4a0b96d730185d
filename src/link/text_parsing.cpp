// Small text helpers shared by the reply and pseudo-command parsers.
#include "link/text_parsing.h"

#include <cwctype>

// Narrows a half-open range from both ends, so text of white space alone gives an empty string.
std::wstring trim_white(const std::wstring& text) {
  std::wstring::size_type b = 0, e = text.size();
  while (b < e && std::iswspace(text[b])) ++b;
  while (e > b && std::iswspace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::wstring trim_blanks(const std::wstring& text) {
  const std::size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::wstring();
  const std::size_t last = text.find_last_not_of(L' ');
  return text.substr(first, last - first + 1);
}

int32_t leading_int32(const std::wstring& text) {
  std::wstring::size_type i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    negative = text[i] == L'-';
    ++i;
  }
  // The negative limit is one larger, 2147483648, so that INT32_MIN itself can be read exactly.
  const long long limit = negative ? -static_cast<long long>(INT32_MIN) : INT32_MAX;
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // Held at every digit, not once at the end, so the next multiplication by ten cannot overflow
    // long long however many digits follow: "99999999999" stays at 2147483647.
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}
