// The library's table and query for the database engine, compared with
// SQLite's own answers over the same file: lookup fields, text and event
// filters, key searches, index changes, master/detail, queries.
#include "controls/base/vcpdetable.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "controls/base/vcpdequery.h"
#include "controls/grid/vcidlg.h"
#include "gui/dialogs.h"
#include "tests/controls/pde/pdefixture.h"

namespace {

using pdetest::SqlColumn;
using pdetest::Walk;

// Persistent fields: every column, then calculated string fields.
void AddFields(TDataSet& ds, const std::vector<std::string>& calculated) {
  ds.FieldDefs().Update();
  for (int i = 0; i < ds.FieldDefs().Count(); ++i) ds.FieldDefs()[i]->CreateField(&ds);
  for (const auto& name : calculated) {
    TField* f = CreateFieldOfType(ftString, &ds);
    f->SetSize(30);
    f->SetFieldName(name);
    f->SetCalculated(true);
    f->SetDataSet(&ds);
  }
}

std::vector<std::string> Texts(TDataSet& ds, const std::string& field) {
  std::vector<std::string> out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName(field)->AsString());
    ds.Next();
  }
  return out;
}

class PdeTableTest : public pdetest::GuestDb {
 protected:
  void Guests(TvcTable& t, const std::string& index = "") {
    t.SetDatabaseName(path);
    t.SetTableName("guests");
    if (!index.empty()) t.SetIndexName(index);
  }
};

TEST_F(PdeTableTest, LookupFieldsShowTheLinkedRecordLikeAJoin) {
  TvcTable t;
  Guests(t);
  vcDataSet_SetLookupLink(&t, "GroupName", path, "groups", "name", "id", "grp;id", "L");
  vcDataSet_SetLookupLink(&t, "GroupCode", path, "groups.db", "code", "id", "grp;id", "L");
  vcDataSet_SetLookupLink(&t, "Orphan", path, "groups", "name", "id", "nosuch;id", "L");
  EXPECT_EQ(t.LookupFields()->Get(0), "GroupName;" + path + ";groups;name;;id;L");
  EXPECT_EQ(vcDataSetGetLinks(&t, "GroupCode"), "grp;id");
  EXPECT_EQ(vcDataSetGetLinks(&t, "groupcode"), "");  // case-sensitive reader
  EXPECT_EQ(vcDataSetGetDisplayField(&t, "GroupCode"), "code");
  AddFields(t, {"GroupName", "GroupCode", "Orphan"});
  t.Open();

  EXPECT_EQ(Texts(t, "GroupName"),
            SqlColumn(path, "SELECT coalesce(r.name, '') FROM guests g LEFT JOIN groups r ON r.id = g.grp ORDER BY g.id"));
  EXPECT_EQ(Texts(t, "GroupCode"),
            SqlColumn(path, "SELECT coalesce(r.code, '') FROM guests g LEFT JOIN groups r ON r.id = g.grp ORDER BY g.id"));
  // Two fields on one table and one link share one lookup table; a link
  // through a field the dataset lacks hides its field.
  EXPECT_EQ(t.LookupTables().size(), 2u);
  EXPECT_FALSE(t.FieldByName("Orphan")->Visible());

  // The lookup table also answers the filter and the display-field search.
  t.First();
  std::string key;
  TField* display = nullptr;
  EXPECT_TRUE(vcDataSetLookupDisplayField(t.FieldByName("GroupName"), key, display));
  EXPECT_EQ(key, "1");
  EXPECT_EQ(display->FieldName(), "name");
  TField* filtered = vcDataSet_GetFilterLookupField(&t, t.FieldByName("GroupName"));
  ASSERT_NE(filtered, nullptr);
  EXPECT_EQ(filtered->AsString(), "Family");

  // A value chosen in the lookup table is written back through the link.
  TvcTable* groups = t.LookupTables()[0]->Table.get();
  ASSERT_TRUE(groups->FindKey({Variant(Integer(3))}));
  vcSetLookupField(&t, t.FieldByName("GroupName"));
  EXPECT_EQ(t.State(), dsEdit);
  t.Post();
  EXPECT_EQ(t.FieldByName("GroupName")->AsString(), "Work");
  EXPECT_EQ(SqlColumn(path, "SELECT grp FROM guests WHERE id = 1"), (std::vector<std::string>{"3"}));

  // Removing a definition takes its links line with it.
  t.Close();
  vcDataSet_SetLookupLink(&t, "groupname", "", "", "", "", "", "");
  EXPECT_EQ(t.LookupFields()->Count(), 2);
  EXPECT_EQ(t.LookupLinks()->Get(0), "grp;id");
}

