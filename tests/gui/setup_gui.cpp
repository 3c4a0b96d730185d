// GUI tests of the setup sheet on real windows (Windows build, run under
// Wine on an Xvfb display by run_gui_tests.sh). The host's dialog templates
// are linked into this program, which is its own resource module.
//
// A driver thread plays the user: it waits for the sheet, works its
// controls by id with SendMessage/PostMessage, and presses its buttons,
// while the main thread runs the sheet modally.
//
// The program runs on a desktop of its own (own_desktop.h), and windows are
// looked up among the main thread's own top-level windows only: another
// program (a second test, a host showing its own setup sheet) has windows of
// the same class and caption. Every step waits for what it needs with a
// time limit instead of sleeping a fixed time. When a step cannot go on,
// the user thread cancels whatever this program shows so that the sheet
// returns; a watchdog ends the program with a failure should a scenario
// still not finish in time.
//
//   setup_gui                 run the tests; exit code 0 when all pass
//   setup_gui --show <page> <ms>  show the sheet on that page for ms
//                                 milliseconds, then cancel (screenshots)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "diag/terminal.h"
#include "diag/terminal_window_host.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "fake_registry.h"
#include "own_desktop.h"
#include "platform/resources.h"
#include "setup/choice_button.h"
#include "setup/property_page.h"
#include "state/driver_state.h"

namespace {

std::atomic<int> failures{0};
DWORD main_thread = 0;

constexpr int kApplyButton = 0x3021;      // the property sheet's Apply button
constexpr int kDebugWindowCheck = 10713;  // "Show the terminal window" on the debug page
constexpr DWORD kWaitMs = 5000;           // the longest wait for one step
constexpr DWORD kScenarioMs = 15000;      // the longest a scenario may take
constexpr DWORD kProgramMs = 45000;       // the longest all scenarios may take

void report(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::fflush(stderr);
  ++failures;
}

// Records a failure and goes on.
#define GUI_CHECK(cond)                             \
  do {                                              \
    if (!(cond)) report(__FILE__, __LINE__, #cond); \
  } while (0)

// In the user thread: records a failure, cancels what is shown and leaves
// the scenario's user thread.
#define GUI_REQUIRE(cond)                \
  do {                                   \
    if (!(cond)) {                       \
      report(__FILE__, __LINE__, #cond); \
      cancel_everything();               \
      return;                            \
    }                                    \
  } while (0)

// Ends the program when the running scenario overstays kScenarioMs or all
// of them kProgramMs (a window nobody closes keeps the sheet's modal loop
// running for ever).
std::atomic<DWORD> scenario_deadline{0};
std::atomic<const char*> scenario_name{""};

void watchdog() {
  const DWORD start = GetTickCount();
  for (;;) {
    Sleep(100);
    const DWORD deadline = scenario_deadline.load();
    const bool scenario_late = deadline != 0 && static_cast<LONG>(GetTickCount() - deadline) > 0;
    if (scenario_late || GetTickCount() - start > kProgramMs) {
      std::fprintf(stderr, "%s: did not finish in time (%lu ms per scenario, %lu ms in all)\n",
                   scenario_name.load(), static_cast<unsigned long>(kScenarioMs),
                   static_cast<unsigned long>(kProgramMs));
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 2);
    }
  }
}

// One scenario's time limit; its name and time are printed at its end.
struct Scenario {
  explicit Scenario(const char* name) : start(GetTickCount()) {
    scenario_name = name;
    scenario_deadline = start + kScenarioMs;
  }
  ~Scenario() {
    scenario_deadline = 0;
    std::printf("%s: %lu ms\n", scenario_name.load(),
                static_cast<unsigned long>(GetTickCount() - start));
    std::fflush(stdout);
  }
  DWORD start;
};

// Starts the user's thread on the main thread's desktop (a new thread starts
// on the process's first desktop, not on the one the program was moved to).
template <class Steps>
std::thread user_thread(Steps steps) {
  HDESK desktop = GetThreadDesktop(main_thread);
  return std::thread([steps, desktop] {
    if (!SetThreadDesktop(desktop)) {
      report(__FILE__, __LINE__, "SetThreadDesktop(desktop of the main thread)");
      return;
    }
    steps();
  });
}

// Polls `done` until it holds or kWaitMs have passed.
template <class Done>
bool wait_until(Done done) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start > kWaitMs) return false;
    Sleep(20);
  }
}

