// The direct DWORD read on POSIX: the value comes from the registry
// library's store file, in the section named by the key path's last
// component ("SOFTWARE\QVA\Veltra\Option" reads section "Option"), written
// as a decimal number.
#include <cerrno>
#include <cstdlib>

#include "platform/posix/store_file.h"
#include "platform/registry_value.h"

namespace platform {

bool read_user_dword(const wchar_t* key_path, const wchar_t* value_name, uint32_t& out) {
  if (!key_path || !value_name) return false;
  std::wstring key = key_path;
  std::wstring::size_type sep = key.find_last_of(L"\\/");
  std::wstring section = sep == std::wstring::npos ? key : key.substr(sep + 1);
  store::Sections sections = store::read_store(store::store_path());
  auto s = sections.find(section);
  if (s == sections.end()) return false;
  auto v = s->second.find(value_name);
  if (v == s->second.end() || v->second.empty()) return false;
  const std::wstring& text = v->second;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  errno = 0;
  unsigned long long n = std::wcstoull(text.c_str(), nullptr, 10);
  if (errno != 0 || n > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

}  // namespace platform
