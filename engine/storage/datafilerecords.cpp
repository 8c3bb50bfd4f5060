// The three changes of an open table: appending a record, modifying and
// deleting the current record, each with its index keys, the system key of
// deleted records, the free-record chain and the record's BLOBs.
//
// Each change runs under the table's write locks (which also bring in other
// processes' changes first) and the record's lock. Everything that can refuse
// the change (validity, key violations, a full table, a missing record, the
// BLOBs' preparation) is checked before the first index changes; when a later
// step fails all the same, the index changes made so far are undone, so that
// the caches never keep half a change for the next flush to write.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbmemory.h"
#include "platform/rtl/scope.h"

namespace vdb {

namespace {

using TKey = std::vector<Byte>;

// A key of the current index: `fill` writes it into a buffer of the
// largest key's size on the stack (not the heap: one change builds several),
// and the key keeps the index's key length.
template <class Fill>
TKey KeyFilledBy(TIndexFile& index, Fill fill) {
  std::array<Byte, MaxKeyLength> whole{};
  fill(whole.data());
  return TKey(whole.begin(), whole.begin() + std::min<size_t>(index.CurrentKeyLength(), whole.size()));
}

// One index change, kept so that it can be undone.
struct TKeyChange {
  Byte keyNumber;
  TKey removed;  // empty: nothing was removed
  TKey added;    // empty: nothing was added
  Cardinal recordNumber;
};

}  // namespace

// The keys every change maintains: the primary key when the table has one,
// then the secondary keys in order.
namespace {
struct TKeyNumbers {
  std::array<Byte, 256> numbers;
  size_t count = 0;
  const Byte* begin() const { return numbers.data(); }
  const Byte* end() const { return numbers.data() + count; }
  size_t size() const { return count; }
  Byte operator[](size_t i) const { return numbers[i]; }
};
}  // namespace

static TKeyNumbers MaintainedKeys(TIndexFile& index) {
  TKeyNumbers keys;
  if (!index.GetNoPrimaryKey()) keys.numbers[keys.count++] = 0;
  for (Byte k = 1; k <= index.GetKeyCount(); ++k) keys.numbers[keys.count++] = k;
  return keys;
}

// Undoes index changes, last first. Failures are dropped: the caller is
// already raising the error that led here.
static void UndoKeyChanges(TIndexFile& index, std::vector<TKeyChange>& changes) {
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    try {
      index.SetKeyIndex(it->keyNumber);
      if (!it->added.empty()) index.RemoveIndexKey(it->added.data());
      if (!it->removed.empty()) index.AddIndexKey(it->removed.data(), it->recordNumber);
    } catch (...) {
      // The failure that led here is the one raised; the other changes are still undone.
    }
  }
  changes.clear();
}

// Replaces one key of a record by another in the current index; when the
// new one cannot go in, the old one goes back. An old key missing from the
// tree is damage (erKeyNotFound) for repair to mend, not something to paper
// over.
static void ReplaceIndexKey(TIndexFile& index, const Byte* oldKey, const Byte* newKey, Cardinal recordNumber) {
  index.RemoveIndexKey(oldKey);
  try {
    index.AddIndexKey(newKey, recordNumber);
  } catch (...) {
    try {
      index.AddIndexKey(oldKey, recordNumber);
    } catch (...) {
      // The failure that led here is the one raised; a key left out is damage repair mends.
    }
    throw;
  }
}

// The same, listing the change so that it can be undone.
static void ReplaceKey(TIndexFile& index, std::vector<TKeyChange>& changes, const TKey& oldKey, const TKey& newKey,
                       Cardinal recordNumber, bool /*oldMayBeMissing*/) {
  ReplaceIndexKey(index, oldKey.data(), newKey.data(), recordNumber);
  changes.push_back({index.KeyIndex(), oldKey, newKey, recordNumber});
}

void TDataFile::SetNextRecordID(Cardinal id) {
  if (!Exclusive()) RaiseTable(erNeedExclusive);
  header_.LastRecordID = id;
  header_.HeaderChanged = 1;
}

