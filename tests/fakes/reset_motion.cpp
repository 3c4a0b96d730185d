// Test support: the host globals that the alignment-file writer reads (the
// search order and the user's alignment folder) go back to their initial
// values before every test. The settings themselves are reset by
// reset_config.cpp.
#include "driver_fixture.h"
#include "veltra/host.h"

namespace {
ResetHook hook([] {
  global_search_order = 0;
  global_recall_alignment_user_search_directory.clear();
});
}  // namespace
