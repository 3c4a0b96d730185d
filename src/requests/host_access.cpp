// The host-object accessors shared by the motion, head and custom-command
// exports.
#include "requests/host_access.h"

#include "state/driver_state.h"

CModalSettings* current_settings() {
  return drv().host.part_program != nullptr ? drv().host.part_program->GetCurrentSettings()
                                            : nullptr;
}

MachineAxesList* settings_axes() {
  // Null here means either no part program or no current settings; callers cannot tell which.
  CModalSettings* s = current_settings();
  return s != nullptr ? s->axes : nullptr;
}

MachineAxesList* arm_machine_axes() {
  if (drv().host.part_program == nullptr) return nullptr;
  CMachineInterface* m = drv().host.part_program->GetMachineForArm(-1, 0);
  return m != nullptr ? m->axes : nullptr;
}

bool speeds_as_percent() {
  // The null test must stay first, since && then skips reading option_word; without a part program
  // the answer is false, as with the bit clear.
  return drv().host.part_program != nullptr &&
         (drv().host.part_program->option_word & CVLTpart_program::kSpeedsAsPercentOption) != 0;
}
