// The wide printf-style formatter with Windows meaning on every target.
//
// The format is read here, one conversion at a time: strings and characters
// are produced by this code (%s / %c / %ls / %lc / %ws / %wc wide; %hs / %hc /
// %S / %C narrow, widened through the ANSI code page), numbers are formatted
// by the C library's narrow snprintf with a normalised single-conversion
// format, except plain fixed notation of a double (%f / %lf with at most a
// width and a precision), the form of every coordinate on a command line:
// std::to_chars writes the same correctly rounded digits as printf in the
// "C" locale at a fraction of the C library's cost, and the same on every
// target. No runtime's own reading of a wide %s is ever relied upon, so the
// glibc and mingw-w64 behaviours cannot differ.
//
// %n is refused: its pointer argument is consumed and nothing is stored.
// An unknown conversion is copied to the output as written.
#include "platform/wformat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

// Appends to the caller's buffer (wformat_v) or to a string of its own
// (wformat), keeping at most `limit` characters. Formatting into the
// caller's buffer allocates nothing; the string is reserved once for the
// usual line.
class Output {
 public:
  Output(wchar_t* buf, std::size_t limit) : buf_(buf), limit_(limit) {}
  explicit Output(std::size_t limit) : limit_(limit) { text_.reserve(kReservedChars); }
  void put(wchar_t c) {
    if (size_ >= limit_) return;
    if (buf_ != nullptr)
      buf_[size_] = c;
    else
      text_.push_back(c);
    ++size_;
  }
  void put(const wchar_t* s, std::size_t n) {
    const std::size_t room = limit_ - size_;
    if (n > room) n = room;
    if (buf_ != nullptr)
      std::wmemcpy(buf_ + size_, s, n);
    else
      text_.append(s, n);
    size_ += n;
  }
  void pad(std::size_t n) {
    for (std::size_t i = 0; i < n && size_ < limit_; ++i) put(L' ');
  }
  bool full() const { return size_ >= limit_; }
  std::size_t size() const { return size_; }
  std::wstring& text() { return text_; }

 private:
  static constexpr std::size_t kReservedChars = 96;
  wchar_t* buf_ = nullptr;
  std::size_t limit_;
  std::size_t size_ = 0;
  std::wstring text_;
};

enum class Size { kNone, kHH, kH, kL, kLL, kLongDouble, kJ, kZ, kT, kI32, kI64, kW };

struct Directive {
  std::string flags;
  int width = -1;
  int precision = -1;
  Size size = Size::kNone;
  bool left = false;
};

// Places `body` in a field of dir.width, honouring '-'.
void put_field(Output& out, const Directive& dir, const wchar_t* body, std::size_t n) {
  std::size_t width = dir.width > 0 ? static_cast<std::size_t>(dir.width) : 0;
  std::size_t fill = width > n ? width - n : 0;
  if (!dir.left) out.pad(fill);
  out.put(body, n);
  if (dir.left) out.pad(fill);
}

// Formats one numeric conversion with the narrow C library and appends it.
template <typename T>
void put_number(Output& out, const Directive& dir, const char* size_text, char conversion,
                T value) {
  std::string fmt = "%" + dir.flags;
  if (dir.width >= 0) fmt += std::to_string(dir.width);
  if (dir.precision >= 0) fmt += "." + std::to_string(dir.precision);
  fmt += size_text;
  fmt += conversion;
  // A number fits the local buffer unless its width or precision is huge.
  char local[128];
  int n = std::snprintf(local, sizeof local, fmt.c_str(), value);
  if (n <= 0) return;
  std::vector<char> large;
  const char* narrow = local;
  if (static_cast<std::size_t>(n) >= sizeof local) {
    large.resize(static_cast<std::size_t>(n) + 1);
    std::snprintf(large.data(), large.size(), fmt.c_str(), value);
    narrow = large.data();
  }
  for (int i = 0; i < n && !out.full(); ++i)
    out.put(static_cast<wchar_t>(static_cast<unsigned char>(narrow[i])));
}

