// Machine status ("CH"), controller ready ("CS"), jog-box panel codes and the
// pause notices ("ZAZZ", "ZZZZ", "ZCZZ"), and the start-up completion.
//
// A status scan reads only the characters that are there: a short or
// malformed status leaves every flag it did not reach as it was.
#include "replies/machine_status.h"

#include <cwctype>

#include "diag/terminal.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "platform/text.h"
#include "platform/timers.h"
#include "probe/readout_polling.h"
#include "replies/error_recovery.h"
#include "requests/host_text.h"
#include "state/driver_state.h"

namespace {

constexpr int kMachineInitialisedMessage = 5507;
constexpr int kUnknownPanelCodeString = 3685;
constexpr int kStopNoticeString = 1658;
constexpr int kNotInitialisedMessage = 4692;

constexpr int ID_UTIL_END = 4030;
constexpr int ID_UTIL_ERASE = 4050;
constexpr int ID_DCC_INSERT_MOVE = 5352;
constexpr int ID_EXECUTE_STOP = 933;

using platform::begins_with;

// "M%1d%1dH%1d%1dP%1d%1dR%1d%1dT%1d%1d": each letter must stand where the
// format has it; each digit may be preceded by white space. Stops at the
// first mismatch, leaving the remaining flags untouched.
void scan_status(const std::wstring& text) {
  int32_t* const flags[10] = {&drv().status.MachinePresent,      &drv().status.MachineHomed,
                              &drv().status.HeadIsIndexable,     &drv().status.HeadHomed,
                              &drv().status.ProbeChangerPresent, &drv().status.ProbeCurrentlyLoaded,
                              &drv().status.ProbeRackPresent,    &drv().status.NotUsed,
                              &drv().status.RotaryTablePresent,  &drv().status.RotaryTableHomed};
  const wchar_t letters[5] = {L'M', L'H', L'P', L'R', L'T'};
  std::wstring::size_type i = 0;
  for (int group = 0; group < 5; ++group) {
    if (i >= text.size() || text[i] != letters[group]) return;
    ++i;
    for (int digit = 0; digit < 2; ++digit) {
      while (i < text.size() && std::iswspace(text[i])) ++i;
      if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return;
      *flags[2 * group + digit] = text[i] - L'0';
      ++i;
    }
  }
}

void send_host_command(const wchar_t* name, int id) {
  debug.Printf(L"CMM=%s sending command %s\n", cmm_name(), name);
  send_command(drv().host.machine_interface, id, 1, -1);
}

}  // namespace

void handle_status_reply(const std::wstring& line) {
  scan_status(line.size() > 2 ? line.substr(2) : std::wstring());
  debug.Printf(L"CMM=%s MachinePresent=%1d, MachineHomed=%1d\n", cmm_name(),
               drv().status.MachinePresent, drv().status.MachineHomed);
  debug.Printf(L"CMM=%s HeadIsIndexable=%1d, HeadHomed=%1d\n", cmm_name(),
               drv().status.HeadIsIndexable, drv().status.HeadHomed);
  debug.Printf(L"CMM=%s ProbeChangerPresent=%1d, ProbeCurrentlyLoaded=%1d\n", cmm_name(),
               drv().status.ProbeChangerPresent, drv().status.ProbeCurrentlyLoaded);
  debug.Printf(L"CMM=%s ProbeRackPresent=%1d, NotUsed=%1d\n", cmm_name(),
               drv().status.ProbeRackPresent, drv().status.NotUsed);
  debug.Printf(L"CMM=%s RotaryTablePresent=%1d, RotaryTableHomed=%1d\n", cmm_name(),
               drv().status.RotaryTablePresent, drv().status.RotaryTableHomed);

  if ((drv().status.MachinePresent && !drv().status.MachineHomed) ||
      (drv().status.HeadIsIndexable && !drv().status.HeadHomed) ||
      (drv().status.RotaryTablePresent && !drv().status.RotaryTableHomed)) {
    drv().status.homing_needed = true;
    AppendLine(L"AskHome:");
  } else {
    drv().status.homing_needed = false;
    complete_startup();
  }
}

