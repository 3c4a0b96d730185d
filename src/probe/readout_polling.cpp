// Readout polling: a one-shot timer, re-armed on every tick, that moves the
// command queue on and, while the link is quiet, asks for the head angles
// ("PQ"), the position ("PG") and the loaded probe ("AC").
//
// Writes: readout_timer (0 once polling has ended); notified_tool_name on a
// tool changer. Polling ends for good after a failed socket write
// (comm_failed) or at a tick that finds ReadoutInterval at 0 or below.
#include "probe/readout_polling.h"

#include "config/settings_table.h"
#include "diag/terminal.h"
#include "driver/driver_state.h"
#include "link/command_queue.h"
#include "link/dropped_answers.h"
#include "probe/active_probe.h"

namespace {

bool link_is_quiet() {
  return !head_query_pending && !error_pending && call_back_count == 0 && strlist.empty() &&
         error_strlist.empty() && block_state == BlockState::kClosed;
}

void check_active_probe() {
  if (!UseToolChanger) {
    if ((ConfigSelectionStrategy & 1) == 0) set_drova_active_probe();
    return;
  }
  CModalSettings* settings = part_program ? part_program->GetCurrentSettings() : nullptr;
  if (settings != nullptr && settings->probe_command != nullptr)
    notified_tool_name = settings->probe_command->probe_name();
  if (notified_tool_name == loaded_probe_name) activate_active_tip();
}

void poll(platform::TimerId fired) {
  refresh_part_program();
  platform::kill_timer(fired);
  if (readout_timer == fired) readout_timer = 0;
  if (comm_failed) return;
  if (ReadoutInterval > 0)
    readout_timer = platform::start_timer(static_cast<uint32_t>(ReadoutInterval), ReadoutTimerProc);
  dropped_answers_tick();
  if (SendNext(false) != 0) return;
  if (!link_is_quiet()) return;
  check_active_probe();
  if (ManualMachineType == 0 && HeadIsIndexable != 0 &&
      operation_state != OperationState::kManualScan)
    AddStringList(L"PQ\r\n", 1);
  AddStringList(L"PG\r\n", 1);
  AddStringList(L"AC\r\n", 1);
}

}  // namespace

void ReadoutTimerProc(platform::TimerId id) {
  try {
    poll(id);
  } catch (...) {
    // A timer callback returns into the host's message loop: nothing may
    // escape it.
    debug.Printf(L"CMM=%s ReadoutTimerProc ended by an exception\n", cmm_name());
  }
}
