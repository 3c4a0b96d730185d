// The request being served and the requests waiting for the controller:
// call_back with the operation_state that says what it is, the
// pending-operation list (call_back_list, oldest first, counted in
// call_back_count), the move tags and the move tag counter. Every write of
// them goes through here; reads may name drv().requests directly.
//
// Changes of the list are traced when ExtDebug bit 0 is set; reasons and
// machine names are written verbatim, never as a format. The host's complete
// operation takes fifteen arguments: its fixed forms are built here, once.
#pragma once

#include "state/driver.h"

// The complete operation with the given values and zero words.
void complete_with(CVLTinterface* request, double* point, double* vector, double value,
                   double* angles);
// No values, the current head angles.
void complete_plain(CVLTinterface* request);
// No values, no angles, the no-value marker.
void complete_bare(CVLTinterface* request);

// The request served is `request`, and `state` says what it is.
void begin_request(CVLTinterface* request, OperationState state);
// begin_request, and the request waits at the tail of the pending list for
// the answer to the line queued next.
void begin_pending(CVLTinterface* request, CVLTtip_data* tip, OperationState state,
                   const wchar_t* reason);
// What the request served is, its call_back kept.
void set_operation_state(OperationState state);
// The request served ends (idle, no call_back); the request it was.
CVLTinterface* end_request();
// When operation_state is `state`, end_request and the request it was;
// otherwise nothing changes and the result is null.
CVLTinterface* finish_if(OperationState state);

// The pending list.
void AddPending(CVLTinterface* interf, CVLTtip_data* tip, const wchar_t* reason);
// The oldest record, removed. An empty list gives an empty record; callers
// test call_back_count first.
Ccall_back TakePending(const wchar_t* reason);
void ClearPending(const wchar_t* reason);
// An empty record at the tail, untraced, which the next answer that
// completes a request takes in place of one (the calibration's own answer).
void add_absorbing_record();
// The answer to the oldest pending request: its record is taken and, when
// it holds a request, that request is completed plainly and is no longer
// call_back. `announce`, when given, runs between the taking and the
// completion. The record taken (empty when the list was).
Ccall_back complete_oldest(const wchar_t* reason, void (*announce)(const Ccall_back&) = nullptr);
// The answer to the oldest pending request carries values the caller
// completes it with (a hit): its record is taken and the request served
// ends. The record taken.
Ccall_back take_oldest_ending_request(const wchar_t* reason);

// The move tags, oldest first, and the counter that numbers them.
void ClearMoveTags();
void AddMoveTag(int tag);
// True when the tag was found; the first match is removed.
bool RemoveMoveTag(int tag);
// The next move's tag number n, 0 to 98 and then 0 again: the counter
// advances and the tag 600 + n joins the list.
int new_move_tag();
