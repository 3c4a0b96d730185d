// What the motion exports run (src/exports/motion.cpp): each writes its
// entry trace line, converts and checks the host's values, queues its
// command lines and records the request where an answer completes it.
#pragma once

#include "veltra/host.h"

namespace motion {

// Straight-line moves (linear_moves.cpp).
void move_absolute(CVLTinterface* request, const double* target, CVLTtip_data* tip, double speed);
void move_relative(CVLTinterface* request, double* delta, CVLTtip_data* tip, double speed);
// An arc (circular_moves.cpp).
void circular_move(CVLTinterface* request, double* end, double* centre, int large_arc,
                   CVLTtip_data* tip, double speed);
// A touch point (point_measurement.cpp).
void measure_point(CVLTinterface* request, double* target, double* vector, CVLTtip_data* tip,
                   double speed, double touch_speed, double prehit, double retract, double check);
// The rotary table (rotary_table.cpp).
void move_rotab(CVLTinterface* request, double angle, int direction, CVLTtip_data* tip,
                double speed);
// Manual mode, scans, stop and position (manual_mode.cpp).
void go_manual(CVLTinterface* request);
int in_manual();
void manual_hit(CVLTinterface* request, CVLTtip_data* tip);
void begin_manual_scan(CVLTinterface* request, CVLTtip_data* tip);
void end_manual_scan();
void begin_dcc_scan(CVLTinterface* request, CVLTtip_data* tip);
void stop_probe();
void read_position(CVLTinterface* request, CVLTtip_data* tip);
// The indexable head (head.cpp).
void move_ph9(CVLTinterface* request, CVLTtip_data* tip);
void read_ph9(CVLTinterface* request);

}  // namespace motion
