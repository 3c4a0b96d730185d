// Test support: puts the custom commands' name cursor back to its state after
// loading before every test.
#include "driver_fixture.h"
#include "wps/custom_commands.h"

namespace {
ResetHook hook([] { wp_name_cursor = -1; });
}
