// The handlers of the lower folders, set to the upper folders' operations
// (and the headless setup sheet's report, set to the trace).
#include "lifecycle/layer_handlers.h"

#include <string>

#include "diag/terminal.h"
#include "link/command_queue.h"
#include "link/fence.h"
#include "motion/motion_block.h"
#include "platform/headless/headless.h"
#include "replies/error_recovery.h"
#include "replies/machine_status.h"
#include "requests/error_report.h"
#include "state/driver_state.h"
#include "wps/wp_list.h"

void install_layer_handlers() {
  QueueHandlers queue;
  queue.close_move_block = close_move_block;
  queue.homing_refused = homing_refused;
  set_queue_handlers(queue);
  set_wp_listing_handler(end_wp_listing_arriving);
  set_error_reporter([](const std::wstring& text) { MyShowError(text); });
  platform::ui::headless_report = [](const std::wstring& text) {
    debug.Printf(L"CMM=%s %s\n", cmm_name(), text.c_str());
  };
}
