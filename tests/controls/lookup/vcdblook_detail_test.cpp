// The lookup combo over a detail lookup table: the payers of the family of
// the budget record being edited (the payer table's master source is the
// combo's own data source).
#include <sqlite3.h>

#include "controls/grid/vcdblook.h"
#include "gui/dialogs.h"
#include "platform/pde/pde.h"
#include "tests/controls/lookup/lookup_fixture.h"
#include "tests/support/tempdir.h"

namespace lookuptest {
namespace {

class DetailLookupTest : public LookupTest {
 protected:
  // "FAMPAY": ID, FAMILY and WHO; family 1 holds Adams, Baker, Smith (IDs
  // 1-3), family 2 Adler, Smythe, Zed (IDs 4-6). "FAMBUDGET": Flowers of
  // family 1 paid by Smith, Cake of family 2 paid by Smythe. The payers
  // follow the budget record through the combo's data source.
  void SetUp() override {
    LookupTest::SetUp();
    payers = NewTable("FAMPAY");
    payers->FieldDefs().Add("ID", ftAutoInc);
    payers->FieldDefs().Add("FAMILY", ftInteger);
    payers->FieldDefs().Add("WHO", ftString, 30);
    payers->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    payers->IndexDefs().Add("ByFamilyWho", "FAMILY;WHO", {ixCaseInsensitive});
    payers->IndexDefs().Add("ByFamilyId", "FAMILY;ID", {});
    payers->CreateTable();
    payers->Open();
    const std::pair<int, const char*> rows[] = {{1, "Adams"}, {1, "Baker"},  {1, "Smith"},
                                                {2, "Adler"}, {2, "Smythe"}, {2, "Zed"}};
    for (const auto& [family, who] : rows) {
      payers->Append();
      payers->FieldByName("FAMILY")->SetAsInteger(family);
      payers->FieldByName("WHO")->SetAsString(who);
      payers->Post();
    }
    budget = CreateTable("FAMBUDGET", {{"ITEM", ftString, 20}, {"FAMILY", ftInteger}, {"PAYERID", ftInteger}});
    budget->Open();
    const std::tuple<const char*, int, int> items[] = {{"Flowers", 1, 3}, {"Cake", 2, 5}};
    for (const auto& [item, family, payer] : items) {
      budget->Append();
      budget->FieldByName("ITEM")->SetAsString(item);
      budget->FieldByName("FAMILY")->SetAsInteger(family);
      budget->FieldByName("PAYERID")->SetAsInteger(payer);
      budget->Post();
    }
    budget->First();
    payers->SetIndexName("ByFamilyId");
    MakeForm(budget);
    payers->SetMasterSource(source);
    payers->SetMasterFields("FAMILY");
    form->SetBounds(40, 40, 360, 200);
    combo = new TvcDBLookupCombo(form.get());
    combo->SetParent(form.get());
    combo->SetBounds(10, 10, 200, 24);
    combo->Selected()->Add("WHO\t20\tPayer");
    combo->SetDataSource(source);
    combo->SetDataField("PAYERID");
    combo->SetLookupTable(payers);
    combo->SetLookupField("ID");
    form->Show();
    guitest::Flush();
    combo->SetFocus();
    guitest::Flush();
  }

  TvcVDBTable* payers = nullptr;
  TvcVDBTable* budget = nullptr;
};

TEST_F(DetailLookupTest, ShowsThePayerOfEachRecordFromItsFamily) {
  EXPECT_TRUE(combo->HasMasterSource());
  EXPECT_EQ(combo->Text(), "Smith");
  budget->Next();
  guitest::Flush();
  EXPECT_EQ(payers->RecordCount(), 3);
  EXPECT_EQ(combo->Text(), "Smythe");
  budget->First();
  guitest::Flush();
  EXPECT_EQ(combo->Text(), "Smith");
  // A payer of another family is not this record's payer.
  budget->Edit();
  budget->FieldByName("PAYERID")->SetAsInteger(5);
  EXPECT_EQ(combo->Text(), "");
  budget->Cancel();
}

TEST_F(DetailLookupTest, TypingSearchesOnlyTheFamilyOfTheRecord) {
  budget->Next();
  guitest::Flush();
  ASSERT_EQ(combo->Text(), "Smythe");
  Type(combo, "{Alt+Down}");
  ASSERT_TRUE(combo->ListVisible());
  // The family's three payers, in name order.
  EXPECT_EQ(combo->List()->Window()->Height(),
            vcDropDownHeight(combo->List()->DefaultRowHeight(), 3, false, false));
  EXPECT_EQ(payers->IndexName(), "ByFamilyWho");
  struct Step {
    const char* keys;
    const char* current;  // the payer the table is on after the search
  };
  const Step steps[] = {
      {"{Bs}Smi", "Smythe"},  // Smith is of the other family: nothing found, the table stays
      {"{Bs}{Bs}{Bs}a", "Adler"},
      {"{Bs}z", "Zed"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.keys);
    Type(combo, s.keys);
    Advance(333);
    EXPECT_EQ(payers->FieldByName("WHO")->AsString(), s.current);
    EXPECT_EQ(payers->FieldByName("FAMILY")->AsInteger(), 2);
  }
  Type(combo, "{Enter}");
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(budget->FieldByName("PAYERID")->AsInteger(), 6);
  budget->Post();
  EXPECT_EQ(combo->Text(), "Zed");
  budget->First();
  guitest::Flush();
  EXPECT_EQ(combo->Text(), "Smith");
}

}  // namespace
}  // namespace lookuptest

namespace lookuptest {
namespace {

TEST_F(LookupTest, ADetailLookupTableOtherThanTheEnginesTableIsRefusedWithAWarning) {
  // The library's table of another database, following the budget's payer ID.
  testsupport::TempDir db_dir;
  const std::string path = db_dir.file("people.db");
  {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(20));"
                           "INSERT INTO people VALUES (1,'Adams'),(2,'Baker');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  TvcVDBTable* budget = Budget();
  MakeForm(budget);
  TTable people(form.get());
  people.SetDatabaseName(path);
  people.SetTableName("people");
  people.Open();
  people.SetMasterSource(source);
  people.SetMasterFields("PAYERID");
  combo = new TvcDBLookupCombo(form.get());
  combo->SetParent(form.get());
  combo->SetBounds(10, 10, 200, 24);
  TScriptedDialogs script;
  script.Answer(mrOk);
  combo->SetDataSource(source);
  combo->SetDataField("PAYS");
  combo->SetLookupTable(&people);
  combo->SetLookupField("name");
  form->Show();
  guitest::Flush();
  const size_t before = script.Messages().size();
  people.Refresh();
  guitest::Flush();
  ASSERT_GT(script.Messages().size(), before);
  EXPECT_EQ(script.Messages().back().text,
            "LookupTable on a detail table is only supported when using a TvcTable as the LookupTable!");
  EXPECT_EQ(script.Messages().back().type, mtWarning);
  combo->SetLookupTable(nullptr);
  Session()->CloseDatabases();
}

}  // namespace
}  // namespace lookuptest
