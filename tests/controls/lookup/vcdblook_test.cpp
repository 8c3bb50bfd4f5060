// The lookup combo over a 5,000-payer table, driven through its keys and
// clicks: the looked-up text of a stored value, the delayed search while the
// list is open, picking and writing back, texts the table does not hold, and
// where the drop-down goes.
#include "controls/grid/vcdblook.h"

#include <QScrollBar>

#include "controls/base/vcintl.h"

#include "gui/dialogs.h"
#include "tests/controls/lookup/lookup_fixture.h"

namespace lookuptest {
namespace {

TEST_F(LookupTest, ShowsTheLookedUpTextOfTheStoredValue) {
  struct Case {
    const char* name;
    bool lookup_table, open;
    const char* data_field;
    const char* lookup_field;
    const char* selected;
    const char* stored;
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {"value field shown", true, true, "PAYS", "WHO", "", "Smith", "Smith", true},
      {"other display field", true, true, "PAYERID", "ID", "WHO\t20\tPayer", "4000", "Smythe", true},
      {"value no record holds", true, true, "PAYERID", "ID", "WHO\t20\tPayer", "999999", "", false},
      {"closed lookup table", true, false, "PAYERID", "ID", "WHO\t20\tPayer", "2500", "2500", true},
      {"no lookup table", false, false, "PAYS", "", "", "Anyone", "Anyone", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcVDBTable* budget = Budget();
    TvcVDBTable* payers = c.lookup_table ? Payers(c.open ? 5000 : 10) : nullptr;
    if (payers && !c.open) payers->Close();
    budget->Edit();
    budget->FieldByName(c.data_field)->SetAsString(c.stored);
    budget->Post();
    ShowCombo(budget, payers, c.data_field, c.lookup_field, c.selected);
    EXPECT_EQ(combo->Text(), c.text);
    EXPECT_EQ(combo->Found(), c.found);
    form.reset();
    tables.clear();
  }
}

// A list whose lookup source was taken away says so when given a table,
// and takes one again once a source is set.
TEST_F(LookupTest, AListWithoutALookupSourceSaysSoWhenGivenATable) {
  TvcVDBTable* payers = Payers(3);
  TvcDBLookupList list(nullptr);
  list.SetLookupField("WHO");
  list.SetLookupSource(nullptr);
  TScriptedDialogs script;
  script.Answer(mrOk);
  list.SetLookupTable(payers);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "Lookup Source is not created");
  EXPECT_EQ(list.LookupTable(), nullptr);
  {
    TDataSource source(nullptr);
    list.SetLookupSource(&source);
    list.SetLookupTable(payers);
    EXPECT_EQ(source.DataSet(), payers);
    EXPECT_EQ(list.LookupTable(), payers);
  }
  // The source went away with its owner: none is left behind.
  EXPECT_EQ(list.LookupSource(), nullptr);
  EXPECT_EQ(list.LookupTable(), nullptr);
}

TEST_F(LookupTest, TheEditedTableCannotBeItsOwnLookupTable) {
  TvcVDBTable* budget = Budget();
  ShowCombo(budget, nullptr, "PAYS", "");
  try {
    combo->SetLookupTable(budget);
    FAIL() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Unable to use duplicate DataSource and LookupSource");
  }
  // Nor can a data source on the lookup table be bound afterwards.
  TvcVDBTable* payers = Payers(10);
  combo->SetLookupTable(payers);
  TDataSource other_source(form.get());
  other_source.SetDataSet(payers);
  EXPECT_THROW(combo->SetDataSource(&other_source), EInvalidOperation);
  EXPECT_EQ(combo->DataSource(), source);
}

TEST_F(LookupTest, TheSearchRunsOnce333msAfterTheFirstKeyOfABurst) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  ShowCombo(budget, payers, "PAYS", "WHO");
  ASSERT_EQ(combo->Text(), "Adams");
  Type(combo, "{Alt+Down}");
  ASSERT_TRUE(combo->ListVisible());
  Type(combo, "{Bs}S");
  Advance(100);
  Type(combo, "m");
  EXPECT_EQ(combo->Text(), "Sm");
  // The second key left the delay running from the first.
  EXPECT_EQ(combo->SearchTimer()->DueAt(), 333);
  Advance(232);
  EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Adams");
  Advance(1);
  EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Smith");
  EXPECT_FALSE(combo->SearchTimer()->Running());

  Type(combo, "{Enter}");
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), "Smith");
  EXPECT_EQ(combo->Text(), "Smith");
}

