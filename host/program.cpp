// Parser and checker of the part program language (see program.h and the
// README for the verbs). The check runs in two passes: the words of every
// line (verbs, keywords, numbers and their ranges), then the meaning of the
// lines in order (names defined before use and only once, "init" before the
// first request that talks to the controller).
#include "host/program.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "host/near_miss.h"
#include "host/verbs.h"

namespace host {

const std::vector<VerbSpec>& verb_specs() {
#define DROVA_HOST_VERB_SPEC(name, min_args, max_args, keywords, bare) \
  {#name, min_args, max_args, DROVA_HOST_VERB_WORDS keywords, DROVA_HOST_VERB_WORDS bare},
  static const std::vector<VerbSpec> specs = {DROVA_HOST_VERBS(DROVA_HOST_VERB_SPEC)};
#undef DROVA_HOST_VERB_SPEC
  return specs;
}

double number_arg(const std::string& word) { return std::strtod(word.c_str(), nullptr); }

size_t utf8_error_offset(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07u;
    } else {
      return i;
    }
    if (i + len > n) return i;
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return n;
}

std::string byte_count_text(uint64_t bytes) {
  std::string digits = std::to_string(bytes), text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text + " bytes";
}

namespace {

std::string too_large(uint64_t bytes) {
  return byte_count_text(bytes) + ", more than the " + byte_count_text(kMaxProgramBytes) +
         " a program may have";
}

}  // namespace

bool read_program_file(const std::string& path, std::string& text, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = "cannot read the program " + path + " (no such file).";
    return false;
  }
  if (!(st.st_mode & S_IFREG)) {
    error = "the program " + path + " is not a file.";
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kMaxProgramBytes) {
    error = "the program " + path + " is too large (" + too_large(size) + ").";
    return false;
  }
  // Read straight into the text, whose size the file gives: one copy of
  // the program in memory.
  std::ifstream in(path, std::ios::binary);
  text.assign(static_cast<size_t>(size), '\0');
  if (in && size > 0) in.read(&text[0], static_cast<std::streamsize>(size));
  if (!in || in.bad() || static_cast<uint64_t>(in.gcount()) != size) {
    text.clear();
    error = "cannot read the program " + path + ".";
    return false;
  }
  // Editors on Windows start UTF-8 text with a byte-order mark.
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  if (text.compare(0, 3, kByteOrderMark) == 0) text.erase(0, 3);
  size_t bad = utf8_error_offset(text);
  if (bad != text.size()) {
    int line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < bad; ++i)
      if (text[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[bad]));
    error = "the program " + path + " is not UTF-8 text (line " + std::to_string(line) + ", byte " +
            std::to_string(bad - line_start + 1) + " of the line: " + byte + ").";
    return false;
  }
  return true;
}

