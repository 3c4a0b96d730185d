// Text-mode line ends for the write-file backends.
#include "platform/file.h"

namespace platform {

std::string text_mode_bytes(const char* data, std::size_t size) {
  std::string translated;
  translated.reserve(size + 8);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') translated += '\r';
    translated += data[i];
  }
  return translated;
}

}  // namespace platform
