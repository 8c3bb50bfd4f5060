// The budget's three tables as the data module creates, opens and keeps them,
// read back through a handle of the test's own after each step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/globals.h"
#include "planner/seating_budget/budgdata.h"
#include "platform/rtl/datetime.h"
#include "tests/planner/seating_budget/budget_fixture.h"
#include "tests/support/tempdir.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// The module on a fresh data directory, with the dataset layer up.
class BudgetTables : public testing::Test {
 protected:
  // DataDir and BudgetBusy are globals shared by all tests in this process, so both are set anew
  // for each one. The dataset layer comes first because any table handle, the module's or the
  // test's, needs it up.
  void SetUp() override {
    vdb::InitDatasetLayer();
    planner::DataDir = dir.path();
    planner::BudgetBusy = false;
  }
  // gtest runs TearDown before the fixture's members are destroyed. Without the reset here, the
  // module and its tables would be closed after the dataset layer had been shut down.
  void TearDown() override {
    module.reset();
    vdb::ShutdownDatasetLayer();
  }
  // The fixture keeps ownership, so the returned pointer is good until the next reset or Open. The
  // new module is built before the assignment destroys an old one, which is why tests that start
  // twice reset the module first.
  planner::TBudgetDataModule* Open() {
    module = std::make_unique<planner::TBudgetDataModule>();
    module->OpenBudgetTables();
    return module.get();
  }
  // Each row of the table as "field=value|..." for the fields named.
  std::vector<std::string> Rows(const std::string& table, const std::vector<std::string>& fields) {
    // The reading below goes through a separate handle, so the module first gets the chance to
    // write out what it still holds. With no module, as after a reset, the files are read as they
    // stand.
    if (module) module->PostPending();
    std::vector<std::string> rows;
    vdb::TVDBTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(table);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      // The bar is left out while the row is still empty, so a caller asking for several fields
      // must name one first that has a value, such as RecordID or Counter. Later empty fields keep
      // their place: "24" and "" give "24|".
      for (const std::string& f : fields) row += (row.empty() ? "" : "|") + t.FieldByName(f)->AsString();
      rows.push_back(row);
    }
    t.Close();
    return rows;
  }
  // File names are the sorted keys, so two snapshots compare equal whatever order the directory
  // lists them in, and an added or missing file counts as a difference just as changed bytes do.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      out[e.path().filename().string()] = testsupport::ReadFileBytes(e.path().string());
    return out;
  }

  testsupport::TempDir dir;
  std::unique_ptr<planner::TBudgetDataModule> module;
};

// Turns a table's structure into text lines, fields first and then indexes, so that a whole layout
// compares in one matcher. The size is reported for string fields and written as 0 for other
// types. An index line ends in P for primary and U for unique.
std::vector<std::string> Layout(const std::string& dir, const std::string& table) {
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName(table);
  t.Open();
  std::vector<std::string> out;
  t.FieldDefs().Update();
  for (int i = 0; i < t.FieldDefs().Count(); ++i) {
    const TFieldDef* d = t.FieldDefs()[i];
    out.push_back(d->Name() + " " + std::to_string(static_cast<int>(d->DataType())) + " " +
                  std::to_string(d->DataType() == ftString ? d->Size() : 0));
  }
  t.IndexDefs().Update();
  for (int i = 0; i < t.IndexDefs().Count(); ++i) {
    const TIndexDef* d = t.IndexDefs()[i];
    std::string opts;
    if (d->Options().Contains(ixPrimary)) opts += "P";
    if (d->Options().Contains(ixUnique)) opts += "U";
    out.push_back("index " + d->Name() + "|" + d->Fields() + "|" + opts);
  }
  t.Close();
  return out;
}

// Builds the same text as a field line of Layout, so the two formats must change together:
// F("Item", ftString, 34) ends in "34", F("Image", ftInteger) in "0".
std::string F(const char* name, TFieldType type, int size = 0) {
  return std::string(name) + " " + std::to_string(static_cast<int>(type)) + " " + std::to_string(size);
}

