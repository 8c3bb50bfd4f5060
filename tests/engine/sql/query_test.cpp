// The query component: SQL text and its parameter markers, prepare and
// unprepare, ExecSQL, opening as a dataset that a grid shows, and live
// results whose edits reach the source table.
#include "engine/dataset/dbquery.h"
#include "engine/dataset/dbtable.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/streams.h"
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

// Only EDatabaseError is caught here; any other exception passes through and fails the test. When
// the call succeeds, the returned text matches no expected message, so a missing error shows up
// plainly in the failed comparison.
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
  // Fields read from the link's active record, so the loop moves it over each buffered row in turn
  // and then puts it back. RecordCount here is the number of rows in the link's window, not in the
  // whole dataset.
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
    // Field 1, k, is the primary key. TableRows reads in that order, so TableRows("t")[3] is the
    // row with k = 4.
    Create("t", {{"k", etInt32}, {"s", etString, 10}, {"n", etInt32}}, {{"", {1}}},
           {{1, "one", 10}, {2, "two", 20}, {3, "three", 30}, {4, "four", 40}});
  }
  // The query comes back with its text set but neither prepared nor open. The caller owns it, and
  // as a local of the test body it is destroyed before TearDown shuts the dataset layer down.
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
  // In the first text only :A counts: ':B' is quoted and stays, and the doubled colon in 1::2
  // becomes a single one without making a parameter. The second shows that comma, parenthesis,
  // semicolon, line breaks and space each end a name. In the last, a plain ? takes its place in
  // the list with an empty name, so list positions still match the markers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TVDBParams list;
    std::string text = c.text;
    // CreateParams rewrites the text it is given and fills the list in the same pass, hence the
    // copy of the case's text.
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
  // The two names differ only in case, yet Items(1) hands back the first object. A value set
  // through either position therefore lands in the same parameter.
  list.CreateParam(ftUnknown, "x", ptInput);
  // Items of one name give the first of them.
  EXPECT_EQ(list.Items(1), p);
  EXPECT_EQ(DatabaseMessage([&] { list.ParamByName("nothing"); }), "Parameter 'nothing' not found");
  // The size depends on the type, and p still has none. SetAsString below supplies one, after
  // which the size can be asked for.
  EXPECT_EQ(DatabaseMessage([&] { p->GetDataSize(); }), "Field 'X' is of unknown type");
  p->SetAsString("abc");
  Byte buffer[16] = {};
  // Three characters and a closing zero make 4. This is an ASSERT because the next call writes
  // that many bytes into a buffer of 16.
  ASSERT_EQ(p->GetDataSize(), 4);
  p->GetData(buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string("abc\0", 4));
  p->SetAsBCD(Currency(1.5));
  p->GetData(buffer);
  Comp stored;
  // A BCD value leaves GetData as an 8-byte Comp scaled to four decimals. It is copied out because
  // the byte buffer has no Comp alignment.
  std::memcpy(&stored, buffer, 8);
  EXPECT_EQ(stored, CurrToComp(Currency(1.5), 4));
  p->SetAsCurrency(1.5);
  EXPECT_EQ(p->DataType(), ftCurrency);
  p->SetAsInteger(-7);
  p->GetData(buffer);
  TVDBParam back;
  // The raw bytes carry no type, so the receiving parameter must have one before SetData can
  // interpret them.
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
  // An explicit Prepare outlives Open and Close. Setting the identical text keeps it too; only a
  // text that differs drops the prepared state.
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
  // A Prepare that fails must leave the query unprepared, which the next line checks.
  EXPECT_EQ(DatabaseMessage([&] { q->Prepare(); }), "No SQL statement available");
  EXPECT_FALSE(q->Prepared());
}

