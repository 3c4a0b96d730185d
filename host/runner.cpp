// The part program runner (see runner.h). Every request waits for its
// completion with a deadline, pumping the event loop meanwhile, unless its
// line starts with '&'.
#include "host/runner.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "host/driver_api.h"
#include "host/host_runtime.h"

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

void note(const std::string& text, const std::vector<std::pair<std::string, std::string>>& fields) {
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

std::string where(const ProgramLine& line) {
  return "line " + std::to_string(line.number) + " (" + line.verb + ")";
}

}  // namespace

std::string Runner::unit() const {
  return std::fabs(session().program.units_per_inch - 1.0) < 1e-9 ? "inch" : "mm";
}

bool Runner::pump_for(int ms) {
  auto start = Clock::now();
  auto& s = session();
  while (ms_since(start) < ms) {
    int left = ms - ms_since(start);
    if (!s.loop->pump(left > 0 ? left : 0)) return false;
  }
  return true;
}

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
  int errors_before = s.errors_shown;
  while (request->completions() == 0) {
    if (ms_since(start) > options_.deadline_ms) {
      error = where(line) + " did not complete within " +
              std::to_string(options_.deadline_ms / 1000) + " s.";
      return false;
    }
    if (!s.loop->pump(100)) {
      error = where(line) + ": the controller closed the connection.";
      return false;
    }
    if (s.errors_shown > errors_before) {
      if (options_.stop_on_error) {
        error = where(line) + ": the controller reported an error (see the error dialog above).";
        return false;
      }
      // The driver's error recovery drops every pending request: this one
      // will not complete any more, and the program goes on as an operator
      // would after the error dialog.
      note(where(line) + ": dropped by the driver's error recovery",
           {{"line", std::to_string(line.number)}, {"dropped", "true"}});
      return true;
    }
  }
  return true;
}

void Runner::issue_without_wait(HostRequest* request) {
  outstanding_.push_back({request, session().errors_shown});
}

void Runner::forget_outstanding() {
  outstanding_.clear();
  settled_ = 0;
}

bool Runner::sync(std::string& error) {
  auto& s = session();
  auto start = Clock::now();
  for (;;) {
    // A request stays settled once it is: completions and error dialogs only
    // grow. The driver's error recovery drops every pending request, so one
    // issued before an error dialog will not complete any more.
    while (settled_ < outstanding_.size() &&
           (outstanding_[settled_].request->completions() != 0 ||
            s.errors_shown > outstanding_[settled_].errors_at_issue))
      ++settled_;
    if (settled_ == outstanding_.size()) break;
    if (ms_since(start) > options_.deadline_ms) {
      error = "sync: outstanding requests did not complete within " +
              std::to_string(options_.deadline_ms / 1000) + " s.";
      return false;
    }
    if (!s.loop->pump(100)) {
      error = "sync: the controller closed the connection.";
      return false;
    }
  }
  forget_outstanding();
  return true;
}

bool Runner::run(const Program& program, std::string& error) {
  auto& s = session();
  size_t done = 0;
  for (const auto& line : program.lines) {
    if (!execute(line, error)) return false;
    ++done;
    if (options_.progress) {
      int width = 30;
      int filled = static_cast<int>(done * static_cast<size_t>(width) / program.lines.size());
      std::fprintf(stderr, "\r[%s%s] %zu/%zu",
                   std::string(static_cast<size_t>(filled), '#').c_str(),
                   std::string(static_cast<size_t>(width - filled), ' ').c_str(), done,
                   program.lines.size());
      if (done == program.lines.size()) std::fprintf(stderr, "\n");
    }
  }
  if (!outstanding_.empty() && !sync(error)) return false;
  // Collect the measured points of requests that ran without waiting.
  for (auto& mr : measure_requests_) {
    auto& p = points_[mr.second];
    if (mr.first->completions() > 0 && mr.first->last().has_point) {
      p.measured = mr.first->last().point;
      p.measured_ok = true;
    }
  }
  if (initialised_ && !closed_) pump_for(300);
  (void)s;
  return true;
}

