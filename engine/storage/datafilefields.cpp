// BLOB fields of a table through open-BLOB handles; the record layout
// (tablelayout.h) holds the other field access.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/scope.h"

namespace vdb {

// --- BLOB fields --------------------------------------------------------------------------

namespace {

struct TBlobField {
  const TFieldDefinition* field = nullptr;
  Word status = 0;
  Integer handle = 0;  // the open handle, 0 when the field holds none
};

TBlobField LookupBlob(TDataFile& table, bool logical, Word fieldNo, const Byte* record) {
  TBlobField b;
  b.field = &table.Layout().ResolveField(logical, fieldNo);
  if (b.field->FieldType != etBlob) {
    b.status = erInvalidBlobField;
    return b;
  }
  const Integer handle = TDataFile::BlobHandleOf(record + b.field->Offset + 1);
  if (handle > 0 && table.HasBlobFields() && table.BlobFile().ValidBlobBufferHandle(handle)) b.handle = handle;
  return b;
}

// Before a BLOB of a record is read for a caller's copy of the record:
// when another process changed the record since the copy was read, the
// BLOB read now is of the new version, so the copy takes the new version's
// fields too (the BLOB fields that are open in it keep their handles), and
// the caller has one version of the record, fields and BLOBs alike. The
// caller holds the read lock from here to the end of the BLOB's read. A
// copy this table may have changed itself (a record it holds locked, or a
// transaction or a table lock) stays as it is.
constexpr Byte BlobModeReadWrite = 2;

void TakeRecordVersionOfBlob(TDataFile& table, Byte* record) {
  const Integer n = static_cast<Integer>(TDataFile::GetBlobRecord(record));
  if (n < 1 || static_cast<Cardinal>(n) >= table.Header().NextRecordNumber) return;
  if (table.TransactionLocked() || table.TableLocked() || table.CheckForRecordWriteLock(n)) return;
  TRecord* r = nullptr;
  if (!table.GetRecord(n, false, false, ReadForward, r) || !r) return;
  const Byte* now = r->GetRecordBufferPtr();
  const size_t size = table.PhysicalRecordSize();
  bool same = now[0] != 0;  // deleted since: left to the BLOB's own checks
  std::vector<std::pair<size_t, Cardinal>> handles;
  for (Word f = 1; f <= table.GetPhysicalFieldCount(); ++f) {
    const TFieldDefinition* field = table.PhysicalField(f);
    if (field && field->FieldType == etBlob && TDataFile::BlobHandleOf(record + field->Offset + 1) > 0)
      handles.push_back({static_cast<size_t>(field->Offset) + 1, le::GetU32(record + field->Offset + 1)});
  }
  for (size_t at = 0; !same && at < size;) {
    auto open = std::find_if(handles.begin(), handles.end(), [at](const auto& h) { return h.first == at; });
    if (open != handles.end()) {
      at += 4;
      continue;
    }
    if (record[at] != now[at]) break;
    if (++at == size) same = true;
  }
  if (!same) {
    std::memcpy(record, now, table.LogicalRecordSize());
    for (const auto& [at, value] : handles) le::PutU32(record + at, value);
  }
  table.PutRecord(r);
}

}  // namespace

bool TDataFile::ValidBlobHandle(bool logical, Word fieldNo, const Byte* record) {
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  return b.status == 0 && b.handle != 0;
}

Word TDataFile::OpenBlob(bool logical, Word fieldNo, Byte* record, Byte mode) {
  // The read lock is released at the end unless the caller held it: the
  // one strict change detection takes first, and the one reading a block
  // from the file takes on the way.
  // A BLOB opened to be read is read whole here, under one read lock with
  // the version of its record.
  const bool held = ReadLocked();
  const bool reading = mode != BlobModeReadWrite && locks_.LocksActive();
  if ((strictChangeDetection_ || reading) && !ReadLocked()) ReadLockDataFile();
  const bool locked = !held;
  TCleanup unlock([this, locked] {
    if (locked && ReadLocked()) ReadUnlockDataFile();
  });
  Word result = 0;
  if (reading && ReadLocked()) TakeRecordVersionOfBlob(*this, record);
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) {
    result = b.status;
  } else if (b.handle == 0) {
    Integer value = static_cast<Integer>(le::GetU32(record + b.field->Offset + 1));
    if (value < 0 || !HasBlobFields() || !blob_->IsOpen()) {
      result = erInvalidBlobOffset;
    } else {
      Integer handle = layout_.PositionOf(logical, *b.field);
      result = blob_->OpenBlobBuffer(static_cast<Cardinal>(value), handle, mode, GetBlobRecord(record));
      if (result == 0) {
        Byte negated[4];
        le::PutU32(negated, static_cast<Cardinal>(-handle));
        PutField(logical, fieldNo, record, negated, false);
      }
    }
  }
  unlock.Close();
  return result;
}

Word TDataFile::FreeBlob(bool logical, Word fieldNo, Byte* record) {
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) return b.status;
  if (b.handle == 0) return erInvalidBlobHandle;
  Integer handle = b.handle;
  Word result = blob_->FreeBlobBuffer(handle);
  if (result == 0) {
    Byte stored[4];
    le::PutU32(stored, static_cast<Cardinal>(handle));
    PutField(logical, fieldNo, record, stored, false);
  }
  return result;
}

Word TDataFile::GetBlob(bool logical, Word fieldNo, const Byte* record, Integer offset, Byte* buffer, Integer length,
                        Integer& bytesRead) {
  bytesRead = 0;
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) return b.status;
  if (b.handle == 0) return erInvalidBlobHandle;
  return blob_->GetBlobBuffer(b.handle, offset, buffer, length, bytesRead);
}

Word TDataFile::PutBlob(bool logical, Word fieldNo, const Byte* record, Integer offset, const Byte* buffer,
                        Integer length) {
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) return b.status;
  if (b.handle == 0) return erInvalidBlobHandle;
  return blob_->PutBlobBuffer(b.handle, offset, buffer, length);
}

Word TDataFile::TruncateBlob(bool logical, Word fieldNo, const Byte* record, Integer length) {
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) return b.status;
  if (b.handle == 0) return erInvalidBlobHandle;
  return blob_->TruncateBlobBuffer(b.handle, length);
}

Word TDataFile::GetBlobSize(bool logical, Word fieldNo, const Byte* record, Integer& size) {
  size = 0;
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) return b.status;
  if (b.handle == 0) return erInvalidBlobHandle;
  return blob_->GetBlobBufferSize(b.handle, size);
}

void TDataFile::ClearBlobs() {
  LoadDeferredCurrentRecord();
  if (!current_) return;
  Byte* record = current_->GetRecordBufferPtr();
  for (Word n = 1; n <= header_.FieldCount; ++n) {
    const TFieldDefinition* f = PhysicalField(n);
    if (!f || f->FieldType != etBlob || f->IsExpression) continue;
    Word result = OpenBlob(false, n, record, 2);
    if (result == 0) result = TruncateBlob(false, n, record, 0);
    if (result != 0) RaiseTable(result);
  }
}

void TDataFile::FreeBlobs() {
  if (HasBlobFields()) blob_->FreeBlobBuffers();
}

void TDataFile::UpdateBlobOffsets(bool flag, Byte* record) {
  if (HasBlobFields()) blob_->UpdateBlobOffsets(flag, record);
}

}  // namespace vdb
