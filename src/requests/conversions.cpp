// Conversions between host and controller coordinates: the length factor
// (controller millimetres against the part program's units), the axis
// mapping from the AxisX/AxisY/AxisZ codes, tip offsets, the position and
// head angles both ways; plus the coordinate text of the circular move, and
// the export GetAxisPointMapping.
//
// The factor is read from the part program at every conversion, never
// cached. A zero factor (an infinite units-per-inch value) gives zero
// instead of a division by zero on the way back to host units. An axis code
// whose axis number is above 2 maps that host axis to itself rather than
// reading outside the three components.
//
// Reply texts are scanned like "X%lfY%lfZ%lf": each letter must come next,
// then a number (blanks before it allowed); the first mismatch ends the
// scan and the values not reached stay 0. The scan never reads past the text.
#include "requests/conversions.h"

#include <cwchar>

#include "diag/terminal.h"
#include "link/text_parsing.h"
#include "platform/wformat.h"
#include "requests/value_checks.h"
#include "state/driver_state.h"

namespace {

constexpr double kMillimetresPerInch = 25.4;

double conversion_factor() {
  const double units_per_inch = drv().host.part_program != nullptr
                                    ? drv().host.part_program->units_per_inch
                                    : kMillimetresPerInch;
  return kMillimetresPerInch / units_per_inch;
}

// Scans letter-number pairs in the order of `letters` into values; stops at
// the first letter that is not next or the first number that does not parse.
void scan_tagged_values(const std::wstring& text, const wchar_t* letters, double* values) {
  const wchar_t* p = text.c_str();
  for (int i = 0; letters[i] != L'\0'; ++i) {
    if (*p != letters[i]) return;
    ++p;
    wchar_t* end = nullptr;
    const double value = std::wcstod(p, &end);
    if (end == p) return;
    values[i] = value;
    p = end;
  }
}

uint8_t axis_number(int host_axis) {
  const uint8_t n = drv().axes.axis_index[host_axis];
  return n <= 2 ? n : static_cast<uint8_t>(host_axis);
}

void apply_tip_offset(CPoint3& point, CVLTtip_data* tip, double sign, const wchar_t* input_format,
                      const wchar_t* exit_format) {
  debug.Printf(input_format, cmm_name(), point.x, point.y, point.z);
  if (tip != nullptr && settings().UsesTipOffsets) {
    const CPoint3& offset = tip->get_meas_xyz(1, 0);
    point.x += sign * offset.x;
    point.y += sign * offset.y;
    point.z += sign * offset.z;
  }
  debug.Printf(exit_format, cmm_name(), point.x, point.y, point.z);
}

}  // namespace

double to_machine_units(double x) { return x * conversion_factor(); }

double to_host_units(double x) {
  const double f = conversion_factor();
  return f == 0.0 ? 0.0 : x / f;
}

CPoint3 to_machine_point(const CPoint3& p) {
  const double f = conversion_factor();
  return CPoint3(p.x * f, p.y * f, p.z * f);
}

CPoint3 to_host_point(const CPoint3& p) {
  const double f = conversion_factor();
  if (f == 0.0) return CPoint3();
  return CPoint3(p.x / f, p.y / f, p.z / f);
}

void map_axes(double* v, bool direct) {
  if (v == nullptr) return;
  const bool invert[3] = {(settings().AxisX & 1u) != 0, (settings().AxisY & 1u) != 0,
                          (settings().AxisZ & 1u) != 0};
  double c[3] = {v[0], v[1], v[2]};
  if (direct) {
    for (int i = 0; i < 3; ++i) v[i] = c[axis_number(i)];
    for (int i = 0; i < 3; ++i)
      if (invert[i]) v[i] = -v[i];
  } else {
    for (int i = 0; i < 3; ++i)
      if (invert[i]) c[i] = -c[i];
    for (int i = 0; i < 3; ++i) v[i] = c[axis_number(i)];
  }
}

int host_to_machine_position(const CPoint3& in, CPoint3& out) {
  out = to_machine_point(in);
  map_axes(out.data(), false);
  return 1;
}

