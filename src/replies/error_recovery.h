// Controller errors ("EF" lines) and the report-and-recover operation.
#pragma once

#include <string>

// awaited_answered: the line is the answer to the line the queue waits for.
void handle_error_reply(const std::wstring& line, bool awaited_answered);
// Reports and recovers. awaited_answered: the report is the recovery for the
// awaited line's own answer (an error line, a refused value), so that line
// is answered; any other report, from inside the error dialog too, leaves
// the awaited line outstanding like the rest.
void MyShowError(const std::wstring& text, bool awaited_answered = false);
void MyShowError(int string_id);
