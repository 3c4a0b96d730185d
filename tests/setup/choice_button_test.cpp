// The choice button: its menu and command ids, the notifications to the
// parent (posted click, reflected into the user message with the index),
// the message handlers' state changes, and the drawing geometry on a
// recording device context.
#include "setup/choice_button.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using platform::ui::Point;
using platform::ui::Rect;
using ::testing::ElementsAre;

namespace {

// The id and its companion, 1729, are those of the menu button on the debug page.
constexpr int kButtonId = 13781;

// The window of the button under test: records what the button asks of it.
class RecordingButtonWindow : public platform::ui::ButtonHost {
 public:
  int id() const override { return kButtonId; }
  std::wstring caption() const override { return L"Menu"; }
  unsigned style() const override { return style_; }
  void set_style_bits(unsigned s) override { style_ = s; }
  // The same 100 by 24 as kItem, and its corner is the offset used by client_to_screen, so client
  // and screen positions in the tests agree.
  Rect window_rect() const override { return Rect{300, 200, 400, 224}; }
  bool is_enabled() const override { return enabled; }
  void enable(bool on) override { enabled = on; }
  void enable_sibling(int sibling, bool on) override {
    siblings.push_back(std::to_string(sibling) + (on ? " on" : " off"));
  }
  // Only recorded, as a posted message is handled later. A test decides when it arrives by calling
  // deliver_posted().
  void post_command_to_parent(int cid, int code) override { posted.push_back({cid, code}); }
  intptr_t send_to_parent(unsigned m, uintptr_t wp, intptr_t lp) override {
    // The message parameter is unsigned; going through the signed type first keeps the -1 that
    // stands for "no choice" a -1 in the record.
    sent.push_back({m, static_cast<int>(static_cast<intptr_t>(wp)), static_cast<int>(lp)});
    return 0;
  }
  void invalidate() override { ++invalidations; }
  void redraw_now() override { ++redraws; }
  Point client_to_screen(Point p) const override { return Point{p.x + 300, p.y + 200}; }
  unsigned track_menu(const platform::ui::PopupMenu& menu, Point at) override {
    menu_at = at;
    ++menus;
    // Commands of repeated menus pile up in one list, so a test that compares the whole list may
    // open the menu only once.
    for (const auto& item : menu.items()) menu_commands.push_back(item.command);
    return answer;
  }

  unsigned style_ = 0;
  bool enabled = true;
  std::vector<std::string> siblings;
  std::vector<std::pair<int, int>> posted;
  struct Sent {
    unsigned message;
    int wparam, lparam;
  };
  std::vector<Sent> sent;
  int invalidations = 0, redraws = 0, menus = 0;
  Point menu_at;
  std::vector<unsigned> menu_commands;
  unsigned answer = 0;  // the command the menu returns, 0: dismissed
};

// Records drawing calls as text.
class RecordingDC : public platform::ui::DrawContext {
 public:
  // The calls are kept as text in the order they were made, so a test compares the whole drawing,
  // order included: a stroke too many or in the wrong place fails it.
  void set_pen(platform::ui::Colour c) override { log("pen " + colour(c)); }
  void move_to(int x, int y) override { log("move " + pt(x, y)); }
  void line_to(int x, int y) override { log("line " + pt(x, y)); }
  void set_pixel(int x, int y, platform::ui::Colour c) override {
    log("pixel " + pt(x, y) + " " + colour(c));
  }
  void draw_frame_control(const Rect& r, unsigned state) override {
    std::ostringstream s;
    // The rectangle is already text when it gets here, so hex applies to the state alone.
    s << "frame " << rect(r) << " 0x" << std::hex << state;
    log(s.str());
  }
  void set_transparent_background() override { log("transparent"); }
  void draw_text(const std::wstring& t, const Rect& r, platform::ui::Colour c) override {
    // Cuts wide characters down to one byte, which holds for the ASCII captions used here.
    log("text " + std::string(t.begin(), t.end()) + " " + rect(r) + " " + colour(c));
  }
  void draw_focus_rect(const Rect& r) override { log("focus " + rect(r)); }
  void frame_rect(const Rect& r, platform::ui::Colour c) override {
    log("border " + rect(r) + " " + colour(c));
  }
  platform::ui::Colour system_colour(platform::ui::SystemColour which) override {
    // Two values that are neither black nor white, so that colour() can tell a system colour from
    // a fixed one.
    return which == platform::ui::SystemColour::kGrayText ? 0x808080 : 0x101010;
  }