TEST_F(Query, ParametersByNameAndMarker) {
  auto q = NewQuery("SELECT k, s FROM t WHERE k > :low AND n < ? ORDER BY k");
  // The named marker and the bare ? both count. The second has no name to look up, so it is
  // reached by position through Items(1).
  ASSERT_EQ(q->ParamCount(), 2);
  // A parameter that was never given a value stops the open and is named in the message. The
  // failed attempt does no lasting harm: the same query opens below once both values are set.
  EXPECT_EQ(DatabaseMessage([&] { q->Open(); }), "No value for parameter 'low'");
  q->ParamByName("LOW")->SetAsInteger(1);
  q->Params().Items(1)->SetAsInteger(40);
  q->Open();
  std::vector<std::string> rows;
  for (q->First(); !q->Eof(); q->Next()) rows.push_back(q->FieldByName("s")->AsString());
  // With low = 1 and the marker at 40, k > 1 leaves rows 2, 3 and 4, and n < 40 then drops row 4,
  // whose n is exactly 40.
  EXPECT_EQ(rows, (std::vector<std::string>{"two", "three"}));
  q->Close();
  // Editing the text keeps the values of the names that stay.
  q->SetSQL("SELECT k FROM t WHERE k > :low");
  EXPECT_EQ(q->ParamByName("low")->AsInteger(), 1);
  q->Open();
  // The kept value 1 is really used: k > 1 matches rows 2, 3 and 4.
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
  // Clear makes the parameter NULL, which still counts as a value, so the statement runs and row 4
  // gets n = NULL. The statement is not prepared again between the two runs.
  q->ParamByName("n")->Clear();
  q->ExecSQL();
  EXPECT_EQ(TableRows("t"), (std::vector<std::string>{"1|one|10", "2|two|99", "3|three|30", "4|four|NULL"}));
  q->UnPrepare();
  q->SetSQL("DELETE FROM t WHERE n IS NULL");
  q->ExecSQL();
  // Only row 4 had its n set to NULL above, so the DELETE affects one row.
  EXPECT_EQ(q->RowsAffected(), 1);
}

TEST_F(Query, ShownByAGridAndEditedLive) {
  auto q = NewQuery("SELECT k, s FROM t WHERE k >= 2");
  q->SetRequestLive(true);
  TDataSource source(nullptr);
  source.SetDataSet(q.get());
  GridLink grid;
  // Two buffers for a result of three rows (k = 2, 3, 4) force the window to scroll, which the two
  // checks around Next rely on.
  grid.SetBufferCount(2);
  grid.SetDataSource(&source);
  q->Open();
  EXPECT_TRUE(q->ResultIsLive());
  EXPECT_EQ(grid.Visible("s"), (std::vector<std::string>{"two", "three"}));
  q->Next();
  // The first Next moves to "three", still inside the window. The second needs "four" and shifts
  // the window by one row, so "two" drops out.
  q->Next();
  EXPECT_EQ(grid.Visible("s"), (std::vector<std::string>{"three", "four"}));
  q->Edit();
  q->FieldByName("s")->SetAsString("FOUR");
  q->Post();
  q->Close();
  // The table is read here through a file object of its own, after the query has closed. The value
  // 40 in n, a column the query did not select, must survive the edit.
  EXPECT_EQ(TableRows("t")[3], "4|FOUR|40");
  grid.SetDataSource(nullptr);

  // A result that needs a table of its own is a copy.
  auto grouped = NewQuery("SELECT COUNT(*) FROM t");
  grouped->SetRequestLive(true);
  grouped->Open();
  EXPECT_FALSE(grouped->ResultIsLive());
  // The count column has no alias, so it is found under the name the engine makes for it. The
  // earlier edit changed a text and no row count, so the answer is still 4.
  EXPECT_EQ(grouped->FieldByName("Count Of *")->AsInteger(), 4);
}


// One parameter of each type the stored form carries, set through its typed
// setter; null and unbound ones among them.
void FillEveryType(TVDBParams& list) {
  // Tests below rely on this entry being first and holding "abc", and on the other names and
  // values, so changes here reach them. The type is created as ftUnknown and comes from the
  // setter.
  list.CreateParam(ftUnknown, "Text", ptInput)->SetAsString("abc");
  list.CreateParam(ftUnknown, "Small", ptInput)->SetAsSmallInt(-3);
  list.CreateParam(ftUnknown, "W", ptOutput)->SetAsWord(65535);
  list.CreateParam(ftUnknown, "Flag", ptInputOutput)->SetAsBoolean(true);
  list.CreateParam(ftUnknown, "I", ptResult)->SetAsInteger(-70000);
  list.CreateParam(ftUnknown, "F", ptInput)->SetAsFloat(2.25);
  list.CreateParam(ftUnknown, "Money", ptInput)->SetAsCurrency(1.5);
  list.CreateParam(ftUnknown, "Exact", ptInput)->SetAsBCD(Currency(12345.6789));
  list.CreateParam(ftUnknown, "Day", ptInput)->SetAsDate(EncodeDate(2027, 6, 14));
  list.CreateParam(ftUnknown, "Hour", ptInput)->SetAsTime(EncodeTime(18, 30, 5, 250));
  list.CreateParam(ftUnknown, "At", ptInput)->SetAsDateTime(EncodeDate(2027, 6, 14) + EncodeTime(18, 30, 0, 0));
  list.CreateParam(ftString, "Nothing", ptInput)->Clear();
  list.CreateParam(ftInteger, "Unbound", ptUnknown);
  list.CreateParam(ftUnknown, "Untyped", ptInput);
}

