// TraceBridge's entry points (see trace_bridge.h for what they do).
#include "trace_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Guards started and every access to the file. The entry points take it; append and open_target
// expect it to be held and must not lock it themselves, since a std::mutex locked twice by one
// thread is an error.
std::mutex file_lock;
bool started = false;

// Wide text to UTF-8: UTF-16 where wchar_t has 16 bits (surrogate pairs
// joined, a lone surrogate becomes U+FFFD), UTF-32 elsewhere.
std::string to_utf8(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    uint32_t c = static_cast<uint32_t>(*p);
    if (sizeof(wchar_t) == 2) {
      c &= 0xFFFFu;
      if (c >= 0xD800 && c <= 0xDBFF) {
        // p[1] can be read because p is not at the terminator. At the end of the text it is the
        // terminator itself, which is no low surrogate, so U+FFFD results.
        uint32_t low = static_cast<uint32_t>(p[1]) & 0xFFFFu;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
          // low half is then skipped.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++p;
        } else {
          c = 0xFFFD;
        }
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
    }
    // Also catches a negative 32-bit wchar_t, which the cast to uint32_t has turned into a huge
    // value.
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: the top bits give 3, the low six give 0x29.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Opens the configured file ("ab" or "wb"); null without the variable.
std::FILE* open_target(bool truncate) {
#if defined(_WIN32)
  const wchar_t* path = _wgetenv(L"DROVA_TRACEBRIDGE_FILE");
  if (path == nullptr || path[0] == L'\0') return nullptr;
  // The b in the mode keeps Windows from writing a line feed as CR LF.
  return _wfopen(path, truncate ? L"wb" : L"ab");
#else
  const char* path = std::getenv("DROVA_TRACEBRIDGE_FILE");
  if (path == nullptr || path[0] == '\0') return nullptr;
  return std::fopen(path, truncate ? "wb" : "ab");
#endif
}

void append(const std::string& bytes) {
  std::FILE* file = open_target(false);
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string section_line() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  // The stamp takes 19 characters and a zero. When strftime returns 0 the buffer's contents are
  // unspecified, so it is made an empty string before use.
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0) stamp[0] = '\0';
  return std::string("\n==== section ") + stamp + " ====\n";
}

}  // namespace

void DebugManager_Init() {
  std::lock_guard<std::mutex> hold(file_lock);
  started = true;
}

void DebugManager_Close() {
  std::lock_guard<std::mutex> hold(file_lock);
  started = false;
}

void DebugManager_Send(const wchar_t* text) {
  if (text == nullptr) return;
  std::lock_guard<std::mutex> hold(file_lock);
  // Tested under the lock, so a Close on another thread cannot fall between the test and the
  // write.
  if (!started) return;
  append(to_utf8(text));
}

void DebugManager_RunMenu(int32_t index, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> hold(file_lock);
  switch (index) {
    case kTraceBridgeMenuMarker:
      append("<<marker " + std::to_string(x) + "," + std::to_string(y) + ">>\n");
      break;
    case kTraceBridgeMenuSection:
      append(section_line());
      break;
    case kTraceBridgeMenuTruncate:
      // Opening with "wb" already empties the file, so nothing is left but to close it.
      if (std::FILE* file = open_target(true)) std::fclose(file);
      break;
    default:
      break;
  }
}