namespace {

// How a number is checked, by its use.
enum class Rule {
  kCoordinate,   // finite, |v| <= kMaxMagnitude
  kPositive,     // speeds, diameters: > 0
  kNonNegative,  // distances: >= 0
  kAngle,        // head angles in degrees: |v| <= 360
  kTipNumber,    // an integer 0 .. 2147483647
  kCommand,      // custom command number: an integer 0 .. 2147483647
  kDirection,    // rotary table direction: -1, 0 or 1
  kMilliseconds  // wait: 0 .. one day
};

constexpr double kMaxWaitMs = 86400000.0;
constexpr double kMaxInteger = 2147483647.0;

bool parse_number(const std::string& w, double& v) {
  if (w.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(w.c_str(), &end);
  return end && *end == '\0' && end != w.c_str();
}

// "" when word fits the rule, else the problem (without the line).
std::string check_number(const std::string& what, const std::string& word, Rule rule) {
  double v = 0;
  if (!parse_number(word, v)) return what + " takes a number, not '" + word + "'";
  if (!std::isfinite(v)) return what + " must be a finite number, not '" + word + "'";
  auto integer = [&](double lo, double hi, const char* name) -> std::string {
    if (v != std::floor(v) || v < lo || v > hi)
      return what + " must be " + name + ", not '" + word + "'";
    return "";
  };
  switch (rule) {
    case Rule::kCoordinate:
      if (std::fabs(v) > kMaxMagnitude)
        return what + " must lie within -1000000 to 1000000, not '" + word + "'";
      return "";
    case Rule::kPositive:
      if (!(v > 0)) return what + " must be positive, not '" + word + "'";
      if (v > kMaxMagnitude) return what + " must be at most 1000000, not '" + word + "'";
      return "";
    case Rule::kNonNegative:
      if (v < 0) return what + " must not be negative, not '" + word + "'";
      if (v > kMaxMagnitude) return what + " must be at most 1000000, not '" + word + "'";
      return "";
    case Rule::kAngle:
      if (std::fabs(v) > 360)
        return what + " must lie within -360 to 360 degrees, not '" + word + "'";
      return "";
    case Rule::kTipNumber:
      return integer(0, kMaxInteger, "a whole number from 0 to 2147483647");
    case Rule::kCommand:
      return integer(0, kMaxInteger, "a whole number from 0 to 2147483647");
    case Rule::kDirection:
      return integer(-1, 1, "-1, 0 or 1");
    case Rule::kMilliseconds:
      return integer(0, kMaxWaitMs, "whole milliseconds from 0 to 86400000");
  }
  return "";
}

// How many values a keyword takes.
int keyword_values(const std::string& verb, const std::string& key) {
  if (verb == "tip" && key == "offset") return 3;
  if (verb == "tip" && key == "angles") return 2;
  if (verb == "feature" && (key == "position" || key == "direction")) return 3;
  return 1;
}

bool keyword_is_name(const std::string& key) {
  return key == "tip" || key == "tips" || key == "name";
}

Rule keyword_rule(const std::string& verb, const std::string& key) {
  if (verb == "feature") {
    if (key == "diameter" || key == "radius") return Rule::kPositive;
    if (key == "direction-tol") return Rule::kAngle;
    if (key.size() > 4 && key.compare(key.size() - 4, 4, "-tol") == 0) return Rule::kNonNegative;
    return Rule::kCoordinate;
  }
  if (key == "speed" || key == "touch" || key == "diameter") return Rule::kPositive;
  if (key == "prehit" || key == "retract" || key == "check") return Rule::kNonNegative;
  if (key == "number") return Rule::kTipNumber;
  if (key == "direction") return Rule::kDirection;
  if (key == "angles") return Rule::kAngle;
  return Rule::kCoordinate;
}

// The rule of positional word i of a verb whose positional words are
// numbers; false for verbs whose words are names.
bool positional_rule(const std::string& verb, size_t i, Rule& rule) {
  if (verb == "align" || verb == "move" || verb == "moverel" || verb == "arc" ||
      verb == "measure" || verb == "rotab") {
    rule = Rule::kCoordinate;
    return true;
  }
  if (verb == "wait") {
    rule = Rule::kMilliseconds;
    return true;
  }
  if (verb == "custom" && i == 0) {
    rule = Rule::kCommand;
    return true;
  }
  return false;
}

// Verbs that talk to the controller and so need "init" before them.
bool needs_init(const std::string& verb) {
  static const std::set<std::string> verbs = {
      "move",  "moverel",    "arc",       "measure",   "head",    "readhead",
      "read",  "manual",     "manualhit", "scan",      "dccscan", "stop",
      "rotab", "changetool", "notify",    "calibrate", "custom"};
  return verbs.count(verb) > 0;
}

const char* const kFeatureKinds[] = {"plane", "circle", "sphere", "line"};

std::string at(int number) { return "line " + std::to_string(number) + ": "; }

// A feature's nominals fit its kind and each comes with its tolerance (and
// a tolerance with its nominal): a nominal that is never judged, or a
// tolerance of nothing, is a mistake in the program.
void check_feature_nominals(int number, const ProgramLine& line, std::vector<std::string>& values) {
  const std::string& kind = line.args[1];
  auto has = [&](const char* key) { return line.named.count(key) > 0; };
  auto problem = [&](const std::string& text) { values.push_back(at(number) + text); };
  const bool sized = kind == "circle" || kind == "sphere";
  if (has("diameter") && has("radius")) problem("give a diameter or a radius, not both.");
  for (const char* size : {"diameter", "radius"})
    if (has(size) && !sized) problem(std::string("a ") + kind + " has no " + size + ".");
  if (has("direction") && kind == "sphere") problem("a sphere has no direction.");
  if (has("direction")) {
    std::istringstream in(line.named.at("direction"));
    double i = 0, j = 0, k = 0;
    in >> i >> j >> k;
    if (!(std::sqrt(i * i + j * j + k * k) > 1e-9)) problem("the direction must not be zero.");
  }
  if (has("direction-tol") && std::fabs(number_arg(line.named.at("direction-tol"))) > 90)
    problem("'direction-tol' is an angle from 0 to 90 degrees.");
  struct Pair {
    bool nominal;
    const char* nominal_words;
    const char* tolerance;
  };
  const Pair pairs[] = {{has("position"), "'position'", "position-tol"},
                        {has("diameter") || has("radius"), "'diameter' or 'radius'", "size-tol"},
                        {has("direction"), "'direction'", "direction-tol"}};
  for (const Pair& p : pairs) {
    if (p.nominal && !has(p.tolerance))
      problem(std::string(p.nominal_words) + " needs '" + p.tolerance + " T'.");
    if (!p.nominal && has(p.tolerance))
      problem(std::string("'") + p.tolerance + "' needs " + p.nominal_words + ".");
  }
}

// The blanks between words (a tab or a carriage return is one too).
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string angle_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v == 0 ? 0.0 : v);
  return text;
}

