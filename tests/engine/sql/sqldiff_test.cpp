// SELECT against SQLite on the same generated tables: the same rows for
// generated statements of the dialect both accept (as multisets where no
// ORDER BY fixes the order), with and without indexes, live and canned.
//
// The statements stay where the two agree by definition: this engine
// compares NULL as a value (NULL = NULL holds), so NOT, <> and joins use
// columns without NULLs; AVG divides by every row of a group, so it averages
// a column without NULLs; text is ASCII, compared byte for byte by both.
#include <sqlite3.h>

#include <algorithm>
#include <random>

#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

// Compares the engine's SELECT rows with SQLite's as lines of text. SetUp draws two random tables
// and writes the same rows to the engine's files and to an in-memory SQLite database; a column
// added to one side is needed on the other too. The statements come from a generator of their own,
// and Oracle fetches SQLite's answer to each before the engine runs any. The engine then runs the
// whole list without indexes and again after AddIndexes, an order that matters because the indexes
// stay once added.
class SqlDiff : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // SQLite's LIKE ignores the case of ASCII letters by default. The words hold both apple and
    // Apple, so without this 'a%' would match both there.
    Exec("PRAGMA case_sensitive_like = ON");
    std::mt19937 random(7);
    const char* words[] = {"apple", "banana", "cherry", "Apple", "date", "elder", "fig", "grape"};
    std::vector<std::vector<V>> rows1, rows2;
    for (int i = 0; i < 60; ++i) {
      const int k = 1 + static_cast<int>(random() % 40);  // duplicates on purpose
      const int g = static_cast<int>(random() % 8);
      V s = random() % 6 == 0 ? V::Null() : V(words[random() % 8]);
      // Quarter steps from -10 to 39.75 have an exact binary form, so rounding of the stored
      // values cannot make the two sides differ.
      const double f = static_cast<double>(random() % 200) / 4.0 - 10;
      V n = random() % 4 == 0 ? V::Null() : V(static_cast<int>(random() % 30) - 5);
      rows1.push_back({k, g, s, f, n});
    }
    // t2.k runs from 0 to 9 but t1.g only to 7, so 8 and 9 never find a partner. Fifteen rows over
    // ten values also force repeated keys.
    for (int i = 0; i < 15; ++i) {
      const int k = static_cast<int>(random() % 10);
      const int v = static_cast<int>(random() % 100);
      V t = random() % 5 == 0 ? V::Null() : V(words[random() % 8]);
      rows2.push_back({k, v, t});
    }
    Create("t1", {{"k", etInt32}, {"g", etInt16}, {"s", etString, 8}, {"f", etFloat}, {"n", etInt32}}, {}, rows1);
    Create("t2", {{"k", etInt32}, {"v", etInt32}, {"t", etString, 8}}, {}, rows2);
    Exec("CREATE TABLE t1 (k INTEGER, g INTEGER, s TEXT, f REAL, n INTEGER)");
    Exec("CREATE TABLE t2 (k INTEGER, v INTEGER, t TEXT)");
    auto literal = [](const V& v) {
      if (v.text) return "'" + *v.text + "'";
      if (v.number) return FormatNumber(*v.number);
      return std::string("NULL");
    };
    for (const auto& r : rows1)
      Exec("INSERT INTO t1 VALUES (" + literal(r[0]) + "," + literal(r[1]) + "," + literal(r[2]) + "," +
           literal(r[3]) + "," + literal(r[4]) + ")");
    for (const auto& r : rows2)
      Exec("INSERT INTO t2 VALUES (" + literal(r[0]) + "," + literal(r[1]) + "," + literal(r[2]) + ")");
  }
  void TearDown() override {
    sqlite3_close(db);
    SqlTest::TearDown();
  }

  void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

  std::vector<std::string> Oracle(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    // The ASSERT macros cannot be used in a function that returns a value. When preparing fails,
    // st stays null: the loop is skipped, finalizing null does nothing and no rows come back.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << sqlite3_errmsg(db);
    std::vector<std::string> rows;
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (c) row += "|";
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_NULL: row += "NULL"; break;
          case SQLITE_INTEGER: row += std::to_string(sqlite3_column_int64(st, c)); break;
          // AVG gives a floating value in SQLite even over integers, so its text comes from here
          // and not from to_string.
          case SQLITE_FLOAT: row += FormatNumber(sqlite3_column_double(st, c)); break;
          default: row += reinterpret_cast<const char*>(sqlite3_column_text(st, c)); break;
        }
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  }

  void AddIndexes() {
    // Field numbers count from 1 in the order given to Create, so t2 gets indexes on k and v while
    // its column t stays without one.
    const std::vector<std::pair<std::string, std::vector<Word>>> tables = {{"t1", {1, 2, 3, 4, 5}}, {"t2", {1, 2}}};
    for (const auto& [name, fields] : tables) {
      TDataFile f;
      f.SetFileName(Path(name));
      f.SetExclusive(true);
      f.OpenFile();
      for (Word n : fields) {
        TKeyDefinition k;
        k.Name = "I" + std::to_string(n);
        k.FieldNumbers[0] = n;
        f.AddSecondaryKey(k);
      }
      f.CloseFile();
    }
  }

  sqlite3* db = nullptr;
};

