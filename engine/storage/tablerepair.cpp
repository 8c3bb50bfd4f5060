// Repair of a closed table: the data file's field definitions and header are
// checked against the file, every record against its BLOBs, and the index and
// the free-record chain are rebuilt from the records. Each finding is one line
// to the repair-log callback, the record pass reports its progress.
//
// Verify-only runs the same checks on a copy of the three files held in
// memory, so that the table's own files are only read; its lines say "error
// not fixed" and it rebuilds no index key.
//
// A repair that fails part-way leaves the table flagged as damaged (see
// datafilecrash.cpp), so that nobody writes to a half-repaired table.
#include "engine/storage/tablerepair.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "engine/storage/blobfile.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datafileinternals.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbsession.h"
#include "platform/os/threads.h"
#include "platform/rtl/scope.h"

namespace vdb {

namespace {

const char* const Fixed = "error fixed";

AnsiString Numbered(const char* text, Integer recordNumber, const char* tail) {
  return AnsiString(text) + std::to_string(recordNumber) + tail;
}

// A verify-only line: what a repair fixes, verifying only reports.
AnsiString NotFixed(AnsiString line) {
  size_t at = line.find(Fixed);
  if (at != AnsiString::npos) line.replace(at, std::strlen(Fixed), "error not fixed");
  return line;
}

std::vector<Byte> FileBytes(TFileHandler& file) {
  Integer size = file.GetSize();
  std::vector<Byte> bytes(static_cast<size_t>(std::max<Integer>(size, 0)));
  file.Seek(0, 0);
  if (!bytes.empty()) file.Read(bytes.data(), size, false);
  return bytes;
}

// A table's three files as the repair found them: each one's header bytes
// and a checksum of everything else, to tell afterwards whether the repair
// changed anything but the bytes that change with every write of a header.
class TFilesBefore {
 public:
  explicit TFilesBefore(const AnsiString& root) : root_(root) {
    for (int i = 0; i < 3; ++i) files_[i] = Read(i);
  }
  // When the files hold what they held before, beside those bytes, the
  // headers go back as they were: the repair had nothing to mend.
  void RestoreHeadersIfUnchanged() {
    TFile now[3];
    for (int i = 0; i < 3; ++i) {
      now[i] = Read(i);
      if (now[i].exists != files_[i].exists || now[i].size != files_[i].size || now[i].rest != files_[i].rest ||
          now[i].header.size() != files_[i].header.size())
        return;
      std::vector<Byte> a = files_[i].header, b = now[i].header;
      for (const TRange& r : Volatile[i])
        for (size_t at = r.from; at < r.to && at < a.size(); ++at) a[at] = b[at] = 0;
      if (a != b) return;
    }
    for (int i = 0; i < 3; ++i) {
      if (!files_[i].exists || files_[i].header == now[i].header) continue;
      TFileHandler file;
      file.SetFileName(root_ + Extensions[i]);
      file.SetExclusive(true);
      file.OpenFile();
      file.Seek(0, 0);
      file.Write(files_[i].header.data(), static_cast<Integer>(files_[i].header.size()));
      file.CloseFile();
    }
  }

