// Transactions (rollback to the bytes before, commit, isolation from another
// process, exclusive tables), lock probes, version texts, and the image of an
// in-memory table.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "engine/expr/filterhost.h"
#include "tests/engine/storage/records_fixture.h"

namespace tbltest {
namespace {

class TransTest : public GuestTableTest {
 protected:
  // A new table in a transaction that spilled (a budget of 1 MB): `count`
  // guests appended, their names landing all over their key's tree, e-mail
  // addresses in order, groups few.
  std::unique_ptr<TDataFile> SpillingTransaction(int count) {
    CreateGuests(Base(), false);
    auto t = OpenTable(Base());
    t->SetJournalBudget(1024 * 1024);
    t->StartTransaction();
    for (int i = 0; i < count; ++i) {
      const unsigned scattered = static_cast<unsigned>(i) * 2654435761u;
      auto rec = Guest(*t, "n" + std::to_string(scattered), 1, "e" + std::to_string(100000 + i) + "@x", i % 3);
      t->AppendRecord(rec.data());
    }
    return t;
  }
  static Cardinal Counter(const std::string& bytes) { return le::GetU32(reinterpret_cast<const Byte*>(bytes.data())); }
  // Of records 1 to count, deletes those `deleted` picks and renames to
  // "changed N" (email "cN@x") those `changed` picks.
  static void ChangeAndDelete(TDataFile& t, int count, const std::function<bool(int)>& changed,
                              const std::function<bool(int)>& deleted) {
    for (int n = 1; n <= count; ++n) {
      if (!changed(n) && !deleted(n)) continue;
      GoTo(t, n);
      if (deleted(n)) {
        t.DeleteRecord(true);
        continue;
      }
      auto rec = Guest(t, "changed " + std::to_string(n), 9, "c" + std::to_string(n) + "@x", 4);
      t.ModifyRecord(rec.data(), false, true);
    }
  }
};

TEST_F(TransTest, RollingBackLeavesTheFilesAsTheyWereByteForByte) {
  struct Case {
    const char* what;
    std::function<void(TransTest&, TDataFile&)> changes;
  };
  const Case cases[] = {
      {"append", [](TransTest& s, TDataFile& t) { s.AppendGuests(t, 3, 10); }},
      {"modify", [](TransTest&, TDataFile& t) {
         GoTo(t, 2);
         auto rec = Guest(t, "guest 2", 9, "new@x", 4);
         t.ModifyRecord(rec.data(), false, true);
       }},
      {"delete", [](TransTest&, TDataFile& t) {
         GoTo(t, 3);
         t.DeleteRecord(true);
       }},
      {"mixed", [](TransTest& s, TDataFile& t) {
         GoTo(t, 1);
         t.DeleteRecord(true);
         s.AppendGuests(t, 40, 100);
         GoTo(t, 4);
         auto rec = Guest(t, "guest 4", 9, "g4b@x", 4);
         t.ModifyRecord(rec.data(), false, true);
         auto notes = Guest(t, "with notes", 1, "notes@x", 1);
         ASSERT_EQ(t.OpenBlob(false, 5, notes.data(), 2), 0);
         std::string text(3000, 'n');
         ASSERT_EQ(t.PutBlob(false, 5, notes.data(), 0, reinterpret_cast<const Byte*>(text.data()), 3000), 0);
         t.AppendRecord(notes.data());
         t.FreeBlobs();
       }},
  };
  for (const Case& c : cases) {
    std::string name = std::string("T") + c.what;
    CreateGuests(Base(name), true);
    auto t = OpenTable(Base(name));
    AppendGuests(*t, 5);
    Files before = Snapshot(name);
    t->StartTransaction();
    c.changes(*this, *t);
    EXPECT_TRUE(t->TransactionLocked()) << c.what;
    EXPECT_TRUE(Snapshot(name) == before) << c.what << ": nothing is written inside the transaction";
    t->RollbackTransaction();
    EXPECT_FALSE(t->TransactionLocked());
    EXPECT_EQ(t->IndexFile().GetHeaderRecordCount(), 5u) << c.what;
    EXPECT_EQ(t->Header().NextRecordNumber, 6u) << c.what;
    t->CloseFile();
    EXPECT_TRUE(Snapshot(name) == before) << c.what;
    EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base(name)).live, 5u) << c.what;
  }
}

// A commit larger than its journal's budget, its changes a few records (and
// BLOB blocks) apart: each reaches the files, and nothing between them moves.
TEST_F(TransTest, ScatteredChangesOfASpillingCommitAllReachTheFiles) {
  CreateGuests(Base("S"), true);
  auto t = OpenTable(Base("S"));
  const int count = 400;
  for (int i = 1; i <= count; ++i) {
    auto rec = Guest(*t, "guest " + std::to_string(i), static_cast<SmallInt>(i), "g" + std::to_string(i) + "@x", i % 3);
    if (i % 4 == 0) {
      const std::string note = "note of guest " + std::to_string(i);
      ASSERT_EQ(t->OpenBlob(false, 5, rec.data(), 2), 0);
      ASSERT_EQ(t->PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(note.data()),
                           static_cast<Integer>(note.size())),
                0);
    }
    t->AppendRecord(rec.data());
    t->FreeBlobs();
  }
  auto changed = [](int n) { return n % 7 == 3; };
  auto deleted = [&](int n) { return n % 11 == 5 && !changed(n); };
  t->SetJournalBudget(8192);
  t->StartTransaction();
  ChangeAndDelete(*t, count, changed, deleted);
  t->CommitTransaction();
  t->CloseFile();

  std::set<std::string> expected, found;
  for (int n = 1; n <= count; ++n)
    if (!deleted(n)) expected.insert((changed(n) ? "changed " : "guest ") + std::to_string(n));
  auto u = OpenTable(Base("S"));
  std::vector<Byte> rec(u->RecordBufferSize());
  u->SetToBegin();
  while (u->GetNextRecord(rec.data()) == 0) {
    Byte name[64] = {};
    bool isNull = true;
    u->GetField(false, 1, rec.data(), name, isNull);
    found.insert(reinterpret_cast<const char*>(name));
  }
  u->CloseFile();
  EXPECT_EQ(found, expected);
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base("S")).live, expected.size());
}

