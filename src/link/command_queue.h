// The command queue: every command line for the controller passes through
// strlist (and the never-appended priority queue error_strlist). SendNext
// writes lines one at a time, 50 ms apart, until an entry holds the queue;
// the reply dispatcher releases it. Entries and pseudo-commands:
// "WriteComm:" line, "WaitEnd:", "WaitResponse:", "Nap:"N, "Wait:"N,
// "AskHome:", "WpsLoad:"name, "SetCmmInitialState:".
//
// Re-entrant by design: a pseudo-command that appends lines starts a nested
// run of SendNext; both take entries from the head, so order is kept.
#pragma once

#include <string>

#include "veltra/host.h"

constexpr unsigned kLinePauseMs = 50;

// What the queue's entries ask of the layers above it: the motion block
// closed at a sequence end ("WaitEnd:", "SetCmmInitialState:"), and the
// user's refusal of the homing question ("AskHome:"). Set once when the
// driver is attached; a missing one is traced and skipped.
struct QueueHandlers {
  void (*close_move_block)() = nullptr;
  void (*homing_refused)() = nullptr;
};
void set_queue_handlers(const QueueHandlers& handlers);

// Queues "WriteComm:" + line, and "WaitResponse:" after it when wait != 0.
void AddStringList(const std::wstring& line, int wait);
// Appends one raw entry; runs SendNext(false) when the queue was idle or its
// head is a line to write.
void AppendLine(const std::wstring& entry);
void AppendLine(std::wstring&& entry);
// Runs the queue. 0: both queues were empty; 1: stopped at a holding entry or
// after an entry that ends the run.
int SendNext(bool reply_arrived);
// Writes one command line now, bypassing the queue; keeps what the socket
// does not accept in tx_pending_text.
void WriteComm(const std::wstring& line);
// Writes tx_pending_text on the given socket, at most the send buffer at a
// time; what the socket does not accept stays pending.
void flush_pending_text(HostSocket socket);
// Removes every entry of strlist.
void clear_command_queue();
// Empties strlist for a stop or an error recovery. A recovery's "EC" that is
// still queued stays (at the head), so that a recovery once begun on the
// wire is sent whole even when the next error empties the queue; it is
// written at once when nothing holds it.
void drop_queued_lines();
// The written line whose answer the "WaitResponse:" at the head of the
// queue is waiting for; empty when the queue waits for no answer.
const std::wstring& awaited_line();
// The number of the awaited line (lines are counted as they are written),
// 0 when the queue waits for no answer.
long long awaited_line_number();
// The number the last command line appended to the queue will have when it
// is written: a request names the line whose answer completes it.
long long queued_line_number();
// The awaited line's answer has arrived in a form that releases nothing (an
// error line) or will not be waited for any more (its wait was dropped).
void forget_awaited_line();
// A unit narrowed to its low byte on the socket becomes a control byte (C0,
// DEL or C1): such a unit would end or split a command line on the controller.
bool becomes_control_byte(wchar_t ch);
// Host text made safe for a controller command line: every unit that would
// become a control byte, and every unit beyond ASCII, is removed. Traces
// what was removed from `what`.
std::wstring controller_safe_text(const std::wstring& text, const wchar_t* what);
