// INSERT, UPDATE and DELETE: the rows they change and count, their
// preparation errors, failures part-way, locks, NULL values and running a
// prepared statement again with new parameter values.
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

class SqlDml : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    Create("t",
           {{"k", etInt32}, {"s", etString, 10}, {"n", etInt32, 0, 0, 0, false, "7"}, {"d", etDate},
            {"txt", etString, 6}},
           {{"", {1}}, {"ByS", {2}}},
           {{1, "one", 10, V::Null(), "12"}, {2, "two", 20, V::Null(), "x"}, {3, "three", 30, V::Null(), "33"}});
  }

  // Binds integer values to the "?" markers of a prepared statement.
  static void Bind(TDataQuery& q, const std::vector<std::optional<Integer>>& values) {
    std::vector<TFieldDefinition> defs(values.size());
    std::vector<Byte> record(values.size() * 5, 0);
    for (size_t i = 0; i < values.size(); ++i) {
      defs[i].FieldType = etInt32;
      defs[i].StorageSize = 4;
      defs[i].Offset = static_cast<Word>(i * 5);
      if (values[i]) {
        record[i * 5] = 1;
        std::memcpy(&record[i * 5 + 1], &*values[i], 4);
      }
    }
    q.SetQueryParameters(static_cast<Word>(values.size()), defs.data(), record.data());
  }
  static Integer Execute(TDataQuery& q) {
    TDataFile* result = nullptr;
    q.ExecuteQuery(result);
    return q.RowsAffected;
  }
};

TEST_F(SqlDml, ChangesAndRowsAffected) {
  EXPECT_EQ(Run("INSERT INTO t (k, s) VALUES (4, 'four')"), 1);
  EXPECT_EQ(Run("INSERT INTO t VALUES (5, 'five', NULL, '3/4/2020', 'z')"), 1);
  // Unnamed columns take their defaults; NULL is stored as NULL.
  EXPECT_EQ(TableRows("t")[3], "4|four|7|NULL|NULL");
  EXPECT_EQ(TableRows("t")[4], "5|five|NULL|737488|z");
  EXPECT_EQ(Run("UPDATE t SET n = n + 1 WHERE k <= 2"), 2);
  EXPECT_EQ(Run("UPDATE t SET n = NULL, s = UPPER(s) WHERE k = 3"), 1);
  EXPECT_EQ(TableRows("t")[0], "1|one|11|NULL|12");
  EXPECT_EQ(TableRows("t")[2], "3|THREE|NULL|NULL|33");
  // Only the rows actually deleted count, also where a row-by-row check
  // rejects some of those the index chose.
  EXPECT_EQ(Run("DELETE FROM t WHERE k >= 4 AND s LIKE '%v%'"), 1);
  EXPECT_EQ(Run("DELETE FROM t WHERE s = 'one'"), 1);
  EXPECT_EQ(Run("DELETE FROM t WHERE n + 0 > 100"), 0);
  EXPECT_EQ(TableRows("t"), (std::vector<std::string>{"2|two|21|NULL|x", "3|THREE|NULL|NULL|33", "4|four|7|NULL|NULL"}));
  EXPECT_EQ(Run("DELETE FROM t"), 3);
  EXPECT_TRUE(TableRows("t").empty());
}

