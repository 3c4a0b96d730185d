// The controller's tip-data list ("TSD", "TDN" lines, "TE") and copying its
// diameters into the host's tips.
#pragma once

#include <string>
#include <vector>

#include "state/driver.h"
#include "veltra/point3.h"

void clear_tip_records();
void SetCurrentTipValues(const std::wstring& line);
void add_tip_record(const std::wstring& line);
void update_veltra_probe_data();
const CTipRecord* find_tip_by_number(int n);
// a, b in the controller's convention.
const CTipRecord* find_tip_by_angles(double a, double b);

// What driver_calibrate_probe runs (src/exports/probe_head.cpp): the
// calibration request and the host's message boxes until it ends;
// end_calibration leaves the calibrating state, also after an exception.
namespace probe {
void calibrate_probe();
void end_calibration();
}  // namespace probe
