// Field values in record buffers, index keys built from records, BLOB fields
// through their handles, blank records with defaults and the validity checks.
#include <algorithm>

#include "engine/storage/valueconv.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/engine/storage/table_fixture.h"

namespace tbltest {
namespace {

// Name (string 20, the primary key), Seats (int16), Count (int32), Price
// (float), Amount (BCD, 2 decimals), Day (date), Flag (bool), ID
// (auto-increment), Notes (BLOB).
TableDraft AllTypes() {
  // The vector counts from 0 while field numbers start at 1, so fields[4] is field 5 (Amount) and
  // fields[7] is field 8 (ID).
  TableDraft draft;
  draft.fields = {Field(1, "Name", etString, 20), Field(2, "Seats", etInt16), Field(3, "Count", etInt32),
                  Field(4, "Price", etFloat),     Field(5, "Amount", etBCD),  Field(6, "Day", etDate),
                  Field(7, "Flag", etBoolean),    Field(8, "ID", etInt32),    Field(9, "Notes", etBlob)};
  draft.fields[4].DeclaredDecimals = draft.fields[4].StorageDecimals = 2;
  draft.fields[7].SubType = stAutoInc;
  return draft;
}

// gtest builds a new fixture object for each test, and with it a new dir, so the tests can share
// the table name T.
class FieldsTest : public EngineTest {
 protected:
  // Writes the draft to disk first and then opens it with a separate TDataFile, so the tests work
  // on definitions read back from the file. The name and the exclusive mode are set before
  // OpenFile. A test that needs the refusal of a shared table passes false.
  std::unique_ptr<TDataFile> Open(TableDraft draft, bool exclusive = true) {
    WriteTable(dir.file("T"), std::move(draft));
    auto t = std::make_unique<TDataFile>();
    t->SetFileName(dir.file("T"));
    t->SetExclusive(exclusive);
    t->OpenFile();
    return t;
  }
  // A zero null byte marks a field as null, so a zeroed buffer is a record whose ordinary fields
  // are all null. The size is asked of the table at the time of the call. A test that adds
  // expression fields must therefore set the mapping first, or the buffer may lack room for them.
  std::vector<Byte> Blank(TDataFile& t) { return std::vector<Byte>(t.RecordBufferSize(), 0); }
  // The largest string slot is 251 bytes (250 characters and the terminator), so the 252 zeroed
  // bytes hold any string field and the returned text always ends inside the array.
  std::string Text(TDataFile& t, const std::vector<Byte>& rec, Word n, bool& isNull) {
    Byte value[252] = {};
    t.GetField(false, n, rec.data(), value, isNull);
    return reinterpret_cast<const char*>(value);
  }
  testsupport::TempDir dir;
};

TEST_F(FieldsTest, WrittenValuesAreStoredInTheirNormalForm) {
  auto t = Open(AllTypes());
  auto rec = Blank(*t);
  bool isNull = false;
  // Trailing blanks are cut and leading ones kept. A text that is empty after the cut counts as
  // null, so three blanks and the empty string end in the same state.
  struct Case {
    const char* written;
    const char* stored;
    bool null;
  } cases[] = {{"abc   ", "abc", false}, {"   ", "", true}, {"", "", true}, {" x", " x", false}};
  for (const Case& c : cases) {
    t->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(c.written));
    EXPECT_EQ(Text(*t, rec, 1, isNull), c.stored) << c.written;
    EXPECT_EQ(isNull, c.null) << c.written;
  }

  // A string without its terminator gets one in its last storage byte.
  Byte longText[21];
  // The slot for 20 characters is 21 bytes. All 21 are filled here, so the text can only end where
  // PutField puts the zero, and 20 letters come back.
  std::fill(std::begin(longText), std::end(longText), Byte{'z'});
  t->PutField(false, 1, rec.data(), longText);
  EXPECT_EQ(Text(*t, rec, 1, isNull), std::string(20, 'z'));

  // 5 is a true value other than 1, which shows that a boolean is normalised on writing and not
  // copied as it comes.
  Byte five[2] = {5, 0};
  t->PutField(false, 7, rec.data(), five);
  Byte back[2] = {};
  t->GetField(false, 7, rec.data(), back, isNull);
  EXPECT_EQ(le::GetU16(back), 1) << "a boolean is stored as 1";
  EXPECT_FALSE(isNull);