// Plain fixed notation of a finite double; false leaves it to put_number.
bool put_fixed(Output& out, const Directive& dir, double value) {
  constexpr int kMaxFastPrecision = 40;
  if (!dir.flags.empty() || !std::isfinite(value) || dir.precision > kMaxFastPrecision)
    return false;
  // The largest double has 309 integral digits.
  char narrow[1 + 309 + 1 + kMaxFastPrecision];
  auto done = std::to_chars(narrow, narrow + sizeof narrow, value, std::chars_format::fixed,
                            dir.precision >= 0 ? dir.precision : 6);
  if (done.ec != std::errc()) return false;
  wchar_t wide[sizeof narrow];
  std::size_t n = static_cast<std::size_t>(done.ptr - narrow);
  for (std::size_t i = 0; i < n; ++i) wide[i] = static_cast<wchar_t>(narrow[i]);
  put_field(out, dir, wide, n);
  return true;
}

bool is_narrow(Size size, bool upper_case) {
  if (size == Size::kH) return true;
  if (size == Size::kL || size == Size::kW) return false;
  return upper_case;  // %S and %C are the narrow forms of a wide format
}

void format_into(Output& out, const wchar_t* format, va_list* args) {
  const wchar_t* p = format;
  while (*p && !out.full()) {
    if (*p != L'%') {
      out.put(*p++);
      continue;
    }
    const wchar_t* start = p++;
    if (*p == L'%') {
      out.put(L'%');
      ++p;
      continue;
    }
    Directive dir;
    while (*p == L'-' || *p == L'+' || *p == L' ' || *p == L'#' || *p == L'0') {
      if (*p == L'-') dir.left = true;
      dir.flags.push_back(static_cast<char>(*p++));
    }
    if (*p == L'*') {
      int w = va_arg(*args, int);
      if (w < 0) {
        dir.left = true;
        dir.flags.push_back('-');
        w = w == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -w;
      }
      dir.width = w;
      ++p;
    } else {
      while (*p >= L'0' && *p <= L'9') {
        int digit = *p++ - L'0';
        dir.width =
            dir.width < 0 ? digit : (dir.width > 99999 ? dir.width : dir.width * 10 + digit);
      }
    }
    if (*p == L'.') {
      ++p;
      dir.precision = 0;
      if (*p == L'*') {
        int prec = va_arg(*args, int);
        dir.precision = prec < 0 ? -1 : prec;
        ++p;
      } else {
        while (*p >= L'0' && *p <= L'9') {
          int digit = *p++ - L'0';
          dir.precision = dir.precision > 99999 ? dir.precision : dir.precision * 10 + digit;
        }
      }
    }
    switch (*p) {
      case L'h':
        ++p;
        dir.size = Size::kH;
        if (*p == L'h') {
          ++p;
          dir.size = Size::kHH;
        }
        break;
      case L'l':
        ++p;
        dir.size = Size::kL;
        if (*p == L'l') {
          ++p;
          dir.size = Size::kLL;
        }
        break;
      case L'L':
        ++p;
        dir.size = Size::kLongDouble;
        break;
      case L'j':
        ++p;
        dir.size = Size::kJ;
        break;
      case L'z':
        ++p;
        dir.size = Size::kZ;
        break;
      case L't':
        ++p;
        dir.size = Size::kT;
        break;
      case L'w':
        ++p;
        dir.size = Size::kW;
        break;
      case L'I':
        if (p[1] == L'6' && p[2] == L'4') {
          p += 3;
          dir.size = Size::kI64;
        } else if (p[1] == L'3' && p[2] == L'2') {
          p += 3;
          dir.size = Size::kI32;
        } else {
          ++p;
          dir.size = Size::kZ;
        }
        break;
      default:
        break;
    }
    wchar_t conv = *p;
    if (conv == 0) {  // the format ends inside a conversion: show it as written
      out.put(start, static_cast<std::size_t>(p - start));
      break;
    }
    ++p;
    switch (conv) {
      case L'd':
      case L'i': {
        long long v;
        switch (dir.size) {
          case Size::kHH:
            v = static_cast<signed char>(va_arg(*args, int));
            break;
          case Size::kH:
            v = static_cast<short>(va_arg(*args, int));
            break;
          case Size::kL:
            v = va_arg(*args, long);
            break;
          case Size::kLL:
          case Size::kI64:
            v = va_arg(*args, long long);
            break;
          case Size::kJ:
            v = static_cast<long long>(va_arg(*args, intmax_t));
            break;
          case Size::kZ:
          case Size::kT:
            v = static_cast<long long>(va_arg(*args, ptrdiff_t));
            break;
          default:
            v = va_arg(*args, int);
            break;
        }
        put_number(out, dir, "ll", 'd', v);
        break;
      }
      case L'o':
      case L'u':
      case L'x':
      case L'X': {
        unsigned long long v;
        switch (dir.size) {
          case Size::kHH:
            v = static_cast<unsigned char>(va_arg(*args, unsigned));
            break;
          case Size::kH:
            v = static_cast<unsigned short>(va_arg(*args, unsigned));
            break;
          case Size::kL:
            v = va_arg(*args, unsigned long);
            break;
          case Size::kLL:
          case Size::kI64:
            v = va_arg(*args, unsigned long long);
            break;
          case Size::kJ:
            v = static_cast<unsigned long long>(va_arg(*args, uintmax_t));
            break;
          case Size::kZ:
          case Size::kT:
            v = static_cast<unsigned long long>(va_arg(*args, size_t));
            break;
          default:
            v = va_arg(*args, unsigned);
            break;
        }
        put_number(out, dir, "ll", static_cast<char>(conv), v);
        break;
      }
      case L'f':
      case L'F':
      case L'e':
      case L'E':
      case L'g':
      case L'G':
      case L'a':
      case L'A':
        if (dir.size == Size::kLongDouble) {
          put_number(out, dir, "L", static_cast<char>(conv), va_arg(*args, long double));
        } else {
          double value = va_arg(*args, double);
          if ((conv != L'f' && conv != L'F') || !put_fixed(out, dir, value))
            put_number(out, dir, "", static_cast<char>(conv), value);
        }
        break;
      case L'p':
        put_number(out, dir, "", 'p', va_arg(*args, void*));
        break;
      case L'c':
      case L'C': {
        wchar_t c;
        if (is_narrow(dir.size, conv == L'C')) {
          std::string byte(1, static_cast<char>(va_arg(*args, int)));
          std::wstring wide = widen_ansi(byte);
          c = wide.empty() ? L'?' : wide[0];
        } else {
          c = static_cast<wchar_t>(va_arg(*args, int));  // wchar_t is promoted to int
        }
        put_field(out, dir, &c, 1);
        break;
      }
      case L's':
      case L'S': {
        if (is_narrow(dir.size, conv == L'S')) {
          const char* s = va_arg(*args, const char*);
          if (!s) s = "(null)";
          std::size_t n = 0;
          while (s[n] && (dir.precision < 0 || n < static_cast<std::size_t>(dir.precision))) ++n;
          std::wstring wide = widen_ansi(std::string(s, n));
          put_field(out, dir, wide.data(), wide.size());
        } else {
          const wchar_t* s = va_arg(*args, const wchar_t*);
          if (!s) s = L"(null)";
          std::size_t n = 0;  // never reads past the precision: the text may be unterminated
          while (s[n] && (dir.precision < 0 || n < static_cast<std::size_t>(dir.precision))) ++n;
          put_field(out, dir, s, n);
        }
        break;
      }
      case L'n':
        (void)va_arg(*args, void*);
        break;
      default:
        out.put(start, static_cast<std::size_t>(p - start));
        break;
    }
  }
}

}  // namespace

int wformat_v(wchar_t* buf, std::size_t capacity, const wchar_t* format, va_list args) {
  if (!format) {
    if (buf && capacity > 0) buf[0] = 0;
    return -1;
  }
  if (!buf || capacity == 0) return 0;
  va_list copy;
  va_copy(copy, args);
  Output out(buf, capacity - 1);
  format_into(out, format, &copy);
  va_end(copy);
  buf[out.size()] = 0;
  return static_cast<int>(out.size());
}

int wformat_buf(wchar_t* buf, std::size_t capacity, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = wformat_v(buf, capacity, format, args);
  va_end(args);
  return n;
}

std::wstring wformat_va(const wchar_t* format, va_list args) {
  if (!format) return std::wstring();
  va_list copy;
  va_copy(copy, args);
  Output out(std::numeric_limits<std::size_t>::max());
  format_into(out, format, &copy);
  va_end(copy);
  return std::move(out.text());
}

std::wstring wformat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = wformat_va(format, args);
  va_end(args);
  return text;
}

}  // namespace platform
