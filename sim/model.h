// The controller model of drova-sim: a deterministic, time-stepped machine
// that answers the controller's text protocol line by line.
//
// Time is simulated seconds. Motion is a chain of segments, each starting
// when the one before has ended; a reply that reports the end of motion is
// scheduled at the end of its segment. Positions are those of the active
// stylus ball centre in controller millimetres.
//
// Answers chosen where the protocol leaves them open (the full table is in
// README.md, "The controller simulator, drova-sim"): "CS" acknowledges BI,
// EI, SCMETRIC, RMP1, PK1, AON, ZA, ZC, HC (after homing), "PositionOnSphere"
// and the buffered moves MP and MW (when they end); the work-piece list is
// "ListWPSystems:" + the first name, the other names, then "TE"; a read
// answers "ReadWPSystem NAME" and the twelve stored values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace sim {

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b);
Vec operator-(Vec a, Vec b);
Vec operator*(Vec a, double s);
double dot(Vec a, Vec b);
double length(Vec a);
Vec unit(Vec a);

// The virtual part: a block with vertical bores and spheres on it, as a
// signed distance (negative inside the material).
struct Part {
  struct Box {
    Vec lo, hi;
  };
  struct Bore {
    double cx, cy, r;
  };
  struct Sphere {
    Vec c;
    double r;
  };
  std::vector<Box> blocks;
  std::vector<Bore> bores;
  std::vector<Sphere> spheres;

  static Part builtin();
  // Lines: "block X0 Y0 Z0 X1 Y1 Z1", "bore CX CY R", "sphere CX CY CZ R";
  // '#' comments. False with a message on a bad line.
  static bool parse(const std::string& text, Part& part, std::string& error);
  double distance(Vec p) const;
  Vec normal(Vec p) const;
  // Moves a ball of radius r from `from` along `dir` (unit) at most `reach`.
  // True with the travelled distance when it touches the material.
  bool first_contact(Vec from, Vec dir, double r, double reach, double& travelled) const;
  // A ball of radius r that follows path(s) for s from 0 to length (s the
  // distance travelled): the s at which it would go into the material, or a
  // negative value when it stays clear. A ball touching the surface may
  // leave it or slide along it.
  double path_contact(const std::function<Vec(double)>& path, double length, double r) const;
};

// The machine's reach: the box the ball centre may go to, and the grid the
// indexable head turns to (A from a_min to a_max, B from b_min to b_max, both
// in steps of `step` degrees).
struct Limits {
  Vec lo{-250, -250, -600}, hi{450, 400, 400};
  double a_min = 0, a_max = 105, b_min = -180, b_max = 180, step = 7.5;
  bool inside(Vec p) const;
  bool on_grid(double a, double b) const;
};

// The controller's own error codes for the machine's limits.
constexpr int kOutsideVolumeCode = 7001;  // a move's target or an arc leaves the volume
constexpr int kCollisionCode = 7002;      // the ball ran into the part: motion stopped
constexpr int kHeadGridCode = 7003;       // head angles off the head's grid

struct Tip {
  int number = 1;
  double diameter = 2.0;
  Vec offset;
  double a = 0, b = 0;  // head angles, controller convention
  std::string name;
};

struct Probe {
  std::string name;
  std::vector<Tip> tips;
};

struct WorkpieceSystem {
  std::string name;
  std::vector<std::string> values;  // twelve numbers as received
};

struct Options {
  bool machine_homed = true, head_homed = true, table_homed = true;
  bool rotary_table = false;
  double noise = 0.0005;  // standard deviation of a hit along the normal, mm
  uint32_t seed = 1;
  std::string wps_file;  // empty: systems live only as long as the process
  Limits limits;
};

// Faults of the machine itself (times in simulated seconds).
struct MachineFaults {
  // Below 0: a stop ("ZA") drops the answers of the lines it aborts. At or
  // above 0 it still sends them, this much later, and its own answer as much
  // again after them; with late_after_stop_answer its own answer first (at
  // once, or slow_stop later) and the dropped ones this much after it.
  double late_after_stop = -1;
  bool late_after_stop_answer = false;
  // Above 0: the stop's own answer comes this long after the stop (and never
  // before the dropped answers sent ahead of it).
  double slow_stop = 0;
  // Above 0: the controller sends "WKA", a line that answers nothing, every
  // keepalive seconds.
  double keepalive = 0;
  // Above 0: homing ("HC") takes this long.
  double homing_seconds = 0;
  // Above 0: the n-th tagged move is first answered, at once, with a tag the
  // driver never sent.
  int foreign_tag_on = 0;
  // The head reports its angles this far from where it was turned (A plus,
  // B minus).
  double head_offset = 0;
};

// A fault: reply to the n-th command with the leading word `word` with an
// error line instead of its answer. With `with_next`, the error line leaves
// just ahead of the answer of the next command received (a controller that
// reports the failure of a line it never answers only when it goes on).
struct ErrorFault {
  std::string word;
  int nth = 1;
  int code = 5001;
  int seen = 0;
  bool with_next = false;
};

// A fault: when the n-th command with the leading word `word` arrives, the
// controller sends a line of its own accord, and that command's answer `lag`
// later: a hand hit ("MR..." where the machine stands), a position readout
// ("PG...") or a ready line ("CS"); or the command's own answer carries
// "nan" for its first value.
struct WhileFault {
  enum class Kind { kHit, kReadout, kReady, kNotANumber };
  Kind kind = Kind::kHit;
  std::string word;
  int nth = 1;
  double lag = 0;
  int seen = 0;
};

