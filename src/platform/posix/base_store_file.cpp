// The registry library's store file on POSIX (format and location in
// store_file.h). Wide text is kept as UTF-8 in the file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/store_file.h"

namespace platform {
namespace store {
namespace {

const char kHeader[] = "# drova registry store 1";
const char kTrailer[] = "# end";
constexpr int kMaxLinkHops = 40;

void put_utf8(std::string& out, unsigned long c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void put_escaped(std::string& out, const std::wstring& text) {
  for (wchar_t w : text) {
    switch (w) {
      case L'\\':
        out += "\\\\";
        break;
      case L'\r':
        out += "\\r";
        break;
      case L'\n':
        out += "\\n";
        break;
      case L'=':
        out += "\\=";
        break;
      case L'[':
        out += "\\[";
        break;
      case L']':
        out += "\\]";
        break;
      default:
        put_utf8(out, static_cast<unsigned long>(w));
        break;
    }
  }
}

// Decodes UTF-8 with escapes from s[begin, end). False on a malformed byte
// sequence or escape.
bool get_text(const std::string& s, std::size_t begin, std::size_t end, std::wstring& out) {
  out.clear();
  std::size_t i = begin;
  while (i < end) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b == '\\') {
      if (i + 1 >= end) return false;
      switch (s[i + 1]) {
        case '\\':
          out.push_back(L'\\');
          break;
        case 'r':
          out.push_back(L'\r');
          break;
        case 'n':
          out.push_back(L'\n');
          break;
        case '=':
          out.push_back(L'=');
          break;
        case '[':
          out.push_back(L'[');
          break;
        case ']':
          out.push_back(L']');
          break;
        default:
          return false;
      }
      i += 2;
      continue;
    }
    if (b == '=' || b == '[' || b == ']' || b == '\r' || b == '\n')
      return false;  // must be escaped
    unsigned long c;
    int extra;
    if (b < 0x80) {
      c = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(extra) >= end) return false;  // cut inside a character
    for (int k = 1; k <= extra; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    if (c > 0x10FFFF) return false;
    out.push_back(static_cast<wchar_t>(c));
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

std::string folder_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool make_folders(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = folder_of(folder);
  if (parent != folder && !make_folders(parent)) return false;
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Removes every "<store>.tmp.<pid>" file. Writers hold the store's lock and
// this runs before our own temporary file is made, so each one found was
// left by a process killed while writing. (A writer without the lock whose
// file goes only fails its rename: the store is kept.)
void remove_stale_temps(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp.";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    ::unlink((slash == std::string::npos ? name : folder + name).c_str());
  }
  closedir(dir);
}

}  // namespace

std::wstring widen_path(const std::string& bytes) {
  std::wstring out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::wstring one;
    std::size_t length = 1;
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0xC0) length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (b >= 0xC0 && i + length <= bytes.size() && get_text(bytes, i, i + length, one) &&
        one.size() == 1) {
      out += one;
      i += length;
    } else {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
    }
  }
  return out;
}

std::string store_path() {
  const char* over = std::getenv("DROVA_REGISTRY");
  if (over && *over) return over;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.config";
  }
  return base + "/drova/registry.ini";
}

std::string serialise(const Sections& sections) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& section : sections) {
    out += "[";
    put_escaped(out, section.first);
    out += "]\n";
    for (const auto& value : section.second) {
      put_escaped(out, value.first);
      out += "=";
      put_escaped(out, value.second);
      out += "\n";
    }
  }
  out += std::string(kTrailer) + "\n";
  return out;
}

namespace {

// parse's body; line is the 1-based number of the line being looked at.
bool parse_lines(const std::string& text, Sections& out, std::size_t& line) {
  out.clear();
  Sections result;
  Values* current = nullptr;
  bool header = false, trailer = false;
  std::size_t pos = 0;
  line = 1;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return false;  // every line ends with LF; a cut file does not
    std::size_t end = nl;
    if (trailer) return false;  // nothing may follow the trailer
    if (!header) {
      if (text.compare(pos, end - pos, kHeader) != 0) return false;
      header = true;
    } else if (text.compare(pos, end - pos, kTrailer) == 0) {
      trailer = true;
    } else if (end > pos && text[pos] == '[') {
      if (end - pos < 2 || text[end - 1] != ']') return false;
      std::wstring name;
      if (!get_text(text, pos + 1, end - 1, name)) return false;
      current = &result[name];
    } else {
      // The first '=' not escaped: escapes are two bytes, so scan.
      std::size_t i = pos;
      std::size_t eq = std::string::npos;
      while (i < end) {
        if (text[i] == '\\') {
          i += 2;
        } else if (text[i] == '=') {
          eq = i;
          break;
        } else {
          ++i;
        }
      }
      if (eq == std::string::npos || !current) return false;
      std::wstring name, value;
      if (!get_text(text, pos, eq, name) || !get_text(text, eq + 1, end, value)) return false;
      (*current)[name] = value;
    }
    pos = nl + 1;
    ++line;
  }
  if (!trailer) return false;
  out.swap(result);
  return true;
}

}  // namespace

bool parse(const std::string& text, Sections& out, std::size_t* bad_line) {
  std::size_t line = 0;
  bool ok = parse_lines(text, out, line);
  if (bad_line) *bad_line = ok ? 0 : line;
  return ok;
}

Sections read_store(const std::string& path) {
  Sections sections;
  std::wstring problem;
  read_store_checked(path, sections, problem);
  return sections;
}

