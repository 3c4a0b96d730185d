// What attach does to the driver, initialisation, the start-up timers and
// sequence, close: the top of the driver, above every other folder but the
// entries (exports/), which run it.
#pragma once

#include "drova/exports.h"
#include "platform/timers.h"

// Library attach (exports/library_attach.cpp, once the host contract is
// bound: sets the layer handlers, takes the host's machine interface) and
// detach (gives back the timer resolution the driver may still hold).
void driver_attach();
void driver_detach();
void OpenSocket();
// The procedures of the open delay and of the controller time-out. The
// host's loop calls them as it calls an export, so they are defined with the
// exports (exports/timer_procedures.cpp), running lifecycle's
// open_delay_ran_out and controller_silent inside guard_export.
void TimerOpenTcpip(platform::TimerId id);
void TimerCtrlTimeout(platform::TimerId id);
void finish_driver_init();

// What the lifecycle exports (src/exports/lifecycle_exports.cpp) and the
// start-up timers run.
namespace lifecycle {
// The open delay has run out: the start-up sequence is queued.
void open_delay_ran_out(platform::TimerId id);
// No complete reply line came within CtrlTCPTimeout: the user is told.
void controller_silent(platform::TimerId id);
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
