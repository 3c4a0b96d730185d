// The controller's end of the link (see connection.h).
#include "sim/connection.h"

#include <algorithm>
#include <utility>

// Last: on Windows it maps the socket calls' names (sim/sockets.h).
#include "sim/sockets.h"

namespace sim {

Connection::Connection(Transcript& transcript, std::string busy_line)
    : transcript_(transcript), busy_line_(std::move(busy_line)) {}

Connection::~Connection() {
  if (host_ >= 0) close(host_);
  if (listener_ >= 0) close(listener_);
}

bool Connection::listen(const std::string& addr, int port) {
  listener_ = listen_on(addr, port, bound_port_);
  return listener_ >= 0;
}

// Only queues; send_due does the sending. Pieces are due 2 ms (dribble) or 5 ms (split) apart:
// "HELLO" with split 3 is 7 bytes, queued as 3, 3 and 1 at 0, 5 and 10 ms.
void Connection::send_line(const std::string& line, const Pacing& pacing, Origin origin) {
  if (host_ < 0) return;
  const std::string bytes = line + "\r\n";
  auto due = Clock::now() + std::chrono::milliseconds(pacing.late_ms);
  // Keeps due times from falling along the queue, since send_due, timeout_ms and watch look only
  // at the front chunk. Behind a tail due in 500 ms, a prompt line waits those 500 ms too.
  if (!tx_.empty() && tx_.back().due > due) due = tx_.back().due;
  const size_t step = pacing.dribble     ? 1
                      : pacing.split > 0 ? static_cast<size_t>(pacing.split)
                                         : bytes.size();
  for (size_t i = 0; i < bytes.size(); i += step) {
    tx_.push_back({due, bytes.substr(i, step), "", Origin::kAnswer});
    if (step < bytes.size()) due += std::chrono::milliseconds(pacing.dribble ? 2 : 5);
  }
  tx_.back().line = line;
  tx_.back().origin = origin;
}

void Connection::send_bytes(std::string bytes) {
  if (host_ < 0) return;
  const auto due = tx_.empty() ? Clock::now() : tx_.back().due;
  tx_.push_back({due, std::move(bytes), "", Origin::kAnswer});
}

void Connection::send_due(Handler& handler) {
  while (host_ >= 0 && !tx_.empty() && tx_.front().due <= Clock::now()) {
    Chunk& c = tx_.front();
    const ssize_t n = ::send(host_, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
    // The send buffer is full: the chunk stays in front and, being due, makes watch ask for
    // writability.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      // end() clears tx_, so c refers to nothing after it and the loop must stop.
      end("send failed", handler);
      break;
    }
    // send may take only part, say 4 of 10 bytes; the other 6 stay in front and are tried again at
    // once.
    c.bytes.erase(0, static_cast<size_t>(n));
    if (!c.bytes.empty()) continue;
    if (!c.line.empty()) {
      handler.leaving(c.line, c.origin);
      transcript_.write(">", c.line);
    }
    tx_.pop_front();
  }
  if (host_ended_ && (tx_.empty() || Clock::now() >= host_ended_at_ + kDrainAfterHostEnd))
    end("host closed the connection", handler);
}

void Connection::drop(const std::string& why) {
  if (host_ < 0) return;
  transcript_.write("#", why);
  close(host_);
  host_ = -1;
  host_ended_ = false;
  tx_.clear();
  rx_.clear();
}

void Connection::end(const std::string& why, Handler& handler) {
  // Dropping first means the handler already finds has_host() false when it is told.
  drop(why);
  handler.closed();
}

int Connection::timeout_ms(int cap) const {
  if (host_ < 0 || tx_.empty()) return cap;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(tx_.front().due - Clock::now()).count();
  // The cast cuts the fraction, so 1 is added: a chunk due in 2.7 ms gives 3, not a wake-up at 2
  // with nothing to send.
  return std::max(0, std::min<int>(cap, static_cast<int>(ms) + 1));
}

void Connection::watch(Poller& poller) const {
  if (listener_ >= 0) poller.add(listener_, true, false);
  // Writability only matters for a chunk that is due: one that waits (a
  // late or paced answer) is the timeout's, else the poll would return at
  // once while the socket is writable.
  const bool due = !tx_.empty() && tx_.front().due <= Clock::now();
  // After the host's end of file its socket stays readable and would wake every poll, so reading
  // is no longer asked for.
  if (host_ >= 0) poller.add(host_, !host_ended_, due);
}

void Connection::serve(const Poller& poller, Handler& handler) {
  // The host first: when it has gone, a host that connects in the same
  // round is the next one, not a second.
  if (host_ >= 0 && !host_ended_ && poller.readable(host_)) read_host(handler);
  if (listener_ >= 0 && poller.ready(listener_)) accept_host(handler);
}

void Connection::accept_host(Handler& handler) {
  const int c = accept(listener_, nullptr, nullptr);
  if (c < 0) return;
  // host_ stays set during the drain after the host's end, so a newcomer is turned away then as
  // well.
  if (host_ >= 0) {  // one host at a time
    if (!busy_line_.empty()) {
      const std::string busy = busy_line_ + "\r\n";
      (void)!::send(c, busy.data(), busy.size(), MSG_NOSIGNAL);
    }
    close(c);
    return;
  }
  // Without this, TCP may hold back small pieces and merge them, which would blur split and
  // dribbled answers.
  int one = 1;
  setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Non-blocking, so that send_due and read_host get EAGAIN instead of stalling the caller's loop.
  fcntl(c, F_SETFL, fcntl(c, F_GETFL) | O_NONBLOCK);
  host_ = c;
  host_ended_ = false;
  rx_.clear();
  transcript_.write("#", "host connected");
  handler.connected();
}

void Connection::read_host(Handler& handler) {
  char buf[4096];
  const ssize_t n = recv(host_, buf, sizeof buf, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n == 0 && !tx_.empty()) {
    transcript_.write("#", "host ended its side; the answers on their way still go out");
    host_ended_ = true;
    host_ended_at_ = Clock::now();
    return;
  }
  // Bytes in rx_ that never got their LF are discarded with the connection, not passed on as a
  // line.
  if (n <= 0) {
    end(n < 0 && errno == ECONNRESET ? "host reset the connection" : "host closed the connection",
        handler);
    return;
  }
  rx_.append(buf, static_cast<size_t>(n));
  // received() may call drop(), so host_ is tested again on each turn. "A\r\nB" yields "A" and
  // leaves "B" in rx_ until its LF arrives.
  for (size_t nl; host_ >= 0 && (nl = rx_.find('\n')) != std::string::npos;) {
    std::string line = rx_.substr(0, nl);
    rx_.erase(0, nl + 1);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    transcript_.write("<", line);
    if (!handler.received(line)) break;
  }
}

}  // namespace sim
