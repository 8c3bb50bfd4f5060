// TDataFile: one open table. It owns the data file (".DAT", layout in
// datafileformat.h), its index file and, when the table has BLOB fields, its
// BLOB file, and it is the engine-side handle every table operation goes
// through.
//
// This header holds the table's state and the services the record
// operations stand on:
//   - TRecord, the record buffer, and the record cache (buffercache.h): most
//     recently used first, found by record number through a hash, a fixed
//     capacity of about 128 KB of buffers, a use count per
//     buffer, eviction of the least recently used buffer that is neither
//     modified nor in use, write-back only by flushes that join neighbouring
//     records into one write, and growth instead of eviction while a
//     transaction holds the table;
//   - opening and closing with every check of the header (a damaged header is
//     refused before anything is allocated from it);
//   - the free-record chain, and the logical field layout laid out by its
//     TTableLayout (tablelayout.h), which also holds field access and key
//     building;
//   - change detection: each of the three files begins with a change counter
//     that every header write increments; a lock that starts a read or a
//     write compares the counters and, when another process changed the
//     table, drops the caches and returns to the current bookmark;
//   - the table, record, read, write, transaction and semaphore locks
//     (TTableLocks, tablelocks.h, which also maps their bytes), byte-range
//     locks far beyond the end of the files, which call back through the
//     TLockClient this class implements;
//   - the transaction and its commit journal (TTableTransaction,
//     tabletransaction.h); the spill of the caches over the journal's budget
//     and the caches dropped or read again around a commit stay here with
//     the record cache (datafilejournal.cpp).
//
// The cursor, record changes and BLOB fields are further members of this
// class, each in a source file of its own. The members they
// provide and this file calls (bookmarks, expression fields, range and
// filter refresh, read-ahead along an index, roll-back) are virtual so that
// tests can observe them. Maintenance works over a table from outside it:
// creation, rename, copy and empty (tablecreate.h), repair (tablerepair.h),
// restructure (tablerestructure.h), key maintenance (tablekeys.h) and the
// clone (tableclone.h); the members its callers know by name forward there.
//
// A TDataFile and everything it owns is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "engine/storage/blobfile.h"
#include "engine/storage/buffercache.h"
#include "engine/storage/bufferpool.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/tablecontext.h"
#include "engine/storage/tablelayout.h"
#include "engine/storage/sharedreads.h"
#include "engine/storage/tablelocks.h"
#include "engine/storage/tablefilters.h"
#include "engine/storage/tabletransaction.h"
#include "engine/storage/writejournal.h"
#include "engine/storage/writemark.h"
#include "platform/rtl/types.h"

namespace vdb {

class TDataFile;

// A buffer held by more than this many users means the cache is corrupt.
constexpr Word MaxBufferUseCount = 64;

// Read direction of the cache: forward reads records N, N + 1 ...; any
// other value reads backwards.
constexpr Byte ReadForward = 1;
constexpr Byte ReadBackward = 2;

// One record buffer of the cache: the record layout of the data file,
// followed in memory by the expression fields.
class TRecord {
 public:
  // A zeroed record buffer of the table's size, carved with its bytes from
  // the table's pool; Destroy gives it back.
  static TBufferCache<TRecord>::Owned Create(TDataFile* owner);
  static void Destroy(TRecord* record) noexcept;
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  // Zeroes the buffer; with newID takes the next record ID. Bytes 1..4 get
  // the record number.
  void Initialize(bool newID);
  // Initialize(false) but for the stored bytes, which Read fills next.
  void InitializeForRead();
  // From the stored bytes (unscrambled in place when the table is encrypted).
  void Read(const Byte* from);
  // The same for stored bytes already copied to the front of the buffer.
  void ReadInPlace();
  // To the stored bytes (scrambled when encrypted); clears modified.
  void Write(Byte* dest);

  void IncUseCount();
  void DecUseCount() { use_.Dec(); }
  void ClearUseCount() { use_.Clear(); }
  Word UseCount() const { return use_.Get(); }

  bool GetIsDeleted() const { return buffer_[0] != 0; }
  void SetIsDeleted(bool deleted);
  // The next slot of the free chain (0 for a live record).
  Cardinal GetNextFreeRecord() const;
  void SetNextFreeRecord(Cardinal n);
  Cardinal GetRecordID() const;
  void SetRecordID(Cardinal id);
  Integer RecordNumber() const { return recordNumber_; }
  // Also writes the number into a live record's bytes 1..4; not a change.
  void SetRecordNumber(Integer n);
  // Everything behind the first 9 bytes from `from`, which has the logical
  // record size.
  void AssignRecordBuffer(const Byte* from);
  Byte* GetRecordBufferPtr() { return buffer_; }
  const Byte* GetRecordBufferPtr() const { return buffer_; }

  bool Modified() const { return modified_; }
  void SetModified(bool m) {
    modified_ = m;
    if (m) TBufferCache<TRecord>::Changed(this);
  }
  bool ExpressionsCalculated() const { return calculated_; }
  void SetExpressionsCalculated(bool c) { calculated_ = c; }
  bool InBatch() const { return inBatch_; }
  void SetInBatch(bool b) { inBatch_ = b; }
  Cardinal CacheKey() const { return static_cast<Cardinal>(recordNumber_); }

 private:
  friend class TDataFile;
  friend class TBufferCache<TRecord>;
  friend class TBufferPool;

  TRecord(TDataFile* owner, Byte* buffer, Cardinal size);