// The convention in words: which of the tip's angles the controller's A and
// B are, and the settings that make it so.
std::string convention_text(const HeadConvention& head) {
  auto term = [](bool flip, const char* which) {
    return std::string(flip ? "minus " : "") + "the " + which + " angle";
  };
  const std::string first = term(head.flip_a, "first"), second = term(head.flip_b, "second");
  auto on = [](bool b) { return b ? "on" : "off"; };
  return std::string("the controller's A is ") + (head.exchange ? second : first) + " and its B " +
         (head.exchange ? first : second) + " (ExchangeABAxes " + on(head.exchange) +
         ", FlipAAxis " + on(head.flip_a) + ", FlipBAxis " + on(head.flip_b) + ")";
}

// A tip's angles in the controller's convention: its A (the tilt) is never
// negative and its B turns from -180 to 180. A B beyond that is named with
// the tip's angles that reach it within the range.
void check_tip_angles(int number, const ProgramLine& line, const HeadConvention& head,
                      std::vector<std::string>& values) {
  auto it = line.named.find("angles");
  if (it == line.named.end()) return;
  std::istringstream in(it->second);
  std::string a_word, b_word;
  in >> a_word >> b_word;
  if (!check_number("", a_word, Rule::kAngle).empty() ||
      !check_number("", b_word, Rule::kAngle).empty())
    return;  // already listed for its range
  double host[2] = {number_arg(a_word), number_arg(b_word)};
  const double sign[2] = {head.flip_a ? -1.0 : 1.0, head.flip_b ? -1.0 : 1.0};
  const int a_from = head.exchange ? 1 : 0, b_from = 1 - a_from;  // host index of A and B
  const double A = sign[a_from] * host[a_from], B = sign[b_from] * host[b_from];
  const std::string turns = "'angles " + it->second + "' turns the head to A" + angle_text(A) +
                            " B" + angle_text(B) + ", ";
  if (A < 0)
    values.push_back(at(number) + turns +
                     "but the head's A is never negative: " + convention_text(head) + ".");
  if (std::fabs(B) > 180) {
    host[b_from] = sign[b_from] * (B > 0 ? B - 360 : B + 360);
    values.push_back(
        at(number) + turns + "but the head's B lies within -180 to 180: " + convention_text(head) +
        ", so write 'angles " + angle_text(host[0]) + " " + angle_text(host[1]) + "'.");
  }
}