// A commit moves a spilling transaction's index pages from the cache to the
// journal: each page beyond a key's usual room goes as soon as it is
// written, so that the cache shrinks run by run while the journal grows, and
// every page still reaches the file.
TEST_F(TransTest, ACommitLetsTheIndexPagesGoAsItWritesThem) {
  const int count = 12000;
  auto t = SpillingTransaction(count);
  const size_t before = t->IndexFile().CachedPageBytes();
  std::vector<size_t> seen;
  t->IndexFile().FlushAndAdjustPageBuffers([&](size_t cached) { seen.push_back(cached); });
  ASSERT_GT(seen.size(), 2u);
  EXPECT_LE(seen.front(), before);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i], seen[i - 1]) << "run " << i;
  for (int slot = 0; slot < KeySlotCount; ++slot) EXPECT_LE(t->IndexFile().CachedPages(slot).size(), 31u) << slot;
  EXPECT_LT(t->IndexFile().CachedPageBytes(), before);
  t->CommitTransaction();
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, static_cast<Cardinal>(count));
}

// A transaction that reads many records (more than an open reads before it
// maps a file) reads the file's bytes with its own changes over them: the
// records it changed, deleted and appended, walked in key order inside the
// transaction, after a rollback, and after the commit.
TEST_F(TransTest, ATransactionThatReadsMuchSeesItsOwnChangesOverTheFile) {
  CreateGuests(Base("M"));
  const int count = 1500;
  {
    auto t = OpenTable(Base("M"));
    AppendGuests(*t, count);
    t->CloseFile();
  }
  auto changed = [](int n) { return n % 3 == 1; };
  auto deleted = [&](int n) { return n % 10 == 5; };
  std::map<std::string, std::string> original, inside;  // email -> name
  for (int n = 1; n <= count; ++n) {
    original["g" + std::to_string(n) + "@x"] = "guest " + std::to_string(n);
    if (deleted(n)) continue;
    if (changed(n)) inside["c" + std::to_string(n) + "@x"] = "changed " + std::to_string(n);
    else inside["g" + std::to_string(n) + "@x"] = "guest " + std::to_string(n);
  }
  for (int n = count + 1; n <= count + 300; ++n) inside["g" + std::to_string(n) + "@x"] = "guest " + std::to_string(n);
  auto walk = [](TDataFile& t) {
    std::map<std::string, std::string> seen;
    std::vector<Byte> rec(t.RecordBufferSize());
    t.SetKeyIndex(1);
    t.SetToBegin();
    while (t.GetNextRecord(rec.data()) == 0) {
      Byte name[64] = {}, email[64] = {};
      bool isNull = true;
      t.GetField(false, 1, rec.data(), name, isNull);
      t.GetField(false, 3, rec.data(), email, isNull);
      seen[reinterpret_cast<const char*>(email)] = reinterpret_cast<const char*>(name);
    }
    return seen;
  };
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    auto t = OpenTable(Base("M"));
    t->StartTransaction();
    ChangeAndDelete(*t, count, changed, deleted);
    AppendGuests(*t, 300, count + 1);
    EXPECT_EQ(walk(*t), inside);
    if (commit) t->CommitTransaction();
    else t->RollbackTransaction();
    EXPECT_EQ(walk(*t), commit ? inside : original);
    t->CloseFile();
    auto u = OpenTable(Base("M"));
    EXPECT_EQ(walk(*u), commit ? inside : original);
    u->CloseFile();
    EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base("M")).live, (commit ? inside : original).size());
  }
}

// Once a transaction spills, its keys share the room for index pages: the
// key whose new entries land all over its tree keeps the pages the others
// stopped using, and the changed pages that leave another key's list reach
// the files with the commit.
TEST_F(TransTest, ASpillingTransactionsKeysShareTheRoomForIndexPages) {
  const int count = 12000;
  auto t = SpillingTransaction(count);
  const size_t names = t->IndexFile().CachedPages(0).size();
  const size_t others = std::max(t->IndexFile().CachedPages(1).size(), t->IndexFile().CachedPages(2).size());
  EXPECT_GT(t->Journal().SpilledBytes(), 0);
  EXPECT_GT(names, others * 3 / 2) << "the scattered key holds more pages than an even share";
  t->CommitTransaction();
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, static_cast<Cardinal>(count));
}

// Keys visited again and again in one scattered order, each round passing
// more of the key's leaves than the spilling transaction has room for: the
// pages read again soon stay while the others pass through, where keeping
// the most recently used would keep none that comes back in time.
TEST_F(TransTest, ASpillingTransactionKeepsPagesItReturnsToInACycleLongerThanItsRoom) {
  const int count = 20000;
  auto name = [](int i) { return "n" + std::to_string(static_cast<unsigned>(i) * 2654435761u); };
  CreateGuests(Base(), false);
  auto t = OpenTable(Base());
  t->StartTransaction();
  for (int i = 0; i < count; ++i) {
    auto rec = Guest(*t, name(i), 1, "e" + std::to_string(100000 + i) + "@x", i % 3);
    t->AppendRecord(rec.data());
  }
  t->CommitTransaction();
  t->SetKeyIndex(0);
  t->SetJournalBudget(512 * 1024);
  t->StartTransaction();
  std::vector<Byte> key(t->RecordBufferSize());
  const std::uint64_t before = t->IndexFile().PagesRead();
  int deleted = 0;
  for (int i = 9; i < count; i += 10) {
    t->InitRecord(key.data());
    const std::string n = name(i);
    t->PutField(false, 1, key.data(), reinterpret_cast<const Byte*>(n.c_str()));
    ASSERT_TRUE(t->Find(false, key.data(), 0, false, 0, nullptr)) << n;
    t->DeleteRecord(true);
    ++deleted;
  }
  const std::uint64_t read = t->IndexFile().PagesRead() - before;
  EXPECT_GT(t->Journal().SpilledBytes(), 0);
  // Each delete passes a leaf of the names and of two other keys; keeping
  // the most recently used reads more than a page a delete.
  EXPECT_LT(read, static_cast<std::uint64_t>(deleted));
  t->CommitTransaction();
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, static_cast<Cardinal>(count - deleted));
}

