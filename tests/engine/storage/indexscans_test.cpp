// The searches of one leaf page: where each scan leaves its cursor, what it
// counts and what it reports.
#include "tests/engine/storage/idx_fixture.h"

namespace idxtest {
namespace {

using Bytes = std::vector<Byte>;

// One root leaf built by hand, so each scan runs on known entries with no tree above it. Entries
// are numbered from 1 to 5, and position 0 stands before the first.
class IdxPageScans : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    table.AddField(1, etBytes, 3);
    file = NewMemoryIndex(table);
    file->AddPrimaryKey(KeyDef("", 4, icNone, true));
    page = std::make_unique<TPage>(file.get());
    page->Initialize();
    page->SetPageType(ptRootLeaf);
    // Keys 10, 20, 30, 40, 50 of records 5, 6, 7, 9, 10.
    const Cardinal records[] = {5, 6, 7, 9, 10};
    // Each insert goes in after the cursor and moves it onto the new entry, so starting at 0 and
    // inserting in ascending order keeps the page sorted, and SetRecordNumber reaches the key just
    // added.
    page->SetCurrentPosition(0);
    for (int i = 0; i < 5; ++i) {
      page->InsertKeyEntry(Key(static_cast<Byte>(10 * (i + 1))).data());
      page->SetRecordNumber(records[i]);
    }
  }
  void TearDown() override {
    // The page was built on the file's pointer, so it goes before the file.
    page.reset();
    file.reset();
    EngineTest::TearDown();
  }
  static Bytes Key(Byte first, Byte rest = 0) { return Bytes{first, rest, rest, rest}; }

  FakeTable table;
  std::unique_ptr<TIndexFile> file;
  std::unique_ptr<TPage> page;
};

TEST_F(IdxPageScans, BisectionScans) {
  struct Case { Byte key; Word insert; Word del; bool search; };
  // InsertScan gives the number of keys not above the one searched, DeleteScan the same but at
  // least 1: key 5 gives 0 and 1, key 25 gives 2 for both, the entry of key 20. SearchScan is true
  // only for an equal key.
  const Case cases[] = {{5, 0, 1, false}, {10, 1, 1, true}, {25, 2, 2, false}, {30, 3, 3, true}, {60, 5, 5, false}};
  for (const Case& c : cases) {
    Bytes key = Key(c.key);
    EXPECT_EQ(page->InsertScan(key.data()), c.insert) << int(c.key);
    EXPECT_EQ(page->DeleteScan(key.data()), c.del) << int(c.key);
    EXPECT_EQ(page->SearchScan(key.data()), c.search) << int(c.key);
    EXPECT_EQ(page->CurrentPosition(), c.del);
  }
  // A prefix search compares only the bytes asked for, on the work cursor.
  page->SetCurrentPosition(1);
  // The bytes are 30, FF, FF, FF: the first alone matches entry 3, all four match nothing, since
  // the stored key ends in zeros.
  Bytes partial = Key(30, 0xFF);
  EXPECT_TRUE(page->ExactFindScan(partial.data(), 1));
  EXPECT_EQ(page->WorkPosition(), 3);
  EXPECT_FALSE(page->ExactFindScan(partial.data(), 4));
  EXPECT_EQ(page->CurrentPosition(), 1) << "searches on the work cursor leave the record alone";
}

