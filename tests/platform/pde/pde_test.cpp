// The SQLite engine behind the library's table and query datasets: the
// keyset cursor, indexes, key searches, ranges, master/detail, filters,
// queries with parameters, live edits and the features it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pde/pde.h"
#include "platform/rtl/datetime.h"
#include "tests/support/pdedb.h"

namespace {

using testsupport::SqlColumn;
using testsupport::Walk;

// The rows are picked so that orders differ. Ignoring case, the last names run adams, Brown,
// Jones, smith, Smith, Zimmer; by bytes, the capitals come first and adams and smith last. by_last
// ignores case in its first field, while by_grp compares bytes. Row 3 has NULL for born and gift.
// Many expected values below count on exactly these six rows.
class PdeTest : public testsupport::PdeDbTest {
 protected:
  void SetUp() override {
    CreateDatabase(
        "CREATE TABLE groups (id INTEGER PRIMARY KEY, name VARCHAR(20));"
        "INSERT INTO groups VALUES (1,'Family'),(2,'Friends'),(3,'Work');"
        "CREATE TABLE guests (id INTEGER PRIMARY KEY, last VARCHAR(20), first VARCHAR(15), grp INT,"
        " born DATE, gift MONEY, vip BOOLEAN);"
        "CREATE INDEX by_last ON guests (last COLLATE NOCASE, first);"
        "CREATE INDEX by_grp ON guests (grp, last);"
        "INSERT INTO guests VALUES"
        " (1,'smith','Anna',1,'1990-05-01',25.5,1),(2,'Jones','Bob',2,'1985-12-24',10,0),"
        " (3,'Brown','Carl',1,NULL,NULL,0),(4,'Smith','Dora',3,'2000-01-31',100,1),"
        " (5,'adams','Eve',2,'1979-07-07',5,0),(6,'Zimmer','Finn',1,'1995-03-03',0,1);");
  }
};

TEST_F(PdeTest, TableFollowsItsIndexAndKeepsThePositionWhenTheIndexChanges) {
  TTable t;
  t.SetDatabaseName(path);
  t.SetTableName("guests");
  t.Open();
  EXPECT_EQ(Walk(t, "first"), (std::vector<std::string>{"Anna", "Bob", "Carl", "Dora", "Eve", "Finn"}));
  EXPECT_EQ(t.RecordCount(), 6);
  EXPECT_EQ(t.ActiveIndexFields(), "id");

  t.SetIndexName("by_last");
  // SQLite's own ORDER BY gives the expected order. The closing rowid makes that order total, so
  // rows with equal keys cannot swap places between the two sides.
  EXPECT_EQ(Walk(t, "first"), SqlColumn(path, "SELECT first FROM guests ORDER BY last COLLATE NOCASE, first, rowid"));
  t.SetIndexFieldNames("grp;last");
  EXPECT_EQ(Walk(t, "first"), SqlColumn(path, "SELECT first FROM guests ORDER BY grp, last, rowid"));

  // The record stays current across a change of order, with its new number.
  t.First();
  // This index compares bytes, so Zimmer comes before smith within group 1.
  t.Next();  // grp 1: Brown, Zimmer, smith -> Zimmer
  ASSERT_EQ(t.FieldByName("first")->AsString(), "Finn");
  t.SetIndexName("");
  EXPECT_EQ(t.FieldByName("first")->AsString(), "Finn");
  // Finn was record 2 by grp and last and is record 6 by id: the number follows the order, the
  // record does not change.
  EXPECT_EQ(t.RecNo(), 6);

  TStringList names;
  t.GetIndexNames(&names);
  // Only the two created indexes are listed. In SQLite an INTEGER PRIMARY KEY is the rowid itself
  // and has no index of its own.
  EXPECT_EQ(names.Count(), 2);
  t.IndexDefs().Update();
  int i = t.IndexDefs().IndexOf("by_last");
  ASSERT_GE(i, 0);
  EXPECT_TRUE(t.IndexDefs()[i]->Options().Contains(ixCaseInsensitive));
  EXPECT_EQ(t.IndexDefs()[i]->Fields(), "last;first");
}

TEST_F(PdeTest, KeySearchesAndRangesOnTheActiveIndex) {
  TTable t;
  t.SetDatabaseName(path);
  t.SetTableName("guests");
  t.SetIndexName("by_last");
  t.Open();
  // A case-insensitive index finds "smith" for "SMITH"; two fields narrow it.
  EXPECT_TRUE(t.FindKey({Variant("SMITH")}));
  // Two rows match the single key value; the index's second field, first, puts Anna ahead of Dora.
  EXPECT_EQ(t.FieldByName("first")->AsString(), "Anna");
  EXPECT_TRUE(t.FindKey({Variant("Smith"), Variant("Dora")}));
  EXPECT_EQ(t.FieldByName("id")->AsInteger(), 4);
  EXPECT_FALSE(t.FindKey({Variant("Smyth")}));
  EXPECT_EQ(t.FieldByName("id")->AsInteger(), 4);  // a miss does not move

  t.FindNearest({Variant("k")});
  // Nothing starts with k, so the search lands on the next key at or after it: adams, Brown and
  // Jones sort before k, and Anna's smith is the first one past it.
  EXPECT_EQ(t.FieldByName("last")->AsString(), "smith");
  t.FindNearest({Variant("zz")});
  // No key is at or after zz, so the cursor ends up past the last record and not on Zimmer.
  EXPECT_TRUE(t.Eof());

  t.SetRange({Variant("b")}, {Variant("k")});
  // Both bounds compare without case, as the index does: adams lies below b, Smith lies above k.
  EXPECT_EQ(Walk(t, "last"), (std::vector<std::string>{"Brown", "Jones"}));
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_FALSE(t.FindKey({Variant("Zimmer")}));  // outside the range
  t.CancelRange();
  EXPECT_EQ(t.RecordCount(), 6);

  // Numbers and dates as key values.
  t.SetIndexFieldNames("grp;last");
  // Key values go by the position of the index's fields, here grp and then last, and each has the
  // type of its field.
  EXPECT_TRUE(t.FindKey({Variant(Integer(2)), Variant("Jones")}));
  EXPECT_EQ(t.FieldByName("first")->AsString(), "Bob");
  // None of the indexes created above covers born, yet the table can be ordered and searched by
  // it.
  t.SetIndexFieldNames("born");
  // The file holds this date as the text 1985-12-24, so the date value has to match that form to
  // be found.
  EXPECT_TRUE(t.FindKey({Variant::FromDate(EncodeDate(1985, 12, 24))}));
  EXPECT_EQ(t.FieldByName("first")->AsString(), "Bob");
}

TEST_F(PdeTest, DetailTableFollowsItsMaster) {
  TTable groups, guests;
  groups.SetDatabaseName(path);
  groups.SetTableName("groups");
  guests.SetDatabaseName(path);
  guests.SetTableName("guests");
  guests.SetIndexName("by_grp");
  TDataSource source(nullptr);
  source.SetDataSet(&groups);
  guests.SetMasterSource(&source);
  // Master fields pair up with the fields of the detail's index by position: groups.id goes with
  // grp, the first field of by_grp.
  guests.SetMasterFields("id");
  groups.Open();
  guests.Open();
  for (int g = 1; g <= 3; ++g) {
    EXPECT_EQ(Walk(guests, "first"),
              SqlColumn(path, "SELECT first FROM guests WHERE grp = " + std::to_string(g) + " ORDER BY grp, last, rowid"))
        << "group " << g;
    // Moving the master is all that changes the detail rows; guests is neither reopened nor
    // refreshed in the loop.
    groups.Next();
  }
  // A new detail record takes the link through its field; posting keeps it.
  groups.First();
  guests.Append();
  guests.FieldByName("last")->SetAsString("Ng");
  guests.FieldByName("grp")->SetAsInteger(1);
  guests.Post();
  // Group 1 had Anna, Carl and Finn. The new row falls under the same link, so it is counted and
  // stays current.
  EXPECT_EQ(guests.RecordCount(), 4);
  EXPECT_EQ(guests.FieldByName("last")->AsString(), "Ng");
}

TEST_F(PdeTest, EditsGoToTheFileAndBookmarksSurviveThem) {
  TTable t;
  t.SetDatabaseName(path);
  t.SetTableName("guests");
  t.Open();
  t.FindKey({Variant(Integer(3))});
  // Taken before the edit, so it has to outlive a post of its own record, an insert and a move to
  // the first row.
  TBookmark mark = t.GetBookmark();
  t.Edit();
  t.FieldByName("gift")->SetAsFloat(12.25);
  t.FieldByName("born")->SetAsDateTime(EncodeDate(1970, 2, 3));
  t.FieldByName("first")->SetAsString("Caf\xe9");  // Windows-1252 in, UTF-8 in the file
  t.Post();
  // Read from the file by SQL and not through the table. Joining with || gives NULL if one part is
  // NULL, so a single lost value fails the whole comparison.
  EXPECT_EQ(SqlColumn(path, "SELECT born || '|' || gift || '|' || first FROM guests WHERE id = 3"),
            (std::vector<std::string>{"1970-02-03|12.25|Caf\xc3\xa9"}));
  t.Insert();
  t.FieldByName("last")->SetAsString("Young");
  t.Post();
  // The id was left unset: SQLite gives the row the largest rowid plus one, 6 + 1, and the table
  // shows it after the post.
  EXPECT_EQ(t.FieldByName("id")->AsInteger(), 7);
  t.First();
  t.GotoBookmark(mark);
  EXPECT_EQ(t.FieldByName("first")->AsString(), "Caf\xe9");
  t.FreeBookmark(mark);
  t.Delete();
  // Six rows, plus Young, less the bookmarked row 3, which GotoBookmark had made current again.
  EXPECT_EQ(SqlColumn(path, "SELECT count(*) FROM guests"), (std::vector<std::string>{"6"}));
}

TEST_F(PdeTest, CallbackFiltersStackAndDropKeepingThePosition) {
  TTable t;
  t.SetDatabaseName(path);
  t.SetTableName("guests");
  t.Open();
  // Builds a callback that reads the candidate row through the table's own fields, which works
  // because FilterBuffer is the buffer being tested during the call. It keeps a reference to t and
  // the bare name pointer, so the table and the name must both outlive the filter; the names here
  // are literals.
  auto field_filter = [&t](const char* name, std::string value) {
    return [&t, name, value](std::intptr_t client, TRecordBuffer buffer, std::int64_t rowid) {
      EXPECT_EQ(client, 7);
      EXPECT_EQ(t.FilterBuffer(), buffer);
      EXPECT_GT(rowid, 0);
      return t.FieldByName(name)->AsString() == value;
    };
  };
  hPdeFilter vip = nullptr, group = nullptr;
  // The 7 is handed back to the callback as its client value. A result of 0 means success, and the
  // new handle comes back in the last argument.
  ASSERT_EQ(PdeAddFilter(t.Handle(), 7, 1, false, nullptr, field_filter("vip", "True"), vip), 0);
  EXPECT_EQ(t.RecordCount(), 6);  // added, not yet active
  ASSERT_EQ(PdeActivateFilter(t.Handle(), vip), 0);
  ASSERT_EQ(PdeAddFilter(t.Handle(), 7, 1, false, nullptr, field_filter("grp", "1"), group), 0);
  ASSERT_EQ(PdeActivateFilter(t.Handle(), group), 0);
  // Each change to the active filters is followed by a refresh before rows are read or counted.
  t.Refresh();
  // Active filters must all accept a row: vip leaves Anna, Dora and Finn, and group 1 then leaves
  // Anna and Finn.
  EXPECT_EQ(Walk(t, "first"), SqlColumn(path, "SELECT first FROM guests WHERE vip AND grp = 1 ORDER BY id"));
  t.Last();
  ASSERT_EQ(PdeDeactivateFilter(t.Handle(), vip), 0);
  t.Refresh();
  // Finn was the last row under both filters and still passes the remaining one, so he stays
  // current while Carl comes back into view.
  EXPECT_EQ(t.FieldByName("first")->AsString(), "Finn");
  EXPECT_EQ(t.RecordCount(), 3);
  // A null filter handle drops every filter on the cursor, the inactive vip one included.
  ASSERT_EQ(PdeDropFilter(t.Handle(), nullptr), 0);
  t.Refresh();
  EXPECT_EQ(t.RecordCount(), 6);
  EXPECT_NE(PdeActivateFilter(t.Handle(), vip), 0);  // gone with the drop
  EXPECT_NE(PdeAddFilter(nullptr, 0, 1, false, nullptr, field_filter("vip", "True"), vip), 0);
}

TEST_F(PdeTest, QueryWithParametersAndLiveEdits) {
  TQuery q;
  q.SetDatabaseName(path);
  q.SQL()->Add("SELECT id, last, gift FROM guests");
  q.SQL()->Add("WHERE grp = :grp AND last <> ':not' ORDER BY last");
  // The :not inside quotes is text and not a parameter, so only grp is counted.
  ASSERT_EQ(q.Params().Count(), 1);
  q.ParamByName("grp")->SetAsInteger(1);
  q.SetRequestLive(true);
  q.Open();
  EXPECT_TRUE(q.CanModify());
  EXPECT_EQ(Walk(q, "last"), SqlColumn(path, "SELECT last FROM guests WHERE grp = 1 ORDER BY last"));
  // By bytes the group runs Brown, Zimmer, smith, so the edit below changes Brown.
  q.First();
  q.Edit();
  q.FieldByName("gift")->SetAsFloat(7.5);
  q.Post();
  EXPECT_EQ(SqlColumn(path, "SELECT gift FROM guests WHERE last = 'Brown'"), (std::vector<std::string>{"7.5"}));
  EXPECT_DOUBLE_EQ(q.FieldByName("gift")->AsFloat(), 7.5);
  // A live answer with a WHERE clause refuses a record callback.
  hPdeFilter f = nullptr;
  EXPECT_EQ(PdeAddFilter(q.Handle(), 0, 1, false, nullptr, [](std::intptr_t, TRecordBuffer, std::int64_t) { return true; }, f),
            PDEERR_LIVEFILTER);
  q.Close();

  // A join is read-only; its answer saved as a table is a real table.
  q.SQL()->Clear();
  q.SQL()->Add("SELECT g.last, r.name FROM guests g JOIN groups r ON r.id = g.grp ORDER BY g.id");
  q.Open();
  EXPECT_FALSE(q.CanModify());
  EXPECT_EQ(q.RecordCount(), 6);
  q.SaveAnswer("answer");
  EXPECT_EQ(SqlColumn(path, "SELECT name FROM answer"),
            SqlColumn(path, "SELECT r.name FROM guests g JOIN groups r ON r.id = g.grp ORDER BY g.id"));
  // A field maps when an index starts with it under the asked case rule. grp leads by_grp; last
  // leads only by_last, which ignores case, so it maps with true and not with false; first is
  // never the leading field. The letter case of the name itself does not matter.
  EXPECT_TRUE(q.MapsToIndex("grp", false));
  EXPECT_TRUE(q.MapsToIndex("LAST", true));
  EXPECT_FALSE(q.MapsToIndex("last", false));
  EXPECT_FALSE(q.MapsToIndex("first", false));
  q.Close();

  q.SQL()->Clear();
  q.SQL()->Add("UPDATE guests SET grp = :to WHERE grp = :from");
  q.ParamByName("to")->SetAsInteger(9);
  q.ParamByName("from")->SetAsInteger(2);
  // Returns the number of rows changed: Bob and Eve were in group 2.
  EXPECT_EQ(q.ExecSQL(), 2);
}

// Rows deleted from a table leave their room in the file until a pack gives
// it back; the rows left are the same afterwards.
TEST_F(PdeTest, PackGivesBackTheRoomOfDeletedRows) {
  {
    // This table serves only to reach its database object and is never opened. The block ends its
    // life before the databases are closed below.
    TTable t;
    t.SetDatabaseName(path);
    t.SetTableName("guests");
    TDatabase* db = t.Database();
    db->Execute("CREATE TABLE notes (body TEXT, guest INT); CREATE INDEX by_guest ON notes (guest)");
    // Writes 2000 rows of 500 zero-padded digits, about 1 MB of text. The delete keeps the
    // multiples of 20, which is 100 rows.
    db->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                " INSERT INTO notes SELECT printf('%0500d', i), i FROM n");
    db->Execute("DELETE FROM notes WHERE guest % 20 <> 0");
  }
  // The size is taken with the databases closed, here and again after the pack, so both readings
  // are made under the same conditions.
  Session()->CloseDatabases();
  const auto before = std::filesystem::file_size(path);
  const auto rows = SqlColumn(path, "SELECT guest FROM notes ORDER BY guest");
  ASSERT_EQ(rows.size(), 100u);
  TTable notes;
  notes.SetDatabaseName(path);
  notes.SetTableName("notes");
  notes.Open();
  EXPECT_THROW(notes.Pack(), EDatabaseError);  // only a closed table packs
  notes.Close();
  notes.Pack();
  Session()->CloseDatabases();
  // A twentieth of the rows is left, so a file that gave its room back falls well below a quarter
  // of its old size.
  EXPECT_LT(std::filesystem::file_size(path), before / 4);
  EXPECT_EQ(SqlColumn(path, "SELECT guest FROM notes ORDER BY guest"), rows);
  EXPECT_EQ(SqlColumn(path, "PRAGMA integrity_check"), (std::vector<std::string>{"ok"}));
  // INDEXED BY makes the statement fail unless by_guest can be used, so this shows that the index
  // survived the pack. The only multiple of 20 above 1980 is 2000.
  EXPECT_EQ(SqlColumn(path, "SELECT guest FROM notes INDEXED BY by_guest WHERE guest > 1980"),
            (std::vector<std::string>{"2000"}));

