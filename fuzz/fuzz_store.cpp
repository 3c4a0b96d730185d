// Fuzz target: the POSIX store file's format (platform/posix/store_file.h).
// The first byte picks the mode:
//  - even: the rest is a file's text. Parsed; when it parses, its values
//    serialised and parsed again must be the same values, and serialising
//    those gives the same text again (the format has one form per content).
//    A text that does not parse must say where (a line within the text, or
//    the one after its last for a file cut short).
//  - odd: the rest builds sections and values from any bytes (names and
//    values with every character the format escapes); serialised and
//    parsed they must come back equal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/posix/store_file.h"

void feed_controller(const std::string&) {}

namespace {

using platform::store::Sections;

std::wstring wide(const std::string& bytes) {
  std::wstring out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Mostly the bytes as they are; a high byte with the next makes a unit
    // beyond Latin-1, so UTF-8 of two and three bytes is written too.
    if (c >= 0xF0 && i + 1 < bytes.size())
      out.push_back(
          static_cast<wchar_t>(0x100 + (c & 0x0F) * 256 + static_cast<unsigned char>(bytes[++i])));
    else
      out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

size_t line_count(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Sections parsed;
    size_t bad_line = 0;
    if (!platform::store::parse(text, parsed, &bad_line)) {
      FUZZ_CHECK(bad_line >= 1 && bad_line <= line_count(text) + 1, "bad line %zu of %zu", bad_line,
                 line_count(text));
      return 0;
    }
    const std::string once = platform::store::serialise(parsed);
    Sections again;
    FUZZ_CHECK(platform::store::parse(once, again), "serialised store does not parse");
    FUZZ_CHECK(again == parsed, "values changed by a round trip");
    FUZZ_CHECK(platform::store::serialise(again) == once, "serialising is not stable");
    return 0;
  }
  FuzzInput in(data + 1, size - 1);
  Sections built;
  while (!in.empty()) {
    const std::wstring section = wide(in.bytes(24));
    const std::wstring name = wide(in.bytes(24));
    built[section][name] = wide(in.bytes(64));
  }
  Sections back;
  const std::string text = platform::store::serialise(built);
  size_t bad_line = 0;
  FUZZ_CHECK(platform::store::parse(text, back, &bad_line), "built store does not parse (line %zu)",
             bad_line);
  FUZZ_CHECK(back == built, "built store changed by a round trip");
  return 0;
}
