// Files opened for writing or appending with other writers denied (the debug
// file, snippets, alignment files).
//
// Surprising on purpose: WriteFile has no virtual function. The debug file
// lives in the host's trace terminal, and the driver's copy of this code may
// have opened it; a virtual table would point into the driver library, and
// the host's destructor of the terminal would call into it after the library
// was unloaded. Without one, whichever module writes, closes or destroys the
// file runs its own copy of these functions (each backend defines them once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class WriteFile {
 public:
  // handle: the system's open file (a HANDLE on Windows, a descriptor on
  // POSIX), owned from here on; text: "\n" is written as CR LF.
  WriteFile(intptr_t handle, bool text) : handle_(handle), text_(text) {}
  ~WriteFile() { close(); }
  WriteFile(const WriteFile&) = delete;
  WriteFile& operator=(const WriteFile&) = delete;

  bool write(const void* data, std::size_t size);
  // Closes the file; false when buffered data could not be written.
  bool close();

 private:
  bool write_all(const char* bytes, std::size_t size);

  intptr_t handle_;
  bool text_;
  bool ok_ = true;
  std::string translated_;  // a text write's bytes, kept for the next write
};

enum class OpenMode {
  kReplaceText,    // create or truncate, text mode ("wt"), others may read
  kAppendText,     // append, text mode ("at"), others may read
  kReplaceBinary,  // create or truncate, binary, no sharing
};

// The bytes a text-mode file gets for data: every "\n" becomes CR LF, a
// lone CR stays as it is. Both backends write text files through this.
std::string text_mode_bytes(const char* data, std::size_t size);
// The same into `translated`, which keeps its room for the next write.
void text_mode_bytes(const char* data, std::size_t size, std::string& translated);

// Null when the file cannot be opened. In text mode "\n" is written as CR LF.
std::unique_ptr<WriteFile> open_write_file(const std::wstring& path, OpenMode mode);

}  // namespace platform
