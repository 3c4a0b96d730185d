// The controller model of drova-sim (see model.h).
#include "sim/model.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(Vec a) { return std::sqrt(dot(a, a)); }
// A vector too short to have a direction gives +Z instead of a division by almost nothing, so
// callers can count on a result of length 1.
Vec unit(Vec a) {
  double l = length(a);
  return l > 1e-12 ? a * (1.0 / l) : Vec{0, 0, 1};
}
// The order matters: the arcs use cross(a, b) as the axis about which a turns towards b by the
// short way, and swapping the two would turn the arc round.
Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Four decimals. Anything that would round to zero is printed as plain 0, since a small negative
// such as -0.00003 would otherwise come out as "-0.0000".
std::string format_number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", std::fabs(v) < 5e-5 ? 0.0 : v);
  return buf;
}

// The whole text must be one finite number. strtod skips leading blanks and reads an empty text as
// 0, so both are refused beforehand; the test on stop refuses "12abc", and isfinite refuses the
// "inf" and "nan" that strtod accepts. errno is cleared first because strtod sets it on a range
// error but does not reset it. v may be overwritten even when the result is false.
bool parse_number(const std::string& text, double& v) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* stop = nullptr;
  errno = 0;
  v = std::strtod(text.c_str(), &stop);
  return errno == 0 && *stop == '\0' && std::isfinite(v);
}

// The key by which command_table() and the faults know a line. Words longer than two letters must
// be listed here, or they would be cut: "SCMETRIC" would become "SC" and match no row. Everything
// else is known by its first two characters, so "MZX1Y2Z3" gives "MZ"; an empty line gives an
// empty word.
std::string leading_word(const std::string& line) {
  static const char* words[] = {"RetractDistanceManProbe",
                                "GetProbeFromRackWithProbeName",
                                "PositionOnSphere",
                                "MissingBoreMode",
                                "ListWPSystems",
                                "ReadWPSystem",
                                "SaveWPSystem",
                                "RevNrDROVA",
                                "SCMETRIC",
                                "RMP",
                                "CTP",
                                "PK",
                                "VI",
                                "AON",
                                "SY"};
  for (const char* w : words)
    if (line.compare(0, std::strlen(w), w) == 0) return w;
  return line.substr(0, 2);
}

// ---- The part ----------------------------------------------------------

Part Part::builtin() {
  // A block of 200 x 150 x 60 with its top at Z0, a bore of radius 20 through it at X60 Y75, and a
  // sphere of radius 15 whose centre is 20 above the top, so its lowest point is at Z5.
  Part p;
  p.blocks.push_back({{0, 0, -60}, {200, 150, 0}});
  p.bores.push_back({60, 75, 20});
  p.spheres.push_back({{150, 75, 20}, 15});
  return p;
}

// part is emptied first and filled line by line, so after a false result it holds only what came
// before the bad line and should not be used.
bool Part::parse(const std::string& text, Part& part, std::string& error) {
  part = Part();
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so that the number in the error is the one an editor
    // shows.
    ++n;
    auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream w(line);
    std::string kind;
    if (!(w >> kind)) continue;
    std::vector<double> v;
    for (double d; w >> d;) v.push_back(d);
    if (kind == "block" && v.size() == 6)
      part.blocks.push_back({{v[0], v[1], v[2]}, {v[3], v[4], v[5]}});
    else if (kind == "bore" && v.size() == 3)
      part.bores.push_back({v[0], v[1], v[2]});
    else if (kind == "sphere" && v.size() == 4)
      part.spheres.push_back({{v[0], v[1], v[2]}, v[3]});
    else {
      error = "part file line " + std::to_string(n) +
              ": expected block (6 numbers), bore (3) or "
              "sphere (4)";
      return false;
    }
  }
  // Bores only cut blocks, so a part made of bores alone has no material to touch.
  if (part.blocks.empty() && part.spheres.empty()) {
    error = "the part file describes no block and no sphere";
    return false;
  }
  return true;
}

// Signed distance from p to the nearest surface, negative inside the material. first_contact() and
// path_contact() step by this value, so it may come out too small but not too large: a value
// larger than the true distance would let the ball jump through a thin wall.
double Part::distance(Vec p) const {
  double d = 1e9;
  for (const auto& b : blocks) {
    Vec c = (b.lo + b.hi) * 0.5, h = (b.hi - b.lo) * 0.5;
    // q is how far p lies beyond the block's faces on each axis, negative between them. Outside
    // the block the length of the positive parts counts; inside it the largest q does, which is
    // the nearest face. One of the two terms is zero in either case.
    Vec q{std::fabs(p.x - c.x) - h.x, std::fabs(p.y - c.y) - h.y, std::fabs(p.z - c.z) - h.z};
    Vec o{std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0)};
    double box = length(o) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0);
    for (const auto& r : bores) {
      // A bore is an endless cylinder along Z taken out of each block; spheres are not cut. On the
      // axis of the built-in bore at Z-30 the block alone gives -30 and the cylinder -20, so the
      // result is max(-30, 20) = 20, the way to the bore's wall.
      double cyl = std::hypot(p.x - r.cx, p.y - r.cy) - r.r;  // negative inside the hole
      box = std::max(box, -cyl);
    }
    d = std::min(d, box);
  }
  for (const auto& s : spheres) d = std::min(d, length(p - s.c) - s.r);
  return d;
}

// The direction in which the distance grows fastest, from differences over 1e-5 to either side of
// p; it points out of the material. unit() removes the scale, so the differences need no division
// by the step.
Vec Part::normal(Vec p) const {
  const double e = 1e-5;
  Vec n{distance({p.x + e, p.y, p.z}) - distance({p.x - e, p.y, p.z}),
        distance({p.x, p.y + e, p.z}) - distance({p.x, p.y - e, p.z}),
        distance({p.x, p.y, p.z + e}) - distance({p.x, p.y, p.z - e})};
  return unit(n);
}

