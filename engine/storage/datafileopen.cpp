// Opening and closing a table with every check of its header, and what its
// locks ask of it (TLockClient, tablelocks.h): the catching up with other
// processes' changes under a lock, which finishes a commit left part-way or
// refuses a table left damaged (tablerecovery.h).
#include <exception>

#include "engine/storage/datafile.h"
#include "engine/storage/language.h"
#include "engine/storage/tablerecovery.h"
#include "engine/storage/tablerepair.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbsession.h"
#include "platform/os/locale.h"

namespace vdb {

// --- opening and closing ----------------------------------------------------------------

// The header's counts and sizes decide every allocation and divisor that
// follows; a header that no table could have is refused before any of them.
void TDataFile::CheckHeaderBeforeAllocation() {
  const TDataFileHeader& h = header_;
  bool sound = h.FieldCount <= MaxFieldCount && h.RecordSize >= RecordHeaderSize &&
               static_cast<Cardinal>(h.RecordSize) + h.ExpressionRecordLength <= MaxLogicalRecordSize &&
               h.BlobFieldCount <= MaxBlobFieldCount && h.BlobFieldCount <= h.FieldCount &&
               (h.BlobFieldCount == 0 || h.BlobBlockSizeInEffect() >= 64) &&
               // No table holds more records than an append allows; the
               // bitmaps of filters and ranges are sized by this number.
               h.NextRecordNumber >= 1 && h.NextRecordNumber <= MaxRecordNumber;
  if (!sound) RaiseTable(erHeaderAccess);
  CheckFieldArea();
}

void TDataFile::CheckFieldArea() {
  const Int64 fieldArea = DataHeaderSize + static_cast<Int64>(FieldDefinitionSize) * header_.FieldCount;
  if (header_.FieldCount > MaxFieldCount || GetSize() < fieldArea) RaiseTable(erHeaderAccess);
}

// Field definitions that contradict the header: BLOB fields miscounted,
// fields that reach outside a record buffer of any size this table could
// use, a type the engine does not have, a text or bytes field larger than
// creation allows, or a stored size other than the one its type and
// declared size give (every reader sizes its value buffers by these). A record size that
// merely disagrees with the fields is left to repair: the buffers are made
// large enough for every field.
void TDataFile::CheckFieldLayout() {
  int blobs = 0;
  for (const TFieldDefinition& f : layout_.PhysicalFields()) {
    if (f.FieldType == etBlob && !f.IsExpression) ++blobs;
    if (f.IsStored() && static_cast<Cardinal>(f.Offset) + 1 + f.StorageSize > MaxLogicalRecordSize)
      RaiseTable(erHeaderAccess);
    // A stored field lies behind the record's header, and has a name that
    // creation would have accepted: anything else is a damaged definition,
    // which the layers above must never meet.
    if (f.IsStored() && f.Offset < RecordHeaderSize) RaiseTable(erHeaderAccess);
    if (f.Name.empty() || !IsAlpha(f.Name[0])) RaiseTable(erHeaderAccess);
    if (f.FieldType == 0 || f.FieldType > HighestFieldType ||
        f.StorageSize != FieldStorageSize(f.FieldType, f.DeclaredSize) ||
        ((f.FieldType == etString || f.FieldType == etBytes || f.FieldType == etVarBytes) &&
         f.DeclaredSize > MaxDeclaredSize))
      RaiseTable(erHeaderAccess);
  }
  if (blobs != header_.BlobFieldCount) RaiseTable(erHeaderAccess);
}

// Every key the index file defines is made of this table's fields and is as
// long as they make it (with the record ID behind a non-unique secondary
// key): keys are built by copying field bytes into buffers of that length,
// so a definition that disagrees is a damaged header. Repair opens the
// table to mend exactly such headers.
void TDataFile::CheckKeyLayout() {
  if (repairInProgress_) return;
  // A table without a primary key keeps that slot empty.
  if (index_->GetNoPrimaryKey()) {
    TKeyDefinition primary;
    index_->GetKeyDefinition(0, primary);
    if (primary.KeyLength != 0) RaiseTable(erHeaderAccess);
  }
  for (int k = index_->GetNoPrimaryKey() ? 1 : 0; k <= index_->GetKeyCount(); ++k) {
    TKeyDefinition key;
    index_->GetKeyDefinition(static_cast<Byte>(k), key);
    // The key's fields are the field numbers up to the first 0, as many as
    // its field count says.
    Cardinal length = 0;
    size_t count = 0;
    for (; count < MaxKeyFields && key.FieldNumbers[count] != 0; ++count) {
      const TFieldDefinition* f = FindPhysicalField(key.FieldNumbers[count]);
      // No key holds a BLOB field: its bytes are a reference, not a value.
      if (!f || f->FieldType == etBlob) RaiseTable(erHeaderAccess);
      length += f->StorageSize + 1u;
    }
    // A slot not defined yet (creation opens the table before it adds the
    // primary key) has neither fields nor length.
    if (length == 0 && key.KeyLength == 0) continue;
    if (count != key.FieldCount) RaiseTable(erHeaderAccess);
    if (k > 0 && !key.Unique) length += 4;
    if (length != key.KeyLength) RaiseTable(erHeaderAccess);
  }
}

void TDataFile::OpenFile() {
  if (IsOpen()) return;
  ResetOpenState();
  layout_.Clear();

  transaction_.LeaveCommit(false);
  TFileHandler::OpenFile();
  try {
    transaction_.FinishLeftCommit(false);
    // Attached once the file is open (and shared), so that its status is
    // the one of the file as this open holds it.
    if (SharedReads && ReadOnly() && !Exclusive() && !InMemory()) shared_ = TSharedReads::Attach(Handle());
    std::shared_ptr<const TKeptStart> kept = shared_ ? shared_->KeptStart() : nullptr;
    if (kept) {
      // Checked by the open that kept it, on the same file.
      header_ = kept->Header;
      writeMarkRead_ = kept->WriteMark;
    } else {
      ReadHeader();
    }
    CheckWriteMarkAtOpen(*this);
    if (header_.Version != DataFileVersion) RaiseTable(erWrongVersion);
    // Repair mends the sizes and counts from the field definitions, so only
    // what it needs to read them is checked before.
    if (repairInProgress_)
      CheckFieldArea();
    else if (!kept)
      CheckHeaderBeforeAllocation();
    if (header_.LanguageID != 0 && !os::IsValidLocale(MakeLocaleID(header_.LanguageID, header_.SortID)))
      RaiseTable(erNoLanguageDriver);
    if (header_.Encrypted) {
      AnsiString password = header_.Password.substr(0, 15);
      while (!GetCurrentFileSession()->CheckForPassword(password))
        if (!AskForPassword()) RaiseTable(erPasswordRequired);
    }
    // The mark check may have read the header again.
    if (kept && header_.ChangeCounter == kept->Header.ChangeCounter) {
      layout_.SetStoredFields(kept->Fields);
    } else {
      ReadFields();
    }
    if (repairInProgress_) {
      RepairHeaderAtOpen(*this);
      CheckHeaderBeforeAllocation();
    }
    SetUpFromHeader();

    PrepareCompanionFiles();
    index_->OpenFile();
    CheckKeyLayout();
    if (HasBlobFields()) blob_->OpenFile();
  } catch (...) {
    // Nothing was changed: the files close without a flush.
    if (blob_->IsOpen()) blob_->CloseFile();
    if (index_->IsOpen()) index_->CloseFile();
    shared_.reset();
    indexShared_.reset();
    cache_.clear();
    current_ = nullptr;
    layout_.Clear();
    TFileHandler::CloseFile();
    callbacks_ = TDataFileCallbacks{};
    throw;
  }
}

void TDataFile::CloseFile() {
  if (!IsOpen()) return;
  // Every step runs even when an earlier one fails, so the table always ends
  // closed with its locks released; the first failure is raised at the end.
  std::exception_ptr failure;
  auto step = [&failure](auto&& f) {
    try {
      f();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  if (!TransactionLocked()) {
    step([&] {
      ReleaseBuffers();
      // A temporary table is deleted below: nothing of it needs the disk.
      if (Exclusive() && !ReadOnly() && !temporary_) FlushBuffers(true, false, false);
    });
  } else {
    try {
      RollbackTransaction();
    } catch (...) {
      // The roll-back only drops what the transaction changed.
    }
  }
  step([&] { transaction_.CloseJournal(); });
  step([&] { CloseFilters(); });  // the filters go with the index file
  step([&] { if (UserReadLocked()) UserReadUnlockDataFile(); });
  step([&] {
    locks_.ForgetTransactionLock();
    if (TableLocked()) UserWriteUnlockDataFile();
  });
  step([&] { UserWriteUnlockAllRecords(); });
  step([&] { if (ReadLocked()) ReadUnlockDataFile(); });
  step([&] { if (WriteLocked()) WriteUnlockDataFile(); });
  step([&] { if (DataWriteLockHeld()) WriteUnlock(); });
  step([&] { if (blob_->IsOpen()) blob_->CloseFile(); });
  step([&] { if (index_->IsOpen()) index_->CloseFile(); });
  shared_.reset();
  indexShared_.reset();
  // The spill file on disk may be a sealed journal whose writes have not all
  // reached the files (a writer that died in its commit, or this table's
  // commit that failed part-way): the files need it, so it is finished
  // before it is deleted, under the write byte, which a writer at work holds.
  step([&] { transaction_.FinishLeftCommit(false); });
  transaction_.LeaveCommit(false);
  cache_.clear();
  current_ = nullptr;
  FreeFieldDefinitions();
  locks_.Reset();
  step([&] { TFileHandler::CloseFile(); });
  if (temporary_) step([&] { DeleteDataFile(); });
  callbacks_ = TDataFileCallbacks{};
  if (failure) std::rethrow_exception(failure);
}

void TDataFile::CreateFile() {
  TFileHandler::CreateFile();
  PrepareCompanionFiles();
  index_->CreateFile();
  if (HasBlobFields()) blob_->CreateFile();
}

// The index and BLOB files follow the data file's name and modes. The BLOB
// file of a table without BLOB fields is never opened; whatever names it
// (deleting or renaming the table) names it first.
void TDataFile::PrepareCompanionFiles() {
  for (TFileHandler* file : {static_cast<TFileHandler*>(index_.get()), static_cast<TFileHandler*>(blob_.get())}) {
    if (file == blob_.get() && !HasBlobFields()) continue;
    file->SetFileName(FileName());
    file->SetExclusive(Exclusive());
    file->SetReadOnly(ReadOnly());
    file->SetInMemory(InMemory());
  }
  index_->SetLockRetries(locks_.InternalLockRetries());
  blob_->SetLockRetries(locks_.InternalLockRetries());
  blob_->SetBlockSize(header_.BlobBlockSizeInEffect());
}

void TDataFile::DeleteDataFile() {
  TFileHandler::DeleteFile();
  index_->SetFileName(FileName());
  index_->SetInMemory(InMemory());
  index_->DeleteFile();
  blob_->SetFileName(FileName());
  blob_->SetInMemory(InMemory());
  if (blob_->Exists()) blob_->DeleteFile();
}

// --- what the locks ask of the table ---------------------------------------------------

bool TDataFile::CatchUpUnderLock(TLockPurpose purpose) {
  const bool changed = PerformChangeDetection();
  if (purpose == lpRead && changed) transaction_.FinishCommitBeforeReading();
  if (purpose == lpWrite) RefuseIfLeftDamaged(*this);
  return changed;
}

Integer TDataFile::CurrentRecordNumber() {
  TRecord* record = CurrentRecord();
  return record ? record->RecordNumber() : 0;
}

TLockClient::TUserLockWait TDataFile::UserLockWait() const {
  return {LockRetryCount, LockWaitTime, strictChangeDetection_};
}

void TDataFile::TransactionWriteUnlockDataFile() {
  if (locks_.TransactionLocked() && !ReadOnlyByAttribute()) {
    // The cursor's place after the transaction's last delete is found while
    // no one else can have changed the table.
    try {
      PlaceDeferredPosition();
    } catch (...) {
      // Placed when next asked; the table is let go of all the same.
    }
  }
  locks_.TransactionWriteUnlockDataFile();
}

}  // namespace vdb