TEST_F(LookupTest, SearchesByTheDisplayFieldsIndexOrRecordByRecordAndWritesTheKeyBack) {
  struct Case {
    const char* name;
    const char* data_field;
    const char* lookup_field;
    const char* selected;
    const char* typed;
    const char* found_who;
    const char* stored;
  };
  const Case cases[] = {
      // The lookup field itself, through its case-insensitive index.
      {"lookup field", "PAYS", "WHO", "", "sMy", "Smythe", "Smythe"},
      // The key is the ID; the list shows and searches the names by their index.
      {"another index", "PAYERID", "ID", "WHO\t20\tPayer", "bak", "Baker", "1200"},
      // No index on the city: record by record.
      {"no index", "PAYERID", "ID", "CITY\t20\tCity", "city 3999", "Payer 03999", "3999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcVDBTable* budget = Budget();
    TvcVDBTable* payers = Payers();
    std::vector<bool> modified;
    ShowCombo(budget, payers, c.data_field, c.lookup_field, c.selected);
    combo->OnCloseUp = [&](TObject*, TDataSet* lookup, TDataSet* fill, bool m) {
      EXPECT_EQ(lookup, payers);
      EXPECT_EQ(fill, budget);
      modified.push_back(m);
    };
    Type(combo, "{Alt+Down}");
    ASSERT_TRUE(combo->ListVisible());
    Type(combo, "{Bs}");
    Type(combo, c.typed);
    Advance(333);
    EXPECT_EQ(payers->FieldByName("WHO")->AsString(), c.found_who);
    Type(combo, "{Enter}");
    EXPECT_EQ(budget->FieldByName(c.data_field)->AsString(), c.stored);
    EXPECT_EQ(modified, std::vector<bool>{true});
    budget->Post();
    EXPECT_EQ(budget->FieldByName(c.data_field)->AsString(), c.stored);
    form.reset();
    tables.clear();
  }
}

// An index that tells case apart orders "Zed" before "smith": a search that
// ignores case cannot walk it, so the table keeps its order and is searched
// record by record; a search by case may use it.
TEST_F(LookupTest, AnIndexIsUsedOnlyWhenItComparesCaseAsTheSearchDoes) {
  const struct {
    const char* typed;
    bool case_sensitive;
    const char* found;
    const char* index;  // the lookup table's index after the search
  } cases[] = {
      {"smi", false, "Smith", ""},
      {"Smi", true, "Smith", "ByWhoCase"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TvcVDBTable* budget = Budget();
    TvcVDBTable* names = NewTable("NAMES");
    names->FieldDefs().Add("ID", ftAutoInc);
    names->FieldDefs().Add("WHO", ftString, 30);
    names->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    names->IndexDefs().Add("ByWhoCase", "WHO", {});
    names->CreateTable();
    names->Open();
    for (const char* who : {"Adams", "Zed", "Smith", "Baker"}) {
      names->Append();
      names->FieldByName("WHO")->SetAsString(who);
      names->Post();
    }
    names->First();
    ShowCombo(budget, names, "PAYS", "WHO");
    TvcSeqSearchOptions options{ssoEnabled};
    if (c.case_sensitive) options.Include(ssoCaseSensitive);
    combo->SetSeqSearchOptions(options);
    Type(combo, "{Alt+Down}");
    ASSERT_TRUE(combo->ListVisible());
    Type(combo, "{Bs}");
    Type(combo, c.typed);
    Advance(333);
    EXPECT_EQ(names->FieldByName("WHO")->AsString(), c.found);
    EXPECT_EQ(names->IndexName(), c.index);
    Type(combo, "{Esc}");
    form.reset();
    tables.clear();
  }
}

TEST_F(LookupTest, ARecordByRecordSearchHonoursCaseByTheMatcherOrByLocate) {
  // The city has no index: the combo scans the table with the library's
  // record matcher, or with the table's Locate when the international
  // setting asks for it; both find the same records.
  struct Case {
    const char* typed;
    bool case_sensitive;
    const char* found_who;
  };
  const Case cases[] = {
      {"city 3999", false, "Payer 03999"},
      {"city 3999", true, "Adams"},  // nothing found: the table stays
      {"City 3999", true, "Payer 03999"},
      {"CITY 12", false, "Baker"},  // the first in the list's (name) order: City 1200
  };
  for (bool locate : {false, true}) {
    vcIntl()->SetUseLocateMethodForSearch(locate);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.typed << (c.case_sensitive ? " case-sensitive" : "")
                                      << (locate ? " by Locate" : " by the matcher"));
      TvcVDBTable* budget = Budget();
      TvcVDBTable* payers = Payers();
      ShowCombo(budget, payers, "PAYERID", "ID", "CITY\t20\tCity");
      TvcSeqSearchOptions options{ssoEnabled};
      if (c.case_sensitive) options.Include(ssoCaseSensitive);
      combo->SetSeqSearchOptions(options);
      Type(combo, "{Alt+Down}{Bs}");
      Type(combo, c.typed);
      Advance(333);
      EXPECT_EQ(payers->FieldByName("WHO")->AsString(), c.found_who);
      Type(combo, "{Esc}");
      form.reset();
      tables.clear();
    }
  }
  vcIntl()->SetUseLocateMethodForSearch(false);
}

