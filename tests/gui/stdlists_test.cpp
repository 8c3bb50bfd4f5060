// List boxes, check list boxes, combo boxes and scroll bars on offscreen
// windows: owner drawing, which changes fire events, the selection following
// its items, the drop-down list, and the scroll codes.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <memory>
#include <string>
#include <vector>

#include "gui/checklst.h"
#include "gui/stdctrls.h"
#include "tests/gui/gui_support.h"

namespace {

using Log = std::vector<std::string>;

// The form is 300 wide, wider than the controls placed on it. The combo box tests rely on this
// when they pick out the popup by its width of 150.
std::unique_ptr<TForm> MakeForm() { return guitest::MakeForm(300, 240); }

using guitest::Add;

std::string StateText(TOwnerDrawState s) {
  // The letters come in a fixed order, so a selected item with the focus reads "SF". Other flags
  // are left out, and a plain item gives an empty string.
  std::string out;
  if (s.Contains(odSelected)) out += "S";
  if (s.Contains(odFocused)) out += "F";
  if (s.Contains(odComboBoxEdit)) out += "E";
  return out;
}

TEST(GuiListBox, OwnerDrawnItemsArePaintedByOnDrawItemInTheirRectangles) {
  auto form = MakeForm();
  auto* list = Add<TListBox>(*form, 10, 10, 120, 100);
  list->SetStyle(lbOwnerDrawFixed);
  list->SetItemHeight(20);
  // Otherwise the box would shrink to whole items, 4 + 4 * 20 = 84 pixels, and there would be no
  // partly visible fifth item to test.
  list->SetIntegralHeight(false);
  for (const char* s : {"red", "green", "blue", "black", "white", "more", "even more"}) list->Items()->Add(s);
  Log log;
  // The handler logs the index, the top and the state of an item, then fills its rectangle with a
  // colour that depends on the index, so the pixels show which call painted where.
  list->OnDrawItem = [&](TWinControl* control, int index, TRect r, TOwnerDrawState state) {
    log.push_back(std::to_string(index) + " " + std::to_string(r.Top) + " " + StateText(state));
    TCanvas* c = static_cast<TListBox*>(control)->Canvas();
    c->Brush()->SetColor(index == 0 ? clRed : (index == 1 ? clLime : clBlue));
    c->FillRect(r);
  };
  list->SetItemIndex(1);
  form->Show();
  list->SetFocus();
  // Showing and focusing may already have painted the items. Clearing the log here leaves the
  // calls of the grab alone.
  log.clear();
  QImage img = guitest::Grab(*list);
  // Four whole items and part of a fifth fit in 96 pixels inside the frame.
  EXPECT_EQ(log, (Log{"0 2 ", "1 22 SF", "2 42 ", "3 62 ", "4 82 "}));
  EXPECT_EQ(guitest::PixelAt(img, 50, 10), clRed);
  EXPECT_EQ(guitest::PixelAt(img, 50, 30), clLime);
  EXPECT_EQ(guitest::PixelAt(img, 50, 50), clBlue);
  EXPECT_EQ(list->ItemAtPos({50, 30}, true), 1);
  // Seven items of 20 pixels do not fit, so there is a scroll bar and its width is taken off the
  // right edge at 118.
  EXPECT_EQ(list->ItemRect(3), Rect(2, 62, 118 - GetSystemMetrics(SM_CXVSCROLL), 82));
}

TEST(GuiListBox, VariableHeightsComeFromOnMeasureItem) {
  auto form = MakeForm();
  auto* list = Add<TListBox>(*form, 10, 10, 120, 100);
  list->SetStyle(lbOwnerDrawVariable);
  // The heights are 10, 15, 20 and 25, so an item's top depends on the heights of those before it.
  // The handler is in place before the first item is added.
  list->OnMeasureItem = [](TWinControl*, int index, Integer& h) { h = 10 + 5 * index; };
  for (int i = 0; i < 4; ++i) list->Items()->Add("item");
  EXPECT_EQ(list->ItemRect(0).Height(), 10);
  // The top is the frame plus items 0 and 1: 2 + 10 + 15 = 27. The four items need 70 of the 96
  // pixels, so no scroll bar narrows the rectangle.
  EXPECT_EQ(list->ItemRect(2), Rect(2, 2 + 10 + 15, 118, 2 + 10 + 15 + 20));
  EXPECT_EQ(list->ItemAtPos({20, 2 + 10 + 15 + 3}, true), 2);
  // The last item ends at 2 + 70 = 72, so y = 99 is below them. With true that gives -1, with
  // false the number of items, 4.
  EXPECT_EQ(list->ItemAtPos({20, 99}, true), -1);
  EXPECT_EQ(list->ItemAtPos({20, 99}, false), 4);
}

TEST(GuiListBox, CodeSelectsSilentlyWhileTheUsersChoiceFiresOnClick) {
  auto form = MakeForm();
  auto* list = Add<TListBox>(*form, 10, 10, 120, 100);
  for (const char* s : {"Anna", "Bert", "Carl", "Cora", "Dave"}) list->Items()->Add(s);
  Log log;
  list->OnClick = [&](TObject*) { log.push_back("click " + std::to_string(list->ItemIndex())); };
  list->SetItemIndex(2);
  list->SetItemIndex(42);
  EXPECT_EQ(list->ItemIndex(), -1) << "an index out of range selects nothing";
  EXPECT_TRUE(log.empty());
  form->Show();
  list->SetFocus();
  // Nothing is selected after the index out of range, so Down begins at item 0.
  list->SimulateKey(VK_DOWN);
  list->SimulateKey(VK_END);
  list->SimulateKey(VK_END);  // no move, no click
  // The search for a typed letter starts behind the current item and wraps around: from "Dave" it
  // finds "Carl" at 2, and the same letter again goes on to "Cora" at 3.
  list->SimulateKey('C', {}, 'c');
  list->SimulateKey('C', {}, 'c');
  Integer h = list->ItemHeight();
  // The frame, one whole item and half of the next: the middle of item 1.
  guitest::Click(list->Widget(), QPoint(20, 2 + h + h / 2));
  EXPECT_EQ(log, (Log{"click 0", "click 4", "click 2", "click 3", "click 1"}));
}

TEST(GuiListBox, TheSelectionFollowsItsItemWhenItemsComeGoOrSort) {
  auto form = MakeForm();
  auto* list = Add<TListBox>(*form, 10, 10, 120, 100);
  for (const char* s : {"pear", "apple", "fig"}) list->Items()->Add(s);
  list->SetItemIndex(1);
  // An insertion in front pushes "apple" from 1 to 2, and the index goes with it.
  list->Items()->Insert(0, "kiwi");
  EXPECT_EQ(list->ItemIndex(), 2);
  list->Items()->Delete(0);
  EXPECT_EQ(list->ItemIndex(), 1);
  list->SetSorted(true);  // apple fig pear
  EXPECT_EQ(list->Items()->Get(list->ItemIndex()), "apple");
  // In a sorted list Add chooses the place itself: "banana" goes between "apple" and "fig", behind
  // the selected item, whose index stays 0.
  list->Items()->Add("banana");
  EXPECT_EQ(list->Items()->Get(1), "banana");
  EXPECT_EQ(list->ItemIndex(), 0);
  list->Items()->Delete(0);
  EXPECT_EQ(list->ItemIndex(), -1) << "the chosen item is gone";
}

TEST(GuiListBox, IntegralHeightAndScrollingShowWholeItems) {
  auto form = MakeForm();
  // The odd height makes it likely that the box has to shrink. The checks below use the item
  // height the control reports, so they hold for other fonts too.
  auto* list = Add<TListBox>(*form, 10, 10, 120, 97);
  for (int i = 0; i < 20; ++i) list->Items()->Add("line " + std::to_string(i));
  form->Show();
  Integer h = list->ItemHeight();
  // The 4 is the frame, 2 pixels at the top and 2 at the bottom.
  EXPECT_EQ((list->Height() - 4) % h, 0) << "shrunk to whole items";
  EXPECT_LE(list->Height(), 97);
  int fit = list->VisibleCount();
  EXPECT_EQ(fit, (list->Height() - 4) / h);
  EXPECT_TRUE(list->ScrollBarVisible(SB_VERT));
  list->SetItemIndex(15);
  // The list scrolls just far enough to show item 15 in its last row, so the top is 15 - fit + 1.
  EXPECT_EQ(list->TopIndex(), 16 - fit);
  list->Perform(WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(list->TopIndex(), 0);
  list->Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
  // A page is the number of whole items that fit, so from 0 the top moves to fit.
  EXPECT_EQ(list->TopIndex(), fit);
  list->Perform(WM_VSCROLL, SB_BOTTOM, 0);
  // Scrolling stops when the last item is in the last row, so the final page is full.
  EXPECT_EQ(list->TopIndex(), 20 - fit);
  list->Items()->Clear();
  EXPECT_FALSE(list->ScrollBarVisible(SB_VERT));
  // LB_SELECTSTRING picks the next item starting with the text, silently.
  list->Items()->Add("Alpha");
  list->Items()->Add("Beta");
  // -1 starts the search at the first item. The text goes as a pointer inside the integer
  // parameter, "be" finds "Beta" regardless of case, and the result is the index found.
  EXPECT_EQ(list->Perform(LB_SELECTSTRING, static_cast<std::intptr_t>(-1), reinterpret_cast<std::intptr_t>("be")), 1);
  EXPECT_EQ(list->ItemIndex(), 1);
}

TEST(GuiListBox, MultiSelectTakesCtrlAndShiftClicks) {
  auto form = MakeForm();
  auto* list = Add<TListBox>(*form, 10, 10, 120, 150);
  list->SetMultiSelect(true);
  for (int i = 0; i < 6; ++i) list->Items()->Add("item " + std::to_string(i));
  form->Show();
  Integer h = list->ItemHeight();
  // The events are built by hand because these clicks carry keyboard modifiers. The buttons
  // argument is the state after the event: left held at the press, none at the release.
  auto click = [&](int index, Qt::KeyboardModifiers mods) {
    QPoint p(20, 2 + h * index + h / 2);
    QPointF global = list->Widget()->mapToGlobal(QPointF(p));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), global, Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(list->Widget(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), global, Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(list->Widget(), &release);
  };
  // The selection goes from {1} with Shift to {1, 2, 3}. Ctrl then adds 5 and takes 2 away, which
  // leaves {1, 3, 5} and a count of 3 again.
  click(1, Qt::NoModifier);
  click(3, Qt::ShiftModifier);
  EXPECT_EQ(list->SelCount(), 3);
  click(5, Qt::ControlModifier);
  click(2, Qt::ControlModifier);
  EXPECT_EQ(list->SelCount(), 3);
  EXPECT_TRUE(list->Selected(1));
  EXPECT_FALSE(list->Selected(2));
  EXPECT_TRUE(list->Selected(5));
  list->Items()->Insert(0, "first");
  // Item 5 is at 6 after the insertion. There are now seven items, so index 9 is out of range and
  // raises.
  EXPECT_TRUE(list->Selected(6)) << "selections move with their items";
  EXPECT_THROW(list->Selected(9), EListError);
}

TEST(GuiCheckListBox, ClicksOnTheBoxToggleTheCheckAndTheChecksFollowTheirItems) {
  auto form = MakeForm();
  auto* list = Add<TCheckListBox>(*form, 10, 10, 150, 100);
  for (const char* s : {"Bride", "Groom", "Best man"}) list->Items()->Add(s);
  int checks = 0;
  std::vector<int> clicked;  // the item whose box was clicked is the current one
  list->OnClickCheck = [&](TObject*) {
    ++checks;
    clicked.push_back(list->ItemIndex());
  };
  // Set from code, this check stays on "Best man" to the end, where the item has moved to index 1.
  list->SetChecked(2, true);
  EXPECT_EQ(checks, 0) << "code fires no event";
  form->Show();
  Integer h = list->ItemHeight();
  // x = 8 falls on the box at the left of the row and x = 80 on the text, and that alone decides
  // between checking and selecting.
  guitest::Click(list->Widget(), QPoint(8, 2 + h / 2));         // on the box
  EXPECT_TRUE(list->Checked(0));
  guitest::Click(list->Widget(), QPoint(80, 2 + h + h / 2));    // on the text: only selects
  EXPECT_FALSE(list->Checked(1));
  EXPECT_EQ(list->ItemIndex(), 1);
  // The click on the text made item 1 the current one, and Space toggles the check of the current
  // item.
  list->SimulateKey(VK_SPACE);
  EXPECT_TRUE(list->Checked(1));
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(clicked, (std::vector<int>{0, 1}));
  list->SetAllowGrayed(true);
  // With the grayed state allowed, two presses take the item from checked to grayed.
  list->SimulateKey(VK_SPACE);
  list->SimulateKey(VK_SPACE);
  EXPECT_EQ(list->State(1), cbGrayed);
  list->Items()->Delete(0);
  // The states move up with their items: the grayed one from 1 to 0, the checked one from 2 to 1.
  EXPECT_EQ(list->State(0), cbGrayed);
  EXPECT_TRUE(list->Checked(1));
  QImage img = guitest::Grab(*list);
  bool mark = false;
  // The whole box area of the second row is searched for the text colour, because the exact pixels
  // of the mark are not fixed.
  for (int y = 2 + h; y < 2 + 2 * h; ++y)
    for (int x = 2; x < 16; ++x) mark = mark || guitest::PixelAt(img, x, y) == ColorToRGB(clWindowText);
  EXPECT_TRUE(mark) << "the checked item's box shows its mark";
}

TEST(GuiComboBox, ItemIndexFromCodeFiresNoOnChangeButTheUsersChoiceDoes) {
  auto form = MakeForm();
  auto* combo = Add<TComboBox>(*form, 10, 10, 150, 21);
  combo->SetStyle(csDropDownList);
  for (const char* s : {"Breakfast", "Lunch", "Dinner"}) combo->Items()->Add(s);
  Log log;
  combo->OnChange = [&](TObject*) { log.push_back("change " + combo->Text()); };
  combo->OnClick = [&](TObject*) { log.push_back("click"); };
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->Text(), "Lunch");
  // The match ignores case, and the text then takes the spelling of the item.
  combo->SetTextValue("dinner");
  EXPECT_EQ(combo->ItemIndex(), 2) << "a list-only combo picks the item of the text";
  EXPECT_EQ(combo->Text(), "Dinner");
  combo->SetItemIndex(-1);
  EXPECT_EQ(combo->Text(), "");
  EXPECT_TRUE(log.empty());
  form->Show();
  combo->SetFocus();
  combo->SimulateKey(VK_DOWN);
  combo->SimulateKey('D', {}, 'd');
  combo->SimulateKey(VK_UP);
  // From no selection Down picks item 0, the letter finds "Dinner", and Up goes back to "Lunch".
  // For each choice OnClick comes before OnChange, and the new text is already set by then.
  EXPECT_EQ(log, (Log{"click", "change Breakfast", "click", "change Dinner", "click", "change Lunch"}));
  // Index 1 is "Lunch", the chosen item, so the choice and the text go with it.
  combo->Items()->Delete(1);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "");
  // Deleting an item before the chosen one keeps the choice on its item, silently.
  combo->SetItemIndex(1);
  // The entries of the three user choices are still in the log and would hide an event fired by
  // the deletion.
  log.clear();
  combo->Items()->Delete(0);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(combo->Text(), "Dinner");
  EXPECT_TRUE(log.empty());
}

