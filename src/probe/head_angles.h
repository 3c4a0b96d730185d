// The indexable head: angle conventions between host and controller
// (its moves are motion/head.cpp).
#pragma once

// Host (a, b) to controller, in place.
void to_machine_head_angles(double* a, double* b);