  std::vector<std::string> calls;

 private:
  void log(const std::string& s) { calls.push_back(s); }
  static std::string pt(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  static std::string rect(const Rect& r) {
    return "(" + pt(r.left, r.top) + "-" + pt(r.right, r.bottom) + ")";
  }
  static std::string colour(platform::ui::Colour c) {
    // The last name covers whatever is not one of the other three, so a wrong colour would also be
    // logged as "btntext".
    return c == 0 ? "black" : c == 0xFFFFFF ? "white" : c == 0x808080 ? "grey" : "btntext";
  }
};

// Joins the button with its two recorders. PreSubclassWindow comes first, as it gives the button
// the window it talks to. Tests then follow a click the way the window system would: mouse down on
// the drawn button, a menu or a press, a posted click, and the reflected click that informs the
// parent. Drawing is part of this, because it sets the areas the mouse is tested against.
class ChoiceButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    button.PreSubclassWindow(&window);
    button.SetBuddy(1729);
  }
  void add_three() {
    for (const wchar_t* t : {L"one", L"two", L"three"}) button.AddChoice(t);
  }
  void draw(bool disabled = false) {
    dc.calls.clear();
    button.DrawItem(dc, kItem, disabled, false);
  }
  // A click on the arrow part (the right-most 20 pixels once drawn).
  void click_arrow() {
    // A true result means that the window should go on with its default processing, which would
    // press the button; on_set_state(true) stands in for that. x = 95 lies in the arrow part, from
    // 80 to 100.
    if (button.on_left_button_down(Point{95, 12})) button.on_set_state(true);
  }
  // The window delivers the posted clicks back to the button (reflection).
  void deliver_posted() {
    // The list is not emptied, so a second call would deliver the same clicks again.
    for (const auto& p : window.posted) {
      if (p.first == kButtonId && p.second == platform::ui::kBnClicked)
        button.on_reflected_clicked();
    }
  }

  static constexpr Rect kItem{0, 0, 100, 24};
  // Declared before the button and so destroyed after it, as the button works through a pointer to
  // it.
  RecordingButtonWindow window;
  CChoiceListButtonCtrl button;
  RecordingDC dc;
};

TEST_F(ChoiceButtonTest, ChoicesGetConsecutiveCommandIdsAndTheThirdGivesTwoToTheParent) {
  // Not an index of a choice, so the value written through selectionVar is easy to tell from the
  // old one.
  int32_t stored = 99;
  button.selectionVar = &stored;
  EXPECT_EQ(button.AddChoice(L"one"), 0);
  EXPECT_EQ(button.AddChoice(L"two"), 1);
  EXPECT_EQ(button.AddChoice(L"three"), 2);
  draw();
  // The third command: 9216 + 2.
  window.answer = 9218;
  click_arrow();
  EXPECT_THAT(window.menu_commands, ElementsAre(9216u, 9217u, 9218u));
  // The menu opens below the arrow part, in screen coordinates.
  EXPECT_EQ(window.menu_at.x, 380);
  EXPECT_EQ(window.menu_at.y, 224);
  EXPECT_EQ(button.GetSelection(), 2);
  EXPECT_EQ(button.arrowPressed, 0);
  EXPECT_EQ(button.pressed, 0);
  ASSERT_THAT(window.posted, ElementsAre(std::make_pair(kButtonId, 0)));
  deliver_posted();
  ASSERT_EQ(window.sent.size(), 1u);
  // 0x400 is WM_USER. The index goes in the first parameter and the button's id in the second, so
  // one parent can serve several buttons.
  EXPECT_EQ(window.sent[0].message, 0x400u);
  EXPECT_EQ(window.sent[0].wparam, 2);
  EXPECT_EQ(window.sent[0].lparam, kButtonId);
  EXPECT_EQ(stored, 2);
}

