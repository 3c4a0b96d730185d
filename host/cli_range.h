// A CLI11 check shared by the command lines of drova-host and drova-sim: a
// number parsed whole that is finite and within [lo, hi] (CLI11's Range
// lets NaN through). range names the bounds for the message ("0.001 to
// 86400").
#pragma once

#include <CLI/CLI.hpp>
#include <cmath>
#include <string>

namespace host {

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

}  // namespace host