// Characters are pushed one at a time so that zero bytes stay in the string; building it from a C
// string would stop at the first of them.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(QueryParams, TheStoredFormRoundTripsEveryTypeInEachVersion) {
  TVDBParams list;
  FillEveryType(list);
  TMemoryStream stream;
  list.WriteBinaryData(stream);
  TVDBParams back;
  // Reading must replace what the list held. If this entry survived, the count would be 15 instead
  // of 14.
  back.CreateParam(ftString, "Stale", ptInput);
  // Writing leaves the stream at its end, so it has to be rewound before reading.
  stream.SetPosition(0);
  back.ReadBinaryData(stream);
  EXPECT_EQ(back.Count(), list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(list.Items(i)->Name());
    EXPECT_TRUE(back.Items(i)->IsEqual(*list.Items(i))) << back.Items(i)->AsString();
  }
  EXPECT_TRUE(back.IsEqual(list));

  // One string parameter byte for byte, and the same entry in versions 0
  // and 2 (whose counts and sizes are 32-bit).
  TVDBParams one;
  one.CreateParam(ftUnknown, "X", ptInput)->SetAsString("abc");
  TMemoryStream written;
  one.WriteBinaryData(written);
  const std::string v1 = Bytes({1, 0, 1, 0, 1, 'X', 1, 1, 4, 0, 'a', 'b', 'c', 0, 0, 1});
  // Version 1 is the form that is written; versions 0 and 2 are only read, and all three must give
  // an equal list.
  EXPECT_EQ(std::string(written.Bytes().begin(), written.Bytes().end()), v1);
  const std::string v0 = Bytes({0, 0, 1, 0, 1, 'X', 1, 1, 4, 0, 'a', 'b', 'c', 0, 0, 1});
  const std::string v2 =
      Bytes({2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'X', 1, 1, 4, 0, 0, 0, 'a', 'b', 'c', 0, 0, 1});
  for (const std::string& bytes : {v0, v1, v2}) {
    TMemoryStream in;
    in.WriteString(bytes);
    in.SetPosition(0);
    TVDBParams read;
    read.ReadBinaryData(in);
    EXPECT_TRUE(read.IsEqual(one)) << "version " << int(bytes[0]);
  }
}

TEST(QueryParams, TheStoredFormRefusesWhatItCannotHold) {
  TVDBParams big;
  big.CreateParam(ftUnknown, "Big", ptInput)->SetAsString(std::string(2047, 'x'));
  TMemoryStream out;
  big.WriteBinaryData(out);  // 2048 bytes with the zero: the most there is room for
  // One character more makes 2049 bytes with the closing zero, just over the limit.
  big.Items(0)->SetAsString(std::string(2048, 'x'));
  EXPECT_EQ(DatabaseMessage([&] { big.WriteBinaryData(out); }), "Parameter 'Big', cannot save data larger than 2048 bytes");

  const struct {
    const char* what;
    std::string bytes;
  } refused[] = {
      {"a newer version", Bytes({3, 0, 0, 0})},
      {"a value larger than the work area", Bytes({2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'X', 1, 1, 1, 8, 0, 0}) +
                                                std::string(2049, 'y') + Bytes({0, 1})},
      {"more parameters than the stream holds", Bytes({1, 0, 0xFF, 0xFF, 1, 'X', 1, 0, 0, 1})},
      {"a name longer than a name can be", Bytes({2, 0, 1, 0, 0, 0, 0, 1, 0, 0}) + std::string(300, 'n')},
      {"a type no field has", Bytes({1, 0, 1, 0, 1, 'X', 1, 99, 0, 1})},
  };
  // Each input must fail with the same message, whatever is wrong in it. The oversized value
  // really has its 2049 bytes in the stream, so missing data cannot be the cause of that refusal.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    TMemoryStream in;
    in.WriteString(c.bytes);
    in.SetPosition(0);
    TVDBParams read;
    EXPECT_EQ(DatabaseMessage([&] { read.ReadBinaryData(in); }), "Unable to load bind parameters");
  }
}