// Splits one line into its words and checks them: false with the problem
// when the words do not make a request; a request with numbers out of range
// adds those problems to values (its names are still checked).
bool parse_line(int number, std::string_view raw, ProgramLine& line, bool& empty,
                std::string& error, std::vector<std::string>& values, const HeadConvention& head) {
  auto hash = raw.find('#');
  if (hash != std::string_view::npos) raw = raw.substr(0, hash);
  std::vector<std::string> w;
  for (size_t i = 0; i < raw.size();) {
    while (i < raw.size() && blank(raw[i])) ++i;
    size_t start = i;
    while (i < raw.size() && !blank(raw[i])) ++i;
    if (i > start) w.emplace_back(raw.substr(start, i - start));
  }
  empty = w.empty();
  if (empty) return true;
  line.number = number;
  if (w[0][0] == '&') {
    line.no_wait = true;
    w[0].erase(0, 1);
    if (w[0].empty()) w.erase(w.begin());
    if (w.empty()) {
      error = at(number) + "'&' without a request.";
      return false;
    }
  }
  line.verb = w[0];
  static const std::map<std::string, const VerbSpec*, std::less<>> specs = [] {
    std::map<std::string, const VerbSpec*, std::less<>> m;
    for (const auto& s : verb_specs()) m[s.verb] = &s;
    return m;
  }();
  auto found = specs.find(line.verb);
  const VerbSpec* spec = found == specs.end() ? nullptr : found->second;
  if (!spec) {
    static const std::vector<std::string> verbs = [] {
      std::vector<std::string> v;
      for (const auto& s : verb_specs()) v.push_back(s.verb);
      return v;
    }();
    std::string best = near_miss(line.verb, verbs);
    error = at(number) + "unknown request '" + line.verb + "'" +
            (best.empty() ? "" : " (did you mean " + best + "?)") + ".";
    return false;
  }
  // custom N TEXT: the rest of the line is the text, blanks included.
  if (line.verb == "custom") {
    if (w.size() < 2) {
      error = at(number) + "custom needs a command number.";
      return false;
    }
    std::string p = check_number("the command number", w[1], Rule::kCommand);
    if (!p.empty()) {
      error = at(number) + p + ".";
      return false;
    }
    line.args.push_back(w[1]);
    std::string rest;
    for (size_t k = 2; k < w.size(); ++k) rest += (k > 2 ? " " : "") + w[k];
    if (!rest.empty()) line.args.push_back(rest);
    return true;
  }
  // feature NAME KIND POINTS... [nominals and tolerances]: all positional
  // words are names.
  bool names_only = line.verb == "feature";
  for (size_t i = 1; i < w.size(); ++i) {
    const std::string& word = w[i];
    bool is_kw = false, is_bare = false;
    for (const auto& k : spec->keywords)
      if (word == k) is_kw = true;
    for (const auto& b : spec->bare)
      if (word == b) is_bare = true;
    if (is_bare) {
      line.flags.push_back(word);
      continue;
    }
    if (is_kw) {
      int n = keyword_values(line.verb, word);
      if (i + static_cast<size_t>(n) >= w.size()) {
        error = at(number) + "'" + word + "' needs " + std::to_string(n) + " value(s).";
        return false;
      }
      if (line.named.count(word)) {
        error = at(number) + "'" + word + "' is given twice.";
        return false;
      }
      std::string value;
      for (int k = 1; k <= n; ++k) {
        const std::string& v = w[i + static_cast<size_t>(k)];
        if (!keyword_is_name(word)) {
          double ignored;
          if (!parse_number(v, ignored)) {
            error = at(number) + "'" + word + "' takes a number, not '" + v + "'.";
            return false;
          }
          std::string p = check_number("'" + word + "'", v, keyword_rule(line.verb, word));
          if (!p.empty()) values.push_back(at(number) + p + ".");
        }
        value += (k > 1 ? " " : "") + v;
      }
      line.named[word] = value;
      i += static_cast<size_t>(n);
      continue;
    }
    Rule rule;
    if (!names_only && positional_rule(line.verb, line.args.size(), rule)) {
      double v;
      if (!parse_number(word, v)) {
        error = at(number) + "'" + word + "' is not a number or an option of " + line.verb + ".";
        return false;
      }
      std::string p = check_number(
          "value " + std::to_string(line.args.size() + 1) + " of " + line.verb, word, rule);
      if (!p.empty()) values.push_back(at(number) + p + ".");
    }
    line.args.push_back(word);
  }
  int n = static_cast<int>(line.args.size());
  if (n < spec->min_args || n > spec->max_args) {
    std::string wanted = spec->min_args == spec->max_args ? std::to_string(spec->min_args)
                         : spec->max_args >= 100000 ? "at least " + std::to_string(spec->min_args)
                                                    : std::to_string(spec->min_args) + " to " +
                                                          std::to_string(spec->max_args);
    error =
        at(number) + line.verb + " takes " + wanted + " value(s), not " + std::to_string(n) + ".";
    return false;
  }
  if (line.verb == "units" && line.args[0] != "mm" && line.args[0] != "inch") {
    error = at(number) + "units are mm or inch.";
    return false;
  }
  if (line.verb == "scan" && line.args[0] != "begin" && line.args[0] != "end") {
    error = at(number) + "scan begin or scan end.";
    return false;
  }
  if (line.verb == "align" && n != 3 && n != 12) {
    error = at(number) + "align takes an origin (3 values) and optionally 9 row values.";
    return false;
  }
  if (line.verb == "measure") {
    double i = number_arg(line.args[3]), j = number_arg(line.args[4]), k = number_arg(line.args[5]);
    if (!(std::sqrt(i * i + j * j + k * k) > 1e-9))
      values.push_back(at(number) + "the approach vector must not be zero.");
  }
  if (line.verb == "feature") {
    bool known = false;
    for (const char* k : kFeatureKinds)
      if (line.args[1] == k) known = true;
    if (!known) {
      error =
          at(number) + "a feature is a plane, circle, sphere or line, not '" + line.args[1] + "'.";
      return false;
    }
    check_feature_nominals(number, line, values);
  }
  if (line.verb == "tip") check_tip_angles(number, line, head, values);
  return true;
}

