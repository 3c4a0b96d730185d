// CDDrova, the controller page (template 645): connection, speeds, head and
// calibration options, jog-box panel codes. Writes the settings named in
// setup_pages.h on Apply and OK.
#include <climits>
#include <cmath>
#include <cwchar>

#include "platform/wformat.h"
#include "setup/setup_pages.h"
#include "state/driver.h"

namespace {

// Edits the controller settings on copies held in the page's members. The constructor loads the
// copies, DoDataExchange moves them between members and controls, and OnCommand leads each edit to
// OnSettingChanged, which compares them with the settings to set the modified mark. Only
// ApplyToSettings, reached from OnApply and OnOK, writes the settings. Numbers stay text while
// they are edited, and the same helpers convert them for comparing and for storing.
constexpr int kPort = 3160;
constexpr int kAddress = 3162;
constexpr int kOpenDelay = 3161;
constexpr int kTimeout = 2798;
constexpr int kMaxSpeed = 3165;
constexpr int kReadoutInterval = 3168;
constexpr int kBufferedMoves = 1774;
constexpr int kExchangeAB = 2893;
constexpr int kFlipA = 3163;
constexpr int kFlipB = 3167;
constexpr int kUseCalData = 3164;
constexpr int kRunCal = 3166;
constexpr int kPanelDone = 3169;
constexpr int kPanelEraseHit = 3170;
constexpr int kPanelInsertMove = 3171;
constexpr int kPanelStop = 3172;
// The order is shared with the members array in OnPanelCodeSelected, which pairs box and member by
// position.
constexpr int kPanelBoxes[] = {kPanelDone, kPanelEraseHit, kPanelInsertMove, kPanelStop};
// Speeds closer than this count as equal.
constexpr double kSpeedTolerance = 0.0001;

// The decimal value of a text: leading blanks and a sign accepted, the
// conversion stops at the first other character, no digits give 0; values
// beyond 32 bits are held at the nearest limit.
int32_t decimal_value(const std::wstring& text) {
  long long v = std::wcstoll(text.c_str(), nullptr, 10);
  // Holding at the limit avoids a wrapped value: "4294967296" gives 2147483647, where a plain cast
  // would give 0. In the same way, "12ab" gives 12 and an empty text gives 0.
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}

// Stops at the first character that does not belong to the number and gives 0 when there is none,
// so an emptied field reads as speed 0.
double float_value(const std::wstring& text) { return std::wcstod(text.c_str(), nullptr); }

void trim(std::wstring& text) {
  const wchar_t* blanks = L" \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  // A text of blanks only has no first character to cut from, so it becomes empty here.
  if (first == std::wstring::npos) {
    text.clear();
    return;
  }
  const size_t last = text.find_last_not_of(blanks);
  // The length counts both ends: in "  F1 " first is 2 and last is 3, which gives two characters.
  text = text.substr(first, last - first + 1);
}

std::wstring number_text(int32_t v) { return platform::wformat(L"%d", v); }

}  // namespace

// Uses the part program that is active when the page is built.
CDDrova::CDDrova() : CDDrova(global_part_program_active) {}

// The program matters for the maximum speed text: with one, dblstr formats the number, and without
// one a fixed four-decimal form is used. Flags are stored as 0 or 1, which the comparisons in
// OnSettingChanged rely on.
CDDrova::CDDrova(CVLTpart_program* program)
    : setup::PropertyPage(IDD),
      partProgram(program),
      port(number_text(settings().TcpipPort)),
      address(settings().TcpipIPAddress),
      openDelay(number_text(settings().TCPOpenDelay)),
      timeout(number_text(settings().CtrlTCPTimeout)),
      maxSpeed(program != nullptr ? dblstr(program, settings().MaxSpeed, nullptr, 1, 0)
                                  : platform::wformat(L"%.4f", settings().MaxSpeed)),
      readoutInterval(number_text(settings().ReadoutInterval)),
      bufferedMoves(settings().BufferedMoves ? 1 : 0),
      exchangeABAxes(settings().ExchangeABAxes ? 1 : 0),
      flipAAxis(settings().FlipAAxis ? 1 : 0),
      flipBAxis(settings().FlipBAxis ? 1 : 0),
      useDrovaCalData(settings().UseDrovaCalData ? 1 : 0),
      runDrovaCal(settings().RunDrovaCal ? 1 : 0),
      panelDone(settings().PanelcodeDone),
      panelEraseHit(settings().PanelcodeEraseHit),
      panelInsertMove(settings().PanelcodeInsertMove),
      panelStop(settings().PanelcodeStop) {}

// One list serves both directions: UpdateData(true) reads the controls into the members and
// UpdateData(false) writes the members to the controls. A new control needs its line here as well
// as in the constructor, the comparison and ApplyToSettings.
void CDDrova::DoDataExchange(setup::DataExchange& dx) {
  dx.text(kPort, port);
  dx.text(kAddress, address);
  dx.text(kOpenDelay, openDelay);
  dx.text(kTimeout, timeout);
  dx.text(kMaxSpeed, maxSpeed);
  dx.text(kReadoutInterval, readoutInterval);
  dx.check(kBufferedMoves, bufferedMoves);
  dx.check(kExchangeAB, exchangeABAxes);
  dx.check(kFlipA, flipAAxis);
  dx.check(kFlipB, flipBAxis);
  dx.check(kUseCalData, useDrovaCalData);
  dx.check(kRunCal, runDrovaCal);
  dx.combo_text(kPanelDone, panelDone);
  dx.combo_text(kPanelEraseHit, panelEraseHit);
  dx.combo_text(kPanelInsertMove, panelInsertMove);
  dx.combo_text(kPanelStop, panelStop);
}

