// Library attach, initialisation, the start-up timers and sequence, close:
// the top of the driver, above every other folder but the exports.
#pragma once

#include "drova/exports.h"
#include "platform/timers.h"

// Library attach (process attach: sets the layer handlers, binds the host's
// machine interface) and detach (process detach: gives back the timer
// resolution the driver may still hold).
void driver_attach();
void driver_detach();
void OpenSocket();
void TimerOpenTcpip(platform::TimerId id);
void TimerCtrlTimeout(platform::TimerId id);
void finish_driver_init();

// What the lifecycle exports run (src/exports/lifecycle.cpp).
namespace lifecycle {
// Refused (error display, nothing done) while a session is open.
void initialize();
// Once per session: "CF", then nothing more is written.
void close();
void pause_summary(DrovaPauseSummary* summary);
// The version text, formatted into version_text.
const wchar_t* version();
void add_entries();
void send_readouts();
void wait_end();
}  // namespace lifecycle