// Moves a ball of radius r from `from` along dir, which must have length 1, and gives the way its
// centre travels to the first touch, up to reach. A ball that already touches has travelled 0.
// With r = 1 from {100, 75, 150} straight down onto the built-in block, travelled is 149: the
// centre stops at Z1. Without a contact travelled is left alone.
bool Part::first_contact(Vec from, Vec dir, double r, double reach, double& travelled) const {
  double t = 0;
  if (distance(from) - r <= 0) {
    travelled = 0;
    return true;
  }
  // Sphere tracing: the distance is a lower bound, so steps never pass a
  // surface.
  for (int i = 0; i < 10000 && t <= reach; ++i) {
    double d = distance(from + dir * t) - r;
    if (d < 1e-7) {
      travelled = t;
      return true;
    }
    // The least step keeps a ball that grazes a surface from creeping on in ever smaller steps.
    t += std::max(d, 1e-6);
  }
  return false;
}

namespace {
// A ball this far into the material counts as in it: a touching ball (a
// probing's contact point) may leave the surface or slide along it.
constexpr double kPenetration = 1e-3;
// The smallest step of the path march near a surface, and the most steps.
constexpr double kMinStep = 2e-4;
// At the smallest step this many steps cover 2000000 * 0.0002 = 400 of path length. Running out of
// them counts as no contact.
constexpr int kMaxSteps = 2000000;
}  // namespace

// path gives the ball's centre after a distance from 0 to length. The result is the distance at
// which the ball meets the part, 0 if it was touching at the start and goes in, or -1 if the path
// is free.
double Part::path_contact(const std::function<Vec(double)>& path, double length, double r) const {
  // Sphere tracing along the path: the distance to the material bounds how
  // far the ball can go without touching it, and a path's points lie no
  // farther apart than the distance travelled between them.
  double s = 0, clear = -1;  // clear: the last s with the ball out of the material
  for (int i = 0; i < kMaxSteps; ++i) {
    // Clamped so that the end point itself is tested before the path counts as free.
    double at = std::min(s, length), d = distance(path(at)) - r;
    if (d < -kPenetration) {
      if (clear < 0) return 0;  // it was touching and goes in
      // The contact between the last clear point and this one.
      double lo = clear, hi = at;
      // Halving keeps lo at a point where the ball is out of the material and hi at one where it
      // is in. Returning lo leaves the ball on the free side, so the next move can start from
      // there without counting as a collision.
      for (int k = 0; k < 50; ++k) {
        double mid = (lo + hi) / 2;
        (distance(path(mid)) - r >= 0 ? lo : hi) = mid;
      }
      return lo;
    }
    // Between 0 and -kPenetration the ball is neither clear nor in: the march goes on, but clear
    // stays at the last point that was really free.
    if (d >= 0) clear = at;
    if (s >= length) return -1;
    s += std::max(d, kMinStep);
  }
  return -1;
}

