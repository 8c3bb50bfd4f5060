// Record searches on the library's engine tables go through the table's
// index where they can; whatever path they take, they must end on the record
// a plain scan in the table's order ends on.
#include <gtest/gtest.h>

#include "controls/base/vcpdetable.h"
#include "controls/base/vcmatch.h"
#include "platform/rtl/strings.h"
#include "tests/support/pdedb.h"

namespace {

// Holds 48 rows whose values repeat, so searches meet duplicates, keys that differ only in case,
// and nulls. The step 7 shares no factor with 10 and the step 5 none with 8, so all ten names and
// all eight codes turn up.
class PdeFindTest : public testsupport::PdeDbTest {
 protected:
  void SetUp() override {
    // by_name ignores case, so smith and Smith are equal keys there. by_code has SQLite's default
    // binary order, where AB and ab lie apart with B and ZZ between them, so the matches of a
    // case-insensitive search on code need not be neighbours.
    std::string sql =
        "CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(20), code VARCHAR(8), num INT);"
        "CREATE INDEX by_name ON people (name COLLATE NOCASE);"
        "CREATE INDEX by_code ON people (code);"
        "CREATE INDEX by_num ON people (num);";
    const char* names[] = {"smith", "Smith", "Smithers", "jones", "Jonas", "Brown", "brownie", "Adams", "O'Hara", ""};
    const char* codes[] = {"AB", "ab", "ABC", "B", "Ba", "C1", "c1", "ZZ"};
    for (int i = 1; i <= 48; ++i) {
      // Row 1 gets n = 7 and c = 5, so Adams and C1, and its num is 37 % 20 - 5 = 12. num runs
      // from -5 to 14; rows 11, 22, 33 and 44 hold NULL instead.
      const int n = (i * 7) % 10, c = (i * 5) % 8;
      sql += "INSERT INTO people VALUES (" + std::to_string(i) + ",'" +
             StringReplace(names[n], "'", "''", rfReplaceAll) + "','" + codes[c] + "'," +
             (i % 11 == 0 ? std::string("NULL") : std::to_string((i * 37) % 20 - 5)) + ");";
    }
    CreateDatabase(sql.c_str());
  }
};

// The record a plain scan of rows (in table order) ends on, or start when none.
int PlainScan(const std::vector<std::string>& texts, int start, bool from_beginning, const std::string& value,
              TvcLocateMatchType match, bool case_sensitive) {
  const std::string wanted = vcMatchCase(value, case_sensitive);
  // Positions count from 0. A search that goes on from start skips the start row itself, so from
  // 47, the last of 48 rows, nothing is left to test.
  for (int i = from_beginning ? 0 : start + 1; i < static_cast<int>(texts.size()); ++i)
    if (vcMatchText(vcMatchCase(texts[static_cast<size_t>(i)], case_sensitive), wanted, match)) return i;
  // No match gives -1, and the caller turns that into staying on start.
  return -1;
}

TEST_F(PdeFindTest, IndexedSearchesEndWhereAPlainScanEnds) {
  TvcTable table;
  table.SetDatabaseName(path);
  table.SetTableName("people");
  table.Open();
  // The last three searches leave the index little to offer: a text that is no number on a number
  // index, a field the index does not hold, and no index at all.
  struct Search {
    std::string index, field, value;
  } searches[] = {
      {"by_name", "name", "smith"}, {"by_name", "name", "SMI"},  {"by_name", "name", "o'h"},
      {"by_name", "name", "Jo"},    {"by_name", "name", "zed"},  {"by_code", "code", "AB"},
      {"by_code", "code", "ab"},    {"by_code", "code", "c"},    {"by_code", "code", "B"},
      {"by_num", "num", "12"},      {"by_num", "num", "-3"},     {"by_num", "num", "1"},
      {"by_num", "num", "x"},       {"by_name", "code", "Ba"},   {"", "name", "brown"},
  };
  for (const Search& s : searches) {
    table.SetIndexName(s.index);
    std::vector<std::string> texts;
    // Collected again for each search, because a position in texts has to mean the same row as
    // RecNo under the index just set.
    for (table.First(); !table.Eof(); table.Next()) texts.push_back(vcMatchFieldText(table.FieldByName(s.field)));
    for (TvcLocateMatchType match : {mtExactMatch, mtPartialMatchStart, mtPartialMatchAny})
      for (bool case_sensitive : {false, true})
        for (int start : {0, 9, 47}) {
          for (bool from_beginning : {true, false}) {
            table.First();
            table.MoveBy(start);
            ASSERT_EQ(table.RecNo(), start + 1);
            const int want = PlainScan(texts, start, from_beginning, s.value, match, case_sensitive);
            const bool found = vcFindMatch(from_beginning, &table, s.field, s.value, match, case_sensitive);
            const std::string what = s.index + " " + s.field + "=" + s.value + " match " + std::to_string(match) +
                                     (case_sensitive ? " case" : "") + " from " +
                                     (from_beginning ? "first" : std::to_string(start));
            EXPECT_EQ(found, want >= 0) << what;
            // RecNo counts from 1. A search that fails must leave the table where it was: with
            // start 9 and no match, record 10.
            EXPECT_EQ(table.RecNo(), (want >= 0 ? want : start) + 1) << what;
          }
        }
  }
}

TEST_F(PdeFindTest, FieldTextsOfEngineFieldsAndTheLibrarySearch) {
  TvcTable table;
  table.SetDatabaseName(path);
  table.SetTableName("people");
  table.SetIndexName("by_num");
  table.Open();
  // 14 is the greatest num, so its rows come last in by_num and the table is well away from its
  // first record when the next search begins.
  ASSERT_TRUE(table.vcFindRecord("14", "num", mtExactMatch, false));
  EXPECT_EQ(vcMatchFieldText(table.FieldByName("num")), "14");
  const std::string name = table.FieldByName("name")->AsString();
  // Already on a matching record: no move.
  const int here = table.RecNo();
  EXPECT_TRUE(table.vcFindRecord(UpperCase(name), "name", mtExactMatch, false));
  EXPECT_EQ(table.RecNo(), here);
  table.First();
  EXPECT_EQ(vcMatchFieldText(table.FieldByName("num")), "");  // the nulls sort first
  // 51 lies above every num in the table, and the failed search must not move off record 1.
  EXPECT_FALSE(table.vcFindRecord("51", "num", mtExactMatch, false));
  EXPECT_EQ(table.RecNo(), 1);
}

}  // namespace
