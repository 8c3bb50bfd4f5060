// Key definitions: adding and deleting keys, the rules they must pass, slot
// rotation with its free pages, and repairing a damaged header.
#include <set>

#include "tests/engine/storage/idx_fixture.h"

namespace idxtest {
namespace {

using Bytes = std::vector<Byte>;

// The header in its stored form. Comparing two of these shows whether a refused call changed a
// stored field.
Bytes HeaderBytes(const TIndexFile& file) {
  Bytes b(IndexHeaderSize);
  file.Header().Encode(b.data());
  return b;
}

// The number goes in high byte first, so comparing keys byte by byte orders them as their numbers:
// 300 becomes 00 00 01 2C and then zeros. The length must be at least 4.
Bytes KeyOf(Cardinal n, Word length) {
  Bytes key(length, 0);
  for (int i = 0; i < 4; ++i) key[static_cast<size_t>(i)] = static_cast<Byte>(n >> (24 - 8 * i));
  return key;
}

// An in-memory index over a table with one field of each kind the key rules treat differently. In
// a key a field takes its size plus one byte, as the repaired lengths below show: 12 for field 1,
// 5 for fields 2 and 4. A key that is not unique adds 4 bytes for the record ID. Field 3, a BLOB,
// may not be in a key.
class IdxKeyDefinitions : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    table.AddField(1, etString, 11, "Name");
    table.AddField(2, etInt32, 4, "Table");
    table.AddField(3, etBlob, 4, "Notes");
    table.AddField(4, etDate, 4, "Replied");
    file = NewMemoryIndex(table);
  }

  // Pages of the file in no tree and on no chain, or on two of them.
  std::string PageAccounting() {
    // A multiset, because a page reached twice must be counted twice.
    std::multiset<Cardinal> seen;
    std::function<void(Cardinal)> walk = [&](Cardinal offset) {
      seen.insert(offset);
      TPage* page = file->FetchPage(offset);
      // The children are copied out and the page is put back before the walk goes down, so no page
      // stays held during the recursion.
      std::vector<Cardinal> children;
      // In a page with links the record numbers are the file offsets of its child pages.
      if (page->HasLinks())
        for (Word i = 1; i <= page->NumberOfKeyEntries(); ++i) children.push_back(page->RecordAt(i));
      file->PutPage(page);
      for (Cardinal c : children) walk(c);
    };
    // The walk selects every slot in turn, so the caller's key is remembered and selected again
    // afterwards.
    Byte current = file->KeyIndex();
    // All slots are walked, not just those within the key count, because a deleted key's free
    // chain stays in a slot above it.
    for (Byte s = 0; s < KeySlotCount; ++s) {
      file->SetKeyIndex(s);
      if (file->Header().Keys[s].RootPage) walk(file->Header().Keys[s].RootPage);
      // A free chain runs through the right links and ends at 0. The link is read before the page
      // is put back.
      for (Cardinal offset = file->Header().Keys[s].FreePageHead; offset != 0;) {
        seen.insert(offset);
        TPage* page = file->FetchPage(offset);
        offset = page->RightPageOffset();
        file->PutPage(page);
      }
    }
    file->SetKeyIndex(current);
    std::string problems;
    // Pages follow the header at fixed steps, so each offset in the file can be checked: 0 times
    // means a lost page, 2 a page with two owners. An empty result means that every page has
    // exactly one place.
    for (Cardinal offset = IndexHeaderSize; offset < file->GetFileSize(); offset += IndexPageSize) {
      size_t n = seen.count(offset);
      if (n != 1) problems += " page " + std::to_string(offset) + " held " + std::to_string(n) + " times;";
    }
    return problems;
  }

  // Adds the keys 1 to count with record numbers to match, and leaves the filled key selected.
  void Fill(Byte key, Cardinal count) {
    file->SetKeyIndex(key);
    for (Cardinal n = 1; n <= count; ++n) file->AddIndexKey(KeyOf(n, file->CurrentKeyLength()).data(), n);
  }

  // The files go before the engine stops: their in-memory bytes belong to it.
  void TearDown() override {
    file.reset();
    EngineTest::TearDown();
  }

