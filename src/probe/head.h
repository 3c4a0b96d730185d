// The indexable head: angle conventions between host and controller.
#pragma once

// Host (a, b) to controller, in place.
void to_machine_head_angles(double* a, double* b);
