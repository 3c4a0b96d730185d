// The controller's active probe kept in step with the host's: the probe
// selection ("LC" + "GX"), rack changes on a tool changer
// ("GetProbeFromRackWithProbeName" or "TU", then "SYChangeProbeDone"), the
// "AC" answer, tip activation ("AON"), and the exports driver_change_tool and
// driver_notify_tool.
//
// Probe names come from the host and go into command lines exactly as they
// are or not at all: a name with a character the controller's ASCII text
// cannot carry (the socket keeps the low 8 bits of each character), or too
// long for the send buffer, is refused on the host's error display, once
// for each name, and nothing is selected.
// A rack change puts a 200 ms pause entry ("Nap:200") between its two lines,
// so the pause lies between them on the wire even when the queue is busy.
#include "probe/active_probe.h"

#include <cstdint>
#include <string>

#include "diag/terminal.h"
#include "diag/trace_pointer.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "platform/wformat.h"
#include "requests/entry_trace.h"
#include "state/driver_state.h"

namespace {

constexpr uint32_t kRackChangePauseMs = 200;
// "GetProbeFromRackWithProbeName(", ")" and CR LF beside the name.
constexpr std::size_t kRackChangeLineChars = 33;

wchar_t ascii_lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }
wchar_t ascii_upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c; }

void lower_and_capitalise(std::wstring& name, bool capital_first) {
  for (wchar_t& c : name) c = ascii_lower(c);
  if (name.compare(0, 3, L"czr") == 0) {
    name[0] = L'C';
    name[1] = L'Z';
    name[2] = L'R';
  } else if (capital_first && !name.empty() && name[0] >= L'a' && name[0] <= L'z') {
    name[0] = ascii_upper(name[0]);
  }
}

CMachineInterface* arm1_machine() {
  return drv().host.part_program != nullptr ? drv().host.part_program->GetMachineForArm(1, 0)
                                            : nullptr;
}

bool host_names_tools() {
  CMachineInterface* machine = arm1_machine();
  return machine != nullptr && machine->tool_notification != 0;
}

CVLTcommand* current_probe_command() {
  if (drv().host.part_program == nullptr) return nullptr;
  CModalSettings* modal = drv().host.part_program->GetCurrentSettings();
  return modal != nullptr ? modal->probe_command : nullptr;
}

}  // namespace

void normalise_tip_name(std::wstring& name) {
  switch (settings().TipNameCapRule) {
    case 1:
      lower_and_capitalise(name, true);
      break;
    case 2:
      if (!name.empty() && name[0] >= L'0' && name[0] <= L'9') break;
      lower_and_capitalise(name, true);
      break;
    case 3:
      lower_and_capitalise(name, false);
      break;
    default:
      break;
  }
}

void strip_probe_path(std::wstring& name) {
  const std::wstring::size_type slash = name.rfind(L'\\');
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
}

void set_drova_active_probe() {
  if (!settings().UseDrovaCalData && drv().requests.operation_state == OperationState::kCalibrating)
    return;

  std::wstring name;
  CVLTcommand* command = current_probe_command();
  if (command == nullptr || host_names_tools()) {
    name = drv().probe.notified_tool_name;
  } else {
    const int arm =
        drv().host.machine_interface != nullptr ? drv().host.machine_interface->arm_number : 0;
    if (command->IsExecutedByArm(arm) == 0) {
      debug.Printf(
          L"CMM = %s ---- set_drova_active_probe: Active probe ignored, not for this arm\n ",
          cmm_name());
      return;
    }
    debug.Printf(L"CMM = %s ---- set_drova_active_probe: Active probe used ...\n ", cmm_name());
    drv().probe.probe_name_from_command = true;
    name = command->probe_name();
  }

  normalise_tip_name(name);
  strip_probe_path(name);

  if (name.empty() || name == drv().probe.active_probe_name || drv().probe.probe_reselect_pending ||
      drv().probe.tool_change_pending)
    return;
  const std::wstring problem = controller_text_problem(
      name, L"the probe name", settings().UseToolChanger ? kRackChangeLineChars : kNameLineChars);
  if (!problem.empty()) {
    if (name != drv().probe.refused_probe_name) refuse_controller_text(problem);
    drv().probe.refused_probe_name = name;
    return;
  }
  drv().probe.refused_probe_name.clear();
  drv().probe.active_probe_name = name;
  if (settings().UseToolChanger) {
    rack_change_probe(name);
  } else {
    AddStringList(L"LC" + name + L"\r\n", 1);
    AddStringList(L"GX\r\n", 1);
  }
}

