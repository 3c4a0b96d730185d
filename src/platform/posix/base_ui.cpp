// The window layer on POSIX: there is no window system, so the setup sheet
// always runs in the headless control model (platform/headless/). The host's
// dialog templates are the table its HostStringTable points to.
#include "platform/resources.h"
#include "platform/ui.h"

namespace platform {

const HostDialog* load_host_dialog(int id) {
  const auto* table = static_cast<const HostStringTable*>(host_resources());
  if (table == nullptr || table->dialogs == nullptr) return nullptr;
  for (int i = 0; i < table->dialogs->count; ++i) {
    if (table->dialogs->dialogs[i].id == id) return &table->dialogs->dialogs[i];
  }
  return nullptr;
}

namespace ui {

bool has_window_system() { return false; }

int run_native_sheet(const SheetSpec&) { return kIdCancel; }

}  // namespace ui
}  // namespace platform
