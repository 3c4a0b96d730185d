// The settings table: each entry binds a member of the driver's settings
// (state/settings.h, whose initialisers are the values the default texts
// stand for) to its key, type and default text. Also the kind code a type is
// announced with.
#include "config/settings_table.h"

#include "state/driver.h"

namespace {

// Handed on unchanged to AddRegSetting by RegisterSettingsMigrating; loading and saving don't read
// it.
constexpr int32_t kRegistryArg = -1;
// With 0 the values live in the plain section, not the one prefixed USER_, and save_entry skips
// the entry unless IsAdmin reports an administrator, so a save by another user writes nothing from
// this table.
constexpr uint8_t kPerUser = 0;
constexpr uint8_t kRegistryFlag = 1;
// Together with kPerUser 0 this migrates nothing in RegisterSettings, which needs both flags set.
// Only RegisterSettingsMigrating with both_ways acts on it, moving values back from the user
// section: for section "ABC", from USER_ABC to ABC.
constexpr uint8_t kMigrate = 1;

// The entry of one member: its place in the one driver's settings, whose
// address never changes.
template <typename T>
constexpr SettingEntry entry(const wchar_t* key, SettingType type, T Settings::*member,
                             const wchar_t* default_text) {
  // The initialisers are positional and must follow the field order of SettingEntry; the three
  // flags share one type, so swapping them would still compile. The void pointer drops T, so the
  // type code must match the member's layout: ST_LONG on a bool member would make a load write
  // four bytes over one.
  return SettingEntry{key,           type,         &(settings().*member),
                      default_text,  kRegistryArg, kPerUser,
                      kRegistryFlag, kMigrate,     0};
}

}  // namespace

// The size counts the end record, so a new entry needs 45 here and in the header. Registering,
// loading and saving stop at ST_END while ListSettings stops at the null key, so the last record
// must carry both. Order here is the order of announcing and saving, except that SaveSettings
// writes Version last. A flag's default must contain "TRUE" in capitals to read as true.
const SettingEntry settingsTable[44] = {
    entry(L"TcpipPort", ST_LONG, &Settings::TcpipPort, L"8888"),
    entry(L"TcpipIPAddress", ST_STRING, &Settings::TcpipIPAddress, L"127.0.0.1"),
    entry(L"DebugLog", ST_BOOL, &Settings::DebugLog, L"FALSE"),
    entry(L"DebugFile", ST_STRING, &Settings::DebugFile, L"debug.txt"),
    entry(L"DebugPosReport", ST_BYTE, &Settings::DebugPosReport, L"0"),
    entry(L"DebugCPU", ST_BYTE, &Settings::DebugCPU, L"3"),
    entry(L"DebugCMM", ST_BYTE, &Settings::DebugCMM, L"3"),
    entry(L"DebugWindow", ST_BOOL, &Settings::DebugWindow, L"FALSE"),
    entry(L"DebugTitle", ST_STRING, &Settings::DebugTitle, L"Interface"),
    entry(L"DebugLogReset", ST_BOOL, &Settings::DebugLogReset, L"FALSE"),
    entry(L"UseDebugManager", ST_BOOL, &Settings::UseDebugManager, L"TRUE"),
    entry(L"Version", ST_DOUBLE, &Settings::Version, L"0.0"),
    entry(L"AxisX", ST_BYTE, &Settings::AxisX, L"0"),
    entry(L"AxisY", ST_BYTE, &Settings::AxisY, L"2"),
    entry(L"AxisZ", ST_BYTE, &Settings::AxisZ, L"4"),
    entry(L"MaxSpeed", ST_DOUBLE, &Settings::MaxSpeed, L"50.0"),
    entry(L"ManSpeed", ST_DOUBLE, &Settings::ManSpeed, L"100.0"),
    entry(L"ReadoutInterval", ST_LONG, &Settings::ReadoutInterval, L"500"),
    entry(L"TCPOpenDelay", ST_LONG, &Settings::TCPOpenDelay, L"500"),
    entry(L"CtrlTCPTimeout", ST_LONG, &Settings::CtrlTCPTimeout, L"8000"),
    entry(L"BufferedMoves", ST_BOOL, &Settings::BufferedMoves, L"TRUE"),
    entry(L"ExchangeABAxes", ST_BOOL, &Settings::ExchangeABAxes, L"TRUE"),
    entry(L"FlipAAxis", ST_BOOL, &Settings::FlipAAxis, L"TRUE"),
    entry(L"FlipBAxis", ST_BOOL, &Settings::FlipBAxis, L"TRUE"),
    entry(L"UseDrovaCalData", ST_BOOL, &Settings::UseDrovaCalData, L"TRUE"),
    entry(L"RunDrovaCal", ST_BOOL, &Settings::RunDrovaCal, L"TRUE"),
    entry(L"PanelcodeDone", ST_STRING, &Settings::PanelcodeDone, L"F1"),
    entry(L"PanelcodeEraseHit", ST_STRING, &Settings::PanelcodeEraseHit, L"F2"),
    entry(L"PanelcodeInsertMove", ST_STRING, &Settings::PanelcodeInsertMove, L"TWPoint"),
    entry(L"PanelcodeStop", ST_STRING, &Settings::PanelcodeStop, L"F4"),
    entry(L"HideDrovaDialog", ST_BOOL, &Settings::HideDrovaDialog, L"TRUE"),
    entry(L"UseCaaWrist", ST_BOOL, &Settings::UseCaaWrist, L"TRUE"),
    entry(L"TipNameCapRule", ST_LONG, &Settings::TipNameCapRule, L"1"),
    entry(L"ManualMachineType", ST_LONG, &Settings::ManualMachineType, L"0"),
    entry(L"NoErrorOnProbeNotFound", ST_BOOL, &Settings::NoErrorOnProbeNotFound, L"FALSE"),
    entry(L"UseMZForMove", ST_BOOL, &Settings::UseMZForMove, L"TRUE"),
    entry(L"ExtDebug", ST_LONG, &Settings::ExtDebug, L"0"),
    entry(L"UseCircularMoves", ST_BOOL, &Settings::UseCircularMoves, L"TRUE"),
    entry(L"UseToolChanger", ST_BOOL, &Settings::UseToolChanger, L"FALSE"),
    entry(L"DrovaNoToolName", ST_STRING, &Settings::DrovaNoToolName, L"not_defined"),
    entry(L"TcAllowUnload", ST_BOOL, &Settings::TcAllowUnload, L"FALSE"),
    entry(L"UsesTipOffsets", ST_BOOL, &Settings::UsesTipOffsets, L"TRUE"),
    entry(L"ConfigSelectionStrategy", ST_LONG, &Settings::ConfigSelectionStrategy, L"0"),
    SettingEntry{nullptr, ST_END, nullptr, nullptr, 0, 0, 0, 0, 0},
};

// Folds the types into the five kinds used by AddRegSetting and MigrateINISetting. The kind
// doesn't affect how a value is converted: load and save go by the entry's own type. For example,
// ST_SHORT (3) is announced as 5.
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
    // A point whose key holds '?' is announced as three values, X, Y and Z, each with this kind.
    case ST_POINT:
      return ST_DOUBLE;
    case ST_BOOL:
    // Both flag types are stored as the texts TRUE and FALSE and differ only in the size of their
    // variable, so they share a kind.
    case ST_BOOL32:
      return ST_BOOL;
    default:
      // An unknown type passes through as its own number, 27 as 27. ST_END would give 0, but the
      // registering loop stops before asking for it.
      return type;
  }
}
