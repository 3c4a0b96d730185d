// Library attach, initialisation, the start-up timers and sequence, close.
#pragma once

#include <string>

#include "platform/timers.h"

// Library attach (process attach) and detach (process detach: gives back
// the timer resolution the driver may still hold).
void driver_attach();
void driver_detach();
void OpenSocket();
void TimerOpenTcpip(platform::TimerId id);
void TimerCtrlTimeout(platform::TimerId id);
void finish_driver_init();
// The entry trace line every export writes.
void trace_entry(const wchar_t* export_name, const void* request, const wchar_t* tip_id);
// The tip's identifier (get_id(0)) for traces, or "NONE" without a tip.
std::wstring tip_identifier(CVLTtip_data* tip);