TEST_F(LookupTest, ATypedNameTheTableDoesNotHoldIsOfferedToTheForm) {
  struct Case {
    const char* name;
    bool list_open;
    bool accept;
    const char* stored;
    const char* text;
  };
  const Case cases[] = {
      {"closed, accepted", false, true, "Zed", "Zed"},
      {"closed, refused", false, false, "Adams", "Adams"},
      {"open, accepted", true, true, "Zed", "Zed"},
      {"open, refused", true, false, "Adams", "Adams"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcVDBTable* budget = Budget();
    TvcVDBTable* payers = Payers();
    ShowCombo(budget, payers, "PAYS", "WHO");
    std::vector<std::string> offered;
    int closeups = 0;
    combo->OnNotInList = [&](TObject*, TDataSet* lookup, const std::string& text, bool& accept) {
      EXPECT_EQ(lookup, payers);
      offered.push_back(text);
      accept = c.accept;
    };
    combo->OnCloseUp = [&](TObject*, TDataSet*, TDataSet*, bool) { ++closeups; };
    if (c.list_open) {
      Type(combo, "{Alt+Down}{Bs}Zed{Enter}");
      EXPECT_EQ(closeups, c.accept ? 1 : 0);  // a refused entry closes without OnCloseUp
    } else {
      Type(combo, "{Bs}Zed");
      ASSERT_EQ(budget->State(), dsEdit);
      budget->Post();
    }
    EXPECT_EQ(offered, std::vector<std::string>{"Zed"});
    EXPECT_FALSE(combo->ListVisible());
    EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), c.stored);
    EXPECT_EQ(combo->Text(), c.text);
    form.reset();
    tables.clear();
  }
}

TEST_F(LookupTest, CloseUpReportsWhetherTheFieldChanged) {
  struct Case {
    const char* name;
    const char* keys;
    bool refuse_write;
    bool modified;
    const char* stored;
    const char* text;
  };
  const Case cases[] = {
      {"same row again", "{Alt+Down}{Enter}", false, false, "Adams", "Adams"},
      {"next row", "{Alt+Down}{Down}{Enter}", false, true, "Baker", "Baker"},
      // The dataset refuses the value: the entry's text comes back and no change is reported.
      {"write refused", "{Alt+Down}{Down}{Enter}", true, false, "Adams", "Adams"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcVDBTable* budget = Budget();
    TvcVDBTable* payers = Payers();
    if (c.refuse_write)
      budget->FieldByName("PAYS")->OnValidate = [](TField*) { throw Exception("Payer is locked"); };
    ShowCombo(budget, payers, "PAYS", "WHO");
    std::vector<bool> reported;
    combo->OnCloseUp = [&](TObject*, TDataSet*, TDataSet*, bool m) { reported.push_back(m); };
    Type(combo, c.keys);
    EXPECT_EQ(reported, std::vector<bool>{c.modified});
    EXPECT_EQ(combo->Modified(), c.modified);
    EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), c.stored);
    EXPECT_EQ(combo->Text(), c.text);
    form.reset();
    tables.clear();
  }
}

TEST_F(LookupTest, EscapeGivesBackWhatWasShownOnEntry) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  ShowCombo(budget, payers, "PAYERID", "ID", "WHO\t20\tPayer");
  Type(combo, "{Alt+Down}{Down}{Down}");
  EXPECT_EQ(combo->LookupValue(), "2");  // Adams, Baker, Payer 00002
  Type(combo, "{Esc}");
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(combo->Text(), "Adams");
  EXPECT_EQ(combo->LookupValue(), "1");
  EXPECT_EQ(budget->FieldByName("PAYERID")->AsInteger(), 1);
}

TEST_F(LookupTest, TheMouseOpensPicksAndClosesTheList) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  ShowCombo(budget, payers, "PAYS", "WHO");
  TControl* b = combo->Button();
  auto click_button = [&] {
    guitest::Click(b->Parent()->Widget(), QPoint(b->Width() / 2, b->Height() / 2));
    guitest::Flush();
  };
  click_button();
  ASSERT_TRUE(combo->ListVisible());
  // The list opens on Adams, the first in name order; the third row is Payer 00002.
  TvcPopupGrid* list = combo->List();
  TRect cell = list->CellRect(0, 2);
  guitest::Click(list->Widget(), QPoint(cell.Left + 5, cell.Top + 3));
  guitest::Flush();
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), "Payer 00002");
  EXPECT_EQ(combo->Text(), "Payer 00002");

  // A press elsewhere closes the list taking the highlighted row.
  click_button();
  ASSERT_TRUE(combo->ListVisible());
  Type(combo, "{Down}");
  guitest::Click(form->Widget(), QPoint(300, 150));
  guitest::Flush();
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), "Payer 00003");
  // And the button closes it too.
  click_button();
  ASSERT_TRUE(combo->ListVisible());
  click_button();
  EXPECT_FALSE(combo->ListVisible());
}

