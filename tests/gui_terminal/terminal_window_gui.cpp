// GUI check of the trace terminal's window on a real Windows desktop (under
// Wine with a virtual X display; run_terminal_window_gui.sh starts it): the
// window is opened through the trace, traced lines are written, and the
// program checks that the frame window exists with its title, shows the
// lines (history and scroll range) and is hidden again by CloseWindow.
//
// Usage: terminal_window_gui <ready-file> <done-file>
// After the checks of the open window it creates <ready-file> and keeps the
// window on screen, serving its messages, until <done-file> appears (the
// script takes its screenshot in between) or 30 seconds have passed.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "diag/terminal.h"
#include "own_desktop.h"
#include "regkeep.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <ready-file> <done-file>\n", argv[0]);
    return 2;
  }
  // On a desktop of its own (own_desktop.h), the size of the script's display.
  if (std::optional<int> code = on_own_desktop(L"drova-terminal-gui", 724, 494, 55000)) return *code;

  // The window's place on the desktop, as a user would have left it.
  WriteRegString(L"CTerminal History", L"Terminal Window", L"24 24 700 470", false);
  WriteRegString(L"CTerminal History", L"Font", L"", false);

  CTerminal terminal;
  check(terminal.OpenWindow(L"Terminal Window", true, nullptr, 0), "OpenWindow shows the window");
  check(terminal.window_state() == 1, "window state is shown");

  const wchar_t* cmm = L"CMM1";
  terminal.Printf(L"CMM=%s driver_init call_back=%x,call_back_count=%d,strlist_count=%d tip=%s\n",
                  cmm, 0u, 0, 0, L"NONE");
  terminal.Printf(L"CMM=%s Version 4.2.0 (32-bit)\n", cmm);
  terminal.Printf(L"CMM=%s Send: \"%s\"\n", cmm, L"GS");
  terminal.Printf(L"CMM=%s Reply: \"%s\"\n", cmm, L"GS 1 0 0 1");
  for (int n = 1; n <= 36; ++n) {
    terminal.Printf(L"CMM=%s Send: \"MA%.4f,%.4f,%.4f\"\tReply: \"CS\"\n", cmm, 10.0 * n, 250.5 - n,
                    -40.25 + 0.5 * n);
  }
  terminal.Printf(L"CMM=%s driver_probe_hit call_back=%x,call_back_count=%d,strlist_count=%d tip=%s\n",
                  cmm, 0x4711u, 1, 0, L"T1A0B0");
  terminal.Printf(L"CMM=%s Hit at X=412.0250 Y=248.1185 Z=-22.7500\n", cmm);
  pump_for(700);

  HWND window = own_terminal_window();
  check(window != nullptr, "the terminal's frame window exists");
  if (window != nullptr) {
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    check(std::wcscmp(title, L"-Terminal Window") == 0, "title marks the top-most window");
    check(IsWindowVisible(window) != FALSE, "window is visible");
    check((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, "window is in the top-most band");
    RECT outer = {};
    GetWindowRect(window, &outer);
    check(outer.left == 24 && outer.top == 24, "window placed where the user left it");
    const TerminalView* view = terminal.window_view();
    check(view != nullptr && view->history().size() > 40, "history holds the traced lines");
    if (view != nullptr && view->history().size() > 40) {
      const auto& history = view->history();
      int lines = static_cast<int>(history.size());
      check(history[2] == L"CMM=CMM1 Send: \"GS\"", "a traced line is in the history");
      check(history[lines - 2] == L"CMM=CMM1 Hit at X=412.0250 Y=248.1185 Z=-22.7500",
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
  }

  FILE* ready = std::fopen(argv[1], "w");
  if (ready != nullptr) std::fclose(ready);
  for (int waited = 0; waited < 3000 && !file_exists(argv[2]); ++waited) pump_for(10);

  terminal.CloseWindow();
  pump_for(100);
  check(window == nullptr || IsWindowVisible(window) == FALSE, "CloseWindow hides the window");
  check(terminal.window_state() == -1, "window state is hidden");
  DeleteRegKey(L"CTerminal History");
  std::printf("%s\n", failures == 0 ? "PASSED" : "FAILED");
  return failures == 0 ? 0 : 1;
}
