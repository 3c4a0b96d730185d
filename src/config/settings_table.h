// The table of the driver's 43 settings, each entry bound to its member of
// the driver's Settings (state/settings.h). Nothing else in the driver knows
// key names or default texts: adding a setting means adding one entry here
// and one member there.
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
