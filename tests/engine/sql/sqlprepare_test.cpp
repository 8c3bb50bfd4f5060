// SELECT preparation: result column names, the choice of a live result, the
// result table's fields and keys, where it is made, and the errors of
// resolving columns.
#include <sys/stat.h>

#include "engine/storage/vdbsession.h"
#include "platform/rtl/strings.h"
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class SqlPrepare : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    // Fields count from 1. The unnamed key on k is the primary key, index 0, and ByS on s is index
    // 1. The rows fill the first three fields only, and their order by s is the reverse of that by
    // k, which tells the two orders apart.
    Create("t",
           {{"k", etInt32, 0, 0, 0, true}, {"s", etString, 10, 0, 0, false, "none"}, {"x", etFloat},
            {"id", etInt32, 0, 0, stAutoInc}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", etInt16}},
           {{"", {1}}, {"ByS", {2}}}, {{1, "b", 1.5}, {2, "a", 2.5}});
    Create("u", {{"k", etInt32}, {"y", etInt32}}, {}, {{1, 7}});
  }
  // Preparation already creates the result table, so nothing is executed. The temporary query
  // lives until the names have been copied.
  std::vector<std::string> NamesOf(const std::string& sql) { return FieldNames(*Prepare(sql)->ResultDataFile); }
};

// Names are matched as the locale's comparison without case matches them,
// letters of the whole code page included.
TEST(SqlNames, SameNameAgreesWithTheComparisonWithoutCase) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Name", "NAME"}, {"name", "names"}, {"", ""}, {"a", ""}, {"Row___No", "ROW___NO"}, {"k1", "K1"},
      {"k1", "k2"}, {"\xE9t\xE9", "\xC9T\xC9"}, {"\xE9", "e"}, {"\xFF", "\x9F"}, {"\xDF", "SS"}, {"a_b", "a-b"}};
  for (const auto& [a, b] : pairs) EXPECT_EQ(vdb::SameName(a, b), AnsiCompareText(a, b) == 0) << a << " / " << b;
}

