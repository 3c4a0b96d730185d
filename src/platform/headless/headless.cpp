// The headless control model (see headless.h).
#include "platform/headless/headless.h"

#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>

#include "platform/wformat.h"

namespace platform::ui {

using platform::HostControlKind;

// Runs a setup sheet's page logic with no window behind it: controls are plain records, and
// typing, clicking and choosing are replayed as the notifications the logic would get. A page is
// built from its dialog template when it is first activated and lives until the sheet is
// destroyed. Commands that a button posts wait in a queue, which pump() empties at the end of each
// action. The sheet is driven by the hook below or by a script of text lines, and ends with ok()
// or cancel(); after that, further actions are refused.
std::function<void(HeadlessSheet&)> headless_sheet_driver;
// Null makes find_dialog() load each template through load_host_dialog(). A table set here is the
// sole source, with no fallback for an id it lacks.
const platform::HostDialogTable* headless_dialogs = nullptr;

namespace {

// Dialog units to pixels at the model's fixed font (6 by 13 pixels).
int du_x(int du) { return du * 6 / 4; }
// The division drops the fraction: 12 units give 156 / 8 = 19 pixels.
int du_y(int du) { return du * 13 / 8; }

bool is_list_kind(HostControlKind k) {
  return k == HostControlKind::kCombo || k == HostControlKind::kList;
}
bool is_button_kind(HostControlKind k) {
  return k == HostControlKind::kButton || k == HostControlKind::kMenuButton;
}

// A device context that draws nothing: the model only needs the geometry
// the button works out while drawing.
class NullDrawContext : public platform::ui::DrawContext {
 public:
  void set_pen(platform::ui::Colour) override {}
  void move_to(int, int) override {}
  void line_to(int, int) override {}
  void set_pixel(int, int, platform::ui::Colour) override {}
  void draw_frame_control(const Rect&, unsigned) override {}
  void set_transparent_background() override {}
  void draw_text(const std::wstring&, const Rect&, platform::ui::Colour) override {}
  void draw_focus_rect(const Rect&) override {}
  void frame_rect(const Rect&, platform::ui::Colour) override {}
  platform::ui::Colour system_colour(platform::ui::SystemColour) override { return 0; }
};

// A null result is allowed: the page is then built without controls.
const platform::HostDialog* find_dialog(const platform::HostDialogTable* table, int id) {
  if (table == nullptr) return platform::load_host_dialog(id);
  for (int i = 0; i < table->count; ++i) {
    if (table->dialogs[i].id == id) return &table->dialogs[i];
  }
  return nullptr;
}

}  // namespace

// ---- HeadlessPage -----------------------------------------------------------

HeadlessPage::HeadlessPage(HeadlessSheet& sheet, platform::ui::PageLogic& logic,
                           const platform::HostDialog* dialog)
    : sheet_(sheet), logic_(logic) {
  if (dialog == nullptr) return;
  for (int i = 0; i < dialog->count; ++i) {
    const platform::HostDialogControl& t = dialog->controls[i];
    // Controls are reached by id alone, so those sharing the id -1 could not be addressed and are
    // left out.
    if (t.id == -1) continue;
    HeadlessControl c;
    c.id = t.id;
    c.kind = t.kind;
    // Lists and edit fields start empty; for the other kinds the template text is the caption.
    if (!is_list_kind(t.kind) && t.kind != HostControlKind::kEdit && t.text) c.text = t.text;
    // A list's height in the template is that of its open list.
    const int cy = is_list_kind(t.kind) ? 12 : t.cy;
    // Both edges are converted, rather than the position and the size, so controls that touch in
    // dialog units also touch in pixels. A width may therefore differ by a pixel from its own
    // conversion: x 1 with width 1 spans pixels 1 to 3, though du_x(1) is 1.
    c.rect = Rect{du_x(t.x), du_y(t.y), du_x(t.x + t.cx), du_y(t.y + cy)};
    if (t.items != nullptr) {
      std::wstring entry;
      // Each entry is closed by its own newline: "A\nB\n" gives the two entries A and B.
      for (const wchar_t* p = t.items; *p; ++p) {
        if (*p == L'\n') {
          c.items.push_back(entry);
          entry.clear();
        } else {
          entry += *p;
        }
      }
    }
    controls_.push_back(std::move(c));
  }
}

HeadlessPage::~HeadlessPage() = default;

// The first control with the id wins. The null for an unknown id is what lets the accessors below
// ignore a missing control or answer with a neutral value: empty text, 0, -1 or false.
HeadlessControl* HeadlessPage::find(int id) {
  for (auto& c : controls_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}
const HeadlessControl* HeadlessPage::find(int id) const {
  for (const auto& c : controls_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::wstring HeadlessPage::text(int id) const {
  const HeadlessControl* c = find(id);
  return c ? c->text : std::wstring();
}
// Sends no notification, so page logic that fills its own controls is not called back for it.
// Input that must notify goes through the sheet's type().
void HeadlessPage::set_text(int id, const std::wstring& text) {
  if (HeadlessControl* c = find(id)) c->text = text;
}
int HeadlessPage::check(int id) const {
  const HeadlessControl* c = find(id);
  return c ? c->checked : 0;
}
// There is no third state: a state of 2 is stored as 1.
void HeadlessPage::set_check(int id, int state) {
  if (HeadlessControl* c = find(id)) c->checked = state != 0 ? 1 : 0;
}
// The selection is dropped together with the entries, since it is an index into them. A combo
// keeps its text, which may have been typed and need not match an entry.
void HeadlessPage::list_reset(int id) {
  if (HeadlessControl* c = find(id)) {
    c->items.clear();
    c->selection = -1;
    // A drop-down list shows nothing without a selection.
    if (c->kind == HostControlKind::kList) c->text.clear();
  }
}
// Entries stay in the order they are added, so the returned index is also the position; the first
// one gets 0. A missing control or one that is not a list gives -1.
int HeadlessPage::list_add(int id, const std::wstring& text) {
  HeadlessControl* c = find(id);
  if (c == nullptr || !is_list_kind(c->kind)) return -1;
  c->items.push_back(text);
  return static_cast<int>(c->items.size()) - 1;
}
int HeadlessPage::list_count(int id) const {
  const HeadlessControl* c = find(id);
  return c ? static_cast<int>(c->items.size()) : 0;
}
std::wstring HeadlessPage::list_text(int id, int index) const {
  const HeadlessControl* c = find(id);
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[static_cast<size_t>(index)];
}
int HeadlessPage::list_selection(int id) const {
  const HeadlessControl* c = find(id);
  return c ? c->selection : -1;
}
// An index outside the list, such as -1, clears the selection, but a combo still keeps its text.
// No notification is sent; choose() is the variant that acts as the user.
void HeadlessPage::list_select(int id, int index) {
  HeadlessControl* c = find(id);
  if (c == nullptr || !is_list_kind(c->kind)) return;
  if (index < 0 || index >= static_cast<int>(c->items.size())) {
    c->selection = -1;
    if (c->kind == HostControlKind::kList) c->text.clear();
    return;
  }
  c->selection = index;
  c->text = c->items[static_cast<size_t>(index)];
}
void HeadlessPage::enable(int id, bool on) {
  if (HeadlessControl* c = find(id)) {
    c->enabled = on;
    // The enabled state is passed to draw_item(), so what was worked out at the last paint no
    // longer holds.
    if (c->button) c->button->invalidate();
  }
}
bool HeadlessPage::is_enabled(int id) const {
  const HeadlessControl* c = find(id);
  return c && c->enabled;
}
void HeadlessPage::show(int id, bool on) {
  if (HeadlessControl* c = find(id)) c->visible = on;
}
bool HeadlessPage::is_visible(int id) const {
  const HeadlessControl* c = find(id);
  return c && c->visible;
}
// Returns at once instead of waiting for a user. The text is kept for whoever drives the sheet,
// the caption and flags are dropped, and the answer is OK whichever buttons were asked for.
int HeadlessPage::message_box(const std::wstring& text, const std::wstring&, unsigned) {
  sheet_.message_boxes.push_back(text);
  return platform::ui::kIdOk;
}
// The control owns the button. A second call for the same id destroys the first button, so a
// pointer kept from the earlier call must not be used again.
platform::ui::ButtonHost* HeadlessPage::subclass_button(int id, platform::ui::ButtonLogic* logic) {
  HeadlessControl* c = find(id);
  if (c == nullptr || !is_button_kind(c->kind) || logic == nullptr) return nullptr;
  c->button = std::make_unique<HeadlessButton>(*this, id, *logic);
  return c->button.get();
}
Rect HeadlessPage::control_screen_rect(int id) const {
  const HeadlessControl* c = find(id);
  if (c == nullptr) return Rect{};
  return c->rect.offset(kOrigin.x, kOrigin.y);
}

// ---- HeadlessButton ---------------------------------------------------------

HeadlessButton::HeadlessButton(HeadlessPage& page, int id, platform::ui::ButtonLogic& logic)
    : page_(page), id_(id), logic_(logic) {}

std::wstring HeadlessButton::caption() const { return page_.text(id_); }
Rect HeadlessButton::window_rect() const { return page_.control_screen_rect(id_); }
bool HeadlessButton::is_enabled() const { return page_.is_enabled(id_); }
void HeadlessButton::enable(bool on) { page_.enable(id_, on); }
void HeadlessButton::enable_sibling(int id, bool on) { page_.enable(id, on); }
// Queued rather than delivered, so the page handles the command only after the button's own
// handler has returned. send_to_parent() below is the immediate counterpart and hands back the
// logic's result.
void HeadlessButton::post_command_to_parent(int id, int code) {
  page_.sheet().post(page_, id, code);
}
intptr_t HeadlessButton::send_to_parent(unsigned message, uintptr_t wparam, intptr_t lparam) {
  return page_.logic().on_message(message, wparam, lparam);
}
Point HeadlessButton::client_to_screen(Point client) const {
  Rect w = window_rect();
  return Point{client.x + w.left, client.y + w.top};
}
// Does not wait: the answer was fixed beforehand by open_menu(), and is 0 when there is none.
unsigned HeadlessButton::track_menu(const platform::ui::PopupMenu& menu, Point) {
  return page_.sheet().take_menu_answer(menu);
}
// The button has no frame in this model, so the client area is as large as the window, moved to 0,
// 0.
Rect HeadlessButton::client_rect() const {
  Rect w = window_rect();
  return Rect{0, 0, w.width(), w.height()};
}
// Nothing becomes visible, yet this must run before mouse or key input, because the button logic
// works out its geometry while drawing. That is why the sheet calls paint_if_needed() ahead of
// such input.
void HeadlessButton::paint() {
  dirty_ = false;
  NullDrawContext dc;
  logic_.draw_item(dc, client_rect(), !is_enabled(), (style_ & platform::ui::kStyleFlat) != 0);
}

// ---- HeadlessSheet ----------------------------------------------------------

HeadlessSheet::HeadlessSheet(const platform::ui::SheetSpec& spec,
                             const platform::HostDialogTable* dialogs)
    : caption_(spec.caption), report_(spec.report), logics_(spec.pages), dialogs_(dialogs) {
  // The slots run parallel to logics_ and stay null until activate() fills them, so loops over the
  // pages must test each one.
  pages_.resize(logics_.size());
  if (!logics_.empty()) {
    int first = spec.first_page;
    // A first page outside the range falls back to page 0.
    if (first < 0 || first >= page_count()) first = 0;
    activate(first);
  }
}

// The page logic holds a pointer to the page it was attached to, so it is detached before the
// pages go away.
HeadlessSheet::~HeadlessSheet() {
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]) logics_[i]->attach(nullptr);
  }
}

HeadlessPage* HeadlessSheet::page(int index) {
  if (index < 0 || index >= page_count()) return nullptr;
  return pages_[static_cast<size_t>(index)].get();
}

// The caller checks the index. A page is stored and attached before on_init_dialog(), which needs
// the controls in place; this happens once per page, so a later visit finds its values unchanged.
// The new page is shown before the previous one is hidden.
void HeadlessSheet::activate(int index) {
  const size_t i = static_cast<size_t>(index);
  const int previous = active_;
  if (!pages_[i]) {
    platform::ui::PageLogic& logic = *logics_[i];
    pages_[i] =
        std::make_unique<HeadlessPage>(*this, logic, find_dialog(dialogs_, logic.template_id()));
    logic.attach(pages_[i].get());
    logic.on_init_dialog();
  }
  active_ = index;
  logics_[i]->on_show_window(true);
  if (previous >= 0 && previous != index)
    logics_[static_cast<size_t>(previous)]->on_show_window(false);
  pump();
}

// Selecting the active page succeeds without any callback. Otherwise the page being left may
// refuse through on_kill_active(), and then it stays active.
bool HeadlessSheet::select_page(int index) {
  if (ended() || index < 0 || index >= page_count()) return false;
  if (index == active_) return true;
  if (!logics_[static_cast<size_t>(active_)]->on_kill_active()) return false;
  activate(index);
  return true;
}

// The plain page pointer stays good because a built page is not destroyed before the sheet is.
void HeadlessSheet::post(HeadlessPage& page, int id, int code) {
  posted_.push_back(Posted{&page, id, code});
}

// Each entry is copied and removed before it is handled, because a handler may post more. Those
// are delivered in the same loop, in the order posted.
void HeadlessSheet::pump() {
  while (!posted_.empty()) {
    Posted p = posted_.front();
    posted_.erase(posted_.begin());
    // A click is first offered to the button's own logic; when that returns true, the page does
    // not see it.
    HeadlessControl* c = p.page->find(p.id);
    if (c != nullptr && c->button && p.code == platform::ui::kBnClicked &&
        c->button->logic().on_reflected_clicked()) {
      continue;
    }
    // A command that arrives while the page is exchanging data is dropped, not kept for later.
    if (!p.page->logic().exchanging()) p.page->logic().on_command(p.id, p.code);
  }
}

bool HeadlessSheet::type(int id, const std::wstring& typed) {
  HeadlessPage* pg = active();
  HeadlessControl* c = pg ? pg->find(id) : nullptr;
  if (ended() || c == nullptr || !c->enabled || !c->visible) return false;
  platform::ui::PageLogic& logic = pg->logic();
  // A control's text ends at its first NUL, as a window's text does: the
  // page would otherwise hold a value that no store keeps.
  const std::wstring text = typed.substr(0, typed.find(L'\0'));
  if (c->kind == HostControlKind::kEdit) {
    // Stored before the notifications, so handlers that read the control see the new text.
    c->text = text;
    logic.on_command(id, platform::ui::kEnUpdate);
    logic.on_command(id, platform::ui::kEnChange);
  } else if (c->kind == HostControlKind::kCombo) {
    c->text = text;
    // Typed text is not a choice from the list, even when it equals an entry.
    c->selection = -1;
    logic.on_command(id, platform::ui::kCbnEditUpdate);
    logic.on_command(id, platform::ui::kCbnEditChange);
  } else {
    return false;
  }
  pump();
  return true;
}

// A check box toggles before its page is told. A button with its own logic gets a full press and
// release, while a plain one only notifies the page.
bool HeadlessSheet::click(int id) {
  HeadlessPage* pg = active();
  HeadlessControl* c = pg ? pg->find(id) : nullptr;
  if (ended() || c == nullptr || !c->enabled || !c->visible) return false;
  if (c->kind == HostControlKind::kCheck) {
    c->checked = c->checked ? 0 : 1;
    pg->logic().on_command(id, platform::ui::kBnClicked);
  } else if (c->button) {
    HeadlessButton& b = *c->button;
    b.paint_if_needed();
    const Rect r = b.client_rect();
    // Four pixels from the left edge, whatever the width, which keeps clear of the arrow part at
    // the right: on a button 75 pixels wide this is x 4, while open_menu() presses at x 72.
    const Point centre{r.left + 4, (r.top + r.bottom) / 2};
    // The default processing of a press is the pushed state; of a release
    // the clicked notification and the state back to normal.
    if (b.logic().on_left_button_down(centre)) b.logic().on_set_state(true);
    b.paint_if_needed();
    if (b.logic().on_left_button_up(centre)) b.logic().on_set_state(false);
  } else if (is_button_kind(c->kind)) {
    pg->logic().on_command(id, platform::ui::kBnClicked);
  } else {
    return false;
  }
  pump();
  return true;
}

// Unlike list_select(), this refuses an index outside the list and leaves the control as it was.
// Choosing the entry already selected still notifies.
bool HeadlessSheet::choose(int id, int index) {
  HeadlessPage* pg = active();
  HeadlessControl* c = pg ? pg->find(id) : nullptr;
  if (ended() || c == nullptr || !c->enabled || !c->visible || !is_list_kind(c->kind)) return false;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return false;
  c->selection = index;
  c->text = c->items[static_cast<size_t>(index)];
  pg->logic().on_command(id, platform::ui::kCbnSelChange);
  pg->logic().on_command(id, platform::ui::kCbnSelEndOk);
  pump();
  return true;
}

bool HeadlessSheet::open_menu(int id, int index) {
  HeadlessPage* pg = active();
  HeadlessControl* c = pg ? pg->find(id) : nullptr;
  if (ended() || c == nullptr || !c->enabled || !c->visible || !c->button) return false;
  HeadlessButton& b = *c->button;
  b.paint_if_needed();
  const Rect r = b.client_rect();
  // Two pixels inside the right edge: the arrow part, when there is one.
  const Point arrow{r.right - 3, (r.top + r.bottom) / 2};
  // Set before the press because the menu asks for its answer while the button handles the mouse.
  // It is reset afterwards, so a menu opened by another action gets 0.
  menuIndex_ = index;
  const size_t before = menus_shown.size();
  if (b.logic().on_left_button_down(arrow)) b.logic().on_set_state(true);
  b.paint_if_needed();
  if (b.logic().on_left_button_up(arrow)) b.logic().on_set_state(false);
  menuIndex_ = -1;
  pump();
  // Tells whether a menu appeared, not whether an item was taken: index 9 in a menu of three
  // returns true, though the button got 0.
  return menus_shown.size() > before;
}

// True means the key was delivered, not that the logic acted on it. The alt flag matters for
// system keys only.
bool HeadlessSheet::button_key(int id, unsigned key, bool system, bool alt) {
  HeadlessPage* pg = active();
  HeadlessControl* c = pg ? pg->find(id) : nullptr;
  if (ended() || c == nullptr || !c->button) return false;
  c->button->paint_if_needed();
  if (system) {
    c->button->logic().on_sys_key_down(key, alt);
  } else {
    c->button->logic().on_key_up(key);
  }
  pump();
  return true;
}

unsigned HeadlessSheet::take_menu_answer(const platform::ui::PopupMenu& menu) {
  std::vector<std::wstring> texts;
  for (const auto& item : menu.items()) texts.push_back(item.text);
  // Recorded before the index is checked, since open_menu() detects a menu by the growth of this
  // list.
  menus_shown.push_back(texts);
  if (menuIndex_ < 0 || menuIndex_ >= menu.count()) return 0;
  return menu.items()[static_cast<size_t>(menuIndex_)].command;
}

bool HeadlessSheet::apply_enabled() const {
  for (const auto& page : pages_) {
    if (page && page->modified()) return true;
  }
  return false;
}

// Needs a modified page and the consent of the active one. Every built page is then applied
// whatever the others return, and the sheet stays open.
bool HeadlessSheet::apply() {
  if (ended() || !apply_enabled()) return false;
  if (!logics_[static_cast<size_t>(active_)]->on_kill_active()) return false;
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]) logics_[i]->on_apply();
  }
  pump();
  return true;
}

