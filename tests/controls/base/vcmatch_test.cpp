// The record matcher and the library's general record search on library
// tables: a table of single-field cases, and whole walks through a generated
// table compared with a plain scan of the same values.
#include "controls/base/vcmatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>

#include "controls/base/vccommon.h"
#include "gui/dialogs.h"
#include "platform/rtl/stringlist.h"
#include "tests/controls/base/library_tables.h"

namespace {

using ctltest::LibraryTables;

// Fixture for searches over one field. Single appends the values in the given order and the tests
// take ID n to be the nth value, so an expected result is just a position in the list. Id reads
// back where a search left the cursor, which the tests check along with the returned flag, since a
// miss must not move the table.
class Matcher : public LibraryTables {
 protected:
  // A table of one field "V" holding Values (nullopt: no value), open on its first record.
  TvcVDBTable* Single(TFieldType type, int size, const std::vector<std::optional<std::string>>& values,
                      bool rich = false) {
    // The name carries the current size of tables, so one test can call Single repeatedly and get
    // a different name as that list grows.
    TvcVDBTable* t = CreateTable("t" + std::to_string(tables.size()), {{"V", type, size}});
    // The control type is registered before the table opens; the two rich text cases need it to
    // have their field compared as plain text.
    if (rich) vcGetControlType(t)->Add("V;RichEdit");
    t->Open();
    for (const auto& v : values) {
      t->Append();
      // A nullopt record is posted with the field never assigned, unlike an empty string, which is
      // assigned. The case "float number with null" rests on this: seeking 0 must pass over the
      // null and find record 2.
      if (v) t->FieldByName("V")->SetAsString(*v);
      t->Post();
    }
    // Appending leaves the cursor on the last record. Going back to the first gives the misses
    // their expected ID of 1.
    t->First();
    return t;
  }
  static Integer Id(TDataSet* t) { return t->FieldByName("ID")->AsInteger(); }
};

// Each case: the field, what is sought and how, the records, and the ID of
// the record found from the beginning (0: none, and the table stays on record 1).
struct Case {
  // Printed with a failed expectation, as all cases share the same lines of the loop.
  const char* what;
  TFieldType type;
  int size;
  const char* value;
  TvcLocateMatchType match;
  bool case_sensitive;
  std::vector<std::optional<std::string>> records;
  Integer found;
  bool rich = false;
};

TEST_F(Matcher, FindsTheFirstMatchingRecordOfEachKindOfField) {
  // The bold group splits the visible text, so "dear bob" can only match once the codes are
  // removed, while "rtf1" occurs in the raw text alone.
  const std::string rtf1 = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Dear {\\b Anna}\\par}";
  const std::string rtf2 = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Dear {\\b Bob}\\par}";
  // Near misses stand before the hit where possible. Seeking "42" as a start stops at "420",
  // record 2, while the exact search goes on to record 3. "12.50" finds 12.5 because the two are
  // equal as numbers, though not as text.
  const std::vector<Case> cases = {
      {"exact ignores case", ftString, 20, "SMITH", mtExactMatch, false, {"Jones", "smith", "Smithers"}, 2},
      {"exact with case", ftString, 20, "SMITH", mtExactMatch, true, {"smith", "Smith", "SMITH"}, 3},
      {"exact is not a prefix", ftString, 20, "Smi", mtExactMatch, false, {"Smith", "Smi"}, 2},
      {"start", ftString, 20, "smi", mtPartialMatchStart, false, {"Jones", "Blacksmith", "Smithers"}, 3},
      {"start with case misses", ftString, 20, "smi", mtPartialMatchStart, true, {"Smith", "SMIth"}, 0},
      {"anywhere", ftString, 20, "SMI", mtPartialMatchAny, false, {"Jones", "Blacksmith", "Smith"}, 2},
      {"empty start finds nothing", ftString, 20, "", mtPartialMatchStart, false, {"a", std::nullopt}, 0},
      {"empty anywhere finds nothing", ftString, 20, "", mtPartialMatchAny, false, {"a", ""}, 0},
      {"empty exact finds the first empty", ftString, 20, "", mtExactMatch, false, {"a", std::nullopt, "b"}, 2},
      {"integer exact as text", ftInteger, 0, "42", mtExactMatch, false, {"7", "420", "42"}, 3},
      {"integer start as text", ftInteger, 0, "42", mtPartialMatchStart, false, {"7", "420", "42"}, 2},
      {"float by number", ftFloat, 0, "12.50", mtExactMatch, false, {"3", "12.5", "12.5"}, 2},
      {"float number with null", ftFloat, 0, "0", mtExactMatch, false, {std::nullopt, "0"}, 2},
      {"float not a number: text", ftFloat, 0, "12.", mtPartialMatchStart, false, {"3", "12.5"}, 2},
      {"currency by number", ftCurrency, 0, "7.10", mtExactMatch, false, {"7.01", "7.1"}, 2},
      {"memo anywhere", ftMemo, 0, "blue", mtPartialMatchAny, false, {"red car", "a BLUE boat"}, 2},
      {"memo with case", ftMemo, 0, "blue", mtPartialMatchAny, true, {"BLUE", "Blue"}, 0},
      {"rich text as plain", ftMemo, 0, "dear bob", mtPartialMatchStart, false, {rtf1, rtf2}, 2, true},
      {"rich text codes unseen", ftMemo, 0, "rtf1", mtPartialMatchAny, false, {rtf1}, 0, true},
      {"boolean as text", ftBoolean, 0, "true", mtExactMatch, false, {"False", "True"}, 2},
  };
  for (const Case& c : cases) {
    TvcVDBTable* t = Single(c.type, c.size, c.records, c.rich);
    const bool found = vcFindMatch(true, t, "V", c.value, c.match, c.case_sensitive);
    EXPECT_EQ(found, c.found != 0) << c.what;
    // Zero is not a record's ID, so a case expecting no match is checked against record 1, where
    // Single left the table.
    EXPECT_EQ(Id(t), c.found != 0 ? c.found : 1) << c.what;
  }
}