TEST(GuiComboBox, TheListDropsDownBelowAndAClickOnAnItemChoosesIt) {
  auto form = MakeForm();
  auto* combo = Add<TComboBox>(*form, 10, 10, 150, 21);
  combo->SetStyle(csDropDownList);
  // Fewer rows than the five items, so the height of the list shows that the limit is applied.
  combo->SetDropDownCount(3);
  for (const char* s : {"one", "two", "three", "four", "five"}) combo->Items()->Add(s);
  Log log;
  combo->OnDropDown = [&](TObject*) { log.push_back("dropdown"); };
  combo->OnChange = [&](TObject*) { log.push_back("change " + combo->Text()); };
  form->Show();
  combo->SetFocus();
  combo->SimulateKey(VK_DOWN, {ssAlt});
  ASSERT_TRUE(combo->DroppedDown());
  QWidget* popup = nullptr;
  // The list is a top-level window of its own. It is recognised by being visible, not being the
  // form, and having the combo's width of 150.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w != form->Widget() && w->width() == 150) popup = w;
  ASSERT_NE(popup, nullptr);
  // The lower left corner of the combo in screen coordinates, the system in which a top-level
  // window's position is given.
  QPoint below = combo->Widget()->mapToGlobal(QPoint(0, combo->Height()));
  EXPECT_EQ(popup->geometry().topLeft(), below);
  // The extra 2 pixels are the frame of the list, one above and one below. This is why the clicks
  // on its rows start at y = 1.
  EXPECT_EQ(popup->height(), 3 * combo->ItemHeight() + 2) << "DropDownCount items";
  EXPECT_TRUE(combo->Focused()) << "the list never takes the focus";
  // Escape closes it without choosing; the form never sees the key.
  combo->SimulateKey(VK_ESCAPE);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), -1);
  // A click on the combo opens it, a click on the second item chooses.
  guitest::Click(combo->Widget(), QPoint(20, 10));
  ASSERT_TRUE(combo->DroppedDown());
  // The widget found at the first opening is used again here, so the test relies on the combo
  // keeping one popup between openings.
  guitest::Click(popup, QPoint(20, 1 + combo->ItemHeight() + combo->ItemHeight() / 2));
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 1);
  // Two openings, by Alt+Down and by the click, and one choice. The Escape in between leaves no
  // entry.
  EXPECT_EQ(log, (Log{"dropdown", "dropdown", "change two"}));
  // A press elsewhere in the form closes the list.
  combo->SetDroppedDown(true);
  auto* other = Add<TButton>(*form, 10, 100, 75, 25);
  guitest::Click(other->Widget(), QPoint(5, 5));
  EXPECT_FALSE(combo->DroppedDown());
  // A disabled combo box does not open.
  combo->SetEnabled(false);
  guitest::Click(combo->Widget(), QPoint(20, 10));
  EXPECT_FALSE(combo->DroppedDown());
}

