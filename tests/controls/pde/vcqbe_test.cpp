// QBE queries on the SQLite engine through the library's QBE dataset: each
// answer compared with what SQLite computes from the same question written
// by hand in SQL; queries that insert, delete and change; the password
// request; texts outside what the engine runs.
#include <gtest/gtest.h>

#include <cstdio>

#include "controls/base/vcpdequery.h"
#include "tests/controls/pde/pdefixture.h"

namespace {

using pdetest::SqlColumn;

// Frames a body with the opening and closing lines that a query needs. Tests that want an ANSWER
// line or a faulty frame write the whole text themselves.
std::string Qbe(const std::string& body) { return "Query\n\n" + body + "\nEndQuery\n"; }

// Replaces the whole query text, so one dataset can run several queries in turn.
void SetLines(TvcQBE& qbe, const std::string& text) {
  TStringList lines;
  lines.SetText(text);
  qbe.SetQBE(&lines);
}

// Rows and SqlRows both decide by the answer's field type through this test, so a column gets the
// same format on both sides of a comparison.
bool Fractional(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD; }

std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// The answer's rows, fields joined by "|"; fractional numbers to four places.
std::vector<std::string> Rows(TDataSet& ds) {
  std::vector<std::string> out;
  ds.First();
  while (!ds.Eof()) {
    std::string row;
    for (int i = 0; i < ds.FieldCount(); ++i) {
      TField* f = ds.Fields()[i];
      // Null is tested first because the typed readers would give a blank the look of a zero or an
      // empty text, and a wrong blank would then compare equal.
      std::string v = f->IsNull()                     ? "<null>"
                      : Fractional(f->DataType())       ? Number(f->AsFloat())
                      : f->DataType() == ftBoolean      ? std::string(f->AsBoolean() ? "1" : "0")
                                                        : f->AsString();
      row += (i ? "|" : "") + v;
    }
    out.push_back(row);
    ds.Next();
  }
  return out;
}

// SQLite's rows for sql in the same form, numbers as the answer's fields are.
std::vector<std::string> SqlRows(const std::string& path, const std::string& sql, TDataSet& like) {
  std::vector<std::string> out;
  // The callback runs once for each result row, and the rows keep the order that the SQL asks for.
  testsupport::ForEachSqlRow(path, sql, [&](sqlite3_stmt* stmt) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      std::string v;
      // This has to come before the text branch: sqlite3_column_text returns a null pointer for
      // NULL, and a std::string must not be built from one.
      if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
        v = "<null>";
      } else if (i < like.FieldCount() && Fractional(like.Fields()[i]->DataType())) {
        // The column is read as a double even where SQLite holds an integer, so a sum of 25
        // becomes 25.0000 like the currency field it is compared with. A column beyond the
        // answer's fields skips this branch and is read as text, so a wrong field count shows as a
        // mismatch instead of a bad index.
        v = Number(sqlite3_column_double(stmt, i));
      } else {
        v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      }
      row += (i ? "|" : "") + v;
    }
    out.push_back(row);
  });
  return out;
}

// Adds nothing to the guests and groups database of its base; it only gives these tests their own
// suite name.
class QbeTest : public pdetest::GuestDb {};

