// Reaching the host's objects that a request works on without dereferencing
// a missing one: the part program's modal settings and their axes list, the
// machine of arm -1, and the part program's speed option.
#pragma once

#include "state/driver.h"
#include "veltra/host.h"

// The current modal settings of the part program, or null.
CModalSettings* current_settings();

// The axes list of the current modal settings, or null.
MachineAxesList* settings_axes();

// The axes list of the host machine of arm -1 (the machine that the driver's
// moves report their position to), or null.
MachineAxesList* arm_machine_axes();

// True when the part program gives speeds as values to be scaled by MaxSpeed
// (bit 0x100000 of its option word).
bool speeds_as_percent();