TEST(QueryParams, ValuesByNameListsAndText) {
  TVDBParams list;
  FillEveryType(list);
  EXPECT_EQ(list.GetParamValue("i").AsInteger(), -70000);
  EXPECT_TRUE(list.GetParamValue("Nothing").IsNull()) << "a parameter without a value reads as Null";
  // One name gives a plain value, while names joined by semicolons give an array counted from 0 in
  // the order asked. Spaces around a name are ignored, and so is case.
  Variant values = list.GetParamValue("Text; small ;Nothing");
  ASSERT_TRUE(values.IsArray());
  EXPECT_EQ(values.LowBound(), 0);
  EXPECT_EQ(values.HighBound(), 2);
  EXPECT_EQ(values[0].AsString(), "abc");
  EXPECT_EQ(values[1].AsInteger(), -3);
  EXPECT_TRUE(values[2].IsNull());
  // The array is handed out element by element in the order of the names. Small was ftSmallint
  // until now; 2.5 turns it into ftFloat.
  list.SetParamValue("Text;Small", VarArrayOf({Variant("xyz"), Variant(2.5)}));
  EXPECT_EQ(list.ParamByName("Text")->AsString(), "xyz");
  EXPECT_EQ(list.ParamByName("Small")->DataType(), ftFloat) << "the type follows the variant";
  list.SetParamValue("W", Variant(Integer{7}));
  EXPECT_EQ(list.ParamByName("W")->DataType(), ftInteger);
  std::vector<TVDBParam*> found;
  list.GetParamList(found, "F;Money");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1], list.ParamByName("Money"));
  EXPECT_EQ(DatabaseMessage([&] { list.GetParamValue("F;Missing"); }), "Parameter 'Missing' not found");

  // "6/14/2027" and "2.5" need month-first dates and a decimal point, so the settings are fixed
  // here instead of being left to the machine.
  TFormatSettingsScope us(UsEnglishFormatSettings());
  const struct {
    TFieldType type;
    const char* text;
    TFieldType becomes;
    Variant value;
  } texts[] = {
      {ftUnknown, "words", ftString, Variant("words")},
      {ftSmallint, "12", ftSmallint, Variant(Integer{12})},
      {ftWord, "65535", ftWord, Variant(Integer{65535})},
      {ftBoolean, "True", ftBoolean, Variant(true)},
      {ftFloat, "2.5", ftFloat, Variant(2.5)},
      {ftBCD, "1.2345", ftBCD, Variant(Currency(1.2345))},
      {ftDate, "6/14/2027", ftDate, Variant::FromDate(EncodeDate(2027, 6, 14))},
      {ftMemo, "long text", ftMemo, Variant("long text")},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.text);
    TVDBParam p;
    p.SetDataType(c.type);
    p.SetText(c.text);
    EXPECT_EQ(p.DataType(), c.becomes);
    // The variant's type is compared as well as its value, so that an equal number held in another
    // type does not pass. Of the types listed, only ftUnknown changes, to ftString.
    EXPECT_EQ(VarType(p.AsVariant()), VarType(c.value));
    EXPECT_TRUE(p.AsVariant() == c.value);
    EXPECT_TRUE(p.Bound());
  }
  TVDBParam bcd;
  bcd.SetAsBCD(Currency(1.5));
  EXPECT_EQ(bcd.AsBCD(), Currency(1.5));
  bcd.Clear();
  // Reading a cleared parameter as BCD gives zero and raises nothing.
  EXPECT_EQ(bcd.AsBCD(), Currency());
}

