// The wide formatter: one table of (format with arguments, expected text),
// the same on every target, and the bound of the buffer form.
#include "platform/wformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using platform::wformat;
using platform::wformat_buf;

// The formatter has already run when a row is stored, so every call of a table is made before its
// first comparison.
struct Case {
  const char* what;
  std::wstring actual;
  const wchar_t* expected;
};

TEST(WFormat, ConversionsHaveWindowsMeaningOnEveryTarget) {
  const std::wstring wide_name = L"probe";
  // The string rows fix the argument widths: %s, %ls and %ws take wide text, %hs and %S narrow
  // text. %hd keeps the low 16 bits, so 70000 becomes 70000 - 65536 = 4464. In the row of mixed
  // arguments, one argument read with the wrong size would spoil those after it.
  const Case cases[] = {
      {"%s wide string", wformat(L"[%s]", L"abc"), L"[abc]"},
      {"%s from std::wstring", wformat(L"CMM=%s x", wide_name.c_str()), L"CMM=probe x"},
      {"%s width and precision", wformat(L"[%5s|%-5s|%.2s]", L"ab", L"ab", L"abcdef"),
       L"[   ab|ab   |ab]"},
      {"%s null", wformat(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
      {"%ls and %ws wide", wformat(L"%ls-%ws", L"l", L"w"), L"l-w"},
      {"%hs and %S narrow", wformat(L"%hs-%S", "narrow", "upper"), L"narrow-upper"},
      {"%c wide char", wformat(L"%c%c", L'Z', L'\u00e9'), L"Z\u00e9"},
      {"%hc and %C narrow char", wformat(L"%hc%C", 'q', 'r'), L"qr"},
      {"%c width", wformat(L"[%3c]", L'x'), L"[  x]"},
      {"%d", wformat(L"%d %d", -42, 0), L"-42 0"},
      {"%02d", wformat(L"T6%02d %02d", 7, 123), L"T607 123"},
      {"%x", wformat(L"call_back=%x", 0xbeefu), L"call_back=beef"},
      {"%X and %#x", wformat(L"%X %#x", 0xabcu, 255u), L"ABC 0xff"},
      {"%lx", wformat(L"%lx", 0xdeadbeefUL), L"deadbeef"},
      {"%hd cuts to short", wformat(L"%hd %hd", 70000, -1), L"4464 -1"},
      {"%u", wformat(L"%u", 4294967295u), L"4294967295"},
      {"%lu", wformat(L"%lu", 4000000000UL), L"4000000000"},
      {"%lld and %I64d", wformat(L"%lld %I64d", -9000000000LL, 9000000000LL),
       L"-9000000000 9000000000"},
      {"%lf", wformat(L"%lf", 1.5), L"1.500000"},
      {"%f without l", wformat(L"%f", -9876.54), L"-9876.540000"},
      {"%12.8lf", wformat(L"[%12.8lf]", 3.14159265358979), L"[  3.14159265]"},
      {"%.10lf", wformat(L"%.10lf", 0.1), L"0.1000000000"},
      {"%4.1lf", wformat(L"[%4.1lf][%4.1lf]", 2.26, 123.45), L"[ 2.3][123.5]"},
      {"-0.0 keeps its sign", wformat(L"%lf", -0.0), L"-0.000000"},
      {"%e", wformat(L"%.2e", 12345.0), L"1.23e+04"},
      {"%+d and space flag", wformat(L"%+d|% d", 5, 5), L"+5| 5"},
      {"* width and precision", wformat(L"[%*d|%-*d|%.*lf]", 4, 7, 3, 8, 2, 1.005),
       L"[   7|8  |1.00]"},
      {"negative * width left-justifies", wformat(L"[%*d]", -3, 1), L"[1  ]"},
      {"%% and text with percent", wformat(L"100%% of %d%%", 5), L"100% of 5%"},
      {"mixed arguments stay in step",
       wformat(L"%s|%d|%lf|%c|%hs|%lu|%s", L"a", 1, 2.5, L'c', "n", 3UL, L"end"),
       L"a|1|2.500000|c|n|3|end"},
      {"unknown conversion shown as written", wformat(L"a%yb", 1), L"a%yb"},
      {"format ending in %", wformat(L"50%"), L"50%"},
  };
  // EXPECT instead of ASSERT lets the remaining rows report after one has failed.
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, std::wstring(c.expected)) << c.what;
  }
}