TEST_F(QbeTest, AnswersAreWhatTheSameQuestionInSqlGives) {
  // In a body, the line with a table's name lists fields, and each line below it fills the cells
  // under them; the first cell is for a mark or operator on the whole row. For the case "a range",
  // the cell ">= 2, <= 3" under grp means grp >= 2 AND grp <= 3, and the Check under first puts
  // that field in the answer.
  struct Case {
    const char* name;
    const char* body;
    // Has to spell out what the QBE text implies: DISTINCT and ORDER BY for Check, COUNT(DISTINCT
    // ...) for a plain calc count, and coalesce(..., 0) where a calculation takes blanks as zero.
    // IS NOT 10 is used rather than <> 10 because <> would drop the blanks.
    const char* sql;
  } cases[] = {
      {"check marks choose the fields, sorted without repeats",
       "guests.db | last  | first |\n          | Check | Check |",
       "SELECT DISTINCT last, first FROM guests ORDER BY last, first"},
      {"a check mark under the table checks every field",
       "groups.db | name | code   |\nCheck     |      | <> FAM |",
       "SELECT DISTINCT name, code FROM groups WHERE code <> 'FAM' ORDER BY name, code"},
      {"check plus keeps every row in table order", "guests.db | grp       |\n          | CheckPlus |",
       "SELECT grp FROM guests ORDER BY rowid"},
      {"check drops repeats", "guests.db | grp   |\n          | Check |", "SELECT DISTINCT grp FROM guests ORDER BY grp"},
      {"check descending sorts that field down",
       "guests.db | grp             | last  |\n          | CheckDescending | Check |",
       "SELECT DISTINCT grp, last FROM guests ORDER BY grp DESC, last"},
      {"a comparison", "guests.db | last  | grp |\n          | Check | > 1 |",
       "SELECT DISTINCT last FROM guests WHERE grp > 1 ORDER BY last"},
      {"a range: commas join conditions", "guests.db | first | grp        |\n          | Check | >= 2, <= 3 |",
       "SELECT DISTINCT first FROM guests WHERE grp >= 2 AND grp <= 3 ORDER BY first"},
      {"rows are alternatives", "guests.db | first | grp |\n          | Check | 1   |\n          | Check | 3   |",
       "SELECT DISTINCT first FROM guests WHERE grp = 1 OR grp = 3 ORDER BY first"},
      {"or inside a cell", "guests.db | first | last           |\n          | Check | Jones or Brown |",
       "SELECT DISTINCT first FROM guests WHERE last = 'Jones' OR last = 'Brown' ORDER BY first"},
      {"an exact text is case-sensitive", "guests.db | first | last  |\n          | Check | Smith |",
       "SELECT DISTINCT first FROM guests WHERE last = 'Smith' ORDER BY first"},
      {"a quoted text", "guests.db | first | last     |\n          | Check | \"O'Hara\" |",
       "SELECT DISTINCT first FROM guests WHERE last = 'O''Hara' ORDER BY first"},
      {"blank", "guests.db | first | born  |\n          | Check | blank |",
       "SELECT DISTINCT first FROM guests WHERE born IS NULL ORDER BY first"},
      {"not blank", "guests.db | first | born      |\n          | Check | not blank |",
       "SELECT DISTINCT first FROM guests WHERE born IS NOT NULL ORDER BY first"},
      {"not a value keeps blanks", "guests.db | first | gift   |\n          | Check | not 10 |",
       "SELECT DISTINCT first FROM guests WHERE gift IS NOT 10 ORDER BY first"},
      {"like ignores case and takes wildcards", "guests.db | first | last       |\n          | Check | like sm.. |",
       "SELECT DISTINCT first FROM guests WHERE last LIKE 'sm%' ORDER BY first"},
      {"wildcards without like", "guests.db | first | last  |\n          | Check | @ones |",
       "SELECT DISTINCT first FROM guests WHERE last LIKE '_ones' ORDER BY first"},
      {"a date", "guests.db | first | born       |\n          | Check | 1990-05-01 |",
       "SELECT DISTINCT first FROM guests WHERE born = '1990-05-01' ORDER BY first"},
      {"a date written month first", "guests.db | first | born       |\n          | Check | >= 5/1/1990 |",
       "SELECT DISTINCT first FROM guests WHERE born >= '1990-05-01' ORDER BY first"},
      {"today", "guests.db | first | born    |\n          | Check | < today |",
       "SELECT DISTINCT first FROM guests WHERE born < date('now','localtime') ORDER BY first"},
      {"today less days", "guests.db | first | born               |\n          | Check | > today - 15000 |",
       "SELECT DISTINCT first FROM guests WHERE born > date('now','localtime','-15000 days') ORDER BY first"},
      {"example elements join tables",
       "guests.db | first | grp |\n          | Check | _g  |\n\ngroups.db | id | name  |\n          | _g | Check |",
       "SELECT DISTINCT g.first, r.name FROM guests g, groups r WHERE g.grp = r.id ORDER BY g.first, r.name"},
      {"a condition on the joined table",
       "guests.db | first | grp    |\n          | Check | _join1 |\n\ngroups.db | id     | name   |\n"
       "          | _join1 | Family |",
       "SELECT DISTINCT g.first FROM guests g, groups r WHERE g.grp = r.id AND r.name = 'Family' ORDER BY g.first"},
      {"an example element in a comparison", "guests.db | first | qty | price |\n          | Check | _q  | > _q  |",
       "SELECT DISTINCT first FROM guests WHERE price > qty ORDER BY first"},
      {"count groups by the checked fields", "guests.db | grp   | first      |\n          | Check | calc count |",
       "SELECT grp, COUNT(DISTINCT first) FROM guests GROUP BY grp ORDER BY grp"},
      {"count counts distinct values", "guests.db | born       |\n          | calc count |",
       "SELECT COUNT(DISTINCT born) FROM guests"},
      {"count all counts every value", "guests.db | born           |\n          | calc count all |",
       "SELECT COUNT(born) FROM guests"},
      {"sum with blanks as zero", "guests.db | vip   | gift     |\n          | Check | calc sum |",
       "SELECT vip, SUM(coalesce(gift, 0)) FROM guests GROUP BY vip ORDER BY vip"},
      {"average with blanks as zero", "guests.db | grp   | gift         |\n          | Check | calc average |",
       "SELECT grp, AVG(coalesce(gift, 0)) FROM guests GROUP BY grp ORDER BY grp"},
      {"min", "guests.db | vip   | qty      |\n          | Check | calc min |",
       "SELECT vip, MIN(coalesce(qty, 0)) FROM guests GROUP BY vip ORDER BY vip"},
      {"max over rows that pass", "guests.db | grp   | price    | vip |\n          | Check | calc max | 1   |",
       "SELECT grp, MAX(coalesce(price, 0)) FROM guests WHERE vip = 1 GROUP BY grp ORDER BY grp"},
      {"a calculation over a join",
       "guests.db | grp | gift     |\n          | _g  | calc sum |\n\ngroups.db | id | name  |\n          | _g | Check |",
       "SELECT SUM(coalesce(g.gift, 0)), r.name FROM guests g, groups r WHERE g.grp = r.id GROUP BY r.name "
       "ORDER BY r.name"},
  };
  for (const Case& c : cases) {
    // Puts the case's name into every failure below, as all cases share the same lines.
    SCOPED_TRACE(c.name);
    TvcQBE qbe;
    qbe.SetDatabaseName(path);
    SetLines(qbe, Qbe(c.body));
    try {
      qbe.Open();
    } catch (const Exception& e) {
      // A case that is refused is recorded and skipped, so the remaining ones still run.
      ADD_FAILURE() << e.Message();
      continue;
    }
    EXPECT_FALSE(qbe.CanModify());
    std::vector<std::string> rows = Rows(qbe);
    // Without this, a case whose condition matches nothing would pass with two empty lists and
    // prove nothing.
    EXPECT_FALSE(rows.empty());
    // The lists are compared in order, so sorting is checked along with content. qbe must still be
    // open here, since SqlRows reads its field types to choose the number format.
    EXPECT_EQ(rows, SqlRows(path, c.sql, qbe));
  }
}

