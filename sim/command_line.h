// drova-sim's command line, parsed with CLI11: every value parsed whole and
// checked against its range (ports 0 to 65535, a positive time scale, a
// noise that is not negative, a volume whose corners are in order, ...); a
// wrong command line gives one line naming the option (exit status 2).
#pragma once

#include <string>
#include <vector>

#include "sim/model.h"

namespace sim {

struct CommandLine {
  std::string bind = "127.0.0.1";
  int port = 8888;
  int operator_port = 0;  // -1: none
  std::string part_path, transcript_path, replay_path;
  std::string check_path;  // --check-transcript: check this transcript, run nothing
  bool strict = false;     // hold the driver to its turn (sim/turn_checker.h)
  double time_scale = 1.0;
  double replay_idle = 30;
  std::vector<std::string> faults;
  Options options;
};

// Returns -1 to go on; otherwise the exit status (0 after --help, 2 for a
// wrong command line) with the text to print in message.
int parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string& message);

// Reads the part file at path into part. False with one sentence naming the
// file and why: missing, a folder, unreadable, or what its text gets wrong.
bool load_part(const std::string& path, Part& part, std::string& error);

}  // namespace sim
