// Join planning and reading: the links and reading order a statement gets,
// the combined rows the links yield, and the conditions that must keep their
// meaning however they are split between links, filters and the scan.
#include <algorithm>

#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

std::string Render(const TFilterToken* t) {
  if (!t) return "";
  switch (t->NodeClass) {
    case fnFIELD: return t->TableName + "." + t->FieldName;
    case fnCONST: return t->Text;
    case fnUNARY: return t->Text + " " + Render(t->Left);
    default: return "(" + Render(t->Left) + " " + t->Text + " " + Render(t->Right) + ")";
  }
}

const char* TypeName(TDataLinkType t) {
  switch (t) {
    case ltNone: return "none";
    case ltInner: return "inner";
    case ltLeftOuter: return "outer";
    default: return "?";
  }
}

// "a b c; a->b inner (a.k = b.k); ..." : tables in reading order, then links.
std::string Plan(const TDataQuery& q) {
  std::string s;
  for (const auto& src : q.Sources) s += (s.empty() ? "" : " ") + src->CorrelationName;
  for (const auto& src : q.Sources)
    for (const auto& link : src->Links) {
      s += "; " + src->CorrelationName + "->" + link->Target->CorrelationName + " " + TypeName(link->LinkType);
      if (link->Condition) s += " " + Render(link->Condition);
    }
  return s;
}

// Joins take the filter's way for each row while it lives: no joined table
// is read into memory.
struct NestedLoopJoins {
  size_t saved = TDataQuery::KeyedJoinLimit;
  explicit NestedLoopJoins(size_t limit = 0) { TDataQuery::KeyedJoinLimit = limit; }
  ~NestedLoopJoins() { TDataQuery::KeyedJoinLimit = saved; }
};

class SqlJoin : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    for (const char* t : {"a", "b", "c"})
      Create(t, {{"k", etInt32}, {"x", etInt32}, {"s", etString, 10}}, {},
             {{1, 10, "one"}, {2, 20, "two"}, {3, 30, "three"}});
  }
  std::string PlanOf(const std::string& sql) { return Plan(*Prepare(sql)); }
};

