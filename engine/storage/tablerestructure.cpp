// Restructuring a closed table to new field and index definitions.
//
// A change of names, descriptions, the password or the user versions only is
// written into the table's own header and definitions.
//
// A change of keys alone rebuilds the index in place: the index file is first
// copied to ".IBK", each key that changed is emptied and defined anew, and
// one pass over the records fills every such key. Records keep their numbers
// and IDs. A record that breaks a new unique key is reported and, when the
// callback lets the rebuild go on, taken out of the table once the pass is
// over; a pass that stops leaves the records alone and puts the index back
// from its copy. The whole rebuild goes through the commit journal, so a
// process killed during it leaves the table as it was before or after.
//
// Any other change copies the records into a new table made with the new
// structure, in the table's own directory: fields are paired by field
// number, values converted to their new types, BLOBs copied, record IDs
// kept, and every key built by the appends. Only a copy that ran to the end
// replaces the table: the old files are first renamed to their backup names
// (".DBK", ".IBK", ".BBK"), then the new ones take the table's name (a
// failure there puts the old ones back), and the backups are deleted last
// when asked. A copy that stops or fails deletes the new files and leaves the
// old ones as they were, byte for byte.
//
// What the restructure loses is reported through the data-lost callback,
// which may stop it (Continue) or silence itself (StopAsking).
#include "engine/storage/tablerestructure.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/datafileinternals.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/tablekeys.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbsession.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

const char* const DataExtension = ".DAT";
const char* const IndexExtension = ".IDX";
const char* const BlobExtension = ".BLB";
const char* const BackupExtensions[] = {".DBK", ".IBK", ".BBK"};

bool SameText(const std::string& a, const std::string& b) { return AnsiCompareText(a, b) == 0; }

const TFieldDefinition* ByNumber(const std::vector<TFieldDefinition>& fields, Word number) {
  for (const TFieldDefinition& f : fields)
    if (f.FieldNumber == number) return &f;
  return nullptr;
}

// The size ConvertExpr takes: the declared size of texts and bytes, the
// stored size of everything else.
Word ConversionSize(const TFieldDefinition& f) {
  return f.FieldType == etString || f.FieldType == etBytes || f.FieldType == etVarBytes ? f.DeclaredSize
                                                                                          : f.StorageSize;
}

}  // namespace

static void UpdateDescriptions(TDataFile& t, Word userMajorVersion, Word userMinorVersion, bool encrypted,
                               const AnsiString& password, const AnsiString& description,
                               const std::vector<TFieldDefinition>& fields, const std::vector<TKeyDefinition>& keys);
static void RebuildKeys(TDataFile& t, Word userMajorVersion, Word userMinorVersion, bool encrypted,
                        const AnsiString& password, const AnsiString& description,
                        const std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys);
static void RestoreIndexFromBackup(TDataFile& t, const AnsiString& backupName);
static bool RebuildMarkedKeys(TDataFile& t, const std::vector<TFieldDefinition>& fields,
                              std::vector<TKeyDefinition>& keys);
static void CopyIntoNewStructure(TDataFile& t, Word languageID, Word sortID, Word userMajorVersion,
                                 Word userMinorVersion, bool encrypted, const AnsiString& password,
                                 const AnsiString& description, Word blobBlockSize,
                                 std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys,
                                 bool primaryKeyOptional, bool deleteOldFiles);
static bool CopyRecords(TDataFile& t, TDataFile& target);
static void ReplaceFiles(TDataFile& t, const AnsiString& newRoot, bool deleteOldFiles);

bool TDataFile::FieldDefinitionHasChanged(const TFieldDefinition& oldField, const TFieldDefinition& newField) {
  return FieldDefinitionChanged(oldField, newField);
}
bool TDataFile::KeyDefinitionHasChanged(const TKeyDefinition& oldKey, const std::vector<TFieldDefinition>& oldFields,
                                        const TKeyDefinition& newKey, const std::vector<TFieldDefinition>& newFields) {
  return KeyDefinitionChanged(oldKey, oldFields, newKey, newFields);
}
void TDataFile::ResyncFieldNumbers() { ResyncTableFieldNumbers(*this); }
void TDataFile::RestructureDataFile(Word languageID, Word sortID, Word userMajorVersion, Word userMinorVersion,
                                    bool encrypted, const AnsiString& password, const AnsiString& description,
                                    Word blobBlockSize, std::vector<TFieldDefinition> fields,
                                    std::vector<TKeyDefinition> keys, bool primaryKeyOptional, bool deleteOldFiles) {
  RestructureTableFiles(*this, languageID, sortID, userMajorVersion, userMinorVersion, encrypted, password, description,
                        blobBlockSize, std::move(fields), std::move(keys), primaryKeyOptional, deleteOldFiles);
}
void TDataFile::RemoveDuplicateRecord(TRecord* record, Byte failedKey, Cardinal missingKeys) {
  RemoveDuplicateTableRecord(*this, record, failedKey, missingKeys);
}