// A DELETE of rows spread over a table larger than one read of them: the
// rows left, in each index, are exactly the others, also where the rows go
// back to a slot an earlier delete freed.
TEST_F(SqlDml, DeleteOfRowsSpreadOverTheTable) {
  std::vector<std::vector<V>> rows;
  for (Integer k = 1; k <= 3000; ++k) rows.push_back({k, k % 7, "r" + std::to_string(k)});
  Create("big", {{"k", etInt32}, {"m", etInt32}, {"s", etString, 10}}, {{"", {1}}, {"ByM", {2}}}, rows);
  EXPECT_EQ(Run("DELETE FROM big WHERE k <= 100 AND m = 1"), 15);
  Insert("big", {{5000, 3, "again"}});
  EXPECT_EQ(Run("DELETE FROM big WHERE m = 3"), 430);
  std::vector<std::string> left;
  for (Integer k = 1; k <= 3000; ++k)
    if (k % 7 != 3 && !(k <= 100 && k % 7 == 1)) left.push_back(std::to_string(k) + "|" + std::to_string(k % 7));
  EXPECT_EQ(Select("SELECT k, m FROM big ORDER BY k"), left);
  EXPECT_EQ(Select("SELECT COUNT(*) FROM big WHERE m = 3"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM big WHERE m >= 0"), (std::vector<std::string>{std::to_string(left.size())}));
}

TEST_F(SqlDml, PreparationErrors) {
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"INSERT INTO t VALUES (1, 'x')", "The number of values must match the number of table columns"},
      {"INSERT INTO t (k, nothing) VALUES (1, 2)",
       "Invalid column name 'nothing' or table correlation name '' specified in table columns"},
      {"INSERT INTO t (d) VALUES ('not a date')",
       "Date, time, or timestamp expression expected, instead found 'not a date' in update values"},
      {"UPDATE t SET n = 'abc'", "Type mismatch between column 'n' and constant 'abc' in update values"},
      // A column in INSERT values would silently read as zero.
      {"INSERT INTO t (k, n) VALUES (9, k)", "Column 'k' cannot be used in the values of an INSERT statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(SqlError([&] { Prepare(c.sql); }), c.message);
  }
}

TEST_F(SqlDml, FailurePartWayKeepsEarlierRowsAndReleasesTheLock) {
  // An integer column from text: a row whose text is no number ends the
  // statement with its message; rows before it stay changed.
  EXPECT_EQ(SqlError([&] { Run("UPDATE t SET n = txt"); }),
            "Type mismatch between column n and constant value txt in UPDATE statement");
  EXPECT_EQ(TableRows("t")[0], "1|one|12|NULL|12");
  EXPECT_EQ(TableRows("t")[1], "2|two|20|NULL|x");

  // A key violation on the third row.
  EXPECT_EQ(SqlError([&] { Run("UPDATE t SET k = 1, n = 0 WHERE k = 3"); }), "code " + std::to_string(erKeyViolation));
  EXPECT_EQ(SqlError([&] { Run("INSERT INTO t (k, s) VALUES (2, 'dup')"); }), "code " + std::to_string(erKeyViolation));
  EXPECT_EQ(TableRows("t").size(), 3u);
  TDataFile other;
  other.SetFileName(Path("t"));
  other.OpenFile();
  other.UserWriteLockDataFile();  // free again after the failures
  other.UserWriteUnlockDataFile();

  // A record another handle holds: the lock error, not a silent skip (the
  // statement's write lock already covers every record, so it fails before
  // it changes anything).
  other.SetKeyIndex(0);
  other.SetToBegin();
  std::vector<Byte> record(other.RecordBufferSize());
  other.GetNextRecord(record.data());
  other.GetNextRecord(record.data());
  other.UserWriteLockRecord(0);
  auto q = std::make_unique<TDataQuery>();
  q->SetDataPath(dir.path());
  q->SetLanguage(0, 0);
  q->LockRetryCount = 1;
  q->LockWaitTime = 1;
  q->PrepareQuery("UPDATE t SET n = 0");
  EXPECT_EQ(SqlError([&] { Execute(*q); }), "code " + std::to_string(erTableLocked));
  EXPECT_EQ(q->RowsAffected, 0);
  other.UserWriteUnlockAllRecords();
  other.UserWriteLockDataFile();
  other.UserWriteUnlockDataFile();
  other.CloseFile();
  EXPECT_EQ(TableRows("t")[0], "1|one|12|NULL|12");
  EXPECT_EQ(TableRows("t")[1], "2|two|20|NULL|x");
}

// An UPDATE or DELETE commits once: another handle reading the table while
// the statement runs sees it as it was before; a statement stopped part-way
// keeps the rows it changed; inside a transaction the application began,
// the changes are the transaction's to commit or roll back.
TEST_F(SqlDml, StatementsCommitOnceUnlessInATransaction) {
  const std::vector<std::string> before = TableRows("t");
  for (const char* sql : {"UPDATE t SET n = n + 1", "DELETE FROM t WHERE k > 0"}) {
    SCOPED_TRACE(sql);
    Create("t2", {{"k", etInt32}, {"n", etInt32}}, {{"", {1}}}, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
    auto q = Prepare(std::string(sql).replace(std::string(sql).find(" t "), 3, " t2 "));
    std::vector<std::vector<std::string>> seen;
    q->SetQueryProgressCallback([&](Integer row, Word, bool& abort) {
      seen.push_back(TableRows("t2"));
      if (row == 3) abort = true;
    });
    EXPECT_EQ(Execute(*q), 3);
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& rows : seen) EXPECT_EQ(rows, (std::vector<std::string>{"1|10", "2|20", "3|30", "4|40"}));
    const std::vector<std::string> after = sql[0] == 'U' ? std::vector<std::string>{"1|11", "2|21", "3|31", "4|40"}
                                                         : std::vector<std::string>{"4|40"};
    EXPECT_EQ(TableRows("t2"), after);
  }

  for (bool commit : {false, true}) {
    auto q = Prepare("UPDATE t SET n = 0 WHERE k < 3");
    TDataFile& file = *q->Sources.front()->DataFile;
    file.StartTransaction();
    EXPECT_EQ(Execute(*q), 2);
    EXPECT_TRUE(file.TransactionActive());
    EXPECT_EQ(TableRows("t"), before);
    if (commit)
      file.CommitTransaction();
    else
      file.RollbackTransaction();
    EXPECT_EQ(TableRows("t")[0], commit ? "1|one|0|NULL|12" : before[0]);
  }
}

TEST_F(SqlDml, PreparedStatementsRunAgainWithNewValues) {
  auto del = Prepare("DELETE FROM t WHERE k = ?");
  Bind(*del, {1});
  EXPECT_EQ(Execute(*del), 1);
  Bind(*del, {3});
  EXPECT_EQ(Execute(*del), 1);
  // A second run with the same value finds nothing more: the condition
  // served by the index is applied again, not dropped.
  EXPECT_EQ(Execute(*del), 0);
  EXPECT_EQ(TableRows("t"), (std::vector<std::string>{"2|two|20|NULL|x"}));

  auto ins = Prepare("INSERT INTO t (k, n) VALUES (?, ?)");
  Bind(*ins, {10, std::nullopt});
  EXPECT_EQ(Execute(*ins), 1);
  Bind(*ins, {11, 5});
  EXPECT_EQ(Execute(*ins), 1);
  EXPECT_EQ(TableRows("t"), (std::vector<std::string>{"2|two|20|NULL|x", "10|NULL|NULL|NULL|NULL", "11|NULL|5|NULL|NULL"}));

  auto sel = Prepare("SELECT k FROM t WHERE k > ? ORDER BY k");
  TDataFile* result = nullptr;
  Bind(*sel, {5});
  sel->ExecuteQuery(result);
  EXPECT_EQ(Rows(*result), (std::vector<std::string>{"10", "11"}));
  Bind(*sel, {10});
  sel->ExecuteQuery(result);
  EXPECT_EQ(Rows(*result), (std::vector<std::string>{"11"}));
}

}  // namespace
}  // namespace sqltest