TEST_F(ChoiceButtonTest, CommandIdsAreTurnedBackIntoIndicesByTheMask) {
  // 9216 is 0x2400, whose low ten bits are zero, so those bits of a command are the index: 9216 +
  // 1023 is 0x27FF and gives 1023. The upper commands come from the fake window's answer, as the
  // menu itself has three entries.
  const unsigned commands[] = {9216, 9217, 9216 + 511, 9216 + 1023};
  const int indices[] = {0, 1, 511, 1023};
  add_three();
  for (int i = 0; i < 4; ++i) {
    draw();
    window.answer = commands[i];
    click_arrow();
    EXPECT_EQ(button.GetSelection(), indices[i]) << commands[i];
  }
}

TEST_F(ChoiceButtonTest, ClickOnTheButtonPartBeforeAnyChoiceGivesMinusOne) {
  add_three();
  draw();
  ASSERT_TRUE(button.on_left_button_down(Point{10, 12}));  // default processing
  button.on_set_state(true);                               // what that does
  EXPECT_EQ(button.pressed, 1);
  EXPECT_TRUE(button.on_left_button_up(Point{10, 12}));
  EXPECT_EQ(button.pressed, 0);
  EXPECT_EQ(window.menus, 0);
  ASSERT_EQ(window.posted.size(), 1u);
  deliver_posted();
  ASSERT_EQ(window.sent.size(), 1u);
  // A click on the button part counts even when nothing has been chosen, so the parent has to be
  // ready for an index of -1.
  EXPECT_EQ(window.sent[0].wparam, -1);
  EXPECT_EQ(button.ownSelection, -1);
}

TEST_F(ChoiceButtonTest, DismissingTheMenuSendsNothingAndKeepsTheSelection) {
  add_three();
  button.SelectChoice(1);
  draw();
  window.answer = 0;
  click_arrow();
  EXPECT_EQ(window.menus, 1);
  EXPECT_EQ(button.GetSelection(), 1);
  // Opening the menu pressed the arrow; it must come up again when the menu is dismissed, and the
  // redraw expected below makes that visible.
  EXPECT_EQ(button.arrowPressed, 0);
  EXPECT_TRUE(window.posted.empty());
  EXPECT_GE(window.redraws, 1);
}

TEST_F(ChoiceButtonTest, ReleaseWithoutPressSendsNothing) {
  add_three();
  draw();
  // The point is inside the button, so it is the missing press alone that keeps the click from
  // being posted.
  button.on_left_button_up(Point{10, 12});
  EXPECT_TRUE(window.posted.empty());
}

TEST_F(ChoiceButtonTest, WithoutChoicesThereIsNoArrowPartAndAltDownIsLeftToTheWindow) {
  draw();
  EXPECT_EQ(button.arrowRect, (Rect{}));
  EXPECT_EQ(button.buttonRect, kItem);
  // True hands the key back to the window, as there is no menu to open.
  EXPECT_TRUE(button.on_sys_key_down(platform::ui::kKeyDown, true));
  EXPECT_FALSE(button.on_left_button_down(Point{150, 12}));  // outside: ignored
  EXPECT_EQ(window.menus, 0);
  // An index without a choice behind it is ignored, and the selection stays at -1.
  button.SelectChoice(3);
  EXPECT_EQ(button.GetSelection(), -1);
}