bool FieldDefinitionChanged(const TFieldDefinition& a, const TFieldDefinition& b) {
  return a.FieldNumber != b.FieldNumber || a.FieldType != b.FieldType || a.SubType != b.SubType ||
         a.StorageSize != b.StorageSize || a.StorageDecimals != b.StorageDecimals || a.Required != b.Required ||
         a.Attribute2 != b.Attribute2 || !SameText(a.DefaultValue, b.DefaultValue) ||
         !SameText(a.MinValue, b.MinValue) || !SameText(a.MaxValue, b.MaxValue) || a.IsExpression != b.IsExpression ||
         !SameText(a.ExpressionText, b.ExpressionText);
}

bool KeyDefinitionChanged(const TKeyDefinition& oldKey, const std::vector<TFieldDefinition>& oldFields,
                          const TKeyDefinition& newKey, const std::vector<TFieldDefinition>& newFields) {
  if (oldKey.KeyLength != newKey.KeyLength || oldKey.FieldCount != newKey.FieldCount ||
      oldKey.Descending != newKey.Descending || oldKey.CaseInsensitive != newKey.CaseInsensitive ||
      oldKey.Unique != newKey.Unique || oldKey.Compression != newKey.Compression)
    return true;
  for (int i = 0; i < MaxKeyFields && newKey.FieldNumbers[static_cast<size_t>(i)] != 0; ++i) {
    Word number = newKey.FieldNumbers[static_cast<size_t>(i)];
    if (oldKey.FieldNumbers[static_cast<size_t>(i)] != number) return true;
    const TFieldDefinition* o = ByNumber(oldFields, number);
    const TFieldDefinition* n = ByNumber(newFields, number);
    if (!o || !n || FieldDefinitionChanged(*o, *n)) return true;
  }
  return false;
}

// Field numbers paired the old and the new fields during the copy; from now
// on each field's number is its position, in the keys as well.
void ResyncTableFieldNumbers(TDataFile& t) {
  // The field layout is laid anew below, which drops the record cache.
  t.ReleaseBuffers();
  t.FlushBuffers(false, false, false);
  for (Byte k = 0; k <= t.IndexFile().GetKeyCount(); ++k) {
    TKeyDefinition key;
    t.IndexFile().GetKeyDefinition(k, key);
    for (Word& number : key.FieldNumbers) {
      if (number == 0) break;
      for (size_t p = 0; p < t.PhysicalFields().size(); ++p)
        if (t.PhysicalFields()[p].FieldNumber == number) {
          number = static_cast<Word>(p + 1);
          break;
        }
    }
    t.IndexFile().UpdateKeyDefinition(k, key);
  }
  for (size_t p = 0; p < t.PhysicalFields().size(); ++p)
    TDataFileInternals::Fields(t)[p].FieldNumber = static_cast<Word>(p + 1);
  t.ResyncLogicalFieldMapping();
}

