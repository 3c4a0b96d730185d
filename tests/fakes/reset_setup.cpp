// Test support: before every test the headless setup sheet has no driver
// and takes the host's dialog templates.
#include "driver_fixture.h"
#include "platform/headless/headless.h"

namespace {

void reset_setup() {
  platform::ui::headless_sheet_driver = nullptr;
  platform::ui::headless_dialogs = nullptr;
}

static ResetHook hook(reset_setup);

}  // namespace
