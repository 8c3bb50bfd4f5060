// The filter dialog on a library engine table: criteria filter through the
// table's own "OnFilter" event, and with FilterOptimization one of them
// narrows the table to a range of an index first. With or without the range
// the table shows the records a plain SQL selection gives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "controls/base/vcpdetable.h"
#include "controls/dialogs/vcfilter.h"
#include "tests/controls/pde/pdefixture.h"

namespace {

using pdetest::SqlColumn;
using pdetest::Walk;

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class PdeFilterDialogTest : public pdetest::GuestDb {
 protected:
  void SetUp() override {
    GuestDb::SetUp();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, "CREATE INDEX by_first ON guests (first)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
};

TvcFieldInfo Criterion(const std::string& field, TvcFilterMatchType match, const std::string& value,
                       bool case_sensitive = false) {
  TvcFieldInfo c;
  c.FieldName = field;
  c.MatchType = match;
  if (match == fdMatchRange) {
    const size_t dots = value.find("..");
    c.MinValue = value.substr(0, dots);
    c.MaxValue = value.substr(dots + 2);
  } else {
    c.FilterValue = value;
  }
  c.CaseSensitive = case_sensitive;
  return c;
}

TEST_F(PdeFilterDialogTest, RangesNarrowTheTableAndTheCriteriaStillDecide) {
  struct Case {
    TvcFilterOptimization optimization;
    std::string index;  // the table's index before
    std::vector<TvcFieldInfo> criteria;
    std::string where;        // the same selection in SQL
    bool range;               // a range is set
    std::string index_after;  // the table's index after
  } cases[] = {
      {fdUseActiveIndex, "by_last", {Criterion("last", fdMatchStart, "sm")}, "upper(last) LIKE 'SM%'", true, "by_last"},
      {fdUseActiveIndex, "by_last", {Criterion("last", fdMatchStart, "Sm", true)}, "last GLOB 'Sm*'", true, "by_last"},
      {fdUseActiveIndex, "by_last", {Criterion("last", fdMatchRange, "b..m")}, "upper(last) BETWEEN 'B' AND 'MZZZZ'",
       true, "by_last"},
      // Not the first field of the active index: no range.
      {fdUseActiveIndex, "by_last", {Criterion("grp", fdMatchExact, "1")}, "grp = 1", false, "by_last"},
      {fdUseAllIndexes, "", {Criterion("first", fdMatchAny, "a"), Criterion("grp", fdMatchExact, "1")},
       "upper(first) LIKE '%A%' AND grp = 1", true, "by_grp"},
      {fdUseAllIndexes, "", {Criterion("grp", fdMatchRange, "2..")}, "grp >= 2", true, "by_grp"},
      {fdUseAllIndexes, "", {Criterion("grp", fdMatchRange, "..2")}, "grp <= 2", true, "by_grp"},
      // Values with an operator word and non-matching criteria never give a range.
      {fdUseAllIndexes, "", {Criterion("grp", fdMatchExact, "1 or 3")}, "grp IN (1, 3)", false, ""},
      // An index that keeps case cannot serve a search without it.
      {fdUseAllIndexes, "", {Criterion("first", fdMatchStart, "an")}, "upper(first) LIKE 'AN%'", false, ""},
      {fdNone, "by_grp", {Criterion("grp", fdMatchExact, "2")}, "grp = 2", false, "by_grp"},
  };
  for (const Case& c : cases) {
    TvcTable table;
    table.SetDatabaseName(path);
    table.SetTableName("guests");
    table.SetIndexName(c.index);
    table.Open();
    TDataSource source(nullptr);
    source.SetDataSet(&table);
    TvcFilterDialog dialog;
    dialog.SetDataSource(&source);
    dialog.SetFilterOptimization(c.optimization);
    for (const TvcFieldInfo& info : c.criteria) *dialog.AddFieldInfo() = info;
    dialog.ApplyFilter();
    EXPECT_TRUE(static_cast<bool>(table.OnFilter())) << c.where;
    EXPECT_FALSE(static_cast<bool>(table.OnFilterRecord())) << c.where;
    EXPECT_EQ(table.RangeActive(), c.range) << c.where;
    EXPECT_EQ(table.IndexName(), c.index_after) << c.where;
    EXPECT_EQ(Sorted(Walk(table, "id")), Sorted(SqlColumn(path, "SELECT id FROM guests WHERE " + c.where)))
        << c.where;

    // Applied again without criteria: the range the dialog set goes, and every record shows.
    dialog.ClearFilter();
    dialog.ApplyFilter();
    EXPECT_FALSE(table.RangeActive()) << c.where;
    EXPECT_FALSE(static_cast<bool>(table.OnFilter())) << c.where;
    EXPECT_EQ(table.RecordCount(), 7) << c.where;
  }
}

}  // namespace
