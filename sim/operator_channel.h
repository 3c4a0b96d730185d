// The operator channel: what the person at the machine does, as lines on
// standard input and on the operator port (any number of clients, each
// line answered on its own connection; on standard input the answer goes to
// standard error). What a line means is the caller's (the session's).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/poller.h"

namespace sim {

class OperatorChannel {
 public:
  // One operator line (without LF) in, its one-line answer out (empty: no
  // answer).
  using Answer = std::function<std::string(const std::string& line)>;

  OperatorChannel() = default;
  ~OperatorChannel();
  OperatorChannel(const OperatorChannel&) = delete;
  OperatorChannel& operator=(const OperatorChannel&) = delete;

  // Opens the operator port on loopback (0: a free port); false (errno set)
  // when it cannot. Without it only standard input is read.
  bool listen(int port);
  // The port, or -1 without one.
  int bound_port() const { return listener_ >= 0 ? bound_port_ : -1; }

  void watch(Poller& poller) const;
  void serve(const Poller& poller, const Answer& answer);

 private:
  struct Client {
    int fd;
    std::string rx;
  };
  int listener_ = -1;
  int bound_port_ = 0;
  bool stdin_open_ = true;
  std::string stdin_rx_;
  std::vector<Client> clients_;
};

}  // namespace sim
