// The combo box on a guest table, driven by keys: stored values shown as
// their display texts, items chosen with the arrows and by their first
// letters, matching while typing, and the chosen value written to the field.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdatsrc.h"
#include "controls/base/vcdbcomb.h"
#include "gui/forms.h"
#include "gui/images.h"
#include "gui/messages.h"
#include "tests/controls/base/library_tables.h"
#include "tests/gui/gui_support.h"

namespace {

class ComboBoxTest : public ctltest::LibraryTables {
 protected:
  void SetUp() override {
    LibraryTables::SetUp();
    table = CreateTable("Guests.dat", {{"Attend", ftString, 1}, {"Dish", ftString, 20}});
    table->Open();
    table->Append();
    table->FieldByName("Attend")->SetAsString("N");
    table->Post();
    MakeForm(table);
    attend = Bound<TvcDBComboBox>("Attend", 10);
    attend->Items()->Add("Yes\tY");
    attend->Items()->Add("No\tN");
    attend->Items()->Add("Maybe\tN");  // a second item storing N is never shown for it
    attend->SetMapList(true);
    dish = Bound<TvcDBComboBox>("Dish", 50);
    form->Show();
  }

  static void Type(TvcDBComboBox* c, const std::string& keys) {
    for (char ch : keys) c->SimulateKey(static_cast<Word>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch), {}, ch);
  }

  void Leave() { form->SetFocusedControl(nullptr); }

  TvcVDBTable* table = nullptr;
  TvcDBComboBox* attend = nullptr;
  TvcDBComboBox* dish = nullptr;
};

TEST_F(ComboBoxTest, StoredValuesShowTheirDisplayTexts) {
  EXPECT_EQ(attend->Text(), "No");
  EXPECT_EQ(attend->ItemIndex(), 1);
  EXPECT_EQ(attend->GetComboDisplay("N"), "No");
  EXPECT_EQ(attend->GetComboValue("Maybe"), "N");
  EXPECT_EQ(attend->GetComboValue("yes"), "");  // exact matches only
  std::string shown;
  EXPECT_TRUE(attend->GetFieldMapText("Y", shown));
  EXPECT_EQ(shown, "Yes");

  table->Edit();
  table->FieldByName("Attend")->SetAsString("X");
  EXPECT_EQ(attend->Text(), "");
  EXPECT_EQ(attend->ItemIndex(), -1);
  table->Cancel();
  EXPECT_EQ(attend->Text(), "No");

  // A grid cell shows the display text too.
  TBitmap mapped(120, 22), plain(120, 22);
  attend->PaintCopy(mapped.Canvas(), TRect{0, 0, 120, 22});
  attend->SetMapList(false);
  attend->PaintCopy(plain.Canvas(), TRect{0, 0, 120, 22});
  bool differ = false;
  for (int x = 0; x < 120 && !differ; ++x)
    for (int y = 0; y < 22 && !differ; ++y) differ = mapped.Canvas()->Pixel(x, y) != plain.Canvas()->Pixel(x, y);
  EXPECT_TRUE(differ);
}

TEST_F(ComboBoxTest, ArrowsChooseItemsAndTheStoredValueIsWritten) {
  attend->SetFocus();
  attend->SimulateKey(VK_UP);
  EXPECT_EQ(attend->Text(), "Yes");
  EXPECT_EQ(table->State(), dsEdit);
  Leave();
  EXPECT_EQ(table->FieldByName("Attend")->AsString(), "Y");
  table->Post();
  EXPECT_EQ(table->FieldByName("Attend")->AsString(), "Y");

  // A typed text that shows no item stores nothing.
  attend->SetFocus();
  attend->SelectAll();
  Type(attend, "perhaps");
  Leave();
  EXPECT_EQ(table->FieldByName("Attend")->AsString(), "");
}

TEST_F(ComboBoxTest, MatchingWhileTypingCompletesTheItem) {
  dish->Items()->Add("Apple");
  dish->Items()->Add("Apricot");
  dish->Items()->Add("Bean");
  dish->SetShowMatchText(true);
  dish->SetFocus();
  Type(dish, "a");
  EXPECT_EQ(dish->Text(), "Apple");
  EXPECT_EQ(dish->SelStart(), 1);
  EXPECT_EQ(dish->SelLength(), 4);
  Type(dish, "p");
  EXPECT_EQ(dish->Text(), "Apple");
  Type(dish, "r");
  EXPECT_EQ(dish->Text(), "Apricot");
  EXPECT_EQ(dish->ItemIndex(), 1);
  Leave();
  EXPECT_EQ(table->FieldByName("Dish")->AsString(), "Apricot");
}

