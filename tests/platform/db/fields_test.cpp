// Fields: native buffers byte for byte, conversions and their errors, text,
// validation, calculated and lookup fields, BLOBs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/stringlist.h"
#include "tests/platform/db/memdataset.h"

using dbtest::FieldSpec;
using dbtest::TMemDataSet;

namespace {

// Checks what fields store, convert, show and refuse, using in-memory datasets. Many tests share
// the open dataset of DbFieldsTest: they start a record with Append or Edit, set values, and read
// them back through the field or, after Post, as stored bytes. CalcFixture serves the calculated
// and lookup tests with a guest table that looks up dishes in a menu table. Small helpers turn
// bytes into hex text and exceptions into comparable strings. The remaining tests build datasets
// of their own, or drive the name table directly against a plain list.
std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned so that b >> 4 stays within 0 to 15. A negative char would index
  // before the start of kHex.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string HexOfDouble(double v) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &v, 8);
  return Hex(bytes);
}

// Puts the class name in front of the message, so one comparison checks both. A call that throws
// nothing gives "no exception", which then fails against the expected text. Anything not derived
// from Exception passes through.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no exception";
}

// The order matters: it gives the field numbers, starting with 1 for "S", and StoredBytes is asked
// by number.
const std::vector<FieldSpec> kAllTypes = {
    {"S", ftString, 5},   {"SI", ftSmallint}, {"W", ftWord},      {"I", ftInteger},  {"A", ftAutoInc},
    {"B", ftBoolean},     {"F", ftFloat},     {"C", ftCurrency},  {"BCD", ftBCD, 2}, {"D", ftDate},
    {"T", ftTime},        {"DT", ftDateTime}, {"BY", ftBytes, 3}, {"VB", ftVarBytes, 4}, {"M", ftMemo},
};

class DbFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The format settings are shared by the whole process. They are saved here and put back in
    // TearDown, so that texts such as "1/1/2000" do not depend on the machine and later tests are
    // not affected.
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
    ds_ = std::make_unique<TMemDataSet>(kAllTypes);
    ds_->Open();
  }
  void TearDown() override {
    // The dataset goes first, while the US settings are still in force.
    ds_.reset();
    FormatSettings() = saved_;
  }
  // Looks the field up anew on each call, so the round-trip test holds no pointer across its Close
  // and Open.
  TField* F(const char* name) { return ds_->FieldByName(name); }

  TFormatSettings saved_;
  std::unique_ptr<TMemDataSet> ds_;
};

}  // namespace

TEST_F(DbFieldsTest, NativeBuffersRoundTripByteForByte) {
  const TDateTime jan1 = EncodeDate(2000, 1, 1);
  struct Case {
    const char* field;
    std::function<void(TField*)> set;
    std::string bytes;
    std::string as_string;
  };
  // Numbers are stored low byte first. Text takes its size plus a closing zero, and ftVarBytes
  // puts a two-byte length before its data. BCD counts ten-thousandths: 12.34 is 123400, hex
  // 1E208. A date is a day number, 730120 or hex B2408 for 1 January 2000. A time is milliseconds
  // since midnight: noon is 43200000, hex 02932E00. A date with time is a double of milliseconds,
  // days times 86400000 plus the time.
  const std::vector<Case> cases = {
      {"S", [](TField* f) { f->SetAsString("abcdefg"); }, "616263646500", "abcde"},  // cut to the size
      {"SI", [](TField* f) { f->SetAsInteger(-2); }, "FEFF", "-2"},
      {"W", [](TField* f) { f->SetAsInteger(65535); }, "FFFF", "65535"},
      {"I", [](TField* f) { f->SetAsInteger(0x01020304); }, "04030201", "16909060"},
      {"A", [](TField* f) { f->SetAsInteger(7); }, "07000000", "7"},
      {"B", [](TField* f) { f->SetAsBoolean(true); }, "0100", "True"},
      {"F", [](TField* f) { f->SetAsFloat(1.5); }, "000000000000F83F", "1.5"},
      {"C", [](TField* f) { f->SetAsCurrency(Currency(2.25)); }, "0000000000000240", "2.25"},
      {"BCD", [](TField* f) { f->SetAsString("12.34"); }, "08E2010000000000", "12.34"},
      {"D", [jan1](TField* f) { f->SetAsDateTime(jan1 + 0.75); }, "08240B00", "1/1/2000"},
      {"T", [](TField* f) { f->SetAsDateTime(0.5); }, "002E9302", "12:00:00 PM"},
      {"DT", [jan1](TField* f) { f->SetAsDateTime(jan1 + 0.5); },
       HexOfDouble(730120.0 * 86400000.0 + 43200000.0), "1/1/2000 12:00:00 PM"},
      {"BY", [](TField* f) { f->SetAsString(std::string("\x01\x02\x03\x04", 4)); }, "010203", "\x01\x02\x03"},
      {"VB", [](TField* f) { f->SetAsString("ab"); }, "020061620000", "ab"},
  };
  ds_->Append();
  for (const Case& c : cases) c.set(F(c.field));
  ds_->Post();
  // Closing and reopening makes the values come from the stored row, not from the buffer they were
  // just written to.
  ds_->Close();
  ds_->Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    int field_no = ds_->FieldDefs().Find(c.field)->FieldNo();
    // The row counts from 0, the field number from 1.
    EXPECT_EQ(Hex(ds_->StoredBytes(0, field_no)), c.bytes);
    EXPECT_EQ(F(c.field)->AsString(), c.as_string);
    // Two hex digits make one byte, so "616263646500" means a DataSize of 6 for a string of size
    // 5.
    EXPECT_EQ(F(c.field)->DataSize(), static_cast<int>(c.bytes.size() / 2));
  }
  EXPECT_EQ(F("D")->AsDateTime(), jan1);  // a date keeps no time of day
  EXPECT_EQ(F("DT")->AsDateTime(), jan1 + 0.5);
}