TEST(GuiComboBox, AnEditableComboTakesTypedTextAndMatchesItsItem) {
  auto form = MakeForm();
  auto* combo = Add<TComboBox>(*form, 10, 10, 150, 21);
  for (const char* s : {"Mr", "Mrs", "Ms"}) combo->Items()->Add(s);
  Log log;
  // Text and index are logged together, which shows that the index already fits the new text when
  // OnChange fires.
  combo->OnChange = [&](TObject*) { log.push_back(combo->Text() + " " + std::to_string(combo->ItemIndex())); };
  form->Show();
  combo->SetFocus();
  combo->SimulateKey('M', {ssShift}, 'M');
  combo->SimulateKey('R', {}, 'r');
  combo->SimulateKey('S', {}, 's');
  combo->SimulateKey(VK_BACK);
  // A match needs the whole item: "M" is merely the start of one and gives -1. Backspace turns
  // "Mrs" into "Mr", and the index follows back to 0.
  EXPECT_EQ(log, (Log{"M -1", "Mr 0", "Mrs 1", "Mr 0"}));
  combo->SetMaxLength(2);
  // The text already has the two characters allowed, so the "x" is refused.
  combo->SimulateKey('X', {}, 'x');
  EXPECT_EQ(combo->Text(), "Mr");
  // Text that is no item is kept in this style, with an index of -1.
  combo->SetTextValue("Dr");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "Dr");
}