  // The auto-increment field has no bytes of its own: it reads the record ID kept in the record's
  // header. That is why PutRecordID decides what field 8 returns. A null value pointer means
  // "write null", which this field ignores.
  TDataFile::PutRecordID(77, rec.data());
  t->PutField(false, 8, rec.data(), nullptr);
  Byte id[4] = {};
  t->GetField(false, 8, rec.data(), id, isNull);
  EXPECT_EQ(le::GetU32(id), 77u) << "null leaves the record ID";
  EXPECT_FALSE(isNull) << "an auto-increment field is never null";

  // A non-zero value goes in first, so the zero read later must come from the null write. The
  // target starts as 9, 9 to show that GetField fills it even when it reports null.
  Byte seats[2] = {0x34, 0x12};
  t->PutField(false, 2, rec.data(), seats);
  t->PutField(false, 2, rec.data(), nullptr);
  Byte stored[2] = {9, 9};
  t->GetField(false, 2, rec.data(), stored, isNull);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(le::GetU16(stored), 0) << "null zeroes the storage bytes";
}

TEST_F(FieldsTest, AnExpressionFieldIsWrittenOnlyWhenCalculating) {
  auto t = Open(GuestTable(0));
  // The logical layout is a copy of the physical fields with the expression appended as number 3.
  // From here on, true as the first argument of GetField and PutField picks this layout, and false
  // picks the physical one.
  std::vector<TFieldDefinition> layout = t->PhysicalFields();
  TFieldDefinition expr = Field(3, "Twice", etInt32);
  expr.IsExpression = 1;
  layout.push_back(expr);
  t->SetLogicalFieldMapping(3, layout);
  // Taken after the mapping is set, because the expression's null byte and value need room behind
  // the stored record.
  auto rec = Blank(*t);
  Byte v[4] = {1, 2, 3, 4};
  bool isNull = false;
  // The last argument says whether the caller is calculating. With false the write is dropped
  // without an error, so the field stays null and zero; with true the same bytes 1, 2, 3, 4 are
  // stored and read back little-endian as 0x04030201.
  t->PutField(true, 3, rec.data(), v, false);
  Byte back[4] = {};
  t->GetField(true, 3, rec.data(), back, isNull);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(le::GetU32(back), 0u);
  t->PutField(true, 3, rec.data(), v, true);
  t->GetField(true, 3, rec.data(), back, isNull);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(le::GetU32(back), 0x04030201u);
}

TEST_F(FieldsTest, ExpressionFieldsFollowTheStoredValues) {
  auto t = Open(GuestTable(0));
  std::vector<TFieldDefinition> layout = t->PhysicalFields();
  int parsed = 0;
  TFieldDefinition expr = Field(3, "Twice", etInt32);
  expr.IsExpression = 1;
  // A non-null reference marks the expression as parsed, and GetField then asks the evaluator for
  // the value. Only the address matters here: the evaluator below does not read through it.
  expr.Expression = &parsed;
  layout.push_back(expr);
  t->SetLogicalFieldMapping(3, layout);
  // The evaluator is set on the class and not on the table, so it serves the whole process. It
  // computes from the record buffer it is handed, and returning false makes the result null.
  TTableLayout::SetExpressionFieldEvaluator([](TDataFile& table, const TFieldDefinition& field, const Byte* record, Byte* value) {
    EXPECT_EQ(field.Name, "Twice");
    Byte seats[2] = {};
    bool isNull = true;
    table.GetField(false, 2, record, seats, isNull);
    if (isNull) return false;
    // The cast to SmallInt restores the sign. -21 is stored as 0xFFEB, which read unsigned is
    // 65515 and would double to 131030 in place of -42.
    le::PutU32(value, static_cast<Cardinal>(2 * static_cast<SmallInt>(le::GetU16(seats))));
    return true;
  });
  auto rec = Blank(*t);
  SmallInt seats = -21;
  t->PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>(&seats));
  Byte back[4] = {};
  bool isNull = true;
  t->GetField(true, 3, rec.data(), back, isNull);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(static_cast<Integer>(le::GetU32(back)), -42);
  t->PutField(false, 2, rec.data(), nullptr);
  t->GetField(true, 3, rec.data(), back, isNull);
  EXPECT_TRUE(isNull) << "a null operand gives a null result";
  // The evaluator outlives this test's table, so it is cleared here to keep it from answering for
  // expression fields in later tests.
  TTableLayout::SetExpressionFieldEvaluator({});
}

