// The table's locks between processes and handles: which bytes each lock
// holds, how user locks retry and fail, transactions holding record locks to
// their end, exclusive tables locking nothing, and the engine's own read and
// write locks keeping readers and writers apart.
#include <algorithm>
#include <chrono>

#include "tests/engine/storage/records_fixture.h"

namespace tbltest {
namespace {

// Every test works on a fresh table of five guests, opened through one or more handles in this
// process and, where a second process matters, through a ChildProcess that signals when its lock
// is taken and waits before giving it back. One side takes a lock, another asks for the same or a
// neighbouring one, and the answer is compared as an engine error code. Handles of one process
// shut each other out just as processes do, so many tests need only two TDataFile objects.
class TableLocksTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    TableDraft draft = GuestTable(5);
    // The BLOB field gives the table its .BLB file, which the probes of the write and user read
    // locks open.
    draft.fields.push_back(Field(3, "Notes", etBlob));
    WriteTable(Base(), draft);
  }
  std::string Base() const { return dir.file("Guests"); }
  // Exclusive mode is chosen before the file is opened. The short wait and the few internal
  // retries keep refused locks quick; LockRetryCount stays at its default, so tests that want a
  // single attempt set it to 0 themselves.
  std::unique_ptr<TDataFile> OpenTable(bool exclusive = false) {
    auto t = std::make_unique<TDataFile>();
    t->SetFileName(Base());
    t->SetExclusive(exclusive);
    t->OpenFile();
    t->LockWaitTime = 5;
    t->Locks().SetInternalLockRetries(3);
    return t;
  }
  testsupport::TempDir dir;
};

// One byte range of one of the table's files, and whether a lock is expected on it.
struct Probe {
  const char* extension;
  Cardinal offset;
  Cardinal length;
  bool held;
};

// In another process: whether each probed range can be locked there.
int ProbeInChild(const std::string& base, const std::vector<Probe>& probes) {
  // The result is the position of the first probe that disagrees, counted from 1, or 0 when all
  // agree; it travels back as the child's exit code.
  for (size_t i = 0; i < probes.size(); ++i) {
    const Probe& p = probes[i];
    TFileHandler file;
    file.SetFileName(base + p.extension);
    file.OpenFile();
    bool locked = file.LockRegion(p.offset, p.length, true);
    // A range that could be locked is given back at once, so the probe leaves nothing behind for
    // the next one.
    if (locked) file.LockRegion(p.offset, p.length, false);
    // Getting the lock on a range marked as held, or failing on one marked as free, is the
    // disagreement. For a long range, held means that at least one byte in it is locked, while
    // free means that none is.
    if (locked == p.held) return static_cast<int>(i) + 1;
    file.CloseFile();
  }
  return 0;
}