TEST(GuiComboBox, OwnerDrawnComboDrawsItsEditPartAndItsListThroughOnDrawItem) {
  auto form = MakeForm();
  auto* combo = Add<TComboBox>(*form, 10, 10, 150, 21);
  TCanvas c;
  c.SetFont(*combo->Font());
  EXPECT_EQ(combo->Height(), c.TextHeight("Wg") + 8) << "the height follows the font, not the caller";
  combo->SetStyle(csOwnerDrawFixed);
  combo->SetItemHeight(18);
  // The item height of 18 plus 6 gives 24. The SetBounds call that follows asks for 40 and must
  // not change this.
  EXPECT_EQ(combo->Height(), 24);
  combo->SetBounds(10, 10, 150, 40);
  EXPECT_EQ(combo->Height(), 24);
  for (const char* s : {"a", "b"}) combo->Items()->Add(s);
  combo->SetItemIndex(1);
  Log log;
  // The same handler serves the closed combo and the rows of the list. The colour tells the items
  // apart, and the state letter "E" marks the closed part.
  combo->OnDrawItem = [&](TWinControl* control, int index, TRect r, TOwnerDrawState state) {
    log.push_back(std::to_string(index) + " " + StateText(state));
    TCanvas* c = static_cast<TComboBox*>(control)->Canvas();
    c->Brush()->SetColor(index == 1 ? clFuchsia : clAqua);
    c->FillRect(r);
  };
  form->Show();
  QImage img = guitest::Grab(*combo);
  EXPECT_EQ(guitest::PixelAt(img, 10, 10), clFuchsia);
  // The latest call must be for the chosen item 1 and carry the "E".
  EXPECT_EQ(log.back().substr(0, 2), "1 ");
  EXPECT_NE(log.back().find('E'), std::string::npos);
  log.clear();
  combo->SetDroppedDown(true);
  guitest::Flush();
  EXPECT_TRUE(combo->DroppedDown());
  QWidget* popup = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w != form->Widget() && w->width() == 150) popup = w;
  ASSERT_NE(popup, nullptr);
  QImage list = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // One pixel of frame plus half of the 18 pixels lands in the middle of row 0. The next check
  // adds a whole row.
  EXPECT_EQ(guitest::PixelAt(list, 10, 1 + 9), clAqua);
  EXPECT_EQ(guitest::PixelAt(list, 10, 1 + 18 + 9), clFuchsia);
  combo->SetDroppedDown(false);
}

