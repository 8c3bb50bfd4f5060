// Repairing damaged tables: each kind of damage gives its log lines and a
// table whose indexes, system key and free chain agree with its records;
// verifying only reports the same findings and changes no byte.
#include <gtest/gtest.h>

#include <random>

#include "tests/engine/storage/tablecheck_fixture.h"

namespace {

using namespace tbltest;

using Lines = std::vector<std::string>;

// Fixture that fills the guests table, finds byte positions inside its files and runs the repair
// on it. The using lines turn protected members of GuestTableTest public: the damage lambdas reach
// them through a Repair&, which a test body, being a class derived from Repair, may not do while
// they are protected.
class Repair : public GuestTableTest {
 public:
  using GuestTableTest::Base;
  using GuestTableTest::Files;
  using GuestTableTest::Snapshot;
  // 12 guests with notes (every third note long enough for several blocks),
  // guest 4 and guest 9 deleted.
  void Fill() {
    // The case loops call Fill again over a table they have just damaged, so they depend on this
    // create putting a fresh table in place of the old files.
    CreateGuests(Base(), true);
    auto t = OpenTable(Base(), true);
    // The table is empty, so guest i lands in record i with ID i, and the tests use the one number
    // for all three. IDs therefore end at 12 in the header.
    for (int i = 1; i <= 12; ++i) {
      auto rec = Guest(*t, "guest " + std::to_string(i), static_cast<SmallInt>(i), "g" + std::to_string(i) + "@x", i % 3);
      // Each guest's notes repeat a letter of their own, guest 6 for example 1500 times 'g', so
      // text from another guest's blocks shows up at once in a comparison.
      std::string notes(i % 3 == 0 ? 1500 : 40, static_cast<char>('a' + i));
      // The notes are written before the append, because PutBlob works on the record buffer and
      // the BLOB reference has to be in it when the record is stored.
      EXPECT_EQ(t->OpenBlob(false, 5, rec.data(), 2), 0);
      EXPECT_EQ(t->PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(notes.data()),
                           static_cast<Integer>(notes.size())),
                0);
      t->AppendRecord(rec.data());
      t->FreeBlobs();
    }
    // One guest with short notes and one with long notes go, which leaves 10 live records, two
    // free slots and freed BLOB blocks for the free chain.
    for (Integer n : {4, 9}) {
      GoTo(*t, n);
      t->DeleteRecord(true);
    }
    // The field offsets and the record size are taken from the sound table while it is open. The
    // tests patch the files by these values later, when the header may already be damaged. The
    // list is cleared first because Fill runs once per case.
    offsets_.clear();
    for (Word f = 1; f <= 5; ++f) offsets_.push_back(t->PhysicalField(f)->Offset);
    recordSize_ = t->PhysicalRecordSize();
  }
  // Start of slot n in the data file, counted from 1. The 5 is the field count of the guests
  // table, so this does not fit a table with other fields. Within the slot the deleted flag is at
  // byte 0, the record's own number at byte 1 and its ID at byte 5.
  size_t RecordAt(Cardinal n) const { return static_cast<size_t>(RecordFileOffset(n, 5, recordSize_)); }
  // Position of a field's null indicator; the field's value starts one byte later, which is why
  // the BLOB references are patched at FieldAt + 1. Fields count from 1, and Fill must have run
  // before.
  size_t FieldAt(Cardinal n, Word field) const { return RecordAt(n) + offsets_[field - 1u]; }
  std::string Dat() { return Base() + ".DAT"; }

