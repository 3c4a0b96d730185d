// Run-time libraries on Windows. A library is loaded by its full path in the
// folder of the module that contains this code (GetModuleHandleExW on one of
// its own functions), never through the search path or the current folder.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/module.h"

namespace platform {
namespace {

std::wstring module_folder(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::wstring::size_type sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
}

void own_marker() {}

}  // namespace

ModuleHandle load_module_beside_driver(const std::wstring& file_name) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&own_marker), &self)) {
    return nullptr;
  }
  std::wstring folder = module_folder(self);
  if (folder.empty() || file_name.empty() ||
      file_name.find_first_of(L"\\/:") != std::wstring::npos) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // LOAD_WITH_ALTERED_SEARCH_PATH: the library's own imports are looked up
  // beside it, not beside the program.
  return LoadLibraryExW((folder + file_name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* find_symbol(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void free_module(ModuleHandle module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

std::wstring last_error_text() {
  wchar_t text[201] = {0};
  DWORD n =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 200, nullptr);
  return std::wstring(text, n);
}

std::wstring program_folder() { return module_folder(nullptr); }

std::wstring library_file_name(const std::wstring& base_name) { return base_name + L".dll"; }

}  // namespace platform