// Expression fields lie behind the stored record, and a record buffer holds
// at most 65535 bytes: a layout that would pass it is refused, and one that
// ends within it is laid out behind the stored record.
TEST_F(FieldsTest, ALayoutWhoseExpressionFieldsPassTheLargestRecordIsRefused) {
  auto t = Open(GuestTable(0));
  std::vector<TFieldDefinition> layout = t->PhysicalFields();
  const size_t stored = layout.size();
  // A string of 250 characters takes 251 bytes with its terminator, and the null byte makes 252
  // for each expression field. The integer division below then gives the number of such fields
  // that still fit behind the stored record.
  const Cardinal per = Field(3, "E", etString, 250).StorageSize + 1u;  // null byte and value
  const Cardinal fit = (MaxLogicalRecordSize - t->PhysicalRecordSize()) / per;
  // The loop runs up to and including fit, so it appends one field more than there is room for.
  for (Cardinal n = 0; n <= fit; ++n) {
    TFieldDefinition text = Field(static_cast<Word>(3 + n), "E" + std::to_string(n), etString, 250);
    text.IsExpression = 1;
    layout.push_back(text);
  }
  // The first argument is the number of fields to take from the layout. All of them together pass
  // the limit by one field; the next call hands over the same vector with a count one lower and
  // succeeds.
  EXPECT_EQ(EngineErrorOf([&] { t->SetLogicalFieldMapping(static_cast<Word>(layout.size()), layout); }),
            erMaxRecordSize);
  EXPECT_EQ(EngineErrorOf([&] { t->SetLogicalFieldMapping(static_cast<Word>(stored + fit), layout); }), 0);
  EXPECT_EQ(t->LogicalFieldCount(), stored + fit);
  // LogicalField counts from 1, so this is the last accepted field. It has fit - 1 expression
  // fields before it, each of 252 bytes, counted from the end of the stored record.
  EXPECT_EQ(t->LogicalField(static_cast<int>(stored + fit))->Offset, t->PhysicalRecordSize() + (fit - 1) * per);
  EXPECT_EQ(t->LogicalRecordSize(), t->PhysicalRecordSize() + fit * per);
  EXPECT_GE(t->RecordBufferSize(), t->LogicalRecordSize());
}

TEST_F(FieldsTest, LookupsRefuseUnknownFieldsNamingThem) {
  // Opened shared on purpose: the change of a definition further down must fail with
  // erNeedExclusive.
  auto t = Open(AllTypes(), false);
  TFieldDefinition d;
  // The table has fields 1 to 9, so 0 and 10 are the nearest numbers outside the range. The first
  // error context carries the refused number as text, or the name when the lookup went by name.
  for (Word n : {Word{0}, Word{10}}) {
    EXPECT_EQ(EngineErrorOf([&] { t->GetFieldDefinition(false, n, d); }), erInvalidField);
    EXPECT_EQ(GetErrorContext(0), std::to_string(n));
  }
  // Names are found without regard to case, and the definition comes back with the spelling stored
  // in the table.
  t->Layout().GetFieldDefinitionByName(false, "amount", d);
  EXPECT_EQ(d.Name, "Amount");
  EXPECT_EQ(EngineErrorOf([&] { t->Layout().GetFieldDefinitionByName(true, "Missing", d); }), erInvalidField);
  EXPECT_EQ(GetErrorContext(0), "Missing");
  EXPECT_EQ(EngineErrorOf([&] { t->UpdateFieldDefinition(1, d); }), erNeedExclusive);
  auto rec = Blank(*t);
  EXPECT_EQ(EngineErrorOf([&] { t->PutField(false, 10, rec.data(), nullptr); }), erInvalidField);
}

TEST_F(FieldsTest, StorageSizesFollowTheType) {
  // A string adds one byte for its terminator, so 250 becomes 251, and etBytes takes the declared
  // size as it is. The other types have a fixed size and ignore the declared one: a date declared
  // as 9 still takes 4.
  struct Case {
    Byte type, declared, size;
  } cases[] = {{etString, 250, 251}, {etDate, 9, 4}, {etBlob, 0, 4},   {etBoolean, 0, 2}, {etInt16, 0, 2},
               {etFloat, 0, 8},      {etBCD, 0, 8},  {etTime, 0, 4},   {etTimeStamp, 0, 8}, {etFloat80, 0, 10},
               {etBytes, 17, 17}};
  for (const Case& c : cases) {
    TFieldDefinition f;
    f.FieldType = c.type;
    f.DeclaredSize = c.declared;
    // Given to every type alike, so the check below shows that only BCD carries the decimals over
    // into its storage.
    f.DeclaredDecimals = 3;
    TDataFile::UpdateFieldSize(f);
    TDataFile::UpdateFieldDecimals(f);
    EXPECT_EQ(f.StorageSize, c.size) << int(c.type);
    EXPECT_EQ(f.StorageDecimals, c.type == etBCD ? 3 : 0) << int(c.type);
  }
}

