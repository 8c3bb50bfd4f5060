// The lookup combo over the library's table of the platform database engine:
// typing searches through the table's indexes (switching to the one of the
// searched field), inside a detail table's range, and by narrowing the table
// to the matching keys; each search ends on the record a plain SQLite query
// finds.
#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "controls/base/vcpdequery.h"
#include "controls/base/vcpdetable.h"
#include "controls/grid/vcdblook.h"
#include "platform/pde/pde.h"
#include "tests/controls/lookup/lookup_fixture.h"
#include "tests/controls/pde/pdefixture.h"
#include "tests/support/tempdir.h"

namespace lookuptest {
namespace {

const char* const kNames[] = {"Adams", "Adler", "Baker",  "Banks",  "Brown", "Carter", "Clark",  "Davis",
                              "Evans", "Fisher", "Green", "Hall",   "Hill",  "Irwin",  "Jones",  "King",
                              "Lewis", "Moore", "Nash",   "Owens",  "Parker", "Quinn", "Reed",   "Scott",
                              "Smith", "Smythe", "Snow",  "Stone",  "Turner", "Vance", "Walker", "Young"};

class PdeLookupTest : public LookupTest {
 protected:
  // "payers": 32 payers whose ids, names and cities run in three different
  // orders, in families 1 and 2; indexes on the name (no case), the city and
  // the family with the name.
  void SetUp() override {
    LookupTest::SetUp();
    path = db_dir.file("payers.db");
    std::string sql =
        "CREATE TABLE payers (id INTEGER PRIMARY KEY, family INT, who VARCHAR(30), city VARCHAR(20));"
        "CREATE INDEX by_who ON payers (who COLLATE NOCASE);"
        "CREATE INDEX by_city ON payers (city);"
        // The engine takes an index's case from its first column.
        "CREATE INDEX by_family ON payers (family COLLATE NOCASE, who COLLATE NOCASE);";
    for (int i = 1; i <= 32; ++i) {
      char row[160];
      std::snprintf(row, sizeof row, "INSERT INTO payers VALUES (%d,%d,'%s','City %02d');", i, 2 - i % 2,
                    kNames[(i * 13) % 32], (i * 7) % 32);
      sql += row;
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(db);
    budget = CreateTable("PBUDGET", {{"ITEM", ftString, 20}, {"FAMILY", ftInteger}, {"PAYS", ftString, 30}});
    budget->Open();
    const std::pair<int, const char*> rows[] = {{1, kNames[13]}, {2, kNames[26]}};  // ids 1 and 2
    for (const auto& [family, who] : rows) {
      budget->Append();
      budget->FieldByName("ITEM")->SetAsString(family == 1 ? "Flowers" : "Cake");
      budget->FieldByName("FAMILY")->SetAsInteger(family);
      budget->FieldByName("PAYS")->SetAsString(who);
      budget->Post();
    }
    budget->First();
  }
  void TearDown() override {
    if (combo) combo->SetLookupTable(nullptr);
    payers.reset();
    query.reset();
    LookupTest::TearDown();
    Session()->CloseDatabases();
  }

  TvcTable* OpenPayers(const std::string& index) {
    payers = std::make_unique<TvcTable>();
    payers->SetDatabaseName(path);
    payers->SetTableName("payers");
    payers->SetIndexName(index);
    payers->Open();
    return payers.get();
  }

  // The first name (or city) a plain query finds for a typed prefix, in the field's order.
  std::string Sql(const std::string& field, const std::string& prefix, const std::string& where = "1") {
    auto found = pdetest::SqlColumn(path, "SELECT " + field + " FROM payers WHERE " + where + " AND " + field +
                                              " LIKE '" + prefix + "%' ORDER BY " + field + " COLLATE NOCASE LIMIT 1");
    return found.empty() ? "<none>" : found[0];
  }
  int SqlCount(const std::string& where) {
    return std::stoi(pdetest::SqlColumn(path, "SELECT COUNT(*) FROM payers WHERE " + where)[0]);
  }

  // Types each prefix into the open list (after clearing the last one) and
  // collects the name the lookup table is on 333 ms later.
  std::vector<std::string> TypeEach(TDataSet* lookup, const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& p : prefixes) {
      std::string keys;
      for (size_t i = 0; i < combo->Text().size(); ++i) keys += "{Bs}";
      Type(combo, keys + p);
      Advance(333);
      out.push_back(lookup->FieldByName("who")->AsString());
    }
    return out;
  }

