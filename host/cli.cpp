// The command line of drova-host (see cli.h).
#include "host/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/cli_support.h"

namespace host {

// The two arrays run in parallel: the type at index i belongs to the key at index i, and the count
// bounds both. setting_value_problem depends on this pairing when it looks up a type by the key's
// position.
extern const char* const kDriverSettingKeys[];  // generated from the settings table
extern const char* const kDriverSettingTypes[];
extern const int kDriverSettingKeyCount;

// The vector is filled from the generated table on the first call and kept for the life of the
// process, so the returned reference stays valid and later calls copy nothing.
const std::vector<std::string>& driver_setting_keys() {
  static const std::vector<std::string> keys(kDriverSettingKeys,
                                             kDriverSettingKeys + kDriverSettingKeyCount);
  return keys;
}

// The match is exact, including upper and lower case. near_miss is asked only after it fails, and
// an empty answer from it leaves the sentence without a suggestion.
std::string setting_key_problem(const std::string& key) {
  const auto& keys = driver_setting_keys();
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return "";
  std::string problem = "'" + key + "' is not a setting of the driver";
  std::string best = near_miss(key, keys);
  if (!best.empty()) problem += " (did you mean " + best + "?)";
  return problem;
}

// A key missing from the table yields "" here, the same as a good value, so a caller that must
// refuse unknown keys has to call setting_key_problem first.
std::string setting_value_problem(const std::string& key, const std::string& value) {
  const char* type = nullptr;
  for (int i = 0; i < kDriverSettingKeyCount; ++i)
    if (key == kDriverSettingKeys[i]) type = kDriverSettingTypes[i];
  if (!type) return "";
  const std::string quoted = "'" + value + "'";
  struct Whole {
    const char* type;
    long long low, high;
    const char* words;
  };
  static const Whole kWhole[] = {
      {"ST_BYTE", 0, 255, "a whole number from 0 to 255"},
      {"ST_SHORT", -32768, 32767, "a whole number from -32768 to 32767"},
      {"ST_USHORT", 0, 65535, "a whole number from 0 to 65535"},
      {"ST_LONG", -2147483647LL - 1, 2147483647, "a whole number from -2147483648 to 2147483647"},
      {"ST_ULONG", 0, 4294967295LL, "a whole number from 0 to 4294967295"},
  };
  for (const Whole& w : kWhole) {
    if (std::strcmp(type, w.type) != 0) continue;
    long long low = w.low, high = w.high;
    std::string words = w.words;
    // The port's range replaces that of its integer type, so 70000 is refused even where the type
    // could hold it.
    if (key == "TcpipPort") {  // a TCP port; 0 runs without a controller
      low = 0;
      high = 65535;
      words = "a port number from 0 to 65535";
    }
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would otherwise make a
    // good value look out of range.
    errno = 0;
    char* end = nullptr;
    long long v = value.empty() ? 0 : std::strtoll(value.c_str(), &end, 10);
    // The empty test must come first: strtoll was not called then and end is still null. For "12x"
    // end stops at the 'x', so the value is refused; "300" for ST_BYTE parses whole but exceeds
    // 255. The isspace test is needed because strtoll skips leading blanks and would accept " 5".
    if (value.empty() || *end != '\0' || errno == ERANGE || v < low || v > high ||
        std::isspace(static_cast<unsigned char>(value[0])))
      return key + " takes " + words + ", not " + quoted;
    return "";
  }
  if (std::strcmp(type, "ST_DOUBLE") == 0 || std::strcmp(type, "ST_FLOAT") == 0) {
    // Read whole as the store reads it; a value that is not finite is the
    // driver's to refuse when it uses it (it names the setting then).
    char* end = nullptr;
    if (!value.empty()) std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(value[0])))
      return key + " takes a number, not " + quoted;
    return "";
  }
  if (std::strcmp(type, "ST_BOOL") == 0 || std::strcmp(type, "ST_BOOL32") == 0) {
    // The store reads any text without "TRUE" as FALSE: only the two words.
    if (value != "TRUE" && value != "FALSE") return key + " takes TRUE or FALSE, not " + quoted;
    return "";
  }
  // A type that none of the branches above handles gets no check, so any value passes for it.
  return "";
}

