// The driver's 43 settings, one member each, with the value its default text
// in the settings table stands for (LoadSettings overwrites them at
// initialisation). The settings table (config/settings_table.*) binds each
// member to its key, type and default text; the settings store, the setup
// pages and (TcpipPort) the socket opening write them.
#pragma once

#include <cstdint>
#include <string>

struct Settings {
  int32_t TcpipPort = 8888;
  std::wstring TcpipIPAddress = L"127.0.0.1";
  bool DebugLog = false;
  std::wstring DebugFile = L"debug.txt";
  uint8_t DebugPosReport = 0;
  uint8_t DebugCPU = 3;
  uint8_t DebugCMM = 3;
  bool DebugWindow = false;
  std::wstring DebugTitle = L"Interface";
  bool DebugLogReset = false;
  bool UseDebugManager = true;
  double Version = 0.0;
  uint8_t AxisX = 0;
  uint8_t AxisY = 2;
  uint8_t AxisZ = 4;
  double MaxSpeed = 50.0;
  double ManSpeed = 100.0;
  int32_t ReadoutInterval = 500;
  int32_t TCPOpenDelay = 500;
  int32_t CtrlTCPTimeout = 8000;
  bool BufferedMoves = true;
  bool ExchangeABAxes = true;
  bool FlipAAxis = true;
  bool FlipBAxis = true;
  bool UseDrovaCalData = true;
  bool RunDrovaCal = true;
  std::wstring PanelcodeDone = L"F1";
  std::wstring PanelcodeEraseHit = L"F2";
  std::wstring PanelcodeInsertMove = L"TWPoint";
  std::wstring PanelcodeStop = L"F4";
  bool HideDrovaDialog = true;
  bool UseCaaWrist = true;
  // 1 selects the lower-then-capitalise rule of the active-probe name
  // handling; that rule table is what decides, this is only its default.
  int32_t TipNameCapRule = 1;
  int32_t ManualMachineType = 0;
  bool NoErrorOnProbeNotFound = false;
  bool UseMZForMove = true;
  int32_t ExtDebug = 0;
  bool UseCircularMoves = true;
  bool UseToolChanger = false;
  std::wstring DrovaNoToolName = L"not_defined";
  bool TcAllowUnload = false;
  bool UsesTipOffsets = true;
  int32_t ConfigSelectionStrategy = 0;
};
