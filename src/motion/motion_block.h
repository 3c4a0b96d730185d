// The controller's motion block ("BI" ... "EI"), the move speed ("MS") and
// the refusal of motion before the machine is initialised.
#pragma once

#include "veltra/host.h"

void open_move_block();
void close_move_block();
void set_move_speed(double v);

// Until start-up has completed (homing included), and after the user
// cancelled homing, the machine is not initialised: a motion request is
// traced, sends nothing and is completed at once without values, so the host
// is not left waiting for a move that is never made. True when the request
// was refused so.
bool motion_refused(const wchar_t* export_name, CVLTinterface* request);
