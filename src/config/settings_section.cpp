// The settings section (see settings_section.h).
#include "config/settings_section.h"

#include "state/driver_state.h"

std::wstring settingsSection() {
  if (drv().host.machine_interface == nullptr) return std::wstring();
  return drv().host.machine_interface->add_cmm(L"DROVA");
}
