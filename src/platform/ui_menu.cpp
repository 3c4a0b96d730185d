// The portable part of the window layer: the popup menu's item list.
#include "platform/ui.h"

namespace platform::ui {

bool PopupMenu::append(unsigned command, const std::wstring& text) {
  if (count() >= kMaxItems) return false;
  items_.push_back(Item{command, text});
  return true;
}

}  // namespace platform::ui
