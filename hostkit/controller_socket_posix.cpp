// The controller connect on POSIX (controller_socket.h): a non-blocking
// connect awaited with poll() until the bound.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "hostkit/controller_socket.h"

namespace hostkit {
namespace {

std::string failure(const std::string& where, int error) {
  if (error == ECONNREFUSED) return refused_sentence(where);
  return "cannot connect to the controller at " + where + ": " + std::strerror(error);
}

}  // namespace

// Only the first address found is tried. Every failure after the socket is opened closes it and
// sets why; on success the open socket passes to the caller.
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
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0) {
    why = failure(where, errno);
    freeaddrinfo(found);
    return kInvalidHostSocket;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
  // Saved before freeaddrinfo, which may change errno. A connect that finishes at once gives 0 and
  // skips the wait.
  int error = rc == 0 ? 0 : errno;
  freeaddrinfo(found);
  if (rc != 0 && error == EINPROGRESS) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // Worked out anew on each turn, so a signal that interrupts poll does not restart the bound:
      // with 8500 ms and an interruption after 3000, the next poll waits about 5500.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd p{fd, POLLOUT, 0};
      // With no time left n is 0, as if poll had timed out; a negative timeout would make poll
      // wait without end.
      int n = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        why = not_accepted_sentence(where, timeout_ms);
        return kInvalidHostSocket;
      }
      socklen_t len = sizeof error;
      // POLLOUT only says that the attempt has ended. SO_ERROR says how: 0 for connected, else the
      // errno value. It also replaces the EINPROGRESS still held in error.
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      break;
    }
  }
  if (error != 0) {
    ::close(fd);
    why = failure(where, error);
    return kInvalidHostSocket;
  }
  why.clear();
  return static_cast<HostSocket>(fd);
}

}  // namespace hostkit
