// Parser of the part program language (see program.h and
// docs/host-and-simulator.md for the verbs).
#include "host/program.h"

#include <cstdlib>
#include <sstream>

namespace host {

const std::vector<VerbSpec>& verb_specs() {
  static const std::vector<VerbSpec> specs = {
      {"units", 1, 1, {}, {}},
      {"tip", 1, 1, {"number", "diameter", "offset", "angles"}, {}},
      {"probe", 1, 1, {"tips"}, {}},
      {"activate", 1, 1, {}, {}},
      {"align", 3, 12, {}, {}},
      {"init", 0, 0, {}, {}},
      {"move", 3, 3, {"speed", "tip"}, {}},
      {"moverel", 3, 3, {"speed", "tip"}, {}},
      {"arc", 6, 6, {"speed", "tip"}, {"large"}},
      {"measure", 6, 6, {"tip", "speed", "touch", "prehit", "retract", "check", "name"}, {}},
      {"head", 1, 1, {}, {}},
      {"readhead", 0, 0, {}, {}},
      {"read", 0, 0, {"tip"}, {}},
      {"manual", 0, 0, {}, {}},
      {"inmanual", 0, 0, {}, {}},
      {"manualhit", 0, 0, {"tip"}, {}},
      {"scan", 1, 1, {"tip"}, {}},
      {"dccscan", 0, 0, {"tip"}, {}},
      {"stop", 0, 0, {}, {}},
      {"rotab", 1, 1, {"direction", "speed", "tip"}, {}},
      {"changetool", 0, 1, {}, {}},
      {"notify", 1, 1, {}, {}},
      {"calibrate", 0, 0, {}, {}},
      {"custom", 1, 2, {}, {}},
      {"setup", 0, 0, {}, {}},
      {"wait", 1, 1, {}, {}},
      {"sync", 0, 0, {}, {}},
      {"close", 0, 0, {}, {}},
  };
  return specs;
}

double number_arg(const std::string& word) { return std::strtod(word.c_str(), nullptr); }

namespace {

bool is_number(const std::string& w) {
  if (w.empty()) return false;
  char* end = nullptr;
  std::strtod(w.c_str(), &end);
  return end && *end == '\0';
}

// How many values a keyword takes.
int keyword_values(const std::string& verb, const std::string& key) {
  if (verb == "tip" && key == "offset") return 3;
  if (verb == "tip" && key == "angles") return 2;
  return 1;
}

// Verbs whose positional words are names, not numbers.
bool names_allowed(const std::string& verb) {
  return verb == "units" || verb == "tip" || verb == "probe" || verb == "activate" ||
         verb == "head" || verb == "scan" || verb == "changetool" || verb == "notify" ||
         verb == "custom";
}

}  // namespace

bool parse_program(const std::string& text, Program& program, std::string& error) {
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    auto hash = raw.find('#');
    if (hash != std::string::npos) raw.erase(hash);
    for (char& c : raw)
      if (c == '\t' || c == '\r') c = ' ';
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    ProgramLine line;
    line.number = number;
    if (w[0][0] == '&') {
      line.no_wait = true;
      w[0].erase(0, 1);
      if (w[0].empty()) w.erase(w.begin());
      if (w.empty()) {
        error = "line " + std::to_string(number) + ": '&' without a request.";
        return false;
      }
    }
    line.verb = w[0];
    const VerbSpec* spec = nullptr;
    for (const auto& s : verb_specs())
      if (line.verb == s.verb) spec = &s;
    if (!spec) {
      error = "line " + std::to_string(number) + ": unknown request '" + line.verb + "'.";
      return false;
    }
    size_t i = 1;
    // custom N TEXT: the rest of the line is the text, blanks included.
    if (line.verb == "custom") {
      if (w.size() < 2 || !is_number(w[1])) {
        error = "line " + std::to_string(number) + ": custom needs a command number.";
        return false;
      }
      line.args.push_back(w[1]);
      std::string rest;
      for (size_t k = 2; k < w.size(); ++k) rest += (k > 2 ? " " : "") + w[k];
      if (!rest.empty()) line.args.push_back(rest);
      program.lines.push_back(line);
      continue;
    }
    for (; i < w.size(); ++i) {
      const std::string& word = w[i];
      bool is_kw = false;
      for (const auto& k : spec->keywords)
        if (word == k) is_kw = true;
      bool is_bare = false;
      for (const auto& b : spec->bare)
        if (word == b) is_bare = true;
      if (is_bare) {
        line.flags.push_back(word);
        continue;
      }
      if (is_kw) {
        int n = keyword_values(line.verb, word);
        if (i + static_cast<size_t>(n) >= w.size()) {
          error = "line " + std::to_string(number) + ": '" + word + "' needs " + std::to_string(n) +
                  " value(s).";
          return false;
        }
        std::string value;
        for (int k = 1; k <= n; ++k) {
          const std::string& v = w[i + static_cast<size_t>(k)];
          bool numeric_key = !(word == "tip" || word == "tips" || word == "name");
          if (numeric_key && !is_number(v)) {
            error = "line " + std::to_string(number) + ": '" + word + "' takes a number, not '" +
                    v + "'.";
            return false;
          }
          value += (k > 1 ? " " : "") + v;
        }
        line.named[word] = value;
        i += static_cast<size_t>(n);
        continue;
      }
      if (!names_allowed(line.verb) && !is_number(word)) {
        error = "line " + std::to_string(number) + ": '" + word +
                "' is not a number or an option of " + line.verb + ".";
        return false;
      }
      line.args.push_back(word);
    }
    int n = static_cast<int>(line.args.size());
    if (n < spec->min_args || n > spec->max_args) {
      error = "line " + std::to_string(number) + ": " + line.verb + " takes " +
              (spec->min_args == spec->max_args
                   ? std::to_string(spec->min_args)
                   : std::to_string(spec->min_args) + " to " + std::to_string(spec->max_args)) +
              " value(s), not " + std::to_string(n) + ".";
      return false;
    }
    if (line.verb == "units" && line.args[0] != "mm" && line.args[0] != "inch") {
      error = "line " + std::to_string(number) + ": units are mm or inch.";
      return false;
    }
    if (line.verb == "scan" && line.args[0] != "begin" && line.args[0] != "end") {
      error = "line " + std::to_string(number) + ": scan begin or scan end.";
      return false;
    }
    program.lines.push_back(line);
  }
  return true;
}

}  // namespace host
