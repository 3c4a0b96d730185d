// The thin window layer of the setup sheet, portable part: a property page
// with data exchange between its members and its controls, a modified state
// that drives the sheet's Apply button, and the default handlers a page
// overrides; and the property sheet that runs the pages modally.
//
// A page reaches its controls only through the PageHost its window gives it
// (platform/ui.h): the Win32 backend's real dialog or the headless control
// model (platform/headless/headless.h). While a data exchange runs, exchanging() is true
// and the window side drops the controls' change notifications, so that
// filling the controls never runs a change handler half-way through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace setup {

class PropertyPage;

// One direction of data exchange over a page's controls.
class DataExchange {
 public:
  DataExchange(platform::ui::PageHost& host, bool save) : host_(host), save_(save) {}
  bool saving() const { return save_; }
  // An edit box's text.
  void text(int id, std::wstring& value);
  // A check box's state (0 or 1).
  void check(int id, int32_t& value);
  // A combo box's text: in, the entry equal to the value is selected, or the
  // value is shown as the box's text when no entry equals it; out, the text
  // the box shows.
  void combo_text(int id, std::wstring& value);
  // A list's selected index (-1: none).
  void list_index(int id, int32_t& value);

 private:
  platform::ui::PageHost& host_;
  bool save_;
};

class PropertyPage : public platform::ui::PageLogic {
 public:
  explicit PropertyPage(int template_id) : templateId(template_id) {}
  ~PropertyPage() override = default;

  int template_id() const override { return templateId; }
  void attach(platform::ui::PageHost* host) override { pageHost = host; }
  bool on_init_dialog() override { return OnInitDialog(); }
  void on_command(int id, int code) override { OnCommand(id, code); }
  intptr_t on_message(unsigned message, uintptr_t wparam, intptr_t lparam) override {
    return OnMessage(message, wparam, lparam);
  }
  void on_show_window(bool shown) override { OnShowWindow(shown); }
  bool on_kill_active() override { return OnKillActive(); }
  bool on_apply() override { return OnApply(); }
  void on_cancel() override { OnCancel(); }
  bool exchanging() const override { return exchangeDepth > 0; }

  // Moves data out of the controls into the members (save) or in.
  bool UpdateData(bool save);
  void SetModified(bool modified);
  bool IsModified() const { return modified; }
  platform::ui::PageHost* host() const { return pageHost; }

  virtual void DoDataExchange(DataExchange&) {}
  // Base initialisation: data into the controls.
  virtual bool OnInitDialog();
  // Base OK: the page is no longer modified.
  virtual void OnOK();
  // Base Apply: OnOK.
  virtual bool OnApply();
  virtual bool OnKillActive() { return true; }
  virtual void OnCancel() {}
  virtual void OnShowWindow(bool) {}
  // The page's message map: a notification from control id.
  virtual void OnCommand(int, int) {}
  virtual intptr_t OnMessage(unsigned, uintptr_t, intptr_t) { return 0; }

 private:
  int templateId;
  platform::ui::PageHost* pageHost = nullptr;
  bool modified = false;
  int exchangeDepth = 0;
};

// A modal property sheet: pages in the order added, a caption from the
// host's strings.
class ModalSheet {
 public:
  ModalSheet(int caption_id, int first_page) : captionId(caption_id), firstPage(first_page) {}
  virtual ~ModalSheet() = default;
  void AddPage(PropertyPage* page) { pages.push_back(page); }
  int page_count() const { return static_cast<int>(pages.size()); }
  // kIdOk, kIdCancel, or kIdNotShown when the window system refused the
  // sheet. On a system with a window system the real sheet is shown;
  // otherwise (and whenever a headless driver is installed) the headless
  // control model runs it (platform/headless/headless.h).
  int DoModal();

 private:
  int captionId;
  int firstPage;
  std::vector<PropertyPage*> pages;
};

}  // namespace setup
