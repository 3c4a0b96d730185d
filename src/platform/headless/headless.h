// The headless control model, the window side of platform/ui.h without a
// window system: runs a property sheet over the host's compiled-in dialog
// templates (on Linux, and in unit tests on every system, so it is built on
// every system rather than in one OS backend).
//
// Each page gets a HeadlessPage when it is first activated, with one control
// per template control (text, check state, list entries and selection,
// enabled and visible), in pixels of a fixed dialog-unit scale. The sheet
// offers the user's actions: typing into a control (edit boxes notify
// EN_UPDATE then EN_CHANGE, combo boxes CBN_EDITUPDATE then CBN_EDITCHANGE),
// clicking (check boxes toggle, then BN_CLICKED; owner-drawn buttons get the
// mouse messages), choosing a list entry (CBN_SELCHANGE then CBN_SELENDOK),
// opening an owner-drawn button's menu and taking a choice, switching pages,
// Apply, OK and Cancel. Only actions notify; the page's own changes of its
// controls do not. Messages a control posts are delivered after the action,
// a clicked notification of an owner-drawn button first to its logic
// (reflection), then to the page.
//
// Who drives it: headless_sheet_driver when set (tests); else the script in
// the file named by the environment variable DROVA_SETUP_SCRIPT, one action
// per line:
//   page <n>             activate page n (0 controller, 1 axes, 2 debug)
//   set <id> <text>      type text into an edit or combo box (rest of line)
//   check <id> 0|1       click a check box unless it already has that state
//   select <id> <index>  choose a list entry
//   click <id>           click a button
//   menu <id> <index>    open a menu button's menu and take entry index
//                        (-1: dismiss it)
//   apply | ok | cancel
// Blank lines and lines starting with '#' are skipped. A line that cannot
// be done is reported (the sheet's report, SheetSpec) and skipped. The sheet ends at "ok" (when the
// pages accept it) or "cancel"; a script that ends otherwise, a missing script and no script at all
// end as Cancel.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/ui.h"

namespace platform::ui {

class HeadlessSheet;
class HeadlessButton;

struct HeadlessControl {
  int id = -1;
  platform::HostControlKind kind = platform::HostControlKind::kLabel;
  std::wstring text;
  int checked = 0;
  std::vector<std::wstring> items;
  int selection = -1;
  bool enabled = true;
  bool visible = true;
  platform::ui::Rect rect;  // pixels, page coordinates
  std::unique_ptr<HeadlessButton> button;
};

class HeadlessPage : public platform::ui::PageHost {
 public:
  HeadlessPage(HeadlessSheet& sheet, platform::ui::PageLogic& logic,
               const platform::HostDialog* dialog);
  ~HeadlessPage() override;

  bool has_control(int id) const override { return find(id) != nullptr; }
  std::wstring text(int id) const override;
  void set_text(int id, const std::wstring& text) override;
  int check(int id) const override;
  void set_check(int id, int state) override;
  void list_reset(int id) override;
  int list_add(int id, const std::wstring& text) override;
  int list_count(int id) const override;
  std::wstring list_text(int id, int index) const override;
  int list_selection(int id) const override;
  void list_select(int id, int index) override;
  void enable(int id, bool on) override;
  bool is_enabled(int id) const override;
  void show(int id, bool on) override;
  bool is_visible(int id) const override;
  void set_modified(bool modified) override { modified_ = modified; }
  int message_box(const std::wstring& text, const std::wstring& caption, unsigned style) override;
  platform::ui::ButtonHost* subclass_button(int id, platform::ui::ButtonLogic* logic) override;
  platform::ui::Rect control_screen_rect(int id) const override;

  HeadlessControl* find(int id);
  const HeadlessControl* find(int id) const;
  bool modified() const { return modified_; }
  platform::ui::PageLogic& logic() { return logic_; }
  HeadlessSheet& sheet() { return sheet_; }
  // The page's top-left corner on the screen.
  static constexpr platform::ui::Point kOrigin{100, 100};

