// Moving settingsTable between the variables and the registry library.
#pragma once

#include "config/settings_table.h"

void RegisterSettings(const SettingEntry* table, const wchar_t* section);
void RegisterSettingsMigrating(const SettingEntry* table, const wchar_t* section, bool both_ways);
bool LoadSettings(const SettingEntry* table, const wchar_t* section);
void SaveSettings(const SettingEntry* table, const wchar_t* section);
void ListSettings(const SettingEntry* table, const wchar_t* section);
bool SettingsKeyExists(const wchar_t* section);
bool SettingValueExists(const wchar_t* section, const wchar_t* name);
int DeleteSettings(const SettingEntry* table, const wchar_t* section);
int DeleteSetting(const wchar_t* section, const wchar_t* name);

// The text conversions of the type table: stored text into the entry's
// variable (a point takes the same text for x, y and z), and the variable as
// the text a save writes (empty for a point: save writes its three values).
void setting_from_text(const SettingEntry& entry, const wchar_t* text);
std::wstring setting_to_text(const SettingEntry& entry);