TEST_F(ComboBoxTest, ADropDownListCyclesThroughItemsByTheirFirstLetter) {
  dish->Items()->Add("Bean");
  dish->Items()->Add("Beet");
  dish->Items()->Add("Corn");
  dish->SetComboStyle(csDropDownList);
  dish->SetFocus();
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    Type(dish, "b");
    seen.push_back(dish->Text());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Bean", "Beet", "Bean"}));
  Type(dish, "x");
  EXPECT_EQ(dish->Text(), "Bean");

  // Without MapList a value is found ignoring case.
  dish->SetValue("corn");
  EXPECT_EQ(dish->ItemIndex(), 2);
  dish->SetComboStyle(csSimple);
  EXPECT_FALSE(dish->GetShowButton());
}

// ---- The drop-down list, driven by real keys and clicks ----

void Key(TWinControl* c, int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  guitest::TypeKey(c->Widget(), qt_key, mods, text);
  if (mods & Qt::AltModifier) {
    // The program's key state follows the last key pressed (a release of
    // Alt alone does not reach it): an unused key without modifiers lets Alt
    // go again for the tests that follow.
    guitest::TypeKey(c->Widget(), Qt::Key_F24, Qt::NoModifier);
  }
  guitest::Flush();
}

void ClickButton(TvcDBComboBox* c) {
  TControl* b = c->Button();
  guitest::Click(b->Parent()->Widget(), QPoint(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2));
  guitest::Flush();
}