// A window manager takes the activation from a window that just appeared and
// gives it back: a list dropped down meanwhile stays open. A window that
// stays inactive closes it.
TEST(GuiComboBox, TheListStaysOpenWhileTheDesktopSettlesTheWindowsActivation) {
  for (bool comes_back : {true, false}) {
    SCOPED_TRACE(comes_back ? "activation back" : "activation lost");
    auto form = MakeForm();
    auto* combo = Add<TComboBox>(*form, 10, 10, 150, 21);
    combo->Items()->Add("a");
    form->Show();
    combo->SetFocus();
    combo->SetDroppedDown(true);
    // Qt gives this reason when a window loses its activation. The event is sent straight to the
    // widget, without the focus really moving.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(combo->Widget(), &out);
    if (comes_back) {
      QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
      QApplication::sendEvent(combo->Widget(), &in);
    } else {
      // Here the focus is really taken away and no FocusIn follows, which stands for a window that
      // stays inactive.
      combo->Widget()->clearFocus();
    }
    // The pending events have to run before the check, so that whatever the combo put off after
    // the FocusOut has been decided.
    guitest::Flush();
    EXPECT_EQ(combo->DroppedDown(), comes_back);
    combo->SetDroppedDown(false);
  }
}

TEST(GuiScrollBar, UserActionsReportTheirCodesAndPositionFromCodeDoesNot) {
  auto form = MakeForm();
  auto* bar = Add<TScrollBar>(*form, 10, 10, 200, 17);
  // The order is position, minimum, maximum, so the bar starts at 10 in a range from 0 to 100.
  bar->SetParams(10, 0, 100);
  bar->SetSmallChange(2);
  bar->SetLargeChange(25);
  Log log;
  // The position comes by reference and before it is applied, so the handler sees where the action
  // would lead and can change it.
  bar->OnScroll = [&](TObject*, TScrollCode code, Integer& pos) {
    log.push_back("scroll " + std::to_string(code) + " " + std::to_string(pos));
  };
  bar->OnChange = [&](TObject*) { log.push_back("change " + std::to_string(bar->Position())); };
  bar->SetPosition(20);
  bar->SetPosition(500);
  EXPECT_EQ(bar->Position(), 100);
  // Setting the position from code fires OnChange without OnScroll, and 500 is held at the maximum
  // of 100.
  EXPECT_EQ(log, (Log{"change 20", "change 100"}));
  log.clear();
  form->Show();
  bar->SetFocus();
  bar->SimulateKey(VK_HOME);
  bar->SimulateKey(VK_RIGHT);
  bar->SimulateKey(VK_NEXT);
  // An action gives its code, then the change, then code 8 for the end. Home leads to 0, Right
  // adds the small change of 2, and Page Down the large change of 25, which makes 27.
  EXPECT_EQ(log, (Log{"scroll 6 0", "change 0", "scroll 8 0", "scroll 1 2", "change 2", "scroll 8 2",
                      "scroll 3 27", "change 27", "scroll 8 27"}));
  // The handler may change where the action leads.
  bar->OnScroll = [](TObject*, TScrollCode code, Integer& pos) {
    // Without this a line down from 27 would lead to 29. The position shows that the value from
    // the handler wins.
    if (code == scLineDown) pos = 90;
  };
  bar->DoScrollCode(SB_LINEDOWN, 0);
  EXPECT_EQ(bar->Position(), 90);
  // With a page the last position leaves one page showing.
  bar->SetPageSize(20);
  bar->DoScrollCode(SB_BOTTOM, 0);
  // The last position is 100 - 20 + 1 = 81. The call after it has a minimum of 10 above a maximum
  // of 5 and is refused.
  EXPECT_EQ(bar->Position(), 81);
  EXPECT_THROW(bar->SetParams(0, 10, 5), EInvalidOperation);
}