TEST_F(LookupTest, TheListsScrollBarMovesItsRowsWithoutPickingOrClosing) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  TvcPopupGrid* list = DropPayerList(budget, payers);
  ASSERT_TRUE(combo->ListVisible());
  ASSERT_EQ(list->ChosenRow(), 0);  // Adams, on the top row
  auto* bar = list->Widget()->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  // The arrows at the bar's ends.
  const QPoint down(bar->width() / 2, bar->height() - 3), up(bar->width() / 2, 3);
  // The name on the list's top row, read from the row buffers.
  auto top_row = [&] {
    const int active = list->DataLink()->ActiveRecord();
    list->DataLink()->SetActiveRecord(0);
    std::string who = payers->FieldByName("WHO")->AsString();
    list->DataLink()->SetActiveRecord(active);
    return who;
  };
  for (int i = 0; i < 3; ++i) guitest::Click(bar, down);
  guitest::Flush();
  EXPECT_TRUE(combo->ListVisible());
  EXPECT_TRUE(combo->Focused());
  EXPECT_EQ(top_row(), "Payer 00003");  // Adams, Baker, Payer 00002 scrolled away
  EXPECT_EQ(list->ChosenRow(), -1);
  EXPECT_EQ(combo->Text(), "Adams");
  guitest::Click(bar, up);
  guitest::Flush();
  EXPECT_EQ(top_row(), "Payer 00002");
  // Enter keeps the value the list opened on; a click picks a row.
  TRect cell = list->CellRect(0, 1);
  guitest::Click(list->Widget(), QPoint(cell.Left + 5, cell.Top + 3));
  guitest::Flush();
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), "Payer 00003");
  Type(combo, "{Alt+Down}");
  for (int i = 0; i < 5; ++i) guitest::Click(bar, down);
  guitest::Flush();
  Type(combo, "{Enter}");
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), "Payer 00003");
  EXPECT_EQ(combo->Text(), "Payer 00003");
  // A key after scrolling moves on from the highlighted row, on the screen or not.
  for (int clicks : {1, 6}) {
    SCOPED_TRACE(clicks);
    Type(combo, "{Alt+Down}{Bs}Bak");
    Advance(333);
    ASSERT_EQ(payers->FieldByName("WHO")->AsString(), "Baker");
    for (int i = 0; i < clicks; ++i) guitest::Click(bar, down);
    guitest::Flush();
    Type(combo, "{Down}{Enter}");
    EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), "Payer 00002");
    budget->Post();
    budget->Edit();
    budget->FieldByName("PAYS")->SetAsString("Payer 00003");
    budget->Post();
  }
}

