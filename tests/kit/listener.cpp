// Loopback listeners of the connect tests (listener.h).
#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "listener.h"

namespace kit_test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
void set_non_blocking(Native s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}
void close_native(Native s) { closesocket(s); }
#else
using Native = int;
void set_non_blocking(Native s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK); }
void close_native(Native s) { ::close(s); }
#endif

Native native(HostSocket s) { return static_cast<Native>(s); }

sockaddr_in loopback(int port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<unsigned short>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return at;
}

// True when a connect to the port completed within wait_ms.
bool connects_within(Native s, int port, int wait_ms) {
  // Non-blocking, so connect returns before the handshake ends and select below sets the bound.
  // wait_ms must stay under 1000, as it goes into the microseconds field alone: 300 becomes
  // 300000.
  set_non_blocking(s);
  sockaddr_in at = loopback(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return true;
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval wait{0, wait_ms * 1000};
  if (select(static_cast<int>(s) + 1, nullptr, &writable, &failed, &wait) <= 0) return false;
  // Winsock reports a failed connect in the except set, while POSIX systems mark the socket
  // writable and leave the reason in SO_ERROR, so both are looked at before the connect counts as
  // completed.
  if (FD_ISSET(s, &failed)) return false;
  int error = 0;
#ifdef _WIN32
  int len = sizeof error;
  getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
#else
  socklen_t len = sizeof error;
  getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len);
#endif
  return error == 0;
}

}  // namespace

void start_sockets() {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
}

void close_socket(HostSocket s) { close_native(native(s)); }

Listener::Listener(Kind kind) {
  Native s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  socket_ = static_cast<HostSocket>(s);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
  sockaddr_in at = loopback(0);
  bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
#ifdef _WIN32
  int len = sizeof at;
#else
  socklen_t len = sizeof at;
#endif
  getsockname(s, reinterpret_cast<sockaddr*>(&at), &len);
  port_ = ntohs(at.sin_port);
  if (kind == kNotListening) return;
  listen(s, kind == kBacklogFull ? 0 : 4);
  if (kind != kBacklogFull) return;
  // Each filler stays open to keep its place in the queue. The first one not completed within 300
  // ms shows that the queue is full; if all 64, the size of fillers_, complete, filled_ stays
  // false.
  while (filler_count_ < 64) {
    Native filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Stored before the attempt, so the destructor also closes the filler that did not get
    // through.
    fillers_[filler_count_++] = static_cast<HostSocket>(filler);
    if (!connects_within(filler, port_, 300)) {
      filled_ = true;
      break;
    }
  }
}

Listener::~Listener() {
  for (int i = 0; i < filler_count_; ++i) close_socket(fillers_[i]);
  close_socket(socket_);
}

}  // namespace kit_test