// Names defined so far, each with the line that defined it: the names'
// bytes in one buffer and an open-addressing table of their indices, so a
// million point names cost a few tens of megabytes, not a node each.
class NameTable {
 public:
  size_t size() const { return lines_.size(); }
  std::string_view name(size_t i) const {
    size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(start, ends_[i] - start);
  }
  // The line that defined the name, or 0 when it is not defined.
  int find(std::string_view name) const {
    if (slots_.empty()) return 0;
    for (size_t s = slot_of(name);; s = (s + 1) & (slots_.size() - 1)) {
      if (slots_[s] == 0) return 0;
      if (this->name(slots_[s] - 1) == name) return lines_[slots_[s] - 1];
    }
  }
  // Adds a name find() does not know.
  void add(std::string_view name, int line) {
    if (4 * (size() + 1) > 3 * slots_.size()) grow();  // at most three quarters full
    // Growing by half, not double: less room left over at the peak.
    if (bytes_.size() + name.size() > bytes_.capacity())
      bytes_.reserve(bytes_.size() + name.size() + bytes_.size() / 2);
    if (ends_.size() == ends_.capacity()) {
      ends_.reserve(ends_.size() + ends_.size() / 2 + 16);
      lines_.reserve(ends_.capacity());
    }
    bytes_.append(name.data(), name.size());
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
    lines_.push_back(line);
    place(size() - 1);
  }

 private:
  size_t slot_of(std::string_view name) const {
    return std::hash<std::string_view>()(name) & (slots_.size() - 1);
  }
  void place(size_t index) {
    size_t s = slot_of(name(index));
    while (slots_[s] != 0) s = (s + 1) & (slots_.size() - 1);
    slots_[s] = static_cast<uint32_t>(index + 1);
  }
  void grow() {
    slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    for (size_t i = 0; i < size(); ++i) place(i);
  }

  std::string bytes_;
  // Where name i ends in bytes_: a program's names (its own and the
  // numbered ones of unnamed points) stay far below 4 GB.
  std::vector<uint32_t> ends_;
  std::vector<int> lines_;
  std::vector<uint32_t> slots_;  // a name's index + 1; 0 is a free slot
};

// "NAME*" on a feature line: some point measured before that line must
// start with NAME. Answered once the whole program is read (resolve), from
// the names in sorted order, so a prefix costs a search, not a pass over
// every point.
struct PrefixUse {
  std::string word;     // with its '*'
  int line;             // the feature's line
  size_t points_known;  // points measured before the line
  size_t problem;       // the problem's place, kept empty when a point matches
};

// The second pass: names and the order of requests. A problem goes into
// problems in line order; one that waits for the end of the program keeps
// an empty place.
class MeaningCheck {
 public:
  explicit MeaningCheck(std::vector<std::string>& problems) : problems_(problems) {}

