// An equality on the leading field of an index, in a SELECT of one table, is
// read as the index's key range. The rows, their order and the progress
// reports must be those of the filter path (the same condition next to a
// second indexed condition, which makes both filters), and follow changes
// another handle makes between two executions and during one. A DELETE on
// the same table takes its rows from its filters' bitmap.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>

#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

constexpr int kRows = 1500;

class SqlKeyRange : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    // grp: a run of 3s over several index pages, one 50, NULLs; s: the same
    // negative value everywhere; w: a descending key.
    std::vector<std::vector<V>> rows;
    for (int i = 1; i <= kRows; ++i) {
      V grp = i % 11 == 0 ? V::Null() : (i >= 200 && i < 900) ? V(3) : i == 5 ? V(50) : V(i % 7);
      rows.push_back({i, grp, -2, i % 4 == 0 ? 65535 : i % 3, "n" + std::to_string(i)});
    }
    Create("t", {{"id", etInt32}, {"grp", etInt32}, {"s", etInt16}, {"w", etUInt16}, {"name", etString, 10}},
           {{"", {1}, true}, {"ByGroup", {2}}, {"ByS", {3}}, {"ByW", {4}, false, false, true}}, rows);
    for (int i = 13; i <= kRows; i += 13) Change(i, std::nullopt, true);
  }

  // Another handle sets record `id`'s grp (or deletes it).
  void Change(Integer id, std::optional<Integer> grp, bool remove = false) {
    TDataFile t;
    t.SetFileName(Path("t"));
    t.OpenFile();
    t.SetKeyIndex(0);
    std::vector<Byte> record(t.RecordBufferSize());
    t.InitRecord(record.data());
    PutValue(t, 1, record.data(), V(id));
    ASSERT_TRUE(t.Find(false, record.data(), 1, false, 0, nullptr)) << id;
    t.GetCurrentRecord(record.data(), true);
    if (remove) {
      t.DeleteRecord(true);
    } else {
      PutValue(t, 2, record.data(), grp ? V(*grp) : V::Null());
      t.ModifyRecord(record.data(), true, true);
    }
    t.CloseFile();
  }

  // Another handle appends a row.
  void Append(const std::vector<V>& row) {
    TDataFile t;
    t.SetFileName(Path("t"));
    t.OpenFile();
    std::vector<Byte> record(t.RecordBufferSize());
    t.InitRecord(record.data());
    for (size_t i = 0; i < row.size(); ++i) PutValue(t, static_cast<Word>(i + 1), record.data(), row[i]);
    t.AppendRecord(record.data());
    t.CloseFile();
  }

  // The table's rows (in record order, which is id order here) whose column
  // reads as `value`.
  std::vector<std::string> Reference(int column, const std::string& value) {
    std::vector<std::string> out;
    for (const std::string& row : TableRows("t")) {
      size_t start = 0;
      for (int c = 0; c < column; ++c) start = row.find('|', start) + 1;
      if (row.substr(start, row.find('|', start) - start) == value) out.push_back(row);
    }
    return out;
  }

  struct Run {
    std::vector<std::string> rows;
    std::vector<std::pair<Integer, Word>> reports;
    bool keyRange = false;
  };

  Run Execute(TDataQuery& q, const std::function<void(int)>& onReport = {}) {
    Run run;
    q.SetQueryProgressCallback([&](Integer row, Word percent, bool&) {
      run.reports.push_back({row, percent});
      if (onReport) onReport(static_cast<int>(run.reports.size()));
    });
    TDataFile* result = nullptr;
    q.ExecuteQuery(result);
    run.rows = Rows(*result);
    run.keyRange = q.Sources.front()->ReadsKeyRange();
    return run;
  }

  Run Execute(const std::string& sql) { return Execute(*Prepare(sql)); }

  static std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static void Bind(TDataQuery& q, Integer value) {
    TFieldDefinition def;
    def.FieldType = etInt32;
    def.StorageSize = 4;
    def.Offset = 0;
    Byte record[5] = {1};
    std::memcpy(record + 1, &value, 4);
    q.SetQueryParameters(1, &def, record);
  }
};

constexpr const char* kColumns = "SELECT id, grp, s, w, name FROM t WHERE ";
// Makes the id a filter too: the equality then joins it as a filter.
constexpr const char* kSecondFilter = " AND id > -1000000";

