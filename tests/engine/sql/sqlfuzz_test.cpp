// Hostile statements: mutations of valid ones, deep nesting, huge lists and
// random bytes end in a clean engine error or a result, never in a crash.
// Seeded and bounded, so every run is the same and quick.
#include <random>

#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

// Feeds broken and oversized SQL to the engine over two small tables. Survives prepares and runs
// one statement, giving values to its parameters, and accepts a result as well as a standard
// exception, so what it guards against is a crash or a foreign exception. Mutated INSERT, UPDATE
// and DELETE statements may change the tables from round to round; SetUp builds them anew for each
// test, which the exact rows expected from the long IN lists rely on.
class SqlFuzz : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    Create("a", {{"k", etInt32}, {"x", etInt16}, {"s", etString, 12}, {"d", etDate}, {"m", etBCD, 0, 2}},
           {{"", {1}}, {"ByS", {3}}},
           {{1, 5, "alpha", 700000, 1.25}, {2, V::Null(), "beta", V::Null(), 2.5}, {3, -4, V::Null(), 700100, -3}});
    // Key 1 appears twice and key 4 has no partner in a, so joins meet both repeated and unmatched
    // rows.
    Create("b", {{"k", etInt32}, {"t", etString, 8}, {"f", etFloat}}, {{"ByK", {1}}},
           {{1, "one", 0.5}, {1, "uno", 1.5}, {4, "four", V::Null()}});
  }

  // Runs a statement to its end; false when it raised something that is
  // not an error a caller can catch cleanly.
  bool Survives(const std::string& sql) {
    try {
      auto q = std::make_unique<TDataQuery>();
      q->SetDataPath(dir.path());
      q->SetLanguage(0, 0);
      q->PrepareQuery(sql);
      if (!q->Parameters.empty()) {
        std::vector<TFieldDefinition> defs(q->Parameters.size());
        // Each parameter takes 5 bytes, a set flag and a 4-byte integer. Filling everything with 1
        // marks each value as not NULL and makes it 0x01010101, or 16843009.
        std::vector<Byte> record(defs.size() * 5, 1);
        for (size_t i = 0; i < defs.size(); ++i) {
          defs[i].FieldType = etInt32;
          defs[i].StorageSize = 4;
          defs[i].Offset = static_cast<Word>(i * 5);
        }
        q->SetQueryParameters(static_cast<Word>(defs.size()), defs.data(), record.data());
      }
      TDataFile* result = nullptr;
      q->ExecuteQuery(result);
      if (result) Rows(*result);
    } catch (const std::exception&) {
      // EVDBEngineError, or the conversion error of a huge number: clean.
    }
    return true;
  }
};

const char* const kSeeds[] = {
    "SELECT * FROM a",
    "SELECT k, s FROM a WHERE x > 0 AND s LIKE 'a%' ORDER BY s DESC",
    "SELECT a.k, b.t FROM a LEFT JOIN b ON a.k = b.k WHERE b.f IS NULL OR a.x BETWEEN -5 AND 5",
    "SELECT DISTINCT x FROM a WHERE k IN (1, 3) OR NOT (s = 'beta')",
    "SELECT x, COUNT(*), SUM(m), AVG(k), MIN(d) FROM a GROUP BY x ORDER BY 2 DESC",
    "SELECT UPPER(s), SUBSTRING(s FROM 2 FOR 3), TRIM(BOTH 'a' FROM s), EXTRACT(YEAR FROM d) FROM a",
    "SELECT * FROM a RIGHT JOIN b ON a.k = b.k WHERE a.k = ?",
    "SELECT a.k, b.k FROM a, b WHERE a.k > b.k AND (a.s = b.t OR b.f < 1)",
    "SELECT k * 2 + x / 3 AS v, s || 'z' FROM a WHERE d > '1/1/1900'",
    "INSERT INTO a (k, s) VALUES (?, 'new')",
    "UPDATE a SET x = x + 1, s = 'zz' WHERE k = 2",
    "DELETE FROM b WHERE t = 'uno'",
};

