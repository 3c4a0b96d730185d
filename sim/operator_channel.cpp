// The operator channel (see operator_channel.h).
#include "sim/operator_channel.h"

#include <cstdio>

// Last: on Windows it maps the socket calls' names (sim/sockets.h).
#include "sim/sockets.h"

namespace sim {

OperatorChannel::~OperatorChannel() {
  for (const Client& c : clients_) close(c.fd);
  if (listener_ >= 0) close(listener_);
}

bool OperatorChannel::listen(int port) {
  listener_ = listen_on("127.0.0.1", port, bound_port_);
  return listener_ >= 0;
}

void OperatorChannel::watch(Poller& poller) const {
  if (listener_ >= 0) poller.add(listener_, true, false);
  // At end of input, descriptor 0 would keep polling as readable, so it is left out once serve()
  // has cleared the flag.
  if (stdin_open_) poller.add(0, true, false);
  for (const Client& c : clients_) poller.add(c.fd, true, false);
}

void OperatorChannel::serve(const Poller& poller, const Answer& answer) {
  if (listener_ >= 0 && poller.ready(listener_)) {
    const int c = accept(listener_, nullptr, nullptr);
    if (c >= 0) clients_.push_back({c, ""});
  }
  if (stdin_open_ && poller.ready(0)) {
    char buf[1024];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
      stdin_open_ = false;
    } else {
      stdin_rx_.append(buf, static_cast<size_t>(n));
      // One read may bring several lines or part of one: "pause\nhi" answers "pause" and keeps
      // "hi" until its LF arrives.
      for (size_t nl; (nl = stdin_rx_.find('\n')) != std::string::npos;) {
        const std::string reply = answer(stdin_rx_.substr(0, nl));
        stdin_rx_.erase(0, nl + 1);
        if (!reply.empty()) std::fprintf(stderr, "%s\n", reply.c_str());
      }
    }
  }
  for (size_t k = 0; k < clients_.size(); ++k) {
    Client& c = clients_[k];
    if (!poller.ready(c.fd)) continue;
    char buf[1024];
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) {
      // Close before erasing: the erase leaves c referring to another client or to nothing.
      close(c.fd);
      clients_.erase(clients_.begin() + static_cast<long>(k));
      // The next client has moved into slot k, so step back for the loop's ++k. At k = 0 the
      // unsigned value wraps round and ++k brings it back to 0.
      --k;
      continue;
    }
    c.rx.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = c.rx.find('\n')) != std::string::npos;) {
      // Unlike on standard input, an empty answer still goes out, as a bare LF.
      const std::string reply = answer(c.rx.substr(0, nl)) + "\n";
      c.rx.erase(0, nl + 1);
      (void)!send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  }
}

}  // namespace sim