// The bounds themselves count as inside. p is the centre of the ball; its radius is not
// considered.
bool Limits::inside(Vec p) const {
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// The grid is counted from the range's lower end, not from 0. With a minimum of 0 and a step of
// 7.5, 15 gives k = 2 and is taken, while 10 gives 1.33 and is refused. The step is tested first
// in the return, so that on() does not divide by zero.
bool Limits::on_grid(double a, double b) const {
  auto on = [this](double v, double lo_v, double hi_v) {
    if (v < lo_v - 1e-6 || v > hi_v + 1e-6) return false;
    double k = (v - lo_v) / step;
    return std::fabs(k - std::round(k)) < 1e-6;
  };
  return step > 0 && on(a, a_min, a_max) && on(b, b_min, b_max);
}

// ---- The controller ------------------------------------------------------

Vec Controller::Segment::at(double t) const {
  // Times outside the segment give its ends. A segment without duration gives its end point, which
  // also avoids dividing by zero.
  double f = end > start ? std::clamp((t - start) / (end - start), 0.0, 1.0) : 1.0;
  if (!arc) return from + (to - from) * f;
  // axis_u points from the centre to the start and axis_v lies a quarter turn further towards the
  // end, so with angle0 = 0 the arc begins exactly at its start.
  double ang = angle0 + sweep * f;
  return centre + axis_u * (radius * std::cos(ang)) + axis_v * (radius * std::sin(ang));
}

// The generator is seeded from opt_ because options has already been moved from. The same seed
// gives the same scatter for the same sequence of commands.
Controller::Controller(Options options, Part part)
    : opt_(std::move(options)), part_(std::move(part)), rng_(opt_.seed) {
  rest_ = {100, 75, 150};
  probes.push_back(
      {"Probe1", {{1, 2.0, {0, 0, 0}, 0, 0, "T1"}, {2, 2.0, {0, 0, 0}, 90, 90, "T2"}}});
  probes.push_back({"Probe2", {{1, 3.0, {0, 0, 0}, 0, 0, "T1"}}});
  rack = {"Probe1", "Probe2"};
  loaded_ = "Probe1";
  // Three axis rows of the identity and a zero origin. load_wps() replaces this entry when the
  // work-piece file exists.
  wps_.push_back({"MACHINE", {"1", "0", "0", "0", "1", "0", "0", "0", "1", "0", "0", "0"}});
}

namespace {
// The line with its first number (the one after the key letters) replaced
// by "nan": "PGX1.0000Y2.0000Z3.0000" becomes "PGXnanY2.0000Z3.0000".
std::string with_nan(const std::string& line) {
  size_t a = line.find_first_of("-0123456789.");
  if (a == std::string::npos) return line;
  size_t b = line.find_first_not_of("-0123456789.", a);
  return line.substr(0, a) + "nan" + (b == std::string::npos ? std::string() : line.substr(b));
}
}  // namespace

void Controller::say(const std::string& line, double at, Origin origin) {
  // The word is cleared before the call to itself: the changed line still begins with that word
  // and would otherwise come round again without end. An error line does not begin with it and
  // goes out unchanged.
  if (!nan_word_.empty() && origin == Origin::kAnswer && line.rfind(nan_word_, 0) == 0) {
    nan_word_.clear();
    return say(with_nan(line), at, origin);
  }
  // Lines are queued by their time, and several are often said for the same time, so the code
  // relies on outbox_ keeping equal times in the order they were said. Only answers get the lag,
  // which is what lets an unsolicited line leave ahead of them.
  outbox_.emplace(origin == Origin::kAnswer ? at + answer_lag_ : at, Outgoing{line, origin});
}

// Takes out the lines whose time has come, in order; origins, if given, gets one entry for each.
// Keepalives are put in the queue first so that they take their place among the other lines by
// time.
std::vector<std::string> Controller::due(double now, std::vector<Origin>* origins) {
  if (machine_faults.keepalive > 0) {
    // The first one a period after the fault is seen, then one every period.
    if (next_keepalive_ < 0) next_keepalive_ = now + machine_faults.keepalive;
    // A late call catches up. With a period of 2 first seen at 10, a call at 17 queues lines for
    // 12, 14 and 16, and the next is due at 18.
    for (; next_keepalive_ <= now + 1e-9; next_keepalive_ += machine_faults.keepalive)
      say("WKA", next_keepalive_, Origin::kUnsolicited);
  }
  std::vector<std::string> out;
  while (!outbox_.empty() && outbox_.begin()->first <= now + 1e-9) {
    out.push_back(outbox_.begin()->second.line);
    if (origins) origins->push_back(outbox_.begin()->second.origin);
    outbox_.erase(outbox_.begin());
  }
  return out;
}

// The time of the next line, or -1 if nothing is due. A keepalive counts once due() has set its
// first time.
double Controller::next_due() const {
  double next = outbox_.empty() ? -1.0 : outbox_.begin()->first;
  if (machine_faults.keepalive > 0 && next_keepalive_ >= 0 && (next < 0 || next_keepalive_ < next))
    next = next_keepalive_;
  return next;
}

// Not before the last line in the queue, whatever its kind. At an equal time the new line follows
// because it is queued later.
double Controller::in_turn(double at) const {
  return outbox_.empty() ? at : std::max(at, outbox_.rbegin()->first);
}

// Segments lie in motion_ in order of time, so the first one that has not ended decides; before
// its start the machine waits at its first point. rest_ counts only while motion_ is empty.
Vec Controller::position(double now) const {
  for (const auto& s : motion_)
    if (now < s.end) return now <= s.start ? s.from : s.at(now);
  return motion_.empty() ? rest_ : motion_.back().at(motion_.back().end);
}

// Moves follow one another: a new one starts when the queued motion ends, or now if that is past,
// and done_line leaves at its end. The start point is read before old segments are erased, since
// it may come from one of them.
void Controller::queue_motion(Vec to, double speed, double now, const std::string& done_line) {
  // Drop segments that have ended; the last end point is where we rest.
  Vec from = position(std::max(now, motion_end_));
  motion_.erase(std::remove_if(motion_.begin(), motion_.end(),
                               [&](const Segment& s) { return s.end < now - 1.0; }),
                motion_.end());
  Segment s;
  s.start = std::max(now, motion_end_);
  s.from = from;
  s.to = to;
  // The floor on the speed avoids a division by zero. 100 of travel at speed 50 takes 2 seconds; a
  // move to where the machine already is ends at once.
  s.end = s.start + length(to - from) / std::max(speed, 1e-3);
  motion_.push_back(s);
  motion_end_ = s.end;
  rest_ = to;
  if (!done_line.empty()) say(done_line, s.end);
}

std::string Controller::outside_text(Vec p) const {
  const Limits& l = opt_.limits;
  return "EF" + std::to_string(kOutsideVolumeCode) + " Target X" + format_number(p.x) + "Y" +
         format_number(p.y) + "Z" + format_number(p.z) + " is outside the machine volume X" +
         format_number(l.lo.x) + ".." + format_number(l.hi.x) + " Y" + format_number(l.lo.y) +
         ".." + format_number(l.hi.y) + " Z" + format_number(l.lo.z) + ".." + format_number(l.hi.z);
}

void Controller::queue_guarded_motion(Vec to, double speed, double now,
                                      const std::string& done_line) {
  // The path is checked from where the machine will be once the queued motion is over, not from
  // where it is now. Without a tip the ball is taken to have radius 1.
  Vec from = position(std::max(now, motion_end_));
  const Tip* tip = active_tip();
  double r = tip ? tip->diameter / 2 : 1.0;
  double len = length(to - from);
  Vec dir = unit(to - from);
  double s = len > 0 ? part_.path_contact([&](double t) { return from + dir * t; }, len, r) : -1;
  if (s < 0) return queue_motion(to, speed, now, done_line);
  // The machine stops where the ball meets the part; the move's own answer
  // never comes.
  Vec contact = from + dir * s;
  // The path up to the contact has been checked, so the plain move will do. It also sets
  // motion_end_, the time of the error line, and later moves go on from the contact. With radius
  // 1, from {100, 75, 150} down to Z-10 on the built-in part, the machine stops at Z1 after 149 of
  // travel.
  queue_motion(contact, speed, now, "");
  say("EF" + std::to_string(kCollisionCode) + " Collision at X" + format_number(contact.x) + "Y" +
          format_number(contact.y) + "Z" + format_number(contact.z) + ": motion stopped",
      motion_end_);
}

// Time passes at one spot. The caller passes the end of the queued motion as from, or the segments
// would overlap; answers are the caller's to send, after this has moved motion_end_.
Vec Controller::dwell(double from, double seconds) {
  Segment s;
  s.start = from;
  s.end = from + seconds;
  s.from = s.to = position(from);
  motion_.push_back(s);
  motion_end_ = s.end;
  return s.to;
}

// The radius is that of the start; end only gives the direction at which the arc stops. If end
// lies at another distance from the centre, the machine comes to rest on the start's circle, which
// is why rest_ is taken from s.at() and not from end.
void Controller::queue_arc(Vec centre, Vec end, bool large, double speed, double now,
                           const std::string& done_line) {
  Vec start = position(std::max(now, motion_end_));
  Vec a = start - centre, b = end - centre;
  double r = length(a);
  // n is the axis of the turn from start to end. If centre, start and end lie on one line there is
  // no such plane, and the length of n tells.
  Vec n = cross(a, b);
  if (r < 1e-9 || length(n) < 1e-12) {  // degenerate: straight line
    queue_guarded_motion(end, speed, now, done_line);
    return;
  }
  Segment s;
  s.arc = true;
  s.centre = centre;
  s.radius = r;
  s.axis_u = unit(a);
  s.axis_v = unit(cross(unit(n), s.axis_u));
  double sweep = std::atan2(dot(b, s.axis_v), dot(b, s.axis_u));  // 0..pi: the short way
  // A short way of a quarter turn, pi/2, becomes -3/2 pi: the same end point, reached backwards.
  if (large) sweep -= 2 * M_PI;                                   // the other way round
  s.angle0 = 0;
  s.sweep = sweep;
  s.start = std::max(now, motion_end_);
  s.from = start;
  s.to = end;
  s.end = s.start + std::fabs(sweep) * r / std::max(speed, 1e-3);
  // An arc through the part stops where the ball meets it.
  const Tip* tip = active_tip();
  const double ball = tip ? tip->diameter / 2 : 1.0, arc_length = std::fabs(sweep) * r;
  // A copy, because s is shortened after a collision. path_contact() asks by distance while at()
  // takes a time; at constant speed one is a fixed fraction of the other.
  Segment whole = s;
  double hit = part_.path_contact(
      [&whole, arc_length](double d) {
        return whole.at(whole.start +
                        (whole.end - whole.start) * (arc_length > 0 ? d / arc_length : 1));
      },
      arc_length, ball);
  std::string answer = done_line;
  if (hit >= 0) {
    // Angle and duration shrink by the same fraction, which keeps the speed. Both must be set
    // before s.at(s.end) is asked, as that then gives the contact point.
    double f = arc_length > 0 ? hit / arc_length : 0;
    s.sweep = sweep * f;
    s.end = s.start + (s.end - s.start) * f;
    s.to = s.at(s.end);
    answer = "EF" + std::to_string(kCollisionCode) + " Collision at X" + format_number(s.to.x) +
             "Y" + format_number(s.to.y) + "Z" + format_number(s.to.z) + ": motion stopped";
  }
  motion_.push_back(s);
  motion_end_ = s.end;
  rest_ = s.at(s.end);
  if (!answer.empty()) say(answer, s.end);
}

// A stop ends all motion where the machine is now and drops the answers
// that were waiting for the end of motion.
void Controller::stop(double now) {
  // Read before motion_ is cleared, as it depends on the segments.
  Vec here = position(now);
  motion_.clear();
  motion_end_ = now;
  rest_ = here;
  for (auto it = outbox_.begin(); it != outbox_.end();) {
    if (it->first > now + 1e-9)
      it = outbox_.erase(it);
    else
      ++it;
  }
}

// The stop command: what was scheduled before it answers lines the stop
// dropped. Those due now still leave (they were on their way); the later ones
// are dropped, or with the fault late-after-stop sent anyway, that much
// later, and the stop's own answer as much again after them (so that a driver
// which takes a late answer for the stop's shows it by its next line); or,
// in the fault's "after" form, the stop's own answer first and the dropped
// ones that much after it. A slow stop answers that much later, never ahead
// of the dropped answers it follows.
void Controller::stop_by_command(double now) {
  const MachineFaults& f = machine_faults;
  const double late = f.late_after_stop;
  std::vector<Outgoing> kept_late;
  for (auto it = outbox_.begin(); it != outbox_.end();) {
    // The marking lets the sender tell an answer to an earlier line from the stop's own "CS",
    // which is said below as an ordinary answer.
    if (it->second.origin == Origin::kAnswer) it->second.origin = Origin::kLateAfterStop;
    if (late >= 0 && it->first > now + 1e-9 && it->second.origin == Origin::kLateAfterStop) {
      // Put aside before stop(), which erases every line later than now.
      kept_late.push_back(it->second);
      it = outbox_.erase(it);
    } else {
      ++it;
    }
  }
  stop(now);
  double own = now + f.slow_stop;
  // With late = 0.3 and no slow stop, the dropped answers leave at now + 0.3 and the stop's at now
  // + 0.6; with a slow stop of 1 the stop's leaves at now + 1.
  if (late >= 0 && !f.late_after_stop_answer) own = std::max(own, now + 2 * late);
  if (late >= 0 && f.late_after_stop_answer) {
    say("CS", own);
    for (auto& o : kept_late) outbox_.emplace(own + late, o);
  } else {
    // Queued directly, to keep their mark and take no lag, and before "CS", so that with late = 0,
    // where all times are equal, they still leave ahead of it.
    for (auto& o : kept_late) outbox_.emplace(now + late, o);
    say("CS", own);
  }
}

namespace {
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
}  // namespace

// Probe names compare without regard to case; the controller keeps the
// spelling the host last used.
const Probe* Controller::find_probe(const std::string& name) const {
  // Null for an unknown name, and for the empty loaded_ that unloading leaves. The pointer leads
  // into probes and holds only while that list is unchanged.
  for (const auto& p : probes)
    if (same_name(p.name, name)) return &p;
  return nullptr;
}

// The head decides first: a tip whose angles match it within 0.1 degrees wins over the number set
// by AON, which counts only if none matches; then the probe's first tip. With Probe1 and the head
// at A90 B90 this is T2, even after AON1. Null means no probe, or one without tips, and callers
// then use a radius of 1.
const Tip* Controller::active_tip() const {
  const Probe* p = find_probe(loaded_);
  if (!p || p->tips.empty()) return nullptr;
  for (const auto& t : p->tips)
    if (std::fabs(t.a - head_a_) < 0.1 && std::fabs(t.b - head_b_) < 0.1) return &t;
  for (const auto& t : p->tips)
    if (t.number == active_tip_number_) return &t;
  return &p->tips.front();
}

// With machine and head homed, a probe loaded and no rotary table: "CHM11H11P11R10T00". The last
// digit can be 1 only if there is a table.
std::string Controller::status_line() const {
  char buf[64];
  const Probe* p = find_probe(loaded_);
  std::snprintf(buf, sizeof buf, "CHM1%dH1%dP1%dR10T%d%d", opt_.machine_homed ? 1 : 0,
                opt_.head_homed ? 1 : 0, p ? 1 : 0, opt_.rotary_table ? 1 : 0,
                opt_.rotary_table && opt_.table_homed ? 1 : 0);
  return buf;
}

// All lines carry the same time and rely on the queue keeping their order. Without a probe the
// list is just its first and last line.
void Controller::send_tip_list(double at) {
  say("TSD", at);
  if (const Probe* p = find_probe(loaded_)) {
    for (const auto& t : p->tips) {
      say("TDN" + std::to_string(t.number) + "D" + format_number(t.diameter) + "X" +
              format_number(t.offset.x) + "Y" + format_number(t.offset.y) + "Z" +
              format_number(t.offset.z) + "A" + format_number(t.a) + "B" + format_number(t.b) +
              "P" + t.name,
          at);
    }
  }
  say("TE", at);
}

void Controller::probe_hit(Vec target, double now) {
  double start_t = std::max(now, motion_end_);
  // The target gives only the direction: the ball searches up to search_ along it, past the target
  // if need be. Without a surface it still travels that whole distance before the error is sent.
  Vec from = position(start_t);
  Vec dir = unit(target - from);
  const Tip* tip = active_tip();
  double r = tip ? tip->diameter / 2 : 1.0;
  double travelled = 0;
  bool hit = part_.first_contact(from, dir, r, search_, travelled);
  Vec end = from + dir * (hit ? travelled : search_);
  queue_motion(end, touch_speed_, now, "");
  if (!hit) {
    say("EF6023 No surface within the search distance " + format_number(search_) + " mm",
        motion_end_);
    return;
  }
  // The ball centre at contact, scattered along the surface normal.
  Vec n = part_.normal(end);
  // Only the reported point is scattered; the machine itself rests at the true contact. The ball's
  // centre is reported, with its radius as R, so the host has to allow for the radius.
  Vec measured = end + n * (opt_.noise * gauss_(rng_));
  Vec u = n * -1.0;  // the controller reports the probing direction
  say("MMX" + format_number(measured.x) + "Y" + format_number(measured.y) + "Z" +
          format_number(measured.z) + "U" + format_number(u.x) + "V" + format_number(u.y) + "W" +
          format_number(u.z) + "R" + format_number(r),
      motion_end_);
}

// True means the line has been dealt with and its handler must not run. seen goes on past nth, so
// a fault strikes once.
bool Controller::fault_for(const std::string& word, double now) {
  for (auto& f : error_faults) {
    if (f.word != word) continue;
    if (++f.seen == f.nth) {
      std::string error = "EF" + std::to_string(f.code) + " Injected fault on " + word +
                          " command " + std::to_string(f.nth);
      // The present line gets no answer at all; command() sends the error when the next line
      // arrives.
      if (f.with_next)
        error_for_next_ = error;
      else
        say(error, now);
      return true;
    }
  }
  return false;
}

std::string Controller::hit_line(Vec at, Vec u, double r) {
  return "MRX" + format_number(at.x) + "Y" + format_number(at.y) + "Z" + format_number(at.z) + "U" +
         format_number(u.x) + "V" + format_number(u.y) + "W" + format_number(u.z) + "R" +
         format_number(r);
}

std::string Controller::position_line(double now) const {
  Vec p = position(now);
  return "PGX" + format_number(p.x) + "Y" + format_number(p.y) + "Z" + format_number(p.z);
}

void Controller::while_faults_for(const std::string& word, double now) {
  for (auto& f : while_faults) {
    if (f.word != word || ++f.seen != f.nth) continue;
    // Set before the handler runs, so the unsolicited line leaves now and the answer f.lag later.
    // With a lag of 0.2, a line arriving at 5.0 has its hit sent at 5.0 and an immediate answer at
    // 5.2.
    answer_lag_ = f.lag;
    switch (f.kind) {
      case WhileFault::Kind::kHit: {
        // The stylus touched by hand where the machine stands, from above.
        const Tip* tip = active_tip();
        say(hit_line(position(now), {0, 0, -1}, tip ? tip->diameter / 2 : 1.0), now,
            Origin::kUnsolicited);
        break;
      }
      case WhileFault::Kind::kReadout:
        say(position_line(now), now, Origin::kUnsolicited);
        break;
      case WhileFault::Kind::kReady:
        say("CS", now, Origin::kUnsolicited);
        break;
      case WhileFault::Kind::kNotANumber:
        // Only arms the fault; say() changes the first answer to this line that begins with the
        // word.
        nan_word_ = word;
        break;
    }
  }
}

namespace {
// The controller takes only finite numbers: "inf" or "nan" in a line make it
// as malformed as a missing number (a speed of "inf" would end a move before
// it starts; a search distance of "inf" would send the probe to no place).
bool finite(Vec v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// X, Y and Z must come in this order. What follows the third number is left unread, so a move may
// carry its tag there.
bool scan_xyz(const std::string& s, Vec& v) {
  return std::sscanf(s.c_str(), "X%lfY%lfZ%lf", &v.x, &v.y, &v.z) == 3 && finite(v);
}
std::string inside_parens(const std::string& line) {
  // From the first '(' to the last ')', so brackets within the text are kept. Without a closing
  // one the rest of the line is taken; without an opening one the result is empty.
  auto a = line.find('('), b = line.rfind(')');
  if (a == std::string::npos) return "";
  return line.substr(a + 1, (b == std::string::npos || b < a) ? std::string::npos : b - a - 1);
}
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}
}  // namespace

// The commands, in the order they are recognised: the first row whose word
// is the line's leading word answers it.
const std::vector<Controller::CommandRow>& Controller::command_table() {
  // Built once, at the first call. A new command whose word is longer than two letters must be
  // added to leading_word() as well, or its row is not reached.
  static const std::vector<CommandRow> rows = {
      // Sent without waiting: no answer.
      {"LN", &Controller::no_answer},
      {"LF", &Controller::no_answer},
      {"MissingBoreMode", &Controller::no_answer},
      {"VI", &Controller::no_answer},
      {"CTP", &Controller::no_answer},
      {"GC", &Controller::no_answer},
      {"CF", &Controller::no_answer},
      {"EC", &Controller::no_answer},
      {"CH", &Controller::answer_status},
      {"RevNrDROVA", &Controller::answer_revision},
      {"AC", &Controller::answer_loaded_probe},
      {"GX", &Controller::answer_tip_list},
      {"HC", &Controller::home},
      {"SCMETRIC", &Controller::acknowledge},
      {"RMP", &Controller::acknowledge},
      {"PK", &Controller::acknowledge},
      {"BI", &Controller::acknowledge},
      {"EI", &Controller::acknowledge},
      {"ZC", &Controller::acknowledge},
      {"AON", &Controller::activate_tip},
      {"MS", &Controller::set_speed},
      {"PS", &Controller::set_speed},
      {"SS", &Controller::set_speed},
      {"RetractDistanceManProbe", &Controller::set_manual_retract},
      {"MZ", &Controller::linear_move},
      {"MP", &Controller::linear_move},
      {"MW", &Controller::linear_move},
      {"PositionOnSphere", &Controller::arc_move},
      {"SY", &Controller::synchronise},
      {"ZA", &Controller::stop_motion},
      {"MM", &Controller::probe_point},
      {"PG", &Controller::answer_position},
      {"PP", &Controller::turn_head},
      {"PQ", &Controller::answer_head_angles},
      {"LC", &Controller::load_probe},
      {"CC", &Controller::calibrate},
      {"TU", &Controller::unload_probe},
      {"GetProbeFromRackWithProbeName", &Controller::probe_from_rack},
      {"ListWPSystems", &Controller::list_systems},
      {"ReadWPSystem", &Controller::read_system},
      {"SaveWPSystem", &Controller::save_system},
  };
  return rows;
}

void Controller::command(const std::string& line, double now) {
  const std::string word = leading_word(line);
  if (!error_for_next_.empty()) {
    // Said before this line's faults set a lag, so it leaves ahead of the line's own answer. It
    // must be cleared before handle(), which may store a new error for the line after this one.
    say(error_for_next_, now);
    error_for_next_.clear();
  }
  while_faults_for(word, now);
  handle(line, word, now);
  // Only this command's own answer carries them.
  nan_word_.clear();
  answer_lag_ = 0;
}

void Controller::handle(const std::string& line, const std::string& word, double now) {
  // Comes before the lookup, so an injected error also replaces the command's effect: a move it
  // strikes does not take place.
  if (fault_for(word, now)) return;
  // The two times a handler chooses from: now for an answer at once, after_motion for one that
  // waits until the queued motion has ended.
  const Command c{line, word, now, std::max(now, motion_end_)};
  for (const CommandRow& row : command_table())
    if (word == row.word) return (this->*row.handle)(c);
  // The echo is printable text: a control byte of the unknown line must not
  // reach the driver inside an error line.
  std::string echo = line.substr(0, 40);
  for (char& ch : echo)
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7f) ch = '?';
  say("EF9001 Unknown command " + echo, now);
}

