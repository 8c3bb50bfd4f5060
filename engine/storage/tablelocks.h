// The locks one open table holds, and the protocol by which it takes and
// lets go of them (tablelocks.cpp). TDataFile owns one TTableLocks and
// forwards its lock members to it. The locks see the table through its
// context (tablecontext.h: the three files, their modes and the header) and
// call back into it through TLockClient only, so they can be driven over
// plain file handlers.
//
// The lock bytes lie far beyond the end of the files:
//
//   data file  0x7FFFFFFF                write lock (one writer at a time)
//              0x7FFFFFFE - n            record n (1..100,000,000)
//              0x7A0A1EFD, 100,000,001   table lock (covers every record)
//              0x7A0A1EFC - n            semaphore n (1..1024)
//   index and BLOB files: a random reader byte below 0x7FFFFFFF, the
//              writer's 65535 bytes from 0x7FFF0000.
//
// Invariants:
//   - a table open exclusively, or read-only because its files cannot be
//     written, takes none of them: only semaphores and the data file's
//     write byte act, and the transaction lock keeps only its flag;
//   - each flag stands while this table holds its bytes, and a lock that
//     cannot be had leaves nothing held: what it took on the way goes back;
//   - the engine's own locks are taken in the order data file's write byte,
//     index file, BLOB file and let go of in the reverse order, and retry
//     8192 times (SetInternalLockRetries), 3 ms apart after a few shorter
//     pauses; the locks users ask for (records, the table, semaphores) retry
//     the table's LockRetryCount times, LockWaitTime apart;
//   - a record's byte is taken before anything is waited for: a table that
//     holds any other lock tries the byte once and does not wait;
//   - the record locks a transaction takes are held to its end: those of
//     records it appends past the table's end only in the list until the
//     commit takes them, and of the records it deletes the system keeps the
//     latest one's byte only, while the list names them all.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/storage/tablecontext.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/types.h"

namespace vdb {

// Lock bytes of the data file.
constexpr Cardinal DataWriteLockOffset = 0x7FFFFFFF;
constexpr Cardinal RecordLockBase = 0x7FFFFFFE;   // record n at base - n
constexpr Cardinal TableLockOffset = 0x7A0A1EFD;
constexpr Cardinal TableLockLength = 100000001u;
constexpr Cardinal SemaphoreBase = 0x7A0A1EFC;    // semaphore n at base - n
constexpr Integer MaxSemaphore = 1024;

// What the locks ask of the table they lock, which implements it.
class TLockClient {
 public:
  // Why a lock that lets the table catch up was just taken.
  enum TLockPurpose : Byte {
    lpRead,   // the engine's read lock: a commit another writer left part-way is finished
    lpWrite,  // a write byte: a table a writer that died left damaged is refused
    lpUser    // a lock a user asked for: only the catching up
  };
  // Compares the change counters under the lock just taken and, when
  // another process changed the table, drops the caches and returns to the
  // current bookmark: true then. Raises what the purpose calls for.
  virtual bool CatchUpUnderLock(TLockPurpose purpose) = 0;
  // The current record's number; 0 when there is none.
  virtual Integer CurrentRecordNumber() = 0;
  // How the locks users ask for wait, and whether change detection runs
  // before every read (then a record lock needs no read lock of its own).
  struct TUserLockWait {
    Byte retries;
    Word waitTime;
    bool strictChangeDetection;
  };
  virtual TUserLockWait UserLockWait() const = 0;

 protected:
  ~TLockClient() = default;
};

// A set of record numbers: one bit each below BitBound (the lookups every
// record lock makes cost no hashing and no allocation), a hash set for any
// number at or above it.
class TRecordNumberSet {
 public:
  bool contains(Integer n) const {
    if (!InBits(n)) return !above_.empty() && above_.count(n) != 0;
    const size_t i = static_cast<size_t>(n);
    return i / 64 < bits_.size() && (bits_[i / 64] >> (i % 64) & 1) != 0;
  }
  // True when n was not in the set.
  bool insert(Integer n);
  // True when n was in the set.
  bool erase(Integer n);
  void clear();
  bool empty() const { return count_ == 0; }