// Several pieces are left open on purpose of the mix: a lone quote, a comment start, a call
// without its closing bracket, an exponent without digits. 99999999999 does not fit in 32 bits.
const char* const kFragments[] = {"SELECT", "FROM", "WHERE", "JOIN", "LEFT", "RIGHT", "ON", "AND", "OR", "NOT",
                                  "(", ")", ",", "*", "?", "'", "\"", "[", "]", "=", "<", ">", "IN", "BETWEEN",
                                  "LIKE", "IS", "NULL", "GROUP BY", "ORDER BY", "DISTINCT", "COUNT(", "SUM(",
                                  "a.", "b.", "k", "s", "x", "1", "-", "/", "||", ";", "INTO", "MEMORY", "ENCRYPTED",
                                  "WITH", "AS", "0.5e", "99999999999", "/*", "*/", "SUBSTRING(", "FOR", "TRIM("};

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::string current;
  for (char c : s) {
    if (c == ' ') {
      if (!current.empty()) words.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(current);
  return words;
}

TEST_F(SqlFuzz, MutatedStatementsEndCleanly) {
  std::mt19937 random(20261212);
  const size_t fragments = sizeof kFragments / sizeof kFragments[0];
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::string> w = Words(kSeeds[random() % (sizeof kSeeds / sizeof kSeeds[0])]);
    const int edits = 1 + static_cast<int>(random() % 4);
    // Four removals can empty the shortest seed, SELECT * FROM a, and the remainder by w.size()
    // below must not divide by zero.
    for (int e = 0; e < edits && !w.empty(); ++e) {
      const size_t at = random() % w.size();
      switch (random() % 5) {
        case 0: w.erase(w.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 1: w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), kFragments[random() % fragments]); break;
        case 2: w[at] = kFragments[random() % fragments]; break;
        case 3: std::swap(w[at], w[random() % w.size()]); break;
        // The inserted word is an element of the same vector; insert has to cope with that even
        // when it moves the elements.
        default: w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), w[random() % w.size()]); break;
      }
    }
    std::string sql;
    for (const auto& x : w) sql += x + " ";
    SCOPED_TRACE(sql);
    ASSERT_TRUE(Survives(sql));
  }
  for (int round = 0; round < 300; ++round) {
    std::string sql = "SELECT ";
    const int n = static_cast<int>(random() % 80);
    // The bytes run from 1 to 255, so the text never holds a zero byte.
    for (int i = 0; i < n; ++i) sql += static_cast<char>(1 + random() % 255);
    ASSERT_TRUE(Survives(sql));
  }
}

TEST_F(SqlFuzz, DeepNestingAndHugeListsAreBounded) {
  const std::string open(20000, '('), close(20000, ')');
  // The brackets match, so the depth alone is what gets this statement refused. SqlError gives an
  // empty text when nothing was raised.
  EXPECT_NE(SqlError([&] { Prepare("SELECT k FROM a WHERE " + open + "k = 1" + close); }), "");
  std::string nots;
  for (int i = 0; i < 20000; ++i) nots += "NOT ";
  EXPECT_NE(SqlError([&] { Prepare("SELECT k FROM a WHERE " + nots + "k = 1"); }), "");
  std::string sum = "k";
  // No bracket nests here: a flat chain of 20001 operands has to be refused as well.
  for (int i = 0; i < 20000; ++i) sum += " + k";
  EXPECT_NE(SqlError([&] { Prepare("SELECT " + sum + " FROM a"); }), "");
  std::string ors = "k = 0";
  for (int i = 0; i < 20000; ++i) ors += " OR k = " + std::to_string(i);
  EXPECT_NE(SqlError([&] { Prepare("SELECT k FROM a WHERE " + ors); }), "");

  // A long IN list is fine, on a filter, in the scan and in a link.
  std::string list = "0";
  // The list leaves out 1 alone among 0 to 49999. Of the keys 1, 2 and 3 in a, IN therefore keeps
  // 2 and 3, and NOT IN keeps 1.
  for (int i = 2; i < 50000; ++i) list += ", " + std::to_string(i);
  EXPECT_EQ(Select("SELECT k FROM a WHERE k IN (" + list + ")"), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(Select("SELECT k FROM a WHERE k + 0 NOT IN (" + list + ")"), (std::vector<std::string>{"1"}));
  // Only key 1 is in both tables and the list lacks it, so the join gives no rows.
  EXPECT_EQ(Select("SELECT a.k, b.t FROM a JOIN b ON a.k = b.k AND b.k IN (" + list + ")"),
            (std::vector<std::string>{}));
}

}  // namespace
}  // namespace sqltest