TEST_F(ComboBoxTest, KeysOpenTheListMoveThroughItAndChoose) {
  std::vector<std::string> closes;
  attend->OnCloseUp = [&](TObject*, bool accept) { closes.push_back(accept ? "accept" : "cancel"); };
  attend->SetFocus();
  guitest::Flush();

  Key(attend, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(attend->IsDroppedDown());
  TvcPopupListbox* list = attend->ListBox();
  QWidget* window = attend->PopupWindow()->Widget();
  EXPECT_TRUE(window->isWindow() && window->isVisible());
  EXPECT_EQ(Screen()->ActiveControl(), attend) << "the combo keeps the focus";
  EXPECT_EQ(list->Items()->CommaText(), "Yes,No,Maybe") << "the display parts";
  EXPECT_EQ(list->ItemIndex(), 1) << "the entry of the text";

  // The arrows move in the list; the text waits for the choice.
  Key(attend, Qt::Key_Down);
  EXPECT_EQ(list->ItemIndex(), 2);
  Key(attend, Qt::Key_Up);
  Key(attend, Qt::Key_Up);
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_EQ(attend->Text(), "No");
  Key(attend, Qt::Key_Return);
  EXPECT_FALSE(attend->IsDroppedDown());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(attend->Text(), "Yes");
  EXPECT_EQ(table->State(), dsEdit);

  // Escape closes and keeps the text; Alt+Up closes and takes the entry.
  Key(attend, Qt::Key_Down, Qt::AltModifier);
  Key(attend, Qt::Key_Down);
  Key(attend, Qt::Key_Escape);
  EXPECT_EQ(attend->Text(), "Yes");
  Key(attend, Qt::Key_Up, Qt::AltModifier);
  ASSERT_TRUE(attend->IsDroppedDown());
  Key(attend, Qt::Key_End);
  Key(attend, Qt::Key_Down);
  Key(attend, Qt::Key_Up, Qt::AltModifier);
  EXPECT_FALSE(attend->IsDroppedDown());
  EXPECT_EQ(attend->Text(), "No");
  EXPECT_EQ(closes, (std::vector<std::string>{"accept", "cancel", "accept"}));
  Leave();
  EXPECT_EQ(table->FieldByName("Attend")->AsString(), "N");
}

TEST_F(ComboBoxTest, TheButtonOpensTheListAndAClickInItChooses) {
  attend->SetDropDownCount(2);
  form->SetBounds(0, 0, 320, 160);
  guitest::Flush();
  ClickButton(attend);
  ASSERT_TRUE(attend->IsDroppedDown());
  EXPECT_EQ(Screen()->ActiveControl(), attend) << "the button focused the combo";
  TPopupWindow* popup = attend->PopupWindow();
  TvcPopupListbox* list = attend->ListBox();
  // Two of three items high plus 4 pixels, as wide as the combo, just below it.
  EXPECT_EQ(popup->Height(), 2 * list->ItemHeight() + 4);
  EXPECT_EQ(popup->Width(), attend->Width());
  const TPoint corner = form->ClientToScreen(Point(attend->Left(), attend->Top()));
  EXPECT_EQ(popup->Left(), corner.X);
  EXPECT_EQ(popup->Top(), corner.Y + attend->Height() - 1);

  // A second click of the button closes it; the next opening picks with the mouse.
  ClickButton(attend);
  EXPECT_FALSE(attend->IsDroppedDown());
  ClickButton(attend);
  ASSERT_TRUE(attend->IsDroppedDown());
  const TRect first = list->ItemRect(0);
  guitest::Click(list->ClientWidget(), QPoint(first.Left + 5, first.Top + first.Height() / 2));
  guitest::Flush();
  EXPECT_FALSE(attend->IsDroppedDown());
  EXPECT_EQ(attend->Text(), "Yes");
  Leave();
  EXPECT_EQ(table->FieldByName("Attend")->AsString(), "Y");
  table->Post();
  EXPECT_EQ(table->FieldByName("Attend")->AsString(), "Y");

  // A press elsewhere on the form closes the list.
  ClickButton(attend);
  ASSERT_TRUE(attend->IsDroppedDown());
  guitest::Click(dish->Widget(), QPoint(5, 5));
  guitest::Flush();
  EXPECT_FALSE(attend->IsDroppedDown());
  EXPECT_FALSE(popup->Widget()->isVisible());
}

TEST_F(ComboBoxTest, AnOpenDropDownListFollowsTheTypedText) {
  dish->Items()->Add("Bean");
  dish->Items()->Add("Beet");
  dish->Items()->Add("Corn");
  dish->SetComboStyle(csDropDownList);
  dish->SetDropDownWidth(200);
  dish->SetFocus();
  guitest::Flush();
  Key(dish, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(dish->IsDroppedDown());
  EXPECT_EQ(dish->PopupWindow()->Width(), 200);
  EXPECT_EQ(dish->ListBox()->ItemIndex(), -1) << "an empty text selects no entry";
  Key(dish, Qt::Key_C, Qt::NoModifier, "c");
  EXPECT_EQ(dish->ListBox()->ItemIndex(), 2);
  Key(dish, Qt::Key_Backspace);
  Key(dish, Qt::Key_B, Qt::NoModifier, "b");
  Key(dish, Qt::Key_E, Qt::NoModifier, "e");
  Key(dish, Qt::Key_E, Qt::NoModifier, "e");
  EXPECT_EQ(dish->ListBox()->ItemIndex(), 1);
  Key(dish, Qt::Key_Return);
  EXPECT_EQ(dish->Text(), "Beet");
  Leave();
  EXPECT_EQ(table->FieldByName("Dish")->AsString(), "Beet");

  // AutoDropDown: a typed letter opens the list and starts the text afresh;
  // Tab leaves the combo and takes the entry.
  dish->SetComboStyle(csDropDown);
  dish->SetAutoDropDown(true);
  dish->SetFocus();
  guitest::Flush();
  Key(dish, Qt::Key_C, Qt::NoModifier, "c");
  ASSERT_TRUE(dish->IsDroppedDown());
  EXPECT_EQ(dish->Text(), "c");
  EXPECT_EQ(dish->ListBox()->ItemIndex(), 2);
  Key(dish, Qt::Key_Tab);
  EXPECT_FALSE(dish->IsDroppedDown());
  EXPECT_NE(Screen()->ActiveControl(), dish);
  EXPECT_EQ(dish->Text(), "Corn");
  EXPECT_EQ(table->FieldByName("Dish")->AsString(), "Corn");
}

TEST_F(ComboBoxTest, TheListOpensAboveTheComboAtTheBottomOfTheScreen) {
  const TRect area = Screen()->WorkAreaRect();
  form->SetBounds(0, 0, 320, area.Bottom);
  attend->SetTop(form->ClientHeight() - attend->Height());
  attend->SetFocus();
  guitest::Flush();
  Key(attend, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(attend->IsDroppedDown());
  TPopupWindow* popup = attend->PopupWindow();
  const TPoint corner = form->ClientToScreen(Point(attend->Left(), attend->Top()));
  EXPECT_EQ(popup->Top() + popup->Height(), corner.Y);
  EXPECT_EQ(popup->Height(), 3 * attend->ListBox()->ItemHeight() + 4);
}

}  // namespace
