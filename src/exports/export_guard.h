// The one way to keep exceptions inside the driver: nothing thrown by the
// driver may cross into the host program. Every export of
// include/drova/exports.h (src/exports/) runs its module's implementation
// through it, and so does every timer procedure (timer_procedures.cpp),
// which the host's loop calls as it calls an export.
#pragma once

#include <exception>

// Traces an exception stopped at the boundary of an export or timer
// procedure.
void trace_export_failure(const wchar_t* export_name, const char* what);

// Runs an export's body; nothing thrown inside leaves it.
template <class Body>
void guard_export(const wchar_t* export_name, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    trace_export_failure(export_name, e.what());
  } catch (...) {
    trace_export_failure(export_name, "unknown exception");
  }
}

// Runs an export's body that has a result: the body's result, or
// on_exception (the export's failure value) when the body threw.
template <class Result, class Body>
Result guard_export(const wchar_t* export_name, Result on_exception, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    trace_export_failure(export_name, e.what());
  } catch (...) {
    trace_export_failure(export_name, "unknown exception");
  }
  return on_exception;
}
