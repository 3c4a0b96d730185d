// GUI check of the trace terminal's window on a real Windows desktop (under
// Wine with a virtual X display; run_terminal_window_gui.sh starts it). The
// driver core runs on the fake host and platform of the unit tests: it is
// initialised with DebugWindow on, which opens the window, and then holds a
// short dialogue with a scripted controller (start-up, a move, a
// measurement), so the window shows the driver's own trace. The program
// checks that the frame window exists with its title and place, shows those
// lines (history and scroll range), follows the newest one, scrolls with the
// mouse wheel, stays open on its close button (which toggles the top-most
// band) and is hidden again by CloseWindow.
//
// Usage: terminal_window_gui <ready-file> <done-file>
// After the checks of the open window it creates <ready-file> and keeps the
// window on screen, serving its messages, until <done-file> appears (the
// script takes its screenshot in between) or 30 seconds have passed.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "diag/terminal.h"
#include "diag/terminal_view.h"
#include "diag/terminal_window_host.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "fake_registry.h"
#include "lifecycle/lifecycle.h"
#include "own_desktop.h"
#include "platform/wformat.h"
#include "state/driver_state.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

void pump_for(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  } while (GetTickCount() - start < ms);
}

// The frame window of this program's terminal: other programs on the same
// Wine desktop may show windows of the same class.
HWND own_terminal_window() {
  for (HWND w = FindWindowExW(nullptr, nullptr, L"DrovaTerminalWindow", nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, L"DrovaTerminalWindow", nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process == GetCurrentProcessId()) return w;
  }
  return nullptr;
}

bool file_exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// ---- the scripted controller -------------------------------------------

void controller_says(const std::string& text) {
  HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(text.c_str())));
}

// The controller's answer to the line the driver waits on.
std::string answer_to(const std::string& line) {
  if (line == "CH\r\n") return "CHM11H11P00R00T00\r\n";
  if (line == "RevNrDROVA()\r\n") return "RevNrDROVA(3.1)\r\n";
  if (line == "GX\r\n") return "TSD\r\nTDN1D2.000000X0Y0Z-50.000000A0B0PT1A0B0\r\nTE\r\n";
  if (line == "ListWPSystems()\r\n") return "ListWPSystems:ALPHA\r\nTE\r\n";
  if (line.rfind("AC", 0) == 0) return "ACProbe1\r\n";
  if (line.rfind("PG", 0) == 0) return "PGX0Y0Z0\r\n";
  if (line.rfind("PQ", 0) == 0) return "PQA0B0\r\n";
  if (line.rfind("MZ", 0) == 0) {
    const size_t t = line.rfind("T6");
    return "MZSY" + line.substr(t + 1, 3) + "\r\n";
  }
  if (line.rfind("MM", 0) == 0) return "MMX412.025000Y248.118500Z-22.750000U0V0W1\r\n";
  for (const char* echoed : {"MS", "SS", "PS"})
    if (line.rfind(echoed, 0) == 0) return std::string(echoed) + "\r\n";
  return "CS\r\n";
}

// Runs the link until it settles: text the socket did not take goes out
// when it becomes writable, and the controller answers the last line the
// queue waits on, once.
void run_link() {
  size_t answered = 0;
  for (int guard = 0; guard < 100; ++guard) {
    if (!drv().link.tx_pending_text.empty()) {
      HandleCommNotification(0xFFFFFFFFu, static_cast<long>(drv().link.comm_socket));
      continue;
    }
    const std::vector<std::string> lines = fake_platform().written_lines();
    const bool waiting =
        !drv().link.strlist.empty() && drv().link.strlist.front() == L"WaitResponse:";
    if (!waiting || lines.empty() || answered >= lines.size()) return;
    answered = lines.size();
    controller_says(answer_to(lines.back()));
  }
  check(false, "the controller dialogue settles");
}

// A trace line as the window shows it: cut into rows of the window's width.
std::vector<std::wstring> rows_of(const std::wstring& line) {
  std::vector<std::wstring> rows;
  for (size_t at = 0; at < line.size(); at += kTerminalLineWidth)
    rows.push_back(line.substr(at, kTerminalLineWidth));
  return rows;
}

