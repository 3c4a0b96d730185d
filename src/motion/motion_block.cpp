// The controller's motion block ("BI" opens it, "EI" closes it) and the move
// speed ("MS"), used by every motion command; also the shared host-access
// helpers of motion_support.h.
//
// Writes: block_state, last_speed; the arm -1 machine's position when a
// block opens.
#include "motion/motion_block.h"

#include <string>

#include "config/settings_table.h"
#include "diag/terminal.h"
#include "link/command_queue.h"
#include "link/pending_operations.h"
#include "motion/motion_support.h"
#include "platform/wformat.h"
#include "probe/active_probe.h"
#include "replies/reply_dispatcher.h"

CModalSettings* current_settings() {
  return part_program != nullptr ? part_program->GetCurrentSettings() : nullptr;
}

MachineAxesList* settings_axes() {
  CModalSettings* s = current_settings();
  return s != nullptr ? s->axes : nullptr;
}

MachineAxesList* arm_machine_axes() {
  if (part_program == nullptr) return nullptr;
  CMachineInterface* m = part_program->GetMachineForArm(-1, 0);
  return m != nullptr ? m->axes : nullptr;
}

bool speeds_as_percent() {
  return part_program != nullptr &&
         (part_program->option_word & CVLTpart_program::kSpeedsAsPercentOption) != 0;
}

namespace {
constexpr int32_t kStartingUp = 1;  // operation_state during start-up
}  // namespace

bool motion_refused(const wchar_t* export_name, CVLTinterface* request) {
  if (!homing_cancelled && operation_state != kStartingUp) return false;
  debug.Printf(L"CMM=%s %s: the machine is not initialised (%s), no motion sent\n", cmm_name(),
               export_name, homing_cancelled ? L"homing cancelled" : L"start-up not complete");
  if (request != nullptr) complete_bare(request);
  return true;
}

void trace_export_failure(const wchar_t* export_name, const char* what) {
  try {
    std::wstring text;
    for (const char* p = what; p != nullptr && *p != '\0'; ++p)
      text += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    debug.Printf(L"CMM=%s %s stopped by an exception: %s\n", cmm_name(), export_name, text.c_str());
  } catch (...) {
    // Nothing more can be reported.
  }
}

void open_move_block() {
  if (block_state == 1) return;
  retry_probe_selection();
  // The machine starts the block where the host's modal settings say it is.
  MachineAxesList* from = settings_axes();
  MachineAxesList* to = arm_machine_axes();
  if (from != nullptr && to != nullptr)
    to->SetPoint(machine_interface, from->GetPoint(machine_interface));
  block_state = 1;
  if (ManualMachineType == 0) {
    ClearMoveTags();
    AddStringList(L"BI\r\n", 1);
  }
}

void close_move_block() {
  if (block_state == 0) return;
  retry_probe_selection();
  block_state = 0;
  if (ManualMachineType == 0) AddStringList(L"EI\r\n", 1);
}

void set_move_speed(double v) {
  if (v > 100.0)
    v = 100.0;
  else if (v <= 0.0)
    v = 20.0;
  if (v != last_speed) {
    last_speed = v;
    AddStringList(platform::wformat(L"MS%lf\r\n", v), 1);
  }
}