void retry_probe_selection() {
  if (!drv().probe.probe_reselect_pending) return;
  drv().probe.probe_reselect_pending = false;
  set_drova_active_probe();
}

void rack_change_probe(const std::wstring& requested) {
  const std::wstring name =
      controller_safe_text(requested, L"the probe name", kRackChangeLineChars);
  if (name.empty()) return;
  drv().probe.requested_tool_name = name;
  if (name == drv().probe.loaded_probe_name) return;
  const bool unload =
      settings().TcAllowUnload && instr(name.c_str(), drv().probe.unload_probe_name.c_str()) == 0;
  AddStringList(
      unload ? std::wstring(L"TU\r\n") : L"GetProbeFromRackWithProbeName(" + name + L")\r\n", 0);
  AppendLine(L"Nap:" + std::to_wstring(kRackChangePauseMs));
  AddStringList(L"SYChangeProbeDone\r\n", 1);
  drv().probe.tool_change_pending = true;
}

void tool_change_done() {
  // The answer of a change that a stop or a recovery has already ended
  // loaded nothing the driver knows of: the "AC" asked then says what is
  // loaded.
  if (!drv().probe.tool_change_pending) {
    debug.Printf(L"CMM=%s ChangeProbeDone without a rack change in progress: nothing recorded\n",
                 cmm_name());
    return;
  }
  drv().probe.loaded_probe_name = drv().probe.requested_tool_name;
  tool_change_reset();
}

void tool_change_stopped() {
  if (!drv().probe.tool_change_pending) return;
  debug.Printf(L"CMM=%s rack change to %s ended by the stop\n", cmm_name(),
               drv().probe.requested_tool_name.c_str());
  tool_change_reset();
}

void tool_change_reset() {
  drv().probe.tool_change_pending = false;
  drv().probe.requested_tool_name.clear();
  if (settings().UseToolChanger) AddStringList(L"AC\r\n", 1);
}

void send_tip_activation(int tip_number) {
  AddStringList(platform::wformat(L"AON%d\r\n", tip_number), 1);
}

void activate_active_tip() {
  if (host_names_tools() || !settings().UseCaaWrist || drv().probe.tool_change_pending) return;
  CVLTtip_data* tip =
      drv().host.part_program != nullptr ? drv().host.part_program->GetActiveTip() : nullptr;
  if (tip == nullptr) return;
  const int number = tip->get_tip();
  if (!tip->get_id(0).empty() && number != 0) send_tip_activation(number);
}

void handle_probe_name_reply(const std::wstring& name) {
  drv().probe.active_probe_name = name;
  if (settings().TcAllowUnload &&
      instr(drv().probe.active_probe_name.c_str(), settings().DrovaNoToolName.c_str()) == 0)
    drv().probe.active_probe_name = drv().probe.unload_probe_name;
  drv().probe.loaded_probe_name = drv().probe.active_probe_name;
}

namespace probe {

void change_tool(CVLTinterface* request, CVLTtip_data* tip) {
  refresh_part_program();
  trace_tip_entry(L"driver_change_tool", request, tip);
  // The change itself happens through the probe selection.
  if (request != nullptr) complete_bare(request);
}

void notify_tool(CVLTinterface* request, const wchar_t* tool) {
  refresh_part_program();
  drv().probe.notified_tool_name = tool != nullptr ? tool : L"";
  debug.Printf(
      L"CMM=%s driver_notify_tool call_back=%x,call_back_count=%d,strlist_count=%d tool=%s\n",
      cmm_name(), trace_pointer(request), drv().requests.call_back_count,
      static_cast<int>(drv().link.strlist.size()), drv().probe.notified_tool_name.c_str());
  if (host_names_tools()) set_drova_active_probe();
  if (request != nullptr) complete_bare(request);
}

}  // namespace probe