TEST_F(PdeTableTest, TextFilterLinesAndTheFilterEvent) {
  TvcTable t;
  Guests(t);
  t.vcFilter()->Add("grp = 1 \t ");
  t.vcFilter()->Add("");
  t.vcFilter()->Add("vip = true");
  EXPECT_EQ(t.FilterString(), "grp = 1 AND (vip = true)");
  t.Open();
  EXPECT_EQ(Walk(t, "id"), SqlColumn(path, "SELECT id FROM guests WHERE grp = 1 AND vip ORDER BY id"));
  EXPECT_FALSE(t.IsSequenced());

  TStringList lines;
  lines.Add("gift >= 10");
  t.SetvcFilter(&lines);
  EXPECT_EQ(Walk(t, "id"), SqlColumn(path, "SELECT id FROM guests WHERE gift >= 10 ORDER BY id"));
  {
    TScriptedDialogs script;
    script.Answer(mrOk).Answer(mrOk);
    lines.Clear();
    lines.Add("nosuch = 1");
    t.SetvcFilter(&lines);
    ASSERT_EQ(script.Messages().size(), 2u);
    EXPECT_EQ(script.Messages()[1].text, "Fail to set filter");
  }
  EXPECT_EQ(t.RecordCount(), 7);
  t.SetvcFilter(nullptr);

  // The event sees each record through vcFilterField, inside the cursor.
  t.SetOnFilter([&](TDataSet*, bool& accept) {
    std::string last = t.vcFilterField("last")->AsString();
    accept = !last.empty() && last[0] >= 'A' && last[0] <= 'Z' && t.vcFilterField("id")->DataType() == ftInteger;
  });
  EXPECT_EQ(Walk(t, "id"), SqlColumn(path, "SELECT id FROM guests WHERE last GLOB '[A-Z]*' ORDER BY id"));
  EXPECT_THROW(t.vcFilterField("nosuch"), EDatabaseError);
  // Switching the event off shows every record again.
  t.SetOnFilterOptions(vcOfo(ofoShowHourGlass));
  EXPECT_EQ(t.RecordCount(), 7);
  t.SetOnFilterOptions(vcOfo(ofoEnabled));
  t.Refresh();
  EXPECT_EQ(t.RecordCount(), 5);
  t.SetOnFilter({});
  EXPECT_EQ(t.RecordCount(), 7);
}

TEST_F(PdeTableTest, KeySearchesAndIncrementalSearch) {
  TvcTable t;
  Guests(t, "by_last");
  t.Open();
  EXPECT_TRUE(t.vcFindKey({Variant("SMITH")}));
  EXPECT_EQ(t.FieldByName("first")->AsString(), "Anna");
  // A record that already matches is not left for another.
  t.Next();
  ASSERT_EQ(t.FieldByName("first")->AsString(), "Dora");
  EXPECT_TRUE(t.vcFindKey({Variant("smith")}));
  EXPECT_EQ(t.FieldByName("first")->AsString(), "Dora");
  {
    TScriptedDialogs script;
    script.Answer(mrOk);
    EXPECT_FALSE(t.vcFindKey({Variant("a"), Variant("b"), Variant("c")}));
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, "Table guests: FindKey has too many lookup values for index by_last");
  }
  // Incremental search: the nearest key, ignoring case on this index.
  EXPECT_TRUE(t.vcFindNearest("jo", 0));
  EXPECT_EQ(t.FieldByName("last")->AsString(), "Jones");
  EXPECT_FALSE(t.vcFindNearest("k", 0));
  EXPECT_EQ(t.FieldByName("last")->AsString(), "O'Hara");
  EXPECT_TRUE(t.vcFindRecord("eve", "first", mtExactMatch, false));
  EXPECT_EQ(t.FieldByName("id")->AsInteger(), 5);
  // Narrowing: the range of keys that begin with the text.
  t.SetNarrowSearch(true);
  EXPECT_TRUE(t.vcFindNearest("s", 0));
  EXPECT_EQ(Walk(t, "id"), SqlColumn(path, "SELECT id FROM guests WHERE last LIKE 's%' ORDER BY last COLLATE NOCASE, first"));
  EXPECT_TRUE(t.vcFindNearest("", 0) == false && t.RecordCount() == 7);
  // On a number index the text must be a number.
  t.SetNarrowSearch(false);
  t.SetIndexFieldNames("grp");
  EXPECT_FALSE(t.vcFindNearest("x", 0));
  EXPECT_TRUE(t.vcFindNearest("2", 0));
  EXPECT_EQ(t.FieldByName("grp")->AsInteger(), 2);

  TScriptedDialogs script;
  script.Answer(mrOk).Answer(mrOk);
  TTable plain;
  plain.SetDatabaseName(path);
  plain.SetTableName("guests");
  plain.Open();
  EXPECT_FALSE(vcTableFindNearest(&plain, "s", 0));
  TvcTable bare;
  bare.SetDatabaseName(path);
  bare.SetTableName("answer_less");
  Session()->OpenDatabase(path)->Execute("CREATE TABLE answer_less (a INT)");
  bare.Open();
  EXPECT_FALSE(bare.vcFindNearest("1", 0));
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(script.Messages()[0].text, "Incremental Search - TTable component not supported. Use TvcTable instead.");
  EXPECT_EQ(script.Messages()[1].text, "Table answer_less: Table index not found");
}

