// The machine name and the part program refresh (driver_state.h).
#include "state/driver_state.h"

const wchar_t* cmm_name() {
  if (drv().host.machine_interface == nullptr) return L"<undefined>";
  return drv().host.machine_interface->name.c_str();
}

void refresh_part_program() {
  if (drv().host.machine_interface != nullptr)
    drv().host.part_program = drv().host.machine_interface->part_program;
}
