// drova-host: the reference host. Parses the command line, checks the
// whole part program, prepares the settings store, loads the driver
// library, runs the program and prints (and with --report writes) the
// measurement report.
//
// Exit status: 0 the program ran through and every request did what it
// asked; 1 it did not (a request failed, the controller is unreachable,
// ...; the summary names the failed lines); 2 the command line or the
// program is wrong (every problem listed with its line), or the report
// folder cannot be written; 3 the program ran through, but a feature is
// outside its tolerances; 130 the operator stopped it. Every run that
// initialised the driver ends in order first: outstanding motion waited
// for or stopped, then the driver closed.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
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

constexpr int kFeatureFailedExitStatus = 3;

void set_store(const std::string& store) {
#ifdef _WIN32
  SetEnvironmentVariableA("DROVA_REGISTRY", store.c_str());
  _putenv_s("DROVA_REGISTRY", store.c_str());
#else
  setenv("DROVA_REGISTRY", store.c_str(), 1);
#endif
}

// The head's angle convention the driver will use: the --set value of each
// setting, else the store's, else its default (on). The driver reads a flag
// as on when its text holds "TRUE".
host::HeadConvention head_convention(const host::HostOptions& o) {
  if (!o.store.empty()) set_store(o.store);
  auto flag = [&](const char* key) {
    std::string text;
    bool given = false;
    for (const auto& kv : o.sets)
      if (kv.first == key) {
        text = kv.second;
        given = true;
      }
    if (!given) {
      const std::wstring sec = host::widen(o.section), name = host::widen(key);
      text = host::narrow(GetRegString(sec.c_str(), name.c_str(), L"TRUE"));
    }
    return text.find("TRUE") != std::string::npos;
  };
  host::HeadConvention head;
  head.exchange = flag("ExchangeABAxes");
  head.flip_a = flag("FlipAAxis");
  head.flip_b = flag("FlipBAxis");
  return head;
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
    std::printf(
        "\n%s",
        terminal_text(report_table(runner.points(), runner.features(), runner.unit())).c_str());
  }
  if (o.report_dir.empty()) return true;
  ReportInfo info;
  info.program = base_name(o.program);
  info.date = utc_date_now();
  info.unit = runner.unit();
  info.tolerance = o.tolerance;
  info.machine = narrow(s.machine.name);
  if (const HostTip* tip = s.program.active_tip) {
    info.tip = narrow(tip->id);
    info.tip_diameter = tip->diameter;
  }
  if (CVLTcommand* probe = s.program.settings.probe_command)
    info.probe = narrow(probe->probe_name());
  std::vector<std::pair<std::string, std::string>> files = {
      {"report.csv", report_csv(runner.points(), runner.unit())},
      {"features.csv", features_csv(runner.features(), runner.unit())}};
  std::vector<std::string> pages = report_svg(runner.points(), runner.features(), info);
  for (size_t i = 0; i < pages.size(); ++i)
    files.emplace_back(svg_page_name(static_cast<int>(i + 1)), pages[i]);
  std::string why, written;
  for (const auto& f : files) {
    std::string path = o.report_dir + "/" + f.first;
    if (!write_report_file(path, f.second, why)) {
      std::fprintf(stderr, "drova-host: the report is not complete: %s.\n",
                   terminal_text(why).c_str());
      return false;
    }
    written += (written.empty() ? "" : ", ") + path;
  }
  if (!s.out.json) std::printf("report written to %s\n", terminal_text(written).c_str());
  return true;
}