TEST_F(Matcher, AMissingFieldWarnsAndStays) {
  TvcVDBTable* t = Single(ftString, 10, {"a", "b"});
  // Moving to record 2 first tells staying put apart from a rewind to the first record.
  t->Next();
  TScriptedDialogs script;
  // The reply is queued before the search, because the warning appears during the call.
  script.Answer(mrOk);
  EXPECT_FALSE(vcFindMatch(true, t, "Nope", "a", mtExactMatch, false));
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "Field Nope not found.");
  EXPECT_EQ(script.Messages()[0].type, mtWarning);
  EXPECT_EQ(Id(t), 2);
  // The same missing field raises an exception here instead of showing a warning and returning
  // false.
  EXPECT_THROW(vcDataSetFindRecord(t, "a", "Nope", mtExactMatch, false), EDatabaseError);
}

// Names made of few letters so that every kind of match has several hits.
class GeneratedTable : public Matcher {
 protected:
  void SetUp() override {
    Matcher::SetUp();
    // The fixed seed gives the same table on each run. The remainder is used rather than a
    // standard distribution, whose results may differ between libraries.
    std::mt19937 rng(27);
    const std::string letters = "abAB ";
    std::vector<std::optional<std::string>> values;
    for (int i = 0; i < 150; ++i) {
      std::string s;
      // Lengths run from 0 to 4, so empty values turn up too.
      const int len = static_cast<int>(rng() % 5);
      for (int k = 0; k < len; ++k) s += letters[rng() % letters.size()];
      values.emplace_back(s);
    }
    table = Single(ftString, 10, values);
    // The values as the table keeps them (trailing blanks are not stored).
    for (table->First(); !table->Eof(); table->Next()) names.push_back(table->FieldByName("V")->AsString());
  }
  // The plain answer: IDs of the records after `after` (an ID) that match.
  std::vector<Integer> Scan(const std::string& value, TvcLocateMatchType match, bool cs, Integer after) const {
    auto up = [&](std::string s) {
      if (!cs) std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::toupper(ch); });
      return s;
    };
    std::vector<Integer> ids;
    const std::string v = up(value);
    // ID n sits at index n - 1, so index `after` is the first record past it: 37 starts at
    // names[37], which is ID 38. Zero scans the whole table and 150 gives an empty list.
    for (size_t i = static_cast<size_t>(after); i < names.size(); ++i) {
      const std::string n = up(names[i]);
      // An empty value may match only exactly. Without the guards both partial forms would accept
      // every record, since an empty string is found at position 0 of any text. Calling rfind with
      // position 0 tests the start only.
      bool m = match == mtExactMatch          ? n == v
               : match == mtPartialMatchStart ? !v.empty() && n.rfind(v, 0) == 0
                                              : !v.empty() && n.find(v) != std::string::npos;
      if (m) ids.push_back(static_cast<Integer>(i) + 1);
    }
    return ids;
  }
  static std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::toupper(ch); });
    return s;
  }
  std::vector<std::string> names;
  TvcVDBTable* table = nullptr;
};

