// CDDebug, the debug page (template 904): the trace settings, the outputs of
// the trace terminal `debug` switched at once on Apply, and the menu button
// of the debug manager. Writes the Debug* settings and the host machine's
// copy of DebugLogReset.
#include <cwctype>

#include "diag/terminal.h"
#include "platform/resources.h"
#include "setup/setup_pages.h"
#include "state/driver_state.h"

namespace {

// Edits the trace settings on copies and switches the trace outputs when they are applied. The
// start copies hold the last applied state: CheckChanged compares the members with them, while
// OnApply compares with the settings to decide what to open or close, then stores the new values
// and renews the start copies. The debug manager's flag is the exception, as it is read from the
// manager itself each time. A choice in the menu button arrives in OnMessage and is run by the
// manager.
constexpr int kDebugFile = 10711;
constexpr int kDebugLog = 10710;
constexpr int kPosReportList = 10721;
constexpr int kTitle = 10712;
constexpr int kDebugWindow = 10713;
constexpr int kCmmList = 10723;
constexpr int kCpuList = 10722;
constexpr int kLogReset = 1774;
constexpr int kDebugManagerCheck = 13782;
constexpr int kCmmLabel = 1727;
constexpr int kCpuLabel = 1728;
// The position in this table is the level number: the lists are filled in this order, and the
// selected index is what gets stored.
constexpr int kLevelStrings[] = {16518, 2183, 2184, 2182};
// The order fixes the index, 0 to 2, that OnMessage passes to RunMenu.
constexpr int kMenuStrings[] = {63672, 63673, 63674};

bool equal_ignoring_case(const std::wstring& a, const std::wstring& b) {
  // Texts of different length cannot match, and the check also keeps b[i] within range in the
  // loop.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return false;
  }
  return true;
}

// The host's "EnabledDebugManager" profile flag, read as at start-up.
bool debug_manager_allowed() {
  CMachineInterface* machine = drv().host.part_program != nullptr
                                   ? drv().host.part_program->GetMachineForArm(-1, 0)
                                   : nullptr;
  // Without a part program or a machine there is no section name to read from, so the manager
  // counts as not allowed.
  if (machine == nullptr) return false;
  const std::wstring section = machine->add_cmm(L"Option");
  return VLTGetProfileBool(section.c_str(), L"EnabledDebugManager", false);
}

}  // namespace

// The start copies are taken from the members, not from the settings. C++ initialises members in
// the order of their declaration, so each member must be declared before its start copy.
CDDebug::CDDebug()
    : setup::PropertyPage(IDD),
      debugFile(settings().DebugFile),
      debugLog(settings().DebugLog ? 1 : 0),
      debugPosReport(settings().DebugPosReport),
      debugTitle(settings().DebugTitle),
      debugWindow(settings().DebugWindow ? 1 : 0),
      debugCMM(settings().DebugCMM),
      debugCPU(settings().DebugCPU),
      debugLogReset(settings().DebugLogReset ? 1 : 0),
      startDebugLog(debugLog),
      startDebugWindow(debugWindow),
      startDebugTitle(debugTitle),
      startDebugFile(debugFile),
      startDebugPosReport(debugPosReport),
      startDebugCMM(debugCMM),
      startDebugCPU(debugCPU),
      startDebugLogReset(debugLogReset) {}

void CDDebug::DoDataExchange(setup::DataExchange& dx) {
  dx.text(kDebugFile, debugFile);
  dx.check(kDebugLog, debugLog);
  dx.list_index(kPosReportList, debugPosReport);
  dx.text(kTitle, debugTitle);
  dx.check(kDebugWindow, debugWindow);
  dx.list_index(kCmmList, debugCMM);
  dx.list_index(kCpuList, debugCPU);
  dx.check(kLogReset, debugLogReset);
  dx.check(kDebugManagerCheck, debugManagerEnabled);
}

bool CDDebug::OnInitDialog() {
  setup::PropertyPage::OnInitDialog();
  for (int id : {kPosReportList, kCmmList, kCpuList}) {
    // The lists need their entries before UpdateData(false) below can select the stored levels;
    // entry 0 is only a starting selection.
    for (int s : kLevelStrings) host()->list_add(id, platform::load_host_string(s));
    host()->list_select(id, 0);
  }
  // The button must have its window and its companion's id before EnableWithBuddy runs, because
  // that call does nothing without a window and skips the companion while its id is -1.
  debugManagerMenu.PreSubclassWindow(host()->subclass_button(kMenuButtonId, &debugManagerMenu));
  debugManagerMenu.SetBuddy(kMenuCompanionId);
  const bool allowed = debug_manager_allowed();
  debugManagerMenu.EnableWithBuddy(allowed);
  host()->enable(kDebugManagerCheck, allowed);
  // The condition groups as (allowed && enabled) ? 1 : 0, so the box starts unchecked when the
  // profile does not allow the manager.
  debugManagerEnabled = allowed && debug.debug_manager().enabled() ? 1 : 0;
  for (int s : kMenuStrings) debugManagerMenu.AddChoice(platform::load_host_string(s));
  UpdateData(false);
  return true;
}