bool HeadlessSheet::ok() {
  if (ended()) return false;
  if (!logics_[static_cast<size_t>(active_)]->on_kill_active()) return false;
  for (size_t i = 0; i < pages_.size(); ++i) {
    // The first page to refuse keeps the sheet open; pages before it have already been applied.
    if (pages_[i] && !logics_[i]->on_apply()) return false;
  }
  result_ = platform::ui::kIdOk;
  return true;
}

void HeadlessSheet::cancel() {
  // Keeps the result of an earlier ok().
  if (ended()) return;
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]) logics_[i]->on_cancel();
  }
  result_ = platform::ui::kIdCancel;
}

// ---- The script -------------------------------------------------------------

namespace {

std::wstring widen(const std::string& s) {
  // Script files are UTF-8; values the sheet takes are ASCII in practice,
  // so bytes above 0x7F are taken as Latin-1.
  std::wstring w;
  // Going through unsigned char keeps a byte such as 0xE9 at 233; a signed char would widen it
  // from a negative number.
  for (unsigned char ch : s) w += static_cast<wchar_t>(ch);
  return w;
}

bool do_script_line(HeadlessSheet& sheet, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "apply") return sheet.apply();
  if (verb == "ok") return sheet.ok();
  if (verb == "cancel") {
    sheet.cancel();
    return true;
  }
  long a = 0;
  if (!(in >> a)) return false;
  const int n = static_cast<int>(a);
  if (verb == "page") return sheet.select_page(n);
  if (verb == "set") {
    std::string rest;
    std::getline(in, rest);
    // Only the separating space goes, so further leading spaces belong to the value.
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return sheet.type(n, widen(rest));
  }
  long b = 0;
  if (!(in >> b)) return false;
  if (verb == "check") {
    HeadlessPage* pg = sheet.active();
    const HeadlessControl* c = pg ? pg->find(n) : nullptr;
    if (c == nullptr || c->kind != HostControlKind::kCheck) return false;
    // Asks for a state rather than a toggle: a box already in that state counts as done, without a
    // click or notification.
    return c->checked == (b != 0 ? 1 : 0) || sheet.click(n);
  }
  if (verb == "select") return sheet.choose(n, static_cast<int>(b));
  if (verb == "menu") return sheet.open_menu(n, static_cast<int>(b));
  return false;
}

}  // namespace