 private:
  static constexpr Integer BitBound = Integer{1} << 24;
  static bool InBits(Integer n) { return n >= 0 && n < BitBound; }
  std::vector<uint64_t> bits_;
  std::unordered_set<Integer> above_;
  size_t count_ = 0;
};

// The record numbers a table holds locked. Those locked one by one are kept
// in the order they were locked, with a set for the lookup that every lock
// and unlock makes. The records a transaction appends past the table's end
// form the tail: one bit each from the tail's first record on, since a large
// import appends hundreds of thousands of them.
class TRecordLockList {
 public:
  // Those locked one by one in their order, then the tail's upward.
  std::vector<Integer> Numbers() const;
  bool Contains(Integer n) const { return InTail(n) || set_.contains(n); }
  bool empty() const { return order_.empty() && tailCount_ == 0; }
  void push_back(Integer n) {
    if (!InTail(n) && set_.insert(n)) order_.push_back(n);
  }
  // Searched from the most recent lock, the one usually released first.
  void Remove(Integer n);
  void clear();

  // A record appended at or past `base` (the same for the whole tail).
  void AddToTail(Integer base, Integer n);
  bool InTail(Integer n) const {
    if (tailCount_ == 0 || n < tailBase_) return false;
    const size_t bit = static_cast<size_t>(n - tailBase_);
    return bit / 64 < tail_.size() && (tail_[bit / 64] >> (bit % 64) & 1) != 0;
  }
  bool TailEmpty() const { return tailCount_ == 0; }
  void ClearTail() {
    tail_.clear();
    tail_.shrink_to_fit();
    tailCount_ = 0;
  }
  // Calls f(first, count) for each run of consecutive tail records, the
  // highest run first.
  template <typename F>
  void ForEachTailRunDown(F f) const {
    Integer runEnd = 0;  // one past the run's last record; 0: no run open
    for (size_t w = tail_.size(); w-- > 0;) {
      const uint64_t word = tail_[w];
      if (word == 0 && runEnd == 0) continue;
      for (int b = 63; b >= 0; --b) {
        const Integer n = tailBase_ + static_cast<Integer>(w * 64 + static_cast<size_t>(b));
        const bool set = (word >> b & 1) != 0;
        if (set && runEnd == 0) {
          runEnd = n + 1;
        } else if (!set && runEnd != 0) {
          f(n + 1, runEnd - n - 1);
          runEnd = 0;
        }
      }
    }
    if (runEnd != 0) f(tailBase_, runEnd - tailBase_);
  }

 private:
  std::vector<Integer> order_;
  TRecordNumberSet set_;
  Integer tailBase_ = 0;
  std::vector<uint64_t> tail_;
  size_t tailCount_ = 0;
};

class TTableLocks {
 public:
  TTableLocks(const TTableContext& table, TLockClient& client) : table_(table), client_(client) {}
  TTableLocks(const TTableLocks&) = delete;
  TTableLocks& operator=(const TTableLocks&) = delete;

  // False for a table open exclusively or read-only by attribute.
  bool LocksActive() const;

  // The data file's write byte.
  bool WriteLock();
  bool WriteUnlock();
  // The engine's read lock around a read; true when change detection found
  // another process's change.
  bool ReadLockDataFile();
  void ReadUnlockDataFile();
  void WriteLockDataFile();
  void WriteUnlockDataFile();
  // The index and BLOB files' write locks for the commit's writes, under the
  // transaction's lock; WriteUnlockDataFile releases them.
  void LockForCommit();
  void TransactionWriteLockDataFile();
  void TransactionWriteUnlockDataFile();

  // Record locks; record 0 is the current record. toDelete: the record is
  // locked to be deleted at once.
  void UserWriteLockRecord(Integer recordNumber, bool toDelete = false);
  // One attempt at a record's lock, without waiting: true when the table
  // holds the lock now or needs none.
  bool TryUserWriteLockRecord(Integer recordNumber);
  void UserWriteUnlockRecord(Integer recordNumber);
  // Gives back a record lock taken for a record the caller then did not
  // get, also inside a transaction.
  void DropRecordLock(Integer recordNumber);
  void UserWriteUnlockAllRecords();
  void UserClearAllRecordWriteLocks() {
    recordLocks_.clear();
    tailDeferred_ = false;
    releasedLocks_.clear();
    deletedLockHeld_ = 0;
  }
  // Before a commit makes them visible: the locks of the records the
  // transaction appended past the table's end, as one request per run.
  void TakeDeferredRecordLocks();
  // A record deleted under the transaction's write byte: the byte of the
  // one deleted before it goes back to the system.
  void GiveBackDeletedRecordLock(Integer recordNumber);
  void AddRecordWriteLock(Integer recordNumber);
  void RemoveRecordWriteLock(Integer recordNumber);
  bool CheckForRecordWriteLock(Integer recordNumber) const;

