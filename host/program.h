// The part program language of the reference host: plain text, one request
// per line, '#' starts a comment, words separated by blanks. A line that
// starts with '&' is sent without waiting for its completion; "sync" waits
// for all outstanding ones. parse_program checks every line before anything
// runs, so a typo never stops a program half-way.
#pragma once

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

struct Program {
  std::vector<ProgramLine> lines;
};

// False with a one-sentence error naming the line on the first bad line.
bool parse_program(const std::string& text, Program& program, std::string& error);

// The verbs and, for each, how many positional numbers it takes and which
// keyword options it accepts.
struct VerbSpec {
  const char* verb;
  int min_args;
  int max_args;
  std::vector<std::string> keywords;  // each takes one value
  std::vector<std::string> bare;      // flags without a value
};
const std::vector<VerbSpec>& verb_specs();

double number_arg(const std::string& word);

}  // namespace host