TEST_F(QbeTest, AnswerFieldsAreNamedAfterTheirSourceAndSavedWhereAsked) {
  TvcQBE qbe;
  qbe.SetDatabaseName(path);
  // guests and groups both have a checked field, but no example element appears in either, so the
  // engine would have to pair every guest with every group.
  SetLines(qbe, "Query\nANSWER: :PRIV:Totals.db\n\nguests.db | grp   | gift     | first      | id |\n"
                "          | Check | calc sum | calc count | calc max |\n\ngroups.db | id | name |\n"
                "          |    | Check |\nEndQuery");
  // Rows of two tables with nothing linking them are refused.
  EXPECT_THROW(qbe.Open(), EDBEngineError);
  // The same question without groups, and with calc count all, which counts repeated first names
  // too.
  SetLines(qbe, "Query\nANSWER: :PRIV:Totals.db\n\nguests.db | grp   | gift     | first      | id |\n"
                "          | Check | calc sum | calc count all | calc max |\n\nEndQuery");
  qbe.Open();
  std::vector<std::string> names;
  for (int i = 0; i < qbe.FieldCount(); ++i) names.push_back(qbe.Fields()[i]->FieldName());
  // A calculated field is named after its calculation and its source field, and count all still
  // reads "Count of". The fields stand in the order of the columns in the query.
  EXPECT_EQ(names, (std::vector<std::string>{"grp", "Sum of gift", "Count of first", "Max of id"}));
  EXPECT_EQ(qbe.FieldByName("Sum of gift")->DataType(), ftCurrency);
  EXPECT_EQ(qbe.FieldByName("Count of first")->DataType(), ftInteger);
  // The ANSWER line's :PRIV:Totals.db ends up as the table Totals in the same database. Reading it
  // by rowid shows that the rows were saved in the answer's order, and COUNT(first) without
  // DISTINCT is what count all means.
  EXPECT_EQ(SqlColumn(path, "SELECT grp || '/' || \"Count of first\" FROM Totals ORDER BY rowid"),
            SqlColumn(path, "SELECT grp || '/' || COUNT(first) FROM guests GROUP BY grp ORDER BY grp"));
  // The query is closed so that the next Open runs it again and saves under the new name.
  qbe.Close();
  // The AnswerTable property names it instead.
  qbe.SetAnswerTable("Other");
  qbe.Open();
  // grp is the only checked field, so the answer has one row for each distinct grp.
  EXPECT_EQ(SqlColumn(path, "SELECT count(*) FROM Other"), SqlColumn(path, "SELECT count(DISTINCT grp) FROM guests"));
}

