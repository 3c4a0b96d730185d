// The registry library's own record of the settings announced with
// AddRegSetting, and its dump through the debug sink. One record per section
// and value name: announcing a setting again replaces its record.
//
// Dump format, one line per setting in announcement order:
//   "Regkeep: [<section>] <name> = <stored text or default> (default "<text>",
//    kind <k>, arg <a>, per-user <0|1>, flag <0|1>, migrate <0|1>, <stored|not stored>)\n"
#include <string>
#include <vector>

#include "platform/wformat.h"
#include "regkeep.h"

namespace {

struct Setting {
  std::wstring section, name, default_text;
  int kind, registry_arg;
  bool per_user, registry_flag, migrate;
};

std::vector<Setting>& settings() {
  static std::vector<Setting> list;
  return list;
}
RegkeepDebugSink g_sink = nullptr;

const wchar_t* or_empty(const wchar_t* text) { return text ? text : L""; }

}  // namespace

void AddRegSetting(const wchar_t* section, const wchar_t* name, const wchar_t* default_text,
                   int kind, int registry_arg, bool per_user, bool registry_flag, bool migrate) {
  Setting s{or_empty(section), or_empty(name), or_empty(default_text), kind,
            registry_arg,      per_user,       registry_flag,          migrate};
  for (Setting& known : settings()) {
    if (known.section == s.section && known.name == s.name) {
      known = s;
      return;
    }
  }
  settings().push_back(s);
}

void RegkeepSetDebugSink(RegkeepDebugSink sink) { g_sink = sink; }

void WriteRegSettingsToDebugFile() {
  if (!g_sink) return;
  for (const Setting& s : settings()) {
    bool stored = RegValueExists(s.section.c_str(), s.name.c_str()) != 0;
    std::wstring value = GetRegString(s.section.c_str(), s.name.c_str(), s.default_text.c_str());
    std::wstring line = platform::wformat(
        L"Regkeep: [%s] %s = %s (default \"%s\", kind %d, arg %d, per-user %d, flag %d, migrate "
        L"%d, %s)\n",
        s.section.c_str(), s.name.c_str(), value.c_str(), s.default_text.c_str(), s.kind,
        s.registry_arg, s.per_user ? 1 : 0, s.registry_flag ? 1 : 0, s.migrate ? 1 : 0,
        stored ? L"stored" : L"not stored");
    g_sink(line.c_str());
  }
}
