// Puts the calibration data (tip_data_list) back to its state at load.
#include "driver_fixture.h"
#include "probe/calibration_data.h"

namespace {
ResetHook hook([] { clear_tip_records(); });
}  // namespace