  FakeTable table;
  std::unique_ptr<TIndexFile> file;
};

// Thirty secondary keys fill the file, so the next is refused for the limit alone. Each refused
// call is checked twice, by its error and by the header bytes before and after, so a definition
// stored ahead of its checks would show up.
TEST_F(IdxKeyDefinitions, RefusedKeysLeaveTheHeaderUnchanged) {
  for (int i = 1; i <= 29; ++i) file->AddSecondaryKey(KeyDef("Key" + std::to_string(i), 16, icNone, false));
  file->AddSecondaryKey(KeyDef("ByName", 16, icNone, false));
  auto withFields = [](const std::string& name, std::vector<Word> fields) {
    TKeyDefinition k = KeyDef(name, 16, icNone, false);
    k.FieldCount = static_cast<Byte>(fields.size());
    // The count may say 17 while only 16 numbers are copied, since the array has room for 16. The
    // rule on the field count can so be tested without writing past the array.
    for (size_t i = 0; i < fields.size() && i < 16; ++i) k.FieldNumbers[i] = fields[i];
    return k;
  };
  struct Case { const char* what; std::function<void()> call; int error; };
  const Case full[] = {
      {"a 31st secondary key", [&] { file->AddSecondaryKey(KeyDef("More", 16, icNone, false)); }, erIndexLimit},
  };
  for (const Case& c : full) {
    Bytes before = HeaderBytes(*file);
    EXPECT_EQ(EngineErrorOf(c.call), c.error) << c.what;
    EXPECT_EQ(HeaderBytes(*file), before) << c.what;
  }
  // Room for one more: the other rules.
  file->SetKeyIndex(30);
  file->DeletePrimarySecondaryKey(true);
  file->SetKeyIndex(0);
  const Case cases[] = {
      {"17 fields", [&] { file->AddSecondaryKey(withFields("Wide", std::vector<Word>(17, 1))); }, erIndexLimit},
      {"no name", [&] { file->AddSecondaryKey(KeyDef("  ", 16, icNone, false)); }, erIndexNameMissing},
      {"a name starting with a digit", [&] { file->AddSecondaryKey(KeyDef("1abc", 16, icNone, false)); }, erInvalidIndexName},
      {"a name taken but for case", [&] { file->AddSecondaryKey(KeyDef("KEY7", 16, icNone, false)); }, erIndexExists},
      {"a BLOB field", [&] { file->AddSecondaryKey(withFields("ByNotes", {1, 3})); }, erInvalidIndexFieldType},
      {"a field that does not exist", [&] { file->AddSecondaryKey(withFields("ByGhost", {9})); }, erInvalidIndexFieldType},
      {"a primary key on a BLOB", [&] { file->AddPrimaryKey(withFields("", {3})); }, erInvalidIndexFieldType},
      {"a primary key of 17 fields", [&] { file->AddPrimaryKey(withFields("", std::vector<Word>(17, 1))); }, erIndexLimit},
  };
  for (const Case& c : cases) {
    Bytes before = HeaderBytes(*file);
    EXPECT_EQ(EngineErrorOf(c.call), c.error) << c.what;
    EXPECT_EQ(HeaderBytes(*file), before) << c.what;
  }
  // The refused primary keys above have not turned the flag on. It is false here although no
  // primary key has been added yet.
  EXPECT_TRUE(file->GetNoPrimaryKey() == false);
  file->AddPrimaryKey(withFields("", {1, 2}));
  // Once a primary key with fields is in place, a second one is refused, even on other fields.
  EXPECT_EQ(EngineErrorOf([&] { file->AddPrimaryKey(withFields("", {2})); }), erPrimaryIndexExists);
}