TEST_F(DbFieldsTest, FieldsNeverWrittenReadAsNullEmptyZeroOrFalse) {
  ds_->Append();
  ds_->FieldByName("I")->SetAsInteger(1);
  ds_->Post();
  for (const char* name : {"S", "SI", "F", "B", "D", "BCD", "VB"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(F(name)->IsNull());
    EXPECT_EQ(F(name)->AsString(), "");
    EXPECT_EQ(F(name)->DisplayText(), "");
    EXPECT_TRUE(VarIsNull(F(name)->Value()));
  }
  // Typed reads of a null field give zero or false without an error, so only IsNull tells a
  // missing value from a real 0.
  EXPECT_EQ(F("SI")->AsInteger(), 0);
  EXPECT_EQ(F("F")->AsFloat(), 0.0);
  EXPECT_FALSE(F("B")->AsBoolean());
  EXPECT_EQ(ds_->StoredBytes(0, 1), "");
}

TEST(DbFieldsStored, AnyNonZeroBooleanWordReadsTrue) {
  TMemDataSet ds({{"B", ftBoolean}});
  // 65535 has every bit of the word set, while SetAsBoolean(true) stores 1. A read that compared
  // with 1 would fail here.
  ds.AddRow({"65535"});
  ds.AddRow({"0"});
  ds.Open();
  EXPECT_TRUE(ds.FieldByName("B")->AsBoolean());
  ds.Next();
  EXPECT_FALSE(ds.FieldByName("B")->AsBoolean());
  EXPECT_EQ(ds.FieldByName("B")->AsString(), "False");
}

// A table in another character set: the dataset's Translate converts text
// on its way in (to the table's set) and out, unless the field says not to.
TEST(DbFieldsStored, StringFieldsTranslateThroughTheDataSetUnlessTold) {
  class TUpperCaseTable : public TMemDataSet {
   public:
    using TMemDataSet::TMemDataSet;
    // Dest receives the text with its closing zero, but the returned length leaves the zero out.
    // Changing case keeps the length, so Dest needs no more room than Src takes.
    int Translate(const char* Src, char* Dest, bool ToOem) override {
      std::string text = ToOem ? UpperCase(Src) : LowerCase(Src);
      std::memcpy(Dest, text.c_str(), text.size() + 1);
      return static_cast<int>(text.size());
    }
  };
  TUpperCaseTable ds({{"S", ftString, 5}});
  ds.AddRow({"ROW"});
  ds.Open();
  TField* s = ds.FieldByName("S");
  EXPECT_EQ(s->AsString(), "row");
  ds.Edit();
  s->SetAsString("Abc");
  ds.Post();
  // The explicit length 6 keeps the three padding zeros in the expected string; without it the
  // string would end after "ABC".
  EXPECT_EQ(ds.StoredBytes(0, 1), std::string("ABC\0\0\0", 6));
  EXPECT_EQ(s->AsString(), "abc");

  // The stored bytes are still "ABC" from the last Post. Only the reading changes, from "abc" to
  // "ABC".
  s->SetTransliterate(false);
  EXPECT_EQ(s->AsString(), "ABC");
  ds.Edit();
  s->SetAsString("Abc");
  ds.Post();
  EXPECT_EQ(ds.StoredBytes(0, 1), std::string("Abc\0\0\0", 6));
}

TEST_F(DbFieldsTest, ConversionErrors) {
  ds_->Append();
  auto* i = static_cast<TIntegerField*>(F("I"));
  struct Case {
    std::function<void()> action;
    std::string message;
  };
  // Text is parsed before the range is checked, so "70000" for a word field gives the range
  // message, not the one about invalid integers. A conversion that the field type does not offer
  // gives "Cannot access" whatever the value. The row that sets limits on "I" comes last, since
  // they stay on the field.
  const std::vector<Case> cases = {
      {[&] { F("I")->SetAsString("abc"); }, "EDatabaseError: 'abc' is not a valid integer value for field 'I'"},
      {[&] { F("SI")->SetAsInteger(40000); },
       "EDatabaseError: 40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {[&] { F("W")->SetAsInteger(-1); },
       "EDatabaseError: -1 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
      {[&] { F("W")->SetAsString("70000"); },
       "EDatabaseError: 70000 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
      {[&] { F("B")->SetAsString("maybe"); }, "EDatabaseError: 'maybe' is not a valid boolean value for field 'B'"},
      {[&] { F("F")->SetAsString("1.2.3"); },
       "EDatabaseError: '1.2.3' is not a valid floating point value for field 'F'"},
      {[&] { F("I")->AsDateTime(); }, "EDatabaseError: Cannot access field 'I' as type DateTime"},
      {[&] { F("B")->SetAsDateTime(1); }, "EDatabaseError: Cannot access field 'B' as type DateTime"},
      {[&] { F("D")->AsBoolean(); }, "EDatabaseError: Cannot access field 'D' as type Boolean"},
      {[&] {
         i->SetMinValue(1);
         i->SetMaxValue(10);
         i->SetAsInteger(11);
       },
       "EDatabaseError: 11 is not a valid value for field 'I'. The allowed range is 1 to 10"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.action), c.message);
  // Malformed date text raises EConvertError, unlike the number and boolean texts above.
  EXPECT_THROW(F("D")->SetAsString("13/45/2000"), EConvertError);
  // "S" has no value in this record. A null string field still goes through text conversion and
  // fails, where a null number field reads as 0.
  EXPECT_THROW(F("S")->AsInteger(), EConvertError);
  ds_->Cancel();
}

TEST_F(DbFieldsTest, ConversionsBetweenTypes) {
  ds_->Append();
  F("S")->SetAsInteger(42);
  EXPECT_EQ(F("S")->AsInteger(), 42);
  F("S")->SetAsBoolean(true);
  EXPECT_TRUE(F("S")->AsBoolean());
  F("I")->SetAsFloat(2.5);  // halves away from zero
  EXPECT_EQ(F("I")->AsInteger(), 3);
  F("I")->SetAsString("");
  EXPECT_TRUE(F("I")->IsNull());
  // The first letter, in lower case, is enough for a boolean. False is a value, so the field is
  // not null.
  F("B")->SetAsString("f");
  EXPECT_FALSE(F("B")->AsBoolean());
  EXPECT_FALSE(F("B")->IsNull());
  // The field's size of 2 does not round the value to cents: 1.23456 is kept in ten-thousandths,
  // 12345.6 rounded to 12346.
  F("BCD")->SetAsFloat(1.23456);
  EXPECT_EQ(F("BCD")->AsCurrency(), Currency::FromRaw(12346));
  F("F")->SetValue(Variant("3.5"));
  EXPECT_EQ(F("F")->AsFloat(), 3.5);
  F("F")->SetValue(Null());
  EXPECT_TRUE(F("F")->IsNull());
  F("D")->SetValue(Variant::FromDate(EncodeDate(2026, 6, 20)));
  EXPECT_EQ(VarType(F("D")->Value()), varDate);
  EXPECT_EQ(F("D")->AsString(), "6/20/2026");
  ds_->FieldByName("SI")->AssignValue(TVarRec(12));
  EXPECT_EQ(F("SI")->AsInteger(), 12);
  F("W")->Assign(F("SI"));
  EXPECT_EQ(F("W")->AsInteger(), 12);
  F("W")->Assign(F("F"));  // null copies as null
  EXPECT_TRUE(F("W")->IsNull());
  // Several names separated by ";" give an array in the same order, so [1] is "S". It holds "T"
  // because SetAsBoolean(true) above stored that in the string field.
  EXPECT_EQ(VarToStr(ds_->FieldValues("SI;S")[1]), "T");
  // 64-bit values keep every digit on their way into any field.
  ds_->FieldByName("S")->AssignValue(TVarRec(Int64{1234567890123456789}));
  EXPECT_EQ(F("S")->AsString(), "12345");  // cut to the field's size, not rounded
  ds_->FieldByName("I")->AssignValue(TVarRec(Int64{-2147483648}));
  EXPECT_EQ(F("I")->AsInteger(), -2147483648);
  // 1 << 40 does not fit 32 bits, and must be refused instead of losing its high bits.
  EXPECT_THROW(ds_->FieldByName("I")->AssignValue(TVarRec(Int64{1} << 40)), EDatabaseError);
  // In ten-thousandths this is 9007199254740990000. That fits 64 bits but no double holds it
  // exactly, so a detour through floating point would change it.
  ds_->FieldByName("BCD")->AssignValue(TVarRec(Int64{900719925474099}));
  EXPECT_EQ(F("BCD")->AsCurrency(), Currency::FromInt64(900719925474099));
  ds_->FieldByName("F")->AssignValue(TVarRec(Int64{3}));
  EXPECT_EQ(F("F")->AsFloat(), 3.0);
  ds_->Cancel();
}

TEST_F(DbFieldsTest, DisplayAndEditText) {
  ds_->Append();
  auto* f = static_cast<TFloatField*>(F("F"));
  auto* c = static_cast<TFloatField*>(F("C"));
  auto* b = static_cast<TBooleanField*>(F("B"));
  auto* d = static_cast<TDateField*>(F("D"));
  f->SetAsFloat(1234.5);
  c->SetAsFloat(2.5);
  b->SetAsBoolean(false);
  d->SetAsDateTime(EncodeDate(2000, 1, 2));
  EXPECT_EQ(f->DisplayText(), "1234.5");
  f->SetDisplayFormat("#,##0.00");
  EXPECT_EQ(f->DisplayText(), "1,234.50");
  EXPECT_EQ(f->Text(), "1,234.50");  // no edit format: the display format
  f->SetEditFormat("0.0");
  EXPECT_EQ(f->Text(), "1234.5");
  // The currency field shows its sign for display only; the text for editing leaves it out.
  EXPECT_EQ(c->DisplayText(), "$2.50");
  EXPECT_EQ(c->Text(), "2.50");
  // The text for true comes first, then the one for false. SetText accepts the start of either in
  // any case, so "y" means true.
  b->SetDisplayValues("Yes;No");
  EXPECT_EQ(b->DisplayText(), "No");
  b->SetText("y");
  EXPECT_TRUE(b->AsBoolean());
  d->SetDisplayFormat("yyyy-mm-dd");
  EXPECT_EQ(d->DisplayText(), "2000-01-02");
  // A date field does not fall back on its display format for editing, as the float field does
  // above.
  EXPECT_EQ(d->Text(), "1/2/2000");
  d->SetText("3/4/2001");
  EXPECT_EQ(d->AsDateTime(), EncodeDate(2001, 3, 4));

  // The handler gets the plain value from AsString, which does not pass through OnGetText: it
  // reads "hi!" without brackets below.
  F("S")->OnGetText = [](TField* field, std::string& text, bool display) {
    text = (display ? "[" : "<") + field->AsString() + (display ? "]" : ">");
  };
  // SetText hands the text to this handler, which must store it itself. SetAsString does not come
  // back here, so only one "!" is added.
  F("S")->OnSetText = [](TField* field, const std::string& text) { field->SetAsString(text + "!"); };
  F("S")->SetText("hi");
  EXPECT_EQ(F("S")->AsString(), "hi!");
  EXPECT_EQ(F("S")->DisplayText(), "[hi!]");
  EXPECT_EQ(F("S")->Text(), "<hi!>");

  EXPECT_EQ(F("I")->Alignment(), taRightJustify);
  EXPECT_EQ(F("S")->Alignment(), taLeftJustify);
  EXPECT_EQ(F("S")->DisplayWidth(), 5);
  F("S")->SetDisplayLabel("Surname");
  EXPECT_EQ(F("S")->DisplayName(), "Surname");
  ds_->Cancel();
}

TEST_F(DbFieldsTest, ValidCharacters) {
  struct Case {
    const char* field;
    const char* accepted;
    const char* refused;
  };
  // Characters are judged one at a time, not by position: a sign passes anywhere. The float field
  // adds the decimal point and the exponent letters, but refuses the thousands comma.
  for (const Case& c : {Case{"I", "0123456789+-", ".eEa "}, Case{"F", "0123456789+-.eE", "a ,"},
                        Case{"S", "a1 .,-", ""}}) {
    SCOPED_TRACE(c.field);
    for (const char* p = c.accepted; *p; ++p) EXPECT_TRUE(F(c.field)->IsValidChar(*p)) << *p;
    for (const char* p = c.refused; *p; ++p) EXPECT_FALSE(F(c.field)->IsValidChar(*p)) << *p;
  }
}

TEST_F(DbFieldsTest, OnValidateSeesTheNewValueAndCanRefuseIt) {
  ds_->Append();
  // Set before the handlers are attached, so 5 is not in the list of seen values.
  F("I")->SetAsInteger(5);
  std::vector<int> seen;
  int changes = 0;
  // While this runs, the field already reads as the new value. Throwing brings the old one back:
  // 500 is seen and refused, the field stays at 50, and OnChange is not called for it.
  F("I")->OnValidate = [&](TField* field) {
    seen.push_back(field->AsInteger());
    if (field->AsInteger() > 100) throw EDatabaseError("too big");
  };
  F("I")->OnChange = [&](TField*) { ++changes; };
  F("I")->SetAsInteger(50);
  EXPECT_THROW(F("I")->SetAsInteger(500), EDatabaseError);
  EXPECT_EQ(seen, (std::vector<int>{50, 500}));
  EXPECT_EQ(F("I")->AsInteger(), 50);
  EXPECT_EQ(changes, 1);
  ds_->Cancel();
}

TEST_F(DbFieldsTest, MemoContentTravelsThroughBlobStreams) {
  ds_->Append();
  // Only the case of the letters tells an empty memo from one with content, "(Memo)" against
  // "(MEMO)". Text gives the content itself.
  EXPECT_EQ(F("M")->DisplayText(), "(Memo)");
  F("M")->SetAsString("line one\r\nline two");
  EXPECT_EQ(F("M")->AsString(), "line one\r\nline two");
  EXPECT_EQ(F("M")->DisplayText(), "(MEMO)");
  EXPECT_EQ(F("M")->Text(), "line one\r\nline two");
  EXPECT_TRUE(F("M")->IsBlob());
  ds_->Post();

  TMemoryStream out;
  static_cast<TBlobField*>(F("M"))->SaveToStream(&out);
  // Two lines of 8 characters and the CR LF between them.
  EXPECT_EQ(out.Size(), 18);
  ds_->Edit();
  TMemoryStream in;
  in.WriteString("new");
  // Nothing rewinds the stream after the write, yet all three bytes are loaded.
  static_cast<TBlobField*>(F("M"))->LoadFromStream(&in);
  ds_->Post();
  EXPECT_EQ(F("M")->AsString(), "new");
  EXPECT_EQ(static_cast<TBlobField*>(F("M"))->BlobSize(), 3);

  // Lines assigned to a memo become its text.
  TStringList lines;
  lines.Add("{\\rtf1 Dear");
  lines.Add("guests}");
  ds_->Edit();
  static_cast<TBlobField*>(F("M"))->Assign(&lines);
  ds_->Post();
  // Each line gets a CR LF, the last one too.
  EXPECT_EQ(F("M")->AsString(), "{\\rtf1 Dear\r\nguests}\r\n");
}

TEST(DbFieldsClasses, DefinitionsCreateTheFieldClassOfTheirType) {
  struct Case {
    TFieldType type;
    int size;
    const char* class_name;
    int data_size;
  };
  // A string field needs one byte more than its size, 31 for 30, and ftVarBytes two more, 8 for 6.
  // The BLOB types report 0. ftFmtMemo and ftTypedBinary have no class of their own and become
  // TBlobField.
  const std::vector<Case> cases = {
      {ftString, 30, "TStringField", 31},   {ftSmallint, 0, "TSmallintField", 2}, {ftInteger, 0, "TIntegerField", 4},
      {ftWord, 0, "TWordField", 2},         {ftBoolean, 0, "TBooleanField", 2},   {ftFloat, 0, "TFloatField", 8},
      {ftCurrency, 0, "TCurrencyField", 8}, {ftBCD, 2, "TBCDField", 8},           {ftDate, 0, "TDateField", 4},
      {ftTime, 0, "TTimeField", 4},         {ftDateTime, 0, "TDateTimeField", 8}, {ftBytes, 6, "TBytesField", 6},
      {ftVarBytes, 6, "TVarBytesField", 8}, {ftAutoInc, 0, "TAutoIncField", 4},   {ftBlob, 0, "TBlobField", 0},
      {ftMemo, 0, "TMemoField", 0},         {ftGraphic, 0, "TGraphicField", 0},   {ftFmtMemo, 0, "TBlobField", 0},
      {ftTypedBinary, 0, "TBlobField", 0},
  };
  TMemDataSet ds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    // Cleared each time, because a second "X" would be refused as a duplicate.
    ds.FieldDefs().Clear();
    TField* field = ds.FieldDefs().Add("X", c.type, c.size)->CreateField(&ds);
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->ClassName(), c.class_name);
    EXPECT_EQ(field->DataType(), c.type);
    EXPECT_EQ(field->DataSize(), c.data_size);
    EXPECT_EQ(field->DataSet(), &ds);
    // Freeing the field also takes it out of the dataset, which leaves the name free for the next
    // round.
    TComponent::Free(field);
    EXPECT_EQ(ds.FieldCount(), 0);
  }
  ds.FieldDefs().Clear();
  // An unknown type is accepted as a definition, but CreateField answers with nullptr instead of
  // an error.
  EXPECT_EQ(ds.FieldDefs().Add("U", ftUnknown)->CreateField(&ds), nullptr);
}

// ---- calculated and lookup fields ---------------------------------------------------------

namespace {

// A guest table with one calculated and one lookup field. For the first guest, Amount 10 gives
// Doubled 20, and MenuID 2 finds "Beef" in the menus.
struct CalcFixture {
  TMemDataSet guests{{{"ID", ftInteger}, {"Amount", ftInteger}, {"MenuID", ftInteger}}};
  // Members are destroyed in reverse order, so menus goes while the lookup field in guests still
  // exists. That relies on the field letting go of a freed lookup dataset, which a test below
  // checks.
  TMemDataSet menus{{{"ID", ftInteger}, {"Dish", ftString, 12}}};
  TIntegerField* amount = nullptr;
  TIntegerField* doubled = nullptr;
  TStringField* dish = nullptr;
  int calc_calls = 0;

  CalcFixture() {
    guests.AddRow({"1", "10", "2"});
    guests.AddRow({"2", "20", "1"});
    // No menu has the ID 9, so this guest's lookup must come out null.
    guests.AddRow({"3", "30", "9"});
    menus.AddRow({"1", "Fish"});
    menus.AddRow({"2", "Beef"});
    for (const char* name : {"ID", "MenuID"}) {
      auto* f = new TIntegerField(&guests);
      f->SetFieldName(name);
      // Joining the dataset comes after naming, since a field's name is checked for duplicates
      // when it joins.
      f->SetDataSet(&guests);
    }
    amount = new TIntegerField(&guests);
    amount->SetFieldName("Amount");
    amount->SetDataSet(&guests);
    doubled = new TIntegerField(&guests);
    doubled->SetFieldName("Doubled");
    doubled->SetFieldKind(fkCalculated);
    doubled->SetDataSet(&guests);
    dish = new TStringField(&guests);
    // The same size as the dish in menus, so a looked-up name fits.
    dish->SetSize(12);
    dish->SetFieldName("Dish");
    dish->SetFieldKind(fkLookup);
    dish->SetLookupDataSet(&menus);
    dish->SetKeyFields("MenuID");
    dish->SetLookupKeyFields("ID");
    dish->SetLookupResultField("Dish");
    dish->SetDataSet(&guests);
    // The handler holds this pointer, so the fixture must stay where it was built. In a new record
    // Amount is null, and Doubled is then left alone.
    guests.OnCalcFields = [this](TDataSet* ds) {
      ++calc_calls;
      if (!amount->IsNull()) ds->FieldByName("Doubled")->SetAsInteger(amount->AsInteger() * 2);
    };
    // Only menus is opened here. The tests open guests themselves, after changing settings or the
    // lookup dataset.
    menus.Open();
  }
};

}  // namespace

TEST(DbCalculatedFields, ComputedOnEachFetch) {
  CalcFixture f;
  f.guests.Open();
  // A calculated field has no column in the table, so it has no positive field number.
  EXPECT_LT(f.doubled->FieldNo(), 1);
  // Each calculated or lookup field takes its data size plus one byte: 4 + 1 for the integer, 13 +
  // 1 for the string of 12 with its closing zero, 19 in all.
  EXPECT_EQ(f.guests.CalcFieldsSize(), (4 + 1) + (13 + 1));
  // Opening fetches the first guest, and that costs exactly one call. Each Next adds one more.
  EXPECT_EQ(f.calc_calls, 1);
  EXPECT_EQ(f.doubled->AsInteger(), 20);
  EXPECT_EQ(f.dish->AsString(), "Beef");
  f.guests.Next();
  EXPECT_EQ(f.calc_calls, 2);
  EXPECT_EQ(f.doubled->AsInteger(), 40);
  EXPECT_EQ(f.dish->AsString(), "Fish");
  f.guests.Next();
  EXPECT_TRUE(f.dish->IsNull());  // no menu 9
  EXPECT_EQ(f.doubled->AsInteger(), 60);
  EXPECT_FALSE(f.doubled->CanModify());
}

TEST(DbCalculatedFields, RecalculatedOnChangeOnlyWithAutoCalcFields) {
  for (bool automatic : {true, false}) {
    SCOPED_TRACE(automatic);
    CalcFixture f;
    f.guests.SetAutoCalcFields(automatic);
    f.guests.Open();
    f.guests.Edit();
    f.amount->SetAsInteger(7);
    // Without automatic recalculation the old result, 10 * 2, stays until Post; with it, 7 * 2
    // shows at once.
    EXPECT_EQ(f.doubled->AsInteger(), automatic ? 14 : 20);
    f.guests.Post();
    EXPECT_EQ(f.doubled->AsInteger(), 14);
    // A new record starts with its calculated fields cleared.
    f.guests.Append();
    EXPECT_TRUE(f.doubled->IsNull());
    f.guests.Cancel();
  }
}

// The calculated-field pass runs in a state of its own; the edit it runs in
// must come back from it still modified, or moving away would drop the edit.
TEST(DbCalculatedFields, AnEditStaysModifiedThroughTheRecalculationAndIsPostedOnMoving) {
  CalcFixture f;
  f.guests.Open();
  f.guests.Edit();
  f.amount->SetAsInteger(7);
  EXPECT_TRUE(f.guests.Modified());
  EXPECT_EQ(f.doubled->AsInteger(), 14);
  // Moving posts a modified edit. Had the flag been lost, the new amount would be dropped and the
  // first row would read 10 again.
  f.guests.Next();
  EXPECT_EQ(f.guests.State(), dsBrowse);
  f.guests.First();
  EXPECT_EQ(f.amount->AsInteger(), 7);
}

TEST(DbCalculatedFields, ALookupFieldForgetsAFreedLookupDataSet) {
  CalcFixture f;
  // Made on the heap so that it can be freed while guests is still open. "Lamb" instead of "Beef"
  // proves that the replacement is the one searched.
  auto* menus = new TMemDataSet({{"ID", ftInteger}, {"Dish", ftString, 12}});
  menus->AddRow({"2", "Lamb"});
  menus->Open();
  f.dish->SetLookupDataSet(menus);
  f.guests.Open();
  EXPECT_EQ(f.dish->AsString(), "Lamb");
  delete menus;
  EXPECT_EQ(f.dish->LookupDataSet(), nullptr);
  // This guest's MenuID is 1, which the fixture's own menus would answer with "Fish"; null shows
  // that no dataset is searched at all.
  f.guests.Next();  // no lookup without a dataset
  EXPECT_TRUE(f.dish->IsNull());
}

// Fields are found by their current names ignoring case, whatever was renamed,
// moved or taken out since they joined; a name another field has is refused.
TEST(DbFieldsNames, FindFieldFollowsRenamesMovesAndDepartures) {
  TMemDataSet ds;
  auto add = [&](const char* name) {
    auto* f = new TIntegerField(&ds);
    f->SetFieldName(name);
    f->SetDataSet(&ds);
    return f;
  };
  TField* first = add("First");
  TField* second = add("Second");
  TField* third = add("Third");
  first->SetFieldName("Guest");
  second->SetFieldName("SECOND");
  // Moving the field to the front must not disturb the search, which goes by name and not by
  // position.
  third->SetIndex(0);
  EXPECT_EQ(ds.FindField("guest"), first);
  EXPECT_EQ(ds.FindField("First"), nullptr);
  EXPECT_EQ(ds.FindField("second"), second);
  EXPECT_EQ(ds.FindField("THIRD"), third);
  EXPECT_EQ(MessageOf([&] { third->SetFieldName("GUEST"); }), "EDatabaseError: Duplicate field name 'GUEST'");
  // The refused rename leaves the old name in place, and FindField must still lead to it at the
  // end.
  EXPECT_EQ(third->FieldName(), "Third");
  EXPECT_EQ(MessageOf([&] { add("gUEST"); }), "EDatabaseError: Duplicate field name 'gUEST'");
  first->SetDataSet(nullptr);
  EXPECT_EQ(ds.FindField("Guest"), nullptr);
  first->SetFieldName("Third");  // no dataset: nothing to clash with
  EXPECT_EQ(MessageOf([&] { first->SetDataSet(&ds); }), "EDatabaseError: Duplicate field name 'Third'");
  TComponent::Free(second);
  EXPECT_EQ(ds.FindField("Second"), nullptr);
  EXPECT_EQ(ds.FindField("Third"), third);
}

// The name table under many names sharing few hashes (long probe runs that
// wrap around the array): after every addition and removal each hash leads
// to exactly the entries still under it, however removals closed the gaps.
TEST(DbFieldsNames, TheNameTableKeepsEveryEntryReachableThroughRemovals) {
  TNameTable<int> table;
  std::vector<std::pair<std::uint32_t, int>> present;
  // Compares the table with the plain list. Both sides are sorted, because the order of values
  // under one hash is not part of the contract.
  auto check = [&] {
    for (std::uint32_t h : {0u, 7u, 15u, 16u, 31u, 0xFFFFFFFFu}) {
      std::vector<int> seen, expected;
      table.ForEach(h, [&](int v) { seen.push_back(v); });
      for (const auto& [ph, v] : present)
        if (ph == h) expected.push_back(v);
      std::sort(seen.begin(), seen.end());
      std::sort(expected.begin(), expected.end());
      // A failed ASSERT_EQ inside a lambda leaves only the lambda, so the rounds go on.
      ASSERT_EQ(seen, expected) << "hash " << h;
    }
  };
  // 15, 31 and 0xFFFFFFFF share their low four bits, and so do 0 and 16. With 16 slots chosen by
  // those bits, the first three would all start at the last slot and run on into the place of the
  // other two.
  const std::uint32_t hashes[] = {15u, 31u, 0xFFFFFFFFu, 7u, 0u, 16u};
  std::uint32_t seed = 12345;
  // The fixed seed repeats the same sequence on every run, and unsigned overflow simply wraps. The
  // value returned is the one after the comma, with the weak low bits shifted off.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int value = 0;
  for (int round = 0; round < 2000; ++round) {
    // Removal comes up about one time in three, so the table keeps growing while gaps are opened
    // in it.
    if (present.empty() || next() % 3 != 0) {
      const std::uint32_t h = hashes[next() % 6];
      table.Add(h, ++value);
      present.emplace_back(h, value);
    } else {
      const size_t at = next() % present.size();
      // Hash and value together pick the entry, since many others share the hash.
      table.Remove(present[at].first, present[at].second);
      present.erase(present.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (round % 37 == 0) check();
  }
  check();
  // Values start at 1, so -5 was never stored. The search must end without touching the other
  // entries under 7.
  table.Remove(7u, -5);  // not there: nothing changes
  check();
  table.Clear();
  present.clear();
  check();
}

TEST(DbFieldsLayout, IndexAndVisibilityReachTheLinksAsLayoutChanges) {
  TMemDataSet ds({{"A", ftInteger}, {"B", ftInteger}, {"C", ftInteger}});
  TDataSource source(nullptr);
  source.SetDataSet(&ds);
  dbtest::TRecordingLink link;
  link.SetDataSource(&source);
  ds.Open();
  // Opening has already been reported to the link, and only the changes below should count.
  link.log.clear();
  // Moving C to the front pushes the others back: A, B, C becomes C, A, B.
  ds.FieldByName("C")->SetIndex(0);
  EXPECT_EQ(ds.Fields()[0]->FieldName(), "C");
  EXPECT_EQ(ds.Fields()[2]->FieldName(), "B");
  ds.FieldByName("A")->SetVisible(false);
  ds.FieldByName("B")->SetAlignment(taCenter);
  // Position and visibility arrive as layout changes, alignment as a general change of the
  // dataset.
  EXPECT_EQ(link.log, (std::vector<std::string>{"LayoutChanged", "LayoutChanged", "DataSetChanged"}));
  EXPECT_EQ(MessageOf([&] { ds.FieldByName("A")->SetSize(3); }),
            "EDatabaseError: Cannot change the fields of an open dataset");
  link.SetDataSource(nullptr);
}

// Bytes of a damaged record are read without undefined behaviour: a stored
// moment that is no date gives the field's value error, never a made-up date,
// and 32-bit day numbers at their limits keep their value.
TEST_F(DbFieldsTest, DamagedDateAndTimeBytesReadCleanly) {
  auto of_double = [](double v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  auto of_int = [](Integer v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // NaN, the infinities and 1e300 fit no integer, and converting them would be undefined. The last
  // value is the largest 32-bit day number in milliseconds: it is finite, but still no date.
  const double no_dates[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300, -1e300, 2147483647.0 * 86400000.0};
  for (double msecs : no_dates) {
    SCOPED_TRACE(msecs);
    ds_->Append();
    // The temporary string lives until the end of the statement, so the pointer is good for the
    // whole call.
    F("DT")->SetData(of_double(msecs).data());
    const std::string error = "EDatabaseError: Invalid value for field 'DT'";
    EXPECT_EQ(MessageOf([&] { (void)F("DT")->AsDateTime(); }), error);
    EXPECT_EQ(MessageOf([&] { (void)F("DT")->AsString(); }), error);
    EXPECT_EQ(MessageOf([&] { (void)F("DT")->DisplayText(); }), error);
    ds_->Cancel();
  }
  // The date value is the stored day number less DateDelta. The sums are done in double, because
  // INT32_MIN less DateDelta would overflow 32 bits.
  const std::pair<Integer, double> days[] = {
      {INT32_MAX, 2147483647.0 - DateDelta}, {INT32_MIN, -2147483648.0 - DateDelta}, {-5, -5.0 - DateDelta}};
  for (auto [day, value] : days) {
    SCOPED_TRACE(day);
    ds_->Append();
    F("D")->SetData(of_int(day).data());
    EXPECT_EQ(F("D")->AsDateTime(), value);
    EXPECT_EQ(F("D")->AsString(), "0/0/0000");  // outside the calendar
    ds_->Cancel();
  }
  // A stamp days before the first day of the calendar keeps its value.
  ds_->Append();
  F("DT")->SetData(of_double(-86400000.0 * 5).data());
  EXPECT_EQ(F("DT")->AsDateTime(), -5.0 - DateDelta);
  ds_->Cancel();
}
