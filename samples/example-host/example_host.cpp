// A minimal host of the Drova driver for Windows, built from the package
// alone, that follows docs/host-contract.md. It exports every item of the
// host contract (include/veltra/host.h), owns the trace terminal `debug`
// (the host support library lib/libdrova_host_support.a), loads DROVA.dll
// from its own folder, connects to the controller through the driver
// (open_tcpip_socket: the support library's bounded connect), turns the
// head to the tip's angles so that the controller's probe follows the
// host's, moves above the simulator's part, measures three points on its top
// face, reads the idle position, then closes the driver, ends the
// connection in order and unloads the driver before it exits.
//
// Build (mingw-w64, i686, from the unpacked package folder):
//   i686-w64-mingw32-g++ -std=c++17 -municode -DUNICODE -D_UNICODE -DVELTRA_HOST_EXPORTS
//       -Iinclude samples/example-host/example_host.cpp -Llib -ldrova_host_support
//       -lws2_32 -lwinmm -lcomctl32 -lcomdlg32 -lgdi32 -luser32 -ladvapi32 -static
//       -o bin/example_host.exe
// Run: start bin\drova-sim.exe (or point the driver at a controller), then
//   bin\example_host.exe
// It prints each measured point and the position and ends with status 0,
// or says what failed and ends with status 1. The driver's entry points are
// looked up with GetProcAddress (include/drova/exports.h gives their types).
//
// The driver reads its settings (TcpipIPAddress, TcpipPort, ...) from the
// registry, HKEY_CURRENT_USER\SOFTWARE\QVA\Veltra\DROVA (README-windows.md).
// The example has no resource script: the driver's message boxes have no
// text here, so it prints their numbers (docs/host-contract.md lists them).
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <string>

#include "diag/terminal.h"
#include "drova/exports.h"
#include "hostkit/controller_socket.h"
#include "hostkit/receive_backlog.h"
#include "veltra/host.h"

namespace {

constexpr UINT kSocketMessage = WM_APP + 1;
// The request kinds the driver tells apart (docs/host-contract.md).
constexpr int kOtherRequest = 0;
constexpr int kPositionRead = 2;
HWND g_window = nullptr;
SOCKET g_socket = INVALID_SOCKET;
bool g_init_complete = false;
bool g_connection_lost = false;
std::string g_connect_error;
// Received text not yet handed to the driver: a bounded amount per pass.
hostkit::ReceiveBacklog g_backlog;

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

// One request: done once the driver completes it. Its kind is what the
// driver asks with request_kind(): a position read completes only a
// request of kind 2.
class Request : public CVLTinterface {
 public:
  explicit Request(int kind = kOtherRequest) : kind_(kind) {}
  void set_flag(int, int) override {}
  void complete(double* point, double*, double, double*, int, int, int, int, int, int, int, int,
                int, int, double) override {
    if (point != nullptr) result = CPoint3(point[0], point[1], point[2]);
    done = true;
  }
  // A position read while motion is pending ends here at once, with the
  // host's own axes record.
  void complete_axes(MachineAxesList* axes, int, int, int, int, int, int, int, int, int, int,
                     int) override {
    if (axes != nullptr) result = axes->GetPoint(global_machine_active);
    done = true;
  }
  int request_kind() override { return kind_; }
  bool done = false;
  CPoint3 result;

 private:
  int kind_;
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
  decltype(&driver_move_ph9) move_head = nullptr;
  decltype(&driver_read_position) read_position = nullptr;
} g_driver;

template <typename F>
bool find_entry(HMODULE module, const char* name, F& entry) {
  entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return entry != nullptr;
}

void read_once() {
  char buf[hostkit::ReceiveBacklog::kReadSize];
  int got = recv(g_socket, buf, sizeof buf, 0);
  if (got > 0) g_backlog.add(buf, static_cast<size_t>(got));
}

// Socket events: "writable again" becomes HandleCommNotification(all bits
// set, socket); received text waits in the backlog (read only when it is
// empty, so a flooding controller is slowed by the connection itself).
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kSocketMessage) return DefWindowProcW(hwnd, msg, wp, lp);
  const int event = WSAGETSELECTEVENT(lp);
  if (event == FD_WRITE) {
    g_driver.handle_comm(0xFFFFFFFFu, static_cast<long>(wp));
  } else if (event == FD_READ) {
    if (g_backlog.empty()) read_once();
  } else if (event == FD_CLOSE) {
    char buf[hostkit::ReceiveBacklog::kReadSize];
    int got;
    while ((got = recv(g_socket, buf, sizeof buf, 0)) > 0)
      g_backlog.add(buf, static_cast<size_t>(got));
    g_connection_lost = true;
  }
  return 0;
}