TEST_F(IdxKeyDefinitions, ChangesNeedTheTableExclusively) {
  FakeTable shared;
  shared.AddField(1, etString, 11);
  testsupport::TempDir dir;
  {
    TIndexFile creator(&shared);
    creator.SetFileName(dir.file("T"));
    creator.SetExclusive(true);
    creator.CreateFile();
    creator.WriteHeader(true);
  }
  // Opened without SetExclusive, which is the one condition the calls below fail on. It is
  // declared after the directory and so is destroyed before it.
  TIndexFile file2(&shared);
  file2.SetFileName(dir.file("T"));
  file2.OpenFile();
  TKeyDefinition k = KeyDef("ByName", 16, icNone, false);
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"AddPrimaryKey", [&] { file2.AddPrimaryKey(k); }},
      {"AddSecondaryKey", [&] { file2.AddSecondaryKey(k); }},
      {"SetKeyDefinition", [&] { file2.SetKeyDefinition(1, k); }},
      {"UpdateKeyDefinition", [&] { file2.UpdateKeyDefinition(1, k); }},
      {"ClearKeyDefinition", [&] { file2.ClearKeyDefinition(k); }},
      {"DeletePrimarySecondaryKey", [&] { file2.DeletePrimarySecondaryKey(true); }},
  };
  for (auto& [what, call] : calls) EXPECT_EQ(EngineErrorOf(call), erNeedExclusive) << what;
}

// A key's name is trimmed, then cut to the 30 characters the file keeps,
// before it is stored or compared with the names already there.
TEST_F(IdxKeyDefinitions, NamesAreTrimmedThenCutToThirtyCharacters) {
  // Forty characters, of which the first thirty end at "Table"; the second name carries them on to
  // sixty.
  const std::string forty = "ByTheNameOfTheGuestAndTheTableTheySitAt!";
  const std::string sixty = forty + "AndTwentyCharsBeyond";
  struct Case { std::string given; std::string stored; };
  // The second case shows the order: cut before trimming, its forty leading spaces would leave a
  // blank name. The fourth drops the first letter, so that its thirty characters differ from those
  // of the first case and are not refused as a duplicate.
  const Case cases[] = {
      {"  " + forty + "  ", forty.substr(0, 30)},
      {std::string(40, ' ') + "Spaced", "Spaced"},
      {"Exactly30CharactersLongKeyName", "Exactly30CharactersLongKeyName"},
      {"   " + sixty.substr(1) + "Tail     ", sixty.substr(1, 30)},
  };
  // Slot 0 belongs to the primary key, so the first secondary key lands in slot 1.
  Byte slot = 0;
  for (const Case& c : cases) {
    file->AddSecondaryKey(KeyDef(c.given, 16, icNone, false));
    ++slot;
    EXPECT_EQ(file->Header().Keys[slot].Name, c.stored) << c.given;
    Bytes bytes = HeaderBytes(*file);
    // The slots start at byte 14 of the header, and each begins with its name: a length byte, then
    // the characters.
    const Byte* stored = bytes.data() + 14 + KeyDefinitionSize * slot;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored + 1), stored[0]), c.stored) << c.given;
  }
  // A name that differs from one stored only beyond its 30th character is
  // the same name.
  EXPECT_EQ(EngineErrorOf([&] { file->AddSecondaryKey(KeyDef(forty.substr(0, 30) + "Other", 16, icNone, false)); }),
            erIndexExists);
  // The names read back from the file are the ones stored.
  TIndexHeader back;
  back.Decode(HeaderBytes(*file).data());
  for (Byte s = 1; s <= slot; ++s) EXPECT_EQ(back.Keys[s], file->Header().Keys[s]) << int(s);
}

// A definition with no fields is accepted as a primary key and sets the flag instead of building
// an order. It does not count as a key in the way: a real primary key may replace it without
// erPrimaryIndexExists.
TEST_F(IdxKeyDefinitions, APrimaryKeyWithoutFieldsMeansPhysicalOrder) {
  file->AddPrimaryKey(TKeyDefinition{});
  EXPECT_TRUE(file->GetNoPrimaryKey());
  file->SetKeyIndex(0);
  EXPECT_TRUE(file->IsPhysicalOrder());
  TKeyDefinition k = KeyDef("", 12, icNone, true);
  file->AddPrimaryKey(k);
  EXPECT_FALSE(file->GetNoPrimaryKey());
  EXPECT_FALSE(file->IsPhysicalOrder());
  EXPECT_EQ(file->CurrentKeyLength(), 12);
}

