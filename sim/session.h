// The simulator's side of the dialogue, line by line. A line from the host
// goes first to the strict referee (with --strict; sim/turn_checker.h),
// which may end the run; then the link's faults decide whether the model
// hears it (silent-after) and what else goes out around its answer
// (garbage, overlong line, a flood, a dropped connection); then the model
// answers it. The model's answers, as they fall due, go to the connection
// paced by the link's faults; the referee sees each when it has left. The
// operator's lines come here too: faults added on the fly, a dropped
// connection, and what the person at the machine does (the model's).
//
// Simulated time is the run's clock (the transcript's) times the scale.
#pragma once

#include <string>

#include "sim/connection.h"
#include "sim/faults.h"
#include "sim/model.h"
#include "sim/turn_checker.h"

namespace sim {

class Session : public Connection::Handler {
 public:
  // The exit status of a run the strict referee ended.
  static constexpr int kStrictFailure = 3;

  Session(Controller& machine, const LinkFaults& faults, double time_scale, bool strict,
          Connection& link);

  // The model's lines that have fallen due, to the connection.
  void send_due_lines();
  // The poll timeout: at most cap, less when the model's next line falls
  // due sooner.
  int timeout_ms(int cap) const;
  // One operator line; its one-line answer (empty for an empty line).
  std::string operator_line(const std::string& line);
  // kStrictFailure once the referee has ended the run, else 0.
  int status() const { return status_; }

  void connected() override;
  bool received(const std::string& line) override;
  void leaving(const std::string& line, Origin origin) override;

 private:
  double now() const { return link_.transcript().seconds() * scale_; }
  // An answer to the host, unless the controller has fallen silent.
  void answer(const std::string& line, Origin origin = Origin::kAnswer);

  Controller& machine_;
  LinkFaults faults_;
  const double scale_;
  const bool strict_;
  Connection& link_;
  TurnChecker turns_;
  int lines_in_ = 0;  // lines received on this connection
  bool silent_ = false;
  int status_ = 0;
};

}  // namespace sim
