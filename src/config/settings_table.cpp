// The settings table and its variables: one driver global per setting, each
// initialised with the value its default text stands for (LoadSettings
// overwrites them at initialisation), and the table that binds each global to
// its key, type and default text. Also the kind code a type is announced
// with.
//
// Writes no global after load; the variables themselves are written by the
// settings store, the setup pages, and (TcpipPort) the socket opening.
#include "config/settings_table.h"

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
// 1 selects the lower-then-capitalise rule of the active-probe name handling;
// that rule table is what decides, this is only its default.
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

namespace {

constexpr int32_t kRegistryArg = -1;
constexpr uint8_t kPerUser = 0;
constexpr uint8_t kRegistryFlag = 1;
constexpr uint8_t kMigrate = 1;

constexpr SettingEntry entry(const wchar_t* key, SettingType type, void* value,
                             const wchar_t* default_text) {
  return SettingEntry{key,           type,     value, default_text, kRegistryArg, kPerUser,
                      kRegistryFlag, kMigrate, 0};
}

}  // namespace

const SettingEntry settingsTable[44] = {
    entry(L"TcpipPort", ST_LONG, &TcpipPort, L"8888"),
    entry(L"TcpipIPAddress", ST_STRING, &TcpipIPAddress, L"127.0.0.1"),
    entry(L"DebugLog", ST_BOOL, &DebugLog, L"FALSE"),
    entry(L"DebugFile", ST_STRING, &DebugFile, L"debug.txt"),
    entry(L"DebugPosReport", ST_BYTE, &DebugPosReport, L"0"),
    entry(L"DebugCPU", ST_BYTE, &DebugCPU, L"3"),
    entry(L"DebugCMM", ST_BYTE, &DebugCMM, L"3"),
    entry(L"DebugWindow", ST_BOOL, &DebugWindow, L"FALSE"),
    entry(L"DebugTitle", ST_STRING, &DebugTitle, L"Interface"),
    entry(L"DebugLogReset", ST_BOOL, &DebugLogReset, L"FALSE"),
    entry(L"UseDebugManager", ST_BOOL, &UseDebugManager, L"TRUE"),
    entry(L"Version", ST_DOUBLE, &Version, L"0.0"),
    entry(L"AxisX", ST_BYTE, &AxisX, L"0"),
    entry(L"AxisY", ST_BYTE, &AxisY, L"2"),
    entry(L"AxisZ", ST_BYTE, &AxisZ, L"4"),
    entry(L"MaxSpeed", ST_DOUBLE, &MaxSpeed, L"50.0"),
    entry(L"ManSpeed", ST_DOUBLE, &ManSpeed, L"100.0"),
    entry(L"ReadoutInterval", ST_LONG, &ReadoutInterval, L"500"),
    entry(L"TCPOpenDelay", ST_LONG, &TCPOpenDelay, L"500"),
    entry(L"CtrlTCPTimeout", ST_LONG, &CtrlTCPTimeout, L"8000"),
    entry(L"BufferedMoves", ST_BOOL, &BufferedMoves, L"TRUE"),
    entry(L"ExchangeABAxes", ST_BOOL, &ExchangeABAxes, L"TRUE"),
    entry(L"FlipAAxis", ST_BOOL, &FlipAAxis, L"TRUE"),
    entry(L"FlipBAxis", ST_BOOL, &FlipBAxis, L"TRUE"),
    entry(L"UseDrovaCalData", ST_BOOL, &UseDrovaCalData, L"TRUE"),
    entry(L"RunDrovaCal", ST_BOOL, &RunDrovaCal, L"TRUE"),
    entry(L"PanelcodeDone", ST_STRING, &PanelcodeDone, L"F1"),
    entry(L"PanelcodeEraseHit", ST_STRING, &PanelcodeEraseHit, L"F2"),
    entry(L"PanelcodeInsertMove", ST_STRING, &PanelcodeInsertMove, L"TWPoint"),
    entry(L"PanelcodeStop", ST_STRING, &PanelcodeStop, L"F4"),
    entry(L"HideDrovaDialog", ST_BOOL, &HideDrovaDialog, L"TRUE"),
    entry(L"UseCaaWrist", ST_BOOL, &UseCaaWrist, L"TRUE"),
    entry(L"TipNameCapRule", ST_LONG, &TipNameCapRule, L"1"),
    entry(L"ManualMachineType", ST_LONG, &ManualMachineType, L"0"),
    entry(L"NoErrorOnProbeNotFound", ST_BOOL, &NoErrorOnProbeNotFound, L"FALSE"),
    entry(L"UseMZForMove", ST_BOOL, &UseMZForMove, L"TRUE"),
    entry(L"ExtDebug", ST_LONG, &ExtDebug, L"0"),
    entry(L"UseCircularMoves", ST_BOOL, &UseCircularMoves, L"TRUE"),
    entry(L"UseToolChanger", ST_BOOL, &UseToolChanger, L"FALSE"),
    entry(L"DrovaNoToolName", ST_STRING, &DrovaNoToolName, L"not_defined"),
    entry(L"TcAllowUnload", ST_BOOL, &TcAllowUnload, L"FALSE"),
    entry(L"UsesTipOffsets", ST_BOOL, &UsesTipOffsets, L"TRUE"),
    entry(L"ConfigSelectionStrategy", ST_LONG, &ConfigSelectionStrategy, L"0"),
    SettingEntry{nullptr, ST_END, nullptr, nullptr, 0, 0, 0, 0, 0},
};

uint32_t registry_kind(uint32_t type) {
  switch (type) {
    case ST_BYTE:
    case ST_CHARS:
    case ST_STRING:
    case ST_CHAR:
      return ST_CHARS;  // an unsigned byte is announced as text, not as a number
    case ST_SHORT:
    case ST_LONG:
      return ST_LONG;
    case ST_USHORT:
    case ST_ULONG:
      return ST_ULONG;
    case ST_FLOAT:
    case ST_DOUBLE:
    case ST_POINT:
      return ST_DOUBLE;
    case ST_BOOL:
    case ST_BOOL32:
      return ST_BOOL;
    default:
      return type;
  }
}
