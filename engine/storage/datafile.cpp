#include "engine/storage/datafile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/storage/language.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbmemory.h"
#include "engine/storage/vdbsession.h"
#include "platform/os/locale.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

// About 128 KB of record buffers, never more than 65535 of them.
constexpr Cardinal RecordCacheBytes = 131070;
constexpr Cardinal MaxCachedRecords = 65535;
// One read ahead covers at most this many bytes of records.
constexpr Cardinal ReadAheadBytes = 32767;
// Records up to this size get buffers for a walk's whole run (and the two a
// caller may hold besides), at most about 1 MB: 128 KB would hold only a
// few dozen of them, and every few dozen steps would take the read lock.
constexpr Cardinal WalkRunRecordBytes = 4096;
// Record reads up to this many bytes use a buffer the table keeps.
constexpr size_t KeptReadBufferBytes = 32768;
// A transaction that has filled the cache grows it by this many buffers.
constexpr size_t TransactionGrowth = 1024;

}  // namespace

// --- TRecord -------------------------------------------------------------------

TRecord::TRecord(TDataFile* owner, Byte* buffer, Cardinal size)
    : owner_(owner), use_(&owner->useEpoch_), buffer_(buffer), bufferSize_(size) {}

TBufferCache<TRecord>::Owned TRecord::Create(TDataFile* owner) {
  return TBufferCache<TRecord>::Owned(owner->recordPool_.Place<TRecord>(owner, owner->bufferSize_));
}

void TRecord::Destroy(TRecord* record) noexcept { TBufferPool::Destroy(record); }

void TRecord::Initialize(bool newID) {
  std::memset(buffer_, 0, bufferSize_);
  if (newID) le::PutU32(buffer_ + RecordIdOffset, owner_->GetNextRecordID());
  le::PutU32(buffer_ + 1, static_cast<Cardinal>(recordNumber_));
  modified_ = calculated_ = inBatch_ = false;
}

void TRecord::InitializeForRead() {
  const Cardinal stored = std::min<Cardinal>(owner_->recordSize_, bufferSize_);
  std::memset(buffer_ + stored, 0, bufferSize_ - stored);
  le::PutU32(buffer_ + 1, static_cast<Cardinal>(recordNumber_));
  modified_ = calculated_ = inBatch_ = false;
}

void TRecord::Read(const Byte* from) {
  std::memcpy(buffer_, from, owner_->recordSize_);
  ReadInPlace();
}

void TRecord::ReadInPlace() {
  if (owner_->Encrypted()) ScrambleRun(buffer_, owner_->recordSize_, ContentScramblePair);
  if (buffer_[0] == 0) le::PutU32(buffer_ + 1, static_cast<Cardinal>(recordNumber_));
  modified_ = calculated_ = false;
}

void TRecord::Write(Byte* dest) {
  Cardinal size = owner_->recordSize_;
  std::memcpy(dest, buffer_, size);
  if (owner_->Encrypted()) ScrambleRun(dest, size, ContentScramblePair);
  modified_ = false;
}

void TRecord::IncUseCount() {
  if (!use_.Inc(MaxBufferUseCount)) owner_->RaiseTable(erRecordBuffersCorrupt);
}

void TRecord::SetIsDeleted(bool deleted) {
  buffer_[0] = deleted ? 1 : 0;
  SetModified(true);
}

Cardinal TRecord::GetNextFreeRecord() const { return GetIsDeleted() ? le::GetU32(buffer_ + 1) : 0; }

void TRecord::SetNextFreeRecord(Cardinal n) {
  le::PutU32(buffer_ + 1, n);
  SetModified(true);
}

Cardinal TRecord::GetRecordID() const { return le::GetU32(buffer_ + RecordIdOffset); }

void TRecord::SetRecordID(Cardinal id) {
  le::PutU32(buffer_ + RecordIdOffset, id);
  SetModified(true);
}

void TRecord::SetRecordNumber(Integer n) {
  if (n == recordNumber_) return;
  Cardinal before = CacheKey();
  recordNumber_ = n;
  TBufferCache<TRecord>::KeyChanged(this, before);
  if (!GetIsDeleted()) le::PutU32(buffer_ + 1, static_cast<Cardinal>(n));
}

void TRecord::AssignRecordBuffer(const Byte* from) {
  Cardinal logical = owner_->LogicalRecordSize();
  if (logical > RecordHeaderSize) std::memcpy(buffer_ + RecordHeaderSize, from + RecordHeaderSize, logical - RecordHeaderSize);
  SetModified(true);
  calculated_ = false;
}

// --- construction ----------------------------------------------------------------

