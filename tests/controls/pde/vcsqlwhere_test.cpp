// Filtering a query by rewriting its WHERE clause: the rewritten statements
// as text, and what each of them selects when SQLite runs it.
#include "controls/dialogs/vcsqlwhere.h"

#include <gtest/gtest.h>

#include "gui/dialogs.h"
#include "platform/rtl/datetime.h"
#include "tests/controls/pde/pdefixture.h"

namespace {

using pdetest::SqlColumn;
using pdetest::Walk;

// The same name goes into the criterion, the field and its SQL name, so the field counts as found
// in guests. By default a value matches exactly and with its case.
TvcSqlCriterion Value(const std::string& field, TFieldType type, const std::string& value,
                      TvcFilterMatchType match = fdMatchExact, bool case_sensitive = true) {
  TvcSqlCriterion c;
  c.Info.FieldName = c.Field.FieldName = c.Field.SQLFieldName = field;
  c.Field.TableName = "guests";
  c.Field.FieldType = type;
  c.Info.FilterValue = value;
  c.Info.MatchType = match;
  c.Info.CaseSensitive = case_sensitive;
  return c;
}

// An empty bound leaves that side open: a minimum without a maximum gives only the >= comparison.
TvcSqlCriterion Range(const std::string& field, TFieldType type, const std::string& min, const std::string& max) {
  TvcSqlCriterion c = Value(field, type, "", fdMatchRange);
  c.Info.MinValue = min;
  c.Info.MaxValue = max;
  return c;
}

std::string Joined(const TStrings& lines) {
  std::string s;
  for (int i = 0; i < lines.Count(); ++i) s += (i ? "\n" : "") + lines.Get(i);
  return s;
}

class SqlWhereTest : public pdetest::GuestDb {};

TEST_F(SqlWhereTest, RewrittenStatementsSelectWhatTheCriteriaSay) {
  // Negation puts a "not" line before the bracketed condition. A NULL first name is still not
  // selected, since NOT of an unknown result is unknown, just as in the NOT LIKE of the reference.
  TvcSqlCriterion not_a = Value("first", ftString, "a", fdMatchAny, false);
  not_a.Info.NonMatching = true;
  // Each case is checked twice, as exact text and by the rows it gives. A reference may be a
  // constant selection: SELECT 7 demands exactly the guest with id 7, and WHERE 0 demands no row,
  // since one last name cannot equal two values.
  struct Case {
    std::string sql;
    std::vector<TvcSqlCriterion> criteria;
    std::string rewritten;
    std::string reference;  // the same selection written by hand
  } cases[] = {
      {"SELECT id FROM guests ORDER BY id",
       {Value("last", ftString, "sm", fdMatchStart, false)},
       "SELECT id FROM guests\nWhere\n   (Upper(guests.last) like 'SM%')\nORDER BY id",
       "SELECT id FROM guests WHERE upper(last) LIKE 'SM%' ORDER BY id"},
      // The OR of the statement and the OR of the values keep their meaning.
      {"SELECT id FROM guests WHERE grp = 1 OR grp = 2 ORDER BY id",
       {Value("qty", ftSmallint, "2 or 1")},
       "SELECT id FROM guests WHERE\n   (grp = 1 OR grp = 2)\nAnd\n   (guests.qty=2 or guests.qty=1)\nORDER BY id",
       "SELECT id FROM guests WHERE grp IN (1, 2) AND qty IN (1, 2) ORDER BY id"},
      {"SELECT id FROM guests", {Value("last", ftString, "O'Hara")},
       "SELECT id FROM guests\nWhere\n   (guests.last='O''Hara')", "SELECT 7"},
      {"select id\nfrom guests\norder by id",
       {not_a, Range("gift", ftCurrency, "5", "25.5")},
       "select id\nfrom guests\nWhere\n  not\n   (Upper(guests.first) like '%A%')\n and\n   (guests.gift >= 5\n and\n"
       "   guests.gift <= 25.5)\norder by id",
       "SELECT id FROM guests WHERE first NOT LIKE '%a%' AND gift BETWEEN 5 AND 25.5 ORDER BY id"},
      // A WHERE inside a sub-select is not the statement's.
      {"SELECT id FROM guests WHERE grp IN (SELECT id FROM groups WHERE code <> 'WRK') ORDER BY id",
       {Value("last", ftString, "smith and \"Van Dyke\"", fdMatchEnd, false)},
       "SELECT id FROM guests WHERE\n   (grp IN (SELECT id FROM groups WHERE code <> 'WRK'))\nAnd\n"
       "   (Upper(guests.last) like 'SMITH' and Upper(guests.last) like 'VAN DYKE')\nORDER BY id",
       "SELECT id FROM guests WHERE 0"},
      {"SELECT id FROM guests GROUP BY id HAVING count(*) > 0",
       {Value("vip", ftBoolean, "true"), Value("first", ftString, "Anna or Dora or Finn")},
       "SELECT id FROM guests\nWhere\n   (guests.vip=true)\n and\n"
       "   (guests.first='Anna' or guests.first='Dora' or guests.first='Finn')\nGROUP BY id HAVING count(*) > 0",
       "SELECT id FROM guests WHERE vip AND first IN ('Anna', 'Dora', 'Finn')"},
  };
  TvcSqlWhereOptions options;
  for (const Case& c : cases) {
    TStringList statement;
    statement.SetText(c.sql);
    // Conditions are built first and then placed: after an existing WHERE, whose condition is
    // bracketed, or under a new Where ahead of GROUP BY or ORDER BY. Without the brackets, grp = 1
    // OR grp = 2 followed by And on qty would let in every guest of grp 1, because AND binds
    // tighter than OR.
    vcReplaceWhereClause(&statement, vcSqlConditionLines(c.criteria, options));
    EXPECT_EQ(Joined(statement), c.rewritten) << c.sql;
    EXPECT_EQ(SqlColumn(path, Joined(statement)), SqlColumn(path, c.reference)) << Joined(statement);
  }
}

TEST_F(SqlWhereTest, DatesTimesNullsAndRefusedValues) {
  TvcSqlWhereOptions options;
  // Values are entered as month/day/year, so this is 24 December and the next is 1 June.
  TvcSqlCriterion born = Value("born", ftDate, "12/24/1985");
  TvcSqlCriterion seen = Value("seen", ftDateTime, "6/1/2024 10:30:00");
  struct Order {
    TvcQueryFormatDateMode order;
    const char* date;
    const char* stamp;
  } orders[] = {{qfdMonthDayYear, "12/24/1985", "6/1/2024 10:30:0"},
                {qfdDayMonthYear, "24/12/1985", "1/6/2024 10:30:0"},
                {qfdYearMonthDay, "1985/12/24", "2024/6/1 10:30:0"}};
  for (const Order& o : orders) {
    // The mode changes only the order in which dates are written. The entered value is read the
    // same way in all three rounds.
    options.DateMode = o.order;
    // Criteria are joined by an " and" line of their own, and date parts are written without
    // leading zeros, so 10:30:00 ends in a single 0.
    EXPECT_EQ(vcSqlConditionLines({born, seen}, options),
              (std::vector<std::string>{"   (guests.born='" + std::string(o.date) + "')", " and",
                                        "   (   guests.seen='" + std::string(o.stamp) + "')"}));
  }
  // The event writes dates the way the database keeps them.
  std::vector<std::string> asked;
  // Once set, the event decides the text in place of DateMode, which the loop left at
  // year/month/day with slashes. It returns the bare text; the quotes are added around it.
  options.OnEncodeDateTime = [&](TDateTime v, TFieldType type, const std::string& field, std::string& text) {
    asked.push_back(field);
    text = FormatDateTime(type == ftDate ? "yyyy-mm-dd" : "yyyy-mm-dd hh:nn:ss", v);
  };
  TStringList statement;
  statement.SetText("SELECT id FROM guests ORDER BY id");
  // Null mixed with a date needs "is NULL" rather than a comparison, and no encoding: the event is
  // asked once, for the date alone.
  vcReplaceWhereClause(&statement, vcSqlConditionLines({Value("born", ftDate, "null or 5/1/1990")}, options));
  EXPECT_EQ(Joined(statement),
            "SELECT id FROM guests\nWhere\n   (guests.born is NULL or guests.born='1990-05-01')\nORDER BY id");
  EXPECT_EQ(SqlColumn(path, Joined(statement)),
            SqlColumn(path, "SELECT id FROM guests WHERE born IS NULL OR born = '1990-05-01' ORDER BY id"));
  EXPECT_EQ(asked, (std::vector<std::string>{"born"}));
  statement.SetText("SELECT id FROM guests");
  vcReplaceWhereClause(&statement, vcSqlConditionLines({Range("seen", ftDateTime, "6/1/2024 0:00:00", "")}, options));
  EXPECT_EQ(SqlColumn(path, Joined(statement)), SqlColumn(path, "SELECT id FROM guests WHERE seen >= '2024-06-01'"));

  // A name with a blank or a hyphen needs quotes; bare, e-mail would be read as e minus mail.
  // Plain names such as last stay unquoted.
  EXPECT_EQ(vcSqlColumn("guests", "first name"), "guests.\"first name\"");
  EXPECT_EQ(vcSqlColumn("guests", "e-mail"), "guests.\"e-mail\"");
  // Values a number field cannot take never reach the statement.
  for (const char* bad : {"2; DROP TABLE guests", "1 or 1=1", "abc"})
    EXPECT_THROW(vcSqlConditionLines({Value("qty", ftSmallint, bad)}, options), EDatabaseError) << bad;
  // No month has the number 31, so the value is refused rather than written into the statement.
  EXPECT_THROW(vcSqlConditionLines({Value("born", ftDate, "31/31/1990")}, options), EDatabaseError);
  // Empty statements and empty conditions are left alone.
  TStringList empty;
  vcReplaceWhereClause(&empty, {"   (x=1)"});
  EXPECT_EQ(empty.Count(), 0);
  statement.SetText("SELECT 1");
  // Without conditions no empty Where is added, which would be a syntax error.
  vcReplaceWhereClause(&statement, {});
  EXPECT_EQ(Joined(statement), "SELECT 1");
}

TEST_F(SqlWhereTest, RewriterReopensTheQueryFromItsOriginalLines) {
  TQuery q;
  q.SetDatabaseName(path);
  q.SQL()->SetText("SELECT id, last FROM guests WHERE grp = :g ORDER BY id");
  q.ParamByName("g")->SetAsInteger(1);
  q.Open();
  TvcSqlRewriter rewriter;
  int executed = 0;
  // The event comes while the dataset is still closed, between the change of text and the
  // reopening.
  rewriter.OnExecuteSQL = [&](TDataSet* ds) {
    ++executed;
    EXPECT_FALSE(ds->Active());
  };
  ASSERT_TRUE(rewriter.Apply(&q, {Value("last", ftString, "s", fdMatchStart, false)}));
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(Walk(q, "id"), SqlColumn(path, "SELECT id FROM guests WHERE grp = 1 AND last LIKE 's%' ORDER BY id"));
  // The next rewrite starts from the original text, parameters kept.
  ASSERT_TRUE(rewriter.Apply(&q, {Value("last", ftString, "b", fdMatchStart, false)}));
  // Had the second rewrite been stacked on the first, the last name would have to start with both
  // s and b, and no row would be left.
  EXPECT_EQ(Walk(q, "last"), (std::vector<std::string>{"Brown"}));
  EXPECT_EQ(executed, 2);
  EXPECT_EQ(q.ParamByName("g")->Value().AsInteger(), 1);
  // Puts the original text back and opens the query again, so the count covers all guests of grp
  // 1.
  rewriter.Restore(&q);
  EXPECT_EQ(Joined(*q.SQL()), "SELECT id, last FROM guests WHERE grp = :g ORDER BY id");
  EXPECT_EQ(q.RecordCount(), 3);

  {
    TScriptedDialogs script;
    script.Answer(mrOk);
    TvcSqlCriterion lost = Value("nosuch", ftString, "x");
    // Without an SQL name the criterion has no column to go to. Apply then reports it, returns
    // false and leaves the query closed.
    lost.Field.SQLFieldName.clear();
    EXPECT_FALSE(rewriter.Apply(&q, {lost}));
    EXPECT_FALSE(q.Active());
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, "TvcFilterDialog: Field not found (nosuch)");
  }
  {
    TScriptedDialogs script;
    script.Answer(mrOk);
    // This one keeps its SQL name, so it reaches the statement and fails only when the database
    // runs it. Apply shows the statement, its lines ended by \r, and lets the engine's exception
    // through.
    TvcSqlCriterion wrong = Value("nosuch", ftString, "x");
    EXPECT_THROW(rewriter.Apply(&q, {wrong}), EDBEngineError);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text,
              "Unable to Execute SQL:\rSELECT id, last FROM guests WHERE\r   (grp = :g)\rAnd\r"
              "   (guests.nosuch='x')\rORDER BY id\r");
  }
  TTable table;
  EXPECT_FALSE(rewriter.Apply(&table, {}));  // no SQL text: nothing happens
}

