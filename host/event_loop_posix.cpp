// The reference host's event loop on POSIX systems: one non-blocking TCP
// socket watched with poll(), whose timeout is the time until the driver's
// next timer is due (drova_next_timer_ms); due timers run through
// drova_run_due_timers. Received bytes go to HandleCommNotification(0, text)
// zero-terminated, a bounded amount per pass (receive_backlog.h): the socket
// is read only when the backlog is empty, and a pass with a backlog does not
// wait, so a flooding controller cannot keep the loop from its deadlines and
// timers.
//
// Writable events: like an edge-triggered "socket writable" notice, one is
// delivered after the connection is made, and again only when the kernel's
// send queue had filled to half its size and has room again, i.e. when a
// send by the driver may have been refused with "would block".
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "host/driver_api.h"
#include "host/host_runtime.h"
#include "hostkit/controller_socket.h"
#include "hostkit/receive_backlog.h"

namespace host {
namespace {

class PosixLoop : public EventLoop {
 public:
  ~PosixLoop() override {
    if (fd_ >= 0) ::close(fd_);
  }

  HostSocket open(const std::wstring& address, const std::wstring& port, int timeout_ms,
                  std::string& why) override {
    HostSocket connected = hostkit::connect_controller(address, port, timeout_ms, why);
    if (connected == kInvalidHostSocket) return kInvalidHostSocket;
    int fd = static_cast<int>(connected);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int sndbuf = 0;
    socklen_t len = sizeof sndbuf;
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, &len);
    sndbuf_ = sndbuf > 0 ? sndbuf : 16384;
    fd_ = fd;
    connected_ = true;
    write_armed_ = true;  // the first writable notice follows the connection
    return static_cast<HostSocket>(fd);
  }

  bool connected() const override { return connected_; }

  void close_gracefully(int max_wait_ms) override {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_wait_ms);
    char buf[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      if (got > 0) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      break;  // the controller's end (0) or a failed connection
    }
    ::close(fd_);
    fd_ = -1;
    connected_ = false;
  }

  bool pump(int max_wait_ms) override {
    auto& api = driver();
    session().out.flush();  // what was written reaches the reader before the wait
    int timeout = max_wait_ms;
    if (api.next_timer_ms) {
      int next = api.next_timer_ms();
      if (next >= 0 && (timeout < 0 || next < timeout)) timeout = next;
    }
    if (!backlog_.empty()) timeout = 0;  // received text is waiting: no sleep
    if (fd_ >= 0 && connected_ && !write_armed_) {
      int queued = 0;
      if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued >= sndbuf_ / 2) write_armed_ = true;
    }
    pollfd p{};
    int n = 0;
    if (fd_ >= 0 && connected_) {
      p.fd = fd_;
      p.events = static_cast<short>((backlog_.empty() ? POLLIN : 0) | (write_armed_ ? POLLOUT : 0));
      n = ::poll(&p, 1, timeout);
    } else if (timeout > 0) {
      ::poll(nullptr, 0, timeout);
    }
    if (n > 0) {
      if (p.revents & POLLOUT && write_armed_) {
        write_armed_ = false;
        if (api.handle_comm) api.handle_comm(0xFFFFFFFFu, static_cast<long>(fd_));
      }
      if (p.revents & (POLLIN | POLLHUP | POLLERR) && backlog_.empty()) receive();
    }
    if (api.handle_comm)
      backlog_.deliver_some(
          [&](const char* text) { api.handle_comm(0, reinterpret_cast<long>(text)); });
    if (api.run_due_timers) api.run_due_timers();
    return connected_ || fd_ < 0;
  }

 private:
  // One read into the empty backlog; the close is seen once everything the
  // controller sent before it has been read.
  void receive() {
    char buf[hostkit::ReceiveBacklog::kReadSize];
    ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    if (got > 0) {
      backlog_.add(buf, static_cast<size_t>(got));
      return;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    connected_ = false;
    emit_socket_closed();
  }

  hostkit::ReceiveBacklog backlog_;
  int fd_ = -1;
  bool connected_ = false;
  bool write_armed_ = false;
  int sndbuf_ = 16384;
};

}  // namespace

std::unique_ptr<EventLoop> make_event_loop() { return std::make_unique<PosixLoop>(); }

}  // namespace host