// Conditions both engines read alike.
std::string Atom(std::mt19937& r, const std::string& p) {
  const int c = static_cast<int>(r() % 40);
  switch (r() % 18) {
    case 0: return p + "k > " + std::to_string(c);
    case 1: return p + "k <= " + std::to_string(c);
    case 2: return p + "g = " + std::to_string(c % 8);
    case 3: return p + "g <> " + std::to_string(c % 8);
    case 4: return p + "k BETWEEN " + std::to_string(c / 2) + " AND " + std::to_string(c);
    case 5: return p + "g IN (1, " + std::to_string(c % 8) + ", 6)";
    case 6: return "NOT (" + p + "g = " + std::to_string(c % 8) + ")";
    // The .5 is appended as text, so c = 12 gives 2.5 and c = 7 gives -3.5, not -2.5.
    case 7: return p + "f < " + std::to_string(c - 10) + ".5";
    case 8: return p + "n > " + std::to_string(c - 5);
    case 9: return p + "n = " + std::to_string(c % 10);
    case 10: return p + "n IS NULL";
    case 11: return p + "n IS NOT NULL";
    case 12: return p + "s = 'banana'";
    case 13: return p + "s LIKE 'a%'";
    case 14: return p + "s LIKE '%e%'";
    case 15: return p + "s >= 'cherry'";
    case 16: return p + "k + g > " + std::to_string(c);
    default: return p + "k NOT IN (3, " + std::to_string(c) + ")";
  }
}

std::string Condition(std::mt19937& r, const std::string& p) {
  std::string c = Atom(r, p);
  const int more = static_cast<int>(r() % 3);
  for (int i = 0; i < more; ++i) {
    const bool nest = r() % 3 == 0;
    const std::string next = nest ? "(" + Atom(r, p) + " OR " + Atom(r, p) + ")" : Atom(r, p);
    // Terms are chained without brackets, so a mix such as A OR B AND C also checks that both
    // sides bind AND before OR.
    c += (r() % 2 ? " AND " : " OR ") + next;
  }
  return c;
}

std::vector<std::string> Statements() {
  std::mt19937 r(99);
  std::vector<std::string> s;
  for (int i = 0; i < 15; ++i) {
    s.push_back("SELECT k, g, s, f, n FROM t1 WHERE " + Condition(r, ""));
    s.push_back("SELECT k + g, g * 2, s FROM t1 WHERE " + Condition(r, ""));
    s.push_back("SELECT g, COUNT(*), SUM(k), MIN(f), MAX(n), AVG(k) FROM t1 WHERE " + Condition(r, "") + " GROUP BY g");
    s.push_back("SELECT DISTINCT g, s FROM t1 WHERE " + Condition(r, ""));
    // Over no rows every aggregate is NULL here, COUNT included.
    s.push_back("SELECT COUNT(*), SUM(g), MIN(k), MAX(f), AVG(f) FROM t1 WHERE " + Condition(r, ""));
    // When the condition holds an OR, the bound on t2.v belongs to the last term only: A OR B AND
    // t2.v > 30 lets joined rows with A through whatever their v.
    s.push_back("SELECT t1.k, t1.s, t2.v FROM t1 JOIN t2 ON t1.g = t2.k WHERE " + Condition(r, "t1.") +
                " AND t2.v > " + std::to_string(r() % 60));
    s.push_back("SELECT t1.k, t2.v, t2.t FROM t1 LEFT JOIN t2 ON t1.g = t2.k WHERE " + Condition(r, "t1."));
    // A top-level OR in the condition frees its right side from the t1.g < t2.k link, so a t1 row
    // that meets that side can pair with all 15 rows of t2.
    s.push_back("SELECT t1.k, t2.v FROM t1, t2 WHERE t1.g < t2.k AND " + Condition(r, "t1."));
    s.push_back("SELECT t2.k, COUNT(*), SUM(t1.k) FROM t1, t2 WHERE t1.g = t2.k GROUP BY t2.k");
  }
  // Every selected column is a sort key, so only identical rows can tie and the order is fully
  // fixed. The rows can then be compared without sorting.
  s.push_back("SELECT k, s, g, f, n FROM t1 WHERE k > 5 ORDER BY s DESC, k, g, f, n");
  s.push_back("SELECT g, COUNT(*) FROM t1 GROUP BY g ORDER BY 2 DESC, 1");
  s.push_back("SELECT DISTINCT s FROM t1 ORDER BY s");
  s.push_back("SELECT t2.v, t1.k FROM t2 RIGHT JOIN t1 ON t1.g = t2.k ORDER BY 2, 1");
  return s;
}

bool Ordered(const std::string& sql) { return sql.find("ORDER BY") != std::string::npos; }

TEST_F(SqlDiff, SameRowsAsSQLiteWithAndWithoutIndexesLiveAndCanned) {
  const auto statements = Statements();
  std::vector<std::vector<std::string>> expected;
  for (const auto& sql : statements) {
    std::string oracle = sql;
    // SQLite counts 0 over no rows where the engine gives NULL, and NULLIF turns that 0 into NULL.
    // The 15 is the length of the matched prefix. Grouped counts start with another column and
    // stay as they are, since a group has at least one row.
    if (oracle.rfind("SELECT COUNT(*)", 0) == 0) oracle.replace(0, 15, "SELECT NULLIF(COUNT(*), 0)");
    auto rows = Oracle(oracle);
    if (!Ordered(sql)) std::sort(rows.begin(), rows.end());
    expected.push_back(rows);
  }
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) AddIndexes();
    for (size_t i = 0; i < statements.size(); ++i) {
      for (bool live : {false, true}) {
        SCOPED_TRACE(statements[i] + (pass ? " (indexed)" : "") + (live ? " (live)" : ""));
        std::vector<std::string> rows;
        try {
          rows = Select(statements[i], live);
        } catch (const EVDBEngineError& e) {
          ADD_FAILURE() << e.what();
          continue;
        }
        if (!Ordered(statements[i])) std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, expected[i]);
      }
    }
  }
}

}  // namespace
}  // namespace sqltest
