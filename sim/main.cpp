// drova-sim: the controller simulator. A TCP server on one loopback port
// that speaks the controller's text protocol (one host connection at a
// time), an operator channel on standard input and on a second port, fault
// injection and a transcript. One thread, one poll loop; its parts:
//   connection.h        the listening socket, the host's lines both ways,
//                       the paced sending, the transcript's wire lines
//   session.h           per line: the strict referee, the link's faults,
//                       the model (model.h) and the operator's lines
//   operator_channel.h  standard input and the operator port
//   replay_server.h     --replay: the same connection driven by a recording
//   command_line.h      the options; faults.h the faults they name
//
// Start-up prints one readiness line on standard output:
//   drova-sim ready on 127.0.0.1:PORT operator 127.0.0.1:OPPORT pid PID

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "sim/command_line.h"
#include "sim/connection.h"
#include "sim/faults.h"
#include "sim/model.h"
#include "sim/operator_channel.h"
#include "sim/poller.h"
#include "sim/replay_server.h"
#include "sim/session.h"
#include "sim/transcript.h"
#include "sim/turn_checker.h"

// Last: on Windows it maps the socket calls' names (sim/sockets.h).
#include "sim/sockets.h"

namespace {

// What a second host is told before it is closed.
constexpr char kBusyLine[] = "EF9002 Another host is connected";
// The longest the loop sleeps when nothing falls due.
constexpr int kIdlePollMs = 200;

// --check-transcript: the referee over a transcript, nothing run.
int check_transcript_file(const std::string& path) {
  std::ifstream f(path);
  if (!f) {
    std::fprintf(stderr, "drova-sim: cannot read %s\n", path.c_str());
    return 2;
  }
  const auto problems = sim::check_transcript(f);
  for (const auto& p : problems) std::printf("%s\n", p.c_str());
  return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  sim::CommandLine command_line;
  std::string message;
  const int parsed = sim::parse_command_line(argc, argv, command_line, message);
  if (parsed >= 0) {
    std::fputs(message.c_str(), parsed == 0 ? stdout : stderr);
    return parsed;
  }
  const sim::CommandLine& c = command_line;
  if (!c.check_path.empty()) return check_transcript_file(c.check_path);
  if (!c.replay_path.empty())
    return sim::run_replay(c.replay_path, c.bind, c.port, c.transcript_path, c.replay_idle);

  sim::Part part = sim::Part::builtin();
  std::string error;
  if (!c.part_path.empty() && !sim::load_part(c.part_path, part, error)) {
    std::fprintf(stderr, "drova-sim: %s\n", error.c_str());
    return 2;
  }
  sim::Controller machine(c.options, part);
  if (!machine.load_wps(error)) {
    std::fprintf(stderr, "drova-sim: %s\n", error.c_str());
    return 2;
  }
  sim::LinkFaults faults;
  for (const auto& fault : c.faults)
    if (!sim::parse_fault(fault, faults, machine, c.time_scale)) {
      std::fprintf(
          stderr,
          "drova-sim: --fault: '%s' is not a fault the simulator knows with a value it takes.\n"
          "Run drova-sim --help for the options.\n",
          fault.c_str());
      return 2;
    }

  sim::Transcript transcript;
  sim::Connection link(transcript, kBusyLine);
  if (!link.listen(c.bind, c.port)) {
    std::fprintf(stderr, "drova-sim: cannot listen on %s:%d: %s\n", c.bind.c_str(), c.port,
                 std::strerror(errno));
    return 1;
  }
  sim::OperatorChannel operators;
  if (c.operator_port >= 0) operators.listen(c.operator_port);
  transcript.open(c.transcript_path);
  std::printf("drova-sim ready on %s:%d operator 127.0.0.1:%d pid %d\n", c.bind.c_str(),
              link.bound_port(), operators.bound_port(), static_cast<int>(getpid()));
  std::fflush(stdout);
  transcript.start();

  sim::Session session(machine, faults, c.time_scale, c.strict, link);
  const sim::OperatorChannel::Answer operator_line = [&](const std::string& line) {
    return session.operator_line(line);
  };
  sim::Poller poller;
  while (session.status() == 0) {
    session.send_due_lines();
    link.send_due(session);
    poller.clear();
    link.watch(poller);
    operators.watch(poller);
    if (!poller.wait(link.timeout_ms(session.timeout_ms(kIdlePollMs)))) break;
    // An operator's fault applies to the host's lines that came with it.
    operators.serve(poller, operator_line);
    link.serve(poller, session);
  }
  return session.status();
}
