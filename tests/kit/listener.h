// Loopback listeners of a test's own for the controller connect, on the
// test's platform's sockets (Winsock under Wine):
//   kAccepting     listens; the connection completes;
//   kNotListening  a port bound but never listened on: a connect is refused
//                  at once, and no other program can take the port meanwhile;
//   kBacklogFull   listens with the smallest backlog and never accepts; its
//                  accept queue is filled first by connections of its own, so
//                  a further handshake never completes.
#pragma once

#include "veltra/host.h"

namespace kit_test {

void start_sockets();
void close_socket(HostSocket s);

class Listener {
 public:
  enum Kind { kAccepting, kNotListening, kBacklogFull };
  explicit Listener(Kind kind);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  // kBacklogFull: a connection of its own no longer completed.
  bool filled() const { return filled_; }

 private:
  HostSocket socket_ = kInvalidHostSocket;
  HostSocket fillers_[64];
  int filler_count_ = 0;
  int port_ = 0;
  bool filled_ = false;
};

}  // namespace kit_test