// --- keys ---------------------------------------------------------------------------

class KeysTest : public FieldsTest {
 protected:
  // The key of a record holding `value` in field `n`, under a key on that
  // field alone.
  std::vector<Byte> KeyOf(TDataFile& t, Word n, const Byte* value, TKeyDefinition k, Cardinal id = 1) {
    // The key definition is a copy, so the caller's stays as it was. Its length must be set before
    // GetKeyValues: a null byte, the storage bytes and, unless the key is unique, four bytes of
    // record ID. For an Integer field that is 5 bytes when unique and 9 otherwise. A null value
    // leaves the blank record's field null.
    auto rec = Blank(t);
    TDataFile::PutRecordID(id, rec.data());
    if (value) t.PutField(false, n, rec.data(), value);
    k.FieldCount = 1;
    k.FieldNumbers[0] = n;
    k.KeyLength = static_cast<Word>(t.PhysicalField(n)->StorageSize + 1 + (k.Unique ? 0 : 4));
    std::vector<Byte> key(MaxKeyLength, 0xEE);
    t.GetKeyValues(rec.data(), key.data(), &k);
    key.resize(k.KeyLength);
    return key;
  }
  template <class T>
  std::vector<std::vector<Byte>> KeysOf(TDataFile& t, Word n, const std::vector<T>& values, TKeyDefinition k = Unique()) {
    // Element 0 is the key of a null, so the key of values[i] is element i + 1.
    std::vector<std::vector<Byte>> keys;
    keys.push_back(KeyOf(t, n, nullptr, k));  // null first
    for (const T& v : values) {
      Byte b[8] = {};
      std::memcpy(b, &v, sizeof(T));
      keys.push_back(KeyOf(t, n, b, k));
    }
    return keys;
  }
  // A unique key has no record ID at its end, so two keys are equal exactly when their value bytes
  // are.
  static TKeyDefinition Unique() {
    TKeyDefinition k;
    k.Unique = 1;
    return k;
  }
};

TEST_F(KeysTest, KeyBytesSortAsTheValuesDo) {
  auto t = Open(AllTypes());
  // Vectors of bytes compare as unsigned bytes from the front, and the comparison is strict: two
  // neighbours with equal keys fail as well. Since KeysOf puts the null first, each call also
  // checks that null sorts before the smallest value.
  auto ascending = [](const std::vector<std::vector<Byte>>& keys) {
    for (size_t i = 1; i < keys.size(); ++i)
      if (!(keys[i - 1] < keys[i])) return false;
    return true;
  };
  // The values cross zero and reach both ends of the type. The raw little-endian bytes would put
  // -1 after 1, so the key has to rearrange them.
  EXPECT_TRUE(ascending(KeysOf<SmallInt>(*t, 2, {-32768, -1, 0, 1, 32767})));
  EXPECT_TRUE(ascending(KeysOf<Integer>(*t, 3, {-2000000000, -5, 0, 7, 2000000000})));
  EXPECT_TRUE(ascending(KeysOf<double>(*t, 4, {-1e300, -2.5, -1e-300, 0.0, 1e-300, 3.25, 1e300})));
  EXPECT_TRUE(ascending(KeysOf<Comp>(*t, 5, {CurrToComp(Currency::FromInt64(-1234500), 2), CurrToComp(Currency::FromInt64(-5000), 2),
                                            CurrToComp(Currency::FromInt64(0), 2), CurrToComp(Currency::FromInt64(12300), 2)})));
  EXPECT_TRUE(ascending(KeysOf<Integer>(*t, 6, {1, 693594, 740000})));
  EXPECT_TRUE(ascending(KeysOf<Word>(*t, 7, {0, 1})));

  // The two zeros are equal as numbers but differ in their sign bit. Their keys must match, or a
  // unique index would take them for two values.
  double minusZero = -0.0, zero = 0.0;
  EXPECT_EQ(KeysOf<double>(*t, 4, {minusZero})[1], KeysOf<double>(*t, 4, {zero})[1]);

  // A descending field sorts the largest value first by plain byte order.
  TKeyDefinition down = Unique();
  down.FieldDescending[0] = 1;
  auto keys = KeysOf<Integer>(*t, 3, {-5, 0, 7}, down);
  // Puts the keys in the order 7, 0, -5 and then drops the null key, whose place under a
  // descending field is not examined here.
  std::reverse(keys.begin() + 1, keys.end());
  keys.erase(keys.begin());
  EXPECT_TRUE(ascending(keys));
  // A key descending as a whole leaves its bytes as they are: the index
  // reverses the comparison.
  TKeyDefinition whole = down;
  // The copy still has FieldDescending[0] set, so the equality below also shows that the flag for
  // the whole key overrides the one for the field.
  whole.Descending = 1;
  Integer seven = 7;
  EXPECT_EQ(KeyOf(*t, 3, reinterpret_cast<Byte*>(&seven), whole), KeyOf(*t, 3, reinterpret_cast<Byte*>(&seven), Unique()));
}

