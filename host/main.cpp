// drova-host: the reference host. Parses the command line, prepares the
// settings store, loads the driver library, runs the part program and
// prints (and with --report writes) the measurement report.
//
// Exit status: 0 the program ran through; 1 it did not (one sentence on
// standard error says why); 2 the command line or the program is wrong.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "diag/terminal.h"
#include "host/driver_api.h"
#include "host/host_runtime.h"
#include "host/program.h"
#include "host/report.h"
#include "host/runner.h"
#include "regkeep.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char kUsage[] =
    "usage: drova-host [options] PROGRAM\n"
    "  --driver PATH        driver library (default: the one beside drova-host)\n"
    "  --store PATH         settings store (file on Linux, registry key on Windows)\n"
    "  --set KEY=VALUE      write a driver setting into the store before start (repeatable)\n"
    "  --section NAME       settings section for --set (default DROVA)\n"
    "  --profile SEC:KEY=V  a host profile value the driver may ask for (repeatable)\n"
    "  --answer ID=ok|cancel  answer for message box ID; --answer cancel for all\n"
    "  --box-dwell MS       how long a message box stays shown (default 300)\n"
    "  --deadline S         seconds each request may take (default 60)\n"
    "  --stop-on-error      end with status 1 when the controller reports an error\n"
    "  --json               one JSON object per line for every host callback\n"
    "  --verbose            readable mode: also readouts and flag changes\n"
    "  --report DIR         write report.csv and report.svg into DIR\n"
    "  --tolerance T        tolerance band of the report plot (default 0.01)\n"
    "  --search-folder DIR  the part program's folder for alignment files\n";