TEST_F(PdeTableTest, IndexHelpersAndChangesThatKeepTheRecord) {
  TvcTable t;
  Guests(t);
  Session()->OpenDatabase(path)->Execute(
      "CREATE INDEX by_first ON guests (first); CREATE INDEX Mixed ON guests (Last, grp)");
  struct Case {
    const char* fields;
    const char* index;
  } cases[] = {{"grp;last", "by_grp"}, {"GRP;LAST", "by_grp"}, {"first", "by_first"}, {"last", "by_last"},
               {"grp", "by_grp"},      {"id", ""},             {"gr", "?"},           {"born", "?"}};
  for (const Case& c : cases) EXPECT_EQ(t.FieldsToIndex(c.fields), c.index) << c.fields;
  EXPECT_EQ(t.FieldstoIndexWithCase("last;grp", true), "Mixed");
  EXPECT_EQ(t.FieldstoIndexWithCase("LAST", true), "?");
  EXPECT_EQ(t.FieldstoIndexWithCase("LAST", false), "by_last");
  EXPECT_EQ(t.IndexToFields("PrimaryKey"), "id");
  EXPECT_EQ(t.IndexToFields("by_last"), "last;first");

  t.Open();
  ASSERT_TRUE(t.vcFindKey({Variant(Integer(2))}));
  // An edit pending when the index changes is posted, not dropped.
  t.Edit();
  t.FieldByName("first")->SetAsString("Bobby");
  ASSERT_TRUE(t.SetToIndexContainingField("last"));
  EXPECT_EQ(t.IndexName(), "by_last");
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(SqlColumn(path, "SELECT first FROM guests WHERE id = 2"), (std::vector<std::string>{"Bobby"}));
  EXPECT_EQ(t.FieldByName("id")->AsInteger(), 2);
  EXPECT_TRUE(t.isCaseInsensitiveIndex());
  EXPECT_EQ(t.GetIndexFieldName(), "last");
  std::vector<std::string> order = SqlColumn(path, "SELECT id FROM guests ORDER BY last COLLATE NOCASE, first, rowid");
  EXPECT_EQ(t.RecNo(), std::find(order.begin(), order.end(), "2") - order.begin() + 1);
  // Of two records with one key, the same one stays current.
  ASSERT_TRUE(t.vcFindKey({Variant("Smith"), Variant("Dora")}));
  t.vcChangeIndexName("Mixed");
  EXPECT_EQ(t.FieldByName("first")->AsString(), "Dora");
  EXPECT_FALSE(t.SetToIndexContainingField("gift"));

  std::string message;
  EXPECT_FALSE(t.Pack(message));
  EXPECT_EQ(message, "Invalid table type for packing.");
  TvcTable paradox;
  paradox.SetDatabaseName(path);
  paradox.SetTableName("nosuch.db");
  EXPECT_FALSE(paradox.Pack(message));
  EXPECT_EQ(message, "Table does not exist.\nTable: nosuch.db");
  struct Kind {
    const char* name;
    bool dbase, paradox;
  } kinds[] = {{"a.dbf", true, false}, {"A.DBF", true, false}, {"a.db", false, true},
               {"x.dbb", false, true}, {"a.DB", false, true}, {"guests", false, false}};
  for (const Kind& k : kinds) {
    TvcTable n;
    n.SetTableName(k.name);
    EXPECT_EQ(n.IsDBaseTable(), k.dbase) << k.name;
    EXPECT_EQ(n.IsParadoxTable(), k.paradox) << k.name;
  }
}

