// SELECT execution beyond what the SQLite comparison reaches: aggregates over
// each numeric type with their overflow and exact decimals, progress and
// abort, the read locks of WITH LOCKS and of the reading runs.
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

class SqlExec : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    Create("n",
           {{"g", etInt32}, {"i16", etInt16}, {"u16", etUInt16}, {"i32", etInt32}, {"f", etFloat},
            {"m", etBCD, 0, 2}, {"d", etDate}},
           {{"ByG", {1}}},
           {{1, 30000, 60000, 2000000000, 0.5, 0.10, 700000},
            {1, 3000, 6000, 200000000, 1.5, 0.20, 700010},
            {2, -5, 7, -3, V::Null(), V::Null(), V::Null()},
            {2, V::Null(), 1, 4, -2.25, 0.05, 699999}});
  }
};

TEST_F(SqlExec, AggregatesOverEachType) {
  EXPECT_EQ(Select("SELECT g, MIN(i16), MAX(u16), MIN(i32), MAX(f), SUM(m), MIN(d), COUNT(*) FROM n GROUP BY g"),
            (std::vector<std::string>{"1|3000|60000|200000000|1.5|0.3|700000|2", "2|-5|7|-3|-2.25|0.05|699999|2"}));
  // AVG counts every row of its group, NULLs included.
  EXPECT_EQ(Select("SELECT g, AVG(f), AVG(i32) FROM n GROUP BY g"),
            (std::vector<std::string>{"1|1|1100000000", "2|-1.125|0.5"}));
  // No rows: one row of NULLs.
  EXPECT_EQ(Select("SELECT COUNT(*), SUM(f) FROM n WHERE g = 9"), (std::vector<std::string>{"NULL|NULL"}));
  // A sum beyond its column's type is an error, never a wrapped number.
  EXPECT_EQ(SqlError([&] { Select("SELECT g, SUM(i16) FROM n GROUP BY g"); }),
            "Sum of column 'Sum Of i16' exceeds the range of its type");
  EXPECT_EQ(SqlError([&] { Select("SELECT SUM(i32) FROM n WHERE g = 1"); }),
            "Sum of column 'Sum Of i32' exceeds the range of its type");
  EXPECT_EQ(SqlError([&] { Select("SELECT SUM(u16) FROM n"); }),
            "Sum of column 'Sum Of u16' exceeds the range of its type");
}

TEST_F(SqlExec, ProgressAndAbort) {
  std::vector<std::pair<Integer, Word>> reports;
  auto run = [&](const std::string& sql, int abortAt) {
    reports.clear();
    auto q = Prepare(sql);
    q->SetQueryProgressCallback([&](Integer row, Word percent, bool& abort) {
      reports.push_back({row, percent});
      if (static_cast<int>(reports.size()) == abortAt) abort = true;
    });
    TDataFile* result = nullptr;
    q->ExecuteQuery(result);
    return Rows(*result);
  };
  EXPECT_EQ(run("SELECT g FROM n", 0).size(), 4u);
  EXPECT_EQ(reports, (std::vector<std::pair<Integer, Word>>{{1, 25}, {2, 50}, {3, 75}, {4, 100}}));
  // Aborted in the first report: the row being read is the last.
  EXPECT_EQ(run("SELECT g FROM n", 1).size(), 1u);
  // COUNT alone reads no rows: one report of the count at 100.
  EXPECT_EQ(run("SELECT COUNT(*) FROM n WHERE g = 1", 0), (std::vector<std::string>{"2"}));
  EXPECT_EQ(reports, (std::vector<std::pair<Integer, Word>>{{2, 100}}));
}

TEST_F(SqlExec, ReadLocksAreReleasedAfterErrorsToo) {
  auto writable = [&] {
    TDataFile other;
    other.SetFileName(Path("n"));
    other.LockRetryCount = 1;
    other.LockWaitTime = 1;
    other.OpenFile();
    other.UserWriteLockDataFile();
    other.UserWriteUnlockDataFile();
    other.CloseFile();
    return true;
  };
  EXPECT_EQ(Select("SELECT g FROM n WHERE g = 2 WITH LOCKS").size(), 2u);
  EXPECT_TRUE(writable());
  EXPECT_NE(SqlError([&] { Select("SELECT SUM(i16) FROM n WITH LOCKS"); }), "");
  EXPECT_TRUE(writable());
}

