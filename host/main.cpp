// drova-host: the reference host. Parses the command line, checks the
// whole part program, prepares the settings store, loads the driver
// library, runs the program and prints (and with --report writes) the
// measurement report.
//
// Exit status: 0 the program ran through and every request did what it
// asked; 1 it did not (a request failed, the controller is unreachable,
// ...; the summary names the failed lines); 2 the command line or the
// program is wrong (every problem listed with its line); 130 the operator
// stopped it (the machine was stopped and the driver closed first).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "diag/terminal.h"
#include "host/cli.h"
#include "host/driver_api.h"
#include "host/host_runtime.h"
#include "host/program.h"
#include "host/report.h"
#include "host/runner.h"
#include "host/signals.h"
#include "regkeep.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace {

using host::Json;

// After a stop the driver's stop lines are answered within this time. The
// close ("CF") leaves at once; nothing is pumped after it, so the driver
// sends nothing after the close.
constexpr int kStopAnswerMs = 1000;

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

void set_store(const std::string& store) {
#ifdef _WIN32
  SetEnvironmentVariableA("DROVA_REGISTRY", store.c_str());
  _putenv_s("DROVA_REGISTRY", store.c_str());
#else
  setenv("DROVA_REGISTRY", store.c_str(), 1);
#endif
}

void make_folder(const std::string& dir) {
#ifdef _WIN32
  CreateDirectoryA(dir.c_str(), nullptr);
#else
  mkdir(dir.c_str(), 0777);
#endif
}

