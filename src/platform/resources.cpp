// The current host resource module (platform/resources.h), one per driver.
#include "platform/resources.h"

namespace platform {
namespace {

void* g_host_resources = nullptr;

}  // namespace

void set_host_resources(void* module) { g_host_resources = module; }

void* host_resources() { return g_host_resources; }

}  // namespace platform
