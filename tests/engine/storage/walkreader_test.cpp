// What a reader walking a table in index order sees of a writer in another
// process: the walk reads ahead the records of a run of the keys that follow
// (over the leaf pages they need) under one read lock, and sees a change made
// meanwhile from the next read on; a transaction's changes reach it whole,
// after the commit.
#include <algorithm>
#include <functional>

#include "engine/expr/filterhost.h"
#include "tests/engine/storage/table_fixture.h"

namespace tbltest {
namespace {

constexpr int Guests = 600;  // several leaf pages of the name key
constexpr SmallInt NewSeats = 2;

class WalkReaderTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteTable(Base(), GuestTable(0));
    // Names in no physical order, so that the keys that follow one another
    // point to records all over the file; every Seats field blank.
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.OpenFile();
    std::vector<Byte> buffer(t.RecordBufferSize());
    for (int n = 1; n <= Guests; ++n) {
      std::string name = "guest " + std::to_string(n * 7919 % 100003);
      t.InitRecord(buffer.data());
      t.PutField(false, 1, buffer.data(), reinterpret_cast<const Byte*>(name.c_str()));
      t.AppendRecord(buffer.data());
    }
    t.CloseFile();
  }
  std::string Base() const { return dir.file("Guests"); }
  testsupport::TempDir dir;
};

// Whether the record in `buffer` carries the writer's change.
bool Changed(TDataFile& t, const Byte* buffer) {
  SmallInt seats = 0;
  bool isNull = true;
  t.GetField(false, 2, buffer, reinterpret_cast<Byte*>(&seats), isNull);
  return !isNull && seats == NewSeats;
}

// In another process: gives every guest NewSeats in one transaction, says
// so while the transaction is still open, commits when told to and says so
// again.
int ChangeEveryGuestInOneTransaction(const std::string& base, ChildProcess& self) {
  TDataFile w;
  w.SetFileName(base);
  w.OpenFile();
  std::vector<Byte> buffer(w.RecordBufferSize());
  w.StartTransaction();
  w.SetKeyIndex(0);
  w.SetToBegin();
  int changed = 0;
  while (w.GetNextRecord(buffer.data()) == 0) {
    w.UserWriteLockRecord(0);
    w.PutField(false, 2, buffer.data(), reinterpret_cast<const Byte*>(&NewSeats));
    w.ModifyRecord(buffer.data(), true, false);
    ++changed;
  }
  self.SignalReady();
  self.WaitGo();
  w.CommitTransaction();
  self.SignalReady();
  w.CloseFile();
  return changed == Guests ? 0 : 1;
}

TEST_F(WalkReaderTest, AWalkSeesATransactionOfAnotherProcessWholeAndOnlyAfterItsCommit) {
  TDataFile t;
  t.SetFileName(Base());
  t.OpenFile();
  // A reader kept out by a lock fails at once instead of waiting.
  t.Locks().SetInternalLockRetries(3);
  std::vector<Byte> buffer(t.RecordBufferSize());
  t.SetKeyIndex(0);
  t.SetToBegin();
  std::vector<bool> seen;
  ASSERT_EQ(t.GetNextRecord(buffer.data()), 0);
  seen.push_back(Changed(t, buffer.data()));

  ChildProcess writer;
  std::string base = Base();
  writer.Start([base](ChildProcess& self) { return ChangeEveryGuestInOneTransaction(base, self); });
  writer.WaitReady();
  // The transaction is open with every change made: half the walk goes on
  // over the table as it was, never kept out.
  for (int i = 0; i < Guests / 2; ++i) {
    ASSERT_EQ(t.GetNextRecord(buffer.data()), 0);
    seen.push_back(Changed(t, buffer.data()));
  }
  for (bool c : seen) ASSERT_FALSE(c) << "a change of an open transaction was seen";

  writer.SignalGo();
  writer.WaitReady();
  while (t.GetNextRecord(buffer.data()) == 0) seen.push_back(Changed(t, buffer.data()));
  EXPECT_EQ(writer.Finish(), 0);

  // Every record once; unchanged up to a point, changed from there on: the
  // commit arrives whole, at the first read after it.
  ASSERT_EQ(seen.size(), static_cast<size_t>(Guests));
  auto first = std::find(seen.begin(), seen.end(), true);
  ASSERT_NE(first, seen.end()) << "the commit was never seen";
  EXPECT_TRUE(std::all_of(first, seen.end(), [](bool c) { return c; })) << "part of the commit was seen";
  EXPECT_TRUE(seen.back());

  // A walk from the beginning sees every change.
  t.SetToBegin();
  int changed = 0;
  while (t.GetNextRecord(buffer.data()) == 0) changed += Changed(t, buffer.data()) ? 1 : 0;
  EXPECT_EQ(changed, Guests);
  t.CloseFile();
}

