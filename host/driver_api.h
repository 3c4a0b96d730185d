// The driver library as the reference host sees it: the library is loaded at
// run time (dlopen / LoadLibraryW) and every export of include/drova/exports.h
// is looked up by its undecorated name. The host never links the driver.
#pragma once

#include <string>

#include "drova/exports.h"

namespace host {

struct DriverApi {
  decltype(&::driver_initialize) initialize = nullptr;
  decltype(&::driver_close) close = nullptr;
  decltype(&::driver_get_version) get_version = nullptr;
  decltype(&::driver_add_entries) add_entries = nullptr;
  decltype(&::driver_send_readouts) send_readouts = nullptr;
  decltype(&::driver_wait_end) wait_end = nullptr;
  decltype(&::HandleCommNotification) handle_comm = nullptr;
  decltype(&::GetAxisPointMapping) axis_mapping = nullptr;
  decltype(&::driver_move_absolute) move_absolute = nullptr;
  decltype(&::driver_move_relative) move_relative = nullptr;
  decltype(&::driver_circular_move) circular_move = nullptr;
  decltype(&::driver_measure_point) measure_point = nullptr;
  decltype(&::driver_go_manual) go_manual = nullptr;
  decltype(&::driver_in_manual) in_manual = nullptr;
  decltype(&::driver_manual_hit) manual_hit = nullptr;
  decltype(&::driver_begin_manual_scan) begin_manual_scan = nullptr;
  decltype(&::driver_end_manual_scan) end_manual_scan = nullptr;
  decltype(&::driver_begin_dcc_scan) begin_dcc_scan = nullptr;
  decltype(&::driver_stop_probe) stop_probe = nullptr;
  decltype(&::driver_read_position) read_position = nullptr;
  decltype(&::driver_move_rotab) move_rotab = nullptr;
  decltype(&::driver_move_ph9) move_ph9 = nullptr;
  decltype(&::driver_read_ph9) read_ph9 = nullptr;
  decltype(&::driver_change_tool) change_tool = nullptr;
  decltype(&::driver_notify_tool) notify_tool = nullptr;
  decltype(&::driver_calibrate_probe) calibrate_probe = nullptr;
  decltype(&::driver_execute_custom_command) custom_command = nullptr;
  decltype(&::driver_cmm_setup_dialog) setup_dialog = nullptr;
  // The driver's pacing record (optional: reported when the driver has it).
  decltype(&::drova_pause_summary) pause_summary = nullptr;
  // POSIX drivers only: the timer queue the host's loop runs.
  decltype(&::drova_next_timer_ms) next_timer_ms = nullptr;
  decltype(&::drova_run_due_timers) run_due_timers = nullptr;

  void* module = nullptr;
};

// Loads the library and resolves the exports. On failure returns false and
// sets error to one sentence naming the library and what is missing.
bool load_driver(const std::wstring& path, DriverApi& api, std::string& error);
// The default library: the one beside the host executable.
std::wstring default_driver_path();

DriverApi& driver();

}  // namespace host