// The steps share one database and build on each other, so their order matters: rows added to
// groups by the first two are still there for the delete and for the failing insert. Expected
// values that a step would alter are read before it runs.
TEST_F(QbeTest, InsertDeleteAndChangetoChangeTablesAndOpenNothing) {
  TvcQBE qbe;
  qbe.SetDatabaseName(path);
  // Open carries out the change itself, and since there is no answer to show, the dataset stays
  // closed. The result is the number of rows changed.
  auto run = [&](const std::string& body) {
    SetLines(qbe, Qbe(body));
    qbe.Open();
    EXPECT_FALSE(qbe.Active());
    return qbe.RowsAffected();
  };
  EXPECT_EQ(run("groups.db | id | name       | code |\ninsert    | 4  | Neighbours | NBR  |"), 1);
  EXPECT_EQ(SqlColumn(path, "SELECT name || '/' || code FROM groups WHERE id = 4"),
            (std::vector<std::string>{"Neighbours/NBR"}));

  // Rows read from another table, through example elements.
  const auto copied = SqlColumn(path, "SELECT id || '/' || last FROM guests WHERE id > 5 ORDER BY id");
  // _i and _l take their values from each guest row with id above 5, and the insert row uses them
  // as id and name. Two guests qualify, so two groups are added.
  EXPECT_EQ(run("guests.db | id      | last |\n          | _i, > 5 | _l   |\n\ngroups.db | id | name |\n"
                "insert    | _i | _l   |"),
            2);
  // The condition id > 5 leaves out both the original groups and the group 4 inserted above.
  EXPECT_EQ(SqlColumn(path, "SELECT id || '/' || name FROM groups WHERE id > 5 ORDER BY id"), copied);

  // A change computed from the row's own fields.
  const auto doubled = SqlColumn(path, "SELECT gift * 2 FROM guests WHERE grp = 2 ORDER BY id");
  // _x stands for the row's gift before the change, so a gift of 10 would become 20. The 2 under
  // grp limits the change to that group's two rows.
  EXPECT_EQ(run("guests.db | grp | gift                |\n          | 2   | _x, changeto _x * 2 |"), 2);
  EXPECT_EQ(SqlColumn(path, "SELECT gift FROM guests WHERE grp = 2 ORDER BY id"), doubled);
  // The part before the comma picks the rows and the part after it gives the new text, so just the
  // one Brown is renamed.
  EXPECT_EQ(run("guests.db | last                   |\n          | Brown, changeto Browne |"), 1);
  EXPECT_EQ(SqlColumn(path, "SELECT last FROM guests WHERE id = 3"), (std::vector<std::string>{"Browne"}));

  // A delete of the rows linked to a condition on another table.
  const auto kept = SqlColumn(path, "SELECT id FROM guests WHERE grp <> 3 OR grp IS NULL ORDER BY id");
  // _g links the guest's grp to the group's id, and Work is the name of group 3. Only guests lose
  // a row; groups is there for its condition. The expected list names grp IS NULL separately
  // because NULL <> 3 is not true in SQL.
  EXPECT_EQ(run("guests.db | grp |\ndelete    | _g  |\n\ngroups.db | id | name |\n          | _g | Work |"), 1);
  EXPECT_EQ(SqlColumn(path, "SELECT id FROM guests ORDER BY id"), kept);

  // All or nothing: the second row breaks the key, the first is not kept.
  const auto before = SqlColumn(path, "SELECT id FROM groups ORDER BY id");
  // Id 20 is free but id 1 is taken, so the failure comes after the first row has already gone in.
  // The list of ids must then show no 20.
  SetLines(qbe, Qbe("groups.db | id | name  |\ninsert    | 20 | Clubs |\ninsert    | 1  | Again |"));
  EXPECT_THROW(qbe.Open(), EDBEngineError);
  EXPECT_EQ(SqlColumn(path, "SELECT id FROM groups ORDER BY id"), before);
}