  notes.SetTableName("nosuch");
  try {
    notes.Pack();
    ADD_FAILURE();
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), PDEERR_NOSUCHTABLE);
  }
}

// A memo is written into the record when its stream closes, where a failure
// cannot be raised: the post raises it instead, and the row keeps its memo.
TEST_F(PdeTest, AMemoThatDidNotReachTheRecordIsNotPostedAsSaved) {
  {
    TTable t;
    t.SetDatabaseName(path);
    t.SetTableName("guests");
    t.Database()->Execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body MEMO); INSERT INTO notes VALUES (1, 'old')");
  }
  Session()->CloseDatabases();
  TTable notes;
  notes.SetDatabaseName(path);
  notes.SetTableName("notes");
  notes.Open();
  TField* body = notes.FieldByName("body");
  // The throwing validator makes the memo's write fail. SetAsString below stands outside the try,
  // so an error raised there instead of by the post would fail the test.
  body->OnValidate = [](TField*) { throw EDatabaseError("Notes are closed"); };
  notes.Edit();
  body->SetAsString("new");
  try {
    notes.Post();
    ADD_FAILURE() << "the post went through";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Notes are closed");
  }
  // Ends the edit that did not post; the file must still hold the old text.
  notes.Cancel();
  EXPECT_EQ(SqlColumn(path, "SELECT body FROM notes"), (std::vector<std::string>{"old"}));

  // The failure belonged to that edit: the next one posts.
  body->OnValidate = nullptr;
  notes.Edit();
  body->SetAsString("newer");
  notes.Post();
  EXPECT_EQ(SqlColumn(path, "SELECT body FROM notes"), (std::vector<std::string>{"newer"}));
}

