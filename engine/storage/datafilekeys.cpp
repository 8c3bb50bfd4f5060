// Adding and removing an index on an open table: the index file defines or
// clears the key slot, and this side fills a new key with the keys of every
// live record.
#include <cmath>

#include "engine/storage/datafile.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/strings.h"

namespace vdb {

void TDataFile::CheckKeyChangeAllowed() {
  if (!IsOpen()) RaiseTable(erFileInUse);
  if (!Exclusive()) RaiseTable(erNeedExclusive);
  if (ReadOnly()) RaiseTable(erAccessDenied);
}

// The sum of (storage size + 1) over the key's fields, up to the first empty
// field number. A field number the table does not have counts nothing here:
// the index file refuses it when it defines the key.
Word TDataFile::ComputeKeyLength(const TKeyDefinition& key, const AnsiString& context) {
  Cardinal length = 0;
  for (int i = 0; i < MaxKeyFields && key.FieldNumbers[static_cast<size_t>(i)] != 0; ++i) {
    const TFieldDefinition* f = FindPhysicalField(key.FieldNumbers[static_cast<size_t>(i)]);
    if (f) length += f->StorageSize + 1u;
  }
  if (length > static_cast<Cardinal>(MaxKeyFieldBytes)) RaiseError(erInvalidKeySize, FileName(), {}, context);
  return static_cast<Word>(length);
}

// Inserts the key of every live record into key keyNo. The previous key is
// selected again at the end, also on failure.
void TDataFile::BuildKey(Byte keyNo) {
  if (GetActualRecordCount() <= 0) return;
  WriteLockDataFile();
  const Byte savedKey = index_->KeyIndex();
  struct Restore {
    TDataFile& table;
    Byte key;
    ~Restore() {
      try {
        table.index_->SetKeyIndex(key);
        table.WriteUnlockDataFile();
      } catch (...) {
      }
    }
  } restore{*this, savedKey};
  index_->SetKeyIndex(keyNo);
  const Cardinal last = header_.NextRecordNumber > 0 ? header_.NextRecordNumber - 1 : 0;
  std::vector<Byte> key(MaxKeyLength);
  for (Cardinal n = 1; n <= last; ++n) {
    TRecord* record = nullptr;
    try {
      if (GetRecord(static_cast<Integer>(n), false, false, ReadForward, record) && record &&
          !record->GetIsDeleted()) {
        if (HasExpressionFields()) CalculateExpressionFields(record);
        std::fill(key.begin(), key.end(), 0);
        GetKeyValues(record->GetRecordBufferPtr(), key.data());
        index_->CheckForKeyViolation(key.data());
        index_->AddIndexKey(key.data(), n);
      }
    } catch (const EVDBEngineError&) {
      // Left out of the index; the build goes on, unless the record lies
      // past the end of the file: then so does every later one (records not
      // yet written stay cached), and a damaged header that promises
      // billions of them must not keep the build reading nothing for hours.
      if (!record && RecordOffset(static_cast<Integer>(n)) + recordSize_ > GetSize()) break;
    }
    PutRecord(record);
    DoIndexProgress(static_cast<Integer>(n),
                    static_cast<Word>(std::trunc(static_cast<double>(n) / static_cast<double>(last) * 100.0)));
  }
}

void TDataFile::AddPrimaryKey(TKeyDefinition& key) {
  CheckKeyChangeAllowed();
  key.KeyLength = ComputeKeyLength(key, "Primary");
  Byte count = 0;
  while (count < MaxKeyFields && key.FieldNumbers[count] != 0) ++count;
  key.FieldCount = count;
  index_->AddPrimaryKey(key);
  if (count > 0) BuildKey(0);
  if (!noNewRecordIDs_) {
    FlushBuffers(true, false, false);
    SetKeyName("");
    SetToBegin();
  }
}

void TDataFile::AddSecondaryKey(TKeyDefinition& key) {
  CheckKeyChangeAllowed();
  Word length = ComputeKeyLength(key, Trim(key.Name));
  if (!key.Unique) length = static_cast<Word>(length + 4);
  key.KeyLength = length;
  Byte count = 0;
  while (count < MaxKeyFields && key.FieldNumbers[count] != 0) ++count;
  key.FieldCount = count;
  index_->AddSecondaryKey(key);
  BuildKey(index_->GetKeyCount());
  if (!noNewRecordIDs_) {
    FlushBuffers(true, false, false);
    SetKeyName(key.Name);
    SetToBegin();
  }
}

void TDataFile::DeletePrimarySecondaryKey(const AnsiString& name, bool removeSlot) {
  CheckKeyChangeAllowed();
  SetKeyName(name);
  if (AnsiCompareText(Trim(index_->KeyName()), Trim(name)) != 0 || index_->KeyIndex() == PhysicalOrderKey)
    RaiseError(erInvalidIndexName, FileName(), {}, name);
  index_->DeletePrimarySecondaryKey(removeSlot);
  if (!noNewRecordIDs_) {
    // The slot the cursor stood on is gone: start again from the primary key.
    index_->SetKeyIndex(PhysicalOrderKey);
    ChangeKey(0);
    FlushBuffers(true, false, false);
    SetToBegin();
  }
}

void TDataFile::DeletePrimarySecondaryKeyByIndex(Byte keyNo, bool removeSlot) {
  CheckKeyChangeAllowed();
  SetKeyIndex(keyNo);
  index_->DeletePrimarySecondaryKey(removeSlot);
}

}  // namespace vdb