TEST_F(TableLocksTest, EachLockHoldsExactlyItsBytesAsAnotherProcessSeesThem) {
  struct Row {
    const char* lock;
    std::function<void(TDataFile&)> take;
    std::vector<Probe> probes;
  };
  // Record n is locked at 0x7FFFFFFE - n: record 1 at 0x7FFFFFFD, record 100,000,000 at
  // 0x7A0A1EFE. The table lock spans 0x7A0A1EFD to 0x7FFFFFFD and so covers every record byte.
  // Semaphore n sits at 0x7A0A1EFC - n, below that span: number 1 at 0x7A0A1EFB, number 1024 at
  // 0x7A0A1AFC. The probes beside each range catch a lock that is one byte too wide.
  std::vector<Row> rows = {
      {"record 1", [](TDataFile& t) { t.UserWriteLockRecord(1); },
       {{".DAT", 0x7FFFFFFD, 1, true}, {".DAT", 0x7FFFFFFC, 1, false}, {".DAT", 0x7FFFFFFE, 1, false}}},
      {"record 100,000,000", [](TDataFile& t) { t.UserWriteLockRecord(100000000); },
       {{".DAT", 0x7A0A1EFE, 1, true}, {".DAT", 0x7A0A1EFD, 1, false}, {".DAT", 0x7A0A1EFF, 1, false}}},
      {"table", [](TDataFile& t) { t.UserWriteLockDataFile(); },
       {{".DAT", 0x7A0A1EFD, 1, true}, {".DAT", 0x7A0A1EFE, 1, true}, {".DAT", 0x7FFFFFFD, 1, true},
        {".DAT", 0x7A0A1EFC, 1, false}, {".DAT", 0x7FFFFFFE, 1, false}}},
      {"semaphore 1", [](TDataFile& t) { EXPECT_TRUE(t.UserLockSemaphore(1)); },
       {{".DAT", 0x7A0A1EFB, 1, true}, {".DAT", 0x7A0A1EFC, 1, false}, {".DAT", 0x7A0A1EFA, 1, false}}},
      {"semaphore 1024", [](TDataFile& t) { EXPECT_TRUE(t.UserLockSemaphore(1024)); },
       {{".DAT", 0x7A0A1AFC, 1, true}, {".DAT", 0x7A0A1AFB, 1, false}, {".DAT", 0x7A0A1AFD, 1, false}}},
      {"write", [](TDataFile& t) { t.WriteLockDataFile(); },
       {{".DAT", 0x7FFFFFFF, 1, true}, {".DAT", 0x7FFFFFFE, 1, false},
        {".IDX", 0x7FFF0000, 1, true}, {".IDX", 0x7FFFFFFE, 1, true}, {".IDX", 0x7FFEFFFF, 1, false},
        {".IDX", 0x7FFFFFFF, 1, false}, {".BLB", 0x7FFF0000, 1, true}, {".BLB", 0x7FFFFFFE, 1, true}}},
      {"transaction", [](TDataFile& t) { t.TransactionWriteLockDataFile(); },
       {{".DAT", 0x7FFFFFFF, 1, true}, {".IDX", 0x7FFF0000, 65535, false}}},
      {"user read", [](TDataFile& t) { t.UserReadLockDataFile(); },
       {{".IDX", 0x7FFF0000, 65535, true}, {".BLB", 0x7FFF0000, 65535, true}, {".DAT", 0x7FFFFFFF, 1, false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lock);
    auto t = OpenTable();
    row.take(*t);
    std::string base = Base();
    // The child's function refers to these copies, so they have to live until Finish has returned.
    std::vector<Probe> probes = row.probes;
    ChildProcess child;
    child.Start([&](ChildProcess&) { return ProbeInChild(base, probes); });
    EXPECT_EQ(child.Finish(), 0) << "the first probe that disagrees, counted from 1";
    // No unlock is called: closing alone must free the ranges, which the second child checks by
    // expecting each one to be free.
    t->CloseFile();
    ChildProcess after;
    after.Start([&](ChildProcess&) {
      std::vector<Probe> released = probes;
      for (Probe& p : released) p.held = false;
      return ProbeInChild(base, released);
    });
    EXPECT_EQ(after.Finish(), 0) << "closing the table released every lock";
  }
}

// A lock a table takes and gives back; Take answers 0, the engine error it
// raised, or Refused for a semaphore that answered false.
struct TableLock {
  const char* name;
  std::function<bool(TDataFile&)> take;  // false: a semaphore was refused
  std::function<void(TDataFile&)> release;
};
// Negative, to stay apart from the 0 that stands for a lock that was taken.
constexpr int Refused = -1;

int TakeLock(const TableLock& lock, TDataFile& t) {
  // When take raises an error the assignment never happens, so the error code has to be looked at
  // before this flag. Only a call that raised nothing and answered false becomes Refused.
  bool taken = true;
  int code = EngineErrorOf([&] { taken = lock.take(t); });
  return code != 0 ? code : (taken ? 0 : Refused);
}

TEST_F(TableLocksTest, EveryPairOfLocksOfTwoProcessesConflictsAsTheLockMapSays) {
  const TableLock record1{"record 1", [](TDataFile& t) { t.UserWriteLockRecord(1); return true; },
                          [](TDataFile& t) { t.UserWriteUnlockRecord(1); }};
  const TableLock record2{"record 2", [](TDataFile& t) { t.UserWriteLockRecord(2); return true; },
                          [](TDataFile& t) { t.UserWriteUnlockRecord(2); }};
  const TableLock table{"table", [](TDataFile& t) { t.UserWriteLockDataFile(); return true; },
                        [](TDataFile& t) { t.UserWriteUnlockDataFile(); }};
  const TableLock semaphore5{"semaphore 5", [](TDataFile& t) { return t.UserLockSemaphore(5); },
                             [](TDataFile& t) { t.UserUnlockSemaphore(5); }};
  const TableLock semaphore6{"semaphore 6", [](TDataFile& t) { return t.UserLockSemaphore(6); },
                             [](TDataFile& t) { t.UserUnlockSemaphore(6); }};
  const TableLock write{"write", [](TDataFile& t) { t.WriteLockDataFile(); return true; },
                        [](TDataFile& t) { t.WriteUnlockDataFile(); }};
  const TableLock read{"read", [](TDataFile& t) { t.ReadLockDataFile(); return true; },
                       [](TDataFile& t) { t.ReadUnlockDataFile(); }};
  const TableLock userRead{"user read", [](TDataFile& t) { t.UserReadLockDataFile(); return true; },
                           [](TDataFile& t) { t.UserReadUnlockDataFile(); }};
  const TableLock transaction{"transaction", [](TDataFile& t) { t.TransactionWriteLockDataFile(); return true; },
                              [](TDataFile& t) { t.TransactionWriteUnlockDataFile(); }};
  // Holds references to the locks above, so those have to outlive the array. The result is what
  // the asking side gets from TakeLock.
  struct Pair {
    const TableLock& held;   // by the other process
    const TableLock& asked;  // by this one
    int result;
  };
  // The error follows the lock that is asked for, not the one that is held: a table lock meeting
  // record 1 gives erTableLocked, a record lock meeting the table lock gives erRecordLocked. Pairs
  // answer 0 where their byte ranges do not meet, as with the table lock and a semaphore, or where
  // readers share. A record lock also needs a moment of reading, so it fails beside a writer but
  // succeeds beside a transaction, which leaves the index region free.
  const Pair pairs[] = {
      {record1, record1, erRecordLocked},
      {record1, record2, 0},
      {record1, table, erTableLocked},
      {record1, write, 0},
      {record1, userRead, 0},
      {table, record1, erRecordLocked},
      {table, table, erTableLocked},
      {table, semaphore5, 0},
      {table, write, 0},
      {semaphore5, semaphore5, Refused},
      {semaphore5, semaphore6, 0},
      {semaphore5, table, 0},
      {semaphore5, record1, 0},
      // A writer holds the data file's write byte and the index and BLOB
      // lock regions: readers and other writers stay out, while record and
      // table locks are taken beside it (a record lock first reads, so it
      // waits for the writer too).
      {write, write, erLockFailure},
      {write, read, erLockFailure},
      {write, userRead, erLockFailure},
      {write, transaction, erLockFailure},
      {write, record1, erLockFailure},
      {write, table, 0},
      {write, semaphore5, 0},
      // Readers share; a writer waits for them.
      {read, read, 0},
      {read, userRead, 0},
      {read, write, erLockFailure},
      {userRead, userRead, 0},
      {userRead, write, erLockFailure},
      {userRead, transaction, 0},
      // A transaction holds only the write byte until its end.
      {transaction, transaction, erLockFailure},
      {transaction, write, erLockFailure},
      {transaction, read, 0},
      {transaction, record1, 0},
  };
  const std::string base = Base();
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.held.name) + " held, " + p.asked.name + " asked");
    ChildProcess other;
    other.Start([&](ChildProcess& self) {
      // Stands until TakeLock has answered, so an exit code of 98 points to a failure before that,
      // such as in opening the table; 50 means the lock was not taken.
      int code = 98;
      try {
        TDataFile t;
        t.SetFileName(base);
        t.OpenFile();
        code = TakeLock(p.held, t);
        // Signalled whether or not the lock was taken, because the parent waits for it before
        // doing anything else. The handler below signals for the same reason.
        self.SignalReady();
        if (code != 0) return 50;
        self.WaitGo();
        p.held.release(t);
        t.CloseFile();
        return 0;
      } catch (...) {
        self.SignalReady();
        return code;
      }
    });
    // Without this wait the parent could ask before the other process holds its lock, and a pair
    // that conflicts would seem to succeed.
    other.WaitReady();
    auto mine = OpenTable();
    // One attempt is enough, since the other side keeps its lock until SignalGo.
    mine->LockRetryCount = 0;
    int result = TakeLock(p.asked, *mine);
    EXPECT_EQ(result, p.result);
    // Only a lock that was taken is given back. The table is then closed before the other process
    // goes on, so nothing of this side is left when that one unlocks.
    if (result == 0) p.asked.release(*mine);
    mine->CloseFile();
    other.SignalGo();
    EXPECT_EQ(other.Finish(), 0) << "the other process took and gave back its lock";
  }
}