// A text field's key bytes: the text up to its terminator, never past the
// slot's last byte (the terminator's place, even when a damaged record has
// something else there), then zeros; a case-insensitive key has the letters
// a-z in capitals.
TEST_F(KeysTest, ATextKeyIsTheTextUpToItsTerminatorWithinItsSlot) {
  auto t = Open(AllTypes());
  const Word slot = t->PhysicalField(1)->StorageSize;  // 21: 20 characters and the terminator
  struct Case {
    std::string stored;  // the slot's bytes, zeros behind
    bool caseInsensitive;
    std::string text;    // the key's characters
  } cases[] = {{"Smith", false, "Smith"},
               {std::string("Ab\0cd", 5), false, "Ab"},
               {"abcdefghijklmnopqrst", false, "abcdefghijklmnopqrst"},
               {"abcdefghijklmnopqrstU", false, "abcdefghijklmnopqrst"},
               {"o'Brien-z{}", true, "O'BRIEN-Z{}"}};
  for (const Case& c : cases) {
    auto rec = Blank(*t);
    TDataFile::PutRecordID(1, rec.data());
    const Word offset = t->PhysicalField(1)->Offset;
    // The slot is filled by hand, null byte first and text behind it, because PutField would put a
    // terminator into the last byte and the 21-character case could not arise.
    rec[offset] = 1;
    std::memcpy(rec.data() + offset + 1, c.stored.data(), c.stored.size());
    TKeyDefinition k = Unique();
    k.FieldCount = 1;
    k.FieldNumbers[0] = 1;
    k.KeyLength = static_cast<Word>(slot + 1);
    k.CaseInsensitive = c.caseInsensitive ? 1 : 0;
    // The filler is neither a zero nor part of an expected text, so a key byte that GetKeyValues
    // fails to write shows up in the comparison.
    std::vector<Byte> key(MaxKeyLength, 0xEE);
    t->GetKeyValues(rec.data(), key.data(), &k);
    std::vector<Byte> expected(slot + 1, 0);
    expected[0] = 1;
    std::memcpy(expected.data() + 1, c.text.data(), c.text.size());
    key.resize(expected.size());
    EXPECT_EQ(key, expected) << c.stored;
  }
}

TEST_F(KeysTest, ACaseInsensitiveKeyIgnoresLetterCase) {
  auto t = Open(AllTypes());
  TKeyDefinition k = Unique();
  k.CaseInsensitive = 1;
  EXPECT_EQ(KeyOf(*t, 1, reinterpret_cast<const Byte*>("Smith"), k), KeyOf(*t, 1, reinterpret_cast<const Byte*>("SMITH"), k));
  EXPECT_NE(KeyOf(*t, 1, reinterpret_cast<const Byte*>("Smith"), Unique()),
            KeyOf(*t, 1, reinterpret_cast<const Byte*>("SMITH"), Unique()));
}

