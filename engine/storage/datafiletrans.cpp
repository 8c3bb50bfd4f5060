// The flushing and dropping of a table's three files' buffers, lock probes,
// header information, the component callbacks and the image of an in-memory
// table. The transaction itself is the table's TTableTransaction
// (tabletransaction.h).
#include <algorithm>
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/scope.h"

namespace vdb {

void TDataFile::RollbackTransaction() { transaction_.Rollback(); }

// --- buffers ------------------------------------------------------------------------------

void TDataFile::ClearBuffers(bool adjust) {
  // The data file, the index and the BLOB file go through the same steps: cached buffers are
  // dropped, adjusted if asked, and the header is read again, so that no header from before the
  // drop stays in use.
  ClearRecordBuffers();
  if (adjust) AdjustRecordBuffers();
  ReadHeader();
  if (index_->IsOpen()) {
    index_->ClearPageBuffers();
    if (adjust) index_->AdjustPageBuffers();
    index_->ReadHeader();
  }
  // HasBlobFields() is asked first so that blob_ is not touched for a table without BLOB fields.
  if (HasBlobFields() && blob_->IsOpen()) {
    blob_->ClearBlockBuffers();
    if (adjust) blob_->AdjustBlockBuffers();
    blob_->ReadHeader();
  }
}

void TDataFile::FlushOSBuffers() {
  if (ReadOnly() || forceBufferFlush_) return;
  Flush();
  if (index_->IsOpen()) index_->Flush();
  if (HasBlobFields() && blob_->IsOpen()) blob_->Flush();
}

// --- lock probes -------------------------------------------------------------------------------

bool TDataFile::DataFileIsLocked() {
  // A lock held by this table itself counts as locked and needs no probe, while a closed table
  // without one counts as unlocked.
  if (TableLocked()) return true;
  if (!IsOpen()) return false;
  // The probe takes the lock itself: a refusal counts as locked, and a lock gained is given back
  // at once, so the call leaves none behind.
  if (!LockRegion(TableLockOffset, 1, true)) return true;
  LockRegion(TableLockOffset, 1, false);
  return false;
}

bool TDataFile::RecordIsLocked() {
  if (TableLocked()) return true;
  // This must come before current_ is tested, since a record whose loading was deferred is brought
  // in here.
  if (IsOpen()) LoadDeferredCurrentRecord();
  if (!current_ || !IsOpen()) return false;
  Integer n = current_->RecordNumber();
  if (CheckForRecordWriteLock(n)) return true;
  // Each record has its own lock byte, counted downwards from RecordLockBase: record 1 lies at the
  // base less 1, record 5 at the base less 5.
  Cardinal offset = RecordLockBase - static_cast<Cardinal>(n);
  if (!LockRegion(offset, 1, true)) return true;
  LockRegion(offset, 1, false);
  return false;
}

// --- header information ----------------------------------------------------------------------

AnsiString TDataFile::GetDescription() const { return IsOpen() ? header_.Description : AnsiString(); }

// The header holds the time less LastUpdatedBias, which is added back here; a closed table gives
// 0.0.
TDateTime TDataFile::GetLastUpdated() const { return IsOpen() ? header_.LastUpdated + LastUpdatedBias : 0.0; }

AnsiString TDataFile::GetPassword() const {
  return IsOpen() && header_.Encrypted ? header_.Password : AnsiString();
}

AnsiString TDataFile::ReadVersionNum(TVersionType versionType) {
  // Work is done on a copy, so that reading the header of a closed table leaves header_ as it was.
  TDataFileHeader header = header_;
  if (!IsOpen()) {
    TFileHandler file;
    file.SetFileName(FileName());
    file.SetInMemory(InMemory());
    file.SetExclusive(false);
    file.SetReadOnly(true);
    file.OpenFile();
    // The file opened just for this question is closed also when ReadDataHeader raises.
    TCleanup close([&file] { file.CloseFile(); });
    ReadDataHeader(file, header);
    close.Close();
  }
  switch (versionType) {
    case vtFormat:
      // A table in memory reports the engine's own format version, whatever its header says.
      return VersionText(InMemory() ? DataFileVersion : header.Version);
    case vtUserMajor:
      return std::to_string(header.UserMajorVersion);
    default:
      return std::to_string(header.UserMinorVersion);
  }
}

// --- callbacks -----------------------------------------------------------------------------------

void TDataFile::SetPasswordCallback(TObject* object, std::function<bool(TObject*)> callback) {
  // As in the setters below, object and function are replaced together, so that a function is not
  // left paired with the object of an earlier one.
  callbacks_.PasswordObject = object;
  callbacks_.Password = std::move(callback);
}

void TDataFile::SetRepairProgressCallback(TObject* object, std::function<void(TObject*, Integer, Word)> callback) {
  callbacks_.RepairProgressObject = object;
  callbacks_.RepairProgress = std::move(callback);
}

void TDataFile::SetIndexProgressCallback(TObject* object, std::function<void(TObject*, Integer, Word)> callback) {
  callbacks_.IndexProgressObject = object;
  callbacks_.IndexProgress = std::move(callback);
}

void TDataFile::SetRestructureProgressCallback(TObject* object,
                                               std::function<void(TObject*, Integer, Word)> callback) {
  callbacks_.RestructureProgressObject = object;
  callbacks_.RestructureProgress = std::move(callback);
}

void TDataFile::SetDataLostCallback(TObject* object,
                                    std::function<void(TObject*, Byte, const AnsiString&, bool&, bool&)> callback) {
  callbacks_.DataLostObject = object;
  callbacks_.DataLost = std::move(callback);
}

void TDataFile::SetRepairLogCallback(TObject* object, std::function<void(TObject*, const AnsiString&)> callback) {
  callbacks_.RepairLogObject = object;
  callbacks_.RepairLog = std::move(callback);
}

// --- the in-memory image ----------------------------------------------------------------------------
//
// u32 length D, the data file; u32 length I, the index file; and only with
// BLOB fields u32 length B, the BLOB file. All little-endian.

namespace {

std::vector<Byte> WholeFile(TFileHandler& file) {
  Integer size = file.GetSize();
  // A negative size is treated as an empty file, since the cast to size_t would otherwise ask for
  // a huge vector.
  std::vector<Byte> bytes(static_cast<size_t>(std::max<Integer>(size, 0)));
  file.Seek(0, 0);
  if (!bytes.empty()) file.Read(bytes.data(), size, false);
  return bytes;
}

void ReplaceFile(TFileHandler& file, const Byte* bytes, Cardinal length) {
  file.Seek(0, 0);
  if (length > 0) file.Write(bytes, static_cast<Integer>(length));
  // Cut what lies beyond, so that a later image carries nothing stale.
  file.Seek(static_cast<Integer>(length), 0);
  // A write of no bytes cuts the file at the current position: after 600 bytes are put over a file
  // of 1000, the last 400 go.
  file.Write(nullptr, 0);
}

}  // namespace

// Builds the image in image_ and returns its size, or 0 if the table is closed or not in memory.
// The caller then fetches it piece by piece with LoadFromBuffer and frees it with EndBufferLoad.
Integer TDataFile::BeginBufferLoad() {
  if (!InMemory() || !IsOpen()) return 0;
  // Changes still in the caches belong in the image.
  if (!ReadOnly()) {
    ReleaseBuffers();
    FlushBuffers(false, false, false);
    UseCurrentRecord();
  }
  // This order is the order of the parts in the image, and EndBufferSave relies on it. The table
  // is itself the handler of its data file, hence this.
  std::vector<TFileHandler*> files{this, index_.get()};
  if (HasBlobFields()) files.push_back(blob_.get());
  image_.clear();
  for (TFileHandler* f : files) {
    std::vector<Byte> bytes = WholeFile(*f);
    Byte length[4];
    // With a data file of 100 bytes, an index of 40 and no BLOB fields, the image has 4 + 100 + 4
    // + 40 = 148 bytes.
    le::PutU32(length, static_cast<Cardinal>(bytes.size()));
    image_.insert(image_.end(), length, length + 4);
    image_.insert(image_.end(), bytes.begin(), bytes.end());
  }
  return static_cast<Integer>(image_.size());
}

Integer TDataFile::LoadFromBuffer(Byte* buffer, Integer offset, Integer count) {
  if (!InMemory() || !IsOpen() || offset < 0 || count <= 0) return 0;
  if (static_cast<size_t>(offset) >= image_.size()) return 0;
  // The last piece is cut to what is left: from an image of 148 bytes, offset 100 and count 64
  // give 48. An offset at or past the end has already returned 0, which ends a caller's loop.
  Integer n = static_cast<Integer>(std::min<size_t>(static_cast<size_t>(count), image_.size() - static_cast<size_t>(offset)));
  std::memcpy(buffer, image_.data() + offset, static_cast<size_t>(n));
  return n;
}

void TDataFile::EndBufferLoad() { image_.clear(); image_.shrink_to_fit(); }

void TDataFile::BeginBufferSave() {}

void TDataFile::DiscardBufferSave() { EndBufferLoad(); }

Integer TDataFile::SaveToBuffer(const Byte* buffer, Integer offset, Integer count) {
  if (!InMemory() || !IsOpen()) return 0;
  if (ReadOnly()) RaiseTable(erAccessDenied);
  if (offset < 0 || count < 0) RaiseTable(erInvalidMemoryFileLength);
  // A count of 0 sets the image's length to offset instead of storing bytes. With offset 0 the
  // image becomes empty, which makes EndBufferSave empty the table.
  if (count == 0) {
    ResizeMemoryBuffer(offset);
    return 0;
  }
  size_t end = static_cast<size_t>(offset) + static_cast<size_t>(count);
  // Pieces may come in any order, as a gap is filled with zeros: 10 bytes at offset 120 of a
  // 100-byte image make it 130 long, with 100 to 119 zero.
  if (image_.size() < end) image_.resize(end, 0);
  std::memcpy(image_.data() + offset, buffer, static_cast<size_t>(count));
  return count;
}

// Puts the collected image in place of the table's files, or empties the table if there is none. A
// failed check raises before the table is changed and leaves image_ filled; DiscardBufferSave
// drops it.
void TDataFile::EndBufferSave() {
  if (!InMemory() || !IsOpen()) return;
  if (ReadOnly()) RaiseTable(erAccessDenied);
  struct TPart {
    const Byte* bytes = nullptr;
    Cardinal length = 0;
  };
  TPart parts[3];
  const int partCount = HasBlobFields() ? 3 : 2;
  if (!image_.empty()) {
    // The whole image is checked before anything is written: its lengths,
    // its parts, and that it is an image of this table's structure.
    size_t at = 0;
    for (int i = 0; i < partCount; ++i) {
      if (image_.size() - at < 4) RaiseTable(erHeaderAccess);
      Cardinal length = le::GetU32(image_.data() + at);
      at += 4;
      // at never exceeds the image's size, so the subtraction cannot wrap, whereas at + length
      // could where size_t has 32 bits.
      if (image_.size() - at < length) RaiseTable(erHeaderAccess);
      parts[i] = {image_.data() + at, length};
      at += length;
    }
    if (at != image_.size()) RaiseTable(erHeaderAccess);

    const TPart& data = parts[0];
    if (data.length < static_cast<Cardinal>(DataHeaderSize)) RaiseTable(erHeaderAccess);
    TDataFileHeader h;
    h.Decode(data.bytes);
    const Cardinal fieldArea = DataHeaderSize + static_cast<Cardinal>(FieldDefinitionSize) * header_.FieldCount;
    // Records are numbered from 1, so NextRecordNumber - 1 of them must fit behind the field
    // definitions: with 11 and a record size of 50, 500 bytes. The product is taken in Int64 so
    // that large counts do not overflow.
    if (h.Version != DataFileVersion || h.FieldCount != header_.FieldCount || h.RecordSize != header_.RecordSize ||
        h.BlobFieldCount != header_.BlobFieldCount || h.ExpressionRecordLength != header_.ExpressionRecordLength ||
        h.Encrypted != header_.Encrypted || data.length < fieldArea || h.NextRecordNumber < 1 ||
        static_cast<Int64>(data.length) < fieldArea + static_cast<Int64>(h.NextRecordNumber - 1) * h.RecordSize)
      RaiseTable(erHeaderAccess);
    // Equal counts and sizes can still hide different fields, so the definitions are compared byte
    // for byte with those in the table's own file.
    std::vector<Byte> ownFields(fieldArea - DataHeaderSize);
    Seek(DataHeaderSize, 0);
    if (!ownFields.empty()) Read(ownFields.data(), static_cast<Integer>(ownFields.size()), false);
    if (!std::equal(ownFields.begin(), ownFields.end(), data.bytes + DataHeaderSize)) RaiseTable(erHeaderAccess);

    const TPart& index = parts[1];
    if (index.length < static_cast<Cardinal>(IndexHeaderSize)) RaiseTable(erHeaderAccess);
    // The header is unscrambled in a copy, because the image's bytes are written to the index file
    // later and must stay as they are.
    std::vector<Byte> indexHeader(index.bytes, index.bytes + IndexHeaderSize);
    if (Encrypted()) UnscrambleBlock(indexHeader.data(), IndexHeaderSize);
    TIndexHeader ih;
    ih.Decode(indexHeader.data());
    if (ih.Version != IndexFileVersion || !ih.IsSound() || ih.FileSize > index.length) RaiseTable(erHeaderAccess);

    if (partCount == 3 && parts[2].length < static_cast<Cardinal>(BlobHeaderSize)) RaiseTable(erHeaderAccess);
  }

  FreeBlobs();
  if (image_.empty()) {
    ClearHeader();
    WriteHeader(true);
    FreeRecordBuffers();
    index_->ClearHeader();
    index_->WriteHeader(true);
    index_->FreePageBuffers();
    if (HasBlobFields() && blob_->IsOpen()) {
      blob_->ClearHeader();
      blob_->WriteHeader(true);
      blob_->FreeBlockBuffers();
    }
  } else {
    // Buffers go before the bytes beneath them are replaced, and headers are read after; otherwise
    // records and pages of the old content could still be served.
    FreeRecordBuffers();
    index_->FreePageBuffers();
    ReplaceFile(*this, parts[0].bytes, parts[0].length);
    ReplaceFile(*index_, parts[1].bytes, parts[1].length);
    ReadHeader();
    index_->ReadHeader();
    if (partCount == 3) {
      blob_->FreeBlockBuffers();
      ReplaceFile(*blob_, parts[2].bytes, parts[2].length);
      blob_->ReadHeader();
    }
  }
  // The range and the filters were built over the records that were here.
  ResetRange();
  DropFilter(nullptr);
  SetToBegin();
  // This has to come last: parts points into image_, so freeing it sooner would leave those
  // pointers dangling.
  EndBufferLoad();
}

void TDataFile::ResizeMemoryBuffer(Integer size) {
  // Growing adds zeros and shrinking cuts the end; a size below 1 also gives up the memory, which
  // clear alone would keep.
  if (size >= 1) {
    image_.resize(static_cast<size_t>(size), 0);
  } else {
    image_.clear();
    image_.shrink_to_fit();
  }
}

}  // namespace vdb
