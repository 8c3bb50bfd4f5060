// The evaluator against SQLite: generated expressions over integers, floats
// and strings, run through our parser, type checking and evaluation and
// through SQLite over the same rows. Compared wherever SQLite defines a
// result: a condition SQLite leaves unknown (NULL) is skipped, since we
// decide every condition.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <strings.h>

#include <cmath>
#include <random>

#include "engine/expr/expreval.h"
#include "engine/expr/exprverify.h"
#include "tests/engine/expr/exprtestutil.h"

using namespace vdb;

namespace {

// A column as the engine's type checking needs it; Lookup copies the type into the token.
struct Col {
  const char* name;
  Byte type;
};
// The position here ties everything together: position i is field number i + 1, null[i] in Row,
// the case label in the test's fill callback and parameter i + 2 of Lite's INSERT. Reordering one
// means reordering all.
const Col kCols[] = {{"i1", fldInteger}, {"i2", fldInteger}, {"f1", fldFloat}, {"s1", fldString}, {"s2", fldString}};

// The null flags follow the order of kCols. A flagged column still holds a generated value, which
// readers must ignore by testing the flag first.
struct Row {
  bool null[5];
  Integer i1, i2;
  double f1;
  std::string s1, s2;
};

// Resolves a field name for VerifyExpressionToken, ignoring case. Returns false for an unknown
// name and leaves the token untouched.
bool Lookup(void*, TFilterToken* t) {
  for (int i = 0; i < 5; ++i)
    if (strcasecmp(kCols[i].name, t->FieldName.c_str()) == 0) {
      t->FieldNumber = Word(i + 1);
      t->DataType = kCols[i].type;
      t->Size = kCols[i].type == fldString ? 31 : kCols[i].type == fldFloat ? 8 : 4;
      return true;
    }
  return false;
}

// Builds each random expression in both dialects at once. Every random choice is made once and
// written to both texts, otherwise the two sides would compute different things.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  struct Text {
    std::string ours, lite;
  };
  enum Kind { kBool, kNum, kStr };

  // Yields 0 to n - 1; n must be positive.
  int Pick(int n) { return int(rng_() % unsigned(n)); }

  // The length lies between min and max, both included. Callers pass a min of 1, so no generated
  // string is empty, and no alphabet holds a quote, so literals need no escaping.
  std::string Chars(const char* alphabet, int min, int max) {
    std::string s;
    int n = min + Pick(max - min + 1);
    for (int i = 0; i < n; ++i) s.push_back(alphabet[Pick(int(std::strlen(alphabet)))]);
    return s;
  }

  Row MakeRow() {
    Row r;
    // One value in five is NULL. The values below are drawn regardless.
    for (bool& n : r.null) n = Pick(5) == 0;
    r.i1 = Pick(11) - 5;
    r.i2 = Pick(21);
    // Quarter steps from -10 to 10, which binary floating point holds exactly: a pick of 47 gives
    // 1.75.
    r.f1 = (Pick(81) - 40) / 4.0;
    r.s1 = Chars("abAB_%x ", 1, 5);
    r.s2 = Chars("abAB_%x ", 1, 5);
    return r;
  }

  // An integer from 0 to 20 or a quarter step up to 20.00, never negative; a caller that wants a
  // sign puts it in front.
  std::string NumLiteral() {
    if (Pick(2)) return std::to_string(Pick(21));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", Pick(81) / 4.0);
    return buf;
  }
  std::string StrLiteral() { return "'" + Chars("abAB x", 1, 4) + "'"; }
  Text Same(const std::string& s) { return {s, s}; }

  // Depth bounds the nesting: at 0 only a column or literal is possible, and above that one call
  // in three stops early. Parentheses around each operation keep the grouping identical in both
  // parsers.
  Text Num(int depth) {
    if (depth == 0 || Pick(3) == 0) {
      switch (Pick(4)) {
        case 0:
          return Same("i1");
        case 1:
          return Same("i2");
        case 2:
          return Same("f1");
        default:
          return Same(NumLiteral());
      }
    }
    Text a = Num(depth - 1);
    if (Pick(6) == 0) return {"(-(" + a.ours + "))", "(-(" + a.lite + "))"};
    Text b = Num(depth - 1);
    switch (Pick(4)) {
      case 0:
        return {"(" + a.ours + " + " + b.ours + ")", "(" + a.lite + " + " + b.lite + ")"};
      case 1:
        return {"(" + a.ours + " - " + b.ours + ")", "(" + a.lite + " - " + b.lite + ")"};
      case 2:
        return {"(" + a.ours + " * " + b.ours + ")", "(" + a.lite + " * " + b.lite + ")"};
      default:  // our division is never an integer division
        // A zero divisor can occur, and SQLite then yields NULL, so a numeric result must be NULL
        // on our side too.
        return {"(" + a.ours + " / " + b.ours + ")", "(CAST(" + a.lite + " AS REAL) / " + b.lite + ")"};
    }
  }

  Text Str(int depth) {
    if (depth == 0 || Pick(3) == 0) {
      switch (Pick(3)) {
        case 0:
          return Same("s1");
        case 1:
          return Same("s2");
        default:
          return Same(StrLiteral());
      }
    }
    Text a = Str(depth - 1);
    switch (Pick(5)) {
      case 0:
        return {"UPPER(" + a.ours + ")", "upper(" + a.lite + ")"};
      case 1:
        return {"LOWER(" + a.ours + ")", "lower(" + a.lite + ")"};
      case 2: {
        // Starts at 1 to 6, and the longest column value has 5 characters, so a start past the end
        // is covered. Zero and negative starts are left out because SQLite gives them its own
        // meaning.
        std::string from = std::to_string(1 + Pick(6));
        if (Pick(2)) return {"SUBSTRING(" + a.ours + " FROM " + from + ")", "substr(" + a.lite + ", " + from + ")"};
        std::string count = std::to_string(1 + Pick(4));
        return {"SUBSTRING(" + a.ours + " FROM " + from + " FOR " + count + ")",
                "substr(" + a.lite + ", " + from + ", " + count + ")"};
      }
      default: {
        // SQLite's trim functions take a set of characters to strip; with a single character that
        // equals trimming one given character.
        std::string c = "'" + Chars("abAB x", 1, 1) + "'";
        static const char* const kOurs[] = {"LEADING", "TRAILING", "BOTH"};
        static const char* const kLite[] = {"ltrim", "rtrim", "trim"};
        int k = Pick(3);
        return {"TRIM(" + std::string(kOurs[k]) + " " + c + " FROM " + a.ours + ")",
                std::string(kLite[k]) + "(" + a.lite + ", " + c + ")"};
      }
    }
  }

  Text Compare(const Text& a, const Text& b) {
    static const char* const kOurs[] = {"=", "<>", "<", "<=", ">", ">="};
    // Our = and <> treat NULL as a value, as SQLite's IS and IS NOT do.
    static const char* const kLite[] = {"IS", "IS NOT", "<", "<=", ">", ">="};
    // One index picks from both arrays, so their entries must stay paired.
    int k = Pick(6);
    return {"(" + a.ours + " " + kOurs[k] + " " + b.ours + ")", "(" + a.lite + " " + kLite[k] + " " + b.lite + ")"};
  }

  Text Bool(int depth) {
    if (depth == 0 || Pick(3) == 0) {
      switch (Pick(7)) {
        case 0:
          return Compare(Num(2), Num(2));
        case 1:
          return Compare(Str(2), Str(2));
        case 2: {
          Text s = Str(2);
          // The pattern may contain wildcards, while the column values may contain the same
          // characters as plain data.
          std::string p = "'" + Chars("abAB%_x", 1, 4) + "'";
          bool neg = Pick(3) == 0;
          std::string op = neg ? " NOT LIKE " : " LIKE ";
          return {"(" + s.ours + op + p + ")", "(" + s.lite + op + p + ")"};
        }
        case 3: {
          Text x = Pick(2) ? Num(1) : Str(1);
          std::string op = Pick(2) ? " IS NULL" : " IS NOT NULL";
          return {"(" + x.ours + op + ")", "(" + x.lite + op + ")"};
        }
        case 4: {
          Text x = Num(2);
          // The bounds are not sorted, so a range such as 5 to 2, which matches nothing, also
          // occurs.
          std::string lo = (Pick(3) == 0 ? "-" : "") + NumLiteral(), hi = NumLiteral();
          std::string op = Pick(3) == 0 ? " NOT BETWEEN " : " BETWEEN ";
          return {"(" + x.ours + op + lo + " AND " + hi + ")", "(" + x.lite + op + lo + " AND " + hi + ")"};
        }
        case 5: {
          Text x = Num(1);
          std::string list = NumLiteral() + ", " + NumLiteral() + ", " + NumLiteral();
          std::string op = Pick(3) == 0 ? " NOT IN " : " IN ";
          return {"(" + x.ours + op + "(" + list + "))", "(" + x.lite + op + "(" + list + "))"};
        }
        default: {
          Text x = Str(1);
          std::string list = StrLiteral() + ", " + StrLiteral();
          return {"(" + x.ours + " IN (" + list + "))", "(" + x.lite + " IN (" + list + "))"};
        }
      }
    }
    switch (Pick(3)) {
      case 0: {
        Text a = Bool(depth - 1), b = Bool(depth - 1);
        return {"(" + a.ours + " AND " + b.ours + ")", "(" + a.lite + " AND " + b.lite + ")"};
      }
      case 1: {
        Text a = Bool(depth - 1), b = Bool(depth - 1);
        return {"(" + a.ours + " OR " + b.ours + ")", "(" + a.lite + " OR " + b.lite + ")"};
      }
      default: {
        Text a = Bool(depth - 1);
        // Conditions of the other forms carry outer parentheses; this one does not. In (NOT (a)
        // AND (b)) both parsers must therefore apply NOT to (a) alone.
        return {"NOT " + a.ours, "NOT " + a.lite};
      }
    }
  }

 private:
  // Rows and expressions draw from this one stream, so adding or removing a Pick changes
  // everything generated after it.
  std::mt19937 rng_;
};