TEST_F(SqlJoin, ConditionsBecomeLinksInAReadingOrder) {
  const struct {
    const char* sql;
    const char* plan;
  } cases[] = {
      {"SELECT * FROM a, b", "a b; a->b none"},
      {"SELECT * FROM a, b WHERE a.k = b.k", "a b; a->b inner (a.k = b.k)"},
      {"SELECT * FROM a, b WHERE b.k = a.k", "a b; a->b inner (a.k = b.k)"},
      {"SELECT * FROM a, b WHERE b.k > a.k", "a b; a->b inner (a.k < b.k)"},
      {"SELECT * FROM a JOIN b ON a.k = b.k AND a.x = b.x", "a b; a->b inner ((a.k = b.k) AND (a.x = b.x))"},
      {"SELECT * FROM a LEFT JOIN b ON a.k = b.k", "a b; a->b outer (a.k = b.k)"},
      {"SELECT * FROM a RIGHT JOIN b ON a.k = b.k", "b a; b->a outer (a.k = b.k)"},
      {"SELECT * FROM a, b, c WHERE a.k = b.k AND b.x = c.x", "a b c; a->b inner (a.k = b.k); b->c inner (b.x = c.x)"},
      {"SELECT * FROM a, b, c WHERE a.k = b.k AND a.x = c.x", "a b c; a->b inner (a.k = b.k); a->c inner (a.x = c.x)"},
      {"SELECT * FROM a, b, c WHERE b.k = c.k AND a.k = c.k", "b c a; b->c inner (b.k = c.k); c->a inner (c.k = a.k)"},
      // Conditions within one table stay in WHERE; the rest of the tables are
      // read as a cross product.
      {"SELECT * FROM a, b WHERE a.k = a.x", "a b; a->b none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(PlanOf(c.sql), c.plan);
  }
  auto q = Prepare("SELECT * FROM a, b WHERE 5 < a.x AND a.k = a.x");
  EXPECT_EQ(Render(q->WhereTree), "((a.x > 5) AND (a.k = a.x))");
  // A NOT or an OR across tables is checked on each combined row, whole.
  q = Prepare("SELECT * FROM a, b WHERE NOT (a.x = 10 OR b.x = 20) AND (a.k = b.k OR a.x = 30)");
  EXPECT_EQ(q->WhereTree, nullptr);
  ASSERT_EQ(q->ScanExpression.size(), 2u);
  EXPECT_EQ(Render(q->ScanExpression[0].Tree), "NOT ((a.x = 10) OR (b.x = 20))");
}

TEST_F(SqlJoin, PlanningErrors) {
  EXPECT_EQ(SqlError([&] { Prepare("SELECT * FROM a, b, c WHERE a.k + b.k = c.k"); }),
            "The join condition cannot contain multiple table correlation names in either the left or right "
            "operand in WHERE or JOIN clause");
  EXPECT_EQ(SqlError([&] { Prepare("SELECT * FROM a, b WHERE z.k = b.k"); }),
            "Table correlation name 'z' referenced in WHERE clause is not defined in the FROM clause");
  EXPECT_EQ(SqlError([&] { Prepare("SELECT * FROM a, b WHERE a.k = b.nothing"); }),
            "Invalid column name 'nothing' or table correlation name 'b' specified in WHERE or JOIN clause");
  EXPECT_EQ(SqlError([&] { Prepare("SELECT * FROM a LEFT JOIN b ON a.k = b.k AND c.k = b.k, c"); }),
            "The outer join condition can only refer to the two joined tables in WHERE or JOIN clause");
}

TEST_F(SqlJoin, CombinedRowsInReadingOrder) {
  // Without conditions every pair, the later table varying fastest.
  EXPECT_EQ(Select("SELECT a.k, b.k FROM a, b WHERE a.k < 3 AND b.k < 3"),
            (std::vector<std::string>{"1|1", "1|2", "2|1", "2|2"}));
  Insert("b", {{1, 11, "again"}});
  // One row per match; the blank row of b where nothing matches.
  Insert("a", {{4, 40, "four"}});
  EXPECT_EQ(Select("SELECT a.k, b.x FROM a LEFT JOIN b ON a.k = b.k"),
            (std::vector<std::string>{"1|10", "1|11", "2|20", "3|30", "4|NULL"}));
  EXPECT_EQ(Select("SELECT a.k, b.x FROM a JOIN b ON a.k = b.k"),
            (std::vector<std::string>{"1|10", "1|11", "2|20", "3|30"}));
  // RIGHT keeps every row of the right table.
  EXPECT_EQ(Select("SELECT a.s, c.k FROM c RIGHT JOIN a ON c.k = a.k"),
            (std::vector<std::string>{"one|1", "two|2", "three|3", "four|NULL"}));
  // A chain where the inner link finds nothing drops the row.
  EXPECT_EQ(Select("SELECT a.k FROM a, b, c WHERE a.k = b.k AND b.x = c.x"),
            (std::vector<std::string>{"1", "2", "3"}));
  // ">" joins give the same pairs whichever table drives.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(Select("SELECT a.k, b.k FROM a, b WHERE a.k > b.k")),
            sorted(Select("SELECT a.k, b.k FROM b, a WHERE a.k > b.k")));
  EXPECT_EQ(Select("SELECT a.k, b.k FROM a, b WHERE a.k > b.k").size(), 9u);
}

