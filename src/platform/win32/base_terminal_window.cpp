// The trace terminal's frame window on Windows: an overlapped top-level
// window with both scroll bars whose messages go to the portable view
// (TerminalWindowEvents). The class is registered once per module (the host
// and the driver each carry the code), with the system window colour as its
// background.
//
// Surprising on purpose: the close command never closes the window and the
// maximise command never maximises it; both are handed to the view.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <windowsx.h>
#include <commdlg.h>

#include <cwchar>

#include "platform/terminal_window.h"

namespace platform {
namespace {

constexpr const wchar_t* kClassName = L"DrovaTerminalWindow";
constexpr UINT kMainWindowNotice = 0x534;

HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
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

TerminalRect to_rect(const RECT& r) { return TerminalRect{r.left, r.top, r.right, r.bottom}; }

TerminalScrollRequest to_request(WORD code) {
  switch (code) {
    case SB_LINEUP: return TerminalScrollRequest::kLineBack;
    case SB_LINEDOWN: return TerminalScrollRequest::kLineForward;
    case SB_PAGEUP: return TerminalScrollRequest::kPageBack;
    case SB_PAGEDOWN: return TerminalScrollRequest::kPageForward;
    case SB_THUMBTRACK: return TerminalScrollRequest::kThumbTrack;
    case SB_THUMBPOSITION: return TerminalScrollRequest::kThumbPosition;
    case SB_TOP: return TerminalScrollRequest::kTop;
    case SB_BOTTOM: return TerminalScrollRequest::kBottom;
    default: return TerminalScrollRequest::kOther;
  }
}

TerminalKey to_key(WPARAM vk) {
  switch (vk) {
    case VK_PRIOR: return TerminalKey::kPageUp;
    case VK_NEXT: return TerminalKey::kPageDown;
    case VK_UP: return TerminalKey::kUp;
    case VK_DOWN: return TerminalKey::kDown;
    case VK_DELETE: return TerminalKey::kDelete;
    case VK_SNAPSHOT: return TerminalKey::kPrintScreen;
    case VK_SCROLL: return TerminalKey::kScrollLock;
    default: return TerminalKey::kOther;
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
    HWND made = CreateWindowExW(request.top_most ? WS_EX_TOPMOST : 0, kClassName, request.title.c_str(),
                                WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, x, y, w, h, nullptr,
                                nullptr, this_module(), this);
    return made != nullptr;
  }

  void show() override { ShowWindow(hwnd_, SW_SHOW); }
  void hide() override { ShowWindow(hwnd_, SW_HIDE); }
  void set_title(const std::wstring& title) override { SetWindowTextW(hwnd_, title.c_str()); }
  void set_top_most(bool top_most) override {
    SetWindowPos(hwnd_, top_most ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  TerminalRect window_rect() const override {
    RECT r = {};
    GetWindowRect(hwnd_, &r);
    return to_rect(r);
  }
  TerminalRect desktop_rect() const override {
    RECT r = {};
    GetWindowRect(GetDesktopWindow(), &r);
    return to_rect(r);
  }
  TerminalRect client_rect() const override {
    RECT r = {};
    GetClientRect(hwnd_, &r);
    return to_rect(r);
  }

  void set_window_width(int32_t width) override {
    RECT r = {};
    GetWindowRect(hwnd_, &r);
    SetWindowPos(hwnd_, nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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

  void set_scroll_bar(TerminalScrollBar bar, int32_t max, int32_t position) override {
    int which = bar == TerminalScrollBar::kVertical ? SB_VERT : SB_HORZ;
    SetScrollRange(hwnd_, which, 0, max, FALSE);
    SetScrollPos(hwnd_, which, position, TRUE);
  }
  void set_scroll_position(TerminalScrollBar bar, int32_t position) override {
    SetScrollPos(hwnd_, bar == TerminalScrollBar::kVertical ? SB_VERT : SB_HORZ, position, TRUE);
  }
  void invalidate() override { InvalidateRect(hwnd_, nullptr, TRUE); }
  void scroll_content(int32_t dx, int32_t dy) override {
    ScrollWindow(hwnd_, dx, dy, nullptr, nullptr);
    UpdateWindow(hwnd_);
  }

  TerminalPoint client_to_screen(TerminalPoint at) const override {
    POINT p = {at.x, at.y};
    ClientToScreen(hwnd_, &p);
    return TerminalPoint{p.x, p.y};
  }

  void notify_main_window() override {
    MainWindowSearch search = {hwnd_, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &find_main_window, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) SendMessageW(search.found, kMainWindowNotice, 1, 0);
  }

  void track_menu(const std::vector<TerminalMenuItem>& items, TerminalPoint at) override {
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
    dialog.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_SCRIPTSONLY | CF_FORCEFONTEXIST | CF_INITTOLOGFONTSTRUCT;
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
    if (self == nullptr || self->events_ == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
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
        events.on_scroll(message == WM_VSCROLL ? TerminalScrollBar::kVertical : TerminalScrollBar::kHorizontal,
                         to_request(LOWORD(wparam)), static_cast<int32_t>(HIWORD(wparam)));
        return 0;
      case WM_KEYDOWN:
        if (events.on_key_down(to_key(wparam))) return 0;
        break;
      case WM_KEYUP:
        if (events.on_key_up(to_key(wparam))) return 0;
        break;
      case WM_RBUTTONUP:
        events.on_right_button_up(TerminalPoint{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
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
      default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
  }

  TerminalWindowEvents* events_;
  HWND hwnd_ = nullptr;
};

}  // namespace

std::unique_ptr<TerminalWindow> create_terminal_window(const TerminalWindowRequest& request,
                                                       TerminalWindowEvents& events) {
  auto window = std::make_unique<Win32TerminalWindow>(events);
  if (!window->create(request)) return nullptr;
  return window;
}

}  // namespace platform
