// The driver's lifecycle: what library attach does to the driver,
// driver_initialize, the socket opening, the two start-up timers, the
// start-up command sequence, version, close, and what the small lifecycle
// exports run (the entry points, the timer procedures among them, are in
// src/exports/).
//
// One session runs from driver_initialize to driver_close; an initialise
// within a session is refused (the host's error display says so), one after
// the close starts a new session. The close writes "CF" and nothing after
// it: what is still queued then waits behind an unanswered line, so it is
// dropped with the pending requests, and the host is told of the requests
// and work-piece saves of its own that were not done.
//
// While initialised the driver holds the system's fine timer resolution
// (platform::request_fine_timer), so that its pauses end on time; close and
// detach give it back. Close writes the pacing summary of all pauses so far.
//
// The two timers are one-shot by killing themselves on entry. The controller
// time-out shows a modal host message box; socket events and timers keep
// being delivered while it is shown.
#include "lifecycle/lifecycle.h"

#include <cwchar>
#include <exception>

#include "config/connection_bounds.h"
#include "config/settings_section.h"
#include "config/settings_store.h"
#include "config/settings_table.h"
#include "diag/terminal.h"
#include "drova/exports.h"
#include "lifecycle/layer_handlers.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "link/fence.h"
#include "link/socket_io.h"
#include "platform/clock.h"
#include "platform/pacing.h"
#include "platform/resources.h"
#include "platform/timers.h"
#include "platform/wformat.h"
#include "regkeep.h"
#include "requests/conversions.h"
#include "requests/entry_trace.h"
#include "requests/value_checks.h"
#include "state/driver_state.h"

namespace {

constexpr uintptr_t kHostConnectTimerId = 500003;
constexpr int kMsgControllerSilent = 4687;
constexpr const wchar_t* kVersionDate = L"Nov 30 2010";

CMachineInterface* arm1_machine() {
  return drv().host.part_program != nullptr ? drv().host.part_program->GetMachineForArm(1, 0)
                                            : nullptr;
}

double settings_version_number() { return std::wcstod(kSettingsVersionText, nullptr); }

// Steps 1 to 3 of the trace start-up: debug-manager switch, log folder, file.
void start_trace(const std::wstring& section) {
  bool profile_enabled = false;
  CMachineInterface* option_machine = drv().host.part_program != nullptr
                                          ? drv().host.part_program->GetMachineForArm(-1, 0)
                                          : nullptr;
  if (option_machine != nullptr) {
    const std::wstring option_section = option_machine->add_cmm(L"Option");
    profile_enabled = VLTGetProfileBool(option_section.c_str(), L"EnabledDebugManager", false);
  }
  debug.SetDebugManagerEnabled(profile_enabled && settings().UseDebugManager);
  debug.SetLogFolder(global_calibration_folder.c_str());
  if (settings().DebugLog || global_force_debug != 0)
    debug.OpenLog(settings().DebugFile.c_str(), settingsTable, section.c_str());
}

// The sentence the host is told at close about what it asked for and the
// controller never got: requests still waiting (their lines not sent or not
// answered) and work-piece system saves still queued (the host was told
// they were stored). Empty when nothing of the host's is left.
std::wstring left_undone_at_close() {
  int requests = 0;
  for (const Ccall_back& pending : drv().requests.call_back_list)
    if (pending.interf != nullptr) ++requests;
  std::wstring saves;
  const std::wstring save_entry = L"WriteComm:SaveWPSystem(";
  for (const std::wstring& entry : drv().link.strlist) {
    if (entry.compare(0, save_entry.size(), save_entry) != 0) continue;
    std::wstring line = entry.substr(10);
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    saves += (saves.empty() ? L"" : L", ") + line;
  }
  if (requests == 0 && saves.empty()) return std::wstring();
  std::wstring text = L"driver_close: not done before the close:";
  if (requests > 0) text += platform::wformat(L" %d request(s) not completed", requests);
  if (!saves.empty())
    text += (requests > 0 ? L";" : L"") + std::wstring(L" not sent to the controller: ") + saves;
  return text;
}

}  // namespace