void Controller::no_answer(const Command&) {}

void Controller::answer_status(const Command& c) { say(status_line(), c.now); }

void Controller::answer_revision(const Command& c) { say("RevNrDROVA(drova-sim 1.0)", c.now); }

void Controller::answer_loaded_probe(const Command& c) { say("AC" + loaded_, c.after_motion); }

void Controller::answer_tip_list(const Command& c) { send_tip_list(c.after_motion); }

void Controller::home(const Command& c) {
  // Not checked against the part, unlike an ordinary move.
  queue_motion({0, 0, 300}, 200, c.now, "");
  if (machine_faults.homing_seconds > 0) {
    // The fault can lengthen homing but not shorten it. From {100, 75, 150} the way is about 195,
    // or 0.98 seconds; with 5 seconds set, the segment's end moves too, so the machine travels
    // more slowly instead of arriving early. "CS" is said last because it takes the changed time.
    motion_end_ = std::max(motion_end_, motion_.back().start + machine_faults.homing_seconds);
    motion_.back().end = motion_end_;
  }
  opt_.machine_homed = opt_.head_homed = opt_.table_homed = true;
  say("CS", motion_end_);
}

void Controller::acknowledge(const Command& c) { say("CS", c.now); }

void Controller::activate_tip(const Command& c) {
  // Skips "AON". Text that is no number gives 0; a number that no tip has leaves the choice to
  // active_tip()'s other rules.
  active_tip_number_ = std::atoi(c.line.c_str() + 3);
  say("CS", c.now);
}