// The rectangle of one part of a Qt scroll bar.
QRect BarPart(QScrollBar* q, QStyle::SubControl part) {
  // The bar's own method for filling this option is protected, so it is filled here from public
  // getters. Range, value and page all go in because the style works out the parts from them. The
  // result is in the bar's coordinates, ready for a click.
  QStyleOptionSlider opt;
  opt.initFrom(q);
  opt.orientation = q->orientation();
  opt.minimum = q->minimum();
  opt.maximum = q->maximum();
  opt.sliderPosition = q->sliderPosition();
  opt.sliderValue = q->value();
  opt.singleStep = q->singleStep();
  opt.pageStep = q->pageStep();
  opt.rect = q->rect();
  return q->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, q);
}

TEST(GuiScrollBar, ASmallVerticalBarReportsLineUpEvenAtItsTop) {
  auto form = MakeForm();
  auto* bar = Add<TScrollBar>(*form, 10, 10, 16, 32);
  bar->SetKind(sbVertical);
  // The size is set again after the change of kind, so the bar is 16 by 32 whatever that change
  // did to its bounds.
  bar->SetBounds(10, 10, 16, 32);
  Log log;
  bar->OnScroll = [&](TObject*, TScrollCode code, Integer&) {
    // The end codes are left out, so that one click gives one entry.
    if (code != scEndScroll) log.push_back(std::to_string(code));
  };
  form->Show();
  auto* q = bar->Widget()->findChild<QScrollBar*>();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->orientation(), Qt::Vertical);
  QRect up = BarPart(q, QStyle::SC_ScrollBarSubLine);
  QRect down = BarPart(q, QStyle::SC_ScrollBarAddLine);
  ASSERT_TRUE(up.isValid() && down.isValid());
  guitest::Click(q, up.center());
  guitest::Click(q, down.center());
  guitest::Click(q, up.center());
  // The first click reports line up although the position is 0 and cannot go lower. The second
  // moves to 1 and the third back to 0.
  EXPECT_EQ(log, (Log{"0", "1", "0"}));
  EXPECT_EQ(bar->Position(), 0);
}

