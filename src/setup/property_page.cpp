// The portable part of the window layer: data exchange, the modified state
// and the sheet's modal run (real windows or the headless model).
#include "setup/property_page.h"

#include "diag/terminal.h"
#include "platform/headless/headless.h"
#include "platform/resources.h"
#include "state/driver_state.h"

namespace setup {

namespace {

// A line of the headless sheet's script that could not be done, or a
// missing script, goes to the trace.
void trace_script_problem(const std::wstring& text) {
  debug.Printf(L"CMM=%s %s\n", cmm_name(), text.c_str());
}

}  // namespace

void DataExchange::text(int id, std::wstring& value) {
  if (save_) {
    value = host_.text(id);
  } else {
    host_.set_text(id, value);
  }
}

void DataExchange::check(int id, int32_t& value) {
  if (save_) {
    value = host_.check(id);
  } else {
    host_.set_check(id, value);
  }
}

void DataExchange::combo_text(int id, std::wstring& value) {
  if (save_) {
    value = host_.text(id);
    return;
  }
  const int count = host_.list_count(id);
  for (int i = 0; i < count; ++i) {
    if (host_.list_text(id, i) == value) {
      host_.list_select(id, i);
      return;
    }
  }
  // Not in the list: no entry selected, the value shown as the box's text.
  host_.list_select(id, -1);
  host_.set_text(id, value);
}

void DataExchange::list_index(int id, int32_t& value) {
  if (save_) {
    value = host_.list_selection(id);
  } else {
    host_.list_select(id, value);
  }
}

bool PropertyPage::UpdateData(bool save) {
  if (pageHost == nullptr) return false;
  ++exchangeDepth;
  DataExchange dx(*pageHost, save);
  DoDataExchange(dx);
  --exchangeDepth;
  return true;
}

void PropertyPage::SetModified(bool on) {
  modified = on;
  if (pageHost != nullptr) pageHost->set_modified(on);
}

bool PropertyPage::OnInitDialog() {
  UpdateData(false);
  return true;
}

void PropertyPage::OnOK() { SetModified(false); }

bool PropertyPage::OnApply() {
  OnOK();
  return true;
}

int ModalSheet::DoModal() {
  platform::ui::SheetSpec spec;
  spec.caption = platform::load_host_string(captionId);
  spec.first_page = firstPage;
  spec.report = trace_script_problem;
  for (PropertyPage* page : pages) spec.pages.push_back(page);
  if (platform::ui::headless_sheet_driver || !platform::ui::has_window_system())
    return platform::ui::run_headless_sheet(spec);
  return platform::ui::run_native_sheet(spec);
}

}  // namespace setup