namespace lifecycle {

void initialize() {
  refresh_part_program();
  // A second initialisation without a close would ask the host for a second
  // connection while the first one is still the controller's: it is refused
  // and the first session goes on.
  if (drv().host.initialised) {
    refuse_request(L"driver_initialize",
                   L"the driver is already initialised; driver_close must come first, the "
                   L"first connection stays in use");
    return;
  }
  drv().host.initialised = true;
  drv().host.driver_closed = false;

  // The host's global_Inst_ResDLL is the current resource module: every
  // numbered string and dialog template is looked up in it.
  platform::set_host_resources(global_Inst_ResDLL);
  platform::request_fine_timer();

  // The host sees the driver attached to the part program and the arm -1
  // machine.
  if (drv().host.part_program != nullptr) drv().host.part_program->driver_attached = 1;
  if (CMachineInterface* m = arm1_machine()) m->driver_attached = 1;

  // Nothing pending or queued is left from an earlier session.
  ClearPending(L" driver_initialize");
  clear_command_queue();

  // The settings: loaded, the connection delays kept at their minimum, and
  // written back when the store is new or from an older version.
  const std::wstring section = settingsSection();
  RegisterSettings(settingsTable, section.c_str());
  RegkeepTakeStoreProblem();  // only what this load meets is reported
  const bool existed = LoadSettings(settingsTable, section.c_str());
  // A store that exists but cannot be read loads as empty: the defaults.
  const std::wstring store_problem = RegkeepTakeStoreProblem();
  if (settings().TCPOpenDelay < kMinOpenDelayMs) settings().TCPOpenDelay = kMinOpenDelayMs;
  if (settings().CtrlTCPTimeout < kMinCtrlTimeoutMs) settings().CtrlTCPTimeout = kMinCtrlTimeoutMs;
  const double own_version = settings_version_number();
  if (!existed || own_version > settings().Version) {
    settings().Version = own_version;
    SaveSettings(settingsTable, section.c_str());
  }

  // What the host reads from the settings, and the trace (file and window).
  if (CMachineInterface* m = arm1_machine())
    m->circular_moves = settings().UseCircularMoves ? 1 : 0;
  start_trace(section);
  if (CMachineInterface* m = arm1_machine()) m->log_reset = settings().DebugLogReset ? 1 : 0;
  if (settings().DebugWindow) debug.OpenWindow(settings().DebugTitle.c_str(), true, nullptr, 0);
  if (!store_problem.empty()) {
    debug.Printf(L"CMM=%s settings store unreadable (%s): defaults apply\n", cmm_name(),
                 store_problem.c_str());
  }

  // The versions and the settings into the trace, the entry line, then the
  // units and axes.
  const wchar_t* host_version = VLTRUNGetVersStr();
  debug.Printf(L"CMM=%s VELTRA    version info: %s\n", cmm_name(),
               host_version != nullptr ? host_version : L"");
  debug.Printf(L"CMM=%s Interface version info: %s\n", cmm_name(), driver_get_version());
  ListSettings(settingsTable, section.c_str());
  trace_entry(L"driver_initialize", nullptr, L"NONE");
  InitializeScaleAxis();

  // The probe file that forces an unload, the calibration-data choice, and
  // a manual machine's reading cleared.
  drv().probe.unload_probe_name =
      VLTGetProfileString(L"Option", L"ProbeFileUsedToForceUnloadWithNoPickup", nullptr);
  if (CMachineInterface* m = arm1_machine())
    m->calibration_data = settings().UseDrovaCalData ? 1 : 0;
  if (settings().ManualMachineType != 0 && drv().host.part_program != nullptr) {
    CMachineInterface* current = drv().host.part_program->GetMachineForArm(
        drv().host.part_program->GetCurrentArmNumber(), 0);
    if (current != nullptr) current->manual_value = 0.0;
  }

  // Connect: the socket, the open delay and the controller time-out;
  // without a controller port the start-up finishes at once.
  OpenSocket();
  if (settings().TcpipPort != 0) {
    drv().link.ctrl_timeout_timer =
        platform::start_timer(static_cast<uint32_t>(settings().CtrlTCPTimeout), TimerCtrlTimeout);
    drv().link.open_delay_timer =
        platform::start_timer(static_cast<uint32_t>(settings().TCPOpenDelay), TimerOpenTcpip);
  } else {
    finish_driver_init();
  }
}

}  // namespace lifecycle

void driver_attach() {
  install_layer_handlers();
  platform::set_host_resources(global_Inst_ResDLL);
  drv().host.machine_interface = global_machine_active;
  drv().host.part_program = drv().host.machine_interface != nullptr
                                ? drv().host.machine_interface->part_program
                                : nullptr;
}

void driver_detach() { platform::release_fine_timer(); }

void OpenSocket() {
  if (settings().TcpipPort == 0) return;
  HostWindow window =
      drv().host.machine_interface != nullptr ? drv().host.machine_interface->window : nullptr;
  platform::kill_window_timer(window, kHostConnectTimerId);
  if (drv().host.machine_interface != nullptr) drv().host.machine_interface->connection = 0;
  const std::wstring port = platform::wformat(L"%d", settings().TcpipPort);
  drv().link.comm_socket =
      open_tcpip_socket(window, 0, port.c_str(), nullptr, settings().TcpipIPAddress.c_str(), 0);
  // Without a socket the driver runs without controller from here on.
  if (drv().link.comm_socket == kInvalidHostSocket) settings().TcpipPort = 0;
}