void Controller::set_speed(const Command& c) {
  double v = 0;
  if (!parse_number(c.line.substr(2), v)) return say("EF5006 Malformed setting " + c.line, c.now);
  // Zero or a negative value keeps the old setting but is acknowledged like any other; only text
  // that is no number is an error.
  if (c.word == "MS") speed_ = v > 0 ? v : speed_;
  if (c.word == "PS") touch_speed_ = v > 0 ? v : touch_speed_;
  if (c.word == "SS") search_ = v > 0 ? v : search_;
  say(c.word, c.now);
}

void Controller::set_manual_retract(const Command& c) {
  double v = 0;
  if (!parse_number(inside_parens(c.line), v))
    return say("EF5006 Malformed setting " + c.line, c.now);
  manual_retract_ = v;
  say("RetractDistanceManProbe", c.now);
}

void Controller::linear_move(const Command& c) {
  const std::string& line = c.line;
  const double now = c.now;
  Vec to;
  if (!scan_xyz(line.substr(2), to)) return say("EF5002 Malformed move " + line, now);
  std::string done = "CS";
  if (c.word == "MZ") {
    auto t = line.find("T6");
    // The answer repeats the two characters after "T6": a move ending in T607 is answered
    // "MZSY607", one without a tag "MZSY600".
    done = "MZSY6" + (t == std::string::npos ? std::string("00") : line.substr(t + 2, 2));
    if (++tagged_moves_ == machine_faults.foreign_tag_on) {
      char foreign[16];
      // Skips "MZSY6" and shifts the tag by 50, so it differs from the true one: 07 becomes 57 and
      // 80 becomes 30. It is sent at once; the move's own answer still comes at its end.
      std::snprintf(foreign, sizeof foreign, "MZSY6%02d", (std::atoi(done.c_str() + 5) + 50) % 100);
      say(foreign, now);
    }
  }
  if (!opt_.limits.inside(to)) return say(outside_text(to), now);
  queue_guarded_motion(to, speed_, now, done);
}