// Validity pictures are set through a restructure, kept in the database's
// catalogue and read back by field, whatever the letter case of the names.
TEST_F(PdeTest, RestructureSetsAndRemovesValidityPictures) {
  TTable t;
  t.SetDatabaseName(path);
  t.SetTableName("guests");
  EXPECT_EQ(t.ValidityPicture("last"), "");
  // Field names match in any letter case: First here is read back as first.
  t.Restructure({{"last", "*!"}, {"First", "&*?"}});
  TTable other;
  other.SetDatabaseName(path);
  other.SetTableName("GROUPS");
  other.Restructure({{"name", "{Family,Friends,Work}"}});
  EXPECT_EQ(t.ValidityPicture("LAST"), "*!");
  EXPECT_EQ(t.ValidityPicture("first"), "&*?");
  // Pictures belong to a table as well as a field: name has one in groups, and guests knows
  // nothing of it.
  EXPECT_EQ(t.ValidityPicture("name"), "");
  EXPECT_EQ(other.ValidityPicture("name"), "{Family,Friends,Work}");
  // An empty picture removes the entry, and a new one replaces the old.
  t.Restructure({{"last", ""}, {"first", "###"}});
  EXPECT_EQ(t.ValidityPicture("last"), "");
  EXPECT_EQ(t.ValidityPicture("first"), "###");
  // An unknown field changes nothing; an open table refuses.
  EXPECT_THROW(t.Restructure({{"first", "#"}, {"nosuch", "#"}}), EDatabaseError);
  EXPECT_EQ(t.ValidityPicture("first"), "###");
  t.Open();
  EXPECT_THROW(t.Restructure({{"first", "#"}}), EDatabaseError);
  t.Close();
  Session()->CloseDatabases();
  // Two entries are left in the whole catalogue, since the removed picture of last leaves no empty
  // row. By bytes # sorts before {.
  EXPECT_EQ(SqlColumn(path, "SELECT picture FROM pde_pictures ORDER BY picture"),
            (std::vector<std::string>{"###", "{Family,Friends,Work}"}));
}

TEST_F(PdeTest, FeaturesWithoutSqliteCounterpartSaySo) {
  TTable t;
  t.SetDatabaseName(path);
  t.SetTableName("guests");
  TStoredProc proc;
  proc.SetDatabaseName(path);
  proc.SetStoredProcName("payers");
  // Opening, executing and preparing a stored procedure must all fail alike, with the same code
  // and wording.
  for (auto run : std::vector<std::function<void()>>{[&] { proc.Open(); }, [&] { proc.ExecProc(); },
                                                     [&] { proc.Prepare(); }}) {
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), PDEERR_NOTSUPPORTED);
      EXPECT_NE(e.Message().find("not available on SQLite"), std::string::npos) << e.Message();
    }
  }
  // Naming a missing table raises nothing; the error comes when it is opened.
  t.SetTableName("nosuch");
  try {
    t.Open();
    ADD_FAILURE();
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), PDEERR_NOSUCHTABLE);
  }
}

}  // namespace
