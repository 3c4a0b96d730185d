// Text-mode line ends for the write-file backends.
#include "platform/file.h"

namespace platform {

// Writes a carriage return before each line feed and copies other bytes unchanged, so "\r\n"
// becomes "\r\r\n"; the returning overload delegates here.
void text_mode_bytes(const char* data, std::size_t size, std::string& translated) {
  translated.clear();
  // Room for eight added carriage returns; with more line feeds the string simply grows.
  translated.reserve(size + 8);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') translated += '\r';
    translated += data[i];
  }
}

std::string text_mode_bytes(const char* data, std::size_t size) {
  std::string translated;
  text_mode_bytes(data, size, translated);
  return translated;
}

}  // namespace platform
