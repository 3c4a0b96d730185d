// A desktop of a GUI test program's own, for its runs under Wine.
//
// Every program of a Wine prefix starts on the shared "Default" desktop, and
// a program's window system is the one of the desktop it starts on, fixed by
// the first program that showed a window there: one started without a
// display leaves it without any, and every later window fails. Other
// programs' windows (a second test, a host with its own setup sheet) are
// found there, too, by class and caption.
//
// on_own_desktop() therefore starts the program once more on a desktop named
// "<prefix>-<process id>", which Wine runs as a virtual desktop (its size is
// registered under HKCU\Software\Wine\Explorer\Desktops for the time of the
// run): a window of that size on this program's own display. The copy gets
// the same command line and standard handles; the first program waits for
// it (at most limit_ms, then ends it) and passes on its exit code. On
// Windows the size value means nothing and the desktop is an ordinary one.
//
//   int main(...) {
//     if (std::optional<int> code = on_own_desktop(L"my-gui", 1024, 768, 55000)) return *code;
//     ... the program proper, on its own desktop ...
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace own_desktop_detail {

constexpr const wchar_t* kSizeKey = L"Software\\Wine\\Explorer\\Desktops";

inline std::wstring current_desktop_name() {
  wchar_t name[256] = {};
  HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
  if (desktop == nullptr ||
      !GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name, nullptr))
    return std::wstring();
  return name;
}

inline bool set_size_value(const std::wstring& name, const std::wstring& size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSizeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok =
      RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(size.c_str()),
                     static_cast<DWORD>((size.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

inline void remove_size_value(const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSizeKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
}

}  // namespace own_desktop_detail

// Empty when the program already runs on its own desktop (go on); else the
// exit code of its copy there (return it from main), 1 when the copy could
// not be started, 3 when it overstayed limit_ms.
inline std::optional<int> on_own_desktop(const wchar_t* prefix, int width, int height,
                                         DWORD limit_ms) {
  using namespace own_desktop_detail;
  const std::wstring own_prefix = std::wstring(prefix) + L"-";
  if (current_desktop_name().compare(0, own_prefix.size(), own_prefix) == 0) return std::nullopt;

  const std::wstring name = own_prefix + std::to_wstring(GetCurrentProcessId());
  const bool sized = set_size_value(name, std::to_wstring(width) + L"x" + std::to_wstring(height));
  HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop == nullptr) {
    std::fprintf(stderr, "no desktop of its own (error %lu)\n", GetLastError());
    if (sized) remove_size_value(name);
    return 1;
  }
  std::wstring command = GetCommandLineW();
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  std::wstring desktop_name = name;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.lpDesktop = &desktop_name[0];
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  int code = 1;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    if (WaitForSingleObject(pi.hProcess, limit_ms) == WAIT_OBJECT_0) {
      DWORD exit_code = 1;
      GetExitCodeProcess(pi.hProcess, &exit_code);
      code = static_cast<int>(exit_code);
    } else {
      std::fprintf(stderr, "the program on its own desktop did not end within %lu ms\n",
                   static_cast<unsigned long>(limit_ms));
      TerminateProcess(pi.hProcess, 3);
      WaitForSingleObject(pi.hProcess, 5000);
      code = 3;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    std::fprintf(stderr, "could not start the program on its own desktop (error %lu)\n",
                 GetLastError());
  }
  CloseDesktop(desktop);
  if (sized) remove_size_value(name);
  return code;
}