TEST_F(IdxKeyDefinitions, DeletingAKeyRotatesTheSlotsAndKeepsItsPages) {
  for (const char* name : {"K1", "K2", "K3", "K4"}) file->AddSecondaryKey(KeyDef(name, 40, icNone, false));
  for (Byte key = 1; key <= 4; ++key) Fill(key, 300);
  const Cardinal sizeBefore = file->GetFileSize();
  file->SetKeyIndex(2);
  file->DeletePrimarySecondaryKey(true);
  EXPECT_EQ(file->GetKeyCount(), 3);
  // The keys behind K2 each move down one slot, and K2 itself goes to slot 4, the last that was in
  // use. It keeps its name there, but its root is 0 and its pages hang on the free chain.
  const char* names[] = {"", "K1", "K3", "K4", "K2"};
  for (Byte s = 1; s <= 4; ++s) EXPECT_EQ(file->Header().Keys[s].Name, names[s]) << "slot " << int(s);
  EXPECT_EQ(file->Header().Keys[4].RootPage, 0u);
  EXPECT_NE(file->Header().Keys[4].FreePageHead, 0u);
  EXPECT_EQ(PageAccounting(), "");
  // K3 now answers from slot 2, including pages it changed before the move.
  file->SetKeyIndex(2);
  EXPECT_TRUE(file->SearchIndexKeys(KeyOf(300, 40).data()));

  // The next key lands in slot 4 and takes the freed pages before the file grows.
  file->AddSecondaryKey(KeyDef("K5", 40, icNone, false));
  EXPECT_EQ(file->Header().Keys[4].Name, "K5");
  // K5 has the length and the entries K2 had, so it needs as many pages as the chain holds and the
  // file keeps its size.
  Fill(4, 300);
  EXPECT_EQ(file->GetFileSize(), sizeBefore);
  EXPECT_EQ(PageAccounting(), "");

  // With a deleted key's chain parked above the count, deleting the first
  // key moves only the active slots.
  file->SetKeyIndex(4);
  file->DeletePrimarySecondaryKey(true);
  file->SetKeyIndex(1);
  file->DeletePrimarySecondaryKey(true);
  EXPECT_EQ(file->GetKeyCount(), 2);
  EXPECT_EQ(file->Header().Keys[1].Name, "K3");
  EXPECT_EQ(file->Header().Keys[2].Name, "K4");
  EXPECT_EQ(file->Header().Keys[3].Name, "K1");
  EXPECT_EQ(file->Header().Keys[4].Name, "K5");
  EXPECT_EQ(PageAccounting(), "");

  // A slot above the count holds no key: deleting it changes nothing.
  file->SetKeyIndex(3);
  Bytes before = HeaderBytes(*file);
  file->DeletePrimarySecondaryKey(true);
  EXPECT_EQ(HeaderBytes(*file), before);
  EXPECT_EQ(PageAccounting(), "");
}

TEST_F(IdxKeyDefinitions, DeletingAKeyKeepsChangesToPagesStillHeld) {
  file->AddSecondaryKey(KeyDef("K1", 12, icNone, false));
  file->AddSecondaryKey(KeyDef("K2", 12, icNone, false));
  Fill(1, 10);
  Fill(2, 10);
  file->SetKeyIndex(1);
  // The page of K1 is still held, with a changed entry, while the other key is deleted. Entry 3
  // had record number 3, so 777 can only come from this change.
  TPage* held = file->FetchPage(file->GetRootPtr());
  held->SetCurrentPosition(3);
  held->SetRecordNumber(777);
  file->SetKeyIndex(2);
  file->DeletePrimarySecondaryKey(true);
  file->SetKeyIndex(1);
  // Fetched anew through the root offset, to see what the file now gives for that page.
  TPage* root = file->FetchPage(file->GetRootPtr());
  EXPECT_EQ(root->RecordAt(3), 777u);
  file->PutPage(root);
}

