// Fuzz target: the setup sheet driven headless by a script
// (platform/headless/headless.h), through driver_cmm_setup_dialog, over the host's
// dialog templates. The input becomes the script's lines: page changes,
// texts typed into edit and combo boxes (any characters), check boxes,
// list choices, clicks, menus, apply, ok and cancel, on the real control
// ids and on any other id. Checked:
//  - the sheet ends with OK or Cancel;
//  - whatever was saved loads back as the values in memory (every setting
//    of the table, as its text), and every save was one batch of the
//    registry library;
//  - the time limits the sheet enforces hold (open delay and time-out at
//    least their minimum).
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings_store.h"
#include "config/settings_table.h"
#include "config/settings_section.h"
#include "diag/terminal.h"
#include "drova/exports.h"
#include "fuzz_support.h"
#include "platform/headless/headless.h"
#include "platform/ui.h"
#include "state/driver.h"

namespace host {
extern const platform::HostDialogTable kHostDialogs;
}

void feed_controller(const std::string&) {}

namespace {

const int kControlIds[] = {1774,  2798,  2893,  3160,  3161,  3162,  3163,  3164,  3165,  3166,
                           3167,  3168,  3169,  3170,  3171,  3172,  10710, 10711, 10712, 10713,
                           10718, 10719, 10720, 10721, 10722, 10723, 13781, 13782};

int control_id(FuzzInput& in) {
  const unsigned n = sizeof kControlIds / sizeof kControlIds[0];
  if (in.pick(16) == 0) return static_cast<int>(in.byte()) * 97 - 5000;
  return kControlIds[in.pick(n)];
}

std::string text(FuzzInput& in) {
  std::string t;
  for (unsigned n = in.pick(24); n > 0 && !in.empty(); --n) {
    const char c = static_cast<char>(in.byte());
    if (c != '\n' && c != '\r') t += c;
  }
  return t;
}

std::string script_from(FuzzInput& in) {
  std::string script;
  while (!in.empty()) {
    switch (in.pick(12)) {
      case 0:
        script += "page " + std::to_string(in.pick(4)) + "\n";
        break;
      case 1:
      case 2:
      case 3:
        script += "set " + std::to_string(control_id(in)) + " " + text(in) + "\n";
        break;
      case 4:
        script +=
            "check " + std::to_string(control_id(in)) + " " + std::to_string(in.pick(2)) + "\n";
        break;
      case 5:
        script += "select " + std::to_string(control_id(in)) + " " +
                  std::to_string(static_cast<int>(in.pick(12)) - 1) + "\n";
        break;
      case 6:
        script += "click " + std::to_string(control_id(in)) + "\n";
        break;
      case 7:
        script += "menu " + std::to_string(control_id(in)) + " " +
                  std::to_string(static_cast<int>(in.pick(6)) - 1) + "\n";
        break;
      case 8:
        script += "apply\n";
        break;
      case 9:
        script += in.pick(4) == 0 ? "cancel\n" : "ok\n";
        break;
      default:
        script += text(in) + "\n";  // any line at all
        break;
    }
  }
  return script;
}

// A text for the report: ASCII as it is, other units as \u{hex}.
std::string units(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// The sheet's debug page opens a file of any name the input types: it goes
// to the folder of the run, never next to the program.
const std::string& log_folder() {
  static const std::string folder = run_folder() + "/";
  return folder;
}

// Closes the debug file a run left open and removes every file the run
// wrote (one it opened and closed again too), so that no later run writes
// its traces into one and the folder is empty at exit.
void close_debug_file() {
  if (debug.log_open()) debug.CloseLog();
  DIR* dir = opendir(log_folder().c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") unlink((log_folder() + name).c_str());
  }
  closedir(dir);
}

std::vector<std::wstring> settings_texts() {
  std::vector<std::wstring> texts;
  for (const SettingEntry* e = settingsTable; e->type != ST_END; ++e)
    texts.push_back(setting_to_text(*e));
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fresh_driver_state();
  const std::string& folder = log_folder();
  debug.SetLogFolder(std::wstring(folder.begin(), folder.end()).c_str());
  platform::ui::headless_dialogs = &host::kHostDialogs;
  FuzzInput in(data, size);
  std::istringstream script(script_from(in));
  int result = 0;
  platform::ui::headless_sheet_driver = [&](platform::ui::HeadlessSheet& sheet) {
    result = platform::ui::run_setup_script(sheet, script);
  };
  driver_cmm_setup_dialog(nullptr);
  FUZZ_CHECK(result == platform::ui::kIdOk || result == platform::ui::kIdCancel, "result %d",
             result);
  FakeRegistry& store = fake_registry();
  FUZZ_CHECK(store.changes_outside_batch == 0, "%d changes outside a batch",
             store.changes_outside_batch);
  FUZZ_CHECK(store.batch_depth == 0, "a batch left open");
  if (result == platform::ui::kIdOk) {
    FUZZ_CHECK(settings().TCPOpenDelay >= 100 && settings().CtrlTCPTimeout >= 500,
               "open delay %d, time-out %d", static_cast<int>(settings().TCPOpenDelay),
               static_cast<int>(settings().CtrlTCPTimeout));
  }
  if (!store.writes.empty()) {
    const std::vector<std::wstring> in_memory = settings_texts();
    const std::wstring section = settingsSection();
    LoadSettings(settingsTable, section.c_str());
    const std::vector<std::wstring> loaded = settings_texts();
    for (size_t i = 0; i < loaded.size(); ++i)
      FUZZ_CHECK(loaded[i] == in_memory[i], "%s saved as \"%s\" loads as \"%s\"",
                 units(settingsTable[i].key).c_str(), units(in_memory[i]).c_str(),
                 units(loaded[i]).c_str());
  }
  platform::ui::headless_sheet_driver = nullptr;
  platform::ui::headless_dialogs = nullptr;
  close_debug_file();
  end_of_run();
  return 0;
}