void RestructureTableFiles(TDataFile& t, Word languageID, Word sortID, Word userMajorVersion, Word userMinorVersion,
                           bool encrypted, const AnsiString& password, const AnsiString& description,
                           Word blobBlockSize, std::vector<TFieldDefinition> fields, std::vector<TKeyDefinition> keys,
                           bool primaryKeyOptional, bool deleteOldFiles) {
  if (t.IsOpen()) t.RaiseTable(erFileInUse);
  if (!t.Exclusive()) t.RaiseTable(erNeedExclusive);
  if (t.ReadOnly()) t.RaiseTable(erAccessDenied);
  t.OpenFile();
  bool full = false;
  try {
    t.VerifyStructureInformation(languageID, sortID, encrypted, password, blobBlockSize, fields, keys,
                                 primaryKeyOptional);
    full = (t.MutableHeader().Encrypted != 0) != encrypted || t.MutableHeader().LanguageID != languageID ||
           t.MutableHeader().SortID != sortID || t.GetBlobBlockSize() != (blobBlockSize == 0 ? 512u : blobBlockSize) ||
           fields.size() != t.PhysicalFields().size();
    for (size_t i = 0; !full && i < fields.size(); ++i) full = FieldDefinitionChanged(t.PhysicalFields()[i], fields[i]);
    if (!full) {
      const Byte oldCount = t.IndexFile().GetKeyCount();
      bool keysChanged = static_cast<size_t>(oldCount) + 1 != keys.size() ||
                         t.IndexFile().GetNoPrimaryKey() != (keys[0].FieldCount == 0);
      for (Byte k = 0; !keysChanged && k <= oldCount; ++k) {
        TKeyDefinition old;
        t.IndexFile().GetKeyDefinition(k, old);
        keysChanged = KeyDefinitionChanged(old, t.PhysicalFields(), keys[k], fields);
      }
      if (keysChanged)
        RebuildKeys(t, userMajorVersion, userMinorVersion, encrypted, password, description, fields, keys);
      else
        UpdateDescriptions(t, userMajorVersion, userMinorVersion, encrypted, password, description, fields, keys);
      t.CloseFile();
      return;
    }
  } catch (...) {
    try {
      t.CloseFile();
    } catch (...) {
      // Closing after a failure: the failure that led here is the one raised.
    }
    throw;
  }
  CopyIntoNewStructure(t, languageID, sortID, userMajorVersion, userMinorVersion, encrypted, password, description,
                       blobBlockSize, fields, keys, primaryKeyOptional, deleteOldFiles);
}

static void UpdateDescriptions(TDataFile& t, Word userMajorVersion, Word userMinorVersion, bool encrypted,
                               const AnsiString& password, const AnsiString& description,
                               const std::vector<TFieldDefinition>& fields, const std::vector<TKeyDefinition>& keys) {
  for (size_t k = 0; k < keys.size(); ++k) t.IndexFile().UpdateKeyDefinition(static_cast<Byte>(k), keys[k]);
  for (size_t i = 0; i < fields.size(); ++i) t.UpdateFieldDefinition(static_cast<Word>(i + 1), fields[i]);
  t.MutableHeader().Password = encrypted ? password.substr(0, 15) : AnsiString();
  t.MutableHeader().Description = description.substr(0, 50);
  t.MutableHeader().UserMajorVersion = userMajorVersion;
  t.MutableHeader().UserMinorVersion = userMinorVersion;
  t.SetHeaderChanged();
  t.WriteFields();
}

// The keys of the open table change in place (see the top of the file); the
// caller closes the table afterwards, also on failure.
static void RebuildKeys(TDataFile& t, Word userMajorVersion, Word userMinorVersion, bool encrypted,
                        const AnsiString& password, const AnsiString& description,
                        const std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys) {
  // The copy stays afterwards, as the index file's backup.
  const AnsiString backup = ExtractFileRoot(t.FileName()) + BackupExtensions[1];
  t.IndexFile().CopyFile(backup);
  TScopeExit noNewIDs([&] { t.SetNoNewRecordIDs(false); });
  t.SetNoNewRecordIDs(true);
  // Every change of the rebuild reaches the files in one commit.
  const bool journaled = TDataFileInternals::JournalWanted(t);
  if (journaled) TDataFileInternals::BeginJournal(t);
  bool committing = false;
  try {
    if (!RebuildMarkedKeys(t, fields, keys)) {
      RestoreIndexFromBackup(t, backup);
      return;
    }
    // Names, descriptions, the password and the user versions asked for
    // with the keys.
    t.SetNoNewRecordIDs(false);
    UpdateDescriptions(t, userMajorVersion, userMinorVersion, encrypted, password, description, fields, keys);
    t.FlushBuffers(false, true, true);
    committing = true;
    if (journaled) TDataFileInternals::CommitJournal(t);
  } catch (...) {
    // A commit that failed once its journal was sealed is finished from the
    // journal by the next open; anything earlier never reached the files.
    if (!committing || t.Journal().Active()) {
      try {
        RestoreIndexFromBackup(t, backup);
      } catch (...) {
        // The rebuild's failure is the one raised; the index file's copy stays as its backup.
      }
    }
    throw;
  }
}

