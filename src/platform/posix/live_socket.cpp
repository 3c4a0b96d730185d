// Socket sends on POSIX. MSG_NOSIGNAL keeps a closed peer from raising
// SIGPIPE; "would block" is reported as the Windows code so that the
// driver's handling is one.
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

#include "platform/socket.h"

namespace platform {
namespace {
int g_last_error = 0;
}

int socket_send(HostSocket socket, const char* bytes, std::size_t length) {
  ssize_t n;
  do {
    n = ::send(static_cast<int>(socket), bytes, length, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    g_last_error = (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : errno;
    return -1;
  }
  return static_cast<int>(n);
}

int last_socket_error() { return g_last_error; }

}  // namespace platform
