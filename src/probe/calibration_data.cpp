// The controller's tip-data list and the probe calibration: tip_data_list
// (rebuilt from each "TSD" / "TDN..." / "TE" list), the copy of its
// diameters into the host's tips with date and time stamps, the look-ups by
// number and by head angles, and the export driver_calibrate_probe.
//
// driver_calibrate_probe waits inside host message boxes: the host's modal
// loop keeps delivering socket events, and the "TE" line that ends the new
// tip list sets operation_state back to 0 re-entrantly, which ends the wait.
#include "probe/calibration_data.h"

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "diag/terminal.h"
#include "link/command_queue.h"
#include "link/current_request.h"
#include "link/text_parsing.h"
#include "platform/datetime.h"
#include "probe/active_probe.h"
#include "requests/conversions.h"
#include "requests/host_text.h"
#include "state/driver_state.h"

namespace {

constexpr int kCalibrateRunningString = 1652;  // the controller calibrates
constexpr int kCalibrateWaitingString = 1651;  // only the tip data are read
constexpr int kCalibrateAgainString = 1650;
constexpr int kBoxOk = 0;
constexpr int kBoxOkCancel = 1;
constexpr int kAnswerCancel = 2;

constexpr double kAngleMatch = 0.1;
// Angles come from decimal text: a difference of 0.1 in the text must not
// match, even where binary rounding puts it a hair below 0.1.
constexpr double kDecimalSlack = 1e-9;
constexpr double kDiameterTolerance = 0.001;  // controller units
// A host probe whose tip chain loops must not hang the driver.
constexpr int kMaxTipsWalked = 4096;

// A floating-point number at the start of text, up to the first character
// that does not belong to it; 0 without one. The text is a copy, so the
// reading cannot run past it.
double read_double(const std::wstring& text) {
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  const double value = std::wcstod(begin, &end);
  return end == begin ? 0.0 : value;
}

CVLTtip_data* active_tip() {
  return drv().host.part_program != nullptr ? drv().host.part_program->GetActiveTip() : nullptr;
}

CVLTcommand* current_probe_command() {
  if (drv().host.part_program == nullptr) return nullptr;
  CModalSettings* modal = drv().host.part_program->GetCurrentSettings();
  return modal != nullptr ? modal->probe_command : nullptr;
}

void stamp(CVLTtip_data* tip, double diameter, const std::wstring& date, const std::wstring& time) {
  tip->set_meas_diam(diameter);
  tip->set_date(date.c_str());
  tip->set_time(time.c_str());
}

}  // namespace

void clear_tip_records() {
  drv().probe.tip_data_list.clear();
  drv().probe.tip_data_list.shrink_to_fit();
}

void add_tip_record(const std::wstring& raw) {
  const std::wstring line = trim_white(raw);
  for (const wchar_t* letter = L"NDXYZAB"; *letter != 0; ++letter)
    if (line.find(*letter) == std::wstring::npos) return;

  // Each field is the text before the next field letter. A line whose
  // letters are all there but not in this order is ignored as well.
  std::wstring rest = line.substr(1);
  std::wstring fields[6];
  const wchar_t* const next_letters = L"DXYZAB";
  for (int i = 0; i < 6; ++i) {
    const std::wstring::size_type at = rest.find(next_letters[i]);
    if (at == std::wstring::npos) return;
    fields[i] = rest.substr(0, at);
    rest.erase(0, at + 1);
  }
  // After B: the B value up to the P, then the name. Without a P the whole
  // rest is the B value and the name stays empty.
  std::wstring b_text = rest, name;
  const std::wstring::size_type p = rest.find(L'P');
  if (p != std::wstring::npos) {
    b_text = rest.substr(0, p);
    name = rest.substr(p + 1);
  }

  CTipRecord record;
  record.N = leading_int32(fields[0]);
  record.D = read_double(fields[1]);
  record.XYZ = CPoint3(read_double(fields[2]), read_double(fields[3]), read_double(fields[4]));
  record.A = read_double(fields[5]);
  record.B = read_double(b_text);
  record.name = name;
  drv().probe.tip_data_list.push_back(record);
}