TEST_F(SqlKeyRange, AgreesWithTheFilterPath) {
  struct Case {
    const char* condition;
    int column;              // of the reference; -1: none
    const char* value;
    bool keyRange;
    size_t rows;
  };
  const Case cases[] = {
      {"grp = 3", 1, "3", true, 0},        // duplicates over several index pages
      {"grp = 0", 1, "0", true, 0},
      {"grp = 50", 1, "50", true, 1},      // one row
      {"grp = 99", 1, "99", true, 0},      // none
      {"grp = -1", 1, "-1", true, 0},
      {"s = -2", 2, "-2", true, 0},        // every live row, a negative key
      {"s = 0", 2, "0", true, 0},
      {"w = 65535", 3, "65535", true, 0},  // a descending key
      {"w = 1", 3, "1", true, 0},
      {"grp = 3 AND id + 0 <> 250", -1, "", true, 0},  // with a condition checked per row
      {"grp = NULL", -1, "", false, 0},   // NULL: the filter's own way
      {"name = 'n7'", -1, "", false, 1},  // no index
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    const Run range = Execute(kColumns + std::string(c.condition));
    const Run filter = Execute(kColumns + std::string(c.condition) + kSecondFilter);
    EXPECT_EQ(range.keyRange, c.keyRange);
    EXPECT_FALSE(filter.keyRange);
    EXPECT_EQ(range.rows, filter.rows);
    EXPECT_EQ(range.reports, filter.reports);
    if (c.column >= 0) {
      EXPECT_EQ(range.rows, Reference(c.column, c.value));
    }
    if (c.rows > 0) {
      EXPECT_EQ(range.rows.size(), c.rows);
    }
  }
  // Deleted records are not among them; the run of 3s is.
  const Run three = Execute(kColumns + std::string("grp = 3"));
  EXPECT_GT(three.rows.size(), 500u);
  for (const std::string& row : three.rows) EXPECT_NE(std::stoi(row) % 13, 0) << row;
  // ORDER BY and DISTINCT read the same rows.
  EXPECT_EQ(Execute("SELECT DISTINCT w FROM t WHERE grp = 3 ORDER BY w").rows,
            Execute("SELECT DISTINCT w FROM t WHERE grp = 3 AND id > -1000000 ORDER BY w").rows);
}

// A DELETE takes the rows its filters chose from their bitmap, without
// reading the records. Run on one copy of the table, it must count, report
// and leave every byte of the files as reading the rows does on another copy
// (the same condition beside one checked on each row read).
TEST_F(SqlKeyRange, ADeleteByFiltersAloneLeavesTheFilesAsReadingTheRowsDoes) {
  const char* const conditions[] = {
      "grp >= 4",
      "grp > 3",   // the run of 3s stays
      "grp < 3",   // NULLs are below nothing
      "grp = 3",
      "s >= -2",   // every live row
      "w > 1",     // a descending key
      "grp > 2147483647",  // none
      "grp >= 3 AND w <= 1",
      "grp = 3 OR name LIKE 'n1%'",  // a filter that reads records to mark them
  };
  const std::string original = testsupport::ReadFileBytes(Path("t") + ".DAT");
  const std::string originalIndex = testsupport::ReadFileBytes(Path("t") + ".IDX");
  for (const char* condition : conditions) {
    SCOPED_TRACE(condition);
    struct Side {
      Integer deleted = 0;
      std::vector<std::pair<Integer, Word>> reports;
      std::vector<std::string> rows;
      std::string data, index;
    };
    auto side = [&](const std::string& table, const std::string& where) {
      testsupport::WriteFileBytes(Path(table) + ".DAT", original);
      testsupport::WriteFileBytes(Path(table) + ".IDX", originalIndex);
      auto q = Prepare("DELETE FROM " + table + " WHERE " + where);
      Side s;
      q->SetQueryProgressCallback([&](Integer row, Word percent, bool&) { s.reports.push_back({row, percent}); });
      TDataFile* result = nullptr;
      q->ExecuteQuery(result);
      s.deleted = q->RowsAffected;
      s.rows = TableRows(table);
      // The header's time of the last change (8 bytes at 27) aside.
      s.data = testsupport::ReadFileBytes(Path(table) + ".DAT").replace(27, 8, 8, '\0');
      s.index = testsupport::ReadFileBytes(Path(table) + ".IDX");
      return s;
    };
    const Side bitmap = side("a", condition);
    const Side read = side("b", "(" + std::string(condition) + ") AND id + 0 > -1000000");
    EXPECT_EQ(bitmap.deleted, read.deleted);
    EXPECT_EQ(bitmap.reports, read.reports);
    EXPECT_EQ(bitmap.rows, read.rows);
    EXPECT_TRUE(bitmap.data == read.data) << "the data files differ";
    EXPECT_TRUE(bitmap.index == read.index) << "the index files differ";
  }
}

