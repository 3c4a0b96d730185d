// The registry library on POSIX: one per-user store file (location and
// format in src/platform/posix/store_file.h; DROVA_REGISTRY overrides the
// path). Sections beginning with "USER_" are kept in the same file: the
// whole store is per user.
//
// Every change reads the store, changes it and replaces the file atomically,
// under an advisory lock on "<store>.lock" so that two processes never lose
// each other's changes. A crash at any point leaves the old or the new file.
// Inside a batch (RegkeepBeginBatch) changes are collected instead, and
// reads see the store with them applied; the end of the outermost batch
// applies them all in one such replacement.
//
// A store that exists but cannot be read, or is corrupt, reads as empty and
// its reason is recorded for RegkeepTakeStoreProblem. Writes then differ:
//  - unreadable (permissions, a folder, a named pipe or device, a file
//    larger than a store may be, an I/O error): every change is refused,
//    because replacing the file would throw away values that are still
//    there, only out of reach;
//  - corrupt: the file is renamed to "<store>.corrupt" (or ".corrupt.2",
//    ... : every corrupt copy is kept for whoever wants to look at it), the
//    problem says where, and the change is stored in a new file, so the
//    driver can save again without help.
// A store that is read-only is never replaced: the change is refused and
// the problem says so. Through a symbolic link the file it points to is
// replaced, with the store's permissions.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/store_file.h"
#include "regkeep.h"

namespace {

using platform::store::ReadStatus;
using platform::store::Sections;

const wchar_t* or_empty(const wchar_t* text) { return text ? text : L""; }

// The first problem met since RegkeepTakeStoreProblem last took one.
std::wstring& pending_problem() {
  static std::wstring problem;
  return problem;
}

void note_problem(const std::wstring& problem) {
  if (!problem.empty() && pending_problem().empty()) pending_problem() = problem;
}

// Reads the store, recording a problem; the status tells writes what to do.
ReadStatus read_sections(const std::string& path, Sections& sections) {
  std::wstring problem;
  ReadStatus status = platform::store::read_store_checked(path, sections, problem);
  note_problem(problem);
  return status;
}

using ChangeFn = std::function<bool(Sections&)>;

struct Batch {
  int depth = 0;
  std::vector<ChangeFn> changes;
};
Batch& batch() {
  static Batch b;
  return b;
}

// The store as reads see it: inside a batch, with the batch's changes.
Sections read_sections() {
  Sections sections;
  read_sections(platform::store::store_path(), sections);
  for (const ChangeFn& change : batch().changes) change(sections);
  return sections;
}

// The copy of a read batch (RegkeepBeginReads): valid while depth > 0 and
// loaded is set. It is the store as reads see it, so it includes a write
// batch's changes; every change drops it.
struct ReadBatch {
  int depth = 0;
  bool loaded = false;
  Sections sections;
};
ReadBatch& read_batch() {
  static ReadBatch batch;
  return batch;
}

// The stored sections for a read: the read batch's copy inside one (read at
// its first use), otherwise read afresh.
const Sections& sections_for_reading(Sections& fresh) {
  ReadBatch& reads = read_batch();
  if (reads.depth == 0) {
    fresh = read_sections();
    return fresh;
  }
  if (!reads.loaded) {
    reads.sections = read_sections();
    reads.loaded = true;
  }
  return reads.sections;
}

class StoreLock {
 public:
  explicit StoreLock(const std::string& store) {
    std::string path = store + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) break;
      }
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

// Runs change(sections) on the stored sections and stores the result when
// change returns true. The result is change's, and false when the store
// cannot be written.
bool store_change(const ChangeFn& change) {
  std::string path = platform::store::store_path();
  if (!platform::store::make_store_folder(path)) return false;
  StoreLock lock(platform::store::resolve_store_path(path));
  Sections sections;
  std::wstring problem;
  ReadStatus status = platform::store::read_store_checked(path, sections, problem);
  if (status == ReadStatus::unreadable) {
    note_problem(problem);
    return false;
  }
  if (!change(sections)) {
    note_problem(problem);
    return false;
  }
  if (status == ReadStatus::corrupt) {
    const std::string kept = platform::store::keep_corrupt_store(path);
    if (kept.empty()) {
      note_problem(problem + L"; it could not be kept aside, so nothing was written");
      return false;
    }
    note_problem(problem + L"; kept as " + platform::store::widen_path(kept));
  }
  std::wstring write_problem;
  if (platform::store::write_store(path, sections, &write_problem)) return true;
  note_problem(write_problem);
  return false;
}

// A change now, or inside a batch at its end (the result then tells what it
// did to the store as the batch sees it).
bool modify(const ChangeFn& change) {
  read_batch().loaded = false;  // a read batch reads the changed store again
  if (batch().depth == 0) return store_change(change);
  Sections view = read_sections();
  if (!change(view)) return false;
  batch().changes.push_back(change);
  return true;
}

}  // namespace

void RegkeepBeginBatch() { ++batch().depth; }

int RegkeepEndBatch() {
  Batch& b = batch();
  if (b.depth == 0 || --b.depth > 0) return 1;
  std::vector<ChangeFn> changes;
  changes.swap(b.changes);
  if (changes.empty()) return 1;
  read_batch().loaded = false;
  return store_change([&](Sections& sections) {
    for (const ChangeFn& change : changes) change(sections);
    return true;
  });
}

std::wstring GetRegString(const wchar_t* section, const wchar_t* name,
                          const wchar_t* default_text) {
  Sections fresh;
  const Sections& sections = sections_for_reading(fresh);
  auto s = sections.find(or_empty(section));
  if (s != sections.end()) {
    auto v = s->second.find(or_empty(name));
    if (v != s->second.end()) return v->second;
  }
  return or_empty(default_text);
}

int WriteRegString(const wchar_t* section, const wchar_t* name, const wchar_t* text, bool) {
  return modify([s = std::wstring(or_empty(section)), n = std::wstring(or_empty(name)),
                 t = std::wstring(or_empty(text))](Sections& sections) {
    sections[s][n] = t;
    return true;
  });
}

void RegkeepBeginReads() { ++read_batch().depth; }

void RegkeepEndReads() {
  ReadBatch& batch = read_batch();
  if (batch.depth == 0) return;
  if (--batch.depth == 0) {
    batch.loaded = false;
    batch.sections.clear();
  }
}

int RegKeyExists(const wchar_t* section) {
  Sections fresh;
  const Sections& sections = sections_for_reading(fresh);
  return sections.count(or_empty(section)) != 0;
}

int RegValueExists(const wchar_t* section, const wchar_t* name) {
  Sections fresh;
  const Sections& sections = sections_for_reading(fresh);
  auto s = sections.find(or_empty(section));
  return s != sections.end() && s->second.count(or_empty(name)) != 0;
}

int DeleteRegKey(const wchar_t* section) {
  return modify(
      [s = std::wstring(or_empty(section))](Sections& sections) { return sections.erase(s) != 0; });
}

int DeleteRegValue(const wchar_t* section, const wchar_t* name) {
  return modify(
      [s = std::wstring(or_empty(section)), n = std::wstring(or_empty(name))](Sections& sections) {
        auto it = sections.find(s);
        return it != sections.end() && it->second.erase(n) != 0;
      });
}

int IsAdmin() { return platform::store::store_writable(platform::store::store_path()); }

std::wstring RegkeepTakeStoreProblem() {
  std::wstring problem;
  problem.swap(pending_problem());
  return problem;
}