std::wstring class_of(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return name;
}

std::wstring caption_of(HWND w) {
  wchar_t text[128] = {};
  GetWindowTextW(w, text, 128);
  return text;
}

struct WindowQuery {
  const wchar_t* cls;
  const wchar_t* caption;  // null: any
  HWND except;
  HWND found;
};

BOOL CALLBACK match_window(HWND w, LPARAM lp) {
  auto* q = reinterpret_cast<WindowQuery*>(lp);
  if (w == q->except || !IsWindowVisible(w) || class_of(w) != q->cls) return TRUE;
  if (q->caption != nullptr && caption_of(w) != q->caption) return TRUE;
  q->found = w;
  return FALSE;
}

// A visible top-level window of the main thread with this class (and
// caption), other than `except`.
HWND own_window(const wchar_t* cls, const wchar_t* caption, HWND except = nullptr) {
  WindowQuery q{cls, caption, except, nullptr};
  EnumThreadWindows(main_thread, match_window, reinterpret_cast<LPARAM>(&q));
  return q.found;
}

HWND wait_for_window(const wchar_t* cls, const wchar_t* caption, HWND except = nullptr) {
  HWND w = nullptr;
  wait_until([&] { return (w = own_window(cls, caption, except)) != nullptr; });
  return w;
}

BOOL CALLBACK cancel_window(HWND w, LPARAM shown) {
  if (!IsWindowVisible(w)) return TRUE;
  const std::wstring cls = class_of(w);
  if (cls == L"#32768") {
    PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
  } else if (cls == L"#32770") {
    PostMessageW(w, WM_COMMAND, IDCANCEL, 0);  // a message box, or the sheet's Cancel
  } else {
    return TRUE;
  }
  *reinterpret_cast<bool*>(shown) = true;
  return TRUE;
}

// Cancels menus, message boxes and the sheet of the main thread until none
// is left, so that the scenario's modal call returns.
void cancel_everything() {
  wait_until([] {
    bool shown = false;
    EnumThreadWindows(main_thread, cancel_window, reinterpret_cast<LPARAM>(&shown));
    if (shown) Sleep(100);
    return !shown;
  });
}

HWND current_page(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

// Waits until the sheet shows a page holding control `id`; that page.
HWND wait_for_page_with(HWND sheet, int id) {
  HWND page = nullptr;
  wait_until([&] {
    page = current_page(sheet);
    return page != nullptr && GetDlgItem(page, id) != nullptr;
  });
  return page != nullptr && GetDlgItem(page, id) != nullptr ? page : nullptr;
}

bool apply_enabled(HWND sheet) { return IsWindowEnabled(GetDlgItem(sheet, kApplyButton)) != 0; }

// The driver's world: fake host, platform and registry, as in unit tests,
// with the real trace window (the unit tests' fakes give none).
void fresh_driver() {
  fake_platform().reset();
  fake_host().reset();
  fake_registry().reset();
  reset_all_driver_state();
  terminal_window_factory = &platform::create_terminal_window;
  drv().host.machine_interface = &fake_host().machine;
  drv().host.part_program = &fake_host().program;
  global_Inst_ResDLL = GetModuleHandleW(nullptr);
  platform::set_host_resources(global_Inst_ResDLL);
  auto& s = fake_platform().host_strings;
  s[1663] = L"Machine setup";
  s[6063] = L"Each axis must be assigned exactly once: choose three different axes.";
  s[16518] = L"Off";
  s[2183] = L"Errors only";
  s[2184] = L"Errors and commands";
  s[2182] = L"Everything";
  s[63672] = L"Terminal window";
  s[63673] = L"Debug file";
  s[63674] = L"Debug manager";
  fake_host().profile_bools[fake_host().option_section + L"|EnabledDebugManager"] = true;
}

// The port typed into the controller page reaches the store through OK.
void test_typed_value_is_saved_on_ok() {
  Scenario scenario("typed value is saved on OK");
  fresh_driver();
  settings().TcpipPort = 8888;
  std::thread user = user_thread([] {
    HWND sheet = wait_for_window(L"#32770", L"Machine setup");
    GUI_REQUIRE(sheet != nullptr);
    HWND page = wait_for_page_with(sheet, 3160);
    GUI_REQUIRE(page != nullptr);
    wchar_t text[32] = {};
    GetDlgItemTextW(page, 3160, text, 32);
    GUI_CHECK(std::wcscmp(text, L"8888") == 0);
    GUI_CHECK(!apply_enabled(sheet));
    SendDlgItemMessageW(page, 3160, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"9123"));
    GUI_CHECK(wait_until([&] { return apply_enabled(sheet); }));
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  });
  driver_cmm_setup_dialog(nullptr);
  user.join();
  GUI_CHECK(settings().TcpipPort == 9123);
  bool stored = false;
  for (const auto& section : fake_registry().sections) {
    auto it = section.second.find(L"TcpipPort");
    if (it != section.second.end()) stored = it->second == L"9123";
  }
  GUI_CHECK(stored);
}

