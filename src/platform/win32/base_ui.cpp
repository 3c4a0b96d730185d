// The window layer on Win32: the setup sheet as a comctl32 property sheet
// over the host's dialog templates (global_Inst_ResDLL is the host module),
// its pages' controls reached with GetDlgItem, owner-drawn buttons
// subclassed and painted on the WM_DRAWITEM HDC, popup menus tracked with
// TrackPopupMenu, and message boxes.
//
// Lists of a template are filled from the RCDATA resource of the template's
// number (pairs of wide strings: control id, entry; an empty string ends
// them) before the page's own initialisation runs.
//
// Surprises handled here:
//  - Setting a control's text sends its change notifications at once; they
//    are dropped while the page exchanges data (PageLogic::exchanging).
//  - A drop-down combo box updates its edit field only after CBN_SELENDOK;
//    the selected entry is put there first, so the page reads the new text.
//  - The button's default processing of a release or the space bar sends a
//    clicked notification of its own; the subclassed button's click comes
//    only as the command it posts, so that one is dropped.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
// windows.h first: the other Windows headers need it (kept out of sorting).
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cwchar>
#include <memory>
#include <vector>

#include "platform/resources.h"
#include "platform/ui.h"

namespace platform {

// No host dialog is handed out on this platform: run_native_sheet passes the template's number,
// and the property sheet loads the template from the host module itself.
const HostDialog* load_host_dialog(int) { return nullptr; }

namespace ui {
namespace {

HINSTANCE resource_module() { return static_cast<HINSTANCE>(host_resources()); }

RECT to_rect(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
Rect from_rect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// Draws on a device context it borrows. SaveDC in the constructor and RestoreDC in the destructor
// bracket all changes to pen, font, colours and background mode, so the owner gets the context
// back as it was. Only the pen is owned here.
class HdcDrawContext : public DrawContext {
 public:
  explicit HdcDrawContext(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
  ~HdcDrawContext() override {
    // Restoring comes before deleting: it selects the earlier pen again, and a pen must not be
    // deleted while it is still selected into a device context.
    RestoreDC(dc_, saved_);
    if (pen_) DeleteObject(pen_);
  }
  void set_pen(Colour colour) override {
    // The new pen is selected before the old one is deleted, so the pen being deleted is no longer
    // in use by the context.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    SelectObject(dc_, pen);
    if (pen_) DeleteObject(pen_);
    pen_ = pen;
  }
  void move_to(int x, int y) override { MoveToEx(dc_, x, y, nullptr); }
  void line_to(int x, int y) override { LineTo(dc_, x, y); }
  void set_pixel(int x, int y, Colour colour) override { SetPixel(dc_, x, y, colour); }
  void draw_frame_control(const Rect& rect, unsigned state) override {
    RECT r = to_rect(rect);
    DrawFrameControl(dc_, &r, DFC_BUTTON, state);
  }
  void set_transparent_background() override { SetBkMode(dc_, TRANSPARENT); }
  void draw_text(const std::wstring& text, const Rect& rect, Colour colour) override {
    RECT r = to_rect(rect);
    SetTextColor(dc_, colour);
    DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  void draw_focus_rect(const Rect& rect) override {
    RECT r = to_rect(rect);
    DrawFocusRect(dc_, &r);
  }
  void frame_rect(const Rect& rect, Colour colour) override {
    RECT r = to_rect(rect);
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc_, &r, brush);
    DeleteObject(brush);
  }
  Colour system_colour(SystemColour which) override {
    return GetSysColor(which == SystemColour::kGrayText ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  }

 private:
  HDC dc_;
  int saved_;
  HPEN pen_ = nullptr;
};

const wchar_t kButtonProp[] = L"DrovaChoiceButton";

// Connects one button window to its ButtonLogic. The constructor replaces the window procedure and
// stores this object in a window property, where proc finds it again. The logic is borrowed, while
// the object itself belongs to the buttons_ of the page. Its address must not change while the
// window is subclassed.
class Win32Button : public ButtonHost {
 public:
  Win32Button(HWND hwnd, ButtonLogic* logic) : hwnd_(hwnd), logic_(logic) {
    // The property is set before the procedure is replaced, because proc hands a message to
    // DefWindowProcW, past the button's own processing, when it finds no property.
    SetPropW(hwnd_, kButtonProp, this);
    old_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Button::proc)));
  }
  ~Win32Button() override { detach(); }
  // May run more than once: the page detaches on WM_DESTROY and the destructor calls this again,
  // but by then hwnd_ is null and nothing happens. The old procedure goes back before the property
  // is removed, so proc is not left installed without its object.
  void detach() {
    if (hwnd_ == nullptr) return;
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_));
    RemovePropW(hwnd_, kButtonProp);
    hwnd_ = nullptr;
  }

