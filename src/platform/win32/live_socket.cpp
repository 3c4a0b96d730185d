// Socket sends on Windows: Winsock send on the host's socket.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>

#include "platform/socket.h"

namespace platform {

int socket_send(HostSocket socket, const char* bytes, std::size_t length) {
  int n = ::send(static_cast<SOCKET>(socket), bytes, static_cast<int>(length), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

int last_socket_error() { return WSAGetLastError(); }

}  // namespace platform
