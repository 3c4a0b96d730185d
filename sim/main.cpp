// drova-sim: the controller simulator. A TCP server on one loopback port
// that speaks the controller's text protocol (one host connection at a
// time), an operator channel on standard input and on a second port, fault
// injection and a transcript. One thread, one poll loop.
//
// Start-up prints one readiness line on standard output:
//   drova-sim ready on 127.0.0.1:PORT operator 127.0.0.1:OPPORT pid PID

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/command_line.h"
#include "sim/faults.h"
#include "sim/model.h"
#include "sim/replay.h"
#include "sim/turn_checker.h"

// Last: on Windows it maps the socket calls' names (sim/sockets.h).
#include "sim/sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

// The flood's text in 64 KB pieces: readout lines, or unrecognised lines of
// three kinds (none begins with a key the driver recognises).
std::vector<std::string> flood_text(const std::string& kind, size_t bytes) {
  std::vector<std::string> pieces;
  std::string piece;
  char line[96];
  for (size_t total = 0, i = 0; total < bytes; ++i) {
    if (kind == "readouts")
      std::snprintf(line, sizeof line, "PGX%.6fY20.000000Z30.000000\r\n",
                    10.0 + (i % 1000) * 0.001);
    else if (i % 3 == 0)
      std::snprintf(line, sizeof line, "QQ%zu flooding junk\r\n", i);
    else if (i % 3 == 1)
      std::snprintf(line, sizeof line, "#?!~garbage~!?#\r\n");
    else
      std::snprintf(line, sizeof line, "XY%zu %s\r\n", i, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    piece += line;
    total += std::strlen(line);
    if (piece.size() >= 65536 || total >= bytes) pieces.push_back(std::move(piece)), piece.clear();
  }
  return pieces;
}

// Bytes on their way to the host. The last chunk of a line carries the line:
// it reaches the transcript (and the strict referee) when it has left, so a
// late or dribbled answer counts from the moment the driver can have it.
struct Chunk {
  Clock::time_point due;
  std::string bytes;
  std::string line;
  sim::Origin origin = sim::Origin::kAnswer;
};

int listen_on(const std::string& addr, int port, int& bound) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) {
    close(fd);
    return -1;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  bound = ntohs(sa.sin_port);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  sim::CommandLine command_line;
  std::string message;
  int parsed = sim::parse_command_line(argc, argv, command_line, message);
  if (parsed >= 0) {
    std::fputs(message.c_str(), parsed == 0 ? stdout : stderr);
    return parsed;
  }
  const std::string& bind_addr = command_line.bind;
  const std::string &transcript_path = command_line.transcript_path,
                    &part_path = command_line.part_path, &replay_path = command_line.replay_path;
  const int port = command_line.port, op_port = command_line.operator_port;
  const double scale = command_line.time_scale, replay_idle = command_line.replay_idle;
  const sim::Options& options = command_line.options;
  const std::vector<std::string>& fault_texts = command_line.faults;
  const bool strict = command_line.strict;
  if (!command_line.check_path.empty()) {
    std::ifstream f(command_line.check_path);
    if (!f) {
      std::fprintf(stderr, "drova-sim: cannot read %s\n", command_line.check_path.c_str());
      return 2;
    }
    auto problems = sim::check_transcript(f);
    for (const auto& p : problems) std::printf("%s\n", p.c_str());
    return problems.empty() ? 0 : 1;
  }
  if (!replay_path.empty())
    return sim::run_replay(replay_path, bind_addr, port, transcript_path, replay_idle);
  sim::Part part = sim::Part::builtin();
  if (!part_path.empty()) {
    std::string error;
    if (!sim::load_part(part_path, part, error)) {
      std::fprintf(stderr, "drova-sim: %s\n", error.c_str());
      return 2;
    }
  }
  sim::Controller ctl(options, part);
  std::string error;
  if (!ctl.load_wps(error)) {
    std::fprintf(stderr, "drova-sim: %s\n", error.c_str());
    return 2;
  }
  sim::LinkFaults faults;
  for (const auto& fault : fault_texts)
    if (!sim::parse_fault(fault, faults, ctl, scale)) {
      std::fprintf(
          stderr,
          "drova-sim: --fault: '%s' is not a fault the simulator knows with a value it takes.\n"
          "Run drova-sim --help for the options.\n",
          fault.c_str());
      return 2;
    }

  int bound = 0, op_bound = 0;
  int lfd = listen_on(bind_addr, port, bound);
  if (lfd < 0) {
    std::fprintf(stderr, "drova-sim: cannot listen on %s:%d: %s\n", bind_addr.c_str(), port,
                 std::strerror(errno));
    return 1;
  }
  int ofd = op_port >= 0 ? listen_on("127.0.0.1", op_port, op_bound) : -1;
  // Binary: "\n" line ends on every system.
  FILE* transcript = transcript_path.empty() ? nullptr : std::fopen(transcript_path.c_str(), "wb");
  std::printf("drova-sim ready on %s:%d operator 127.0.0.1:%d pid %d\n", bind_addr.c_str(), bound,
              ofd >= 0 ? op_bound : -1, static_cast<int>(getpid()));
  std::fflush(stdout);

  const auto t0 = Clock::now();
  auto real_s = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  auto sim_now = [&] { return real_s() * scale; };
  auto log = [&](const char* dir, const std::string& line) {
    if (!transcript) return;
    std::fprintf(transcript, "%10.3f %s %s\n", real_s(), dir, line.c_str());
    std::fflush(transcript);
  };

  int client = -1;
  std::vector<int> op_clients;
  std::string rx, stdin_buf;
  std::vector<std::string> op_bufs;
  std::deque<Chunk> tx;
  int lines_in = 0;
  bool silent = false, stdin_open = true;
  // The host has ended its side of the connection (an orderly close) while
  // answers were still on their way: they go out, as a controller finishes
  // what it writes, for at most kDrainAfterHostEnd; then the connection
  // closes.
  constexpr auto kDrainAfterHostEnd = std::chrono::seconds(2);
  bool host_ended = false;
  Clock::time_point host_ended_at;
  sim::TurnChecker turns;
  int strict_status = 0;

  auto enqueue = [&](const std::string& line, sim::Origin origin = sim::Origin::kAnswer) {
    if (silent || client < 0) return;
    std::string bytes = line + "\r\n";
    auto due = Clock::now() + std::chrono::milliseconds(faults.late_ms);
    if (!tx.empty() && tx.back().due > due) due = tx.back().due;
    size_t step = faults.dribble     ? 1
                  : faults.split > 0 ? static_cast<size_t>(faults.split)
                                     : bytes.size();
    for (size_t i = 0; i < bytes.size(); i += step) {
      tx.push_back({due, bytes.substr(i, step), "", sim::Origin::kAnswer});
      if (step < bytes.size()) due += std::chrono::milliseconds(faults.dribble ? 2 : 5);
    }
    tx.back().line = line;
    tx.back().origin = origin;
  };
  auto sent = [&](const Chunk& c) {
    if (c.line.empty()) return;
    if (c.origin == sim::Origin::kLateAfterStop) log("!", sim::kLateAnswerNote);
    if (c.origin == sim::Origin::kUnsolicited) log("!", sim::kUnsolicitedNote);
    log(">", c.line);
    turns.answer(c.line, c.origin);
  };
  auto drop_client = [&](const char* why) {
    if (client < 0) return;
    log("#", why);
    close(client);
    client = -1;
    host_ended = false;
    tx.clear();
    rx.clear();
  };
  auto handle_operator = [&](const std::string& line) -> std::string {
    std::string l = line;
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
    if (l.empty()) return "";
    log("@", l);
    if (l.rfind("fault ", 0) == 0)
      return sim::parse_fault(l.substr(6), faults, ctl, scale)
                 ? "ok"
                 : "error: not a fault or not its value";
    if (l == "drop") {
      drop_client("operator dropped the connection");
      return "ok";
    }
    return ctl.operator_command(l, sim_now());
  };

  for (;;) {
    if (strict_status) break;
    // Lines the model has made due.
    std::vector<sim::Origin> origins;
    auto lines = ctl.due(sim_now(), &origins);
    for (size_t k = 0; k < lines.size(); ++k) enqueue(lines[k], origins[k]);
    // Send chunks that are due.
    while (client >= 0 && !tx.empty() && tx.front().due <= Clock::now()) {
      ssize_t n = send(client, tx.front().bytes.data(), tx.front().bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0) {
        drop_client("send failed");
        break;
      }
      tx.front().bytes.erase(0, static_cast<size_t>(n));
      if (tx.front().bytes.empty()) {
        sent(tx.front());
        tx.pop_front();
      }
    }
    if (host_ended && (tx.empty() || Clock::now() >= host_ended_at + kDrainAfterHostEnd))
      drop_client("host closed the connection");
    // How long to sleep: until the next model line or chunk.
    int timeout = 200;
    double nd = ctl.next_due();
    if (nd >= 0) {
      int ms = static_cast<int>((nd - sim_now()) / scale * 1000.0) + 1;
      timeout = std::max(0, std::min(timeout, ms));
    }
    if (client >= 0 && !tx.empty()) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tx.front().due - Clock::now())
                    .count();
      timeout = std::max(0, std::min<int>(timeout, static_cast<int>(ms) + 1));
    }
    std::vector<pollfd> fds;
    fds.push_back({lfd, POLLIN, 0});
    if (ofd >= 0) fds.push_back({ofd, POLLIN, 0});
    if (stdin_open) fds.push_back({0, POLLIN, 0});
    if (client >= 0)
      fds.push_back(
          {client, static_cast<short>((host_ended ? 0 : POLLIN) | (tx.empty() ? 0 : POLLOUT)), 0});
    for (int c : op_clients) fds.push_back({c, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    for (const auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == lfd) {
        int c = accept(lfd, nullptr, nullptr);
        if (c < 0) continue;
        if (client >= 0) {  // one host at a time
          const char busy[] = "EF9002 Another host is connected\r\n";
          (void)!send(c, busy, sizeof busy - 1, MSG_NOSIGNAL);
          close(c);
          continue;
        }
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fcntl(c, F_SETFL, fcntl(c, F_GETFL) | O_NONBLOCK);
        client = c;
        lines_in = 0;
        silent = false;
        turns.reset();
        log("#", "host connected");
      } else if (p.fd == ofd) {
        int c = accept(ofd, nullptr, nullptr);
        if (c >= 0) {
          op_clients.push_back(c);
          op_bufs.emplace_back();
        }
      } else if (p.fd == 0) {
        char buf[1024];
        ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0) {
          stdin_open = false;
          continue;
        }
        stdin_buf.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = stdin_buf.find('\n')) != std::string::npos;) {
          std::string answer = handle_operator(stdin_buf.substr(0, nl));
          stdin_buf.erase(0, nl + 1);
          if (!answer.empty()) std::fprintf(stderr, "%s\n", answer.c_str());
        }
      } else if (p.fd == client) {
        if (!host_ended && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
          char buf[4096];
          ssize_t n = recv(client, buf, sizeof buf, 0);
          if (n == 0 && !tx.empty()) {
            log("#", "host ended its side; the answers on their way still go out");
            host_ended = true;
            host_ended_at = Clock::now();
            continue;
          }
          if (n <= 0) {
            drop_client(n < 0 && errno == ECONNRESET ? "host reset the connection"
                                                     : "host closed the connection");
            continue;
          }
          rx.append(buf, static_cast<size_t>(n));
          for (size_t nl; client >= 0 && (nl = rx.find('\n')) != std::string::npos;) {
            std::string line = rx.substr(0, nl);
            rx.erase(0, nl + 1);
            while (!line.empty() && line.back() == '\r') line.pop_back();
            log("<", line);
            if (strict) {
              std::string violation = turns.command(line);
              if (!violation.empty()) {
                log("!", "strict: " + violation);
                std::fprintf(stderr, "drova-sim: strict: %s\n", violation.c_str());
                drop_client("strict: the run fails");
                strict_status = 3;
                break;
              }
            }
            ++lines_in;
            if (faults.silent_at(lines_in)) silent = true;
            if (!silent) ctl.command(line, sim_now());
            if (faults.garbage_after && lines_in == faults.garbage_after)
              enqueue("#?!~garbage\x7f~!?#");
            if (faults.overlong_after && lines_in == faults.overlong_after)
              enqueue("CS" + std::string(1000, 'X'));
            if (faults.drop_after && lines_in >= faults.drop_after)
              drop_client("fault: drop-after");
            if (!faults.flood_word.empty() && line.rfind(faults.flood_word, 0) == 0) {
              // Behind what is already queued, ahead of the model's answer.
              log("#", "fault: flood of " + std::to_string(faults.flood_bytes) + " bytes of " +
                           faults.flood_kind);
              auto due = tx.empty() ? Clock::now() : tx.back().due;
              for (auto& piece : flood_text(faults.flood_kind, faults.flood_bytes))
                tx.push_back({due, std::move(piece), "", sim::Origin::kAnswer});
              faults.flood_word.clear();
            }
          }
        }
      } else {
        for (size_t k = 0; k < op_clients.size(); ++k) {
          if (op_clients[k] != p.fd) continue;
          char buf[1024];
          ssize_t n = recv(p.fd, buf, sizeof buf, 0);
          if (n <= 0) {
            close(p.fd);
            op_clients.erase(op_clients.begin() + static_cast<long>(k));
            op_bufs.erase(op_bufs.begin() + static_cast<long>(k));
            break;
          }
          op_bufs[k].append(buf, static_cast<size_t>(n));
          for (size_t nl; (nl = op_bufs[k].find('\n')) != std::string::npos;) {
            std::string answer = handle_operator(op_bufs[k].substr(0, nl)) + "\n";
            op_bufs[k].erase(0, nl + 1);
            (void)!send(p.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
          }
          break;
        }
      }
    }
  }
  return strict_status;
}