TEST_F(BudgetTables, AnEmptyDirectoryGetsTheThreeTablesWithTheirLayoutsAndSeeds) {
  Open();
  EXPECT_FALSE(planner::BudgetBusy);
  EXPECT_THAT(Layout(dir.path(), "Budget1.DAT"),
              ElementsAre(F("RecordID", ftAutoInc), F("Item", ftString, 34), F("Image", ftInteger),
                          F("Pays", ftString, 34), F("Budget", ftCurrency), F("Balance", ftCurrency),
                          F("OverUnder", ftCurrency), F("Days", ftString, 16), F("Notes", ftMemo),
                          "index |RecordID|PU"));
  // ITEMINDEX carries neither P nor U because many items share one Counter, the RecordID of their
  // category. The primary index has an empty name, hence the gap after "index".
  EXPECT_THAT(Layout(dir.path(), "Budget2.DAT"),
              ElementsAre(F("RecordID", ftAutoInc), F("Counter", ftInteger), F("Item", ftString, 34),
                          F("Total", ftCurrency), F("Deposit", ftCurrency), F("Balance", ftCurrency),
                          F("DueDate", ftDate), F("Notes", ftMemo), "index |RecordID|PU",
                          "index ITEMINDEX|Counter|"));
  EXPECT_THAT(Layout(dir.path(), "Who.DAT"),
              ElementsAre(F("RecordID", ftAutoInc), F("Who", ftString, 16), F("Key", ftInteger),
                          "index |RecordID|PU"));

  // The outline, written out here as a user reads it.
  const std::vector<std::string> categories = {
      "Ceremony", "Reception", "Rehearsal", "Catering Reception", "Catering Rehearsal", "Bakery",
      "Dinners and Parties", "Videography", "Photography", "Music", "Flowers", "Brides Attire", "Grooms Attire",
      "Attendant's Attire", "Beauty", "Printing/Stationery", "Transportation", "Rings", "Favors/Gifts",
      "Wedding Consultant", "Wedding Software", "Honeymoon", "Miscellaneous"};
  std::vector<std::string> want_categories;
  // Record numbers must run from 1 in outline order. The six bars after -1 stand for Pays to
  // Notes, all empty: an unset amount has to read as "", not as zero.
  for (std::size_t i = 0; i < categories.size(); ++i)
    want_categories.push_back(std::to_string(i + 1) + "|" + categories[i] +
                              "|-1||||||");
  EXPECT_THAT(Rows("Budget1.DAT", {"RecordID", "Item", "Image", "Pays", "Budget", "Balance", "OverUnder", "Days",
                                   "Notes"}),
              ElementsAreArray(want_categories));

  std::map<std::string, std::vector<std::string>> items;
  // Maps a record number, as text, to its category name, so that items can be grouped by the
  // category they are linked to.
  std::map<std::string, std::string> by_id;
  for (std::size_t i = 0; i < categories.size(); ++i) by_id[std::to_string(i + 1)] = categories[i];
  int n = 0;
  for (const std::string& row : Rows("Budget2.DAT", {"Counter", "Item", "Total", "Deposit", "Balance", "DueDate"})) {
    ++n;
    const std::string counter = row.substr(0, row.find('|'));
    // For "4|Food||||" the rest is "Food||||". What follows the name must be four bars, which
    // means Total, Deposit, Balance and DueDate are all unset.
    std::string rest = row.substr(row.find('|') + 1);
    EXPECT_EQ(rest.substr(rest.find('|')), "||||") << row;
    // A Counter that matches no category would land under an empty name and add a key, which the
    // count of 23 at the end takes in.
    items[by_id[counter]].push_back(rest.substr(0, rest.find('|')));
  }
  EXPECT_EQ(n, 164);
  EXPECT_THAT(items["Rings"], ElementsAre("Bride's Ring", "Groom's Ring"));
  EXPECT_THAT(items["Honeymoon"], ElementsAre("Accommodations", "Transportation", "Sight Seeing", "Meals", "Tips"));
  EXPECT_EQ(items["Catering Rehearsal"], items["Catering Reception"]);
  EXPECT_THAT(items["Catering Reception"],
              ElementsAre("Food", "Special Food/Services", "Beverages (non Alcoholic)", "Alcoholic Beverages",
                          "Waiters/Waitresses", "Bartenders"));
  // These three still get one item, with an empty name, so no category starts without a row to
  // fill in.
  for (const char* lone : {"Transportation", "Wedding Consultant", "Wedding Software"})
    EXPECT_THAT(items[lone], ElementsAre("")) << lone;
  EXPECT_EQ(items["Printing/Stationery"].size(), 17u);
  EXPECT_EQ(items["Printing/Stationery"].back(), "Map and Direction Cards");
  EXPECT_EQ(items["Reception"].size(), 18u);
  EXPECT_EQ(items["Photography"].front(), "Casual Engagement Session");
  EXPECT_EQ(items.size(), 23u);

  EXPECT_THAT(Rows("Who.DAT", {"Who", "Key"}),
              ElementsAre("Bride's Family|0", "Groom's Family|1", "Bride|2", "Groom|3", "Bride and Groom|4",
                          "Bridesmaid|5", "Groomsman|6", "Other|-1"));
}