TEST_F(TableLocksTest, RecordLocksOfTwoProcessesKeepTheTableLockOutUntilTheRetriesAreUsedUp) {
  std::string base = Base();
  ChildProcess other;
  other.Start([base](ChildProcess& self) {
    TDataFile t;
    t.SetFileName(base);
    t.OpenFile();
    t.UserWriteLockRecord(1);
    self.SignalReady();
    self.WaitGo();
    t.CloseFile();
    return 0;
  });
  other.WaitReady();
  auto mine = OpenTable();
  // Record 2 is locked beside the other process's record 1, since each has its own byte. From here
  // two different holders stand in the way of the table lock.
  mine->UserWriteLockRecord(2);
  EXPECT_EQ(mine->RecordLocks(), std::vector<Integer>{2});
  EXPECT_EQ(EngineErrorOf([&] { mine->UserWriteLockRecord(1); }), erRecordLocked);

  auto third = OpenTable();
  struct Case {
    Byte retries;
    Word wait;
  };
  // With 3 retries and a wait of 20 there are four attempts and three waits, so the failure takes
  // at least 60 ms and has to come before 4 * 20 + 150 = 230 ms. With no retries there is one
  // attempt and no wait.
  for (Case c : {Case{3, 20}, Case{0, 200}}) {
    SCOPED_TRACE(static_cast<int>(c.retries));
    third->LockRetryCount = c.retries;
    third->LockWaitTime = c.wait;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EngineErrorOf([&] { third->UserWriteLockDataFile(); }), erTableLocked);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, c.retries * c.wait) << "one wait after each failed attempt but the last";
    EXPECT_LT(ms, (c.retries + 1) * c.wait + 150);
    EXPECT_FALSE(third->TableLocked());
  }
  // Once the other process has closed its table, record 1 is free and only this process's own
  // record 2 blocks the table lock.
  other.SignalGo();
  EXPECT_EQ(other.Finish(), 0);
  EXPECT_EQ(EngineErrorOf([&] { third->UserWriteLockDataFile(); }), erTableLocked) << "record 2 is still locked here";
  mine->UserWriteUnlockRecord(2);
  third->UserWriteLockDataFile();
  EXPECT_TRUE(third->TableLocked());
  EXPECT_EQ(EngineErrorOf([&] { mine->UserWriteLockRecord(4); }), erRecordLocked) << "the table lock covers every record";
  third->UserWriteUnlockDataFile();
  // Succeeds only if the table lock has given back its whole span; an error raised here would fail
  // the test.
  mine->UserWriteLockRecord(4);
}