TEST_F(KeysTest, ANonUniqueSecondaryKeyEndsWithTheRecordIDOfTheStoredRecord) {
  auto t = Open(AllTypes());
  TKeyDefinition k;
  k.Name = "BySeats";
  k.FieldCount = 1;
  k.FieldNumbers[0] = 2;
  // One null byte and two bytes of int16, then four bytes of record ID.
  k.KeyLength = 3 + 4;
  t->IndexFile().AddSecondaryKey(k);
  // Makes the new key the current one. The calls below pass no key definition, and GetKeyValues
  // then uses the current key.
  t->IndexFile().SetKeyIndex(1);

  Byte seats[2] = {4, 0};
  auto a = Blank(*t), b = Blank(*t);
  t->PutField(false, 2, a.data(), seats);
  t->PutField(false, 2, b.data(), seats);
  TDataFile::PutRecordID(2, a.data());
  TDataFile::PutRecordID(300, b.data());
  std::vector<Byte> ka(MaxKeyLength), kb(MaxKeyLength), kc(MaxKeyLength);
  t->GetKeyValues(a.data(), ka.data());
  t->GetKeyValues(b.data(), kb.data());
  // The buffers are as long as the largest key; only the first 7 bytes belong to this one.
  ka.resize(7);
  kb.resize(7);
  EXPECT_LT(ka, kb) << "equal values, ordered by record ID";
  // The changed copy of a record keeps the stored record's ID in its key.
  t->GetKeyValues(b.data(), kc.data(), nullptr, a.data());
  kc.resize(7);
  // Both records hold the same Seats, so the keys can differ only in the record ID. Equality with
  // ka means the ID 2 came from the stored record a and not the 300 in b.
  EXPECT_EQ(kc, ka);

  // The system-key entry: deleted flag and record ID.
  t->IndexFile().SetKeyIndex(SystemKeyNumber);
  std::vector<Byte> sys(MaxKeyLength);
  // The first byte of a record is its deleted flag, and it becomes the first byte of the entry.
  // The record ID follows with its high byte first and its sign bit flipped, so ID 2 is 0x80, 0,
  // 0, 2 and sorts correctly as plain bytes.
  a[0] = 1;
  t->GetDeletedKeyValues(a.data(), sys.data());
  EXPECT_EQ(std::vector<Byte>(sys.begin(), sys.begin() + 5), (std::vector<Byte>{1, 0x80, 0, 0, 2}));
}

// --- BLOB fields ----------------------------------------------------------------------