// A spilling transaction whose keys share room for only the few index
// pages cached when it spilled, while its changes split and merge pages all
// over the trees: a split or a merge goes back up the path its descent
// took, whose pages must still stand on the entries that descent chose,
// however soon the room lets them go.
TEST_F(TransTest, ASpillingTransactionWithLittleRoomSplitsAndMergesItsTreesSoundly) {
  const int count = 2000;
  auto guest = [](TDataFile& t, int i) {
    const unsigned scattered = static_cast<unsigned>(i) * 2654435761u;
    const std::string email = "e" + std::to_string(scattered % 9973) + "x" + std::to_string(i);
    return Guest(t, "n" + std::to_string(scattered), 1, email, i % 7);
  };
  CreateGuests(Base(), false);
  auto t = OpenTable(Base());
  t->StartTransaction();
  for (int i = 0; i < count; ++i) t->AppendRecord(guest(*t, i).data());
  t->CommitTransaction();
  t->CloseFile();
  t = OpenTable(Base());
  t->SetJournalBudget(2048);
  // The pages cached when the transaction spills are its room.
  GoTo(*t, 1);
  t->StartTransaction();
  for (int i = count; i < 2 * count; ++i) t->AppendRecord(guest(*t, i).data());
  EXPECT_GT(t->Journal().SpilledBytes(), 0);
  ChangeAndDelete(*t, 2 * count, [](int n) { return n % 5 == 1; }, [](int n) { return n % 5 >= 2; });
  t->CommitTransaction();
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, static_cast<Cardinal>(2 * count / 5 * 2));
}

TEST_F(TransTest, AfterARollbackTheCursorIsNearestToWhereItWas) {
  CreateGuests(Base());
  auto t = OpenTable(Base());
  AppendGuests(*t, 5);
  t->StartTransaction();
  AppendGuests(*t, 1, 12);
  t->RollbackTransaction();
  ASSERT_NE(t->CurrentRecord(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->CurrentRecord()->GetRecordBufferPtr() + 10)), "guest 2")
      << "\"guest 12\" is gone; \"guest 2\" follows it";
  EXPECT_EQ(t->GetRecordCount(), 5);
}

TEST_F(TransTest, ATransactionBeyondItsBudgetWaitsInTheSpillFileUntilItEnds) {
  // Records of about 10 KB: the cache holds 13 of them.
  std::vector<TFieldDefinition> fields;
  for (Word i = 1; i <= 41; ++i) {
    TFieldDefinition f;
    f.FieldNumber = i;
    f.Name = "F" + std::to_string(i);
    f.FieldType = etString;
    f.DeclaredSize = i == 1 ? 20 : 250;
    fields.push_back(f);
  }
  std::vector<TKeyDefinition> keys(1);
  keys[0].FieldNumbers[0] = 1;
  {
    TDataFile c;
    c.SetFileName(Base());
    c.SetExclusive(true);
    c.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
  }
  auto t = OpenTable(Base());
  ASSERT_LT(t->RecordCacheCapacity(), 20u);
  std::vector<Byte> rec(t->RecordBufferSize());
  for (int i = 1; i <= 20; ++i) {
    t->InitRecord(rec.data());
    std::string key = "k" + std::to_string(100 + i);
    t->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(key.c_str()));
    t->AppendRecord(rec.data());
  }
  Files before = Snapshot();
  const std::string spill = Base() + ".TXJ";
  // Rolled back, then committed: a budget of 16 KB sends most of the 200 KB
  // of changes to the spill file, and the cache stays at its size.
  for (const char* value : {"dropped", "kept"}) {
    const bool commit = std::string(value) == "kept";
    t->SetJournalBudget(16 * 1024);
    t->StartTransaction();
    for (int i = 1; i <= 20; ++i) {
      GoTo(*t, i);
      std::memcpy(rec.data(), t->CurrentRecord()->GetRecordBufferPtr(), rec.size());
      t->PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>(value));
      t->ModifyRecord(rec.data(), false, true);
    }
    EXPECT_LE(t->CachedRecords().size(), t->RecordCacheCapacity()) << value;
    EXPECT_LE(t->Journal().MemoryBytes(), 16u * 1024u) << value;
    EXPECT_GT(t->Journal().SpilledBytes(), 100 * 1024) << value;
    EXPECT_TRUE(std::filesystem::exists(spill)) << value;
    EXPECT_TRUE(Snapshot() == before) << value << ": nothing reaches the table's files before the commit";
    // The changes read back through the journal.
    GoTo(*t, 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(t->CurrentRecord()->GetRecordBufferPtr() + t->PhysicalField(2)->Offset + 1), value);
    if (commit) t->CommitTransaction();
    else t->RollbackTransaction();
    if (!commit) EXPECT_TRUE(Snapshot() == before);
  }
  t->CloseFile();
  EXPECT_FALSE(std::filesystem::exists(spill)) << "the table's close takes the spill file away";
  t = OpenTable(Base());
  for (int i = 1; i <= 20; ++i) {
    GoTo(*t, i);
    EXPECT_STREQ(reinterpret_cast<const char*>(t->CurrentRecord()->GetRecordBufferPtr() + t->PhysicalField(2)->Offset + 1), "kept") << i;
  }
}

TEST_F(TransTest, CommittingWritesEachHeaderOnceAndReleasesTheLock) {
  CreateGuests(Base(), true);
  auto t = OpenTable(Base());
  t->CommitTransaction();  // none running: nothing happens
  EXPECT_FALSE(t->TransactionActive());
  AppendGuests(*t, 2);
  Files before = Snapshot();
  t->StartTransaction();
  t->StartTransaction();  // transactions do not nest
  AppendGuests(*t, 3, 10);
  GoTo(*t, 1);
  t->DeleteRecord(true);
  t->CommitTransaction();
  EXPECT_FALSE(t->TransactionActive());
  EXPECT_FALSE(t->TransactionLocked());
  EXPECT_FALSE(t->DataWriteLockHeld());
  Files after = Snapshot();
  EXPECT_EQ(Counter(after.data), Counter(before.data) + 1);
  EXPECT_EQ(Counter(after.index), Counter(before.index) + 1);
  EXPECT_EQ(Counter(after.blob), Counter(before.blob) + 1);
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 4u);
}

