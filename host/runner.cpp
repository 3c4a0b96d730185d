// The part program runner (see runner.h). Every request waits for its
// completion with a deadline, pumping the event loop meanwhile, unless its
// line starts with '&'. Every wait also watches for the operator's stop
// (signals.h) and redraws the status line.
#include "host/runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "diag/terminal.h"
#include "host/driver_api.h"
#include "host/host_runtime.h"
#include "host/signals.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

int ms_since(Clock::time_point t) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

double opt(const ProgramLine& line, const char* key, double fallback) {
  auto it = line.named.find(key);
  return it == line.named.end() ? fallback : number_arg(it->second);
}

void note(const std::string& text, const Json& fields) {
  Event e;
  e.kind = "note";
  e.fields = fields;
  e.text = text;
  session().out.emit(e);
}

// After start-up completes the driver still queues its initial state and asks
// for the work-piece system list; "init" lets that tail run before the next
// request.
constexpr int kStartupTailMs = 1500;

// After a stop the driver's stop lines are answered within this time.
constexpr int kStopAnswerMs = 1000;

// The i-th positional word as a number (checked by check_program).
double num(const ProgramLine& line, size_t i) { return number_arg(line.args[i]); }

std::string where(const ProgramLine& line) {
  return "line " + std::to_string(line.number) + " (" + line.verb + ")";
}

}  // namespace

std::string Runner::unit() const {
  return std::fabs(session().program.units_per_inch - 1.0) < 1e-9 ? "inch" : "mm";
}

// Serves the loop for ms milliseconds; a stop ends it early (true: the
// caller sees the stop).
bool Runner::pump_until(int ms) {
  auto start = Clock::now();
  auto& s = session();
  while (ms_since(start) < ms && !stop_requested()) {
    int left = ms - ms_since(start);
    if (!s.loop->pump(left > 100 ? 100 : left > 0 ? left : 0)) return false;
    if (progress_) progress_->tick();
  }
  return true;
}

bool Runner::stop_seen(std::string& error) {
  if (progress_) progress_->tick();
  if (!stop_requested()) return false;
  stopped_ = true;
  error = "stopped by the operator.";
  return true;
}

void Runner::fail(const ProgramLine& line, const std::string& reason) {
  fail(line.number, line.verb, reason);
}

void Runner::fail(int line, const std::string& verb, const std::string& reason) {
  if (!failed_lines_.insert(line).second) return;
  failed_.push_back({line, verb, reason});
}

// Requests sent without waiting that a sync found not completed: the
// driver's error recovery dropped them.
void Runner::check_dropped() {
  for (const auto& o : outstanding_)
    if (o.request->completions() == 0)
      fail(o.request->line(), narrow(o.request->verb()), error_cause(o.errors_at_issue));
}

double Runner::default_length(double mm) const {
  return in_program_units(mm, session().program.units_per_inch);
}

void Runner::report_point(size_t index) {
  if (point_reported_[index]) return;
  point_reported_[index] = true;
  const auto& p = points_[index];
  Event e;
  e.kind = "point";
  e.fields = {{"name", p.name},
              {"line", p.line},
              {"nominal", json_point(p.nominal)},
              {"vector", json_point(p.vector)},
              {"measured", p.measured_ok ? json_point(p.measured) : Json()},
              {"deviation", p.measured_ok ? json_number(p.deviation()) : Json()}};
  e.text = "point " + p.name + " (line " + std::to_string(p.line) + "): " +
           (p.measured_ok ? "deviation " + length_text(p.deviation(), unit(), true) + " " + unit()
                          : "not measured");
  session().out.emit(e);
}

// A completed measurement's point. The ball radius taken off is the one the
// controller has for the tip (its tip data set the tip's measured diameter
// when the probe was selected); one that differs from the program's by
// more than the tolerance is warned of, once per tip.
void Runner::settle_point(size_t index, const HostRequest& request) {
  auto& p = points_[index];
  if (p.measured_ok || !request.last().has_point) return;
  p.measured = request.last().point;
  p.measured_ok = true;
  ++measured_points_;
  HostTip* tip = point_tips_[index];
  if (tip) {
    double ball = tip->get_meas_diam(0, 0) / 2, nominal = tip->get_diam() / 2;
    p.radius = ball;
    if (std::fabs(ball - nominal) > options_.tolerance && radius_warned_.insert(tip).second) {
      const std::string u = " " + unit();
      note("warning: tip " + narrow(tip->id) + ": the controller's ball radius " +
               fixed_text(ball, 4) + u + " differs from the program's " + fixed_text(nominal, 4) +
               u + " by more than the tolerance " + fixed_text(options_.tolerance, 4) + u +
               "; the deviations use the controller's",
           {{"warning", "ball radius"},
            {"tip", narrow(tip->id)},
            {"line", p.line},
            {"text", "the controller's ball radius differs from the program's tip"}});
    }
  }
}

