// The controller's motion block ("BI" ... "EI"), the move speed ("MS") and
// the refusal of motion before the machine is initialised.
#pragma once

#include "veltra/host.h"

void open_move_block();
void close_move_block();
void set_move_speed(double v);

// Until start-up has completed (homing included), and after the user
// cancelled homing, the machine is not initialised: a motion request sends
// nothing, is reported through the host's error display (as a request with
// a value that does not fit is) and is not completed. True when the request
// was refused so.
bool motion_refused(const wchar_t* export_name);