void TDataFile::AppendRecord(Byte* buffer) {
  if (ReadOnly()) RaiseTable(erAccessDenied);
  // The place put off after the last append is this one's to replace.
  if (!positionAfterAppend_) PlaceDeferredPosition();
  if (transaction_.Active() && !TransactionLocked()) transaction_.Lock();
  SpillCachesIfOverBudget();
  // The slot is known only under the write locks, so its record lock is
  // taken under them too, but never waited for there: its holder may need
  // those locks to finish. When it is held, the write locks go, and after
  // the usual wait the whole step is tried again.
  Cardinal n = 0;
  bool reuse = false;
  for (int retries = 0;; ++retries) {
    WriteLockDataFile();
    try {
      n = GetNextFreeRecordNumber();
      reuse = n == header_.FreeRecordHead && n != header_.NextRecordNumber;
      if (!reuse &&
          (static_cast<Int64>(n) + 1 > MaxRecordNumber || static_cast<Int64>(recordSize_) * n > MaxDataFileBytes))
        RaiseTable(erTableFull);
      if (locks_.TryUserWriteLockRecord(static_cast<Integer>(n))) break;
    } catch (...) {
      WriteUnlockDataFile();
      throw;
    }
    // A transaction keeps the data file's write byte: it cannot wait.
    WriteUnlockDataFile();
    if (TransactionLocked() || retries >= LockRetryCount) RaiseTable(erRecordLocked);
    Sleep(LockWaitTime);
  }
  // Taken in the loop above. Each clean-up's failure reaches the caller on
  // the normal way out (Close at the end); one on its way out wins.
  TCleanup writeUnlock([this] { WriteUnlockDataFile(); });
  TCleanup recordUnlock([this, n] { UserWriteUnlockRecord(static_cast<Integer>(n)); });

  CheckRecordValidity(buffer);

  // The end: the caller's key again, the range and filters told of the
  // record, and the cursor on it (or, after a failure, where it was).
  const Byte savedKey = index_->KeyIndex();
  bool appended = false;
  TCleanup restoreKey([this, savedKey, &appended] {
    index_->SetKeyIndex(savedKey);
    if (positionDeferred_ && positionAfterAppend_) positionDeferred_ = positionAfterAppend_ = false;
    if (current_) RefreshRangeAndFilterUpdate(current_->RecordNumber(), current_->GetRecordBufferPtr());
    // The new record is current even when the cursor stood before the first
    // or after the last record.
    if (appended) {
      index_->SetBOF(false);
      index_->SetEOF(false);
    }
    if (!appended || !DeferAppendedPosition()) RepositionCurrentRecord();
  });

  if (!noNewRecordIDs_) PutRecordID(header_.LastRecordID + 1, buffer);
  const TKeyNumbers keys = MaintainedKeys(*index_);
  std::array<Byte, MaxKeyLength> key{};
  if (!NoKeyViolationCheck) {
    for (Byte k : keys) {
      index_->SetKeyIndex(k);
      GetKeyValues(buffer, key.data());
      index_->CheckForKeyViolation(key.data());
    }
  }
  const bool primaryKey = !index_->GetNoPrimaryKey();

  // The slot's state before, to put back when a later step fails.
  const TDataFileHeader savedHeader = header_;
  std::vector<Byte> savedSlot;
  TRecord* record = nullptr;
  std::vector<TKeyChange> changes;
  changes.reserve(keys.size() + 1);
  bool counted = false;
  try {
    if (HasBlobFields() && blob_->IsOpen()) {
      blob_->UpdateBlobRecordNumbers(n);
      blob_->FlushBlobBuffers();
    }
    for (Byte k : keys) {
      index_->SetKeyIndex(k);
      GetKeyValues(buffer, key.data());
      TKey added(key.begin(), key.begin() + index_->CurrentKeyLength());
      index_->AddIndexKey(added.data(), n);
      changes.push_back({k, {}, std::move(added), n});
    }

    index_->SetKeyIndex(SystemKeyNumber);
    GetNextFreeRecord(record);
    savedSlot.assign(record->GetRecordBufferPtr(), record->GetRecordBufferPtr() + recordSize_);
    if (primaryKey) {
      std::array<Byte, RecordHeaderSize> live{};
      std::copy(buffer, buffer + RecordHeaderSize, live.begin());
      live[0] = 0;
      TKey newEntry = KeyFilledBy(*index_, [&](Byte* k) { GetDeletedKeyValues(live.data(), k); });
      if (reuse) {
        TKey oldEntry = KeyFilledBy(*index_, [&](Byte* k) { GetDeletedKeyValues(savedSlot.data(), k); });
        ReplaceKey(*index_, changes, oldEntry, newEntry, n, true);
      } else {
        index_->AddIndexKey(newEntry.data(), n);
        changes.push_back({SystemKeyNumber, {}, std::move(newEntry), n});
      }
    }

    record->buffer_[0] = 0;
    record->SetRecordNumber(static_cast<Integer>(n));
    le::PutU32(record->GetRecordBufferPtr() + 1, n);
    record->AssignRecordBuffer(buffer);
    record->SetRecordID(GetRecordID(buffer));
    if (!noNewRecordIDs_) GetNextRecordID();
    index_->IncHeaderRecordCount();
    counted = true;
    if (HasBlobFields() && blob_->IsOpen()) blob_->UpdateBlobOffsets(true, record->GetRecordBufferPtr());
  } catch (...) {
    UndoKeyChanges(*index_, changes);
    if (record) {
      if (reuse) {
        std::memcpy(record->GetRecordBufferPtr(), savedSlot.data(), savedSlot.size());
        record->SetModified(false);
      } else {
        // A slot past the end that never came to be.
        record->ClearUseCount();
        record->SetModified(false);
        record->recordNumber_ = 0;
      }
      PutRecord(record);
    }
    header_.FreeRecordHead = savedHeader.FreeRecordHead;
    header_.NextRecordNumber = savedHeader.NextRecordNumber;
    header_.LastRecordID = savedHeader.LastRecordID;
    if (counted) index_->DecHeaderRecordCount();
    throw;
  }

  PutRecord(current_);
  current_ = record;
  appended = true;
  transaction_.NoteChanged();
  ReleaseBuffers();
  if (!Exclusive() && !ReadOnlyByAttribute() && !TransactionLocked()) FlushBuffers(false, true, true);
  UseCurrentRecord();
  restoreKey.Close();
  recordUnlock.Close();
  writeUnlock.Close();
}

