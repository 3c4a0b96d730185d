// Files opened for writing or appending with other writers denied (the debug
// file, snippets, alignment files).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class WriteFile {
 public:
  virtual ~WriteFile() = default;
  virtual bool write(const void* data, std::size_t size) = 0;
  // Closes the file; false when buffered data could not be written.
  virtual bool close() = 0;
};

enum class OpenMode {
  kReplaceText,    // create or truncate, text mode ("wt"), others may read
  kAppendText,     // append, text mode ("at"), others may read
  kReplaceBinary,  // create or truncate, binary, no sharing
};

// The bytes a text-mode file gets for data: every "\n" becomes CR LF, a
// lone CR stays as it is. Both backends write text files through this.
std::string text_mode_bytes(const char* data, std::size_t size);

// Null when the file cannot be opened. In text mode "\n" is written as CR LF.
std::unique_ptr<WriteFile> open_write_file(const std::wstring& path, OpenMode mode);

}  // namespace platform
