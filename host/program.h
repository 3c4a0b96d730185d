// The part program language of the reference host: UTF-8 text, one request
// per line, '#' starts a comment, words separated by blanks. A line that
// starts with '&' is sent without waiting for its completion; "sync" waits
// for all outstanding ones. check_program checks the whole program before
// anything runs (words, numbers and their ranges, names, the order of
// "init" and motion) and lists every problem with its line, so a typo never
// stops a program half-way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace host {

struct ProgramLine {
  int number = 0;        // line number in the file
  bool no_wait = false;  // '&' prefix
  std::string verb;
  std::vector<std::string> args;             // positional words
  std::map<std::string, std::string> named;  // keyword options ("speed" -> "20")
  std::vector<std::string> flags;            // bare option words ("large")
};

// How the driver turns a tip's angles (a, b) into the controller's head
// angles (A, B): a negated with flip_a, b with flip_b, then the two swapped
// with exchange (the settings ExchangeABAxes, FlipAAxis, FlipBAxis).
struct HeadConvention {
  bool exchange = true, flip_a = true, flip_b = true;
};

// A checked program: its text and where each request starts. A request is
// parsed again when it runs (line()), so a program costs little more memory
// than its text, whatever its size.
class Program {
 public:
  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  // The i-th request (blank and comment lines are not requests).
  ProgramLine line(size_t i) const;
  // Leaves out every request with this verb (a stand-in driver in a
  // benchmark has nothing to start, say).
  void leave_out(const std::string& verb);

 private:
  friend std::vector<std::string> check_program(std::string text, Program& program,
                                                const HeadConvention& head);
  struct Entry {
    uint32_t offset;  // of the line's first byte in text_
    int32_t number;   // line number in the file
  };
  std::string text_;
  std::vector<Entry> lines_;
};

// The largest program text the host reads: offsets fit in 32 bits and, on
// a 32-bit system, the text and the check's tables fit beside the driver.
constexpr size_t kMaxProgramBytes = sizeof(void*) < 8 ? size_t{512} << 20 : size_t{2047} << 20;

// Every problem of the program, each "line N: ..." in line order; empty when
// the program may run (program then holds its text and lines). A text
// larger than kMaxProgramBytes is refused whole. A tip's angles are checked
// in the controller's convention that head gives them: A (the tilt) is
// never negative, B lies within -180 to 180.
std::vector<std::string> check_program(std::string text, Program& program,
                                       const HeadConvention& head = {});

// Reads a program file whole. False with one sentence when the path is a
// folder, cannot be read, is larger than kMaxProgramBytes, or its text is
// not UTF-8.
bool read_program_file(const std::string& path, std::string& text, std::string& error);

// "N bytes" with thousands separated by commas, as the refusals say it.
std::string byte_count_text(uint64_t bytes);

// The offset of the first byte that breaks UTF-8 (overlong forms, surrogates
// and code points above U+10FFFF included), or text.size() when it is valid.
size_t utf8_error_offset(const std::string& text);

// The verbs (host/verbs.h) and, for each, how many positional words it takes
// and which keyword options it accepts.
struct VerbSpec {
  const char* verb;
  int min_args;
  int max_args;
  std::vector<std::string> keywords;  // each takes one value (offset 3, angles 2)
  std::vector<std::string> bare;      // flags without a value
};
const std::vector<VerbSpec>& verb_specs();

// A number word checked by check_program.
double number_arg(const std::string& word);

// The approach defaults are physical lengths and speeds in millimetres (and
// millimetres per second); a program in inches gets the same physical
// values in inches. A search distance of 0 lets the driver search three
// times the pre-hit distance.
constexpr double kDefaultMoveSpeedMm = 100.0;
constexpr double kDefaultArcSpeedMm = 50.0;
constexpr double kDefaultTouchSpeedMm = 5.0;
constexpr double kDefaultPrehitMm = 2.0;
constexpr double kDefaultRetractMm = 2.0;
constexpr double kDefaultSearchMm = 0.0;
// units_per_inch: 25.4 for a millimetre program, 1.0 for inch.
inline double in_program_units(double mm, double units_per_inch) {
  return mm * units_per_inch / 25.4;
}

// The largest coordinate, distance or speed a program may give (in its
// unit): far beyond any machine, small enough to keep controller lines short.
constexpr double kMaxMagnitude = 1e6;
// How far (program units) an arc's end may lie nearer to or farther from
// its centre than its start.
constexpr double kArcRadiusTolerance = 0.001;

}  // namespace host
