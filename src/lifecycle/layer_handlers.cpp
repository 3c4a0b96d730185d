// The layer handlers (state/layer_handlers_set.h), set to the upper
// folders' operations.
#include "lifecycle/layer_handlers.h"

#include <string>

#include "motion/motion_block.h"
#include "replies/error_recovery.h"
#include "replies/machine_status.h"
#include "state/layer_handlers_set.h"
#include "wps/wp_list.h"

// Run first by driver_attach, because the command queue only traces a close or homing refusal
// whose handler is null and carries on without it.
void install_layer_handlers() {
  LayerHandlers handlers;
  handlers.close_move_block = close_move_block;
  handlers.homing_refused = homing_refused;
  handlers.end_wp_listing = end_wp_listing_arriving;
  handlers.report_error = [](const std::wstring& text) { MyShowError(text); };
  // Assigned as a whole, so a repeated attach leaves no earlier handler behind.
  layer_handlers() = handlers;
}
