// Numbers at the driver's boundary (see value_checks.h).
#include "requests/value_checks.h"

#include <cmath>
#include <cwchar>

#include "diag/terminal.h"
#include "platform/wformat.h"
#include "requests/conversions.h"
#include "requests/error_report.h"
#include "state/driver_state.h"

// Keeps every number that crosses between host and controller within one bound. A HostValues
// object gathers a request's values through chained calls. The first bad value sets the refused
// state, later calls then leave it unchanged, and accept() turns it into one report through
// refuse_request. Controller replies take the shorter path of reply_values_fit, which traces the
// line and leaves the report to its caller.
bool value_fits(double value) { return std::isfinite(value) && std::fabs(value) <= kMaxLineValue; }

HostValues& HostValues::value(const wchar_t* what, double v) {
  if (refused_) return *this;
  // Both forms must fit: with a length factor of 25.4, 5e7 passes as given but becomes 1.27e9 for
  // the controller and is refused. The report shows the value as the host gave it.
  if (!value_fits(v) || !value_fits(to_machine_units(v))) {
    refused_ = true;
    refused_what_ = what;
    refused_value_ = v;
  }
  return *this;
}

HostValues& HostValues::point(const wchar_t* what, const double* p) {
  if (refused_) return *this;
  // This must come before the loop reads p[i]. The missing flag makes accept() choose the wording
  // without a number.
  if (p == nullptr) {
    refused_ = true;
    refused_missing_ = true;
    refused_what_ = what;
    return *this;
  }
  static const wchar_t* const kAxis[3] = {L" x", L" y", L" z"};
  // No refusal is pending on entry, so an axis name can only be added to this point's own text, as
  // in "the tip offset y".
  for (int i = 0; i < 3 && !refused_; ++i) {
    value(what, p[i]);
    // The axis is named only in a refusal: every point a request passes
    // comes here.
    if (refused_) refused_what_ += kAxis[i];
  }
  return *this;
}

HostValues& HostValues::tip(CVLTtip_data* tip) {
  if (tip == nullptr) return *this;
  value(L"the tip diameter", tip->get_diam());
  point(L"the tip offset", tip->get_meas_xyz(1, 0));
  value(L"the tip's head angle A", tip->get_ph9a());
  return value(L"the tip's head angle B", tip->get_ph9b());
}

HostValues& HostValues::percent_divisor(bool used, double max_speed) {
  if (!used || refused_) return *this;
  // Zero is finite and would pass value_fits, so it is excluded here by itself because the speed
  // is divided by it.
  if (!value_fits(max_speed) || max_speed == 0.0) {
    refused_ = true;
    refused_what_ = L"the maximum speed (MaxSpeed) that a speed in percent is taken of";
    refused_value_ = max_speed;
  }
  return *this;
}

bool HostValues::accept() const {
  if (!refused_) return true;
  refuse_request(export_name_,
                 refused_missing_
                     ? refused_what_ + L" is missing (a null pointer)"
                     : platform::wformat(L"%s is %.10g, not a finite number of at "
                                         L"most %g in size",
                                         refused_what_.c_str(), refused_value_, kMaxLineValue));
  return false;
}

void refuse_request(const wchar_t* export_name, const std::wstring& reason) {
  const std::wstring sentence = platform::wformat(
      L"%s refused: %s; nothing was sent to the controller", export_name, reason.c_str());
  debug.Printf(L"CMM=%s %s\n", cmm_name(), sentence.c_str());
  show_error(drv().host.machine_interface, sentence.c_str(), 0, -1, false, nullptr);
}

double value_as_written(double v) {
  // Room for any double in "%lf" form: a sign, 309 integral digits, the
  // point, six decimals and the terminator.
  wchar_t text[1 + 309 + 1 + 6 + 1];
  // For example, 0.0000004 is written as "0.000000" and comes back as 0, while 0.0000006 comes
  // back as 0.000001.
  platform::wformat_buf(text, sizeof text / sizeof text[0], L"%lf", v);
  return std::wcstod(text, nullptr);
}

bool reply_values_fit(const std::wstring& line, const double* values, int count) {
  // Stops at the first value that does not fit; a count of 0 passes.
  for (int i = 0; i < count; ++i) {
    if (!value_fits(values[i])) {
      debug.Printf(L"CMM=%s reply refused, a value is not a finite number within the limit: %s\n",
                   cmm_name(), line.c_str());
      return false;
    }
  }
  return true;
}

std::wstring refused_reply_text(const std::wstring& line) {
  return L"The controller sent a value that is not a finite number within the limit; "
         L"the reply was refused: " +
         line;
}