// One prepared query run again after another handle changed keys, deleted
// a row and added one; and a change made while a run reports its progress
// (no lock is held then) is seen by the rows read after it.
TEST_F(SqlKeyRange, FollowsChangesBetweenAndDuringExecutions) {
  auto q = Prepare(kColumns + std::string("grp = ?"));
  Bind(*q, 3);
  const Run first = Execute(*q);
  EXPECT_TRUE(first.keyRange);
  EXPECT_EQ(first.rows, Reference(1, "3"));

  Change(250, 4);     // leaves the range
  Change(1002, 3);    // joins it, after its end
  Change(201, 3);     // unchanged key
  Change(300, std::nullopt, true);
  Append({kRows + 1, 3, -2, 7, "new"});
  const Run second = Execute(*q);
  EXPECT_TRUE(second.keyRange);
  // The new row may take a deleted row's place: the filter path gives the
  // order, the table the set.
  EXPECT_EQ(second.rows, Execute(kColumns + std::string("grp = 3") + kSecondFilter).rows);
  EXPECT_EQ(Sorted(second.rows), Sorted(Reference(1, "3")));
  EXPECT_NE(second.rows, first.rows);

  Bind(*q, 50);
  EXPECT_EQ(Execute(*q).rows, Reference(1, "50"));

  // During a run: at the first report (row 3) rows further on change.
  Bind(*q, 3);
  const Run during = Execute(*q, [&](int report) {
    if (report != 1) return;
    Change(800, 4);
    Change(1003, 3);
  });
  EXPECT_TRUE(during.keyRange);
  EXPECT_EQ(during.rows, Execute(kColumns + std::string("grp = 3") + kSecondFilter).rows);
  EXPECT_EQ(Sorted(during.rows), Sorted(Reference(1, "3")));
}

// A SELECT of the whole table gives every live record in record order, and
// during a run sees what another handle changed ahead of the row it reached,
// but not behind it.
TEST_F(SqlKeyRange, AWholeTableReadFollowsChangesDuringARun) {
  const std::string sql = "SELECT id, grp, s, w, name FROM t";
  EXPECT_EQ(Execute(sql).rows, TableRows("t")) << "deleted records are no rows";
  const std::vector<std::string> before = TableRows("t");
  const Run during = Execute(*Prepare(sql), [&](int report) {
    if (report != 3) return;
    Change(2, 4);                      // behind
    Change(800, 4);                    // ahead
    Change(900, std::nullopt, true);   // deleted ahead
  });
  std::vector<std::string> expected = TableRows("t");
  for (std::string& row : expected)
    if (row.rfind("2|", 0) == 0) row = before[1];
  EXPECT_EQ(during.rows, expected);
}

// Separate statements read a table that nobody writes through bytes kept
// from the statements before, as long as the files' status says they are
// unchanged. A change made between two statements, in this process or in
// another, after the clock has moved on so that only the change itself can
// tell, is seen by the next statement.
TEST_F(SqlKeyRange, AFreshStatementSeesWhatAWriterChangedSinceTheLastOne) {
  auto waitPastLastChange = [&] {
    for (const char* ext : {".DAT", ".IDX"}) {
      struct stat s {};
      ASSERT_EQ(stat((Path("t") + ext).c_str(), &s), 0);
      for (;;) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > s.st_ctim.tv_sec || (now.tv_sec == s.st_ctim.tv_sec && now.tv_nsec > s.st_ctim.tv_nsec))
          break;
        usleep(1000);
      }
    }
  };
  struct Case {
    const char* what;
    bool otherProcess;
    Integer id;
    std::optional<Integer> grp;
  };
  const Case cases[] = {
      {"a row joins, this process", false, 6, 50},
      {"a row joins, another process", true, 7, 50},
      {"a row leaves, another process", true, 5, 51},
  };
  const std::string sql = kColumns + std::string("grp = 50");
  for (const Case& c : cases) {
    waitPastLastChange();
    const std::vector<std::string> before = Select(sql);
    EXPECT_EQ(Select(sql), before) << c.what << ": read again from what was kept";
    if (c.otherProcess) {
      const pid_t pid = fork();
      if (pid == 0) {
        Change(c.id, c.grp);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    } else {
      Change(c.id, c.grp);
    }
    waitPastLastChange();
    EXPECT_EQ(Select(sql), Reference(1, "50")) << c.what;
    EXPECT_NE(Select(sql), before) << c.what;
  }
}

}  // namespace
}  // namespace sqltest