TEST_F(BudgetTables, ASecondStartChangesNoByte) {
  Open();
  module.reset();
  // Both snapshots are taken with the module destroyed, so anything written while closing is
  // included in each.
  const auto before = Files();
  Open();
  module.reset();
  EXPECT_EQ(Files(), before);
}

TEST_F(BudgetTables, AMissingCategoryTableLeavesTheUsersItemsAndPayers) {
  Open();
  module->vcWhoTable->Append();
  module->vcWhoTable->FieldByName("Who")->SetAsString("Aunt May");
  module->vcWhoTable->FieldByName("Key")->SetAsInteger(-1);
  module->vcWhoTable->Post();
  // RecordID is read along with the link and the name, so items deleted and seeded again under new
  // numbers would show up as a difference.
  const auto items = Rows("Budget2.DAT", {"RecordID", "Counter", "Item"});
  module.reset();
  // The data, index and memo files go together, after the module has let go of them; a leftover
  // companion would not belong to the newly created table.
  for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(dir.file(std::string("Budget1") + ext));
  Open();
  EXPECT_EQ(Rows("Budget1.DAT", {"Item"}).size(), 23u);
  EXPECT_EQ(Rows("Budget2.DAT", {"RecordID", "Counter", "Item"}), items);
  EXPECT_EQ(Rows("Who.DAT", {"Who"}).back(), "Aunt May");
}

TEST_F(BudgetTables, AFailedOpenIsRaisedAndLeavesTheBusyFlagClear) {
  // The file exists, so it is opened rather than created, and its contents make that fail. The
  // module is assigned before the call that raises, so TearDown still destroys it.
  testsupport::WriteFileBytes(dir.file("Who.DAT"), "not a table");
  module = std::make_unique<planner::TBudgetDataModule>();
  EXPECT_ANY_THROW(module->OpenBudgetTables());
  EXPECT_FALSE(planner::BudgetBusy);
}

// A balance is rounded to whole units, halves to even, and counts as owed when the result is above
// zero: 0.50 gives 0 and is paid, 0.51 gives 1 and is owed. The earliest date among owed items,
// less today, becomes the text, negative when overdue and empty when nothing qualifies. The fixed
// day number keeps the cases independent of the clock.
TEST(BudgetDays, EarliestUnpaidDueDateCounts) {
  const double today = 45000;
  // NaN is how an item without a due date is passed to CategoryDaysText.
  const double none = std::numeric_limits<double>::quiet_NaN();
  auto money = [](double v) { return Currency(v); };
  struct Case {
    const char* what;
    std::vector<planner::TItemDue> items;
    std::string days;
  } cases[] = {
      {"no items", {}, ""},
      {"paid, balance 0", {{money(0), today + 2}}, ""},
      {"0.50 rounds to 0: paid", {{money(0.50), today + 2}}, ""},
      {"0.51 is unpaid", {{money(0.51), today + 2}}, "2"},
      {"1.50 rounds to 2", {{money(1.5), today + 4}}, "4"},
      {"2.50 rounds to 2 (to even)", {{money(2.5), today + 4}}, "4"},
      {"earliest of 5 and 3", {{money(10), today + 5}, {money(10), today + 3}}, "3"},
      {"due yesterday", {{money(10), today - 1}}, "-1"},
      {"due today", {{money(10), today}}, "0"},
      {"an unpaid item without a date is skipped", {{money(10), none}, {money(10), today + 7}}, "7"},
      {"only undated unpaid items", {{money(10), none}}, ""},
      {"a negative balance is not owed", {{money(-10), today + 1}}, ""},
      {"paid earlier item does not count", {{money(0), today + 1}, {money(5), today + 6}}, "6"},
  };
  for (const Case& c : cases) EXPECT_EQ(planner::CategoryDaysText(c.items, today), c.days) << c.what;
}

