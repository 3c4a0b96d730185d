// Recognition of every controller reply line and its effect.
#pragma once

#include <string>

#include "veltra/host.h"

// Called once per cleaned line. raw_line is the line as received (before
// cleaning), used only for the unrecognised-reply message.
void dispatch_reply(const std::wstring& line, const std::wstring& raw_line);

// What the command queue does after a row's handler: go on (SendNext with
// reply_arrived set: the line answers the command that waits), resume
// without taking the line as an answer (SendNext without reply_arrived: a
// notice from the controller's operator answers nothing, so a command that
// waits keeps waiting for its own answer), wait for a further answer, or
// whatever the handler itself decided (it goes on only on some paths, or
// runs the queue itself).
enum class QueueAfter { kContinues, kResumes, kWaits, kHandlerDecides };

// One form of reply: a line that begins with key goes to handler. Rows are
// tried in order and the first key wins.
struct ReplyRow {
  const wchar_t* key;
  void (*handler)(const std::wstring& line);
  QueueAfter queue;
};

// The recognition table, in order (for the tests, which hold a case for
// every row).
const ReplyRow* reply_rows_begin();
const ReplyRow* reply_rows_end();
