// Run-time libraries on POSIX. A library is loaded by its full path in the
// folder of the shared object (or program) that contains this code, found
// with dladdr on one of its own functions, so a library of the same name in
// the current folder or on the search path is never picked up.
//
// last_error_text gives the text of the last failure here (dlerror() when the
// loader failed); it names the library or symbol concerned.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "platform/module.h"
#include "platform/text.h"

namespace platform {
namespace {

std::string g_last_error;

void remember_loader_error(const std::string& fallback) {
  const char* text = dlerror();
  g_last_error = text ? text : fallback;
}

std::string folder_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder of the object file that holds this function.
std::string own_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || !info.dli_fname)
    return std::string();
  std::string path = info.dli_fname;
  if (path.find('/') == std::string::npos) {
    // The main program is reported by its bare name: take the real path.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    path.assign(exe, static_cast<std::size_t>(n));
  }
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return std::string();
    path = std::string(cwd) + "/" + path;
  }
  return folder_of(path);
}

}  // namespace

ModuleHandle load_module_beside_driver(const std::wstring& file_name) {
  std::string name = narrow_ansi(file_name);
  std::string folder = own_folder();
  if (folder.empty()) {
    g_last_error = "cannot find the driver's own folder to load " + name;
    return nullptr;
  }
  if (name.empty() || name.find('/') != std::string::npos) {
    g_last_error = "not a library file name: " + name;
    return nullptr;
  }
  std::string path = folder + name;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) remember_loader_error("cannot load " + path);
  return handle;
}

void* find_symbol(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  dlerror();
  void* symbol = dlsym(module, name);
  if (!symbol) remember_loader_error(std::string("undefined symbol: ") + name);
  return symbol;
}

void free_module(ModuleHandle module) {
  if (module) dlclose(module);
}

std::wstring last_error_text() {
  std::wstring text = widen_ansi(g_last_error);
  if (text.size() > 200) text.resize(200);
  return text;
}

std::wstring program_folder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return L"./";
  return widen_ansi(folder_of(std::string(exe, static_cast<std::size_t>(n))));
}

std::wstring library_file_name(const std::wstring& base_name) {
  return L"lib" + base_name + L".so";
}

}  // namespace platform
