// Machine status ("CH"), controller ready ("CS"), jog-box panel codes,
// pause notices, and the start-up completion.
#pragma once

#include <string>

void handle_status_reply(const std::wstring& line);
void handle_ready_reply(const std::wstring& line);
void handle_panel_code(const std::wstring& line);
void handle_pause_notice(const std::wstring& line);
void complete_startup();
// The user cancelled the homing question: the start-up ends without
// completion (the driver stays not initialised and sends no motion), and the
// host is told so once.
void homing_refused();
