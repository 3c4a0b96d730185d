// Loading the driver library and resolving its exports by name.
#include <string>

#include "host/driver_api.h"
#include "host/host_runtime.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace host {

// One table for the whole process, built on the first call. Its slots stay null until load_driver
// is given this object to fill, so a caller of an optional export has to test the slot first.
DriverApi& driver() {
  static DriverApi api;
  return api;
}

std::wstring default_driver_path() {
#ifdef _WIN32
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p(buf, n);
  auto slash = p.find_last_of(L"\\/");
  // The slash stays on the folder so that the name can follow it directly. With no slash in the
  // path the bare name is returned, and LoadLibraryW then uses its search order.
  return (slash == std::wstring::npos ? L"" : p.substr(0, slash + 1)) + L"DROVA.dll";
#else
  // Beside the host (a build tree), else in ../lib (an installed prefix).
  char buf[4096];
  // readlink writes no terminating zero and returns -1 on failure, so the string is built from the
  // returned count and a failure gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  auto slash = p.find_last_of('/');
  // The fallback is "./" and not an empty folder because dlopen searches the system library paths
  // for a name without a slash.
  std::string folder = slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
  std::string beside = folder + "libdrova.so", installed = folder + "../lib/libdrova.so";
  // The installed path wins only when it exists and the one beside the host does not. With neither
  // present the path beside the host is returned, and load_driver's error then names it.
  return widen(access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed
                                                                                         : beside);
#endif
}

namespace {

void* lookup(void* module, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
  return dlsym(module, name);
#endif
}

// Not named "bind": with an HMODULE argument and a std::string among the
// arguments, argument-dependent lookup would prefer std::bind, which only
// builds a call wrapper and leaves every slot empty.
template <typename F>
bool bind_export(void* module, const char* name, F& slot, std::string& missing) {
  void* p = lookup(module, name);
  // A missing name leaves the slot as it was and joins the list, so two failures read
  // "driver_close, driver_wait_end".
  if (!p) {
    if (!missing.empty()) missing += ", ";
    missing += name;
    return false;
  }
  // F comes from the slot's declared type. Nothing at run time compares it with the export's real
  // signature, so both sides must be built from the same declarations.
  slot = reinterpret_cast<F>(p);
  return true;
}

}  // namespace

bool load_driver(const std::wstring& path, DriverApi& api, std::string& error) {
#ifdef _WIN32
  HMODULE m = LoadLibraryW(path.c_str());
  if (!m) {
    error = "cannot load the driver library " + narrow(path) + " (error " +
            std::to_string(GetLastError()) + ").";
    return false;
  }
  api.module = m;
#else
  // RTLD_NOW makes an unresolved function in the library fail here and not at its first call;
  // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded later.
  void* m = dlopen(narrow(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m) {
    const char* why = dlerror();
    error = "cannot load the driver library " + narrow(path) + ": " + (why ? why : "unknown") + ".";
    return false;
  }
  api.module = m;
#endif
  // The results of the bind_export calls are ignored: names collect here, so one error lists every
  // required export that is absent.
  std::string missing;
  bind_export(m, "driver_initialize", api.initialize, missing);
  bind_export(m, "driver_close", api.close, missing);
  bind_export(m, "driver_get_version", api.get_version, missing);
  bind_export(m, "driver_add_entries", api.add_entries, missing);
  bind_export(m, "driver_send_readouts", api.send_readouts, missing);
  bind_export(m, "driver_wait_end", api.wait_end, missing);
  bind_export(m, "HandleCommNotification", api.handle_comm, missing);
  bind_export(m, "GetAxisPointMapping", api.axis_mapping, missing);
  bind_export(m, "driver_move_absolute", api.move_absolute, missing);
  bind_export(m, "driver_move_relative", api.move_relative, missing);
  bind_export(m, "driver_circular_move", api.circular_move, missing);
  bind_export(m, "driver_measure_point", api.measure_point, missing);
  bind_export(m, "driver_go_manual", api.go_manual, missing);
  bind_export(m, "driver_in_manual", api.in_manual, missing);
  bind_export(m, "driver_manual_hit", api.manual_hit, missing);
  bind_export(m, "driver_begin_manual_scan", api.begin_manual_scan, missing);
  bind_export(m, "driver_end_manual_scan", api.end_manual_scan, missing);
  bind_export(m, "driver_begin_dcc_scan", api.begin_dcc_scan, missing);
  bind_export(m, "driver_stop_probe", api.stop_probe, missing);
  bind_export(m, "driver_read_position", api.read_position, missing);
  bind_export(m, "driver_move_rotab", api.move_rotab, missing);
  bind_export(m, "driver_move_ph9", api.move_ph9, missing);
  bind_export(m, "driver_read_ph9", api.read_ph9, missing);
  bind_export(m, "driver_change_tool", api.change_tool, missing);
  bind_export(m, "driver_notify_tool", api.notify_tool, missing);
  bind_export(m, "driver_calibrate_probe", api.calibrate_probe, missing);
  bind_export(m, "driver_execute_custom_command", api.custom_command, missing);
  // The setup sheet is optional: a driver without it still runs programs.
  std::string optional;
  // Names collected in this second string do not fail the load; a null slot is the only sign that
  // the export is absent.
  bind_export(m, "driver_cmm_setup_dialog", api.setup_dialog, optional);
  bind_export(m, "drova_pause_summary", api.pause_summary, optional);
#ifndef _WIN32
  bind_export(m, "drova_next_timer_ms", api.next_timer_ms, missing);
  bind_export(m, "drova_run_due_timers", api.run_due_timers, missing);
#endif
  if (!missing.empty()) {
    error = "the driver library " + narrow(path) + " lacks the exports " + missing + ".";
    return false;
  }
  return true;
}

}  // namespace host
