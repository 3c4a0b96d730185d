// The pending-operation list (requests awaiting a controller answer, oldest
// first) and the move-tag array. Changes are traced under ExtDebug bit 0.
#pragma once

#include "state/driver_state.h"

void AddPending(CVLTinterface* interf, CVLTtip_data* tip, const wchar_t* reason);
// The list must not be empty: callers test call_back_count first.
Ccall_back TakePending(const wchar_t* reason);
void ClearPending(const wchar_t* reason);
void ClearMoveTags();
void AddMoveTag(int tag);
bool RemoveMoveTag(int tag);
