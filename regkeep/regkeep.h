// The registry library: persistent values addressed by a section name and a
// value name, both wide strings. The driver reaches stored settings only
// through these calls.
//
// Backends: the Windows registry (regkeep_win32.cpp) and, on POSIX, one
// per-user file store replaced atomically on every write or batch of writes
// (regkeep_posix.cpp).
// The tests link an in-memory store instead (tests/fakes). On both platforms
// the environment variable DROVA_REGISTRY overrides the location (a registry
// key path under HKEY_CURRENT_USER, or a store file path), so that tests and
// the demo never touch a user's real settings.
#pragma once

#include <string>

// The stored text, or default_text when the value is not stored.
std::wstring GetRegString(const wchar_t* section, const wchar_t* name, const wchar_t* default_text);
// Nonzero on success.
int WriteRegString(const wchar_t* section, const wchar_t* name, const wchar_t* text, bool flag);
// Records a setting with the library (used by its own dump).
void AddRegSetting(const wchar_t* section, const wchar_t* name, const wchar_t* default_text,
                   int kind, int registry_arg, bool per_user, bool registry_flag, bool migrate);
int RegKeyExists(const wchar_t* section);
// A batch of reads (the settings load): from RegkeepBeginReads to the
// matching RegkeepEndReads (pairs may nest) the POSIX store file is read and
// parsed once, at the first read, and every read answers from that copy; a
// write or delete of this process in between drops the copy, so the batch
// sees its own changes. Another process's changes are seen from the next
// batch on. The Windows registry reads each value itself (nothing to do).
void RegkeepBeginReads();
void RegkeepEndReads();
// A read batch for the lifetime of a scope.
class RegkeepReadBatch {
 public:
  RegkeepReadBatch() { RegkeepBeginReads(); }
  ~RegkeepReadBatch() { RegkeepEndReads(); }
  RegkeepReadBatch(const RegkeepReadBatch&) = delete;
  RegkeepReadBatch& operator=(const RegkeepReadBatch&) = delete;
};
int RegValueExists(const wchar_t* section, const wchar_t* name);
int DeleteRegKey(const wchar_t* section);
int DeleteRegValue(const wchar_t* section, const wchar_t* name);
// Windows: the user is an administrator. POSIX: the store location is
// writable by the user.
int IsAdmin();
// Writes the library's own record of the announced settings and their stored
// values through the sink set with RegkeepSetDebugSink (nothing without one).
void WriteRegSettingsToDebugFile();
// A batch: the writes and deletes between RegkeepBeginBatch and the
// matching RegkeepEndBatch are one change. POSIX: they are collected (reads
// inside the batch see them) and stored at the end of the outermost batch
// as one atomic replacement of the store, so a crash leaves all of them or
// none. Windows: each value is written as it comes; the registry keeps each
// value whole but gives no transaction over several (callers write the value
// that marks a save complete last). Batches nest. RegkeepEndBatch is
// nonzero when the batch was stored (or there was nothing to store).
void RegkeepBeginBatch();
int RegkeepEndBatch();
// A batch for the life of a scope.
class RegkeepBatch {
 public:
  RegkeepBatch() { RegkeepBeginBatch(); }
  ~RegkeepBatch() { RegkeepEndBatch(); }
  RegkeepBatch(const RegkeepBatch&) = delete;
  RegkeepBatch& operator=(const RegkeepBatch&) = delete;
};
using RegkeepDebugSink = void (*)(const wchar_t* text);
void RegkeepSetDebugSink(RegkeepDebugSink sink);
// Why the store could not be read: the first problem met by any call above
// since the previous RegkeepTakeStoreProblem, which clears it; empty when
// every read succeeded. A missing store, section or value is no problem (it
// reads as its default). POSIX: a store file that cannot be opened or read,
// or is corrupt. Windows: a key or value that exists but cannot be opened
// or read as text. The reason names the file or key, e.g.
// "/home/u/.config/drova/registry.ini: Permission denied". Reads with a
// problem give the defaults.
std::wstring RegkeepTakeStoreProblem();
