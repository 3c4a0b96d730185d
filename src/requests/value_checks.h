// Numbers at the driver's boundary. A host number that is not finite, or
// too large for a command line, never becomes one; a number in a
// controller reply that is not finite, or out of range, never reaches the
// host.
//
// The bound: every number of a command line or a reply is at most
// kMaxLineValue in size, in host and in controller units. A coordinate of a
// thousand kilometres is far beyond any machine, and each number then takes
// at most 18 characters in "%lf" form, so the longest line (an arc with
// seven numbers) stays far inside the controller's line and the send
// buffer, whatever the host passes.
//
// A point the request needs that the host passes as a null pointer is
// refused the same way: it is missing, not the origin.
//
// A refused host request sends nothing: the export checks its numbers
// before it queues a line or changes any state. The request is reported
// through the host's error display and is not completed, which is how a
// controller error ends a request, so a host that waits for it goes on as
// after an error dialog. A refused reply is traced and reported through the
// driver's error report and recovery (MyShowError), which also ends the
// request that waited for its value.
#pragma once

#include <string>

#include "veltra/host.h"

constexpr double kMaxLineValue = 1.0e9;

// True for a finite number of at most kMaxLineValue in size.
bool value_fits(double value);

// The host numbers of one request. Each value is checked as given and as it
// goes to the controller (times the length factor of the part program's units);
// accept() reports the first that does not fit.
class HostValues {
 public:
  explicit HostValues(const wchar_t* export_name) : export_name_(export_name) {}
  HostValues& value(const wchar_t* what, double v);
  // Three values; a missing point (null) is refused.
  HostValues& point(const wchar_t* what, const double* p);
  HostValues& point(const wchar_t* what, const CPoint3& p) { return point(what, p.data()); }
  // The numbers the driver reads from a tip: diameter, offset, head angles.
  HostValues& tip(CVLTtip_data* tip);
  // The maximum speed a speed given as a percentage is divided by, when the
  // part program gives speeds so: it must fit and must not be 0 (a store can
  // hold any text).
  HostValues& percent_divisor(bool used, double max_speed);
  // True when every value fits. Otherwise writes the sentence "<export>
  // refused: <what> is <value>, not a finite number of at most 1e+09 in size;
  // nothing was sent to the controller" (for a missing point "<export>
  // refused: <what> is missing (a null pointer); nothing was sent to the
  // controller") to the trace and the host's error display (refuse_request),
  // and returns false.
  bool accept() const;

 private:
  const wchar_t* export_name_;
  std::wstring refused_what_;
  double refused_value_ = 0.0;
  bool refused_ = false;
  bool refused_missing_ = false;
};

// Refuses a host request for a reason other than its numbers: writes
// "<export> refused: <reason>; nothing was sent to the controller" to the
// trace (after "CMM=<name> ") and to the host's error display (kind 0). The
// request is not completed.
void refuse_request(const wchar_t* export_name, const std::wstring& reason);

// The value the controller reads from v written with "%lf" (six decimals):
// a speed too small for that form reaches the controller as 0.
double value_as_written(double v);

// True when every value read from a controller reply fits. Otherwise traces
// "CMM=%s reply refused, a value is not a finite number within the limit: %s\n"
// with the line and returns false; the caller then reports the line
// (refused_reply_text) instead of handing its values on.
bool reply_values_fit(const std::wstring& line, const double* values, int count);
// What the driver's error report and recovery says of a refused reply.
std::wstring refused_reply_text(const std::wstring& line);
