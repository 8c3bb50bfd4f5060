// Adding and removing an index on an open table: the index file defines or
// clears the key slot, and this side fills a new key with the keys of every
// live record.
#include <cmath>

#include "engine/storage/datafile.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

// Holds the table's write lock for a key build and selects the key that was
// current again at the end, also on failure.
class TKeyBuildScope {
 public:
  explicit TKeyBuildScope(TDataFile& table) : table_(table) {
    table_.WriteLockDataFile();
    key_ = table_.IndexFile().KeyIndex();
  }
  ~TKeyBuildScope() {
    try {
      table_.IndexFile().SetKeyIndex(key_);
      table_.WriteUnlockDataFile();
    } catch (...) {
      // A destructor: the build's result or failure stands, and the lock counts as released.
    }
  }
  TKeyBuildScope(const TKeyBuildScope&) = delete;
  TKeyBuildScope& operator=(const TKeyBuildScope&) = delete;

 private:
  TDataFile& table_;
  Byte key_ = 0;
};

}  // namespace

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
// selected again at the end, also on failure. A record whose key violates a
// unique key ends the build with erKeyViolation: leaving it out would hide
// the record from the index, and a later change of it would remove the entry
// of the record it collides with.
void TDataFile::BuildKey(Byte keyNo) {
  if (GetActualRecordCount() <= 0) return;
  TKeyBuildScope scope(*this);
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
    } catch (const EVDBEngineError& e) {
      if (e.ErrorCount() > 0 && e.Errors(0).ErrorCode() == erKeyViolation) {
        PutRecord(record);
        throw;
      }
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

// Frees every page of a key's tree; the definition stays.
void TDataFile::EmptyKeyTree(Byte keyNo) {
  const Byte savedKey = index_->KeyIndex();
  index_->SetKeyIndex(keyNo);
  try {
    if (index_->GetRootPtr() != 0) {
      index_->DeleteNextIndexPage(index_->GetRootPtr());
      index_->SetRootPtr(0);
    }
  } catch (...) {
    index_->SetKeyIndex(savedKey);
    throw;
  }
  index_->SetKeyIndex(savedKey);
}

// A table that gains a primary key gains the system key with it: one entry
// per record slot, live or deleted, and the free-record chain through the
// deleted slots (a table without a primary key never reuses a slot, so its
// chain links are all 0). Whatever the system key held is dropped first.
void TDataFile::BuildSystemKey() {
  EmptyKeyTree(SystemKeyNumber);
  TKeyBuildScope scope(*this);
  index_->SetKeyIndex(SystemKeyNumber);
  SetNextFreeRecordNumber(0);
  const Cardinal last = header_.NextRecordNumber > 0 ? header_.NextRecordNumber - 1 : 0;
  std::vector<Byte> key(MaxKeyLength);
  for (Cardinal n = 1; n <= last; ++n) {
    TRecord* record = nullptr;
    if (!GetRecord(static_cast<Integer>(n), false, false, ReadForward, record) || !record)
      RaiseTable(erRecordBuffersCorrupt);
    TScopeExit putBack([&] { PutRecord(record); });
    if (record->GetIsDeleted()) SetNextFreeRecord(record);
    GetDeletedKeyValues(record->GetRecordBufferPtr(), key.data());
    index_->AddIndexKey(key.data(), n);
  }
}

void TDataFile::AddPrimaryKey(TKeyDefinition& key) {
  CheckKeyChangeAllowed();
  key.KeyLength = ComputeKeyLength(key, "Primary");
  Byte count = 0;
  while (count < MaxKeyFields && key.FieldNumbers[count] != 0) ++count;
  key.FieldCount = count;
  index_->AddPrimaryKey(key);
  if (count > 0) {
    try {
      BuildKey(0);
      BuildSystemKey();
    } catch (...) {
      // The table goes back to having no primary key: both trees emptied.
      try {
        const Byte savedKey = index_->KeyIndex();
        EmptyKeyTree(SystemKeyNumber);
        index_->SetKeyIndex(0);
        index_->DeletePrimarySecondaryKey(false);
        index_->SetKeyIndex(savedKey);
      } catch (...) {
        // The build's failure is the one raised; the records themselves are untouched.
      }
      throw;
    }
  }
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
  const Byte savedKey = index_->KeyIndex();
  index_->AddSecondaryKey(key);
  const Byte slot = index_->GetKeyCount();
  try {
    BuildKey(slot);
  } catch (...) {
    try {
      index_->SetKeyIndex(slot);
      index_->DeletePrimarySecondaryKey(true);
      index_->SetKeyIndex(savedKey);
    } catch (...) {
      // The build's failure is the one raised; the records themselves are untouched.
    }
    throw;
  }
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
  DeleteKeyAndSystemKey(removeSlot);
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
  if (noNewRecordIDs_) {
    // A key rebuild: the cursor is not repositioned.
    if (keyNo != PhysicalOrderKey && keyNo > index_->GetKeyCount())
      RaiseError(erInvalidIndexName, FileName(), {}, IntToStr(keyNo));
    index_->SetKeyIndex(keyNo);
  } else {
    SetKeyIndex(keyNo);
  }
  DeleteKeyAndSystemKey(removeSlot);
}

// Deletes the current key; the primary key takes the system key's entries
// with it, which would otherwise go stale and mislead a primary key added
// later.
void TDataFile::DeleteKeyAndSystemKey(bool removeSlot) {
  const bool primary = index_->KeyIndex() == 0 && !index_->GetNoPrimaryKey();
  index_->DeletePrimarySecondaryKey(removeSlot);
  if (primary) EmptyKeyTree(SystemKeyNumber);
}

}  // namespace vdb