// A condition between two tables that the links already join (a cycle of
// conditions) stays a condition on each combined row, in whichever clause
// it is written.
TEST_F(SqlJoin, AConditionClosingACycleOfJoinsIsCheckedOnEachRow) {
  Insert("c", {{4, 10, "four"}});
  EXPECT_EQ(PlanOf("SELECT * FROM a JOIN b ON a.k = b.k JOIN c ON b.x = c.x WHERE c.k = a.k"),
            "a b c; a->b inner (a.k = b.k); b->c inner (b.x = c.x)");
  const struct {
    const char* sql;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT a.k, b.k, c.k FROM a JOIN b ON a.k = b.k JOIN c ON b.x = c.x WHERE c.k = a.k",
       {"1|1|1", "2|2|2", "3|3|3"}},
      {"SELECT a.k, b.k, c.k FROM a JOIN b ON a.k = b.k JOIN c ON b.x = c.x WHERE c.k <> a.k", {"1|1|4"}},
      {"SELECT a.k, b.k, c.k FROM a, b, c WHERE a.k = b.k AND b.x = c.x AND c.k = a.k", {"1|1|1", "2|2|2", "3|3|3"}},
      {"SELECT a.k, b.k, c.k FROM a, b, c WHERE a.k = b.k AND b.k = c.k AND c.x < a.x", {}},
      {"SELECT a.k, b.k, c.k FROM a, b, c WHERE a.x = c.x AND b.k = a.k AND c.k > b.k", {"1|1|4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Select(c.sql), c.rows);
  }
}

TEST_F(SqlJoin, NegationsAndDisjunctionsKeepTheirMeaning) {
  const struct {
    const char* sql;
    std::vector<std::string> rows;
  } cases[] = {
      // NOT over an OR across tables keeps its NOT.
      {"SELECT a.k, c.k FROM a, c WHERE NOT (a.x = 10 OR c.x = 20)", {"2|1", "2|3", "3|1", "3|3"}},
      {"SELECT a.k, c.k FROM a, c WHERE NOT (a.k = c.k OR a.x = 10)", {"2|1", "2|3", "3|1", "3|2"}},
      // An OR within one table is never split into two filters.
      {"SELECT k FROM a WHERE k = x OR x = 20", {"2"}},
      {"SELECT k FROM a WHERE k = 1 OR 1 = 1", {"1", "2", "3"}},
      {"SELECT k FROM a WHERE k = 1 OR k = 3", {"1", "3"}},
      // A condition without columns is decided once.
      {"SELECT k FROM a WHERE 1 = 0", {}},
      {"SELECT k FROM a WHERE 1 = 1 AND k = 2", {"2"}},
      // Fields of two tables on one side with a constant on the other.
      {"SELECT a.k, c.k FROM a, c WHERE a.x + c.k = 12", {"1|2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Select(c.sql), c.rows);
  }
}

TEST_F(SqlJoin, OuterJoinRowsDoNotDependOnIndexes) {
  Insert("a", {{4, 40, "four"}});
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      // A condition on the optional table in ON decides the match only.
      {"SELECT a.k, b.x FROM a LEFT JOIN b ON a.k = b.k AND b.x > 15", {"1|NULL", "2|20", "3|30", "4|NULL"}},
      {"SELECT a.k, b.x FROM a LEFT JOIN b ON a.k = b.k AND b.s LIKE 't%e%'", {"1|NULL", "2|NULL", "3|30", "4|NULL"}},
      // One on the preserved table too: its rows stay, unmatched.
      {"SELECT a.k, b.x FROM a LEFT JOIN b ON a.k = b.k AND a.x = 20", {"1|NULL", "2|20", "3|NULL", "4|NULL"}},
      // WHERE applies to the joined rows, blank ones included.
      {"SELECT a.k, b.x FROM a LEFT JOIN b ON a.k = b.k WHERE b.x > 15", {"2|20", "3|30"}},
      {"SELECT a.k, b.x FROM a LEFT JOIN b ON a.k = b.k WHERE b.x IS NULL", {"4|NULL"}},
  };
  for (const auto& [sql, rows] : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Select(sql), rows);
  }
  // The same with indexes on every column involved.
  for (const char* t : {"a", "b"}) {
    TDataFile f;
    f.SetFileName(Path(t));
    f.SetExclusive(true);
    f.OpenFile();
    for (Word n : {1, 2, 3}) {
      TKeyDefinition k;
      k.Name = std::string("I") + char('0' + n);
      k.FieldNumbers[0] = n;
      f.AddSecondaryKey(k);
    }
    f.CloseFile();
  }
  for (const auto& [sql, rows] : cases) {
    SCOPED_TRACE(std::string("indexed: ") + sql);
    EXPECT_EQ(Select(sql), rows);
  }
}

// A join on a whole-number column reads the joined table once and finds its
// rows by key: the same rows in the same order as the filter of each row
// gives, with NULL keys, duplicates, deleted rows, outer rows, values that
// are no whole numbers and a table beyond the memory limit. Only the fields
// the statement reads are kept of its rows: every place that reads one is
// here (columns, expressions, aggregates, a condition on the combined rows,
// none at all, the whole row).
TEST_F(SqlJoin, KeyedJoinsGiveTheRowsOfTheNestedLoop) {
  Create("d", {{"k", etInt32}, {"h", etInt16}, {"f", etFloat}, {"s", etString, 10}}, {{"ByH", {2}}},
         {{1, 2, 2.0, "d1"}, {V::Null(), 3, 1.5, "d2"}, {3, V::Null(), 3.0, "d3"}, {2, 1, V::Null(), "d4"},
          {1, 2, 1.0, "d5"}, {4, 3, 2.0, "d6"}, {2, 2, 2.5, "d7"}});
  Insert("a", {{V::Null(), 50, "null"}, {2, 60, "again"}});
  EXPECT_EQ(Run("DELETE FROM d WHERE s = 'd5'"), 1);
  Insert("d", {{1, 1, 1.0, "d8"}});
  const char* cases[] = {
      "SELECT a.k, d.s FROM a JOIN d ON a.k = d.k",
      "SELECT a.k, d.s FROM a LEFT JOIN d ON a.k = d.k",
      "SELECT a.s, d.s FROM a LEFT JOIN d ON d.h = a.k",
      "SELECT a.s, d.s FROM a JOIN d ON d.h = a.k + 1",
      "SELECT d.s, a.s FROM d JOIN a ON a.k = d.h",
      "SELECT d.s, a.s FROM d LEFT JOIN a ON a.k = d.f",
      "SELECT d.s, a.s FROM d, a WHERE a.k = d.f",
      "SELECT a.s, d.s FROM a JOIN d ON a.k = d.k WHERE d.h > 1",
      "SELECT a.s, d.s, b.x FROM a JOIN d ON a.k = d.k JOIN b ON d.h = b.k",
      "SELECT a.s, d.f * 2 FROM a JOIN d ON a.k = d.k",
      "SELECT a.s FROM a JOIN d ON a.k = d.k WHERE d.h + a.x > 20",
      "SELECT a.s, COUNT(*), SUM(d.f) FROM a JOIN d ON a.k = d.k GROUP BY a.s",
      "SELECT a.s FROM a JOIN d ON a.k = d.k",
      "SELECT d.k, a.s FROM a LEFT JOIN d ON a.k = d.k",
      "SELECT * FROM a JOIN d ON a.k = d.k",
  };
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    const std::vector<std::string> keyed = Select(sql);
    const std::vector<std::string> nested = [&] {
      NestedLoopJoins filtered;
      return Select(sql);
    }();
    EXPECT_EQ(keyed, nested);
    EXPECT_FALSE(keyed.empty());
    // A table found too large part-way through reading it.
    NestedLoopJoins partWay(100);
    EXPECT_EQ(Select(sql), nested);
  }
  // A prepared join runs again on the table as it is then.
  auto q = Prepare("SELECT a.s, d.s FROM a JOIN d ON a.k = d.k");
  TDataFile* result = nullptr;
  q->ExecuteQuery(result);
  EXPECT_EQ(Rows(*result).size(), 8u);
  EXPECT_EQ(Run("DELETE FROM d WHERE k = 2"), 2);
  q->ExecuteQuery(result);
  // The table filter matches a NULL key with a NULL value.
  EXPECT_EQ(Rows(*result), (std::vector<std::string>{"one|d1", "one|d8", "three|d3", "null|d2"}));
}

