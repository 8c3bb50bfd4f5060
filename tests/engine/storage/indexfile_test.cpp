// The index file: header writes, opening checks, the page cache, key
// comparison, the choice of key, emptying, and change detection.
#include "tests/engine/storage/idx_fixture.h"

namespace idxtest {
namespace {

using Bytes = std::vector<Byte>;

// Records every write the index file makes: (position, length).
class CountingIndexFile : public TIndexFile {
 public:
  using TIndexFile::TIndexFile;
  // Takes the position before the base call, so a pair holds where the write starts and not where
  // it leaves off.
  void Write(const void* buffer, Integer count) override {
    writes.emplace_back(GetPos(), count);
    TIndexFile::Write(buffer, count);
  }
  std::vector<std::pair<Integer, Integer>> writes;
};

// Reads the stored bytes straight through Seek and Read, without unscrambling, so an encrypted
// index comes back as it lies in the file. The read moves the file position.
Bytes FileBytes(TIndexFile& file) {
  Integer size = file.GetSize();
  Bytes bytes(static_cast<size_t>(size));
  file.Seek(0, 0);
  file.Read(bytes.data(), size, true);
  return bytes;
}

// Puts n in the first four bytes, high byte first, and leaves the rest zero, so byte order of the
// keys equals numeric order: 1234 is 0x04D2 and gives 00 00 04 D2 00 00 00 00. The length must be
// at least 4.
Bytes KeyOf(Cardinal n, Word length = 8) {
  Bytes key(length, 0);
  for (int i = 0; i < 4; ++i) key[static_cast<size_t>(i)] = static_cast<Byte>(n >> (24 - 8 * i));
  return key;
}

class IdxIndexFile : public EngineTest {
 protected:
  // The engine has to start first. Field 1 is the one KeyDef names; its 7 storage bytes plus one
  // leading flag byte fill the 8-byte keys used below.
  void SetUp() override {
    EngineTest::SetUp();
    table.AddField(1, etBytes, 7);
  }
  FakeTable table;
};

TEST_F(IdxIndexFile, NewFileAndHeaderWrites) {
  CountingIndexFile file(&table);
  file.SetInMemory(true);
  // The blanks around the name and the given extension both have to go: the index file puts its
  // own .IDX in place of .dat.
  file.SetFileName(" guests.dat ");
  EXPECT_EQ(file.FileName(), "guests.IDX");
  file.SetExclusive(true);
  file.CreateFile();
  // Creating the file leaves the header marked as changed, so even an unforced call writes it
  // here. That write moves the change counter to 1 and sets byte 3979, which tells a write caused
  // by a change from a forced one.
  file.WriteHeader(false);
  Bytes bytes = FileBytes(file);
  ASSERT_EQ(bytes.size(), 4096u) << "a new file is its header";
  EXPECT_EQ(bytes[0], 1) << "the first header written holds change counter 1";
  EXPECT_EQ(bytes[8], 3);
  EXPECT_EQ(bytes[3979], 1) << "written because it changed";

  file.writes.clear();
  file.WriteHeader(false);
  EXPECT_TRUE(file.writes.empty()) << "an unchanged header is not written";
  EXPECT_EQ(file.Header().ChangeCounter, 1u);
  // Forcing writes an unchanged header and still advances the counter, from 1 to 2, while byte
  // 3979 drops back to 0.
  file.WriteHeader(true);
  EXPECT_EQ(file.writes.size(), 1u);
  bytes = FileBytes(file);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[3979], 0) << "a forced rewrite records no change";
}

TEST_F(IdxIndexFile, OpeningRefusesHeadersItCannotUse) {
  // Each case overwrites one byte of a freshly written header. Offset 0 means that nothing is
  // patched, so the table cannot hold a case that damages byte 0. The key definitions start at
  // byte 14, which is why the last two offsets are written as 14 plus a position inside the first
  // definition.
  struct Case { const char* what; size_t offset; Byte value; int error; };
  const Case cases[] = {
      {"a sound header", 0, 0, 0},
      {"version 2", 8, 2, erWrongVersion},
      {"31 secondary keys", 13, 31, erPageBuffersCorrupt},
      {"a primary key of 2000 bytes", 14 + 32, 0x07, erPageBuffersCorrupt},
      {"a root page beyond the file", 14 + 88, 0x10, erPageBuffersCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    {
      // This object lives in its own scope so that it is gone before the bytes on disk are patched
      // and a second object opens the same file.
      auto file = std::make_unique<TIndexFile>(&table);
      file->SetFileName(dir.file("T"));
      file->SetExclusive(true);
      file->CreateFile();
      file->WriteHeader(true);
    }
    if (c.offset) {
      std::string bytes = testsupport::ReadFileBytes(dir.file("T.IDX"));
      bytes[c.offset] = static_cast<char>(c.value);
      testsupport::WriteFileBytes(dir.file("T.IDX"), bytes);
    }
    TIndexFile file(&table);
    file.SetFileName(dir.file("T"));
    EXPECT_EQ(EngineErrorOf([&] { file.OpenFile(); }), c.error);
    // A refused header must also leave the file closed, not just raise the error.
    EXPECT_EQ(file.IsOpen(), c.error == 0);
  }
}

TEST_F(IdxIndexFile, PagesAppendAtTheFileSize) {
  auto file = NewMemoryIndex(table);
  file->AddPrimaryKey(KeyDef("", 8, icNone, true));
  // Writing the header clears its changed mark, so the HeaderChanged check below can be met only
  // by the page that gets appended.
  file->WriteHeader(true);
  TPage* page = nullptr;
  EXPECT_FALSE(file->GetPage(0, false, page));
  EXPECT_EQ(page, nullptr);
  // The file is just its 4096-byte header, so offset 4096 equals the file size and asks for a new
  // page; the size then grows to 8192.
  ASSERT_TRUE(file->GetPage(4096, false, page));
  EXPECT_EQ(page->PageOffset(), 4096u);
  EXPECT_EQ(file->GetFileSize(), 8192u);
  EXPECT_TRUE(file->HeaderChanged());
  file->PutPage(page);
  // Appending works at exactly the file size, now 8192. Offset 16384 lies past that and would
  // leave a gap, so it is refused.
  EXPECT_EQ(EngineErrorOf([&] { file->GetPage(12288 + 4096, false, page); }), erPageBuffersCorrupt)
      << "an offset beyond the end";
  EXPECT_EQ(EngineErrorOf([&] { file->GetPage(4100, false, page); }), erPageBuffersCorrupt) << "between pages";
}

TEST_F(IdxIndexFile, AFullCacheFailsUnlessATransactionHoldsTheTable) {
  auto file = NewMemoryIndex(table);
  file->AddPrimaryKey(KeyDef("", 8, icNone, true));
  std::vector<TPage*> held;
  // None of the 31 pages is put back, so the cache has no page it could give up when the next one
  // is asked for.
  for (int i = 0; i < 31; ++i) {
    TPage* page = nullptr;
    ASSERT_TRUE(file->GetPage(file->GetFileSize(), false, page));
    held.push_back(page);
  }
  TPage* extra = nullptr;
  EXPECT_EQ(EngineErrorOf([&] { file->GetPage(file->GetFileSize(), false, extra); }), erPageBuffersCorrupt);
  // Inside a transaction the cache grows to 32 pages instead of failing.
  table.inTransaction = true;
  ASSERT_TRUE(file->GetPage(file->GetFileSize(), false, extra));
  EXPECT_EQ(file->CachedPages(0).size(), 32u);
  // Shrinking needs this order: the holds are dropped, the transaction ends, and the changed pages
  // are written. Then AdjustPageBuffers can discard the surplus page and return to 31.
  file->ReleasePageBuffers();
  table.inTransaction = false;
  file->FlushPageBuffers();
  file->AdjustPageBuffers();
  EXPECT_EQ(file->CachedPages(0).size(), 31u);
}

TEST_F(IdxIndexFile, FlushWritesNeighbouringPagesTogether) {
  CountingIndexFile file(&table);
  file.SetInMemory(true);
  file.SetFileName("T");
  file.SetExclusive(true);
  file.CreateFile();
  file.AddPrimaryKey(KeyDef("", 8, icNone, true));
  // Pages 1, 2, 3 and 5 changed, page 4 clean.
  std::vector<TPage*> pages;
  for (int i = 0; i < 5; ++i) {
    TPage* page = nullptr;
    file.GetPage(file.GetFileSize(), false, page);
    pages.push_back(page);
  }
  // New pages count as changed, so they are flushed once here to start from a clean state. The
  // pointers in pages stay usable because five pages fit in the cache.
  file.ReleasePageBuffers();
  file.FlushPageBuffers();
  pages[3]->SetPageType(ptLeaf);
  for (int i : {0, 1, 2, 4}) pages[static_cast<size_t>(i)]->SetPageType(ptInner);
  // Page 4 is written into a throwaway buffer, which clears its changed mark without touching the
  // file.
  pages[3]->Write(std::vector<Byte>(4096).data());  // clean again
  file.writes.clear();
  EXPECT_TRUE(file.FlushPageBuffers());
  // Page n starts at n * 4096. Pages 1 to 3 are adjacent and go out as one write of 12288 bytes at
  // 4096; the clean page 4 breaks the run, so page 5 gets its own write at 20480.
  std::vector<std::pair<Integer, Integer>> expected = {{4096, 3 * 4096}, {5 * 4096, 4096}};
  EXPECT_EQ(file.writes, expected);
  EXPECT_FALSE(file.FlushPageBuffers()) << "nothing is left to write";
}

TEST_F(IdxIndexFile, KeyComparison) {
  // Key: a string field of 6 storage bytes, then an integer field of 2.
  table.fields.clear();
  // SetUp has already added a field 1, and the table's lookup returns the first match, so the list
  // had to be emptied before this string field could take its number.
  table.AddField(1, etString, 6);
  table.AddField(2, etInt16, 2);
  auto file = NewMemoryIndex(table);
  TKeyDefinition k = KeyDef("", 10, icNone, true);
  k.FieldCount = 2;
  k.FieldNumbers[1] = 2;
  file->AddPrimaryKey(k);
  // Builds a 10-byte key: a flag and 6 text bytes, then a flag and the integer with its high byte
  // first. A zero hasText makes the text null.
  auto key = [](const char* text, Byte hasText, Byte high, Byte low) {
    Bytes b(10, 0);
    b[0] = hasText;
    std::memcpy(&b[1], text, std::strlen(text));
    b[7] = 1;
    b[8] = high;
    b[9] = low;
    return b;
  };
  struct Case { const char* what; Word language; Bytes a; Bytes b; bool descending; Byte fieldDescending; int result; };
  // Language 0 compares the whole key as bytes, so 's' (0x73) sorts after 'S' (0x53). Language 9
  // sends the text through the table's case-blind comparison and goes on to the integer when the
  // texts are equal. The descending argument reverses the whole result, while fieldDescending
  // reverses just the text field.
  const Case cases[] = {
      {"bytes: letter case differs", 0, key("smith", 1, 0, 1), key("SMITH", 1, 0, 1), false, 0, 1},
      {"bytes: unsigned", 0, key("a", 1, 0x80, 0), key("a", 1, 0x7F, 0), false, 0, 1},
      {"bytes: descending", 0, key("a", 1, 0x80, 0), key("a", 1, 0x7F, 0), true, 0, -1},
      {"locale: letter case is equal", 9, key("smith", 1, 0, 1), key("SMITH", 1, 0, 1), false, 0, 0},
      {"locale: then the integer decides", 9, key("smith", 1, 0, 2), key("SMITH", 1, 0, 1), false, 0, 1},
      {"locale: a null text first", 9, key("", 0, 0, 9), key("a", 1, 0, 1), false, 0, -1},
      {"locale: text order", 9, key("b", 1, 0, 0), key("A", 1, 0, 9), false, 0, 1},
      {"locale: a descending text field", 9, key("b", 1, 0, 0), key("A", 1, 0, 9), false, 1, -1},
      {"locale: field flag leaves the integer", 9, key("a", 1, 0, 2), key("A", 1, 0, 1), false, 1, 1},
  };
  for (const Case& c : cases) {
    table.language = c.language;
    k.FieldDescending[0] = c.fieldDescending;
    EXPECT_EQ(file->CompareKeys(c.a.data(), c.b.data(), 10, c.descending, &k), c.result) << c.what;
  }
  // The system key always compares bytes.
  table.language = 9;
  file->SetKeyIndex(SystemKeyNumber);
  Bytes a = key("smith", 1, 0, 1), b = key("SMITH", 1, 0, 1);
  // With language 9 an ordinary key finds these two equal, as in the fourth case; the result 1
  // shows that the locale was bypassed.
  EXPECT_EQ(file->CompareKeys(a.data(), b.data(), 10, false, nullptr), 1);
}

TEST_F(IdxIndexFile, ChoosingTheKeyByName) {
  auto file = NewMemoryIndex(table);
  file->AddPrimaryKey(KeyDef("", 8, icNone, true));
  file->AddSecondaryKey(KeyDef("ByName", 12, icNone, false));
  file->AddSecondaryKey(KeyDef("ByCity", 12, icFull, false));
  struct Case { const char* name; Byte key; };
  // Names match without regard to case or trailing blanks, and an unknown or empty name falls back
  // to key 0. The order matters: both fallbacks follow a secondary key, so staying on the old key
  // would show.
  const Case cases[] = {{"bycity", 2}, {"ByName", 1}, {"Nothing", 0}, {"ByCity ", 2}, {"", 0}};
  for (const Case& c : cases) {
    file->SetKeyName(c.name);
    EXPECT_EQ(file->KeyIndex(), c.key) << c.name;
  }
  file->SetKeyName("ByCity");
  EXPECT_EQ(file->CurrentKeyLength(), 12);
  EXPECT_EQ(file->CurrentKeyCompression(), icFull);
  EXPECT_EQ(file->IndexContextName(), "ByCity");
  file->SetKeyIndex(0);
  EXPECT_EQ(file->IndexContextName(), "Primary");
  // Chosen again by name after a switch by number.
  file->SetKeyName("ByCity");
  EXPECT_EQ(file->KeyIndex(), 2) << "the name of a key left by number no longer counts";
  file->SetKeyIndex(PhysicalOrderKey);
  file->SetKeyName("ByCity");
  EXPECT_EQ(file->KeyIndex(), 2) << "physical order has no name";
  file->SetKeyIndex(1);
  EXPECT_EQ(file->KeyName(), "ByName");
}

TEST_F(IdxIndexFile, EmptyingCutsTheFileAndEveryChain) {
  auto file = NewMemoryIndex(table);
  file->AddPrimaryKey(KeyDef("", 8, icNone, true));
  file->AddSecondaryKey(KeyDef("Gone", 12, icNone, false));
  file->AddSecondaryKey(KeyDef("Kept", 12, icNone, false));
  for (Byte key : {0, 1, 2}) {
    file->SetKeyIndex(key);
    // 400 uncompressed 12-byte keys need 4800 bytes, more than one page holds, so the secondary
    // trees span several pages.
    for (Cardinal n = 1; n <= 400; ++n) file->AddIndexKey(KeyOf(n, file->CurrentKeyLength()).data(), n);
  }
  file->SetKeyIndex(1);
  file->DeletePrimarySecondaryKey(true);  // its pages stay on a chain in slot 2
  file->SetHeaderRecordCount(400);
  file->FlushPageBuffers();
  file->WriteHeader(false);
  ASSERT_NE(file->Header().Keys[2].FreePageHead, 0u);

  file->ClearHeader();
  file->WriteHeader(false);
  EXPECT_EQ(file->GetSize(), 4096);
  EXPECT_EQ(file->GetFileSize(), 4096u);
  EXPECT_EQ(file->GetHeaderRecordCount(), 0u);
  // Walks all key slots, not just the defined ones, because slot 2 has no key of its own any more
  // but still carried a chain.
  for (const TKeyDefinition& k : file->Header().Keys) {
    EXPECT_EQ(k.RootPage, 0u);
    EXPECT_EQ(k.FreePageHead, 0u) << "a chain into the cut pages would hand them out again";
  }
  EXPECT_EQ(file->Header().Keys[1].Name, "Kept") << "definitions stay";
  // The key fills again from an empty file.
  file->SetKeyIndex(1);
  for (Cardinal n = 1; n <= 50; ++n) file->AddIndexKey(KeyOf(n, 12).data(), n);
  EXPECT_TRUE(file->SearchIndexKeys(KeyOf(50, 12).data()));
  // Fifty 12-byte keys fit in one page, so the file is the header plus one page, placed directly
  // behind it.
  EXPECT_EQ(file->GetFileSize(), 8192u);
}

TEST_F(IdxIndexFile, AChangeSeenOnACacheMissRestartsTheSearch) {
  auto file = NewMemoryIndex(table);
  file->AddPrimaryKey(KeyDef("", 8, icNone, true));
  for (Cardinal n = 1; n <= 2000; ++n) file->AddIndexKey(KeyOf(n).data(), n);
  // The pages must reach the file before the cache is dropped, and the empty cache makes the next
  // GetPage a miss, where the table is asked about changes.
  file->FlushPageBuffers();
  file->ClearPageBuffers();
  table.changedOnNextMiss = true;
  TPage* page = nullptr;
  // The fake table reports a change once and then resets its flag, so a restarted search gets
  // through on its second try.
  EXPECT_FALSE(file->GetPage(file->GetRootPtr(), false, page)) << "the caller must start again";
  table.changedOnNextMiss = true;
  EXPECT_TRUE(file->SearchIndexKeys(KeyOf(1234).data()));
  EXPECT_FALSE(table.changedOnNextMiss);
  table.changedOnNextMiss = true;
  EXPECT_FALSE(file->SearchIndexKeys(KeyOf(2001).data()));

  // A walk of keys over many leaves stops at the first leaf not delivered.
  file->ClearPageBuffers();
  // The search for 2001 may have found its pages in the cache and left the flag set, which would
  // disturb the next search.
  table.changedOnNextMiss = false;
  const Bytes start = KeyOf(100), end = KeyOf(1900);
  ASSERT_TRUE(file->SearchIndexKeys(start.data())) << "the pages down to the first key are cached, no leaf after";
  std::vector<Cardinal> seen;
  auto take = [&seen](Cardinal record) { seen.push_back(record); };
  table.changedOnNextMiss = true;
  EXPECT_FALSE(file->WalkKeyRange(start.data(), end.data(), take)) << "the caller must start again";
  EXPECT_FALSE(table.changedOnNextMiss);
  // The interrupted walk may already have handed over records from the first leaf, so a caller has
  // to discard them before starting again.
  seen.clear();
  EXPECT_TRUE(file->WalkKeyRange(start.data(), end.data(), take));
  std::vector<Cardinal> all;
  for (Cardinal n = 100; n <= 1900; ++n) all.push_back(n);
  EXPECT_EQ(seen, all);
}

TEST_F(IdxIndexFile, AnEncryptedIndexIsScrambledWholeOnDisk) {
  table.encrypted = true;
  auto file = NewMemoryIndex(table);
  file->AddPrimaryKey(KeyDef("", 8, icNone, true));
  for (Cardinal n = 1; n <= 300; ++n) file->AddIndexKey(KeyOf(n).data(), n);
  file->FlushPageBuffers();
  file->WriteHeader(true);
  Bytes bytes = FileBytes(*file);
  EXPECT_NE(bytes[8], 3) << "the version byte is scrambled";
  Bytes header(bytes.begin(), bytes.begin() + 4096);
  // The header is scrambled as one block of 4096 bytes, so it is unscrambled over the same length.
  table.UnscrambleBlock(header.data(), 4096);
  EXPECT_EQ(header[8], 3);
  EXPECT_FALSE(file->CheckForChanges()) << "the counter is read through the scrambler";
  // Emptying the cache forces the search to read its pages from the file and unscramble them.
  file->ClearPageBuffers();
  EXPECT_TRUE(file->SearchIndexKeys(KeyOf(299).data()));
}

}  // namespace
}  // namespace idxtest
