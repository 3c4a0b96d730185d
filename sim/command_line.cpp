// drova-sim's command line (see command_line.h).
#include "sim/command_line.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/cli_support.h"

namespace sim {

namespace {

using host::finite_range;

// "MIN:MAX" of two finite numbers, MIN <= MAX.
bool parse_span(const std::string& text, double& lo, double& hi) {
  // Splits at the first colon: "-180:180" gives -180 and 180, while "1:2:3" fails because "2:3"
  // does not convert as a whole. The order test runs after both values are stored, so "50:20"
  // returns false with lo 50 and hi 20 already written.
  auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  // isfinite is needed beside the order test, since "0:inf" converts and is in order. Equal ends
  // pass, so "90:90" is a range of one angle.
  return CLI::detail::lexical_cast(text.substr(0, colon), lo) &&
         CLI::detail::lexical_cast(text.substr(colon + 1), hi) && std::isfinite(lo) &&
         std::isfinite(hi) && lo <= hi;
}

}  // namespace

int parse_command_line(int argc, const char* const* argv, CommandLine& c, std::string& message) {
  CLI::App app("drova-sim: a controller simulator on one loopback port.", "drova-sim");
  // Must come before the options are added, because CLI11 copies these defaults into each option
  // as it is created. A repeated option is then no error: "--port 1 --port 2" leaves 2.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.get_formatter()->column_width(30);
  app.set_version_flag("--version", "drova-sim " DROVA_VERSION, "print the version and end");
  Options& o = c.options;
  bool unhomed = false, unhomed_head = false, unhomed_table = false;
  std::vector<double> volume;
  std::string head_a, head_b;
  app.add_option("--bind", c.bind, "address to listen on (default 127.0.0.1)")->type_name("ADDR");
  app.add_option("--port", c.port, "controller port (default 8888; 0 picks a free port)")
      ->type_name("N")
      ->check(CLI::Range(0, 65535).description(""));
  // The range starts at -1, not 0, because -1 is a value of its own here; -2 is refused during the
  // parse.
  app.add_option("--operator-port", c.operator_port,
                 "operator channel port (default 0: a free port; -1: none)")
      ->type_name("N")
      ->check(CLI::Range(-1, 65535).description(""));
  app.add_flag("--unhomed", unhomed, "the machine is not homed at start");
  app.add_flag("--unhomed-head", unhomed_head, "the head is not homed at start");
  app.add_flag("--unhomed-table", unhomed_table, "the rotary table is not homed at start");
  app.add_flag("--rotary-table", o.rotary_table, "a rotary table is present");
  app.add_option("--part", c.part_path,
                 "the virtual part (block, bore and sphere lines); without it the built-in "
                 "part: a block X 0..200 Y 0..150 Z -60..0 (top face at Z 0), a bore through "
                 "it at X 60 Y 75 of diameter 40, a sphere at (150, 75, 20) of radius 15")
      ->type_name("FILE");
  app.add_option("--wps", o.wps_file, "keep the work-piece systems in FILE")->type_name("FILE");
  app.add_option("--noise", o.noise, "standard deviation of hits in mm (default 0.0005)")
      ->type_name("MM")
      ->check(finite_range(0, 10, "0 to 10"));
  app.add_option("--seed", o.seed, "noise seed (default 1)")->type_name("N");
  app.add_option("--time-scale", c.time_scale, "run F times faster than real time (default 1)")
      ->type_name("F")
      ->check(finite_range(0.001, 1e9, "0.001 to 1000000000"));
  app.add_option("--transcript", c.transcript_path, "every line in and out, with times")
      ->type_name("FILE");
  app.add_flag("--strict", c.strict,
               "end the run (status 3) at the first line the driver sends out of turn, motion "
               "before start-up, or a line released by a dropped answer");
  app.add_option("--check-transcript", c.check_path,
                 "check a transcript by the same rules, and that every line that waits for an "
                 "answer got one; status 1 names each problem")
      ->type_name("FILE");
  // expected(1) makes each --fault take one value; a vector option would otherwise also take the
  // bare words after it. TakeAll overrides the TakeLast default, so "--fault dribble --fault
  // late=50" keeps both. The texts are stored as typed, with no check of their spelling here.
  app.add_option("--fault", c.faults,
                 "error-on=WORD:N[:CODE] late-error-on=WORD:N[:CODE] late=MS split=N dribble "
                 "garbage-after=N overlong-after=N silent-after=N drop-after=N drop-after-stop "
                 "late-after-stop=MS[:after] slow-stop=MS slow-homing=MS foreign-tag=N "
                 "head-near=DEG hit-while=WORD[:N] readout-while=WORD[:N] ready-while=WORD[:N] "
                 "nan-on=PG|PQ|MM[:N] keepalive=MS flood=readouts|junk:WORD[:BYTES] "
                 "(repeatable)")
      ->type_name("FAULT")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--volume", volume,
                 "the machine volume the ball centre may reach, in mm (default -250 -250 -600 "
                 "450 400 400)")
      ->type_name("X0 Y0 Z0 X1 Y1 Z1")
      ->expected(6);
  app.add_option("--head-a", head_a, "the range of head angle A (default 0:105)")
      ->type_name("MIN:MAX");
  app.add_option("--head-b", head_b, "the range of head angle B (default -180:180)")
      ->type_name("MIN:MAX");
  app.add_option("--head-step", o.limits.step, "the step of the head's grid (default 7.5)")
      ->type_name("DEG")
      ->check(finite_range(0.001, 360, "0.001 to 360"));
  app.add_option("--replay", c.replay_path,
                 "play the controller's side of a recorded trace (transcript or driver trace) "
                 "and check the driver sends the same lines")
      ->type_name("TRACE");
  app.add_option("--replay-idle", c.replay_idle,
                 "seconds without progress before a replay fails (default 30)")
      ->type_name("S")
      ->check(finite_range(0.001, 86400, "0.001 to 86400"));
  // Any result of 0 or more is an exit status and ends the work here; the checks below, which need
  // several values together or a split text, run only after a good parse.
  int parsed = host::parse_arguments(app, argc, argv, "drova-sim", message);
  if (parsed >= 0) return parsed;
  auto usage = [&](const std::string& why) { return host::usage_error("drova-sim", why, message); };
  // The flags say what is not homed while Options holds what is, so each goes through a local and
  // is turned round here. An absent flag leaves the default alone.
  if (unhomed) o.machine_homed = false;
  if (unhomed_head) o.head_homed = false;
  if (unhomed_table) o.table_homed = false;
  // An empty vector means --volume was not given, and the default limits stay.
  if (!volume.empty()) {
    if (volume.size() != 6) return usage("--volume takes six numbers: X0 Y0 Z0 X1 Y1 Z1.");
    for (double v : volume)
      if (!std::isfinite(v)) return usage("--volume: the corners must be finite numbers.");
    Vec lo{volume[0], volume[1], volume[2]}, hi{volume[3], volume[4], volume[5]};
    // Strict on each axis: X0 = X1 = 100 is refused. The limits are assigned only after this test,
    // so a refused volume changes neither corner.
    if (!(lo.x < hi.x && lo.y < hi.y && lo.z < hi.z))
      return usage("--volume: each of X0 Y0 Z0 must be below X1 Y1 Z1.");
    o.limits.lo = lo;
    o.limits.hi = hi;
  }
  // parse_span writes straight into the limits: "10:90" sets a_min 10 and a_max 90. A refused text
  // may already have changed them, so a caller must not use c after any status but -1.
  if (!head_a.empty() && !parse_span(head_a, o.limits.a_min, o.limits.a_max))
    return usage("--head-a: '" + head_a + "' is not MIN:MAX.");
  if (!head_b.empty() && !parse_span(head_b, o.limits.b_min, o.limits.b_max))
    return usage("--head-b: '" + head_b + "' is not MIN:MAX.");
  return -1;
}

bool load_part(const std::string& path, Part& part, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = "cannot read the part file " + path + ": " + std::strerror(errno) + ".";
    return false;
  }
  // Tested before opening, because on POSIX systems a folder can be opened for reading and only
  // the read then fails.
  if ((st.st_mode & S_IFMT) == S_IFDIR) {
    error = "the part file " + path + " is a folder, not a file.";
    return false;
  }
  // Cleared so that the message below cannot name an error left by an earlier call; if it is still
  // 0 there, the fixed text is used.
  errno = 0;
  std::ifstream f(path, std::ios::binary);
  std::stringstream text;
  // An empty file sets the fail bit of text, not of f, so it passes the test below and Part::parse
  // gets an empty string.
  if (f) text << f.rdbuf();
  if (!f || f.bad()) {
    error = "cannot read the part file " + path + ": " +
            (errno ? std::strerror(errno) : "the read failed") + ".";
    return false;
  }
  std::string why;
  if (!Part::parse(text.str(), part, why)) {
    error = path + ": " + why + ".";
    return false;
  }
  return true;
}

}  // namespace sim