TEST_F(TableLocksTest, ARecordLockedTwiceByOneTableIsReleasedByOneUnlock) {
  auto t = OpenTable();
  auto other = OpenTable();
  other->LockRetryCount = 0;
  t->UserWriteLockRecord(3);
  // Record locks are not counted: the second call succeeds, adds no second entry, and the single
  // unlock below frees the record for the other handle.
  t->UserWriteLockRecord(3);
  EXPECT_EQ(t->RecordLocks(), std::vector<Integer>{3});
  EXPECT_EQ(EngineErrorOf([&] { other->UserWriteLockRecord(3); }), erRecordLocked);
  t->UserWriteUnlockRecord(3);
  EXPECT_TRUE(t->RecordLocks().empty());
  other->UserWriteLockRecord(3);
  t->UserWriteUnlockRecord(3);  // not held: nothing to do
  // Number 0 asks for the record the cursor is on, and this handle has not read any.
  EXPECT_EQ(EngineErrorOf([&] { t->UserWriteUnlockRecord(0); }), erCannotUnlock) << "no current record";
  EXPECT_EQ(EngineErrorOf([&] { t->UserWriteLockRecord(0); }), erRecordLocked) << "no current record";
}

TEST_F(TableLocksTest, ATableHoldingItsOwnRecordLocksCannotTakeTheTableLock) {
  auto t = OpenTable();
  t->LockRetryCount = 0;
  t->UserWriteLockRecord(2);
  // The table lock's span includes the byte of record 2, and a handle's own record lock blocks it
  // as much as a foreign one.
  EXPECT_EQ(EngineErrorOf([&] { t->UserWriteLockDataFile(); }), erTableLocked);
  EXPECT_FALSE(t->TableLocked());
  EXPECT_EQ(t->RecordLocks(), std::vector<Integer>{2}) << "the record lock is kept";
  auto other = OpenTable();
  other->LockRetryCount = 0;
  // The list alone would not show whether the failed attempt released the byte along with its own
  // range, so a second handle tries to lock it.
  EXPECT_EQ(EngineErrorOf([&] { other->UserWriteLockRecord(2); }), erRecordLocked) << "and still holds its byte";
  t->UserWriteUnlockRecord(2);
  t->UserWriteLockDataFile();
  EXPECT_TRUE(t->TableLocked());
  // The table lock already covers the byte of record 5, so the call succeeds without listing
  // anything. Once the table is unlocked, the other handle can lock that record.
  t->UserWriteLockRecord(5);
  EXPECT_TRUE(t->RecordLocks().empty()) << "under the table lock records need no lock of their own";
  t->UserWriteUnlockDataFile();
  EXPECT_FALSE(t->TableLocked());
  other->UserWriteLockRecord(5);
}