// In another process: deletes every guest after the first `kept` in name
// order, in one transaction, and says so once it is committed.
int DeleteAllButTheFirst(const std::string& base, int kept, ChildProcess& self) {
  TDataFile w;
  w.SetFileName(base);
  w.OpenFile();
  std::vector<Byte> buffer(w.RecordBufferSize());
  w.SetKeyIndex(0);
  w.SetToBegin();
  std::vector<std::vector<Byte>> doomed;
  for (int n = 0; w.GetNextRecord(buffer.data()) == 0; ++n)
    if (n >= kept) doomed.push_back(buffer);
  w.StartTransaction();
  for (const std::vector<Byte>& record : doomed) {
    if (!w.Find(false, record.data(), 0, false, 0, nullptr)) return 2;
    w.DeleteRecord(true);
  }
  w.CommitTransaction();
  self.SignalReady();
  w.CloseFile();
  return 0;
}

// A walk reads ahead a run of the keys that follow (over several leaf pages)
// under one read lock. Another process's commit that removes most of the
// table meets the walk in the middle of such a run: the walk finishes the
// run as the table was when the run was read, and at its next read sees the
// commit and goes on after the last key it gave, in the table as it is now:
// every key once, in order, and the keys the commit removed only up to the
// end of the run.
TEST_F(WalkReaderTest, AWalkFinishesItsRunAndThenGoesOnFromItsPlaceInTheCommittedTable) {
  constexpr int Read = 50, Kept = 100;
  TDataFile t;
  t.SetFileName(Base());
  t.OpenFile();
  t.Locks().SetInternalLockRetries(3);
  std::vector<Byte> buffer(t.RecordBufferSize());
  auto name = [&] { return std::string(reinterpret_cast<const char*>(buffer.data() + 10)); };
  t.SetKeyIndex(0);
  t.SetToBegin();
  std::vector<std::string> seen;
  for (int i = 0; i < Read; ++i) {
    ASSERT_EQ(t.GetNextRecord(buffer.data()), 0);
    seen.push_back(name());
  }
  ChildProcess writer;
  std::string base = Base();
  writer.Start([base](ChildProcess& self) { return DeleteAllButTheFirst(base, Kept, self); });
  writer.WaitReady();
  while (t.GetNextRecord(buffer.data()) == 0) seen.push_back(name());
  EXPECT_EQ(writer.Finish(), 0);

  EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end(), std::greater_equal<>()) == seen.end())
      << "a key came twice or out of order";
  EXPECT_GE(seen.size(), static_cast<size_t>(Kept));
  EXPECT_LT(seen.size(), static_cast<size_t>(Guests)) << "the walk never met the commit";

  // What is left is the first keys, all of them seen.
  std::vector<std::string> now;
  t.SetToBegin();
  while (t.GetNextRecord(buffer.data()) == 0) now.push_back(name());
  ASSERT_EQ(now.size(), static_cast<size_t>(Kept));
  EXPECT_TRUE(std::equal(now.begin(), now.end(), seen.begin()));
  t.CloseFile();
}

// A walk's miss reads the records of the keys that follow, so that the steps
// after it are cache hits, in index order.
TEST_F(WalkReaderTest, AWalkInIndexOrderReadsTheFollowingRecordsAtItsMissesAndThenHitsTheCache) {
  TDataFile t;
  t.SetFileName(Base());
  t.OpenFile();
  std::vector<Byte> buffer(t.RecordBufferSize());
  t.SetKeyIndex(0);
  t.SetToBegin();
  int walked = 0;
  std::vector<std::string> names;
  while (t.GetNextRecord(buffer.data()) == 0) {
    ++walked;
    names.emplace_back(reinterpret_cast<const char*>(buffer.data() + 10));
  }
  EXPECT_EQ(walked, Guests);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "the walk keeps the index order";
  // Neighbouring keys point to records far apart: without reading the
  // following keys' records, every step would miss.
  EXPECT_GT(t.CacheHits, static_cast<Cardinal>(Guests) * 9 / 10) << t.CacheHits << " hits";
  t.CloseFile();
}

