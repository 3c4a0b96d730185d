// A minimal host of the Drova driver for Windows, built from the package
// alone. It exports every item of the host contract (include/veltra/host.h),
// owns the trace terminal `debug` (the support library lib/libdrova_host_support.a),
// loads DROVA.dll from its own folder, connects to the controller through
// the driver, moves to a point above the simulator's part and measures one
// point on its top face, then closes the driver and the connection.
//
// Build (mingw-w64, i686, from the unpacked package folder):
//   i686-w64-mingw32-g++ -std=c++17 -municode -DUNICODE -D_UNICODE -DVELTRA_HOST_EXPORTS
//       -Iinclude samples/example-host/example_host.cpp -Llib -ldrova_host_support
//       -lws2_32 -lwinmm -lcomctl32 -lcomdlg32 -lgdi32 -luser32 -ladvapi32 -static
//       -o bin/example_host.exe
// Run: start bin\drova-sim.exe (or point the driver at a controller), then
//   bin\example_host.exe
// It prints the measured point and ends with status 0, or says what failed
// and ends with status 1. The driver's entry points are looked up with
// GetProcAddress (include/drova/exports.h gives their types).
//
// The driver reads its settings (TcpipIPAddress, TcpipPort, ...) from the
// registry, HKEY_CURRENT_USER\SOFTWARE\QVA\Veltra\DROVA (README-windows.md).
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <string>

#include "diag/terminal.h"
#include "drova/exports.h"
#include "veltra/host.h"

namespace {

constexpr UINT kSocketMessage = WM_APP + 1;
HWND g_window = nullptr;
SOCKET g_socket = INVALID_SOCKET;
bool g_init_complete = false;

class Tip : public CVLTtip_data {
 public:
  std::wstring get_id(int) override { return L"T1"; }
  int get_tip() override { return 1; }
  double get_ph9a() override { return 0.0; }
  double get_ph9b() override { return 0.0; }
  double get_diam() override { return 2.0; }
  double get_meas_diam(int, int) override { return 2.0; }
  void set_meas_diam(double) override {}
  void set_date(const wchar_t*) override {}
  void set_time(const wchar_t*) override {}
  CPoint3& get_meas_xyz(int, int) override { return offset_; }
  CVLTtip_data* get_next() override { return nullptr; }

 private:
  CPoint3 offset_;
};

class Axes : public MachineAxesList {
 public:
  CPoint3 GetPoint(CMachineInterface*) override { return point_; }
  void SetPoint(CMachineInterface*, const CPoint3& point) override { point_ = point; }

 private:
  CPoint3 point_;
};

class Machine : public CMachineInterface {
 public:
  // The driver's settings live in the section named like the driver.
  std::wstring add_cmm(const wchar_t* driver_name) override { return driver_name; }
  void MachineInitComplete() override { g_init_complete = true; }
};

class Program : public CVLTpart_program {
 public:
  Machine* machine = nullptr;
  CModalSettings settings;
  Tip tip;
  CMachineInterface* GetMachineForArm(int, int) override { return machine; }
  int GetCurrentArmNumber() override { return 1; }
  CModalSettings* GetCurrentSettings() override { return &settings; }
  CVLTtip_data* GetActiveTip() override { return &tip; }
};

// One request: done once the driver completes it.
class Request : public CVLTinterface {
 public:
  void set_flag(int, int) override {}
  void complete(double* point, double*, double, double*, int, int, int, int, int, int, int, int,
                int, int, double) override {
    if (point != nullptr) result = CPoint3(point[0], point[1], point[2]);
    done = true;
  }
  void complete_axes(MachineAxesList*, int, int, int, int, int, int, int, int, int, int,
                     int) override {
    done = true;
  }
  int request_kind() override { return 0; }
  bool done = false;
  CPoint3 result;
};

Machine g_machine;
Program g_program;
Axes g_axes;

// The driver's entry points, looked up by name once it is loaded.
struct Driver {
  decltype(&driver_initialize) initialize = nullptr;
  decltype(&driver_close) close = nullptr;
  decltype(&HandleCommNotification) handle_comm = nullptr;
  decltype(&driver_move_absolute) move_absolute = nullptr;
  decltype(&driver_measure_point) measure_point = nullptr;
} g_driver;

template <typename F>
bool find_entry(HMODULE module, const char* name, F& entry) {
  entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return entry != nullptr;
}

// Socket events become HandleCommNotification calls: text received (code 0)
// and "writable again" (code all bits set).
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kSocketMessage) return DefWindowProcW(hwnd, msg, wp, lp);
  const int event = WSAGETSELECTEVENT(lp);
  if (event == FD_WRITE) {
    g_driver.handle_comm(0xFFFFFFFFu, static_cast<long>(wp));
  } else if (event == FD_READ || event == FD_CLOSE) {
    char buf[4096];
    int got = recv(static_cast<SOCKET>(wp), buf, sizeof buf - 1, 0);
    if (got > 0) {
      buf[got] = '\0';
      g_driver.handle_comm(0, reinterpret_cast<long>(buf));
    }
  }
  return 0;
}