TEST_F(TableLocksTest, RecordUnlocksInsideATransactionWaitForItsEnd) {
  auto t = OpenTable();
  auto other = OpenTable();
  other->LockRetryCount = 0;
  t->UserWriteLockRecord(3);
  t->UserWriteLockRecord(5);
  t->TransactionWriteLockDataFile();
  EXPECT_TRUE(t->TransactionLocked());
  // The unlock is accepted but put off: record 3 stays in the list and its byte stays locked, so
  // no other handle can get at a record whose change is not yet final.
  t->UserWriteUnlockRecord(3);
  EXPECT_EQ(t->RecordLocks(), (std::vector<Integer>{3, 5}));
  EXPECT_EQ(EngineErrorOf([&] { other->UserWriteLockRecord(3); }), erRecordLocked);
  EXPECT_EQ(EngineErrorOf([&] { other->TransactionWriteLockDataFile(); }), erLockFailure)
      << "one transaction writes the table at a time";
  // Ending the transaction frees all its record locks, including record 5, for which no unlock was
  // ever asked.
  t->TransactionWriteUnlockDataFile();
  EXPECT_TRUE(t->RecordLocks().empty());
  other->UserWriteLockRecord(3);
  other->UserWriteLockRecord(5);
  other->TransactionWriteLockDataFile();
  other->TransactionWriteUnlockDataFile();
}

// Records appended inside a transaction are this table's until the end, as
// much as a record it locked there; the end gives every one back, also when
// the transaction is rolled back and the new records never existed.
TEST_F(TableLocksTest, RecordsAppendedInATransactionAreHeldToItsEndAndThenGiveBack) {
  auto t = OpenTable();
  auto other = OpenTable();
  other->LockRetryCount = 0;
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    // Five guests, and two more once the first round is committed.
    const Integer last = commit ? 5 : 7;
    t->StartTransaction();
    t->UserWriteLockRecord(last);
    for (const char* suffix : {" one", " two"}) {
      const std::string name = (commit ? "late" : "later") + std::string(suffix);
      std::vector<Byte> rec(t->RecordBufferSize(), 0);
      t->InitRecord(rec.data());
      t->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(name.c_str()));
      t->AppendRecord(rec.data());
    }
    EXPECT_EQ(t->RecordLocks(), (std::vector<Integer>{last, last + 1, last + 2}));
    EXPECT_EQ(EngineErrorOf([&] { other->UserWriteLockRecord(last); }), erRecordLocked);
    if (commit)
      t->CommitTransaction();
    else
      t->RollbackTransaction();
    EXPECT_TRUE(t->RecordLocks().empty());
    // After the rollback, 8 and 9 name no record, yet they can still be locked, because a record
    // lock is only a byte at a computed offset. Each one is given back so that the next round
    // starts with nothing locked.
    for (Integer n : {last, last + 1, last + 2}) {
      SCOPED_TRACE(n);
      EXPECT_EQ(EngineErrorOf([&] { other->UserWriteLockRecord(n); }), 0);
      other->UserWriteUnlockRecord(n);
    }
  }
}