// Packing a Paradox-type table: an open one is closed, packed and opened
// again on its first record; rows deleted before are gone from the file.
TEST_F(PdeTableTest, PackClosesPacksAndReopensTheTable) {
  TvcTable t;
  Guests(t);
  t.SetTableType(ttParadox);
  t.Open();
  t.Database()->Execute("CREATE TABLE notes (body TEXT)");
  t.Database()->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
                        " INSERT INTO notes SELECT printf('%0800d', i) FROM n");
  t.Database()->Execute("DELETE FROM notes");
  ASSERT_TRUE(t.Locate("last", Variant("adams"), {}));
  t.Delete();
  const auto before = std::filesystem::file_size(path);
  std::string message = "old";
  EXPECT_TRUE(t.Pack(message));
  EXPECT_EQ(message, "");
  EXPECT_TRUE(t.Active());
  EXPECT_FALSE(t.Exclusive());
  EXPECT_EQ(Walk(t, "last"), SqlColumn(path, "SELECT last FROM guests ORDER BY id"));
  EXPECT_LT(std::filesystem::file_size(path), before / 4);

  // Memory running out has its own message (on a closed table, which stays
  // closed, so that nothing else runs short meanwhile).
  t.Close();
  sqlite3_int64 limit = sqlite3_hard_heap_limit64(-1);
  sqlite3_hard_heap_limit64(sqlite3_memory_used() + 1024);
  bool packed = t.Pack(message);
  sqlite3_hard_heap_limit64(limit);
  EXPECT_FALSE(packed);
  EXPECT_EQ(message, "Cannot pack table.  Insufficient memory. ");
  EXPECT_FALSE(t.Active());
}

// A validity picture set on a Paradox-type table through a restructure
// refuses a post whose text does not match it and lets a matching one through.
TEST_F(PdeTableTest, AValidityPictureSetByRestructureChecksThePost) {
  {
    TTable plain;
    plain.SetDatabaseName(path);
    plain.SetTableName("guests");
    plain.Restructure({{"first", "&*?"}, {"qty", "#[#]"}});
  }
  TvcTable t;
  Guests(t);
  t.SetTableType(ttParadox);
  t.Open();
  EXPECT_EQ(t.GetDBPicture("first"), "&*?");
  EXPECT_EQ(t.GetDBPicture("qty"), "#[#]");
  EXPECT_EQ(t.GetDBPicture("last"), "");
  struct Case {
    const char* field;
    const char* text;
    bool posts;
  } cases[] = {{"first", "Anne", true}, {"first", "9nne", false}, {"qty", "12", true},
               {"qty", "123", false}, {"first", "", true}};
  for (const Case& c : cases) {
    t.First();
    t.Edit();
    t.FieldByName(c.field)->SetAsString(c.text);
    if (c.posts) {
      EXPECT_NO_THROW(t.Post()) << c.field << " " << c.text;
    } else {
      try {
        t.Post();
        ADD_FAILURE() << c.text;
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), std::string("Invalid characters. Field : ") + c.field);
        EXPECT_EQ(t.State(), dsEdit);
      }
      t.Cancel();
    }
  }
  EXPECT_EQ(SqlColumn(path, "SELECT coalesce(first, '') || '/' || coalesce(qty, '') FROM guests WHERE id = 1"),
            (std::vector<std::string>{"/12"}));
  // The same table by its plain name is no Paradox table: no pictures.
  TvcTable plain;
  Guests(plain);
  plain.Open();
  EXPECT_EQ(plain.GetDBPicture("first"), "");
}

// A table of the Paradox type whose fields have no validity pictures: edits
// post as on any other table.
TEST_F(PdeTableTest, AParadoxTableWithoutValidityPicturesPosts) {
  {
    TvcTable t;
    Guests(t);
    t.SetTableType(ttParadox);
    t.Open();
    ASSERT_TRUE(t.IsParadoxTable());
    EXPECT_EQ(t.GetDBPicture("last"), "");
    const std::string first = t.FieldByName("first")->AsString();
    t.Edit();
    t.FieldByName("last")->SetAsString("Quill");
    EXPECT_NO_THROW(t.Post());
    t.Close();
  }
  TvcTable back;
  Guests(back);
  back.Open();
  EXPECT_EQ(back.FieldByName("last")->AsString(), "Quill");
}