TEST_F(IdxKeyDefinitions, DeletingADamagedTreeStopsAtAPageMetTwice) {
  file->AddPrimaryKey(KeyDef("", 20, icNone, true));
  // Five hundred keys of 20 bytes do not fit one leaf, so the root has children to point at.
  Fill(0, 500);
  TPage* root = file->FetchPage(file->GetRootPtr());
  ASSERT_TRUE(root->HasLinks());
  Cardinal first = root->RecordAt(1);
  root->SetCurrentPosition(2);
  root->SetRecordNumber(first);  // two entries lead to one child
  file->PutPage(root);
  // Freeing a tree links its pages into a chain. A child freed a second time would be linked again
  // and could close the chain into a ring, so the delete must stop with an error.
  EXPECT_EQ(EngineErrorOf([&] { file->DeletePrimarySecondaryKey(false); }), erPageBuffersCorrupt);
  // The chain built so far ends; it does not run into itself.
  std::set<Cardinal> chain;
  // Chain offsets go into a set, and a repeated one ends the test. Without that, a ring would keep
  // this loop running for good.
  for (Cardinal offset = file->Header().Keys[0].FreePageHead; offset != 0;) {
    ASSERT_TRUE(chain.insert(offset).second) << "the free chain loops at page " << offset;
    TPage* page = file->FetchPage(offset);
    offset = page->RightPageOffset();
    file->PutPage(page);
  }
}

// Deleting a primary key returns the table to physical order: the flag is set and slot 0 has
// neither length nor root. The page accounting proves that the whole tree went to a free chain.
TEST_F(IdxKeyDefinitions, DeletingThePrimaryKeyFreesItsTree) {
  file->AddPrimaryKey(KeyDef("", 20, icFull, true));
  Fill(0, 500);
  file->SetKeyIndex(0);
  file->DeletePrimarySecondaryKey(false);
  EXPECT_TRUE(file->GetNoPrimaryKey());
  EXPECT_EQ(file->Header().Keys[0].KeyLength, 0);
  EXPECT_EQ(file->Header().Keys[0].RootPage, 0u);
  EXPECT_EQ(PageAccounting(), "");
}

TEST_F(IdxKeyDefinitions, RepairMendsWhatItCanAndLogsEveryFinding) {
  // The length is right for fields 1 and 2, 12 + 5 = 17, so the repair has nothing to report for
  // the primary key.
  file->AddPrimaryKey([] {
    TKeyDefinition k = KeyDef("", 17, icNone, true);
    k.FieldCount = 2;
    k.FieldNumbers = {1, 2};
    return k;
  }());
  file->AddSecondaryKey(KeyDef("ByReply", 16, icNone, false));
  // Field 7 has gone from the table since the key was defined.
  TKeyDefinition byReply = KeyDef("ByReply", 26, icNone, false);
  // Length 26 counts all three fields and the record ID, 12 + 5 + 5 + 4. It is wrong as soon as
  // field 7 is taken out, which leaves 21, so one lost field gives two log lines.
  byReply.FieldCount = 3;
  byReply.FieldNumbers = {1, 7, 4};
  byReply.FieldDescending = {0, 1, 1};
  file->SetKeyDefinition(1, byReply);
  file->AddSecondaryKey(KeyDef("Other", 16, icNone, true));
  file->AddSecondaryKey(KeyDef("OTHER2", 16, icNone, true));
  // Damage the names the way a foreign writer might, bypassing the checks.
  TKeyDefinition damaged = file->Header().Keys[3];
  damaged.Name = " other";
  file->UpdateKeyDefinition(3, damaged);
  // This copy comes from slot 3 but is written to slot 2, where it replaces "Other". Slot 2 then
  // holds "9lives" and slot 3 " other".
  damaged = file->Header().Keys[3];
  damaged.Name = "9lives";
  file->UpdateKeyDefinition(2, damaged);
  // The repair puts a fixed definition back into this last slot whatever it held, and logs nothing
  // about it.
  file->SetKeyDefinition(31, KeyDef("junk", 9, icFull, true));
  table.log.clear();

  file->RepairHeader();
  // The list is compared in order: slot by slot, with a key's size checked after its fields and
  // its name, since the size depends on the fields left. Messages carry the mended name. The
  // leading space of " other" is trimmed without a line of its own.
  const std::vector<std::string> expected = {
      "Invalid field number 7 in secondary index ByReply, field removed",
      "Invalid key size of 26 for secondary index ByReply, error fixed",
      "Invalid index name for secondary index Index_9lives, error fixed - added underscore",
      "Invalid key size of 16 for secondary index Index_9lives, error fixed",
      "Invalid key size of 16 for secondary index other, error fixed",
  };
  EXPECT_EQ(table.log, expected);
  const TKeyDefinition& k1 = file->Header().Keys[1];
  EXPECT_EQ(k1.FieldCount, 2);
  EXPECT_EQ(k1.FieldNumbers[1], 4);
  EXPECT_EQ(k1.FieldDescending[1], 1) << "a field keeps its own descending flag";
  EXPECT_EQ(k1.KeyLength, 12 + 5 + 4);
  EXPECT_EQ(file->Header().Keys[31].Name, "Sys Deleted");
  EXPECT_EQ(file->Header().Keys[31].KeyLength, 5);
  EXPECT_TRUE(file->HeaderChanged());
}