TEST_F(SqlWhereTest, FieldsOfTheFromTables) {
  TQuery q;
  q.SetDatabaseName(path);
  // Aliases, a quoted table name and a renamed column are there to show that the field list
  // follows the tables in FROM and not the two columns selected.
  q.SQL()->SetText("SELECT g.last, r.name AS \"Group\" FROM guests g, \"groups\" r WHERE r.id = g.grp");
  q.Open();
  std::vector<TvcDBFieldInfo> fields = vcSqlQueryFields(&q);
  // Indexes 0 to 10 are the columns of guests and 11 to 13 those of groups, in the order of the
  // FROM clause.
  ASSERT_EQ(fields.size(), 14u);
  EXPECT_EQ(fields[0].FieldName, "id");
  EXPECT_EQ(fields[0].TableName, "guests");
  EXPECT_EQ(fields[0].FieldType, ftAutoInc);
  EXPECT_EQ(fields[1].DisplayLabel, "last");
  // Both tables have an id. The second gets the suffix _1 to keep field names unique, while its
  // SQL name stays id, the column the statement must use.
  EXPECT_EQ(fields[11].FieldName, "id_1");
  EXPECT_EQ(fields[11].SQLFieldName, "id");
  EXPECT_EQ(fields[11].TableName, "groups");
  // The column's own name is given, not the "Group" it is renamed to in the query.
  EXPECT_EQ(fields[12].FieldName, "name");
  EXPECT_EQ(fields[12].Size, 20);
}

}  // namespace
