// Definitions and initial values of the shared driver-global state declared
// in driver_state.h.
#include "driver/driver_state.h"

// Holds the one copy of the state that the link, reply, motion and probe code share, with the
// values in force when the library loads. Its two functions read through machine_interface, which
// starts null, so both have to work before the host has supplied a machine.
CMachineInterface* machine_interface = nullptr;
CVLTpart_program* part_program = nullptr;

// The result points into the interface's own name string, so use it at once and don't keep it
// across a change of that name.
const wchar_t* cmm_name() {
  if (machine_interface == nullptr) return L"<undefined>";
  return machine_interface->name.c_str();
}

// Without a machine interface the earlier part_program stays as it was; it is not reset to null.
void refresh_part_program() {
  if (machine_interface != nullptr) part_program = machine_interface->part_program;
}

HostSocket comm_socket = kInvalidHostSocket;
uintptr_t ctrl_timeout_timer = 0;
bool driver_closed = false;
wchar_t version_text[50] = {};

std::list<std::wstring> strlist;
std::list<std::wstring> error_strlist;
bool FirstWaitEnd = true;
bool moves_complete_pending = false;
int32_t wait_deadline = 0;
std::wstring tx_pending_text;
bool comm_failed = false;

std::wstring rx_pending_text;
char rx_line_buf[kRxLineBufSize] = {};
int rx_line_len = 0;

std::list<Ccall_back> call_back_list;
// Kept separately from the list, so code that adds or removes an entry must change both.
int call_back_count = 0;
std::deque<int> move_tags;

uintptr_t readout_timer = 0;

CVLTinterface* call_back = nullptr;
int32_t operation_state = 0;
CPoint3 last_position;

bool homing_needed = false;
bool homing_cancelled = false;
int32_t MachinePresent = 0, MachineHomed = 0, HeadIsIndexable = 0, HeadHomed = 0,
        ProbeChangerPresent = 0, ProbeCurrentlyLoaded = 0, ProbeRackPresent = 0, NotUsed = 0,
        RotaryTablePresent = 0, RotaryTableHomed = 0;

bool error_pending = false;
bool error_reported = false;
bool error_silenced = false;
int32_t error_kind = 0;
int32_t same_error_count = 0;
std::wstring last_error_line;

int32_t block_state = 2;
double last_speed = 0.0;
double last_touch_speed = 0.0;
double last_search_distance = 0.0;
bool relative_move_pending = false;
double last_manual_retract = 0.0;
int32_t last_activated_tip = -1;

double head_angles[2] = {0.0, 0.0};
bool head_query_pending = false;
int head_queries_unanswered = 0;
int head_answers_to_skip = 0;

bool probe_reselect_pending = false;
bool probe_name_from_command = true;
std::wstring loaded_probe_name, active_probe_name, requested_tool_name, notified_tool_name,
    unload_probe_name;
bool tool_change_pending = false;
