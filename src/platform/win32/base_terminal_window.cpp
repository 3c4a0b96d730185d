// The trace terminal's frame window on Windows: an overlapped top-level
// window with both scroll bars whose messages go to the portable view
// (TerminalWindowEvents). The class is registered once per module (the host
// and the driver each carry the code), with the system window colour as its
// background, and unregistered with the module's last window.
//
// Surprising on purpose: the close command never closes the window and the
// maximise command never maximises it; both are handed to the view.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
// windows.h first: the other Windows headers need it (kept out of sorting).
// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <windowsx.h>
// clang-format on

#include <cwchar>

#include "platform/terminal_window.h"

namespace platform {
namespace {

constexpr const wchar_t* kClassName = L"DrovaTerminalWindow";
constexpr UINT kMainWindowNotice = 0x534;
// Trace output changes the scroll bars and repaints the whole window with
// every line; under load that is most of a run's time. The window applies
// them at most this often instead (the view's state is always current; only
// what the screen shows lags, by at most this long).
constexpr UINT kRefreshMs = 100;
constexpr UINT_PTR kRefreshTimer = 1;

HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

LOGFONTW to_logfont(const TerminalFont& font) {
  LOGFONTW lf = {};
  lf.lfHeight = font.height;
  lf.lfWidth = font.width;
  lf.lfEscapement = font.escapement;
  lf.lfOrientation = font.orientation;
  lf.lfWeight = font.weight;
  lf.lfItalic = font.italic;
  lf.lfUnderline = font.underline;
  lf.lfStrikeOut = font.strike_out;
  lf.lfCharSet = font.char_set;
  lf.lfOutPrecision = font.out_precision;
  lf.lfClipPrecision = font.clip_precision;
  lf.lfQuality = font.quality;
  lf.lfPitchAndFamily = font.pitch_and_family;
  // The face keeps room for its terminator.
  std::wcsncpy(lf.lfFaceName, font.face.c_str(), LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = L'\0';
  return lf;
}

TerminalFont from_logfont(const LOGFONTW& lf) {
  TerminalFont font;
  font.height = lf.lfHeight;
  font.width = lf.lfWidth;
  font.escapement = lf.lfEscapement;
  font.orientation = lf.lfOrientation;
  font.weight = lf.lfWeight;
  font.italic = lf.lfItalic;
  font.underline = lf.lfUnderline;
  font.strike_out = lf.lfStrikeOut;
  font.char_set = lf.lfCharSet;
  font.out_precision = lf.lfOutPrecision;
  font.clip_precision = lf.lfClipPrecision;
  font.quality = lf.lfQuality;
  font.pitch_and_family = lf.lfPitchAndFamily;
  font.face.assign(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
  return font;
}

ui::Rect to_rect(const RECT& r) { return ui::Rect{r.left, r.top, r.right, r.bottom}; }

TerminalScrollRequest to_request(WORD code) {
  switch (code) {
    case SB_LINEUP:
      return TerminalScrollRequest::kLineBack;
    case SB_LINEDOWN:
      return TerminalScrollRequest::kLineForward;
    case SB_PAGEUP:
      return TerminalScrollRequest::kPageBack;
    case SB_PAGEDOWN:
      return TerminalScrollRequest::kPageForward;
    case SB_THUMBTRACK:
      return TerminalScrollRequest::kThumbTrack;
    case SB_THUMBPOSITION:
      return TerminalScrollRequest::kThumbPosition;
    case SB_TOP:
      return TerminalScrollRequest::kTop;
    case SB_BOTTOM:
      return TerminalScrollRequest::kBottom;
    default:
      return TerminalScrollRequest::kOther;
  }
}

TerminalKey to_key(WPARAM vk) {
  switch (vk) {
    case VK_PRIOR:
      return TerminalKey::kPageUp;
    case VK_NEXT:
      return TerminalKey::kPageDown;
    case VK_UP:
      return TerminalKey::kUp;
    case VK_DOWN:
      return TerminalKey::kDown;
    case VK_DELETE:
      return TerminalKey::kDelete;
    case VK_SNAPSHOT:
      return TerminalKey::kPrintScreen;
    case VK_SCROLL:
      return TerminalKey::kScrollLock;
    default:
      return TerminalKey::kOther;
  }
}

class GdiPainter : public TerminalPainter {
 public:
  explicit GdiPainter(HDC dc) : dc_(dc) {}
  void draw_line(int32_t x, int32_t y, const std::wstring& text) override {
    TextOutW(dc_, x, y, text.c_str(), static_cast<int>(text.size()));
  }

 private:
  HDC dc_;
};

struct MainWindowSearch {
  HWND self;
  HWND found;
};

// The application's main window: the first visible, unowned top-level
// window of this thread other than the terminal.
BOOL CALLBACK find_main_window(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<MainWindowSearch*>(param);
  if (window == search->self || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr)
    return TRUE;
  search->found = window;
  return FALSE;
}

class Win32TerminalWindow : public TerminalWindow {
 public:
  explicit Win32TerminalWindow(TerminalWindowEvents& events) : events_(&events) {}

  ~Win32TerminalWindow() override {
    events_ = nullptr;
    if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    // The system keeps a module's window classes after the module is
    // unloaded; a class left registered would point at a window procedure
    // that is gone. The last window of the class takes it away (while other
    // windows of the class exist the call fails and changes nothing).
    UnregisterClassW(kClassName, this_module());
  }

  bool create(const TerminalWindowRequest& request) {
    if (!register_class()) return false;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
    if (request.has_rect) {
      x = request.rect.left;
      y = request.rect.top;
      w = request.rect.width();
      h = request.rect.height();
    }
    HWND made =
        CreateWindowExW(request.top_most ? WS_EX_TOPMOST : 0, kClassName, request.title.c_str(),
                        WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, x, y, w, h, nullptr, nullptr,
                        this_module(), this);
    if (made == nullptr) return false;
    keep_clear_of_modal_window();
    return true;
  }

  // Opened while a modal window of the host's thread (the setup sheet) is
  // up, the window goes beside it, or below it, and is shown without taking
  // the activation, so that it never covers the sheet.
  void show() override { ShowWindow(hwnd_, modal_window() != nullptr ? SW_SHOWNA : SW_SHOW); }
  void hide() override { ShowWindow(hwnd_, SW_HIDE); }
  void set_title(const std::wstring& title) override { SetWindowTextW(hwnd_, title.c_str()); }
  void set_top_most(bool top_most) override {
    SetWindowPos(hwnd_, top_most ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  // Every trace line asks for both (the placement is saved after each
  // resize handling); they are kept up to date from the window's own
  // notices instead of being asked of the window system each time.
  ui::Rect window_rect() const override {
    if (!rects_known_) refresh_rects();
    return to_rect(window_rect_);
  }
  ui::Rect desktop_rect() const override {
    if (!rects_known_) refresh_rects();
    return to_rect(desktop_rect_);
  }
  ui::Rect client_rect() const override {
    RECT r = {};
    GetClientRect(hwnd_, &r);
    return to_rect(r);
  }

  void set_window_width(int32_t width) override {
    RECT r = {};
    GetWindowRect(hwnd_, &r);
    SetWindowPos(hwnd_, nullptr, 0, 0, width, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  TerminalFontMetrics measure_font(const TerminalFont& font) override {
    TerminalFontMetrics metrics;
    LOGFONTW lf = to_logfont(font);
    HFONT handle = CreateFontIndirectW(&lf);
    HDC dc = GetDC(hwnd_);
    HGDIOBJ old = SelectObject(dc, handle != nullptr ? handle : GetStockObject(ANSI_FIXED_FONT));
    TEXTMETRICW tm = {};
    if (GetTextMetricsW(dc, &tm)) {
      metrics.average_width = tm.tmAveCharWidth;
      metrics.height = tm.tmHeight;
      metrics.external_leading = tm.tmExternalLeading;
      // The bit is named "fixed pitch" but set for variable-pitch fonts.
      metrics.variable_pitch = (tm.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
    if (handle != nullptr) DeleteObject(handle);
    return metrics;
  }

  TerminalFont default_font() const override {
    LOGFONTW lf = {};
    GetObjectW(GetStockObject(ANSI_FIXED_FONT), sizeof(lf), &lf);
    return from_logfont(lf);
  }
  uint32_t default_text_colour() const override { return GetSysColor(COLOR_WINDOWTEXT); }

  // Scroll ranges and the repaint are batched (kRefreshMs); a scroll the
  // user asks for is applied at once, after what is pending.
  void set_scroll_bar(TerminalScrollBar bar, int32_t max, int32_t position) override {
    PendingBar& pending = bar == TerminalScrollBar::kVertical ? vertical_ : horizontal_;
    pending = PendingBar{true, max, position};
    schedule_refresh();
  }
  void set_scroll_position(TerminalScrollBar bar, int32_t position) override {
    flush_refresh();
    SetScrollPos(hwnd_, bar == TerminalScrollBar::kVertical ? SB_VERT : SB_HORZ, position, TRUE);
  }
  void invalidate() override {
    invalidate_pending_ = true;
    schedule_refresh();
  }
  void scroll_content(int32_t dx, int32_t dy) override {
    flush_refresh();
    ScrollWindow(hwnd_, dx, dy, nullptr, nullptr);
    UpdateWindow(hwnd_);
  }

  ui::Point client_to_screen(ui::Point at) const override {
    POINT p = {at.x, at.y};
    ClientToScreen(hwnd_, &p);
    return ui::Point{p.x, p.y};
  }

  void notify_main_window() override {
    MainWindowSearch search = {hwnd_, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &find_main_window, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) SendMessageW(search.found, kMainWindowNotice, 1, 0);
  }

  void track_menu(const std::vector<TerminalMenuItem>& items, ui::Point at) override {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    for (const TerminalMenuItem& item : items) {
      if (item.id == 0) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      } else {
        AppendMenuW(menu, MF_STRING | (item.checked ? MF_CHECKED : MF_UNCHECKED),
                    static_cast<UINT_PTR>(item.id), item.text.c_str());
      }
    }
    // Without the foreground the menu would not close on a click elsewhere.
    SetForegroundWindow(hwnd_);
    TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr);
    DestroyMenu(menu);
  }

  void post_command(HostWindow target, int command) override {
    PostMessageW(static_cast<HWND>(target), WM_COMMAND, static_cast<WPARAM>(command), 0);
  }

  bool choose_font(TerminalFont& font, uint32_t& colour) override {
    LOGFONTW lf = to_logfont(font);
    CHOOSEFONTW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = hwnd_;
    dialog.lpLogFont = &lf;
    dialog.Flags =
        CF_SCREENFONTS | CF_EFFECTS | CF_SCRIPTSONLY | CF_FORCEFONTEXIST | CF_INITTOLOGFONTSTRUCT;
    dialog.rgbColors = colour;
    if (!ChooseFontW(&dialog)) return false;
    font = from_logfont(lf);
    colour = dialog.rgbColors;
    return true;
  }

  bool choose_snippet_file(std::wstring& path) override {
    wchar_t name[MAX_PATH] = L"Snippet.txt";
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = hwnd_;
    dialog.lpstrFilter = L"Text files (*.txt)\0*.txt\0\0";
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = L"txt";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    if (!GetSaveFileNameW(&dialog)) return false;
    path = name;
    return true;
  }

 private:
  static bool register_class() {
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(this_module(), kClassName, &existing)) return true;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &Win32TerminalWindow::window_proc;
    wc.hInstance = this_module();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0;
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      auto* self = static_cast<Win32TerminalWindow*>(create->lpCreateParams);
      self->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32TerminalWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (self == nullptr || self->events_ == nullptr)
      return DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    TerminalWindowEvents& events = *events_;
    switch (message) {
      case WM_CREATE:
        events.on_create(*this);
        return 0;
      case WM_SIZE: {
        TerminalSizeType type = wparam == SIZE_RESTORED    ? TerminalSizeType::kRestored
                                : wparam == SIZE_MINIMIZED ? TerminalSizeType::kMinimised
                                : wparam == SIZE_MAXIMIZED ? TerminalSizeType::kMaximised
                                                           : TerminalSizeType::kOther;
        events.on_size(type, LOWORD(lparam), HIWORD(lparam));
        return 0;
      }
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        LOGFONTW lf = to_logfont(events.font());
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(ANSI_FIXED_FONT));
        SetTextColor(dc, events.text_colour());
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextAlign(dc, TA_LEFT | TA_TOP);
        GdiPainter painter(dc);
        events.on_paint(to_rect(ps.rcPaint), painter);
        SelectObject(dc, old);
        if (font != nullptr) DeleteObject(font);
        EndPaint(hwnd_, &ps);
        return 0;
      }
      case WM_VSCROLL:
      case WM_HSCROLL:
        events.on_scroll(
            message == WM_VSCROLL ? TerminalScrollBar::kVertical : TerminalScrollBar::kHorizontal,
            to_request(LOWORD(wparam)), static_cast<int32_t>(HIWORD(wparam)));
        return 0;
      case WM_KEYDOWN:
        if (events.on_key_down(to_key(wparam))) return 0;
        break;
      case WM_KEYUP:
        if (events.on_key_up(to_key(wparam))) return 0;
        break;
      case WM_RBUTTONUP:
        events.on_right_button_up(ui::Point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        return 0;
      case WM_CLOSE:
        events.on_close_request();
        return 0;
      case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_MAXIMIZE && events.on_maximise_request()) return 0;
        break;
      case WM_COMMAND:
        events.on_command(LOWORD(wparam));
        return 0;
      case WM_WINDOWPOSCHANGED:
      case WM_DISPLAYCHANGE:
        rects_known_ = false;
        break;  // the default processing sends WM_SIZE and WM_MOVE
      case WM_TIMER:
        if (wparam != kRefreshTimer) break;
        flush_refresh();
        return 0;
      case WM_MOUSEWHEEL: {
        // Lines per notch as the user set them; a page when that is
        // WHEEL_PAGESCROLL.
        UINT lines = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
        wheel_ += GET_WHEEL_DELTA_WPARAM(wparam);
        const int notches = wheel_ / WHEEL_DELTA;
        wheel_ -= notches * WHEEL_DELTA;
        for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
          const bool back = notches > 0;
          if (lines == WHEEL_PAGESCROLL) {
            events.on_scroll(
                TerminalScrollBar::kVertical,
                back ? TerminalScrollRequest::kPageBack : TerminalScrollRequest::kPageForward, 0);
            continue;
          }
          for (UINT n = 0; n < lines; ++n)
            events.on_scroll(
                TerminalScrollBar::kVertical,
                back ? TerminalScrollRequest::kLineBack : TerminalScrollRequest::kLineForward, 0);
        }
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
  }

  struct PendingBar {
    bool set = false;
    int32_t max = 0;
    int32_t position = 0;
  };

  void schedule_refresh() {
    if (refresh_scheduled_) return;
    refresh_scheduled_ = SetTimer(hwnd_, kRefreshTimer, kRefreshMs, nullptr) != 0;
    if (!refresh_scheduled_) flush_refresh();  // no timer: at once, as before
  }

  void flush_refresh() {
    if (refresh_scheduled_) KillTimer(hwnd_, kRefreshTimer);
    refresh_scheduled_ = false;
    const bool bars = vertical_.set || horizontal_.set;
    for (int which : {SB_VERT, SB_HORZ}) {
      PendingBar& pending = which == SB_VERT ? vertical_ : horizontal_;
      if (!pending.set) continue;
      SetScrollRange(hwnd_, which, 0, pending.max, FALSE);
      SetScrollPos(hwnd_, which, pending.position, TRUE);
      pending.set = false;
    }
    if (invalidate_pending_ || bars) InvalidateRect(hwnd_, nullptr, TRUE);
    invalidate_pending_ = false;
  }

  // The visible, enabled window of this thread that disabled the others
  // (a modal sheet or dialog), or null.
  HWND modal_window() const {
    HWND active = GetActiveWindow();
    if (active == nullptr || active == hwnd_ || !IsWindowVisible(active)) return nullptr;
    if (GetWindowThreadProcessId(active, nullptr) != GetCurrentThreadId()) return nullptr;
    HWND owner = GetWindow(active, GW_OWNER);
    const bool owner_disabled = owner != nullptr && !IsWindowEnabled(owner);
    wchar_t cls[16] = {};
    GetClassNameW(active, cls, 16);
    return owner_disabled || std::wcscmp(cls, L"#32770") == 0 ? active : nullptr;
  }

  void keep_clear_of_modal_window() {
    HWND modal = modal_window();
    if (modal == nullptr) return;
    RECT m = {}, t = {}, desk = {}, overlap = {};
    GetWindowRect(modal, &m);
    GetWindowRect(hwnd_, &t);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desk, 0);
    if (!IntersectRect(&overlap, &m, &t)) return;
    const LONG w = t.right - t.left;
    LONG x = t.left, y = t.top;
    if (m.right + w <= desk.right) {
      x = m.right;  // beside, to the right
      y = m.top;
    } else if (m.left - w >= desk.left) {
      x = m.left - w;  // beside, to the left
      y = m.top;
    } else {
      x = m.left;  // below
      y = m.bottom;
    }
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void refresh_rects() const {
    GetWindowRect(hwnd_, &window_rect_);
    GetWindowRect(GetDesktopWindow(), &desktop_rect_);
    rects_known_ = true;
  }

  TerminalWindowEvents* events_;
  HWND hwnd_ = nullptr;
  mutable RECT window_rect_ = {};
  mutable RECT desktop_rect_ = {};
  mutable bool rects_known_ = false;
  PendingBar vertical_, horizontal_;
  bool invalidate_pending_ = false;
  bool refresh_scheduled_ = false;
  int wheel_ = 0;
};

}  // namespace

std::unique_ptr<TerminalWindow> create_terminal_window(const TerminalWindowRequest& request,
                                                       TerminalWindowEvents& events) {
  auto window = std::make_unique<Win32TerminalWindow>(events);
  if (!window->create(request)) return nullptr;
  return window;
}

}  // namespace platform
