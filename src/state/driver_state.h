// What every request asks of the shared driver state (state/driver.h): the
// machine name of the trace lines and the part program of the current export.
#pragma once

#include "state/driver.h"

// The machine name of every trace line: the machine interface's name, or
// "<undefined>" without machine interface.
const wchar_t* cmm_name();
// Takes the part program from the machine interface again (every export and
// the readout timer do this first).
void refresh_part_program();
