// CChoiceButton: an owner-drawn push button with an optional arrow part at
// its right edge that opens a popup menu of choices; CChoiceListButtonCtrl:
// the same with a place for the chosen index, a companion control enabled
// and disabled with it, and a user message to the parent carrying the index.
//
// The logic here is the whole control: its window (platform::ui::ButtonHost,
// a subclassed Win32 button or the headless model's) calls the handlers
// below for each message and DrawItem for painting.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"

class CChoiceButton : public platform::ui::ButtonLogic {
 public:
  static constexpr unsigned kFirstCommand = 9216;
  // Keeps the index bits of a command id (up to 1024 items).
  static constexpr unsigned kIndexMask = 0x1BFF;

  CChoiceButton() = default;
  ~CChoiceButton() override;

  // An existing dialog control becomes this button.
  void PreSubclassWindow(platform::ui::ButtonHost* window);
  // The style the window is created with for (style, rectangle): records
  // the default role and the rectangle, and adds the owner-draw kind.
  unsigned Create(unsigned style, const platform::ui::Rect& rect);

  int AddChoice(const std::wstring& text);
  void SelectChoice(int index);
  int GetSelection() const { return selectedIndex; }
  static void DrawArrow(platform::ui::DrawContext& dc, int x, int y, platform::ui::Colour colour);
  void DrawItem(platform::ui::DrawContext& dc, const platform::ui::Rect& item, bool disabled,
                bool flat);

  // ButtonLogic.
  bool on_left_button_down(platform::ui::Point p) override;
  bool on_left_button_up(platform::ui::Point p) override;
  void on_set_state(bool state) override;
  unsigned on_set_style(unsigned style) override;
  unsigned on_get_dialog_code(unsigned default_code) override;
  void on_focus(bool gained) override;
  bool on_key_up(unsigned key) override;
  bool on_sys_key_down(unsigned key, bool alt) override;
  void draw_item(platform::ui::DrawContext& dc, const platform::ui::Rect& item, bool disabled,
                 bool flat) override {
    DrawItem(dc, item, disabled, flat);
  }

  platform::ui::ButtonHost* window() const { return wnd; }
  const platform::ui::PopupMenu& menu() const { return choiceMenu; }

  int32_t pressed = 0;
  int32_t arrowPressed = 0;
  int32_t hasChoices = 0;
  int32_t isDefault = 0;
  int32_t hasFocus = 0;
  int32_t pressOffset = 1;
  int32_t arrowWidth = 20;
  int32_t margin = 4;
  platform::ui::Rect buttonRect;
  platform::ui::Rect arrowRect;
  platform::ui::PopupMenu choiceMenu;
  int32_t selectedIndex = -1;

 protected:
  void post_clicked();
  void open_menu();

  platform::ui::ButtonHost* wnd = nullptr;
};

class CChoiceListButtonCtrl : public CChoiceButton {
 public:
  ~CChoiceListButtonCtrl() override = default;
  void SetBuddy(int id) { buddyId = id; }
  void EnableWithBuddy(bool on);
  // The reflected clicked notification: the selection goes to selectionVar
  // and, as the user message, to the parent.
  bool on_reflected_clicked() override;

  int32_t* selectionVar = &ownSelection;
  int32_t buddyId = -1;
  int32_t ownSelection = 0;
};
