// The connection over loopback, as the simulator's loop drives it.
#include "sim/connection.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/poller.h"
#include "sim/transcript.h"

// Last: the socket calls (sim/sockets.h).
#include "sim/sockets.h"

namespace {

struct Recorder : sim::Connection::Handler {
  bool received(const std::string&) override { return true; }
  void leaving(const std::string& line, sim::Origin) override { left.push_back(line); }
  std::vector<std::string> left;
};

// One round of the simulator's loop; false when the poll failed.
bool round(sim::Connection& link, sim::Poller& poller, Recorder& recorder) {
  link.send_due(recorder);
  poller.clear();
  link.watch(poller);
  if (!poller.wait(link.timeout_ms(200))) return false;
  link.serve(poller, recorder);
  return true;
}

// A late answer waits in the queue until it is due: the loop sleeps until
// then instead of waking for a socket that is writable all along.
TEST(SimConnection, ALateAnswerLetsTheLoopSleepUntilItIsDue) {
  sim::Transcript transcript;
  sim::Connection link(transcript, "");
  ASSERT_TRUE(link.listen("127.0.0.1", 0));
  const int host = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(link.bound_port()));
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  ASSERT_EQ(connect(host, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  sim::Poller poller;
  Recorder recorder;
  for (int i = 0; i < 50 && !link.has_host(); ++i) ASSERT_TRUE(round(link, poller, recorder));
  ASSERT_TRUE(link.has_host());

  sim::Pacing late;
  late.late_ms = 300;
  link.send_line("CS", late);
  int rounds = 0;
  while (recorder.left.empty() && rounds < 1000) {
    ++rounds;
    ASSERT_TRUE(round(link, poller, recorder));
  }
  ASSERT_EQ(recorder.left, std::vector<std::string>{"CS"});
  EXPECT_LE(rounds, 10) << "the loop woke " << rounds << " times while the answer waited";
  char buf[16] = {};
  EXPECT_EQ(recv(host, buf, sizeof buf, 0), 4);
  EXPECT_EQ(std::string(buf), "CS\r\n");
  close(host);
}

}  // namespace
