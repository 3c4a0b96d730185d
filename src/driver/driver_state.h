// The driver-global state that several subsystems share. One instance per
// loaded library, created when it loads and never destroyed before it
// unloads. driver_state.cpp is the one place that defines these with their
// initial values; each subsystem's own globals live with that subsystem.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "veltra/host.h"

// The host's machine object served by this driver and its part program
// (read again at the start of each export).
extern CMachineInterface* machine_interface;
extern CVLTpart_program* part_program;

// The machine name of every trace line: the machine interface's name, or
// "<undefined>" without machine interface.
const wchar_t* cmm_name();
// Takes the part program from the machine interface again (every export and
// the readout timer do this first).
void refresh_part_program();

extern HostSocket comm_socket;        // all bits set: none
extern uintptr_t ctrl_timeout_timer;  // the running controller time-out timer, 0
extern bool driver_closed;            // driver_close has run
extern wchar_t version_text[50];      // what driver_get_version returns

// Command queue and priority queue (src/link/command_queue.*).
extern std::list<std::wstring> strlist;
extern std::list<std::wstring> error_strlist;
extern bool FirstWaitEnd;             // true: next "WaitEnd:" sends the sync request
extern bool moves_complete_pending;   // sync request sent, answer outstanding
extern int32_t wait_deadline;         // clock value ending a "Wait:" entry, 0 none
extern std::wstring tx_pending_text;  // command text not yet accepted by the socket
extern bool comm_failed;              // a socket write failed; polling stops

// Reply framing (src/replies/comm_notification.*).
extern std::wstring rx_pending_text;
constexpr int kRxLineBufSize = 512;
extern char rx_line_buf[kRxLineBufSize];
extern int rx_line_len;

// Pending operations and move tags (src/link/pending_operations.*).
struct Ccall_back {
  CVLTinterface* interf = nullptr;
  CVLTtip_data* pTip = nullptr;
};
extern std::list<Ccall_back> call_back_list;
extern int call_back_count;  // == call_back_list.size()
// Confirmations take the oldest tag, at the front: a deque keeps that
// removal constant-time however many moves are outstanding.
extern std::deque<int> move_tags;

extern uintptr_t readout_timer;  // the running readout timer, 0 none

// The one request that operation_state describes, and what that request is.
// The numbers are the system's own: they are traced and documented.
enum class OperationState : int32_t {
  kIdle = 0,
  kStartingUp = 1,       // the controller's first status is awaited
  kMoving = 3,           // completed through the pending-operation list
  kReadingPosition = 6,  // "PQ"/"PG" queued for driver_read_position
  kGoingManual = 7,      // completed by the queue at its "WaitEnd:" marker
  kManualHit = 8,        // a manual hit is awaited
  kCalibrating = 12,     // a probe calibration is running
  kManualScan = 17,      // every "PG" line goes to call_back
};
extern CVLTinterface* call_back;
extern OperationState operation_state;
extern CPoint3 last_position;  // last reported or commanded, host units

// Machine status (src/replies/machine_status.*).
extern bool homing_needed;
// The user cancelled the homing question: start-up ended without
// completion, and the driver sends no motion until the next start-up.
extern bool homing_cancelled;
extern int32_t MachinePresent, MachineHomed, HeadIsIndexable, HeadHomed, ProbeChangerPresent,
    ProbeCurrentlyLoaded, ProbeRackPresent, NotUsed, RotaryTablePresent, RotaryTableHomed;

// Errors (src/replies/error_recovery.*).
extern bool error_pending;   // error or stop not yet cleared; blocks polling
extern bool error_reported;  // error line since the last "PG"
extern bool error_silenced;  // next MyShowError traces instead of showing
// Passed to the host's error dialog as its number.
enum class ErrorKind : int32_t { kOrdinary = 0, kCode6141 = 1, kCode6023 = 2 };
extern ErrorKind error_kind;
extern int32_t same_error_count;
extern std::wstring last_error_line;

// Motion (src/motion/*).
// The motion block: "BI" opens it, "EI" closes it. After loading or a stop
// it is neither, so that the next close always sends "EI".
enum class BlockState : int32_t { kClosed = 0, kOpen = 1, kAfterLoadOrStop = 2 };
extern BlockState block_state;
extern double last_speed;
extern double last_touch_speed;
extern double last_search_distance;
extern bool relative_move_pending;
extern double last_manual_retract;
extern int32_t last_activated_tip;  // -1 none

// Head (src/motion/head.cpp): A then B, contiguous, host convention.
extern double head_angles[2];
extern bool head_query_pending;
// "PQ" queries written whose answers have not arrived, and how many answers
// still belong to queries that were ahead of a waiting head move's own.
extern int head_queries_unanswered;
extern int head_answers_to_skip;

// Active probe and tool changer (src/probe/active_probe.*).
extern bool probe_reselect_pending;
extern bool probe_name_from_command;
extern std::wstring loaded_probe_name, active_probe_name, requested_tool_name, notified_tool_name,
    unload_probe_name;
extern bool tool_change_pending;
