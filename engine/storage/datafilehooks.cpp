// The table's members that belong with the cursor, field access and
// transactions, in the simple form the storage layer needs until those
// modules take them over: no bookmarks or filters yet, and read-ahead along an
// index as far as the limit allows.
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/lebytes.h"

namespace vdb {

std::vector<Byte> TDataFile::GetBookmark() {
  std::vector<Byte> bookmark(4, 0);
  le::PutU32(bookmark.data(), current_ ? static_cast<Cardinal>(current_->RecordNumber()) : 0);
  return bookmark;
}

void TDataFile::SetToBookmark(const std::vector<Byte>&, bool) {}

void TDataFile::RefreshRangeAndFilters() {}

void TDataFile::SetToBegin() {
  PutRecord(current_);
  current_ = nullptr;
}

Integer TDataFile::GetNumReadAheadRecords(Integer limit, Byte) { return limit; }

Integer TDataFile::IndexCurrentRecordNumber() { return current_ ? current_->RecordNumber() : 0; }

// A BLOB field holds its first block's offset behind a null indicator that
// says whether there is one.
void TDataFile::PutBlobField(Word fieldNumber, bool logical, Byte* recordBuffer, Cardinal firstBlock) {
  const TFieldDefinition* f = logical ? LogicalField(fieldNumber) : PhysicalField(fieldNumber);
  if (!f || f->FieldType != etBlob || static_cast<Cardinal>(f->Offset) + 5 > bufferSize_) return;
  recordBuffer[f->Offset] = firstBlock != 0 ? 1 : 0;
  le::PutU32(recordBuffer + f->Offset + 1, firstBlock);
}

}  // namespace vdb