 private:
  struct TRange {
    size_t from, to;
  };
  // The change counter and, in the data file, the last-updated time. The
  // scrambling of an encrypted table's headers works byte by byte, so these
  // stay in place there too.
  static inline const std::vector<TRange> Volatile[3] = {{{0, 4}, {27, 35}}, {{0, 4}}, {{0, 4}}};
  static constexpr const char* Extensions[3] = {".DAT", ".IDX", ".BLB"};
  static constexpr size_t HeaderSizes[3] = {DataHeaderSize, IndexHeaderSize, BlobHeaderSize};
  struct TFile {
    bool exists = false;
    Int64 size = 0;
    std::vector<Byte> header;
    std::uint64_t rest = 0;
  };
  TFile Read(int i) {
    TFile f;
    TFileHandler file;
    file.SetFileName(root_ + Extensions[i]);
    if (!file.Exists()) return f;
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.OpenFile();
    f.exists = true;
    f.size = file.GetSize();
    f.header.resize(static_cast<size_t>(std::min<Int64>(f.size, static_cast<Int64>(HeaderSizes[i]))));
    file.Seek(0, 0);
    if (!f.header.empty()) file.Read(f.header.data(), static_cast<Integer>(f.header.size()), false);
    // FNV-1a over the bytes after the header.
    std::uint64_t hash = 14695981039346656037ull;
    std::vector<Byte> chunk(256 * 1024);
    for (Int64 at = static_cast<Int64>(f.header.size()); at < f.size;) {
      const Integer count = static_cast<Integer>(std::min<Int64>(f.size - at, static_cast<Int64>(chunk.size())));
      file.Seek(static_cast<Integer>(at), 0);
      file.Read(chunk.data(), count, false);
      for (Integer j = 0; j < count; ++j) hash = (hash ^ chunk[static_cast<size_t>(j)]) * 1099511628211ull;
      at += count;
    }
    file.CloseFile();
    f.rest = hash;
    return f;
  }
  AnsiString root_;
  TFile files_[3];
};

// Bytes 0-8 of a slot as the file holds them, and whether the slot lies on
// the free-record chain.
struct TSlotState {
  Byte flag = 0;
  Cardinal link = 0;  // bytes 1-4
  Cardinal recordID = 0;
  bool onFreeChain = false;
};

}  // namespace

static void VerifyOnCopy(TDataFile& t);
static void RepairOpenTable(TDataFile& t, bool verifyOnly);

void TDataFile::RepairDataFile(bool verifyOnly) { RepairTableFiles(*this, verifyOnly); }

void RepairTableFiles(TDataFile& t, bool verifyOnly) {
  if (t.InMemory() && !TDataFileInternals::RepairingCopy(t)) return;
  if (t.IsOpen()) t.RaiseTable(erFileInUse);
  if (!t.Exclusive()) t.RaiseTable(erNeedExclusive);
  if (t.ReadOnly() && !verifyOnly) t.RaiseTable(erAccessDenied);
  if (verifyOnly && !TDataFileInternals::RepairingCopy(t)) {
    VerifyOnCopy(t);
    return;
  }
  // A repair that finds nothing to mend leaves the files as they were, to
  // the byte: its writes gave them their own contents again.
  std::optional<TFilesBefore> before;
  if (!verifyOnly && !t.InMemory()) before.emplace(ExtractFileRoot(t.FileName()));
  t.SetRepairInProgress(true);
  TScopeExit clearFlag([&] { t.SetRepairInProgress(false); });
  t.OpenFile();
  try {
    RepairOpenTable(t, verifyOnly);
  } catch (...) {
    // Whatever reached the disk is only part of the repair: the table stays
    // flagged for the next one.
    TDataFileInternals::KeepWriteMark(t) = true;
    try {
      t.CloseFile();
    } catch (...) {
      // The repair's failure is the one raised; the table stays marked for the next repair.
    }
    TDataFileInternals::KeepWriteMark(t) = false;
    throw;
  }
  t.CloseFile();
  if (before) before->RestoreHeadersIfUnchanged();
}

// The three files are read (under this table's exclusive open) into
// in-memory files of a name of their own, verified there and dropped.
static void VerifyOnCopy(TDataFile& t) {
  std::vector<std::unique_ptr<TFileHandler>> disk;
  std::vector<std::vector<Byte>> bytes;
  const char* const extensions[] = {".DAT", ".IDX", ".BLB"};
  for (const char* extension : extensions) {
    auto file = std::make_unique<TFileHandler>();
    file->SetFileName(ExtractFileRoot(t.FileName()) + extension);
    if (extension == extensions[2] && !file->Exists()) break;
    file->SetExclusive(true);
    file->SetReadOnly(true);
    file->OpenFile();
    bytes.push_back(FileBytes(*file));
    disk.push_back(std::move(file));
  }
  const AnsiString copyName = ExtractFileRoot(GetCurrentFileSession()->TempFile(true));
  TDataFile copy;
  copy.SetInMemory(true);
  copy.SetFileName(copyName);
  struct Drop {
    TDataFile& copy;
    ~Drop() {
      try {
        copy.CloseFile();
        copy.DeleteDataFile();
      } catch (...) {
        // The copy lives in memory only: failing to drop it loses nothing of the table.
      }
    }
  } drop{copy};
  for (size_t i = 0; i < bytes.size(); ++i) {
    TFileHandler memory;
    memory.SetInMemory(true);
    memory.SetExclusive(true);
    memory.SetFileName(copyName + extensions[i]);
    memory.CreateFile();
    if (!bytes[i].empty()) memory.Write(bytes[i].data(), static_cast<Integer>(bytes[i].size()));
    memory.CloseFile();
  }
  bytes.clear();
  copy.SetExclusive(true);
  TDataFileInternals::RepairingCopy(copy) = true;
  copy.Callbacks() = t.Callbacks();
  copy.Callbacks().RepairLog = [&t](TObject*, const AnsiString& line) { t.DoRepairLog(NotFixed(line)); };
  copy.Callbacks().RepairProgress = [&t](TObject*, Integer record, Word percent) {
    t.DoRepairProgress(record, percent);
  };
  try {
    RepairTableFiles(copy, true);
  } catch (const EVDBEngineError& e) {
    // The error names this table, not the copy.
    RaiseError(static_cast<Word>(e.Errors(0).ErrorCode()), t.FileName(), e.Errors(0).FieldContext(),
               e.Errors(0).IndexContext());
  }
}

// Bytes 0-8 of every slot as the file holds them (the cache puts a live
// record's own number into bytes 1-4 as it reads it), and whether the slot
// lies on the free-record chain that the header starts.
static std::vector<TSlotState> ReadSlotStates(TDataFile& t, Cardinal last) {
  std::vector<TSlotState> slots(last);
  const Cardinal perRead = std::max<Cardinal>(t.ReadAheadLimit(), 1);
  std::vector<Byte> bytes;
  for (Cardinal first = 1; first <= last; first += perRead) {
    const Cardinal count = std::min(perRead, last - first + 1);
    bytes.assign(static_cast<size_t>(count) * t.PhysicalRecordSize(), 0);
    t.Seek(static_cast<Integer>(RecordFileOffset(first, t.MutableHeader().FieldCount, t.PhysicalRecordSize())), 0);
    t.Read(bytes.data(), static_cast<Integer>(bytes.size()), true);
    for (Cardinal i = 0; i < count; ++i) {
      Byte* raw = bytes.data() + static_cast<size_t>(i) * t.PhysicalRecordSize();
      if (t.Encrypted()) ScrambleRun(raw, t.PhysicalRecordSize(), ContentScramblePair);
      TSlotState& slot = slots[first + i - 1];
      slot.flag = raw[0];
      slot.link = le::GetU32(raw + 1);
      slot.recordID = le::GetU32(raw + RecordIdOffset);
    }
  }
  for (Cardinal n = t.MutableHeader().FreeRecordHead; n >= 1 && n <= last && !slots[n - 1].onFreeChain;
       n = slots[n - 1].link) {
    // A live record links to itself: the chain ends at a record that was
    // never deleted.
    if (slots[n - 1].link == n) break;
    slots[n - 1].onFreeChain = true;
  }
  return slots;
}

// A slot reads back as exactly one thing: a live record that carries its own
// number, or a deleted one. The evidence for a deleted slot is its place on
// the free chain, or a flag that is neither 0 nor 1 on a slot that does not
// carry its own number; any other slot keeps its data as a live record.
static void MendSlot(TDataFile& t, TRecord& record, const TSlotState& slot) {
  const Cardinal n = static_cast<Cardinal>(record.RecordNumber());
  const bool ownNumber = slot.link == n;
  if (slot.flag == 1) return;
  const bool deleted = slot.onFreeChain ? !ownNumber : (slot.flag != 0 && !ownNumber);
  if (slot.flag != 0 || deleted) {
    t.DoRepairLog(Numbered("Invalid deleted flag for physical record # ", static_cast<Integer>(n), ", error fixed"));
    record.SetIsDeleted(deleted);
    // Bytes 1-4 are the chain's link from here on, or this record's number.
    if (!deleted) le::PutU32(record.GetRecordBufferPtr() + 1, n);
  } else if (!ownNumber) {
    t.DoRepairLog(
        Numbered("Invalid physical record number for physical record # ", static_cast<Integer>(n), ", error fixed"));
    record.SetModified(true);
  }
}

// Any indicator other than 0 reads as a value, so that is what it becomes.
static void MendNullIndicators(TDataFile& t, TRecord& record) {
  Byte* buffer = record.GetRecordBufferPtr();
  for (const TFieldDefinition& f : t.PhysicalFields()) {
    if (!f.IsStored() || buffer[f.Offset] <= 1) continue;
    t.DoRepairLog("Invalid null indicator for field " + f.Name + " in physical record # " +
                  std::to_string(record.RecordNumber()) + ", error fixed");
    buffer[f.Offset] = 1;
    record.SetModified(true);
  }
}

// Run by the open of a table under repair, right after the field
// definitions are read: the header's sizes and counts that an ordinary open
// refuses are derived again from the definitions and the file's length, so
// that everything the open then allocates and divides by is sound.
void RepairHeaderAtOpen(TDataFile& t) {
  t.MutableHeader().Version = DataFileVersion;
  t.SetHeaderChanged();

  // Field pass: each stored field follows the one before it from offset 9,
  // expression fields follow each other from 0 behind the record, and an
  // auto-increment field is the record ID at 5.
  Cardinal running = RecordHeaderSize;
  Cardinal expression = 0;
  for (size_t i = 0; i < TDataFileInternals::Fields(t).size(); ++i) {
    TFieldDefinition& f = TDataFileInternals::Fields(t)[i];
    t.UpdateFieldSize(f);
    t.UpdateFieldDecimals(f);
    Cardinal expected;
    if (f.IsAutoIncrement()) {
      expected = RecordIdOffset;
    } else if (f.IsExpression) {
      expected = expression;
      expression += f.StorageSize + 1u;
    } else {
      expected = running;
      running += f.StorageSize + 1u;
    }
    if (f.Offset != expected) {
      t.DoRepairLog("Invalid field offset for field " + f.Name + " in data file header, error fixed");
      f.Offset = static_cast<Word>(std::min<Cardinal>(expected, 0xFFFF));
    }
    if (f.FieldNumber != i + 1) {
      t.DoRepairLog("Invalid field number for field " + f.Name + " in data file header, error fixed");
      f.FieldNumber = static_cast<Word>(i + 1);
    }
  }

  // Header checks.
  if (t.MutableHeader().RecordSize != running) {
    t.DoRepairLog("Invalid physical record length in data file header, error fixed");
    t.MutableHeader().RecordSize = static_cast<Word>(std::min<Cardinal>(running, 0xFFFF));
  }
  if (t.MutableHeader().ExpressionRecordLength != expression) {
    t.DoRepairLog("Invalid expression record length in data file header, error fixed");
    t.MutableHeader().ExpressionRecordLength = static_cast<Word>(std::min<Cardinal>(expression, 0xFFFF));
  }
  TDataFileInternals::RecordSize(t) = t.MutableHeader().RecordSize;
  const Int64 fieldArea = DataHeaderSize + static_cast<Int64>(FieldDefinitionSize) * t.MutableHeader().FieldCount;
  Int64 length = t.GetSize();
  if (length > fieldArea && (length - fieldArea) % t.PhysicalRecordSize() != 0) {
    t.DoRepairLog("Physical records not aligned on even record size boundaries, error fixed");
    length -= (length - fieldArea) % t.PhysicalRecordSize();
    t.NoteFileWrite();
    t.Seek(static_cast<Integer>(length), 0);
    t.Write(nullptr, 0);
  }
  const Cardinal next = static_cast<Cardinal>(std::max<Int64>(length - fieldArea, 0) / t.PhysicalRecordSize() + 1);
  if (t.MutableHeader().NextRecordNumber != next) {
    t.DoRepairLog("Physical record count not correct, error fixed");
    t.MutableHeader().NextRecordNumber = next;
  }
  // Every other process sees the change at its next lock.
  t.MutableHeader().ChangeCounter = static_cast<Cardinal>(os::GetTickCount()) + next;
  Word blobFields = 0;
  for (const TFieldDefinition& f : t.PhysicalFields())
    if (f.FieldType == etBlob && !f.IsExpression) ++blobFields;
  if (t.MutableHeader().BlobFieldCount != blobFields) {
    t.DoRepairLog("Invalid BLOB field count in data file header, error fixed");
    t.MutableHeader().BlobFieldCount = blobFields;
  }
}

static void RepairOpenTable(TDataFile& t, bool verifyOnly) {
  t.FreeRecordBuffers();
  const Cardinal next = t.MutableHeader().NextRecordNumber;
  const Cardinal last = next - 1;
  const std::vector<TSlotState> slots = ReadSlotStates(t, last);

  // The index and the free chain are rebuilt from the records below.
  t.SetNextFreeRecordNumber(0);
  t.IndexFile().ClearPageBuffers();
  // The key definitions are mended only with the keys they define: verifying
  // builds no key, and a line of its own would claim a fix it did not make.
  if (!verifyOnly) {
    t.IndexFile().ClearHeader();
    t.IndexFile().RepairHeader();
  }
  const bool withBlobs = t.HasBlobFields() && t.BlobFile().IsOpen();
  if (withBlobs) {
    t.BlobFile().ClearBlockBuffers();
    t.BlobFile().RepairHeader();
  }

  const Cardinal headerLastID = t.MutableHeader().LastRecordID;
  // The highest record ID in use first, so that a record without one gets a
  // number no other record carries.
  Cardinal highest = 0;
  for (const TSlotState& slot : slots) highest = std::max(highest, slot.recordID);
  t.MutableHeader().LastRecordID = std::max(headerLastID, highest);

  const bool primaryKey = !t.IndexFile().GetNoPrimaryKey();
  std::vector<Byte> keys;
  if (primaryKey) keys.push_back(0);
  for (Byte k = 1; k <= t.IndexFile().GetKeyCount(); ++k) keys.push_back(k);
  std::vector<Byte> key(MaxKeyLength);
  auto addSystemKey = [&](TRecord* record) {
    t.IndexFile().SetKeyIndex(SystemKeyNumber);
    std::fill(key.begin(), key.end(), 0);
    t.GetDeletedKeyValues(record->GetRecordBufferPtr(), key.data());
    t.IndexFile().AddIndexKey(key.data(), static_cast<Cardinal>(record->RecordNumber()));
  };
  // A BLOB field's stored reference; a corrected one is written as any
  // field value is, so that a field left without blocks reads null.
  auto blobReference = [](TRecord* record, const TFieldDefinition& f) {
    return le::GetU32(record->GetRecordBufferPtr() + f.Offset + 1);
  };
  auto setBlobReference = [&t](TRecord* record, const TFieldDefinition& f, Cardinal value) {
    Byte stored[4];
    le::PutU32(stored, value);
    const Word position = static_cast<Word>(&f - t.PhysicalFields().data() + 1);
    t.PutField(false, position, record->GetRecordBufferPtr(), stored);
    record->SetModified(true);
  };
  // How many slots carry each record ID. A deleted slot whose ID another
  // slot carries too takes a new one: record IDs stay unique over the file,
  // deleted slots included, and a live record keeps its own.
  std::unordered_map<Cardinal, Cardinal> idSlots;
  for (const TSlotState& slot : slots)
    if (slot.recordID != 0) ++idSlots[slot.recordID];
  auto takeOwnID = [&](TRecord* record) {
    auto shared = idSlots.find(record->GetRecordID());
    if (shared == idSlots.end() || shared->second < 2) return false;
    --shared->second;
    record->SetRecordID(++t.MutableHeader().LastRecordID);
    t.SetHeaderChanged();
    return true;
  };

  Cardinal live = 0;
  for (Cardinal n = 1; n <= last; ++n) {
    TRecord* record = nullptr;
    t.GetRecord(static_cast<Integer>(n), true, false, ReadForward, record);
    if (!record) t.RaiseTable(erRecordBuffersCorrupt);
    try {
      MendSlot(t, *record, slots[n - 1]);
      if (record->GetRecordID() == 0) {
        t.DoRepairLog(
            Numbered("Logical record ID for physical record # ", static_cast<Integer>(n), " is invalid, error fixed"));
        record->SetRecordID(++t.MutableHeader().LastRecordID);
        t.SetHeaderChanged();
      } else if (record->GetIsDeleted() && takeOwnID(record)) {
        t.DoRepairLog(
            Numbered("Logical record ID for physical record # ", static_cast<Integer>(n), " is invalid, error fixed"));
      }
      if (!record->GetIsDeleted()) {
        ++live;
        MendNullIndicators(t, *record);
        try {
          if (withBlobs) {
            for (const TFieldDefinition& f : t.PhysicalFields()) {
              if (f.FieldType != etBlob || f.IsExpression) continue;
              const bool isNull = record->GetRecordBufferPtr()[f.Offset] == 0;
              Cardinal reference = blobReference(record, f);
              if (reference == 0) continue;
              if (isNull || reference >= 0x80000000u || reference >= t.BlobFile().GetFileSize()) {
                t.DoRepairLog(Numbered("Invalid BLOB offset into BLOB file for physical record # ",
                                       static_cast<Integer>(n), ", error fixed"));
                setBlobReference(record, f, 0);
                continue;
              }
              Cardinal checked = reference;
              t.BlobFile().RepairBlobBlocks(checked, n);
              if (checked != reference) setBlobReference(record, f, checked);
            }
          }
          if (!verifyOnly) {
            for (Byte k : keys) {
              t.IndexFile().SetKeyIndex(k);
              std::fill(key.begin(), key.end(), 0);
              t.GetKeyValues(record->GetRecordBufferPtr(), key.data());
              t.IndexFile().CheckForKeyViolation(key.data());
            }
            for (Byte k : keys) {
              t.IndexFile().SetKeyIndex(k);
              std::fill(key.begin(), key.end(), 0);
              t.GetKeyValues(record->GetRecordBufferPtr(), key.data());
              t.IndexFile().AddIndexKey(key.data(), n);
            }
            if (primaryKey) addSystemKey(record);
          }
        } catch (const EVDBEngineError& e) {
          if (verifyOnly || e.Errors(0).ErrorCode() != erKeyViolation) throw;
          // The record met second with a unique key's value goes.
          t.DoRepairLog(Numbered("Error rebuilding index keys for physical record # ", static_cast<Integer>(n),
                                 ", error fixed but physical record deleted"));
          if (withBlobs) {
            for (const TFieldDefinition& f : t.PhysicalFields()) {
              if (f.FieldType != etBlob || f.IsExpression) continue;
              Cardinal reference = blobReference(record, f);
              if (reference != 0) t.BlobFile().FreeBlobBlocks(reference, n);
              setBlobReference(record, f, 0);
            }
            t.BlobFile().FreeBlobBuffers();
          }
          t.SetNextFreeRecord(record);
          takeOwnID(record);
          if (primaryKey) addSystemKey(record);
          --live;
        }
      } else if (!verifyOnly) {
        t.SetNextFreeRecord(record);
        // A deleted record's chain is freed only when its first block says it
        // is this record's: a stale reference may point into a live record's
        // BLOB.
        if (withBlobs) {
          for (const TFieldDefinition& f : t.PhysicalFields()) {
            if (f.FieldType != etBlob || f.IsExpression) continue;
            Cardinal reference = blobReference(record, f);
            if (reference == 0) continue;
            bool owned = reference < 0x80000000u && reference < t.BlobFile().GetFileSize() &&
                         reference >= static_cast<Cardinal>(BlobHeaderSize);
            if (owned) {
              TBlock* first = t.BlobFile().FetchBlock(reference, false, 1);
              owned = first->RecordNumber() == n;
              t.BlobFile().PutBlock(first);
            }
            if (owned) {
              t.BlobFile().FreeBlobBlocks(reference, n);
            } else {
              t.DoRepairLog(Numbered("Invalid BLOB offset into BLOB file for physical record # ",
                                     static_cast<Integer>(n), ", error fixed"));
            }
            setBlobReference(record, f, 0);
          }
        }
        if (primaryKey) addSystemKey(record);
      }
    } catch (const EVDBEngineError&) {
      // One record that cannot be mended does not stop the repair.
    }
    t.PutRecord(record);
    t.DoRepairProgress(static_cast<Integer>(n),
                       static_cast<Word>(std::trunc(static_cast<double>(n) / static_cast<double>(last) * 100.0)));
  }
  if (withBlobs) t.BlobFile().RepairFreeChain();
  t.IndexFile().SetHeaderRecordCount(live);
  if (headerLastID < highest) {
    t.DoRepairLog("Invalid next available record ID (auto-increment), error fixed");
    t.SetHeaderChanged();
  }
  t.WriteFields();
  t.SetHeaderChanged();
}

}  // namespace vdb