namespace {

// What a path that is not a regular file is, for the reason text.
const wchar_t* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return L"a folder";
  if (S_ISFIFO(mode)) return L"a named pipe";
  if (S_ISCHR(mode)) return L"a character device";
  if (S_ISBLK(mode)) return L"a block device";
  if (S_ISSOCK(mode)) return L"a socket";
  return L"not a plain file";
}

}  // namespace

ReadStatus read_store_checked(const std::string& path, Sections& out, std::wstring& problem) {
  out.clear();
  problem.clear();
  std::string text;
  int error = 0;
  std::wstring refused;
  // O_NONBLOCK: opening a named pipe for reading returns at once instead of
  // waiting for a writer; the file is then refused for what it is.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
  } else {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      error = errno;
    } else if (!S_ISREG(st.st_mode)) {
      refused = std::wstring(L"not a regular file (") + file_kind(st.st_mode) + L")";
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxStoreBytes) {
      refused = L"the file holds " + std::to_wstring(static_cast<long long>(st.st_size)) +
                L" bytes, more than the " + std::to_wstring(kMaxStoreBytes) + L" a store may have";
    } else {
      // Bounded again while reading: a file that grows meanwhile is not
      // followed past the limit.
      char buffer[16384];
      for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          text.append(buffer, static_cast<std::size_t>(n));
          if (text.size() > kMaxStoreBytes) {
            refused = L"the file holds more than the " + std::to_wstring(kMaxStoreBytes) +
                      L" bytes a store may have";
            break;
          }
        } else if (n == 0) {
          break;
        } else if (errno != EINTR) {
          error = errno;  // EIO
          break;
        }
      }
    }
    ::close(fd);
  }
  if (fd < 0 && error == ENOENT) return ReadStatus::missing;
  if (error != 0 || !refused.empty()) {
    problem = widen_path(path) + L": " + (error != 0 ? widen_path(std::strerror(error)) : refused);
    return ReadStatus::unreadable;
  }
  std::size_t bad_line = 0;
  if (!parse(text, out, &bad_line)) {
    problem = widen_path(path) + L": not a store file (line " + std::to_wstring(bad_line) + L")";
    return ReadStatus::corrupt;
  }
  return ReadStatus::ok;
}

std::string resolve_store_path(const std::string& path) {
  std::string resolved = path;
  // A chain of links ends within a few steps; a loop is left to the open,
  // which reports it.
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return resolved;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = readlink(resolved.c_str(), &target[0], target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return resolved;
    target.resize(static_cast<std::size_t>(n));
    // A relative target is relative to the folder that holds the link.
    resolved = target[0] == '/' ? target : folder_of(resolved) + "/" + target;
  }
  return resolved;
}

std::string keep_corrupt_store(const std::string& path) {
  // Every corrupt copy is kept: "<store>.corrupt", then ".corrupt.2", ...
  // Callers hold the store's lock, so the free name stays free.
  const std::string file = resolve_store_path(path);
  for (int n = 1; n <= kMaxCorruptCopies; ++n) {
    std::string kept = file + ".corrupt" + (n == 1 ? std::string() : "." + std::to_string(n));
    struct stat st {};
    if (lstat(kept.c_str(), &st) == 0 || errno != ENOENT) continue;
    return std::rename(file.c_str(), kept.c_str()) == 0 ? kept : std::string();
  }
  return std::string();
}

bool write_store(const std::string& path, const Sections& sections, std::wstring* problem) {
  // Through a symbolic link the file it points to is replaced, so the link
  // stays and goes on pointing at the store.
  const std::string file = resolve_store_path(path);
  auto refuse = [&](const std::wstring& why) {
    if (problem != nullptr) *problem = widen_path(file) + L": " + why;
    return false;
  };
  std::string folder = folder_of(file);
  if (!make_folders(folder)) return refuse(L"its folder cannot be created");
  // The replacement keeps the store's permissions; a store that cannot be
  // written (or was made read-only, which root's access test would pass) is
  // left as it is.
  mode_t mode = 0600;
  struct stat st {};
  if (stat(file.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    if (access(file.c_str(), W_OK) != 0 || (mode & 0222) == 0)
      return refuse(L"the store is read-only; nothing was written");
  }
  std::string temp = file + ".tmp." + std::to_string(static_cast<long>(getpid()));
  remove_stale_temps(file);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return refuse(widen_path(std::strerror(errno)));
  int error = 0;
  if (fchmod(fd, mode) != 0 || !write_all(fd, serialise(sections)) || fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return refuse(widen_path(std::strerror(error)));
  }
  // The rename itself reaches the disk with the folder.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return true;
}

bool make_store_folder(const std::string& path) {
  return make_folders(folder_of(resolve_store_path(path)));
}

bool store_writable(const std::string& path) {
  const std::string file = resolve_store_path(path);
  struct stat st {};
  if (stat(file.c_str(), &st) == 0) {
    // Replacing the file needs the folder writable, not only the file.
    return access(file.c_str(), W_OK) == 0 && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) != 0) &&
           access(folder_of(file).c_str(), W_OK | X_OK) == 0;
  }
  std::string folder = folder_of(file);
  for (;;) {
    if (stat(folder.c_str(), &st) == 0)
      return S_ISDIR(st.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
    std::string parent = folder_of(folder);
    if (parent == folder) return false;
    folder = parent;
  }
}

}  // namespace store
}  // namespace platform