// The records and the data file's header as they are in the files, and the
// index file as its copy holds it.
static void RestoreIndexFromBackup(TDataFile& t, const AnsiString& backupName) {
  TDataFileInternals::DiscardJournal(t);
  t.FreeBlobs();
  t.ClearBuffers(false);
  t.IndexFile().CopyFromFile(backupName);
  t.IndexFile().ClearPageBuffers();
  t.IndexFile().ReadHeader();
}

// The keys that differ from the new definitions are marked (byte 94 of the
// caller's definition), emptied and defined anew, and filled in one pass
// over the records. False when the data-lost callback stopped the pass:
// nothing of the records has changed then.
static bool RebuildMarkedKeys(TDataFile& t, const std::vector<TFieldDefinition>& fields,
                              std::vector<TKeyDefinition>& keys) {
  constexpr size_t MustBeBuilt = 0;  // byte 94 of the definition
  for (TKeyDefinition& k : keys) k.Tail[MustBeBuilt] = 0;
  const Byte oldCount = t.IndexFile().GetKeyCount();
  const Byte newCount = static_cast<Byte>(keys.size() - 1);
  const bool hadPrimaryKey = !t.IndexFile().GetNoPrimaryKey();
  const bool hasPrimaryKey = keys[0].FieldCount > 0;
  for (Byte k = oldCount; k > newCount; --k) t.DeletePrimarySecondaryKeyByIndex(k, true);
  for (Byte k = newCount; k > oldCount; --k) {
    t.IndexFile().SetKeyDefinition(k, keys[k]);
    keys[k].Tail[MustBeBuilt] = 1;
  }
  for (Byte k = 0; k <= std::min(oldCount, newCount); ++k) {
    TKeyDefinition old;
    t.IndexFile().GetKeyDefinition(k, old);
    if (!KeyDefinitionChanged(old, t.PhysicalFields(), keys[k], fields)) continue;
    keys[k].Tail[MustBeBuilt] = 1;
    t.DeletePrimarySecondaryKeyByIndex(k, false);
    t.IndexFile().SetKeyDefinition(k, keys[k]);
  }
  // The primary key is what the new key 0 says it is.
  t.IndexFile().SetNoPrimaryKey(!hasPrimaryKey);
  t.IndexFile().SetKeyCount(newCount);
  if (!hasPrimaryKey) t.IndexFile().SetKeyDefinition(0, TKeyDefinition{});

  std::vector<Byte> build;
  for (Byte k = 0; k <= newCount; ++k)
    if (keys[k].Tail[MustBeBuilt] != 0 && (k > 0 || hasPrimaryKey)) build.push_back(k);

  // Records that break a new unique key (or could not go into a new key),
  // taken out only once the pass has run to the end.
  struct TDuplicate {
    Cardinal record;
    Byte failedKey;
    Cardinal missingKeys;
  };
  std::vector<TDuplicate> duplicates;
  bool continueOn = true;
  bool stopAsking = false;
  const Cardinal last = t.MutableHeader().NextRecordNumber > 0 ? t.MutableHeader().NextRecordNumber - 1 : 0;
  if (!build.empty()) {
    std::vector<std::vector<Byte>> keyBytes(build.size(), std::vector<Byte>(MaxKeyLength));
    for (Cardinal n = 1; n <= last && continueOn; ++n) {
      TRecord* record = nullptr;
      if (!t.GetRecord(static_cast<Integer>(n), false, false, ReadForward, record) || !record)
        t.RaiseTable(erRecordBuffersCorrupt);
      Word failure = 0;
      size_t at = 0;        // the key being checked or filled
      size_t inserted = 0;  // build[0, inserted) hold the record
      try {
        if (!record->GetIsDeleted()) {
          if (t.HasExpressionFields()) t.CalculateExpressionFields(record);
          for (at = 0; at < build.size(); ++at) {
            t.IndexFile().SetKeyIndex(build[at]);
            std::fill(keyBytes[at].begin(), keyBytes[at].end(), 0);
            t.GetKeyValues(record->GetRecordBufferPtr(), keyBytes[at].data());
            t.IndexFile().CheckForKeyViolation(keyBytes[at].data());
          }
          for (at = 0; at < build.size(); ++at, ++inserted) {
            t.IndexFile().SetKeyIndex(build[at]);
            t.IndexFile().AddIndexKey(keyBytes[at].data(), n);
          }
        }
      } catch (const EVDBEngineError& e) {
        failure = e.ErrorCount() > 0 ? static_cast<Word>(e.Errors(0).ErrorCode()) : erUnknownOSError;
      } catch (...) {
        t.PutRecord(record);
        throw;
      }
      t.PutRecord(record);
      if (failure != 0) {
        const Byte failedKey = build[std::min(at, build.size() - 1)];
        if (!stopAsking) {
          t.IndexFile().SetKeyIndex(failedKey);
          if (failure == erKeyViolation)
            t.DoDataLost(dlKeyViolation, t.IndexFile().IndexContextName(), continueOn, stopAsking);
          else t.DoDataLost(dlUnknown, "", continueOn, stopAsking);
        }
        Cardinal missing = 0;
        for (size_t i = inserted; i < build.size(); ++i) missing |= 1u << build[i];
        duplicates.push_back({n, failedKey, missing});
      }
      t.DoRestructureProgress(
          static_cast<Integer>(n),
          static_cast<Word>(std::trunc(static_cast<double>(n) / static_cast<double>(last) * 100.0)));
    }
  }
  if (!continueOn) return false;

  // A primary key made or remade here brings the system key with it, one
  // entry per slot, and the free-record chain through the deleted slots.
  if (hasPrimaryKey && (!hadPrimaryKey || keys[0].Tail[MustBeBuilt] != 0)) BuildTableSystemKey(t);
  for (const TDuplicate& d : duplicates) {
    TRecord* record = nullptr;
    if (!t.GetRecord(static_cast<Integer>(d.record), false, false, ReadForward, record) || !record)
      t.RaiseTable(erRecordBuffersCorrupt);
    TScopeExit putBack([&] { t.PutRecord(record); });
    if (t.HasExpressionFields()) t.CalculateExpressionFields(record);
    RemoveDuplicateTableRecord(t, record, d.failedKey, d.missingKeys);
  }
  return true;
}