 private:
  HeadlessSheet& sheet_;
  platform::ui::PageLogic& logic_;
  std::vector<HeadlessControl> controls_;
  bool modified_ = false;
};

// The window of an owner-drawn button in the model. It is drawn (with a
// context that draws nothing) whenever it was invalidated and the user acts.
class HeadlessButton : public platform::ui::ButtonHost {
 public:
  HeadlessButton(HeadlessPage& page, int id, platform::ui::ButtonLogic& logic);
  int id() const override { return id_; }
  std::wstring caption() const override;
  unsigned style() const override { return style_; }
  void set_style_bits(unsigned style) override { style_ = style; }
  platform::ui::Rect window_rect() const override;
  bool is_enabled() const override;
  void enable(bool on) override;
  void enable_sibling(int id, bool on) override;
  void post_command_to_parent(int id, int code) override;
  intptr_t send_to_parent(unsigned message, uintptr_t wparam, intptr_t lparam) override;
  void invalidate() override { dirty_ = true; }
  void redraw_now() override { paint(); }
  platform::ui::Point client_to_screen(platform::ui::Point client) const override;
  unsigned track_menu(const platform::ui::PopupMenu& menu, platform::ui::Point screen) override;

  platform::ui::ButtonLogic& logic() { return logic_; }
  platform::ui::Rect client_rect() const;
  // Draws when invalidated.
  void paint_if_needed() {
    if (dirty_) paint();
  }
  void paint();

 private:
  HeadlessPage& page_;
  int id_;
  platform::ui::ButtonLogic& logic_;
  unsigned style_ = 0;
  bool dirty_ = true;
};

class HeadlessSheet {
 public:
  HeadlessSheet(const platform::ui::SheetSpec& spec, const platform::HostDialogTable* dialogs);
  ~HeadlessSheet();

  const std::wstring& caption() const { return caption_; }
  int page_count() const { return static_cast<int>(logics_.size()); }
  int active_page() const { return active_; }
  // The page's model; null until the page was first activated.
  HeadlessPage* page(int index);
  HeadlessPage* active() { return page(active_); }

  // The user's actions, on the active page. False when the action cannot be
  // done (no such control, disabled, wrong kind, page refused to go).
  bool select_page(int index);
  bool type(int id, const std::wstring& text);
  bool click(int id);
  bool choose(int id, int index);
  // Opens an owner-drawn button's menu by clicking its arrow part; the menu
  // takes entry `index` (-1: dismissed).
  bool open_menu(int id, int index);
  // Presses a key on an owner-drawn button (key up, or a system key down).
  bool button_key(int id, unsigned key, bool system, bool alt);
  bool apply_enabled() const;
  bool apply();
  // OK: false (and the sheet stays) when a page refuses.
  bool ok();
  void cancel();
  bool ended() const { return result_ != 0; }
  int result() const { return result_; }
  // Reports a script problem where the sheet's spec says.
  void report(const std::wstring& text) const {
    if (report_ != nullptr) report_(text);
  }

  // Message boxes shown by the pages (text), in order.
  std::vector<std::wstring> message_boxes;
  // The menus tracked so far (their entry texts).
  std::vector<std::vector<std::wstring>> menus_shown;

  // Used by the model's windows.
  void post(HeadlessPage& page, int id, int code);
  unsigned take_menu_answer(const platform::ui::PopupMenu& menu);

 private:
  void activate(int index);
  void pump();

  std::wstring caption_;
  void (*report_)(const std::wstring& text);
  std::vector<platform::ui::PageLogic*> logics_;
  std::vector<std::unique_ptr<HeadlessPage>> pages_;
  const platform::HostDialogTable* dialogs_;
  int active_ = -1;
  int result_ = 0;
  int menuIndex_ = -1;
  struct Posted {
    HeadlessPage* page;
    int id;
    int code;
  };
  std::vector<Posted> posted_;
};

// Runs the script's actions on the sheet (see above); returns the result.
int run_setup_script(HeadlessSheet& sheet, std::istream& script);

// Set by tests: called with the started sheet; what it does is the user's
// part. Whatever it returns, a sheet not ended by OK ends as Cancel.
extern std::function<void(HeadlessSheet&)> headless_sheet_driver;
// The dialog templates of the model; null: the host's (load_host_dialog).
extern const platform::HostDialogTable* headless_dialogs;

int run_headless_sheet(const platform::ui::SheetSpec& spec);

}  // namespace platform::ui
