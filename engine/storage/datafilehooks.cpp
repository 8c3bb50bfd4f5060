// The table's members that belong with transactions, in the simple form the
// storage layer needs until that module takes them over: a roll-back that
// drops every cached change.
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/lebytes.h"

namespace vdb {

void TDataFile::RollbackTransaction() {
  if (!transactionActive_) return;
  transactionActive_ = false;
  if (transactionChanged_) {
    FreeRecordBuffers();
    ReadHeader();
    if (index_->IsOpen()) {
      index_->FreePageBuffers();
      index_->ReadHeader();
    }
    if (HasBlobFields() && blob_->IsOpen()) {
      blob_->FreeBlockBuffers();
      blob_->ReadHeader();
    }
  }
  TransactionWriteUnlockDataFile();
  transactionChanged_ = false;
}

// A BLOB field holds its first block's offset behind a null indicator that
// says whether there is one.
void TDataFile::PutBlobField(Word fieldNumber, bool logical, Byte* recordBuffer, Cardinal firstBlock) {
  const TFieldDefinition* f = logical ? LogicalField(fieldNumber) : PhysicalField(fieldNumber);
  if (!f || f->FieldType != etBlob || static_cast<Cardinal>(f->Offset) + 5 > bufferSize_) return;
  recordBuffer[f->Offset] = firstBlock != 0 ? 1 : 0;
  le::PutU32(recordBuffer + f->Offset + 1, firstBlock);
}

}  // namespace vdb