int run_setup_script(HeadlessSheet& sheet, std::istream& script) {
  std::string line;
  int number = 0;
  while (!sheet.ended() && std::getline(script, line)) {
    // Blank and comment lines count too, so a reported number matches the line in the script.
    ++number;
    // Removes the carriage return left by CR LF line ends, which would otherwise become part of a
    // "set" value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line.erase(0, start);
    bool done = false;
    // Handled here because do_script_line() requires a second number for the verbs it does not
    // treat earlier.
    if (line.rfind("click ", 0) == 0) {
      done = sheet.click(std::atoi(line.c_str() + 6));
    } else {
      done = do_script_line(sheet, line);
    }
    // A failed line is reported and the script goes on with the next one.
    if (!done) {
      sheet.report(
          platform::wformat(L"Setup script line %d not done: %s", number, widen(line).c_str()));
    }
  }
  // A script that ends without "ok" cancels the sheet; what an earlier "apply" handed to the pages
  // is not undone here.
  if (!sheet.ended()) sheet.cancel();
  return sheet.result();
}

// The hook takes precedence over the script named in the environment; an empty variable counts as
// unset. With neither, or with a script that cannot be opened, the sheet is cancelled, as no user
// is there to end it.
int run_headless_sheet(const platform::ui::SheetSpec& spec) {
  HeadlessSheet sheet(spec, headless_dialogs);
  if (headless_sheet_driver) {
    headless_sheet_driver(sheet);
  } else if (const char* name = std::getenv("DROVA_SETUP_SCRIPT"); name != nullptr && *name) {
    std::ifstream script(name);
    if (script) {
      run_setup_script(sheet, script);
    } else {
      sheet.report(platform::wformat(L"Setup script %s not found", widen(name).c_str()));
    }
  }
  if (!sheet.ended()) sheet.cancel();
  return sheet.result();
}

}  // namespace platform::ui