void SetCurrentTipValues(const std::wstring& line) {
  const std::wstring::size_type d = line.find(L'D');
  if (d == std::wstring::npos) return;
  const double value = to_host_units(read_double(line.substr(d + 1)));
  debug.Printf(L"CMM=%s executing SetCurrentTipValues, setting to %lf\n", cmm_name(), value);
  if (CVLTtip_data* tip = active_tip())
    stamp(tip, value, platform::short_date_text(), platform::time_text());
}

const CTipRecord* find_tip_by_number(int n) {
  for (const CTipRecord& record : drv().probe.tip_data_list)
    if (record.N == n) return &record;
  return nullptr;
}

const CTipRecord* find_tip_by_angles(double a, double b) {
  const double limit = kAngleMatch - kDecimalSlack;
  for (const CTipRecord& record : drv().probe.tip_data_list)
    if (std::fabs(record.A - a) < limit && std::fabs(record.B - b) < limit) return &record;
  return nullptr;
}

void update_veltra_probe_data() {
  debug.Printf(L"CMM=%s executing update_veltra_probe_data\n", cmm_name());
  CVLTcommand* command = current_probe_command();
  if (command == nullptr) return;

  const std::wstring date = platform::short_date_text();
  const std::wstring time = platform::time_text();
  bool first_updated = true;
  int walked = 0;
  for (CVLTtip_data* tip = command->first_tip(); tip != nullptr && walked < kMaxTipsWalked;
       tip = tip->get_next(), ++walked) {
    double a = tip->get_ph9a(), b = tip->get_ph9b();
    to_machine_head_angles(&a, &b);
    const CTipRecord* record =
        settings().UseCaaWrist ? find_tip_by_number(tip->get_tip()) : find_tip_by_angles(a, b);
    if (record == nullptr) continue;
    const double d = to_host_units(record->D);
    if (settings().UseCaaWrist) {
      if (std::fabs(tip->get_meas_diam(0, 0) - d) > to_host_units(kDiameterTolerance)) {
        stamp(tip, d, date, time);
        debug.Printf(L"CMM=%s update_veltra1 tip updated to %lf\n", cmm_name(), d);
      }
    } else {
      stamp(tip, d, date, time);
      debug.Printf(first_updated ? L"CMM=%s update_veltra2 tip updated to %lf\n"
                                 : L"CMM=%s update_veltra3 tip updated to %lf\n",
                   cmm_name(), d);
      first_updated = false;
    }
  }
}

namespace probe {

void calibrate_probe() {
  refresh_part_program();
  set_operation_state(OperationState::kCalibrating);
  if (CVLTcommand* command = current_probe_command()) {
    std::wstring name = command->probe_name();
    normalise_tip_name(name);
    name = controller_safe_text(name, L"the probe name");
    drv().probe.probe_reselect_pending = false;
    AddStringList(L"LC" + name + L"\r\n", 1);
    if (settings().RunDrovaCal && settings().ManualMachineType == 0) {
      AddStringList(L"CC\r\n", 1);
      // The controller's calibration answer takes a pending record like a
      // hit would; this empty one absorbs it.
      add_absorbing_record();
    }
    AddStringList(L"GX\r\n", 1);

    const std::wstring first = format_host_text(
        settings().RunDrovaCal ? kCalibrateRunningString : kCalibrateWaitingString, name);
    VLTMessageBox(drv().host.part_program, first.c_str(), kBoxOk, nullptr, 0, 0, 0, 0, 0);
    while (drv().requests.operation_state == OperationState::kCalibrating) {
      const std::wstring again = format_host_text(kCalibrateAgainString, name);
      if (VLTMessageBox(drv().host.part_program, again.c_str(), kBoxOkCancel, nullptr, 0, 0, 0, 0,
                        0) == kAnswerCancel)
        break;
    }
  }
}

void end_calibration() { set_operation_state(OperationState::kIdle); }

}  // namespace probe