// Coordinates are formatted with fixed notation by the formatter's own fast
// path; its digits must be those of printf: correctly rounded (ties by the
// exact binary value), the sign of a negative that rounds to zero kept, and
// every width and precision the driver uses.
TEST(WFormat, FixedNotationHasTheDigitsOfPrintf) {
  // 2.675 is stored slightly below its decimal value and so gives 2.67, while 0.5, 1.5 and 0.25
  // are stored exactly and are real ties: they go to the even digits 0, 2 and 0.2. The same rule
  // turns 1.25 into +1.2 on the path with flags.
  const Case cases[] = {
      {"tie below by the binary value", wformat(L"%.2lf", 2.675), L"2.67"},
      {"exact tie goes to even", wformat(L"%.0lf|%.0lf|%.1lf", 0.5, 1.5, 0.25), L"0|2|0.2"},
      {"negative rounding to zero", wformat(L"%lf", -1e-9), L"-0.000000"},
      {"carry through every digit", wformat(L"%lf", 999.9999996), L"1000.000000"},
      {"smallest subnormal", wformat(L"%.3lf", 4.9406564584124654e-324), L"0.000"},
      {"width pads the fast path", wformat(L"[%10.3lf|%-9.1lf]", -3.14159, 2.0),
       L"[    -3.142|2.0      ]"},
      {"flags leave it to the C library", wformat(L"[%+.1lf|%08.2lf]", 1.25, -1.5),
       L"[+1.2|-0001.50]"},
      {"infinity and NaN", wformat(L"%lf %lf", HUGE_VAL, -HUGE_VAL), L"inf -inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, std::wstring(c.expected)) << c.what;
  }
  // The largest double has 309 digits before the point, so this fails if the integer part is held
  // in a 64-bit number or a short buffer.
  const std::wstring largest = wformat(L"%.0lf", 1.7976931348623157e308);
  EXPECT_EQ(largest.size(), 309u);
  EXPECT_EQ(largest.substr(0, 6), L"179769");

  // Values across the whole range of exponents, at every precision up to 17.
  uint64_t state = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < 20000; ++i) {
    // A xorshift generator with a fixed seed, so that each run tests the same values. The state
    // must not start at zero, because zero would stay zero for ever.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    double value;
    uint64_t bits = state;
    // Copies the bit pattern into the double. A pointer cast would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    // NaN, infinities and huge values are replaced by a 53-bit integer, which a double holds
    // exactly, scaled by 2^-40 to 2^19. The result stays below 2^72, about 4.7e21, and has varied
    // digits on both sides of the point.
    if (!std::isfinite(value) || std::fabs(value) > 1e30)
      value = std::ldexp(static_cast<double>(state >> 11), -40 + i % 60);
    int precision = i % 18;
    // Ample room: a value up to 1e30 needs at most a sign, 31 digits, the point, 17 decimals and
    // the terminator, 51 characters in all.
    char expected[400];
    // The C library's narrow printf is the reference. Its output here is plain ASCII, so it can be
    // widened character by character below.
    std::snprintf(expected, sizeof expected, "%.*f", precision, value);
    std::wstring actual = wformat(L"%.*lf", precision, value);
    // Stops at the first mismatch instead of reporting thousands, and prints the bits from which
    // the raw pattern can be rebuilt.
    ASSERT_EQ(actual, std::wstring(expected, expected + std::strlen(expected)))
        << "value bits " << bits;
  }
}

TEST(WFormat, BufferFormIsCutAtCapacityAndNeverOverruns) {
  struct Bound {
    // Counts the terminator too: capacity 8 leaves room for seven characters, and capacity 1 for
    // none.
    std::size_t capacity;
    const wchar_t* expected;
  };
  const Bound bounds[] = {
      {1, L""}, {2, L"a"}, {8, L"abcdefg"}, {11, L"abcdefghij"}, {40, L"abcdefghij"}};
  for (const Bound& b : bounds) {
    // Four extra cells behind the stated capacity serve as guards. The formatter is told
    // b.capacity, not the size of the vector, so a write past the limit shows as a changed '#' and
    // stays inside allocated memory.
    std::vector<wchar_t> buf(b.capacity + 4, L'#');
    int n = wformat_buf(buf.data(), b.capacity, L"%s", L"abcdefghij");
    // The result is the number of characters stored, not the full length that snprintf would
    // report: 7 for capacity 8, although the text has 10.
    EXPECT_EQ(n, static_cast<int>(std::wcslen(b.expected))) << b.capacity;
    EXPECT_EQ(std::wstring(buf.data()), b.expected) << b.capacity;
    for (std::size_t i = b.capacity; i < buf.size(); ++i)
      EXPECT_EQ(buf[i], L'#') << "overrun at " << i;
  }
  // A number cut inside its digits.
  wchar_t small[5];
  // The whole text would be 1234.500000. Four characters and the terminator fit, so the cut falls
  // just before the point.
  EXPECT_EQ(wformat_buf(small, 5, L"%lf", 1234.5), 4);
  EXPECT_EQ(std::wstring(small), L"1234");
}

TEST(WFormat, LongOutputIsComplete) {
  // Long enough to show a fixed internal buffer of a few thousand characters: the result must have
  // all 6002.
  std::wstring long_text(6000, L'x');
  std::wstring out = wformat(L"<%s>", long_text.c_str());
  EXPECT_EQ(out, L"<" + long_text + L">");
}

TEST(WFormat, NullFormatFailsAndLeavesAnEmptyBuffer) {
  wchar_t buf[4] = {L'q', L'q', L'q', L'q'};
  // The failure still writes a terminator, so a caller that ignores the -1 reads an empty string
  // and not the old contents.
  EXPECT_EQ(wformat_buf(buf, 4, nullptr), -1);
  EXPECT_EQ(buf[0], L'\0');
  // With capacity 0 there is no room even for the terminator, so a null buffer is accepted and the
  // count is 0.
  EXPECT_EQ(wformat_buf(nullptr, 0, L"x"), 0);
}

}  // namespace
