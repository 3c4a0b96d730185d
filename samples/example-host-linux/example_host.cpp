// A minimal host of the Drova driver for Linux, built from the package alone,
// that follows share/doc/drova/docs/host-contract.md. It defines every item
// of the host contract (include/veltra/host.h) in the executable's dynamic
// symbols, owns the trace terminal `debug` (the host support library
// lib/libdrova_host_support.a), loads libdrova.so from ../lib beside its own
// folder, connects to the controller through the driver (open_tcpip_socket:
// the support library's bounded connect), turns the head to the tip's angles
// so that the controller's probe follows the host's, moves above the
// simulator's part, measures three points on its top face, moves back up, reads
// the idle position, then closes the driver, ends the connection in order and
// unloads the driver before it exits.
//
// Build (from the unpacked package folder):
//   g++ -std=c++17 -Iinclude share/drova/samples/example-host-linux/example_host.cpp
//       -Llib -ldrova_host_support -ldl -rdynamic -Wl,--exclude-libs,ALL
//       -o bin/example-host
// (-rdynamic puts the contract into the dynamic symbols, where the driver
// finds it; --exclude-libs keeps the support library's copy of the trace
// code out of them, so the driver always runs its own.)
// Run: start bin/drova-sim (or point the driver at a controller), then
//   bin/example-host
// It prints each measured point and the position and ends with status 0,
// or says what failed and ends with status 1.
//
// The driver reads its settings (TcpipIPAddress, TcpipPort, ...) from the
// settings file, $DROVA_REGISTRY or ~/.config/drova/registry.ini (its format
// is in the README). Linux has no thread message queue: the loop below asks
// the driver when its next timer is due (drova_next_timer_ms) and runs the
// due ones (drova_run_due_timers).
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <string>

#include "diag/terminal.h"
#include "drova/exports.h"
#include "hostkit/controller_socket.h"
#include "hostkit/receive_backlog.h"
#include "veltra/host.h"

namespace {

// The request kinds the driver tells apart (host-contract.md).
constexpr int kOtherRequest = 0;
constexpr int kPositionRead = 2;
// The longest one pass of the loop waits.
constexpr int kPassMs = 50;

int g_socket = -1;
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
  decltype(&drova_next_timer_ms) next_timer_ms = nullptr;
  decltype(&drova_run_due_timers) run_due_timers = nullptr;
} g_driver;

template <typename F>
bool find_entry(void* library, const char* name, F& entry) {
  entry = reinterpret_cast<F>(dlsym(library, name));
  return entry != nullptr;
}

// One pass of the host's loop: waits for the socket at most until the
// driver's next timer is due (never longer than kPassMs, not at all while
// received text waits), reads only into an empty backlog, hands the driver
// a bounded part of the received text as HandleCommNotification(0, text),
// then runs the driver's due timers. The socket stays writable in this
// example's small exchange: no "writable again" notice is needed.
void pump_once() {
  int wait = kPassMs;
  const int next = g_driver.next_timer_ms();
  if (next >= 0 && next < wait) wait = next;
  if (!g_backlog.empty()) wait = 0;
  if (g_socket >= 0 && !g_connection_lost && g_backlog.empty()) {
    pollfd p{g_socket, POLLIN, 0};
    if (poll(&p, 1, wait) > 0) {
      char buf[hostkit::ReceiveBacklog::kReadSize];
      ssize_t got = recv(g_socket, buf, sizeof buf, 0);
      if (got > 0)
        g_backlog.add(buf, static_cast<size_t>(got));
      else if (got == 0)
        g_connection_lost = true;
    }
  } else if (wait > 0) {
    poll(nullptr, 0, wait);
  }
  g_backlog.deliver_some(
      [](const char* text) { g_driver.handle_comm(0, reinterpret_cast<long>(text)); });
  g_driver.run_due_timers();
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs the loop until done() or timeout_ms pass, or the connection ends.
template <typename Done>
bool pump_until(Done done, int timeout_ms) {
  const long long end = now_ms() + timeout_ms;
  while (!done()) {
    if (now_ms() >= end || (g_connection_lost && g_backlog.empty())) return false;
    pump_once();
  }
  return true;
}

int failed(const char* why) {
  std::fprintf(stderr, "example-host: %s\n", why);
  return 1;
}

// The folder of this program, with its trailing slash.
std::string own_folder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.find_last_of('/') + 1);
}

}  // namespace

// ---- The host contract ------------------------------------------------------

CMachineInterface* global_machine_active = nullptr;
CVLTpart_program* global_part_program_active = nullptr;
void* global_main_winapp = nullptr;
// No string table: the driver's message boxes have no text here, so the
// example prints their numbers (host-contract.md lists them).
void* global_Inst_ResDLL = nullptr;
std::wstring global_calibration_folder;
int global_force_debug = 0;
unsigned int global_search_order = 0;
std::wstring global_recall_alignment_user_search_directory;
CTerminal debug;

