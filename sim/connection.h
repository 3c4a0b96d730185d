// The controller's end of the link, shared by the simulator and the replay:
// the listening socket, the one host connection at a time, the lines the
// host sends (cut at LF, the CR dropped), the bytes on their way to the host
// (queued with the time each chunk is due, so that late, split and
// dribbled answers go out as a slow controller sends them) and the
// connection's lines of the transcript ("<", ">", "#").
//
// What to do with a line is the dialogue's (a Handler): the connection
// calls it when a host connects, for every line, when a line has left and
// when the host ends the connection. One thread: the caller's loop lets it
// add its descriptors to the poll (watch), polls, and hands the result back
// (serve); send_due sends what is due.
//
// A second host that connects while one is served gets the busy line, if
// any, and is closed. When the host ends its side while answers are still
// on their way, they go out, as a controller finishes what it writes, for
// at most kDrainAfterHostEnd; then the connection closes.
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "sim/faults.h"
#include "sim/model.h"
#include "sim/poller.h"
#include "sim/transcript.h"

namespace sim {

class Connection {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kDrainAfterHostEnd = std::chrono::seconds(2);

  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void connected() {}
    // A line from the host, without CR LF. False: read no further line.
    virtual bool received(const std::string& line) = 0;
    // The last byte of a line has left; the transcript records the line
    // right after this call.
    virtual void leaving(const std::string& /*line*/, Origin /*origin*/) {}
    // The host ended the connection (or it failed); not called after drop().
    virtual void closed() {}
  };

  // busy_line: what a second host is told before it is closed (empty:
  // nothing).
  Connection(Transcript& transcript, std::string busy_line);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the listening socket; false (errno set) when it cannot. port 0
  // picks a free port: bound_port() names it.
  bool listen(const std::string& addr, int port);
  int bound_port() const { return bound_port_; }
  bool has_host() const { return host_ >= 0; }

  // A line (CR LF added) to the host; nothing without one.
  void send_line(const std::string& line, const Pacing& pacing = {},
                 Origin origin = Origin::kAnswer);
  // Bytes that are no line of their own (a flood), behind what is queued.
  void send_bytes(std::string bytes);
  // Sends what is due; ends a drained connection.
  void send_due(Handler& handler);
  // Closes the host connection of our own accord; `why` goes to the
  // transcript.
  void drop(const std::string& why);

  // The poll timeout: at most cap, less when a chunk falls due sooner.
  int timeout_ms(int cap) const;
  void watch(Poller& poller) const;
  // Reads the host's lines, notices its end, accepts a host.
  void serve(const Poller& poller, Handler& handler);

  Transcript& transcript() { return transcript_; }

 private:
  // The last chunk of a line carries the line: it reaches the transcript
  // (and the handler) when it has left, so a late or dribbled answer counts
  // from the moment the host can have it.
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::string line;
    Origin origin = Origin::kAnswer;
  };
  void accept_host(Handler& handler);
  void read_host(Handler& handler);
  // The connection ended from the host's side: closed and the handler told.
  void end(const std::string& why, Handler& handler);

  Transcript& transcript_;
  const std::string busy_line_;
  int listener_ = -1;
  int bound_port_ = 0;
  int host_ = -1;
  std::string rx_;
  std::deque<Chunk> tx_;
  bool host_ended_ = false;
  Clock::time_point host_ended_at_;
};

}  // namespace sim
