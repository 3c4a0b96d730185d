// The descriptors' side of the simulator's loop: its listening sockets and
// one poll over the descriptors of its parts (the connection, the operator
// channel), so that the loop that drives them waits in one place. Each part
// adds what it waits for, the loop waits, and each part asks what became
// ready. The socket headers stay in poller.cpp: their names are macros on
// Windows (sim/sockets.h).
#pragma once

#include <string>
#include <vector>

namespace sim {

// A non-blocking listening socket on addr:port (port 0: a free one, named
// in bound); -1 (errno set) when it cannot be opened.
int listen_on(const std::string& addr, int port, int& bound);

class Poller {
 public:
  void clear() { entries_.clear(); }
  // Wait for fd to be readable (in) and/or writable (out).
  void add(int fd, bool in, bool out);
  // Waits up to timeout_ms; false when the poll failed (other than by an
  // interruption).
  bool wait(int timeout_ms);
  // Anything happened on fd.
  bool ready(int fd) const { return revents(fd) != 0; }
  // fd has data, has ended or has failed: a read will tell which.
  bool readable(int fd) const;

 private:
  struct Entry {
    int fd;
    short events, revents;
  };
  short revents(int fd) const;
  std::vector<Entry> entries_;
};

}  // namespace sim
