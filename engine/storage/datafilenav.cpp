// The table's cursor: choosing the index, moving through the records in
// index or physical order, finding whole and partial keys, ranges, record
// numbers and counts, bookmarks, and positioning on another cursor's record.
//
// The index file keeps the position; this side builds the search keys,
// decides how a partial key is padded and keeps the current record (the
// record cache's current buffer) on the record at the position.
#include <algorithm>
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/sharedreads.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

// The read lock with change detection for the span of one reading operation:
// taken first when strict change detection asks for it (or always), and
// released at the end in every case, also when a record or page read on the
// way took it, unless the caller already held it (tablelocks.h).
class ReadScope : public TTableLockScope {
 public:
  ReadScope(TDataFile& table, bool always)
      : TTableLockScope(table.Locks(), tlRead, table.IsOpen() && (always || table.StrictChangeDetection())) {}
};

}  // namespace

// --- physical order as the index file sees it -------------------------------------

Cardinal TDataFile::PhysicalRecordsUsed() {
  return header_.NextRecordNumber > 0 ? header_.NextRecordNumber - 1 : 0;
}

bool TDataFile::PhysicalRecordLive(Cardinal recordNumber) {
  if (recordNumber == 0 || recordNumber >= header_.NextRecordNumber) return false;
  for (;;) {
    TRecord* r = nullptr;
    if (GetRecord(static_cast<Integer>(recordNumber), false, false, ReadForward, r)) {
      bool live = r && !r->GetIsDeleted();
      PutRecord(r);
      return live;
    }
  }
}

bool TDataFile::ReadRecordInto(Integer recordNumber, Byte* buffer) {
  if (recordNumber < 1 || recordNumber >= static_cast<Int64>(header_.NextRecordNumber)) return false;
  // A cached buffer may hold changes not yet written: ReadRecordRun copies it.
  if (shared_ && KeptBytesServe() && !cache_.Peek(static_cast<Cardinal>(recordNumber)) &&
      shared_->Read(static_cast<int>(Handle()), header_.ChangeCounter, index_->Header().ChangeCounter,
                    RecordOffset(recordNumber), recordSize_, buffer) == recordSize_) {
    std::memset(buffer + recordSize_, 0, bufferSize_ - recordSize_);
    if (header_.Encrypted) ScrambleRun(buffer, recordSize_, ContentScramblePair);
    if (buffer[0] == 0) le::PutU32(buffer + 1, static_cast<Cardinal>(recordNumber));
    CalculateExpressionFields(buffer);
    return true;
  }
  return ReadRecordRun(recordNumber, 1, buffer) == 1;
}

bool TDataFile::BookmarksAreRecordNumbers() const { return index_->IsPhysicalOrder(); }

// --- the current record ---------------------------------------------------------------

Integer TDataFile::IndexCurrentRecordNumber() {
  if (!index_->IsOpen()) return 0;
  PlaceDeferredPosition();
  return static_cast<Integer>(index_->GetRecordNumber());
}

Integer TDataFile::GetNumReadAheadRecords(Integer limit, Byte direction) {
  if (!index_->IsOpen()) return std::max<Integer>(limit, 1);
  PlaceDeferredPosition();
  return index_->GetNumReadAheadRecords(limit, direction);
}

// Reads the record at the index position (reading ahead in the direction).
// Before the first and after the last record there is no current record: the
// record read stays cached for the next move, but nothing can be changed
// through the cursor there.
void TDataFile::LoadCurrentRecord(Byte direction) {
  PlaceDeferredPosition();
  currentDeferred_ = false;
  for (;;) {
    PutRecord(current_);
    current_ = nullptr;
    Integer n = IndexCurrentRecordNumber();
    if (n == 0) return;
    TRecord* r = nullptr;
    if (GetRecord(n, true, true, direction, r)) {
      if (index_->GetBOF() || index_->GetEOF()) PutRecord(r);
      else current_ = r;
      return;
    }
  }
}