// One pass of the host's loop: waits at most 50 ms for a message (none when
// received text is waiting), dispatches socket events and the driver's
// timers (WM_TIMER), then hands the driver a bounded part of the received
// text as HandleCommNotification(0, text).
void pump_once() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, g_backlog.empty() ? 50 : 0, QS_ALLINPUT);
  MSG msg;
  for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  g_backlog.deliver_some(
      [](const char* text) { g_driver.handle_comm(0, reinterpret_cast<long>(text)); });
  // Winsock posts the next FD_READ only after a read.
  if (g_backlog.empty() && !g_connection_lost && g_socket != INVALID_SOCKET) read_once();
}

// Runs the loop until done() or timeout_ms pass, or the connection ends.
template <typename Done>
bool pump_until(Done done, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() >= end || (g_connection_lost && g_backlog.empty())) return false;
    pump_once();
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
// The connect is bounded by the driver's own connection time-out (the open
// delay and controller time-out of its settings); a failure is said at once,
// with the address and port, and the driver then runs without controller.
VELTRA_HOST_API HostSocket open_tcpip_socket(HostWindow, int, const wchar_t* port, void*,
                                             const wchar_t* address, int) {
  const std::wstring section = g_machine.add_cmm(L"DROVA");
  HostSocket s = hostkit::connect_controller(
      address != nullptr ? address : L"127.0.0.1", port != nullptr ? port : L"",
      hostkit::connection_timeout_ms(section.c_str()), g_connect_error);
  if (s == kInvalidHostSocket) {
    std::fprintf(stderr, "example_host: %s\n", g_connect_error.c_str());
    return kInvalidHostSocket;
  }
  g_socket = static_cast<SOCKET>(s);
  WSAAsyncSelect(g_socket, g_window, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE);
  return s;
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
      !find_entry(driver, "driver_measure_point", g_driver.measure_point) ||
      !find_entry(driver, "driver_move_ph9", g_driver.move_head) ||
      !find_entry(driver, "driver_read_position", g_driver.read_position))
    return failed("DROVA.dll lacks an entry point");

  g_driver.initialize();
  if (!g_connect_error.empty()) {
    g_driver.close();
    return failed("the controller is unreachable");
  }
  if (!pump_until([] { return g_init_complete; }, 30000))
    return failed("the machine did not complete its initialisation");

  // The controller keeps the probe of its last run until the host names
  // its own: a head move to the tip's angles does (so does
  // driver_notify_tool).
  Request head;
  g_driver.move_head(&head, &g_program.tip);
  if (!pump_until([&] { return head.done; }, 30000)) return failed("the head did not turn");

  double above[3] = {20, 20, 30};
  Request move;
  g_driver.move_absolute(&move, above, &g_program.tip, 100.0);
  if (!pump_until([&] { return move.done; }, 30000)) return failed("the move did not end");

  const double targets[3][2] = {{20, 20}, {40, 20}, {20, 40}};
  for (const auto& at : targets) {
    double target[3] = {at[0], at[1], 0}, vector[3] = {0, 0, 1};
    Request measure;
    g_driver.measure_point(&measure, target, vector, &g_program.tip, 100.0, 5.0, 2.0, 2.0, 0.0);
    if (!pump_until([&] { return measure.done; }, 30000))
      return failed("the point was not measured");
    std::printf("measured %.4f %.4f %.4f\n", measure.result.x, measure.result.y, measure.result.z);
  }

  // Back above the part. Its end is confirmed after the measurement's own
  // retract, so nothing moves afterwards.
  Request up;
  g_driver.move_absolute(&up, above, &g_program.tip, 100.0);
  if (!pump_until([&] { return up.done; }, 30000)) return failed("the move did not end");

  // The idle position: the driver asks the controller and completes a
  // request of kind 2 with it.
  Request position(kPositionRead);
  g_driver.read_position(&position, &g_program.tip);
  if (!pump_until([&] { return position.done; }, 30000)) return failed("the position was not read");
  std::printf("position %.4f %.4f %.4f\n", position.result.x, position.result.y, position.result.z);

  // The driver writes "CF" (it does not stop motion: nothing moves here);
  // the connection then ends in order: half-close, read what is still
  // coming, close. Only then is the driver unloaded.
  g_driver.close();
  pump_until([] { return false; }, 100);
  if (g_socket != INVALID_SOCKET) {
    WSAAsyncSelect(g_socket, g_window, 0, 0);
    shutdown(g_socket, SD_SEND);
    char buf[512];
    ULONGLONG end = GetTickCount64() + 500;
    while (GetTickCount64() < end) {
      int got = recv(g_socket, buf, sizeof buf, 0);
      if (got == 0 || (got < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) break;
      if (got < 0) Sleep(10);
    }
    closesocket(g_socket);
  }
  FreeLibrary(driver);
  WSACleanup();
  std::printf("closed\n");
  return 0;
}