  int id() const override { return GetDlgCtrlID(hwnd_); }
  std::wstring caption() const override {
    // One extra character makes room for the terminator GetWindowTextW writes; the resize to the
    // copied count then drops it. For the caption "Scan" the buffer has 5 characters, the call
    // returns 4, and 4 remain.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(hwnd_, &text[0], static_cast<int>(text.size()))));
    return text;
  }
  unsigned style() const override {
    return static_cast<unsigned>(GetWindowLongW(hwnd_, GWL_STYLE));
  }
  void set_style_bits(unsigned style) override {
    SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(style));
  }
  Rect window_rect() const override {
    RECT r;
    GetWindowRect(hwnd_, &r);
    return from_rect(r);
  }
  bool is_enabled() const override { return IsWindowEnabled(hwnd_) != FALSE; }
  void enable(bool on) override { EnableWindow(hwnd_, on ? TRUE : FALSE); }
  void enable_sibling(int sibling, bool on) override {
    if (HWND w = GetDlgItem(GetParent(hwnd_), sibling)) EnableWindow(w, on ? TRUE : FALSE);
  }
  // Posted and not sent, so the page handles the click after the current button message has
  // finished. The count in posted_ lets Win32Page::on_command tell this command from the clicked
  // notification of the default processing.
  void post_command_to_parent(int cid, int code) override {
    PostMessageW(GetParent(hwnd_), WM_COMMAND, MAKEWPARAM(cid, code),
                 reinterpret_cast<LPARAM>(hwnd_));
    ++posted_;
  }
  intptr_t send_to_parent(unsigned message, uintptr_t wparam, intptr_t lparam) override {
    return SendMessageW(GetParent(hwnd_), message, wparam, lparam);
  }
  void invalidate() override { InvalidateRect(hwnd_, nullptr, TRUE); }
  void redraw_now() override {
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
  }
  Point client_to_screen(Point p) const override {
    POINT pt{p.x, p.y};
    ClientToScreen(hwnd_, &pt);
    return Point{pt.x, pt.y};
  }
  unsigned track_menu(const PopupMenu& menu, Point at) override {
    HMENU m = CreatePopupMenu();
    for (const auto& item : menu.items())
      AppendMenuW(m, MF_STRING | MF_ENABLED | MF_UNCHECKED, item.command, item.text.c_str());
    // TPM_RETURNCMD makes the call wait and return the chosen item's command, with 0 when the menu
    // is dismissed. TPM_NONOTIFY keeps the menu's notifications from the owner window, so the
    // return value is the way the choice is reported.
    const BOOL command = TrackPopupMenu(
        m, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y,
        0, hwnd_, nullptr);
    DestroyMenu(m);
    return static_cast<unsigned>(command);
  }

  HWND hwnd() const { return hwnd_; }
  ButtonLogic* logic() const { return logic_; }
  // True while the window's own processing runs: its clicked notification
  // is not ours.
  bool in_default() const { return inDefault_ > 0; }
  // A posted click is on its way (consumed by the page).
  bool take_posted() {
    if (posted_ == 0) return false;
    --posted_;
    return true;
  }

 private:
  // Runs the original procedure and marks the time it takes. A counter is used because that
  // procedure can send the window further messages, which come back through here: the inner return
  // must not end the mark of the outer call.
  LRESULT call_default(UINT msg, WPARAM wp, LPARAM lp) {
    ++inDefault_;
    LRESULT r = CallWindowProcW(old_, hwnd_, msg, wp, lp);
    --inDefault_;
    return r;
  }

