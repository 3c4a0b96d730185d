// The replay server's loop (see replay_server.h): the connection's events go
// to the Replayer, its actions back to the connection. What the Replayer
// sends goes out at once, so the transcript keeps the order of the
// dialogue; a controller line it holds back is resumed when its delay has
// passed.
#include "sim/replay_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/connection.h"
#include "sim/poller.h"
#include "sim/replay.h"
#include "sim/transcript.h"

// Last: on Windows it maps the socket calls' names (sim/sockets.h).
#include "sim/sockets.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

class ReplayDialogue : public Connection::Handler {
 public:
  ReplayDialogue(Replayer& replay, Connection& link) : replay_(replay), link_(link) {}

  void connected() override {
    progress();
    act(replay_.connected());
  }
  bool received(const std::string& line) override {
    if (replay_.failed()) return false;
    progress();
    act(replay_.received(line));
    return !replay_.failed();
  }
  void closed() override { replay_.disconnected(); }

  // The delay the Replayer asked for has passed: it goes on.
  bool resume_now() const { return resume_due_ && Clock::now() >= resume_at_; }
  void resume() {
    progress();
    act(replay_.resume());
  }
  // No progress for that long while nothing is held back.
  bool idle_for(double seconds) const {
    return !resume_due_ && std::chrono::duration<double>(Clock::now() - last_).count() > seconds;
  }
  // The poll timeout: at most cap, less when a held line is due sooner.
  int timeout_ms(int cap) const {
    if (!resume_due_) return cap;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(resume_at_ - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(cap, ms + 1)));
  }

 private:
  void progress() { last_ = Clock::now(); }
  void act(const Replayer::Actions& a) {
    // A poll answered out of band leaves a running delay alone.
    if (a.wait <= 0 && !replay_.holding()) resume_due_ = false;
    if (a.wait > 0) {
      resume_due_ = true;
      resume_at_ = Clock::now() + std::chrono::microseconds(static_cast<long long>(a.wait * 1e6));
    }
    for (const auto& line : a.send) link_.send_line(line);
    link_.send_due(*this);
    if (a.drop) link_.drop("replay dropped the connection");
  }

  Replayer& replay_;
  Connection& link_;
  Clock::time_point last_ = Clock::now();
  bool resume_due_ = false;
  Clock::time_point resume_at_{};
};

}  // namespace

int run_replay(const std::string& trace_path, const std::string& bind_addr, int port,
               const std::string& transcript_path, double idle_seconds) {
  std::ifstream f(trace_path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::vector<ReplayStep> steps;
  std::string error;
  if (!f || !parse_trace(ss.str(), steps, error)) {
    std::fprintf(stderr, "drova-sim: replay of %s: %s\n", trace_path.c_str(),
                 f ? error.c_str() : "cannot read the trace");
    return 2;
  }
  Replayer replay(std::move(steps));
  Transcript transcript;
  Connection link(transcript, "");
  if (!link.listen(bind_addr, port)) {
    std::fprintf(stderr, "drova-sim: cannot listen on %s:%d: %s\n", bind_addr.c_str(), port,
                 std::strerror(errno));
    return 1;
  }
  transcript.open(transcript_path);
  std::printf("drova-sim ready on %s:%d operator 127.0.0.1:-1 pid %d\n", bind_addr.c_str(),
              link.bound_port(), static_cast<int>(getpid()));
  std::fflush(stdout);
  transcript.start();

  ReplayDialogue dialogue(replay, link);
  Poller poller;
  while (!replay.failed() && !replay.finished()) {
    if (dialogue.idle_for(idle_seconds)) {
      replay.timed_out();
      break;
    }
    if (dialogue.resume_now()) {
      dialogue.resume();
      continue;
    }
    poller.clear();
    link.watch(poller);
    if (!poller.wait(link.timeout_ms(dialogue.timeout_ms(200)))) break;
    link.serve(poller, dialogue);
    link.send_due(dialogue);
  }
  if (replay.failed()) {
    std::fprintf(stderr, "replay %s: %s\n", trace_path.c_str(), replay.difference().c_str());
    return 1;
  }
  std::fprintf(stderr,
               "replay %s: all %d lines matched (%d readout-poll lines answered out of band)\n",
               trace_path.c_str(), replay.matched(), replay.polls_answered());
  return 0;
}

}  // namespace sim