namespace lifecycle {

void open_delay_ran_out(platform::TimerId id) {
  debug.Printf(L"CMM=%s TimerOpenTcpip! \n", cmm_name());
  platform::kill_timer(id);
  if (drv().link.open_delay_timer == id) drv().link.open_delay_timer = 0;
  finish_driver_init();
}

void controller_silent(platform::TimerId id) {
  debug.Printf(L"CMM=%s TimerOpenTcpip called back ! \n", cmm_name());
  platform::kill_timer(id);
  if (drv().link.ctrl_timeout_timer == id) drv().link.ctrl_timeout_timer = 0;
  VLTMessageBox(drv().host.part_program, kMsgControllerSilent, 0, nullptr, 0, 0, 0, 0, 0);
}

}  // namespace lifecycle

void finish_driver_init() {
  debug.Printf(L"CMM=%s finish_driver_init ! \n", cmm_name());
  set_operation_state(OperationState::kStartingUp);
  drv().status.homing_cancelled = false;
  // A new start-up owes no initial state and no fence of an earlier one.
  drv().link.initial_state_owed = false;
  drop_fence();
  AddStringList(settings().DebugLog ? L"LN\r\n" : L"LF\r\n", 0);
  if (settings().ManualMachineType == 0) AddStringList(L"MissingBoreMode(1)\r\n", 0);
  AddStringList(L"CH\r\n", 1);
  AddStringList(L"RevNrDROVA()\r\n", 1);
  if (settings().UseToolChanger) AddStringList(L"AC\r\n", 1);
  AddStringList(L"GX\r\n", 1);
}

namespace lifecycle {

void close() {
  if (drv().host.driver_closed) return;
  refresh_part_program();
  // What is still queued waits behind a line the controller has not yet
  // answered, so it cannot go out before "CF"; it is dropped and the host
  // is told what of it was its own.
  const std::wstring not_done = left_undone_at_close();
  WriteComm(L"CF\r\n");
  drv().host.driver_closed = true;
  drv().host.initialised = false;
  clear_command_queue();
  drv().link.FirstWaitEnd = true;
  drv().link.moves_complete_pending = false;
  ClearMoveTags();
  ClearPending(L" driver_close");
  // The polling and, when the close comes before the start-up, the
  // start-up's timers: nothing of the session runs on after its close.
  for (uintptr_t* timer :
       {&drv().link.readout_timer, &drv().link.ctrl_timeout_timer, &drv().link.open_delay_timer}) {
    if (*timer == 0) continue;
    platform::kill_timer(*timer);
    *timer = 0;
  }
  const platform::PauseSummary pacing = platform::pause_summary();
  debug.Printf(
      L"CMM=%s pauses: %d, past their deadline by mean %.3lf ms, median %.3lf ms, "
      L"99th percentile %.3lf ms, max %.3lf ms\n",
      cmm_name(), static_cast<int>(pacing.count), pacing.mean_ms, pacing.median_ms, pacing.p99_ms,
      pacing.max_ms);
  platform::release_fine_timer();
  // Last: the error display may run the host's loop, and the driver is
  // closed by now.
  if (!not_done.empty()) {
    debug.Printf(L"CMM=%s %s\n", cmm_name(), not_done.c_str());
    show_error(drv().host.machine_interface, not_done.c_str(), 0, -1, false, nullptr);
  }
  // The terminal is the host's and outlives the driver: nothing of the
  // driver's code (its window) stays behind in it.
  debug.release_module_objects();
}

void pause_summary(DrovaPauseSummary* summary) {
  if (summary == nullptr) return;
  const platform::PauseSummary pacing = platform::pause_summary();
  summary->count = static_cast<int32_t>(pacing.count);
  summary->mean_ms = pacing.mean_ms;
  summary->median_ms = pacing.median_ms;
  summary->p99_ms = pacing.p99_ms;
  summary->max_ms = pacing.max_ms;
}

const wchar_t* version() {
  refresh_part_program();
  platform::wformat_buf(drv().host.version_text,
                        sizeof drv().host.version_text / sizeof drv().host.version_text[0],
                        L"drova %s %s %s", kVersionDate, L"release", kSettingsVersionText);
  return drv().host.version_text;
}

void add_entries() { RegisterSettings(settingsTable, settingsSection().c_str()); }

void send_readouts() { refresh_part_program(); }

void wait_end() { refresh_part_program(); }

}  // namespace lifecycle
