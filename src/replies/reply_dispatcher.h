// Recognition of every controller reply line and its effect.
#pragma once

#include <string>

#include "veltra/host.h"

// Called once per cleaned line. raw_line is the line as received (before
// cleaning), used only for the unrecognised-reply message.
void dispatch_reply(const std::wstring& line, const std::wstring& raw_line);
// Tells the host that a reply was not recognised: host message 3684
// followed by `shown` (the line as received, or what is shown of it).
void unrecognised_reply(const std::wstring& shown);

// What the command queue does after a row's handler, as the handler returns
// it: the line is an answer (it releases the wait when it answers the
// awaited line by the pairing table, and the queue resumes otherwise),
// resume without taking the line as an answer (a notice answers nothing,
// so a command that waits keeps waiting for its own answer), wait for a
// further line, or nothing at all (the handler ran a recovery, which
// queued its own lines).
enum class QueueAfter { kAnswers, kResumes, kWaits, kRecovered };

// What is read from a reply line before its handler runs, once.
struct Reply {
  std::wstring line;
  // The values of a position or hit ("PG", "MR", "MM") or of the head
  // angles ("PQ"): valid false when the line's values were refused.
  bool valid = true;
  CPoint3 point, vector;
  double angles[2] = {0.0, 0.0};
  // The reply answers the line the queue waits for.
  bool answers_awaited = false;
};

// How a row's values are read from the line.
enum class ReplyValues { kNone, kPosition, kAngles };

// One form of reply: a line that begins with key goes to handler. Rows are
// tried in order and the first key wins.
struct ReplyRow {
  const wchar_t* key;
  QueueAfter (*handler)(const Reply& reply);
  ReplyValues values;
};

// The recognition table, in order (for the tests, which hold a case for
// every row).
const ReplyRow* reply_rows_begin();
const ReplyRow* reply_rows_end();