// Whether a feature is outside its tolerances.
bool feature_failed(const host::Runner& runner) {
  for (const auto& f : runner.features())
    if (f.verdict() == host::Verdict::kFail) return true;
  return false;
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
  }
  // Standard error names each failed line and its cause, with --json too.
  for (const auto& f : runner.failed())
    std::fprintf(stderr, "drova-host: line %d (%s) failed: %s.\n", f.line, f.verb.c_str(),
                 terminal_text(f.reason).c_str());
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
  // A refused program is said on standard error, and with --json as a
  // check event too.
  auto refuse_program = [&](const std::string& why) {
    std::fprintf(stderr, "drova-host: %s\n", terminal_text(why).c_str());
    if (s.out.json) {
      Event e;
      e.kind = "check";
      e.fields = {{"program", o.program}, {"ok", false}, {"problems", Json::array({why})}};
      s.out.emit(e);
    }
    return 2;
  };
  // A program the machine has no memory for is refused like any other.
  try {
    if (!read_program_file(o.program, text, error)) return refuse_program(error);
    problems = check_program(std::move(text), program, head_convention(o));
  } catch (const std::bad_alloc&) {
    struct stat st {};
    const uint64_t size = stat(o.program.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return refuse_program("the program " + o.program + " (" + byte_count_text(size) +
                          ") needs more memory than this machine has free (a program may have "
                          "up to " +
                          byte_count_text(kMaxProgramBytes) + ").");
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

  // The report folder is checked before anything moves: a run is not
  // measured through to learn at its end that its report has nowhere to go.
  if (!o.report_dir.empty()) {
    std::string why;
    if (!prepare_report_folder(o.report_dir, why)) {
      std::fprintf(stderr, "drova-host: --report: %s.\n", terminal_text(why).c_str());
      return 2;
    }
  }
  if (!o.store.empty()) set_store(o.store);
  RegkeepTakeStoreProblem();  // only what the --set writes meet
  for (auto& kv : o.sets) {
    std::wstring sec = widen(o.section), key = widen(kv.first), v = widen(kv.second);
    if (!WriteRegString(sec.c_str(), key.c_str(), v.c_str(), false)) {
      const std::wstring why = RegkeepTakeStoreProblem();
      std::fprintf(stderr, "drova-host: cannot write the setting %s into the store%s%s.\n",
                   kv.first.c_str(), why.empty() ? "" : ": ", narrow(why).c_str());
      return 1;
    }
  }
  // A corrupt store is kept aside by the first --set write, which starts a
  // new one: said once here and once in the trace, since the driver then
  // finds a sound store.
  if (!o.sets.empty()) {
    const std::wstring problem = RegkeepTakeStoreProblem();
    if (!problem.empty()) {
      s.store_note = L"drova-host: settings store " + problem +
                     L"; the settings not given with --set take their defaults";
      std::fprintf(stderr, "%s.\n", narrow(s.store_note).c_str());
      if (s.out.json) {
        Event e;
        e.kind = "note";
        e.fields = {{"text", json_string(s.store_note)}};
        s.out.emit(e);
      }
    }
  }
  for (auto& kv : o.profile) s.profile[widen(kv.first)] = widen(kv.second);
  // Asked on the terminal (the question on standard error, the answer on
  // standard input) unless told otherwise; scripts answer OK.
  s.default_answer = o.answer_given ? o.default_answer : isatty(0) && isatty(2) ? kAskAnswer : 1;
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
    std::fprintf(stderr, "drova-host: %s\n", terminal_text(error).c_str());
    return 1;
  }
  RunOptions options;
  options.deadline_ms = saturated_int(o.deadline_s * 1000);
  options.stop_on_error = o.stop_on_error;
  options.progress = !s.out.json && !o.quiet && isatty(2);
  options.tolerance = o.tolerance;
  install_stop_handlers();
  Runner runner(options);
  bool ok = runner.run(program, error);

  if (runner.stopped()) {
    // The operator's stop: the machine first, then the driver, then the
    // report of what was measured so far.
    Event e;
    e.kind = "stop";
    e.text = "stopping the machine and closing the driver";
    s.out.emit(e);
    runner.end_in_order(RunEnd::kOperator);
    s.loop->close_gracefully(kCloseDrainMs);
    s.flush_suppressed_messages();
    write_report(runner, o);
    summary(runner, kStoppedExitStatus, error);
    std::fprintf(stderr, "drova-host: %s\n", terminal_text(error).c_str());
    return kStoppedExitStatus;
  }
  runner.end_in_order(ok ? RunEnd::kInOrder : RunEnd::kFailed);
  s.loop->close_gracefully(kCloseDrainMs);
  s.flush_suppressed_messages();
  bool report_ok = write_report(runner, o);
  int status = ok && report_ok && runner.failed().empty() ? 0 : 1;
  if (status == 0 && feature_failed(runner)) status = kFeatureFailedExitStatus;
  summary(runner, status, ok ? std::string() : error);
  if (!ok) std::fprintf(stderr, "drova-host: %s\n", terminal_text(error).c_str());
  if (s.unrecognised > 0 && !s.out.json)
    std::printf("note: %d unrecognised controller replies were reported\n", s.unrecognised);
  return status;
}