TEST(QueryParams, LoadingAValueFromAStreamOrAFile) {
  testsupport::TempDir dir;
  // The zero in the middle shows that loading does not stop at a terminator.
  const std::string bytes = Bytes({'G', 0, 'I', 0xFF, 'F'});
  {
    // The inner block destroys the stream, and so closes the file, before LoadFromFile opens it.
    TFileStream file(dir.file("gift.bin"), fmCreate);
    file.WriteString(bytes);
  }
  TVDBParam p;
  p.LoadFromFile(dir.file("gift.bin"), ftBlob);
  EXPECT_EQ(p.DataType(), ftBlob);
  EXPECT_EQ(p.AsString(), bytes);
  TMemoryStream stream;
  stream.WriteString("skip" + bytes);
  // Position 4 lies just after "skip", so only the remaining bytes may be loaded.
  stream.SetPosition(4);
  p.LoadFromStream(stream, ftMemo);
  EXPECT_EQ(p.DataType(), ftMemo);
  EXPECT_EQ(p.AsString(), bytes) << "from the stream's position on";
  EXPECT_ANY_THROW(p.LoadFromFile(dir.file("missing.bin"), ftBlob));
}

TEST(QueryParams, EqualityAndAssignment) {
  TVDBParams list;
  FillEveryType(list);
  TVDBParams copy;
  copy.Assign(&list);
  EXPECT_TRUE(copy.IsEqual(list));
  TVDBParams other;
  list.AssignTo(&other);
  EXPECT_TRUE(other.IsEqual(list));
  // Every member counts.
  const std::vector<std::function<void(TVDBParam&)>> changes = {
      [](TVDBParam& p) { p.SetName("text"); },
      [](TVDBParam& p) { p.SetParamType(ptOutput); },
      [](TVDBParam& p) { p.SetBound(false); },
      [](TVDBParam& p) { p.Clear(); },
      [](TVDBParam& p) { p.SetAsString("abd"); },
      [](TVDBParam& p) { p.SetAsVariant(Variant::FromOleStr("abc")); },
      [](TVDBParam& p) { p.SetAsInteger(0); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // Starting from a new copy each time means that each inequality comes from one change alone.
    // Renaming "Text" to "text" counts, although lookup ignores case, and so does the same "abc"
    // held as another string type.
    copy.Assign(&list);
    changes[i](*copy.Items(0));
    EXPECT_FALSE(copy.Items(0)->IsEqual(*list.Items(0)));
    EXPECT_FALSE(copy.IsEqual(list));
  }
  copy.Assign(&list);
  // Deleting an item also takes it out of the list that holds it, so the count drops by one.
  delete copy.Items(copy.Count() - 1);
  EXPECT_FALSE(copy.IsEqual(list)) << "fewer parameters";
  // Assigning a parameter keeps a direction already set.
  TVDBParam directed(nullptr, ptOutput);
  directed.Assign(list.Items(0));
  EXPECT_EQ(directed.ParamType(), ptOutput);
  EXPECT_EQ(directed.AsString(), "abc");
  TVDBParam notAList;
  EXPECT_ANY_THROW(copy.Assign(&notAList));
}

TEST_F(Query, ParametersTakeAndGiveFieldValues) {
  TVDBTable t;
  t.SetDatabaseName(dir.path());
  t.SetTableName("t");
  t.Open();
  TField* s = t.FieldByName("s");
  TVDBParam p;
  p.Assign(s);
  EXPECT_EQ(p.Name(), "s");
  EXPECT_EQ(p.DataType(), ftString);
  EXPECT_EQ(p.AsString(), "one");
  TVDBParam named;
  named.SetName("mine");
  // The field supplies the type and the second argument the value: 99 is taken, not the 10 in the
  // current row. A name already set is kept, whereas the unnamed parameter above took the field's
  // name.
  named.AssignFieldValue(t.FieldByName("n"), Variant(Integer{99}));
  EXPECT_EQ(named.Name(), "mine");
  EXPECT_EQ(named.DataType(), ftInteger);
  EXPECT_EQ(named.AsInteger(), 99);
  named.AssignFieldValue(t.FieldByName("n"), Variant::Null());
  EXPECT_TRUE(named.IsNull());
  EXPECT_TRUE(named.Bound());
  t.Edit();
  TVDBParam value;
  value.SetAsString("uno");
  s->Assign(&value);
  value.Clear();
  // The cleared parameter last held a string, yet it can go into the integer field n, because only
  // NULL is passed on.
  t.FieldByName("n")->Assign(&value);
  t.Post();
  EXPECT_EQ(s->AsString(), "uno");
  EXPECT_TRUE(t.FieldByName("n")->IsNull());
}

}  // namespace
}  // namespace sqltest