void CDDebug::CheckChanged() {
  UpdateData(true);
  // Title and file name are compared without regard to case, so changing "Trace.log" to
  // "trace.log" alone does not count as a change.
  const bool changed = debugLog != startDebugLog || debugWindow != startDebugWindow ||
                       debugCMM != startDebugCMM || debugCPU != startDebugCPU ||
                       debugPosReport != startDebugPosReport ||
                       debugLogReset != startDebugLogReset ||
                       (debugManagerEnabled != 0) != debug.debug_manager().enabled() ||
                       !equal_ignoring_case(debugTitle, startDebugTitle) ||
                       !equal_ignoring_case(debugFile, startDebugFile);
  SetModified(changed);
}

bool CDDebug::OnApply() {
  const bool managerOn = debugManagerEnabled != 0;
  // The old flag must be read before the next line sets the new one. The flag is set before the
  // log is handled, so a log opened below already starts with it.
  const bool changed = managerOn != debug.debug_manager().enabled();
  debug.SetDebugManagerEnabled(managerOn);

  const bool logOn = debugLog != 0;
  // The settings still hold the old state here and are overwritten only after the outputs are
  // switched. At most one of the three branches runs: the log is turned on or off, moved to
  // another file, or restarted for the manager. The first two already close or open the log, so
  // they need no extra restart.
  if (settings().DebugLog != logOn) {
    if (logOn) {
      debug.OpenLog(debugFile.c_str(), nullptr, nullptr);
    } else {
      debug.CloseLog();
    }
  } else if (!equal_ignoring_case(debugFile, settings().DebugFile) && logOn) {
    debug.CloseLog();
    debug.OpenLog(debugFile.c_str(), nullptr, nullptr);
  } else if (changed) {
    // Restarts the debug manager with its new enabled flag.
    debug.CloseLog();
    // With logging off, the close alone is done and no file is opened.
    if (logOn) debug.OpenLog(debugFile.c_str(), nullptr, nullptr);
  }

  const bool windowOn = debugWindow != 0;
  // The window is touched only when its flag changes; an open window is not opened a second time.
  if (settings().DebugWindow != windowOn) {
    if (windowOn) {
      debug.OpenWindow(debugTitle.c_str(), true, nullptr, 0);
    } else {
      debug.CloseWindow();
    }
  }

  settings().DebugLog = logOn;
  settings().DebugFile = debugFile;
  settings().DebugWindow = windowOn;
  settings().DebugTitle = debugTitle;
  settings().DebugPosReport = static_cast<uint8_t>(debugPosReport);
  settings().DebugCMM = static_cast<uint8_t>(debugCMM);
  settings().DebugCPU = static_cast<uint8_t>(debugCPU);
  settings().DebugLogReset = debugLogReset != 0;
  // From here on CheckChanged measures edits against what was just applied.
  startDebugLog = debugLog;
  startDebugFile = debugFile;
  startDebugWindow = debugWindow;
  startDebugTitle = debugTitle;
  startDebugPosReport = debugPosReport;
  startDebugCMM = debugCMM;
  startDebugCPU = debugCPU;
  startDebugLogReset = debugLogReset;
  CMachineInterface* machine = drv().host.part_program != nullptr
                                   ? drv().host.part_program->GetMachineForArm(1, 0)
                                   : nullptr;
  // The machine keeps its own copy of the reset flag, which would otherwise hold the old value.
  // Without a machine only the setting changes.
  if (machine != nullptr) {
    machine->log_reset = settings().DebugLogReset ? 1 : 0;
    startDebugLogReset = machine->log_reset;
  }

  SetModified(false);
  return setup::PropertyPage::OnApply();
}

void CDDebug::OnShowWindow(bool shown) {
  if (!shown) {
    // Hiding the page clears the mark but keeps the edits. When the page is shown again,
    // CheckChanged sets the mark anew if they still differ.
    SetModified(false);
    return;
  }
  for (int id : {kCpuList, kCmmList, kCpuLabel, kCmmLabel}) host()->show(id, showLevelLists);
  CheckChanged();
}

void CDDebug::OnCommand(int id, int code) {
  using namespace platform::ui;
  switch (id) {
    case kDebugLog:
    case kDebugWindow:
    case kLogReset:
      if (code == kBnClicked) CheckChanged();
      break;
    case kTitle:
    case kDebugFile:
      if (code == kEnUpdate) CheckChanged();
      break;
    case kCpuList:
    case kCmmList:
    case kPosReportList:
      if (code == kCbnSelChange) CheckChanged();
      break;
    case kDebugManagerCheck:
      if (code == kBnClicked) {
        // CheckChanged comes first because it reads the check box into debugManagerEnabled, which
        // the next line uses to enable or disable the menu button and its companion.
        CheckChanged();
        debugManagerMenu.EnableWithBuddy(debugManagerEnabled != 0);
      }
      break;
    default:
      break;
  }
}

intptr_t CDDebug::OnMessage(unsigned message, uintptr_t wparam, intptr_t lparam) {
  // The button sends its id as the second parameter and the chosen index as the first, so messages
  // from other controls are dropped here.
  if (message != platform::ui::kUserMessage || lparam != kMenuButtonId) return 0;
  if (!debug.debug_manager().initialised()) return 0;
  const platform::ui::Rect r = host()->control_screen_rect(kMenuButtonId);
  // The cast restores an index of -1, sent when the button is clicked before any choice was made.
  // The position passed is the button's top right corner on the screen.
  debug.debug_manager().RunMenu(static_cast<int32_t>(wparam), r.right, r.top);
  return 0;
}