// A prepared join run again and again reads its joined table in place once
// the file's mapping serves: the same rows each time, and the rows as they
// are after another statement changes the table.
TEST_F(SqlJoin, AKeyedJoinRunAgainGivesTheTableAsItIsThen) {
  std::vector<std::vector<V>> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({i % 3 + 1, i, "r" + std::to_string(i)});
  Create("d", {{"k", etInt32}, {"x", etInt32}, {"s", etString, 10}}, {}, rows);
  auto q = Prepare("SELECT a.s, d.s FROM a JOIN d ON a.k = d.k");
  TDataFile* result = nullptr;
  q->ExecuteQuery(result);
  std::vector<std::string> expected = Rows(*result);
  ASSERT_EQ(expected.size(), 300u);
  for (int run = 1; run <= 400; ++run) {
    if (run == 300) {
      EXPECT_EQ(Run("DELETE FROM d WHERE x < 30"), 30);
      EXPECT_EQ(Run("INSERT INTO d VALUES (2, 1000, 'late')"), 1);
      expected = [&] {
        NestedLoopJoins filtered;
        return Select("SELECT a.s, d.s FROM a JOIN d ON a.k = d.k");
      }();
      ASSERT_EQ(expected.size(), 271u);
    }
    q->ExecuteQuery(result);
    ASSERT_EQ(Rows(*result), expected) << "run " << run;
  }
}