TEST_F(ChoiceButtonTest, AltDownOpensTheMenuAndSpaceClicks) {
  add_three();
  draw();
  window.answer = 9217;
  // False means the button has dealt with the key itself. The same key without Alt, below, goes
  // back to the window and opens no second menu.
  EXPECT_FALSE(button.on_sys_key_down(platform::ui::kKeyDown, true));
  EXPECT_EQ(button.GetSelection(), 1);
  EXPECT_TRUE(button.on_sys_key_down(platform::ui::kKeyDown, false));
  EXPECT_EQ(window.menus, 1);
  // Drops the click posted by the menu choice, so that the count below is that of the space key.
  window.posted.clear();
  button.on_set_state(true);
  EXPECT_FALSE(button.on_key_up(platform::ui::kKeySpace));
  EXPECT_EQ(window.posted.size(), 1u);
  EXPECT_TRUE(button.on_key_up('A'));
}

TEST_F(ChoiceButtonTest, ArrowIsNotHitBeforeTheFirstDrawing) {
  add_three();
  window.answer = 9216;
  // The arrow area is set by DrawItem. Until then it is empty, and the button area still holds the
  // window's screen rectangle starting at 300, 200, so the point 95, 12 falls into neither.
  EXPECT_FALSE(button.on_left_button_down(Point{95, 12}));
  EXPECT_EQ(window.menus, 0);
}

TEST_F(ChoiceButtonTest, StyleStateFocusAndDialogCode) {
  RecordingButtonWindow w;
  w.style_ = 0x1;  // default push button
  CChoiceButton b;
  b.PreSubclassWindow(&w);
  EXPECT_EQ(b.isDefault, 1);
  // The window becomes owner-drawn, type 0xB, which overwrites the default-button type 0x1.
  // isDefault keeps that fact, since the style can no longer tell it.
  EXPECT_EQ(w.style_, 0xBu);
  EXPECT_EQ(b.buttonRect, (Rect{300, 200, 400, 224}));
  // Adds 0x10, the dialog code of a default push button, to what the window answered; 0x20,
  // further down, is that of an ordinary one.
  EXPECT_EQ(b.on_get_dialog_code(0x100), 0x110u);
  EXPECT_EQ(b.on_set_style(0x14), 0xBu);
  EXPECT_EQ(b.isDefault, 0);
  EXPECT_EQ(b.on_get_dialog_code(0x100), 0x120u);
  // Only the type is replaced by 0xB and higher bits such as 0x10000 survive. Type 1 makes the
  // button the default again, while type 4 above took that away.
  EXPECT_EQ(b.on_set_style(0x10001), 0x1000Bu);
  EXPECT_EQ(b.isDefault, 1);
  const int before = w.invalidations;
  b.on_set_state(false);  // no change: nothing redrawn
  EXPECT_EQ(w.invalidations, before);
  b.on_set_state(true);
  EXPECT_EQ(b.pressed, 1);
  EXPECT_EQ(b.arrowPressed, 1);
  EXPECT_EQ(w.invalidations, before + 1);
  b.on_focus(true);
  EXPECT_EQ(b.hasFocus, 1);
  b.on_focus(false);
  EXPECT_EQ(b.hasFocus, 0);
  EXPECT_EQ(b.Create(0x50010001, Rect{1, 2, 3, 4}), 0x5001000Bu);
}

TEST_F(ChoiceButtonTest, EnableWithBuddyTakesTheCompanionAlong) {
  button.EnableWithBuddy(false);
  EXPECT_FALSE(window.enabled);
  button.EnableWithBuddy(true);
  EXPECT_TRUE(window.enabled);
  EXPECT_THAT(window.siblings, ElementsAre("1729 off", "1729 on"));
  // -1 means no companion, so the count of sibling calls stays at two.
  button.SetBuddy(-1);
  button.EnableWithBuddy(false);
  EXPECT_EQ(window.siblings.size(), 2u);
}

