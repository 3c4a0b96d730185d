// The fixture of the setup sheet tests: the driver fixture, the headless
// control model over the host's dialog templates (resources/dialogs.txt,
// compiled into this program), the host strings the pages load, and
// helpers that open the sheet through driver_cmm_setup_dialog with the
// test's actions as the user.
#pragma once

#include <functional>
#include <string>

#include "driver_fixture.h"
#include "drova/exports.h"
#include "platform/headless/headless.h"
#include "platform/resources.h"
#include "state/driver_state.h"

namespace host {
extern const platform::HostDialogTable kHostDialogs;
}

inline std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class SetupTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    platform::ui::headless_dialogs = &host::kHostDialogs;
    auto& strings = platform.host_strings;
    strings[1663] = L"Machine setup";
    strings[6063] = L"Each axis must be assigned exactly once.";
    strings[16518] = L"Off";
    strings[2183] = L"Errors";
    strings[2184] = L"Commands";
    strings[2182] = L"All";
    strings[63672] = L"Terminal window";
    strings[63673] = L"Debug file";
    strings[63674] = L"Debug manager";
  }
  void TearDown() override {
    platform::ui::headless_sheet_driver = nullptr;
    platform::ui::headless_dialogs = nullptr;
    DriverTest::TearDown();
  }

  // Opens the sheet through the export; `user` acts on it. Returns whether
  // the sheet ended with OK.
  bool run_sheet(const std::function<void(platform::ui::HeadlessSheet&)>& user) {
    int result = 0;
    platform::ui::headless_sheet_driver = [&](platform::ui::HeadlessSheet& sheet) {
      user(sheet);
      result = sheet.result();
    };
    driver_cmm_setup_dialog(nullptr);
    platform::ui::headless_sheet_driver = nullptr;
    return result == platform::ui::kIdOk;
  }

  // The stored text of a setting (any section), empty when never written.
  std::wstring stored(const std::wstring& name) {
    for (const auto& section : fake_registry().sections) {
      auto it = section.second.find(name);
      if (it != section.second.end()) return it->second;
    }
    return std::wstring();
  }
};
