// The reference host's event loop on Windows: a real message loop. The
// controller socket is bound with WSAAsyncSelect to a message-only window,
// so reads, writable notices (FD_WRITE, edge-triggered by Winsock) and the
// close arrive as window messages; the driver's SetTimer(NULL, ...) timers
// arrive as WM_TIMER and are dispatched by DispatchMessageW. Each socket
// message becomes a HandleCommNotification call.
// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <string>

#include "host/driver_api.h"
#include "host/host_runtime.h"

namespace host {
namespace {

constexpr UINT kSocketMessage = WM_APP + 17;

class Win32Loop;
Win32Loop* g_loop = nullptr;

class Win32Loop : public EventLoop {
 public:
  Win32Loop() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Win32Loop::proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DrovaHostSocketWindow";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
    g_loop = this;
  }
  ~Win32Loop() override {
    if (sock_ != INVALID_SOCKET) closesocket(sock_);
    if (window_) DestroyWindow(window_);
    g_loop = nullptr;
    WSACleanup();
  }

  HostSocket open(const std::wstring& address, const std::wstring& port) override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(narrow(address).c_str(), narrow(port).c_str(), &hints, &res) != 0 || !res)
      return kInvalidHostSocket;
    SOCKET s = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
    if (s == INVALID_SOCKET) {
      freeaddrinfo(res);
      return kInvalidHostSocket;
    }
    int rc = connect(s, res->ai_addr, static_cast<int>(res->ai_addrlen));
    freeaddrinfo(res);
    if (rc != 0) {
      closesocket(s);
      return kInvalidHostSocket;
    }
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    WSAAsyncSelect(s, window_, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE);
    sock_ = s;
    connected_ = true;
    return static_cast<HostSocket>(s);
  }

  bool connected() const override { return connected_; }

  bool pump(int max_wait_ms) override {
    DWORD wait = max_wait_ms < 0 ? INFINITE : static_cast<DWORD>(max_wait_ms);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return connected_ || sock_ == INVALID_SOCKET;
  }

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kSocketMessage && g_loop) {
      g_loop->on_socket(static_cast<SOCKET>(wp), WSAGETSELECTEVENT(lp));
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  void on_socket(SOCKET s, int event) {
    auto& api = driver();
    if (event == FD_WRITE) {
      if (api.handle_comm) api.handle_comm(0xFFFFFFFFu, static_cast<long>(s));
    } else if (event == FD_READ) {
      char buf[4096];
      int got = recv(s, buf, sizeof buf - 1, 0);
      if (got > 0) deliver(buf, got);
    } else if (event == FD_CLOSE) {
      char buf[4096];
      int got;
      while ((got = recv(s, buf, sizeof buf - 1, 0)) > 0) deliver(buf, got);
      connected_ = false;
      Event e;
      e.kind = "socket";
      e.fields = {{"closed", true}};
      e.text = "the controller closed the connection";
      session().out.emit(e);
    }
  }

  void deliver(const char* buf, int len) {
    auto& api = driver();
    int start = 0;
    for (int i = 0; i <= len; ++i) {
      if (i == len || buf[i] == '\0') {
        if (i > start && api.handle_comm) {
          std::string piece(buf + start, static_cast<size_t>(i - start));
          api.handle_comm(0, reinterpret_cast<long>(piece.c_str()));
        }
        start = i + 1;
      }
    }
  }

  HWND window_ = nullptr;
  SOCKET sock_ = INVALID_SOCKET;
  bool connected_ = false;
};

}  // namespace

std::unique_ptr<EventLoop> make_event_loop() { return std::make_unique<Win32Loop>(); }

}  // namespace host