std::string base_name(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Json statistics_json(const host::ReportSummary& sum) {
  if (sum.measured == 0) return nullptr;
  return {{"mean", host::json_number(sum.mean)},
          {"stddev", host::json_number(sum.stddev)},
          {"min", host::json_number(sum.min)},
          {"max", host::json_number(sum.max)},
          {"max_abs", host::json_number(sum.max_abs)}};
}

// The report: the table or the JSON event, and the files.
bool write_report(const host::Runner& runner, const host::HostOptions& o) {
  using namespace host;
  auto& s = session();
  if (runner.points().empty() && runner.features().empty()) return true;
  auto sum = summarise(runner.points());
  if (s.out.json) {
    Event e;
    e.kind = "report";
    e.fields = {{"count", sum.count},
                {"measured", sum.measured},
                {"unit", runner.unit()},
                {"statistics", statistics_json(sum)},
                {"features", static_cast<int>(runner.features().size())}};
    s.out.emit(e);
  } else {
    std::printf("\n%s", report_table(runner.points(), runner.features(), runner.unit()).c_str());
  }
  if (o.report_dir.empty()) return true;
  make_folder(o.report_dir);
  ReportInfo info{base_name(o.program), utc_date_now(), runner.unit(), o.tolerance};
  std::string csv = o.report_dir + "/report.csv", fcsv = o.report_dir + "/features.csv",
              svg = o.report_dir + "/report.svg";
  if (!write_file(csv, report_csv(runner.points(), runner.unit())) ||
      !write_file(fcsv, features_csv(runner.features(), runner.unit())) ||
      !write_file(svg, report_svg(runner.points(), runner.features(), info))) {
    std::fprintf(stderr, "drova-host: cannot write the report into %s.\n", o.report_dir.c_str());
    return false;
  }
  if (!s.out.json)
    std::printf("report written to %s, %s and %s\n", csv.c_str(), fcsv.c_str(), svg.c_str());
  return true;
}

// The last event: how the run ended and which lines failed.
// The driver's own record of its pauses (null from a driver without it).
host::Json pause_summary() {
  using namespace host;
  if (driver().pause_summary == nullptr) return nullptr;
  DrovaPauseSummary pacing{};
  driver().pause_summary(&pacing);
  return {{"count", pacing.count},
          {"overshoot_mean_ms", json_number(pacing.mean_ms)},
          {"overshoot_median_ms", json_number(pacing.median_ms)},
          {"overshoot_p99_ms", json_number(pacing.p99_ms)},
          {"overshoot_max_ms", json_number(pacing.max_ms)}};
}

void summary(const host::Runner& runner, int status, const std::string& error) {
  using namespace host;
  auto& s = session();
  Json failed = Json::array();
  for (const auto& f : runner.failed())
    failed.push_back({{"line", f.line}, {"request", f.verb}, {"reason", f.reason}});
  if (s.out.json) {
    Event e;
    e.kind = "summary";
    e.fields = {{"status", status},
                {"stopped", runner.stopped()},
                {"error", error.empty() ? Json() : Json(error)},
                {"failed", failed},
                {"pauses", pause_summary()}};
    s.out.emit(e);
    return;
  }
  for (const auto& f : runner.failed())
    std::fprintf(stderr, "drova-host: line %d (%s) failed: %s.\n", f.line, f.verb.c_str(),
                 f.reason.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace host;
  auto& s = session();
  // The command lines the driver traces end in CR LF; in the terminal window
  // a carriage return would wipe the line just written.
  constexpr uint16_t kIgnoreCarriageReturns = 0x4;
  debug.set_input_flags(kIgnoreCarriageReturns);

  HostOptions o;
  std::string message;
  int parsed = parse_host_options(argc, argv, o, message);
  if (parsed >= 0) {
    std::fputs(message.c_str(), parsed == 0 ? stdout : stderr);
    return parsed;
  }
  s.out.json = o.json;
  s.out.verbose = o.verbose;

  std::string text, error;
  Program program;
  std::vector<std::string> problems;
  // A program the machine has no memory for is refused like any other.
  try {
    if (!read_program_file(o.program, text, error)) {
      std::fprintf(stderr, "drova-host: %s\n", error.c_str());
      return 2;
    }
    problems = check_program(std::move(text), program);
  } catch (const std::bad_alloc&) {
    struct stat st {};
    const uint64_t size = stat(o.program.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    std::fprintf(stderr,
                 "drova-host: the program %s (%s) needs more memory than this machine has free "
                 "(a program may have up to %s).\n",
                 o.program.c_str(), byte_count_text(size).c_str(),
                 byte_count_text(kMaxProgramBytes).c_str());
    return 2;
  }
  for (const auto& p : problems)
    std::fprintf(stderr, "drova-host: %s: %s\n", o.program.c_str(), p.c_str());
  if (o.check_only || !problems.empty()) {
    if (s.out.json) {
      Event e;
      e.kind = "check";
      e.fields = {{"program", o.program}, {"ok", problems.empty()}, {"problems", problems}};
      s.out.emit(e);
    } else if (problems.empty()) {
      std::printf("%s: no problems (%zu requests)\n", o.program.c_str(), program.size());
    }
    return problems.empty() ? 0 : 2;
  }

  if (!o.store.empty()) set_store(o.store);
  for (auto& kv : o.sets) {
    std::wstring sec = widen(o.section), key = widen(kv.first), v = widen(kv.second);
    if (!WriteRegString(sec.c_str(), key.c_str(), v.c_str(), false)) {
      std::fprintf(stderr, "drova-host: cannot write the setting %s into the store.\n",
                   kv.first.c_str());
      return 1;
    }
  }
  for (auto& kv : o.profile) s.profile[widen(kv.first)] = widen(kv.second);
  s.default_answer = o.default_answer;
  s.answers = o.answers;
  s.box_dwell_ms = o.box_dwell_ms;
  if (!o.search_folder.empty()) s.program.search_folder = widen(o.search_folder);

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

  std::wstring driver_path = o.driver.empty() ? default_driver_path() : widen(o.driver);
  if (!load_driver(driver_path, driver(), error)) {
    std::fprintf(stderr, "drova-host: %s\n", error.c_str());
    return 1;
  }
  RunOptions options;
  options.deadline_ms = saturated_int(o.deadline_s * 1000);
  options.stop_on_error = o.stop_on_error;
  options.progress = !s.out.json && !o.quiet && isatty(2);
  install_stop_handlers();
  Runner runner(options);
  bool ok = runner.run(program, error);
  s.flush_suppressed_messages();

  if (runner.stopped()) {
    // The operator's stop: the machine first, then the driver, then the
    // report of what was measured so far.
    Event e;
    e.kind = "stop";
    e.text = "stopping: the machine is stopped and the driver closed";
    s.out.emit(e);
    if (runner.initialised() && !runner.closed()) {
      driver().stop_probe();
      runner.pump_for(kStopAnswerMs);
      driver().close();
    }
    s.loop->close_gracefully(kCloseDrainMs);
    write_report(runner, o);
    summary(runner, kStoppedExitStatus, error);
    std::fprintf(stderr, "drova-host: %s\n", error.c_str());
    return kStoppedExitStatus;
  }
  s.loop->close_gracefully(kCloseDrainMs);
  bool report_ok = write_report(runner, o);
  int status = ok && report_ok && runner.failed().empty() ? 0 : 1;
  summary(runner, status, ok ? std::string() : error);
  if (!ok) std::fprintf(stderr, "drova-host: %s\n", error.c_str());
  if (s.unrecognised > 0 && !s.out.json)
    std::printf("note: %d unrecognised controller replies were reported\n", s.unrecognised);
  return status;
}