TEST_F(TransTest, AnExclusiveTableWritesTheStateBeforeItsFirstChange) {
  CreateGuests(Base());
  auto t = OpenTable(Base(), true);
  AppendGuests(*t, 2);
  Files unwritten = Snapshot();
  t->StartTransaction();
  AppendGuests(*t, 1, 10);
  Files atStart = Snapshot();
  EXPECT_FALSE(atStart == unwritten) << "the two records before the transaction went to disk";
  t->RollbackTransaction();
  EXPECT_EQ(t->IndexFile().GetHeaderRecordCount(), 2u);
  EXPECT_TRUE(Snapshot() == atStart);

  auto onDisk = [this] {
    TDataFileHeader h;
    h.Decode(reinterpret_cast<const Byte*>(Snapshot().data.data()));
    return h.NextRecordNumber;
  };
  t->StartTransaction();
  AppendGuests(*t, 1, 20);
  EXPECT_EQ(onDisk(), 3u);
  t->CommitTransaction();
  EXPECT_EQ(onDisk(), 4u);
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 3u);
}

TEST_F(TransTest, AnotherProcessSeesTheTableAsBeforeAndWritesOnlyAfterTheCommit) {
  CreateGuests(Base());
  auto t = OpenTable(Base());
  AppendGuests(*t, 2);
  t->StartTransaction();
  AppendGuests(*t, 3, 10);

  auto tryAppend = [this](const char* name) {
    ChildProcess child;
    child.Start([this, name](ChildProcess&) {
      auto other = OpenTable(Base());
      other->Locks().SetInternalLockRetries(2);
      int seen = static_cast<int>(other->IndexFile().GetHeaderRecordCount());
      auto rec = Guest(*other, name, 1, std::string(name) + "@x", 1);
      other->AppendRecord(rec.data());
      return seen;  // reached only when the append went through
    });
    return child.Finish();
  };
  EXPECT_EQ(tryAppend("outsider"), 100 + (erLockFailure & 0x3F)) << "the transaction holds the write lock";
  t->CommitTransaction();
  EXPECT_EQ(tryAppend("latecomer"), 5) << "the committed records are seen, and the append goes through";
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 6u);
}

TEST_F(TransTest, ACommitCutShortByItsWritersDeathIsWholeOrAbsentForEveryReader) {
  // The writer dies before its journal is sealed, or after some of the
  // commit's writes reached the files. A reader that had the table open,
  // or the next open, finds the commit undone or finished: never in part.
  struct Case {
    const char* what;
    int writesBeforeDeath;  // -1: before the seal
    bool readerOpen;
    // The reader, which wrote the table before, closes it without reading
    // it again: the journal the writer left must not go with its own.
    bool readerClosesUnread = false;
  };
  const Case cases[] = {{"unsealed, seen by a reader", -1, true},
                        {"unsealed, seen by the next open", -1, false},
                        {"after one write, seen by a reader", 1, true},
                        {"after one write, seen by the next open", 1, false},
                        {"after four writes, seen by a reader", 4, true},
                        {"after one write, a reader closes unread", 1, true, true},
                        {"unsealed, a reader closes unread", -1, true, true}};
  for (const Case& c : cases) {
    const std::string name = "W" + std::to_string(&c - cases);
    CreateGuests(Base(name), true);
    auto t = OpenTable(Base(name));
    AppendGuests(*t, 2);
    for (int i = 1; i <= 2; ++i) GoTo(*t, i);  // cached
    if (!c.readerOpen) t->CloseFile();
    ChildProcess child;
    child.Start([&](ChildProcess&) {
      auto w = OpenTable(Base(name));
      // More than the record cache holds: the journal spills before the commit.
      w->SetJournalBudget(4096);
      w->StartTransaction();
      AppendGuests(*w, 2000, 10);
      GoTo(*w, 1);
      w->DeleteRecord(true);
      if (c.writesBeforeDeath < 0) _exit(7);
      int writes = 0;
      TDataFile::SetReplayHookForTesting([&] {
        if (++writes == c.writesBeforeDeath) _exit(7);
      });
      w->CommitTransaction();
      return 0;
    });
    ASSERT_EQ(child.Finish(), 7) << c.what;
    ASSERT_TRUE(std::filesystem::exists(Base(name) + ".TXJ")) << c.what;
    const int expected = c.writesBeforeDeath < 0 ? 2 : 2001;
    if (c.readerOpen) {
      if (!c.readerClosesUnread) {
        t->Refresh();
        EXPECT_EQ(t->GetRecordCount(), expected) << c.what;
      }
      t->CloseFile();
    }
    EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base(name)).live, static_cast<Cardinal>(expected)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(Base(name) + ".TXJ")) << c.what;
  }
}

// A sealed spill file as the journal's first form wrote it: magic
// "VLMTXJ01", and the sum of its pieces (the file header, each record's
// header, each record's bytes) taken eight bytes at a time in one lane.
std::string InTheFirstForm(std::string journal) {
  auto mix = [](std::uint64_t h, const unsigned char* p, size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * 0x100000001B3ull;
      h ^= h >> 29;
    }
    while (n-- > 0) h = (h ^ *p++) * 0x100000001B3ull;
    return h;
  };
  auto* b = reinterpret_cast<unsigned char*>(journal.data());
  std::memcpy(b, "VLMTXJ01", 8);
  const size_t sealAt = journal.size() - 24;
  std::uint64_t sum = mix(0xCBF29CE484222325ull, b, 16);
  for (size_t at = 16; at < sealAt;) {
    const std::uint32_t length = b[at + 12] | b[at + 13] << 8 | b[at + 14] << 16 | static_cast<std::uint32_t>(b[at + 15]) << 24;
    sum = mix(sum, b + at, 16);
    at += 16;
    if (b[at - 16] == 1) {
      sum = mix(sum, b + at, length);
      at += length;
    }
  }
  for (int i = 0; i < 8; ++i) b[sealAt + 16 + i] = static_cast<unsigned char>(sum >> (8 * i));
  return journal;
}

