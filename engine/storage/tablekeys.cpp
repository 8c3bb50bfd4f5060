// Adding and removing an index on an open table: the index file defines or
// clears the key slot, and this side fills a new key with the keys of every
// live record.
#include "engine/storage/tablekeys.h"

#include <cmath>

#include "engine/storage/datafile.h"
#include "engine/storage/datafileinternals.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

// Holds the table's write lock for a key build and selects the key that was
// current again at the end, also on failure (before the lock goes).
class TKeyBuildScope {
 public:
  explicit TKeyBuildScope(TDataFile& table)
      : lock_(table.Locks(), tlWrite), table_(table), key_(table.IndexFile().KeyIndex()) {}
  ~TKeyBuildScope() {
    try {
      table_.IndexFile().SetKeyIndex(key_);
    } catch (...) {
      // A destructor: the build's result or failure stands.
    }
  }
  TKeyBuildScope(const TKeyBuildScope&) = delete;
  TKeyBuildScope& operator=(const TKeyBuildScope&) = delete;

 private:
  TTableLockScope lock_;
  TDataFile& table_;
  Byte key_;
};

}  // namespace

static void CheckKeyChangeAllowed(TDataFile& t);
static Word ComputeKeyLength(TDataFile& t, const TKeyDefinition& key, const AnsiString& context);
static void BuildKey(TDataFile& t, Byte keyNo);
static void EmptyKeyTree(TDataFile& t, Byte keyNo);
static void DeleteKeyAndSystemKey(TDataFile& t, bool removeSlot);

void TDataFile::AddPrimaryKey(TKeyDefinition& key) { AddTablePrimaryKey(*this, key); }
void TDataFile::AddSecondaryKey(TKeyDefinition& key) { AddTableSecondaryKey(*this, key); }
void TDataFile::DeletePrimarySecondaryKey(const AnsiString& name, bool removeSlot) {
  DeleteTableKey(*this, name, removeSlot);
}
void TDataFile::DeletePrimarySecondaryKeyByIndex(Byte keyNo, bool removeSlot) {
  DeleteTableKeyByIndex(*this, keyNo, removeSlot);
}

static void CheckKeyChangeAllowed(TDataFile& t) {
  if (!t.IsOpen()) t.RaiseTable(erFileInUse);
  if (!t.Exclusive()) t.RaiseTable(erNeedExclusive);
  if (t.ReadOnly()) t.RaiseTable(erAccessDenied);
}

// The sum of (storage size + 1) over the key's fields, up to the first empty
// field number. A field number the table does not have counts nothing here:
// the index file refuses it when it defines the key.
static Word ComputeKeyLength(TDataFile& t, const TKeyDefinition& key, const AnsiString& context) {
  Cardinal length = 0;
  for (int i = 0; i < MaxKeyFields && key.FieldNumbers[static_cast<size_t>(i)] != 0; ++i) {
    const TFieldDefinition* f = t.FindPhysicalField(key.FieldNumbers[static_cast<size_t>(i)]);
    if (f) length += f->StorageSize + 1u;
  }
  if (length > static_cast<Cardinal>(MaxKeyFieldBytes)) RaiseError(erInvalidKeySize, t.FileName(), {}, context);
  return static_cast<Word>(length);
}

// Inserts the key of every live record into key keyNo. The previous key is
// selected again at the end, also on failure. A record whose key violates a
// unique key ends the build with erKeyViolation: leaving it out would hide
// the record from the index, and a later change of it would remove the entry
// of the record it collides with.
static void BuildKey(TDataFile& t, Byte keyNo) {
  if (t.GetActualRecordCount() <= 0) return;
  TKeyBuildScope scope(t);
  t.IndexFile().SetKeyIndex(keyNo);
  const Cardinal last = t.MutableHeader().NextRecordNumber > 0 ? t.MutableHeader().NextRecordNumber - 1 : 0;
  std::vector<Byte> key(MaxKeyLength);
  for (Cardinal n = 1; n <= last; ++n) {
    TRecord* record = nullptr;
    try {
      if (t.GetRecord(static_cast<Integer>(n), false, false, ReadForward, record) && record &&
          !record->GetIsDeleted()) {
        if (t.HasExpressionFields()) t.CalculateExpressionFields(record);
        std::fill(key.begin(), key.end(), 0);
        t.GetKeyValues(record->GetRecordBufferPtr(), key.data());
        t.IndexFile().CheckForKeyViolation(key.data());
        t.IndexFile().AddIndexKey(key.data(), n);
      }
    } catch (const EVDBEngineError& e) {
      if (e.ErrorCount() > 0 && e.Errors(0).ErrorCode() == erKeyViolation) {
        t.PutRecord(record);
        throw;
      }
      // Left out of the index; the build goes on, unless the record lies
      // past the end of the file: then so does every later one (records not
      // yet written stay cached), and a damaged header that promises
      // billions of them must not keep the build reading nothing for hours.
      if (!record && TDataFileInternals::RecordOffset(t, static_cast<Integer>(n)) + t.PhysicalRecordSize() > t.GetSize())
        break;
    }
    t.PutRecord(record);
    t.DoIndexProgress(static_cast<Integer>(n),
                    static_cast<Word>(std::trunc(static_cast<double>(n) / static_cast<double>(last) * 100.0)));
  }
}

// Frees every page of a key's tree; the definition stays.
static void EmptyKeyTree(TDataFile& t, Byte keyNo) {
  const Byte savedKey = t.IndexFile().KeyIndex();
  t.IndexFile().SetKeyIndex(keyNo);
  TCleanup restore([&t, savedKey] { t.IndexFile().SetKeyIndex(savedKey); });
  if (t.IndexFile().GetRootPtr() != 0) {
    t.IndexFile().DeleteNextIndexPage(t.IndexFile().GetRootPtr());
    t.IndexFile().SetRootPtr(0);
  }
  restore.Close();
}

