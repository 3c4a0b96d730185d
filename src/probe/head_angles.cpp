// The head's angle pair from the host's convention to the controller's.
//
// Negation is multiplication by -1, so a flipped zero becomes -0.0 and is
// sent as "-0.000000"; the controller reads the sign.
#include "probe/head_angles.h"

#include "state/driver.h"

void to_machine_head_angles(double* a, double* b) {
  if (a == nullptr || b == nullptr) return;
  if (settings().FlipAAxis) *a *= -1.0;
  if (settings().FlipBAxis) *b *= -1.0;
  if (settings().ExchangeABAxes) {
    const double t = *a;
    *a = *b;
    *b = t;
  }
}