TEST_F(TransTest, AfterAPowerLossTheSealedJournalFinishesWhateverOfTheCommitReachedTheDisk) {
  // With every write forced to the disk, the journal is synced before the
  // table's files are touched; what of the commit's own writes reached the
  // disk before the power went is a matter of chance. Simulated: the writer
  // dies at its first write after the header, and some files are put back
  // as they were before the commit.
  struct Case {
    const char* what;
    bool data, index, blob;  // put back as before
    bool firstForm = false;  // the journal as its first form wrote it
    bool damaged = false;    // and one byte of it changed since
  };
  const Case cases[] = {{"nothing reached the disk", true, true, true},
                        {"the pages but not the header with its mark", true, false, false},
                        {"the header with its mark but no page", false, true, true},
                        {"nothing reached the disk, a journal of the first form", true, true, true, true},
                        {"a damaged journal of the first form", true, true, true, true, true}};
  for (const Case& c : cases) {
    const std::string name = "P" + std::to_string(&c - cases);
    CreateGuests(Base(name), true);
    {
      auto t = OpenTable(Base(name));
      AppendGuests(*t, 2);
      t->CloseFile();
    }
    Files before = Snapshot(name);
    ChildProcess child;
    child.Start([&](ChildProcess&) {
      auto w = std::make_unique<TDataFile>();
      w->SetFileName(Base(name));
      w->SetForceBufferFlush(true);
      w->OpenFile();
      TDataFile::SetReplayHookForTesting([] { _exit(7); });
      AppendGuests(*w, 1, 10);
      return 0;
    });
    ASSERT_EQ(child.Finish(), 7) << c.what;
    ASSERT_TRUE(std::filesystem::exists(Base(name) + ".TXJ")) << c.what;
    if (c.data) testsupport::WriteFileBytes(Base(name) + ".DAT", before.data);
    if (c.index) testsupport::WriteFileBytes(Base(name) + ".IDX", before.index);
    if (c.blob) testsupport::WriteFileBytes(Base(name) + ".BLB", before.blob);
    if (c.firstForm) {
      std::string journal = InTheFirstForm(testsupport::ReadFileBytes(Base(name) + ".TXJ"));
      if (c.damaged) journal[40] ^= 1;
      testsupport::WriteFileBytes(Base(name) + ".TXJ", journal);
    }
    const Cardinal expected = c.damaged ? 2 : 3;
    auto t = OpenTable(Base(name));
    EXPECT_EQ(t->GetRecordCount(), static_cast<Integer>(expected)) << c.what;
    t->CloseFile();
    EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base(name)).live, expected) << c.what;
    EXPECT_FALSE(std::filesystem::exists(Base(name) + ".TXJ")) << c.what;
  }
}

TEST_F(TransTest, ANewTableOfANameDoesNotTakeTheJournalAnEarlierOneLeft) {
  // A writer dies in its commit, and the table's files go, but not its
  // sealed journal: the table created anew under that name starts empty.
  CreateGuests(Base(), true);
  ChildProcess child;
  child.Start([&](ChildProcess&) {
    auto w = OpenTable(Base());
    w->StartTransaction();
    AppendGuests(*w, 50);
    TDataFile::SetReplayHookForTesting([] { _exit(7); });
    w->CommitTransaction();
    return 0;
  });
  ASSERT_EQ(child.Finish(), 7);
  const std::string spill = Base() + ".TXJ";
  ASSERT_TRUE(std::filesystem::exists(spill));
  for (const char* ext : {".DAT", ".IDX", ".BLB"}) ASSERT_TRUE(os::DeleteFile(Base() + ext)) << ext;
  CreateGuests(Base(), true);
  EXPECT_FALSE(std::filesystem::exists(spill));
  auto t = OpenTable(Base());
  EXPECT_EQ(t->GetRecordCount(), 0);
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 0u);
}

TEST_F(TransTest, ASharedTablesSpillFileIsClosedToOthersBetweenCommitsAndReusedOnlyWhileTheSame) {
  // Each commit must seal its journal in the file under the table's spill
  // name, whatever another process did to that name since the last commit.
  struct Case {
    const char* what;
    std::function<void(const std::string& name, const std::string& spill)> meanwhile;
  };
  const Case cases[] = {
      {"left alone", [](const std::string&, const std::string&) {}},
      {"removed", [](const std::string&, const std::string& spill) { ASSERT_TRUE(os::DeleteFile(spill)); }},
      {"replaced", [](const std::string&, const std::string& spill) {
         ASSERT_TRUE(os::DeleteFile(spill));
         testsupport::WriteFileBytes(spill, "stale");
       }},
      {"the table opened by another process", [this](const std::string& name, const std::string&) {
         ChildProcess child;
         child.Start([&](ChildProcess&) { return static_cast<int>(OpenTable(Base(name))->GetRecordCount()); });
         EXPECT_EQ(child.Finish(), 1);
       }},
  };
  for (const Case& c : cases) {
    const std::string name = "S" + std::to_string(&c - cases);
    CreateGuests(Base(name));
    auto t = OpenTable(Base(name));
    const std::string spill = Base(name) + ".TXJ";
    AppendGuests(*t, 1);
    ASSERT_TRUE(std::filesystem::exists(spill)) << c.what;
    // Nobody is kept from the file between commits.
    os::File other;
    EXPECT_TRUE(other.Open(spill, os::GENERIC_READ | os::GENERIC_WRITE, 0)) << c.what;
    other.Close();
    c.meanwhile(name, spill);
    std::string sealedIn;
    TDataFile::SetReplayHookForTesting([&] {
      if (sealedIn.empty()) sealedIn = testsupport::ReadFileBytes(spill).substr(0, 8);
    });
    AppendGuests(*t, 1, 2);
    TDataFile::SetReplayHookForTesting(nullptr);
    EXPECT_EQ(sealedIn, "VLMTXJ02") << c.what;
    t->CloseFile();
    EXPECT_FALSE(std::filesystem::exists(spill)) << c.what;
    EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base(name)).live, 2u) << c.what;
  }
}