// A transaction that deletes records keeps the system's byte of the first
// one only: the later ones are still its locks in its own list, but another
// process may lock them. It cannot change them before the end, and after a
// commit finds them gone; after a rollback its change goes ahead. A record
// another process holds is not deleted.
TEST_F(TableLocksTest, ATransactionHoldsTheByteOfItsFirstDeletedRecordOnly) {
  const std::string base = dir.file("Deleting");
  // Calls the shared helper rather than the fixture's method, because this table has another base
  // name, and allows a single attempt so that refusals come at once.
  auto open = [&] {
    auto t = tbltest::OpenTable(base);
    t->LockWaitTime = 5;
    t->LockRetryCount = 0;
    t->Locks().SetInternalLockRetries(3);
    return t;
  };
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    CreateGuests(base, true);
    auto t = open();
    for (int i = 1; i <= 5; ++i) {
      auto rec = Guest(*t, "guest " + std::to_string(i), 1, "g" + std::to_string(i) + "@x", i % 3);
      t->AppendRecord(rec.data());
    }
    auto other = open();
    // Taken before the transaction starts, so that the deletion of record 5 meets a foreign lock.
    // The refused record must not appear in the transaction's list afterwards.
    other->UserWriteLockRecord(5);
    t->StartTransaction();
    for (Integer n : {2, 3, 4}) {
      GoTo(*t, n);
      t->DeleteRecord(true);
    }
    GoTo(*t, 5);
    EXPECT_EQ(EngineErrorOf([&] { t->DeleteRecord(true); }), erRecordLocked) << "held by the other";
    EXPECT_EQ(t->RecordLocks(), (std::vector<Integer>{2, 3, 4}));
    other->UserWriteUnlockRecord(5);
    EXPECT_EQ(EngineErrorOf([&] { other->UserWriteLockRecord(2); }), erRecordLocked);
    EXPECT_EQ(EngineErrorOf([&] { other->UserWriteLockDataFile(); }), erTableLocked)
        << "the transaction still holds a record";
    // ModifyRecord works on the current record, so the other handle has to stand on record 4
    // before the transaction's outcome is known.
    GoTo(*other, 4);
    EXPECT_EQ(EngineErrorOf([&] { other->UserWriteLockRecord(3); }), 0);
    EXPECT_EQ(EngineErrorOf([&] { other->UserWriteLockRecord(4); }), 0);
    std::vector<Byte> seen = Guest(*other, "guest 4b", 4, "g4b@x", 1);
    // The other handle holds the lock on record 4, but writing also needs the table's write byte,
    // which the transaction keeps until it ends.
    EXPECT_EQ(EngineErrorOf([&] { other->ModifyRecord(seen.data(), true, true); }), erLockFailure)
        << "no change before the transaction ends";
    if (commit)
      t->CommitTransaction();
    else
      t->RollbackTransaction();
    EXPECT_TRUE(t->RecordLocks().empty());
    EXPECT_EQ(EngineErrorOf([&] { other->ModifyRecord(seen.data(), true, true); }), commit ? erRecordNotFound : 0)
        << "after a commit the record is gone; after a rollback it is changed as seen";
    // Three of the five guests are gone after the commit; the rollback keeps all five.
    EXPECT_EQ(other->IndexFile().GetHeaderRecordCount(), commit ? 2u : 5u);
    other->UserWriteUnlockRecord(3);
    other->UserWriteUnlockRecord(4);
    EXPECT_EQ(EngineErrorOf([&] { t->UserWriteLockRecord(2); }), 0) << "the end gave back the first";
    t->CloseFile();
    other->CloseFile();
    // Both handles are closed first. Removing the files lets the next round create its table under
    // the same name.
    std::remove((base + ".DAT").c_str());
    std::remove((base + ".IDX").c_str());
    std::remove((base + ".BLB").c_str());
  }
}

TEST_F(TableLocksTest, ATableOpenExclusivelyLocksNothingAndEveryUserLockSucceeds) {
  auto t = OpenTable(true);
  t->UserWriteLockRecord(2);
  // On a shared table the lock on record 2 would make this one fail with erTableLocked. Here
  // neither call locks a byte, so both succeed and the lists and flags stay empty.
  t->UserWriteLockDataFile();
  t->UserReadLockDataFile();
  EXPECT_TRUE(t->RecordLocks().empty());
  EXPECT_FALSE(t->TableLocked());
  EXPECT_FALSE(t->UserReadLocked());
  // The answer tells whether another handle has changed the table, which cannot happen while it is
  // open exclusively.
  EXPECT_FALSE(t->ReadLockDataFile());
  EXPECT_FALSE(t->ReadLocked());
  t->WriteLockDataFile();
  EXPECT_FALSE(t->WriteLocked());
  t->TransactionWriteLockDataFile();
  EXPECT_TRUE(t->TransactionLocked()) << "an exclusive table keeps only the flag";
  EXPECT_FALSE(t->DataWriteLockHeld());
  t->TransactionWriteUnlockDataFile();
  EXPECT_FALSE(t->TransactionLocked());
  EXPECT_TRUE(t->UserLockSemaphore(7)) << "semaphores always act";
  EXPECT_TRUE(t->UserUnlockSemaphore(7));
}

