// Numbered strings from the host's resource module (global_Inst_ResDLL). On
// Windows the module is an HMODULE and strings come from its string table; on
// POSIX the host sets global_Inst_ResDLL to a HostStringTable. The driver
// makes the host's module current (set_host_resources) when it is attached
// and again at initialisation; the platform never reads the host's data
// itself.
#pragma once

#include <string>

namespace platform {

// On POSIX: the host's compiled-in string table.
struct HostStringEntry {
  int id;
  const wchar_t* text;
};
struct HostDialogTable;
struct HostStringTable {
  const HostStringEntry* entries;
  int count;
  // The host's dialog templates (null: none).
  const HostDialogTable* dialogs = nullptr;
};

// On POSIX: the host's compiled-in dialog templates (the same control table
// the Windows host carries as DIALOGEX resources; resources/dialogs.txt).
enum class HostControlKind : int {
  kLabel,       // static text
  kGroup,       // group box
  kEdit,        // edit box
  kCheck,       // automatic check box
  kCombo,       // drop-down combo box with an edit field
  kList,        // drop-down list (combo box without edit field)
  kButton,      // push button
  kMenuButton,  // push button made owner-drawn by the page
};
struct HostDialogControl {
  int id;  // -1: a control the code never reaches
  HostControlKind kind;
  const wchar_t* text;
  int x, y, cx, cy;      // dialog units
  const wchar_t* items;  // list entries, each ended by '\n'; null: none
};
struct HostDialog {
  int id;
  const wchar_t* caption;
  int cx, cy;
  const HostDialogControl* controls;
  int count;
};
struct HostDialogTable {
  const HostDialog* dialogs;
  int count;
};

// The current resource module (null: none, every lookup comes back empty).
void set_host_resources(void* module);
void* host_resources();

// A dialog template of the host; null when it has none by that id (always on
// Windows, where the templates are resources of the host module).
const HostDialog* load_host_dialog(int id);

// Empty when the string does not exist.
std::wstring load_host_string(int id);

}  // namespace platform