  testsupport::TempDir db_dir;
  std::string path;
  TvcVDBTable* budget = nullptr;
  std::unique_ptr<TDataSource> master;
  std::unique_ptr<TvcTable> payers;
  std::unique_ptr<TvcQuery> query;
};

TEST_F(PdeLookupTest, TypingSearchesByTheNameIndexTheDropDownSwitchesTo) {
  // The table starts in id order; the names are searched through their index.
  OpenPayers("");
  ShowCombo(budget, payers.get(), "PAYS", "who");
  EXPECT_EQ(combo->Text(), kNames[13]);
  Type(combo, "{Alt+Down}");
  ASSERT_TRUE(combo->ListVisible());
  EXPECT_EQ(payers->IndexName(), "by_who");
  EXPECT_FALSE(combo->UseSeqSearch());
  const std::vector<std::string> prefixes = {"sm", "Sn", "w", "ba", "C", "Smy"};
  const std::vector<std::string> indexed = TypeEach(payers.get(), prefixes);
  for (size_t i = 0; i < prefixes.size(); ++i) EXPECT_EQ(indexed[i], Sql("who", prefixes[i])) << prefixes[i];
  Type(combo, "{Enter}");
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), "Smythe");

  // The same typing over a plain query of the table searches record by
  // record and ends on the same payers.
  combo->SetLookupTable(nullptr);
  payers.reset();
  query = std::make_unique<TvcQuery>();
  query->SetDatabaseName(path);
  query->SQL()->SetText("SELECT * FROM payers ORDER BY who COLLATE NOCASE");
  query->Open();
  budget->Cancel();
  combo->SetLookupTable(query.get());
  combo->SetLookupField("who");
  guitest::Flush();
  combo->SetFocus();
  Type(combo, "{Alt+Down}");
  ASSERT_TRUE(combo->ListVisible());
  EXPECT_TRUE(combo->UseSeqSearch());
  EXPECT_EQ(TypeEach(query.get(), prefixes), indexed);
  Type(combo, "{Esc}");
}

TEST_F(PdeLookupTest, ADisplayColumnOfItsOwnIndexIsSearchedThroughIt) {
  // The list shows the cities: the drop-down orders the table by them and
  // typing searches them; the picked payer's name goes to the field.
  OpenPayers("by_who");
  ShowCombo(budget, payers.get(), "PAYS", "who", "city\t12\tCity");
  Type(combo, "{Alt+Down}");
  ASSERT_TRUE(combo->ListVisible());
  EXPECT_EQ(payers->IndexName(), "by_city");
  for (const std::string prefix : {"City 2", "City 07", "City 3"}) {
    SCOPED_TRACE(prefix);
    std::string keys;
    for (size_t i = 0; i < combo->Text().size(); ++i) keys += "{Bs}";
    Type(combo, keys + prefix);
    Advance(333);
    EXPECT_EQ(payers->FieldByName("city")->AsString(), Sql("city", prefix));
  }
  const std::string who = payers->FieldByName("who")->AsString();
  Type(combo, "{Enter}");
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), who);
  EXPECT_EQ(who, pdetest::SqlColumn(path, "SELECT who FROM payers WHERE city LIKE 'City 3%' ORDER BY city")[0]);
}

TEST_F(PdeLookupTest, ADetailTableIsSearchedInsideTheRangeOfTheRecordsFamily) {
  OpenPayers("by_family");
  ShowCombo(budget, payers.get(), "PAYS", "who");
  // The payers follow the budget record through the combo's own data source.
  payers->SetMasterSource(source);
  payers->SetMasterFields("FAMILY");
  guitest::Flush();
  ASSERT_TRUE(combo->HasMasterSource());
  EXPECT_EQ(combo->Text(), kNames[13]);
  EXPECT_EQ(payers->RecordCount(), SqlCount("family = 1"));
  // The next budget record is of family 2: the table follows it and the
  // combo shows that record's payer.
  budget->Next();
  guitest::Flush();
  EXPECT_EQ(payers->RecordCount(), SqlCount("family = 2"));
  EXPECT_EQ(combo->Text(), kNames[26]);
  Type(combo, "{Alt+Down}");
  ASSERT_TRUE(combo->ListVisible());
  EXPECT_EQ(payers->IndexName(), "by_family");
  // Names of the other family are not found; the family's own are, by the
  // index field after the family.
  const std::vector<std::string> prefixes = {"s", "b", "w", "Sm", "c"};
  const std::vector<std::string> found = TypeEach(payers.get(), prefixes);
  for (size_t i = 0; i < prefixes.size(); ++i) {
    SCOPED_TRACE(prefixes[i]);
    const std::string want = Sql("who", prefixes[i], "family = 2");
    if (want != "<none>") EXPECT_EQ(found[i], want);
    else EXPECT_NE(found[i].substr(0, prefixes[i].size()), prefixes[i]);
    EXPECT_EQ(payers->FieldByName("family")->AsInteger(), 2);
  }
  Type(combo, "{Bs}{Bs}" + std::string("b"));
  Advance(333);
  const std::string picked = payers->FieldByName("who")->AsString();
  Type(combo, "{Enter}");
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), picked);
  budget->Post();
  budget->First();
  guitest::Flush();
  EXPECT_EQ(combo->Text(), kNames[13]);
}

