// The driver's state: one Driver per loaded library, reached through drv()
// (settings() is its settings). Each sub-object belongs to one concern, and
// a function's uses name the sub-object it works on. Default member
// initialisers are the values at load; a test starts afresh with
// `drv() = Driver{}`. The numbers and names are the system's own: traces and
// documentation show them.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "state/settings.h"
#include "veltra/host.h"

// The one request that operation_state describes, and what that request is.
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

// Passed to the host's error dialog as its number.
enum class ErrorKind : int32_t { kOrdinary = 0, kCode6141 = 1, kCode6023 = 2 };

// The motion block: "BI" opens it, "EI" closes it. After loading or a stop
// it is neither, so that the next close always sends "EI".
enum class BlockState : int32_t { kClosed = 0, kOpen = 1, kAfterLoadOrStop = 2 };

// A request waiting in the pending-operation list.
struct Ccall_back {
  CVLTinterface* interf = nullptr;
  CVLTtip_data* pTip = nullptr;
};

// A line written before a fence whose answer may still arrive.
struct OutstandingLine {
  std::wstring line;     // as written
  bool started = false;  // a listing answer has begun arriving
};

// One record of the controller's tip-data list.
struct CTipRecord {
  int32_t N = 0;
  double D = 0.0;
  CPoint3 XYZ;
  double A = 0.0;
  double B = 0.0;
  std::wstring name;
};

constexpr int kRxLineBufSize = 512;

struct Driver {
  // The host's machine object served by this driver and its part program
  // (read again at the start of each export); the driver's own life.
  struct Host {
    CMachineInterface* machine_interface = nullptr;
    CVLTpart_program* part_program = nullptr;
    bool driver_closed = false;     // driver_close has run
    bool initialised = false;       // driver_initialize has run since the last close
    wchar_t version_text[50] = {};  // what driver_get_version returns
  } host;

  // The controller connection: the queues (src/link/), the reply framing
  // (src/link/socket_io.*), the readout timer (src/probe/).
  struct Link {
    HostSocket comm_socket = kInvalidHostSocket;
    uintptr_t ctrl_timeout_timer = 0;  // the running controller time-out timer, 0 none
    uintptr_t open_delay_timer = 0;    // the running connection open delay timer, 0 none
    uintptr_t readout_timer = 0;       // the running readout timer, 0 none
    bool comm_failed = false;          // a socket write failed; polling stops

    // Command queue and priority queue.
    std::list<std::wstring> strlist;
    std::list<std::wstring> error_strlist;
    bool FirstWaitEnd = true;             // true: next "WaitEnd:" sends the sync request
    bool moves_complete_pending = false;  // sync request sent, answer outstanding
    int32_t wait_deadline = 0;            // clock value ending a "Wait:" entry, 0 none
    std::wstring tx_pending_text;         // command text not yet accepted by the socket
    // The last line written from the queue, and the line whose answer the
    // holding "WaitResponse:" waits for: only a reply that answers it
    // releases the wait.
    std::wstring last_written_line;
    std::wstring awaited;
    // Command lines appended to the queue and written from it, counted from
    // load: the n-th line appended is the n-th written, so a request can
    // name the line whose answer completes it. awaited_number is the
    // awaited line's number.
    long long lines_queued = 0;
    long long lines_written = 0;
    long long awaited_number = 0;
    // The initial-state lines are queued and the last one not yet written:
    // a recovery queues them again, so that start-up sends them whole.
    bool initial_state_owed = false;

    // Reply framing.
    std::wstring rx_pending_text;
    char rx_line_buf[kRxLineBufSize] = {};
    int rx_line_len = 0;
    // Characters dropped from the reply line being assembled because it is
    // longer than rx_line_buf holds (511 characters); traced when the line ends.
    int rx_line_dropped = 0;

    // The fence after a stop or an error recovery (src/link/fence.*).
    struct Fence {
      std::vector<OutstandingLine> before;  // written before it, may still be answered
      bool collecting = false;              // opened, the fence line not yet written
      bool awaited = false;                 // written, its answer not yet arrived
      bool owed = false;                    // to be written before the next line
    } fence;
  } link;