void handle_ready_reply(const std::wstring&) {
  // With homing needed, start-up ends on the ready answer to the homing
  // command itself; the ready answers of the start-up lines queued before it
  // (a tip activation, say) only release their own wait.
  if (drv().requests.operation_state == OperationState::kStartingUp && drv().status.homing_needed) {
    if (awaited_line() == L"HC\r\n") complete_startup();
  } else if (drv().requests.operation_state == OperationState::kStartingUp) {
    complete_startup();
  } else if (drv().requests.call_back_count == 0 && drv().errors.error_pending) {
    drv().errors.error_pending = false;
  }
}

void complete_startup() {
  if (settings().ReadoutInterval > 0) {
    // A second start-up in the same load must not leave a second timer
    // polling beside the first.
    if (drv().link.readout_timer != 0) platform::kill_timer(drv().link.readout_timer);
    drv().link.readout_timer =
        platform::start_timer(static_cast<uint32_t>(settings().ReadoutInterval), ReadoutTimerProc);
  }
  if (drv().host.machine_interface != nullptr) drv().host.machine_interface->MachineInitComplete();
  set_operation_state(OperationState::kIdle);
  send_message(drv().host.machine_interface, kMachineInitialisedMessage, 0, -1);
  drv().link.initial_state_owed = true;
  AppendLine(L"SetCmmInitialState:");
}

void homing_refused() {
  drv().status.homing_cancelled = true;
  set_operation_state(OperationState::kIdle);
  debug.Printf(L"CMM=%s Homing cancelled: the machine is not initialised\n", cmm_name());
  send_message(drv().host.machine_interface, kNotInitialisedMessage, 0, -1);
}

void handle_panel_code(const std::wstring& line) {
  const std::wstring code = line.size() > 10 ? line.substr(10) : std::wstring();
  debug.Printf(L"CMM=%s Received Panelcode string: %s\n", cmm_name(), code.c_str());
  if (begins_with(code, settings().PanelcodeDone) || begins_with(code, L"ok")) {
    send_host_command(L"ID_UTIL_END", ID_UTIL_END);
  } else if (begins_with(code, settings().PanelcodeEraseHit)) {
    send_host_command(L"ID_UTIL_ERASE", ID_UTIL_ERASE);
  } else if (begins_with(code, settings().PanelcodeInsertMove)) {
    send_host_command(L"ID_DCC_INSERT_MOVE", ID_DCC_INSERT_MOVE);
  } else if (begins_with(code, settings().PanelcodeStop)) {
    send_host_command(L"ID_EXECUTE_STOP", ID_EXECUTE_STOP);
  } else {
    const std::wstring text = format_host_text(kUnknownPanelCodeString, code);
    send_message(drv().host.machine_interface, text.c_str(), 0, -1);
  }
}

void handle_pause_notice(const std::wstring& line) {
  if (begins_with(line, L"ZAZZ")) {
    if (drv().errors.error_pending || drv().errors.error_reported) return;
    // Outside a motion block the stop is only traced, not shown.
    if (drv().motion.block_state != BlockState::kOpen) drv().errors.error_silenced = true;
    MyShowError(kStopNoticeString);
    drv().errors.error_silenced = false;
  } else if (begins_with(line, L"ZZZZ")) {
    debug.Printf(L"CMM=%s User paused operation from drova\n", cmm_name());
  } else if (begins_with(line, L"ZCZZ")) {
    debug.Printf(L"CMM=%s User continued operation from drova\n", cmm_name());
    if (drv().errors.error_pending && drv().link.error_strlist.empty() &&
        drv().link.strlist.empty())
      drv().errors.error_pending = false;
  }
}