TEST_F(LookupTest, APressOnTheComboOrItsButtonDraggedIntoTheListPicksTheRowLetGoOn) {
  // Rows from the top: Adams, Baker, Payer 00002, Payer 00003 ...
  struct Case {
    const char* name;
    bool from_button;
    TvcDBLookupComboStyle style;
    const char* data_field;
    const char* lookup_field;
    const char* selected;
    const char* stored;
  };
  const Case cases[] = {
      {"from the text of a drop-down list", false, csDropDownList, "PAYERID", "ID", "WHO\t20\tPayer", "3"},
      {"from the button", true, csDropDown, "PAYS", "WHO", "", "Payer 00003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcVDBTable* budget = Budget();
    TvcVDBTable* payers = Payers();
    ShowCombo(budget, payers, c.data_field, c.lookup_field, c.selected);
    combo->SetStyle(c.style);
    combo->SetOptions({loTitles});
    TControl* b = combo->Button();
    QWidget* from = c.from_button ? b->Parent()->Widget() : combo->Widget();
    const QPoint press = c.from_button ? QPoint(b->Left() + b->Width() / 2, b->Height() / 2) : QPoint(20, 10);
    guitest::Mouse(from, QEvent::MouseButtonPress, press);
    guitest::Flush();
    ASSERT_TRUE(combo->ListVisible());
    TvcPopupGrid* list = combo->List();
    // A point on a list row (the titles' row is -1), in the pressed widget's coordinates.
    auto on_row = [&](int row) {
      TRect cell = list->CellRect(0, row + 1);
      return from->mapFromGlobal(list->Widget()->mapToGlobal(QPoint(cell.Left + 5, cell.Top + 3)));
    };
    guitest::Mouse(from, QEvent::MouseMove, press + QPoint(0, 2), Qt::NoButton);
    EXPECT_EQ(list->ChosenRow(), 0);  // still on the combo: nothing moves
    guitest::Mouse(from, QEvent::MouseMove, on_row(-1), Qt::NoButton);  // across the titles
    guitest::Flush();
    EXPECT_EQ(list->ChosenRow(), 0);
    guitest::Mouse(from, QEvent::MouseMove, on_row(2), Qt::NoButton);
    guitest::Flush();
    EXPECT_EQ(list->ChosenRow(), 2);
    guitest::Mouse(from, QEvent::MouseMove, on_row(3), Qt::NoButton);
    guitest::Mouse(from, QEvent::MouseButtonRelease, on_row(3), Qt::LeftButton, Qt::NoButton);
    guitest::Flush();
    EXPECT_FALSE(combo->ListVisible());
    EXPECT_EQ(budget->FieldByName(c.data_field)->AsString(), c.stored);
    EXPECT_EQ(combo->Text(), "Payer 00003");
    form.reset();
    tables.clear();
  }
}

TEST_F(LookupTest, AClickedRowShowsItsNameWhenTheKeyIsStored) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  ShowCombo(budget, payers, "PAYERID", "ID", "WHO\t20\tPayer");
  std::vector<bool> modified;
  combo->OnCloseUp = [&](TObject*, TDataSet*, TDataSet*, bool m) { modified.push_back(m); };
  Type(combo, "{Alt+Down}");
  ASSERT_TRUE(combo->ListVisible());
  TRect cell = combo->List()->CellRect(0, 1);
  guitest::Click(combo->List()->Widget(), QPoint(cell.Left + 5, cell.Top + 3));
  guitest::Flush();
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(budget->FieldByName("PAYERID")->AsInteger(), 1200);
  EXPECT_EQ(combo->Text(), "Baker");
  EXPECT_EQ(modified, std::vector<bool>{true});
  // Escape now gives back the name shown on entry.
  Type(combo, "{Esc}");
  EXPECT_EQ(combo->Text(), "Baker");
  budget->Post();
  EXPECT_EQ(combo->Text(), "Baker");
}

TEST_F(LookupTest, OnAValueNoRecordHoldsTheFirstKeyTakesTheFirstRow) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  budget->Edit();
  budget->FieldByName("PAYERID")->SetAsInteger(999999);
  budget->Post();
  ShowCombo(budget, payers, "PAYERID", "ID", "WHO\t20\tPayer");
  ASSERT_EQ(combo->Text(), "");
  Type(combo, "{Alt+Down}");
  guitest::Flush();
  EXPECT_EQ(combo->List()->ChosenRow(), -1);  // nothing highlighted
  // Every key reaches the list's OnKeyDown as the grid's; the one that
  // found nothing and only lands on the first row is told once more.
  std::vector<Word> keys;
  combo->List()->OnKeyDown = [&](TObject*, Word& Key, TShiftState) { keys.push_back(Key); };
  Type(combo, "{Down}");
  EXPECT_EQ(keys, (std::vector<Word>{VK_DOWN, VK_DOWN}));
  EXPECT_EQ(combo->List()->ChosenRow(), 0);
  EXPECT_EQ(combo->LookupValue(), "1");
  Type(combo, "{Down}{Enter}");
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(budget->FieldByName("PAYERID")->AsInteger(), 1200);
  EXPECT_EQ(combo->Text(), "Baker");
}

TEST_F(LookupTest, TheListIsAsTallAsItsRowsAndShrinksToAShortTable) {
  for (int count : {3, 5000}) {
    SCOPED_TRACE(count);
    TvcVDBTable* budget = Budget();
    TvcVDBTable* payers = Payers(count);
    ShowCombo(budget, payers, "PAYS", "WHO");
    combo->SetOptions({loTitles, loRowLines});
    combo->SetDropDownCount(8);
    Type(combo, "{Alt+Down}");
    ASSERT_TRUE(combo->ListVisible());
    int rows = count < 8 ? count : 8;
    TvcPopupGrid* list = combo->List();
    EXPECT_EQ(list->Window()->Height(), vcDropDownHeight(list->DefaultRowHeight(), rows, true, true));
    EXPECT_EQ(list->ShowVertScrollBar(), count >= 8);
    // Below the combo, from its left edge.
    TPoint origin = combo->ClientToScreen({0, 0});
    EXPECT_EQ(list->Window()->Left(), origin.X);
    EXPECT_EQ(list->Window()->Top(), origin.Y + combo->Height() - 1);
    Type(combo, "{Esc}");
    form.reset();
    tables.clear();
  }
}