  // Repairs or verifies the closed table and returns the log lines in order. A table still open in
  // the test would make the repair end with an engine error.
  Lines Run(bool verifyOnly) { return RepairLines(Base(), verifyOnly); }
  // Reads the notes of record n through the engine, so that the reference, the size and the block
  // chain all have to hold. Notes that cannot be opened come back as a marker text, which makes
  // the caller's comparison fail instead of ending the test.
  std::string Notes(Integer n) {
    auto t = OpenTable(Base(), true);
    GoTo(*t, n);
    std::vector<Byte> rec(t->CurrentRecord()->GetRecordBufferPtr(),
                          t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
    Integer size = 0;
    if (t->OpenBlob(false, 5, rec.data(), 1) != 0) return "<unreadable>";
    t->GetBlobSize(false, 5, rec.data(), size);
    std::string text(static_cast<size_t>(size), '\0');
    Integer got = 0;
    // Empty notes skip the read and give an empty string.
    if (size > 0) t->GetBlob(false, 5, rec.data(), 0, reinterpret_cast<Byte*>(text.data()), size, got);
    t->FreeBlobs();
    return text;
  }

  // Offset of each field inside a record, field 1 at index 0; filled by Fill.
  std::vector<Word> offsets_;
  Word recordSize_ = 0;
};

// Each case goes through the same order: fill, damage, verify, repair, verify, repair again. The
// first verification must come before the repair, since it has to find the damage still in place
// and leave it there.
TEST_F(Repair, EachDamageIsLoggedAndMendedAndVerifyingOnlyChangesNoByte) {
  struct Case {
    const char* what;
    std::function<void(Repair&)> damage;
    // In the order they are logged; empty where the repair mends without a line.
    Lines lines;  // repairing; verifying says "error not fixed"
    Cardinal live;
    bool refusedAtOpen = false;  // an ordinary open refuses the damaged table
  };
  // Slot 2 of the index header: the key ByGroup over field 4 (Group).
  const size_t byGroupFields = 14 + 120 * 2 + 54;
  // The patches use fixed places in the data file header: the next record number at byte 13, the
  // last record ID at 17, the record size at 21 and the BLOB field count at 25. In the index
  // header byGroupFields comes to 14 + 240 + 54 = 308, where the first field number of ByGroup
  // stands, with the second one two bytes on.
  const std::vector<Case> cases = {
      {"a healthy table", [](Repair&) {}, {}, 10},
      {"stray bytes after the last record",
       [](Repair& r) {
         // Ten bytes are less than one record, so the file no longer ends on a record boundary.
         std::string bytes = testsupport::ReadFileBytes(r.Dat());
         testsupport::WriteFileBytes(r.Dat(), bytes + std::string(10, 'x'));
       },
       {"Physical records not aligned on even record size boundaries, error fixed"},
       10},
      {"a record count the file does not have",
       [](Repair& r) { PatchBytes(r.Dat(), 13, U32(40)); },
       {"Physical record count not correct, error fixed"},
       10},
      {"a record without ID before one above the header's last ID",
       [](Repair& r) {
         // The header's last ID is 12. Record 3 is met before the ID 100 of record 5, which lies
         // above the header's. Record 5 keeps its 100 and gets no line of its own; the header is
         // what gets corrected.
         PatchBytes(r.Dat(), r.RecordAt(3) + 5, U32(0));
         PatchBytes(r.Dat(), r.RecordAt(5) + 5, U32(100));
       },
       {"Logical record ID for physical record # 3 is invalid, error fixed",
        "Invalid next available record ID (auto-increment), error fixed"},
       10},
      {"two live records with one unique e-mail",
       [](Repair& r) {
         // The bytes are copied from the null indicator on, so record 6 holds the same e-mail
         // field as record 2. ByEmail is unique, and the record met second loses its place: 10
         // live records become 9.
         std::string bytes = testsupport::ReadFileBytes(r.Dat());
         std::vector<Byte> email(bytes.begin() + static_cast<long>(r.FieldAt(2, 3)),
                                 bytes.begin() + static_cast<long>(r.FieldAt(2, 3)) + 32);
         PatchBytes(r.Dat(), r.FieldAt(6, 3), email);
       },
       {"Error rebuilding index keys for physical record # 6, error fixed but physical record deleted"},
       9},
      {"a deleted record carrying a live record's ID",
       [](Repair& r) { PatchBytes(r.Dat(), r.RecordAt(4) + 5, U32(5)); },
       {"Logical record ID for physical record # 4 is invalid, error fixed"},
       10},
      {"a field offset out of place",
       [](Repair& r) { PatchBytes(r.Dat(), DataHeaderSize + FieldDefinitionSize * 1 + 90, U16(40)); },
       {"Invalid field offset for field Seats in data file header, error fixed"},
       10},
      {"a field number out of place",
       [](Repair& r) { PatchBytes(r.Dat(), DataHeaderSize + FieldDefinitionSize * 3, U16(9)); },
       {"Invalid field number for field Group in data file header, error fixed"},
       10},
      {"a BLOB reference past the end of the BLOB file",
       [](Repair& r) { PatchBytes(r.Dat(), r.FieldAt(7, 5) + 1, U32(5000000)); },
       {"Invalid BLOB offset into BLOB file for physical record # 7, error fixed"},
       10},
      {"a BLOB reference into another record's notes",
       [](Repair& r) {
         // Only the four bytes of the reference are copied, from byte 1 up to byte 5 of the field.
         // Records 6 and 7 then claim the same chain; record 6 is met first and keeps it, and only
         // record 7 is logged.
         std::string bytes = testsupport::ReadFileBytes(r.Dat());
         PatchBytes(r.Dat(), r.FieldAt(7, 5) + 1, {bytes.begin() + static_cast<long>(r.FieldAt(6, 5)) + 1,
                                                   bytes.begin() + static_cast<long>(r.FieldAt(6, 5)) + 5});
       },
       {"Invalid BLOB offset into BLOB file for physical record # 7, error fixed"},
       10},
      {"a BLOB chain that runs back into itself",
       [](Repair& r) {
         // A reference is a byte offset into the BLOB file, and the pointer to the next block
         // stands 4 bytes into a block. Guest 3's notes need several blocks, so pointing the first
         // block at itself gives a loop and also cuts off the rest of the text, hence the second
         // line about the size.
         std::string bytes = testsupport::ReadFileBytes(r.Dat());
         Cardinal first = le::GetU32(reinterpret_cast<const Byte*>(bytes.data()) + r.FieldAt(3, 5) + 1);
         PatchBytes(r.Base() + ".BLB", first + 4, U32(first));
       },
       {"Recursive intra-block pointer in BLOB file for physical record # 3, error fixed",
        "BLOB size mismatch in BLOB file for physical record # 3, error fixed"},
       10},
      {"a BLOB field count of 0",
       [](Repair& r) { PatchBytes(r.Dat(), 25, U16(0)); },
       {"Invalid BLOB field count in data file header, error fixed"},
       10,
       true},
      {"a BLOB field count of 2",
       [](Repair& r) { PatchBytes(r.Dat(), 25, U16(2)); },
       {"Invalid BLOB field count in data file header, error fixed"},
       10,
       true},
      {"a field offset inside the record's header",
       [](Repair& r) { PatchBytes(r.Dat(), DataHeaderSize + 90, U16(3)); },
       {"Invalid field offset for field Name in data file header, error fixed"},
       10,
       true},
      {"a storage size its type does not have",
       [](Repair& r) { PatchBytes(r.Dat(), DataHeaderSize + FieldDefinitionSize * 1 + 88, {7}); },
       {},
       10,
       true},
      {"a physical record size below the record's header",
       [](Repair& r) { PatchBytes(r.Dat(), 21, U16(4)); },
       {"Invalid physical record length in data file header, error fixed"},
       10,
       true},
      {"a next record number above the limit",
       [](Repair& r) { PatchBytes(r.Dat(), 13, U32(200000000)); },
       {"Physical record count not correct, error fixed"},
       10,
       true},
      {"a live record carrying another record's number",
       [](Repair& r) { PatchBytes(r.Dat(), r.RecordAt(5) + 1, U32(2)); },
       {"Invalid physical record number for physical record # 5, error fixed"},
       10},
      {"a deleted slot on the free chain whose flag was lost",
       [](Repair& r) { PatchBytes(r.Dat(), r.RecordAt(4), {0}); },
       {"Invalid deleted flag for physical record # 4, error fixed"},
       10},
      {"a live record's deleted flag of 7",
       [](Repair& r) { PatchBytes(r.Dat(), r.RecordAt(5), {7}); },
       {"Invalid deleted flag for physical record # 5, error fixed"},
       10},
      {"a deleted record's flag of 7",
       [](Repair& r) { PatchBytes(r.Dat(), r.RecordAt(9), {7}); },
       {"Invalid deleted flag for physical record # 9, error fixed"},
       10},
      {"a null indicator of 5",
       [](Repair& r) { PatchBytes(r.Dat(), r.FieldAt(3, 2), {5}); },
       {"Invalid null indicator for field Seats in physical record # 3, error fixed"},
       10},
      {"a key whose only field became the BLOB field",
       [&](Repair& r) { PatchBytes(r.Base() + ".IDX", byGroupFields, U16(5)); },
       {"Invalid field number 5 in secondary index ByGroup, field removed",
        "Invalid key size of 0 for secondary index ByGroup, error fixed - index removed"},
       10,
       true},
      {"a BLOB field behind a key's field",
       [&](Repair& r) { PatchBytes(r.Base() + ".IDX", byGroupFields + 2, U16(5)); },
       {"Invalid field number 5 in secondary index ByGroup, field removed"},
       10,
       true},
      {"index pages overwritten",
       [](Repair& r) {
         // Everything behind the index header is overwritten with a running pattern, while the key
         // definitions in the header stay whole. The trees are built anew from the records, and
         // this gives no log line.
         std::string idx = testsupport::ReadFileBytes(r.Base() + ".IDX");
         for (size_t i = IndexHeaderSize; i < idx.size(); ++i) idx[i] = static_cast<char>(i * 7);
         testsupport::WriteFileBytes(r.Base() + ".IDX", idx);
       },
       {},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill();
    // Taken before the damage; only the healthy case still equals it afterwards and so takes part
    // in the byte comparison below.
    const Files sound = Snapshot();
    c.damage(*this);
    Files damaged = Snapshot();
    // The repair has to work on tables that OpenFile turns down, so the refusal is checked first,
    // while the damage is still there.
    if (c.refusedAtOpen) EXPECT_EQ(EngineErrorOf([&] { OpenTable(Base(), true); }), erHeaderAccess);
    Lines expectedVerify;
    for (const std::string& line : c.lines) {
      // Verifying builds no key and mends no key definition, so it finds
      // neither a key violation nor a damaged key.
      if (line.find("physical record deleted") != std::string::npos || line.find(" index") != std::string::npos)
        continue;
      // The 11 is the length of "error fixed". A line without these words would make replace
      // throw, as find gives npos. The key line ending in "field removed" has none, but it
      // contains " index" and was skipped above.
      std::string v = line;
      v.replace(v.find("error fixed"), 11, "error not fixed");
      expectedVerify.push_back(v);
    }
    EXPECT_EQ(Run(true), expectedVerify);
    // Compared with the damaged files, not the sound ones: verifying must leave the damage as it
    // found it.
    EXPECT_TRUE(Snapshot() == damaged) << "verify only wrote to the files";
    EXPECT_EQ(Run(false), c.lines);
    // A table that was sound (its deleted records' notes on the free chain)
    // is repaired into the same bytes.
    if (damaged == sound) EXPECT_TRUE(Snapshot() == sound) << "repairing a sound table changed its files";
    EXPECT_EQ(ExpectTableSound(Base()).live, c.live);
    EXPECT_EQ(Run(true), Lines{}) << "a repaired table verifies clean";
    // The repaired table is sound: repairing it again finds nothing and
    // changes no byte of any of its files.
    Files once = Snapshot();
    // The first repair could leave something behind that only a second one notices, such as an ID
    // or a chain it wrote itself.
    EXPECT_EQ(Run(false), Lines{}) << "a second repair";
    // The three files are compared one by one so that a failure names the file.
    EXPECT_TRUE(Snapshot().data == once.data) << "a second repair changed the data file";
    EXPECT_TRUE(Snapshot().index == once.index) << "a second repair changed the index file";
    EXPECT_TRUE(Snapshot().blob == once.blob) << "a second repair changed the BLOB file";
  }
}

TEST_F(Repair, RecordIDsGivenByRepairAreAboveEveryIDInTheFile) {
  Fill();
  // Record 3 lost its ID, record 5 carries the header's last ID + 1.
  PatchBytes(Dat(), RecordAt(3) + 5, U32(0));
  // A repair that went by the header's last ID of 12 alone would give record 3 the 13 that record
  // 5 already has. Looking through the whole file first makes 14 the next one.
  PatchBytes(Dat(), RecordAt(5) + 5, U32(13));
  Run(false);
  ExpectTableSound(Base());
  std::string bytes = testsupport::ReadFileBytes(Dat());
  EXPECT_EQ(le::GetU32(reinterpret_cast<const Byte*>(bytes.data()) + RecordAt(3) + 5), 14u);
  EXPECT_EQ(le::GetU32(reinterpret_cast<const Byte*>(bytes.data()) + 17), 14u) << "header's last record ID";
}

// Two records with one ID, which a unique key on the auto-increment field
// holds: the second one met goes, with an ID of its own in its deleted slot
// and its notes' blocks on the free chain, and the table is sound for good.
TEST_F(Repair, ARecordDeletedForAnotherRecordsIDTakesAnIDOfItsOwn) {
  const std::string base = Base("Numbered");
  {
    // A table of its own, since the guests table has no auto-increment field. FieldAt and RecordAt
    // are made for five fields and cannot be used on it.
    std::vector<TFieldDefinition> fields(3);
    fields[0].FieldNumber = 1;
    fields[0].Name = "No";
    fields[0].FieldType = etInt32;
    fields[0].SubType = stAutoInc;
    fields[1].FieldNumber = 2;
    fields[1].Name = "Name";
    fields[1].FieldType = etString;
    fields[1].DeclaredSize = 20;
    fields[2].FieldNumber = 3;
    fields[2].Name = "Notes";
    fields[2].FieldType = etBlob;
    std::vector<TKeyDefinition> keys(2);
    keys[0].FieldNumbers[0] = 2;
    keys[0].Unique = 1;
    // This key turns a repeated record ID into a key violation. With only the primary key on Name,
    // the two records would not collide in an index.
    keys[1].Name = "ByNo";
    keys[1].FieldNumbers[0] = 1;
    keys[1].Unique = 1;
    TDataFile t;
    t.SetFileName(base);
    t.SetExclusive(true);
    t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
  }
  {
    auto t = OpenTable(base, true);
    for (int i = 1; i <= 4; ++i) {
      // Field 1 is left unset, as the number comes from the ID the record gets on being appended:
      // 1 to 4 here.
      std::vector<Byte> rec(t->RecordBufferSize(), 0);
      t->InitRecord(rec.data());
      const std::string name = "name " + std::to_string(i);
      t->PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>(name.c_str()));
      const std::string notes(1200, static_cast<char>('a' + i));
      ASSERT_EQ(t->OpenBlob(false, 3, rec.data(), 2), 0);
      ASSERT_EQ(t->PutBlob(false, 3, rec.data(), 0, reinterpret_cast<const Byte*>(notes.data()), 1200), 0);
      t->AppendRecord(rec.data());
      t->FreeBlobs();
    }
  }
  std::string bytes = testsupport::ReadFileBytes(base + ".DAT");
  // Decoded from the sound file for the field count and record size that place the slots. The
  // repair leaves both as they are, so h serves again after it.
  TDataFileHeader h;
  h.Decode(reinterpret_cast<const Byte*>(bytes.data()));
  // Record 3 takes the ID of record 1. Both the names and the notes still differ, so ByNo is the
  // only key that can refuse it.
  PatchBytes(base + ".DAT", static_cast<size_t>(RecordFileOffset(3, h.FieldCount, h.RecordSize)) + 5, U32(1));
  EXPECT_EQ(RepairLines(base, false),
            Lines{"Error rebuilding index keys for physical record # 3, error fixed but physical record deleted"});
  EXPECT_EQ(ExpectTableSound(base).live, 3u);
  bytes = testsupport::ReadFileBytes(base + ".DAT");
  // The deleted slot is read straight from the file. Its old ID 3 is not given again: the header's
  // last ID was 4, so the slot gets 5 and the header moves to 5 with it.
  const Cardinal id3 =
      le::GetU32(reinterpret_cast<const Byte*>(bytes.data()) + RecordFileOffset(3, h.FieldCount, h.RecordSize) + 5);
  EXPECT_EQ(id3, 5u) << "the next ID after the four in the file";
  EXPECT_EQ(le::GetU32(reinterpret_cast<const Byte*>(bytes.data()) + 17), 5u) << "header's last record ID";
  Files once = Snapshot("Numbered");
  EXPECT_EQ(RepairLines(base, false), Lines{}) << "a second repair";
  EXPECT_TRUE(Snapshot("Numbered") == once) << "a second repair changed the files";
  // The freed blocks are taken again rather than the file growing.
  const size_t blobSize = once.blob.size();
  {
    auto t = OpenTable(base, true);
    std::vector<Byte> rec(t->RecordBufferSize(), 0);
    t->InitRecord(rec.data());
    t->PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>("late"));
    // As long as the notes of the deleted record, so the blocks freed by the repair are just
    // enough for it.
    const std::string notes(1200, 'z');
    ASSERT_EQ(t->OpenBlob(false, 3, rec.data(), 2), 0);
    ASSERT_EQ(t->PutBlob(false, 3, rec.data(), 0, reinterpret_cast<const Byte*>(notes.data()), 1200), 0);
    t->AppendRecord(rec.data());
    t->FreeBlobs();
  }
  EXPECT_EQ(Snapshot("Numbered").blob.size(), blobSize);
  ExpectTableSound(base);
}

