// The parts of the commit journal (tabletransaction.h) that work on the
// record cache and the cursor: the spill of a transaction's caches over the
// budget, and the caches dropped or read again after a commit that failed or
// that another process finished.
#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/storage/datafile.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

size_t TDataFile::CachedRecordAndBlockBytes() const {
  size_t bytes = cache_.size() * (sizeof(TRecord) + bufferSize_);
  if (HasBlobFields() && blob_->IsOpen()) bytes += blob_->CachedBlocks().size() * (blob_->GetBlockSize() + 64);
  return bytes;
}

void TDataFile::SpillCachesIfOverBudget() {
  if (!TransactionLocked() || transaction_.Spilling() || !transaction_.Journal().Active()) return;
  const size_t bytes = CachedRecordAndBlockBytes() + (index_->IsOpen() ? index_->CachedPageBytes() : 0);
  // A small transaction keeps its changes in the caches; a larger one
  // stops growing them early, before it touches much new memory, since its
  // commit writes everything to the spill file anyway.
  if (bytes < transaction_.Budget() / 16) return;
  // Nothing stays parked: every change is in the journal, and the caches
  // evict from here on.
  FlushRecordBuffers();
  if (index_->IsOpen()) index_->FlushPageBuffers();
  if (HasBlobFields() && blob_->IsOpen()) blob_->FlushBlockBuffers();
  transaction_.SetSpilling(true);
  // Records and blocks kept so far are mostly written once and not read
  // again: their caches go back to their usual room (the current record
  // stays), and what they held goes to the index pages below.
  if (current_) cache_.MoveToFront(current_);
  AdjustRecordBuffers();
  if (HasBlobFields() && blob_->IsOpen()) blob_->AdjustBlockBuffers();
  // They may fill that room again.
  size_t others = std::max(cache_.size(), RecordCacheCapacity()) * (sizeof(TRecord) + bufferSize_);
  if (HasBlobFields() && blob_->IsOpen())
    others += std::max(blob_->CachedBlocks().size(), blob_->Capacity()) * (blob_->GetBlockSize() + 64);
  // Index pages are changed again and again all over the tree, records and
  // blocks mostly once along their file: from here the pages get fifteen
  // sixteenths of the budget, less the room of the other caches, and the
  // journal the rest (one spill file write's worth at the usual budget), so
  // that fewer pages go to the spill file and come back.
  if (index_->IsOpen()) {
    const size_t pageBytes = IndexPageSize + 128;
    const size_t room = transaction_.Budget() / 16 * 15;
    index_->WidenPageBuffers(room > others ? (room - others) / pageBytes : 0);
  }
  transaction_.Journal().SetBudget(transaction_.Budget() / 16);
}

// Drops what the caches hold beyond the files and reads the headers again,
// the cursor nearest to where it was: after a commit that failed before it
// wrote anything, and after a rollback.
//
// A single change's commit fails while the change is under way: the index
// then stands on one of the keys the change maintains, not at the cursor's
// place, and its bookmark tells nothing. The cursor's record is known by its
// number and record ID instead; when the files hold it (a record changed or
// deleted, not one appended), it is read again as the files have it and the
// cursor goes back to it, so that the caller can try the same change again.
void TDataFile::DropChangesOfFailedCommit() {
  const bool onRecord = current_ && !current_->GetIsDeleted() && current_->RecordNumber() > 0;
  const Integer recordNumber = onRecord ? current_->RecordNumber() : 0;
  const Cardinal recordID = onRecord ? current_->GetRecordID() : 0;
  std::vector<Byte> bookmark = GetBookmark();
  // BLOBs opened meanwhile refer to blocks that go away.
  FreeBlobs();
  ClearBuffers(true);
  RefreshRangeAndFilters();
  if (onRecord && static_cast<Cardinal>(recordNumber) < header_.NextRecordNumber) {
    TRecord* record = nullptr;
    while (!GetRecord(recordNumber, false, false, ReadForward, record)) {
    }
    if (record && !record->GetIsDeleted() && record->GetRecordID() == recordID) {
      current_ = record;
      // The system key is no order to stand in: the change that failed puts
      // the cursor's own key back and places it from the record.
      if (index_->IsOpen() && index_->KeyIndex() != SystemKeyNumber) RepositionCurrentRecord();
      return;
    }
    PutRecord(record);
  }
  SetToBookmark(bookmark, true);
}

void TDataFile::ReloadAfterFinishedCommit() {
  // The counters may already have moved when the writer died: everything
  // cached is read again.
  std::vector<Byte> bookmark = GetBookmark();
  // The replay wrote the index and BLOB files through handles of its own.
  MappedSizeMayHaveChanged();
  index_->MappedSizeMayHaveChanged();
  blob_->MappedSizeMayHaveChanged();
  if (index_->IsOpen()) {
    index_->ClearPageBuffers();
    index_->ReadHeader();
  }
  ReadHeader();
  ClearRecordBuffers();
  if (HasBlobFields() && blob_->IsOpen()) {
    blob_->ClearBlockBuffers();
    blob_->ReadHeader();
  }
  RefreshRangeAndFilters();
  SetToBookmark(bookmark, true);
}

}  // namespace vdb