void Controller::arc_move(const Command& c) {
  const double now = c.now;
  Vec centre, e;
  int large = 0;
  std::string body = inside_parens(c.line);
  if (std::sscanf(body.c_str(), "C %lf %lf %lf P %lf %lf %lf R %d", &centre.x, &centre.y, &centre.z,
                  &e.x, &e.y, &e.z, &large) != 7 ||
      !finite(centre) || !finite(e))
    return say("EF5003 Malformed arc " + c.line, now);
  // The whole arc must lie in the volume: its points, sampled finely.
  {
    // Must follow the same geometry as queue_arc(), the start at the end of the queued motion
    // included, or another arc would be checked than the one that is run.
    Vec start = position(std::max(now, motion_end_));
    Vec a = start - centre, b = e - centre, n = cross(a, b);
    double r = length(a);
    if (r > 1e-9 && length(n) > 1e-12) {
      Vec u = unit(a), v = unit(cross(unit(n), u));
      double sweep = std::atan2(dot(b, v), dot(b, u));
      if (large) sweep -= 2 * M_PI;
      const int kSamples = 720;
      // 721 points, both ends included: at most half a degree apart even for nearly a full turn.
      // The first point outside is the one named in the error.
      for (int i = 0; i <= kSamples; ++i) {
        double ang = sweep * i / kSamples;
        Vec p = centre + u * (r * std::cos(ang)) + v * (r * std::sin(ang));
        if (!opt_.limits.inside(p)) return say(outside_text(p), now);
      }
    } else if (!opt_.limits.inside(e)) {
      return say(outside_text(e), now);
    }
  }
  // The arc is acknowledged when it is accepted, not when it ends; the host learns of the end by
  // synchronising. After this, queue_arc() speaks only to report a collision.
  say("CS", now);
  queue_arc(centre, e, large != 0, speed_, now, "");
}