void RemoveDuplicateTableRecord(TDataFile& t, TRecord* record, Byte failedKey, Cardinal missingKeys) {
  Byte* buffer = record->GetRecordBufferPtr();
  const Cardinal n = static_cast<Cardinal>(record->RecordNumber());
  // The keys first, from the record as it stands.
  std::vector<Byte> key(MaxKeyLength);
  const Byte savedKey = t.IndexFile().KeyIndex();
  for (Byte k = 0; k <= t.IndexFile().GetKeyCount(); ++k) {
    if (k == failedKey || (k < 32 && (missingKeys & (1u << k)) != 0) || (k == 0 && t.IndexFile().GetNoPrimaryKey()))
      continue;
    t.IndexFile().SetKeyIndex(k);
    std::fill(key.begin(), key.end(), 0);
    t.GetKeyValues(buffer, key.data());
    t.IndexFile().RemoveIndexKey(key.data());
  }
  if (!t.IndexFile().GetNoPrimaryKey()) {
    t.IndexFile().SetKeyIndex(SystemKeyNumber);
    std::array<Byte, RecordHeaderSize> head{};
    std::copy(buffer, buffer + RecordHeaderSize, head.begin());
    head[0] = 0;
    std::vector<Byte> deletedKey(MaxKeyLength);
    std::fill(key.begin(), key.end(), 0);
    t.GetDeletedKeyValues(head.data(), key.data());
    head[0] = 1;
    t.GetDeletedKeyValues(head.data(), deletedKey.data());
    t.IndexFile().RemoveIndexKey(key.data());
    t.IndexFile().AddIndexKey(deletedKey.data(), n);
  }
  t.IndexFile().SetKeyIndex(savedKey);
  // Then its BLOBs: each chain that is the record's own is freed.
  if (t.HasBlobFields() && t.BlobFile().IsOpen()) {
    for (size_t i = 0; i < t.PhysicalFields().size(); ++i) {
      const TFieldDefinition& f = t.PhysicalFields()[i];
      if (f.FieldType != etBlob || f.IsExpression) continue;
      const Integer value = static_cast<Integer>(le::GetU32(buffer + f.Offset + 1));
      if (value < 0) t.RaiseTable(erInvalidBlobOffset);
      Cardinal first = static_cast<Cardinal>(value);
      if (first != 0 && t.BlobFile().FollowBlobChain(first, t.GetBlobRecord(buffer)))
        t.BlobFile().FreeBlobBlocks(first, n);
      t.PutBlobField(static_cast<Word>(i + 1), false, buffer, 0);
    }
  }
  t.SetNextFreeRecord(record);
  t.IndexFile().DecHeaderRecordCount();
}

