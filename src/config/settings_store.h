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