TEST_F(TransTest, LockProbesSeeLocksOfOtherProcesses) {
  CreateGuests(Base());
  auto t = OpenTable(Base());
  AppendGuests(*t, 2);
  EXPECT_FALSE(t->DataFileIsLocked());
  EXPECT_FALSE(t->RecordIsLocked());
  ChildProcess child;
  child.Start([this](ChildProcess& self) {
    auto other = OpenTable(Base());
    other->UserWriteLockRecord(2);
    self.SignalReady();
    self.WaitGo();
    other->UserWriteUnlockRecord(2);
    other->UserWriteLockDataFile();
    self.SignalReady();
    self.WaitGo();
    return 0;
  });
  child.WaitReady();
  GoTo(*t, 2);
  EXPECT_TRUE(t->RecordIsLocked());
  GoTo(*t, 1);
  EXPECT_FALSE(t->RecordIsLocked());
  EXPECT_FALSE(t->DataFileIsLocked());
  child.SignalGo();
  child.WaitReady();
  EXPECT_TRUE(t->DataFileIsLocked());
  EXPECT_TRUE(t->RecordIsLocked());
  child.SignalGo();
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_FALSE(t->DataFileIsLocked());
}

TEST_F(TransTest, HeaderInformationAndVersionTexts) {
  {
    std::vector<TFieldDefinition> fields(1);
    fields[0].FieldNumber = 1;
    fields[0].Name = "Name";
    fields[0].FieldType = etString;
    fields[0].DeclaredSize = 10;
    std::vector<TKeyDefinition> keys(1);
    keys[0].FieldNumbers[0] = 1;
    TDataFile c;
    c.SetFileName(Base());
    c.SetExclusive(true);
    c.CreateDataFile(0, 0, 4, 17, false, "", "Seating plan", 512, fields, keys, false);
  }
  TDataFile closed;
  closed.SetFileName(Base());
  EXPECT_EQ(closed.ReadVersionNum(TDataFile::vtFormat), "1.08");
  EXPECT_EQ(closed.ReadVersionNum(TDataFile::vtUserMajor), "4");
  EXPECT_EQ(closed.ReadVersionNum(TDataFile::vtUserMinor), "17");
  EXPECT_EQ(closed.GetDescription(), "");
  EXPECT_EQ(closed.GetLastUpdated(), 0.0);
  auto t = OpenTable(Base());
  EXPECT_EQ(t->GetDescription(), "Seating plan");
  EXPECT_GT(t->GetLastUpdated(), 40000.0);
  EXPECT_FALSE(t->GetIsEncrypted());
  EXPECT_EQ(t->GetPassword(), "");
  EXPECT_EQ(EngineErrorOf([&] { t->SetTemporary(true); }), erFileInUse);
}

TEST_F(TransTest, ReadingTheVersionThroughASecondHandleKeepsThisProcesssLocks) {
  CreateGuests(Base());
  auto t = OpenTable(Base());
  AppendGuests(*t, 1);
  t->UserWriteLockRecord(1);
  TDataFile closed;
  closed.SetFileName(Base());
  EXPECT_EQ(closed.ReadVersionNum(TDataFile::vtFormat), "1.08");
  ChildProcess child;
  child.Start([this](ChildProcess&) {
    auto other = OpenTable(Base());
    GoTo(*other, 1);
    return other->RecordIsLocked() ? 0 : 1;
  });
  EXPECT_EQ(child.Finish(), 0) << "the record lock is still held";
}

// --- the in-memory image ------------------------------------------------------------

class ImageTest : public TransTest {
 protected:
  std::unique_ptr<TDataFile> MemoryTable(const std::string& name, bool withBlob, bool open = true) {
    std::vector<TFieldDefinition> fields(2);
    fields[0].FieldNumber = 1;
    fields[0].Name = "Name";
    fields[0].FieldType = etString;
    fields[0].DeclaredSize = 20;
    fields[1].FieldNumber = 2;
    fields[1].Name = withBlob ? "Notes" : "Seats";
    fields[1].FieldType = withBlob ? etBlob : etInt16;
    std::vector<TKeyDefinition> keys(1);
    keys[0].FieldNumbers[0] = 1;
    keys[0].Unique = 1;
    auto t = std::make_unique<TDataFile>();
    t->SetInMemory(true);
    t->SetFileName(name);
    t->SetExclusive(true);
    t->CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
    if (open) t->OpenFile();
    return t;
  }
  void Add(TDataFile& t, const std::string& name) {
    std::vector<Byte> rec(t.RecordBufferSize());
    t.InitRecord(rec.data());
    t.PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(name.c_str()));
    t.AppendRecord(rec.data());
  }
  std::vector<Byte> SaveImage(TDataFile& t) {
    Integer size = t.BeginBufferLoad();
    std::vector<Byte> image;
    Byte chunk[100];
    for (Integer at = 0;; at += 100) {
      Integer n = t.LoadFromBuffer(chunk, at, 100);
      if (n == 0) break;
      image.insert(image.end(), chunk, chunk + n);
    }
    t.EndBufferLoad();
    EXPECT_EQ(static_cast<Integer>(image.size()), size);
    return image;
  }
  void LoadImage(TDataFile& t, const std::vector<Byte>& image) {
    t.BeginBufferSave();
    for (size_t at = 0; at < image.size(); at += 100)
      t.SaveToBuffer(image.data() + at, static_cast<Integer>(at),
                     static_cast<Integer>(std::min<size_t>(100, image.size() - at)));
    if (image.empty()) t.SaveToBuffer(nullptr, 0, 0);
    t.EndBufferSave();
  }
};

