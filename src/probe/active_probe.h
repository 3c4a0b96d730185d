// Keeping the controller's active probe in step with the host's, rack
// changes on a tool changer, and tip activation.
#pragma once

#include <string>

#include "veltra/host.h"

void set_drova_active_probe();
void retry_probe_selection();
void normalise_tip_name(std::wstring& name);
void strip_probe_path(std::wstring& name);
void rack_change_probe(const std::wstring& name);
// The "ChangeProbeDone" answer: records the requested probe as loaded when
// a rack change is in progress (only then).
void tool_change_done();
void tool_change_reset();
// A stop ends a rack change that is in progress or still queued: reset as
// after an error, so that the probe can be selected again once the "AC"
// question has said what the rack left loaded.
void tool_change_stopped();
void send_tip_activation(int tip_number);
void activate_active_tip();
// The "AC" answer: the line without its two letters.
void handle_probe_name_reply(const std::wstring& name);

// What the tool exports run (src/exports/probe_head.cpp): a tool change
// completes at once (the change itself is the probe selection); a notice
// records the host's tool name and selects it when the host names its tools.
namespace probe {
void change_tool(CVLTinterface* request, CVLTtip_data* tip);
void notify_tool(CVLTinterface* request, const wchar_t* tool);
}  // namespace probe
