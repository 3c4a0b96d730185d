// The controller's motion block ("BI" ... "EI") and the move speed ("MS").
#pragma once

void open_move_block();
void close_move_block();
void set_move_speed(double v);