// The measured points of requests that ran without waiting, once they have
// completed: those that completed since the last call, reported in the
// order they were issued.
void Runner::collect_points() {
  std::sort(completed_measurements_.begin(), completed_measurements_.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  for (auto& mr : completed_measurements_)
    if (mr.first->completions() > 0 && !points_[mr.second].measured_ok) {
      settle_point(mr.second, *mr.first);
      report_point(mr.second);
    }
  completed_measurements_.clear();
}

std::string Runner::error_cause(int errors_before) const {
  const auto& texts = session().error_texts;
  if (errors_before < 0 || static_cast<size_t>(errors_before) >= texts.size())
    return "dropped by the driver's error recovery after a controller error";
  return "dropped by the driver's error recovery after the controller error " +
         texts[static_cast<size_t>(errors_before)];
}

namespace {

// A measurement issued without waiting: its completion is noted for
// collect_points.
class QueuedMeasurement : public HostRequest {
 public:
  QueuedMeasurement(std::wstring verb, int line,
                    std::vector<std::pair<HostRequest*, size_t>>& completed, size_t point)
      : HostRequest(std::move(verb), 0, line), completed_(completed), point_(point) {}
  void complete(double* point, double* vector, double value, double* angles, int a, int b, int c,
                int d, int e, int f, int g, int h, int i, int j, double last) override {
    HostRequest::complete(point, vector, value, angles, a, b, c, d, e, f, g, h, i, j, last);
    completed_.push_back({this, point_});
  }
  void complete_axes(MachineAxesList* axes, int a, int b, int c, int d, int e, int f, int g, int h,
                     int i, int j, int k) override {
    HostRequest::complete_axes(axes, a, b, c, d, e, f, g, h, i, j, k);
    completed_.push_back({this, point_});
  }

 private:
  std::vector<std::pair<HostRequest*, size_t>>& completed_;
  size_t point_;
};

}  // namespace

HostRequest* Runner::new_request(const ProgramLine& line, int kind) {
  requests_.push_back(std::make_unique<HostRequest>(widen(line.verb), kind, line.number));
  return requests_.back().get();
}

HostTip* Runner::tip_named(const std::string& name, const ProgramLine& line, std::string& error) {
  auto it = tips_.find(name);
  if (it == tips_.end()) {
    error = where(line) + ": no tip named '" + name + "' has been defined.";
    return nullptr;
  }
  return it->second.get();
}

HostTip* Runner::tip_for(const ProgramLine& line, std::string& error) {
  auto it = line.named.find("tip");
  if (it == line.named.end()) return session().program.active_tip;
  return tip_named(it->second, line, error);
}

bool Runner::wait_for(HostRequest* request, const ProgramLine& line, std::string& error) {
  auto& s = session();
  auto start = Clock::now();
  // Counted from before the request was issued: a request the driver refuses
  // is reported inside the export call.
  int errors_before = errors_at_line_start_;
  while (request->completions() == 0) {
    if (stop_seen(error)) return false;
    if (ms_since(start) > options_.deadline_ms) {
      error =
          where(line) + " did not complete within " + seconds_text(options_.deadline_ms) + " s.";
      return false;
    }
    if (!s.loop->pump(100)) {
      error = where(line) + ": the controller closed the connection.";
      return false;
    }
    if (s.errors_shown > errors_before) {
      fail(line, error_cause(errors_before));
      if (options_.stop_on_error) {
        error = where(line) + ": the controller reported an error (see the error dialog above).";
        return false;
      }
      // The driver's error recovery drops every pending request: this one
      // will not complete any more, and the program goes on as an operator
      // would after the error dialog.
      note(where(line) + ": dropped by the driver's error recovery",
           {{"line", line.number}, {"dropped", true}});
      return true;
    }
  }
  return true;
}

void Runner::issue_without_wait(HostRequest* request) {
  // Errors shown since the line began count against it (the request may
  // have met its error while the export ran).
  outstanding_.push_back({request, errors_at_line_start_});
}

void Runner::forget_outstanding() {
  outstanding_.clear();
  settled_ = 0;
}

bool Runner::sync(std::string& error) {
  auto& s = session();
  // The deadline is each request's: it runs from the moment the request
  // could start, when the one before it was settled.
  auto start = Clock::now();
  for (;;) {
    // A request stays settled once it is: completions and error dialogs only
    // grow. The driver's error recovery drops every pending request, so one
    // issued before an error dialog will not complete any more.
    const size_t before = settled_;
    while (settled_ < outstanding_.size() &&
           (outstanding_[settled_].request->completions() != 0 ||
            s.errors_shown > outstanding_[settled_].errors_at_issue))
      ++settled_;
    if (settled_ == outstanding_.size()) break;
    if (settled_ != before) start = Clock::now();
    if (stop_seen(error)) return false;
    if (ms_since(start) > options_.deadline_ms) {
      const HostRequest* late = outstanding_[settled_].request;
      error = "sync: line " + std::to_string(late->line()) + " (" + narrow(late->verb()) +
              ") did not complete within " + seconds_text(options_.deadline_ms) + " s.";
      return false;
    }
    if (!s.loop->pump(100)) {
      error = "sync: the controller closed the connection.";
      return false;
    }
  }
  return true;
}

bool Runner::run(const Program& program, std::string& error) {
  auto& s = session();
  progress_ = std::make_unique<Progress>(options_.progress, program.size());
  Progress* progress = progress_.get();
  s.out.before_write = [progress] { progress->clear(); };
  s.out.after_write = [progress] { progress->draw(); };
  bool ok = true;
  for (size_t i = 0; i < program.size() && ok; ++i) {
    const ProgramLine line = program.line(i);
    progress_->at(i, measured_points_);
    // A controller error fails the request it drops (wait_for, sync); one
    // while no request is pending (the machine idle) fails nothing. A stop
    // that came during a line that does not wait (a wait, a line sent
    // without waiting) ends the run before the next line reaches the driver.
    ok = !stop_seen(error) && execute(line, error);
  }
  if (ok && stop_seen(error)) ok = false;
  if (ok && !outstanding_.empty()) ok = sync(error);
  collect_points();
  if (ok) {
    check_dropped();
    forget_outstanding();
  }
  std::stable_sort(failed_.begin(), failed_.end(),
                   [](const FailedLine& x, const FailedLine& y) { return x.line < y.line; });
  progress_->clear();
  s.out.before_write = nullptr;
  s.out.after_write = nullptr;
  return ok;
}

bool Runner::wait_until_idle(int bound_ms) {
  auto& s = session();
  auto& api = driver();
  auto start = Clock::now();
  // A position read completes at once, from the host's own axes record,
  // while motion is pending; once nothing is, it asks the controller.
  auto probe = std::make_unique<HostRequest>(L"read", 2, 0);
  probe->silent = true;
  probe->tip = s.program.active_tip;
  int before = 0;
  for (;;) {
    before = probe->completions();
    api.read_position(probe.get(), s.program.active_tip);
    if (probe->completions() == before) break;  // it went to the controller
    if (ms_since(start) >= bound_ms || stop_requests() > 1) return false;
    if (!s.loop->pump(100)) return false;
  }
  // The controller's answer, within the bound (at least the stop's time).
  const int answer_ms = std::max(bound_ms, kStopAnswerMs);
  while (probe->completions() == before && ms_since(start) < answer_ms && stop_requests() < 2)
    if (!s.loop->pump(100)) return false;
  bool idle = probe->completions() > before;
  // The request object lives as long as the driver may still complete it.
  requests_.push_back(std::move(probe));
  return idle;
}

void Runner::end_in_order(RunEnd how) {
  if (!initialised_ || closed_) return;
  auto& s = session();
  auto& api = driver();
  std::string what;
  if (s.loop->connected() && (motion_sent_ || how == RunEnd::kOperator)) {
    bool idle = how != RunEnd::kOperator &&
                wait_until_idle(how == RunEnd::kInOrder ? options_.deadline_ms : 0);
    if (!idle) {
      api.stop_probe();
      // The stop's answers, and those of what the driver sent after it,
      // unless the operator asks a second time.
      wait_until_idle(kStopAnswerMs);
      what = stop_requests() > 1
                 ? "the machine was told to stop (the second stop did not wait for its answers), "
             : how == RunEnd::kOperator ? "the machine is stopped, "
                                        : "the machine is stopped (its motion had not ended), ";
    } else {
      what = "the machine is at rest, ";
    }
  }
  api.close();
  closed_ = true;
  note(what + (s.loop->connected() ? "the driver is closed"
                                   : "the driver is closed (the controller is not connected: the "
                                     "close did not reach it)"),
       {});
}

bool Runner::execute(const ProgramLine& line, std::string& error) {
  using Handler = bool (Runner::*)(const ProgramLine&, std::string&);
#define DROVA_HOST_VERB_HANDLER(name, ...) {#name, &Runner::verb_##name},
  static const std::map<std::string, Handler> handlers = {
      DROVA_HOST_VERBS(DROVA_HOST_VERB_HANDLER)};
#undef DROVA_HOST_VERB_HANDLER
  errors_at_line_start_ = session().errors_shown;
  // After close the driver writes nothing: a line that would talk to it is
  // refused, not sent into a closed session.
  if (closed_ && line.verb != "wait" && line.verb != "close") {
    error = where(line) + ": the driver is closed; only 'wait' may follow 'close'.";
    return false;
  }
  auto it = handlers.find(line.verb);
  if (it == handlers.end()) {
    error = where(line) + ": not implemented.";
    return false;
  }
  return (this->*it->second)(line, error);
}

bool Runner::finish(HostRequest* request, const ProgramLine& line, std::string& error) {
  if (line.no_wait) {
    issue_without_wait(request);
    return true;
  }
  return wait_for(request, line, error);
}

bool Runner::verb_units(const ProgramLine& line, std::string&) {
  auto& s = session();
  s.program.units_per_inch = line.args[0] == "mm" ? 25.4 : 1.0;
  return true;
}

bool Runner::verb_tip(const ProgramLine& line, std::string&) {
  auto& s = session();
  auto t = std::make_unique<HostTip>();
  t->id = widen(line.args[0]);
  t->number = saturated_int(opt(line, "number", 1));  // checked: a whole number
  t->diameter = opt(line, "diameter", 2.0);
  auto off = line.named.find("offset");
  if (off != line.named.end()) {
    std::istringstream in(off->second);
    in >> t->offset.x >> t->offset.y >> t->offset.z;
  }
  auto ang = line.named.find("angles");
  if (ang != line.named.end()) {
    std::istringstream in(ang->second);
    in >> t->a >> t->b;
  }
  HostTip* raw = t.get();
  tips_[line.args[0]] = std::move(t);
  if (!s.program.active_tip) s.program.active_tip = raw;
  return true;
}

bool Runner::verb_probe(const ProgramLine& line, std::string& error) {
  auto& s = session();
  auto p = std::make_unique<HostProbeCommand>();
  p->name = widen(line.args[0]);
  auto it = line.named.find("tips");
  if (it == line.named.end()) {
    error = where(line) + ": a probe needs 'tips NAME,...'.";
    return false;
  }
  std::istringstream in(it->second);
  HostTip* prev = nullptr;
  for (std::string name; std::getline(in, name, ',');) {
    HostTip* t = tip_named(name, line, error);
    if (!t) return false;
    if (prev)
      prev->next = t;
    else
      p->first = t;
    prev = t;
  }
  if (prev) prev->next = nullptr;
  s.program.settings.probe_command = p.get();
  s.program.active_tip = p->first;
  probes_[line.args[0]] = std::move(p);
  announce_probe();
  return true;
}

// The host announces the tool as a metrology host that names its tools
// does: with the tool-notification flag set for the call, the driver
// selects the announced probe at once ("LC", then its tip data), so the
// controller has it before the next motion. The driver sends nothing when
// that probe is selected already. Before start-up the driver's own
// selection at its first readout takes the current probe command.
void Runner::announce_probe() {
  auto& s = session();
  auto* command = static_cast<HostProbeCommand*>(s.program.settings.probe_command);
  if (!initialised_ || closed_ || !command) return;
  HostRequest* req = new_request(ProgramLine{}, 0);
  req->silent = true;
  s.machine.tool_notification = 1;
  driver().notify_tool(req, command->name.c_str());
  s.machine.tool_notification = 0;
}

bool Runner::verb_activate(const ProgramLine& line, std::string& error) {
  auto& s = session();
  HostTip* t = tip_named(line.args[0], line, error);
  if (!t) return false;
  s.program.active_tip = t;
  for (auto& p : probes_)
    for (HostTip* q = p.second->first; q; q = q->next)
      if (q == t) s.program.settings.probe_command = p.second.get();
  announce_probe();
  return true;
}

bool Runner::verb_align(const ProgramLine& line, std::string& error) {
  auto& s = session();
  CTransform t;
  for (size_t i = 0; i < 3; ++i) t.v[i] = num(line, i);
  if (line.args.size() == 12)
    for (size_t i = 3; i < 12; ++i) t.v[i] = num(line, i);
  else if (line.args.size() != 3) {
    error = where(line) + ": align takes an origin (3 values) and optionally 9 row values.";
    return false;
  }
  s.alignment.transform = t;
  s.program.settings.alignment = &s.alignment;
  return true;
}

bool Runner::verb_init(const ProgramLine&, std::string& error) {
  auto& s = session();
  auto& api = driver();
  api.initialize();
  initialised_ = true;
  if (!s.store_note.empty()) debug.WriteText((s.store_note + L"\n").c_str());
  auto start = Clock::now();
  while (!s.init_complete) {
    if (stop_seen(error)) return false;
    if (s.init_refused) {
      error = "homing was cancelled: the machine is not initialised.";
      return false;
    }
    if (!s.loop->connected()) {
      error = "the controller is unreachable (the socket could not be opened).";
      return false;
    }
    if (ms_since(start) > options_.deadline_ms) {
      error = "the controller did not complete start-up within " +
              seconds_text(options_.deadline_ms) + " s.";
      return false;
    }
    if (!s.loop->pump(100)) {
      error = "the controller closed the connection during start-up.";
      return false;
    }
  }
  // The start-up tail: initial state and the work-piece system list.
  if (!pump_until(kStartupTailMs)) {
    error = "the controller closed the connection right after start-up.";
    return false;
  }
  return true;
}

bool Runner::verb_move(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  HostTip* tip = tip_for(line, error);
  if (!error.empty()) return false;
  double p[3] = {num(line, 0), num(line, 1), num(line, 2)};
  HostRequest* req = new_request(line, 0);
  motion_sent_ = true;
  double speed = opt(line, "speed", default_length(kDefaultMoveSpeedMm));
  if (line.verb == "move")
    api.move_absolute(req, p, tip, speed);
  else
    api.move_relative(req, p, tip, speed);
  return finish(req, line, error);
}

// As "move", relative to where the tip is (verb_move tells them apart).
bool Runner::verb_moverel(const ProgramLine& line, std::string& error) {
  return verb_move(line, error);
}

bool Runner::verb_arc(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  HostTip* tip = tip_for(line, error);
  if (!error.empty()) return false;
  double e[3] = {num(line, 0), num(line, 1), num(line, 2)},
         c[3] = {num(line, 3), num(line, 4), num(line, 5)};
  bool large = false;
  for (auto& f : line.flags)
    if (f == "large") large = true;
  HostRequest* req = new_request(line, 0);
  motion_sent_ = true;
  api.circular_move(req, e, c, large ? 1 : 0, tip,
                    opt(line, "speed", default_length(kDefaultArcSpeedMm)));
  return finish(req, line, error);
}

bool Runner::verb_measure(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  HostTip* tip = tip_for(line, error);
  if (!error.empty()) return false;
  double t[3] = {num(line, 0), num(line, 1), num(line, 2)},
         d[3] = {num(line, 3), num(line, 4), num(line, 5)};
  MeasuredPoint mp;
  auto name = line.named.find("name");
  mp.name = name != line.named.end() ? name->second : "P" + std::to_string(points_.size() + 1);
  mp.line = line.number;
  mp.nominal = CPoint3(t[0], t[1], t[2]);
  mp.vector = CPoint3(d[0], d[1], d[2]);
  // The host gives the driver a unit approach vector (the driver uses it
  // as given); the check has refused a zero one.
  mp.vector.Normalize();
  d[0] = mp.vector.x;
  d[1] = mp.vector.y;
  d[2] = mp.vector.z;
  mp.radius = tip ? tip->get_meas_diam(0, 0) / 2 : 0.0;
  points_.push_back(mp);
  point_tips_.push_back(tip);
  point_index_.emplace(mp.name, points_.size() - 1);
  point_reported_.push_back(false);
  motion_sent_ = true;
  HostRequest* req;
  if (line.no_wait) {
    requests_.push_back(std::make_unique<QueuedMeasurement>(
        widen(line.verb), line.number, completed_measurements_, points_.size() - 1));
    req = requests_.back().get();
  } else {
    req = new_request(line, 0);
  }
  api.measure_point(req, t, d, tip, opt(line, "speed", default_length(kDefaultMoveSpeedMm)),
                    opt(line, "touch", default_length(kDefaultTouchSpeedMm)),
                    opt(line, "prehit", default_length(kDefaultPrehitMm)),
                    opt(line, "retract", default_length(kDefaultRetractMm)),
                    opt(line, "check", default_length(kDefaultSearchMm)));
  if (line.no_wait) {
    issue_without_wait(req);
    return true;
  }
  bool done = wait_for(req, line, error);
  if (req->last().has_point) {
    settle_point(points_.size() - 1, *req);
  } else if (done) {
    fail(line, "no point was measured");
  }
  report_point(points_.size() - 1);
  return done;
}

bool Runner::verb_head(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  HostTip* t = tip_named(line.args[0], line, error);
  if (!t) return false;
  HostRequest* req = new_request(line, 0);
  req->tip = t;
  motion_sent_ = true;
  api.move_ph9(req, t);
  return finish(req, line, error);
}

bool Runner::verb_readhead(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  // The driver answers with the angles it knows; once the machine is at
  // rest its position read asks the controller for the head's too, so the
  // answer is what the controller reports now.
  if (initialised_ && !closed_ && session().loop->connected())
    wait_until_idle(options_.deadline_ms);
  HostRequest* req = new_request(line, 0);
  api.read_ph9(req);
  return finish(req, line, error);
}

bool Runner::verb_read(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  HostTip* tip = tip_for(line, error);
  if (!error.empty()) return false;
  HostRequest* req = new_request(line, 2);
  req->tip = tip;
  api.read_position(req, tip);
  return finish(req, line, error);
}

bool Runner::verb_manual(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  HostRequest* req = new_request(line, 6);
  motion_sent_ = true;
  api.go_manual(req);
  return finish(req, line, error);
}

bool Runner::verb_inmanual(const ProgramLine&, std::string&) {
  auto& api = driver();
  int m = api.in_manual();
  note(std::string("in manual: ") + (m ? "yes" : "no"), {{"inmanual", m}});
  return true;
}

bool Runner::verb_manualhit(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  HostTip* tip = tip_for(line, error);
  if (!error.empty()) return false;
  HostRequest* req = new_request(line, 1);
  req->tip = tip;
  motion_sent_ = true;
  api.manual_hit(req, nullptr, nullptr, tip);
  return finish(req, line, error);
}

bool Runner::verb_scan(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  if (line.args[0] == "begin") {
    HostTip* tip = tip_for(line, error);
    if (!error.empty()) return false;
    scan_request_ = new_request(line, 0);
    scan_request_->tip = tip;
    motion_sent_ = true;
    api.begin_manual_scan(scan_request_, nullptr, nullptr, tip);
    return true;
  }
  api.end_manual_scan();
  size_t n = scan_request_ ? scan_request_->all.size() : 0;
  note("scan ended with " + std::to_string(n) + " positions", {{"positions", n}});
  scan_request_ = nullptr;
  return true;
}

bool Runner::verb_dccscan(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  HostTip* tip = tip_for(line, error);
  if (!error.empty()) return false;
  HostRequest* req = new_request(line, 0);
  api.begin_dcc_scan(req, tip);
  return finish(req, line, error);
}

bool Runner::verb_stop(const ProgramLine&, std::string&) {
  auto& api = driver();
  api.stop_probe();
  // The stop drops every pending request: none of them completes now,
  // as the program asked.
  forget_outstanding();
  return true;
}

bool Runner::verb_rotab(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  HostTip* tip = tip_for(line, error);
  if (!error.empty()) return false;
  HostRequest* req = new_request(line, 0);
  api.move_rotab(req, num(line, 0), saturated_int(opt(line, "direction", 0)), tip,
                 opt(line, "speed", 10.0));
  return finish(req, line, error);
}

bool Runner::verb_changetool(const ProgramLine& line, std::string& error) {
  auto& s = session();
  auto& api = driver();
  HostTip* tip = nullptr;
  if (!line.args.empty()) {
    tip = tip_named(line.args[0], line, error);
    if (!tip) return false;
  } else {
    tip = s.program.active_tip;
  }
  double a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, c[3] = {0, 0, 0};
  HostRequest* req = new_request(line, 0);
  motion_sent_ = true;  // a rack change moves the machine
  api.change_tool(req, a, b, c, 0, 0.0, 0.0, tip, 0.0);
  return finish(req, line, error);
}

bool Runner::verb_notify(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  HostRequest* req = new_request(line, 0);
  std::wstring tool = widen(line.args[0]);
  api.notify_tool(req, tool.c_str());
  return finish(req, line, error);
}

// The calibration waits inside the driver's boxes; the controller's new
// tip data set the active tip's diameter when they arrive. The line reports the calibrated
// diameter, or why there is none.
bool Runner::verb_calibrate(const ProgramLine& line, std::string&) {
  auto& s = session();
  auto& api = driver();
  auto* command = static_cast<HostProbeCommand*>(s.program.settings.probe_command);
  HostTip* tip = s.program.active_tip;
  motion_sent_ = true;
  const int updates = tip ? tip->diameter_updates : 0;
  api.calibrate_probe();
  // The driver's wait may end with the calibration's own hit, before the
  // tip data; they follow within the deadline.
  auto start = Clock::now();
  while (command && tip && tip->diameter_updates == updates &&
         s.errors_shown == errors_at_line_start_ && ms_since(start) < options_.deadline_ms &&
         !stop_requested())
    if (!s.loop->pump(100)) break;
  std::string why;
  if (!command)
    why = "no probe is named (a 'probe' line), so nothing was calibrated";
  else if (s.errors_shown > errors_at_line_start_)
    why = "the controller reported an error: " +
          s.error_texts[static_cast<size_t>(errors_at_line_start_)];
  else if (!tip || tip->diameter_updates == updates)
    why = "no new tip data arrived from the controller";
  if (!why.empty()) {
    fail(line, "calibration failed: " + why);
    note("calibrate (line " + std::to_string(line.number) + ") failed: " + why,
         {{"line", line.number}, {"calibrated", false}, {"text", why}});
    return true;
  }
  const double diameter = tip->get_meas_diam(0, 0);
  note("calibrated probe " + narrow(command->name) + ", tip " + narrow(tip->id) + ": diameter " +
           fixed_text(diameter, 4) + " " + unit() + " (the controller's tip data)",
       {{"line", line.number},
        {"calibrated", true},
        {"tip", narrow(tip->id)},
        {"diameter", json_number(diameter)}});
  return true;
}

bool Runner::verb_custom(const ProgramLine& line, std::string&) {
  auto& api = driver();
  int command = saturated_int(num(line, 0));
  std::vector<int32_t> in;
  if (line.args.size() > 1)
    for (unsigned char c : line.args[1]) in.push_back(c);
  int32_t* out_ints = nullptr;
  double* out_doubles = nullptr;
  int out_int_count = 0, out_double_count = 0;
  int result =
      api.custom_command(command, in.empty() ? nullptr : in.data(), static_cast<int>(in.size()),
                         nullptr, 0, &out_ints, out_int_count, &out_doubles, out_double_count);
  Json ints = Json::array(), doubles = Json::array();
  std::string text;
  for (int i = 0; out_ints && i < out_int_count; ++i) {
    ints.push_back(out_ints[i]);
    text += static_cast<char>(out_ints[i] & 0xFF);
  }
  for (int i = 0; out_doubles && i < out_double_count; ++i)
    doubles.push_back(json_number(out_doubles[i]));
  // What each command of the work-piece system family does, in words.
  static const std::map<int, std::string> kWhat = {
      {150, "count the controller's work-piece systems"},
      {151, "the next work-piece system's name"},
      {152, "load the work-piece system"},
      {153, "read back the loaded work-piece system"},
      {154, "write the alignment file"},
      {155, "save the current alignment as a work-piece system"}};
  auto what = kWhat.find(command);
  std::string readable = "custom " + std::to_string(command);
  if (what != kWhat.end())
    readable += " (" + what->second + (line.args.size() > 1 ? " " + line.args[1] : "") + ")";
  readable += " -> " + std::to_string(result);
  if (command == 151 && result)
    readable += " name " + text;
  else if (out_int_count)
    readable += " ints " + ints.dump();
  if (out_double_count) readable += " doubles " + doubles.dump();
  note(readable, {{"custom", command},
                  {"result", result},
                  {"ints", ints},
                  {"doubles", doubles},
                  {"text", json_string(widen(command == 151 ? text : std::string()))}});
  delete[] out_ints;
  delete[] out_doubles;
  return true;
}

bool Runner::verb_setup(const ProgramLine& line, std::string& error) {
  auto& api = driver();
  if (!api.setup_dialog) {
    error = where(line) + ": this driver library has no setup sheet.";
    return false;
  }
  api.setup_dialog(nullptr);
  return true;
}

bool Runner::verb_wait(const ProgramLine& line, std::string& error) {
  if (!pump_until(saturated_int(num(line, 0)))) {
    error = where(line) + ": the controller closed the connection.";
    return false;
  }
  return !stop_seen(error);
}

bool Runner::verb_sync(const ProgramLine&, std::string& error) {
  bool done = sync(error);
  collect_points();
  if (done) {
    check_dropped();
    forget_outstanding();
  }
  return done;
}

bool Runner::verb_close(const ProgramLine&, std::string&) {
  // Motion still under way (a measurement's retract) ends first.
  end_in_order(RunEnd::kInOrder);
  return true;
}

// feature NAME KIND POINTS...: the fit of the named points (a word ending
// in '*' names every point whose name starts with the rest) that were
// measured, on their surface points (the tip centre less the tip radius
// along the approach vector).
bool Runner::verb_feature(const ProgramLine& line, std::string&) {
  collect_points();
  std::vector<CPoint3> surface;
  std::vector<std::string> used, missing;
  CPoint3 approach;
  // The points of each word (by name, through point_index_), in the order
  // they were measured; a point named by two words counts once.
  std::set<size_t> taken;
  std::vector<size_t> matched;
  for (size_t a = 2; a < line.args.size(); ++a) {
    const std::string& word = line.args[a];
    bool prefix = !word.empty() && word.back() == '*';
    std::string key = prefix ? word.substr(0, word.size() - 1) : word;
    matched.clear();
    for (auto it = point_index_.lower_bound(key);
         it != point_index_.end() && it->first.compare(0, key.size(), key) == 0; ++it) {
      if (!prefix && it->first != key) break;
      matched.push_back(it->second);
    }
    std::sort(matched.begin(), matched.end());
    for (size_t i : matched) {
      const auto& p = points_[i];
      if (!taken.insert(i).second) continue;
      if (!p.measured_ok) {
        missing.push_back(p.name);
        continue;
      }
      surface.push_back(p.measured - p.vector * p.radius);
      approach = approach + p.vector;
      used.push_back(p.name);
    }
  }
  FeatureResult r = fit_feature(line.args[1], surface, approach);
  r.name = line.args[0];
  r.line = line.number;
  judge_feature(r, feature_tolerances(line.named));
  if (!missing.empty() && r.ok()) {
    std::string names;
    for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
    r.problem = "without the points not measured: " + names;
  }
  features_.push_back(r);
  Event e;
  e.kind = "feature";
  Json jused = Json::array();
  for (const auto& u : used) jused.push_back(u);
  e.fields = {{"name", r.name},     {"kind", r.kind},
              {"line", r.line},     {"status", fit_status_text(r.status)},
              {"points", r.points}, {"used", jused}};
  if (r.ok()) {
    e.fields["centre"] = json_point(r.centre);
    if (r.has_direction())
      e.fields[r.kind == "line"    ? "direction"
               : r.kind == "plane" ? "normal"
                                   : "axis"] = json_point(r.direction);
    if (r.has_radius()) {
      e.fields["radius"] = json_number(r.radius);
      e.fields["diameter"] = json_number(2 * r.radius);
    }
    e.fields["rms"] = json_number(r.rms);
    e.fields["peak_to_valley"] = json_number(r.peak_to_valley);
  }
  if (!r.problem.empty()) e.fields["problem"] = r.problem;
  if (r.toleranced) {
    e.fields["verdict"] = verdict_text(r.verdict());
    Json checks = Json::array();
    for (const auto& c : r.checks) {
      Json j = {{"check", c.what}};
      if (c.what == "position" || c.what == "direction") {
        j["nominal"] = json_point(c.nominal_point);
        j["actual"] = json_point(c.actual_point);
      } else if (c.what != "form") {
        j["nominal"] = json_number(c.nominal);
        j["actual"] = json_number(c.actual);
      }
      j["deviation"] = json_number(c.deviation);
      j["tolerance"] = json_number(c.tolerance);
      j["pass"] = c.pass;
      checks.push_back(j);
    }
    e.fields["checks"] = checks;
  }
  e.text = feature_text(r, unit());
  for (const auto& c : r.checks) e.text += "\n  " + check_text(c, unit());
  session().out.emit(e);
  if (!r.ok())
    fail(line, "the " + r.kind + " fit is " + fit_status_text(r.status) + ": " + r.problem);
  return true;
}

}  // namespace host
