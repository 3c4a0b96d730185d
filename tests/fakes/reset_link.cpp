// Resets the controller link's own module state before every driver test
// (the shared queue, framing and pending globals are reset with
// driver_state.h).
#include "driver_fixture.h"
#include "link/command_queue.h"
#include "link/dropped_answers.h"
#include "replies/comm_notification.h"

static ResetHook hook([] {
  rx_line_dropped = 0;
  clear_command_queue();
  reset_dropped_answers();
});
