// GUI tests of the setup sheet on real windows (Windows build, run under
// Wine on an Xvfb display by run_gui_tests.sh). The host's dialog templates
// are linked into this program, which is its own resource module.
//
// A driver thread plays the user: it waits for the sheet, works its
// controls by id with SendMessage/PostMessage, and presses its buttons,
// while the main thread runs the sheet modally.
//
//   setup_gui                 run the tests; exit code 0 when all pass
//   setup_gui --show <page> <ms>  show the sheet on that page for ms
//                                 milliseconds, then cancel (screenshots)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "config/settings_table.h"
#include "diag/terminal.h"
#include "driver/driver_state.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "fake_registry.h"
#include "setup/choice_button.h"
#include "setup/property_page.h"

namespace {

int failures = 0;

#define GUI_CHECK(cond)                                                   \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                         \
    }                                                                     \
  } while (0)

constexpr int kApplyButton = 0x3021;  // the property sheet's Apply button
constexpr DWORD kStepMs = 150;

// The driver's world: fake host, platform and registry, as in unit tests.
void fresh_driver() {
  fake_platform().reset();
  fake_host().reset();
  fake_registry().reset();
  reset_all_driver_state();
  machine_interface = &fake_host().machine;
  part_program = &fake_host().program;
  global_Inst_ResDLL = GetModuleHandleW(nullptr);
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

// The sheet: the top-level dialog of the main thread with this caption.
HWND wait_for_window(const wchar_t* cls, const wchar_t* caption) {
  for (int i = 0; i < 200; ++i) {
    if (HWND w = FindWindowW(cls, caption)) return w;
    Sleep(50);
  }
  return nullptr;
}

HWND current_page(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

bool apply_enabled(HWND sheet) { return IsWindowEnabled(GetDlgItem(sheet, kApplyButton)) != 0; }

// The port typed into the controller page reaches the store through OK.
void test_typed_value_is_saved_on_ok() {
  fresh_driver();
  TcpipPort = 8888;
  std::thread user([] {
    HWND sheet = wait_for_window(L"#32770", L"Machine setup");
    GUI_CHECK(sheet != nullptr);
    if (sheet == nullptr) return;
    Sleep(kStepMs);
    HWND page = current_page(sheet);
    GUI_CHECK(GetDlgItem(page, 3160) != nullptr);
    wchar_t text[32] = {};
    GetDlgItemTextW(page, 3160, text, 32);
    GUI_CHECK(std::wcscmp(text, L"8888") == 0);
    GUI_CHECK(!apply_enabled(sheet));
    SendDlgItemMessageW(page, 3160, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"9123"));
    Sleep(kStepMs);
    GUI_CHECK(apply_enabled(sheet));
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  });
  driver_cmm_setup_dialog(nullptr);
  user.join();
  GUI_CHECK(TcpipPort == 9123);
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
  fresh_driver();
  AxisX = 0;
  AxisY = 2;
  AxisZ = 4;
  std::thread user([] {
    HWND sheet = wait_for_window(L"#32770", L"Machine setup");
    GUI_CHECK(sheet != nullptr);
    if (sheet == nullptr) return;
    PostMessageW(sheet, PSM_SETCURSEL, 1, 0);
    Sleep(kStepMs);
    HWND page = current_page(sheet);
    HWND list = GetDlgItem(page, 10719);
    GUI_CHECK(SendMessageW(list, CB_GETCOUNT, 0, 0) == 6);
    SendMessageW(list, CB_SETCURSEL, 1, 0);  // Y on controller X, as X
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    HWND box = wait_for_window(L"#32770", L"");
    GUI_CHECK(box != nullptr);
    if (box != nullptr) PostMessageW(box, WM_COMMAND, IDOK, 0);
    Sleep(kStepMs);
    GUI_CHECK(IsWindow(sheet));
    GUI_CHECK(current_page(sheet) == page);
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  driver_cmm_setup_dialog(nullptr);
  user.join();
  GUI_CHECK(AxisY == 2);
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
      ++messages;
      index = static_cast<int>(static_cast<intptr_t>(wparam));
    }
    return 0;
  }
  CChoiceListButtonCtrl button;
  int messages = 0;
  int index = 99;
};

void test_choice_button_menu_takes_the_third_choice() {
  fresh_driver();
  MenuPage page;
  setup::ModalSheet sheet(1663, 0);
  sheet.AddPage(&page);
  std::thread user([] {
    HWND sheet_window = wait_for_window(L"#32770", L"Machine setup");
    GUI_CHECK(sheet_window != nullptr);
    if (sheet_window == nullptr) return;
    Sleep(kStepMs);
    HWND button = GetDlgItem(current_page(sheet_window), 13781);
    RECT r;
    GetClientRect(button, &r);
    const LPARAM arrow = MAKELPARAM(r.right - 5, (r.top + r.bottom) / 2);
    PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, arrow);
    HWND menu = wait_for_window(L"#32768", nullptr);
    GUI_CHECK(menu != nullptr);
    Sleep(kStepMs);
    for (int i = 0; i < 3; ++i) {
      PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
      Sleep(50);
    }
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    Sleep(3 * kStepMs);
    PostMessageW(sheet_window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  sheet.DoModal();
  user.join();
  GUI_CHECK(page.button.GetSelection() == 2);
  GUI_CHECK(page.messages == 1);
  GUI_CHECK(page.index == 2);
  GUI_CHECK(page.button.ownSelection == 2);
}

// Shows the sheet on one page for a while, then cancels it.
void show(int page, DWORD ms) {
  fresh_driver();
  std::thread user([page, ms] {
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
  if (argc == 4 && std::strcmp(argv[1], "--show") == 0) {
    show(std::atoi(argv[2]), static_cast<DWORD>(std::atoi(argv[3])));
    return 0;
  }
  test_typed_value_is_saved_on_ok();
  test_axis_page_refuses_the_same_axis_twice();
  test_choice_button_menu_takes_the_third_choice();
  std::printf("%s: %d failure(s)\n", argv[0], failures);
  return failures == 0 ? 0 : 1;
}
