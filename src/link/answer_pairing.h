// Which reply answers which command line. The protocol carries no request
// ids, so a reply is paired with a line by its kind: each command word has
// the reply keys that can answer it, and an error line ("EF") answers any.
// The queue's wait is released only by a reply that answers the awaited
// line; every other reply is handled for what it says and releases nothing.
#pragma once

#include <string>

// How far a reply answers a line: not at all, one line of a listing that
// goes on, or the whole answer.
enum class AnswerFit { kNone, kPart, kWhole };

// Whether reply answers the command line (as written, "\r\n" included).
// listing_started: a listing answer to the line has begun arriving, so its
// further lines belong to it. An empty line stands for a wait whose line was
// never written: only the ready line and an error answer it.
AnswerFit answer_fits(const std::wstring& line, const std::wstring& reply,
                      bool listing_started = false);
// False for the lines the controller never answers (mode switches, "GC",
// "EC", "CF", the rack's pickup lines, a work-piece save).
bool line_is_answered(const std::wstring& line);
// Lines the controller sends on its own, whatever was written: the
// operator's panel codes, the pause and continue notices, keep-alives and
// acknowledgements the driver has no use for.
bool is_notice(const std::wstring& reply);
