// Files for writing on POSIX. Paths are wide text narrowed through the ANSI
// (Latin-1) code page; the driver builds paths with the Windows separator
// (a search folder, a backslash, the file name), so a backslash is the
// folder separator here too: otherwise the file would land beside the folder
// under a name with a backslash in it. Text mode writes "\n" as CR LF so
// that files match the Windows build byte for byte.
//
// "Other writers denied": POSIX has no share modes. The file takes an
// advisory exclusive lock (flock) for as long as it is open; a second
// open_write_file of the same file fails while the lock is held. Programs
// that ignore advisory locks can still write.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file.h"
#include "platform/text.h"

namespace platform {

namespace {
constexpr intptr_t kClosed = -1;
}  // namespace

bool WriteFile::write(const void* data, std::size_t size) {
  if (handle_ == kClosed) return false;
  const char* bytes = static_cast<const char*>(data);
  if (!text_) return write_all(bytes, size);
  // One system call per write: the debug file takes many short lines.
  text_mode_bytes(bytes, size, translated_);
  return write_all(translated_.data(), translated_.size());
}

bool WriteFile::close() {
  if (handle_ == kClosed) return true;
  bool ok = ::close(static_cast<int>(handle_)) == 0 && ok_;  // closing releases the lock
  handle_ = kClosed;
  return ok;
}

bool WriteFile::write_all(const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(handle_), bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok_ = false;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::unique_ptr<WriteFile> open_write_file(const std::wstring& path, OpenMode mode) {
  std::string name = narrow_ansi(path);
  if (name.empty()) return nullptr;
  for (char& c : name)
    if (c == '\\') c = '/';
  // Open without truncating first: a file held by another writer must be
  // left as it is.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (mode == OpenMode::kAppendText) flags |= O_APPEND;
  int fd = ::open(name.c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (mode != OpenMode::kAppendText && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<WriteFile>(fd, mode != OpenMode::kReplaceBinary);
}

}  // namespace platform
