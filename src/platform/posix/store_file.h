// The per-user store file of the registry library on POSIX, shared by the
// library (regkeep_posix.cpp) and the platform's direct DWORD read
// (base_registry_value.cpp), so there is one reader of the format.
//
// Location: $DROVA_REGISTRY when set, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/drova/registry.ini.
//
// Format (UTF-8 text, one item per line):
//   # drova registry store 1
//   [section]
//   name=value
//   # end
// In section names, value names and values the characters backslash, CR,
// LF, '=', '[' and ']' are written as \\ \r \n \= \[ \] so any text
// round-trips. A file without the first and last line, or with any other
// line, is corrupt and reads as empty: a truncated or foreign file never
// yields half a set of values. read_store_checked tells a missing store (no
// problem) from one that cannot be read or is corrupt, with a reason text
// for the trace.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace platform {
namespace store {

using Values = std::map<std::wstring, std::wstring>;
using Sections = std::map<std::wstring, Values>;

std::string store_path();

// Bytes of a path or a system message as wide text: UTF-8 where it is
// valid, other bytes one by one (Latin-1), so a reason text never fails.
std::wstring widen_path(const std::string& bytes);

// The sections of the file; empty when it is missing, unreadable or corrupt.
Sections read_store(const std::string& path);

enum class ReadStatus {
  ok,          // read and parsed (an empty file is corrupt, not ok)
  missing,     // no file at the path: an empty store
  unreadable,  // the file exists but cannot be opened or read (permissions,
               // a folder, a symbolic link loop, an I/O error)
  corrupt,     // read, but not in the format above
};
// The largest store read: far beyond the settings and work-piece systems a
// store holds. A larger file is refused unread.
constexpr std::size_t kMaxStoreBytes = 4u * 1024u * 1024u;
// Reads the store into out (empty unless ok). Only a regular file of at most
// kMaxStoreBytes is read; anything else (a folder, a named pipe, a device, a
// larger file) is unreadable, and the open never waits. For unreadable and corrupt,
// problem is set to a reason naming the path, e.g.
// "/home/u/.config/drova/registry.ini: Permission denied" or
// "...: not a store file (line 3)"; otherwise it is cleared.
ReadStatus read_store_checked(const std::string& path, Sections& out, std::wstring& problem);
// The file the store path names: symbolic links followed to the file they
// point to (which need not exist yet); the path itself when it is no link.
std::string resolve_store_path(const std::string& path);
// Renames a corrupt store (the file a link points to) to "<file>.corrupt",
// or ".corrupt.2", ".corrupt.3", ... when earlier copies are there, so that
// the next write destroys nothing. The name it was kept under; empty when it
// could not be moved.
constexpr int kMaxCorruptCopies = 1000;
std::string keep_corrupt_store(const std::string& path);

// Serialises and parses the file format (exposed for tests). bad_line, when
// given, receives the 1-based line where parsing failed (the line after the
// last one for a file cut short).
std::string serialise(const Sections& sections);
bool parse(const std::string& text, Sections& out, std::size_t* bad_line = nullptr);
// Replaces the file atomically: a temporary file in the folder of the file
// (through a symbolic link, the file it points to) is written, given the
// store's permissions, flushed to disk and renamed over the store. Creates
// the folder. A store that is read-only is not replaced. On failure problem,
// when given, names the file and says why. Call it holding the store's lock:
// it first removes the temporary files that processes killed while writing
// left behind.
bool write_store(const std::string& path, const Sections& sections,
                 std::wstring* problem = nullptr);
// Creates the folders that hold the store file.
bool make_store_folder(const std::string& path);
// The store file can be written or created by this user (and is not
// read-only).
bool store_writable(const std::string& path);

}  // namespace store
}  // namespace platform