// Works in two stages: CLI11 fills the plain options directly into o, then the collected --set,
// --profile and --answer texts are split and checked by hand. On a usage error o may already be
// partly filled, so use it only when the result is -1.
int parse_host_options(int argc, const char* const* argv, HostOptions& o, std::string& message) {
  CLI::App app("drova-host: runs a part program through the driver library.", "drova-host");
  // A value given twice: the last one holds (scripts add to a base command).
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // On Windows CLI11 would read "/tmp/p.prg" as an option "/tmp": options
  // start with "-" on every system.
  app.allow_windows_style_options(false);
  app.get_formatter()->column_width(30);
  app.set_version_flag("--version", "drova-host " DROVA_VERSION " (" DROVA_BUILD ")",
                       "print the version and the build and end");
  // These are kept as raw text until parsing is over, because checking --set depends on the final
  // --section, which may come later on the command line.
  std::vector<std::string> sets, profiles, answers;
  app.add_option("PROGRAM", o.program, "the part program")->required()->type_name("");
  app.add_option("--driver", o.driver, "driver library (default: the one beside drova-host)")
      ->type_name("PATH");
  app.add_option("--store", o.store, "settings store (file on Linux, registry key on Windows)")
      ->type_name("PATH");
  // One value per occurrence keeps "--set A=1 part.prg" from taking the program name as a second
  // setting; TakeAll overrides the TakeLast default so that repeated uses add up.
  app.add_option("--set", sets, "a driver setting written into the store before start (repeatable)")
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--section", o.section, "settings section for --set (default DROVA)")
      ->type_name("NAME");
  app.add_option("--profile", profiles, "a host profile value the driver may ask for (repeatable)")
      ->type_name("SEC:KEY=V")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--answer", answers,
                 "ID=ok|cancel|ask: the answer for message box ID; ok|cancel|ask: for every box "
                 "(default: ask on a terminal, else ok)")
      ->type_name("ANSWER")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--box-dwell", o.box_dwell_ms,
                 "milliseconds a message box stays shown (default 300)")
      ->type_name("MS")
      ->check(CLI::Validator(
          [](std::string& input) -> std::string {
            long long v = 0;
            // The validator returns an empty text to accept and a message to refuse. Reading into
            // a long long lets the range test see values too large for an int.
            if (!CLI::detail::lexical_cast(input, v) || v < 0 || v > 600000)
              return "'" + input + "' is not a whole number from 0 to 600000";
            return std::string();
          },
          ""));
  app.add_option("--deadline", o.deadline_s, "seconds each request may take (default 60)")
      ->type_name("S")
      ->check(finite_range(0.001, 86400, "0.001 to 86400"));
  app.add_flag("--stop-on-error", o.stop_on_error, "stop at the first failed request");
  app.add_flag("--json", o.json, "one JSON object per line for every event");
  app.add_flag("--verbose", o.verbose, "readable mode: also readouts and flag changes");
  app.add_flag("--quiet", o.quiet, "no status line on standard error");
  app.add_flag("--check", o.check_only, "check the program, run nothing (status 0 or 2)");
  app.add_option("--report", o.report_dir,
                 "write report.csv, features.csv and report.svg (report-2.svg, ... for more "
                 "pages) into this folder")
      ->type_name("DIR");
  app.add_option("--tolerance", o.tolerance, "tolerance band of the report (default 0.01)")
      ->type_name("T")
      ->check(finite_range(1e-9, 1e6, "0.000000001 to 1000000"));
  app.add_option("--search-folder", o.search_folder,
                 "the part program's folder for alignment files")
      ->type_name("DIR");
  // CLI11's sentences for the common mistakes, in the host's words.
  auto words = [&app](const CLI::ParseError& e) -> std::string {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
      // CLI11 lists the unexpected arguments after ": ", separated by spaces. Only the first is
      // kept, so "--jsn extra" is reported as "--jsn".
      std::string extra = what.substr(what.find(": ") + 2);
      extra = extra.substr(0, extra.find(' '));
      if (extra.empty() || extra[0] != '-')
        return "one part program at a time: '" + extra + "' is one too many";
      std::vector<std::string> names;
      for (const CLI::Option* opt : app.get_options())
        for (const auto& n : opt->get_lnames()) names.push_back("--" + n);
      // Anything from '=' on is dropped before comparing, so "--jsn=1" is matched as "--jsn"
      // against the long names, which CLI11 stores without their dashes.
      std::string best = near_miss(extra.substr(0, extra.find('=')), names);
      return "'" + extra + "' is not an option" +
             (best.empty() ? "" : " (did you mean " + best + "?)");
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) && what.find("PROGRAM") != std::string::npos)
      return "no part program named (drova-host [options] PROGRAM)";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
      return what.substr(0, what.find(':')) + " needs a value";
    // An empty text makes parse_arguments fall back to CLI11's own sentence.
    return "";
  };
  int parsed = parse_arguments(app, argc, argv, "drova-host", message, words);
  if (parsed >= 0) return parsed;
  auto usage = [&](const std::string& why) { return usage_error("drova-host", why, message); };
  for (const auto& s : sets) {
    // The first '=' splits the text, so "A=b=c" gives key "A" and value "b=c".
    auto eq = s.find('=');
    if (eq == std::string::npos || eq == 0) return usage("--set needs KEY=VALUE, not '" + s + "'.");
    std::string key = s.substr(0, eq);
    // The settings table describes only this section; keys and values for any other section are
    // stored unchecked.
    if (o.section == "DROVA") {
      std::string problem = setting_key_problem(key);
      if (problem.empty()) problem = setting_value_problem(key, s.substr(eq + 1));
      if (!problem.empty()) return usage("--set: " + problem + ".");
    }
    o.sets.push_back({key, s.substr(eq + 1)});
  }
  for (const auto& p : profiles) {
    // The colon must come before the first '='; later colons belong to the value. "Sec:Key=a:b" is
    // stored as "Sec\Key" with the value "a:b", while "Key=a:b" is refused.
    auto colon = p.find(':'), eq = p.find('=');
    if (colon == std::string::npos || eq == std::string::npos || eq < colon)
      return usage("--profile needs SECTION:KEY=VALUE, not '" + p + "'.");
    o.profile.push_back(
        {p.substr(0, colon) + "\\" + p.substr(colon + 1, eq - colon - 1), p.substr(eq + 1)});
  }
  for (const auto& a : answers) {
    auto eq = a.find('=');
    std::string choice = eq == std::string::npos ? a : a.substr(eq + 1);
    // 0 marks an unknown word, which works only while every real answer, kAskAnswer included, is
    // nonzero.
    int answer = choice == "cancel" ? 2 : choice == "ok" ? 1 : choice == "ask" ? kAskAnswer : 0;
    if (!answer) return usage("--answer takes ok, cancel or ask, not '" + choice + "'.");
    if (eq == std::string::npos) {
      // Without an ID the answer becomes the default for every box, and a later plain answer
      // replaces it. answer_given tells an explicit "ok" from the initial value 1.
      o.default_answer = answer;
      o.answer_given = true;
      continue;
    }
    int id = 0;
    if (!CLI::detail::lexical_cast(a.substr(0, eq), id) || id < 0)
      return usage("--answer: '" + a.substr(0, eq) + "' is not a message number.");
    // A repeated ID overwrites its earlier answer: "12=ok" followed by "12=cancel" leaves 2 for
    // box 12.
    o.answers[id] = answer;
  }
  return -1;
}

}  // namespace host
