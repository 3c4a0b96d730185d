// The command line of drova-host, parsed with CLI11: every value parsed
// whole and checked against its range, a short usage error naming the bad
// option (exit status 2), and --set keys checked against the driver's
// settings table (with "did you mean ..." for a near miss).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace host {

// The answer of a message box asked on the terminal (--answer ask).
constexpr int kAskAnswer = 3;

struct HostOptions {
  std::string program;
  std::string driver;  // empty: the library beside drova-host
  std::string store;   // empty: the default store
  std::vector<std::pair<std::string, std::string>> sets;
  std::string section = "DROVA";
  std::vector<std::pair<std::string, std::string>> profile;  // "Section\\Key" -> value
  int default_answer = 1;      // 1 OK, 2 Cancel, kAskAnswer: asked on the terminal
  bool answer_given = false;   // a plain --answer was given (else: ask on a terminal)
  std::map<int, int> answers;  // message id -> answer
  int box_dwell_ms = 300;
  double deadline_s = 60;
  bool stop_on_error = false;
  bool json = false;
  bool verbose = false;
  bool quiet = false;
  bool check_only = false;
  std::string report_dir;
  double tolerance = 0.01;
  std::string search_folder;
};

// Parses argv. Returns -1 to go on; otherwise the exit status (0 after
// --help, 2 for a wrong command line) with the text to print in message
// (the help on standard output, an error on standard error).
int parse_host_options(int argc, const char* const* argv, HostOptions& options,
                       std::string& message);

// The driver's setting keys, as its settings table names them.
const std::vector<std::string>& driver_setting_keys();
// "" when key is a driver setting; otherwise the problem, with the nearest
// key when one is close ("did you mean TcpipPort?").
std::string setting_key_problem(const std::string& key);
// Empty when value is a value of the driver setting key (its type and
// range: whole numbers in the range of their type, a port 0 to 65535,
// numbers, TRUE or FALSE); otherwise one sentence naming the type or
// range. A key that is not a setting has no problem here.
std::string setting_value_problem(const std::string& key, const std::string& value);

}  // namespace host
