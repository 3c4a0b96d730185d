// The reference host's event loop on Windows: a real message loop. The
// controller socket is bound with WSAAsyncSelect to a message-only window,
// so reads, writable notices (FD_WRITE, edge-triggered by Winsock) and the
// close arrive as window messages; the driver's SetTimer(NULL, ...) timers
// arrive as WM_TIMER and are dispatched by DispatchMessageW. Each socket
// message becomes a HandleCommNotification call; received text goes through
// a backlog that hands on a bounded amount per pass (receive_backlog.h).
// The socket is read only when the backlog is empty (Winsock posts the next
// FD_READ only after a read), a pass with a backlog does not wait, and a
// pass dispatches at most kMaxMessagesPerPass messages, so a flooding
// controller cannot keep the loop from its deadlines and timers.
// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <string>

#include "host/driver_api.h"
#include "host/host_runtime.h"
#include "hostkit/controller_socket.h"
#include "hostkit/receive_backlog.h"

namespace host {
namespace {

constexpr UINT kSocketMessage = WM_APP + 17;
constexpr int kMaxMessagesPerPass = 64;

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

  HostSocket open(const std::wstring& address, const std::wstring& port, int timeout_ms,
                  std::string& why) override {
    HostSocket connected = hostkit::connect_controller(address, port, timeout_ms, why);
    if (connected == kInvalidHostSocket) return kInvalidHostSocket;
    SOCKET s = static_cast<SOCKET>(connected);
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    WSAAsyncSelect(s, window_, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE);
    sock_ = s;
    connected_ = true;
    return static_cast<HostSocket>(s);
  }

  bool connected() const override { return connected_; }

  void close_gracefully(int max_wait_ms) override {
    if (sock_ == INVALID_SOCKET) return;
    // No more socket messages: the end is read here, with select.
    WSAAsyncSelect(sock_, window_, 0, 0);
    shutdown(sock_, SD_SEND);
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(max_wait_ms);
    char buf[4096];
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) break;
      const ULONGLONG left = deadline - now;
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(sock_, &readable);
      timeval wait{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
      if (select(0, &readable, nullptr, nullptr, &wait) <= 0) break;
      int got = recv(sock_, buf, sizeof buf, 0);
      if (got > 0) continue;
      if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
      break;  // the controller's end (0) or a failed connection
    }
    closesocket(sock_);
    sock_ = INVALID_SOCKET;
    connected_ = false;
  }

  bool pump(int max_wait_ms) override {
    session().out.flush();  // what was written reaches the reader before the wait
    DWORD wait = max_wait_ms < 0 ? INFINITE : static_cast<DWORD>(max_wait_ms);
    if (!backlog_.empty()) wait = 0;  // received text is waiting: no sleep
    MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    MSG msg;
    for (int i = 0; i < kMaxMessagesPerPass && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    auto& api = driver();
    if (api.handle_comm)
      backlog_.deliver_some(
          [&](const char* text) { api.handle_comm(0, reinterpret_cast<long>(text)); });
    if (backlog_.empty()) {
      if (peer_closed_ && connected_) {
        connected_ = false;
        emit_socket_closed();
      } else if (connected_) {
        read_once();  // also asks Winsock for the next FD_READ
      }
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

  void read_once() {
    char buf[hostkit::ReceiveBacklog::kReadSize];
    int got = recv(sock_, buf, sizeof buf, 0);
    if (got > 0) backlog_.add(buf, static_cast<size_t>(got));
  }

  void on_socket(SOCKET s, int event) {
    auto& api = driver();
    if (event == FD_WRITE) {
      if (api.handle_comm) api.handle_comm(0xFFFFFFFFu, static_cast<long>(s));
    } else if (event == FD_READ) {
      if (backlog_.empty()) read_once();
    } else if (event == FD_CLOSE) {
      // What the controller sent before closing is still handed on, a
      // bounded amount per pass; the close is reported after it.
      char buf[hostkit::ReceiveBacklog::kReadSize];
      int got;
      while ((got = recv(s, buf, sizeof buf, 0)) > 0) backlog_.add(buf, static_cast<size_t>(got));
      peer_closed_ = true;
    }
  }

  hostkit::ReceiveBacklog backlog_;
  bool peer_closed_ = false;
  HWND window_ = nullptr;
  SOCKET sock_ = INVALID_SOCKET;
  bool connected_ = false;
};

}  // namespace

std::unique_ptr<EventLoop> make_event_loop() { return std::make_unique<Win32Loop>(); }

}  // namespace host
