// The statement parser: the model it fills from valid statements and the
// message of every syntax error.
#include "engine/storage/language.h"
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

// Parsing alone needs no tables, so this fixture derives from the framework's base class instead
// of SqlTest and only initialises the engine before each test.
class SqlParse : public ::testing::Test {
 protected:
  void SetUp() override { InitializeVDB(); }

  // Parses only: no table is opened.
  std::unique_ptr<TDataQuery> Parse(const std::string& sql) {
    // The data path must be set before ParseSQL, because the parser puts it in front of bare table
    // names: t becomes /data/t in Sources. A syntax error leaves this method as an exception.
    auto q = std::make_unique<TDataQuery>();
    q->SetDataPath("/data");
    q->Parser.SetExpression(sql);
    q->ParseSQL();
    return q;
  }
};

struct ErrorCase {
  const char* sql;
  const char* message;
};

TEST_F(SqlParse, EverySyntaxErrorNamesWhatWasFound) {
  // The quoted token is the first one that cannot continue the clause. In SELECT a t the t is
  // taken as the alias of a, so the missing FROM is reported at the end of the text as ''. In JOIN
  // u x y the x is the alias of u, and y stands where ON should be. 99999999999 is too large for a
  // 32-bit integer and is refused rather than wrapped. The names one/t and two/T.DAT both reduce
  // to t, matched without case.
  const ErrorCase cases[] = {
      {"UPSERT INTO t VALUES (1)", "SELECT, INSERT, UPDATE, or DELETE keyword expected, instead found 'UPSERT'"},
      {"SELECT a AS , b FROM t", "Symbol or string expected after AS keyword, instead found ','"},
      {"SELECT a x., b FROM t", "Symbol or string expected after table correlation name, instead found ','"},
      {"SELECT a INTO MEMORY 5 FROM t", "Result table name expected in INTO MEMORY clause, instead found '5'"},
      {"SELECT a INTO 5 FROM t", "Result table name expected in INTO clause, instead found '5'"},
      {"SELECT a t", "FROM keyword expected, instead found ''"},
      {"SELECT a FROM 5", "Table name expected after FROM keyword, instead found '5'"},
      {"SELECT a FROM t JOIN 5 ON t.a = 1", "Table name expected after JOIN keyword, instead found '5'"},
      {"SELECT a FROM t JOIN u x y", "ON keyword expected in JOIN clause, instead found 'y'"},
      {"SELECT a FROM t INNER u", "JOIN keyword expected after INNER keyword, instead found 'u'"},
      {"SELECT a FROM t LEFT OUTER u", "JOIN keyword expected after LEFT or OUTER keyword, instead found 'u'"},
      {"SELECT a FROM t RIGHT u", "JOIN keyword expected after RIGHT or OUTER keyword, instead found 'u'"},
      {"SELECT * FROM a FULL JOIN b ON a.k = b.k", "Full outer joins are currently not supported in VDB SQL SELECT statements"},
      {"SELECT * FROM a x FULL OUTER JOIN b ON x.k = b.k", "Full outer joins are currently not supported in VDB SQL SELECT statements"},
      {"SELECT a FROM t GROUP a", "BY keyword expected after GROUP keyword, instead found 'a'"},
      {"SELECT a FROM t GROUP BY ,", "Column name or column number expected in GROUP BY clause, instead found ','"},
      {"SELECT a FROM t GROUP BY 99999999999", "Column name or column number expected in GROUP BY clause, instead found '99999999999'"},
      {"SELECT a FROM t ORDER a", "BY keyword expected after ORDER keyword, instead found 'a'"},
      {"SELECT a FROM t ORDER BY ;", "Column name or column number expected in ORDER BY clause, instead found ';'"},
      {"SELECT a FROM t WITH a", "LOCKS keyword expected after WITH keyword, instead found 'a'"},
      {"SELECT a FROM t ENCRYPTED BY x", "WITH keyword expected after ENCRYPTED keyword, instead found 'BY'"},
      {"SELECT * FROM t HAVING x > 1", "End of SELECT statement expected, instead found 'HAVING'"},
      {"SELECT a FROM t; x", "End of SELECT statement expected, instead found 'x'"},
      // OUTER is no table alias: this is no inner join with a table called OUTER.
      {"SELECT a FROM t OUTER JOIN u ON t.a = u.a", "End of SELECT statement expected, instead found 'OUTER'"},
      {"INSERT t VALUES (1)", "INTO keyword expected, instead found 't'"},
      {"INSERT INTO 5 VALUES (1)", "Table name expected after INTO clause, instead found '5'"},
      {"INSERT INTO MEMORY 5 VALUES (1)", "Table name expected after INTO keyword, instead found '5'"},
      {"INSERT INTO t (a, b VALUES (1)", "Right parentheses expected after list of table columns, instead found 'VALUES'"},
      {"INSERT INTO t (a) (1)", "VALUES keyword expected, instead found '('"},
      {"INSERT INTO t VALUES 1", "Left parentheses expected after VALUES keyword, instead found '1'"},
      {"INSERT INTO t VALUES (1, 2", "Right parentheses expected after list of values, instead found ''"},
      {"INSERT INTO t VALUES (1); x", "End of INSERT statement expected, instead found 'x'"},
      {"UPDATE 5 SET a = 1", "Table name expected, instead found '5'"},
      {"UPDATE t x a = 1", "SET keyword expected, instead found 'a'"},
      {"UPDATE t SET a 1", "Assignment (=) operator expected after column name, instead found '1'"},
      {"UPDATE t SET a = 1 x", "End of UPDATE statement expected, instead found 'x'"},
      {"DELETE t", "FROM keyword expected, instead found 't'"},
      {"DELETE FROM 5", "Table name expected, instead found '5'"},
      {"DELETE FROM t WHERE a = 1 x", "End of DELETE statement expected, instead found 'x'"},
      {"SELECT , a FROM t", "Source column expression is empty"},
      {"SELECT a, FROM t", "Source column expression is empty"},
      {"INSERT INTO t (, a) VALUES (1)", "Table column name is empty"},
      {"UPDATE t SET = 1", "Table column name is empty"},
      {"INSERT INTO t (a + 1) VALUES (1)", "Table columns cannot contain expressions"},
      {"INSERT INTO t VALUES (1, )", "Value expression is empty"},
      {"UPDATE t SET a = WHERE b = 1", "Value expression is empty"},
      {"SELECT a FROM t WHERE", "WHERE or JOIN clause is empty"},
      {"SELECT a FROM t JOIN u ON ORDER BY a", "WHERE or JOIN clause is empty"},
      {"SELECT a FROM t WHERE a + 1", "WHERE or JOIN clause must be a boolean expression"},
      {"SELECT a FROM t, T", "Duplicate table correlation name 'T' found in source tables"},
      {"SELECT a FROM \"one/t\", 'two/T.DAT'", "Duplicate table correlation name 'T' found in source tables"},
      {"SELECT a FROM t x, u X", "Duplicate table correlation name 'X' found in source tables"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(SqlError([&] { Parse(c.sql); }), c.message);
  }
}

// Clause words, function and constant names are whole words in any case:
// a name that starts with one, or that one starts with, is a name.
TEST_F(SqlParse, NamesNearKeywordsAreNames) {
  // The correlation is the table's own name, or the word after it when that word is read as an
  // alias.
  struct Case {
    const char* sql;
    std::vector<std::string> columns;
    const char* correlation;
  };
  // INT is the start of INTO and NUL that of NULL, while FROMAGE, ORDERS, SUMS and TRUEX begin
  // with a reserved word. WHEREIN, joint and Outers follow a table and must become its alias
  // instead of opening a clause.
  const Case cases[] = {
      {"SELECT FROMAGE, ORDERS, INT FROM t", {"FROMAGE", "ORDERS", "INT"}, "t"},
      {"SELECT SUMS, TRUEX, NUL, NOWS FROM t WHEREIN", {"SUMS", "TRUEX", "NUL", "NOWS"}, "WHEREIN"},
      {"SELECT LOWERED, dat FROM t joint", {"LOWERED", "dat"}, "joint"},
      {"select a from t Outers where a = 1", {"a"}, "Outers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto q = Parse(c.sql);
    ASSERT_EQ(q->ResultFields.size(), c.columns.size());
    for (size_t i = 0; i < c.columns.size(); ++i) {
      EXPECT_EQ(q->ResultFields[i]->FieldName, c.columns[i]);
      // A plain column is neither an expression nor an aggregate, so SUMS taken for SUM or TRUEX
      // for TRUE would show up here.
      EXPECT_FALSE(q->ResultFields[i]->IsExpression);
      EXPECT_EQ(q->ResultFields[i]->Calculation, rcNone);
    }
    ASSERT_EQ(q->Sources.size(), 1u);
    EXPECT_EQ(q->Sources[0]->CorrelationName, c.correlation);
  }
}

TEST_F(SqlParse, KeywordsAliasesAndFlags) {
  // Covers keywords in mixed case, ALL as the opposite of DISTINCT rather than a column, aliases
  // with and without AS, and a closing semicolon, which is accepted.
  auto q = Parse("select all a b, t.c AS \"d\" From t, u WHERE a = 1 order by 2 Desc, b nocase ;");
  EXPECT_EQ(q->StatementKind, skSelect);
  EXPECT_FALSE(q->Distinct);
  ASSERT_EQ(q->ResultFields.size(), 2u);
  EXPECT_EQ(q->ResultFields[0]->FieldName, "a");
  EXPECT_EQ(q->ResultFields[0]->ResultName, "b");
  EXPECT_EQ(q->ResultFields[1]->TableName, "t");
  EXPECT_EQ(q->ResultFields[1]->ResultName, "d");
  EXPECT_TRUE(q->MultipleTables);
  EXPECT_TRUE(q->HasCondition);
  ASSERT_EQ(q->OrderBy.size(), 2u);
  // A number in ORDER BY is kept as a column position and a name as FieldName. DESC applies to its
  // own item only, so b stays ascending.
  EXPECT_EQ(q->OrderBy[0].ColumnNumber, 2);
  EXPECT_TRUE(q->OrderBy[0].Descending);
  EXPECT_EQ(q->OrderBy[1].FieldName, "b");
  EXPECT_FALSE(q->OrderBy[1].Descending);
  // NOCASE is one flag for the whole query, although it is written after the last item.
  EXPECT_TRUE(q->OrderByNoCase);
  // The data path goes into TableName only; without an alias the correlation name is the bare
  // table name.
  EXPECT_EQ(q->Sources[0]->TableName, "/data/t");
  EXPECT_EQ(q->Sources[0]->CorrelationName, "t");

  // A comma list has no condition; a JOIN has one, marked as an inner join.
  q = Parse("SELECT * FROM a, b");
  EXPECT_TRUE(q->MultipleTables);
  EXPECT_FALSE(q->HasCondition);
  q = Parse("SELECT * FROM a JOIN b ON a.x = b.x");
  EXPECT_TRUE(q->MultipleTables);
  EXPECT_TRUE(q->HasCondition);
  ASSERT_NE(q->WhereTree, nullptr);
  EXPECT_EQ(q->WhereTree->JoinType, ltInner);

  // WHERE after a table is a keyword, not its alias; HAVING and OUTER neither.
  q = Parse("SELECT a FROM t x WHERE a = 1");
  EXPECT_EQ(q->Sources[0]->CorrelationName, "x");
  q = Parse("SELECT a FROM t WHERE a = 1");
  EXPECT_EQ(q->Sources[0]->CorrelationName, "t");
  q = Parse("SELECT [My Column] FROM [My Table] [Mine]");
  EXPECT_EQ(q->ResultFields[0]->FieldName, "My Column");
  EXPECT_EQ(q->Sources[0]->TableName, "/data/My Table");
  EXPECT_EQ(q->Sources[0]->CorrelationName, "Mine");

  // A RIGHT join's table reads first; the output order stays that of the text.
  q = Parse("SELECT * FROM t RIGHT OUTER JOIN u ON t.k = u.k");
  ASSERT_EQ(q->Sources.size(), 2u);
  // u moves to index 0 yet keeps output place 2, and t moves to index 1 with place 1; places count
  // from 1, indexes from 0.
  EXPECT_EQ(q->Sources[0]->CorrelationName, "u");
  EXPECT_EQ(q->Sources[0]->OutputOrder, 2);
  EXPECT_EQ(q->Sources[1]->OutputOrder, 1);
  ASSERT_EQ(q->OuterJoins.size(), 1u);
  EXPECT_EQ(q->OuterJoins[0].Type, ltRightOuter);

  q = Parse("SELECT DISTINCT a INTO MEMORY r FROM MEMORY t WITH LOCKS ENCRYPTED WITH secret");
  q->RequestLive = true;
  EXPECT_TRUE(q->Distinct);
  EXPECT_TRUE(q->IntoMemory);
  EXPECT_EQ(q->IntoName, "r");
  EXPECT_TRUE(q->Sources[0]->InMemory);
  EXPECT_TRUE(q->WithLocks);
  EXPECT_TRUE(q->Encrypted);
  EXPECT_EQ(q->EncryptedPassword, "secret");
  // Built by hand because RequestLive must be set before ParseSQL runs: the INTO clause clears it,
  // since a result written to its own table cannot be the source itself.
  auto live = std::make_unique<TDataQuery>();
  live->RequestLive = true;
  live->Parser.SetExpression("SELECT a INTO r FROM t");
  live->ParseSQL();
  EXPECT_FALSE(live->RequestLive);

  q = Parse("SELECT SUM(a), AVG(b + 1) x, COUNT(*), MAX(t.c), UPPER(d) FROM t GROUP BY t.e, 1");
  const auto& f = q->ResultFields;
  EXPECT_EQ(f[0]->Calculation, rcSum);
  EXPECT_EQ(f[0]->FieldName, "a");
  // Without an alias the name stays empty here; names such as Sum Of x are made when the query is
  // prepared.
  EXPECT_EQ(f[0]->ResultName, "");
  EXPECT_FALSE(f[0]->IsExpression);
  EXPECT_EQ(f[1]->Calculation, rcAvg);
  // b + 1 is no plain column, so this AVG is both a calculation and an expression. Its text covers
  // the call but not the alias x.
  EXPECT_TRUE(f[1]->IsExpression);
  EXPECT_EQ(f[1]->ResultName, "x");
  EXPECT_EQ(f[1]->ExpressionText, "AVG(b + 1)");
  EXPECT_EQ(f[2]->Calculation, rcCount);
  EXPECT_EQ(f[2]->FieldName, "*");
  EXPECT_EQ(f[3]->TableName, "t");
  EXPECT_TRUE(f[4]->IsExpression);
  EXPECT_TRUE(q->HasAvg);
  EXPECT_TRUE(q->HasExpressions);
  EXPECT_TRUE(q->HasGroupBy);
  ASSERT_EQ(q->GroupBy.size(), 2u);
  EXPECT_EQ(q->GroupBy[0].TableName, "t");
  EXPECT_EQ(q->GroupBy[0].FieldName, "e");
  EXPECT_EQ(q->GroupBy[1].ColumnNumber, 1);

  q = Parse("INSERT INTO t VALUES (1, 'x');");
  EXPECT_EQ(q->StatementKind, skInsert);
  // INSERT sets RequestLive by itself. Without a column list a single * stands for the table's
  // columns, so UpdateFields has 1 entry against 2 values.
  EXPECT_TRUE(q->RequestLive);
  ASSERT_EQ(q->UpdateFields.size(), 1u);
  EXPECT_EQ(q->UpdateFields[0]->FieldName, "*");
  EXPECT_EQ(q->UpdateValues.size(), 2u);

  // The column of SET is read at the primary level, its value in full.
  q = Parse("UPDATE t SET a = a + 1, b = 'x' = 'y'");
  ASSERT_EQ(q->UpdateFields.size(), 2u);
  EXPECT_EQ(q->UpdateFields[0]->FieldName, "a");
  EXPECT_EQ(q->UpdateValues[0]->ExpressionText, "a + 1");
  // The first = of b = 'x' = 'y' assigns and the second compares, so the value's root is foEQ.
  // Reading the column in full would swallow the assignment as a comparison.
  EXPECT_EQ(q->UpdateValues[1]->Expression->Operator, foEQ);
  q = Parse("DELETE FROM t 'x' WHERE a = 1");
  EXPECT_EQ(q->Sources[0]->CorrelationName, "x");
}

TEST_F(SqlParse, ParametersInTextOrder) {
  auto q = Parse("SELECT * FROM t JOIN u ON t.k = ? WHERE a IN (?, ?) AND b BETWEEN ? AND ? AND "
                 "SUBSTRING(c FROM 1 FOR 2) = ? AND TRIM(BOTH 'x' FROM d) <> ?");
  // The tokens are found by walking the tree and compared by address, so Parameters must point at
  // the tree's own nodes and not at copies.
  TFilterToken* w = q->WhereTree;  // AND(ON, WHERE)
  // One marker in ON, two in IN, two in BETWEEN, one after SUBSTRING and one after TRIM make 7.
  ASSERT_EQ(q->Parameters.size(), 7u);
  TFilterToken* where = w->Right;  // ((IN AND BETWEEN) AND SUBSTRING) AND TRIM
  // AND groups to the left, so the first condition lies deepest: two steps left of where is the
  // node that joins IN and BETWEEN.
  TFilterToken* in = where->Left->Left->Left;
  TFilterToken* between = where->Left->Left->Right;
  // The items of IN and the bounds of BETWEEN form a chain along Right: the first is Right, the
  // second Right->Right.
  const std::vector<TFilterToken*> expected = {w->Left->Right, in->Right, in->Right->Right, between->Right,
                                               between->Right->Right, where->Left->Right->Right,
                                               where->Right->Right};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(q->Parameters[i], expected[i]) << i;

  q = Parse("INSERT INTO t VALUES (?, ? + 1, UPPER(?))");
  EXPECT_EQ(q->Parameters.size(), 3u);
  q = Parse("UPDATE t SET a = ? WHERE b = ?");
  ASSERT_EQ(q->Parameters.size(), 2u);
  // A bare ? is the whole value, so the marker is the root of the value's expression. SET stands
  // before WHERE in the text, hence index 0.
  EXPECT_EQ(q->Parameters[0], q->UpdateValues[0]->Expression.get());
  EXPECT_EQ(q->Parameters[1], q->WhereTree->Right);
}

TEST_F(SqlParse, LiteralsReadTheSameUnderAnyFormatSettings) {
  // The separators are settings outside the query, so the old ones are kept and put back at the
  // end for later tests.
  TLanguageSettings saved;
  GetLanguageSettings(saved);
  TLanguageSettings comma = saved;
  // With the two signs swapped, a parser that obeyed the settings would not read 1.5 as one and a
  // half.
  comma.DecimalSeparator = ',';
  comma.ThousandSeparator = '.';
  SetLanguageSettings(comma);
  auto q = Parse("SELECT a FROM t WHERE a = 1.5");
  EXPECT_EQ(q->WhereTree->Right->AsDouble(), 1.5);
  TLanguageSettings after;
  GetLanguageSettings(after);
  EXPECT_EQ(after.DecimalSeparator, ',');
  // The caller's comma must also survive a parse that ends in an error, here raised by the word
  // after the complete condition.
  EXPECT_NE(SqlError([&] { Parse("SELECT a FROM t WHERE a = 1.5 junk"); }), "");
  GetLanguageSettings(after);
  EXPECT_EQ(after.DecimalSeparator, ',');
  SetLanguageSettings(saved);
}

}  // namespace
}  // namespace sqltest