// A database that refuses to read a table until the user gives a password:
// the query runs again after each password until it passes, or stops
// without an answer when the request is cancelled.
TEST_F(QbeTest, RefusedRightsAskForAPasswordAndRunAgain) {
  TvcQBE qbe;
  qbe.SetDatabaseName(path);
  SetLines(qbe, Qbe("groups.db | name  |\n          | Check |"));
  // The authorizer is a plain C callback, so its lambda cannot capture and has to reach the flag
  // through static storage. The flag is assigned separately below, because a static's initializer
  // would run only once if the test were repeated in one process.
  static bool locked;
  locked = true;
  // SQLite asks the authorizer while it compiles a statement, not for each row, so a password can
  // only take effect if the query is compiled again.
  sqlite3_set_authorizer(
      qbe.Database()->Handle(),
      [](void*, int action, const char* table, const char*, const char*, const char*) {
        // Denies reading any column of groups and allows everything else. The null test matters
        // because SQLite passes a null argument for some actions, and a std::string cannot be
        // built from it.
        return locked && action == SQLITE_READ && table != nullptr && std::string(table) == "groups" ? SQLITE_DENY
                                                                                                      : SQLITE_OK;
      },
      nullptr);
  int asked = 0;
  // Returning true means a password was entered. The first call leaves the table locked, as a
  // wrong password would, and the second unlocks it, so the query is refused twice and passes on
  // its third run.
  Session()->OnPassword = [&] { return ++asked < 2 ? true : (locked = false, true); };
  qbe.Open();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Rows(qbe), SqlRows(path, "SELECT DISTINCT name FROM groups ORDER BY name", qbe));
  qbe.Close();

  // Locks the table again for the second half, where the user cancels.
  locked = true;
  asked = 0;
  // Returning false cancels the request. Open must then end without an exception and without an
  // answer, and must not ask a second time.
  Session()->OnPassword = [&] { return ++asked, false; };
  EXPECT_NO_THROW(qbe.Open());
  EXPECT_FALSE(qbe.Active());
  EXPECT_EQ(asked, 1);
  // The handler holds a reference to the local asked, so it must not stay on the session after
  // this test. The authorizer is taken off the connection for the same reason: later statements
  // should not meet it.
  Session()->OnPassword = nullptr;
  sqlite3_set_authorizer(qbe.Database()->Handle(), nullptr, nullptr);
}