  // Offers the button's input, state and focus messages to the logic. For mouse and key messages a
  // true answer lets the default processing run as well, and false ends the message here with 0.
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = static_cast<Win32Button*>(GetPropW(hwnd, kButtonProp));
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    ButtonLogic& logic = *self->logic_;
    // The casts to short keep the sign. With the mouse captured the pointer may lie left of or
    // above the button: a low word of 0xFFFE is x = -2, not 65534.
    const Point at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    switch (msg) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        // A double click is passed on as a plain press, so the second press of a quick pair acts
        // like the first.
        if (logic.on_left_button_down(at)) return self->call_default(WM_LBUTTONDOWN, wp, lp);
        return 0;
      case WM_LBUTTONUP:
        if (logic.on_left_button_up(at)) return self->call_default(msg, wp, lp);
        return 0;
      case BM_SETSTATE:
        // The default processing is left out here, so the pressed state is entirely the logic's
        // affair.
        logic.on_set_state(wp != 0);
        return 0;
      case BM_SETSTYLE:
        // The button receives the style the logic returns, which may differ from the one
        // requested.
        return self->call_default(msg, logic.on_set_style(static_cast<unsigned>(wp)), lp);
      case WM_GETDLGCODE:
        return logic.on_get_dialog_code(static_cast<unsigned>(self->call_default(msg, wp, lp)));
      case WM_SETFOCUS:
      case WM_KILLFOCUS: {
        // The default processing goes first, so the logic hears of the focus change after the
        // button has dealt with it.
        LRESULT r = self->call_default(msg, wp, lp);
        logic.on_focus(msg == WM_SETFOCUS);
        return r;
      }
      case WM_KEYUP:
        if (logic.on_key_up(static_cast<unsigned>(wp))) return self->call_default(msg, wp, lp);
        return 0;
      case WM_SYSKEYDOWN:
        // Bit 29 of lParam is the context code, set when Alt is held down during the key press.
        if (logic.on_sys_key_down(static_cast<unsigned>(wp), (lp & (1 << 29)) != 0))
          return self->call_default(msg, wp, lp);
        return 0;
      case WM_NCDESTROY: {
        // The old procedure is copied and called directly because detach clears hwnd_, which
        // call_default would pass on. The button is thus no longer subclassed when its original
        // procedure gets this last message.
        WNDPROC old = self->old_;
        self->detach();
        return CallWindowProcW(old, hwnd, msg, wp, lp);
      }
      default:
        return self->call_default(msg, wp, lp);
    }
  }

  HWND hwnd_;
  ButtonLogic* logic_;
  WNDPROC old_ = nullptr;
  int inDefault_ = 0;
  int posted_ = 0;
};

struct SheetState;

// Gives a PageLogic access to the controls of one property page and passes the page's messages to
// it. hwnd_ is set only between WM_INITDIALOG and WM_DESTROY. Outside that time item() finds no
// control, so reads through it give empty or default results and writes do nothing.
class Win32Page : public PageHost {
 public:
  Win32Page(SheetState& sheet, PageLogic& logic) : sheet_(sheet), logic_(logic) {}