TEST_F(SqlPrepare, ResultColumnNames) {
  // Result names are unique and at most 30 characters long. Of equal column names the last keeps
  // its name, so k, k, k gives k_1, k_2, k, whereas the generated Expression is numbered from its
  // second use on. Names that are too long lose characters at the front: the 40-character alias
  // keeps its last 30, and the 30-character column drops AB to make room for _1.
  const struct {
    const char* sql;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT k, k FROM t", {"k_1", "k"}},
      {"SELECT k, k, k FROM t", {"k_1", "k_2", "k"}},
      {"SELECT k AS s, s FROM t", {"s_1", "s"}},
      {"SELECT ABCDEFGHIJKLMNOPQRSTUVWXYZ1234, ABCDEFGHIJKLMNOPQRSTUVWXYZ1234 FROM t",
       {"CDEFGHIJKLMNOPQRSTUVWXYZ1234_1", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"}},
      {"SELECT k AS a123456789b123456789c123456789d123456789 FROM t", {"b123456789c123456789d123456789"}},
      {"SELECT SUM(x), COUNT(*), AVG(x + 1), x + 1, MIN(k) AS least FROM t GROUP BY 4",
       {"Sum Of x", "Count Of *", "Average Of Expr", "Expression", "least"}},
      {"SELECT k + 1, k + 2 FROM t", {"Expression", "Expression_1"}},
      // The hidden numbering field of an earlier result is not repeated.
      {"SELECT u.*, t.k FROM t, u", {"k_1", "y", "k"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(NamesOf(c.sql), c.names);
  }
  {
    // The braces end this query before r is read back as a source. On disk r also has the
    // numbering field, which * must leave out.
    auto q = Prepare("SELECT k, s INTO r FROM t");
    TDataFile* result = nullptr;
    q->ExecuteQuery(result);
  }
  EXPECT_EQ(NamesOf("SELECT * FROM r"), (std::vector<std::string>{"k", "s"}));
}

TEST_F(SqlPrepare, LiveResultOnlyWhereTheSourceCanShowIt) {
  // The index is the key of the source that meets ORDER BY: 0 for the one on k, 1 for ByS. A live
  // result is declined where ByS does not fit (NOCASE, DESC), where no key exists (x), and where
  // the result needs a table of its own.
  const struct {
    const char* sql;
    bool live;
    bool indexed;
    int index;
  } cases[] = {
      {"SELECT * FROM t", true, false, 0},
      {"SELECT k, s FROM t WHERE k > 1", true, false, 0},
      {"SELECT * FROM t ORDER BY s", true, true, 1},
      {"SELECT * FROM t ORDER BY k", true, true, 0},
      {"SELECT s FROM t ORDER BY 1", true, true, 1},
      {"SELECT * FROM t ORDER BY s NOCASE", false, false, 0},
      {"SELECT * FROM t ORDER BY s DESC", false, false, 0},
      {"SELECT * FROM t ORDER BY x", false, false, 0},
      {"SELECT DISTINCT s FROM t", false, false, 0},
      {"SELECT s, COUNT(*) FROM t GROUP BY s", false, false, 0},
      {"SELECT * FROM t, u", false, false, 0},
      {"SELECT * INTO r FROM t", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto q = Prepare(c.sql, true);
    EXPECT_EQ(q->LiveResult, c.live);
    EXPECT_EQ(q->OrderByIndexFlag, c.indexed);
    if (c.indexed) {
      EXPECT_EQ(q->OrderByIndex, c.index);
    }
    EXPECT_EQ(q->ResultDataFile == nullptr, c.live);
  }
  EXPECT_FALSE(Prepare("SELECT * FROM t")->LiveResult);

  // A live result is the source itself: its filters, its order, and columns
  // computed per record.
  auto q = Prepare("SELECT s, k * 10 AS big FROM t WHERE k > 0 ORDER BY s", true);
  TDataFile* result = nullptr;
  q->ExecuteQuery(result);
  EXPECT_EQ(result, q->Sources[0]->DataFile.get());
  EXPECT_EQ(FieldNames(*result), (std::vector<std::string>{"s", "big"}));
  // ByS puts k = 2 before k = 1, and big is computed from each record: 2 * 10, then 1 * 10.
  EXPECT_EQ(Rows(*result), (std::vector<std::string>{"a|20", "b|10"}));
}

// Writes a key as its name and field numbers, with d after a descending field, so an unnamed key
// on 2 descending, 3 and 1 gives [2d,3,1].
std::string KeyText(const TKeyDefinition& k) {
  std::string s = k.Name + "[";
  for (int i = 0; i < k.FieldCount; ++i)
    s += (i ? "," : "") + std::to_string(k.FieldNumbers[i]) + (k.FieldDescending[i] ? "d" : "");
  return s + "]";
}

TEST_F(SqlPrepare, ResultTableFieldsAndKeys) {
  // Field 1 of a result table is the row number, so the first selected column is field 2. ORDER BY
  // s DESC, 2 gives [2d,3,1]: s descending, then k, with the row number last to separate ties.
  // GROUP BY and DISTINCT add a second key only when ORDER BY asks for another order; ordering by
  // s also serves grouping by s.
  const struct {
    const char* sql;
    std::vector<std::string> keys;
    bool servesGrouping;
  } cases[] = {
      {"SELECT s, k FROM t", {"[1]"}, false},
      {"SELECT s, k FROM t ORDER BY s DESC, 2", {"[2d,3,1]"}, false},
      {"SELECT s, COUNT(*) FROM t GROUP BY s ORDER BY s", {"[2]"}, true},
      {"SELECT s, COUNT(*) FROM t GROUP BY s ORDER BY 2", {"[3,1]", "GroupBy[2]"}, false},
      {"SELECT s, COUNT(*) FROM t GROUP BY 1", {"[2]"}, false},
      {"SELECT DISTINCT s, k FROM t", {"[2,3]"}, false},
      {"SELECT DISTINCT s, k FROM t ORDER BY k", {"[3,1]", "Distinct[2,3]"}, false},
      {"SELECT COUNT(*), SUM(x) FROM t", {"[1]"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto q = Prepare(c.sql);
    TDataFile& r = *q->ResultDataFile;
    std::vector<std::string> keys;
    // Key 0 is the primary key and MaxSecondaryKeys is the last slot, so the bound is inclusive.
    // Empty slots have FieldCount 0.
    for (int k = 0; k <= MaxSecondaryKeys; ++k) {
      TKeyDefinition d;
      r.GetKeyDefinition(static_cast<Byte>(k), d);
      if (d.FieldCount) keys.push_back(KeyText(d));
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(q->OrderingServesGrouping, c.servesGrouping);
  }

  auto q = Prepare("SELECT k, s, id, AVG(x), SUM(k), s || 'x' FROM t GROUP BY k, s, id, 6");
  TDataFile& r = *q->ResultDataFile;
  const auto& f = r.PhysicalFields();
  // Six selected columns behind the row number make 7, so column n of the statement is f[n].
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0].Name, "Row___No");
  EXPECT_TRUE(f[0].IsAutoIncrement());
  // Copied definitions lose their checks and defaults.
  EXPECT_EQ(f[1].Required, 0);
  EXPECT_EQ(f[2].DefaultValue, "");
  EXPECT_EQ(f[2].DeclaredSize, 10);
  // An auto-increment column becomes a plain integer, AVG a float.
  EXPECT_EQ(f[3].FieldType, etInt32);
  EXPECT_EQ(f[3].SubType, 0);
  EXPECT_EQ(f[4].FieldType, etFloat);
  EXPECT_EQ(f[5].FieldType, etInt32);
  EXPECT_EQ(f[6].FieldType, etString);
  // The size of a concatenation is the sum of its parts: 10 for s and 1 for 'x'.
  EXPECT_EQ(f[6].DeclaredSize, 11);
  EXPECT_EQ(r.GetLogicalFieldCount(), 6);
  EXPECT_EQ(r.GetDescription(), "Query Result Set");
}

TEST_F(SqlPrepare, PreparationErrors) {
  // Column numbers refer to the select list, so 3 and 5 lie beyond its one and two columns. GROUP
  // BY does not accept n, the alias of COUNT(*). In the long concatenation each s adds its size of
  // 10 until the field limit is passed.
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"SELECT SUM(k), s FROM t", "Invalid use of aggregate function for column 'k', the necessary GROUP BY clause is missing"},
      {"SELECT s FROM t ORDER BY 3", "Invalid column number '3' specified in ORDER BY clause"},
      {"SELECT s FROM t ORDER BY nothing", "Invalid column name 'nothing' or table correlation name '' specified in ORDER BY clause"},
      {"SELECT s, COUNT(*) FROM t GROUP BY 5", "Invalid column number '5' specified in GROUP BY clause"},
      {"SELECT s, COUNT(*) AS n FROM t GROUP BY n", "Invalid column name 'n' or table correlation name '' specified in GROUP BY clause"},
      {"SELECT Row___No FROM w", "Invalid use of reserved field name 'Row___No'in source columns"},
      {"SELECT * AS all FROM t", "Invalid use of column correlation name 'all' for '*' specified in source columns"},
      {"SELECT z.* FROM t", "Invalid column name '*' or table correlation name 'z' specified in source columns"},
      {"SELECT nothing FROM t", "Invalid column name 'nothing' or table correlation name '' specified in source columns"},
      {"SELECT s || s || s || s || s || s || s || s || s || s || s || s || s || s || s || s || s || s || s || s || s "
       "|| s || s || s || s || s FROM t",
       "Column expression 's || s || s || s || s || s || s || s || s || s || s || s || s || s || s || s || s || s || s "
       "|| s || s || s || s || s || s || s' exceeds the maximum allowable field size"},
      {"SELECT DISTINCT k, k, k, k, k, k, k, k, k, k, k, k, k, k, k, k, k FROM t",
       "Maximum number of columns (16) in DISTINCT clause exceeded"},
  };
  // The table must exist with a field of the reserved name, or the error would be about a missing
  // table.
  Create("w", {{"Row___No", etInt32}}, {}, {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(SqlError([&] { Prepare(c.sql); }), c.message);
  }
  // A table that does not exist is the engine's own error.
  EXPECT_NE(SqlError([&] { Prepare("SELECT * FROM missing"); }), "");
}

TEST_F(SqlPrepare, WhereResultTablesGo) {
  // A small result without a name stays in memory; a larger one is a
  // temporary table on disk that goes with the query.
  for (size_t limit : {size_t{1} << 20, size_t{0}}) {
    const size_t saved = TDataQuery::MemoryResultLimit;
    // A limit of 0 sends even two rows to disk. The limit is static and so applies to later
    // queries too, which is why the old value is put back below.
    TDataQuery::MemoryResultLimit = limit;
    // The query is destroyed when the lambda returns, so the temporary file must be gone by the
    // check that follows.
    const std::string temporary = [&] {
      auto q = Prepare("SELECT k FROM t");
      std::string name = q->ResultDataFile->FileName();
      EXPECT_TRUE(q->ResultDataFile->Temporary());
      EXPECT_EQ(q->ResultDataFile->InMemory(), limit > 0);
      EXPECT_EQ(FileExists(name), limit == 0);
      TDataFile* result = nullptr;
      q->ExecuteQuery(result);
      EXPECT_EQ(Rows(*result), (std::vector<std::string>{"1", "2"}));
      // Saved, the result is a table on disk either way.
      q->SaveResultToDataFile(Path("saved"));
      return name;
    }();
    TDataQuery::MemoryResultLimit = saved;
    EXPECT_FALSE(FileExists(temporary));
    // The saved table shows the row number as its first column, hence 1|1 where the query gave 1.
    EXPECT_EQ(TableRows("saved"), (std::vector<std::string>{"1|1", "2|2"}));
  }

  {
    auto q = Prepare("SELECT k INTO kept FROM t");
    EXPECT_FALSE(q->ResultDataFile->Temporary());
    TDataFile* result = nullptr;
    q->ExecuteQuery(result);
  }
  // A bare name goes into the query's directory, where its sources are.
  EXPECT_TRUE(FileExists(Path("kept.DAT")));
  EXPECT_EQ(TableRows("kept"), (std::vector<std::string>{"1|1", "2|2"}));
  {
    auto q = Prepare("SELECT k INTO MEMORY inmem FROM t");
    EXPECT_TRUE(q->ResultDataFile->InMemory());
    EXPECT_FALSE(q->ResultDataFile->Temporary());
    EXPECT_FALSE(FileExists(Path("inmem.DAT")));
  }
  // A source cannot receive the result it is read for; a table open
  // elsewhere is not replaced.
  EXPECT_EQ(SqlError([&] { Prepare("SELECT k INTO t FROM t"); }),
            "The result table 't' cannot be one of the source tables");
  {
    // A second TDataFile holds kept open, so the query that would replace it must fail; the rows
    // read afterwards show the table unchanged.
    TDataFile open;
    open.SetFileName(Path("kept"));
    open.OpenFile();
    EXPECT_NE(SqlError([&] { Prepare("SELECT k INTO kept FROM t"); }), "");
    open.CloseFile();
  }
  EXPECT_EQ(TableRows("kept"), (std::vector<std::string>{"1|1", "2|2"}));

  // The result password is in the session's list for the open only, unless
  // the user had given it before.
  TFileSession* session = GetCurrentFileSession();
  {
    auto q = Prepare("SELECT k FROM t ENCRYPTED WITH secret");
    EXPECT_TRUE(q->ResultDataFile->GetIsEncrypted());
    EXPECT_FALSE(session->CheckForPassword("secret"));
  }
  // The password is now the user's own entry, so the query must not remove it.
  session->AddPassword("secret");
  { auto q = Prepare("SELECT k FROM t ENCRYPTED WITH secret"); }
  EXPECT_TRUE(session->CheckForPassword("secret"));
  session->DeletePassword("secret");
}

TEST_F(SqlPrepare, ParameterValues) {
  auto q = Prepare("SELECT k FROM t WHERE k = ? OR s = ?");
  // Both values come in one record. Each field has a null byte at Offset and StorageSize bytes
  // after it: 0 and 1 to 4 for the integer, 5 and 6 to 16 for the string, 17 in all.
  std::vector<TFieldDefinition> defs(2);
  defs[0].FieldType = etInt32;
  defs[0].StorageSize = 4;
  defs[0].Offset = 0;
  defs[1].FieldType = etString;
  defs[1].StorageSize = 11;
  defs[1].Offset = 5;
  std::vector<Byte> record(17, 0);
  record[0] = 1;
  Integer two = 2;
  // Copied by bytes, since offset 1 is not aligned for an integer.
  std::memcpy(&record[1], &two, 4);
  // Record byte 5 (the second value's null byte) stays 0: NULL.
  q->SetQueryParameters(2, defs.data(), record.data());
  EXPECT_EQ(q->Parameters[0]->AsInteger(), 2);
  EXPECT_TRUE(q->Parameters[1]->IsNull);
  TDataFile* result = nullptr;
  q->ExecuteQuery(result);
  // A comparison with NULL matches no row, so only k = 2 selects.
  EXPECT_EQ(Rows(*result), (std::vector<std::string>{"2"}));
  // A third value for two markers is refused, not ignored.
  defs.push_back(defs[0]);
  EXPECT_EQ(SqlError([&] { q->SetQueryParameters(3, defs.data(), record.data()); }), "Internal parameter error");
  // Markers without values are refused rather than read as zero.
  auto unset = Prepare("SELECT k FROM t WHERE k = ?");
  EXPECT_EQ(SqlError([&] { unset->ExecuteQuery(result); }),
            "The number of parameter values (0) must match the number of parameters in the statement (1)");
}

}  // namespace
}  // namespace sqltest