  void line(const ProgramLine& l) {
    const std::string& v = l.verb;
    if (needs_init(v) && !initialised_) problem(l, v + " talks to the controller before 'init'.");
    if (v == "init") initialised_ = true;
    if (v == "tip") define(l, tips_, l.args[0], "tip");
    if (v == "probe") {
      auto it = l.named.find("tips");
      if (it == l.named.end()) {
        problem(l, "a probe needs 'tips NAME,...'.");
      } else {
        std::string_view names = it->second;
        for (size_t start = 0; start < names.size();) {
          size_t comma = std::min(names.find(',', start), names.size());
          use_tip(l, names.substr(start, comma - start));
          start = comma + 1;
        }
      }
      define(l, probes_, l.args[0], "probe");
    }
    if (v == "activate" || v == "head" || (v == "changetool" && !l.args.empty()))
      use_tip(l, l.args[0]);
    auto tip = l.named.find("tip");
    if (tip != l.named.end()) use_tip(l, tip->second);
    if (v == "measure") {
      // An unnamed point is called P and its number among the measurements,
      // as the report names it.
      ++measurements_;
      auto name = l.named.find("name");
      define(l, points_, name != l.named.end() ? name->second : "P" + std::to_string(measurements_),
             "point");
    }
    follow_position(l);
    if (v == "feature") {
      if (points_.find(l.args[0]))
        problem(l, "the feature '" + l.args[0] + "' has the name of a point.");
      define(l, features_, l.args[0], "feature");
      for (size_t i = 2; i < l.args.size(); ++i) use_points(l, l.args[i]);
    }
  }

  // Answers the prefixes: a point matches when its name starts with the
  // prefix and it was measured before the feature (its index is below
  // points_known). The names are sorted once; the smallest index over a
  // range of them comes from a tree of minima.
  void resolve() {
    if (prefixes_.empty()) return;
    const size_t n = points_.size();
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return points_.name(a) < points_.name(b); });
    std::vector<uint32_t> least(2 * n);
    for (size_t i = 0; i < n; ++i) least[n + i] = order[i];
    for (size_t i = n; i-- > 1;) least[i] = std::min(least[2 * i], least[2 * i + 1]);
    auto smallest = [&](size_t lo, size_t hi) {  // over order[lo, hi)
      uint32_t m = UINT32_MAX;
      for (lo += n, hi += n; lo < hi; lo /= 2, hi /= 2) {
        if (lo & 1) m = std::min(m, least[lo++]);
        if (hi & 1) m = std::min(m, least[--hi]);
      }
      return m;
    };
    for (const PrefixUse& use : prefixes_) {
      std::string_view prefix = std::string_view(use.word).substr(0, use.word.size() - 1);
      auto first = std::lower_bound(order.begin(), order.end(), prefix,
                                    [&](uint32_t a, auto p) { return points_.name(a) < p; });
      auto last = std::partition_point(first, order.end(), [&](uint32_t a) {
        return points_.name(a).substr(0, prefix.size()) == prefix;
      });
      if (first == last || smallest(static_cast<size_t>(first - order.begin()),
                                    static_cast<size_t>(last - order.begin())) >= use.points_known)
        problems_[use.problem] =
            at(use.line) + "no point measured so far matches '" + use.word + "'.";
    }
  }

 private:
  void problem(const ProgramLine& l, const std::string& text) {
    problems_.push_back(at(l.number) + text);
  }
  void define(const ProgramLine& l, NameTable& names, const std::string& name, const char* kind) {
    if (int line = names.find(name)) {
      problem(l, std::string("the ") + kind + " '" + name + "' is already defined on line " +
                     std::to_string(line) + ".");
      return;
    }
    names.add(name, l.number);
  }
  void use_tip(const ProgramLine& l, std::string_view name) {
    if (!tips_.find(name)) problem(l, "no tip named '" + std::string(name) + "' has been defined.");
  }
  // A point name, or a prefix ending in '*' that must match at least one.
  void use_points(const ProgramLine& l, const std::string& word) {
    if (!word.empty() && word.back() == '*') {
      // Most prefixes name points measured just before (a feature on the
      // points of its round): those are answered at once.
      std::string_view prefix = std::string_view(word).substr(0, word.size() - 1);
      const size_t known = points_.size(), recent = std::min<size_t>(known, 64);
      for (size_t i = known - recent; i < known; ++i)
        if (points_.name(i).substr(0, prefix.size()) == prefix) return;
      prefixes_.push_back({word, l.number, points_.size(), problems_.size()});
      problems_.emplace_back();
      return;
    }
    if (!points_.find(word)) problem(l, "no point named '" + word + "' has been measured.");
  }

  // Where the tip is, as far as the program says (after an absolute move or
  // an arc, for the same tip): an arc keeps its radius, so its end must lie
  // as far from the centre as its start.
  void follow_position(const ProgramLine& l) {
    const std::string& v = l.verb;
    auto tip = l.named.find("tip");
    const std::string tip_name = tip == l.named.end() ? "" : tip->second;
    auto point = [&](size_t i) {
      return std::array<double, 3>{number_arg(l.args[i]), number_arg(l.args[i + 1]),
                                   number_arg(l.args[i + 2])};
    };
    if (v == "move") {
      at_ = point(0);
      at_known_ = true;
      at_tip_ = tip_name;
      at_line_ = l.number;
    } else if (v == "moverel") {
      if (at_known_ && at_tip_ == tip_name)
        for (size_t i = 0; i < 3; ++i) at_[i] += number_arg(l.args[i]);
      else
        at_known_ = false;
      at_line_ = l.number;
    } else if (v == "arc") {
      auto end = point(0), centre = point(3);
      auto radius = [&centre](const std::array<double, 3>& p) {
        return std::sqrt((p[0] - centre[0]) * (p[0] - centre[0]) +
                         (p[1] - centre[1]) * (p[1] - centre[1]) +
                         (p[2] - centre[2]) * (p[2] - centre[2]));
      };
      if (at_known_ && at_tip_ == tip_name &&
          std::fabs(radius(end) - radius(at_)) > kArcRadiusTolerance) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the arc's end lies %.4f from its centre, its start (where line %d "
                      "leaves the tip) %.4f: an arc keeps its radius.",
                      radius(end), at_line_, radius(at_));
        problem(l, text);
      }
      at_ = end;
      at_known_ = true;
      at_tip_ = tip_name;
      at_line_ = l.number;
    } else if (v == "measure" || v == "head" || v == "manual" || v == "manualhit" || v == "scan" ||
               v == "stop" || v == "calibrate" || v == "init") {
      at_known_ = false;
    }
  }

  std::vector<std::string>& problems_;
  std::array<double, 3> at_{};
  bool at_known_ = false;
  std::string at_tip_;
  int at_line_ = 0;
  NameTable tips_, probes_, points_, features_;
  std::vector<PrefixUse> prefixes_;
  int measurements_ = 0;
  bool initialised_ = false;
};