// A deleted record still has its BLOB field, and a repair that freed whatever this field points at
// would put blocks of a live record on the free chain.
TEST_F(Repair, ADeletedRecordsStaleBlobReferenceLeavesALiveRecordsNotesAlone) {
  Fill();
  // Deleted record 4 points at the first block of live record 6's notes.
  std::string bytes = testsupport::ReadFileBytes(Dat());
  Cardinal live = le::GetU32(reinterpret_cast<const Byte*>(bytes.data()) + FieldAt(6, 5) + 1);
  // A reference of 0 would mean that guest 6 has no notes, and the patch below would then test
  // nothing.
  ASSERT_NE(live, 0u);
  // The null indicator is written along with the reference, so the case does not depend on what
  // the deletion left in the field.
  PatchBytes(Dat(), FieldAt(4, 5), {1});
  PatchBytes(Dat(), FieldAt(4, 5) + 1, U32(live));
  EXPECT_EQ(Run(false), Lines{"Invalid BLOB offset into BLOB file for physical record # 4, error fixed"});
  // Guest 6 must still have its 1500 times 'g' directly after the repair, and again after the new
  // notes are written.
  EXPECT_EQ(Notes(6), std::string(1500, 'a' + 6));
  // The blocks stay in use: new notes do not land on them.
  {
    auto t = OpenTable(Base(), true);
    auto rec = Guest(*t, "late", 1, "late@x", 1);
    ASSERT_EQ(t->OpenBlob(false, 5, rec.data(), 2), 0);
    // More text than the 40 + 1500 characters of the two deleted guests, so the write draws
    // heavily on the free chain and would run into a live block wrongly left on it.
    std::string notes(3000, 'z');
    ASSERT_EQ(t->PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(notes.data()), 3000), 0);
    t->AppendRecord(rec.data());
    t->FreeBlobs();
  }
  EXPECT_EQ(Notes(6), std::string(1500, 'a' + 6));
  ExpectTableSound(Base());
}

