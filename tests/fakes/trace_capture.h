// Test support: captures what the driver writes to the host's trace terminal
// by opening the terminal's debug file in the test's working folder and
// reading it back. The debug manager stays disabled, so the file starts with
// the time header and the manager's error line; lines() returns what follows.
//
// Header-only so that the test programs of several folders can use it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/terminal.h"
#include "veltra/host.h"

class TraceCapture {
 public:
  TraceCapture() {
    debug.SetDebugManagerEnabled(false);
    debug.CloseLog();
    debug.SetLogFolder(L"");
    debug.OpenLog(kFileName, nullptr, nullptr);
  }
  ~TraceCapture() { debug.CloseLog(); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Every trace line written since the capture began (closes the file).
  std::vector<std::string> lines() {
    debug.CloseLog();
    std::ifstream in("trace_capture.log", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::vector<std::string> all;
    std::string line;
    std::istringstream split(content.str());
    while (std::getline(split, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      all.push_back(line);
    }
    // Skip the opening: time header, "Debug manager error: ..." and the
    // empty line the manager's error text ends with.
    std::size_t first = 0;
    while (first < all.size() && all[first].compare(0, 20, "Debug manager error:") != 0) ++first;
    first = first + 2 <= all.size() ? first + 2 : all.size();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  }

 private:
  static constexpr const wchar_t* kFileName = L"trace_capture.log";
};

// Lines of `lines` that begin with `prefix`.
inline std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                               const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) found.push_back(l);
  return found;
}