bool CDDrova::OnInitDialog() {
  setup::PropertyPage::OnInitDialog();
  for (int id : kPanelBoxes) {
    // Emptying the list first keeps codes from appearing twice.
    host()->list_reset(id);
    for (const wchar_t* code : {L"F1", L"F2", L"F3", L"F4"}) host()->list_add(id, code);
    // This code is offered for the insert-move box alone.
    if (id == kPanelInsertMove) host()->list_add(id, L"ZWPoint");
  }
  // Again, so the boxes show the current codes, also codes not in the list.
  UpdateData(false);
  return true;
}

void CDDrova::ApplyToSettings() {
  // Works from the members as they stand and does not read the controls itself. The numbers are
  // stored without a range check beyond the 32-bit limits, so an empty port text is stored as 0.
  settings().TcpipPort = decimal_value(port);
  settings().TCPOpenDelay = decimal_value(openDelay);
  settings().CtrlTCPTimeout = decimal_value(timeout);
  settings().ReadoutInterval = decimal_value(readoutInterval);
  settings().TcpipIPAddress = address;
  settings().MaxSpeed = float_value(maxSpeed);
  settings().BufferedMoves = bufferedMoves != 0;
  settings().ExchangeABAxes = exchangeABAxes != 0;
  settings().FlipAAxis = flipAAxis != 0;
  settings().FlipBAxis = flipBAxis != 0;
  settings().UseDrovaCalData = useDrovaCalData != 0;
  settings().RunDrovaCal = runDrovaCal != 0;
  settings().PanelcodeDone = panelDone;
  settings().PanelcodeEraseHit = panelEraseHit;
  settings().PanelcodeInsertMove = panelInsertMove;
  settings().PanelcodeStop = panelStop;
  // Members and settings now agree, so nothing is left to apply.
  SetModified(false);
}

bool CDDrova::OnApply() {
  ApplyToSettings();
  return true;
}

void CDDrova::OnOK() {
  // Stores the settings before the base class handles OK.
  ApplyToSettings();
  setup::PropertyPage::OnOK();
}

void CDDrova::OnSettingChanged() {
  // The controls must be read first, because trimming and comparing work on the members. The
  // trimmed texts stay in the members, so they are also what ApplyToSettings stores.
  UpdateData(true);
  trim(address);
  trim(panelDone);
  trim(panelEraseHit);
  trim(panelInsertMove);
  trim(panelStop);
  // Numbers are compared by value, not as text: "0500" equals a stored 500 and counts as no
  // change. The comparison is always with the current settings, so typing the old value back
  // clears the modified mark.
  const bool changed =
      decimal_value(port) != settings().TcpipPort || address != settings().TcpipIPAddress ||
      decimal_value(openDelay) != settings().TCPOpenDelay ||
      decimal_value(timeout) != settings().CtrlTCPTimeout ||
      std::fabs(float_value(maxSpeed) - settings().MaxSpeed) > kSpeedTolerance ||
      decimal_value(readoutInterval) != settings().ReadoutInterval ||
      bufferedMoves != static_cast<int32_t>(settings().BufferedMoves) ||
      exchangeABAxes != static_cast<int32_t>(settings().ExchangeABAxes) ||
      flipAAxis != static_cast<int32_t>(settings().FlipAAxis) ||
      flipBAxis != static_cast<int32_t>(settings().FlipBAxis) ||
      useDrovaCalData != static_cast<int32_t>(settings().UseDrovaCalData) ||
      runDrovaCal != static_cast<int32_t>(settings().RunDrovaCal) ||
      panelDone != settings().PanelcodeDone || panelEraseHit != settings().PanelcodeEraseHit ||
      panelInsertMove != settings().PanelcodeInsertMove || panelStop != settings().PanelcodeStop;
  SetModified(changed);
}

void CDDrova::OnPanelCodeSelected() {
  std::wstring* members[] = {&panelDone, &panelEraseHit, &panelInsertMove, &panelStop};
  for (int i = 0; i < 4; ++i) {
    const int selection = host()->list_selection(kPanelBoxes[i]);
    // A negative index means that no list entry is selected, for instance when a code was typed
    // in; this step then leaves the member alone.
    if (selection >= 0) *members[i] = host()->list_text(kPanelBoxes[i], selection);
  }
  OnSettingChanged();
}

void CDDrova::OnCommand(int id, int code) {
  using namespace platform::ui;
  switch (id) {
    case kPort:
    case kAddress:
    case kOpenDelay:
    case kTimeout:
    case kMaxSpeed:
    case kReadoutInterval:
      if (code == kEnChange) OnSettingChanged();
      break;
    case kBufferedMoves:
    case kExchangeAB:
    case kFlipA:
    case kFlipB:
    case kUseCalData:
    case kRunCal:
      if (code == kBnClicked) OnSettingChanged();
      break;
    case kPanelDone:
    case kPanelEraseHit:
    case kPanelInsertMove:
    case kPanelStop:
      // Picking an entry and typing a code arrive as different notifications. A pick first copies
      // the list text into its member; typing goes straight to the comparison.
      if (code == kCbnSelEndOk) OnPanelCodeSelected();
      if (code == kCbnEditUpdate) OnSettingChanged();
      break;
    default:
      break;
  }
}
