// The settings section (see settings_section.h).
#include "driver/settings_section.h"

#include "driver/driver_state.h"

// Passes "DROVA" to the interface's add_cmm; without an interface the result is empty.
std::wstring settingsSection() {
  if (drv().host.machine_interface == nullptr) return std::wstring();
  return drv().host.machine_interface->add_cmm(L"DROVA");
}