TEST_F(BudgetTables, ItemPostsKeepTheirCategoryDaysAndEveryCategoryAnItem) {
  auto* m = Open();
  TvcVDBTable* c = m->vcBudget1Table;
  TvcVDBTable* i = m->vcBudget2Table;
  // Bakery: two unpaid items due in 5 and 3 days.
  ASSERT_TRUE(c->Locate("Item", Variant(std::string("Bakery")), {TLocateOption::loCaseInsensitive}));
  const TDateTime today = Date();
  // The item table follows the category just located, so First and Next walk Bakery's own items.
  // The earlier of the two dates wins: min(5, 3) gives "3".
  i->First();
  for (int due : {5, 3}) {
    i->Edit();
    i->FieldByName("Total")->SetAsCurrency(Currency(100));
    i->FieldByName("Balance")->SetAsCurrency(Currency(100));
    i->FieldByName("DueDate")->SetAsDateTime(today + due);
    i->Post();
    i->Next();
  }
  m->PostPending();
  EXPECT_EQ(Rows("Budget1.DAT", {"Item", "Days"})[5], "Bakery|3");

  // A new category: Image -1, and one item linked to it.
  c->Append();
  // Just the name is set; the Image of -1 and the linked item checked below have to come from the
  // module when the row is posted.
  c->FieldByName("Item")->SetAsString("Cake Topper");
  c->Post();
  const std::string id = c->FieldByName("RecordID")->AsString();
  EXPECT_EQ(Rows("Budget1.DAT", {"Item", "Image"}).back(), "Cake Topper|-1");
  int linked = 0;
  for (const std::string& counter : Rows("Budget2.DAT", {"Counter"})) linked += counter == id;
  EXPECT_EQ(linked, 1);
}

TEST_F(BudgetTables, OpeningCountsTheDaysFromToday) {
  // Days written on an earlier day: 99 where an unpaid item is due in 3 days,
  // 5 where everything is paid by now.
  const double today = Date();
  // Cake has 80 owing and Band has 80 - 80 = 0, so after the refresh Bakery must go from 99 to 3
  // and Music from 5 to empty.
  budgettest::WriteBudget({{"Bakery", "", 100, "", {{"Cake", 80, 0, "", false, today + 3}}},
                           {"Music", "", 100, "", {{"Band", 80, 80, "", false, today - 1}}}},
                          true);
  {
    vdb::TVDBTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Budget1.DAT");
    t.Open();
    // The cursor starts on Bakery, which gets 99; the step before the second write moves it to
    // Music.
    for (const char* days : {"99", "5"}) {
      if (std::string(days) == "5") t.Next();
      t.Edit();
      t.FieldByName("Days")->SetAsString(days);
      t.Post();
    }
    t.Close();
  }
  auto* m = Open();
  m->RefreshAllDays();
  EXPECT_THAT(Rows("Budget1.DAT", {"Item", "Days"}), ElementsAre("Bakery|3", "Music|"));
}

TEST_F(BudgetTables, ANewCategoryDoesNotTakeOverItemsLeftUnderItsNumber) {
  Open();
  module.reset();
  {
    // Items of a category that an older program deleted, under the number the
    // next category will get.
    vdb::TVDBTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Budget2.DAT");
    t.Open();
    for (const char* name : {"Old A", "Old B"}) {
      t.Append();
      // The seeds use numbers 1 to 23, so 24 is what the next category will receive.
      t.FieldByName("Counter")->SetAsInteger(24);
      t.FieldByName("Item")->SetAsString(name);
      t.FieldByName("Total")->SetAsCurrency(Currency(500));
      t.Post();
    }
    t.Close();
  }
  auto* m = Open();
  m->vcBudget1Table->Append();
  m->vcBudget1Table->FieldByName("Item")->SetAsString("Limousine");
  m->vcBudget1Table->Post();
  // The rest of the test means something just when the new category really got the number of the
  // leftover items, so it stops here otherwise.
  ASSERT_EQ(m->vcBudget1Table->FieldByName("RecordID")->AsInteger(), 24);
  std::vector<std::string> mine;
  for (const std::string& row : Rows("Budget2.DAT", {"Counter", "Item"}))
    if (row.rfind("24|", 0) == 0) mine.push_back(row);
  // The one row allowed under 24 is the new category's own unnamed item; neither old name may
  // remain there. The bar in the prefix keeps a number such as 240 from matching.
  EXPECT_THAT(mine, ElementsAre("24|"));
}

TEST_F(BudgetTables, DeletingACategoryDeletesItsItems) {
  auto* m = Open();
  // Delete acts on the current row, so a failed Locate must end the test before another category
  // is removed. The id is read beforehand because the row is gone afterwards.
  ASSERT_TRUE(m->vcBudget1Table->Locate("Item", Variant(std::string("Rings")), {TLocateOption::loCaseInsensitive}));
  const std::string id = m->vcBudget1Table->FieldByName("RecordID")->AsString();
  m->vcBudget1Table->Delete();
  const auto counters = Rows("Budget2.DAT", {"Counter"});
  EXPECT_EQ(std::count(counters.begin(), counters.end(), id), 0);
  // Rings has two of the 164 seeded items, leaving 162, so no other category's items may go with
  // them.
  EXPECT_EQ(counters.size(), 162u);
  EXPECT_EQ(Rows("Budget1.DAT", {"Item"}).size(), 22u);
}

}  // namespace
