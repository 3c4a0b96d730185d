// The process clock on Windows: milliseconds since the first use (before
// main), from the 32-bit tick count, which wraps like the driver expects;
// Sleep for pauses.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/clock.h"

namespace platform {
namespace {
const DWORD g_start = GetTickCount();
}

int32_t now_ms() { return static_cast<int32_t>(GetTickCount() - g_start); }

void sleep_ms(uint32_t ms) { Sleep(ms); }

}  // namespace platform
