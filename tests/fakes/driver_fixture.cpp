// The driver test fixture: the reset-hook registry, the reset of every
// shared driver global (driver_state.h) to the value driver_state.cpp gives
// it, and the dialogue helpers of DriverTest.
#include "driver_fixture.h"

#include <cstdint>
#include <cstring>

#include "driver/driver_state.h"
#include "drova/exports.h"
#include "lifecycle/layer_handlers.h"

namespace {

std::vector<ResetFn>& reset_hooks() {
  static std::vector<ResetFn> hooks;
  return hooks;
}

void reset_shared_globals() {
  machine_interface = nullptr;
  part_program = nullptr;

  comm_socket = kInvalidHostSocket;
  ctrl_timeout_timer = 0;
  driver_closed = false;
  std::memset(version_text, 0, sizeof version_text);

  strlist.clear();
  error_strlist.clear();
  FirstWaitEnd = true;
  moves_complete_pending = false;
  wait_deadline = 0;
  tx_pending_text.clear();
  comm_failed = false;

  rx_pending_text.clear();
  std::memset(rx_line_buf, 0, sizeof rx_line_buf);
  rx_line_len = 0;

  call_back_list.clear();
  call_back_count = 0;
  move_tags.clear();

  readout_timer = 0;

  call_back = nullptr;
  operation_state = OperationState::kIdle;
  last_position = CPoint3();

  homing_needed = false;
  homing_cancelled = false;
  MachinePresent = MachineHomed = HeadIsIndexable = HeadHomed = ProbeChangerPresent = 0;
  ProbeCurrentlyLoaded = ProbeRackPresent = NotUsed = RotaryTablePresent = RotaryTableHomed = 0;

  error_pending = false;
  error_reported = false;
  error_silenced = false;
  error_kind = ErrorKind::kOrdinary;
  same_error_count = 0;
  last_error_line.clear();

  block_state = BlockState::kAfterLoadOrStop;
  last_speed = 0.0;
  last_touch_speed = 0.0;
  last_search_distance = 0.0;
  relative_move_pending = false;
  last_manual_retract = 0.0;
  last_activated_tip = -1;

  head_angles[0] = head_angles[1] = 0.0;
  head_query_pending = false;
  head_queries_unanswered = 0;
  head_answers_to_skip = 0;

  probe_reselect_pending = false;
  probe_name_from_command = true;
  loaded_probe_name.clear();
  active_probe_name.clear();
  requested_tool_name.clear();
  notified_tool_name.clear();
  unload_probe_name.clear();
  tool_change_pending = false;
}

}  // namespace

ResetHook::ResetHook(ResetFn fn) { reset_hooks().push_back(fn); }

void reset_all_driver_state() {
  reset_shared_globals();
  for (ResetFn fn : reset_hooks()) fn();
  // As the library attach does.
  install_layer_handlers();
}

void DriverTest::SetUp() {
  fake_platform().reset();
  fake_host().reset();
  fake_registry().reset();
  reset_all_driver_state();
  machine_interface = &host.machine;
  part_program = &host.program;
  comm_socket = host.socket_to_return;
}

void DriverTest::TearDown() {
  if (!host.box_script.empty()) {
    ADD_FAILURE() << host.box_script.size()
                  << " scripted message box answer(s) left unused at the end of the test";
    host.box_script.clear();
  }
}

void DriverTest::controller_says(const std::string& text) {
  HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(text.c_str())));
}

void DriverTest::socket_writable() {
  HandleCommNotification(0xFFFFFFFFu, static_cast<long>(comm_socket));
}

std::vector<std::string> queued() {
  std::vector<std::string> out;
  for (const std::wstring& e : strlist) out.emplace_back(e.begin(), e.end());
  return out;
}
