// The setup sheet CTab and its pages: the controller page CDDrova, the axis
// page CDAxis and the debug page CDDebug.
//
// The pages copy the setting variables (config/settings_table.h) when they
// are constructed and write them back on Apply or OK:
//   CDDrova  TcpipPort, TcpipIPAddress, TCPOpenDelay, CtrlTCPTimeout,
//            MaxSpeed, ReadoutInterval, the six head and calibration flags,
//            the four panel codes
//   CDAxis   AxisX, AxisY, AxisZ (then axis_index by InitializeScaleAxis)
//   CDDebug  DebugLog, DebugFile, DebugWindow, DebugTitle, DebugPosReport,
//            DebugCMM, DebugCPU, DebugLogReset, and the host machine's copy
//            of DebugLogReset; it switches the trace outputs of `debug` at
//            once on Apply.
// Nothing reaches storage here: driver_cmm_setup_dialog saves on OK.
// Without a part program the pages never call through it (the speed is then
// shown with four decimals, the debug manager counts as not enabled).
#pragma once

#include <cstdint>
#include <string>

#include "setup/choice_button.h"
#include "setup/property_page.h"
#include "veltra/host.h"

class CDDrova : public setup::PropertyPage {
 public:
  static constexpr int IDD = 645;
  CDDrova();
  explicit CDDrova(CVLTpart_program* program);
  ~CDDrova() override = default;

  void DoDataExchange(setup::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnApply() override;
  void OnCommand(int id, int code) override;

  void ApplyToSettings();
  void OnSettingChanged();
  void OnPanelCodeSelected();

  CVLTpart_program* partProgram;
  std::wstring port;
  std::wstring address;
  std::wstring openDelay;
  std::wstring timeout;
  std::wstring maxSpeed;
  std::wstring readoutInterval;
  int32_t bufferedMoves;
  int32_t exchangeABAxes;
  int32_t flipAAxis;
  int32_t flipBAxis;
  int32_t useDrovaCalData;
  int32_t runDrovaCal;
  std::wstring panelDone;
  std::wstring panelEraseHit;
  std::wstring panelInsertMove;
  std::wstring panelStop;
};

class CDAxis : public setup::PropertyPage {
 public:
  static constexpr int IDD = 425;
  CDAxis();
  ~CDAxis() override = default;

  void DoDataExchange(setup::DataExchange& dx) override;
  bool OnApply() override;
  bool OnKillActive() override;
  void OnCommand(int id, int code) override;
  void OnShowWindow(bool shown) override;
  void CheckChanged();

  int32_t choiceX;
  int32_t choiceZ;
  int32_t choiceY;
};

class CDDebug : public setup::PropertyPage {
 public:
  static constexpr int IDD = 904;
  static constexpr int kMenuButtonId = 13781;
  static constexpr int kMenuCompanionId = 1729;
  CDDebug();
  ~CDDebug() override = default;

  void DoDataExchange(setup::DataExchange& dx) override;
  bool OnInitDialog() override;
  bool OnApply() override;
  void OnCommand(int id, int code) override;
  intptr_t OnMessage(unsigned message, uintptr_t wparam, intptr_t lparam) override;
  void OnShowWindow(bool shown) override;
  void CheckChanged();

  // Never set by the driver; the two level lists and their labels are shown.
  bool showLevelLists = true;
  std::wstring debugFile;
  int32_t debugLog;
  int32_t debugPosReport;
  std::wstring debugTitle;
  int32_t debugWindow;
  int32_t debugCMM;
  int32_t debugCPU;
  int32_t debugLogReset;
  int32_t startDebugLog;
  int32_t startDebugWindow;
  std::wstring startDebugTitle;
  std::wstring startDebugFile;
  int32_t startDebugPosReport;
  int32_t startDebugCMM;
  int32_t startDebugCPU;
  int32_t startDebugLogReset;
  int32_t debugManagerEnabled = 0;
  CChoiceListButtonCtrl debugManagerMenu;
};

class CTab : public setup::ModalSheet {
 public:
  CTab(CVLTpart_program* program, int caption_id, HostWindow parent, int first_page);
  ~CTab() override = default;

  CDDrova controllerPage;
  CDAxis axisPage;
  CDDebug debugPage;
  CVLTpart_program* partProgram;
};

namespace setup {
// What driver_cmm_setup_dialog runs: the sheet shown modally, the settings
// saved when it ends with OK, the exit traced and the settings listed.
void run_setup_dialog();
}  // namespace setup
