// Answers the controller still owes for lines that a stop or an error
// recovery dropped: the line whose answer the queue was waiting for when it
// was emptied, and the synchronisation request of a "WaitEnd:" in progress.
// Such an answer may still arrive (the controller answers every line in
// turn); it is traced as discarded and has no effect. The stop's own answers
// come after those of the earlier lines, so the first answer that fits no
// owed line ends the discard window.
#pragma once

#include <string>

// Set once when the driver is attached: ends a work-piece listing that was
// arriving; true when one was (the listing lives above the link).
void set_wp_listing_handler(bool (*end_listing)());
// Called by a stop or a recovery just before it empties the queue: records
// what the written but unanswered lines still owe. awaited_answered: the line
// that starts the recovery (an error line) is itself the awaited line's
// answer, so nothing is owed for it.
void owe_answers_of_dropped_lines(bool awaited_answered);
// True when the reply line answers a dropped line: it is traced as discarded
// and must have no further effect. Called for every reply line first.
bool discard_answer_of_dropped_line(const std::wstring& line);
// Number of answers still owed (for traces and tests).
int dropped_answers_owed();
// One tick of the readout timer. When a discarded ready answer ("CS") may
// have been the stop's own (the dropped line is answered "CS" too, and a
// controller that drops the answers of aborted lines never sends it), and a
// whole tick interval has passed without any reply line while the queue
// waits, that answer is taken as the awaited one and the queue goes on. So a
// controller that stops answering dropped lines cannot leave the queue held.
void dropped_answers_tick();