TEST_F(LookupTest, TheListShowsAllTheRowsAskedForWithEveryLook) {
  // The list's height leaves room for the title row and the lines; a frame
  // drawn twice would hide the last row.
  const TvcDBLookupListOptions looks[] = {{}, {loRowLines}, {loTitles}, {loTitles, loRowLines}};
  for (const TvcDBLookupListOptions& look : looks) {
    SCOPED_TRACE(testing::Message() << "titles " << look.Contains(loTitles) << " lines " << look.Contains(loRowLines));
    ShowCombo(Budget(), Payers(50), "PAYS", "WHO");
    combo->SetOptions(look);
    combo->SetDropDownCount(8);
    Type(combo, "{Alt+Down}");
    ASSERT_TRUE(combo->ListVisible());
    EXPECT_EQ(combo->List()->VisibleRowCount(), 8);
    Type(combo, "{Esc}");
    form.reset();
    tables.clear();
  }
}

TEST(LookupPlacement, TheListStaysOnTheScreen) {
  struct Case {
    const char* name;
    TPoint origin;
    Integer wanted;
    TAlignment align;
    TRect expected;
  };
  // A 1024 x 768 screen, a 200 x 24 combo and a list 150 pixels high.
  const Case cases[] = {
      {"below", {100, 100}, 300, taLeftJustify, Bounds(100, 123, 300, 150)},
      {"above near the bottom", {100, 700}, 300, taLeftJustify, Bounds(100, 551, 300, 150)},
      {"narrowed at the right edge", {900, 100}, 300, taLeftJustify, Bounds(900, 123, 196, 150)},
      {"never below the combo less 4", {1000, 100}, 300, taLeftJustify, Bounds(1000, 123, 196, 150)},
      {"right-aligned", {500, 100}, 300, taRightJustify, Bounds(401, 123, 300, 150)},
      {"right-aligned at the left edge", {10, 100}, 300, taRightJustify, Bounds(3, 123, 208, 150)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcDropDownPlace p;
    p.ScreenWidth = 1024;
    p.ScreenHeight = 768;
    p.Origin = c.origin;
    p.ComboWidth = 200;
    p.ComboHeight = 24;
    p.ListHeight = 150;
    p.WantedWidth = c.wanted;
    p.Alignment = c.align;
    TRect r = vcDropDownBounds(p);
    EXPECT_EQ(r.Left, c.expected.Left);
    EXPECT_EQ(r.Top, c.expected.Top);
    EXPECT_EQ(r.Width(), c.expected.Width());
    EXPECT_EQ(r.Height(), c.expected.Height());
  }
  // A list taller than the room above goes back below.
  TvcDropDownPlace tall;
  tall.ScreenWidth = 1024;
  tall.ScreenHeight = 400;
  tall.Origin = {0, 200};
  tall.ComboWidth = 200;
  tall.ComboHeight = 24;
  tall.ListHeight = 300;
  tall.WantedWidth = 200;
  EXPECT_EQ(vcDropDownBounds(tall).Top, 223);
}

// The pixels of a cell painted with the combo's look, as rows of colours.
std::vector<Integer> CellCopy(TvcDBCustomLookupCombo* c, int width = 160, int height = 20) {
  TBitmap cell(width, height);
  c->PaintCopy(cell.Canvas(), TRect{0, 0, width, height});
  EXPECT_FALSE(c->ControlState().Contains(csPaintCopy));  // only while painting
  std::vector<Integer> px;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) px.push_back(ColorToRGB(cell.Canvas()->Pixel(x, y)));
  return px;
}

// Dark pixels left of the button's face (the text's ink).
int TextInk(const std::vector<Integer>& px, int width = 160, int text_width = 140) {
  int ink = 0;
  for (size_t i = 0; i < px.size(); ++i)
    if (static_cast<int>(i % width) < text_width && (px[i] & 0xFF) < 96 && ((px[i] >> 8) & 0xFF) < 96 &&
        ((px[i] >> 16) & 0xFF) < 96)
      ++ink;
  return ink;
}

