// The setup sheet CTab and the export driver_cmm_setup_dialog: shows the
// sheet modally and, when it ends with OK, saves the settings (Version, the
// lower bounds of TCPOpenDelay and CtrlTCPTimeout, then SaveSettings);
// traces the exit and lists the settings in every case.
#include <cwchar>
#include <memory>

#include "config/connection_bounds.h"
#include "config/settings_section.h"
#include "config/settings_store.h"
#include "config/settings_table.h"
#include "diag/terminal.h"
#include "drova/exports.h"
#include "platform/module.h"
#include "platform/ui.h"
#include "setup/setup_pages.h"
#include "state/driver_state.h"

namespace {

constexpr int kCaptionId = 1663;

}  // namespace

CTab::CTab(CVLTpart_program* program, int caption_id, HostWindow, int first_page)
    : setup::ModalSheet(caption_id, first_page), controllerPage(program), partProgram(program) {
  AddPage(&controllerPage);
  AddPage(&axisPage);
  AddPage(&debugPage);
}

namespace setup {

void run_setup_dialog() {
  refresh_part_program();
  // Without a machine interface the sheet still runs on the settings in
  // memory, but nothing is read through the missing objects.
  CVLTpart_program* program =
      drv().host.machine_interface != nullptr ? drv().host.part_program : nullptr;
  auto sheet = std::make_unique<CTab>(program, kCaptionId, nullptr, 0);
  debug.Printf(
      L"CMM=%s driver_cmm_setup_dialog call_back=%x,call_back_count=%d,"
      L"strlist_count=%d tip=%s\n",
      cmm_name(), 0u, drv().requests.call_back_count, static_cast<int>(drv().link.strlist.size()),
      L"NONE");
  const std::wstring section = settingsSection();
  const int result = sheet->DoModal();
  if (result == platform::ui::kIdNotShown) {
    // Not silently taken for Cancel: the user never saw the sheet.
    debug.Printf(L"CMM=%s The setup sheet could not be shown: %s\n", cmm_name(),
                 platform::last_error_text().c_str());
  }
  if (result == platform::ui::kIdOk) {
    settings().Version = std::wcstod(kSettingsVersionText, nullptr);
    if (settings().TCPOpenDelay < kMinOpenDelayMs) settings().TCPOpenDelay = kMinOpenDelayMs;
    if (settings().CtrlTCPTimeout < kMinCtrlTimeoutMs)
      settings().CtrlTCPTimeout = kMinCtrlTimeoutMs;
    if (drv().host.machine_interface != nullptr) {
      SaveSettings(settingsTable, section.c_str());
    } else {
      debug.Printf(L"CMM=%s No machine interface: the settings are not saved\n", cmm_name());
    }
  }
  debug.Printf(L"CMM=%s Exit from setup dialog\n", cmm_name());
  const wchar_t* host_version = VLTRUNGetVersStr();
  debug.Printf(L"CMM=%s VELTRA    version info: %s\n", cmm_name(),
               host_version != nullptr ? host_version : L"");
  debug.Printf(L"CMM=%s Interface version info: %s\n", cmm_name(), driver_get_version());
  ListSettings(settingsTable, section.c_str());
}

}  // namespace setup
