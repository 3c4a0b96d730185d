// dialogue-floor: what this machine charges a process for the bare shape of
// a dialogue, with no driver and no host in it.
//
//   dialogue-floor TRANSCRIPT [OPEN_DELAY_MS]
//
// TRANSCRIPT is a simulator transcript ("SECONDS DIR TEXT" lines, "<" a line
// the driver wrote, ">" a line it received). The program replays its lines
// up to the close over a loopback TCP connection to a child process that
// plays the controller, and does in the measured (parent) process only what
// the driver's pauses and the socket make unavoidable: the open delay, a
// 50 ms sleep before every paused line it writes, one send per line, a wait
// in poll() and recv() until each received line is there, and a 50 ms sleep
// for every line it takes. The lines written at once ("CF", the close, and
// "SYMovesComplete") are sent without the pause, as the driver does.
//
// Prints one line of name=value pairs: lines (written + received), sleeps,
// cpu_us (user plus system time of the parent, getrusage), per_line_us and
// wall_ms (from the connection to the close: the bare dialogue's own
// session time, to set beside a real run's), and how late its own sleeps
// ended (sleep_median_ms, sleep_p99_ms, sleep_max_ms), to set beside the
// driver's pause summary.
// The difference between a real run's host CPU per line and this figure is
// what the driver and the host add to the machine's own cost of sleeping,
// waking and moving bytes over loopback.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kLinePauseMs = 50;

struct Line {
  bool written;  // by the driver (true) or received by it (false)
  std::string text;
};

bool read_transcript(const char* path, std::vector<Line>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  std::string row;
  while (std::getline(in, row)) {
    std::size_t at = row.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    std::size_t dir = row.find(' ', at);
    if (dir == std::string::npos || dir + 1 >= row.size()) continue;
    char d = row[dir + 1];
    if (d != '<' && d != '>') continue;
    std::string text = dir + 3 <= row.size() ? row.substr(dir + 3) : std::string();
    lines.push_back({d == '<', text});
    if (d == '<' && text == "CF") break;
  }
  return !lines.empty();
}

bool paused(const Line& l) {
  return !(l.written && (l.text == "CF" || l.text == "SYMovesComplete"));
}

// How late each of the replay's own sleeps ended, in microseconds: what this
// machine does to a plain sleep, beside the driver's pause summary.
std::vector<double> g_sleep_overshoot_us;

void sleep_ms(int ms) {
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  const double slept_us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  g_sleep_overshoot_us.push_back(slept_us - ms * 1000.0);
}

// The value that at least `share` of the sorted values do not exceed.
double share_point(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0.0;
  std::size_t rank =
      static_cast<std::size_t>(share * static_cast<double>(sorted.size()) + 0.999999);
  if (rank == 0) rank = 1;
  return sorted[std::min(rank, sorted.size()) - 1];
}

bool send_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

// Reads complete lines (ended by LF) from a blocking or non-blocking socket.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // Waits until one line is there; false when the peer closed first.
  bool next(bool wait_in_poll) {
    for (;;) {
      std::size_t lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        buffer_.erase(0, lf + 1);
        return true;
      }
      if (wait_in_poll) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
      }
      char buf[4096];
      for (;;) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
          buffer_.append(buf, static_cast<std::size_t>(n));
          if (!wait_in_poll) break;
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        return false;
      }
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// The controller's side: reads every line the driver writes and answers with
// the received lines that follow it in the transcript, at once.
int play_controller(int listener, const std::vector<Line>& lines) {
  int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return 1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  LineReader reader(fd);
  for (const Line& l : lines) {
    if (l.written) {
      if (!reader.next(false)) return 1;
    } else if (!send_all(fd, l.text + "\r\n")) {
      return 1;
    }
  }
  ::close(fd);
  return 0;
}

double cpu_us() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: dialogue-floor TRANSCRIPT [OPEN_DELAY_MS]\n";
    return 2;
  }
  std::vector<Line> lines;
  if (!read_transcript(argv[1], lines)) {
    std::cerr << "dialogue-floor: no dialogue in " << argv[1] << "\n";
    return 2;
  }
  int open_delay = argc > 2 ? std::atoi(argv[2]) : 500;

  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("dialogue-floor: listen");
    return 1;
  }
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    std::perror("dialogue-floor: fork");
    return 1;
  }
  if (child == 0) _exit(play_controller(listener, lines));
  ::close(listener);

  double start = cpu_us();
  const auto wall_start = std::chrono::steady_clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("dialogue-floor: connect");
    return 1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  sleep_ms(open_delay);
  LineReader reader(fd);
  int sleeps = 1;
  bool ok = true;
  for (const Line& l : lines) {
    if (l.written) {
      if (paused(l)) {
        sleep_ms(kLinePauseMs);
        ++sleeps;
      }
      ok = send_all(fd, l.text + "\r\n");
    } else {
      ok = reader.next(true);
      sleep_ms(kLinePauseMs);
      ++sleeps;
    }
    if (!ok) break;
  }
  ::close(fd);
  double used = cpu_us() - start;
  const double wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start)
          .count();
  int status = 0;
  waitpid(child, &status, 0);
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "dialogue-floor: the replayed dialogue broke off\n";
    return 1;
  }
  std::vector<double> over = g_sleep_overshoot_us;
  std::sort(over.begin(), over.end());
  std::printf(
      "lines=%zu sleeps=%d cpu_us=%.0f per_line_us=%.1f wall_ms=%.1f sleep_median_ms=%.3f "
      "sleep_p99_ms=%.3f sleep_max_ms=%.3f\n",
      lines.size(), sleeps, used, used / static_cast<double>(lines.size()), wall_ms,
      share_point(over, 0.5) / 1000.0, share_point(over, 0.99) / 1000.0,
      over.empty() ? 0.0 : over.back() / 1000.0);
  return 0;
}