TEST_F(LookupTest, ACellCopyShowsTheLookedUpTextOfTheStoredValueNotTheTypedText) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  budget->Edit();
  budget->FieldByName("PAYERID")->SetAsInteger(4000);
  budget->Post();
  ShowCombo(budget, payers, "PAYERID", "ID", "WHO\t20\tPayer");
  ASSERT_EQ(combo->Text(), "Smythe");
  const std::vector<Integer> smythe = CellCopy(combo);
  EXPECT_GT(TextInk(smythe), 20);
  // Typing changes the edit's text, not the stored value the cell shows.
  // The open list keeps its record while a cell is painted.
  Type(combo, "{Alt+Down}{End}{Bs}{Bs}{Bs}{Bs}{Bs}{Bs}Baker");
  Advance(333);
  ASSERT_TRUE(combo->ListVisible());
  EXPECT_EQ(combo->Text(), "Baker");
  EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Baker");
  EXPECT_EQ(CellCopy(combo), smythe);
  EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Baker");
  Type(combo, "{Esc}");
  // Another stored value paints another name; a value no payer holds paints none.
  budget->Edit();
  budget->FieldByName("PAYERID")->SetAsInteger(1200);
  budget->Post();
  EXPECT_NE(CellCopy(combo), smythe);
  EXPECT_GT(TextInk(CellCopy(combo)), 20);
  budget->Edit();
  budget->FieldByName("PAYERID")->SetAsInteger(999999);
  budget->Post();
  EXPECT_EQ(TextInk(CellCopy(combo)), 0);
}

TEST_F(LookupTest, ADropDownListPaintsItsLookedUpTextHighlightedWhileFocused) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  budget->Edit();
  budget->FieldByName("PAYERID")->SetAsInteger(4000);
  budget->Post();
  ShowCombo(budget, payers, "PAYERID", "ID", "WHO\t20\tPayer");
  combo->SetStyle(csDropDownList);
  auto highlighted = [&] {
    combo->Invalidate();
    guitest::Flush();
    QImage img = guitest::Grab(*combo);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < combo->Button()->Parent()->Left(); ++x)
        if (guitest::PixelAt(img, x, y) == ColorToRGB(clHighlight)) ++n;
    return n;
  };
  ASSERT_TRUE(combo->Focused());
  EXPECT_GT(highlighted(), 100);
  other->SetFocus();
  guitest::Flush();
  EXPECT_EQ(highlighted(), 0);
  // An editable combo leaves its text to the edit window.
  combo->SetStyle(csDropDown);
  combo->SetFocus();
  guitest::Flush();
  combo->SelectAll();
  EXPECT_EQ(combo->Text(), "Smythe");
}

TEST_F(LookupTest, AFrameworkLookupFieldIsPickedThroughItsKeyField) {
  // "PAYER" shows the payer's name for the budget's PAYERID; the combo on it
  // searches and shows names and writes the picked payer's ID to PAYERID.
  TvcVDBTable* payers = Payers();
  TvcVDBTable* budget = BudgetWithPayerLookup(payers);
  ASSERT_EQ(budget->FieldByName("PAYER")->AsString(), "Adams");

  // The lookup field's key names the lookup table's field.
  ShowCombo(budget, payers, "PAYS", "WHO");
  combo->SetDataField("PAYER");
  EXPECT_EQ(combo->LookupField(), "ID");
  EXPECT_EQ(combo->Text(), "Adams");
  // Moving down a row from Adams and taking it writes that payer's ID.
  Type(combo, "{Alt+Down}");
  ASSERT_TRUE(combo->ListVisible());
  Type(combo, "{Down}");
  Type(combo, "{Enter}");
  EXPECT_FALSE(combo->ListVisible());
  const int picked = payers->FieldByName("ID")->AsInteger();
  EXPECT_NE(picked, 1);
  EXPECT_EQ(budget->FieldByName("PAYERID")->AsInteger(), picked);
  budget->Post();
  EXPECT_EQ(budget->FieldByName("PAYER")->AsString(), payers->FieldByName("WHO")->AsString());
  EXPECT_EQ(combo->Text(), budget->FieldByName("PAYER")->AsString());
}