TEST_F(FieldsTest, BlobOperationsAnswerWithCodes) {
  auto t = Open(AllTypes());
  auto rec = Blank(*t);
  Integer got = 0;
  Byte buffer[8] = {};
  // The BLOB calls return their error code where the field calls raise an error, so the results
  // are compared directly. A BLOB must be opened through the record buffer before it can be read.
  EXPECT_EQ(t->GetBlob(false, 9, rec.data(), 0, buffer, 8, got), erInvalidBlobHandle) << "not opened";
  EXPECT_EQ(t->GetBlob(false, 1, rec.data(), 0, buffer, 8, got), erInvalidBlobField) << "a string field";
  EXPECT_EQ(t->OpenBlob(false, 1, rec.data(), 2), erInvalidBlobField);

  // Everything below works on this handle, so a failure here ends the test.
  ASSERT_EQ(t->OpenBlob(false, 9, rec.data(), 2), 0);
  EXPECT_TRUE(t->ValidBlobHandle(false, 9, rec.data()));
  EXPECT_EQ(t->OpenBlob(false, 9, rec.data(), 2), 0) << "already open";
  bool isNull = false;
  // With no target buffer, GetField only reports whether the field is null. For an open BLOB the
  // length decides, so the answer changes once bytes are written.
  t->GetField(false, 9, rec.data(), nullptr, isNull);
  EXPECT_TRUE(isNull) << "an open BLOB of length 0";
  EXPECT_EQ(t->PutBlob(false, 9, rec.data(), 0, reinterpret_cast<const Byte*>("hello"), 5), 0);
  t->GetField(false, 9, rec.data(), nullptr, isNull);
  EXPECT_FALSE(isNull);
  Integer size = 0;
  EXPECT_EQ(t->GetBlobSize(false, 9, rec.data(), size), 0);
  EXPECT_EQ(size, 5);
  // Offsets count from 0: three bytes from offset 1 of "hello" are "ell".
  EXPECT_EQ(t->GetBlob(false, 9, rec.data(), 1, buffer, 3, got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "ell");
  EXPECT_EQ(t->TruncateBlob(false, 9, rec.data(), 2), 0);

  // Freed, the field holds the stored reference again (none yet).
  EXPECT_EQ(t->FreeBlob(false, 9, rec.data()), 0);
  EXPECT_FALSE(t->ValidBlobHandle(false, 9, rec.data()));
  // The null byte stands at the field's offset and the four-byte reference behind it, hence the +
  // 1.
  EXPECT_EQ(le::GetU32(rec.data() + t->PhysicalField(9)->Offset + 1), 0u);
  EXPECT_EQ(t->FreeBlob(false, 9, rec.data()), erInvalidBlobHandle);
}

TEST_F(FieldsTest, AStaleBlobHandleIsNeverFollowed) {
  auto t = Open(AllTypes());
  auto rec = Blank(*t);
  ASSERT_EQ(t->OpenBlob(false, 9, rec.data(), 2), 0);
  // The copy is taken while the BLOB is open, so it keeps the handle after FreeBlobs has closed
  // the BLOB behind it.
  auto copy = rec;
  t->FreeBlobs();
  auto other = Blank(*t);
  ASSERT_EQ(t->OpenBlob(false, 9, other.data(), 2), 0);  // another BLOB is open now
  bool isNull = false;
  // With the handle no longer valid there is no open BLOB whose length could be asked, so GetField
  // falls back on this byte.
  copy[t->PhysicalField(9)->Offset] = 1;
  t->GetField(false, 9, copy.data(), nullptr, isNull);
  EXPECT_FALSE(isNull) << "the null byte decides";
  Integer got = 0;
  Byte b[1];
  // Neither reading nor opening may reach the BLOB that is open for the other record, though the
  // copy's field still holds the old handle's bytes.
  EXPECT_EQ(t->GetBlob(false, 9, copy.data(), 0, b, 1, got), erInvalidBlobHandle);
  EXPECT_EQ(t->OpenBlob(false, 9, copy.data(), 2), erInvalidBlobOffset);
}

// --- blank records and validity -----------------------------------------------------------

class DefaultsTest : public FieldsTest {
 protected:
  // The format settings and the clock belong to the process, so they are saved here and put back
  // in TearDown, which gtest also runs after a failed check. The fixed clock makes "now" and
  // "date" comparable with known values.
  void SetUp() override {
    FieldsTest::SetUp();
    saved = FormatSettings();
    // A process running under day-first dates and decimal commas.
    FormatSettings().ShortDateFormat = "dd.MM.yyyy";
    FormatSettings().DateSeparator = '.';
    FormatSettings().DecimalSeparator = ',';
    SetNowFunction([] { return EncodeDate(2026, 6, 20) + EncodeTime(14, 30, 0, 0); });
  }
  void TearDown() override {
    SetNowFunction({});
    FormatSettings() = saved;
    FieldsTest::TearDown();
  }
  TFormatSettings saved;
};

TEST_F(DefaultsTest, DefaultsAreReadWithTheTablesFormatsAndTheClock) {
  TableDraft draft;
  draft.fields = {Field(1, "Name", etString, 20), Field(2, "Wed", etDate),   Field(3, "Made", etTimeStamp),
                  Field(4, "Today", etDate),      Field(5, "Price", etFloat), Field(6, "Paid", etBoolean),
                  Field(7, "Amount", etBCD),      Field(8, "Raw", etUInt32),  Field(9, "Odd", etDate)};
  draft.fields[0].DefaultValue = "n/a";
  // Month first, with slashes. Under the process's day-first format this would ask for month 31,
  // so it can only be read with the table's own format; the decimal point in "2.5" does the same
  // for numbers.
  draft.fields[1].DefaultValue = "12/31/1999";
  draft.fields[2].DefaultValue = "now";
  draft.fields[3].DefaultValue = "date";
  draft.fields[4].DefaultValue = "2.5";
  draft.fields[5].DefaultValue = "true";
  draft.fields[6].DefaultValue = "12.34";
  draft.fields[6].StorageDecimals = 2;
  draft.fields[7].DefaultValue = "99";
  auto t = Open(draft);
  auto rec = Blank(*t);
  // A buffer full of 0xAA shows that InitRecord sets null bytes and values itself and does not
  // count on a zeroed record.
  std::fill(rec.begin(), rec.end(), Byte{0xAA});
  t->InitRecord(rec.data());
  bool isNull = true;
  EXPECT_EQ(Text(*t, rec, 1, isNull), "n/a");
  Byte v[8] = {};
  t->GetField(false, 2, rec.data(), v, isNull);
  EXPECT_EQ(static_cast<Integer>(le::GetU32(v)), DateTimeToTimeStamp(EncodeDate(1999, 12, 31)).Date);
  t->GetField(false, 3, rec.data(), v, isNull);
  // A timestamp is stored as a double holding milliseconds, while the date fields hold a whole day
  // number.
  EXPECT_EQ(le::GetF64(v), static_cast<double>(TimeStampToMSecs(DateTimeToTimeStamp(Now()))));
  t->GetField(false, 4, rec.data(), v, isNull);
  EXPECT_EQ(static_cast<Integer>(le::GetU32(v)), DateTimeToTimeStamp(EncodeDate(2026, 6, 20)).Date);
  t->GetField(false, 5, rec.data(), v, isNull);
  EXPECT_EQ(le::GetF64(v), 2.5);
  t->GetField(false, 6, rec.data(), v, isNull);
  EXPECT_EQ(le::GetU16(v), 1);
  t->GetField(false, 7, rec.data(), v, isNull);
  Comp c;
  std::memcpy(&c, v, 8);
  // The stored integer is the packed form for two decimals, so 12.34 is 12342 here and not 1234.
  EXPECT_EQ(c, 12342);
  t->GetField(false, 8, rec.data(), v, isNull);
  EXPECT_FALSE(isNull) << "a raw type takes no default text, only the zero value";
  EXPECT_EQ(le::GetU32(v), 0u);
  t->GetField(false, 9, rec.data(), v, isNull);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',') << "the process settings are back";
}