  // The table lock, the user read lock and the semaphores.
  void UserWriteLockDataFile();
  void UserWriteUnlockDataFile();
  void UserReadLockDataFile();
  void UserReadUnlockDataFile();
  bool UserLockSemaphore(Integer n);
  bool UserUnlockSemaphore(Integer n);

  bool DataWriteLockHeld() const { return dataWriteLocked_; }
  bool UserReadLocked() const { return userReadLocked_; }
  bool TableLocked() const { return tableLocked_; }
  bool ReadLocked() const { return readLocked_; }
  bool WriteLocked() const { return writeLocked_; }
  bool TransactionLocked() const { return transactionLocked_; }
  std::vector<Integer> RecordLocks() const { return recordLocks_.Numbers(); }
  // The locks of appended records are still to be taken.
  bool TailDeferred() const { return tailDeferred_; }
  // The transaction lock's flag goes; its caller lets go of the write byte.
  void ForgetTransactionLock() { transactionLocked_ = false; }
  // Forgets every lock, as for files just opened or closed.
  void Reset();

  // Retries of the engine-internal locks (8192, 3 ms apart), for all three
  // files.
  int InternalLockRetries() const { return internalLockRetries_; }
  void SetInternalLockRetries(int retries);

 private:
  // At most LockRetryCount + 1 attempts with LockWaitTime between them.
  bool UserLockRetry(Cardinal offset, Cardinal length);
  // A record the transaction appended (at or past txTableEnd_).
  bool AppendedInTransaction(Integer recordNumber) const {
    return txTableEnd_ != 0 && static_cast<Cardinal>(recordNumber) >= txTableEnd_;
  }

  // The index and BLOB files' read or write locks, as the data file's
  // readers and writers hold them beside their own.
  void LockCompanions(bool write);
  bool UnlockCompanions(bool write);

  const TTableContext& table_;
  TLockClient& client_;
  bool dataWriteLocked_ = false;
  TRecordLockList recordLocks_;
  // Records a transaction appended at or past txTableEnd_ (the next record
  // number when its lock was taken) exist for no one else until the commit
  // writes them: their locks are held in recordLocks_'s tail only, and taken
  // from the system, one request per run, just before the commit's writes.
  // True while the tail's locks are not taken yet.
  bool tailDeferred_ = false;
  // Records a transaction deleted whose bytes went back to the system
  // before its end (GiveBackDeletedRecordLock): listed in recordLocks_ to
  // the end, but not held there. deletedLockHeld_ is the one deleted
  // record whose byte the transaction still holds (0: none).
  TRecordNumberSet releasedLocks_;
  Integer deletedLockHeld_ = 0;
  Cardinal txTableEnd_ = 0;
  bool userReadLocked_ = false;
  bool tableLocked_ = false;
  bool readLocked_ = false;
  bool writeLocked_ = false;
  bool transactionLocked_ = false;
  int internalLockRetries_ = 8192;
};

// --- one operation's hold on a lock ---------------------------------------------------------

// The pairs an operation takes and lets go of: the engine's read lock (with
// change detection), its write lock, and the table lock users ask for.
enum TTableLockKind : Byte { tlRead, tlWrite, tlTable };

struct TTableUnlock {
  TTableLocks* locks;  // null: nothing to let go (held before the scope)
  TTableLockKind kind;
  void operator()() const;
};

// One of a table's locks for the span of an operation, on TCleanup's rule
// (scope.h): Close() lets go of it and lets a failure through; a scope left
// otherwise lets go in its destructor and drops the unlock's own failure,
// since the failure or result that left the scope is the one to report. A
// lock the table held when the scope began stays held: its holder lets go
// of it. With take false the lock is not taken now, but let go of at the end
// if the operation took it on the way (a record or page read takes the read
// lock).
class TTableLockScope : public TCleanup<TTableUnlock> {
 public:
  TTableLockScope(TTableLocks& locks, TTableLockKind kind, bool take = true)
      : TCleanup(Take(locks, kind, take)) {}

 private:
  static TTableUnlock Take(TTableLocks& locks, TTableLockKind kind, bool take);
};

}  // namespace vdb
