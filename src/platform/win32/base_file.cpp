// Files for writing on Windows, through CreateFileW and WriteFile with no
// buffer of our own: every write() is one WriteFile call, so that a reader
// (or a crash) finds each debug-file line in the file as soon as it was
// written, as on POSIX. Text mode writes "\n" as CR LF; a lone CR is written
// as it is.
//
// Share modes: text files let others read and deny other writers; binary
// files deny others both. A second writer's open fails with a sharing
// violation before anything is truncated.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/file.h"

namespace platform {
namespace {

class Win32WriteFile : public WriteFile {
 public:
  Win32WriteFile(HANDLE handle, bool text) : handle_(handle), text_(text) {}
  ~Win32WriteFile() override { close(); }

  bool write(const void* data, std::size_t size) override {
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    const char* bytes = static_cast<const char*>(data);
    if (!text_) return write_all(bytes, size);
    const std::string translated = text_mode_bytes(bytes, size);
    return write_all(translated.data(), translated.size());
  }

  bool close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool ok = CloseHandle(handle_) != 0 && ok_;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  bool write_all(const char* bytes, std::size_t size) {
    while (size > 0) {
      const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(handle_, bytes, chunk, &written, nullptr) || written == 0) {
        ok_ = false;
        return false;
      }
      bytes += written;
      size -= written;
    }
    return true;
  }

  HANDLE handle_;
  bool text_;
  bool ok_ = true;
};

}  // namespace

std::unique_ptr<WriteFile> open_write_file(const std::wstring& path, OpenMode mode) {
  if (path.empty()) return nullptr;
  const bool binary = mode == OpenMode::kReplaceBinary;
  const DWORD share = binary ? 0 : FILE_SHARE_READ;
  const DWORD disposition = mode == OpenMode::kAppendText ? OPEN_ALWAYS : CREATE_ALWAYS;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (mode == OpenMode::kAppendText) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_END)) {
      CloseHandle(handle);
      return nullptr;
    }
  }
  return std::unique_ptr<WriteFile>(new Win32WriteFile(handle, !binary));
}

}  // namespace platform