// A table that gains a primary key gains the system key with it: one entry
// per record slot, live or deleted, and the free-record chain through the
// deleted slots (a table without a primary key never reuses a slot, so its
// chain links are all 0). Whatever the system key held is dropped first.
void BuildTableSystemKey(TDataFile& t) {
  EmptyKeyTree(t, SystemKeyNumber);
  TKeyBuildScope scope(t);
  t.IndexFile().SetKeyIndex(SystemKeyNumber);
  t.SetNextFreeRecordNumber(0);
  const Cardinal last = t.MutableHeader().NextRecordNumber > 0 ? t.MutableHeader().NextRecordNumber - 1 : 0;
  std::vector<Byte> key(MaxKeyLength);
  for (Cardinal n = 1; n <= last; ++n) {
    TRecord* record = nullptr;
    if (!t.GetRecord(static_cast<Integer>(n), false, false, ReadForward, record) || !record)
      t.RaiseTable(erRecordBuffersCorrupt);
    TScopeExit putBack([&] { t.PutRecord(record); });
    if (record->GetIsDeleted()) t.SetNextFreeRecord(record);
    t.GetDeletedKeyValues(record->GetRecordBufferPtr(), key.data());
    t.IndexFile().AddIndexKey(key.data(), n);
  }
}

void AddTablePrimaryKey(TDataFile& t, TKeyDefinition& key) {
  CheckKeyChangeAllowed(t);
  key.KeyLength = ComputeKeyLength(t, key, "Primary");
  Byte count = 0;
  while (count < MaxKeyFields && key.FieldNumbers[count] != 0) ++count;
  key.FieldCount = count;
  t.IndexFile().AddPrimaryKey(key);
  if (count > 0) {
    try {
      BuildKey(t, 0);
      BuildTableSystemKey(t);
    } catch (...) {
      // The table goes back to having no primary key: both trees emptied.
      try {
        const Byte savedKey = t.IndexFile().KeyIndex();
        EmptyKeyTree(t, SystemKeyNumber);
        t.IndexFile().SetKeyIndex(0);
        t.IndexFile().DeletePrimarySecondaryKey(false);
        t.IndexFile().SetKeyIndex(savedKey);
      } catch (...) {
        // The build's failure is the one raised; the records themselves are untouched.
      }
      throw;
    }
  }
  if (!t.NoNewRecordIDs()) {
    t.FlushBuffers(true, false, false);
    t.SetKeyName("");
    t.SetToBegin();
  }
}

void AddTableSecondaryKey(TDataFile& t, TKeyDefinition& key) {
  CheckKeyChangeAllowed(t);
  Word length = ComputeKeyLength(t, key, Trim(key.Name));
  if (!key.Unique) length = static_cast<Word>(length + 4);
  key.KeyLength = length;
  Byte count = 0;
  while (count < MaxKeyFields && key.FieldNumbers[count] != 0) ++count;
  key.FieldCount = count;
  const Byte savedKey = t.IndexFile().KeyIndex();
  t.IndexFile().AddSecondaryKey(key);
  const Byte slot = t.IndexFile().GetKeyCount();
  try {
    BuildKey(t, slot);
  } catch (...) {
    try {
      t.IndexFile().SetKeyIndex(slot);
      t.IndexFile().DeletePrimarySecondaryKey(true);
      t.IndexFile().SetKeyIndex(savedKey);
    } catch (...) {
      // The build's failure is the one raised; the records themselves are untouched.
    }
    throw;
  }
  if (!t.NoNewRecordIDs()) {
    t.FlushBuffers(true, false, false);
    t.SetKeyName(key.Name);
    t.SetToBegin();
  }
}

void DeleteTableKey(TDataFile& t, const AnsiString& name, bool removeSlot) {
  CheckKeyChangeAllowed(t);
  t.SetKeyName(name);
  if (AnsiCompareText(Trim(t.IndexFile().KeyName()), Trim(name)) != 0 || t.IndexFile().KeyIndex() == PhysicalOrderKey)
    RaiseError(erInvalidIndexName, t.FileName(), {}, name);
  DeleteKeyAndSystemKey(t, removeSlot);
  if (!t.NoNewRecordIDs()) {
    // The slot the cursor stood on is gone: start again from the primary key.
    t.IndexFile().SetKeyIndex(PhysicalOrderKey);
    TDataFileInternals::ChangeKey(t, 0);
    t.FlushBuffers(true, false, false);
    t.SetToBegin();
  }
}

void DeleteTableKeyByIndex(TDataFile& t, Byte keyNo, bool removeSlot) {
  CheckKeyChangeAllowed(t);
  if (t.NoNewRecordIDs()) {
    // A key rebuild: the cursor is not repositioned.
    if (keyNo != PhysicalOrderKey && keyNo > t.IndexFile().GetKeyCount())
      RaiseError(erInvalidIndexName, t.FileName(), {}, IntToStr(keyNo));
    t.IndexFile().SetKeyIndex(keyNo);
  } else {
    t.SetKeyIndex(keyNo);
  }
  DeleteKeyAndSystemKey(t, removeSlot);
}

// Deletes the current key; the primary key takes the system key's entries
// with it, which would otherwise go stale and mislead a primary key added
// later.
static void DeleteKeyAndSystemKey(TDataFile& t, bool removeSlot) {
  const bool primary = t.IndexFile().KeyIndex() == 0 && !t.IndexFile().GetNoPrimaryKey();
  t.IndexFile().DeletePrimarySecondaryKey(removeSlot);
  if (primary) EmptyKeyTree(t, SystemKeyNumber);
}

}  // namespace vdb
