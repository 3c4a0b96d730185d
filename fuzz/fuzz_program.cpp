// Fuzz target: the reference host's part program check (host/program.h).
// The input is a program's text. Checked:
//  - every problem of a refused program names a line of the text ("line
//    N: ..." with N from 1 to the number of lines), in line order;
//  - an accepted program, printed back as text (one request a line: '&',
//    the verb, the positional words, each keyword with its values, the bare
//    flags), parses again to the same requests in the same order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/program.h"

namespace {

std::string print(const host::Program& program) {
  std::string text;
  for (size_t i = 0; i < program.size(); ++i) {
    const host::ProgramLine line = program.line(i);
    if (line.no_wait) text += '&';
    text += line.verb;
    for (const std::string& a : line.args) text += ' ' + a;
    for (const auto& kv : line.named) text += ' ' + kv.first + ' ' + kv.second;
    for (const std::string& f : line.flags) text += ' ' + f;
    text += '\n';
  }
  return text;
}

bool same(const host::ProgramLine& a, const host::ProgramLine& b) {
  return a.no_wait == b.no_wait && a.verb == b.verb && a.args == b.args && a.named == b.named &&
         a.flags == b.flags;
}

size_t lines_in(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n + (text.empty() || text.back() == '\n' ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  host::Program program;
  const std::vector<std::string> problems = host::check_program(text, program);
  if (!problems.empty()) {
    long last = 0;
    const size_t lines = lines_in(text);  // once: a program may have thousands of problems
    for (const std::string& problem : problems) {
      const long n =
          problem.compare(0, 5, "line ") == 0 ? std::strtol(problem.c_str() + 5, nullptr, 10) : 0;
      FUZZ_CHECK(n >= 1 && static_cast<size_t>(n) <= lines, "problem \"%s\" (%zu lines)",
                 problem.c_str(), lines);
      FUZZ_CHECK(n >= last, "problem \"%s\" after one of line %ld", problem.c_str(), last);
      last = n;
    }
    return 0;
  }
  const std::string printed = print(program);
  host::Program again;
  const std::vector<std::string> again_problems = host::check_program(printed, again);
  FUZZ_CHECK(again_problems.empty(), "printed program refused: %s\n%s", again_problems[0].c_str(),
             printed.c_str());
  FUZZ_CHECK(again.size() == program.size(), "%zu requests became %zu", program.size(),
             again.size());
  for (size_t i = 0; i < program.size(); ++i)
    FUZZ_CHECK(same(program.line(i), again.line(i)), "request %zu differs after printing:\n%s", i,
               printed.c_str());
  return 0;
}
