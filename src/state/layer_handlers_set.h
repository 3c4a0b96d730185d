// The handlers through which a lower folder reaches an upper one: one set,
// filled once when the driver is attached (install_layer_handlers,
// lifecycle/layer_handlers.cpp). A handler left unset is traced by the one
// that needs it and skipped.
#pragma once

#include <string>

struct LayerHandlers {
  // The command queue (link/command_queue): the motion block closed at a
  // sequence end ("WaitEnd:", "SetCmmInitialState:"), and the user's
  // refusal of the homing question ("AskHome:").
  void (*close_move_block)() = nullptr;
  void (*homing_refused)() = nullptr;
  // The fence (link/fence): ends a work-piece listing that was arriving;
  // true when one was (the listing lives above the link).
  bool (*end_wp_listing)() = nullptr;
  // The error report (requests/error_report): shows the error to the host
  // and recovers (MyShowError, above the requests and the motion that
  // report through it).
  void (*report_error)(const std::wstring& text) = nullptr;
};

// The set in use (a test unsets a handler through it).
inline LayerHandlers& layer_handlers() {
  static LayerHandlers handlers;
  return handlers;
}