TEST_F(QbeTest, TextsOutsideWhatTheEngineRunsAreRefusedByName) {
  // text is the complete query, passed on without Qbe, because some cases leave out the opening or
  // closing line. says is a part of the message that names the refused element, so the wording
  // around it is free to differ.
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"guests.db | last |\n | Check |\nEndQuery", "starts with the line Query"},
      {"Query\nguests.db | last |\n | Check |", "ends with the line EndQuery"},
      {"Query\nSORT: guests.db -> \"last\"\nguests.db | last |\n | Check |\nEndQuery", "The line SORT"},
      {"Query\nguests.db | last |\n | CheckGroup |\nEndQuery", "CheckGroup is not supported"},
      {"Query\nguests.db | last |\nset | Check |\nEndQuery", "The row operator set is not supported"},
      {"Query\nguests.db | nosuch |\n | Check |\nEndQuery", "Field nosuch not found in table guests"},
      {"Query\nguests.db | last | first |\n | Check | calc _x * 2 |\nEndQuery", "calc _x * 2 is not supported"},
      {"Query\nguests.db | last | first |\n | Check | as Name |\nEndQuery", "The operator as is not supported"},
      {"Query\nguests.db | last | grp |\n | Check | _g! |\n\ngroups.db | id |\n | _g |\nEndQuery",
       "An outer join (_g!) is not supported"},
      {"Query\nguests.db | last |\n | Check |\n\ngroups.db | name |\n | Check |\nEndQuery",
       "Rows of several tables not linked by example elements is not supported"},
      {"Query\nguests.db | last | first |\n | Check | Anna |\n | | Bob |\nEndQuery",
       "Every row of an OR query must check and calculate the same fields."},
      {"Query\nguests.db | last | grp |\n | Check calc count | |\nEndQuery", "A check mark beside calc is not supported"},
      {"Query\nguests.db | last | grp |\n | | |\nEndQuery", "The query checks no field."},
      {"Query\nguests.db | last | grp |\n | Check | x1 |\nEndQuery", "'x1' is not a valid value for the field grp."},
      {"Query\n:Elsewhere:guests.db | last |\n | Check |\nEndQuery", "A table of another database"},
      {"Query\nguests.db | last |\n | Check, changeto X |\nEndQuery", "A check mark in an insert, delete or changeto"},
      {"Query\nguests.db | gift |\n | _x, changeto _y |\nEndQuery", "The example element _y is used but not defined."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TvcQBE qbe;
    qbe.SetDatabaseName(path);
    SetLines(qbe, c.text);
    try {
      qbe.Open();
      // Reached only when Open accepts the text. ADD_FAILURE records the failure without throwing,
      // so the loop goes on to the next case.
      ADD_FAILURE() << "opened";
    } catch (const EDBEngineError& e) {
      // Every refused text carries the same error code, so only the message tells one reason from
      // another.
      EXPECT_EQ(e.ErrorCode(), PDEERR_QBE);
      EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
    }
    // A refused query must leave the dataset closed, not half open.
    EXPECT_FALSE(qbe.Active());
  }
  // Here the text itself is well formed and only the table is absent, which has an error code of
  // its own, apart from that of a faulty query.
  TvcQBE missing;
  missing.SetDatabaseName(path);
  SetLines(missing, Qbe("nosuch.db | last |\n          | Check |"));
  try {
    missing.Open();
    ADD_FAILURE();
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), PDEERR_NOSUCHTABLE);
  }
  // The stored procedures of a server stay out of reach.
  TvcStoredProc proc;
  proc.SetDatabaseName(path);
  proc.SetStoredProcName("payers");
  try {
    // Setting the database and the procedure name raises nothing; the refusal comes on Open, with
    // the code for an unsupported feature.
    proc.Open();
    ADD_FAILURE();
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), PDEERR_NOTSUPPORTED);
  }
}

}  // namespace
