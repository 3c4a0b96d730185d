// Received controller text that a host has read from the socket but not yet
// handed to the driver, and the bound on how much of it one pass of the
// host's event loop hands on (the host support library: the reference host
// and the example hosts feed replies through it).
//
// The driver pauses for every reply line it handles (and for every line it
// writes in answer), so a controller that floods the link could keep one
// HandleCommNotification call busy for as long as the flood lasts. Each pass
// of the event loop therefore hands on at most kMaxLineEndsPerPass carriage
// returns (a line ends only at one) and at most kMaxBytesPerPass bytes, and
// the loop reads the socket again only once the backlog is empty: the rest
// waits in the kernel and the controller is slowed by the connection itself.
// Between passes the host serves its deadlines, signals and the driver's
// timers.
//
// Re-entrancy: a handler may run a nested pass (a modal message box pumps
// the loop). Every piece leaves the backlog before it is handed on, so a
// nested pass continues with the next piece and the order is kept.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace hostkit {

class ReceiveBacklog {
 public:
  static constexpr int kMaxLineEndsPerPass = 4;
  static constexpr std::size_t kMaxBytesPerPass = 4095;
  // What one read from the socket may take (the backlog is read into only
  // when it is empty, so it never holds more).
  static constexpr std::size_t kReadSize = 4095;

  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  void add(const char* bytes, std::size_t len) { text_.append(bytes, len); }

  // Hands the next pieces to `hand` as zero-terminated texts (a zero byte
  // in the received text would end a text early, so it separates pieces and
  // is not handed on), within the bounds above.
  void deliver_some(const std::function<void(const char*)>& hand);

 private:
  std::string text_;
};

}  // namespace hostkit