// A synchronisation is answered in turn: when the motion before it has
// ended and after every line already on its way (the answers, late ones
// included, of the lines received before it), so nothing of an earlier line
// ever follows its answer.
void Controller::synchronise(const Command& c) {
  std::string what = c.line.substr(2);
  const double at = in_turn(c.after_motion);
  if (what == "MovesComplete") return say("MovesComplete", at);
  if (what == "MovesCirDone") return say("MovesCirDone", at);
  // A probe change gives no answer when it succeeds, so this is where the host learns the outcome:
  // "CS" in place of the word means the last change failed.
  if (what == "ChangeProbeDone") return say(change_failed_ ? "CS" : "ChangeProbeDone", at);
  say("EF5004 Unknown synchronisation " + what, in_turn(c.now));
}

void Controller::stop_motion(const Command& c) { stop_by_command(c.now); }

void Controller::probe_point(const Command& c) {
  Vec target;
  if (!scan_xyz(c.line.substr(2), target)) return say("EF5002 Malformed probing " + c.line, c.now);
  probe_hit(target, c.now);
}

void Controller::answer_position(const Command& c) { say(position_line(c.now), c.now); }

void Controller::turn_head(const Command& c) {
  const double now = c.now;
  double a = 0, b = 0;
  if (std::sscanf(c.line.c_str(), "PPA%lfB%lf", &a, &b) != 2 || !std::isfinite(a) ||
      !std::isfinite(b))
    return say("EF5005 Malformed head move " + c.line, now);
  const Limits& l = opt_.limits;
  if (!l.on_grid(a, b))
    return say("EF" + std::to_string(kHeadGridCode) + " Head angles A" + format_number(a) + "B" +
                   format_number(b) + " are not on the head's grid (A " + format_number(l.a_min) +
                   ".." + format_number(l.a_max) + ", B " + format_number(l.b_min) + ".." +
                   format_number(l.b_max) + " in steps of " + format_number(l.step) + ")",
               now);
  // The head turns on the spot: one second of motion.
  dwell(c.after_motion, 1.0);
  // The angles, and with them the active tip, change for the next line handled, although the
  // answer waits for the turn to end. That fits, as later moves are queued behind it.
  head_a_ = a;
  head_b_ = b;
  say("CS", motion_end_);
}

void Controller::answer_head_angles(const Command& c) {
  // The two angles are off in opposite directions: with the head at A90 B90 and an offset of 2 the
  // answer reads A92 B88. Only the report is changed; the tip is still chosen by the true angles.
  const double off = machine_faults.head_offset;
  say("PQA" + format_number(head_a_ + off) + "B" + format_number(head_b_ - off), c.after_motion);
}

void Controller::load_probe(const Command& c) {
  std::string name = c.line.substr(2);
  // The probe must be known but need not be in the rack, and the change takes no time, unlike
  // probe_from_rack().
  if (!find_probe(name))
    return say("EF1005 Probe " + name + " is not known to the controller", c.now);
  loaded_ = name;
  say("AC" + name, c.now);
}

void Controller::calibrate(const Command& c) {
  // Calibration on the reference sphere: three seconds of touching; the
  // tips' diameters are measured again and the last hit is reported.
  Probe* p = nullptr;
  for (auto& q : probes)
    if (same_name(q.name, loaded_)) p = &q;
  if (!p) return say("EF1006 No probe loaded to calibrate", c.now);
  // The scatter, a tenth of the probing noise, is added to the current diameter, so repeated
  // calibrations add up.
  for (auto& t : p->tips) t.diameter += opt_.noise * gauss_(rng_) * 0.1;
  Vec here = dwell(c.after_motion, 3.0);
  say("MMX" + format_number(here.x) + "Y" + format_number(here.y) + "Z" + format_number(here.z) +
          "U0.0000V0.0000W-1.0000R1.0000",
      motion_end_);
}

void Controller::unload_probe(const Command& c) {
  change_failed_ = false;
  Vec here = position(c.after_motion);
  // The move has no length and so no duration; the three seconds are then added to motion_end_ and
  // to the segment's end, which must stay equal. No answer is sent.
  queue_motion(here, 1, c.now, "");  // no travel, only time
  motion_end_ += 3.0;
  motion_.back().end = motion_end_;
  loaded_ = "";
}

