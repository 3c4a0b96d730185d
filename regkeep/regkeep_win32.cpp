// The registry library on Windows.
//
// Layout: every section is a key HKEY_CURRENT_USER\<root>\<section>, every
// value a REG_SZ under it. <root> is "SOFTWARE\QVA\Veltra" unless the
// environment variable DROVA_REGISTRY names another key path under
// HKEY_CURRENT_USER (tests and the demo use their own). Sections beginning
// with "USER_" are keys of the same root: everything is per user. An empty
// section name addresses the root key itself for reads and writes; deleting
// it is refused, so the whole branch can never be removed through it.
//
// IsAdmin is the real check: the process token is a member of the built-in
// administrators group.
//
// A read that finds the key or value but cannot open or read it (access
// denied, a value that is not text) gives the default and records the
// reason for RegkeepTakeStoreProblem; a key or value that is not there is no
// problem. Writes touch only their own value, so a failed read never makes
// a write destroy anything. A value larger than kMaxValueBytes is not read:
// far beyond any setting, it is refused with its size as the reason. A
// write that fails (a key the user may not write) records its reason too.
//
// Batches: the registry keeps each value whole (a value is never seen half
// written), but has no transaction over several values, so a batch writes
// each value as it comes and its end does nothing. A save killed half way
// leaves some values new and some old; the driver writes the settings'
// version value last, so an interrupted save of a new version is redone at
// the next start.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "regkeep.h"

namespace {

const wchar_t* or_empty(const wchar_t* text) { return text ? text : L""; }

std::wstring root_path() {
  const wchar_t* over = _wgetenv(L"DROVA_REGISTRY");
  std::wstring root = over && *over ? over : L"SOFTWARE\\QVA\\Veltra";
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  return root;
}

std::wstring key_path(const wchar_t* section) {
  std::wstring s = or_empty(section);
  return s.empty() ? root_path() : root_path() + L"\\" + s;
}

constexpr DWORD kMaxValueBytes = 4u * 1024u * 1024u;

std::wstring& pending_problem() {
  static std::wstring problem;
  return problem;
}

std::wstring system_text(LSTATUS rc) {
  std::wstring reason;
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(rc), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n != 0 && text != nullptr) reason.assign(text, n);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                             reason.back() == L' ' || reason.back() == L'.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = L"error " + std::to_wstring(static_cast<unsigned long>(rc));
  return reason;
}

void note(const std::wstring& key, const wchar_t* name, const std::wstring& reason) {
  if (!pending_problem().empty()) return;
  std::wstring where = L"HKEY_CURRENT_USER\\" + key;
  if (name) where += std::wstring(L" value \"") + name + L"\"";
  pending_problem() = where + L": " + reason;
}

// Records the first problem: rc from reading key (and value name, if any).
// Absence is not a problem.
void note_read(LSTATUS rc, const std::wstring& key, const wchar_t* name) {
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return;
  note(key, name,
       rc == ERROR_UNSUPPORTED_TYPE ? std::wstring(L"not a text value") : system_text(rc));
}

}  // namespace

// Each registry read stands on its own: a read batch needs nothing here.
void RegkeepBeginReads() {}
void RegkeepEndReads() {}

std::wstring GetRegString(const wchar_t* section, const wchar_t* name,
                          const wchar_t* default_text) {
  std::wstring key = key_path(section);
  for (int attempt = 0; attempt < 4; ++attempt) {  // the value may grow between the two calls
    DWORD size = 0;
    LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), or_empty(name),
                              RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, nullptr, &size);
    if (rc != ERROR_SUCCESS) {
      note_read(rc, key, or_empty(name));
      break;
    }
    if (size > kMaxValueBytes) {
      note(key, or_empty(name),
           L"the value holds " + std::to_wstring(static_cast<unsigned long>(size)) +
               L" bytes, more than the " +
               std::to_wstring(static_cast<unsigned long>(kMaxValueBytes)) +
               L" a setting may have");
      break;
    }
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    rc = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), or_empty(name), RRF_RT_REG_SZ | RRF_NOEXPAND,
                      nullptr, text.data(), &bytes);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) {
      note_read(rc, key, or_empty(name));
      break;
    }
    return std::wstring(text.data());
  }
  return or_empty(default_text);
}

int WriteRegString(const wchar_t* section, const wchar_t* name, const wchar_t* text, bool) {
  HKEY key = nullptr;
  const std::wstring path = key_path(section);
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                               nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    note(path, nullptr, system_text(rc));
    return 0;
  }
  std::wstring value = or_empty(text);
  rc = RegSetValueExW(key, or_empty(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) note(path, or_empty(name), system_text(rc));
  return rc == ERROR_SUCCESS;
}

int RegKeyExists(const wchar_t* section) {
  HKEY key = nullptr;
  const std::wstring path = key_path(section);
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) {
    note_read(rc, path, nullptr);
    return 0;
  }
  RegCloseKey(key);
  return 1;
}

int RegValueExists(const wchar_t* section, const wchar_t* name) {
  const std::wstring path = key_path(section);
  LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, path.c_str(), or_empty(name), RRF_RT_ANY, nullptr,
                            nullptr, nullptr);
  note_read(rc, path, or_empty(name));
  return rc == ERROR_SUCCESS;
}

int DeleteRegKey(const wchar_t* section) {
  if (or_empty(section)[0] == 0) return 0;
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, root_path().c_str(), 0, KEY_ALL_ACCESS, &root) !=
      ERROR_SUCCESS)
    return 0;
  LSTATUS rc = RegDeleteTreeW(root, section);
  if (rc == ERROR_SUCCESS) RegDeleteKeyW(root, section);  // the tree call may leave the key itself
  RegCloseKey(root);
  return rc == ERROR_SUCCESS;
}

int DeleteRegValue(const wchar_t* section, const wchar_t* name) {
  return RegDeleteKeyValueW(HKEY_CURRENT_USER, key_path(section).c_str(), or_empty(name)) ==
         ERROR_SUCCESS;
}

int IsAdmin() {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
    return 0;
  }
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member ? 1 : 0;
}

void RegkeepBeginBatch() {}
int RegkeepEndBatch() { return 1; }

std::wstring RegkeepTakeStoreProblem() {
  std::wstring problem;
  problem.swap(pending_problem());
  return problem;
}