// Where a line the controller sends comes from.
enum class Origin {
  kAnswer,         // the answer of a command, or what the operator does
  kLateAfterStop,  // the answer of a command a stop dropped, sent anyway
  kUnsolicited     // a line a fault makes the controller send of its own accord
};

class Controller {
 public:
  explicit Controller(Options options, Part part = Part::builtin());

  // One received command line (without CR LF) at simulated time `now`.
  void command(const std::string& line, double now);
  // What the operator does at the machine (README.md, the operator
  // channel): hit, panel, pause, continue, error, jog, send. Returns a
  // one-line answer for the operator.
  std::string operator_command(const std::string& line, double now);

  // Lines due at or before `now`, in order. With `origins`, where each comes
  // from (an answer of a line the stop dropped was scheduled before it).
  std::vector<std::string> due(double now, std::vector<Origin>* origins = nullptr);
  // Simulated time of the next scheduled line, or a negative value.
  double next_due() const;

  Vec position(double now) const;
  double head_a() const { return head_a_; }
  double head_b() const { return head_b_; }
  bool homed() const { return opt_.machine_homed; }
  const std::vector<WorkpieceSystem>& systems() const { return wps_; }
  std::vector<ErrorFault> error_faults;
  std::vector<WhileFault> while_faults;
  MachineFaults machine_faults;
  std::vector<Probe> probes;      // known probe configurations (LC)
  std::vector<std::string> rack;  // probes that sit in the rack
  bool load_wps(std::string& error);

 private:
  struct Segment {
    double start, end;
    Vec from, to;
    bool arc = false;
    Vec centre, axis_u, axis_v;  // arc plane
    double radius = 0, angle0 = 0, sweep = 0;
    Vec at(double t) const;
  };
  void say(const std::string& line, double at, Origin origin = Origin::kAnswer);
  // The lines of the while faults due for a command with this word.
  void while_faults_for(const std::string& word, double now);
  void queue_motion(Vec to, double speed, double now, const std::string& done_line);
  void queue_arc(Vec centre, Vec end, bool large, double speed, double now,
                 const std::string& done_line);
  void stop(double now);
  // The machine stands where it is from `from` for `seconds` (a head turn, a
  // calibration, a probe change); returns where.
  Vec dwell(double from, double seconds);
  // A move that stops where the ball meets the part ("EF" kCollisionCode
  // then, instead of done_line).
  void queue_guarded_motion(Vec to, double speed, double now, const std::string& done_line);
  std::string outside_text(Vec p) const;
  void stop_by_command(double now);
  void probe_hit(Vec target, double now);
  void send_tip_list(double at);
  const Probe* find_probe(const std::string& name) const;
  const Tip* active_tip() const;
  std::string status_line() const;
  void save_wps() const;
  bool fault_for(const std::string& word, double now);
  void handle(const std::string& line, const std::string& word, double now);
  // The time at or after `at` that follows every line already scheduled.
  double in_turn(double at) const;
  static std::string hit_line(Vec at, Vec u, double r);
  std::string position_line(double now) const;

  // One received command line, its leading word, the time it arrived and the
  // time the motion queued before it ends (its answer waits for that).
  struct Command {
    const std::string& line;
    const std::string& word;
    double now;
    double after_motion;
  };
  // A command word and the member that answers it (command_table()).
  struct CommandRow {
    const char* word;
    void (Controller::*handle)(const Command&);
  };
  static const std::vector<CommandRow>& command_table();
  void no_answer(const Command& c);
  void answer_status(const Command& c);
  void answer_revision(const Command& c);
  void answer_loaded_probe(const Command& c);
  void answer_tip_list(const Command& c);
  void home(const Command& c);
  void acknowledge(const Command& c);
  void activate_tip(const Command& c);
  void set_speed(const Command& c);
  void set_manual_retract(const Command& c);
  void linear_move(const Command& c);
  void arc_move(const Command& c);
  void synchronise(const Command& c);
  void stop_motion(const Command& c);
  void probe_point(const Command& c);
  void answer_position(const Command& c);
  void turn_head(const Command& c);
  void answer_head_angles(const Command& c);
  void load_probe(const Command& c);
  void calibrate(const Command& c);
  void unload_probe(const Command& c);
  void probe_from_rack(const Command& c);
  void list_systems(const Command& c);
  void read_system(const Command& c);
  void save_system(const Command& c);

  Options opt_;
  Part part_;
  std::mt19937 rng_;
  std::normal_distribution<double> gauss_{0.0, 1.0};
  std::vector<Segment> motion_;
  double motion_end_ = 0;
  Vec rest_;  // position when no segment is active
  double speed_ = 50, touch_speed_ = 5, search_ = 6, manual_retract_ = 2;
  double head_a_ = 0, head_b_ = 0;
  int active_tip_number_ = 1;
  std::string loaded_;
  bool change_failed_ = false;
  std::vector<WorkpieceSystem> wps_;
  struct Outgoing {
    std::string line;
    Origin origin = Origin::kAnswer;
  };
  std::multimap<double, Outgoing> outbox_;
  uint64_t order_ = 0;
  int tagged_moves_ = 0;
  std::string error_for_next_;  // an error line that leaves with the next answer
  std::string nan_word_;        // the answer being said that carries "nan"
  double answer_lag_ = 0;       // how much later the answers being said leave
  double next_keepalive_ = -1;
};

std::string format_number(double v);
// A finite number and nothing before or after it ("inf", "nan", "1e999",
// " 5" and "5mm" are not).
bool parse_number(const std::string& text, double& v);
std::string leading_word(const std::string& line);

}  // namespace sim