TEST_F(ChoiceButtonTest, DrawArrowRowsOfTheTriangle) {
  // A line does not include its end point, so the rows are 7, 5 and 3 pixels wide, from 46, 47 and
  // 48, and the single pixel at 49 finishes the tip. The rows are centred on 49, one to the left
  // of the x given.
  CChoiceButton::DrawArrow(dc, 50, 10, 0);
  EXPECT_THAT(dc.calls, ElementsAre("pen black", "move 46,9", "line 53,9", "move 47,10",
                                    "line 52,10", "move 48,11", "line 51,11", "pixel 49,12 black"));
}

TEST_F(ChoiceButtonTest, DrawItemWithChoices) {
  add_three();
  draw();
  // The arrow part takes the last 20 of the 100 pixels. The arrow is drawn around 90, 12, its
  // middle, and the caption keeps 4 pixels from the edges of what is left.
  EXPECT_EQ(button.arrowRect, (Rect{80, 0, 100, 24}));
  EXPECT_EQ(button.buttonRect, (Rect{0, 0, 80, 24}));
  EXPECT_THAT(dc.calls, ElementsAre("frame (80,0-100,24) 0x10", "pen black", "move 86,11",
                                    "line 93,11", "move 87,12", "line 92,12", "move 88,13",
                                    "line 91,13", "pixel 89,14 black", "frame (0,0-80,24) 0x10",
                                    "transparent", "text Menu (4,4-76,20) btntext"));
}

TEST_F(ChoiceButtonTest, DrawItemPressedWithFocus) {
  add_three();
  button.on_set_state(true);
  button.on_focus(true);
  draw();
  // Pressing adds 0x200 to the frame state and moves arrow and caption by one pixel right and
  // down. The focus rectangle moves along with the caption.
  EXPECT_THAT(dc.calls,
              ElementsAre("frame (80,0-100,24) 0x210", "pen black", "move 87,12", "line 94,12",
                          "move 88,13", "line 93,13", "move 89,14", "line 92,14",
                          "pixel 90,15 black", "frame (0,0-80,24) 0x210", "transparent",
                          "text Menu (5,5-77,21) btntext", "focus (5,5-77,21)"));
}

TEST_F(ChoiceButtonTest, DrawItemDisabledIsEmbossed) {
  add_three();
  draw(true);
  // The white copy, one pixel right and down, must come before the grey one: drawn the other way
  // round it would cover parts of the grey and spoil the embossed look. The frames keep their
  // normal state.
  EXPECT_THAT(
      dc.calls,
      ElementsAre("frame (80,0-100,24) 0x10", "pen white", "move 87,12", "line 94,12", "move 88,13",
                  "line 93,13", "move 89,14", "line 92,14", "pixel 90,15 white", "pen grey",
                  "move 86,11", "line 93,11", "move 87,12", "line 92,12", "move 88,13",
                  "line 91,13", "pixel 89,14 grey", "frame (0,0-80,24) 0x10", "transparent",
                  "text Menu (5,5-77,21) white", "text Menu (4,4-76,20) grey"));
}

TEST_F(ChoiceButtonTest, DrawItemAsDefaultButtonPressedAndFlat) {
  button.isDefault = 1;
  button.on_set_state(true);
  dc.calls.clear();
  // Called directly, as draw() passes false for flat.
  button.DrawItem(dc, kItem, false, true);
  // A default button gives up one pixel on each side for its border, and without choices the
  // button part takes the full width. The state 0x4210 is flat 0x4000, pressed 0x200 and push
  // button 0x10. The caption starts at 1 + 4 + 1 = 6: border, margin and the shift of the press.
  // The two black borders come last so that the frame does not paint over them.
  EXPECT_EQ(button.buttonRect, (Rect{1, 1, 99, 23}));
  EXPECT_THAT(dc.calls, ElementsAre("frame (1,1-99,23) 0x4210", "transparent",
                                    "text Menu (6,6-96,20) btntext", "border (0,0-100,24) black",
                                    "border (1,1-99,23) black"));
}

}  // namespace