TEST_F(TableLocksTest, SemaphoresOutsideOneTo1024AreRefusedAndOthersAreExclusive) {
  auto t = OpenTable();
  auto other = OpenTable();
  other->LockRetryCount = 1;
  // Just below, just above and far below the valid numbers 1 to 1024. Both calls answer false for
  // these and raise no error.
  for (Integer n : {0, 1025, -1}) {
    EXPECT_FALSE(t->UserLockSemaphore(n));
    EXPECT_FALSE(t->UserUnlockSemaphore(n));
  }
  EXPECT_TRUE(t->UserLockSemaphore(1024));
  EXPECT_FALSE(other->UserLockSemaphore(1024)) << "a semaphore failure answers false, it raises nothing";
  EXPECT_TRUE(other->UserLockSemaphore(1023));
  EXPECT_TRUE(t->UserUnlockSemaphore(1024));
  EXPECT_FALSE(t->UserUnlockSemaphore(1024)) << "it is not held any more";
  EXPECT_TRUE(other->UserLockSemaphore(1024));
}

TEST_F(TableLocksTest, LockingARecordReleasesTheReadLockItTookForChangeDetection) {
  auto t = OpenTable();
  auto writer = OpenTable();
  // Locking a record briefly takes a read lock to notice changes made by others. That one must be
  // given back, or the writer below could not take the index region.
  t->UserWriteLockRecord(2);
  EXPECT_FALSE(t->ReadLocked());
  writer->WriteLockDataFile();  // would fail on a read byte left behind
  EXPECT_TRUE(writer->WriteLocked());
  writer->WriteUnlockDataFile();

  // A read lock the caller holds stays held.
  t->ReadLockDataFile();
  t->UserWriteLockRecord(3);
  EXPECT_TRUE(t->ReadLocked());
  t->ReadUnlockDataFile();
}

TEST_F(TableLocksTest, AWriterInAnotherProcessKeepsReadersAndWritersOutUntilItHasWritten) {
  auto t = OpenTable();
  std::string base = Base();
  ChildProcess writer;
  writer.Start([base](ChildProcess& self) {
    TDataFile w;
    w.SetFileName(base);
    w.OpenFile();
    w.WriteLockDataFile();
    self.SignalReady();
    self.WaitGo();
    // The order matters to the reader waiting in the other process: the record is changed, put
    // back and flushed while the write lock is held, because others may read as soon as it is
    // released.
    TRecord* r = nullptr;
    w.GetRecord(4, false, false, ReadForward, r);
    SetNameOf(r, "late reply");
    w.PutRecord(r);
    w.FlushBuffers(false, true, true);
    w.WriteUnlockDataFile();
    w.CloseFile();
    return 0;
  });
  writer.WaitReady();
  EXPECT_EQ(EngineErrorOf([&] { t->ReadLockDataFile(); }), erLockFailure);
  EXPECT_FALSE(t->ReadLocked());
  EXPECT_EQ(EngineErrorOf([&] { t->WriteLockDataFile(); }), erLockFailure);
  EXPECT_FALSE(t->WriteLocked());
  EXPECT_FALSE(t->DataWriteLockHeld()) << "a failed write lock keeps nothing";
  writer.SignalGo();
  EXPECT_EQ(writer.Finish(), 0);
  // True means that another process has written since this handle last looked, so record 4 has to
  // come from the file with its new name.
  EXPECT_TRUE(t->ReadLockDataFile()) << "the read lock reports the change";
  TRecord* r = nullptr;
  ASSERT_TRUE(t->GetRecord(4, false, false, ReadForward, r));
  EXPECT_EQ(NameOf(r), "late reply");
  t->PutRecord(r);
  t->ReadUnlockDataFile();
}

TEST_F(TableLocksTest, ClosingReleasesUserReadTableAndRecordLocks) {
  auto t = OpenTable();
  t->UserWriteLockRecord(1);
  t->UserLockSemaphore(3);
  t->CloseFile();
  t->OpenFile();
  // The same object is opened again. A byte of record 1 left over from before the close would lie
  // in the table lock's span and make this call fail.
  t->UserWriteLockDataFile();
  t->CloseFile();
  auto other = OpenTable();
  other->LockRetryCount = 0;
  other->UserWriteLockDataFile();
  EXPECT_TRUE(other->TableLocked());
  EXPECT_TRUE(other->UserLockSemaphore(3)) << "a semaphore ends with the file handle";
}

