// Test support: before every test the headless setup sheet has no driver
// and takes the host's dialog templates.
#include "driver_fixture.h"
#include "setup/headless.h"

namespace {

void reset_setup() {
  setup::headless_sheet_driver = nullptr;
  setup::headless_dialogs = nullptr;
}

static ResetHook hook(reset_setup);

}  // namespace