int usage_error(const std::string& why) {
  std::fprintf(stderr, "drova-host: %s\n%s", why.c_str(), kUsage);
  return 2;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace host;
  auto& s = session();
  // The command lines the driver traces end in CR LF; in the terminal window
  // a carriage return would wipe the line just written.
  constexpr uint16_t kIgnoreCarriageReturns = 0x4;
  debug.set_input_flags(kIgnoreCarriageReturns);
  std::wstring driver_path = default_driver_path();
  std::string program_path, report_dir, section = "DROVA";
  std::vector<std::pair<std::string, std::string>> sets;
  RunOptions options;
  double tolerance = 0.01;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string val;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--json") {
      s.out.json = true;
    } else if (a == "--verbose") {
      s.out.verbose = true;
    } else if (a == "--stop-on-error") {
      options.stop_on_error = true;
    } else if (a == "--driver" && value(val)) {
      driver_path = widen(val);
    } else if (a == "--store" && value(val)) {
#ifdef _WIN32
      SetEnvironmentVariableA("DROVA_REGISTRY", val.c_str());
      _putenv_s("DROVA_REGISTRY", val.c_str());
#else
      setenv("DROVA_REGISTRY", val.c_str(), 1);
#endif
    } else if (a == "--set" && value(val)) {
      auto eq = val.find('=');
      if (eq == std::string::npos || eq == 0) return usage_error("--set needs KEY=VALUE.");
      sets.push_back({val.substr(0, eq), val.substr(eq + 1)});
    } else if (a == "--section" && value(val)) {
      section = val;
    } else if (a == "--profile" && value(val)) {
      auto colon = val.find(':'), eq = val.find('=');
      if (colon == std::string::npos || eq == std::string::npos || eq < colon)
        return usage_error("--profile needs SECTION:KEY=VALUE.");
      s.profile[widen(val.substr(0, colon) + "\\" + val.substr(colon + 1, eq - colon - 1))] =
          widen(val.substr(eq + 1));
    } else if (a == "--answer" && value(val)) {
      auto eq = val.find('=');
      std::string choice = eq == std::string::npos ? val : val.substr(eq + 1);
      int answer = choice == "cancel" ? 2 : choice == "ok" ? 1 : 0;
      if (!answer) return usage_error("--answer takes ok or cancel.");
      if (eq == std::string::npos)
        s.default_answer = answer;
      else
        s.answers[std::atoi(val.substr(0, eq).c_str())] = answer;
    } else if (a == "--box-dwell" && value(val)) {
      s.box_dwell_ms = std::atoi(val.c_str());
    } else if (a == "--deadline" && value(val)) {
      options.deadline_ms = static_cast<int>(std::atof(val.c_str()) * 1000);
    } else if (a == "--report" && value(val)) {
      report_dir = val;
    } else if (a == "--tolerance" && value(val)) {
      tolerance = std::atof(val.c_str());
    } else if (a == "--search-folder" && value(val)) {
      s.program.search_folder = widen(val);
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("unknown option " + a + " (or its value is missing).");
    } else if (program_path.empty()) {
      program_path = a;
    } else {
      return usage_error("only one PROGRAM may be given.");
    }
  }
  if (program_path.empty()) return usage_error("no PROGRAM given.");

  std::ifstream in(program_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "drova-host: cannot read the program %s.\n", program_path.c_str());
    return 2;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  Program program;
  std::string error;
  if (!parse_program(buffer.str(), program, error)) {
    std::fprintf(stderr, "drova-host: %s: %s\n", program_path.c_str(), error.c_str());
    return 2;
  }

  for (auto& kv : sets) {
    std::wstring sec = widen(section), key = widen(kv.first), v = widen(kv.second);
    if (!WriteRegString(sec.c_str(), key.c_str(), v.c_str(), false)) {
      std::fprintf(stderr, "drova-host: cannot write the setting %s into the store.\n",
                   kv.first.c_str());
      return 1;
    }
  }

  // The host's objects, as the driver finds them when it is attached.
  install_host_strings();
  s.unrecognised_prefix = host_string(3684);
  s.machine.part_program = &s.program;
  s.machine.name = L"CMM1";
  s.machine.axes = &s.axes;
  s.program.machine = &s.machine;
  s.program.settings.axes = &s.axes;
  s.program.settings.head_positioning = 1;
  s.program.settings.alignment = &s.alignment;
  global_machine_active = &s.machine;
  global_part_program_active = &s.program;
  s.loop = make_event_loop();

  if (!load_driver(driver_path, driver(), error)) {
    std::fprintf(stderr, "drova-host: %s\n", error.c_str());
    return 1;
  }
  options.progress = !s.out.json && isatty(2);
  Runner runner(options);
  bool ok = runner.run(program, error);

  if (!runner.points().empty()) {
    std::string table = report_table(runner.points(), runner.unit());
    if (s.out.json) {
      Event e;
      e.kind = "report";
      auto sum = summarise(runner.points());
      e.fields = {{"count", std::to_string(sum.count)},
                  {"measured", std::to_string(sum.measured)},
                  {"mean", json_number(sum.mean)},
                  {"stddev", json_number(sum.stddev)},
                  {"max_abs", json_number(sum.max_abs)}};
      s.out.emit(e);
    } else {
      std::printf("\n%s", table.c_str());
    }
    if (!report_dir.empty()) {
#ifdef _WIN32
      CreateDirectoryA(report_dir.c_str(), nullptr);
#else
      mkdir(report_dir.c_str(), 0777);
#endif
      std::string csv = report_dir + "/report.csv", svg = report_dir + "/report.svg";
      if (!write_file(csv, report_csv(runner.points())) ||
          !write_file(svg, report_svg(runner.points(), runner.unit(), tolerance))) {
        std::fprintf(stderr, "drova-host: cannot write the report into %s.\n", report_dir.c_str());
        return 1;
      }
      if (!s.out.json) std::printf("report written to %s and %s\n", csv.c_str(), svg.c_str());
    }
  }
  if (s.out.json && driver().pause_summary != nullptr) {
    // The last event: the driver's own measure of its pauses.
    DrovaPauseSummary pacing{};
    driver().pause_summary(&pacing);
    Event e;
    e.kind = "pauses";
    e.fields = {{"count", std::to_string(pacing.count)},
                {"overshoot_mean_ms", json_number(pacing.mean_ms)},
                {"overshoot_median_ms", json_number(pacing.median_ms)},
                {"overshoot_p99_ms", json_number(pacing.p99_ms)},
                {"overshoot_max_ms", json_number(pacing.max_ms)}};
    s.out.emit(e);
  }
  if (!ok) {
    std::fprintf(stderr, "drova-host: %s\n", error.c_str());
    return 1;
  }
  if (s.unrecognised > 0 && !s.out.json)
    std::printf("note: %d unrecognised controller replies were reported\n", s.unrecognised);
  return 0;
}
