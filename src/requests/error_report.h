// The report-and-recover operation as the layers below the replies reach
// it: the operation itself (MyShowError, replies/error_recovery) lies above
// the requests and the motion that report through it, so it is reached
// through the layer handlers (state/layer_handlers_set.h).
#pragma once

#include <string>

// Shows the error to the host and recovers; without a reporter the text is
// traced only.
void report_error(const std::wstring& text);