struct Search {
  const char* value;
  TvcLocateMatchType match;
  bool case_sensitive;
};
// The value "zz" cannot occur among the generated letters, so each test that walks this list also
// meets a search without a hit.
const Search kSearches[] = {
    {"ab", mtExactMatch, false},        {"ab", mtExactMatch, true},      {"a", mtPartialMatchStart, false},
    {"Ab", mtPartialMatchStart, true},  {"b a", mtPartialMatchAny, false}, {"BB", mtPartialMatchAny, true},
    {"", mtExactMatch, false},          {"zz", mtPartialMatchAny, false},
};

TEST_F(GeneratedTable, FindingFirstThenNextVisitsExactlyThePlainScansRecords) {
  for (const Search& s : kSearches) {
    const std::vector<Integer> expected = Scan(s.value, s.match, s.case_sensitive, 0);
    std::vector<Integer> got;
    // Starting on the last record shows that a search with true goes back to the beginning, and
    // makes 150 the expected ID after a miss.
    table->Last();
    if (vcFindMatch(true, table, "V", s.value, s.match, s.case_sensitive)) {
      // The current match is recorded before searching on. Passing false continues behind it, so
      // the walk moves forward and ends at the first miss.
      do got.push_back(Id(table));
      while (vcFindMatch(false, table, "V", s.value, s.match, s.case_sensitive));
    }
    EXPECT_EQ(got, expected) << s.value << " " << s.match << " " << s.case_sensitive;
    // A search on from the last match finds nothing and leaves it current.
    if (!got.empty()) EXPECT_EQ(Id(table), got.back());
    else EXPECT_EQ(Id(table), 150);
  }
}

TEST_F(GeneratedTable, NextSearchStartsAfterTheCurrentRecordFromAnywhere) {
  for (const Search& s : kSearches) {
    // The starts cover both ends and two places between. From 150 nothing follows, so the search
    // must fail and stay there.
    for (Integer start : {1, 37, 99, 150}) {
      table->First();
      table->MoveBy(start - 1);
      ASSERT_EQ(Id(table), start);
      // The starting record is left out even if it matches itself.
      const std::vector<Integer> expected = Scan(s.value, s.match, s.case_sensitive, start);
      const bool found = vcFindMatch(false, table, "V", s.value, s.match, s.case_sensitive);
      EXPECT_EQ(found, !expected.empty()) << s.value << " from " << start;
      EXPECT_EQ(Id(table), expected.empty() ? start : expected.front()) << s.value << " from " << start;
    }
  }
}

TEST_F(GeneratedTable, FindRecordStaysOnAnEqualRecordElseSearchesFromTheStart) {
  for (const Search& s : kSearches) {
    for (Integer start : {1, 80, 150}) {
      table->First();
      table->MoveBy(start - 1);
      const std::string cur = names[static_cast<size_t>(start) - 1];
      // Equality is judged on the whole value, whatever the match type. With "a" as a start,
      // ignoring case, a current "A" stays, but a current "ab" does not count as equal and the
      // search may land on an earlier record.
      const bool equal = s.case_sensitive ? cur == s.value : Upper(cur) == Upper(s.value);
      // The fallback covers the whole table, hence 0 and not start.
      const std::vector<Integer> all = Scan(s.value, s.match, s.case_sensitive, 0);
      const bool found = vcDataSetFindRecord(table, s.value, "V", s.match, s.case_sensitive);
      if (equal) {
        EXPECT_TRUE(found);
        EXPECT_EQ(Id(table), start) << "an equal current record stays, whatever the match type";
      } else {
        EXPECT_EQ(found, !all.empty()) << s.value;
        EXPECT_EQ(Id(table), all.empty() ? start : all.front()) << s.value << " from " << start;
      }
    }
  }
}

// An empty value is sought because a field without a record could read as empty text; that must
// not pass for an equal current record.
TEST_F(Matcher, FindRecordOnAnEmptyTableFindsNothing) {
  TvcVDBTable* t = Single(ftString, 10, {});
  EXPECT_FALSE(vcDataSetFindRecord(t, "", "V", mtExactMatch, false));
}

}  // namespace