// Sources are read in runs under one read lock each; however a statement
// ends (last row, abort, error), its sources hold no lock afterwards, none
// is held while the progress handler runs, and a run longer than one batch
// gives every row.
TEST_F(SqlExec, ReadRunsHoldNoLockWhenTheStatementEnds) {
  std::vector<std::vector<V>> rows, groups;
  for (int i = 1; i <= 700; ++i) rows.push_back({i % 7, i, i % 3 == 0 ? V(30000) : V(1)});
  for (int g = 0; g < 7; ++g) groups.push_back({g, "G" + std::to_string(g)});
  Create("big", {{"g", etInt32}, {"id", etInt32}, {"s", etInt16}}, {{"", {2}, true}, {"ByG", {1}}}, rows);
  Create("grp", {{"gid", etInt32}, {"title", etString, 10}}, {{"", {1}, true}}, groups);
  struct Case {
    const char* sql;
    int abortAt;  // 0: never
    size_t rows;
    bool error;
  };
  const Case cases[] = {
      {"SELECT id FROM big", 0, 700, false},
      {"SELECT r.title, b.id FROM grp r JOIN big b ON r.gid = b.g", 0, 700, false},
      {"SELECT id FROM big WHERE g = 3", 0, 100, false},
      {"SELECT id FROM big", 300, 300, false},
      {"SELECT g, SUM(s) FROM big GROUP BY g", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto q = Prepare(c.sql);
    int reports = 0, lockedInReports = 0;
    q->SetQueryProgressCallback([&](Integer, Word, bool& abort) {
      abort = ++reports == c.abortAt;
      for (auto& s : q->Sources) lockedInReports += s->DataFile->ReadLocked() ? 1 : 0;
    });
    TDataFile* result = nullptr;
    const std::string error = SqlError([&] { q->ExecuteQuery(result); });
    EXPECT_EQ(error.empty(), !c.error) << error;
    if (!c.error) {
      EXPECT_EQ(Rows(*result).size(), c.rows);
    }
    for (auto& s : q->Sources) EXPECT_FALSE(s->DataFile->ReadLocked()) << s->TableName;
    // The handler may take its time: no writer waits on it.
    EXPECT_EQ(lockedInReports, 0);
  }
}

// A plain column reaches the result with the bytes GetField from the source
// and PutField into the result give it, whatever the source's stored bytes
// hold: texts with trailing blanks, blank texts, bytes behind the
// terminator, a text filling its field, NULLs and the fixed-size types; in
// each way a result's rows are built (one by one, gathered for a sort,
// joined), in memory that other rows left full.
TEST_F(SqlExec, PlainColumnsKeepWhatTheFieldCallsWouldWrite) {
  Create("raw", {{"k", etInt32}, {"s", etString, 6}, {"i", etInt16}, {"f", etFloat}, {"b", etBoolean}, {"d", etDate}},
         {{"", {1}, true}}, {});
  const std::vector<std::string> texts = {"ab  ", "", "   ", "abcdef", " x", std::string("a\0zz", 4), "NULL"};
  {
    TDataFile t;
    t.SetFileName(Path("raw"));
    t.SetExclusive(true);
    t.OpenFile();
    const TFieldDefinition& s = *t.PhysicalField(2);
    std::vector<Byte> record(t.RecordBufferSize());
    for (size_t n = 0; n < texts.size(); ++n) {
      t.InitRecord(record.data());
      PutValue(t, 1, record.data(), V(static_cast<int>(n)));
      PutValue(t, 3, record.data(), n % 2 ? V(-7) : V::Null());
      PutValue(t, 4, record.data(), V(n * 1.5));
      PutValue(t, 5, record.data(), V(static_cast<int>(n % 2)));
      PutValue(t, 6, record.data(), V(700000 + static_cast<int>(n)));
      // The text's stored bytes as they are, past what PutField would keep.
      Byte* field = record.data() + s.Offset;
      std::memset(field + 1, 'q', s.StorageSize);
      field[s.StorageSize] = 0;
      const bool null = texts[n] == "NULL";
      field[0] = null ? 0 : 1;
      if (!null) std::memcpy(field + 1, texts[n].data(), std::min<size_t>(texts[n].size() + 1, s.StorageSize));
      t.AppendRecord(record.data());
    }
    t.CloseFile();
  }
  // Rows are built in memory that earlier rows and statements left full of
  // other bytes: a statement of the same shape over rows with every column
  // long and set fills it first.
  std::vector<std::vector<V>> full;
  for (size_t n = 0; n < texts.size(); ++n)
    full.push_back({static_cast<int>(n), "zzzzz", -1, -1.5, 1, -1});
  Create("full", {{"k", etInt32}, {"s", etString, 6}, {"i", etInt16}, {"f", etFloat}, {"b", etBoolean}, {"d", etDate}},
         {}, full);
  Create("one", {{"k", etInt32}}, {}, {{0}, {1}, {2}, {3}, {4}, {5}, {6}});
  const char* const statements[] = {
      "SELECT k, s, i, f, b, d FROM raw",
      "SELECT k, s, i, f, b, d FROM raw ORDER BY k",
      "SELECT r.k, r.s, r.i, r.f, r.b, r.d FROM one JOIN raw r ON one.k = r.k",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    std::string dirty = sql;
    dirty.replace(dirty.find("raw"), 3, "full");
    EXPECT_EQ(Select(dirty).size(), texts.size());
    auto q = Prepare(sql);
    TDataFile* result = nullptr;
    q->ExecuteQuery(result);
    TDataFile source;
    source.SetFileName(Path("raw"));
    source.OpenFile();
    std::vector<Byte> from(source.RecordBufferSize()), row(result->RecordBufferSize()),
        expected(result->RecordBufferSize());
    result->SetToBegin();
    source.SetToBegin();
    size_t rows = 0;
    while (result->GetNextRecord(row.data()) == 0) {
      ASSERT_EQ(source.GetNextRecord(from.data()), 0);
      result->InitRecord(expected.data());
      for (Word f = 1; f <= 6; ++f) {
        Byte value[kValueBufferSize] = {};
        bool isNull = true;
        source.GetField(false, f, from.data(), value, isNull);
        const TFieldDefinition& d = *result->LogicalField(f);
        if (!isNull) {
          if (d.FieldType == etString) value[d.StorageSize - 1] = 0;
          result->PutField(true, f, expected.data(), value);
        }
        EXPECT_EQ(std::vector<Byte>(row.begin() + d.Offset, row.begin() + d.Offset + 1 + d.StorageSize),
                  std::vector<Byte>(expected.begin() + d.Offset, expected.begin() + d.Offset + 1 + d.StorageSize))
            << "row " << rows << ", column " << d.Name;
      }
      ++rows;
    }
    EXPECT_EQ(rows, texts.size());
    source.CloseFile();
  }
}

// Every way of filling a result hands it out before its first row in its
// first key: read on from where it stands, it gives the rows a reading from
// its beginning gives, and the same rows when the prepared statement runs
// again. A cursor left elsewhere (after the last row, or in another key)
// shows as missing or reordered rows.
TEST_F(SqlExec, ResultsAreHandedOutBeforeTheirFirstRow) {
  const char* const statements[] = {
      "SELECT g, i32 FROM n",
      "SELECT g, i32 FROM n WHERE g = 2",
      "SELECT g, i32 FROM n ORDER BY i32 DESC",
      "SELECT g, SUM(m), MIN(i32) FROM n GROUP BY g",
      "SELECT g, AVG(f) FROM n GROUP BY g ORDER BY 2",
      "SELECT DISTINCT g FROM n",
      "SELECT COUNT(*) FROM n",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    auto q = Prepare(sql);
    for (int run = 0; run < 2; ++run) {
      TDataFile* result = nullptr;
      q->ExecuteQuery(result);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->GetKeyIndex(), 0);
      std::vector<std::string> asHanded;
      std::vector<Byte> record(result->RecordBufferSize());
      while (result->GetNextRecord(record.data()) == 0) {
        std::string row;
        for (Word f = 1; f <= result->GetLogicalFieldCount(); ++f) row += FieldText(*result, f, record.data()) + "|";
        asHanded.push_back(row);
      }
      std::vector<std::string> fromStart;
      for (const std::string& row : Rows(*result)) fromStart.push_back(row + "|");
      EXPECT_FALSE(fromStart.empty());
      EXPECT_EQ(asHanded, fromStart);
    }
  }
}

}  // namespace
}  // namespace sqltest
