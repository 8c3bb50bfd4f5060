// The index combo over an engine table (titles, picking an order, following
// a change made elsewhere) and the incremental search's delay, restarted by
// every key, over the 5,000 payers.
#include "controls/grid/vckeycb.h"

#include "gui/dialogs.h"
#include "tests/platform/db/memdataset.h"
#include "tests/controls/lookup/lookup_fixture.h"

namespace lookuptest {
namespace {

class KeyComboTest : public LookupTest {
 protected:
  // "GUESTS": ID, LAST (label "Last~Name") with a case-sensitive and a
  // case-insensitive index, AGE with a descending one.
  TvcVDBTable* Guests() {
    TvcVDBTable* t = NewTable("GUESTS");
    t->FieldDefs().Add("ID", ftAutoInc);
    t->FieldDefs().Add("LAST", ftString, 20);
    t->FieldDefs().Add("AGE", ftInteger);
    t->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    t->IndexDefs().Add("ByLastCS", "LAST", {});
    t->IndexDefs().Add("ByLast", "LAST", {ixCaseInsensitive});
    t->IndexDefs().Add("ByAgeDesc", "AGE", {ixDescending});
    t->CreateTable();
    t->Open();
    const char* names[] = {"brown", "Adams", "Clark"};
    for (int i = 0; i < 3; ++i) {
      t->Append();
      t->FieldByName("LAST")->SetAsString(names[i]);
      t->FieldByName("AGE")->SetAsInteger(30 + i);
      t->Post();
    }
    t->FieldByName("LAST")->SetDisplayLabel("Last~Name");
    t->First();
    return t;
  }

  TvcKeyCombo* ShowKeyCombo(TDataSet* ds) {
    MakeForm(ds);
    form->SetBounds(40, 40, 300, 120);
    auto* c = new TvcKeyCombo(form.get());
    c->SetParent(form.get());
    c->SetBounds(10, 10, 200, 24);
    c->SetDataSource(source);
    form->Show();
    guitest::Flush();
    c->SetFocus();
    guitest::Flush();
    return c;
  }

  static std::vector<std::string> ItemsOf(TvcKeyCombo* c) {
    std::vector<std::string> out;
    for (int i = 0; i < c->Items()->Count(); ++i) out.push_back(c->Items()->Strings(i));
    return out;
  }
};

TEST_F(KeyComboTest, ListsTheOrdersAndSwitchesTheTablesIndex) {
  TvcVDBTable* guests = Guests();
  TvcKeyCombo* keys = ShowKeyCombo(guests);
  // Two indexes on LAST give one item; the descending one is marked.
  EXPECT_EQ(ItemsOf(keys), (std::vector<std::string>{"ID", "Last Name", "AGE - Desc"}));
  EXPECT_EQ(keys->Text(), "ID");
  int changes = 0;
  keys->OnChange = [&](TObject*) { ++changes; };

  Type(keys, "{Down}");
  EXPECT_EQ(keys->Text(), "Last Name");
  // The case-insensitive index is preferred.
  EXPECT_EQ(guests->IndexName(), "ByLast");
  guests->First();
  EXPECT_EQ(guests->FieldByName("LAST")->AsString(), "Adams");
  EXPECT_EQ(changes, 1);

  // A change of order made elsewhere shows in the combo.
  guests->SetIndexName("ByAgeDesc");
  guitest::Flush();
  EXPECT_EQ(keys->Text(), "AGE - Desc");
  guests->First();
  EXPECT_EQ(guests->FieldByName("AGE")->AsInteger(), 32);

  // By name, the primary index under PrimaryKeyName.
  keys->SetShowAllIndexes(true);
  EXPECT_EQ(ItemsOf(keys), (std::vector<std::string>{"PrimaryKey", "ByLastCS", "ByLast", "ByAgeDesc"}));
  EXPECT_EQ(keys->Text(), "ByAgeDesc");
  Type(keys, "{Home}");
  EXPECT_EQ(guests->IndexName(), "");
}

TEST_F(KeyComboTest, ADatasetWithoutOrdersIsRefusedWithAWarning) {
  dbtest::TMemDataSet plain({{"NAME", ftString, 20}});
  plain.Open();
  TScriptedDialogs dialogs;
  dialogs.Answer(mrOk);
  TvcKeyCombo* keys = ShowKeyCombo(nullptr);
  TDataSource plain_source(nullptr);
  plain_source.SetDataSet(&plain);
  keys->SetDataSource(&plain_source);
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  EXPECT_EQ(dialogs.Messages()[0].text, "DataSource must point to a dataset containing index information.");
  EXPECT_EQ(dialogs.Messages()[0].type, mtWarning);
  EXPECT_EQ(keys->Items()->Count(), 0);
  keys->SetDataSource(nullptr);
}

TEST_F(LookupTest, TheIncrementalSearchRestartsItsDelayWithEveryKey) {
  TvcVDBTable* payers = Payers();
  payers->SetIndexName("ByWho");
  payers->First();
  MakeForm(payers);
  form->SetBounds(40, 40, 300, 120);
  auto* search = new TvcIncrementalSearch(form.get());
  search->SetParent(form.get());
  search->SetBounds(10, 10, 200, 24);
  search->SetDataSource(source);
  std::vector<bool> results;
  search->OnAfterSearch = [&](TvcIncrementalSearch* s, bool found) {
    EXPECT_EQ(s, search);
    results.push_back(found);
  };
  form->Show();
  guitest::Flush();
  search->SetFocus();
  guitest::Flush();

  Type(search, "s");
  Advance(300);
  Type(search, "m");
  EXPECT_EQ(search->SearchTimer()->DueAt(), 633);
  Advance(332);
  EXPECT_TRUE(results.empty());
  Advance(1);
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Smith");
  // The same text again searches nothing.
  Type(search, "{Bs}m");
  Advance(1000);
  EXPECT_EQ(results.size(), 1u);

  // A text no record starts with; then the rest of a match completed.
  Type(search, "q");
  Advance(333);
  EXPECT_EQ(results.back(), false);
  search->SetShowMatchText(true);
  Type(search, "{Bs}{Bs}{Bs}bak");
  Advance(333);
  EXPECT_EQ(results.back(), true);
  EXPECT_EQ(search->Text(), "Baker");
  EXPECT_EQ(search->SelStart(), 3);
  EXPECT_EQ(search->SelLength(), 2);
}

TEST_F(LookupTest, TheIncrementalSearchFindsByAFieldOutsideTheOrder) {
  TvcVDBTable* payers = Payers(100);
  MakeForm(payers);
  TvcIncrementalSearch search(form.get());
  search.SetDataSource(source);
  EXPECT_EQ(search.FindSearchField(), "ID");
  search.SetSearchField("CITY");
  payers->SetIndexName("ByWho");
  EXPECT_EQ(search.FindSearchField(), "WHO");
  payers->SetIndexName("");
  EXPECT_EQ(search.FindSearchField(), "ID");
  // The city is outside the order: searched record by record.
  search.SetParent(form.get());
  form->Show();
  guitest::Flush();
  search.SetFocus();
  Type(&search, "city 0042");
  search.FindValue();
  EXPECT_EQ(payers->FieldByName("ID")->AsInteger(), 0 + 42);
}

}  // namespace
}  // namespace lookuptest