TEST_F(PdeLookupTest, AStoredValueInADetailTableIsLookedUpExactlyNotByItsFirstLetters) {
  // The list shows the cities, so the combo shows the city of the stored
  // name; the payers follow the budget from the start.
  OpenPayers("by_family");
  master = std::make_unique<TDataSource>(nullptr);
  master->SetDataSet(budget);
  payers->SetMasterSource(master.get());
  payers->SetMasterFields("FAMILY");
  ShowCombo(budget, payers.get(), "PAYS", "who", "city\t12\tCity");
  EXPECT_EQ(payers->IndexName(), "by_family");
  budget->Next();
  guitest::Flush();
  auto city = [&](const std::string& who) {
    auto c = pdetest::SqlColumn(path, "SELECT city FROM payers WHERE family = 2 AND who = '" + who + "'");
    return c.empty() ? std::string() : c[0];
  };
  EXPECT_EQ(combo->Text(), city(kNames[26]));
  struct Case {
    const char* stored;
    const char* shown;  // the payer whose city shows; "" for none
  };
  // "Smit" is only the beginning of Smith's name: no payer holds it.
  const Case cases[] = {{"Smith", "Smith"}, {"Smit", ""}, {"Baker", "Baker"}, {"Bake", ""}};
  budget->Edit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    budget->FieldByName("PAYS")->SetAsString(c.stored);
    guitest::Flush();
    EXPECT_EQ(combo->Text(), city(c.shown));
  }
  budget->Cancel();
}

TEST_F(PdeLookupTest, TheNarrowSearchRangesTheTableToTheTypedKeysAndAnEmptyTextLiftsIt) {
  OpenPayers("");
  payers->SetNarrowSearch(true);
  ShowCombo(budget, payers.get(), "PAYS", "who");
  combo->SetShowMatchText(true);
  Type(combo, "{Alt+Down}");
  ASSERT_TRUE(combo->ListVisible());
  // Typing completes the text to the first match, selecting the rest.
  struct Step {
    const char* keys;
    const char* prefix;  // the names the table is narrowed to
  };
  const Step steps[] = {{"s", "s"}, {"m", "sm"}, {"{Bs}{Bs}{Bs}b", "b"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.keys);
    Type(combo, s.keys);
    Advance(333);
    EXPECT_TRUE(payers->RangeActive());
    EXPECT_EQ(payers->RecordCount(), SqlCount("who LIKE '" + std::string(s.prefix) + "%'"));
    EXPECT_EQ(payers->FieldByName("who")->AsString(), Sql("who", s.prefix));
    EXPECT_EQ(combo->Text(), Sql("who", s.prefix));
  }
  // Backspace down to an empty text lifts the range at once.
  Type(combo, "{Bs}{Bs}");
  EXPECT_EQ(combo->Text(), "");
  EXPECT_FALSE(payers->RangeActive());
  EXPECT_EQ(payers->RecordCount(), 32);
  Type(combo, "{Esc}");
}

}  // namespace
}  // namespace lookuptest

#include "controls/grid/vckeycb.h"

