// The direct DWORD read on Windows: RegGetValueW under HKEY_CURRENT_USER.
// The value may be a REG_DWORD or, as the registry library writes it, a
// REG_SZ decimal number. When DROVA_REGISTRY names another root for the
// registry library, a key under the library's default root
// "SOFTWARE\QVA\Veltra\" is read under that root instead, as on POSIX.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/registry_value.h"

namespace platform {

bool read_user_dword(const wchar_t* key_path, const wchar_t* value_name, uint32_t& out) {
  if (!key_path || !value_name) return false;
  std::wstring key = key_path;
  const std::wstring default_root = L"SOFTWARE\\QVA\\Veltra\\";
  const wchar_t* over = _wgetenv(L"DROVA_REGISTRY");
  if (over && *over && _wcsnicmp(key.c_str(), default_root.c_str(), default_root.size()) == 0) {
    std::wstring root = over;
    if (root.back() != L'\\') root += L'\\';
    key = root + key.substr(default_root.size());
  }
  DWORD type = 0;
  BYTE data[64] = {0};
  DWORD size = sizeof data - sizeof(wchar_t);
  LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value_name,
                            RRF_RT_REG_DWORD | RRF_RT_REG_SZ, &type, data, &size);
  if (rc != ERROR_SUCCESS) return false;
  if (type == REG_DWORD) {
    DWORD v = 0;
    memcpy(&v, data, sizeof v);
    out = v;
    return true;
  }
  const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
  if (!*text) return false;
  for (const wchar_t* p = text; *p; ++p) {
    if (*p < L'0' || *p > L'9') return false;
  }
  unsigned long long n = wcstoull(text, nullptr, 10);
  if (n > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

}  // namespace platform
