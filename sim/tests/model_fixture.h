// Helpers of the simulator model's tests: a controller without noise, and
// one command with every answer it brings, however late.
#pragma once

#include <string>
#include <vector>

#include "sim/model.h"

namespace sim_test {

inline sim::Options quiet() {
  sim::Options o;
  o.noise = 0.0;
  return o;
}

inline std::vector<std::string> answer(sim::Controller& c, const std::string& line,
                                       double now = 0.0) {
  c.command(line, now);
  return c.due(now + 1e6);
}

}  // namespace sim_test
