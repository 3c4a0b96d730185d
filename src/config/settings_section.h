// The settings section, which the host's machine interface names.
#pragma once

#include <string>

// What the machine interface's add_cmm("DROVA") returns, or empty without
// a machine interface. Asked afresh by every caller.
std::wstring settingsSection();
