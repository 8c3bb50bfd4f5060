// Table, record, read, write, transaction and semaphore locks of a table.
//
// Processes share a table through byte-range locks far beyond the end of its
// files (the map is in tablelocks.h) and through the change counters. The
// engine's own locks bracket every operation: a reader holds a random byte
// of the index file (and of the BLOB file), a writer the data file's write
// byte and the whole lock region of the index and BLOB files, taken in that
// order and released in the reverse one. These retry 8192 times, 3 ms apart
// after a few shorter first pauses.
// The locks users ask for (records, the table, semaphores) retry
// LockRetryCount times, LockWaitTime apart.
//
// A table open exclusively, or opened read-only because its files cannot be
// written, takes none of these locks: only semaphores and the data file's
// write byte always act, and the transaction lock then only keeps its flag.
#include "engine/storage/tablelocks.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "engine/storage/datafileformat.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbmemory.h"

namespace vdb {

bool TTableLocks::LocksActive() const { return !table_.Data().Exclusive() && !table_.Data().ReadOnlyByAttribute(); }

// At most LockRetryCount + 1 attempts with LockWaitTime between them.
bool TTableLocks::UserLockRetry(Cardinal offset, Cardinal length) {
  const TLockClient::TUserLockWait wait = client_.UserLockWait();
  int retries = 0;
  for (;;) {
    if (table_.Data().LockRegion(offset, length, true)) return true;
    if (++retries > wait.retries) return false;
    Sleep(wait.waitTime);
  }
}

void TTableLocks::Reset() {
  dataWriteLocked_ = userReadLocked_ = tableLocked_ = readLocked_ = writeLocked_ = transactionLocked_ = false;
  recordLocks_.clear();
  tailDeferred_ = false;
  releasedLocks_.clear();
  deletedLockHeld_ = 0;
  txTableEnd_ = 0;
}

void TTableLocks::SetInternalLockRetries(int retries) {
  internalLockRetries_ = retries;
  table_.Index().SetLockRetries(retries);
  table_.Blob().SetLockRetries(retries);
}

void TTableLocks::LockCompanions(bool write) {
  if (!(write ? table_.Index().WriteLock() : table_.Index().ReadLock())) table_.Raise(erLockFailure);
  if (table_.BlobFileOpen() && !(write ? table_.Blob().WriteLock() : table_.Blob().ReadLock())) {
    if (write) table_.Index().WriteUnLock();
    else table_.Index().ReadUnLock();
    table_.Raise(erLockFailure);
  }
}

bool TTableLocks::UnlockCompanions(bool write) {
  const bool blobOk = !table_.BlobFileOpen() || (write ? table_.Blob().WriteUnLock() : table_.Blob().ReadUnLock());
  const bool indexOk = write ? table_.Index().WriteUnLock() : table_.Index().ReadUnLock();
  return blobOk && indexOk;
}

// --- the data file's write byte ------------------------------------------------------

bool TTableLocks::WriteLock() {
  if (dataWriteLocked_) return true;
  for (int retries = 0;; ++retries) {
    if (table_.Data().LockRegion(DataWriteLockOffset, 1, true)) {
      dataWriteLocked_ = true;
      return true;
    }
    if (retries >= internalLockRetries_) return false;
    InternalLockPause(retries);
  }
}

bool TTableLocks::WriteUnlock() {
  if (!dataWriteLocked_) return true;
  if (!table_.Data().LockRegion(DataWriteLockOffset, 1, false)) return false;
  dataWriteLocked_ = false;
  return true;
}

// --- engine-internal read and write locks ------------------------------------------------

bool TTableLocks::ReadLockDataFile() {
  if (!LocksActive() || userReadLocked_ || transactionLocked_ || readLocked_ || writeLocked_) return false;
  LockCompanions(false);
  readLocked_ = true;
  try {
    // A commit left part-way by a writer that died is finished first.
    return client_.CatchUpUnderLock(TLockClient::lpRead);
  } catch (...) {
    // A read that failed (a commit that cannot be finished on a full disk)
    // keeps no lock: it would shut out this process's own next write.
    try {
      ReadUnlockDataFile();
    } catch (...) {
      // Letting go of a read lock writes nothing; the read's own failure goes on.
    }
    throw;
  }
}

void TTableLocks::ReadUnlockDataFile() {
  if (!readLocked_) return;
  const bool ok = UnlockCompanions(false);
  readLocked_ = false;
  if (!ok) table_.Raise(erLockFailure);
}

// Inside a transaction a change writes nothing to the files: everything
// stays cached until the commit, which writes under the index and BLOB
// files' write locks (LockForCommit). The change itself needs no lock then
// beyond the transaction's, and readers of other processes go on reading the
// table as it was before the transaction.
void TTableLocks::WriteLockDataFile() {
  if (!LocksActive() || writeLocked_ || transactionLocked_) return;
  if (!WriteLock()) table_.Raise(erLockFailure);
  try {
    LockCompanions(true);
  } catch (...) {
    WriteUnlock();
    throw;
  }
  writeLocked_ = true;
  try {
    client_.CatchUpUnderLock(TLockClient::lpWrite);
  } catch (...) {
    try {
      WriteUnlockDataFile();
    } catch (...) {
      // Letting go writes nothing; the failure that got here is the one to report.
    }
    throw;
  }
}

void TTableLocks::WriteUnlockDataFile() {
  if (!LocksActive() || !writeLocked_) return;
  bool ok = UnlockCompanions(true);
  if (!transactionLocked_) ok = WriteUnlock() && ok;
  writeLocked_ = false;
  if (!ok) table_.Raise(erLockFailure);
}

void TTableLocks::LockForCommit() {
  if (!LocksActive() || writeLocked_) return;
  LockCompanions(true);
  writeLocked_ = true;
}

// The data file's write byte, held from a transaction's first change to its
// end, so that no other process writes the table meanwhile.
void TTableLocks::TransactionWriteLockDataFile() {
  if (transactionLocked_ || table_.Data().ReadOnlyByAttribute()) return;
  if (table_.Data().Exclusive()) {
    transactionLocked_ = true;
    return;
  }
  if (!WriteLock()) table_.Raise(erLockFailure);
  transactionLocked_ = true;
  try {
    client_.CatchUpUnderLock(TLockClient::lpWrite);
  } catch (...) {
    if (transactionLocked_) {
      transactionLocked_ = false;
      try {
        WriteUnlock();
      } catch (...) {
        // Letting go writes nothing; the failure that got here is the one to report.
      }
    }
    throw;
  }
  // No one else appends until the transaction ends.
  txTableEnd_ = table_.Header().NextRecordNumber;
}

void TTableLocks::TransactionWriteUnlockDataFile() {
  if (!transactionLocked_ || table_.Data().ReadOnlyByAttribute()) return;
  if (table_.Data().Exclusive()) {
    transactionLocked_ = false;
    return;
  }
  bool ok = WriteUnlock();
  transactionLocked_ = false;
  txTableEnd_ = 0;
  if (!ok) table_.Raise(erLockFailure);
  // Record unlocks asked for inside the transaction happen now.
  if (tableLocked_) UserWriteUnlockDataFile();
  else UserWriteUnlockAllRecords();
}

// --- record locks ----------------------------------------------------------------------

bool TRecordNumberSet::insert(Integer n) {
  if (!InBits(n)) {
    if (!above_.insert(n).second) return false;
  } else {
    const size_t i = static_cast<size_t>(n);
    if (i / 64 >= bits_.size()) bits_.resize(std::max(i / 64 + 1, bits_.size() * 2));
    uint64_t& word = bits_[i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    if ((word & bit) != 0) return false;
    word |= bit;
  }
  ++count_;
  return true;
}

bool TRecordNumberSet::erase(Integer n) {
  if (!InBits(n)) {
    if (above_.empty() || above_.erase(n) == 0) return false;
  } else {
    const size_t i = static_cast<size_t>(n);
    if (i / 64 >= bits_.size()) return false;
    uint64_t& word = bits_[i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    if ((word & bit) == 0) return false;
    word &= ~bit;
  }
  --count_;
  return true;
}

void TRecordNumberSet::clear() {
  // A large map goes back to the system; a small one is kept for the next
  // transaction (each erase clears its own bit, so an empty set has none).
  if (bits_.size() > 4096) std::vector<uint64_t>().swap(bits_);
  else if (count_ != 0) std::fill(bits_.begin(), bits_.end(), 0);
  above_.clear();
  count_ = 0;
}

std::vector<Integer> TRecordLockList::Numbers() const {
  std::vector<Integer> numbers = order_;
  if (tailCount_ == 0) return numbers;
  numbers.reserve(order_.size() + tailCount_);
  for (size_t w = 0; w < tail_.size(); ++w)
    for (uint64_t word = tail_[w]; word != 0; word &= word - 1)
      numbers.push_back(tailBase_ + static_cast<Integer>(w * 64 + static_cast<size_t>(std::countr_zero(word))));
  return numbers;
}

void TRecordLockList::Remove(Integer n) {
  if (InTail(n)) {
    const size_t bit = static_cast<size_t>(n - tailBase_);
    tail_[bit / 64] &= ~(uint64_t{1} << (bit % 64));
    if (--tailCount_ == 0) tail_.clear();
    return;
  }
  if (!set_.erase(n)) return;
  for (auto it = order_.end(); it != order_.begin();) {
    if (*--it == n) {
      order_.erase(it);
      return;
    }
  }
}

void TRecordLockList::clear() {
  order_.clear();
  set_.clear();
  tail_.clear();
  tail_.shrink_to_fit();
  tailCount_ = 0;
  tailBase_ = 0;
}

void TRecordLockList::AddToTail(Integer base, Integer n) {
  if (Contains(n)) return;
  if (tailCount_ == 0) {
    tail_.clear();
    tailBase_ = base;
  }
  const size_t bit = static_cast<size_t>(n - tailBase_);
  if (bit / 64 >= tail_.size()) tail_.resize(std::max(bit / 64 + 1, tail_.size() * 2), 0);
  tail_[bit / 64] |= uint64_t{1} << (bit % 64);
  ++tailCount_;
}

void TTableLocks::AddRecordWriteLock(Integer recordNumber) { recordLocks_.push_back(recordNumber); }

void TTableLocks::RemoveRecordWriteLock(Integer recordNumber) { recordLocks_.Remove(recordNumber); }

bool TTableLocks::CheckForRecordWriteLock(Integer recordNumber) const { return recordLocks_.Contains(recordNumber); }

// The record's byte is taken before anything else: waiting for it while
// holding the index or BLOB read byte, the write ranges or the data file's
// write byte would keep its holder from posting (it needs those to write),
// so a table that holds any of them tries the byte once and does not wait.
// Change detection runs after the byte is had, under a read lock of its own
// that is released again; the caller checks that the record it meant is
// still the current one.
void TTableLocks::UserWriteLockRecord(Integer recordNumber, bool toDelete) {
  if (!LocksActive() || tableLocked_) return;
  if (recordNumber == 0) {
    recordNumber = client_.CurrentRecordNumber();
    if (recordNumber == 0) table_.Raise(erRecordLocked);
  }
  if (recordNumber < 1 || static_cast<Cardinal>(recordNumber) > MaxRecordNumber) table_.Raise(erRecordNotFound);
  bool tookRecord = false;
  if (!CheckForRecordWriteLock(recordNumber)) {
    const Cardinal offset = RecordLockBase - static_cast<Cardinal>(recordNumber);
    if (toDelete && transactionLocked_ && deletedLockHeld_ != 0 && !AppendedInTransaction(recordNumber)) {
      // The transaction holds the byte of a record it deleted, which keeps
      // other processes' table locks out: the byte of a further record it
      // deletes would go back to the system right after the delete (see
      // GiveBackDeletedRecordLock), so it is only asked about, with one
      // request instead of a lock and a release. Listed, it counts as given
      // back.
      if (!table_.Data().RegionLockable(offset, 1)) table_.Raise(erRecordLocked);
      releasedLocks_.insert(recordNumber);
    } else {
      const bool holdsOthers = readLocked_ || userReadLocked_ || writeLocked_ || transactionLocked_ || dataWriteLocked_;
      if (!(holdsOthers ? table_.Data().LockRegion(offset, 1, true) : UserLockRetry(offset, 1)))
        table_.Raise(erRecordLocked);
    }
    AddRecordWriteLock(recordNumber);
    tookRecord = true;
  }
  if (client_.UserLockWait().strictChangeDetection) return;
  // A read lock the caller already holds stays.
  const bool readBefore = readLocked_;
  try {
    ReadLockDataFile();
    if (!readBefore) ReadUnlockDataFile();
  } catch (...) {
    if (!readBefore && readLocked_) {
      try {
        ReadUnlockDataFile();
      } catch (...) {
        // The first failure is the one to report.
      }
    }
    if (tookRecord) DropRecordLock(recordNumber);
    throw;
  }
}

// One attempt at a record's lock, without waiting: true when the table
// holds the lock now or needs none.
bool TTableLocks::TryUserWriteLockRecord(Integer recordNumber) {
  if (!LocksActive() || tableLocked_) return true;
  if (CheckForRecordWriteLock(recordNumber)) {
    // A slot this transaction freed and now fills again: its byte is taken
    // back when no one took it meanwhile. Someone who did saw the record
    // that was deleted here, and cannot change the new one (it has another
    // record ID).
    if (recordNumber == deletedLockHeld_) deletedLockHeld_ = 0;
    if (releasedLocks_.contains(recordNumber) &&
        table_.Data().LockRegion(RecordLockBase - static_cast<Cardinal>(recordNumber), 1, true))
      releasedLocks_.erase(recordNumber);
    return true;
  }
  if (recordNumber < 1 || static_cast<Cardinal>(recordNumber) > MaxRecordNumber) table_.Raise(erRecordNotFound);
  if (transactionLocked_ && AppendedInTransaction(recordNumber)) {
    recordLocks_.AddToTail(static_cast<Integer>(txTableEnd_), recordNumber);
    tailDeferred_ = true;
    return true;
  }
  if (!table_.Data().LockRegion(RecordLockBase - static_cast<Cardinal>(recordNumber), 1, true)) return false;
  AddRecordWriteLock(recordNumber);
  return true;
}

// Gives back a record lock that was taken for a record the caller then did
// not get, also inside a transaction (which otherwise keeps its record locks
// to its end). A failure to unlock is dropped: an error is on its way.
void TTableLocks::DropRecordLock(Integer recordNumber) {
  if (!CheckForRecordWriteLock(recordNumber)) return;
  if (recordNumber == deletedLockHeld_) deletedLockHeld_ = 0;
  if (releasedLocks_.erase(recordNumber)) {
    RemoveRecordWriteLock(recordNumber);
    return;
  }
  if (tailDeferred_ && recordLocks_.InTail(recordNumber)) {
    RemoveRecordWriteLock(recordNumber);
    return;
  }
  table_.Data().LockRegion(RecordLockBase - static_cast<Cardinal>(recordNumber), 1, false);
  RemoveRecordWriteLock(recordNumber);
}

void TTableLocks::UserWriteUnlockRecord(Integer recordNumber) {
  if (!LocksActive() || tableLocked_ || transactionLocked_) return;
  if (recordNumber == 0) {
    recordNumber = client_.CurrentRecordNumber();
    if (recordNumber == 0) table_.Raise(erCannotUnlock);
  }
  if (!CheckForRecordWriteLock(recordNumber)) return;
  if (!table_.Data().LockRegion(RecordLockBase - static_cast<Cardinal>(recordNumber), 1, false))
    table_.Raise(erCannotUnlock);
  RemoveRecordWriteLock(recordNumber);
}

void TTableLocks::TakeDeferredRecordLocks() {
  tailDeferred_ = false;
  std::vector<Integer> lost;
  recordLocks_.ForEachTailRunDown([&](Integer first, Integer count) {
    const Integer last = first + count - 1;
    if (!table_.Data().LockRegion(RecordLockBase - static_cast<Cardinal>(last), static_cast<Cardinal>(count), true)) {
      // No one else can have reached these records; a lock that still
      // cannot be had is one this table does not hold.
      for (Integer n = last; n >= first; --n)
        if (!table_.Data().LockRegion(RecordLockBase - static_cast<Cardinal>(n), 1, true)) lost.push_back(n);
    }
  });
  for (Integer n : lost) RemoveRecordWriteLock(n);
}

// Every record lock a transaction takes is held to its end, but the system
// walks the whole list of a file's locks on each lock request: thousands of
// deleted records would make every request slower than the one before. So
// the transaction holds the byte of one record it deleted under its write
// byte, the first, so that another process's table lock stays out as long as
// the transaction holds any record; the bytes of the records it deletes
// after that one are only asked about before the delete (UserWriteLockRecord
// with toDelete), and an earlier one taken otherwise goes back to the system
// here. The table keeps listing them all as locked (RecordLocks) to the end.
//
// What another process can then do with an earlier deleted record is lock
// it (and see it unlocked); nothing it does with it reaches the files before
// the transaction ends, since every change needs the write byte. After a
// commit its change finds the record gone (erRecordNotFound, as when it
// comes to the record after the commit); after a rollback the record is as
// it was before the transaction, and the change goes ahead on the values it
// read.
void TTableLocks::GiveBackDeletedRecordLock(Integer recordNumber) {
  if (!LocksActive() || !transactionLocked_ || tableLocked_ || !CheckForRecordWriteLock(recordNumber)) return;
  // Records appended in the transaction are held by the table alone.
  if (AppendedInTransaction(recordNumber)) return;
  if (releasedLocks_.contains(recordNumber) || recordNumber == deletedLockHeld_) return;
  // A record deleted before this one and held still: its byte goes back.
  const Integer previous = deletedLockHeld_;
  deletedLockHeld_ = recordNumber;
  if (previous != 0 && table_.Data().LockRegion(RecordLockBase - static_cast<Cardinal>(previous), 1, false))
    releasedLocks_.insert(previous);
}

// Records locked one after another (appends, or changes along the file) are
// neighbouring lock bytes: each run of them goes with one request.
void TTableLocks::UserWriteUnlockAllRecords() {
  bool ok = true;
  if (!tailDeferred_) {
    recordLocks_.ForEachTailRunDown([&](Integer first, Integer count) {
      const Integer last = first + count - 1;
      if (!table_.Data().UnlockRun(RecordLockBase - static_cast<Cardinal>(last), static_cast<Cardinal>(count))) {
        for (Integer n = last; n >= first; --n)
          if (!table_.Data().LockRegion(RecordLockBase - static_cast<Cardinal>(n), 1, false)) ok = false;
      }
    });
  }
  // A deferred tail (a rollback) was never taken from the system: nothing
  // to give back.
  tailDeferred_ = false;
  recordLocks_.ClearTail();
  std::vector<Integer> held = recordLocks_.Numbers();
  recordLocks_.clear();
  deletedLockHeld_ = 0;
  if (!releasedLocks_.empty()) {
    // Given back already.
    std::erase_if(held, [this](Integer n) { return releasedLocks_.contains(n); });
    releasedLocks_.clear();
  }
  // Highest record first: its byte is the lowest, and the system finds the
  // lowest of our locks first.
  std::sort(held.begin(), held.end(), std::greater<Integer>());
  for (size_t i = 0; i < held.size();) {
    size_t j = i + 1;
    while (j < held.size() && held[j] == held[j - 1] - 1) ++j;
    // Record n's byte lies at RecordLockBase - n: the run's highest record
    // has the lowest byte.
    Cardinal offset = RecordLockBase - static_cast<Cardinal>(held[i]);
    if (!table_.Data().UnlockRun(offset, static_cast<Cardinal>(j - i))) {
      // One byte of the run not held: each of the others still goes.
      for (size_t k = i; k < j; ++k)
        if (!table_.Data().LockRegion(RecordLockBase - static_cast<Cardinal>(held[k]), 1, false)) ok = false;
    }
    i = j;
  }
  if (!ok) table_.Raise(erCannotUnlock);
}

// --- the table lock and the user read lock ---------------------------------------------------

void TTableLocks::UserWriteLockDataFile() {
  if (!LocksActive() || tableLocked_) return;
  if (!UserLockRetry(TableLockOffset, TableLockLength)) table_.Raise(erTableLocked);
  tableLocked_ = true;
  client_.CatchUpUnderLock(TLockClient::lpUser);
}

void TTableLocks::UserWriteUnlockDataFile() {
  if (!LocksActive() || !tableLocked_ || transactionLocked_) return;
  if (!table_.Data().LockRegion(TableLockOffset, TableLockLength, false)) table_.Raise(erCannotUnlock);
  tableLocked_ = false;
}

void TTableLocks::UserReadLockDataFile() {
  if (!LocksActive() || userReadLocked_) return;
  LockCompanions(false);
  userReadLocked_ = true;
  client_.CatchUpUnderLock(TLockClient::lpUser);
}

void TTableLocks::UserReadUnlockDataFile() {
  if (!userReadLocked_) return;
  const bool ok = UnlockCompanions(false);
  userReadLocked_ = false;
  if (!ok) table_.Raise(erLockFailure);
}

// --- semaphores --------------------------------------------------------------------------------

bool TTableLocks::UserLockSemaphore(Integer n) {
  if (n < 1 || n > MaxSemaphore) return false;
  return UserLockRetry(SemaphoreBase - static_cast<Cardinal>(n), 1);
}

bool TTableLocks::UserUnlockSemaphore(Integer n) {
  if (n < 1 || n > MaxSemaphore) return false;
  return table_.Data().LockRegion(SemaphoreBase - static_cast<Cardinal>(n), 1, false);
}

// --- one operation's hold on a lock ---------------------------------------------------------

namespace {

bool Held(const TTableLocks& locks, TTableLockKind kind) {
  switch (kind) {
    case tlRead: return locks.ReadLocked();
    case tlWrite: return locks.WriteLocked();
    case tlTable: return locks.TableLocked();
  }
  return false;
}

}  // namespace

TTableUnlock TTableLockScope::Take(TTableLocks& locks, TTableLockKind kind, bool take) {
  if (Held(locks, kind)) return {nullptr, kind};
  if (take) {
    switch (kind) {
      case tlRead: locks.ReadLockDataFile(); break;
      case tlWrite: locks.WriteLockDataFile(); break;
      case tlTable: locks.UserWriteLockDataFile(); break;
    }
  }
  return {&locks, kind};
}

void TTableUnlock::operator()() const {
  if (!locks || !Held(*locks, kind)) return;
  switch (kind) {
    case tlRead: locks->ReadUnlockDataFile(); break;
    case tlWrite: locks->WriteUnlockDataFile(); break;
    case tlTable: locks->UserWriteUnlockDataFile(); break;
  }
}

}  // namespace vdb