// The lookup dialog's status line names the table and where the user is in
// it, and follows the grid.
TEST_F(PdeTableTest, TheLookupDialogsStatusLineFollowsTheRecord) {
  TvcTable t;
  Guests(t);
  t.Open();
  const std::string count = std::to_string(SqlColumn(path, "SELECT id FROM guests").size());
  for (bool with_bar : {true, false}) {
    SCOPED_TRACE(with_bar);
    t.First();
    TvcLookupDialog dialog(nullptr);
    dialog.SetLookupTable(&t);
    TvcDBLookupDlgOptions options{opShowOKCancel};
    if (with_bar) options.Include(opShowStatusBar);
    dialog.SetOptions(options);
    TScriptedDialogs script;
    std::vector<std::string> lines;
    bool shown = false;
    script.OnModal([&](TCustomForm& f) {
      auto& d = dynamic_cast<TvcLookupDlg&>(f);
      shown = d.StatusHeader->Visible();
      auto line = [&] { return d.StatusHeader->Sections()->Strings(0) + "|" + d.StatusHeader->Sections()->Strings(1); };
      lines.push_back(line());
      Word down = VK_DOWN;
      d.KeyDown(down, {});
      lines.push_back(line());
      d.SetModalResult(mrCancel);
    });
    dialog.Execute();
    EXPECT_EQ(shown, with_bar);
    if (with_bar)
      EXPECT_EQ(lines, (std::vector<std::string>{"guests|Rec # 1 of " + count, "guests|Rec # 2 of " + count}));
  }
}

// The search dialog on a table of the platform engine: the shadow object
// is browsed, and the search table follows it only after OK; the two must
// be two objects of one table.
TEST_F(PdeTableTest, TheSearchDialogBrowsesAShadowAndMovesTheTableOnlyAfterOK) {
  TvcTable search, shadow, other;
  Guests(search);
  Guests(shadow);
  other.SetDatabaseName(path);
  other.SetTableName("groups");
  search.Open();
  shadow.Open();
  other.Open();
  auto id = [](TvcTable& t) { return t.FieldByName("id")->AsString(); };
  search.First();
  const std::string first = id(search);
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    search.First();
    TvcSearchDialog dialog(nullptr);
    dialog.SetSearchTable(&search);
    dialog.SetShadowSearchTable(&shadow);
    TScriptedDialogs script;
    std::string browsed;
    script.OnModal([&](TCustomForm& f) {
      auto& d = dynamic_cast<TvcLookupDlg&>(f);
      EXPECT_EQ(d.DataSet(), &shadow);
      EXPECT_EQ(id(shadow), first);  // put on the search table's record first
      for (int i = 0; i < 2; ++i) {
        Word down = VK_DOWN;
        d.KeyDown(down, {});
      }
      browsed = id(shadow);
      EXPECT_EQ(id(search), first);
      d.SetModalResult(ok ? mrOk : mrCancel);
    });
    EXPECT_EQ(dialog.Execute(), ok);
    EXPECT_NE(browsed, first);
    EXPECT_EQ(id(search), ok ? browsed : first);
  }
  const struct {
    TvcTable* shadow;
    const char* says;
  } refused[] = {{&search, "but each must reference the same physical table."},
                 {&other, "and each must reference the same physical table."}};
  for (const auto& r : refused) {
    TvcSearchDialog dialog(nullptr);
    dialog.SetSearchTable(&search);
    dialog.SetShadowSearchTable(r.shadow);
    TScriptedDialogs script;
    script.Answer(mrOk);
    EXPECT_FALSE(dialog.Execute());
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_NE(script.Messages()[0].text.find(r.says), std::string::npos) << script.Messages()[0].text;
  }
}