TDataFile::TDataFile(TObject* owner) : TFileHandler(owner), owner_(owner) {
  SetJournalBudget(DefaultJournalBudget);
  for (TFileHandler* file : {static_cast<TFileHandler*>(this), static_cast<TFileHandler*>(index_.get()),
                             static_cast<TFileHandler*>(blob_.get())})
    file->BeforeWrite = [this] { NoteFileWrite(); };
  // Under any of these locks no other process writes the table's files
  // (tablelocks.h), and an exclusive open shares them with no one.
  for (TFileHandler* file : {static_cast<TFileHandler*>(this), static_cast<TFileHandler*>(index_.get()),
                             static_cast<TFileHandler*>(blob_.get())})
    file->MayReadMapped = [this] {
      return ReadLocked() || UserReadLocked() || WriteLocked() || TransactionLocked() || Exclusive();
    };
}

TDataFile::~TDataFile() {
  try {
    CloseFile();
  } catch (...) {
    // A destructor must not raise; the files are closed by then.
  }
  UserClearAllRecordWriteLocks();
}

void TDataFile::RaiseTable(Word code) const { RaiseError(code, FileName()); }

AnsiString TDataFile::ProperFileName(const AnsiString& name) { return FileNameWithExtension(name, ".DAT"); }

// --- header and field definitions ------------------------------------------------------

void TDataFile::ReadHeader() { ReadDataHeader(*this, header_, &writeMarkRead_); }

void TDataFile::WriteHeader(bool force) {
  if (force || header_.HeaderChanged) {
    NoteFileWrite();
    if (writeMark_.Stands()) header_.HeaderChanged = WriteInProgressMark;
  }
  WriteDataHeader(*this, header_, force, Now());
}

void TDataFile::ClearHeader() {
  ClearDataHeader(*this, header_);
  PutRecord(current_);
  current_ = nullptr;
  currentDeferred_ = false;
  positionDeferred_ = false;
}

void TDataFile::ReadFields() { layout_.SetStoredFields(ReadFieldDefinitions(*this, header_)); }

void TDataFile::WriteFields() { WriteFieldDefinitions(*this, header_, layout_.PhysicalFields()); }

bool TDataFile::CheckForChanges() {
  Byte counter[4] = {};
  Seek(0, 0);
  if (!shared_ || !shared_->ReadCounter(static_cast<int>(Handle()), counter)) Read(counter, 4, false);
  else Seek(4, 0);  // where the read leaves the position
  if (le::GetU32(counter) == header_.ChangeCounter) return false;
  ReadHeader();
  return true;
}

// --- state laid out at open ---------------------------------------------------------------

void TDataFile::ResetOpenState() {
  locks_.Reset();
  transaction_.SetFlags(false, false);
  recordSize_ = expressionLength_ = 0;
  layout_.SetRecordSizes(0, bufferSize_);
  layout_.ClearLogical();
  readAheadLimit_ = 0;
  cache_.clear();
  current_ = nullptr;
  currentDeferred_ = false;
  positionDeferred_ = false;
}

// What an open derives from the header and the field definitions once they
// are read (or, for a table just created, once they are written).
void TDataFile::SetUpFromHeader() {
  recordSize_ = header_.RecordSize;
  readAheadLimit_ = ReadAheadBytes / recordSize_;
  expressionLength_ = header_.ExpressionRecordLength;
  layout_.SetLogicalCount(header_.FieldCount);
  CheckFieldLayout();
  ResyncLogicalFieldMapping();
  CacheHits = CacheMissReads = DiskReads = DiskWriteRuns = 0;
  AdjustRecordBuffers();
}

// --- record cache -------------------------------------------------------------------------

Int64 TDataFile::RecordOffset(Integer recordNumber) const {
  return RecordFileOffset(static_cast<Cardinal>(recordNumber), header_.FieldCount, recordSize_);
}

void TDataFile::AdjustRecordBuffers() {
  Cardinal logical = std::max<Cardinal>(LogicalRecordSize(), 1);
  capacity_ = std::min(RecordCacheBytes / logical, MaxCachedRecords);
  if (logical <= WalkRunRecordBytes) capacity_ = std::max<size_t>(capacity_, WalkRunRecords + 2);
  if (cache_.size() > capacity_) {
    size_t i = 0;
    for (auto& r : cache_.Items())
      if (i++ >= capacity_ && r.get() == current_) current_ = nullptr;
    cache_.Truncate(capacity_);
  }
}

TRecord* TDataFile::TakeBuffer(bool forRead, Integer recordNumber) {
  if (cache_.size() < capacity_) {
    TRecord* r = cache_.AddFront(TRecord::Create(this));
    r->SetRecordNumber(recordNumber);
    return r;
  }
  return ClearLastRecord(forRead, recordNumber);
}

