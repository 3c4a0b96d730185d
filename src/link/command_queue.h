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

#include <cstddef>
#include <string>

#include "veltra/host.h"

constexpr unsigned kLinePauseMs = 50;

// Queues "WriteComm:" + line, and "WaitResponse:" after it when wait != 0.
void AddStringList(const std::wstring& line, int wait);
// Appends one raw entry; runs SendNext(false) when the queue was idle or its
// head is a line to write.
void AppendLine(const std::wstring& entry);
void AppendLine(std::wstring&& entry);
// Runs the queue. 0: both queues were empty; 1: stopped at a holding entry or
// after an entry that ends the run. Lines are written with WriteComm
// (link/socket_io.h).
int SendNext(bool reply_arrived);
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
// What a command line that carries a host text holds beside it: "LC" and
// CR LF; "ReadWPSystem(", ")" and CR LF.
constexpr std::size_t kNameLineChars = 4;
constexpr std::size_t kReadWpSystemLineChars = 16;
// The characters that end a parenthesised argument.
constexpr const wchar_t* kArgumentDelimiters = L"()";
// Host text goes into a controller command line exactly as it is, or not
// at all. The reason it cannot (empty when it can), beginning with `what`:
// a unit the controller's printable-ASCII text cannot carry (a control
// byte or a character beyond ASCII once narrowed), one of `delimiters`, or a
// text so long that its line (line_chars_beside more) would not fit the send
// buffer.
std::wstring controller_text_problem(const std::wstring& text, const wchar_t* what,
                                     std::size_t line_chars_beside,
                                     const wchar_t* delimiters = L"");
// Traces the refusal and shows it on the host's error display: "Refused:
// <problem>; nothing was sent to the controller".
void refuse_controller_text(const std::wstring& problem);
// The text unchanged when it can go into the line; otherwise empty, after
// the refusal has been reported.
std::wstring controller_safe_text(const std::wstring& text, const wchar_t* what,
                                  std::size_t line_chars_beside = kNameLineChars,
                                  const wchar_t* delimiters = L"");
