// The controller connect on Windows (controller_socket.h): a non-blocking
// connect awaited with select() until the bound. The caller has started
// Winsock (WSAStartup).
// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <string>

#include "hostkit/controller_socket.h"

namespace hostkit {
namespace {

std::string failure(const std::string& where, int error) {
  if (error == WSAECONNREFUSED) return refused_sentence(where);
  // This is the system giving up on the handshake by itself, before timeout_ms has run out;
  // reaching that bound gives not_accepted_sentence instead.
  if (error == WSAETIMEDOUT)
    return "the controller at " + where + " did not answer the connection request";
  return "cannot connect to the controller at " + where + ": Winsock error " +
         std::to_string(error);
}

}  // namespace

// Goes through lookup, a connect that does not block, and one select for its outcome. The address
// list is freed on each path once it was obtained, and a socket that fails to connect is closed
// before the return.
HostSocket connect_controller(const std::wstring& address, const std::wstring& port, int timeout_ms,
                              std::string& why) {
  const std::string where = controller_endpoint(address, port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(ascii_text(address).c_str(), ascii_text(port).c_str(), &hints, &found) != 0 ||
      found == nullptr) {
    why = unresolved_sentence(where);
    return kInvalidHostSocket;
  }
  SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (s == INVALID_SOCKET) {
    why = failure(where, WSAGetLastError());
    freeaddrinfo(found);
    return kInvalidHostSocket;
  }
  u_long non_blocking = 1;
  ioctlsocket(s, FIONBIO, &non_blocking);
  int rc = connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen));
  // Read before freeaddrinfo, since a later call may change the thread's last error.
  int error = rc == 0 ? 0 : WSAGetLastError();
  freeaddrinfo(found);
  // Winsock reports a connect still under way as WSAEWOULDBLOCK, where POSIX uses EINPROGRESS.
  if (rc != 0 && error == WSAEWOULDBLOCK) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG left = deadline > now ? deadline - now : 0;
    fd_set writable, failed;
    FD_ZERO(&writable);
    // Winsock reports a failed connect in the exception set and a successful one in the write set,
    // so watching only the write set would turn a refusal into a wait for the whole bound.
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // Whole seconds, then the rest in microseconds: 8500 ms becomes 8 and 500000.
    timeval wait{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
    int n = select(0, nullptr, &writable, &failed, &wait);
    if (n <= 0) {
      closesocket(s);
      why = not_accepted_sentence(where, timeout_ms);
      return kInvalidHostSocket;
    }
    // Drops the WSAEWOULDBLOCK left from connect; otherwise a socket that became writable would be
    // taken as failed below.
    error = 0;
    if (FD_ISSET(s, &failed)) {
      int len = sizeof error;
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0 ||
          error == 0)
        error = WSAENOTCONN;
    }
  }
  if (error != 0) {
    closesocket(s);
    why = failure(where, error);
    return kInvalidHostSocket;
  }
  why.clear();
  return static_cast<HostSocket>(s);
}

}  // namespace hostkit