// Owns an in-memory database for its lifetime. Statements prepared through db() must be finalized
// before it is destroyed, as sqlite3_close refuses to close a connection with open statements.
class Lite {
 public:
  Lite() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // SQLite's LIKE ignores ASCII case by default, which would disagree with the case-sensitive
    // matching expected here.
    Exec("PRAGMA case_sensitive_like = ON");
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, i1 INTEGER, i2 INTEGER, f1 REAL, s1 TEXT, s2 TEXT)");
  }
  ~Lite() { sqlite3_close(db_); }
  void Exec(const std::string& sql) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << sql << ": " << (err ? err : "");
    sqlite3_free(err);
  }
  void Insert(int id, const Row& r) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, id);
    // Parameters count from 1, and one left unbound is inserted as NULL, so skipping the bind is
    // what stores a NULL.
    if (!r.null[0]) sqlite3_bind_int(st, 2, r.i1);
    if (!r.null[1]) sqlite3_bind_int(st, 3, r.i2);
    if (!r.null[2]) sqlite3_bind_double(st, 4, r.f1);
    if (!r.null[3]) sqlite3_bind_text(st, 5, r.s1.c_str(), -1, SQLITE_TRANSIENT);
    if (!r.null[4]) sqlite3_bind_text(st, 6, r.s2.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

TEST(ExprSqliteDifferential, GeneratedExpressionsAgreeWithSqlite) {
  Generator gen(20261212);
  Lite lite;
  std::vector<Row> rows;
  for (int i = 0; i < 16; ++i) {
    rows.push_back(gen.MakeRow());
    // The id equals the index in rows, so a query ordered by id returns the records in the order
    // of the vector.
    lite.Insert(i, rows.back());
  }
  auto fill = [&](void*, const Byte* record, TFilterToken* t) {
    // The evaluator passes the record pointer through unchanged, so it can point at a Row instead
    // of a real record buffer.
    const Row& r = *reinterpret_cast<const Row*>(record);
    int n = t->FieldNumber - 1;
    // Cleared before the NULL test, so no bytes of an earlier row remain in the token.
    std::memset(t->Value, 0, sizeof t->Value);
    t->IsNull = r.null[n];
    if (t->IsNull) return true;
    switch (n) {
      case 0:
        t->Put<Integer>(r.i1);
        break;
      case 1:
        t->Put<Integer>(r.i2);
        break;
      case 2:
        t->Put<double>(r.f1);
        break;
      default:
        t->PutString(n == 3 ? r.s1 : r.s2);
        break;
    }
    return true;
  };

  int compared = 0;
  for (int e = 0; e < 600; ++e) {
    // Four in ten expressions are conditions; the rest split evenly, as Pick(2) + 1 gives kNum or
    // kStr by their enum values.
    auto kind = Generator::Kind(gen.Pick(10) < 4 ? 0 : gen.Pick(2) + 1);
    Generator::Text text = kind == Generator::kBool ? gen.Bool(3)
                           : kind == Generator::kNum ? gen.Num(3)
                                                     : gen.Str(3);
    SCOPED_TRACE("ours: " + text.ours + "\nsqlite: " + text.lite);
    TokenPtr tree = exprtest::Parse(text.ours);
    // Runs once per expression; the verified tree is then evaluated for all 16 rows.
    VerifyExpressionToken(erSQLCode, "test", tree.get(), nullptr, Lookup);

    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT " + text.lite + " FROM t ORDER BY id";
    ASSERT_EQ(sqlite3_prepare_v2(lite.db(), sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(lite.db());
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      TFilterToken ours;
      EvaluateExpressionToken(tree.get(), reinterpret_cast<const Byte*>(&rows[i]), nullptr, fill, &ours, 0, 0);
      const int type = sqlite3_column_type(st, 0);
      if (kind == Generator::kBool) {
        if (type == SQLITE_NULL) continue;  // unknown in SQLite
        EXPECT_EQ(ours.AsBool(), sqlite3_column_int(st, 0) != 0) << "row " << i;
      } else if (type == SQLITE_NULL || ours.IsNull) {
        // For numbers and strings NULL is a defined result, so both sides must agree on it in
        // either direction.
        EXPECT_EQ(ours.IsNull, type == SQLITE_NULL) << "row " << i;
      } else if (kind == Generator::kNum) {
        double want = sqlite3_column_double(st, 0);
        double got = ours.DataType == fldFloat ? ours.AsDouble() : double(ours.AsInteger());
        // The tolerance is absolute up to a magnitude of 1 and relative beyond it: for 5000 it is
        // 0.000005.
        EXPECT_NEAR(got, want, 1e-9 * std::max({1.0, std::fabs(want), std::fabs(got)})) << "row " << i;
      } else {
        EXPECT_EQ(ours.AsString(), reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) << "row " << i;
      }
      // Skipped unknowns do not reach this, so the count is at most 600 * 16 = 9600.
      ++compared;
    }
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    // Stops at the first expression that disagrees, so its trace is not buried under later ones.
    if (HasFailure()) break;
  }
  // Most rows have a defined result; a generator that produced only unknowns
  // would prove nothing.
  EXPECT_GT(compared, 6000);
}

}  // namespace
