// Fuzz target: the wide formatter (platform/wformat.h) against the C
// library's swprintf, for the conversions where both must agree: one
// integer or floating-point conversion with any flags, width and precision
// ("%-+ #0" flags, widths and precisions up to 40, the length modifiers the
// driver uses), between literal text and "%%". Strings and characters are
// left out: there the formatter gives Windows meaning on purpose. Checked:
// the same characters, and never more than fit when formatting into a
// bounded buffer (wformat_buf cuts and terminates).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "fuzz_check.h"
#include "platform/wformat.h"

namespace {

std::string narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t pos = 0;
  auto byte = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
  std::wstring format;
  // Literal text first (printable ASCII; '%' only as "%%").
  for (unsigned n = byte() % 8; n > 0; --n) {
    const char c = static_cast<char>(0x20 + byte() % 0x5F);
    format += c == '%' ? std::wstring(L"%%") : std::wstring(1, static_cast<wchar_t>(c));
  }
  format += L'%';
  const uint8_t flags = byte();
  const char* const flag_chars = "-+ #0";
  for (int i = 0; i < 5; ++i)
    if (flags & (1u << i)) format += static_cast<wchar_t>(flag_chars[i]);
  const uint8_t width = byte();
  if (width < 200) format += std::to_wstring(width % 41);
  const uint8_t precision = byte();
  if (precision < 200) format += L"." + std::to_wstring(precision % 41);
  static const wchar_t* const conversions[] = {L"d",  L"i",  L"u", L"x",  L"X", L"o", L"ld", L"lu",
                                               L"lx", L"hd", L"f", L"lf", L"e", L"E", L"g",  L"G"};
  const unsigned which = byte() % 16;
  format += conversions[which];
  format += L" end";
  const bool floating = which >= 10;

  wchar_t expected[1024];
  std::wstring got;
  int n = 0;
  if (floating) {
    double v = 0;
    uint8_t raw[sizeof v] = {};
    for (uint8_t& b : raw) b = byte();
    std::memcpy(&v, raw, sizeof v);
    // The widest fixed text of a double is 309 digits; keep the reference
    // buffer ample for any width and precision.
    n = std::swprintf(expected, 1024, format.c_str(), v);
    got = platform::wformat(format.c_str(), v);
    wchar_t small[16];
    const int cut = platform::wformat_buf(small, sizeof small / sizeof small[0], format.c_str(), v);
    FUZZ_CHECK(cut >= 0 && cut < 16 && small[cut] == 0, "bounded format wrote %d", cut);
  } else {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v = static_cast<int32_t>((static_cast<uint32_t>(v) << 8) | byte());
    if (which == 9) {
      n = std::swprintf(expected, 1024, format.c_str(), static_cast<int>(static_cast<short>(v)));
      got = platform::wformat(format.c_str(), static_cast<int>(static_cast<short>(v)));
    } else if (which >= 6) {
      n = std::swprintf(expected, 1024, format.c_str(), static_cast<long>(v));
      got = platform::wformat(format.c_str(), static_cast<long>(v));
    } else {
      n = std::swprintf(expected, 1024, format.c_str(), static_cast<int>(v));
      got = platform::wformat(format.c_str(), static_cast<int>(v));
    }
  }
  if (n < 0) return 0;  // the reference could not format it either
  FUZZ_CHECK(got == std::wstring(expected, static_cast<size_t>(n)),
             "format \"%s\": \"%s\" vs \"%s\"", narrow(format).c_str(), narrow(got).c_str(),
             narrow(expected).c_str());
  return 0;
}
