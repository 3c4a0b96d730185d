// Recorded-dialogue replay: drova-sim --replay TRACE plays the controller's
// side of a recorded dialogue back to the driver and checks that the driver
// sends the same command lines in the same order.
//
// A trace is either the simulator's own transcript (--transcript: lines
// "SECONDS < LINE" the driver sent, "SECONDS > LINE" the controller sent,
// "SECONDS # EVENT" connection events, "@" operator lines, which are
// ignored) or the driver's trace file (DebugFile: "CMM=NAME N>>>LINE" for a
// sent line, "CMM=NAME cmm:LINE" for a received one; a received line that
// followed a CR LF starts with the LF, so its text stands on the next line of
// the file). The format is recognised from the first lines.
//
// The replay keeps cause before effect: a controller line is sent once the
// driver has sent every line that came before it in the recording, never
// earlier. The readout poll the driver sends while the link is quiet ("PQ",
// "PG", "AC" and the tip activation "AON"n) runs on a timer, so how often it
// appears depends on timing: those lines are taken out of the comparison and
// answered out of band with the answer recorded nearest ahead of the replay's
// position. Every other line must come exactly as recorded.
//
// A controller line goes out with the delay it had after the event before
// it (a transcript has times; a driver trace has none, so there it goes at
// once). A line from the driver other than a poll ends such a delay at once,
// so the order of the recording is kept.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct ReplayStep {
  enum Kind {
    kExpect,      // the driver sends `line`
    kSend,        // the controller sends `line`
    kConnect,     // the driver connects
    kDrop,        // the controller closes the connection
    kDriverClose  // the driver closes the connection
  };
  Kind kind;
  std::string line;
  int trace_line = 0;  // 1-based line of the trace it came from
  // For a controller line: the seconds it came after the event before it
  // (a transcript's times), kept so that it reaches the driver in the same
  // phase of its work (a move's end while the host reads, a manual hit while
  // the request waits for it).
  double delay = 0;
};

// Parses a trace of either format. False with a message when the text is of
// neither format.
bool parse_trace(const std::string& text, std::vector<ReplayStep>& steps, std::string& error);

// True for a line of the readout poll (compared out of band).
bool is_poll_line(const std::string& line);

// The replay's decisions, without sockets: what to send when, and the first
// difference. The socket loop (run_replay, sim/replay_server.h) feeds it.
class Replayer {
 public:
  explicit Replayer(std::vector<ReplayStep> steps);

  struct Actions {
    std::vector<std::string> send;  // lines for the driver, in order
    bool drop = false;              // then close the connection
    double wait = 0;                // call resume() after this many seconds
  };
  // The driver connected.
  Actions connected();
  // One line the driver sent (without CR LF).
  Actions received(const std::string& line);
  // The delay asked for by the last Actions has passed.
  Actions resume();
  // The driver closed the connection.
  void disconnected();
  // Nothing arrived for a long time.
  void timed_out();

  // True while a delayed controller line waits for resume().
  bool holding() const { return holding_; }
  bool failed() const { return !difference_.empty(); }
  // True once the whole recording has been played and matched.
  bool finished() const;
  // The first difference, or empty.
  const std::string& difference() const { return difference_; }
  int matched() const { return matched_; }
  int polls_answered() const { return polls_; }
  // The number of lines the driver is expected to send.
  int expected_total() const;

 private:
  struct PollAnswer {
    size_t at;  // position in steps_ of the step it was recorded before
    std::string word;
    std::string answer;
  };
  void run_sends(Actions& out);
  Actions received_after_hold(const std::string& line);
  void fail(const std::string& why);
  std::string expectation() const;

  std::vector<ReplayStep> steps_;
  std::vector<PollAnswer> polls_recorded_;
  size_t next_ = 0;
  bool holding_ = false;  // steps_[next_] is a delayed controller line
  int matched_ = 0;
  int polls_ = 0;
  int received_ = 0;
  bool connected_ = false;
  std::string difference_;
};

}  // namespace sim
