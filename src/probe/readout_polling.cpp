// Readout polling: a one-shot timer, re-armed on every tick, that moves the
// command queue on and, while the link is quiet, asks for the head angles
// ("PQ"), the position ("PG") and the loaded probe ("AC").
#include "probe/readout_polling.h"

#include "diag/terminal.h"
#include "link/command_queue.h"
#include "probe/active_probe.h"
#include "state/driver_state.h"

namespace {

// A head move that waits for its "PQ" answer keeps the head query pending.
bool link_is_quiet() {
  return drv().head.completion_lines.empty() && !drv().errors.error_pending &&
         drv().requests.call_back_count == 0 && drv().link.strlist.empty() &&
         drv().link.error_strlist.empty() && drv().motion.block_state == BlockState::kClosed;
}

void check_active_probe() {
  if (!settings().UseToolChanger) {
    if ((settings().ConfigSelectionStrategy & 1) == 0) set_drova_active_probe();
    return;
  }
  CModalSettings* modal =
      drv().host.part_program ? drv().host.part_program->GetCurrentSettings() : nullptr;
  if (modal != nullptr && modal->probe_command != nullptr)
    drv().probe.notified_tool_name = modal->probe_command->probe_name();
  if (drv().probe.notified_tool_name == drv().probe.loaded_probe_name) activate_active_tip();
}

}  // namespace

void poll_readouts(platform::TimerId fired) {
  refresh_part_program();
  platform::kill_timer(fired);
  if (drv().link.readout_timer == fired) drv().link.readout_timer = 0;
  if (drv().link.comm_failed) return;
  if (settings().ReadoutInterval > 0)
    drv().link.readout_timer =
        platform::start_timer(static_cast<uint32_t>(settings().ReadoutInterval), ReadoutTimerProc);
  if (SendNext(false) != 0) return;
  if (!link_is_quiet()) return;
  check_active_probe();
  if (settings().ManualMachineType == 0 && drv().status.HeadIsIndexable != 0 &&
      drv().requests.operation_state != OperationState::kManualScan)
    AddStringList(L"PQ\r\n", 1);
  AddStringList(L"PG\r\n", 1);
  AddStringList(L"AC\r\n", 1);
}