TRecord* TDataFile::ClearLastRecord(bool forRead, Integer recordNumber) {
  // Changed buffers wait for the next flush (or, in a transaction that
  // keeps its changes cached, for its end): parked, they are not looked at
  // again by the next search, which would otherwise pass over every change
  // gathered at the end of the list since the last flush.
  auto findFree = [&]() {
    return cache_.TakeLeastRecent(
        [](const TRecord& r) { return !r.Modified() && r.UseCount() == 0 && !r.InBatch(); },
        [](const TRecord& r) { return r.Modified(); });
  };
  TRecord* r = findFree();
  if (!r && !TransactionWriteLocked() && FlushRecordBuffers()) r = findFree();
  if (r) {
    if (r == current_) current_ = nullptr;
    r->ClearUseCount();
    r->SetRecordNumber(recordNumber);
    if (forRead) r->InitializeForRead();
    else r->Initialize(false);
    return r;
  }
  if (TransactionWriteLocked()) {
    // A transaction keeps every change in the cache until it ends.
    capacity_ += TransactionGrowth;
    TRecord* grown = cache_.AddFront(TRecord::Create(this));
    grown->SetRecordNumber(recordNumber);
    return grown;
  }
  RaiseTable(erRecordBuffersCorrupt);
}

bool TDataFile::GetRecord(Integer recordNumber, bool readAhead, bool indexOrder, Byte direction, TRecord*& record) {
  record = nullptr;
  if (recordNumber == 0) return true;
  if (recordNumber < 0) RaiseTable(erRecordNotFound);
  Cardinal next = header_.NextRecordNumber;
  if (static_cast<Cardinal>(recordNumber) == next) {
    if (static_cast<Int64>(next) + 1 > MaxRecordNumber ||
        static_cast<Int64>(recordSize_) * next > MaxDataFileBytes)
      RaiseTable(erTableFull);
    TRecord* r = TakeBuffer();
    r->IncUseCount();
    r->SetRecordNumber(recordNumber);
    header_.NextRecordNumber = next + 1;
    header_.HeaderChanged = 1;
    ++CacheHits;
    record = r;
    return true;
  }
  TRecord* hit = walking_ ? NextWalkStep(static_cast<Cardinal>(recordNumber)) : nullptr;
  if (!hit) hit = cache_.Find(static_cast<Cardinal>(recordNumber));
  if (TRecord* r = hit) {
    r->IncUseCount();
    ++CacheHits;
    if (!r->ExpressionsCalculated()) {
      CalculateExpressionFields(r);
      r->SetExpressionsCalculated(true);
    }
    record = r;
    return true;
  }
  // A record no table can hold (only a damaged index names one): its offset
  // would not even fit the file's 32-bit positions.
  if (static_cast<Int64>(recordSize_) * recordNumber > MaxDataFileBytes) RaiseTable(erRecordNotFound);
  // The read lock stays held: the reading operation that led here releases
  // it when it ends.
  if (!strictChangeDetection_ && ReadLockDataFile()) return false;
  const bool physicalReadAhead = readAhead && (!indexOrder || (QuerySource && !QueryResult));
  // A walk reads what follows in index order, neighbours or not.
  TRecord* r = readAhead && !physicalReadAhead && walking_ ? ReadFollowingRecords(recordNumber, direction) : nullptr;
  if (!r) {
    Integer count = 1;
    if (physicalReadAhead) {
      Int64 left = static_cast<Int64>(header_.NextRecordNumber) - recordNumber;
      count = static_cast<Integer>(std::min<Int64>(readAheadLimit_, left));
    } else if (readAhead) {
      count = GetNumReadAheadRecords(static_cast<Integer>(readAheadLimit_), direction);
    }
    r = ReadRecordBuffers(recordNumber, std::max(count, 1), direction);
  }
  if (!r) RaiseTable(erRecordBuffersCorrupt);
  r->IncUseCount();
  if (!r->ExpressionsCalculated()) {
    CalculateExpressionFields(r);
    r->SetExpressionsCalculated(true);
  }
  record = r;
  return true;
}

