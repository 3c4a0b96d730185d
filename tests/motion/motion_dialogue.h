// Helpers for the motion tests: the command queue's entries as bytes, point
// arguments as the host passes them, and a tip with an offset.
#pragma once

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "fake_host.h"
#include "requests/conversions.h"
#include "state/driver_state.h"

// Three doubles the way the host hands a point over.
struct Xyz {
  double v[3];
  Xyz(double x, double y, double z) : v{x, y, z} {}
  double* ptr() { return v; }
};

inline void expect_point(const CPoint3& p, double x, double y, double z) {
  EXPECT_DOUBLE_EQ(p.x, x);
  EXPECT_DOUBLE_EQ(p.y, y);
  EXPECT_DOUBLE_EQ(p.z, z);
}

// The motion tests expect the default axis mapping derived from the codes.
class MotionTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    InitializeScaleAxis();
  }
  // Back to the state after loading, for one row of a table of cases.
  void fresh() {
    reset_all_driver_state();
    drv().host.machine_interface = &host.machine;
    drv().host.part_program = &host.program;
    drv().link.comm_socket = host.socket_to_return;
    InitializeScaleAxis();
    clear_written();
  }
};
