// TraceBridgeStub: a debug-manager library that lacks DebugManager_Send, for
// the trace tests: loading it must fail at that entry point and release the
// library again. Its other entry points do nothing.
#include <cstdint>

#if defined(_WIN32)
#define STUB_API extern "C" __declspec(dllexport)
#else
#define STUB_API extern "C" __attribute__((visibility("default")))
#endif

STUB_API void DebugManager_Init() {}
STUB_API void DebugManager_Close() {}
STUB_API void DebugManager_RunMenu(int32_t, int32_t, int32_t) {}