bool parse_position_reply(const std::wstring& text, CPoint3& point, CPoint3& vector) {
  point = CPoint3();
  vector = CPoint3();
  if (text.find(L'X') == std::wstring::npos) return true;

  double values[7] = {0, 0, 0, 0, 0, 0, 0};  // X Y Z U V W R; R is not used
  if (text.find(L'U') == std::wstring::npos)
    scan_tagged_values(text, L"XYZ", values);
  else
    scan_tagged_values(text, L"XYZUVWR", values);
  if (!reply_values_fit(text, values, 6)) return false;

  point = CPoint3(values[0], values[1], values[2]);
  vector = CPoint3(values[3], values[4], values[5]);
  map_axes(point.data(), true);
  vector.Normalize();
  // The controller reports the direction opposite to the host's approach.
  vector *= -1.0;
  map_axes(vector.data(), true);
  point = to_host_point(point);
  if (!reply_values_fit(text, point.data(), 3)) {
    point = CPoint3();
    vector = CPoint3();
    return false;
  }
  return true;
}

bool parse_head_angles_reply(const std::wstring& text, double* angles) {
  if (angles == nullptr) return true;
  angles[0] = angles[1] = 0.0;
  if (text.find(L'A') == std::wstring::npos) return true;
  double ab[2] = {0.0, 0.0};
  scan_tagged_values(text, L"AB", ab);
  if (!reply_values_fit(text, ab, 2)) return false;
  if (settings().ExchangeABAxes) {
    angles[0] = ab[1];
    angles[1] = ab[0];
  } else {
    angles[0] = ab[0];
    angles[1] = ab[1];
  }
  if (settings().FlipAAxis) angles[0] = -angles[0];
  if (settings().FlipBAxis) angles[1] = -angles[1];
  return true;
}

// Negation is multiplication by -1, so a flipped zero becomes -0.0 and is
// sent as "-0.000000"; the controller reads the sign.
void to_machine_head_angles(double* a, double* b) {
  if (a == nullptr || b == nullptr) return;
  if (settings().FlipAAxis) *a *= -1.0;
  if (settings().FlipBAxis) *b *= -1.0;
  if (settings().ExchangeABAxes) {
    const double t = *a;
    *a = *b;
    *b = t;
  }
}

void AddTipOffset(CPoint3& point, CVLTtip_data* tip) {
  apply_tip_offset(point, tip, 1.0, L"CMM=%s AddTipOffset input point : %lf %lf %lf\n",
                   L"CMM=%s AddTipOffset on exit : %lf %lf %lf\n");
}

void SubTipOffset(CPoint3& point, CVLTtip_data* tip) {
  apply_tip_offset(point, tip, -1.0, L"CMM=%s SubTipOffset input point : %lf %lf %lf\n",
                   L"CMM=%s SubTipOffset on exit : %lf %lf %lf\n");
}

void InitializeScaleAxis() {
  drv().axes.axis_index[0] = static_cast<uint8_t>(settings().AxisX >> 1);
  drv().axes.axis_index[1] = static_cast<uint8_t>(settings().AxisY >> 1);
  drv().axes.axis_index[2] = static_cast<uint8_t>(settings().AxisZ >> 1);
  debug.Printf(L"InitializeScaleAxis\n   axis %d, %d, %d and %d, %d, %d\n",
               drv().axes.axis_index[0], drv().axes.axis_index[1], drv().axes.axis_index[2],
               settings().AxisX, settings().AxisY, settings().AxisZ);
  debug.Printf(L"    %lf, %lf, %lf\n", drv().axes.scaleFactors.x, drv().axes.scaleFactors.y,
               drv().axes.scaleFactors.z);
}

void append_coordinates(const CPoint3& p, std::wstring& text, bool leading_blank) {
  const double* v = p.data();
  for (int i = 0; i < 3; ++i) {
    if (i != 0 || leading_blank) text += L' ';
    text += trim_blanks(platform::wformat(L"%12.8lf", v[i]));
  }
}

void axis_point_mapping(int32_t* mapping) {
  if (mapping == nullptr) return;
  mapping[0] = drv().axes.axis_index[0];
  mapping[1] = drv().axes.axis_index[1];
  mapping[2] = drv().axes.axis_index[2];
  mapping[3] = settings().AxisX;
  mapping[4] = settings().AxisY;
  mapping[5] = settings().AxisZ;
}