// An invalid axis assignment keeps the axis page with the message box; Cancel
// then leaves the axes as they were.
void test_axis_page_refuses_the_same_axis_twice() {
  Scenario scenario("axis page refuses the same axis twice");
  fresh_driver();
  settings().AxisX = 0;
  settings().AxisY = 2;
  settings().AxisZ = 4;
  std::thread user = user_thread([] {
    HWND sheet = wait_for_window(L"#32770", L"Machine setup");
    GUI_REQUIRE(sheet != nullptr);
    PostMessageW(sheet, PSM_SETCURSEL, 1, 0);
    HWND page = wait_for_page_with(sheet, 10719);
    GUI_REQUIRE(page != nullptr);
    HWND list = GetDlgItem(page, 10719);
    GUI_CHECK(SendMessageW(list, CB_GETCOUNT, 0, 0) == 6);
    SendMessageW(list, CB_SETCURSEL, 1, 0);  // Y on controller X, as X
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    HWND box = wait_for_window(L"#32770", L"", sheet);
    GUI_REQUIRE(box != nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    GUI_CHECK(wait_until([&] { return !IsWindow(box); }));
    GUI_CHECK(IsWindow(sheet));
    GUI_CHECK(current_page(sheet) == page);
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  driver_cmm_setup_dialog(nullptr);
  user.join();
  GUI_CHECK(settings().AxisY == 2);
  GUI_CHECK(fake_registry().writes.empty());
}

// A page of our own with the choice button, to see what reaches the parent.
class MenuPage : public setup::PropertyPage {
 public:
  MenuPage() : setup::PropertyPage(904) {}
  bool OnInitDialog() override {
    setup::PropertyPage::OnInitDialog();
    button.PreSubclassWindow(host()->subclass_button(13781, &button));
    button.SetBuddy(1729);
    for (const wchar_t* t : {L"First", L"Second", L"Third"}) button.AddChoice(t);
    return true;
  }
  intptr_t OnMessage(unsigned message, uintptr_t wparam, intptr_t lparam) override {
    if (message == platform::ui::kUserMessage && lparam == 13781) {
      index = static_cast<int>(static_cast<intptr_t>(wparam));
      ++messages;
    }
    return 0;
  }
  CChoiceListButtonCtrl button;
  std::atomic<int> messages{0};  // read by the user thread
  std::atomic<int> index{99};
};

void test_choice_button_menu_takes_the_third_choice() {
  Scenario scenario("choice button menu takes the third choice");
  fresh_driver();
  MenuPage page;
  setup::ModalSheet sheet(1663, 0);
  sheet.AddPage(&page);
  std::thread user = user_thread([&page] {
    HWND sheet_window = wait_for_window(L"#32770", L"Machine setup");
    GUI_REQUIRE(sheet_window != nullptr);
    HWND page_window = wait_for_page_with(sheet_window, 13781);
    GUI_REQUIRE(page_window != nullptr);
    HWND button = GetDlgItem(page_window, 13781);
    // The button learns where its arrow is when it is drawn: draw it now.
    RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT r;
    GetClientRect(button, &r);
    const LPARAM arrow = MAKELPARAM(r.right - 5, (r.top + r.bottom) / 2);
    PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, arrow);
    HWND menu = wait_for_window(L"#32768", nullptr);
    GUI_REQUIRE(menu != nullptr);
    for (int i = 0; i < 3; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    // The choice reaches the page after the menu has gone.
    GUI_CHECK(wait_until([&] { return page.messages.load() > 0; }));
    PostMessageW(sheet_window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  sheet.DoModal();
  user.join();
  GUI_CHECK(page.button.GetSelection() == 2);
  GUI_CHECK(page.messages == 1);
  GUI_CHECK(page.index == 2);
  GUI_CHECK(page.button.ownSelection == 2);
}

// The sheet appears every time the host opens it: opened and cancelled over
// and over, each opening shows the sheet before the call returns.
void test_sheet_appears_on_every_opening() {
  constexpr int kOpenings = 12;
  Scenario scenario("sheet appears on every opening");
  int shown = 0;
  for (int i = 0; i < kOpenings; ++i) {
    fresh_driver();
    std::atomic<bool> seen{false};
    std::thread user = user_thread([&seen] {
      HWND sheet = wait_for_window(L"#32770", L"Machine setup");
      if (sheet == nullptr) return;
      seen = true;
      PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    });
    const DWORD start = GetTickCount();
    driver_cmm_setup_dialog(nullptr);
    const DWORD took = GetTickCount() - start;
    user.join();
    if (seen) {
      ++shown;
    } else {
      std::printf("opening %d: no sheet; the call returned after %lu ms\n", i + 1,
                  static_cast<unsigned long>(took));
    }
    scenario_deadline = GetTickCount() + kScenarioMs;
  }
  GUI_CHECK(shown == kOpenings);
}

// Turned on from the debug page while the sheet is up, the terminal window
// opens beside or below the sheet, never over it, and leaves it active.
void test_terminal_window_opens_clear_of_the_sheet() {
  Scenario scenario("terminal window opens clear of the sheet");
  fresh_driver();
  std::thread user = user_thread([] {
    HWND sheet = wait_for_window(L"#32770", L"Machine setup");
    GUI_REQUIRE(sheet != nullptr);
    PostMessageW(sheet, PSM_SETCURSEL, 2, 0);
    HWND page = wait_for_page_with(sheet, kDebugWindowCheck);
    GUI_REQUIRE(page != nullptr);
    PostMessageW(GetDlgItem(page, kDebugWindowCheck), BM_CLICK, 0, 0);
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_APPLYNOW, 0);
    HWND terminal = wait_for_window(L"DrovaTerminalWindow", nullptr);
    GUI_CHECK(terminal != nullptr);
    if (terminal != nullptr) {
      RECT s = {}, t = {}, overlap = {};
      GetWindowRect(sheet, &s);
      GetWindowRect(terminal, &t);
      GUI_CHECK(!IntersectRect(&overlap, &s, &t));
    }
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  driver_cmm_setup_dialog(nullptr);
  user.join();
  debug.CloseWindow();
}

// Shows the sheet on one page for a while, then cancels it.
void show(int page, DWORD ms) {
  fresh_driver();
  std::thread user = user_thread([page, ms] {
    HWND sheet = wait_for_window(L"#32770", L"Machine setup");
    if (sheet == nullptr) return;
    PostMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(page), 0);
    Sleep(ms);
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  driver_cmm_setup_dialog(nullptr);
  user.join();
}

}  // namespace

int main(int argc, char** argv) {
  // The size of run_gui_tests.sh's display; the copy's own limits are shorter.
  if (std::optional<int> code = on_own_desktop(L"drova-setup-gui", 1024, 768, 55000)) return *code;
  main_thread = GetCurrentThreadId();
  if (argc == 4 && std::strcmp(argv[1], "--show") == 0) {
    show(std::atoi(argv[2]), static_cast<DWORD>(std::atoi(argv[3])));
    return 0;
  }
  std::thread(watchdog).detach();
  test_typed_value_is_saved_on_ok();
  test_axis_page_refuses_the_same_axis_twice();
  test_choice_button_menu_takes_the_third_choice();
  test_sheet_appears_on_every_opening();
  test_terminal_window_opens_clear_of_the_sheet();
  std::printf("%s: %d failure(s)\n", argv[0], failures.load());
  return failures == 0 ? 0 : 1;
}
