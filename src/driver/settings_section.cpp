// The settings section (see settings_section.h).
#include "driver/settings_section.h"

#include "driver/driver_state.h"

std::wstring settingsSection() {
  if (machine_interface == nullptr) return std::wstring();
  return machine_interface->add_cmm(L"DROVA");
}