// The open table's records go into a new table; the table is closed at the
// end whatever happens.
static void CopyIntoNewStructure(TDataFile& t, Word languageID, Word sortID, Word userMajorVersion,
                                 Word userMinorVersion, bool encrypted, const AnsiString& password,
                                 const AnsiString& description, Word blobBlockSize,
                                 std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys,
                                 bool primaryKeyOptional, bool deleteOldFiles) {
  const AnsiString root = ExtractFileRoot(t.FileName());
  AnsiString newRoot;
  for (int n = 0;; ++n) {
    newRoot = root + "_" + std::to_string(getpid() % 100000) + "_" + std::to_string(n);
    TFileHandler probe;
    probe.SetInMemory(t.InMemory());
    probe.SetFileName(newRoot + DataExtension);
    if (!probe.Exists()) break;
  }
  TSessionPasswordScope withPassword(encrypted ? password : AnsiString());

  TDataFile target(&t);
  target.SetInMemory(t.InMemory());
  target.SetFileName(newRoot);
  target.SetExclusive(true);
  bool created = false;
  bool completed = false;
  auto dropTarget = [&] {
    try {
      target.CloseFile();
    } catch (...) {
      // The new table is being given up: closing it changes nothing of the table kept.
    }
    if (created) {
      try {
        target.DeleteDataFile();
      } catch (...) {
        // A leftover file under the new table's temporary name harms nothing of the table.
      }
    }
  };
  try {
    target.CreateDataFile(languageID, sortID, userMajorVersion, userMinorVersion, encrypted, password, description,
                          blobBlockSize, fields, keys, primaryKeyOptional);
    created = true;
    target.SetNoNewRecordIDs(true);
    target.OpenFile();
    target.SetKeyIndex(PhysicalOrderKey);
    completed = CopyRecords(t, target);
    if (completed) {
      target.SetNextRecordID(t.MutableHeader().LastRecordID);
      target.ResyncFieldNumbers();
      target.WriteFields();
    }
    target.CloseFile();
    t.CloseFile();
  } catch (...) {
    dropTarget();
    try {
      t.CloseFile();
    } catch (...) {
      // Closing after a failure: the failure that led here is the one raised.
    }
    throw;
  }
  if (!completed) {
    dropTarget();
    return;
  }
  try {
    ReplaceFiles(t, newRoot, deleteOldFiles);
  } catch (...) {
    dropTarget();
    throw;
  }
}

