// The lock protocol of a table over plain file handlers: two tables' locks
// on the same files, each with a client that records what it was asked, and
// the one guard that holds a lock for an operation. No table is opened.
#include "engine/storage/tablelocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/storage/blobfile.h"
#include "tests/engine/storage/idx_fixture.h"

namespace {

using namespace vdb;
using idxtest::EngineErrorOf;
using idxtest::EngineTest;
using idxtest::FakeTable;
using idxtest::NoTableBlobOwner;

// Stands in for the table that the locks would normally call back. It keeps each purpose it was
// asked about, in order, so a test can tell whether a lock request got as far as catching up.
class Client : public TLockClient {
 public:
  bool CatchUpUnderLock(TLockPurpose purpose) override {
    asked.push_back(purpose);
    return false;
  }
  Integer CurrentRecordNumber() override { return current; }
  TUserLockWait UserLockWait() const override { return {0, 1, false}; }
  std::vector<TLockPurpose> asked;
  // Zero means that there is no current record; a record lock asked for by number 0 is then
  // refused.
  Integer current = 0;
};

// One table's view of the shared files: its own handles, header and locks.
struct View {
  View(const std::string& dir, FakeTable& owner, NoTableBlobOwner& blobOwner) : index(&owner), blob(&blobOwner) {
    data.SetFileName(dir + "/T.DAT");
    index.SetFileName(dir + "/T");
    data.OpenFile();
    index.OpenFile();
    // With no retries, a lock held by the other view is reported at the first attempt, so the
    // tests need no second thread to let it go.
    locks.SetInternalLockRetries(0);
  }
  ~View() {
    // The locks go while both files are still open, because they are held on ranges of those
    // files.
    locks.Reset();
    index.CloseFile();
    data.CloseFile();
  }
  TFileHandler data;
  TDataFileHeader header;
  TIndexFile index;
  TBlobFile blob;
  // The context refers to the four members above and the locks refer to the context and the
  // client, so this order of declaration matters: members are built from top to bottom and
  // destroyed in reverse.
  TTableContext context{data, header, index, blob};
  Client client;
  TTableLocks locks{context, client};
};

class TableLocksWithoutATableTest : public EngineTest {
 protected:
  // Creates both files exclusively, writes the index header and closes them again. Only then do
  // the two views open the same files, each through its own handles.
  void SetUp() override {
    EngineTest::SetUp();
    TFileHandler data;
    data.SetFileName(dir.file("T.DAT"));
    data.SetExclusive(true);
    data.CreateFile();
    data.CloseFile();
    TIndexFile index(&owner);
    index.SetFileName(dir.file("T"));
    index.SetExclusive(true);
    index.CreateFile();
    index.WriteHeader(true);
    index.CloseFile();
    a = std::make_unique<View>(dir.path(), owner, blobOwner);
    b = std::make_unique<View>(dir.path(), owner, blobOwner);
  }
  void TearDown() override {
    // The views go first, since closing their files needs the directory and the owners, which live
    // until the fixture itself is destroyed.
    a.reset();
    b.reset();
    EngineTest::TearDown();
  }
  testsupport::TempDir dir;
  FakeTable owner;
  NoTableBlobOwner blobOwner;
  std::unique_ptr<View> a, b;
};

TEST_F(TableLocksWithoutATableTest, AWriteLockHeldElsewhereIsRefusedAndLeavesNothingHeld) {
  a->locks.WriteLockDataFile();
  EXPECT_EQ(a->client.asked, std::vector<TLockClient::TLockPurpose>{TLockClient::lpWrite});
  // EngineErrorOf yields the code of the engine error that the call raised, or 0 when it raised
  // none.
  EXPECT_EQ(EngineErrorOf([&] { b->locks.WriteLockDataFile(); }), erLockFailure);
  EXPECT_FALSE(b->locks.WriteLocked());
  EXPECT_FALSE(b->locks.DataWriteLockHeld());
  // The client is asked only once the lock is granted, so a refused request must leave its list
  // empty.
  EXPECT_TRUE(b->client.asked.empty());
  // Readers are kept out while the writer holds the index file's range.
  EXPECT_EQ(EngineErrorOf([&] { b->locks.ReadLockDataFile(); }), erLockFailure);
  EXPECT_FALSE(b->locks.ReadLocked());

  a->locks.WriteUnlockDataFile();
  EXPECT_FALSE(a->locks.DataWriteLockHeld());
  b->locks.WriteLockDataFile();
  EXPECT_TRUE(b->locks.WriteLocked());
  b->locks.WriteUnlockDataFile();
}

TEST_F(TableLocksWithoutATableTest, ARecordLockOfNoCurrentRecordOrHeldElsewhereIsRefused) {
  // Number 0 stands for the client's current record. That is still 0 here, so there is nothing to
  // lock and the request fails as if the record were taken.
  EXPECT_EQ(EngineErrorOf([&] { a->locks.UserWriteLockRecord(0); }), erRecordLocked);
  a->client.current = 7;
  a->locks.UserWriteLockRecord(0);
  EXPECT_EQ(a->locks.RecordLocks(), std::vector<Integer>{7});
  // The lock's own read lock caught up with other processes and went again.
  EXPECT_EQ(a->client.asked, std::vector<TLockClient::TLockPurpose>{TLockClient::lpRead});
  EXPECT_FALSE(a->locks.ReadLocked());
  // This view's own current record is 0, so it has to name record 7 outright.
  EXPECT_EQ(EngineErrorOf([&] { b->locks.UserWriteLockRecord(7); }), erRecordLocked);
  EXPECT_TRUE(b->locks.RecordLocks().empty());
  // Resolves 0 through the client again. The current record is still 7, so this releases the lock
  // taken above.
  a->locks.UserWriteUnlockRecord(0);
  b->locks.UserWriteLockRecord(7);
  b->locks.UserWriteUnlockAllRecords();
}

TEST_F(TableLocksWithoutATableTest, AnOperationsLockScopeLetsGoOfWhatItTookOnly) {
  struct Case {
    const char* name;
    // The kind picks the lock, and heldBefore takes it ahead of the scope. The flag take is handed
    // to the scope, while takenOnTheWay locks inside it after a start without a lock. A scope must
    // release what was taken during its life and keep what it found.
    TTableLockKind kind;
    bool heldBefore;
    bool take;
    bool takenOnTheWay;
    bool heldAfter;
  };
  const Case cases[] = {
      {"read lock taken", tlRead, false, true, false, false},
      {"read lock held before stays", tlRead, true, true, false, true},
      {"read lock a read took on the way goes", tlRead, false, false, true, false},
      {"write lock taken", tlWrite, false, true, false, false},
      {"write lock held before stays", tlWrite, true, true, false, true},
      {"table lock taken", tlTable, false, true, false, false},
      {"table lock held before stays", tlTable, true, true, false, true},
  };
  auto held = [&](TTableLockKind kind) {
    return kind == tlRead ? a->locks.ReadLocked() : kind == tlWrite ? a->locks.WriteLocked() : a->locks.TableLocked();
  };
  auto lock = [&](TTableLockKind kind) {
    if (kind == tlRead) a->locks.ReadLockDataFile();
    else if (kind == tlWrite) a->locks.WriteLockDataFile();
    else a->locks.UserWriteLockDataFile();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.heldBefore) lock(c.kind);
    // Both ways out are tried: an explicit Close, and unwinding, where only the destructor can
    // release. A lock held before is taken once, ahead of this loop, so it must survive both
    // rounds.
    for (bool leftByException : {false, true}) {
      try {
        TTableLockScope scope(a->locks, c.kind, c.take);
        if (c.takenOnTheWay) lock(c.kind);
        EXPECT_TRUE(held(c.kind));
        if (leftByException) throw 1;
        scope.Close();
      } catch (int) {
      }
      EXPECT_EQ(held(c.kind), c.heldAfter);
    }
    // A lock that the scope rightly left alone is released by hand, or the other view would be
    // refused below.
    if (c.heldBefore) {
      if (c.kind == tlRead) a->locks.ReadUnlockDataFile();
      else if (c.kind == tlWrite) a->locks.WriteUnlockDataFile();
      else a->locks.UserWriteUnlockDataFile();
    }
    // Whatever the scope let go of, another table can have now.
    EXPECT_EQ(EngineErrorOf([&] { b->locks.WriteLockDataFile(); }), 0);
    b->locks.WriteUnlockDataFile();
  }
}

}  // namespace
