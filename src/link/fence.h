// The fence after a stop or an error recovery. The answers of lines written
// before a stop are ambiguous: the controller may drop them, send them late,
// or send them after the stop's own. The fence resolves them: the queue's
// own synchronisation request "SYMovesComplete", written right after the
// stop line (or the recovery's first line), is answered "MovesComplete"
// only when all motion sent before it has ended, and, since the controller
// answers in turn, after every answer of every line written before it.
// While the fence is awaited, a reply that answers one of those lines is
// traced as discarded and has no effect; notices keep their meaning; the
// fence's own answer ends the window. No timer and no guess decides what an
// answer belongs to.
#pragma once

#include <string>

// The fence line as written.
extern const wchar_t* const kFenceLine;

// Opens a fence, before the queue is emptied: records which lines written
// so far may still be answered (the awaited line, unless awaited_answered
// says the reply being handled answered it; a synchronisation request in
// progress; what an earlier fence still waited for). Every answered line the
// queue writes from now until the fence line is recorded too. True when any
// line may still be answered.
bool open_fence(bool awaited_answered);
// Closes a fence opened for nothing (no line may still be answered), or
// forgets every fence (a new start of the driver).
void drop_fence();
// Queues the fence line (with its wait).
void queue_fence();
// The recovery's lines were not sent (the repeat cap): the fence is written
// before the next line the queue writes.
void owe_fence();
// The queue is about to write line: records it for an open fence. True when
// an owed fence must be written first.
bool fence_before_writing(const std::wstring& line);
// Called for every reply line first: true when it answers a line written
// before the fence (traced as discarded; it must have no further effect).
// The fence's own answer closes the window and is handled as usual.
bool discard_answer_before_fence(const std::wstring& reply);
