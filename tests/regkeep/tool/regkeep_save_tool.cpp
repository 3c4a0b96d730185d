// A second process for the registry tests that saves the driver's whole
// settings table (arguments are ASCII):
//   regkeep_save_tool save <section>   saves set A (every default), then set B
//                                      (every setting changed), A, B, ... until
//                                      killed; prints "ready" after the first save
//   regkeep_save_tool check <section>  loads the table and tells what it found:
//                                      exit 10 every setting from A, 11 every one
//                                      from B, 12 each from A or B but mixed;
//                                      1 a setting from neither, 2 the store
//                                      reported a problem, 4 A and B not distinct
//
// The driver's settings code is linked in; the two host items it refers to
// (the trace terminal and the settings migration) are defined here.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings_store.h"
#include "config/settings_table.h"
#include "diag/terminal.h"
#include "platform/wformat.h"
#include "regkeep.h"
#include "veltra/host.h"

CTerminal debug;
void MigrateINISetting(const wchar_t*, const wchar_t*, int, bool, bool, const wchar_t*,
                       const wchar_t*) {}

namespace {

std::wstring wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// A text for the entry that loads as a value other than its default.
std::wstring changed_text(const SettingEntry& e) {
  const std::wstring def = e.defaultText != nullptr ? e.defaultText : L"";
  switch (e.type) {
    case ST_BOOL:
    case ST_BOOL32:
      return def.find(L"TRUE") != std::wstring::npos ? L"FALSE" : L"TRUE";
    case ST_FLOAT:
    case ST_DOUBLE:
    case ST_POINT:
      return def == L"0.125" ? L"0.25" : L"0.125";
    case ST_CHARS:
      return def == L"Zq" ? L"Yq" : L"Zq";
    case ST_CHAR:
      return def == L"Q" ? L"R" : L"Q";
    case ST_STRING:
      return def + L" [changed]=\\x\r\n# end";  // every character the store escapes
    default:
      return def == L"1" ? L"2" : L"1";
  }
}

void apply(bool changed) {
  for (const SettingEntry* e = settingsTable; e->type != ST_END; ++e) {
    setting_from_text(*e, changed ? changed_text(*e).c_str() : e->defaultText);
  }
}

// Every setting's value as text (a point as its three components).
std::vector<std::wstring> snapshot() {
  std::vector<std::wstring> texts;
  for (const SettingEntry* e = settingsTable; e->type != ST_END; ++e) {
    if (e->type == ST_POINT) {
      const CPoint3& p = *static_cast<const CPoint3*>(e->value);
      texts.push_back(platform::wformat(L"%.10lf %.10lf %.10lf", p.x, p.y, p.z));
    } else {
      texts.push_back(setting_to_text(*e));
    }
  }
  return texts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: regkeep_save_tool save|check <section>\n");
    return 3;
  }
  const std::wstring section = wide(argv[2]);
  apply(false);
  const std::vector<std::wstring> a = snapshot();
  apply(true);
  const std::vector<std::wstring> b = snapshot();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) return 4;
  }
  if (std::strcmp(argv[1], "save") == 0) {
    for (long n = 0;; ++n) {
      apply(n % 2 == 1);
      SaveSettings(settingsTable, section.c_str());
      if (n == 0) {
        std::puts("ready");
        std::fflush(stdout);
      }
    }
  }
  if (std::strcmp(argv[1], "check") == 0) {
    RegkeepTakeStoreProblem();
    LoadSettings(settingsTable, section.c_str());
    if (!RegkeepTakeStoreProblem().empty()) return 2;
    const std::vector<std::wstring> loaded = snapshot();
    bool any_a = false, any_b = false;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      if (loaded[i] == a[i]) {
        any_a = true;
      } else if (loaded[i] == b[i]) {
        any_b = true;
      } else {
        std::fprintf(stderr, "setting %ls loaded as \"%ls\"\n", settingsTable[i].key,
                     loaded[i].c_str());
        return 1;
      }
    }
    return any_b ? (any_a ? 12 : 11) : 10;
  }
  std::fprintf(stderr, "usage: regkeep_save_tool save|check <section>\n");
  return 3;
}