// Runs the message loop (socket events, the driver's timers) until done()
// or timeout_ms pass.
template <typename Done>
bool pump_until(Done done, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

int failed(const char* why) {
  std::fprintf(stderr, "example_host: %s\n", why);
  return 1;
}

}  // namespace

// ---- The host contract ------------------------------------------------------

VELTRA_HOST_API CMachineInterface* global_machine_active = nullptr;
VELTRA_HOST_API CVLTpart_program* global_part_program_active = nullptr;
VELTRA_HOST_API void* global_main_winapp = nullptr;
VELTRA_HOST_API void* global_Inst_ResDLL = nullptr;
VELTRA_HOST_API std::wstring global_calibration_folder;
VELTRA_HOST_API int global_force_debug = 0;
VELTRA_HOST_API unsigned int global_search_order = 0;
VELTRA_HOST_API std::wstring global_recall_alignment_user_search_directory;
VELTRA_HOST_API CTerminal debug;

VELTRA_HOST_API void send_hit(CMachineInterface*, double* point, double*, double*, double, int, int,
                              void*, int, double) {
  if (point != nullptr) std::printf("hit %.4f %.4f %.4f\n", point[0], point[1], point[2]);
}
VELTRA_HOST_API void update_readouts(double*, CMachineInterface*, double, double*, int, bool, int,
                                     double, double, double, void*, double, void*, void*) {}
VELTRA_HOST_API int show_error(CMachineInterface*, const wchar_t* text, int, int, bool,
                               CVLTcommand*) {
  std::fwprintf(stderr, L"controller error: %ls\n", text != nullptr ? text : L"");
  return 1;
}
VELTRA_HOST_API void send_message(CMachineInterface*, int id, int, int) {
  std::printf("message %d\n", id);
}
VELTRA_HOST_API void send_message(CMachineInterface*, const wchar_t* text, int, int) {
  std::wprintf(L"message: %ls\n", text != nullptr ? text : L"");
}
VELTRA_HOST_API void send_command(CMachineInterface*, int, int, int) {}
// The example answers every box with OK (the homing question included).
VELTRA_HOST_API int VLTMessageBox(CVLTpart_program*, const wchar_t*, int, HostWindow, int, int, int,
                                  int, int) {
  return 1;
}
VELTRA_HOST_API int VLTMessageBox(CVLTpart_program*, int, int, HostWindow, int, int, int, int,
                                  int) {
  return 1;
}
VELTRA_HOST_API int instr(const wchar_t* text, const wchar_t* key) {
  if (text == nullptr || key == nullptr) return -1;
  const wchar_t* at = std::wcsstr(text, key);
  return at == nullptr ? -1 : static_cast<int>(at - text);
}
VELTRA_HOST_API HostSocket open_tcpip_socket(HostWindow, int, const wchar_t* port, void*,
                                             const wchar_t* address, int) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(_wtoi(port)));
  char host[64] = {};
  WideCharToMultiByte(CP_ACP, 0, address, -1, host, sizeof host - 1, nullptr, nullptr);
  to.sin_addr.s_addr = inet_addr(host);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kInvalidHostSocket;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    closesocket(s);
    return kInvalidHostSocket;
  }
  WSAAsyncSelect(s, g_window, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE);
  g_socket = s;
  return static_cast<HostSocket>(s);
}
VELTRA_HOST_API std::wstring VLTGetProfileString(const wchar_t*, const wchar_t*,
                                                 const wchar_t* default_text) {
  return default_text != nullptr ? default_text : L"";
}
VELTRA_HOST_API bool VLTGetProfileBool(const wchar_t*, const wchar_t*, bool default_value) {
  return default_value;
}
VELTRA_HOST_API void MigrateINISetting(const wchar_t*, const wchar_t*, int, bool, bool,
                                       const wchar_t*, const wchar_t*) {}
