// Runs a parsed part program against the loaded driver: builds the host
// objects (tips, probes, requests), calls the driver's exports, and waits
// for each request's completion while the event loop delivers socket events
// and timers. Collects the measured points for the report.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/features.h"
#include "host/host_objects.h"
#include "host/program.h"
#include "host/progress.h"
#include "host/report.h"
#include "host/verbs.h"

namespace host {

struct RunOptions {
  int deadline_ms = 60000;
  bool stop_on_error = false;
  bool progress = false;  // the status line on standard error
  // The report's tolerance (program units): a tip whose ball on the
  // controller differs from the program's by more is warned of.
  double tolerance = 0.01;
};

// How a run ends (Runner::end_in_order).
enum class RunEnd {
  kInOrder,   // the program ran through: outstanding motion is waited for
  kFailed,    // it did not: motion still outstanding is stopped
  kOperator,  // the operator's stop: the machine is stopped in any case
};

// A line whose request did not do what it asked.
struct FailedLine {
  int line = 0;
  std::string verb, reason;
};

class Runner {
 public:
  explicit Runner(RunOptions options) : options_(options) {}
  // True when the program ran through; otherwise error holds one sentence.
  bool run(const Program& program, std::string& error);
  const std::vector<MeasuredPoint>& points() const { return points_; }
  const std::vector<FeatureResult>& features() const { return features_; }
  // Lines whose request failed (a controller error, a missed surface, a
  // request dropped by the driver's error recovery), in order.
  const std::vector<FailedLine>& failed() const { return failed_; }
  // True when the program ended because the operator asked for a stop.
  bool stopped() const { return stopped_; }
  std::string unit() const;
  // Ends every run the same way: outstanding motion waited for (within the
  // deadline) or stopped with the driver's stop, then the driver closed
  // ("CF"); a note says which happened. Nothing is done when the driver was
  // never initialised or is closed already.
  void end_in_order(RunEnd how);

 private:
  // Runs one line through its verb's member (host/verbs.h).
  bool execute(const ProgramLine& line, std::string& error);
#define DROVA_HOST_VERB_MEMBER(name, ...) \
  bool verb_##name(const ProgramLine& line, std::string& error);
  DROVA_HOST_VERBS(DROVA_HOST_VERB_MEMBER)
#undef DROVA_HOST_VERB_MEMBER
  // A request the line has sent: waited for, or with '&' left outstanding.
  bool finish(HostRequest* request, const ProgramLine& line, std::string& error);
  bool wait_for(HostRequest* request, const ProgramLine& line, std::string& error);
  bool sync(std::string& error);
  bool pump_until(int ms);
  bool stop_seen(std::string& error);
  void fail(const ProgramLine& line, const std::string& reason);
  void fail(int line, const std::string& verb, const std::string& reason);
  void check_dropped();
  void collect_points();
  void report_point(size_t index);
  void settle_point(size_t index, const HostRequest& request);
  // True once no motion is pending in the driver, asked within bound_ms.
  bool wait_until_idle(int bound_ms);
  // Puts the probe of the current probe command on the controller.
  void announce_probe();
  std::string error_cause(int errors_before) const;
  double default_length(double mm) const;
  HostTip* tip_named(const std::string& name, const ProgramLine& line, std::string& error);
  HostTip* tip_for(const ProgramLine& line, std::string& error);
  HostRequest* new_request(const ProgramLine& line, int kind);

  RunOptions options_;
  std::map<std::string, std::unique_ptr<HostTip>> tips_;
  std::map<std::string, std::unique_ptr<HostProbeCommand>> probes_;
  std::vector<std::unique_ptr<HostRequest>> requests_;
  // Requests issued without waiting, in issue order, with the number of
  // error dialogs shown before each; the first settled_ of them are known
  // to be completed or dropped, so sync looks at each request once.
  struct Outstanding {
    HostRequest* request;
    int errors_at_issue;
  };
  std::vector<Outstanding> outstanding_;
  size_t settled_ = 0;
  void issue_without_wait(HostRequest* request);
  void forget_outstanding();
  int errors_at_line_start_ = 0;  // error dialogs shown before the line
  // Measurements issued without waiting that have completed since the last
  // collect_points (request, point index): it looks at these, not at every
  // queued measurement.
  std::vector<std::pair<HostRequest*, size_t>> completed_measurements_;
  std::vector<MeasuredPoint> points_;
  std::map<std::string, size_t> point_index_;  // a point's name -> its index in points_
  std::vector<HostTip*> point_tips_;           // the tip of each point
  std::set<const HostTip*> radius_warned_;     // tips warned of once
  int measured_points_ = 0;                    // points_ with measured_ok, for the status line
  std::vector<bool> point_reported_;
  std::vector<FeatureResult> features_;
  std::vector<FailedLine> failed_;
  std::set<int> failed_lines_;  // the lines of failed_, each failed once
  std::unique_ptr<Progress> progress_;
  HostRequest* scan_request_ = nullptr;
  bool initialised_ = false;
  bool closed_ = false;
  bool stopped_ = false;
  bool motion_sent_ = false;  // a request that moves the machine was sent
};

}  // namespace host
