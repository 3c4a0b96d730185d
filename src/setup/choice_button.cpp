// CChoiceButton and CChoiceListButtonCtrl (see choice_button.h).
#include "setup/choice_button.h"

using platform::ui::Point;
using platform::ui::Rect;

// Runs a button made of two parts, a push area and an arrow that opens a menu of choices. DrawItem
// lays out buttonRect and arrowRect at each paint, and the mouse and key handlers test or aim at
// those same rectangles. A menu choice is stored in selectedIndex and then announced as an
// ordinary click, so a click on the push area repeats the last choice. The list variant turns the
// reflected click into a user message that carries the index.
CChoiceButton::~CChoiceButton() { choiceMenu.clear(); }

void CChoiceButton::PreSubclassWindow(platform::ui::ButtonHost* window) {
  wnd = window;
  if (wnd == nullptr) return;
  unsigned style = wnd->style();
  if (style & platform::ui::kStyleDefPushButton) {
    // The default role is kept in isDefault and drawn by DrawItem, because the style bit is
    // removed before the owner-draw kind is set.
    isDefault = 1;
    style &= ~platform::ui::kStyleDefPushButton;
  }
  buttonRect = wnd->window_rect();
  wnd->set_style_bits(style | platform::ui::kStyleOwnerDraw);
}

unsigned CChoiceButton::Create(unsigned style, const Rect& rect) {
  if (style & platform::ui::kStyleDefPushButton) {
    isDefault = 1;
    style &= ~platform::ui::kStyleDefPushButton;
  }
  buttonRect = rect;
  return style | platform::ui::kStyleOwnerDraw;
}

int CChoiceButton::AddChoice(const std::wstring& text) {
  const int index = choiceMenu.count();
  // The command id carries the index: the third choice has index 2 and id 9218. A failed append
  // returns -1 and leaves hasChoices as it was.
  if (!choiceMenu.append(kFirstCommand + static_cast<unsigned>(index), text)) return -1;
  hasChoices = 1;
  return index;
}

void CChoiceButton::SelectChoice(int index) {
  // Ignored until a choice has been added. The index is not checked against the menu, and no click
  // is posted.
  if (hasChoices) selectedIndex = index;
}

void CChoiceButton::DrawArrow(platform::ui::DrawContext& dc, int x, int y,
                              platform::ui::Colour colour) {
  // With the end point of a line left out, as in GDI, the rows are 7, 5, 3 and 1 pixels wide, all
  // centred on x - 1.
  dc.set_pen(colour);
  dc.move_to(x - 4, y - 1);
  dc.line_to(x + 3, y - 1);
  dc.move_to(x - 3, y);
  dc.line_to(x + 2, y);
  dc.move_to(x - 2, y + 1);
  dc.line_to(x + 1, y + 1);
  dc.set_pixel(x - 1, y + 2, colour);
}

void CChoiceButton::DrawItem(platform::ui::DrawContext& dc, const Rect& item, bool disabled,
                             bool flat) {
  using namespace platform::ui;
  const unsigned frame = kFramePushButton | (flat ? kFrameFlat : 0u);
  // A default button gives up one pixel on each side for the black frame drawn last.
  buttonRect = isDefault ? item.inflated(-1) : item;

  if (hasChoices) {
    // The arrow is cut from the right edge before the push area shrinks. A plain item from 0 to
    // 100 with arrowWidth 20 gives an arrow from 80 to 100 and a push area from 0 to 80.
    arrowRect =
        Rect{buttonRect.right - arrowWidth, buttonRect.top, buttonRect.right, buttonRect.bottom};
    buttonRect.right -= arrowWidth;
    int cx = (arrowRect.left + arrowRect.right) / 2;
    int cy = (arrowRect.top + arrowRect.bottom) / 2;
    unsigned arrowFrame = frame;
    if (arrowPressed) {
      arrowFrame |= kFramePushed;
      cx += pressOffset;
      cy += pressOffset;
    }
    dc.draw_frame_control(arrowRect, arrowFrame);
    // The white copy, one pixel down and right, goes first so that the grey one lies over it and
    // looks engraved; the caption below does the same.
    if (disabled) {
      DrawArrow(dc, cx + 1, cy + 1, kWhite);
      DrawArrow(dc, cx, cy, dc.system_colour(SystemColour::kGrayText));
    } else {
      DrawArrow(dc, cx, cy, kBlack);
    }
  }

  Rect text = buttonRect.inflated(-margin);
  unsigned buttonFrame = frame;
  if (pressed) {
    text = text.offset(pressOffset, pressOffset);
    buttonFrame |= kFramePushed;
  }
  dc.draw_frame_control(buttonRect, buttonFrame);

  dc.set_transparent_background();
  const std::wstring caption = wnd != nullptr ? wnd->caption() : std::wstring();
  if (disabled) {
    dc.draw_text(caption, text.offset(1, 1), kWhite);
    dc.draw_text(caption, text, dc.system_colour(SystemColour::kGrayText));
  } else {
    dc.draw_text(caption, text, dc.system_colour(SystemColour::kButtonText));
  }
  if (hasFocus) dc.draw_focus_rect(text);
  if (isDefault) {
    dc.frame_rect(item, kBlack);
    if (pressed) dc.frame_rect(item.inflated(-1), kBlack);
  }
}