TRecord* TDataFile::ReadRecordBuffers(Integer recordNumber, Integer count, Byte direction, const Cardinal* only,
                                      size_t onlyCount) {
  bool forward = direction == ReadForward;
  if (count < 1) count = 1;
  // In 64 bits: a damaged index can name a record number near the ends of
  // the 32-bit range, and the window is kept inside it.
  Int64 from = forward ? static_cast<Int64>(recordNumber) : static_cast<Int64>(recordNumber) - count + 1;
  if (from < 1) {
    count = static_cast<Integer>(std::max<Int64>(count - (1 - from), 0));
    from = 1;
  }
  Integer first = static_cast<Integer>(std::min<Int64>(from, INT32_MAX));
  count = static_cast<Integer>(std::min<Int64>(count, Int64{INT32_MAX} - first + 1));
  Integer last = first + count - 1;
  ++CacheMissReads;
  // A record alone that is not cached lands straight in the buffer taken
  // for it.
  if (count == 1 && !only && first == recordNumber && bufferSize_ >= recordSize_ &&
      !cache_.Peek(static_cast<Cardinal>(recordNumber)))
    return ReadOneRecord(recordNumber);

  // With a list, only the records it names (and the first) are placed: the
  // ones between them are read but left alone.
  auto listed = [&](Integer n) {
    return !only || n == recordNumber || std::binary_search(only, only + onlyCount, static_cast<Cardinal>(n));
  };
  std::vector<TRecord*>& batch = batch_;
  batch.clear();
  auto addToBatch = [&](Integer n) {
    if (TRecord* r = cache_.Peek(static_cast<Cardinal>(n))) {
      r->SetInBatch(true);
      batch.push_back(r);
    }
  };
  if (only && forward) {
    for (size_t k = 0; k < onlyCount; ++k)
      if (static_cast<Int64>(only[k]) >= first && static_cast<Int64>(only[k]) <= last && only[k] != static_cast<Cardinal>(recordNumber))
        addToBatch(static_cast<Integer>(only[k]));
    if (recordNumber >= first && recordNumber <= last) addToBatch(recordNumber);
  } else {
    for (Integer n = first; n <= last; ++n)
      if (listed(n)) addToBatch(n);
  }
  auto clearBatch = [&batch] {
    for (TRecord* r : batch) r->SetInBatch(false);
  };

  // Records the file's mapping holds are placed from there. Others land in a
  // buffer kept between reads, nothing needs it cleared first; the rare
  // longer read (a walk's span) has one of its own.
  const size_t wanted = static_cast<size_t>(count) * recordSize_;
  std::unique_ptr<Byte[]> longer;
  // The window's bytes through the file, into `into`; how many arrived.
  auto readThroughFile = [&](Byte* into) {
    Seek(static_cast<Integer>(RecordOffset(first)), 0);
    return Read(into, static_cast<Integer>(wanted), Exclusive() || TransactionLocked());
  };
  const Byte* bytes = MappedBytes(static_cast<Integer>(RecordOffset(first)), static_cast<Integer>(wanted));
  bool fromMapping = bytes != nullptr;
  Integer got = static_cast<Integer>(wanted);
  TScopeExit batchCleared(clearBatch);
  if (!bytes) {
    Byte* into = ReadLandingBuffer(wanted, readBuffer_, KeptReadBufferBytes, longer);
    got = ReadStoredBytes(RecordOffset(first), static_cast<Integer>(wanted), into);
    bytes = into;
  }
  ++DiskReads;
  Integer present = got / recordSize_;
  Integer lastRead = first + present - 1;

  TRecord* result = nullptr;
  auto place = [&](Integer n, bool isListed) {
    if (!isListed && !listed(n)) return;
    const Byte* from = bytes + static_cast<size_t>(n - first) * recordSize_;
    // The batch's buffers stay cached while the records are placed.
    TRecord* cached = cache_.Peek(static_cast<Cardinal>(n));
    TRecord* r;
    if (cached && cached->InBatch()) {
      r = cached;
      if (r->UseCount() == 0 && !r->Modified()) r->Read(from);
      r->SetInBatch(false);
    } else {
      r = TakeBuffer(true);
      // Taking a buffer may write a changed one, and a write that makes the
      // file longer may move its mapping: the bytes are looked up again.
      if (fromMapping) {
        bytes = MappedBytes(static_cast<Integer>(RecordOffset(first)), static_cast<Integer>(wanted));
        if (!bytes) {
          fromMapping = false;
          longer = std::make_unique_for_overwrite<Byte[]>(wanted);
          if (readThroughFile(longer.get()) < got) DbiError(erReadError);
          bytes = longer.get();
        }
        from = bytes + static_cast<size_t>(n - first) * recordSize_;
      }
      r->SetRecordNumber(n);
      r->Read(from);
    }
    if (n == recordNumber) result = r;
  };
  if (only && forward) {
    // The list is in ascending order: placed from its end, the first
    // record is placed last, as without a list.
    for (size_t k = onlyCount; k-- > 0;) {
      const Integer n = static_cast<Integer>(only[k]);
      if (n > recordNumber && n <= lastRead) place(n, true);
    }
    if (recordNumber <= lastRead) place(recordNumber, true);
  } else if (forward) {
    for (Integer n = lastRead; n >= recordNumber; --n) place(n, false);
  } else {
    for (Integer n = first; n <= std::min(recordNumber, lastRead); ++n) place(n, false);
  }
  return result;
}

