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
HANDLE handle_of(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

bool WriteFile::write(const void* data, std::size_t size) {
  if (handle_of(handle_) == INVALID_HANDLE_VALUE) return false;
  const char* bytes = static_cast<const char*>(data);
  if (!text_) return write_all(bytes, size);
  text_mode_bytes(bytes, size, translated_);
  return write_all(translated_.data(), translated_.size());
}

bool WriteFile::close() {
  if (handle_of(handle_) == INVALID_HANDLE_VALUE) return true;
  const bool ok = CloseHandle(handle_of(handle_)) != 0 && ok_;
  handle_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  return ok;
}

bool WriteFile::write_all(const char* bytes, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(handle_of(handle_), bytes, chunk, &written, nullptr) || written == 0) {
      ok_ = false;
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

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
  return std::make_unique<WriteFile>(reinterpret_cast<intptr_t>(handle), !binary);
}

}  // namespace platform