// The free chain is kept only when it is sound: one that runs into a live
// record's notes, loops or leaves the file is left out, and notes written
// after the repair never land on another record's blocks.
TEST_F(Repair, AFreeChainThatIsNotSoundIsLeftOut) {
  struct Case {
    const char* what;
    std::function<void(Repair&, Cardinal freeHead, Cardinal liveFirst)> damage;
  };
  // Byte 9 of the BLOB file holds the head of the free chain, and a free block carries its next
  // pointer 4 bytes in, as a block in use does.
  const std::vector<Case> cases = {
      {"a head at a live record's first block",
       [](Repair& r, Cardinal, Cardinal liveFirst) { PatchBytes(r.Base() + ".BLB", 9, U32(liveFirst)); }},
      {"a free block leading into a live record's notes",
       [](Repair& r, Cardinal head, Cardinal liveFirst) { PatchBytes(r.Base() + ".BLB", head + 4, U32(liveFirst)); }},
      {"a free block leading back to itself",
       [](Repair& r, Cardinal head, Cardinal) { PatchBytes(r.Base() + ".BLB", head + 4, U32(head)); }},
      {"a head past the end of the file", [](Repair& r, Cardinal, Cardinal) {
         // The offset is worked out from the file's size at that moment, so it lies past the end
         // however large Fill made the file.
         PatchBytes(r.Base() + ".BLB", 9, U32(static_cast<Cardinal>(r.Snapshot().blob.size()) + 512));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill();
    std::string blob = testsupport::ReadFileBytes(Base() + ".BLB");
    std::string dat = testsupport::ReadFileBytes(Dat());
    // Both offsets are read before the damage, since two of the cases overwrite the head itself.
    const Cardinal head = le::GetU32(reinterpret_cast<const Byte*>(blob.data()) + 9);
    const Cardinal liveFirst = le::GetU32(reinterpret_cast<const Byte*>(dat.data()) + FieldAt(6, 5) + 1);
    // With a head of 0 the patches at head + 4 would land in the file's header instead of a free
    // block.
    ASSERT_NE(head, 0u) << "the deleted guests' notes are on the free chain";
    c.damage(*this, head, liveFirst);
    // Dropping the chain gives no log line, so the proof is in the notes compared below.
    EXPECT_EQ(Run(false), Lines{});
    Files once = Snapshot();
    EXPECT_EQ(Run(false), Lines{}) << "a second repair";
    EXPECT_TRUE(Snapshot() == once) << "a second repair changed the files";
    {
      auto t = OpenTable(Base(), true);
      // Three notes of 1500 characters need more room than the deleted guests left. A chain still
      // leading to guest 6 would have its blocks filled with 'z'.
      for (int i = 0; i < 3; ++i) {
        auto rec = Guest(*t, "late " + std::to_string(i), 1, "late" + std::to_string(i) + "@x", 1);
        ASSERT_EQ(t->OpenBlob(false, 5, rec.data(), 2), 0);
        std::string notes(1500, 'z');
        ASSERT_EQ(t->PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(notes.data()), 1500), 0);
        t->AppendRecord(rec.data());
        t->FreeBlobs();
      }
    }
    // Numbers 4 and 9 are missing because Fill deleted those guests.
    for (Integer n : {1, 2, 3, 5, 6, 7, 8, 10, 11, 12})
      EXPECT_EQ(Notes(n), std::string(n % 3 == 0 ? 1500 : 40, static_cast<char>('a' + n))) << "guest " << n;
    ExpectTableSound(Base());
  }
}

// Each object breaks one condition and must be refused for that one; the snapshot at the end shows
// that neither the refusals nor the permitted verification wrote to the files.
TEST_F(Repair, PreconditionsAreCheckedBeforeAnythingIsTouched) {
  Fill();
  Files before = Snapshot();
  TDataFile open;
  open.SetFileName(Base());
  open.SetExclusive(true);
  open.OpenFile();
  // The object is exclusive, but its table is already open, and that alone is enough for the
  // refusal.
  EXPECT_EQ(EngineErrorOf([&] { open.RepairDataFile(false); }), erFileInUse);
  // Closed here so that the exclusive hold on the files cannot be the reason for the errors
  // expected next.
  open.CloseFile();
  TDataFile shared;
  // Exclusive use is not asked for, which the repair requires.
  shared.SetFileName(Base());
  EXPECT_EQ(EngineErrorOf([&] { shared.RepairDataFile(false); }), erNeedExclusive);
  TDataFile readOnly;
  readOnly.SetFileName(Base());
  readOnly.SetExclusive(true);
  readOnly.SetReadOnly(true);
  EXPECT_EQ(EngineErrorOf([&] { readOnly.RepairDataFile(false); }), erAccessDenied);
  EXPECT_EQ(EngineErrorOf([&] { readOnly.RepairDataFile(true); }), 0) << "verifying only reads";
  EXPECT_TRUE(Snapshot() == before);
  TDataFile memory;
  memory.SetInMemory(true);
  // No such table is on disk: the call has to return before it looks for files.
  memory.SetFileName("NOWHERE");
  memory.SetExclusive(true);
  EXPECT_EQ(EngineErrorOf([&] { memory.RepairDataFile(false); }), 0) << "an in-memory table is left alone";
}

// Copies with bytes overwritten at random in the records, the index pages and
// the BLOB blocks: the repair runs through or ends with an engine error, and
// a repaired table agrees with itself.
TEST_F(Repair, RandomlyDamagedCopiesAreRepairedIntoSoundTables) {
  // The fixed seed makes the damage the same in each run, so a failing round can be repeated by
  // its number.
  std::mt19937 random(1807);
  Fill();
  Files good = Snapshot();
  int repaired = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round starts from the sound files; damage does not add up from one round to the next.
    Files damaged = good;
    for (std::string* file : {&damaged.data, &damaged.index, &damaged.blob}) {
      // The data header with its five field definitions, the index header and the BLOB header are
      // spared, so the damage falls on records, pages and blocks only.
      const size_t from = file == &damaged.data ? DataHeaderSize + 5u * FieldDefinitionSize
                          : file == &damaged.index ? static_cast<size_t>(IndexHeaderSize)
                                                   : static_cast<size_t>(BlobHeaderSize);
      // Nothing behind the header means nothing to hit, and the remainder below would divide by
      // zero.
      if (file->size() <= from) continue;
      // From 0 to 11 bytes per file, so a round may leave a file whole.
      int hits = static_cast<int>(random() % 12);
      for (int i = 0; i < hits; ++i) (*file)[from + random() % (file->size() - from)] = static_cast<char>(random());
    }
    testsupport::WriteFileBytes(Base() + ".DAT", damaged.data);
    testsupport::WriteFileBytes(Base() + ".IDX", damaged.index);
    testsupport::WriteFileBytes(Base() + ".BLB", damaged.blob);
    int code = EngineErrorOf([&] { Run(false); });
    // A round ending in an engine error is passed over here but leaves the count short, and the
    // check for 40 after the loop then fails.
    if (code != 0) continue;
    ++repaired;
    ExpectTableSound(Base());
    EXPECT_EQ(Run(true), Lines{});
  }
  // Damage behind the headers is what repair is for.
  EXPECT_EQ(repaired, 40);
}

}  // namespace