// True when every record was offered to the new table; false when the
// data-lost callback stopped the copy.
static bool CopyRecords(TDataFile& t, TDataFile& target) {
  bool continueOn = true;
  bool stopAsking = false;
  auto lost = [&](Byte cause, const AnsiString& context) {
    if (!stopAsking) t.DoDataLost(cause, context, continueOn, stopAsking);
  };
  const Cardinal last = t.MutableHeader().NextRecordNumber - 1;
  std::vector<Byte> buffer(target.RecordBufferSize());
  std::vector<Byte> value(ConvertBufferSize + 1);
  std::vector<Byte> blobBytes;
  for (Cardinal n = 1; n <= last && continueOn; ++n) {
    TRecord* record = nullptr;
    t.GetRecord(static_cast<Integer>(n), true, false, ReadForward, record);
    if (!record) t.RaiseTable(erRecordBuffersCorrupt);
    std::vector<Byte> source(record->GetRecordBufferPtr(), record->GetRecordBufferPtr() + t.RecordBufferSize());
    t.PutRecord(record);
    if (source[0] != 0) continue;
    struct FreeBoth {
      TDataFile& a;
      TDataFile& b;
      ~FreeBoth() {
        try {
          a.FreeBlobs();
          b.FreeBlobs();
        } catch (...) {
          // Freeing BLOB buffers only lets go of memory; nothing written depends on it.
        }
      }
    } freeBoth{t, target};
    target.InitRecord(buffer.data());
    for (size_t i = 0; i < t.PhysicalFields().size() && continueOn; ++i) {
      const TFieldDefinition& old = t.PhysicalFields()[i];
      if (!old.IsStored()) continue;
      const TFieldDefinition* now = target.FindPhysicalField(old.FieldNumber);
      if (!now) {
        lost(dlFieldDeletion, old.Name);
        continue;
      }
      const Word oldNo = static_cast<Word>(i + 1);
      if (old.FieldType == etBlob) {
        Word r = t.OpenBlob(false, oldNo, source.data(), 1);
        Integer size = 0;
        if (r == 0) r = t.GetBlobSize(false, oldNo, source.data(), size);
        if (r != 0) t.RaiseTable(r);
        if (now->FieldType != etBlob) {
          if (size > 0) lost(dlFieldConversion, old.Name);
          continue;
        }
        r = target.OpenBlob(false, now->FieldNumber, buffer.data(), 2);
        if (r != 0) t.RaiseTable(r);
        if (size > 0) {
          blobBytes.assign(static_cast<size_t>(size), 0);
          Integer got = 0;
          r = t.GetBlob(false, oldNo, source.data(), 0, blobBytes.data(), size, got);
          if (r == 0) r = target.PutBlob(false, now->FieldNumber, buffer.data(), 0, blobBytes.data(), got);
          if (r != 0) t.RaiseTable(r);
        }
        continue;
      }
      bool isNull = false;
      std::fill(value.begin(), value.end(), 0);
      t.GetField(false, oldNo, source.data(), value.data(), isNull);
      if (isNull) continue;
      if (now->FieldType == etBlob ||
          !ConvertExpr(old.FieldType, ConversionSize(old), old.DeclaredDecimals, now->FieldType, ConversionSize(*now),
                       now->DeclaredDecimals, value.data())) {
        lost(dlFieldConversion, old.Name);
        if (now->FieldType == etBlob) continue;
      }
      target.PutField(false, now->FieldNumber, buffer.data(), value.data());
    }
    if (!continueOn) break;
    t.PutRecordID(t.GetRecordID(source.data()), buffer.data());
    try {
      target.AppendRecord(buffer.data());
    } catch (const EVDBEngineError& e) {
      const TVDBError& error = e.Errors(0);
      const Word code = static_cast<Word>(error.ErrorCode());
      if (code == erKeyViolation) lost(dlKeyViolation, error.IndexContext());
      else if (code == erBelowMinimum || code == erAboveMaximum || code == erValueRequired)
        lost(dlValidityCheckFail, error.FieldContext());
      else lost(dlUnknown, "");
    }
    t.DoRestructureProgress(static_cast<Integer>(n),
                            static_cast<Word>(std::trunc(static_cast<double>(n) / static_cast<double>(last) * 100.0)));
  }
  return continueOn;
}

// The new files take the table's name. The old ones step aside to their
// backup names first and come back when that fails.
static void ReplaceFiles(TDataFile& t, const AnsiString& newRoot, bool deleteOldFiles) {
  const AnsiString root = ExtractFileRoot(t.FileName());
  const char* const extensions[] = {DataExtension, IndexExtension, BlobExtension};
  auto handler = [&t](const AnsiString& name) {
    auto f = std::make_unique<TFileHandler>();
    f->SetInMemory(t.InMemory());
    f->SetFileName(name);
    return f;
  };
  std::vector<int> moved;  // old files now under their backup names
  std::vector<int> placed; // new files now under the table's name
  auto putBack = [&] {
    for (int i : placed) {
      try {
        handler(root + extensions[i])->RenameFile(newRoot + extensions[i]);
      } catch (...) {
        // The swap's failure is raised; the new files stay whole under whichever name they have.
      }
    }
    for (int i : moved) {
      try {
        handler(root + BackupExtensions[i])->RenameFile(root + extensions[i]);
      } catch (...) {
        // The swap's failure is raised; the old files stay whole under their backup names.
      }
    }
  };
  try {
    for (int i = 0; i < 3; ++i) {
      auto old = handler(root + extensions[i]);
      if (!old->Exists()) continue;
      auto backup = handler(root + BackupExtensions[i]);
      if (backup->Exists()) backup->DeleteFile();
      old->RenameFile(root + BackupExtensions[i]);
      moved.push_back(i);
    }
    for (int i = 0; i < 3; ++i) {
      auto created = handler(newRoot + extensions[i]);
      if (!created->Exists()) continue;
      created->RenameFile(root + extensions[i]);
      placed.push_back(i);
    }
  } catch (...) {
    putBack();
    throw;
  }
  if (!deleteOldFiles && !t.InMemory()) return;
  for (int i : moved) {
    try {
      handler(root + BackupExtensions[i])->DeleteFile();
    } catch (...) {
      // The table itself is in place; a backup left behind harms nothing.
    }
  }
}

}  // namespace vdb