// A walk in record number order under a filter reads ahead the records the
// filter lets through, not one request per step: it gives them all, once, in
// their order, both ways.
TEST_F(WalkReaderTest, AFilteredWalkInRecordOrderReadsAheadTheRecordsTheFilterLetsThrough) {
  struct FiltersInstalled {
    FiltersInstalled() { InstallRecordFilters(); }
    ~FiltersInstalled() { SetTableFiltersFactory(nullptr); }
  } installed;
  TDataFile t;
  t.SetFileName(Base());
  t.OpenFile();
  std::vector<Byte> buffer(t.RecordBufferSize());
  t.SetKeyIndex(PhysicalOrderKey);
  auto name = [&](const Byte* record) {
    char text[32] = {};
    bool isNull = true;
    t.GetField(false, 1, record, reinterpret_cast<Byte*>(text), isNull);
    return std::string(text);
  };
  // Every guest whose number ends in 3: about one in ten, spread over the file.
  auto lets = [&](const Byte* record) { return name(record).back() == '3'; };
  std::vector<std::string> all;
  t.SetToBegin();
  while (t.GetNextRecord(buffer.data()) == 0)
    if (lets(buffer.data())) all.push_back(name(buffer.data()));
  ASSERT_GT(all.size(), 20u);
  TFilter* filter = nullptr;
  ASSERT_EQ(t.AddFilter(nullptr, nullptr, 0, nullptr, false,
                        [&](void*, const Byte* record, Integer) -> Word { return lets(record) ? 1 : 0; }, false,
                        filter),
            0);
  ASSERT_EQ(t.ActivateFilter(filter), 0);
  for (const bool backward : {false, true}) {
    SCOPED_TRACE(backward ? "backward" : "forward");
    t.ClearRecordBuffers();
    const Cardinal reads = t.CacheMissReads;
    std::vector<std::string> seen;
    if (backward) t.SetToEnd();
    else t.SetToBegin();
    while ((backward ? t.GetPriorRecord(buffer.data()) : t.GetNextRecord(buffer.data())) == 0)
      seen.push_back(name(buffer.data()));
    if (backward) std::reverse(seen.begin(), seen.end());
    EXPECT_EQ(seen, all);
    EXPECT_LT(t.CacheMissReads - reads, static_cast<Cardinal>(all.size()) / 4) << "a read per step";
  }
  t.CloseFile();
}

// Walks whose runs are placed from the file's mapping, meeting another handle's changes
// made between two runs: the run under way is finished as it was read, the
// next one sees the changes, forward and backward.
class MappedWalkTest : public WalkReaderTest {
 protected:
  void SetUp() override {
    WalkReaderTest::SetUp();
    t.SetFileName(Base());
    t.OpenFile();
    buffer.resize(t.RecordBufferSize());
    t.SetKeyIndex(0);
    // The file is mapped after so many reads; the whole table fits the
    // record cache, which is emptied before each.
    for (int i = 0; i <= MappedAfterReads; ++i) {
      t.ClearRecordBuffers();
      t.SetToBegin();
      ASSERT_EQ(t.GetNextRecord(buffer.data()), 0);
    }
    t.ClearRecordBuffers();
  }
  void TearDown() override {
    t.CloseFile();
    WalkReaderTest::TearDown();
  }
  std::string Name() const { return reinterpret_cast<const char*>(buffer.data() + 10); }
  // Another handle on the table: every guest's record in name order.
  template <class Act>
  void ForEachGuestOfAnotherHandle(Act act) {
    TDataFile w;
    w.SetFileName(Base());
    w.OpenFile();
    std::vector<Byte> record(w.RecordBufferSize());
    w.SetKeyIndex(0);
    w.SetToBegin();
    std::vector<std::vector<Byte>> all;
    while (w.GetNextRecord(record.data()) == 0) all.push_back(record);
    for (size_t n = 0; n < all.size(); ++n) {
      ASSERT_TRUE(w.Find(false, all[n].data(), 0, false, 0, nullptr));
      act(w, n, all[n]);
    }
    w.CloseFile();
  }
  TDataFile t;
  std::vector<Byte> buffer;
};