// A transaction's appended records are kept one bit each: the runs it gives
// the system must be exact across the bitmap's words, and a record dropped
// from the middle splits its run.
TEST(RecordLockListTest, TheAppendedRecordsTailGivesItsRunsExactly) {
  // Records are added one by one, some are dropped again, and the runs reported from the top down
  // are compared with the expected pairs. Records in held are locked singly, so they appear in
  // Numbers but in no run.
  struct Case {
    const char* what;
    std::vector<Integer> held;      // locked one by one, in this order
    std::vector<Integer> appended;  // past the end of 100
    std::vector<Integer> dropped;
    std::vector<std::pair<Integer, Integer>> runs;  // first, count; highest first
  };
  auto range = [](Integer from, Integer to) {
    std::vector<Integer> v;
    for (Integer n = from; n <= to; ++n) v.push_back(n);
    return v;
  };
  // With the tail starting at 100, bit 0 is record 100 and bit 63 is record 163, so 100 to 164
  // fill one 64-bit word and one bit of the next. Dropping 163, 164 and 250 from 100 to 300 leaves
  // 251 to 300 (50 records), 165 to 249 (85) and 100 to 162 (63), with the first gap lying across
  // the word boundary.
  const Case cases[] = {
      {"one record", {}, {100}, {}, {{100, 1}}},
      {"across a word", {}, range(150, 170), {}, {{150, 21}}},
      {"the whole first word and one more", {}, range(100, 164), {}, {{100, 65}}},
      {"dropped in the middle", {7}, range(100, 300), {163, 164, 250}, {{251, 50}, {165, 85}, {100, 63}}},
      {"the last dropped", {}, range(100, 130), {130}, {{100, 30}}},
      {"every one dropped", {3}, range(100, 102), {100, 101, 102}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRecordLockList list;
    for (Integer n : c.held) list.push_back(n);
    for (Integer n : c.appended) list.AddToTail(100, n);
    for (Integer n : c.dropped) list.Remove(n);
    std::vector<std::pair<Integer, Integer>> runs;
    list.ForEachTailRunDown([&](Integer first, Integer count) { runs.emplace_back(first, count); });
    EXPECT_EQ(runs, c.runs);
    // Numbers lists the singly locked records first and the tail after them, without the dropped
    // ones.
    std::vector<Integer> expected = c.held;
    for (Integer n : c.appended)
      if (std::find(c.dropped.begin(), c.dropped.end(), n) == c.dropped.end()) expected.push_back(n);
    EXPECT_EQ(list.Numbers(), expected);
    for (Integer n : c.dropped) EXPECT_FALSE(list.Contains(n)) << n;
    EXPECT_EQ(list.empty(), expected.empty());
    // A record locked one by one after the tail began is not taken twice.
    if (!c.appended.empty() && c.dropped.empty()) {
      list.push_back(c.appended.front());
      EXPECT_EQ(list.Numbers(), expected);
    }
  }
}

// Records locked one by one are found again, in their order, whether their
// numbers fall in the set's bitmap or above it, and each goes exactly once.
TEST(RecordLockListTest, RecordsLockedOneByOneAreFoundOnceOnEitherSideOfTheBitmap) {
  const Integer big = Integer{1} << 24;
  // The values sit on the edges: 63 and 64 at a word boundary, big - 1 and big on either side of
  // the bitmap's end, and 2,000,000,000 far above it. They are out of order on purpose, since
  // Numbers has to keep the order of locking.
  const std::vector<Integer> held = {5, 64, 63, big - 1, big, big + 1, 2000000000, 1};
  TRecordLockList list;
  for (Integer n : held) list.push_back(n);
  for (Integer n : held) list.push_back(n);  // again: not listed twice
  EXPECT_EQ(list.Numbers(), held);
  for (Integer n : held) EXPECT_TRUE(list.Contains(n)) << n;
  for (Integer n : {Integer{0}, Integer{2}, Integer{65}, big - 2, big + 2}) EXPECT_FALSE(list.Contains(n)) << n;
  list.Remove(big);
  list.Remove(64);
  list.Remove(64);  // not held any more: nothing happens
  EXPECT_EQ(list.Numbers(), (std::vector<Integer>{5, 63, big - 1, big + 1, 2000000000, 1}));
  EXPECT_FALSE(list.Contains(big));
  EXPECT_FALSE(list.Contains(64));
  list.clear();
  EXPECT_TRUE(list.empty());
  for (Integer n : held) EXPECT_FALSE(list.Contains(n)) << n;
  // A bit that clear had left set would make 64 look as if it were already held, and it would not
  // be listed.
  list.push_back(64);
  EXPECT_EQ(list.Numbers(), std::vector<Integer>{64});
}

}  // namespace
}  // namespace tbltest
