// Host strings on Windows: the string table of the host's resource module
// (the host sets global_Inst_ResDLL to its HMODULE).
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/resources.h"

namespace platform {

std::wstring load_host_string(int id) {
  const wchar_t* text = nullptr;
  // With a zero buffer size LoadStringW gives a pointer into the resource
  // itself and the length, so there is no length limit.
  int n = LoadStringW(static_cast<HINSTANCE>(host_resources()), static_cast<UINT>(id),
                      reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 && text ? std::wstring(text, static_cast<std::size_t>(n)) : std::wstring();
}

}  // namespace platform