namespace lookuptest {
namespace {

TEST_F(PdeLookupTest, TheIndexComboAndTheIncrementalSearchWorkOnTheLibraryTable) {
  OpenPayers("");
  ASSERT_TRUE(payers->FindKey({Variant(Integer(5))}));
  const std::string fifth = payers->FieldByName("who")->AsString();
  MakeForm(payers.get());
  form->SetBounds(40, 40, 300, 120);
  auto* keys = new TvcKeyCombo(form.get());
  keys->SetParent(form.get());
  keys->SetBounds(10, 10, 200, 24);
  keys->SetDataSource(source);
  auto* search = new TvcIncrementalSearch(form.get());
  search->SetParent(form.get());
  search->SetBounds(10, 50, 200, 24);
  search->SetDataSource(source);
  std::vector<bool> results;
  search->OnAfterSearch = [&](TvcIncrementalSearch*, bool found) { results.push_back(found); };
  form->Show();
  guitest::Flush();
  keys->SetFocus();
  guitest::Flush();

  // The orders by their first fields' titles; picking one keeps the record.
  std::vector<std::string> items;
  for (int i = 0; i < keys->Items()->Count(); ++i) items.push_back(keys->Items()->Strings(i));
  EXPECT_EQ(items, (std::vector<std::string>{"id", "city", "family", "who"}));
  EXPECT_EQ(keys->Text(), "id");
  Type(keys, "{End}");
  EXPECT_EQ(keys->Text(), "who");
  EXPECT_EQ(payers->IndexName(), "by_who");
  EXPECT_EQ(payers->FieldByName("who")->AsString(), fifth);
  EXPECT_EQ(search->FindSearchField(), "who");

  // A table of a local database file is searched after half the delay,
  // restarted by every key.
  search->SetFocus();
  guitest::Flush();
  Type(search, "s");
  Advance(100);
  Type(search, "m");
  EXPECT_EQ(search->SearchTimer()->DueAt(), 266);
  Advance(165);
  EXPECT_TRUE(results.empty());
  Advance(1);
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(payers->FieldByName("who")->AsString(), Sql("who", "sm"));

  // The narrow search ranges the table to the typed keys; with the match
  // text shown, Backspace lifts the range.
  payers->SetNarrowSearch(true);
  Type(search, "{Bs}{Bs}b");
  Advance(166);
  EXPECT_TRUE(payers->RangeActive());
  EXPECT_EQ(payers->RecordCount(), SqlCount("who LIKE 'b%'"));
  search->SetShowMatchText(true);
  Type(search, "{Bs}");
  EXPECT_FALSE(payers->RangeActive());
  EXPECT_EQ(payers->RecordCount(), 32);
}

}  // namespace
}  // namespace lookuptest

#include "controls/grid/vcidlg.h"
#include "gui/dialogs.h"

namespace lookuptest {
namespace {

TEST_F(PdeLookupTest, TheLookupDialogShowsTheLibraryTablesOrdersAndSearchesThem) {
  OpenPayers("by_who");
  payers->First();
  TvcLookupDialog dialog(nullptr);
  dialog.SetLookupTable(payers.get());
  TScriptedDialogs script;
  std::vector<std::string> columns, orders;
  script.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcLookupDlg&>(f);
    for (int i = 0; i < d.vcDBGrid1->GetFieldCount(); ++i) columns.push_back(d.vcDBGrid1->GetFields(i)->FieldName());
    for (int i = 0; i < d.vcKeyCombo1->Items()->Count(); ++i) orders.push_back(d.vcKeyCombo1->Items()->Strings(i));
    EXPECT_EQ(d.vcKeyCombo1->Text(), "who");
    Type(d.vcIncrementalSearch1, "sn");
    Advance(333);
    EXPECT_EQ(payers->FieldByName("who")->AsString(), Sql("who", "sn"));
    Type(d.vcIncrementalSearch1, "{Enter}");
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_EQ(payers->FieldByName("who")->AsString(), "Snow");
  // The order's field leads the columns.
  ASSERT_FALSE(columns.empty());
  EXPECT_EQ(columns[0], "who");
  EXPECT_EQ(orders, (std::vector<std::string>{"id", "city", "family", "who"}));
}

// A data set of the library without orders of its own (a query): no order
// combo and no label for one; the search edit takes the whole row above the
// grid and searches the first field.
TEST_F(PdeLookupTest, ADatasetWithoutOrdersGetsNoOrderCombo) {
  query = std::make_unique<TvcQuery>();
  query->SetDatabaseName(path);
  query->SQL()->SetText("SELECT who, city FROM payers ORDER BY who COLLATE NOCASE");
  query->Open();
  TvcLookupDialog dialog(nullptr);
  dialog.SetLookupTable(query.get());
  dialog.SetOptions({opShowOKCancel, opShowSearchBy, opGroupControls});
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcLookupDlg&>(f);
    EXPECT_FALSE(d.vcKeyCombo1->Visible());
    EXPECT_FALSE(d.SortByLabel->Visible());
    EXPECT_EQ(d.vcIncrementalSearch1->Width(), d.vcDBGrid1->Width());
    Type(d.vcIncrementalSearch1, "sm");
    Advance(333);
    EXPECT_EQ(query->FieldByName("who")->AsString(), Sql("who", "sm"));
    d.CancelButton->Click();
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_TRUE(script.Messages().empty());
}

}  // namespace
}  // namespace lookuptest