void CChoiceButton::post_clicked() {
  if (wnd != nullptr) wnd->post_command_to_parent(wnd->id(), platform::ui::kBnClicked);
}

void CChoiceButton::open_menu() {
  if (wnd == nullptr) return;
  const int32_t remembered = arrowPressed;
  arrowPressed = 1;
  const Point at = wnd->client_to_screen(Point{arrowRect.left, arrowRect.bottom});
  // Paints the arrow pressed before track_menu waits for the user's choice.
  wnd->redraw_now();
  const unsigned command = wnd->track_menu(choiceMenu, at);
  // Zero means that nothing was chosen. Otherwise the mask recovers the index: 9218 & 0x1BFF is 2.
  // It is stored before the click is posted, so the click's handler reads the new selection.
  if (command != 0) {
    SelectChoice(static_cast<int>(command & kIndexMask));
    post_clicked();
    arrowPressed = 0;
    pressed = 0;
  } else {
    arrowPressed = remembered;
  }
  wnd->invalidate();
}

bool CChoiceButton::on_left_button_down(Point p) {
  if (buttonRect.contains(p)) return true;
  if (hasChoices && arrowRect.contains(p)) open_menu();
  return false;
}

bool CChoiceButton::on_left_button_up(Point) {
  // The click must be posted first, since on_set_state(false) clears the flag tested here.
  if (pressed) post_clicked();
  on_set_state(false);
  return true;
}

void CChoiceButton::on_set_state(bool state) {
  const int32_t s = state ? 1 : 0;
  if (s == pressed) return;
  // The arrow part follows the push area, so both are drawn pressed; open_menu presses the arrow
  // alone.
  pressed = arrowPressed = s;
  if (wnd != nullptr) wnd->invalidate();
}

unsigned CChoiceButton::on_set_style(unsigned style) {
  isDefault = (style & platform::ui::kStyleDefPushButton) ? 1 : 0;
  return (style & ~0x14u) | platform::ui::kStyleOwnerDraw;
}

unsigned CChoiceButton::on_get_dialog_code(unsigned default_code) {
  return default_code |
         (isDefault ? platform::ui::kDlgcDefPushButton : platform::ui::kDlgcUndefPushButton);
}

void CChoiceButton::on_focus(bool gained) {
  hasFocus = gained ? 1 : 0;
  if (wnd != nullptr) wnd->invalidate();
}

bool CChoiceButton::on_key_up(unsigned key) {
  if (key != platform::ui::kKeySpace) return true;
  // The release handler does not use the point. Space therefore clicks only if the button was
  // already in the pressed state.
  on_left_button_up(
      Point{(buttonRect.left + buttonRect.right) / 2, (buttonRect.top + buttonRect.bottom) / 2});
  return false;
}

bool CChoiceButton::on_sys_key_down(unsigned key, bool alt) {
  if (key != platform::ui::kKeyDown || !alt || !hasChoices) return true;
  // Alt+Down acts as a press in the middle of the arrow, which lies outside buttonRect, so the
  // menu opens.
  on_left_button_down(
      Point{(arrowRect.left + arrowRect.right) / 2, (arrowRect.top + arrowRect.bottom) / 2});
  return false;
}

void CChoiceListButtonCtrl::EnableWithBuddy(bool on) {
  if (wnd == nullptr) return;
  wnd->enable(on);
  // A buddyId of -1 means that there is no companion control.
  if (buddyId != -1) wnd->enable_sibling(buddyId, on);
}

bool CChoiceListButtonCtrl::on_reflected_clicked() {
  const int32_t index = GetSelection();
  if (selectionVar != nullptr) *selectionVar = index;
  if (wnd != nullptr) {
    // Before any choice the index is -1; a receiver gets it back by casting the first parameter to
    // a signed 32-bit integer.
    wnd->send_to_parent(platform::ui::kUserMessage, static_cast<uintptr_t>(index),
                        static_cast<intptr_t>(wnd->id()));
  }
  return true;
}