TEST_F(ImageTest, AnImageHoldsTheTwoFilesAndLoadsIntoATableOfTheSameStructure) {
  auto a = MemoryTable("A", false);
  Add(*a, "Ann");
  Add(*a, "Bob");
  a->FlushBuffers(false, true, true);
  std::vector<Byte> image = SaveImage(*a);
  Cardinal d = static_cast<Cardinal>(a->GetSize()), i = static_cast<Cardinal>(a->IndexFile().GetSize());
  ASSERT_EQ(image.size(), 4 + d + 4 + i);
  EXPECT_EQ(le::GetU32(image.data()), d);
  EXPECT_EQ(le::GetU32(image.data() + 4 + d), i);

  auto b = MemoryTable("B", false);
  Add(*b, "Zed");
  Add(*b, "Yan");
  Add(*b, "Xia");
  LoadImage(*b, image);
  EXPECT_EQ(b->GetBufferSize(), 0);
  EXPECT_EQ(b->IndexFile().GetHeaderRecordCount(), 2u);
  EXPECT_EQ(b->Header().NextRecordNumber, 3u);
  EXPECT_EQ(SaveImage(*b), image) << "the loaded files are the image, nothing beyond";
  // The loaded keys are live: a duplicate is refused, a new name goes in.
  std::vector<Byte> rec(b->RecordBufferSize());
  b->InitRecord(rec.data());
  b->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>("Ann"));
  EXPECT_EQ(EngineErrorOf([&] { b->AppendRecord(rec.data()); }), erKeyViolation);
  Add(*b, "Cy");
  EXPECT_EQ(b->IndexFile().GetHeaderRecordCount(), 3u);

  // An empty image empties the table.
  LoadImage(*b, {});
  EXPECT_EQ(b->IndexFile().GetHeaderRecordCount(), 0u);
  EXPECT_EQ(b->Header().NextRecordNumber, 1u);
  Add(*b, "Ann");
}

TEST_F(ImageTest, ALoadedImageEndsTheRangeAndTheFiltersAndStartsAtTheBeginning) {
  auto a = MemoryTable("A", false);
  for (const char* name : {"Ann", "Bob", "Cy"}) Add(*a, name);
  std::vector<Byte> image = SaveImage(*a);

  auto b = MemoryTable("B", false);
  for (const char* name : {"Wes", "Xia", "Yan", "Zed"}) Add(*b, name);
  std::vector<Byte> low(b->RecordBufferSize()), high(b->RecordBufferSize());
  b->InitRecord(low.data());
  b->PutField(false, 1, low.data(), reinterpret_cast<const Byte*>("Xia"));
  b->InitRecord(high.data());
  b->PutField(false, 1, high.data(), reinterpret_cast<const Byte*>("Zed"));
  b->SetRange(false, low.data(), 1, high.data(), 1);
  ASSERT_EQ(b->GetRecordCount(), 3);
  // A filter that would hide "Bob".
  struct FiltersInstalled {
    FiltersInstalled() { InstallRecordFilters(); }
    ~FiltersInstalled() { SetTableFiltersFactory(nullptr); }
  } installed;
  TFilter* filter = nullptr;
  ASSERT_EQ(b->AddFilter(nullptr, nullptr, 0, nullptr, false,
                         [&](void*, const Byte* record, Integer) -> Word {
                           char name[32] = {};
                           bool isNull = true;
                           b->GetField(false, 1, record, reinterpret_cast<Byte*>(name), isNull);
                           return std::string(name) != "Bob";
                         },
                         false, filter),
            0);
  ASSERT_EQ(b->ActivateFilter(filter), 0);
  b->SetToEnd();

  LoadImage(*b, image);
  EXPECT_FALSE(b->GetRangeInEffect());
  EXPECT_FALSE(b->GetFiltersInEffect());
  EXPECT_EQ(b->DropFilter(filter), erInvalidFilterHandle) << "the filter is gone";
  EXPECT_TRUE(b->GetBOF());
  EXPECT_EQ(b->GetRecordCount(), 3);
  std::string names;
  std::vector<Byte> rec(b->RecordBufferSize());
  while (b->GetNextRecord(rec.data()) == 0) {
    char name[32] = {};
    bool isNull = true;
    b->GetField(false, 1, rec.data(), reinterpret_cast<Byte*>(name), isNull);
    names += std::string(name) + " ";
  }
  EXPECT_EQ(names, "Ann Bob Cy ");
}

TEST_F(ImageTest, ATableWithBlobsCarriesItsBlobFile) {
  auto a = MemoryTable("A", true);
  std::vector<Byte> rec(a->RecordBufferSize());
  a->InitRecord(rec.data());
  a->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>("Ann"));
  ASSERT_EQ(a->OpenBlob(false, 2, rec.data(), 2), 0);
  ASSERT_EQ(a->PutBlob(false, 2, rec.data(), 0, reinterpret_cast<const Byte*>("table 4"), 7), 0);
  a->AppendRecord(rec.data());
  a->FreeBlobs();
  std::vector<Byte> image = SaveImage(*a);
  Cardinal d = static_cast<Cardinal>(a->GetSize()), i = static_cast<Cardinal>(a->IndexFile().GetSize()),
           b = static_cast<Cardinal>(a->BlobFile().GetSize());
  EXPECT_EQ(image.size(), 12 + d + i + b);
  auto c = MemoryTable("C", true);
  LoadImage(*c, image);
  EXPECT_EQ(SaveImage(*c), image);
}

