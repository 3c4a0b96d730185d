// Fuzz target: the whole controller dialogue on the fake host and platform.
// The input is a program of steps: controller text in arbitrary pieces (raw
// bytes or well-formed reply lines with chosen numbers), socket behaviour
// (accept a part, would-block, fail), writable events, timer ticks, clock
// steps, and host requests through the exports (moves, measurements, manual
// mode, head, tool, custom commands, stop, close).
//
// Checked after every step:
//  - the queues, the pending list, the move tags, the tip list, the
//    work-piece names and the framing buffers stay within a budget that grows
//    only with what the steps so far asked for;
//  - no request is completed more than once (a manual scan's request, which
//    receives every position, excepted);
//  - a request the driver no longer holds (not call_back, not in the pending
//    list) is deleted at once, as a host may do after a stop or an error, so
//    that any later callback on it is a use after free that ASan reports;
//  - everything written to the socket is printable ASCII, CR and LF, and
//    is lines: a CR always followed by LF, an LF always after a CR, and,
//    whenever nothing waits to be sent, the bytes so far end with CR LF;
//  - no command line that waits is written while a line that waits is
//    unanswered. Which reply answers which line is judged here, from the
//    outside, by the pairing table, as the controller's replies are cut into
//    lines; the fence is excepted (it is written right after a stop or a
//    recovery line, and every line before it is resolved by its answer), and
//    so are the stop and recovery lines themselves ("ZA", "ZC"). Random
//    replies cannot break this: a line that answers nothing releases nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "drova/exports.h"
#include "fuzz_support.h"
#include "link/answer_pairing.h"
#include "link/socket_io.h"
#include "probe/calibration_data.h"
#include "state/driver.h"
#include "wps/wp_list.h"

namespace {

// The turn of the dialogue as the controller sees it: the waiting lines
// written and not yet answered, oldest first.
struct Turns {
  struct Waiting {
    std::wstring line;
    bool started = false;  // a listing answer has begun arriving
  };
  std::deque<Waiting> unanswered;
  size_t seen = 0;         // characters of the written stream already taken
  std::wstring rx_line;    // the reply line being cut, as the driver cuts it
} turns;

// The fence: the queue's own synchronisation request.
const wchar_t* const kFence = L"SYMovesComplete\r\n";

// Everything the driver has written from character `from` on, the part the
// socket has not yet accepted included: a line counts as written when the
// driver wrote it. Only the part not yet taken is copied, so that the look
// after every step costs what was written since the one before.
std::wstring written_stream_from(size_t from) {
  const std::string& w = fake_platform().written;
  const std::wstring& pending = drv().link.tx_pending_text;
  if (from >= w.size()) return pending.substr(std::min(from - w.size(), pending.size()));
  return std::wstring(w.begin() + static_cast<long>(from), w.end()) + pending;
}

bool begins(const std::wstring& s, const wchar_t* key) { return s.rfind(key, 0) == 0; }

// Takes the lines written since the last look and checks each.
void check_turns() {
  const size_t base = turns.seen;
  const std::wstring stream = written_stream_from(base);
  for (size_t end = stream.find(L"\r\n", turns.seen - base); end != std::wstring::npos;
       end = stream.find(L"\r\n", turns.seen - base)) {
    const std::wstring line = stream.substr(turns.seen - base, end + 2 - (turns.seen - base));
    turns.seen = base + end + 2;
    if (!line_is_answered(line)) continue;
    if (line == kFence) {
      turns.unanswered.clear();  // its answer resolves every line before it
    } else if (!begins(line, L"ZA") && !begins(line, L"ZC") && !turns.unanswered.empty()) {
      const std::wstring& open = turns.unanswered.front().line;
      FUZZ_CHECK(false, "\"%ls\" written while \"%ls\" is unanswered",
                 line.substr(0, line.size() - 2).c_str(), open.substr(0, open.size() - 2).c_str());
    }
    turns.unanswered.push_back({line, false});
  }
}

// One reply line as the driver dispatches it: it answers the oldest waiting
// line when it fits it (an error line answers any).
void reply_line(const std::wstring& raw) {
  const std::wstring reply = clean_reply_line(raw);
  if (turns.unanswered.empty()) return;
  Turns::Waiting& oldest = turns.unanswered.front();
  const AnswerFit fit = answer_fits(oldest.line, reply, oldest.started);
  if (fit == AnswerFit::kWhole)
    turns.unanswered.pop_front();
  else if (fit == AnswerFit::kPart)
    oldest.started = true;
}

}  // namespace