TEST_F(MappedWalkTest, AForwardWalkSeesChangedRecordsFromTheNextRunOn) {
  constexpr int Read = 50;
  t.SetToBegin();
  std::vector<std::string> names;
  std::vector<bool> changed;
  for (int i = 0; i < Read; ++i) {
    ASSERT_EQ(t.GetNextRecord(buffer.data()), 0);
    names.push_back(Name());
    changed.push_back(Changed(t, buffer.data()));
  }
  ForEachGuestOfAnotherHandle([](TDataFile& w, size_t, std::vector<Byte>& record) {
    w.UserWriteLockRecord(0);
    w.PutField(false, 2, record.data(), reinterpret_cast<const Byte*>(&NewSeats));
    w.ModifyRecord(record.data(), true, false);
  });
  while (t.GetNextRecord(buffer.data()) == 0) {
    names.push_back(Name());
    changed.push_back(Changed(t, buffer.data()));
  }
  ASSERT_EQ(names.size(), static_cast<size_t>(Guests));
  EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end())
      << "a key came twice or out of order";
  auto first = std::find(changed.begin(), changed.end(), true);
  ASSERT_NE(first, changed.end()) << "the changes were never seen";
  EXPECT_GE(first - changed.begin(), Read);
  EXPECT_TRUE(std::all_of(first, changed.end(), [](bool c) { return c; })) << "a stale record after the run";

  t.SetToEnd();
  int seen = 0;
  while (t.GetPriorRecord(buffer.data()) == 0) seen += Changed(t, buffer.data()) ? 1 : 0;
  EXPECT_EQ(seen, Guests);
}

TEST_F(MappedWalkTest, ABackwardWalkGoesOnInTheTableAnotherHandleChangedBeyondItsRun) {
  constexpr int Read = 50, Below = 200;
  t.SetToEnd();
  std::vector<std::string> seen;
  for (int i = 0; i < Read; ++i) {
    ASSERT_EQ(t.GetPriorRecord(buffer.data()), 0);
    seen.push_back(Name());
  }
  // Every other guest of the first Below in name order goes, far ahead of
  // the walk's run: the leaf pages there change.
  ForEachGuestOfAnotherHandle([](TDataFile& w, size_t n, std::vector<Byte>&) {
    if (n < static_cast<size_t>(Below) && n % 2 == 1) w.DeleteRecord(true);
  });
  while (t.GetPriorRecord(buffer.data()) == 0) seen.push_back(Name());
  EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end(), std::less_equal<>()) == seen.end())
      << "a key came twice or out of order";

  std::vector<std::string> now;
  t.SetToEnd();
  while (t.GetPriorRecord(buffer.data()) == 0) now.push_back(Name());
  ASSERT_EQ(now.size(), static_cast<size_t>(Guests - Below / 2));
  EXPECT_EQ(seen, now);
}

// The walk's steps through the run it placed use that run's buffers only
// while they still hold its records: emptying the record cache or clearing
// its buffers part way through a run leaves the rest of the walk whole.
TEST_F(MappedWalkTest, AWalkGoesOnWholeAfterItsRecordCacheWasEmptiedOrClearedInARun) {
  struct Case {
    const char* what;
    void (*act)(TDataFile&);
  };
  const Case cases[] = {
      {"emptied", [](TDataFile& f) { f.FreeRecordBuffers(); }},
      {"cleared", [](TDataFile& f) { f.ClearRecordBuffers(); }},
  };
  for (const Case& c : cases) {
    for (const bool backward : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (backward ? ", backward" : ", forward"));
      auto step = [&] { return backward ? t.GetPriorRecord(buffer.data()) : t.GetNextRecord(buffer.data()); };
      if (backward) t.SetToEnd();
      else t.SetToBegin();
      std::vector<std::string> names;
      for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(step(), 0);
        names.push_back(Name());
      }
      c.act(t);
      while (step() == 0) names.push_back(Name());
      ASSERT_EQ(names.size(), static_cast<size_t>(Guests));
      if (backward) std::reverse(names.begin(), names.end());
      EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end())
          << "a key came twice, out of order or empty";
      EXPECT_FALSE(names.front().empty());
    }
  }
}

}  // namespace
}  // namespace tbltest