// The names are compared trimmed and without regard to case, so "CITY " clashes with "City". The
// key in the earlier slot gets the underscore, and the later one keeps its name apart from the
// trimmed space. All lengths are right, which leaves a single log line.
TEST_F(IdxKeyDefinitions, RepairRenamesDuplicateNames) {
  file->AddPrimaryKey(KeyDef("", 12, icNone, true));
  file->AddSecondaryKey(KeyDef("City", 12, icNone, true));
  file->AddSecondaryKey(KeyDef("Zip", 12, icNone, true));
  TKeyDefinition second = file->Header().Keys[2];
  second.Name = "CITY ";
  file->UpdateKeyDefinition(2, second);
  table.log.clear();
  file->RepairHeader();
  const std::vector<std::string> expected = {
      "Duplicate index name for secondary index City_, error fixed - added underscore"};
  EXPECT_EQ(table.log, expected);
  EXPECT_EQ(file->Header().Keys[1].Name, "City_");
  EXPECT_EQ(file->Header().Keys[2].Name, "CITY");
}

// A key whose every field is gone orders nothing: left in place it would keep
// the table from opening, so repair removes it.
TEST_F(IdxKeyDefinitions, RepairRemovesAKeyLeftWithoutAField) {
  file->AddPrimaryKey(KeyDef("", 12, icNone, true));
  TKeyDefinition gone = KeyDef("Gone", 16, icNone, true);
  // Field 2 is the only field of this key, so dropping it from the table leaves the key with none
  // and a computed size of 0.
  gone.FieldNumbers[0] = 2;
  file->AddSecondaryKey(gone);
  TKeyDefinition kept = KeyDef("Kept", 12, icNone, true);
  kept.FieldNumbers[0] = 1;
  file->AddSecondaryKey(kept);
  table.fields.erase(table.fields.begin() + 1);  // field 2 is dropped
  table.log.clear();
  file->RepairHeader();
  const std::vector<std::string> expected = {
      "Invalid field number 2 in secondary index Gone, field removed",
      "Invalid key size of 0 for secondary index Gone, error fixed - index removed",
  };
  EXPECT_EQ(table.log, expected);
  EXPECT_EQ(file->Header().SecondaryKeyCount, 1);
  // Kept moves down into the freed slot 1, and slot 2, where it was, no longer has a length. Its
  // own definition is sound and logs nothing.
  EXPECT_EQ(file->Header().Keys[1].Name, "Kept");
  EXPECT_EQ(file->Header().Keys[2].KeyLength, 0);
  EXPECT_EQ(file->Header().Keys[0].KeyLength, 12) << "the primary key stays";
}

