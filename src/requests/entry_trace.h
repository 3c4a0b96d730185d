// The entry trace line every request export writes.
#pragma once

#include <string>

#include "veltra/host.h"

// "CMM=<name> <export> call_back=...,call_back_count=...,strlist_count=...
// tip=<tip_id>" when the trace writes anywhere.
void trace_entry(const wchar_t* export_name, const void* request, const wchar_t* tip_id);
// The same with the tip's identifier (tip_identifier), read from the tip only
// when the trace writes anywhere.
void trace_tip_entry(const wchar_t* export_name, const void* request, CVLTtip_data* tip);
// The tip's identifier (get_id(0)) for traces, or "NONE" without a tip.
std::wstring tip_identifier(CVLTtip_data* tip);