// A result without a name stays in memory while the rows it may hold fit:
// a join counts the rows of a table tied by an equality on a unique key of
// its own to one row of the other table once, as those of the other.
TEST_F(SqlJoin, AJoinOnAUniqueKeyKeepsItsResultInMemory) {
  std::vector<std::vector<V>> u, p, w;
  for (int i = 1; i <= 40; ++i) {
    const std::string s = "u" + std::to_string(i);
    u.push_back({i, i % 5, s, i});
    p.push_back({i, i, s});
    w.push_back({s, i});
  }
  Create("u", {{"id", etInt32}, {"x", etInt32}, {"s", etString, 10}, {"n", etInt32}}, {{"", {1}, true}}, u);
  Create("p", {{"id", etInt32}, {"n", etInt32}, {"s", etString, 10}}, {{"", {1, 2}, true}}, p);
  Create("w", {{"s", etString, 10}, {"x", etInt32}}, {{"", {1}, true}}, w);
  for (int i = 4; i <= 40; ++i) Insert("a", {{i, i * 10, "a" + std::to_string(i)}});
  // 40 rows of each: a result of 40 rows fits, one of 1,600 does not.
  const size_t saved = TDataQuery::MemoryResultLimit;
  TDataQuery::MemoryResultLimit = 40 * 200;
  struct Case {
    const char* sql;
    bool inMemory;
  };
  const Case cases[] = {
      {"SELECT a.s, u.s FROM a JOIN u ON a.k = u.id", true},
      {"SELECT a.s, u.s FROM u JOIN a ON u.id = a.k", true},
      {"SELECT a.s, u.s FROM a, u WHERE u.id = a.x / 10", true},
      {"SELECT a.s, u.s FROM a LEFT JOIN u ON a.k = u.id", true},
      {"SELECT a.s, u.s FROM a LEFT JOIN u ON a.k = u.id AND u.x > 1", true},
      // The preserved table keeps its rows that match nothing.
      {"SELECT a.s, u.s FROM u LEFT JOIN a ON u.id = a.k", false},
      // No unique key on the column, a key of two fields, a text key, no
      // equality.
      {"SELECT a.s, u.s FROM a JOIN u ON a.k = u.x", false},
      {"SELECT a.s, p.s FROM a JOIN p ON a.k = p.id", false},
      {"SELECT a.s, w.x FROM a JOIN w ON a.s = w.s", false},
      {"SELECT a.s, u.s FROM a JOIN u ON a.k < u.id", false},
      // Each table tied once: three tables, two ties.
      {"SELECT a.s, u.s, b.s FROM a JOIN u ON a.k = u.id JOIN b ON u.n = b.k", false},
      {"SELECT a.s, u.s, v.s FROM a JOIN u ON a.k = u.id JOIN u v ON v.id = a.x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto q = Prepare(c.sql);
    EXPECT_EQ(q->ResultDataFile->InMemory(), c.inMemory);
    TDataFile* result = nullptr;
    q->ExecuteQuery(result);
    const std::vector<std::string> rows = Rows(*result);
    TDataQuery::MemoryResultLimit = 0;
    EXPECT_EQ(Select(c.sql), rows) << "the same rows in a file";
    TDataQuery::MemoryResultLimit = 40 * 200;
  }
  TDataQuery::MemoryResultLimit = saved;
}

TEST_F(SqlJoin, OneLinkFilterPerLinkReplacedForEachRow) {
  NestedLoopJoins filtered;
  auto q = Prepare("SELECT a.k, b.k FROM a, b WHERE a.k = b.k");
  TDataFile* result = nullptr;
  q->ExecuteQuery(result);
  EXPECT_EQ(Rows(*result).size(), 3u);
  TSourceDataFile* b = q->Sources[1].get();
  ASSERT_NE(b->DataFile->Filters(), nullptr);
  EXPECT_EQ(b->DataFile->Filters()->GetFilterCount(), 1);
  EXPECT_NE(q->Sources[0]->Links[0]->FilterHandle, nullptr);
}

}  // namespace
}  // namespace sqltest