// Received text goes to the driver one line at a time, so that the turns are
// judged between a reply and the lines the driver writes after it.
void feed_controller(const std::string& text) {
  const std::string sent = text.c_str();  // a zero byte ends the text, as on the socket
  size_t from = 0;
  while (from < sent.size()) {
    size_t cr = sent.find('\r', from);
    const size_t to = cr == std::string::npos ? sent.size() : cr + 1;
    const std::string piece = sent.substr(from, to - from);
    from = to;
    check_turns();
    if (settings().TcpipPort != 0) {
      for (char c : piece) {
        // A carriage return alone in the line ends none: cleaning removes it.
        if (c == '\r' && !turns.rx_line.empty()) {
          const std::wstring line = turns.rx_line;
          turns.rx_line.clear();
          reply_line(line);
        } else {
          turns.rx_line += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
      }
    }
    HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(piece.c_str())));
    check_turns();
  }
}

namespace {

struct Tracked {
  FakeRequest* request;
  bool streaming;  // a manual scan: every position is delivered to it
};

std::vector<Tracked> live;
FakeTip tips[3] = {FakeTip(L"T1A0B0", 1), FakeTip(L"T2A90B90", 2), FakeTip(L"T3A45B180", 3)};

bool driver_holds(const CVLTinterface* r) {
  if (drv().requests.call_back == r) return true;
  for (const Ccall_back& c : drv().requests.call_back_list)
    if (c.interf == r) return true;
  return false;
}

FakeRequest* new_request(int kind, bool streaming = false) {
  FakeRequest* r = new FakeRequest(kind);
  live.push_back({r, streaming});
  return r;
}

CVLTtip_data* tip_from(FuzzInput& in) {
  unsigned t = in.pick(4);
  return t == 3 ? nullptr : &tips[t];
}

// Well-formed reply lines, so that the fuzzer reaches the deep paths
// without having to find every key by itself.
std::string canned_reply(FuzzInput& in) {
  char buf[160];
  switch (in.pick(24)) {
    case 0:
      std::snprintf(buf, sizeof buf, "MZSY6%02u\r\n", in.pick(100));
      break;
    case 1:
      return "MovesComplete\r\n";
    case 2:
      return "CS\r\n";
    case 3:
      std::snprintf(buf, sizeof buf, "CHM%u%uH%u%uP%u%uR00T%u%u\r\n", in.pick(2), in.pick(2),
                    in.pick(2), in.pick(2), in.pick(2), in.pick(2), in.pick(2), in.pick(2));
      break;
    case 4:
      std::snprintf(buf, sizeof buf, "PGX%.3fY%.3fZ%.3f\r\n", in.number(), in.number(),
                    in.number());
      break;
    case 5:
      std::snprintf(buf, sizeof buf, "%sX%.3fY%.3fZ%.3fU0V0W1\r\n", in.pick(2) ? "MR" : "MM",
                    in.number(), in.number(), in.number());
      break;
    case 6:
      std::snprintf(buf, sizeof buf, "PQA%.1fB%.1f\r\n", in.number(), in.number());
      break;
    case 7: {
      static const char* const codes[] = {"1005", "6023", "6141", "42", "", "x"};
      std::snprintf(buf, sizeof buf, "EF%s Fault %u\r\n", codes[in.pick(6)], in.pick(4));
      break;
    }
    case 8:
      return "ZZZZ\r\n";
    case 9:
      return "ZCZZ\r\n";
    case 10:
      return "ZAZZ\r\n";
    case 11:
      return "TSD\r\n";
    case 12:
      std::snprintf(buf, sizeof buf, "TDN%uD%.2fX%.1fY%.1fZ%.1fA%.1fB%.1fPt%u\r\n", in.pick(8),
                    in.number(), in.number(), in.number(), in.number(), in.number(), in.number(),
                    in.pick(8));
      break;
    case 13:
      return "TE\r\n";
    case 14:
      std::snprintf(buf, sizeof buf, "ListWPSystems:WP%u\r\n", in.pick(10));
      break;
    case 15:
      std::snprintf(buf, sizeof buf, "WP%u\r\n", in.pick(10));
      break;
    case 16:
      return "TE\r\n";
    case 17:
      std::snprintf(buf, sizeof buf, "ReadWPSystem WP%u 1 0 0 0 1 0 0 0 1 %.2f %.2f %.2f\r\n",
                    in.pick(10), in.number(), in.number(), in.number());
      break;
    case 18:
      std::snprintf(buf, sizeof buf, "Panelcode=F%u\r\n", in.pick(6));
      break;
    case 19:
      return "MovesCirDone\r\n";
    case 20:
      return "ACProbe1\r\n";
    case 21:
      return "ChangeProbeDone\r\n";
    case 22:
      return "RevNrDROVA(1.3)\r\n";
    default:
      return "EC\r\n";
  }
  return buf;
}

void custom_command(FuzzInput& in) {
  static const int commands[] = {150, 151, 152, 153, 155, 149, 156, -1};
  int command = commands[in.pick(8)];
  std::vector<int32_t> ints(in.pick(40));
  for (int32_t& v : ints) v = static_cast<int32_t>(in.byte()) - (in.pick(8) == 0 ? 200 : 0);
  int count = static_cast<int>(ints.size());
  if (in.pick(8) == 0) count = static_cast<int>(in.byte()) - 128;  // a count that lies
  if (count > static_cast<int>(ints.size())) count = static_cast<int>(ints.size());
  int32_t* out_ints = nullptr;
  double* out_doubles = nullptr;
  int out_int_count = 0, out_double_count = 0;
  driver_execute_custom_command(command, ints.empty() ? nullptr : ints.data(), count, nullptr, 0,
                                &out_ints, out_int_count, &out_doubles, out_double_count);
  delete[] out_ints;
  delete[] out_doubles;
}

// One step. Returns the budget the step adds for the bounded lists.
size_t step(FuzzInput& in) {
  FakePlatform& platform = fake_platform();
  double p[3], v[3];
  unsigned op = in.pick(36);
  switch (op) {
    case 0:
    case 1:
    case 2:
    case 3: {
      std::string text = in.bytes(255);
      feed_controller(text);
      return 16 * text.size() + 16;
    }
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: {
      std::string text = canned_reply(in);
      // Delivered in one piece or cut at a chosen byte.
      size_t cut = in.pick(static_cast<unsigned>(text.size()) + 1);
      feed_controller(text.substr(0, cut));
      feed_controller(text.substr(cut));
      return 16 * text.size() + 64;
    }
    case 10:
      HandleCommNotification(0xFFFFFFFFu, static_cast<long>(drv().link.comm_socket));
      return 0;
    case 11: {
      unsigned how = in.pick(6);
      if (how < 3)
        platform.accept_next(static_cast<int>(in.pick(40)));
      else if (how < 5)
        platform.fail_next(10035);
      else
        platform.fail_next(10054);
      return 0;
    }
    case 12: {
      if (platform.timers.empty()) return 0;
      auto it = platform.timers.begin();
      std::advance(it, in.pick(static_cast<unsigned>(platform.timers.size())));
      platform.advance(static_cast<int32_t>(it->second.ms));
      platform.fire(it->first);
      return 256;
    }
    case 13:
      platform.advance(static_cast<int32_t>(in.byte()) * 100);
      return 0;
    case 14:
    case 15:
      for (double& d : p) d = in.number();
      driver_move_absolute(new_request(0), p, tip_from(in), in.number());
      return 4096;
    case 16:
      for (double& d : p) d = in.number();
      driver_move_relative(new_request(0), p, tip_from(in), in.number());
      return 4096;
    case 17: {
      for (double& d : p) d = in.number();
      for (double& d : v) d = in.number();
      driver_circular_move(new_request(0), p, v, in.pick(2), tip_from(in), in.number());
      return 4096;
    }
    case 18:
    case 19: {
      for (double& d : p) d = in.number();
      for (double& d : v) d = in.number();
      double speed = in.number(), touch = in.number(), prehit = in.number();
      driver_measure_point(new_request(0), p, v, tip_from(in), speed, touch, prehit, in.number(),
                           in.number());
      return 4096;
    }
    case 20:
      driver_go_manual(new_request(0));
      return 1024;
    case 21:
      driver_manual_hit(new_request(in.pick(2) ? 1 : 6), nullptr, nullptr, tip_from(in));
      return 1024;
    case 22:
      driver_begin_manual_scan(new_request(0, true), nullptr, nullptr, tip_from(in));
      return 1024;
    case 23:
      driver_end_manual_scan();
      return 256;
    case 24:
      driver_begin_dcc_scan(new_request(0), tip_from(in));
      return 256;
    case 25:
      driver_stop_probe();
      return 1024;
    case 26:
      driver_read_position(new_request(2), tip_from(in));
      return 1024;
    case 27:
      driver_move_rotab(new_request(0), in.number(), in.pick(3), tip_from(in), in.number());
      return 1024;
    case 28: {
      FakeTip* tip = &tips[in.pick(3)];
      tip->a = in.number();
      tip->b = in.number();
      driver_move_ph9(new_request(0), tip);
      return 1024;
    }
    case 29:
      driver_read_ph9(new_request(0));
      return 1024;
    case 30: {
      for (double& d : p) d = in.number();
      driver_change_tool(new_request(0), &p[0], &p[1], &p[2], in.pick(4), 0.0, 0.0, tip_from(in),
                         0.0);
      return 4096;
    }
    case 31: {
      std::string name = in.bytes(40);
      std::wstring wide(name.begin(), name.end());
      driver_notify_tool(new_request(0), wide.c_str());
      return 1024 + 16 * name.size();
    }
    case 32:
      custom_command(in);
      return 1024;
    case 33: {
      double readout[3] = {in.number(), in.number(), in.number()};
      double angles[2] = {in.number(), in.number()};
      driver_send_readouts(readout, in.number(), angles);
      return 256;
    }
    case 34: {
      // A calibration waits in message boxes for the tip list; the user
      // answers OK while controller text arrives, then Cancel.
      std::string text = in.bytes(255);
      fake_host().box_script.push_back({1, [text] { feed_controller(text); }});
      fake_host().box_script.push_back({2, nullptr});
      driver_calibrate_probe();
      fake_host().box_script.clear();
      return 4096 + 16 * text.size();
    }
    default:
      if (in.pick(2))
        driver_close();
      else
        driver_in_manual();
      return 256;
  }
}

void check_bounds(size_t budget) {
  FUZZ_CHECK(drv().link.strlist.size() <= budget, "strlist %zu > %zu", drv().link.strlist.size(),
             budget);
  FUZZ_CHECK(drv().link.error_strlist.size() <= budget, "error_strlist %zu",
             drv().link.error_strlist.size());
  FUZZ_CHECK(
      drv().requests.call_back_list.size() == static_cast<size_t>(drv().requests.call_back_count),
      "call_back_count %d, list %zu", drv().requests.call_back_count,
      drv().requests.call_back_list.size());
  FUZZ_CHECK(drv().requests.call_back_list.size() <= budget, "pending %zu > %zu",
             drv().requests.call_back_list.size(), budget);
  FUZZ_CHECK(drv().requests.move_tags.size() <= budget, "move tags %zu > %zu",
             drv().requests.move_tags.size(), budget);
  FUZZ_CHECK(drv().probe.tip_data_list.size() <= budget, "tips %zu > %zu",
             drv().probe.tip_data_list.size(), budget);
  FUZZ_CHECK(drv().wps.wp_system_names.size() <= budget, "wp names %zu > %zu",
             drv().wps.wp_system_names.size(), budget);
  FUZZ_CHECK(drv().link.rx_pending_text.size() <= budget, "rx pending %zu",
             drv().link.rx_pending_text.size());
  FUZZ_CHECK(drv().link.tx_pending_text.size() <= budget, "tx pending %zu > %zu",
             drv().link.tx_pending_text.size(), budget);
  FUZZ_CHECK(drv().link.rx_line_len >= 0 && drv().link.rx_line_len < kRxLineBufSize,
             "rx_line_len %d", drv().link.rx_line_len);
}

// What the controller received: checked as it grows (bytes before `from`
// were checked by an earlier step).
void check_written(size_t& from) {
  const std::string& w = fake_platform().written;
  for (size_t i = from; i < w.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(w[i]);
    FUZZ_CHECK(
        (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n', "byte 0x%02x at %zu in \"%s\"", c, i,
        w.substr(w.rfind('\n', i) == std::string::npos ? 0 : w.rfind('\n', i) + 1, 60).c_str());
    if (c == '\n') FUZZ_CHECK(i > 0 && w[i - 1] == '\r', "LF without CR at %zu", i);
    if (c == '\r' && i + 1 < w.size()) FUZZ_CHECK(w[i + 1] == '\n', "CR without LF at %zu", i);
  }
  from = w.empty() ? 0 : w.size() - 1;  // a CR at the end is checked with what follows
  if (drv().link.tx_pending_text.empty() && !w.empty())
    FUZZ_CHECK(w.size() >= 2 && w.compare(w.size() - 2, 2, "\r\n") == 0,
               "the bytes sent end inside a line (%zu bytes, nothing pending)", w.size());
}

void check_requests() {
  for (size_t i = 0; i < live.size();) {
    FakeRequest* r = live[i].request;
    FUZZ_CHECK(live[i].streaming || r->completed_count() <= 1, "request %p completed %d times",
               static_cast<void*>(r), r->completed_count());
    if (driver_holds(r)) {
      ++i;
      continue;
    }
    delete r;  // the driver let it go: the host frees it
    live[i] = live.back();
    live.pop_back();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fresh_driver_state();
  FuzzInput in(data, size);
  size_t budget = 64;
  // Half of the inputs start from driver_initialize (open delay, time-out
  // timer, start-up dialogue); the others from a driver already connected.
  if (in.pick(2)) {
    driver_initialize();
    budget += 4096;
  }
  size_t checked = 0;
  turns = Turns{};
  while (!in.empty()) {
    budget += step(in);
    check_bounds(budget);
    check_requests();
    check_written(checked);
    check_turns();
  }
  // Nothing of this run may reach the next one.
  end_of_run();
  for (Tracked& t : live) delete t.request;
  live.clear();
  turns = Turns{};
  return 0;
}
