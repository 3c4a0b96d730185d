// Fuzz target: the simulator's command parser and machine model
// (sim/model.h), without sockets. The input is a program of steps: raw
// command lines, well-formed command lines with chosen numbers, operator
// lines and steps of simulated time. Checked:
//  - every line the model sends is at most 511 characters (the driver's
//    line buffer) and never holds CR or LF;
//  - a query the protocol always answers (PG, PQ, AC, CH) gets an answer
//    with its own key, or an error line, once its time has come (unless a
//    stop dropped the answers still to come);
//  - the reported position stays finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "sim/model.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  unsigned pick(unsigned n) { return n == 0 ? 0 : byte() % n; }
  double number() {
    const uint8_t sel = byte();
    if (sel < 230) return (static_cast<int>(sel) - 115) * 2.5;
    return static_cast<int8_t>(byte()) * 100.0 + byte() * 0.01;
  }
  std::string text(size_t max_len) {
    size_t n = byte() % (max_len + 1);
    std::string out;
    while (n-- > 0 && !empty()) {
      const char c = static_cast<char>(byte());
      if (c != '\r' && c != '\n') out += c;  // the framing cuts lines there
    }
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

std::string command_line(Input& in) {
  char buf[200];
  switch (in.pick(20)) {
    case 0:
      std::snprintf(buf, sizeof buf, "MZX%fY%fZ%fP5T6%02u", in.number(), in.number(), in.number(),
                    in.pick(100));
      return buf;
    case 1:
      std::snprintf(buf, sizeof buf, "MS%f", in.number());
      return buf;
    case 2:
      std::snprintf(buf, sizeof buf, "MMX%fY%fZ%f", in.number(), in.number(), in.number());
      return buf;
    case 3:
      std::snprintf(buf, sizeof buf, "PositionOnSphere(C %f %f %f P %f %f %f R %u)", in.number(),
                    in.number(), in.number(), in.number(), in.number(), in.number(), in.pick(2));
      return buf;
    case 4:
      std::snprintf(buf, sizeof buf, "PPA%fB%f", in.number(), in.number());
      return buf;
    case 5:
      std::snprintf(buf, sizeof buf, "SS%f", in.number());
      return buf;
    case 6:
      std::snprintf(buf, sizeof buf, "PS%f", in.number());
      return buf;
    case 7:
      std::snprintf(buf, sizeof buf, "MPX%fY%fZ%f", in.number(), in.number(), in.number());
      return buf;
    case 8:
      return in.pick(2) ? "SYMovesComplete" : "SYMovesCirDone";
    case 9:
      return "LC" + in.text(12);
    case 10:
      std::snprintf(buf, sizeof buf, "AON%u", in.pick(12));
      return buf;
    case 11:
      return "SaveWPSystem(W" + std::to_string(in.pick(5)) + " 1 0 0 0 1 0 0 0 1 5 6 7)";
    case 12:
      return "ReadWPSystem(W" + std::to_string(in.pick(5)) + ")";
    case 13: {
      static const char* const words[] = {"BI",           "EI",
                                          "ZA",           "ZC",
                                          "EC",           "HC",
                                          "GX",           "CC",
                                          "TU",           "CF",
                                          "LN",           "LF",
                                          "VI0",          "RMP1",
                                          "PK1",          "SCMETRIC",
                                          "CTP3",         "ListWPSystems()",
                                          "RevNrDROVA()", "MissingBoreMode(1)"};
      return words[in.pick(sizeof words / sizeof words[0])];
    }
    default:
      return in.text(80);
  }
}

// (The model echoes an unknown command into its error line byte for byte,
// control bytes included: kept, since the driver must cope with any byte.)
void check_line(const std::string& line) {
  FUZZ_CHECK(line.size() <= 511, "a line of %zu characters", line.size());
  for (unsigned char c : line)
    FUZZ_CHECK(c != '\r' && c != '\n', "a line break inside \"%s\"", line.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  sim::Options options;
  options.machine_homed = in.pick(4) != 0;
  options.rotary_table = in.pick(2) != 0;
  sim::Controller ctl(options, sim::Part::builtin());
  double now = 0;
  std::vector<std::string> awaited;  // keys of queries not yet answered
  auto collect = [&](double until) {
    for (const std::string& line : ctl.due(until)) {
      check_line(line);
      for (size_t i = 0; i < awaited.size(); ++i) {
        if (line.compare(0, awaited[i].size(), awaited[i]) == 0 || line.compare(0, 2, "EF") == 0) {
          awaited.erase(awaited.begin() + static_cast<long>(i));
          break;
        }
      }
    }
  };
  while (!in.empty()) {
    switch (in.pick(8)) {
      case 0: {
        static const char* const queries[] = {"PG", "PQ", "AC", "CH"};
        const std::string q = queries[in.pick(4)];
        ctl.command(q, now);
        awaited.push_back(q);
        break;
      }
      case 1: {
        static const char* const ops[] = {"hit",      "jog 10 20 30",      "panel F1", "pause",
                                          "continue", "error 6141 Axis X", "where",    "unhome"};
        const char* op = ops[in.pick(8)];
        ctl.operator_command(op, now);
        if (op[0] == 'j') awaited.clear();  // a jog stops the machine too
        break;
      }
      case 2:
        now += in.byte() * 0.05;
        break;
      default: {
        const std::string line = command_line(in);
        ctl.command(line, now);
        // A stop drops the answers still to come (motion and what waits
        // for its end), as the controller does.
        if (line.compare(0, 2, "ZA") == 0) awaited.clear();
        break;
      }
    }
    collect(now);
    const sim::Vec p = ctl.position(now);
    FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z), "position %f %f %f",
               p.x, p.y, p.z);
  }
  // Let every scheduled line come due; each query must have been answered.
  for (int i = 0; i < 10000 && ctl.next_due() >= 0; ++i) {
    now = std::max(now, ctl.next_due());
    collect(now);
  }
  FUZZ_CHECK(awaited.empty(), "%zu queries never answered, first %s", awaited.size(),
             awaited.empty() ? "" : awaited[0].c_str());
  return 0;
}