VELTRA_HOST_API const wchar_t* VLTRUNGetVersStr() { return L"example host 1.0"; }
VELTRA_HOST_API std::wstring dblstr(CVLTpart_program*, double value, const wchar_t* unit, int,
                                    int) {
  wchar_t text[64];
  std::swprintf(text, 64, L"%.4f %ls", value, unit != nullptr ? unit : L"");
  return text;
}

// ---- The run ------------------------------------------------------------------

int wmain() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ExampleHostSocket";
  RegisterClassW(&wc);
  g_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);

  g_program.machine = &g_machine;
  g_program.settings.axes = &g_axes;
  g_machine.part_program = &g_program;
  g_machine.name = L"CMM1";
  g_machine.window = g_window;
  g_machine.axes = &g_axes;
  global_machine_active = &g_machine;
  global_part_program_active = &g_program;
  global_Inst_ResDLL = GetModuleHandleW(nullptr);

  // DROVA.dll beside the program; its imports are only system DLLs, the
  // host contract it binds from this program when it is attached.
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dll(path, n);
  dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"DROVA.dll";
  HMODULE driver = LoadLibraryW(dll.c_str());
  if (driver == nullptr) return failed("cannot load DROVA.dll");
  if (!find_entry(driver, "driver_initialize", g_driver.initialize) ||
      !find_entry(driver, "driver_close", g_driver.close) ||
      !find_entry(driver, "HandleCommNotification", g_driver.handle_comm) ||
      !find_entry(driver, "driver_move_absolute", g_driver.move_absolute) ||
      !find_entry(driver, "driver_measure_point", g_driver.measure_point))
    return failed("DROVA.dll lacks an entry point");

  g_driver.initialize();
  if (!pump_until([] { return g_init_complete; }, 30000))
    return failed("the machine did not complete its initialisation");

  double above[3] = {20, 20, 30};
  Request move;
  g_driver.move_absolute(&move, above, &g_program.tip, 100.0);
  if (!pump_until([&] { return move.done; }, 30000)) return failed("the move did not end");

  double target[3] = {20, 20, 0}, vector[3] = {0, 0, 1};
  Request measure;
  g_driver.measure_point(&measure, target, vector, &g_program.tip, 100.0, 5.0, 2.0, 2.0, 0.0);
  if (!pump_until([&] { return measure.done; }, 30000)) return failed("the point was not measured");
  std::printf("measured %.4f %.4f %.4f\n", measure.result.x, measure.result.y, measure.result.z);

  // The driver writes "CF"; the connection then ends in order: half-close,
  // read what is still coming, close.
  g_driver.close();
  pump_until([] { return false; }, 100);
  if (g_socket != INVALID_SOCKET) {
    WSAAsyncSelect(g_socket, g_window, 0, 0);
    shutdown(g_socket, SD_SEND);
    char buf[512];
    DWORD end = GetTickCount() + 500;
    while (GetTickCount() < end) {
      int got = recv(g_socket, buf, sizeof buf, 0);
      if (got == 0 || (got < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) break;
      if (got < 0) Sleep(10);
    }
    closesocket(g_socket);
  }
  WSACleanup();
  return 0;
}