TRecord* TDataFile::ReadOneRecord(Integer recordNumber) {
  // Taking the buffer may write changed ones, which may move the file's
  // mapping: the bytes are looked for afterwards.
  TRecord* r = TakeBuffer(true, recordNumber);
  // Until the bytes are in, the buffer holds no record.
  TScopeExit giveBack([r] { r->SetRecordNumber(0); });
  const Integer offset = static_cast<Integer>(RecordOffset(recordNumber));
  const Integer wanted = static_cast<Integer>(recordSize_);
  Byte* into = r->GetRecordBufferPtr();
  Integer got = wanted;
  if (const Byte* mapped = MappedBytes(offset, wanted)) std::memcpy(into, mapped, recordSize_);
  else got = ReadStoredBytes(offset, wanted, into);
  ++DiskReads;
  if (got < wanted) return nullptr;
  r->ReadInPlace();
  giveBack.Dismiss();
  return r;
}

Integer TDataFile::ReadStoredBytes(Int64 offset, Integer count, Byte* into) {
  // Bytes an earlier open of the unchanged file read serve under the read
  // lock, whose change detection just ran.
  if (shared_ && KeptBytesServe() &&
      shared_->Read(static_cast<int>(Handle()), header_.ChangeCounter, index_->Header().ChangeCounter, offset, count,
                    into) == count)
    return count;
  Seek(static_cast<Integer>(offset), 0);
  return Read(into, count, Exclusive() || TransactionLocked());
}

Integer TDataFile::ReadKeptIndexBytes(Int64 offset, Integer count, Byte* into) {
  if (!KeepsPageImages()) return -1;
  return indexShared_->Read(static_cast<int>(index_->Handle()), header_.ChangeCounter, index_->Header().ChangeCounter,
                            offset, count, into);
}

// What an earlier open of the unchanged files kept serves only under the read
// lock, whose change detection just found the counters it is checked against,
// and only while nothing of this table's own waits to be written.
bool TDataFile::KeptBytesServe() {
  return ReadLocked() && !WriteLocked() && !TransactionLocked() && !TFileHandler::Journal();
}

bool TDataFile::KeepsPageImages() { return indexShared_ && KeptBytesServe() && !index_->Journal(); }

std::shared_ptr<const TPageImage> TDataFile::KeptPageImage(Cardinal offset) {
  if (!KeepsPageImages()) return nullptr;
  return indexShared_->KeptPage(header_.ChangeCounter, index_->Header().ChangeCounter, offset);
}

void TDataFile::KeepPageImage(Cardinal offset, std::shared_ptr<const TPageImage> image) {
  if (!KeepsPageImages()) return;
  indexShared_->KeepPage(header_.ChangeCounter, index_->Header().ChangeCounter, offset, std::move(image));
}

void TDataFile::WriteRecords(const std::vector<TRecord*>& records) {
  size_t i = 0;
  // A long run goes in pieces of at most WriteStagingBytes. Each record
  // writes all of its bytes: straight from its buffer where they are its
  // stored bytes (not scrambled), else through one buffer, so that a commit
  // of many records needs no second copy of them all.
  const size_t most = std::max<size_t>(WriteStagingBytes / recordSize_, 1);
  std::vector<os::File::Piece>& pieces = writePieces_;
  while (i < records.size()) {
    size_t j = i + 1;
    while (j < records.size() && j - i < most && records[j]->RecordNumber() == records[j - 1]->RecordNumber() + 1) ++j;
    const size_t bytes = (j - i) * recordSize_;
    Seek(static_cast<Integer>(RecordOffset(records[i]->RecordNumber())), 0);
    if (!Encrypted() && (j - i == 1 || WritesPiecesApart())) {
      pieces.clear();
      for (size_t k = i; k < j; ++k) {
        pieces.push_back({records[k]->GetRecordBufferPtr(), recordSize_});
        records[k]->SetModified(false);
      }
      WritePieces(pieces.data(), pieces.size());
    } else {
      Byte* staging = StagingBuffer(bytes);
      for (size_t k = i; k < j; ++k) records[k]->Write(staging + (k - i) * recordSize_);
      Write(staging, static_cast<Integer>(bytes));
    }
    ++DiskWriteRuns;
    i = j;
  }
}

bool TDataFile::FlushRecordBuffers() {
  // Changed buffers still in use stay changed, and listed.
  std::vector<TRecord*> dirty = cache_.TakeChanged([](const TRecord& r) {
    return r.Modified() && (r.UseCount() != 0 || r.InBatch() || r.RecordNumber() <= 0);
  });
  cache_.UnparkAll();
  if (dirty.empty()) return false;
  std::sort(dirty.begin(), dirty.end(), [](TRecord* a, TRecord* b) { return a->RecordNumber() < b->RecordNumber(); });
  TBufferCache<TRecord>::WriteTaken(dirty, [this](const std::vector<TRecord*>& records) { WriteRecords(records); });
  return true;
}

void TDataFile::FreeRecordBuffers() {
  cache_.clear();
  current_ = nullptr;
  AdjustRecordBuffers();
}

