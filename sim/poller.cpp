// One poll over the simulator's descriptors (see poller.h).
#include "sim/poller.h"

// Last: on Windows it maps the socket calls' names (sim/sockets.h).
#include "sim/sockets.h"

namespace sim {

int listen_on(const std::string& addr, int port, int& bound) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
    // close() may overwrite errno, so the error from bind or listen is kept across it for the
    // caller to report.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  // With port 0 the system picks the port at bind, so the number is read back from the socket
  // instead of copied from the argument.
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  bound = ntohs(sa.sin_port);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

void Poller::add(int fd, bool in, bool out) {
  entries_.push_back({fd, static_cast<short>((in ? POLLIN : 0) | (out ? POLLOUT : 0)), 0});
}

bool Poller::wait(int timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(entries_.size());
  for (const Entry& e : entries_) fds.push_back({e.fd, e.events, 0});
  const int n = poll(fds.data(), fds.size(), timeout_ms);
  // A failed or interrupted poll clears every entry, so nothing counts as ready; after an
  // interruption wait() still returns true and the caller simply goes round again.
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i].revents = n < 0 ? 0 : fds[i].revents;
  return n >= 0 || errno == EINTR;
}

// The first entry for fd answers; a descriptor that was never added reads as not ready.
short Poller::revents(int fd) const {
  for (const Entry& e : entries_)
    if (e.fd == fd) return e.revents;
  return 0;
}

bool Poller::readable(int fd) const { return (revents(fd) & (POLLIN | POLLHUP | POLLERR)) != 0; }

}  // namespace sim
