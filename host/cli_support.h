// What the command lines of drova-host and drova-sim share (CLI11): a
// check for a number parsed whole that is finite and within [lo, hi]
// (CLI11's Range lets NaN through), and the short usage error, one line
// naming the option and where the help is.
#pragma once

#include <CLI/CLI.hpp>
#include <cmath>
#include <functional>
#include <string>

#include "host/near_miss.h"

namespace host {

// range names the bounds for the message ("0.001 to 86400").
inline CLI::Validator finite_range(double lo, double hi, const std::string& range) {
  return CLI::Validator(
      [lo, hi, range](std::string& input) -> std::string {
        double v = 0;
        if (!CLI::detail::lexical_cast(input, v) || !std::isfinite(v) || v < lo || v > hi)
          return "'" + input + "' is not a number from " + range;
        return std::string();
      },
      "");
}

// Exit status 2 with "TOOL: WHY" and the hint to --help in message.
inline int usage_error(const std::string& tool, const std::string& why, std::string& message) {
  message = tool + ": " + why + "\nRun " + tool + " --help for the options.\n";
  return 2;
}

// Parses argv: -1 to go on, 0 after --help (message the help), 2 for a
// wrong command line (message the usage error, in the tool's own words when
// words gives them for the error, else CLI11's).
inline int parse_arguments(
    CLI::App& app, int argc, const char* const* argv, const std::string& tool, std::string& message,
    const std::function<std::string(const CLI::ParseError&)>& words = nullptr) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    message = app.help();
    return 0;
  } catch (const CLI::CallForVersion& e) {
    message = std::string(e.what()) + "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string own = words ? words(e) : std::string();
    return usage_error(tool, own.empty() ? e.what() : own, message);
  }
  return -1;
}

}  // namespace host
