// The combo box on a guest table, driven by keys: stored values shown as
// their display texts, items chosen with the arrows and by their first
// letters, matching while typing, and the chosen value written to the field.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdatsrc.h"
#include "controls/base/vcdbcomb.h"
#include "platform/gui/forms.h"
#include "platform/gui/images.h"
#include "platform/gui/messages.h"
#include "tests/controls/base/library_tables.h"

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

}  // namespace
