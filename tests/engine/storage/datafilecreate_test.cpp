// Creating tables from checked definitions, and renaming, copying and
// emptying a table's files as one unit.
#include <sys/stat.h>

#include "platform/rtl/formatsettings.h"
#include "tests/engine/storage/table_fixture.h"

namespace tbltest {
namespace {

// The inputs of one table creation, which a test starts from a good set and then spoils or
// extends. The engine calls take the fields and keys by reference and complete them, so a test can
// read computed offsets and key lengths from the same object afterwards.
struct Definitions {
  std::vector<TFieldDefinition> fields;
  std::vector<TKeyDefinition> keys;
  // Lets the primary key be left out. While it is false, a first key without fields is refused
  // with erInvalidKeySize.
  bool optional = false;
  bool encrypted = false;
  std::string password;
  Word blockSize = 512;
};

// Leaves a size of 0 for types that have no declared size. The number is given by hand rather than
// taken from the position in the list, so tests can make it clash with another field's.
TFieldDefinition Def(Word number, const std::string& name, Byte type, Byte size = 0) {
  TFieldDefinition f;
  f.FieldNumber = number;
  f.Name = name;
  f.FieldType = type;
  f.DeclaredSize = size;
  return f;
}

// Field numbers are stored in the order given, which is the order of significance in the key.
// Slots not filled keep their default, and a 0 in the first slot means a key without fields. The
// list must fit the fixed array, since nothing here checks its length.
TKeyDefinition KeyOn(std::initializer_list<Word> fields, const std::string& name = {}, bool unique = true) {
  TKeyDefinition k;
  k.Name = name;
  k.Unique = unique ? 1 : 0;
  int i = 0;
  for (Word f : fields) k.FieldNumbers[static_cast<size_t>(i++)] = f;
  return k;
}

// Guests: a name (primary key), a party size and notes.
Definitions Guests() {
  Definitions d;
  d.fields = {Def(1, "Name", etString, 20), Def(2, "Seats", etInt16), Def(3, "Notes", etBlob)};
  // The first entry is the primary key and those after it are secondary keys. BySeats is not
  // unique, so its length also counts the 4 bytes of the record ID.
  d.keys = {KeyOn({1}), KeyOn({2}, "BySeats", false)};
  return d;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The directory belongs to the fixture object, and googletest builds a new one for each test, so
// tests can reuse the name Guests without meeting one another's files.
class CreateTest : public EngineTest {
 protected:
  std::string Base(const std::string& name = "Guests") { return dir.file(name); }
  // Returns the engine's error code, or 0 on success, so refusals can be compared directly. The
  // TDataFile is local and gone on return, so a later Open reads what was written to disk. The 1
  // and 2 come back as the user major and minor version in the header.
  int Create(Definitions& d, const std::string& name = "Guests") {
    TDataFile t;
    t.SetFileName(Base(name));
    t.SetExclusive(true);
    return EngineErrorOf([&] {
      t.CreateDataFile(0, 0, 1, 2, d.encrypted, d.password, "Our guests", d.blockSize, d.fields, d.keys, d.optional);
    });
  }
  // Runs the definition checks without creating a table and leaves the completed values in d,
  // where a test can read offsets, sizes and key lengths.
  int Verify(Definitions& d) {
    TDataFile t;
    t.SetFileName(Base());
    return EngineErrorOf([&] {
      t.VerifyStructureInformation(0, 0, d.encrypted, d.password, d.blockSize, d.fields, d.keys, d.optional);
    });
  }
  // Errors from OpenFile are not caught here, so a test that expects a refusal wraps the call in
  // EngineErrorOf. The table stays in use for as long as the caller holds the returned object.
  std::unique_ptr<TDataFile> Open(const std::string& name = "Guests", bool exclusive = true) {
    auto t = std::make_unique<TDataFile>();
    t->SetFileName(Base(name));
    t->SetExclusive(exclusive);
    t->OpenFile();
    return t;
  }
  // True if even one of the three files exists, so expecting false proves that a refused or undone
  // operation left no part of the table behind.
  bool AnyFile(const std::string& name = "Guests") {
    return FileExists(Base(name) + ".DAT") || FileExists(Base(name) + ".IDX") || FileExists(Base(name) + ".BLB");
  }
  testsupport::TempDir dir;
};

TEST_F(CreateTest, DefectiveDefinitionsAreRefusedBeforeAnyFileIsMade) {
  // One defect, applied to an otherwise valid definition, and the code it must give. With a single
  // change per case, the code can only come from that change.
  struct Case {
    const char* what;
    std::function<void(Definitions&)> change;
    int code;
  };
  // The counts sit one past a limit: three Guests fields plus numbers 4 to 1025 make 1025 fields,
  // and BySeats plus K2 to K31 makes 31 secondary keys. The repeated names differ in case and in
  // outer blanks, so they are caught only if names are compared trimmed and without regard to
  // case.
  const Case cases[] = {
      {"a blank password", [](Definitions& d) { d.encrypted = true; d.password = "   "; }, erInvalidPassword},
      {"a password of 16", [](Definitions& d) { d.encrypted = true; d.password = std::string(16, 'p'); }, erInvalidPassword},
      {"1025 fields", [](Definitions& d) { for (Word i = 4; i <= 1025; ++i) d.fields.push_back(Def(i, "F" + std::to_string(i), etInt16)); }, erFieldLimit},
      {"31 secondary keys", [](Definitions& d) { for (int i = 2; i <= 31; ++i) d.keys.push_back(KeyOn({2}, "K" + std::to_string(i), false)); }, erIndexLimit},
      {"a block size of 63", [](Definitions& d) { d.blockSize = 63; }, erBlobLimit},
      {"a name in other case", [](Definitions& d) { d.fields[1].Name = "  NAME "; }, erInvalidFieldName},
      {"a name of a digit", [](Definitions& d) { d.fields[1].Name = "2nd"; }, erInvalidFieldName},
      {"an empty name", [](Definitions& d) { d.fields[1].Name = "  "; }, erInvalidFieldName},
      {"a field number twice", [](Definitions& d) { d.fields[2].FieldNumber = 2; }, erInvalidFieldDefinition},
      {"type 0", [](Definitions& d) { d.fields[1].FieldType = 0; }, erInvalidFieldDefinition},
      {"type 16", [](Definitions& d) { d.fields[1].FieldType = 16; }, erInvalidFieldDefinition},
      {"a string of 251", [](Definitions& d) { d.fields[0].DeclaredSize = 251; }, erInvalidFieldDefinition},
      {"a bad default", [](Definitions& d) { d.fields[1].DefaultValue = "many"; }, erInvalidValidityCheck},
      {"a bad maximum", [](Definitions& d) { d.fields[1].MaxValue = "70000"; }, erInvalidValidityCheck},
      {"a key on no field", [](Definitions& d) { d.keys[1].FieldNumbers[0] = 9; }, erInvalidIndexField},
      {"a key without fields", [](Definitions& d) { d.keys[1].FieldNumbers[0] = 0; }, erInvalidKeySize},
      {"a primary key without fields", [](Definitions& d) { d.keys[0].FieldNumbers[0] = 0; }, erInvalidKeySize},
      {"an unnamed key", [](Definitions& d) { d.keys[1].Name = " "; }, erInvalidIndexName},
      {"a key name of a digit", [](Definitions& d) { d.keys[1].Name = "1st"; }, erInvalidIndexName},
      {"a key name twice", [](Definitions& d) { d.keys.push_back(KeyOn({1}, "byseats ")); }, erIndexExists},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, because both the change and the checks alter the definitions.
    Definitions d = Guests();
    c.change(d);
    EXPECT_EQ(Create(d), c.code) << c.what;
    EXPECT_FALSE(AnyFile()) << c.what;
  }
}

TEST_F(CreateTest, ChecksCompleteTheDefinitions) {
  Definitions d = Guests();
  // 35 letters between blanks: the blanks are trimmed first and the rest is cut to 30. Cutting
  // first would leave 28 letters.
  d.fields[0].Name = "  " + std::string(35, 'N') + " ";
  // A 16-bit integer has no declared size or decimals, so the checks reset both to 0 instead of
  // refusing the field.
  d.fields[1].DeclaredSize = 40;
  d.fields[1].DeclaredDecimals = 3;
  d.fields.push_back(Def(4, "ID", etInt32));
  d.fields.back().SubType = stAutoInc;
  d.fields.push_back(Def(5, "Total", etBCD));
  d.fields.back().DeclaredDecimals = 2;
  // Extends the primary key to Name and Seats, which gives 22 + 3 = 25 bytes, with no record ID
  // because the key is unique.
  d.keys[0].FieldNumbers[1] = 2;
  d.keys.push_back(KeyOn({5}, "  ByTotal  ", false));
  ASSERT_EQ(Verify(d), 0);
  EXPECT_EQ(d.fields[0].Name, std::string(30, 'N'));
  EXPECT_EQ(d.fields[1].DeclaredSize, 0);
  EXPECT_EQ(d.fields[1].DeclaredDecimals, 0);
  std::vector<int> offsets, sizes;
  for (auto& f : d.fields) {
    offsets.push_back(f.Offset);
    sizes.push_back(f.StorageSize);
  }
  // Fields start at 9, and each takes its storage size plus one null byte: Name 9 + 21 + 1 = 31,
  // Seats 31 + 2 + 1 = 34, Notes 34 + 4 + 1 = 39. The autoincrement field lies at 5, inside the
  // first 9 bytes, and takes no room of its own, so Total follows Notes directly at 39.
  EXPECT_EQ(offsets, (std::vector<int>{9, 31, 34, 5, 39}));
  EXPECT_EQ(sizes, (std::vector<int>{21, 2, 4, 4, 8}));
  EXPECT_EQ(d.fields[4].StorageDecimals, 2);
  EXPECT_EQ(d.keys[0].KeyLength, 22 + 3);
  EXPECT_EQ(d.keys[0].FieldCount, 2);
  EXPECT_EQ(d.keys[1].KeyLength, 3 + 4) << "a non-unique key carries the record ID";
  EXPECT_EQ(d.keys[2].Name, "ByTotal");
  // 8 bytes of BCD and a null byte, then the 4-byte record ID of a non-unique key.
  EXPECT_EQ(d.keys[2].KeyLength, 9 + 4);
}

TEST_F(CreateTest, KeysUpToTheKeyLimitAreAccepted) {
  // Four strings of 250 characters and one of 26, each with its terminator
  // and null byte: 4 * 252 + 28 = 1036.
  Definitions d;
  for (Word i = 1; i <= 4; ++i) d.fields.push_back(Def(i, "S" + std::to_string(i), etString, 250));
  d.fields.push_back(Def(5, "Tail", etString, 26));
  d.keys = {KeyOn({1, 2, 3, 4, 5}), KeyOn({1, 2, 3, 4, 5}, "Again", false)};
  EXPECT_EQ(Create(d), 0);
  EXPECT_EQ(d.keys[0].KeyLength, 1036);
  // The record ID does not count against the limit: 1036 bytes of fields pass here although the
  // whole key is 1040.
  EXPECT_EQ(d.keys[1].KeyLength, 1040);
  d.fields[4].DeclaredSize = 27;
  // Only the primary key remains, so the refusal comes from its 1037 bytes of fields: 4 * 252 +
  // 29.
  d.keys = {KeyOn({1, 2, 3, 4, 5})};
  EXPECT_EQ(Create(d, "Wider"), erInvalidKeySize);
}

TEST_F(CreateTest, TheLongestKeysWorkInEveryOperation) {
  // A non-unique key of 1036 bytes of fields ends in the record ID: 1040
  // bytes in every key, search and range buffer.
  Definitions d;
  for (Word i = 1; i <= 4; ++i) d.fields.push_back(Def(i, "S" + std::to_string(i), etString, 250));
  d.fields.push_back(Def(5, "Tail", etString, 26));
  // Tail is the primary key, so the tails t1 to t5 must differ, while the long key under test is
  // secondary.
  d.keys = {KeyOn({5}), KeyOn({1, 2, 3, 4, 5}, "Long", false)};
  ASSERT_EQ(Create(d), 0);
  ASSERT_EQ(d.keys[1].KeyLength, 1040);
  auto t = Open();
  const std::string wide(250, 'w');
  // Builds a full record whose first field is padded to 250 characters and whose fields 2 to 4 are
  // the same in every record. Two records with the same first letter therefore differ only in
  // Tail, at the very end of the key, and a comparison that stopped early would confuse them.
  auto record = [&](const std::string& first, const std::string& tail) {
    std::vector<Byte> rec(t->RecordBufferSize(), 0);
    t->InitRecord(rec.data());
    std::string s1 = first + std::string(250 - first.size(), 'x');
    t->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(s1.c_str()));
    for (Word f = 2; f <= 4; ++f) t->PutField(false, f, rec.data(), reinterpret_cast<const Byte*>(wide.c_str()));
    t->PutField(false, 5, rec.data(), reinterpret_cast<const Byte*>(tail.c_str()));
    return rec;
  };
  // Appended out of order: "b"/"t3" and "b"/"t1" share their first field.
  for (auto [first, tail] : {std::pair{"c", "t5"}, {"b", "t3"}, {"a", "t2"}, {"b", "t1"}, {"d", "t4"}})
    t->AppendRecord(record(first, tail).data());
  t->SetKeyName("Long");
  auto tailOf = [&](const Byte* rec) {
    char value[260] = {};
    bool isNull = true;
    t->GetField(false, 5, rec, reinterpret_cast<Byte*>(value), isNull);
    return std::string(value);
  };
  // Lists the tails in the order of the active key and within the active range. It moves the
  // current position, so a test has to search again before it changes or deletes a record.
  auto walk = [&] {
    std::string order;
    std::vector<Byte> rec(t->RecordBufferSize());
    t->SetToBegin();
    while (t->GetNextRecord(rec.data()) == 0) order += tailOf(rec.data()) + " ";
    return order;
  };
  // By first letter a, b, b, c, d, with the two b records ordered by their tails, t1 before t3.
  EXPECT_EQ(walk(), "t2 t1 t3 t5 t4 ");

  std::vector<Byte> found(t->RecordBufferSize());
  EXPECT_TRUE(t->Find(false, record("b", "t3").data(), 0, false, 0, found.data()));
  EXPECT_EQ(tailOf(found.data()), "t3");
  // One field compared on its first character. The empty tail plays no part, and the first b
  // record in key order is found.
  EXPECT_TRUE(t->Find(false, record("b", "").data(), 1, false, 1, found.data())) << "a prefix of the first field";
  EXPECT_EQ(tailOf(found.data()), "t1");
  EXPECT_FALSE(t->Find(false, record("z", "").data(), 0, true, 0, found.data()));
  EXPECT_EQ(tailOf(found.data()), "t4") << "past every key: the last record";

  // Taken while the position is on t4, the last record. Its size equals the full key length,
  // record ID included.
  std::vector<Byte> bookmark = t->GetBookmark();
  EXPECT_EQ(bookmark.size(), 1040u);
  // A start on the first field alone and no end: a/t2 falls out and the other four records remain.
  t->SetRange(false, record("b", "").data(), 1, nullptr, 0);
  EXPECT_EQ(t->GetRecordCount(), 4);
  EXPECT_EQ(walk(), "t1 t3 t5 t4 ");
  // Both ends use all five fields and both are included, so t1, which shares its first field with
  // the start, is left out.
  t->SetRange(false, record("b", "t3").data(), 5, record("c", "t5").data(), 5);
  EXPECT_EQ(walk(), "t3 t5 ");
  t->ResetRange();
  // The walks have moved the position, so finding t4 again shows that the bookmark alone leads
  // back to it.
  t->SetToBookmark(bookmark, false);
  t->GetCurrentRecord(found.data(), false);
  EXPECT_EQ(tailOf(found.data()), "t4");

  // No buffer is passed, because the search is needed only to make b/t1 the current record for the
  // change.
  t->Find(false, record("b", "t1").data(), 0, false, 0, nullptr);
  // Changes the first field from b to e and keeps the tail, so the primary key stays the same
  // while the record must move from second to last place in the long key.
  auto moved = record("e", "t1");
  t->ModifyRecord(moved.data(), false, true);
  EXPECT_EQ(walk(), "t2 t3 t5 t4 t1 ");
  t->Find(false, record("c", "t5").data(), 0, false, 0, nullptr);
  t->DeleteRecord(true);
  EXPECT_EQ(walk(), "t2 t3 t4 t1 ");
}

TEST_F(CreateTest, DuplicatesFarApartInALongListAreFound) {
  Definitions d;
  for (Word i = 1; i <= 300; ++i) d.fields.push_back(Def(i, "F" + std::to_string(i), etInt16));
  // Index 199 is field 200, which now repeats the name of field 100 in another case.
  d.fields[199].Name = "f100";
  d.keys = {KeyOn({1})};
  EXPECT_EQ(Create(d), erInvalidFieldName);
  // The name is put right first, so that the second refusal can come only from field 256 repeating
  // the number 17.
  d.fields[199].Name = "F200";
  d.fields[255].FieldNumber = 17;
  EXPECT_EQ(Create(d), erInvalidFieldDefinition);
}

TEST_F(CreateTest, ACreatedTableOpensWithItsDefinitionsAndEmptyCounters) {
  Definitions d = Guests();
  ASSERT_EQ(Create(d), 0);
  EXPECT_TRUE(FileExists(Base() + ".BLB"));
  auto t = Open();
  const TDataFileHeader& h = t->Header();
  EXPECT_EQ(h.ChangeCounter, 1u);
  EXPECT_EQ(h.Version, 3);
  EXPECT_EQ(h.NextRecordNumber, 1u);
  EXPECT_EQ(h.LastRecordID, 0u);
  // The 9 leading bytes, then Name, Seats and Notes with a null byte each: 39 in total.
  EXPECT_EQ(h.RecordSize, 9 + 22 + 3 + 5);
  EXPECT_EQ(h.BlobFieldCount, 1);
  EXPECT_EQ(h.UserMajorVersion, 1);
  EXPECT_EQ(h.UserMinorVersion, 2);
  EXPECT_EQ(h.Description, "Our guests");
  EXPECT_EQ(t->FieldCount(), 3);
  EXPECT_EQ(t->PhysicalField(2)->Offset, 31);
  // The count leaves out the primary key, which is still reached as key 0, with BySeats as key 1.
  EXPECT_EQ(t->GetKeyCount(), 1);
  TKeyDefinition k;
  t->GetKeyDefinition(1, k);
  EXPECT_EQ(k.Name, "BySeats");
  EXPECT_EQ(k.KeyLength, 7);
  t->GetKeyDefinition(0, k);
  EXPECT_EQ(k.KeyLength, 22);
  EXPECT_FALSE(t->IndexFile().GetNoPrimaryKey());
  // The same size is expected after a table has been emptied, so it leaves no room for records.
  EXPECT_EQ(testsupport::ReadFileBytes(Base() + ".DAT").size(), 127u + 3 * 768);

  // Without BLOB fields there is no BLOB file, and an optional primary key
  // may be left out.
  Definitions plain;
  plain.fields = {Def(1, "Text", etString, 10)};
  // A key with no fields holds the primary key's place in the list. It is accepted only because
  // optional is set.
  plain.keys = {TKeyDefinition{}};
  plain.optional = true;
  ASSERT_EQ(Create(plain, "Plain"), 0);
  EXPECT_FALSE(FileExists(Base("Plain") + ".BLB"));
  EXPECT_TRUE(Open("Plain")->IndexFile().GetNoPrimaryKey());
}

TEST_F(CreateTest, AnEncryptedTableOpensWithItsPasswordOnly) {
  Definitions d = Guests();
  d.encrypted = true;
  // The outer blanks are trimmed before the password is stored, so the table opens with the bare
  // word.
  d.password = " secret ";
  ASSERT_EQ(Create(d), 0);
  EXPECT_FALSE(GetCurrentFileSession()->CheckForPassword("secret")) << "the password is not left behind";
  EXPECT_EQ(EngineErrorOf([&] { Open(); }), erPasswordRequired);
  // The password is looked up in the session, so adding it there is enough for the same Open call
  // to succeed.
  GetCurrentFileSession()->AddPassword("secret");
  auto t = Open();
  EXPECT_EQ(t->Header().Password, "secret");
  EXPECT_EQ(t->PhysicalField(1)->Name, "Name");
}

TEST_F(CreateTest, AFailureInsideTheUnitRemovesTheFilesAndKeepsItsError) {
  Definitions d = Guests();
  d.keys[1].FieldNumbers[0] = 3;  // a key on the BLOB field, refused by the index
  // A copy of the settings to compare with afterwards, since a failed creation must leave the
  // global date format as it was.
  TFormatSettings before = FormatSettings();
  EXPECT_EQ(Create(d), erInvalidIndexFieldType);
  EXPECT_FALSE(AnyFile());
  EXPECT_TRUE(FormatSettings().ShortDateFormat == before.ShortDateFormat);

  // 33 BLOB fields: refused before any file.
  Definitions many;
  for (Word i = 1; i <= 33; ++i) many.fields.push_back(Def(i, "B" + std::to_string(i), etBlob));
  // An ordinary field for the primary key, so that the number of BLOB fields is the only thing
  // wrong.
  many.fields.push_back(Def(34, "Key", etInt32));
  many.keys = {KeyOn({34})};
  EXPECT_EQ(Create(many), erBlobLimit);
  EXPECT_FALSE(AnyFile());
}

TEST_F(CreateTest, ATableInUseElsewhereIsNeitherReplacedNorRemoved) {
  Definitions d = Guests();
  ASSERT_EQ(Create(d), 0);
  // Held to the end of the test. This shared open is what must make the calls below fail.
  auto shared = Open("Guests", false);
  // Contents are compared as well as existence, since a failed creation could leave a file in
  // place but already truncated.
  std::string bytes = testsupport::ReadFileBytes(Base() + ".DAT");
  std::string index = testsupport::ReadFileBytes(Base() + ".IDX");
  Definitions again = Guests();
  EXPECT_NE(Create(again), 0);
  // Neither removed, nor emptied: emptying needs the table open exclusively.
  TDataFile other;
  other.SetFileName(Base());
  EXPECT_NE(EngineErrorOf([&] { other.DeleteDataFile(); }), 0);
  other.SetExclusive(true);
  EXPECT_NE(EngineErrorOf([&] { other.OpenFile(); }), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(Base() + ".DAT"), bytes);
  EXPECT_EQ(testsupport::ReadFileBytes(Base() + ".IDX"), index);
  EXPECT_TRUE(FileExists(Base() + ".BLB"));
}

TEST_F(CreateTest, RenamingMovesAllFilesOrNone) {
  Definitions d = Guests();
  ASSERT_EQ(Create(d), 0);
  Definitions other = Guests();
  // One key and no BLOB field, so this table differs from Guests and an overwritten index would
  // show in the comparison.
  other.keys.resize(1);
  other.fields.pop_back();
  ASSERT_EQ(Create(other, "Other"), 0);
  std::string otherIndex = testsupport::ReadFileBytes(Base("Other") + ".IDX");

  // The data file moves, the index file finds its name taken: all back.
  testsupport::WriteFileBytes(Base("Taken") + ".IDX", "x");
  TDataFile t;
  t.SetFileName(Base());
  EXPECT_NE(EngineErrorOf([&] { t.RenameDataFile(Base("Taken")); }), 0);
  EXPECT_TRUE(FileExists(Base() + ".DAT"));
  EXPECT_TRUE(FileExists(Base() + ".IDX"));
  EXPECT_TRUE(FileExists(Base() + ".BLB"));
  EXPECT_FALSE(FileExists(Base("Taken") + ".DAT"));
  // Opening proves that the three files still work together after the move was undone. The table
  // is closed again because the renames below need its files.
  Open()->CloseFile();

  EXPECT_NE(EngineErrorOf([&] { t.RenameDataFile(Base("Other")); }), 0) << "onto an existing table";
  EXPECT_EQ(testsupport::ReadFileBytes(Base("Other") + ".IDX"), otherIndex);

  TDataFile u;
  u.SetFileName(Base());
  u.RenameDataFile(Base("Party"));
  EXPECT_FALSE(AnyFile());
  EXPECT_EQ(Open("Party")->FieldCount(), 3);
}

TEST_F(CreateTest, CopyingTakesTheOpenTablesFilesAndEmptyingKeepsTheDefinitions) {
  // Five records, which is why the copy's next record number is expected to be 6.
  TableDraft draft = GuestTable(5);
  draft.fields.push_back(Field(3, "Notes", etBlob));
  WriteTable(Base(), draft);

  TDataFile closed;
  closed.SetFileName(Base());
  // Not wrapped in EngineErrorOf: on a closed table the call must return without an error and
  // create nothing.
  closed.CopyDataFile(Base("Copy"));
  EXPECT_FALSE(AnyFile("Copy")) << "a closed table copies nothing";

  // Shared access is enough for copying, but emptying through the same object must fail.
  auto t = Open("Guests", false);
  t->CopyDataFile(Base("Copy"));
  // The copy must not leave a read lock behind, which would hold up other users of the table.
  EXPECT_FALSE(t->ReadLocked());
  for (const char* ext : {".DAT", ".IDX", ".BLB"})
    EXPECT_EQ(testsupport::ReadFileBytes(Base("Copy") + ext), testsupport::ReadFileBytes(Base() + ext)) << ext;
  EXPECT_EQ(EngineErrorOf([&] { t->EmptyDataFile(); }), erNeedExclusive);
  // The exclusive open that follows would be refused while this one is still open.
  t->CloseFile();

  auto e = Open("Guests", true);
  e->EmptyDataFile();
  // Closed and opened anew so that the counters checked below come from the files and not from
  // memory.
  e->CloseFile();
  auto again = Open("Guests", true);
  EXPECT_EQ(again->Header().NextRecordNumber, 1u);
  EXPECT_EQ(again->Header().LastRecordID, 0u);
  EXPECT_EQ(again->FieldCount(), 3);
  EXPECT_EQ(again->IndexFile().GetHeaderRecordCount(), 0u);
  EXPECT_EQ(testsupport::ReadFileBytes(Base() + ".DAT").size(), 127u + 3 * 768);
  EXPECT_EQ(Open("Copy")->Header().NextRecordNumber, 6u) << "the copy keeps its records";
}

}  // namespace
}  // namespace tbltest