namespace {

// A secondary index whose name breaks the rules a restructure checks (a
// letter first, no two alike) gets a name that keeps them from one repair
// on: the next repair finds nothing to mend, and the table restructures.
TEST_F(Repair, OneRepairGivesAnIndexAValidNameForGood) {
  struct Case {
    const char* what;
    std::string name;  // written over index 1 (ByEmail); index 2 is ByGroup
    Lines lines;
  };
  // Putting "Index_" in front of thirty characters would exceed the room for a name, so only the
  // first 24 stay: 6 + 24 = 30.
  const std::string long30 = "1" + std::string(29, 'x');
  // Blanks around a name are dropped before it is judged, so " 2 By Mail " becomes "Index_2 By
  // Mail" and a name of blanks ends up like an empty one. Duplicates are found without regard to
  // case and get an underscore at the end; at full length the last character makes way for it, 29
  // + 1 = 30.
  const std::vector<Case> cases = {
      {"a digit first", "9lives",
       {"Invalid index name for secondary index Index_9lives, error fixed - added underscore"}},
      {"an underscore first", "_mail",
       {"Invalid index name for secondary index Index__mail, error fixed - added underscore"}},
      {"blanks around a digit", " 2 By Mail ",
       {"Invalid index name for secondary index Index_2 By Mail, error fixed - added underscore"}},
      {"blanks only", "   ", {"Invalid index name for secondary index Index_, error fixed - added underscore"}},
      {"empty", "", {"Invalid index name for secondary index Index_, error fixed - added underscore"}},
      {"thirty characters, a digit first", long30,
       {"Invalid index name for secondary index Index_" + long30.substr(0, 24) + ", error fixed - added underscore"}},
      {"the other index's name in other letters", "BYGROUP",
       {"Duplicate index name for secondary index BYGROUP_, error fixed - added underscore"}},
      {"the other index's name, thirty characters long", std::string(30, 'g'),
       {"Duplicate index name for secondary index " + std::string(29, 'g') + "_, error fixed - added underscore"}},
      {"a name whose mended form the other index has", "8ball",
       {"Invalid index name for secondary index Index_8ball, error fixed - added underscore",
        "Duplicate index name for secondary index Index_8ball_, error fixed - added underscore"}},
      {"a valid name with blanks inside", "By Mail", {}},
  };
  // Each slot takes 120 bytes behind the first 14, with the primary key in slot 0, so the names
  // start at 134 and 254.
  const size_t slot1 = 14 + 120 * 1, slot2 = 14 + 120 * 2;
  // A name as the index header stores it: a length byte, then up to 30 characters, the rest zero.
  // For "9lives" that is 6, the six characters and 24 zeros. A longer name would write past the
  // vector's end.
  auto nameBytes = [](const std::string& name) {
    std::vector<Byte> bytes(31, 0);
    bytes[0] = static_cast<Byte>(name.size());
    std::copy(name.begin(), name.end(), bytes.begin() + 1);
    return bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill();
    PatchBytes(Base() + ".IDX", slot1, nameBytes(c.name));
    // Two cases need a second name changed as well, and they are recognised by their text;
    // changing the name in the table above means changing it here too. The capitals differ from
    // the first name in case only.
    if (c.name == std::string(30, 'g')) PatchBytes(Base() + ".IDX", slot2, nameBytes(std::string(30, 'G')));
    // Mending "8ball" gives "Index_8ball", which equals this name apart from case, so the mended
    // name must itself be checked for duplicates.
    if (c.name == "8ball") PatchBytes(Base() + ".IDX", slot2, nameBytes("index_8BALL"));
    EXPECT_EQ(Run(false), c.lines);
    Files once = Snapshot();
    EXPECT_EQ(Run(false), Lines{}) << "a second repair";
    EXPECT_TRUE(Snapshot() == once) << "a second repair changed the files";
    ExpectTableSound(Base());
    // A restructure checks every name: renaming a field is accepted.
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.OpenFile();
    std::vector<TFieldDefinition> fields = t.PhysicalFields();
    std::vector<TKeyDefinition> keys;
    // Key 0 is the primary key and the secondary ones run from 1 to GetKeyCount, hence the <=. The
    // definitions are copied out as the repair left them, mended names included.
    for (Byte k = 0; k <= t.GetKeyCount(); ++k) {
      TKeyDefinition key;
      t.GetKeyDefinition(k, key);
      keys.push_back(key);
    }
    // The definitions are already in the two vectors, so the table can be closed before the
    // restructure, which is called on the closed object.
    t.CloseFile();
    // Index 1 is field 2, Seats. No key uses it, so the key definitions go in unchanged.
    fields[1].Name = "Places";
    EXPECT_EQ(EngineErrorOf([&] { t.RestructureDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false, true); }),
              0);
  }
}

}  // namespace
