// The table of the driver's 43 settings and one global per setting. Nothing
// else in the driver knows key names or defaults: adding a setting means
// adding one entry here and one variable.
#pragma once

#include <cstdint>
#include <string>

#include "veltra/point3.h"

enum SettingType : uint32_t {
  ST_END = 0,
  ST_BYTE = 1,
  ST_SHORT = 3,
  ST_LONG = 5,
  ST_USHORT = 7,
  ST_ULONG = 9,
  ST_FLOAT = 11,
  ST_DOUBLE = 13,
  ST_BOOL = 15,
  ST_BOOL32 = 17,
  ST_CHARS = 19,
  ST_STRING = 21,
  ST_POINT = 23,
  ST_CHAR = 25,
};

// Variable layouts by type: ST_BYTE uint8_t, ST_SHORT int16_t, ST_LONG
// int32_t, ST_USHORT uint16_t, ST_ULONG uint32_t, ST_FLOAT float, ST_DOUBLE
// double, ST_BOOL bool, ST_BOOL32 int32_t, ST_CHARS wchar_t[4], ST_STRING
// std::wstring, ST_POINT CPoint3, ST_CHAR wchar_t.
struct SettingEntry {
  const wchar_t* key;
  uint32_t type;
  void* value;
  const wchar_t* defaultText;
  int32_t registryArg;
  uint8_t perUser;
  uint8_t registryFlag;
  uint8_t migrate;
  uint8_t spare;
};

// 43 entries and the end record.
extern const SettingEntry settingsTable[44];

// The registry kind a type is announced with (19, 5, 9, 13 or 15).
uint32_t registry_kind(uint32_t type);

// The driver's own settings version.
constexpr const wchar_t* kSettingsVersionText = L"1.30";

extern int32_t TcpipPort;
extern std::wstring TcpipIPAddress;
extern bool DebugLog;
extern std::wstring DebugFile;
extern uint8_t DebugPosReport;
extern uint8_t DebugCPU;
extern uint8_t DebugCMM;
extern bool DebugWindow;
extern std::wstring DebugTitle;
extern bool DebugLogReset;
extern bool UseDebugManager;
extern double Version;
extern uint8_t AxisX;
extern uint8_t AxisY;
extern uint8_t AxisZ;
extern double MaxSpeed;
extern double ManSpeed;
extern int32_t ReadoutInterval;
extern int32_t TCPOpenDelay;
extern int32_t CtrlTCPTimeout;
extern bool BufferedMoves;
extern bool ExchangeABAxes;
extern bool FlipAAxis;
extern bool FlipBAxis;
extern bool UseDrovaCalData;
extern bool RunDrovaCal;
extern std::wstring PanelcodeDone;
extern std::wstring PanelcodeEraseHit;
extern std::wstring PanelcodeInsertMove;
extern std::wstring PanelcodeStop;
extern bool HideDrovaDialog;
extern bool UseCaaWrist;
extern int32_t TipNameCapRule;
extern int32_t ManualMachineType;
extern bool NoErrorOnProbeNotFound;
extern bool UseMZForMove;
extern int32_t ExtDebug;
extern bool UseCircularMoves;
extern bool UseToolChanger;
extern std::wstring DrovaNoToolName;
extern bool TcAllowUnload;
extern bool UsesTipOffsets;
extern int32_t ConfigSelectionStrategy;