TEST(GuiScrollBar, AClickOnTheBarsArrowGivesLineDownThenEndScroll) {
  auto form = MakeForm();
  auto* bar = Add<TScrollBar>(*form, 10, 10, 200, 17);
  Log log;
  bar->OnScroll = [&](TObject*, TScrollCode code, Integer& pos) {
    log.push_back(std::to_string(code) + " " + std::to_string(pos));
  };
  form->Show();
  auto* q = bar->Widget()->findChild<QScrollBar*>();
  ASSERT_NE(q, nullptr);
  QRect add = BarPart(q, QStyle::SC_ScrollBarAddLine);
  ASSERT_TRUE(add.isValid());
  guitest::Click(q, add.center());
  // The end code may come through the event loop after the click has returned, so the test waits
  // until there are two entries.
  guitest::ProcessUntil([&] { return log.size() >= 2; }, 50);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "1 1");
  EXPECT_EQ(log.back(), "8 1");
  EXPECT_EQ(bar->Position(), 1);
  // The control and the Qt bar inside it must agree on the value.
  EXPECT_EQ(q->value(), 1);
}

TEST(GuiScrollBar, TheBarsReleaseWatcherGoesWithItsWindow) {
  auto form = MakeForm();
  auto* bar = Add<TScrollBar>(*form, 10, 10, 200, 17);
  form->Show();
  auto* q = bar->Widget()->findChild<QScrollBar*>();
  ASSERT_NE(q, nullptr);
  std::vector<QPointer<QObject>> watchers;
  // The watcher is picked out as a child that is no widget and whose meta object is that of
  // QObject itself. The QPointer turns null when the object is destroyed, which is what the last
  // check reads.
  for (QObject* o : q->children())
    if (!o->isWidgetType() && o->metaObject() == &QObject::staticMetaObject) watchers.emplace_back(o);
  ASSERT_EQ(watchers.size(), 1u) << "the watcher of the releases belongs to the Qt bar";
  // Deleted directly while the form lives on, so the watcher has to go with the bar and not with
  // the form.
  delete bar;
  guitest::Flush();
  // Deferred deletions may not be carried out by ordinary event processing outside a running loop,
  // so they are delivered explicitly before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watchers[0].isNull());
}

}  // namespace