void TDataFile::ClearRecordBuffers() {
  for (auto& r : cache_.Items()) {
    r->ClearUseCount();
    r->recordNumber_ = 0;
    r->Initialize(false);
  }
  cache_.ForgetKeys();
  cache_.ForgetChanges();
  cache_.UnparkAll();
  current_ = nullptr;
}

void TDataFile::ReleaseRecordBuffers() { ++useEpoch_; }

void TDataFile::UseCurrentRecord() {
  if (current_) current_->IncUseCount();
}

Cardinal TDataFile::GetNextRecordID() {
  if (noNewRecordIDs_) return 0;
  ++header_.LastRecordID;
  header_.HeaderChanged = 1;
  return header_.LastRecordID;
}

// --- free-record chain ---------------------------------------------------------------------
//
// Deleted records form a chain through bytes 1..4, headed in the header.
// Only a table with a primary key takes its new records from the chain;
// any other table appends at the end.

Cardinal TDataFile::GetNextFreeRecordNumber() {
  bool primaryKey = index_->IsOpen() && !index_->GetNoPrimaryKey();
  if (header_.FreeRecordHead != 0 && primaryKey) return header_.FreeRecordHead;
  return header_.NextRecordNumber;
}

void TDataFile::SetNextFreeRecordNumber(Cardinal n) {
  if (header_.FreeRecordHead == n) return;
  header_.FreeRecordHead = n;
  header_.HeaderChanged = 1;
}

void TDataFile::GetNextFreeRecord(TRecord*& record) {
  Cardinal n = GetNextFreeRecordNumber();
  if (!GetRecord(static_cast<Integer>(n), false, false, ReadForward, record) || !record)
    RaiseTable(erRecordBuffersCorrupt);
  // A slot taken from the chain passes its link on to the head; a new slot
  // at the end leaves the chain as it is.
  if (n == header_.FreeRecordHead) SetNextFreeRecordNumber(record->GetNextFreeRecord());
}

void TDataFile::SetNextFreeRecord(TRecord* record) {
  record->SetIsDeleted(true);
  Cardinal head = GetNextFreeRecordNumber();
  record->SetNextFreeRecord(head == header_.NextRecordNumber ? 0 : head);
  SetNextFreeRecordNumber(static_cast<Cardinal>(record->RecordNumber()));
}

// --- logical field layout --------------------------------------------------------------------

void TDataFile::FreeFieldDefinitions() { layout_.Clear(); }

void TDataFile::CalculateExpressionFields(TRecord* record) {
  if (record) CalculateExpressionFields(record->GetRecordBufferPtr());
}

// Expression fields follow the physical record in memory, in definition
// order.
void TDataFile::ResyncLogicalFieldMapping() {
  FreeRecordBuffers();
  expressionLength_ = header_.ExpressionRecordLength;
  bufferSize_ = layout_.LayOutFromStored(recordSize_, LogicalRecordSize());
  layout_.SetRecordSizes(LogicalRecordSize(), bufferSize_);
  AdjustRecordBuffers();
}

void TDataFile::SetLogicalFieldMapping(Word count, std::span<const TFieldDefinition> definitions) {
  if (count > MaxFieldCount || count > definitions.size()) RaiseTable(erInvalidFieldDefinition);
  FreeRecordBuffers();
  expressionLength_ = header_.ExpressionRecordLength;
  const Cardinal extent = layout_.LayOut(count, definitions, recordSize_, expressionLength_);
  bufferSize_ = std::max(extent, LogicalRecordSize());
  layout_.SetRecordSizes(LogicalRecordSize(), bufferSize_);
  AdjustRecordBuffers();
  SetToBegin();
}

void TDataFile::AddCountExpression() { layout_.AddCountExpression(); }

void TDataFile::RemoveCountExpression() { layout_.RemoveCountExpression(); }

// --- change detection ------------------------------------------------------------------------
//
// Each file's header begins with a change counter that every header write
// increments. When another process wrote the table, the counters differ:
// the pages and records cached here are stale and are dropped, the filters
// are rebuilt and the cursor goes back to where it was.

bool TDataFile::ReadIndexCounter(Byte* into) {
  return indexShared_ && indexShared_->ReadCounter(static_cast<int>(index_->Handle()), into);
}

bool TDataFile::TakeKeptIndexHeader(TIndexHeader& header) {
  if (!shared_ || Encrypted()) return false;
  indexShared_ = TSharedReads::Attach(index_->Handle());
  std::shared_ptr<const TKeptStart> kept = indexShared_ ? indexShared_->KeptStart() : nullptr;
  if (!kept) return false;
  header = kept->Index;
  return true;
}