TEST_F(IdxKeyDefinitions, ADamagedHeaderOnDiskIsRepairedAndOpensAgain) {
  testsupport::TempDir dir;
  auto withFields = [](const std::string& name, Word length, bool unique, std::vector<Word> fields) {
    TKeyDefinition k = KeyDef(name, length, icNone, unique);
    k.FieldCount = static_cast<Byte>(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) k.FieldNumbers[i] = fields[i];
    return k;
  };
  {
    TIndexFile made(&table);
    made.SetFileName(dir.file("T"));
    made.SetExclusive(true);
    made.CreateFile();
    // Each length fits its fields: 12 for the name, 5 + 4 for a number and a record ID, 12 + 5 for
    // the unique pair. Any size the repair reports therefore comes from the damage done below.
    made.AddPrimaryKey(withFields("", 12, true, {1}));
    made.AddSecondaryKey(withFields("ByTable", 9, false, {2}));
    made.AddSecondaryKey(withFields("ByReply", 17, true, {1, 4}));
    for (Byte key = 0; key <= 2; ++key) {
      made.SetKeyIndex(key);
      for (Cardinal n = 1; n <= 400; ++n) made.AddIndexKey(KeyOf(n, made.CurrentKeyLength()).data(), n);
    }
    // The pages are written out before the header that points to them.
    made.FlushPageBuffers();
    made.WriteHeader(false);
  }
  // A torn header: a key length and a field count beyond any key, a root
  // beyond the file; and the table has lost field 4 since.
  std::string bytes = testsupport::ReadFileBytes(dir.file("T.IDX"));
  // Slot 1 starts at 14 + 120, one definition of 120 bytes past slot 0. Its key length follows the
  // 31 bytes of the name, low byte first, so D0 07 reads as 2000.
  const size_t slot1 = 14 + 120;
  bytes[slot1 + 31] = static_cast<char>(0xD0);
  bytes[slot1 + 32] = 0x07;  // 2000
  bytes[slot1 + 37] = 20;
  // The highest byte of the primary key's root offset; 0x10 there adds 268435456, far past the end
  // of this small file.
  bytes[14 + 86 + 3] = 0x10;
  testsupport::WriteFileBytes(dir.file("T.IDX"), bytes);
  // Field 4 is the last in the table, and ByReply uses it.
  table.fields.pop_back();

  auto open = [&](TIndexFile& f) {
    f.SetFileName(dir.file("T"));
    f.SetExclusive(true);
    f.OpenFile();
  };
  {
    TIndexFile refused(&table);
    EXPECT_EQ(EngineErrorOf([&] { open(refused); }), erPageBuffersCorrupt) << "outside a repair";
  }
  // The same bytes open once the table says it is under repair: a damaged slot is then tolerated
  // so that its definition can be mended.
  table.repairing = true;
  table.log.clear();
  {
    TIndexFile repaired(&table);
    open(repaired);
    EXPECT_EQ(repaired.GetRootPtr(), 0u) << "no page is read through the damaged slots";
    // Buffered pages and the old header state are cleared before the definitions are mended, and
    // the result is written last, once every slot is in order.
    repaired.ClearPageBuffers();
    repaired.ClearHeader();
    repaired.RepairHeader();
    repaired.WriteHeader(false);
  }
  // The root past the end and the field count of 20 are put right without a message; only sizes
  // and lost fields are logged here.
  const std::vector<std::string> expected = {
      "Invalid key size of 2000 for secondary index ByTable, error fixed",
      "Invalid field number 4 in secondary index ByReply, field removed",
      "Invalid key size of 17 for secondary index ByReply, error fixed",
  };
  EXPECT_EQ(table.log, expected);
  table.repairing = false;
  TIndexFile again(&table);
  // With the repair flag off again the ordinary checks apply, so this open shows that the mended
  // header passes them.
  open(again);
  // The file is now a header alone. The definitions have survived, but the 400 entries of each key
  // are gone with their pages.
  EXPECT_EQ(again.GetSize(), IndexHeaderSize);
  EXPECT_EQ(again.Header().Keys[1].KeyLength, 9);
  EXPECT_EQ(again.Header().Keys[1].FieldCount, 1);
  EXPECT_EQ(again.Header().Keys[2].KeyLength, 12);
  // Closed before the bytes on disk are read and changed again.
  again.CloseFile();

  // Damage the repair cannot mend is refused even then.
  bytes = testsupport::ReadFileBytes(dir.file("T.IDX"));
  // The byte just before the first slot. With 31 in it opening is refused although repairing is
  // on, so the flag does not waive every check.
  bytes[13] = 31;
  testsupport::WriteFileBytes(dir.file("T.IDX"), bytes);
  table.repairing = true;
  TIndexFile hopeless(&table);
  EXPECT_EQ(EngineErrorOf([&] { open(hopeless); }), erPageBuffersCorrupt);
}

}  // namespace
}  // namespace idxtest