bool Runner::execute(const ProgramLine& line, std::string& error) {
  auto& s = session();
  auto& api = driver();
  const std::string& v = line.verb;
  auto num = [&](size_t i) { return number_arg(line.args[i]); };
  HostRequest* req = nullptr;
  auto finish = [&](HostRequest* r) {
    if (line.no_wait) {
      issue_without_wait(r);
      return true;
    }
    return wait_for(r, line, error);
  };

  if (v == "units") {
    s.program.units_per_inch = line.args[0] == "mm" ? 25.4 : 1.0;
    return true;
  }
  if (v == "tip") {
    auto t = std::make_unique<HostTip>();
    t->id = widen(line.args[0]);
    t->number = static_cast<int>(opt(line, "number", 1));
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
  if (v == "probe") {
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
    return true;
  }
  if (v == "activate") {
    HostTip* t = tip_named(line.args[0], line, error);
    if (!t) return false;
    s.program.active_tip = t;
    for (auto& p : probes_)
      for (HostTip* q = p.second->first; q; q = q->next)
        if (q == t) s.program.settings.probe_command = p.second.get();
    return true;
  }
  if (v == "align") {
    CTransform t;
    for (size_t i = 0; i < 3; ++i) t.v[i] = num(i);
    if (line.args.size() == 12)
      for (size_t i = 3; i < 12; ++i) t.v[i] = num(i);
    else if (line.args.size() != 3) {
      error = where(line) + ": align takes an origin (3 values) and optionally 9 row values.";
      return false;
    }
    s.alignment.transform = t;
    s.program.settings.alignment = &s.alignment;
    return true;
  }
  if (v == "init") {
    api.initialize();
    initialised_ = true;
    auto start = Clock::now();
    while (!s.init_complete) {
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
                std::to_string(options_.deadline_ms / 1000) + " s.";
        return false;
      }
      if (!s.loop->pump(100)) {
        error = "the controller closed the connection during start-up.";
        return false;
      }
    }
    // The start-up tail: initial state and the work-piece system list.
    if (!pump_for(kStartupTailMs)) {
      error = "the controller closed the connection right after start-up.";
      return false;
    }
    return true;
  }
  if (v == "move" || v == "moverel") {
    HostTip* tip = tip_for(line, error);
    if (!error.empty()) return false;
    double p[3] = {num(0), num(1), num(2)};
    req = new_request(line, 0);
    if (v == "move")
      api.move_absolute(req, p, tip, opt(line, "speed", 100.0));
    else
      api.move_relative(req, p, tip, opt(line, "speed", 100.0));
    return finish(req);
  }
  if (v == "arc") {
    HostTip* tip = tip_for(line, error);
    if (!error.empty()) return false;
    double e[3] = {num(0), num(1), num(2)}, c[3] = {num(3), num(4), num(5)};
    bool large = false;
    for (auto& f : line.flags)
      if (f == "large") large = true;
    req = new_request(line, 0);
    api.circular_move(req, e, c, large ? 1 : 0, tip, opt(line, "speed", 50.0));
    return finish(req);
  }
  if (v == "measure") {
    HostTip* tip = tip_for(line, error);
    if (!error.empty()) return false;
    double t[3] = {num(0), num(1), num(2)}, d[3] = {num(3), num(4), num(5)};
    MeasuredPoint mp;
    auto name = line.named.find("name");
    mp.name = name != line.named.end() ? name->second : "P" + std::to_string(points_.size() + 1);
    mp.line = line.number;
    mp.nominal = CPoint3(t[0], t[1], t[2]);
    mp.vector = CPoint3(d[0], d[1], d[2]);
    mp.vector.Normalize();
    mp.radius = tip ? tip->get_meas_diam(0, 0) / 2 : 0.0;
    points_.push_back(mp);
    req = new_request(line, 0);
    api.measure_point(req, t, d, tip, opt(line, "speed", 100.0), opt(line, "touch", 5.0),
                      opt(line, "prehit", 2.0), opt(line, "retract", 2.0), opt(line, "check", 0.0));
    if (line.no_wait) {
      measure_requests_.push_back({req, points_.size() - 1});
      issue_without_wait(req);
      return true;
    }
    if (!wait_for(req, line, error)) return false;
    if (req->last().has_point) {
      points_.back().measured = req->last().point;
      points_.back().measured_ok = true;
    }
    return true;
  }
  if (v == "head") {
    HostTip* t = tip_named(line.args[0], line, error);
    if (!t) return false;
    req = new_request(line, 0);
    req->tip = t;
    api.move_ph9(req, t);
    return finish(req);
  }
  if (v == "readhead") {
    req = new_request(line, 0);
    api.read_ph9(req);
    return finish(req);
  }
  if (v == "read") {
    HostTip* tip = tip_for(line, error);
    if (!error.empty()) return false;
    req = new_request(line, 2);
    req->tip = tip;
    api.read_position(req, tip);
    return finish(req);
  }
  if (v == "manual") {
    req = new_request(line, 6);
    api.go_manual(req);
    return finish(req);
  }
  if (v == "inmanual") {
    int m = api.in_manual();
    note(std::string("in manual: ") + (m ? "yes" : "no"), {{"inmanual", std::to_string(m)}});
    return true;
  }
  if (v == "manualhit") {
    HostTip* tip = tip_for(line, error);
    if (!error.empty()) return false;
    req = new_request(line, 1);
    req->tip = tip;
    api.manual_hit(req, nullptr, nullptr, tip);
    return finish(req);
  }
  if (v == "scan") {
    if (line.args[0] == "begin") {
      HostTip* tip = tip_for(line, error);
      if (!error.empty()) return false;
      scan_request_ = new_request(line, 0);
      scan_request_->tip = tip;
      api.begin_manual_scan(scan_request_, nullptr, nullptr, tip);
      return true;
    }
    api.end_manual_scan();
    size_t n = scan_request_ ? scan_request_->all.size() : 0;
    note("scan ended with " + std::to_string(n) + " positions", {{"positions", std::to_string(n)}});
    scan_request_ = nullptr;
    return true;
  }
  if (v == "dccscan") {
    HostTip* tip = tip_for(line, error);
    if (!error.empty()) return false;
    req = new_request(line, 0);
    api.begin_dcc_scan(req, tip);
    return finish(req);
  }
  if (v == "stop") {
    api.stop_probe();
    // The stop drops every pending request: none of them completes now.
    forget_outstanding();
    return true;
  }
  if (v == "rotab") {
    HostTip* tip = tip_for(line, error);
    if (!error.empty()) return false;
    req = new_request(line, 0);
    api.move_rotab(req, num(0), static_cast<int>(opt(line, "direction", 0)), tip,
                   opt(line, "speed", 10.0));
    return finish(req);
  }
  if (v == "changetool") {
    HostTip* tip = nullptr;
    if (!line.args.empty()) {
      tip = tip_named(line.args[0], line, error);
      if (!tip) return false;
    } else {
      tip = s.program.active_tip;
    }
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, c[3] = {0, 0, 0};
    req = new_request(line, 0);
    api.change_tool(req, a, b, c, 0, 0.0, 0.0, tip, 0.0);
    return finish(req);
  }
  if (v == "notify") {
    req = new_request(line, 0);
    std::wstring tool = widen(line.args[0]);
    api.notify_tool(req, tool.c_str());
    return finish(req);
  }
  if (v == "calibrate") {
    api.calibrate_probe();
    return true;
  }
  if (v == "custom") {
    int command = static_cast<int>(num(0));
    std::vector<int32_t> in;
    if (line.args.size() > 1)
      for (unsigned char c : line.args[1]) in.push_back(c);
    int32_t* out_ints = nullptr;
    double* out_doubles = nullptr;
    int out_int_count = 0, out_double_count = 0;
    int result =
        api.custom_command(command, in.empty() ? nullptr : in.data(), static_cast<int>(in.size()),
                           nullptr, 0, &out_ints, out_int_count, &out_doubles, out_double_count);
    std::string ints_json = "[", dbl_json = "[", text;
    for (int i = 0; out_ints && i < out_int_count; ++i) {
      ints_json += (i ? "," : "") + std::to_string(out_ints[i]);
      text += static_cast<char>(out_ints[i] & 0xFF);
    }
    for (int i = 0; out_doubles && i < out_double_count; ++i)
      dbl_json += (i ? "," : "") + json_number(out_doubles[i]);
    ints_json += "]";
    dbl_json += "]";
    std::string readable = "custom " + std::to_string(command) + " -> " + std::to_string(result);
    if (command == 151 && result)
      readable += " name " + text;
    else if (out_int_count)
      readable += " ints " + ints_json;
    if (out_double_count) readable += " doubles " + dbl_json;
    note(readable, {{"custom", std::to_string(command)},
                    {"result", std::to_string(result)},
                    {"ints", ints_json},
                    {"doubles", dbl_json},
                    {"text", json_string(widen(command == 151 ? text : std::string()))}});
    delete[] out_ints;
    delete[] out_doubles;
    return true;
  }
  if (v == "setup") {
    if (!api.setup_dialog) {
      error = where(line) + ": this driver library has no setup sheet.";
      return false;
    }
    api.setup_dialog(nullptr);
    return true;
  }
  if (v == "wait") {
    if (!pump_for(static_cast<int>(num(0)))) {
      error = where(line) + ": the controller closed the connection.";
      return false;
    }
    return true;
  }
  if (v == "sync") return sync(error);
  if (v == "close") {
    api.close();
    closed_ = true;
    return true;
  }
  error = where(line) + ": not implemented.";
  return false;
}

}  // namespace host