void Controller::probe_from_rack(const Command& c) {
  std::string name = trim(inside_parens(c.line));
  bool in_rack = false;
  for (const auto& r : rack) in_rack = in_rack || same_name(r, name);
  // The name must be both in the rack and among the known probes. A failure is reported at once
  // and also remembered for the ChangeProbeDone synchronisation.
  if (!in_rack || !find_probe(name)) {
    change_failed_ = true;
    return say("EF1005 Probe " + name + " is not in the rack", c.now);
  }
  change_failed_ = false;
  dwell(c.after_motion, 4.0);
  loaded_ = name;
}

void Controller::list_systems(const Command& c) {
  // The first name shares the line with the key word, the others have a line each, and "TE" closes
  // the list even when there is none.
  say("ListWPSystems:" + (wps_.empty() ? std::string() : wps_.front().name), c.now);
  for (size_t i = 1; i < wps_.size(); ++i) say(wps_[i].name, c.now);
  say("TE", c.now);
}

void Controller::read_system(const Command& c) {
  std::string name = trim(inside_parens(c.line));
  for (const auto& w : wps_) {
    // Compared exactly, unlike probe names.
    if (w.name != name) continue;
    std::string out = "ReadWPSystem " + name;
    for (const auto& v : w.values) out += " " + v;
    return say(out, c.now);
  }
  say("EF2201 Work-piece system " + name + " does not exist", c.now);
}

void Controller::save_system(const Command& c) {
  std::istringstream in(inside_parens(c.line));
  WorkpieceSystem w;
  in >> w.name;
  for (std::string v; in >> v;) w.values.push_back(v);
  // The twelve are three axis rows and the origin. They are kept as text and not read as numbers,
  // so ReadWPSystem returns them just as they were written.
  if (w.name.empty() || w.values.size() != 12)
    return say("EF2202 SaveWPSystem needs a name and twelve values", c.now);
  bool replaced = false;
  for (auto& old : wps_)
    if (old.name == w.name) {
      old = w;
      replaced = true;
    }
  if (!replaced) wps_.push_back(w);
  save_wps();  // sent without waiting: no answer
}

// Returns the reply for the operator. What the host is to see goes through say() and leaves in the
// same queue as the controller's answers.
std::string Controller::operator_command(const std::string& raw, double now) {
  std::istringstream in(raw);
  std::string verb;
  in >> verb;
  if (verb == "hit") {
    // A hit by hand: where the ball touches the part when it comes from the
    // current position along the given direction (default straight down).
    Vec dir{0, 0, -1};
    Vec from = position(now);
    double x, y, z;
    // The start point is optional. If it cannot be read the stream has failed, so a direction is
    // taken only after a full point: "hit" takes none, three numbers or six.
    if (in >> x >> y >> z) from = {x, y, z};
    double i, j, k;
    if (in >> i >> j >> k) dir = unit({i, j, k});
    const Tip* tip = active_tip();
    double r = tip ? tip->diameter / 2 : 1.0, t = 0;
    Vec at = from;
    Vec u = dir;
    if (part_.first_contact(from, dir, r, 500, t)) {
      at = from + dir * t;
      // The reported direction is set against the surface, not along the approach. With no surface
      // within 500, the start point and the given direction are reported as they are.
      u = part_.normal(at) * -1.0;
    }
    rest_ = at;
    say(hit_line(at, u, r), now);
    return "ok hit " + format_number(at.x) + " " + format_number(at.y) + " " + format_number(at.z);
  }
  if (verb == "jog") {
    double x, y, z;
    if (!(in >> x >> y >> z)) return "error: jog X Y Z";
    // Must come first: stop() sets rest_ itself, and clears motion_, without which rest_ would not
    // count as the position. Answers still waiting for the motion are dropped.
    stop(now);
    rest_ = {x, y, z};
    return "ok";
  }
  if (verb == "panel") {
    std::string code;
    in >> code;
    say("Panelcode=" + code, now);
    return "ok";
  }
  if (verb == "pause") {
    say("ZZZZ", now);
    return "ok";
  }
  if (verb == "continue") {
    say("ZCZZ", now);
    return "ok";
  }
  if (verb == "error") {
    std::string rest;
    std::getline(in, rest);
    say("EF" + trim(rest), now);
    return "ok";
  }
  if (verb == "send") {
    std::string rest;
    std::getline(in, rest);
    say(trim(rest), now);
    return "ok";
  }
  if (verb == "where") {
    Vec p = position(now);
    return "ok " + format_number(p.x) + " " + format_number(p.y) + " " + format_number(p.z) +
           " head " + format_number(head_a_) + " " + format_number(head_b_) + " probe " + loaded_;
  }
  if (verb == "unhome") {
    // Shows in the status line until the host homes the machine again.
    opt_.machine_homed = false;
    return "ok";
  }
  return "error: unknown operator command '" + verb + "'";
}

bool Controller::load_wps(std::string& error) {
  if (opt_.wps_file.empty()) return true;
  std::ifstream f(opt_.wps_file);
  if (!f) return true;  // created on the first save
  // What the file holds replaces the built-in system, so the list can end up empty. Blank lines
  // and lines starting with '#' are skipped.
  wps_.clear();
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    WorkpieceSystem w;
    if (!(in >> w.name) || w.name[0] == '#') continue;
    for (std::string v; in >> v;) w.values.push_back(v);
    if (w.values.size() != 12) {
      error = "work-piece file " + opt_.wps_file + ": '" + w.name + "' needs twelve values";
      return false;
    }
    wps_.push_back(w);
  }
  return true;
}

void Controller::save_wps() const {
  if (opt_.wps_file.empty()) return;
  std::string tmp = opt_.wps_file + ".tmp";
  {
    // The inner block closes the file before the rename, so that everything written has reached it
    // when it takes the place of the old one. The heading starts with '#' because load_wps() skips
    // such lines.
    std::ofstream f(tmp);
    f << "# drova-sim work-piece systems: name, three axis rows, origin in local axes\n";
    for (const auto& w : wps_) {
      f << w.name;
      for (const auto& v : w.values) f << ' ' << v;
      f << '\n';
    }
  }
  std::rename(tmp.c_str(), opt_.wps_file.c_str());
}

}  // namespace sim
