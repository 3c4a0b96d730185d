// Small helpers the motion, head and custom-command exports share: reaching
// the host's machine and modal-settings axes lists without dereferencing a
// missing object, the speed option of the part program, and the guard that
// keeps every exception inside an export.
#pragma once

#include <exception>

#include "driver/driver_state.h"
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
// Until start-up has completed (homing included), and after the user
// cancelled homing, the machine is not initialised: a motion request is
// traced, sends nothing and is completed at once without values, so the host
// is not left waiting for a move that is never made. True when the request
// was refused so.
bool motion_refused(const wchar_t* export_name, CVLTinterface* request);
// Traces an exception stopped at the boundary of an export.
void trace_export_failure(const wchar_t* export_name, const char* what);

// Runs an export's body; nothing thrown inside leaves it.
template <class Body>
void guard_export(const wchar_t* export_name, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    trace_export_failure(export_name, e.what());
  } catch (...) {
    trace_export_failure(export_name, "unknown exception");
  }
}
