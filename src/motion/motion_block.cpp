// The controller's motion block ("BI" opens it, "EI" closes it) and the move
// speed ("MS"), used by every motion command; and the refusal of motion
// before the machine is initialised.
#include "motion/motion_block.h"

#include <string>

#include "diag/terminal.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "platform/wformat.h"
#include "probe/active_probe.h"
#include "requests/host_access.h"
#include "requests/value_checks.h"
#include "state/driver.h"

bool motion_refused(const wchar_t* export_name) {
  if (!drv().status.homing_cancelled &&
      drv().requests.operation_state != OperationState::kStartingUp)
    return false;
  // Refused as every other request the driver cannot serve: the host's
  // error display says so and the request is not completed, so a host that
  // waits for it sees the refusal instead of a move that never happened.
  refuse_request(
      export_name,
      std::wstring(L"the machine is not initialised (") +
          (drv().status.homing_cancelled ? L"homing cancelled" : L"start-up not complete") + L")");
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
  // A speed that "%lf" writes as zero (below half a millionth) is zero to
  // the controller, so it takes the default like zero does.
  if (v > 100.0)
    v = 100.0;
  else if (value_as_written(v) <= 0.0)
    v = 20.0;
  if (v != drv().motion.last_speed) {
    drv().motion.last_speed = v;
    AddStringList(platform::wformat(L"MS%lf\r\n", v), 1);
  }
}
