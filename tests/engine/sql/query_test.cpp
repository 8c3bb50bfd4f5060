// The query component: SQL text and its parameter markers, prepare and
// unprepare, ExecSQL, opening as a dataset that a grid shows, and live
// results whose edits reach the source table.
#include "engine/dataset/dbquery.h"
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

template <class F>
std::string DatabaseMessage(F f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// What a grid does with its data source: a window of rows it reads.
class GridLink : public TDataLink {
 public:
  std::vector<std::string> Visible(const char* field) {
    std::vector<std::string> rows;
    const int saved = ActiveRecord();
    for (int i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      rows.push_back(DataSet()->FieldByName(field)->AsString());
    }
    SetActiveRecord(saved);
    return rows;
  }
};

class Query : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    Create("t", {{"k", etInt32}, {"s", etString, 10}, {"n", etInt32}}, {{"", {1}}},
           {{1, "one", 10}, {2, "two", 20}, {3, "three", 30}, {4, "four", 40}});
  }
  std::unique_ptr<TVDBQuery> NewQuery(const std::string& sql) {
    auto q = std::make_unique<TVDBQuery>();
    q->SetDatabaseName(dir.path());
    q->SetSQL(sql);
    return q;
  }
};

TEST(QueryParams, MarkersBecomeParameters) {
  const struct {
    const char* text;
    const char* rewritten;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B = ':B' AND C = 1::2", "SELECT * FROM T WHERE A = ? AND B = ':B' AND C = 1:2",
       {"A"}},
      {"WHERE a = :x,b=:y)c=:z;\n:w\r:v :u", "WHERE a = ?,b=?)c=?;\n?\r? ?", {"x", "y", "z", "w", "v", "u"}},
      {"WHERE a = :'my name' AND b = :\"other one\"", "WHERE a = ? AND b = ?", {"my name", "other one"}},
      {"WHERE a = \"x:y\" AND b = ? AND c = :end", "WHERE a = \"x:y\" AND b = ? AND c = ?", {"", "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TVDBParams list;
    std::string text = c.text;
    CreateParams(&list, text);
    EXPECT_EQ(text, c.rewritten);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.Items(i)->Name());
    EXPECT_EQ(names, c.names);
  }
}

TEST(QueryParams, EngineForms) {
  TVDBParams list;
  TVDBParam* p = list.CreateParam(ftUnknown, "X", ptInput);
  list.CreateParam(ftUnknown, "x", ptInput);
  // Items of one name give the first of them.
  EXPECT_EQ(list.Items(1), p);
  EXPECT_EQ(DatabaseMessage([&] { list.ParamByName("nothing"); }), "Parameter 'nothing' not found");
  EXPECT_EQ(DatabaseMessage([&] { p->GetDataSize(); }), "Field 'X' is of unknown type");
  p->SetAsString("abc");
  Byte buffer[16] = {};
  ASSERT_EQ(p->GetDataSize(), 4);
  p->GetData(buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string("abc\0", 4));
  p->SetAsBCD(Currency(1.5));
  p->GetData(buffer);
  Comp stored;
  std::memcpy(&stored, buffer, 8);
  EXPECT_EQ(stored, CurrToComp(Currency(1.5), 4));
  p->SetAsCurrency(1.5);
  EXPECT_EQ(p->DataType(), ftCurrency);
  p->SetAsInteger(-7);
  p->GetData(buffer);
  TVDBParam back;
  back.SetDataType(ftInteger);
  back.SetData(buffer);
  EXPECT_EQ(back.AsInteger(), -7);
}

TEST_F(Query, PreparedStateFollowsTheText) {
  auto q = NewQuery("SELECT k FROM t");
  q->Prepare();
  EXPECT_TRUE(q->Prepared());
  q->Open();
  q->Close();
  EXPECT_TRUE(q->Prepared());
  q->SetSQL("SELECT k FROM t");
  EXPECT_TRUE(q->Prepared());
  q->SetSQL("SELECT s FROM t");
  EXPECT_FALSE(q->Prepared());
  // Opened without Prepare, it is unprepared again once closed.
  q->Open();
  EXPECT_TRUE(q->Prepared());
  EXPECT_EQ(DatabaseMessage([&] { q->ExecSQL(); }), "Cannot perform this operation on an open dataset");
  q->Close();
  EXPECT_FALSE(q->Prepared());
  q->SetSQL("x");
  EXPECT_EQ(DatabaseMessage([&] { q->Prepare(); }), "No SQL statement available");
  EXPECT_FALSE(q->Prepared());
}

TEST_F(Query, ParametersByNameAndMarker) {
  auto q = NewQuery("SELECT k, s FROM t WHERE k > :low AND n < ? ORDER BY k");
  ASSERT_EQ(q->ParamCount(), 2);
  EXPECT_EQ(DatabaseMessage([&] { q->Open(); }), "No value for parameter 'low'");
  q->ParamByName("LOW")->SetAsInteger(1);
  q->Params().Items(1)->SetAsInteger(40);
  q->Open();
  std::vector<std::string> rows;
  for (q->First(); !q->Eof(); q->Next()) rows.push_back(q->FieldByName("s")->AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"two", "three"}));
  q->Close();
  // Editing the text keeps the values of the names that stay.
  q->SetSQL("SELECT k FROM t WHERE k > :low");
  EXPECT_EQ(q->ParamByName("low")->AsInteger(), 1);
  q->Open();
  EXPECT_EQ(q->RecordCount(), 3);
}

TEST_F(Query, ExecSqlRunsAgainWithNewValues) {
  auto q = NewQuery("UPDATE t SET n = :n WHERE k = :k");
  q->Prepare();
  q->ParamByName("n")->SetAsInteger(99);
  q->ParamByName("k")->SetAsInteger(2);
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
  EXPECT_EQ(q->StatementType(), stUpdate);
  q->ParamByName("k")->SetAsInteger(4);
  q->ParamByName("n")->Clear();
  q->ExecSQL();
  EXPECT_EQ(TableRows("t"), (std::vector<std::string>{"1|one|10", "2|two|99", "3|three|30", "4|four|NULL"}));
  q->UnPrepare();
  q->SetSQL("DELETE FROM t WHERE n IS NULL");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
}

TEST_F(Query, ShownByAGridAndEditedLive) {
  auto q = NewQuery("SELECT k, s FROM t WHERE k >= 2");
  q->SetRequestLive(true);
  TDataSource source(nullptr);
  source.SetDataSet(q.get());
  GridLink grid;
  grid.SetBufferCount(2);
  grid.SetDataSource(&source);
  q->Open();
  EXPECT_TRUE(q->ResultIsLive());
  EXPECT_EQ(grid.Visible("s"), (std::vector<std::string>{"two", "three"}));
  q->Next();
  q->Next();
  EXPECT_EQ(grid.Visible("s"), (std::vector<std::string>{"three", "four"}));
  q->Edit();
  q->FieldByName("s")->SetAsString("FOUR");
  q->Post();
  q->Close();
  EXPECT_EQ(TableRows("t")[3], "4|FOUR|40");
  grid.SetDataSource(nullptr);

  // A result that needs a table of its own is a copy.
  auto grouped = NewQuery("SELECT COUNT(*) FROM t");
  grouped->SetRequestLive(true);
  grouped->Open();
  EXPECT_FALSE(grouped->ResultIsLive());
  EXPECT_EQ(grouped->FieldByName("Count Of *")->AsInteger(), 4);
}

}  // namespace
}  // namespace sqltest