TEST_F(LookupTest, ALookupFieldStoresTheKeyOfTheRecordTypedIntoTheOpenList) {
  // Typed with the list open, taken with Enter after the search or before it
  // fell due: the found payer's ID goes to PAYERID, whatever rows the list
  // showed before the search.
  struct Case {
    const char* name;
    const char* keys;
    Cardinal wait;
    int id;
    const char* who;
  };
  const Case cases[] = {
      {"after the delay", "{Alt+Down}{Bs}Smi", 333, 2500, "Smith"},
      {"before the delay", "{Alt+Down}{Bs}Smy", 100, 4000, "Smythe"},
      {"after moving down first", "{Alt+Down}{Down}{Down}{Bs}Bak", 333, 1200, "Baker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcVDBTable* payers = Payers();
    TvcVDBTable* budget = BudgetWithPayerLookup(payers);
    ShowCombo(budget, payers, "PAYER", "ID");
    ASSERT_EQ(combo->Text(), "Adams");
    Type(combo, c.keys);
    ASSERT_TRUE(combo->ListVisible());
    Advance(c.wait);
    Type(combo, "{Enter}");
    EXPECT_FALSE(combo->ListVisible());
    EXPECT_EQ(budget->FieldByName("PAYERID")->AsInteger(), c.id);
    budget->Post();
    EXPECT_EQ(budget->FieldByName("PAYER")->AsString(), c.who);
    EXPECT_EQ(combo->Text(), c.who);
    form.reset();
    tables.clear();
  }
}

TEST_F(LookupTest, ADropDownListTakesNoTypingButOpensWithAltDown) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  ShowCombo(budget, payers, "PAYS", "WHO");
  combo->SetStyle(csDropDownList);
  Type(combo, "x{Bs}{Del}");
  EXPECT_EQ(combo->Text(), "Adams");
  EXPECT_EQ(budget->State(), dsBrowse);
  Type(combo, "{Alt+Down}");
  EXPECT_TRUE(combo->ListVisible());
  Type(combo, "{Esc}");
  // With AllowClearKey, Delete on the selected text clears the value.
  combo->SetAllowClearKey(true);
  combo->SelectAll();
  Type(combo, "{Del}");
  EXPECT_EQ(combo->Text(), "");
  budget->Post();
  EXPECT_TRUE(budget->FieldByName("PAYS")->IsNull() || budget->FieldByName("PAYS")->AsString().empty());
}

TEST_F(LookupTest, TheListResolvesItsFieldsFromLookupFieldAndSelected) {
  TvcVDBTable* payers = Payers(10);
  TvcDBLookupList list(nullptr);
  list.SetLookupTable(payers);
  list.SetLookupField("ID;WHO;CITY");
  EXPECT_EQ(list.LookupFieldCount(), 3);
  EXPECT_EQ(list.DisplayField(), list.ValueField());
  list.Selected()->Add("CITY\t10\tCity");
  list.InitFields(true);
  EXPECT_EQ(list.DisplayField()->FieldName(), "CITY");
  EXPECT_EQ(list.ValueField()->FieldName(), "ID");
  EXPECT_EQ(list.ThirdField()->FieldName(), "CITY");
  try {
    list.SetLookupField("NOPE");
    FAIL() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Error: Field 'NOPE' not found");
  }
}

}  // namespace
}  // namespace lookuptest

namespace lookuptest {
namespace {

TEST_F(LookupTest, MatchTextCompletesTheTypedStartAndBackspaceDoesNotCompleteAgain) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  ShowCombo(budget, payers, "PAYS", "WHO");
  combo->SetShowMatchText(true);
  Type(combo, "{Bs}smi");
  EXPECT_EQ(combo->Text(), "Smith");
  EXPECT_EQ(combo->SelStart(), 3);
  EXPECT_EQ(combo->SelLength(), 2);
  Type(combo, "{Bs}");
  EXPECT_EQ(combo->Text(), "Smi");
  Type(combo, "t");
  EXPECT_EQ(combo->Text(), "Smith");
  EXPECT_EQ(combo->SelStart(), 4);
  EXPECT_EQ(combo->SelLength(), 1);
  Type(combo, "{Tab}");
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), "Smith");
}

TEST_F(LookupTest, InAGridUpAndDownMoveTheGridUntilTheListIsOpen) {
  TvcVDBTable* budget = Budget();
  for (const char* item : {"Cake", "Music"}) {
    budget->Append();
    budget->FieldByName("ITEM")->SetAsString(item);
    budget->FieldByName("PAYS")->SetAsString("Baker");
    budget->Post();
  }
  budget->First();
  TvcVDBTable* payers = Payers();
  MakeForm(budget);
  form->SetBounds(40, 40, 420, 240);
  auto* grid = new TvcCustomDBGrid(form.get());
  grid->SetParent(form.get());
  grid->SetBounds(0, 0, 400, 200);
  grid->SetDataSource(source);
  combo = new TvcDBLookupCombo(form.get());
  combo->SetParent(grid);
  combo->SetBounds(40, 20, 150, 20);
  combo->SetDataSource(source);
  combo->SetDataField("PAYS");
  combo->SetLookupTable(payers);
  combo->SetLookupField("WHO");
  form->Show();
  guitest::Flush();
  combo->SetFocus();
  guitest::Flush();
  Type(combo, "{Down}");
  EXPECT_EQ(budget->FieldByName("ITEM")->AsString(), "Cake");
  EXPECT_TRUE(grid->Focused());
  combo->SetFocus();
  guitest::Flush();
  EXPECT_EQ(combo->Text(), "Baker");
  Type(combo, "{Alt+Down}{Down}");
  EXPECT_TRUE(combo->ListVisible());
  EXPECT_EQ(budget->FieldByName("ITEM")->AsString(), "Cake");
  EXPECT_EQ(combo->LookupValue(), "Payer 00002");
}

}  // namespace
}  // namespace lookuptest