// Whether these rows follow one another somewhere in the history.
bool shows(const std::deque<std::wstring>& history, const std::vector<std::wstring>& rows) {
  return std::search(history.begin(), history.end(), rows.begin(), rows.end()) != history.end();
}

// Whether these rows are the history's last complete ones (the row after
// them is the empty line the next text starts).
bool ends_with(const std::deque<std::wstring>& history, const std::vector<std::wstring>& rows) {
  if (history.size() < rows.size() + 1 || !history.back().empty()) return false;
  return std::equal(rows.begin(), rows.end(), history.end() - 1 - static_cast<long>(rows.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <ready-file> <done-file>\n", argv[0]);
    return 2;
  }
  // On a desktop of its own (own_desktop.h), the size of the script's display.
  if (std::optional<int> code = on_own_desktop(L"drova-terminal-gui", 724, 494, 55000))
    return *code;

  fake_platform().reset();
  fake_host().reset();
  fake_registry().reset();
  reset_all_driver_state();
  // The unit tests' reset gives the trace no window; this program wants the
  // platform's real one.
  terminal_window_factory = &platform::create_terminal_window;
  FakeHost& host = fake_host();
  host.machine.name = L"CMM1";
  driver_attach();

  // The driver's settings ask for the window; its place on the desktop is
  // where a user left it.
  auto& settings = fake_registry().sections[L"DROVA"];
  settings[L"Version"] = L"1.30";
  settings[L"DebugWindow"] = L"TRUE";
  settings[L"DebugTitle"] = L"Terminal Window";
  fake_registry().sections[L"CTerminal History"][L"Terminal Window"] = L"24 24 700 470";
  // Like a host that shows command lines as they are sent: their carriage
  // return would otherwise empty the window's line.
  debug.set_input_flags(kTerminalIgnoreCarriageReturns);

  check(driver_initialize() == 0, "driver_initialize succeeds");
  check(debug.window_state() == 1, "DebugWindow opens the window at initialisation");

  // Start-up: the open delay runs out, the start-up queries are answered.
  check(fake_platform().fire(fake_platform().timer_with(TimerOpenTcpip)), "open delay runs out");
  run_link();
  check(host.machine.init_complete_count == 1, "the start-up completes");

  // A part program: a move, a measurement, a move up and away.
  FakeTip tip(L"T1A0B0", 1);
  FakeRequest approach, measure, away;
  double above[3] = {412.0, 248.0, 10.0};
  driver_move_absolute(&approach, above, &tip, 50.0);
  run_link();
  check(approach.completed_count() == 1, "the move completes on its MZSY answer");
  double touch[3] = {412.0, 248.0, -22.75}, normal[3] = {0.0, 0.0, 1.0};
  driver_measure_point(&measure, touch, normal, &tip, 50.0, 5.0, 2.0, 3.0, 0.0);
  run_link();
  check(measure.completions.size() == 1 && measure.completions[0].has_point,
        "the measurement completes with its hit");
  double clear[3] = {412.0, 248.0, 60.0};
  driver_move_absolute(&away, clear, &tip, 50.0);
  run_link();
  check(away.completed_count() == 1, "the move away completes");
  pump_for(700);

  HWND window = own_terminal_window();
  check(window != nullptr, "the terminal's frame window exists");
  const TerminalView* view = debug.window_view();
  check(view != nullptr, "the terminal has its window's view");
  if (window != nullptr && view != nullptr) {
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    check(std::wcscmp(title, L"-Terminal Window") == 0, "title marks the top-most window");
    check(IsWindowVisible(window) != FALSE, "window is visible");
    check((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0,
          "window is in the top-most band");
    RECT outer = {};
    GetWindowRect(window, &outer);
    check(outer.left == 24 && outer.top == 24, "window placed where the user left it");

    const auto& history = view->history();
    check(history.size() > 40, "history holds the traced lines");
    const std::wstring away_entry = platform::wformat(
        L"CMM=CMM1 driver_move_absolute call_back=%x,call_back_count=0,strlist_count=0 tip=T1A0B0",
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(&away)));
    check(shows(history, rows_of(away_entry)), "the move's entry trace is in the history");
    // 2: the line and the hold for its answer are in the queue as it goes out.
    check(shows(history, {L"CMM=CMM1 2>>>MZX412.000000Y248.000000Z60.000000P5T603"}),
          "the move's command line is in the history");
    // A reply line's trace starts with the line feed that ended the line
    // before it.
    check(shows(history, {L"CMM=CMM1 cmm:", L"MMX412.025000Y248.118500Z-22.750000U0V0W1"}),
          "the measurement's answer is in the history");

    // The newest trace line: a writable event with nothing to send traces
    // only its entry line.
    HandleCommNotification(0xFFFFFFFFu, static_cast<long>(drv().link.comm_socket));
    pump_for(200);
    const int lines = static_cast<int>(history.size());
    check(
        ends_with(history, rows_of(L"CMM=CMM1 HandleCommNotification call_back=0,call_back_count=0,"
                                   L"strlist_count=0 tip=NONE")),
        "the newest traced line is the last complete line");

    int low = -1, high = -1;
    GetScrollRange(window, SB_VERT, &low, &high);
    int visible = view->client_height() / view->line_height();
    std::printf("%d lines, scroll range %d..%d, %d lines visible\n", lines, low, high, visible);
    check(low == 0 && high == lines - visible && high > 0, "scroll range follows the history");
    check(GetScrollPos(window, SB_VERT) == high, "view follows the newest line");
    RECT client = {};
    GetClientRect(window, &client);
    check(client.right - client.left <= view->text_width(), "window no wider than its text");
  }

  FILE* ready = std::fopen(argv[1], "w");
  if (ready != nullptr) std::fclose(ready);
  for (int waited = 0; waited < 3000 && !file_exists(argv[2]); ++waited) pump_for(10);

  if (window != nullptr && view != nullptr) {
    // The mouse wheel scrolls the real window: a notch up goes back by the
    // lines per notch the user set (a page for WHEEL_PAGESCROLL), half
    // notches add up, and a whole notch down comes forward again.
    int low = -1, high = -1;
    GetScrollRange(window, SB_VERT, &low, &high);
    const int newest = GetScrollPos(window, SB_VERT);
    UINT per_notch = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &per_notch, 0);
    const int visible = view->client_height() / view->line_height();
    const int step = per_notch == WHEEL_PAGESCROLL ? visible : static_cast<int>(per_notch);
    const WPARAM notch_up = MAKEWPARAM(0, WHEEL_DELTA);
    const WPARAM half_down = MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA / 2));
    SendMessageW(window, WM_MOUSEWHEEL, notch_up, 0);
    const int back = GetScrollPos(window, SB_VERT);
    std::printf("wheel: %u lines a notch, position %d -> %d\n", per_notch, newest, back);
    check(newest == high && back == std::max(low, newest - step) && back < newest,
          "a wheel notch up scrolls back by the lines of a notch");
    SendMessageW(window, WM_MOUSEWHEEL, half_down, 0);
    check(GetScrollPos(window, SB_VERT) == back, "half a notch down does not scroll yet");
    SendMessageW(window, WM_MOUSEWHEEL, half_down, 0);
    check(GetScrollPos(window, SB_VERT) == newest, "the second half notch comes forward again");

    // The close button never closes the window: without a window to notify
    // it moves the window out of the top-most band and back, with the
    // title's mark.
    wchar_t title[128] = {};
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    GetWindowTextW(window, title, 128);
    check(IsWindow(window) != FALSE && IsWindowVisible(window) != FALSE,
          "the close button leaves the window open");
    check((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0 &&
              std::wcscmp(title, L"Terminal Window") == 0,
          "the close button takes the window out of the top-most band");
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    GetWindowTextW(window, title, 128);
    check((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0 &&
              std::wcscmp(title, L"-Terminal Window") == 0 && IsWindowVisible(window) != FALSE,
          "the close button again puts it back into the top-most band");
  }

  debug.CloseWindow();
  pump_for(100);
  check(window == nullptr || IsWindowVisible(window) == FALSE, "CloseWindow hides the window");
  check(debug.window_state() == -1, "window state is hidden");
  std::printf("%s\n", failures == 0 ? "PASSED" : "FAILED");
  return failures == 0 ? 0 : 1;
}
