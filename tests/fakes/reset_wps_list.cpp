// Puts the work-piece system list and the last read system back to their
// state at load.
#include "driver_fixture.h"
#include "wps/wp_list.h"

namespace {
ResetHook hook([] {
  wp_system_names.clear();
  wp_list_receiving = false;
  wp_transform = CTransform();
  wp_loaded = 0;
});
}  // namespace