TEST_F(DefaultsTest, ValidityChecksRefuseTheFirstFailingField) {
  TableDraft draft;
  draft.fields = {Field(1, "Name", etString, 20), Field(2, "Seats", etInt16), Field(3, "Price", etFloat),
                  Field(4, "Wed", etDate)};
  draft.fields[0].Required = 1;
  draft.fields[1].MinValue = "1";
  draft.fields[1].MaxValue = "12";
  draft.fields[2].MaxValue = "99.5";
  draft.fields[3].MinValue = "1/1/2000";
  auto t = Open(draft);
  auto rec = Blank(*t);
  auto put = [&](Word n, const void* v) { t->PutField(false, n, rec.data(), static_cast<const Byte*>(v)); };
  SmallInt six = 6;
  // Exactly the maximum of Price: the limits themselves are allowed, as the case of 12 for Seats
  // shows again.
  double price = 99.5;
  Integer wed = DateTimeToTimeStamp(EncodeDate(2026, 6, 20)).Date;
  // The other fields are valid, so the missing Name is the only thing the check can refuse.
  put(1, "   ");
  put(2, &six);
  put(3, &price);
  put(4, &wed);
  EXPECT_EQ(EngineErrorOf([&] { t->CheckRecordValidity(rec.data()); }), erValueRequired) << "blanks are null";
  EXPECT_EQ(GetErrorContext(0), "Name");
  put(1, "Ann");
  EXPECT_EQ(EngineErrorOf([&] { t->CheckRecordValidity(rec.data()); }), 0);

  struct Case {
    Word field;
    double value;
    int code;
  } cases[] = {{2, 0, erBelowMinimum}, {2, 13, erAboveMaximum}, {2, 12, 0}, {3, 99.6, erAboveMaximum}};
  for (const Case& c : cases) {
    // Each case changes one field of a valid record and the record is put back afterwards, so an
    // earlier failure cannot hide a later one.
    auto saved = rec;
    if (c.field == 2) {
      // The field reads two bytes, so the double from the table of cases must be converted before
      // its address is passed.
      SmallInt s = static_cast<SmallInt>(c.value);
      put(2, &s);
    } else {
      put(3, &c.value);
    }
    EXPECT_EQ(EngineErrorOf([&] { t->CheckRecordValidity(rec.data()); }), c.code) << c.field << " " << c.value;
    rec = saved;
  }
  // A null number is checked as the zero it holds.
  t->PutField(false, 2, rec.data(), nullptr);
  EXPECT_EQ(EngineErrorOf([&] { t->CheckRecordValidity(rec.data()); }), erBelowMinimum);
  put(2, &six);
  // One day before the minimum of 1/1/2000.
  Integer early = DateTimeToTimeStamp(EncodeDate(1999, 12, 31)).Date;
  put(4, &early);
  EXPECT_EQ(EngineErrorOf([&] { t->CheckRecordValidity(rec.data()); }), erBelowMinimum) << "a US date";
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
}

}  // namespace
}  // namespace tbltest