// The lines of text, each with its number: the text up to each '\n', and
// the rest after the last one when it is not empty.
template <typename Visit>
void for_each_line(const std::string& text, Visit visit) {
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    visit(++number, start, std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> check_program(std::string text, Program& program,
                                       const HeadConvention& head) {
  std::vector<std::string> problems;
  if (text.size() > kMaxProgramBytes) {
    problems.push_back("line 1: the program is too large (" + too_large(text.size()) + ").");
    return problems;
  }
  std::vector<Program::Entry> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  // The meaning is checked on the lines whose words are right; a line with a
  // wrong word is reported once, for its words. Both passes go line by
  // line, so the problems come in line order.
  MeaningCheck check(problems);
  for_each_line(text, [&](int number, size_t offset, std::string_view raw) {
    ProgramLine line;
    bool empty = false;
    std::string error;
    if (!parse_line(number, raw, line, empty, error, problems, head)) {
      problems.push_back(error);
      return;
    }
    if (empty) return;
    check.line(line);
    lines.push_back({static_cast<uint32_t>(offset), number});
  });
  check.resolve();
  problems.erase(std::remove(problems.begin(), problems.end(), std::string()), problems.end());
  problems.shrink_to_fit();  // the places of prefixes that matched
  if (problems.empty()) {
    program.text_ = std::move(text);
    program.lines_ = std::move(lines);
  }
  return problems;
}

ProgramLine Program::line(size_t i) const {
  const Entry& e = lines_.at(i);
  size_t end = text_.find('\n', e.offset);
  if (end == std::string::npos) end = text_.size();
  ProgramLine line;
  bool empty = false;
  std::string error;
  std::vector<std::string> values;
  // The line was checked whole before the run: here only its words are
  // wanted, so the head's convention (which only adds problems) is the default.
  parse_line(e.number, std::string_view(text_).substr(e.offset, end - e.offset), line, empty, error,
             values, HeadConvention{});
  return line;
}

void Program::leave_out(const std::string& verb) {
  std::vector<Entry> kept;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (line(i).verb != verb) kept.push_back(lines_[i]);
  lines_ = std::move(kept);
}

}  // namespace host
