// The replay server: drova-sim --replay TRACE. It listens like the
// simulator (the same connection, the same readiness line, the operator
// port -1), plays the trace through the Replayer (sim/replay.h) and prints
// the outcome on standard error.
#pragma once

#include <string>

namespace sim {

// Returns the exit status: 0 the driver sent what was recorded, 1 a
// difference (or a time-out of `idle_seconds` without progress), 2 the trace
// could not be read.
int run_replay(const std::string& trace_path, const std::string& bind_addr, int port,
               const std::string& transcript_path, double idle_seconds);

}  // namespace sim