// Only a table that reads through shared sets keeps its start: it writes
// nothing, so its headers are the files' own at the counters just compared.
void TDataFile::KeepStartForNextOpen() {
  if (!shared_ || !indexShared_ || Encrypted() || repairInProgress_ || header_.HeaderChanged ||
      index_->HeaderChanged())
    return;
  const std::shared_ptr<const TKeptStart> data = shared_->KeptStart();
  const std::shared_ptr<const TKeptStart> index = indexShared_->KeptStart();
  if (data && index && data->Header.ChangeCounter == header_.ChangeCounter &&
      index->Index.ChangeCounter == index_->Header().ChangeCounter)
    return;
  auto start = std::make_shared<TKeptStart>();
  start->Header = header_;
  start->WriteMark = writeMarkRead_;
  start->Fields = layout_.PhysicalFields();
  start->Index = index_->Header();
  const Cardinal dataCounter = header_.ChangeCounter, indexCounter = index_->Header().ChangeCounter;
  shared_->KeepStart(dataCounter, indexCounter, start);
  indexShared_->KeepStart(dataCounter, indexCounter, std::move(start));
}

bool TDataFile::PerformChangeDetection() {
  bool changed = false;
  std::vector<Byte> bookmark;
  // Another process wrote the table: its files may have grown or shrunk.
  auto sizesMayHaveChanged = [this] {
    MappedSizeMayHaveChanged();
    index_->MappedSizeMayHaveChanged();
    blob_->MappedSizeMayHaveChanged();
  };
  Cardinal stoodOn = 0;
  if (index_->IsOpen() && index_->CheckForChanges()) {
    sizesMayHaveChanged();
    bookmark = GetBookmark();
    stoodOn = index_->GetRecordNumber();
    index_->ClearPageBuffers();
    ReadHeader();
    changed = true;
  } else if (CheckForChanges()) {
    sizesMayHaveChanged();
    bookmark = GetBookmark();
    stoodOn = index_->IsOpen() ? index_->GetRecordNumber() : 0;
    changed = true;
  }
  if (changed) {
    const bool ahead = index_->PositionAhead();
    ClearRecordBuffers();
    RefreshRangeAndFilters();
    SetToBookmark(bookmark, true);
    // A walk goes on after the key (or record) it stood on, also when that is gone.
    if (bookmark.size() >= GetBookmarkSize())
      index_->NoteRefoundAfterChange(bookmark.data(), stoodOn, ahead);
  }
  bool blobChanged = false;
  if (HasBlobFields() && blob_->IsOpen() && blob_->CheckForChanges()) {
    blob_->MappedSizeMayHaveChanged();
    blob_->ClearBlockBuffers();
    blobChanged = true;
  }
  KeepStartForNextOpen();
  return changed || blobChanged;
}

void TDataFile::Refresh() {
  ReadLockDataFile();
  ReadUnlockDataFile();
}

void TDataFile::RefreshCurrentRecord(Byte direction) {
  for (;;) {
    Integer n = IndexCurrentRecordNumber();
    if (n == 0) return;
    // Released, not forgotten: a change found by the read drops it anyway.
    PutRecord(current_);
    TRecord* r = nullptr;
    if (GetRecord(n, true, true, direction, r)) {
      current_ = r;
      return;
    }
  }
}

// --- buffers -----------------------------------------------------------------------------------

void TDataFile::FlushBuffers(bool adjust, bool forceDataHeader, bool forceIndexHeader) {
  if (ReadOnly()) return;
  // A journal active outside a transaction on an exclusive table holds a
  // flush whose commit did not begin (no room for its seal): the caches
  // let go of its changes, so it commits with this flush.
  const bool held = transaction_.Journal().Active() && !TransactionLocked() && Exclusive() && !InMemory();
  if (transaction_.JournalWanted() || held) {
    // The flush's writes reach the files together or not at all.
    if (!held) transaction_.BeginJournal();
    try {
      FlushBuffersToFiles(adjust, forceDataHeader, forceIndexHeader);
      transaction_.CommitJournal();
    } catch (...) {
      // An exclusive table keeps what the journal holds for the next flush.
      if (!(transaction_.Journal().Active() && Exclusive())) transaction_.DiscardJournal();
      throw;
    }
    return;
  }
  FlushBuffersToFiles(adjust, forceDataHeader, forceIndexHeader);
}

void TDataFile::FlushBuffersToFiles(bool adjust, bool forceDataHeader, bool forceIndexHeader) {
  FlushRecordBuffers();
  WriteHeader(forceDataHeader);
  if (adjust) AdjustRecordBuffers();
  if (index_->IsOpen()) {
    if (adjust && transaction_.Journal().Active()) {
      // A commit: the page cache lets go of the pages beyond its usual room
      // as they are written, and the journal may hold what it gives up,
      // within the transaction's budget, rather than put it in the spill
      // file only to read it back to write the index.
      const size_t budget = transaction_.Budget();
      index_->FlushAndAdjustPageBuffers([&](size_t cachedPageBytes) {
        const size_t held = cachedPageBytes + CachedRecordAndBlockBytes();
        TWriteJournal& journal = transaction_.Journal();
        if (budget > held) journal.SetBudget(std::max(journal.Budget(), budget - held));
      });
    } else {
      index_->FlushPageBuffers();
      if (adjust) index_->AdjustPageBuffers();
    }
    index_->WriteHeader(forceIndexHeader);
  }
  if (HasBlobFields() && blob_->IsOpen()) {
    blob_->FlushBlockBuffers();
    blob_->WriteHeader(forceDataHeader);
    if (adjust) blob_->AdjustBlockBuffers();
  }
  ClearWriteMarkIfClean();
  SyncAllWrites();
}