  // The request being served, the waiting requests and the move tags; only
  // src/link/current_request.* writes them.
  struct Requests {
    std::list<Ccall_back> call_back_list;
    int call_back_count = 0;  // == call_back_list.size()
    // Confirmations take the oldest tag, at the front: a deque keeps that
    // removal constant-time however many moves are outstanding.
    std::deque<int> move_tags;
    // The move tag counter: 0 when loaded, never reset by the driver.
    int32_t move_tag_counter = 0;
    CVLTinterface* call_back = nullptr;
    OperationState operation_state = OperationState::kIdle;
  } requests;

  // The controller's axes: axis numbers (zero until InitializeScaleAxis
  // runs) and scale factors (src/requests/conversions.*).
  struct Axes {
    uint8_t axis_index[3] = {0, 0, 0};
    CPoint3 scaleFactors;
  } axes;

  // Machine status (src/replies/machine_status.*).
  struct Status {
    bool homing_needed = false;
    // The user cancelled the homing question: start-up ended without
    // completion, and the driver sends no motion until the next start-up.
    bool homing_cancelled = false;
    int32_t MachinePresent = 0, MachineHomed = 0, HeadIsIndexable = 0, HeadHomed = 0,
            ProbeChangerPresent = 0, ProbeCurrentlyLoaded = 0, ProbeRackPresent = 0, NotUsed = 0,
            RotaryTablePresent = 0, RotaryTableHomed = 0;
  } status;

  // Errors (src/replies/error_recovery.*).
  struct Errors {
    bool error_pending = false;   // error or stop not yet cleared; blocks polling
    bool error_reported = false;  // error line since the last "PG"
    bool error_silenced = false;  // next MyShowError traces instead of showing
    ErrorKind error_kind = ErrorKind::kOrdinary;
    int32_t same_error_count = 0;
    std::wstring last_error_line;
  } errors;

  // Motion (src/motion/*).
  struct Motion {
    BlockState block_state = BlockState::kAfterLoadOrStop;
    double last_speed = 0.0;
    double last_touch_speed = 0.0;
    double last_search_distance = 0.0;
    bool relative_move_pending = false;
    double last_manual_retract = 0.0;
    int32_t last_activated_tip = -1;  // -1 none
    CPoint3 last_position;            // last reported or commanded, host units
  } motion;

  // Head (src/motion/head.cpp).
  struct Head {
    double head_angles[2] = {0.0, 0.0};  // A then B, host convention
    // The numbers of the "PQ" lines of the head moves waiting, oldest
    // first: a head move is completed by the answer to its own query. While
    // one waits, the head query is pending.
    std::deque<long long> completion_lines;
  } head;

  // Active probe, tool changer and calibration data (src/probe/*).
  struct Probe {
    bool probe_reselect_pending = false;
    bool probe_name_from_command = true;
    std::wstring loaded_probe_name, active_probe_name, requested_tool_name, notified_tool_name,
        unload_probe_name;
    bool tool_change_pending = false;
    // The last probe name refused as unfit for a command line: the readout
    // poll selects again on every tick, and the refusal is shown once.
    std::wstring refused_probe_name;
    std::vector<CTipRecord> tip_data_list;  // the controller's tip-data list
  } probe;

  // Work-piece systems and custom commands (src/wps/*).
  struct WorkPieceSystems {
    // Random access: the host reads the names by index (custom command 151).
    std::deque<std::wstring> wp_system_names;
    bool wp_list_receiving = false;
    CTransform wp_transform;  // the last system read
    int wp_loaded = 0;
    // Index into wp_system_names of the next name command 151 returns; -1
    // until command 150 sets it to the first name.
    int32_t wp_name_cursor = -1;
  } wps;

  // The settings and the settings store's own state (src/config/*).
  Settings settings;
  struct Store {
    // Set by the first ListSettings of the process (the registry library's
    // own dump follows only that listing).
    bool listOnceDone = false;
  } store;
};

// The one instance. Its address never changes, so that the settings table
// can point into it.
extern Driver the_driver_instance;

constexpr Driver& drv() { return the_driver_instance; }
constexpr Settings& settings() { return the_driver_instance.settings; }
