// The one way to keep exceptions inside an export: nothing thrown by the
// driver may cross into the host program.
#pragma once

#include <exception>

// Traces an exception stopped at the boundary of an export.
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
