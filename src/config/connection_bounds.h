// The lower bounds of the connection delays: a loaded or edited TCPOpenDelay
// or CtrlTCPTimeout below them is raised to them.
#pragma once

#include <cstdint>

constexpr int32_t kMinOpenDelayMs = 100;
constexpr int32_t kMinCtrlTimeoutMs = 500;