Word TDataFile::CopyCurrentRecord(Byte* buffer) {
  PlaceDeferredPosition();
  if (!current_) LoadCurrentRecord(ReadForward);
  if (!current_) {
    if (buffer) InitRecord(buffer);
    return erEOF;
  }
  if (buffer) {
    std::memcpy(buffer, current_->GetRecordBufferPtr(), LogicalRecordSize());
    index_->PositionGiven();
  }
  return 0;
}

Byte* TDataFile::GetCurrentRecordBuffer() {
  LoadDeferredCurrentRecord();
  return current_ ? current_->GetRecordBufferPtr() : nullptr;
}

bool TDataFile::CurrentRecordIs(Integer recordNumber, Cardinal recordID) const {
  return current_ && !current_->GetIsDeleted() && current_->RecordNumber() == recordNumber &&
         current_->GetRecordID() == recordID;
}

// --- choosing the index -------------------------------------------------------------------

void TDataFile::ChangeKey(Byte keyNo) {
  PlaceDeferredPosition();
  ReadScope lock(*this, true);
  index_->CancelRange();
  index_->SetKeyIndex(keyNo);
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataFile::SetKeyIndex(Byte keyNo) {
  if (keyNo == index_->KeyIndex()) return;
  // The primary key (in a table without one: physical order), the secondary
  // keys and physical order; nothing else is a key a cursor can follow.
  if (keyNo != PhysicalOrderKey && keyNo > index_->GetKeyCount())
    RaiseError(erInvalidIndexName, FileName(), {}, IntToStr(keyNo));
  ChangeKey(keyNo);
}

void TDataFile::SetKeyIndexBeforeReading(Byte keyNo) {
  LoadDeferredCurrentRecord();
  if (!index_->IsOpen() || current_ || index_->HasPosition() || index_->RangeInEffect() || index_->FiltersInEffect) {
    SetKeyIndex(keyNo);
    return;
  }
  if (keyNo == index_->KeyIndex()) return;
  if (keyNo != PhysicalOrderKey && keyNo > index_->GetKeyCount())
    RaiseError(erInvalidIndexName, FileName(), {}, IntToStr(keyNo));
  index_->SetKeyIndex(keyNo);
}

void TDataFile::SetKeyName(const AnsiString& name) {
  const AnsiString wanted = Trim(name);
  if (AnsiCompareText(wanted, Trim(index_->KeyName())) == 0 && index_->KeyIndex() != PhysicalOrderKey) return;
  // The name is looked up before anything changes, so that an unknown name
  // leaves the index, the range and the position as they were.
  Byte found = 0;
  if (!wanted.empty()) {
    bool any = false;
    for (Byte s = 1; s <= index_->GetKeyCount(); ++s) {
      TKeyDefinition k;
      index_->GetKeyDefinition(s, k);
      if (AnsiCompareText(Trim(k.Name), wanted) == 0) {
        found = s;
        any = true;
        break;
      }
    }
    if (!any) RaiseError(erInvalidIndexName, FileName(), {}, name);
  }
  if (found == index_->KeyIndex()) return;
  ChangeKey(found);
}

// --- moving ---------------------------------------------------------------------------------

void TDataFile::SetToBegin() {
  PlaceDeferredPosition();
  if (!index_->IsOpen()) {
    PutRecord(current_);
    current_ = nullptr;
    return;
  }
  ReadScope lock(*this, false);
  index_->GotoFirstRecord();
  index_->SkipIndexKeys(-1);
  LoadCurrentRecord(ReadForward);
}

void TDataFile::SetToEnd() {
  PlaceDeferredPosition();
  ReadScope lock(*this, false);
  index_->GotoLastRecord();
  index_->SkipIndexKeys(1);
  LoadCurrentRecord(ReadBackward);
}

void TDataFile::SetToRecordNumber(Integer n) {
  PlaceDeferredPosition();
  ReadScope lock(*this, false);
  if (index_->KeyIndex() == 0 && index_->GetNoPrimaryKey())
    index_->GotoRecordNumber(n > 0 ? static_cast<Cardinal>(n) : 0);
  else
    index_->GotoSequenceNumber(n);
  LoadCurrentRecord(ReadForward);
}

Word TDataFile::GetCurrentRecord(Byte* buffer, bool lock) {
  // The record lock comes first, before any read lock (see
  // UserWriteLockRecord); the changes it brings in may have taken the record
  // away, and then the lock goes again and nothing else is locked instead.
  Integer lockedNumber = 0;
  Cardinal lockedID = 0;
  bool tookLock = false;
  LoadDeferredCurrentRecord();
  if (lock) {
    if (current_) {
      lockedNumber = current_->RecordNumber();
      lockedID = current_->GetRecordID();
      tookLock = !CheckForRecordWriteLock(lockedNumber);
    }
    UserWriteLockRecord(lockedNumber);
  }
  ReadScope scope(*this, false);
  if (lock && lockedNumber != 0 && !CurrentRecordIs(lockedNumber, lockedID)) {
    if (tookLock) locks_.DropRecordLock(lockedNumber);
    RaiseTable(erRecordNotFound);
  }
  if (index_->GetBOF()) {
    if (buffer) InitRecord(buffer);
    return erBOF;
  }
  if (index_->GetEOF()) {
    if (buffer) InitRecord(buffer);
    return erEOF;
  }
  return CopyCurrentRecord(buffer);
}

Word TDataFile::GetNextRecord(Byte* buffer) { return StepAndLoad(true, buffer); }

Word TDataFile::GetPriorRecord(Byte* buffer) { return StepAndLoad(false, buffer); }

// A step moves along the index over the pages this table holds, and then
// reads the record it lands on. When that read brings in another process's
// commit that changed the index (its change detection finds the entry
// landed on again, the step's own entry, which the walk has not given), the
// step goes again from the entry it started on (or the end it started at),
// in the table as the commit left it and under the read lock the read took,
// so that nothing changes under it a second time.
Word TDataFile::StepAndLoad(bool forward, Byte* buffer) {
  PlaceDeferredPosition();
  ReadScope lock(*this, false);
  const bool fromEnd = forward ? index_->GetBOF() : index_->GetEOF();
  // Where the walk stands, kept only where a commit can come in on the way.
  Byte stood[MaxKeyLength];
  Cardinal stoodRecord = 0;
  bool stoodAhead = false;
  bool mayGoAgain = locks_.LocksActive() && !ReadLocked() && !index_->IsPhysicalOrder();
  if (mayGoAgain && !fromEnd) {
    const Byte* entry = index_->GetKeyEntryPtr();
    mayGoAgain = entry != nullptr;
    if (entry) {
      std::memcpy(stood, entry, index_->CurrentKeyLength());
      stoodRecord = index_->GetRecordNumber();
      stoodAhead = index_->PositionAhead();
    }
  }
  // A step of a walk reads ahead the records of the keys that follow (GetRecord).
  TScopeExit walked([&] { walking_ = false; });
  for (;;) {
    if (fromEnd) forward ? index_->GotoFirstRecord() : index_->GotoLastRecord();
    else index_->SkipIndexKeys(forward ? 1 : -1);
    if (forward ? index_->GetEOF() : index_->GetBOF()) {
      PutRecord(current_);
      current_ = nullptr;
      if (buffer) InitRecord(buffer);
      return forward ? erEOF : erBOF;
    }
    const Cardinal treeChanges = index_->TreeChanges();
    walking_ = true;
    LoadCurrentRecord(forward ? ReadForward : ReadBackward);
    if (mayGoAgain && index_->TreeChanges() != treeChanges) {
      mayGoAgain = false;
      if (!fromEnd) {
        index_->Find(stood, true, false);
        index_->NoteRefoundAfterChange(stood, stoodRecord, stoodAhead);
      }
      continue;
    }
    const Word result = CopyCurrentRecord(buffer);
    // The step gave the record it landed on, also to a caller that took no copy.
    if (result == 0) index_->PositionGiven();
    return !forward && result == erEOF ? erBOF : result;
  }
}

// --- finding ------------------------------------------------------------------------------------

Word TDataFile::KeyPrefixLength(Integer fieldCount) const {
  const std::array<Word, MaxKeyFields> fields = index_->GetKeyFields();
  const int count = std::min<int>(fieldCount, index_->GetKeyFieldCount(index_->KeyIndex()));
  Word length = 0;
  for (int i = 0; i < count; ++i) {
    const TFieldDefinition* f = FindPhysicalField(fields[static_cast<size_t>(i)]);
    if (!f) break;
    length = static_cast<Word>(length + f->StorageSize + 1);
  }
  return std::min(length, index_->CurrentKeyLength());
}

void TDataFile::BuildSearchKey(bool isKey, const Byte* keyOrRecord, Byte* key) {
  std::memset(key, 0, MaxKeyLength);
  if (isKey) std::memcpy(key, keyOrRecord, index_->CurrentKeyLength());
  else GetKeyValues(keyOrRecord, key);
}

bool TDataFile::Find(bool isKey, const Byte* keyOrRecord, Integer fieldCount, bool nearest, Byte partialLength,
                     Byte* resultBuffer) {
  // Other processes' changes come in before the search, never between the
  // key found and the record read for it.
  ReadScope lock(*this, true);
  if (!keyOrRecord) return false;
  // Physical order has no keys to search.
  if (index_->IsPhysicalOrder()) return false;
  Byte key[MaxKeyLength];
  BuildSearchKey(isKey, keyOrRecord, key);
  const Word keyLength = index_->CurrentKeyLength();
  const Integer keyFields = index_->GetKeyFieldCount(index_->KeyIndex());
  const bool nonUnique = index_->KeyIndex() > 0 && !index_->CurrentKeyUnique();
  const bool descending = index_->CurrentKeyDescending();
  const bool partial = (fieldCount > 0 && fieldCount < keyFields) || nonUnique || (fieldCount <= 0 && partialLength > 0);
  bool found = false;
  if (!partial) {
    found = index_->Find(key, nearest, false);
    // A search that misses without nearest leaves the cursor where it
    // stood: where a delete put it, placed now; any other search placed it.
    if (!found && !nearest) PlaceDeferredPosition();
    positionDeferred_ = false;
  } else {
    if (nonUnique && fieldCount <= 0 && partialLength == 0) fieldCount = keyFields;
    if (fieldCount < 0) fieldCount = 0;
    Word prefix = KeyPrefixLength(fieldCount);
    if (partialLength > 0 && fieldCount < keyFields) {
      // The next field's has-value byte and partialLength of its characters.
      Word next = static_cast<Word>(KeyPrefixLength(fieldCount + 1) - prefix);
      prefix = static_cast<Word>(prefix + std::min<Word>(static_cast<Word>(partialLength + 1), next));
    }
    // The first key with this prefix in the key's order.
    std::memset(key + prefix, descending ? 0xFF : 0x00, static_cast<size_t>(keyLength - prefix));
    index_->Find(key, true, false);
    positionDeferred_ = false;
    const Byte* entry = index_->GetKeyEntryPtr();
    found = entry && !index_->GetEOF() && index_->CompareKeys(entry, key, prefix, descending, nullptr) == 0;
  }
  // A search past the end lands on the last record.
  if (index_->GetEOF()) index_->GotoLastRecord();
  // Where no other process can change the table meanwhile, the record found
  // is read when it is asked for (a delete by key reads it next, alone).
  if (!resultBuffer && (TransactionLocked() || Exclusive())) {
    DeferCurrentRecord();
    return found;
  }
  LoadCurrentRecord(ReadForward);
  if (resultBuffer && current_) std::memcpy(resultBuffer, current_->GetRecordBufferPtr(), LogicalRecordSize());
  return found;
}

bool TDataFile::ExactFind(const Byte* record, Byte* resultBuffer) {
  PlaceDeferredPosition();
  ReadScope lock(*this, true);
  if (!record || index_->IsPhysicalOrder()) return false;
  Byte key[MaxKeyLength];
  BuildSearchKey(false, record, key);
  Word length = index_->CurrentKeyLength();
  // A non-unique key ends with the record ID, which a search leaves out.
  if (index_->KeyIndex() > 0 && !index_->CurrentKeyUnique() && length >= 4) length = static_cast<Word>(length - 4);
  bool found = index_->ExactFind(key, length);
  LoadCurrentRecord(ReadForward);
  if (resultBuffer && current_) std::memcpy(resultBuffer, current_->GetRecordBufferPtr(), LogicalRecordSize());
  return found;
}

// --- ranges --------------------------------------------------------------------------------------

void TDataFile::SetRange(bool isKey, const Byte* beginKeyOrRecord, Integer beginFieldCount,
                         const Byte* endKeyOrRecord, Integer endFieldCount) {
  PlaceDeferredPosition();
  ReadScope lock(*this, false);
  const Word keyLength = index_->CurrentKeyLength();
  const Integer keyFields = index_->GetKeyFieldCount(index_->KeyIndex());
  const bool nonUnique = index_->KeyIndex() > 0 && !index_->CurrentKeyUnique();
  const bool descending = index_->CurrentKeyDescending();
  // A prefix bound takes in every key that starts with it: the begin is
  // padded to the lowest such key, the end to the highest.
  auto bound = [&](const Byte* source, Integer fieldCount, bool isBegin, Byte* key) -> const Byte* {
    // A missing bound leaves that side open.
    if (!source) return nullptr;
    BuildSearchKey(isKey, source, key);
    if ((fieldCount > 0 && fieldCount < keyFields) || nonUnique) {
      Word prefix = KeyPrefixLength(fieldCount > 0 ? fieldCount : keyFields);
      Byte fill = (isBegin != descending) ? 0x00 : 0xFF;
      std::memset(key + prefix, fill, static_cast<size_t>(keyLength - prefix));
    }
    return key;
  };
  Byte beginKey[MaxKeyLength], endKey[MaxKeyLength];
  index_->SetBeginRange(bound(beginKeyOrRecord, beginFieldCount, true, beginKey));
  index_->SetEndRange(bound(endKeyOrRecord, endFieldCount, false, endKey));
  index_->ActivateRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataFile::ResetRange() {
  PlaceDeferredPosition();
  ReadScope lock(*this, false);
  index_->CancelRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

// --- keeping the position right after changes ------------------------------------------------------

void TDataFile::RepositionCurrentRecord(bool loadRecord, const Byte* currentKey) {
  if (!index_->IsOpen()) return;
  LoadDeferredCurrentRecord();
  // The place put off after an append is the appended record's: this finds
  // the current record's place instead, whichever record that is now.
  if (positionAfterAppend_) positionDeferred_ = positionAfterAppend_ = false;
  const bool wasBof = index_->GetBOF(), wasEof = index_->GetEOF();
  if (index_->IsPhysicalOrder()) {
    if (current_ && current_->RecordNumber() > 0) index_->GotoRecordNumber(static_cast<Cardinal>(current_->RecordNumber()));
    else index_->GotoFirstRecord();
    // Before the first or after the last record the cursor stays there.
    if (wasBof) {
      index_->GotoFirstRecord();
      if (index_->HasPosition()) index_->SetBOF(true);
    } else if (wasEof) {
      index_->GotoLastRecord();
      if (index_->HasPosition()) index_->SetEOF(true);
    }
  } else {
    Byte key[MaxKeyLength];
    if (!currentKey) {
      if (current_) GetKeyValues(current_->GetRecordBufferPtr(), key);
      else std::memset(key, 0, index_->CurrentKeyLength());
      currentKey = key;
    }
    index_->Find(currentKey, true, true);
  }
  if (loadRecord) LoadCurrentRecord(ReadForward);
  else DeferCurrentRecord();
}

void TDataFile::DeferPosition(const Byte* key) {
  deferredKeyNo_ = index_->KeyIndex();
  std::memcpy(deferredKey_.data(), key, index_->CurrentKeyLength());
  PutRecord(current_);
  current_ = nullptr;
  deferredRecord_ = 0;
  currentDeferred_ = true;
  positionDeferred_ = true;
  positionAfterAppend_ = false;
}

bool TDataFile::DeferAppendedPosition() {
  if (!current_ || !TransactionLocked() || Exclusive() || !index_->IsOpen() || index_->IsPhysicalOrder() ||
      index_->RangeInEffect() || index_->FiltersInEffect)
    return false;
  deferredKeyNo_ = index_->KeyIndex();
  GetKeyValues(current_->GetRecordBufferPtr(), deferredKey_.data());
  currentDeferred_ = false;
  positionDeferred_ = true;
  positionAfterAppend_ = true;
  return true;
}

void TDataFile::PlaceDeferred() {
  positionDeferred_ = false;
  positionAfterAppend_ = false;
  // In the key the delete left current (every change of key places the
  // position first; this only guards against one that did not).
  const Byte now = index_->KeyIndex();
  try {
    if (now != deferredKeyNo_) index_->SetKeyIndex(deferredKeyNo_);
    index_->Find(deferredKey_.data(), true, true);
    if (currentDeferred_ && !current_)
      deferredRecord_ = index_->GetBOF() || index_->GetEOF() ? 0 : static_cast<Integer>(index_->GetRecordNumber());
    if (now != deferredKeyNo_) index_->SetKeyIndex(now);
  } catch (...) {
    // Placed when next asked.
    index_->SetKeyIndex(now);
    positionDeferred_ = true;
    throw;
  }
}

void TDataFile::DeferCurrentRecord() {
  // The record the position names now, as LoadCurrentRecord would take it.
  deferredRecord_ = index_->GetBOF() || index_->GetEOF() ? 0 : IndexCurrentRecordNumber();
  PutRecord(current_);
  current_ = nullptr;
  currentDeferred_ = true;
}

void TDataFile::ReadDeferredCurrentRecord() {
  PlaceDeferredPosition();
  currentDeferred_ = false;
  if (current_ || deferredRecord_ == 0 || !IsOpen()) return;
  ReadScope lock(*this, false);
  TRecord* r = nullptr;
  if (GetRecord(deferredRecord_, false, false, ReadForward, r)) current_ = r;
  // Other processes' changes came in first: the position stands for the record.
  else LoadCurrentRecord(ReadForward);
}

// The filters' bitmaps follow the same changes; the table's filters rebuild
// them when they are in effect.
void TDataFile::RefreshRangeAndFilters() {
  PlaceDeferredPosition();
  if (index_->IsOpen()) index_->UpdateRange();
  if (index_->IsOpen()) RefreshFilters();  // record filters (datafilefilters.cpp)
}

void TDataFile::RefreshRangeAndFilterUpdate(Integer recordNumber, const Byte* buffer) {
  PlaceDeferredPosition();
  if (index_->IsOpen()) index_->UpdateRange();
  if (index_->IsOpen()) RefreshFiltersForRecord(recordNumber, buffer);  // record filters
}

void TDataFile::RefreshRangeAndFilterDelete(Integer recordNumber) {
  PlaceDeferredPosition();
  if (index_->IsOpen()) index_->UpdateRange();
  if (index_->IsOpen()) RefreshFiltersForDelete(recordNumber);  // record filters
}

// --- counts and numbers ------------------------------------------------------------------------------

Integer TDataFile::GetRecordNumber() {
  PlaceDeferredPosition();
  ReadScope lock(*this, false);
  if (index_->KeyIndex() == 0 && index_->GetNoPrimaryKey()) return static_cast<Integer>(index_->GetRecordNumber());
  return static_cast<Integer>(index_->GetSequenceNumber());
}

Integer TDataFile::GetPhysicalRecordNumber() {
  PlaceDeferredPosition();
  ReadScope lock(*this, false);
  return static_cast<Integer>(index_->GetRecordNumber());
}

Integer TDataFile::GetRecordCount() {
  PlaceDeferredPosition();
  ReadScope lock(*this, false);
  return static_cast<Integer>(index_->GetRecordCount());
}

// --- bookmarks --------------------------------------------------------------------------------------------

Word TDataFile::GetBookmarkSize() const {
  return BookmarksAreRecordNumbers() ? Word{4} : index_->CurrentKeyLength();
}

void TDataFile::GetBookmark(Byte* buffer) {
  if (!buffer) return;
  PlaceDeferredPosition();
  ReadScope lock(*this, false);
  if (BookmarksAreRecordNumbers()) {
    le::PutU32(buffer, index_->GetRecordNumber());
    return;
  }
  const Word length = index_->CurrentKeyLength();
  const Byte* entry = index_->GetKeyEntryPtr();
  if (entry) std::memcpy(buffer, entry, length);
  else std::memset(buffer, 0, length);
}

std::vector<Byte> TDataFile::GetBookmark() {
  if (!index_->IsOpen()) return {};
  std::vector<Byte> bookmark(std::max<Word>(GetBookmarkSize(), 4), 0);
  GetBookmark(bookmark.data());
  bookmark.resize(GetBookmarkSize());
  return bookmark;
}

void TDataFile::SetToBookmark(const Byte* bookmark, bool keepBofEof) {
  if (!bookmark || !index_->IsOpen()) return;
  PlaceDeferredPosition();
  ReadScope lock(*this, false);
  if (BookmarksAreRecordNumbers()) {
    const bool wasBof = index_->GetBOF(), wasEof = index_->GetEOF();
    Cardinal n = le::GetU32(bookmark);
    if (n > 0) index_->GotoRecordNumber(n);
    else index_->GotoFirstRecord();
    if (keepBofEof && wasBof) {
      index_->GotoFirstRecord();
      if (index_->HasPosition()) index_->SetBOF(true);
    } else if (keepBofEof && wasEof) {
      index_->GotoLastRecord();
      if (index_->HasPosition()) index_->SetEOF(true);
    }
  } else {
    index_->Find(bookmark, true, keepBofEof);
    if (!keepBofEof && index_->GetEOF()) index_->GotoLastRecord();
  }
  LoadCurrentRecord(ReadForward);
}

void TDataFile::SetToBookmark(const std::vector<Byte>& bookmark, bool keepBofEof) {
  if (bookmark.size() < GetBookmarkSize() || bookmark.empty()) return;
  SetToBookmark(bookmark.data(), keepBofEof);
}

void TDataFile::CompareBookmarks(const Byte* a, const Byte* b, Integer& result) {
  if (BookmarksAreRecordNumbers()) {
    Cardinal x = le::GetU32(a), y = le::GetU32(b);
    result = x < y ? -1 : x > y ? 1 : 0;
    return;
  }
  int c = index_->CompareKeys(a, b, index_->CurrentKeyLength(), index_->CurrentKeyDescending(), nullptr);
  result = c < 0 ? -1 : c > 0 ? 1 : 0;
}

Word TDataFile::SetToRecordBuffer(TDataFile& other) {
  PlaceDeferredPosition();
  ReadScope lock(*this, true);
  Word result = 0;
  const Byte* record = other.GetCurrentRecordBuffer();
  if (index_->IsPhysicalOrder()) {
    // The same record number; a record that is not visible here is not found.
    Cardinal n = record && other.current_ ? static_cast<Cardinal>(other.current_->RecordNumber()) : 0;
    index_->GotoRecordNumber(n > 0 ? n : 1);
    if (n == 0 || index_->GetRecordNumber() != n) result = erRecordNotFound;
  } else {
    Byte key[MaxKeyLength] = {};
    if (record) GetKeyValues(record, key);
    if (!index_->Find(key, false, false)) result = erRecordNotFound;
  }
  LoadCurrentRecord(ReadForward);
  return result;
}

}  // namespace vdb
