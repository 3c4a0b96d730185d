// Test support: the conversion state as at load before every test (axis
// numbers zero until InitializeScaleAxis runs, zero scale factors, the move
// tag counter at 0).
#include "driver_fixture.h"
#include "requests/conversions.h"

namespace {

void reset_conversions() {
  axis_index[0] = axis_index[1] = axis_index[2] = 0;
  scaleFactors = CPoint3();
  move_tag_counter = 0;
}

static ResetHook hook(reset_conversions);

}  // namespace