  TDataFile* owner_;
  bool modified_ = false;
  TUseCount use_;
  TBufferCache<TRecord>::Entry cacheEntry_;
  bool calculated_ = false;
  Integer recordNumber_ = 0;
  Byte* buffer_;  // bufferSize_ bytes, behind the object in its piece
  Cardinal bufferSize_;
  bool inBatch_ = false;
};

// Why a restructure loses data.
enum TDataLossCause : Byte { dlUnknown, dlKeyViolation, dlValidityCheckFail, dlFieldDeletion, dlFieldConversion };

// The callbacks a component installs for the time a table is open; empty
// means none. Each carries its object, as a method reference does.
struct TDataFileCallbacks {
  std::function<bool(TObject*)> Password;
  std::function<void(TObject*, Integer, Word)> RepairProgress;
  std::function<void(TObject*, const AnsiString&)> RepairLog;
  std::function<void(TObject*, Integer, Word)> IndexProgress;
  std::function<void(TObject*, Integer, Word)> RestructureProgress;
  std::function<void(TObject*, Byte, const AnsiString&, bool&, bool&)> DataLost;
  TObject* PasswordObject = nullptr;
  TObject* RepairProgressObject = nullptr;
  TObject* RepairLogObject = nullptr;
  TObject* IndexProgressObject = nullptr;
  TObject* RestructureProgressObject = nullptr;
  TObject* DataLostObject = nullptr;
};

// What an open of a table without encryption decodes from the start of its
// files, kept with the files' shared reads for the next open (see
// sharedreads.h): the data file's set keeps the header and field
// definitions, the index file's set the index header.
struct TKeptStart {
  TDataFileHeader Header;
  Byte WriteMark = 0;
  std::vector<TFieldDefinition> Fields;
  TIndexHeader Index;
};

class TDataFile : public TFileHandler,
                  public TIndexFileOwner,
                  public TBlobFileOwner,
                  private TLockClient,
                  private TTableCaches {
  VELMORA_CLASS(TDataFile, TFileHandler)
 public:
  explicit TDataFile(TObject* owner = nullptr);
  ~TDataFile() override;
  TDataFile(const TDataFile&) = delete;
  TDataFile& operator=(const TDataFile&) = delete;

  // --- files -------------------------------------------------------------------
  // Trimmed, with the extension ".DAT".
  AnsiString ProperFileName(const AnsiString& name) override;
  void Open() { OpenFile(); }
  void Close() { CloseFile(); }
  // Opens the table with every check; any failure leaves it closed.
  void OpenFile() override;
  // Flushes (exclusive and writable only), releases every lock, closes the
  // three files and forgets the callbacks.
  void CloseFile() override;
  // Creates the data file (open afterwards), the index file and, when the
  // header counts BLOB fields, the BLOB file, with this table's settings.
  void CreateFile() override;
  void DeleteDataFile();

  // --- header and field definitions ------------------------------------------
  void ReadHeader();
  void WriteHeader(bool force);
  void ClearHeader();
  void ReadFields();
  void WriteFields();
  const TDataFileHeader& Header() const { return header_; }
  TDataFileHeader& MutableHeader() { return header_; }
  void SetHeaderChanged() { header_.HeaderChanged = 1; }
  bool CheckForChanges();

  Word PhysicalRecordSize() const { return recordSize_; }
  Word ExpressionRecordLength() const { return expressionLength_; }
  Cardinal LogicalRecordSize() const { return static_cast<Cardinal>(recordSize_) + expressionLength_; }
  Cardinal ReadAheadLimit() const { return readAheadLimit_; }
  // Bytes of every record buffer: at least the logical record size.
  Cardinal RecordBufferSize() const { return bufferSize_; }
  Word FieldCount() const { return header_.FieldCount; }
  Word LogicalFieldCount() const { return layout_.LogicalFieldCount(); }
  // Definitions numbered from 1; null outside 1..count.
  TFieldDefinition* PhysicalField(int n) { return layout_.PhysicalField(n); }
  TFieldDefinition* LogicalField(int n) { return layout_.LogicalField(n); }
  const std::vector<TFieldDefinition>& PhysicalFields() const { return layout_.PhysicalFields(); }
  bool HasValidityChecks() const { return layout_.Flags().HasValidityChecks; }
  bool HasDefaults() const { return layout_.Flags().HasDefaults; }
  bool HasExpressionFields() const { return layout_.Flags().HasExpressionFields; }
  bool HasBlobFields() const { return header_.BlobFieldCount > 0; }

  TIndexFile& IndexFile() { return *index_; }
  TBlobFile& BlobFile() { return *blob_; }

  // --- record cache ------------------------------------------------------------
  // False (and no record) only when the read lock found a change: the caches
  // were dropped and the caller positions again. Record 0 gives true and no
  // record; the next physical record number takes a new record at the end.
  bool GetRecord(Integer recordNumber, bool readAhead, bool indexOrder, Byte direction, TRecord*& record);
  void PutRecord(TRecord* record) { if (record) record->DecUseCount(); }
  // With `only` (sorted record numbers), the records read besides those are
  // not taken into the cache.
  TRecord* ReadRecordBuffers(Integer recordNumber, Integer count, Byte direction,
                             const Cardinal* only = nullptr, size_t onlyCount = 0);
  // Whether the record cache holds record `recordNumber` (no read, no count).
  bool RecordCached(Cardinal recordNumber) { return cache_.Peek(recordNumber) != nullptr; }
  // Records first.. (at most count) as this process sees them, a cached
  // buffer where there is one and else the file's bytes, RecordBufferSize()
  // apart in out, with one read: how many were delivered (fewer at the end
  // of what the file holds). Nothing enters the cache and no change
  // detection runs: the caller holds a lock that keeps other writers out.
  Integer ReadRecordRun(Integer first, Integer count, Byte* out);
  // The same records read in place, PhysicalRecordSize() apart, where that
  // gives what ReadRecordRun would: the file's mapping holds them, their
  // bytes need no unscrambling, their buffers nothing past the stored bytes
  // and no cached buffer holds changes not yet written (while none does, a
  // cached record is the file's bytes). count comes back as how many (up to
  // the first cached one while some buffer is changed); with null, as 1 when
  // only the first is cached (the next may be read in place) and 0
  // otherwise. Good while the caller's lock is held and nothing is written.
  const Byte* MappedRecordRun(Integer first, Integer& count);
  // Record recordNumber as ReadRecordRun delivers it, into buffer
  // (RecordBufferSize() bytes), from the bytes an earlier open of the
  // unchanged file kept where they serve: a key range's scattered records
  // read without entering the cache. False past the table's end. Under the
  // read lock, whose change detection ran, with nothing written meanwhile.
  bool ReadRecordInto(Integer recordNumber, Byte* buffer);
  // A cached record's buffer, which ReadRecordRun would copy as it is; null
  // when the record is not cached or its buffer lacks computed fields. Good
  // while nothing but reading happens.
  const Byte* CachedRecordBytes(Integer recordNumber);
  bool FlushRecordBuffers();
  void FreeRecordBuffers();
  void ClearRecordBuffers();
  void ReleaseRecordBuffers();
  void AdjustRecordBuffers();
  // forRead: the buffer's stored bytes are read next (TRecord::Read) and
  // need no zeroing first. The buffer comes cached as record `recordNumber`
  // (0: none yet).
  TRecord* ClearLastRecord(bool forRead = false, Integer recordNumber = 0);
  Cardinal GetNextRecordID();
  size_t RecordCacheCapacity() const { return capacity_; }
  // Buffers cached, most recently used first (for checks).
  const TBufferCache<TRecord>::List& CachedRecords() const { return cache_.Items(); }
  TRecord* CurrentRecord() {
    LoadDeferredCurrentRecord();
    return current_;
  }
  void SetCurrentRecord(TRecord* record) { current_ = record; }
  // Raises the current record's use count so that it stays cached.
  void UseCurrentRecord();

  // --- free-record chain -------------------------------------------------------
  Cardinal GetNextFreeRecordNumber();
  void SetNextFreeRecordNumber(Cardinal n);
  void GetNextFreeRecord(TRecord*& record);
  void SetNextFreeRecord(TRecord* record);

  // --- logical field layout ------------------------------------------------------
  void SetLogicalFieldMapping(Word count, std::span<const TFieldDefinition> definitions);
  void ResyncLogicalFieldMapping();
  void AddCountExpression();
  void RemoveCountExpression();
  void FreeFieldDefinitions();

  // --- change detection ----------------------------------------------------------
  bool PerformChangeDetection();
  // Keeps the headers and field definitions just confirmed under a lock for
  // the next open of the unchanged files.
  void KeepStartForNextOpen();
  void Refresh();
  void RefreshCurrentRecord(Byte direction);

  // --- buffers ---------------------------------------------------------------------
  void FlushBuffers(bool adjust, bool forceDataHeader, bool forceIndexHeader);
  void ReleaseBuffers();

  // --- locks (TTableLocks, tablelocks.h) ---------------------------------------------
  TTableLocks& Locks() { return locks_; }
  const TTableLocks& Locks() const { return locks_; }
  bool WriteLock() { return locks_.WriteLock(); }
  bool WriteUnlock() { return locks_.WriteUnlock(); }
  bool ReadLockDataFile() override { return locks_.ReadLockDataFile(); }
  void ReadUnlockDataFile() { locks_.ReadUnlockDataFile(); }
  void WriteLockDataFile() { locks_.WriteLockDataFile(); }
  void WriteUnlockDataFile() { locks_.WriteUnlockDataFile(); }
  void TransactionWriteLockDataFile() { locks_.TransactionWriteLockDataFile(); }
  // Places a cursor position put off by a delete first, while no one else
  // can have changed the table.
  void TransactionWriteUnlockDataFile();
  void UserWriteLockRecord(Integer recordNumber) { locks_.UserWriteLockRecord(recordNumber); }
  void UserWriteUnlockRecord(Integer recordNumber) { locks_.UserWriteUnlockRecord(recordNumber); }
  void UserWriteUnlockAllRecords() { locks_.UserWriteUnlockAllRecords(); }
  void UserClearAllRecordWriteLocks() { locks_.UserClearAllRecordWriteLocks(); }
  void AddRecordWriteLock(Integer recordNumber) { locks_.AddRecordWriteLock(recordNumber); }
  void RemoveRecordWriteLock(Integer recordNumber) { locks_.RemoveRecordWriteLock(recordNumber); }
  bool CheckForRecordWriteLock(Integer recordNumber) const { return locks_.CheckForRecordWriteLock(recordNumber); }
  void UserWriteLockDataFile() { locks_.UserWriteLockDataFile(); }
  void UserWriteUnlockDataFile() { locks_.UserWriteUnlockDataFile(); }
  void UserReadLockDataFile() { locks_.UserReadLockDataFile(); }
  void UserReadUnlockDataFile() { locks_.UserReadUnlockDataFile(); }
  bool UserLockSemaphore(Integer n) { return locks_.UserLockSemaphore(n); }
  bool UserUnlockSemaphore(Integer n) { return locks_.UserUnlockSemaphore(n); }

  Byte LockRetryCount = 15;
  Word LockWaitTime = 100;
  bool DataWriteLockHeld() const { return locks_.DataWriteLockHeld(); }
  bool UserReadLocked() const { return locks_.UserReadLocked(); }
  bool TableLocked() const { return locks_.TableLocked(); }
  bool ReadLocked() const { return locks_.ReadLocked(); }
  bool WriteLocked() const { return locks_.WriteLocked(); }
  bool TransactionLocked() const { return locks_.TransactionLocked(); }
  std::vector<Integer> RecordLocks() const { return locks_.RecordLocks(); }

  // --- modes -------------------------------------------------------------------------
  bool StrictChangeDetection() const override { return strictChangeDetection_; }
  // Only while closed; ignored while open.
  void SetStrictChangeDetection(bool on);
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool on);
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool on);
  bool RepairInProgress() const override { return repairInProgress_; }
  bool TakeKeptIndexHeader(TIndexHeader& header) override;
  bool ReadIndexCounter(Byte* into) override;
  void SetRepairInProgress(bool on) { repairInProgress_ = on; }
  void SetNoNewRecordIDs(bool on) { noNewRecordIDs_ = on; }
  bool TransactionActive() const { return transaction_.Active(); }
  bool TransactionChanged() const { return transaction_.Changed(); }
  void SetTransactionFlags(bool active, bool changed) { transaction_.SetFlags(active, changed); }
  bool QueryResult = false;
  bool QuerySource = false;
  // Set before opening a table that is opened again and again to read only
  // (a query's source): the bytes of its records it reads are kept for the
  // next open of the same file in this process while the file stays
  // unchanged (sharedreads.h).
  bool SharedReads = false;
  bool NoKeyViolationCheck = false;

  // --- callbacks ---------------------------------------------------------------------
  TDataFileCallbacks& Callbacks() { return callbacks_; }
  bool AskForPassword();
  void DoRepairProgress(Integer currentRecord, Word percentDone);
  void DoRepairLog(const AnsiString& message) override;
  void DoIndexProgress(Integer currentRecord, Word percentDone);
  void DoRestructureProgress(Integer currentRecord, Word percentDone);
  void DoDataLost(Byte cause, const AnsiString& contextInfo, bool& continueOn, bool& stopAsking);

  // Counted only.
  Cardinal CacheHits = 0;
  Cardinal CacheMissReads = 0;
  Cardinal DiskReads = 0;
  Cardinal DiskWriteRuns = 0;

  // --- what the index and BLOB files ask of their table ------------------------------
  AnsiString DataFileName() const override { return FileName(); }
  // Changes stay cached until the transaction ends: none without a journal
  // to hold what the caches let go.
  // Until its caches take half the journal's budget, a transaction keeps
  // its changes there; beyond, the journal holds what they let go.
  bool TransactionWriteLocked() const override { return locks_.TransactionLocked() && !transaction_.Spilling(); }
  bool TransactionLockHeld() const override { return locks_.TransactionLocked(); }
  bool Encrypted() const override { return header_.Encrypted != 0; }
  void ScrambleBlock(Byte* block, int length) override;
  void UnscrambleBlock(Byte* block, int length) override;
  Word LanguageID() const override { return header_.LanguageID; }
  int CompareLocaleText(const Byte* a, int aLength, const Byte* b, int bLength) const override;
  const TFieldDefinition* FindPhysicalField(Word fieldNumber) const override;
  void PutBlobField(Word fieldNumber, bool flag, Byte* recordBuffer, Cardinal firstBlock) override;

  // --- members of the cursor, field access and transactions this file calls -----------
  // The current position as a bookmark and back to it.
  virtual std::vector<Byte> GetBookmark();
  virtual void SetToBookmark(const std::vector<Byte>& bookmark, bool keepBofEof);
  virtual void RefreshRangeAndFilters();
  virtual void SetToBegin();
  virtual void CalculateExpressionFields(TRecord* record);
  // How many records to read ahead along the current index.
  virtual Integer GetNumReadAheadRecords(Integer limit, Byte direction);
  // The index's current record number, 0 when none.
  virtual Integer IndexCurrentRecordNumber();
  virtual void RollbackTransaction();

  // --- field access and key building (TTableLayout, tablelayout.h) ----------------
  TTableLayout& Layout() { return layout_; }
  const TTableLayout& Layout() const { return layout_; }
  void GetField(bool logical, Word fieldNo, const Byte* record, Byte* fieldBuffer, bool& isNull) {
    layout_.GetField(logical, fieldNo, record, fieldBuffer, isNull);
  }
  void PutField(bool logical, Word fieldNo, Byte* record, const Byte* fieldBuffer, bool calculating = false) {
    layout_.PutField(logical, fieldNo, record, fieldBuffer, calculating);
  }
  void CalculateExpressionFields(Byte* record) { layout_.CalculateExpressionFields(record); }
  void GetFieldDefinition(bool logical, Word fieldNo, TFieldDefinition& definition) {
    layout_.GetFieldDefinition(logical, fieldNo, definition);
  }
  void GetFieldDefinitionByIndex(bool logical, Word fieldNo, TFieldDefinition& definition) {
    layout_.GetFieldDefinitionByIndex(logical, fieldNo, definition);
  }
  void GetFieldDefinitionByNumber(bool logical, Word fieldNo, TFieldDefinition& definition) {
    layout_.GetFieldDefinitionByNumber(logical, fieldNo, definition);
  }
  void UpdateFieldDefinition(Word fieldNo, const TFieldDefinition& definition) {
    layout_.UpdateFieldDefinition(fieldNo, definition);
  }
  static void UpdateFieldSize(TFieldDefinition& definition) { TTableLayout::UpdateFieldSize(definition); }
  static void UpdateFieldDecimals(TFieldDefinition& definition) { TTableLayout::UpdateFieldDecimals(definition); }
  Word GetLogicalFieldCount() const { return layout_.LogicalFieldCount(); }
  Word GetPhysicalFieldCount() const { return header_.FieldCount; }
  Word GetBlobFieldCount() const { return header_.BlobFieldCount; }
  Cardinal GetLogicalRecordSize() const { return LogicalRecordSize(); }
  Word GetPhysicalRecordSize() const { return recordSize_; }
  Cardinal GetBlobBlockSize() const { return header_.BlobBlockSizeInEffect(); }
  Word GetLanguageID() const { return header_.LanguageID; }
  Word GetSortID() const { return header_.SortID; }
  Integer GetRecordBufferCount() const { return static_cast<Integer>(cache_.size()); }
  Integer GetRecordBufferCapacity() const { return static_cast<Integer>(capacity_); }

  void GetKeyValues(const Byte* record, Byte* keyBuffer, const TKeyDefinition* definition = nullptr,
                    const Byte* idRecord = nullptr) {
    layout_.GetKeyValues(record, keyBuffer, definition, idRecord);
  }
  void GetDeletedKeyValues(const Byte* record, Byte* keyBuffer, const Byte* idRecord = nullptr) {
    layout_.GetDeletedKeyValues(record, keyBuffer, idRecord);
  }
  void PrepareDataForIndex(const TFieldDefinition& definition, const Byte* fieldData, Byte* keyField,
                           bool caseInsensitive, bool descending) {
    layout_.PrepareDataForIndex(definition, fieldData, keyField, caseInsensitive, descending);
  }
  Byte GetKeyCount() const { return index_->GetKeyCount(); }
  Byte GetKeyIndex() const { return index_->KeyIndex(); }
  Byte GetKeyFieldCount() const { return index_->GetKeyFieldCount(index_->KeyIndex()); }
  bool GetKeyUnique() const { return index_->CurrentKeyUnique(); }
  Word GetKeySize() const { return index_->CurrentKeyLength(); }
  void GetKeyFields(Byte keyNo, std::array<Word, MaxKeyFields>& fieldNumbers) const {
    layout_.GetKeyFields(keyNo, fieldNumbers);
  }
  void GetKeyDefinition(Byte keyNo, TKeyDefinition& definition) const { index_->GetKeyDefinition(keyNo, definition); }

  // BLOB fields (datafilefields.cpp): results are returned, not raised. An
  // open BLOB's handle stands negated in its field.
  Word OpenBlob(bool logical, Word fieldNo, Byte* record, Byte mode);
  Word FreeBlob(bool logical, Word fieldNo, Byte* record);
  Word GetBlob(bool logical, Word fieldNo, const Byte* record, Integer offset, Byte* buffer, Integer length,
               Integer& bytesRead);
  Word PutBlob(bool logical, Word fieldNo, const Byte* record, Integer offset, const Byte* buffer, Integer length);
  Word TruncateBlob(bool logical, Word fieldNo, const Byte* record, Integer length);
  Word GetBlobSize(bool logical, Word fieldNo, const Byte* record, Integer& size);
  bool ValidBlobHandle(bool logical, Word fieldNo, const Byte* record);
  // Truncates every BLOB of the current record to nothing (raises).
  void ClearBlobs();
  void FreeBlobs();
  void UpdateBlobOffsets(bool flag, Byte* record);

  void InitRecord(Byte* buffer) { layout_.InitRecord(buffer); }
  void CheckRecordValidity(const Byte* buffer) { layout_.CheckRecordValidity(buffer); }
  bool CheckField(const AnsiString& text, TTableLayout::TFieldCheck kind, const Byte* fieldData,
                  const TFieldDefinition& definition) {
    return layout_.CheckField(text, kind, fieldData, definition);
  }
  static Cardinal GetRecordID(const Byte* buffer) { return TTableLayout::GetRecordID(buffer); }
  static void PutRecordID(Cardinal id, Byte* buffer) { TTableLayout::PutRecordID(id, buffer); }
  static Cardinal GetBlobRecord(const Byte* buffer) { return TTableLayout::GetBlobRecord(buffer); }
  static Integer BlobHandleOf(const Byte* reference) { return TTableLayout::BlobHandleOf(reference); }
  bool NoNewRecordIDs() const { return noNewRecordIDs_; }
  // --- end of field access and key building -------------------------------------

  // --- table creation and file maintenance ---------------------------------------
  // CreateTableFiles, VerifyTable*, RenameTableFiles, CopyTableFiles and
  // EmptyTableFiles (tablecreate.h).
  void CreateDataFile(Word languageID, Word sortID, Word userMajorVersion, Word userMinorVersion, bool encrypted,
                      const AnsiString& password, const AnsiString& description, Word blobBlockSize,
                      std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys,
                      bool primaryKeyOptional, bool leaveOpen = false);
  void VerifyStructureInformation(Word languageID, Word sortID, bool encrypted, const AnsiString& password,
                                  Word blobBlockSize, std::vector<TFieldDefinition>& fields,
                                  std::vector<TKeyDefinition>& keys, bool primaryKeyOptional);
  void VerifyFieldInformation(Word languageID, Word sortID, bool assignOffsets, std::vector<TFieldDefinition>& fields);
  void VerifyIndexInformation(Word languageID, Word sortID, const std::vector<TFieldDefinition>& fields,
                              std::vector<TKeyDefinition>& keys, bool primaryKeyOptional);
  void RenameDataFile(const AnsiString& newName);
  void CopyDataFile(const AnsiString& newName, bool toDisk = false);
  void EmptyDataFile();
  // --- end of table creation and file maintenance --------------------------------

  // --- index maintenance on an open table ------------------------------------------
  // AddTablePrimaryKey, AddTableSecondaryKey, DeleteTableKey and
  // DeleteTableKeyByIndex (tablekeys.h).
  void AddPrimaryKey(TKeyDefinition& key);
  void AddSecondaryKey(TKeyDefinition& key);
  void DeletePrimarySecondaryKey(const AnsiString& name, bool removeSlot);
  void DeletePrimarySecondaryKeyByIndex(Byte keyNo, bool removeSlot);
  // --- end of index maintenance ------------------------------------------------------

  // --- repair ----------------------------------------------------------------------------
  // RepairTableFiles (tablerepair.h).
  void RepairDataFile(bool verifyOnly);

  // --- restructure -----------------------------------------------------------------------
  // RestructureTableFiles, FieldDefinitionChanged, KeyDefinitionChanged,
  // ResyncTableFieldNumbers and RemoveDuplicateTableRecord
  // (tablerestructure.h).
  void RestructureDataFile(Word languageID, Word sortID, Word userMajorVersion, Word userMinorVersion, bool encrypted,
                           const AnsiString& password, const AnsiString& description, Word blobBlockSize,
                           std::vector<TFieldDefinition> fields, std::vector<TKeyDefinition> keys,
                           bool primaryKeyOptional, bool deleteOldFiles);
  static bool FieldDefinitionHasChanged(const TFieldDefinition& oldField, const TFieldDefinition& newField);
  static bool KeyDefinitionHasChanged(const TKeyDefinition& oldKey, const std::vector<TFieldDefinition>& oldFields,
                                      const TKeyDefinition& newKey, const std::vector<TFieldDefinition>& newFields);
  void ResyncFieldNumbers();
  void RemoveDuplicateRecord(TRecord* record, Byte failedKey, Cardinal missingKeys = 0);

  // --- writes left unfinished (datafilecrash.cpp) -----------------------------------------
  // Marks the data file's header before the first write of a change reaches
  // any of the three files; FlushBuffers takes the mark away once nothing is
  // left to write.
  void NoteFileWrite();
  // Whether a writer that died part-way left the mark behind (opening the
  // table then raises erTableDamaged, unless it is being repaired).
  bool WriteMarkOnDisk() { return writeMark_.OnDisk(); }
  // --- end of repair ---------------------------------------------------------------------

  // --- navigation, find, ranges and bookmarks (datafilenav.cpp) -------------------
  // The cursor: the index file keeps the position, this side builds search
  // keys and keeps the current record in step with it. In physical order (key
  // 255, or key 0 of a table without a primary key) positions and bookmarks
  // are record numbers. Reading operations take the read lock with change
  // detection first when strict change detection is on.
  void SetKeyIndex(Byte keyNo);
  // For a table that has read nothing since it was opened (no position, no
  // range, no filter): only the key changes, without a lock or a read, and the
  // table stays unpositioned until SetToBegin or another move. Any other
  // table is repositioned as by SetKeyIndex.
  void SetKeyIndexBeforeReading(Byte keyNo);
  void SetKeyName(const AnsiString& name);
  AnsiString GetKeyName() const { return index_->KeyName(); }
  void SetToEnd();
  void SetToRecordNumber(Integer n);
  // 0, erBOF or erEOF (returned, not raised); at either end Buffer gets a
  // blank record. A null Buffer receives nothing.
  Word GetCurrentRecord(Byte* buffer, bool lock);
  Word GetNextRecord(Byte* buffer);
  Word GetPriorRecord(Byte* buffer);
  // A whole key or record, or a prefix of fieldCount key fields and
  // partialLength characters of the next one.
  bool Find(bool isKey, const Byte* keyOrRecord, Integer fieldCount, bool nearest, Byte partialLength,
            Byte* resultBuffer);
  bool ExactFind(const Byte* record, Byte* resultBuffer);
  // A null begin or end leaves that side of the range open.
  void SetRange(bool isKey, const Byte* beginKeyOrRecord, Integer beginFieldCount, const Byte* endKeyOrRecord,
                Integer endFieldCount);
  void ResetRange();
  void GetBookmark(Byte* buffer);
  void SetToBookmark(const Byte* bookmark, bool keepBofEof);
  // -1, 0 or 1 in the current order.
  void CompareBookmarks(const Byte* a, const Byte* b, Integer& result);
  Word GetBookmarkSize() const;
  Byte* GetCurrentRecordBuffer();
  // True when the current record is the live record with this record number
  // and record ID: the one a caller saw before other processes' changes were
  // brought in.
  bool CurrentRecordIs(Integer recordNumber, Cardinal recordID) const;
  // Positions on the record that `other` is on: 0, or erRecordNotFound.
  Word SetToRecordBuffer(TDataFile& other);
  // Back on the record nearest to the current one after a change; with
  // loadRecord false, the record there is read only when it is asked for
  // (the next step of a loop that deleted the record mostly moves on).
  // currentKey, when given, is the current record's key in the current
  // index, made already by the caller.
  void RepositionCurrentRecord(bool loadRecord = true, const Byte* currentKey = nullptr);
  void RefreshRangeAndFilterUpdate(Integer recordNumber, const Byte* buffer);
  void RefreshRangeAndFilterDelete(Integer recordNumber);
  // The number that SetToRecordNumber takes back: the record number for key
  // 0 of a table without a primary key, else the sequence number.
  Integer GetRecordNumber();
  Integer GetPhysicalRecordNumber();
  Integer GetRecordCount();
  Integer GetActualRecordCount() const { return static_cast<Integer>(index_->GetHeaderRecordCount()); }
  Integer GetPhysicalRecordsUsed() const { return static_cast<Integer>(header_.NextRecordNumber) - 1; }
  bool GetBOF() const {
    PlaceDeferredPosition();
    return index_->GetBOF();
  }
  bool GetEOF() const {
    PlaceDeferredPosition();
    return index_->GetEOF();
  }
  // After a delete in a transaction the cursor's way to the nearest record
  // is put off until something asks where the cursor stands (no other
  // process writes the table meanwhile, and every change here places it
  // first); this places it. Also before the transaction lets go of the table.
  void PlaceDeferredPosition() const {
    if (positionDeferred_) const_cast<TDataFile*>(this)->PlaceDeferred();
  }
  bool GetRangeInEffect() const { return index_->RangeInEffect(); }
  bool GetFiltersInEffect() const { return index_->FiltersInEffect; }
  Cardinal PhysicalRecordsUsed() override;
  bool PhysicalRecordLive(Cardinal recordNumber) override;
  Integer ReadKeptIndexBytes(Int64 offset, Integer count, Byte* into) override;
  std::shared_ptr<const TPageImage> KeptPageImage(Cardinal offset) override;
  bool KeepsPageImages() override;
  // Whether bytes an earlier open kept may serve a read now (see datafile.cpp).
  bool KeptBytesServe();
  // The data file's bytes [offset, offset + count) into `into`, from those an
  // earlier open kept where they serve, else through the file; how many
  // arrived.
  Integer ReadStoredBytes(Int64 offset, Integer count, Byte* into);
  void KeepPageImage(Cardinal offset, std::shared_ptr<const TPageImage> image) override;

 private:
  bool BookmarksAreRecordNumbers() const;
  void LoadCurrentRecord(Byte direction);
  // Reads the current record when its read was put off.
  void LoadDeferredCurrentRecord() {
    if (currentDeferred_) ReadDeferredCurrentRecord();
  }
  void ReadDeferredCurrentRecord();
  // Puts off reading the record at the position until it is asked for.
  void DeferCurrentRecord();
  // Puts off placing the cursor at the first key from `key` (the current
  // key's) and the reading of the record there (PlaceDeferredPosition).
  void DeferPosition(const Byte* key);
  // After an append in a transaction that holds a shared table, the cursor
  // is on the new record, which stays current: its place in the current key
  // is put off until something asks where the cursor stands (the next
  // append, which takes its own place, does not: no other change moves the
  // first key from the record's own before it is placed). False, with
  // nothing put off, where the place may be another record's (a range or
  // filters) or is found another way (physical order).
  bool DeferAppendedPosition();
  void PlaceDeferred();
  Word CopyCurrentRecord(Byte* buffer);
  // GetNextRecord and GetPriorRecord.
  Word StepAndLoad(bool forward, Byte* buffer);
  // Bytes of the first `fieldCount` fields of the current key.
  Word KeyPrefixLength(Integer fieldCount) const;
  void BuildSearchKey(bool isKey, const Byte* keyOrRecord, Byte* key);
  void ChangeKey(Byte keyNo);

 public:
  // --- end of navigation, find, ranges and bookmarks ----------------------------

  // --- record insert, modify and delete (datafilerecords.cpp) ----------------------
  // Each change checks everything that can refuse it before any index,
  // record or BLOB changes, and undoes its index changes when a later step
  // still fails, so a refused change leaves the table as it was.
  // Adds the record in `buffer`, which becomes the current record; its record
  // ID is written into `buffer`.
  void AppendRecord(Byte* buffer);
  // Replaces the current record (whose lock the caller holds) by `buffer`.
  void ModifyRecord(Byte* buffer, bool unlockRecord, bool refreshFilters);
  void DeleteRecord(bool refreshFilters);
  // Sets the last record ID handed out; exclusive tables only.
  void SetNextRecordID(Cardinal id);
  // --- end of record insert, modify and delete --------------------------------------

  // --- transactions (TTableTransaction, tabletransaction.h) ---------------------------
  TTableTransaction& Transaction() { return transaction_; }
  void StartTransaction() { transaction_.Start(); }
  // Taken by the first change inside a transaction.
  void LockTransaction() { transaction_.Lock(); }
  void CommitTransaction() { transaction_.Commit(); }
  void UnlockTransaction() { transaction_.Unlock(); }

  // --- buffers and the in-memory image (datafiletrans.cpp) ----------------------------
  // Drops every cached record, page and block (adjusting the caches) and
  // reads the three headers again.
  void ClearBuffers(bool adjust);
  void FlushOSBuffers();
  // With ForceBufferFlush: what the three files were given since their last
  // sync, to the disk.
  void SyncAllWrites();
  bool DataFileIsLocked();
  bool RecordIsLocked();
  AnsiString GetDescription() const;
  TDateTime GetLastUpdated() const;
  bool GetIsEncrypted() const { return IsOpen() && header_.Encrypted != 0; }
  AnsiString GetPassword() const;
  enum TVersionType : Byte { vtFormat, vtUserMajor, vtUserMinor };
  AnsiString ReadVersionNum(TVersionType versionType);
  void SetPasswordCallback(TObject* object, std::function<bool(TObject*)> callback);
  void SetRepairProgressCallback(TObject* object, std::function<void(TObject*, Integer, Word)> callback);
  void SetIndexProgressCallback(TObject* object, std::function<void(TObject*, Integer, Word)> callback);
  void SetRestructureProgressCallback(TObject* object, std::function<void(TObject*, Integer, Word)> callback);
  void SetDataLostCallback(TObject* object,
                           std::function<void(TObject*, Byte, const AnsiString&, bool&, bool&)> callback);
  void SetRepairLogCallback(TObject* object, std::function<void(TObject*, const AnsiString&)> callback);
  // The image of an in-memory table: u32 length and the data file, u32
  // length and the index file, and with BLOB fields u32 length and the BLOB
  // file. LoadFromBuffer reads the image out (to save it on a stream);
  // SaveToBuffer and EndBufferSave put an image into the table (loading it
  // from a stream), which a read-only table refuses.
  Integer BeginBufferLoad();
  Integer LoadFromBuffer(Byte* buffer, Integer offset, Integer count);
  void EndBufferLoad();
  void BeginBufferSave();
  Integer SaveToBuffer(const Byte* buffer, Integer offset, Integer count);
  void EndBufferSave();
  // Lets go of an image written but not ended: the table keeps what it holds.
  void DiscardBufferSave();
  Integer GetBufferSize() const { return static_cast<Integer>(image_.size()); }
  void ResizeMemoryBuffer(Integer size);
  // --- end of buffers and the in-memory image ---------------------------

  // --- the commit journal (TTableTransaction, tabletransaction.h) ----------------------
  // A transaction's writes, and each flush's outside one, go to the journal
  // (writejournal.h) and reach the files only when all of them are known and
  // sealed in the spill file "name.TXJ": a commit is all or nothing across a
  // kill, and a transaction's changes beyond the budget wait on disk.
  static AnsiString JournalFileName(const AnsiString& tableName) {
    return TTableTransaction::JournalFileName(tableName);
  }
  // Bytes a transaction holds in memory: half in the caches, half in the
  // journal, until the caches fill their half; from then on three quarters
  // in the caches (most of it index pages) and one quarter in the journal.
  static constexpr size_t DefaultJournalBudget = 4u * 1024u * 1024u;
  void SetJournalBudget(size_t bytes) { transaction_.SetBudget(bytes); }
  const TWriteJournal& Journal() const { return transaction_.Journal(); }
  // Called after each write a commit's replay makes (tests stop a writer
  // part-way through its commit with it); empty means none.
  static void SetReplayHookForTesting(std::function<void()> hook) {
    TTableTransaction::SetReplayHook(std::move(hook));
  }

  // --- record filters (datafilefilters.cpp) ------------------------------------------
  // The filters live in the expression layer, which installs their factory
  // (tablefilters.h); a table gets them with its first filter. Without the
  // factory AddFilter answers erInvalidFilter. The operations that change a
  // filter rebuild the bitmaps navigation runs over.
  TTableFilters* Filters() { return filters_.get(); }
  // The 129th filter raises erTooManyFilters.
  Word AddFilter(void* clientData, const Byte* expressionRecord, size_t recordSize, TFilterToken* tokens,
                 bool ownsTokens, TFilterCallback callback, bool restrictToEarlier, TFilter*& handle);
  // A null handle drops every filter.
  Word DropFilter(TFilter* handle);
  Word ActivateFilter(TFilter* handle);
  Word DeactivateFilter(TFilter* handle);
  Word ResetFilter(const Byte* expressionRecord, size_t recordSize, TFilterToken* tokens, TFilter* handle);
  // olFull 0, olPartial 1, olNone 2 (none without filters).
  Byte GetFilterOptimizeLevel() const;
  // The filters' part of RefreshRangeAndFilters and its record forms, after
  // the range is brought up to date: in physical order or with filters in
  // effect the bitmaps are rebuilt, or follow the one record written or
  // deleted.
  void RefreshFilters();
  void RefreshFiltersForRecord(Integer recordNumber, const Byte* buffer);
  void RefreshFiltersForDelete(Integer recordNumber);
  // Drops the filters with the table's close.
  void CloseFilters();

  // --- end of record filters -----------------------------------------------------------

  // Raises code with the table's name as the data-file context.
  [[noreturn]] void RaiseTable(Word code) const;

 private:
  friend class TRecord;
  friend class TBulkAppend;
  friend class TDataFileInternals;

  void CheckHeaderBeforeAllocation();
  void CheckFieldArea();
  void CheckFieldLayout();
  void ResetOpenState();
  void SetUpFromHeader();
  void CheckKeyLayout();
  void PrepareCompanionFiles();
  TRecord* TakeBuffer(bool forRead = false, Integer recordNumber = 0);
  // A record that is not cached, read alone into a buffer of its own; null
  // when the file ends before it.
  TRecord* ReadOneRecord(Integer recordNumber);
  // A walk's read ahead in index order: the record asked for and the records
  // of the keys that follow (on the leaf page and the leaves beyond it), read
  // under the read lock the miss took. The record asked for, or null when
  // it is still to be read.
  TRecord* ReadFollowingRecords(Integer recordNumber, Byte direction);
  // following_'s records placed straight from the file's mapping, which
  // holds them all: false (nothing placed) where it does not.
  bool PlaceMappedFollowing();
  // The buffer PlaceMappedFollowing placed for the walk's next step when
  // `recordNumber` is that step's record and the buffer still holds it;
  // null otherwise.
  TRecord* NextWalkStep(Cardinal recordNumber);
  void SetCapacity();
  void WriteRecords(const std::vector<TRecord*>& records);
  Int64 RecordOffset(Integer recordNumber) const;
  // A transaction whose caches reached half the budget writes them to the
  // journal and from then on lets them evict.
  void SpillCachesIfOverBudget();
  // What the record and BLOB block caches take, as the transaction's budget
  // counts them.
  size_t CachedRecordAndBlockBytes() const;
  void ReloadAfterFinishedCommit();
  // TLockClient (datafileopen.cpp).
  bool CatchUpUnderLock(TLockPurpose purpose) override;
  Integer CurrentRecordNumber() override;
  TUserLockWait UserLockWait() const override;
  // TTableCaches (datafilejournal.cpp).
  void ReleaseCachedRecords() override { ReleaseBuffers(); }
  void FlushCaches(bool adjust, bool forceDataHeader, bool forceIndexHeader) override {
    FlushBuffers(adjust, forceDataHeader, forceIndexHeader);
  }
  void FlushToSystem() override { FlushOSBuffers(); }
  void SyncCachedWrites() override { SyncAllWrites(); }
  void KeepCurrentRecord() override { UseCurrentRecord(); }
  void DropCachedChanges() override { DropChangesOfFailedCommit(); }
  bool JournalAllowed() const override { return !repairInProgress_ && !creating_; }
  bool ForcesWrites() const override { return forceBufferFlush_; }
  void EndTransactionLock() override { TransactionWriteUnlockDataFile(); }
  void ClearWriteMarkIfClean();

  TObject* owner_;
  bool temporary_ = false;
  Word recordSize_ = 0;
  Cardinal readAheadLimit_ = 0;
  Word expressionLength_ = 0;
  Word logicalCount_ = 0;
  // The bytes a record buffer holds: the logical record size, or more when a
  // damaged header places fields beyond it (so field access stays inside).
  Cardinal bufferSize_ = 0;
  TDataFileHeader header_;
  // The write-in-progress byte as the last ReadHeader found it.
  Byte writeMarkRead_ = 0;
  std::unique_ptr<TIndexFile> index_{std::make_unique<TIndexFile>(this)};
  std::unique_ptr<TBlobFile> blob_{std::make_unique<TBlobFile>(this)};
  // What the table's parts see of it.
  TTableContext context_{*this, header_, *index_, *blob_};
  bool repairInProgress_ = false;
  // CreateDataFile at work: its flushes write the new files directly.
  bool creating_ = false;
  // Repair: this table is the in-memory copy a verify-only repair works on;
  // a failed repair keeps the write mark.
  bool repairingCopy_ = false;
  bool keepWriteMark_ = false;
  // The write mark in the data file's header (datafilecrash.cpp).
  TWriteMark writeMark_{*this};
  bool noNewRecordIDs_ = false;
  TTableLocks locks_{context_, *this};
  TTableLayout layout_{context_, noNewRecordIDs_, this};
  TTableTransaction transaction_{context_, locks_, writeMark_, *this};
  // Before the cache, which gives its buffers back to it.
  TBufferPool recordPool_;
  TBufferCache<TRecord> cache_;
  // Advanced to release every record buffer's use count at once.
  Cardinal useEpoch_ = 0;
  size_t capacity_ = 0;
  TRecord* current_ = nullptr;
  // The current record is record deferredRecord_ (0: none), not read yet
  // (current_ null): RepositionCurrentRecord(false).
  bool currentDeferred_ = false;
  Integer deferredRecord_ = 0;
  // The position is the first key from deferredKey_ in key deferredKeyNo_,
  // not placed yet (DeferPosition); the current record is deferred too.
  // After an append (positionAfterAppend_) the key is the current record's,
  // and the current record is kept.
  bool positionDeferred_ = false;
  bool positionAfterAppend_ = false;
  Byte deferredKeyNo_ = 0;
  std::array<Byte, MaxKeyLength> deferredKey_{};
  // A walk's read ahead takes the records of at most this many following
  // keys (over as many leaf pages as they need): the steps they serve are
  // cache hits without a lock, which see another process's commit only at
  // the next miss, so the number bounds how far a walk goes on over what it
  // read.
  static constexpr Cardinal WalkRunRecords = 256;
  // Set while GetNextRecord or GetPriorRecord loads the record it moved to.
  bool walking_ = false;
  std::vector<Cardinal> following_;
  // The records of the run PlaceMappedFollowing placed last, in the walk's
  // order, each with the buffer it placed (null for one found cached); the
  // next step's entry; the cache's Drops() when they were placed.
  struct TWalkStep {
    Cardinal recordNumber;
    TRecord* record;
  };
  std::vector<TWalkStep> walkRun_;
  size_t walkNext_ = 0;
  Cardinal walkDrops_ = 0;
  // What DeleteRecord keeps between deletes: the record as it was and the
  // record's BLOB fields with their chains.
  struct TDeleteChain {
    Word field;
    Word offset;     // the field's offset in the record
    Cardinal first;  // the chain's first block; 0 once freed
    bool own;        // the chain is the record's, to free
  };
  std::vector<Byte> deleteCopy_;
  std::vector<TDeleteChain> deleteChains_;
  // ReadRecordBuffers' batch and the buffer its reads land in.
  std::vector<TRecord*> batch_;
  std::unique_ptr<Byte[]> readBuffer_;
  // WriteRecords' pieces of a run written from the records' own buffers.
  std::vector<os::File::Piece> writePieces_;
  std::shared_ptr<TSharedReads> shared_;
  // The same for the index file's pages.
  std::shared_ptr<TSharedReads> indexShared_;
  TDataFileCallbacks callbacks_;
  bool forceBufferFlush_ = false;
  bool strictChangeDetection_ = false;
  // What FlushBuffers writes, into the journal while one is active.
  void FlushBuffersToFiles(bool adjust, bool forceDataHeader, bool forceIndexHeader);
  void DropChangesOfFailedCommit();
  // The in-memory image (datafiletrans.cpp).
  std::vector<Byte> image_;
  // What each filter was made of, so that a clone can make it again.
  struct TFilterRecipe {
    TFilter* handle;
    void* clientData;
    std::vector<Byte> expression;
    bool tokens;
    TFilterCallback callback;
    bool restrictToEarlier;
    bool active;
  };
  std::vector<TFilterRecipe> filterRecipes_;
  void NoteFilterDropped(TFilter* handle);
  void NoteFilterActive(TFilter* handle, bool active);
  void NoteFilterReset(TFilter* handle, const Byte* expression, size_t size, bool tokens);
  // The record filters (datafilefilters.cpp); after index_, so that they go
  // first.
  std::unique_ptr<TTableFilters> filters_;
};

}  // namespace vdb