void TDataFile::ModifyRecord(Byte* buffer, bool unlockRecord, bool refreshFilters) {
  if (ReadOnly()) RaiseTable(erAccessDenied);
  LoadDeferredCurrentRecord();
  if (!current_ || current_->GetIsDeleted()) RaiseTable(erRecordNotFound);
  // The record the caller saw, by record number and record ID.
  const Integer seenNumber = current_->RecordNumber();
  const Cardinal seenID = current_->GetRecordID();
  if (transaction_.Active() && !TransactionLocked()) transaction_.Lock();
  SpillCachesIfOverBudget();
  TTableLockScope writeLock(locks_, tlWrite);
  // Another process's change, brought in by the lock, may have taken the
  // record away; the cursor then stands on another record, which is not the
  // one to change.
  if (!CurrentRecordIs(seenNumber, seenID)) RaiseTable(erRecordNotFound);

  CheckRecordValidity(buffer);
  TRecord* record = current_;
  const Cardinal n = static_cast<Cardinal>(record->RecordNumber());
  PutRecordID(record->GetRecordID(), buffer);

  const Byte savedKey = index_->KeyIndex();
  TCleanup restoreKey([this, savedKey, refreshFilters] {
    index_->SetKeyIndex(savedKey);
    if (refreshFilters && current_) RefreshRangeAndFilterUpdate(current_->RecordNumber(), current_->GetRecordBufferPtr());
    RepositionCurrentRecord();
  });

  // The keys that change, each checked before any is touched.
  struct TPending {
    Byte keyNumber;
    TKey oldKey, newKey;
  };
  std::vector<TPending> pending;
  for (Byte k : MaintainedKeys(*index_)) {
    index_->SetKeyIndex(k);
    TKey oldKey = KeyFilledBy(*index_, [&](Byte* k) {
      GetKeyValues(record->GetRecordBufferPtr(), k, nullptr, record->GetRecordBufferPtr());
    });
    TKey newKey = KeyFilledBy(*index_, [&](Byte* k) { GetKeyValues(buffer, k, nullptr, record->GetRecordBufferPtr()); });
    const Word length = static_cast<Word>(oldKey.size());
    if (index_->CompareKeys(oldKey.data(), newKey.data(), length, index_->CurrentKeyDescending(), nullptr) == 0) continue;
    if (!NoKeyViolationCheck) index_->CheckForKeyViolation(newKey.data());
    pending.push_back({k, std::move(oldKey), std::move(newKey)});
  }

  std::vector<TKeyChange> changes;
  std::vector<Byte> savedRecord(record->GetRecordBufferPtr(), record->GetRecordBufferPtr() + bufferSize_);
  const bool savedModified = record->Modified();
  try {
    if (HasBlobFields() && blob_->IsOpen()) {
      blob_->UpdateBlobRecordNumbers(n);
      blob_->FlushBlobBuffers();
    }
    for (TPending& p : pending) {
      index_->SetKeyIndex(p.keyNumber);
      ReplaceKey(*index_, changes, p.oldKey, p.newKey, n, false);
    }
    record->AssignRecordBuffer(buffer);
    if (HasBlobFields() && blob_->IsOpen()) blob_->UpdateBlobOffsets(true, record->GetRecordBufferPtr());
  } catch (...) {
    UndoKeyChanges(*index_, changes);
    std::memcpy(record->GetRecordBufferPtr(), savedRecord.data(), savedRecord.size());
    record->SetModified(savedModified);
    throw;
  }

  transaction_.NoteChanged();
  ReleaseBuffers();
  if (!Exclusive() && !ReadOnlyByAttribute() && !TransactionLocked()) FlushBuffers(false, true, !pending.empty());
  UseCurrentRecord();
  if (unlockRecord) UserWriteUnlockRecord(0);
  restoreKey.Close();
  writeLock.Close();
}