  bool has_control(int id) const override { return item(id) != nullptr; }
  std::wstring text(int id) const override {
    HWND w = item(id);
    if (w == nullptr) return {};
    std::wstring t(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    t.resize(static_cast<size_t>(GetWindowTextW(w, &t[0], static_cast<int>(t.size()))));
    return t;
  }
  void set_text(int id, const std::wstring& t) override {
    if (HWND w = item(id)) SetWindowTextW(w, t.c_str());
  }
  int check(int id) const override { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }
  void set_check(int id, int state) override {
    CheckDlgButton(hwnd_, id, state ? BST_CHECKED : BST_UNCHECKED);
  }
  void list_reset(int id) override { send(id, CB_RESETCONTENT, 0, 0); }
  int list_add(int id, const std::wstring& t) override {
    LRESULT r = send(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
    // CB_ERR (-1) and CB_ERRSPACE (-2) both become -1, so callers have one failure value to test.
    return r < 0 ? -1 : static_cast<int>(r);
  }
  int list_count(int id) const override {
    LRESULT r = send(id, CB_GETCOUNT, 0, 0);
    return r < 0 ? 0 : static_cast<int>(r);
  }
  std::wstring list_text(int id, int index) const override {
    LRESULT n = send(id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (n < 0) return {};
    std::wstring t(static_cast<size_t>(n) + 1, L'\0');
    LRESULT got =
        send(id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&t[0]));
    t.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return t;
  }
  int list_selection(int id) const override {
    LRESULT r = send(id, CB_GETCURSEL, 0, 0);
    return r < 0 ? -1 : static_cast<int>(r);
  }
  void list_select(int id, int index) override {
    send(id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  void enable(int id, bool on) override {
    if (HWND w = item(id)) EnableWindow(w, on ? TRUE : FALSE);
  }
  bool is_enabled(int id) const override {
    HWND w = item(id);
    return w != nullptr && IsWindowEnabled(w);
  }
  void show(int id, bool on) override {
    if (HWND w = item(id)) ShowWindow(w, on ? SW_SHOW : SW_HIDE);
  }
  bool is_visible(int id) const override {
    HWND w = item(id);
    // Reads the control's own style bit. IsWindowVisible would also depend on the parents and
    // report false for each control of a page that is not the one on show.
    return w != nullptr && (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0;
  }
  void set_modified(bool modified) override {
    SendMessageW(GetParent(hwnd_), modified ? PSM_CHANGED : PSM_UNCHANGED,
                 reinterpret_cast<WPARAM>(hwnd_), 0);
  }
  int message_box(const std::wstring& t, const std::wstring& caption, unsigned style) override {
    return MessageBoxW(hwnd_, t.c_str(), caption.c_str(), style);
  }
  // The page keeps ownership, and the returned pointer is valid as long as the page object.
  // Holding the buttons by unique_ptr keeps their addresses fixed when the vector grows, which the
  // window property relies on.
  ButtonHost* subclass_button(int id, ButtonLogic* logic) override {
    HWND w = item(id);
    if (w == nullptr || logic == nullptr) return nullptr;
    buttons_.push_back(std::make_unique<Win32Button>(w, logic));
    return buttons_.back().get();
  }
  Rect control_screen_rect(int id) const override {
    RECT r{};
    if (HWND w = item(id)) GetWindowRect(w, &r);
    return from_rect(r);
  }

  static INT_PTR CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  HWND item(int id) const { return hwnd_ ? GetDlgItem(hwnd_, id) : nullptr; }
  // A missing control answers CB_ERR, like a failed combo box message, so the list methods need no
  // separate check for it.
  LRESULT send(int id, UINT msg, WPARAM wp, LPARAM lp) const {
    HWND w = item(id);
    return w ? SendMessageW(w, msg, wp, lp) : CB_ERR;
  }
  Win32Button* button(HWND w) const {
    for (const auto& b : buttons_) {
      if (b->hwnd() == w) return b.get();
    }
    return nullptr;
  }
  // Walks the pairs of strings and adds each entry to the combo box its id names. The strings
  // "1001", "Slow", "1001", "Fast", "" put two entries into control 1001. An empty string ends the
  // walk only where an id is expected; as an entry it is added like any other.
  void fill_lists() {
    HINSTANCE module = resource_module();
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(logic_.template_id()),
                              MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (res == nullptr) return;
    HGLOBAL data = LoadResource(module, res);
    const auto* p = static_cast<const wchar_t*>(LockResource(data));
    if (p == nullptr) return;
    // SizeofResource counts bytes, while the walk goes in wide characters.
    const wchar_t* end = p + SizeofResource(module, res) / sizeof(wchar_t);
    while (p < end && *p != L'\0') {
      const wchar_t* id_text = p;
      while (p < end && *p) ++p;
      // Steps over the id's terminator. Data that ends here has an id without an entry, and the
      // pair is dropped.
      if (++p >= end) break;
      const wchar_t* entry = p;
      while (p < end && *p) ++p;
      // An entry that reaches the end of the data without a terminator is not added, since
      // CB_ADDSTRING would read on past the resource.
      if (p >= end) break;
      ++p;
      SendDlgItemMessageW(hwnd_, static_cast<int>(std::wcstol(id_text, nullptr, 10)), CB_ADDSTRING,
                          0, reinterpret_cast<LPARAM>(entry));
    }
  }
  INT_PTR on_notify(NMHDR* hdr);
  void on_command(HWND control, int id, int code);

  SheetState& sheet_;
  PageLogic& logic_;
  HWND hwnd_ = nullptr;
  // Above zero while on_command itself writes a combo box's edit text; commands arriving in that
  // time do not reach the logic.
  int suppress_depth = 0;
  std::vector<std::unique_ptr<Win32Button>> buttons_;
};

// What the pages of one sheet share. It must outlive the PropertySheetW call, because each page's
// lParam is a plain pointer to a Win32Page owned here.
struct SheetState {
  bool okPressed = false;
  std::vector<std::unique_ptr<Win32Page>> pages;
};

// Filters a control's notification before the logic sees it. Commands during a data exchange are
// dropped first, then a subclassed button's clicks that it did not post. A posted click goes to
// the button's logic, and on to the page only if that returns false.
void Win32Page::on_command(HWND control, int id, int code) {
  if (logic_.exchanging()) return;
  if (Win32Button* b = control ? button(control) : nullptr) {
    if (code == BN_CLICKED) {
      // Only the click the button posted counts (see the file comment).
      if (b->in_default() || !b->take_posted()) return;
      if (b->logic()->on_reflected_clicked()) return;
    }
  }
  if (code == CBN_SELENDOK && control != nullptr) {
    const LRESULT sel = SendMessageW(control, CB_GETCURSEL, 0, 0);
    // The low two bits hold the combo box type as a number, not as separate flags: CBS_DROPDOWN is
    // 2 and CBS_DROPDOWNLIST is 3. Testing for the bit 2 alone would also match the list type,
    // which has no edit field.
    if (sel >= 0 && (GetWindowLongW(control, GWL_STYLE) & 3) == CBS_DROPDOWN) {
      // Put the entry in the edit field without running the change handler.
      ++suppress_depth;
      SetWindowTextW(control, list_text(id, static_cast<int>(sel)).c_str());
      --suppress_depth;
    }
  }
  // The notification caused by the SetWindowTextW above enters on_command again and stops here.
  // The outer call arrives with the depth back at zero and reports the selection once.
  if (suppress_depth > 0) return;
  logic_.on_command(id, code);
}

// The answer to a sheet notification travels in DWLP_MSGRESULT, and TRUE only says that it was
// handled. Other codes return FALSE and leave that value alone.
INT_PTR Win32Page::on_notify(NMHDR* hdr) {
  LRESULT result = 0;
  switch (hdr->code) {
    case PSN_KILLACTIVE:
      // The sheet reads this the other way round: FALSE lets the page lose activation, TRUE keeps
      // it.
      result = logic_.on_kill_active() ? FALSE : TRUE;
      break;
    case PSN_APPLY: {
      // lParam is nonzero when OK was pressed and zero for Apply, so changes accepted through
      // Apply alone do not set okPressed.
      const bool ok = reinterpret_cast<PSHNOTIFY*>(hdr)->lParam != 0;
      result = logic_.on_apply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
      if (ok && result == PSNRET_NOERROR) sheet_.okPressed = true;
      break;
    }
    case PSN_RESET:
      logic_.on_cancel();
      break;
    default:
      return FALSE;
  }
  SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
  return TRUE;
}

INT_PTR CALLBACK Win32Page::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The sheet passes the page's PROPSHEETPAGEW here, whose lParam is the Win32Page set by
  // run_native_sheet. The window handle must be stored before the lists are filled and the logic
  // attached, since both reach the controls through it.
  if (msg == WM_INITDIALOG) {
    auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lp);
    auto* self = reinterpret_cast<Win32Page*>(psp->lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
    self->fill_lists();
    self->logic_.attach(self);
    return self->logic_.on_init_dialog() ? TRUE : FALSE;
  }
  auto* self = reinterpret_cast<Win32Page*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // A dialog gets some messages, such as WM_SETFONT, before WM_INITDIALOG; no page is known then,
  // so they are left to the default handling.
  if (self == nullptr) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      self->on_command(reinterpret_cast<HWND>(lp), LOWORD(wp), HIWORD(wp));
      return TRUE;
    case WM_NOTIFY:
      return self->on_notify(reinterpret_cast<NMHDR*>(lp));
    case WM_SHOWWINDOW:
      self->logic_.on_show_window(wp != 0);
      return FALSE;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      Win32Button* b = dis->CtlType == ODT_BUTTON ? self->button(dis->hwndItem) : nullptr;
      if (b == nullptr) return FALSE;
      // Built before the font is selected, so the saved state still has the earlier font and the
      // destructor brings it back on return.
      HdcDrawContext dc(dis->hDC);
      if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(dis->hwndItem, WM_GETFONT, 0, 0)))
        SelectObject(dis->hDC, font);
      const bool flat = (GetWindowLongW(dis->hwndItem, GWL_STYLE) & BS_FLAT) != 0;
      b->logic()->draw_item(dc, from_rect(dis->rcItem), (dis->itemState & ODS_DISABLED) != 0, flat);
      return TRUE;
    }
    case WM_DESTROY:
      // The dialog gets WM_DESTROY while its child windows still exist, so the buttons can have
      // their own procedures back here. The logic is then detached from the page before the handle
      // is cleared.
      for (auto& b : self->buttons_) b->detach();
      self->logic_.attach(nullptr);
      self->hwnd_ = nullptr;
      return FALSE;
    default:
      // Messages from WM_USER up to 0x7FFF are private to the application or window class; the
      // logic sees them, and the dialog still treats them as unhandled.
      if (msg >= WM_USER && msg < 0x8000) self->logic_.on_message(msg, wp, lp);
      return FALSE;
  }
}

}  // namespace