TEST_F(IdxPageScans, FindAndRangeScansCountTheKeysBefore) {
  struct Case { const char* what; std::function<bool(Cardinal&)> scan; bool result; Word work; Cardinal count; };
  auto k = [](Byte b) { return Key(b); };
  // The cases hold lambdas that run later and pass raw key pointers, so the keys must be locals
  // that outlive the table.
  Bytes k35 = k(35), k30 = k(30), k60 = k(60), k5 = k(5), k25 = k(25), k45 = k(45), k32 = k(32);
  // Except for FirstScan, which counts 1 on entry 1, the count is the work position less one. A
  // nearest search for 35 moves on to 40 at entry 4, but a range ending at 32 leaves it on entry
  // 3.
  const Case cases[] = {
      {"find 35", [&](Cardinal& n) { return page->FindScan(k35.data(), n, false); }, false, 3, 2},
      {"find 35 nearest", [&](Cardinal& n) { return page->FindScan(k35.data(), n, true); }, false, 4, 3},
      {"find 30 nearest", [&](Cardinal& n) { return page->FindScan(k30.data(), n, true); }, true, 3, 2},
      {"find 60 nearest", [&](Cardinal& n) { return page->FindScan(k60.data(), n, true); }, false, 5, 4},
      {"find 5 nearest", [&](Cardinal& n) { return page->FindScan(k5.data(), n, true); }, false, 1, 0},
      {"first of a range from 25", [&](Cardinal& n) { page->FirstRangeScan(n, k25.data()); return false; }, false, 3, 2},
      {"last of a range to 45", [&](Cardinal& n) { page->LastRangeScan(n, k45.data()); return false; }, false, 4, 3},
      {"range find 30", [&](Cardinal& n) { return page->FindRangeScan(k30.data(), k45.data(), true, n); }, true, 3, 2},
      {"range find 35", [&](Cardinal& n) { return page->FindRangeScan(k35.data(), k45.data(), false, n); }, false, 3, 2},
      {"range find 35 nearest", [&](Cardinal& n) { return page->FindRangeScan(k35.data(), k45.data(), true, n); }, false, 4, 3},
      {"range find 35 past the end", [&](Cardinal& n) { return page->FindRangeScan(k35.data(), k32.data(), true, n); }, false, 3, 2},
      {"first", [&](Cardinal& n) { page->FirstScan(n); return false; }, false, 1, 1},
      {"last", [&](Cardinal& n) { page->LastScan(n); return false; }, false, 5, 4},
  };
  for (const Case& c : cases) {
    Cardinal count = 0;
    EXPECT_EQ(c.scan(count), c.result) << c.what;
    EXPECT_EQ(page->WorkPosition(), c.work) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
  }
}

TEST_F(IdxPageScans, ReadAheadAndFilterScans) {
  struct Case { Word from; Cardinal limit; int direction; Cardinal run; };
  // A run lasts while record numbers change by one per entry: from entry 1 the records 5, 6, 7
  // give 3, since 9 breaks the run, and a limit of 2 cuts it short.
  const Case runs[] = {{1, 10, 1, 3}, {1, 2, 1, 2}, {4, 10, 1, 2}, {4, 10, -1, 1}, {5, 10, -1, 2}, {3, 10, -1, 3}};
  for (const Case& c : runs) {
    page->SetCurrentPosition(c.from);
    EXPECT_EQ(page->CountSequentialRecords(c.limit, c.direction), c.run) << c.from << " " << c.direction;
  }

  // Records 7 and 10 are in the filter.
  Bytes bitmap(2, 0);
  // Record r has bit (r - 1) mod 8 of byte (r - 1) / 8, so record 7 is bit 6 of byte 0 and record
  // 10 is bit 1 of byte 1.
  bitmap[0] = 1 << 6;
  bitmap[1] = 1 << 1;
  // The count follows the cursor: moving from entry 1 to entry 3 takes it from 1 to 3.
  Integer count = 1;
  page->SetWorkPosition(1);
  EXPECT_TRUE(page->FilterScanForward(count, bitmap.data(), 2));
  EXPECT_EQ(page->WorkPosition(), 3);
  EXPECT_EQ(count, 3);
  page->SetWorkPosition(4);
  EXPECT_TRUE(page->FilterScanForward(count, bitmap.data(), 2));
  EXPECT_EQ(page->WorkPosition(), 5);
  page->SetWorkPosition(2);
  // Entries 2 and 1 hold records 6 and 5, both outside the filter, and each takes one off the
  // count, 10 to 8.
  count = 10;
  EXPECT_FALSE(page->FilterScanBackward(count, bitmap.data(), 2)) << "nothing in the filter before entry 3";
  EXPECT_EQ(count, 8);

  // This scan fills a bitmap instead of reading one. Its result tells whether the range may go on
  // past this page: false once a key lies beyond the end.
  Bytes found(2, 0);
  Bytes end35 = Key(35), end60 = Key(60);
  page->SetWorkPosition(1);
  EXPECT_FALSE(page->FilterSetIndexedBits(end35.data(), found.data(), 2)) << "40 lies beyond the end";
  EXPECT_EQ(found[0], (1 << 4) | (1 << 5) | (1 << 6));
  page->SetWorkPosition(4);
  EXPECT_TRUE(page->FilterSetIndexedBits(end60.data(), found.data(), 2)) << "the rest of the page is inside";
  EXPECT_EQ(found[1], (1 << 0) | (1 << 1));
}

}  // namespace
}  // namespace idxtest
