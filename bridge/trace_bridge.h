// TraceBridge: a debug-manager library for the driver's trace terminal.
//
// It appends every trace text it is sent, as UTF-8, to the file named by the
// environment variable DROVA_TRACEBRIDGE_FILE (read on each call; without it
// the texts are dropped). The file is opened, appended to and closed for each
// text, so a crashed process leaves nothing unwritten, and another program
// may read or truncate it at any time. Texts are written exactly as sent
// ("\n" stays a single line feed).
//
// Texts arriving before DebugManager_Init or after DebugManager_Close are
// dropped. The entry points may be called from several threads; the file is
// written under one lock.
//
// Menu choices of DebugManager_RunMenu(index, x, y) (x and y, the screen
// point of the menu, are written into the marker only):
//   0  writes the marker line "<<marker x,y>>"
//   1  starts a new section: an empty line, then
//      "==== section YYYY-MM-DD HH:MM:SS ====" in local time
//   2  truncates the file to nothing
// Any other index does nothing.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define TRACE_BRIDGE_API extern "C" __declspec(dllexport)
#else
#define TRACE_BRIDGE_API extern "C" __attribute__((visibility("default")))
#endif

constexpr int32_t kTraceBridgeMenuMarker = 0;
constexpr int32_t kTraceBridgeMenuSection = 1;
constexpr int32_t kTraceBridgeMenuTruncate = 2;

TRACE_BRIDGE_API void DebugManager_Init();
TRACE_BRIDGE_API void DebugManager_Close();
TRACE_BRIDGE_API void DebugManager_Send(const wchar_t* text);
TRACE_BRIDGE_API void DebugManager_RunMenu(int32_t index, int32_t x, int32_t y);