void send_hit(CMachineInterface*, double* point, double*, double*, double, int, int, void*, int,
              double) {
  if (point != nullptr) std::printf("hit %.4f %.4f %.4f\n", point[0], point[1], point[2]);
}
void update_readouts(double*, CMachineInterface*, double, double*, int, bool, int, double, double,
                     double, void*, double, void*, void*) {}
// The example lets the driver recover: the return value only decides its
// trace line.
int show_error(CMachineInterface*, const wchar_t* text, int kind, int, bool, CVLTcommand*) {
  std::fprintf(stderr, "controller error (kind %d): %ls\n", kind, text != nullptr ? text : L"");
  return 1;
}
void send_message(CMachineInterface*, int id, int, int) { std::printf("message %d\n", id); }
void send_message(CMachineInterface*, const wchar_t* text, int, int) {
  std::printf("message: %ls\n", text != nullptr ? text : L"");
}
void send_command(CMachineInterface*, int, int, int) {}
// The example answers every box with OK (the homing question included).
int VLTMessageBox(CVLTpart_program*, const wchar_t* text, int, HostWindow, int, int, int, int,
                  int) {
  std::printf("message box: %ls\n", text != nullptr ? text : L"");
  return 1;
}
int VLTMessageBox(CVLTpart_program*, int id, int, HostWindow, int, int, int, int, int) {
  std::printf("message box %d\n", id);
  return 1;
}
int instr(const wchar_t* text, const wchar_t* key) {
  if (text == nullptr || key == nullptr) return -1;
  const wchar_t* at = std::wcsstr(text, key);
  return at == nullptr ? -1 : static_cast<int>(at - text);
}
// The connect is bounded by the driver's own connection time-out (the open
// delay and controller time-out of its settings); a failure is said at once,
// with the address and port, and the driver then runs without controller.
HostSocket open_tcpip_socket(HostWindow, int, const wchar_t* port, void*, const wchar_t* address,
                             int) {
  const std::wstring section = g_machine.add_cmm(L"DROVA");
  HostSocket s = hostkit::connect_controller(
      address != nullptr ? address : L"127.0.0.1", port != nullptr ? port : L"",
      hostkit::connection_timeout_ms(section.c_str()), g_connect_error);
  if (s == kInvalidHostSocket) {
    std::fprintf(stderr, "example-host: %s\n", g_connect_error.c_str());
    return kInvalidHostSocket;
  }
  g_socket = static_cast<int>(s);
  return s;
}
std::wstring VLTGetProfileString(const wchar_t*, const wchar_t*, const wchar_t* default_text) {
  return default_text != nullptr ? default_text : L"";
}
bool VLTGetProfileBool(const wchar_t*, const wchar_t*, bool default_value) { return default_value; }
void MigrateINISetting(const wchar_t*, const wchar_t*, int, bool, bool, const wchar_t*,
                       const wchar_t*) {}
const wchar_t* VLTRUNGetVersStr() { return L"example host 1.0"; }
std::wstring dblstr(CVLTpart_program*, double value, const wchar_t* unit, int, int) {
  wchar_t text[64];
  std::swprintf(text, 64, L"%.4f %ls", value, unit != nullptr ? unit : L"");
  return text;
}

// ---- The run ------------------------------------------------------------------

int main() {
  g_program.machine = &g_machine;
  g_program.settings.axes = &g_axes;
  g_machine.part_program = &g_program;
  g_machine.name = L"CMM1";
  g_machine.axes = &g_axes;
  global_machine_active = &g_machine;
  global_part_program_active = &g_program;

  // libdrova.so from the package's lib folder (bin/../lib), or beside the
  // program.
  const std::string folder = own_folder();
  void* driver = dlopen((folder + "../lib/libdrova.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (driver == nullptr) driver = dlopen((folder + "libdrova.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (driver == nullptr) return failed(dlerror());
  if (!find_entry(driver, "driver_initialize", g_driver.initialize) ||
      !find_entry(driver, "driver_close", g_driver.close) ||
      !find_entry(driver, "HandleCommNotification", g_driver.handle_comm) ||
      !find_entry(driver, "driver_move_absolute", g_driver.move_absolute) ||
      !find_entry(driver, "driver_measure_point", g_driver.measure_point) ||
      !find_entry(driver, "driver_move_ph9", g_driver.move_head) ||
      !find_entry(driver, "driver_read_position", g_driver.read_position) ||
      !find_entry(driver, "drova_next_timer_ms", g_driver.next_timer_ms) ||
      !find_entry(driver, "drova_run_due_timers", g_driver.run_due_timers))
    return failed("libdrova.so lacks an entry point");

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
  if (g_socket >= 0) {
    shutdown(g_socket, SHUT_WR);
    const long long end = now_ms() + 500;
    char buf[512];
    for (;;) {
      const long long left = end - now_ms();
      pollfd p{g_socket, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
      if (recv(g_socket, buf, sizeof buf, 0) <= 0) break;
    }
    close(g_socket);
  }
  dlclose(driver);
  std::printf("closed\n");
  return 0;
}
