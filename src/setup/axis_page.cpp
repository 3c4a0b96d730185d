// CDAxis, the axis page (template 425): the controller axis and sign of each
// host axis. Writes AxisX, AxisY, AxisZ and, through InitializeScaleAxis,
// axis_index on Apply and OK.
#include "platform/resources.h"
#include "requests/conversions.h"
#include "setup/setup_pages.h"
#include "state/driver.h"

namespace {

constexpr int kListX = 10718;
constexpr int kListY = 10719;
constexpr int kListZ = 10720;
constexpr int kAxisMessage = 6063;
constexpr int32_t kChoices = 6;

}  // namespace

CDAxis::CDAxis()
    : setup::PropertyPage(IDD),
      choiceX(settings().AxisX),
      choiceZ(settings().AxisZ),
      choiceY(settings().AxisY) {}

void CDAxis::DoDataExchange(setup::DataExchange& dx) {
  dx.list_index(kListX, choiceX);
  dx.list_index(kListZ, choiceZ);
  dx.list_index(kListY, choiceY);
}

void CDAxis::CheckChanged() {
  UpdateData(true);
  SetModified(choiceX != settings().AxisX || choiceY != settings().AxisY ||
              choiceZ != settings().AxisZ);
}

bool CDAxis::OnKillActive() {
  UpdateData(true);
  const int32_t choices[3] = {choiceX, choiceY, choiceZ};
  bool valid = true;
  for (int32_t c : choices) valid = valid && c >= 0 && c < kChoices;
  // Bits 1 and 2 name the controller component: each may be used once.
  valid = valid && choices[0] / 2 != choices[1] / 2 && choices[0] / 2 != choices[2] / 2 &&
          choices[1] / 2 != choices[2] / 2;
  if (!valid) {
    host()->message_box(platform::load_host_string(kAxisMessage), L"", platform::ui::kMessageBoxOk);
  }
  return valid;
}

bool CDAxis::OnApply() {
  settings().AxisX = static_cast<uint8_t>(choiceX);
  settings().AxisY = static_cast<uint8_t>(choiceY);
  settings().AxisZ = static_cast<uint8_t>(choiceZ);
  SetModified(false);
  InitializeScaleAxis();
  return setup::PropertyPage::OnApply();
}

void CDAxis::OnCommand(int id, int code) {
  if ((id == kListX || id == kListY || id == kListZ) && code == platform::ui::kCbnSelChange)
    CheckChanged();
}

void CDAxis::OnShowWindow(bool shown) {
  if (shown) {
    CheckChanged();
  } else {
    SetModified(false);
  }
}