void TDataFile::DeleteRecord(bool refreshFilters) {
  if (ReadOnly()) RaiseTable(erAccessDenied);
  LoadDeferredCurrentRecord();
  if (!current_ || current_->GetIsDeleted()) RaiseTable(erRecordNotFound);
  // The record the caller saw, by record number and record ID. Its lock
  // comes first, before the write locks that its holder may need to finish.
  const Integer r = current_->RecordNumber();
  const Cardinal seenID = current_->GetRecordID();
  locks_.UserWriteLockRecord(r, true);
  TCleanup recordUnlock([this, r] { UserWriteUnlockRecord(r); });
  if (transaction_.Active() && !TransactionLocked()) transaction_.Lock();
  SpillCachesIfOverBudget();
  TTableLockScope writeUnlock(locks_, tlWrite);
  // The changes the locks brought in may have deleted the record (and the
  // slot may hold another record since): then nothing is deleted.
  if (!CurrentRecordIs(r, seenID)) RaiseTable(erRecordNotFound);
  TRecord* record = current_;

  // The record as it stands now, in a buffer the table keeps for deletes.
  std::vector<Byte>& copy = deleteCopy_;
  copy.assign(record->GetRecordBufferPtr(), record->GetRecordBufferPtr() + bufferSize_);
  const Byte savedKey = index_->KeyIndex();
  // The deleted record's key in the caller's index, made below with the
  // others: the place the cursor goes to afterwards.
  std::array<Byte, MaxKeyLength> placeKey;
  bool placeKeyMade = false;
  TCleanup restoreKey([this, savedKey, refreshFilters, r, &placeKey, &placeKeyMade] {
    index_->SetKeyIndex(savedKey);
    if (refreshFilters) RefreshRangeAndFilterDelete(r);
    // From the deleted record's place to the nearest record, which is read
    // when it is asked for: a loop deleting by key finds the next one first.
    // While a transaction holds a shared table (no other process changes it,
    // and its key maintenance waits for an exclusive open), even the way
    // there waits until something asks where the cursor stands.
    if (placeKeyMade && TransactionLocked() && !Exclusive() && index_->IsOpen() && !index_->IsPhysicalOrder())
      DeferPosition(placeKey.data());
    else
      RepositionCurrentRecord(false, placeKeyMade ? placeKey.data() : nullptr);
  });

  // The record's BLOBs are looked at first: a BLOB that cannot be read
  // refuses the delete before anything changed. Each stored chain is only
  // followed (its blocks come into the cache) and freed with the keys below;
  // a record whose field holds a BLOB open in memory has its BLOBs opened and
  // emptied in memory instead.
  std::vector<TDeleteChain>& chains = deleteChains_;
  chains.clear();
  std::vector<Word> blobFields;
  auto freeOpened = [&] {
    for (Word f : blobFields) {
      Integer handle = BlobHandleOf(copy.data() + PhysicalField(f)->Offset + 1);
      if (handle > 0) blob_->FreeBlobBuffer(handle);
    }
  };
  bool blobsOpen = false;
  if (HasBlobFields() && blob_->IsOpen()) {
    // The stored BLOB fields (the positions past them are expression
    // fields), and whether any holds a BLOB open in memory.
    const std::vector<TFieldDefinition>& fields = layout_.PhysicalFields();
    const Word count = static_cast<Word>(std::min<size_t>(header_.FieldCount, fields.size()));
    for (Word f = 1; f <= count; ++f) {
      const TFieldDefinition* d = &fields[f - 1];
      if (d->FieldType != etBlob || d->IsExpression) continue;
      chains.push_back({f, d->Offset, 0, false});
      if (!blobsOpen) blobsOpen = blob_->ValidBlobBufferHandle(BlobHandleOf(copy.data() + d->Offset + 1));
    }
  }
  if (!blobsOpen) {
    for (TDeleteChain& c : chains) {
      const Integer value = static_cast<Integer>(le::GetU32(copy.data() + c.offset + 1));
      if (value < 0) RaiseTable(erInvalidBlobOffset);
      c.first = static_cast<Cardinal>(value);
      c.own = c.first != 0 && blob_->FollowBlobChain(c.first, GetBlobRecord(copy.data()));
    }
  } else {
    std::vector<TDeleteChain> opened;
    opened.swap(chains);
    try {
      TRestore<bool> ids(noNewRecordIDs_, false);
      for (const TDeleteChain& c : opened) {
        Word result = OpenBlob(false, c.field, copy.data(), 1);
        if (result != 0) RaiseTable(result);
        blobFields.push_back(c.field);
        result = TruncateBlob(false, c.field, copy.data(), 0);
        if (result != 0) RaiseTable(result);
      }
    } catch (...) {
      freeOpened();
      throw;
    }
  }

  // The record as it stands now is `copy`, which nothing below changes
  // before the BLOBs are freed: a failure puts it back from there, and the
  // keys taken away so far are made again from it and put back, last first.
  const Cardinal n = static_cast<Cardinal>(r);
  // Each key fills only the current key's length, which is all the index reads.
  std::array<Byte, MaxKeyLength> key, deletedKey;
  // The key of index `k` (made current) for the record, into `key`; the
  // system key's entry for the record live (0) or deleted (1).
  auto keyOf = [&](Byte k, Byte deleted) {
    if (index_->KeyIndex() != k) index_->SetKeyIndex(k);
    if (k == SystemKeyNumber) {
      std::array<Byte, RecordHeaderSize> head{};
      std::copy(copy.begin(), copy.begin() + RecordHeaderSize, head.begin());
      head[0] = deleted;
      GetDeletedKeyValues(head.data(), key.data());
    } else {
      GetKeyValues(copy.data(), key.data());
    }
    return key.data();
  };
  const TKeyNumbers keys = MaintainedKeys(*index_);
  size_t removed = 0;          // keys[0, removed) are out of their trees
  bool markedDeleted = false;  // the system key lists the record as deleted
  try {
    for (; removed < keys.size(); ++removed) {
      const Byte k = keys[removed];
      keyOf(k, 0);
      if (k == savedKey) {
        std::memcpy(placeKey.data(), key.data(), index_->CurrentKeyLength());
        placeKeyMade = true;
      }
      index_->RemoveIndexKey(key.data());
    }
    if (!index_->GetNoPrimaryKey()) {
      // The entry of the record deleted differs from the live one only in
      // its first byte, the deleted flag.
      const Byte* live = keyOf(SystemKeyNumber, 0);
      std::memcpy(deletedKey.data(), live, index_->CurrentKeyLength());
      deletedKey[0] = 1;
      ReplaceIndexKey(*index_, live, deletedKey.data(), n);
      markedDeleted = true;
    }
    for (TDeleteChain& c : chains) {
      if (c.own) blob_->FreeBlobBlocks(c.first, n);
      PutBlobField(c.field, false, record->GetRecordBufferPtr(), c.first);
    }
    if (!blobFields.empty()) {
      blob_->UpdateBlobRecordNumbers(n);
      blob_->FlushBlobBuffers();
      blob_->UpdateBlobOffsets(false, record->GetRecordBufferPtr());
    }
  } catch (...) {
    // Failures here are dropped: the error that led here is on its way.
    placeKeyMade = false;
    if (markedDeleted) {
      try {
        index_->RemoveIndexKey(keyOf(SystemKeyNumber, 1));
        index_->AddIndexKey(keyOf(SystemKeyNumber, 0), n);
      } catch (...) {
        // The failure that led here is the one raised; the other keys are still put back.
      }
    }
    while (removed > 0) {
      --removed;
      try {
        index_->AddIndexKey(keyOf(keys[removed], 0), n);
      } catch (...) {
        // The failure that led here is the one raised; the record is still put back.
      }
    }
    std::memcpy(record->GetRecordBufferPtr(), copy.data(), copy.size());
    freeOpened();
    throw;
  }
  index_->DecHeaderRecordCount();
  for (Word f : blobFields) FreeBlob(false, f, copy.data());
  SetNextFreeRecord(record);
  locks_.GiveBackDeletedRecordLock(r);

  transaction_.NoteChanged();
  ReleaseBuffers();
  if (!Exclusive() && !ReadOnlyByAttribute() && !TransactionLocked()) FlushBuffers(false, true, true);
  UseCurrentRecord();
  // The way out without a failure, last guard first: a failure of one is
  // raised and the guards after it run quietly, as when the body fails.
  restoreKey.Close();
  writeUnlock.Close();
  recordUnlock.Close();
}

}  // namespace vdb
