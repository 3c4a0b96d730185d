// How a host request is completed: the interface's complete operation with
// the driver's fixed forms, and the host texts that name a request's
// outcome. Used by the reply handlers, the motion and probe exports and the
// start-up; it sits below all of them so none of them has to reach another.
#pragma once

#include <string>

#include "veltra/host.h"

// The complete operation with the given values and zero words.
void complete_with(CVLTinterface* request, double* point, double* vector, double value,
                   double* angles);

// No values, the current head angles.
void complete_plain(CVLTinterface* request);
// No values, no angles, the no-value marker.
void complete_bare(CVLTinterface* request);

// A host string resource used as a format with one text argument (messages
// 3685, 1650 to 1652). When the host's text does not take exactly one text,
// the argument is appended after a blank instead of being formatted in.
std::wstring format_host_text(int string_id, const std::wstring& argument);