TEST_F(ImageTest, ADamagedOrForeignImageIsRefusedAndTheTableStaysAsItWas) {
  auto a = MemoryTable("A", false);
  Add(*a, "Ann");
  std::vector<Byte> good = SaveImage(*a);
  auto withBlob = MemoryTable("W", true);
  std::vector<Byte> foreign = SaveImage(*withBlob);

  auto b = MemoryTable("B", false);
  Add(*b, "Bob");
  std::vector<Byte> before = SaveImage(*b);
  struct Case {
    const char* what;
    std::vector<Byte> image;
  };
  std::vector<Case> cases;
  {
    auto img = good;
    le::PutU32(img.data(), static_cast<Cardinal>(img.size()));
    cases.push_back({"a length past the end", img});
  }
  {
    auto img = good;
    img.resize(img.size() - 1);
    cases.push_back({"a short index part", img});
  }
  {
    auto img = good;
    img.insert(img.end(), {0, 2, 0, 0, 0});
    cases.push_back({"a BLOB part without BLOB fields", img});
  }
  cases.push_back({"another table's structure", foreign});
  {
    auto img = good;
    img[4 + 8] = 2;  // the data file's version byte
    cases.push_back({"an old version", img});
  }
  {
    auto img = good;
    img[4 + 127 + 40] ^= 0x20;  // in the field definitions
    cases.push_back({"other field definitions", img});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(EngineErrorOf([&] { LoadImage(*b, c.image); }), erHeaderAccess) << c.what;
    b->ResizeMemoryBuffer(0);
    EXPECT_EQ(SaveImage(*b), before) << c.what;
  }
  // The table without BLOB fields refuses an image that lacks its BLOB part.
  std::vector<Byte> noBlob(foreign.begin(), foreign.begin() + 8 + le::GetU32(foreign.data()) +
                                                le::GetU32(foreign.data() + 4 + le::GetU32(foreign.data())));
  std::vector<Byte> w = SaveImage(*withBlob);
  EXPECT_EQ(EngineErrorOf([&] { LoadImage(*withBlob, noBlob); }), erHeaderAccess);
  withBlob->ResizeMemoryBuffer(0);
  EXPECT_EQ(SaveImage(*withBlob), w);
}

TEST_F(ImageTest, AReadOnlyTableGivesItsImageButTakesNone) {
  auto a = MemoryTable("A", false);
  Add(*a, "Ann");
  std::vector<Byte> image = SaveImage(*a);
  a->CloseFile();
  TDataFile ro;
  ro.SetInMemory(true);
  ro.SetFileName("A");
  ro.SetReadOnly(true);
  ro.OpenFile();
  EXPECT_EQ(SaveImage(ro), image);
  EXPECT_EQ(EngineErrorOf([&] { ro.SaveToBuffer(image.data(), 0, 10); }), erAccessDenied);
  EXPECT_EQ(EngineErrorOf([&] { ro.EndBufferSave(); }), erAccessDenied);
  EXPECT_EQ(SaveImage(ro), image);
}

}  // namespace
}  // namespace tbltest

namespace tbltest {
namespace {

// Round after round in one transaction each, every record gets notes of
// another length, so that chains grow, shrink and move over blocks the
// transaction freed and took again: each commit holds, every note reads back.
TEST_F(TransTest, ATransactionGivingEveryRecordNotesOfAnotherLengthCommitsRoundAfterRound) {
  struct Case {
    int records, rounds;
    size_t journalBudget;  // 0: the default
  };
  for (const Case c : {Case{200, 4, 0}, Case{160, 9, 0}, Case{200, 4, 256 * 1024}, Case{160, 9, 64 * 1024}}) {
    const std::string name = "N" + std::to_string(c.records) + "_" + std::to_string(c.journalBudget);
    CreateGuests(Base(name), true);
    auto t = OpenTable(Base(name));
    if (c.journalBudget > 0) t->SetJournalBudget(c.journalBudget);
    AppendGuests(*t, c.records);
    // Lengths from 40 to 2,640 bytes, another each round.
    auto noteOf = [](int n, int round) {
      std::uint32_t h = static_cast<std::uint32_t>(n) * 2654435761u ^ static_cast<std::uint32_t>(round) * 40503u;
      h ^= h >> 13;
      h *= 0x5bd1e995u;
      h ^= h >> 15;
      const size_t length = 40 + h % 2601;
      return std::string(length, static_cast<char>('a' + (n + round) % 26));
    };
    for (int round = 1; round <= c.rounds; ++round) {
      t->StartTransaction();
      for (int n = 1; n <= c.records; ++n) {
        GoTo(*t, n);
        t->UserWriteLockRecord(0);
        std::vector<Byte> rec(t->CurrentRecord()->GetRecordBufferPtr(),
                              t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
        const std::string note = noteOf(n, round);
        ASSERT_EQ(t->OpenBlob(false, 5, rec.data(), 2), 0) << c.records << " round " << round << " record " << n;
        // The notes as they stand are read before they are replaced.
        Integer size = 0;
        ASSERT_EQ(t->GetBlobSize(false, 5, rec.data(), size), 0) << c.records << " round " << round << " record " << n;
        ASSERT_EQ(size, static_cast<Integer>(round == 1 ? 0 : noteOf(n, round - 1).size())) << n;
        std::string old(static_cast<size_t>(size), '\0');
        Integer read = 0;
        if (size > 0)
          ASSERT_EQ(t->GetBlob(false, 5, rec.data(), 0, reinterpret_cast<Byte*>(old.data()), size, read), 0)
              << c.records << " round " << round << " record " << n;
        EXPECT_EQ(old, round == 1 ? std::string() : noteOf(n, round - 1)) << c.records << " round " << round << " record " << n;
        ASSERT_EQ(t->TruncateBlob(false, 5, rec.data(), 0), 0) << c.records << " round " << round << " record " << n;
        ASSERT_EQ(t->PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(note.data()),
                             static_cast<Integer>(note.size())),
                  0)
            << c.records << " round " << round << " record " << n;
        t->ModifyRecord(rec.data(), true, true);
        t->FreeBlobs();
      }
      t->CommitTransaction();
    }
    t->CloseFile();
    t = OpenTable(Base(name));
    for (int n = 1; n <= c.records; ++n) {
      GoTo(*t, n);
      std::vector<Byte> rec(t->CurrentRecord()->GetRecordBufferPtr(),
                            t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
      const std::string want = noteOf(n, c.rounds);
      ASSERT_EQ(t->OpenBlob(false, 5, rec.data(), 1), 0) << n;
      std::string got(want.size() + 10, '\0');
      Integer read = 0;
      t->GetBlob(false, 5, rec.data(), 0, reinterpret_cast<Byte*>(got.data()), static_cast<Integer>(got.size()), read);
      got.resize(static_cast<size_t>(std::max<Integer>(read, 0)));
      EXPECT_EQ(got, want) << c.records << " records, record " << n;
      t->FreeBlobs();
    }
    t->CloseFile();
    EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base(name)).live, static_cast<Cardinal>(c.records));
  }
}

}  // namespace
}  // namespace tbltest
