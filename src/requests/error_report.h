// The report-and-recover operation as the layers below the replies reach
// it: the operation itself (MyShowError, replies/error_recovery) lies above
// the requests and the motion that report through it, so it is a handler
// that the driver sets once when it is attached.
#pragma once

#include <string>

void set_error_reporter(void (*report)(const std::wstring& text));
// Shows the error to the host and recovers; without a reporter the text is
// traced only.
void report_error(const std::wstring& text);
