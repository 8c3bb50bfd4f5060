// What a reader walking a table in index order sees of a writer in another
// process: the walk reads ahead the records of the keys that follow on the
// leaf page under one read lock, and sees a change made meanwhile from the
// next read on; a transaction's changes reach it whole, after the commit.
#include <algorithm>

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
  t.SetInternalLockRetries(3);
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

// A walk's miss reads the records of the keys that follow on the leaf page,
// so that the steps after it are cache hits, in index order.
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

}  // namespace
}  // namespace tbltest