void TDataFile::SyncAllWrites() {
  if (!forceBufferFlush_) return;
  if (index_->IsOpen()) index_->SyncWrites();
  if (HasBlobFields() && blob_->IsOpen()) blob_->SyncWrites();
  SyncWrites();
}

void TDataFile::ReleaseBuffers() {
  ReleaseRecordBuffers();
  if (index_->IsOpen()) index_->ReleasePageBuffers();
  if (HasBlobFields() && blob_->IsOpen()) blob_->ReleaseBlockBuffers();
}

// --- modes -------------------------------------------------------------------------------------

void TDataFile::SetStrictChangeDetection(bool on) {
  if (!IsOpen()) strictChangeDetection_ = on;
}

void TDataFile::SetForceBufferFlush(bool on) {
  if (IsOpen() || on == forceBufferFlush_) return;
  forceBufferFlush_ = on;
  SetOSWriteThrough(on);
  index_->SetOSWriteThrough(on);
  blob_->SetOSWriteThrough(on);
}

void TDataFile::SetTemporary(bool on) {
  if (IsOpen()) RaiseTable(erFileInUse);
  temporary_ = on;
}

// --- callbacks ---------------------------------------------------------------------------------

bool TDataFile::AskForPassword() {
  return callbacks_.Password ? callbacks_.Password(callbacks_.PasswordObject) : false;
}

void TDataFile::DoRepairProgress(Integer currentRecord, Word percentDone) {
  if (callbacks_.RepairProgress) callbacks_.RepairProgress(callbacks_.RepairProgressObject, currentRecord, percentDone);
}

void TDataFile::DoRepairLog(const AnsiString& message) {
  if (callbacks_.RepairLog) callbacks_.RepairLog(callbacks_.RepairLogObject, message);
}

void TDataFile::DoIndexProgress(Integer currentRecord, Word percentDone) {
  if (callbacks_.IndexProgress) callbacks_.IndexProgress(callbacks_.IndexProgressObject, currentRecord, percentDone);
}

void TDataFile::DoRestructureProgress(Integer currentRecord, Word percentDone) {
  if (callbacks_.RestructureProgress)
    callbacks_.RestructureProgress(callbacks_.RestructureProgressObject, currentRecord, percentDone);
}

void TDataFile::DoDataLost(Byte cause, const AnsiString& contextInfo, bool& continueOn, bool& stopAsking) {
  if (callbacks_.DataLost) callbacks_.DataLost(callbacks_.DataLostObject, cause, contextInfo, continueOn, stopAsking);
}

// --- what the index and BLOB files ask of their table ------------------------------------------

void TDataFile::ScrambleBlock(Byte* block, int length) {
  ScrambleRun(block, static_cast<size_t>(std::max(length, 0)), ContentScramblePair);
}

void TDataFile::UnscrambleBlock(Byte* block, int length) {
  ScrambleRun(block, static_cast<size_t>(std::max(length, 0)), ContentScramblePair);
}

int TDataFile::CompareLocaleText(const Byte* a, int aLength, const Byte* b, int bLength) const {
  // Index keys order their texts in the locale's string sort, where hyphens,
  // apostrophes and other punctuation count in full and rank before digits
  // and letters; each text ends at its length or at its first zero byte.
  int c = os::CompareStringA(MakeLocaleID(header_.LanguageID, header_.SortID), os::SORT_STRINGSORT,
                             reinterpret_cast<const char*>(a), std::max(aLength, 0),
                             reinterpret_cast<const char*>(b), std::max(bLength, 0));
  if (c != 0) return c - 2;
  // A locale the platform does not know (refused when the table opens): bytes.
  std::string ta(reinterpret_cast<const char*>(a), static_cast<size_t>(std::max(aLength, 0)));
  std::string tb(reinterpret_cast<const char*>(b), static_cast<size_t>(std::max(bLength, 0)));
  ta.resize(std::strlen(ta.c_str()));
  tb.resize(std::strlen(tb.c_str()));
  c = CompareStrings(0, 0, ta.c_str(), tb.c_str(), 0, false);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

const TFieldDefinition* TDataFile::FindPhysicalField(Word fieldNumber) const {
  return layout_.FindPhysicalField(fieldNumber);
}

}  // namespace vdb