TEST_F(PdeTableTest, MasterDetailAndRanges) {
  TvcTable groups, guests;
  groups.SetDatabaseName(path);
  groups.SetTableName("groups");
  Guests(guests, "by_grp");
  TDataSource source(nullptr);
  source.SetDataSet(&groups);
  guests.SetMasterSource(&source);
  guests.SetMasterFields("id");
  groups.Open();
  guests.Open();
  for (int g = 1; g <= 3; ++g, groups.Next())
    EXPECT_EQ(Walk(guests, "id"), SqlColumn(path, "SELECT id FROM guests WHERE grp = " + std::to_string(g) +
                                                      " ORDER BY last, rowid"));
  // The link's fields stay in front of the index.
  groups.First();
  EXPECT_TRUE(guests.SetToIndexContainingField("last"));
  EXPECT_EQ(guests.IndexName(), "by_grp");
  EXPECT_TRUE(guests.vcFindNearest("V", 1));
  EXPECT_EQ(guests.FieldByName("last")->AsString(), "Van Dyke");

  TvcTable t;
  Guests(t, "by_grp");
  t.Open();
  t.vcSetRangeStart({Variant(Integer(2))});
  EXPECT_EQ(Walk(t, "id"), SqlColumn(path, "SELECT id FROM guests WHERE grp >= 2 ORDER BY grp, last, rowid"));
  t.First();
  t.Edit();
  t.FieldByName("first")->SetAsString("Robert");
  t.FastCancelRange();
  EXPECT_EQ(t.RecordCount(), 7);
  EXPECT_EQ(SqlColumn(path, "SELECT first FROM guests WHERE id = 2"), (std::vector<std::string>{"Robert"}));
  t.SetSyncSQLByRange(true);
  t.SyncSQLTable(&guests);  // guests stands on a group 1 record
  EXPECT_EQ(Walk(t, "id"), SqlColumn(path, "SELECT id FROM guests WHERE grp = 1 AND last = 'Van Dyke'"));
}

TEST_F(PdeTableTest, QueryTextReplacesTheTable) {
  TvcTable t;
  Guests(t, "by_last");
  t.Query()->Add("SELECT last, grp FROM guests");
  t.Query()->Add("WHERE grp < 3 ORDER BY last");
  TStringList text;
  text.Assign(*t.Query());
  t.SetQuery(&text);
  EXPECT_EQ(t.TableName(), "");
  EXPECT_EQ(t.IndexName(), "by_last");  // only the field list goes
  t.SetIndexName("");
  t.FieldDefs().Update();  // the answer's fields before it opens
  ASSERT_EQ(t.FieldDefs().Count(), 2);
  EXPECT_EQ(t.FieldDefs()[1]->Name(), "grp");
  t.Open();
  EXPECT_TRUE(vcIsTableQuery(&t));
  EXPECT_EQ(Walk(t, "last"), SqlColumn(path, "SELECT last FROM guests WHERE grp < 3 ORDER BY last"));
  t.Close();
  EXPECT_EQ(t.TableName(), "");
  t.SetTableName("guests");
  EXPECT_EQ(t.Query()->Count(), 0);

  // A QBE text: its answer, saved where its ANSWER line says.
  TvcTable qbe;
  qbe.SetDatabaseName(path);
  for (const char* line : {"Query", "ANSWER: :PRIV:ANSWER.DB", "", "guests.db | last  | grp  |",
                           "          | Check | <> 2 |", "", "EndQuery"})
    qbe.Query()->Add(line);
  qbe.FieldDefs().Update();
  ASSERT_EQ(qbe.FieldDefs().Count(), 1);
  EXPECT_EQ(qbe.FieldDefs()[0]->Name(), "last");
  qbe.Open();
  const auto expected = SqlColumn(path, "SELECT DISTINCT last FROM guests WHERE grp <> 2 ORDER BY last");
  EXPECT_EQ(Walk(qbe, "last"), expected);
  EXPECT_EQ(SqlColumn(path, "SELECT last FROM answer ORDER BY rowid"), expected);
  qbe.Close();
  // One that changes a table runs as the table opens, and opens nothing.
  qbe.Query()->Clear();
  for (const char* line : {"Query", "", "guests.db | grp | last |", "          | 9   | _l, changeto \"Gone\" |", "",
                           "EndQuery"})
    qbe.Query()->Add(line);
  qbe.FieldDefs().Update();
  EXPECT_EQ(qbe.FieldDefs().Count(), 0);
  EXPECT_EQ(SqlColumn(path, "SELECT last FROM guests WHERE grp = 9"), (std::vector<std::string>{"O'Hara"}));
  qbe.Open();
  EXPECT_FALSE(qbe.Active());
  EXPECT_EQ(SqlColumn(path, "SELECT last FROM guests WHERE grp = 9"), (std::vector<std::string>{"Gone"}));
}