bool has_window_system() { return true; }

// Builds one Win32Page and one page description for each logic, in the same order, and runs the
// sheet modally. The page procedures run inside PropertySheetW, so state and psp have to live
// until it returns, also for the second attempt.
int run_native_sheet(const SheetSpec& spec) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  SheetState state;
  std::vector<PROPSHEETPAGEW> psp(spec.pages.size());
  for (size_t i = 0; i < spec.pages.size(); ++i) {
    state.pages.push_back(std::make_unique<Win32Page>(state, *spec.pages[i]));
    PROPSHEETPAGEW& p = psp[i];
    p = PROPSHEETPAGEW{};
    p.dwSize = sizeof p;
    p.dwFlags = PSP_DEFAULT;
    p.hInstance = resource_module();
    p.pszTemplate = MAKEINTRESOURCEW(spec.pages[i]->template_id());
    p.pfnDlgProc = &Win32Page::proc;
    p.lParam = reinterpret_cast<LPARAM>(state.pages.back().get());
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOCONTEXTHELP;
  h.hwndParent = nullptr;
  h.hInstance = resource_module();
  h.pszCaption = spec.caption.c_str();
  h.nPages = static_cast<UINT>(psp.size());
  h.nStartPage = static_cast<UINT>(spec.first_page);
  h.ppsp = psp.data();
  INT_PTR r = PropertySheetW(&h);
  if (r < 0) {
    // The sheet's window could not be created: nothing was shown, so the
    // user never had the choice. Once more after a moment, then say so.
    constexpr DWORD kRetryMs = 200;
    Sleep(kRetryMs);
    r = PropertySheetW(&h);
    if (r < 0) return kIdNotShown;
  }
  // A positive result alone does not count as OK: a page must also have accepted the apply
  // notification that OK sends. Everything else that was shown ends as cancel.
  return r > 0 && state.okPressed ? kIdOk : kIdCancel;
}

}  // namespace ui
}  // namespace platform
