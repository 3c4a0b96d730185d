// The controller's motion block ("BI" opens it, "EI" closes it) and the move
// speed ("MS"), used by every motion command; and the refusal of motion
// before the machine is initialised.
#include "motion/motion_block.h"

#include <string>

#include "diag/terminal.h"
#include "link/command_queue.h"
#include "link/pending_operations.h"
#include "platform/wformat.h"
#include "probe/active_probe.h"
#include "requests/completion.h"
#include "requests/host_objects.h"
#include "state/driver.h"

bool motion_refused(const wchar_t* export_name, CVLTinterface* request) {
  if (!drv().status.homing_cancelled &&
      drv().requests.operation_state != OperationState::kStartingUp)
    return false;
  debug.Printf(L"CMM=%s %s: the machine is not initialised (%s), no motion sent\n", cmm_name(),
               export_name,
               drv().status.homing_cancelled ? L"homing cancelled" : L"start-up not complete");
  if (request != nullptr) complete_bare(request);
  return true;
}

void open_move_block() {
  if (drv().motion.block_state == BlockState::kOpen) return;
  retry_probe_selection();
  // The machine starts the block where the host's modal settings say it is.
  MachineAxesList* from = settings_axes();
  MachineAxesList* to = arm_machine_axes();
  if (from != nullptr && to != nullptr)
    to->SetPoint(drv().host.machine_interface, from->GetPoint(drv().host.machine_interface));
  drv().motion.block_state = BlockState::kOpen;
  if (settings().ManualMachineType == 0) {
    ClearMoveTags();
    AddStringList(L"BI\r\n", 1);
  }
}

void close_move_block() {
  if (drv().motion.block_state == BlockState::kClosed) return;
  retry_probe_selection();
  drv().motion.block_state = BlockState::kClosed;
  if (settings().ManualMachineType == 0) AddStringList(L"EI\r\n", 1);
}

void set_move_speed(double v) {
  if (v > 100.0)
    v = 100.0;
  else if (v <= 0.0)
    v = 20.0;
  if (v != drv().motion.last_speed) {
    drv().motion.last_speed = v;
    AddStringList(platform::wformat(L"MS%lf\r\n", v), 1);
  }
}