TEST_F(PdeTableTest, LibraryQueryWithParametersLiveEditsAndFilters) {
  TvcQuery q;
  q.SetDatabaseName(path);
  q.SQL()->Add("SELECT id, last, grp FROM guests WHERE grp = :g ORDER BY last");
  q.ParamByName("g")->SetAsInteger(2);
  q.SetRequestLive(true);
  vcDataSet_SetLookupLink(&q, "GroupName", path, "groups", "name", "id", "grp;id", "L");
  AddFields(q, {"GroupName"});
  q.Open();
  EXPECT_EQ(Texts(q, "last"), SqlColumn(path, "SELECT last FROM guests WHERE grp = 2 ORDER BY last"));
  EXPECT_EQ(Texts(q, "GroupName"), (std::vector<std::string>{"Friends", "Friends"}));
  q.First();
  q.Edit();
  q.FieldByName("last")->SetAsString("Adams");
  q.Post();
  EXPECT_EQ(SqlColumn(path, "SELECT last FROM guests WHERE id = 2"), (std::vector<std::string>{"Adams"}));
  EXPECT_TRUE(q.isValidIndexField("grp", false));

  // A live query with a WHERE clause cannot filter record by record.
  {
    TScriptedDialogs script;
    script.Answer(mrOk);
    q.SetOnFilter([](TDataSet*, bool& accept) { accept = false; });
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text,
              "Local filtering is not supported on a Live-Query which contains a Where clause in the SQL string. To "
              "perform a local filter on this query, you will need to set its RequestLive property to False.");
    EXPECT_EQ(q.RecordCount(), 2);
  }
  q.SetOnFilter({});
  q.Close();
  q.SetRequestLive(false);
  q.SetOnFilter([&q](TDataSet*, bool& accept) { accept = q.vcFilterField("last")->AsString() != "adams"; });
  q.SetAnswerTableName("answer");
  q.Open();
  EXPECT_EQ(Texts(q, "last"), (std::vector<std::string>{"Adams"}));
  EXPECT_FALSE(q.IsSequenced());
  EXPECT_FALSE(q.CanModify());
  // The answer was saved as it opened, as a table of its own.
  EXPECT_EQ(SqlColumn(path, "SELECT last FROM answer"), (std::vector<std::string>{"Adams"}));
  Session()->AddAlias("Guests", path);
  EXPECT_EQ(vcGetAlias(path), "GUESTS");
  q.SaveAnswerTable("Guests:again");
  EXPECT_EQ(SqlColumn(path, "SELECT count(*) FROM again"), (std::vector<std::string>{"1"}));
  TScriptedDialogs script;
  script.Answer(mrOk);
  q.SaveAnswerTable("Nowhere:answer");
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "Invalid Alias in QBE");
  Session()->DeleteAlias("Guests");
}

// "~name" references take their parameter's value, the longer of two names
// that begin alike first; a name never set reads as a blank.
TEST_F(PdeTableTest, QbeParametersAreSubstitutedIntoTheText) {
  TvcQBE qbe;
  qbe.SetDatabaseName(path);
  qbe.QBE()->Add("Query");
  qbe.QBE()->Add("guests.db | last | grp | first |");
  qbe.QBE()->Add("          | Check ~Name | ~GRP, ~unknown_1 | ~Nam |");
  qbe.SetParam("nam", "Dora");
  qbe.SetParam("name", "Smith");
  qbe.SetParam("grp", "1");
  qbe.SetParam("grp", "3");
  EXPECT_EQ(qbe.GetParam("grp"), "3");
  EXPECT_EQ(qbe.GetParam("none"), "");
  std::string text = qbe.QueryText();
  EXPECT_NE(text.find("| Check Smith | 3,   | Dora |"), std::string::npos) << text;
  EXPECT_NE(text.find("guests.db | last | grp | first |"), std::string::npos);
  EXPECT_THROW(qbe.Open(), EDBEngineError);  // no EndQuery line
  qbe.QBE()->Add("EndQuery");
  qbe.Open();
  EXPECT_EQ(Walk(qbe, "last"), SqlColumn(path, "SELECT DISTINCT last FROM guests WHERE grp = 3 AND first = 'Dora'"));
  EXPECT_EQ(qbe.RecordCount(), 1);
  qbe.ClearParams();
  EXPECT_EQ(qbe.GetParam("name"), "");
}

}  // namespace
