/*
 * Connects TRecordFilters to an open TDataFile in both directions. Filter calls on the table are
 * passed down to its TRecordFilters, which in turn asks back for records, fields, keys and the
 * range, answered from the table and its index file. During a rebuild under a lock, records come
 * from the file's mapping or a read-ahead buffer; otherwise they are fetched one at a time and
 * copied. Results reach navigation through FilterStateChanged, which sets the bitmaps and the
 * count on the index file. InstallRecordFilters sets the factory that makes these objects, so it
 * has to run before a table can get one.
 */
#include "engine/expr/filterhost.h"

#include <algorithm>
#include <cstring>

#include "engine/expr/recordfilter.h"
#include "engine/storage/datafile.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

// One handler serves the filters of all tables. Being a function-local static, it is constructed
// on first use, so it does not depend on the initialization order of other translation units.
TFilterExceptionHandler& ExceptionHandler() {
  static TFilterExceptionHandler handler;
  return handler;
}

// One table's filters: TRecordFilters over the table's records, fields and
// keys, publishing its bitmaps to the index file after every change.
class TDataFileFilters final : public TTableFilters, public TFilterTable {
 public:
  // filters_ receives *this while members declared after it are not constructed yet. That works
  // because the TRecordFilters constructor just stores the reference and calls nothing on the
  // table.
  explicit TDataFileFilters(TDataFile& table) : table_(table), filters_(*this) {}

  // --- TTableFilters --------------------------------------------------------------
  Word AddFilter(void* clientData, const Byte* buffer, size_t bufferSize, TFilterToken* tokens, bool ownsTokens,
                 TFilterCallback callback, bool restrictToEarlier, TFilter*& handle) override {
    return filters_.AddFilter(clientData, buffer, bufferSize, tokens, ownsTokens, std::move(callback),
                              restrictToEarlier, handle);
  }
  Word ResetFilter(const Byte* buffer, size_t bufferSize, TFilterToken* tokens, TFilter* handle) override {
    return filters_.ResetFilter(buffer, bufferSize, tokens, handle);
  }
  Word DropFilter(TFilter* handle) override { return filters_.DropFilter(handle); }
  Word ActivateFilter(TFilter* handle) override { return filters_.ActivateFilter(handle); }
  Word DeactivateFilter(TFilter* handle) override { return filters_.DeactivateFilter(handle); }
  Word UpdateFilter(TFilter* handle) override { return filters_.UpdateFilter(handle); }
  void CheckForActiveFilters() override { filters_.CheckForActiveFilters(); }
  void UpdateAllFilters() override { filters_.UpdateAllFilters(); }
  void RebuildFilterBitmap() override { filters_.RebuildFilterBitmap(); }
  void UpdateRecordInBitmap(Integer recordNumber, const Byte* recordBuffer) override {
    filters_.UpdateRecordInBitmap(recordNumber, recordBuffer);
  }
  void DeleteRecordInBitmap(Integer recordNumber) override { filters_.DeleteRecordInBitmap(recordNumber); }
  int GetFilterCount() const override { return filters_.GetFilterCount(); }
  Byte GetFilterOptimizeLevel() const override { return filters_.GetFilterOptimizeLevel(); }
  void Close() override { filters_.Close(); }

  // --- TFilterTable ---------------------------------------------------------------
  TIndexFile& FilterIndexFile() override { return table_.IndexFile(); }
  // NextRecordNumber is the number the next new record gets, so the slots in use run to one below
  // it: 6 means records 1 to 5. The cast comes before the subtraction to keep the arithmetic
  // signed.
  Integer GetPhysicalRecordsUsed() override { return static_cast<Integer>(table_.Header().NextRecordNumber) - 1; }
  // Tries three sources in turn: the file's mapping, the run buffer filled by one larger read, and
  // a single record fetched through the table. The first two are used while RunsServe holds. The
  // pointer handed out refers to memory that a later call may overwrite or move, so a caller must
  // be done with it before asking for the next record.
  bool ReadFilterRecord(Integer recordNumber, const Byte*& record) override {
    if (RunsServe()) {
      // In place where the file's mapping has the record as it is read,
      // asked again for every record: anything the caller does between two
      // records (a filter's callback writing) may move the mapping.
      Integer one = 1;
      // A record already held in run_ skips the mapping. Otherwise `one` goes in as 1 and comes
      // back telling why no mapping was delivered: still 1 for a cached record, anything else when
      // a longer read is worth while.
      if (!runCount_ || recordNumber < runFirst_ || recordNumber >= runFirst_ + runCount_) {
        if (const Byte* mapped = table_.MappedRecordRun(recordNumber, one)) {
          record = mapped;
          return true;
        }
      }
      const size_t stride = table_.RecordBufferSize();
      if (recordNumber < runFirst_ || recordNumber >= runFirst_ + runCount_) {
        // A cached record among mapped ones is copied alone.
        const Integer most = one == 1 ? 1 : static_cast<Integer>(std::clamp<size_t>(
                                                 RunBytes / table_.PhysicalRecordSize(), 1, RunRecords));
        // The number of records is budgeted by their size in the file, the buffer by the size of a
        // record buffer. Records of 100 bytes give 262144 / 100 = 2621 per run, records of 20
        // bytes are capped at 4096, and one larger than RunBytes still gets a run of 1.
        run_.resize(static_cast<size_t>(most) * stride);
        runFirst_ = recordNumber;
        // ReadRecordRun may deliver fewer records than asked for. If the wanted one is not among
        // them, the check below fails and the record is fetched singly.
        runCount_ = table_.ReadRecordRun(recordNumber, most, run_.data());
      }
      if (recordNumber >= runFirst_ && recordNumber < runFirst_ + runCount_) {
        record = run_.data() + static_cast<size_t>(recordNumber - runFirst_) * stride;
        return true;
      }
    }
    TRecord* r = nullptr;
    if (!table_.GetRecord(recordNumber, true, false, ReadForward, r) || !r) return false;
    const Byte* bytes = r->GetRecordBufferPtr();
    // The bytes are copied before PutRecord gives the record back, so the pointer returned does
    // not depend on what the table does with its buffer afterwards.
    scratch_.assign(bytes, bytes + table_.RecordBufferSize());
    table_.PutRecord(r);
    record = scratch_.data();
    return true;
  }
  const Byte* FilterRecordRun(Integer first, Integer& count, size_t& stride) override {
    // With count set to 0 the mapping is not asked at all, and the null result tells the scan to
    // stop requesting runs.
    if (!RunsServe()) count = 0;
    const Byte* run = count > 0 ? table_.MappedRecordRun(first, count) : nullptr;
    if (!run && count == 1) {
      // The first is cached: its buffer is the record, the next may be mapped.
      run = table_.CachedRecordBytes(first);
      // A cached record forms a run of one, so the stride is not used to step to a neighbour. A
      // mapped run, in contrast, steps by the size of a record in the file.
      stride = table_.RecordBufferSize();
      return run;
    }
    stride = table_.PhysicalRecordSize();
    return run;
  }
  void GetFilterField(Word fieldNumber, const Byte* record, Byte* value, bool& isNull) override {
    table_.GetField(false, fieldNumber, record, value, isNull);
  }
  // GetField's lookup: by number once record IDs are frozen, else by
  // position. A BLOB's NULL flag and the record ID are read otherwise.
  bool FilterFieldSlot(Word fieldNumber, Word& offset, Byte& size) override {
    const TFieldDefinition* f = nullptr;
    if (table_.NoNewRecordIDs()) {
      for (int i = 1; i <= table_.FieldCount() && !f; ++i) {
        const TFieldDefinition* c = table_.PhysicalField(i);
        if (c && c->FieldNumber == fieldNumber) f = c;
      }
    } else {
      f = table_.PhysicalField(fieldNumber);
    }
    if (!f || f->IsAutoIncrement() || f->FieldType == etBlob) return false;
    // The null byte and the value must both lie inside the record buffer, since compiled
    // conditions read them directly: offset 10 with a size of 4 needs at least 15 bytes.
    if (static_cast<Cardinal>(f->Offset) + 1 + f->StorageSize > table_.RecordBufferSize()) return false;
    offset = f->Offset;
    size = f->StorageSize;
    return true;
  }
  const TFieldDefinition* FindFilterField(Word fieldNumber) override { return table_.FindPhysicalField(fieldNumber); }
  const TFieldDefinition* FindFilterFieldByName(const std::string& name) override {
    for (const TFieldDefinition& f : table_.PhysicalFields())
      if (SameText(f.Name, name)) return &f;
    return nullptr;
  }
  void PrepareDataForIndex(const TFieldDefinition& field, const Byte* data, Byte* keyField, bool caseInsensitive,
                           bool descending) override {
    table_.PrepareDataForIndex(field, data, keyField, caseInsensitive, descending);
  }
  void GetKeyValues(const Byte* record, Byte* key) override { table_.GetKeyValues(record, key); }
  Word GetLanguageID() override { return table_.GetLanguageID(); }
  Word GetSortID() override { return table_.GetSortID(); }
  Integer GetRecordCount() override { return static_cast<Integer>(table_.IndexFile().GetRecordCount()); }
  bool RangeInEffect() override { return table_.IndexFile().RangeInEffect(); }
  // An open side of the range stands for the first (last) key in key order.
  const Byte* RangeBeginKey() override {
    TIndexFile& ix = table_.IndexFile();
    if (!ix.BeginRangeUnbounded()) return ix.BeginRangeKey();
    // In a descending key the bytes 0xFF sort first, so the lowest bound is filled with them. The
    // begin and end bounds have separate buffers because callers hold both pointers at the same
    // time.
    bound_.assign(MaxKeyLength, ix.CurrentKeyDescending() ? 0xFF : 0x00);
    return bound_.data();
  }
  const Byte* RangeEndKey() override {
    TIndexFile& ix = table_.IndexFile();
    if (!ix.EndRangeUnbounded()) return ix.EndRangeKey();
    endBound_.assign(MaxKeyLength, ix.CurrentKeyDescending() ? 0x00 : 0xFF);
    return endBound_.data();
  }
  Integer RangeFirstSequence() override { return static_cast<Integer>(table_.IndexFile().RangeFirstSequence()); }
  Integer RangeLastSequence() override { return static_cast<Integer>(table_.IndexFile().RangeLastSequence()); }
  void ShowFilterException(std::exception_ptr error) override {
    // Without an installed handler the exception is dropped here.
    if (ExceptionHandler()) ExceptionHandler()(error);
  }
  bool RangeUpdating() override { return table_.IndexFile().UpdatingRange(); }
  void SetRebuildingFilters(bool on) override {
    table_.IndexFile().RebuildingFilters = on;
    rebuilding_ = on;
    // Emptied at both the start and the end of a rebuild, so that records read under one rebuild's
    // lock are not served in a later one.
    runCount_ = 0;
  }
  void FilterStateChanged(const TRecordFilters& filters) override {
    TIndexFile& ix = table_.IndexFile();
    ix.FiltersInEffect = filters.FiltersInEffect();
    ix.FilterBitmap = filters.FilterBitmap();
    ix.DeletedBitmap = filters.DeletedBitmap();
    // The index file's count is unsigned. Clamping at 0 first keeps a negative count from turning
    // into a huge one.
    ix.FilteredRecordCount = static_cast<Cardinal>(std::max<Integer>(filters.FilteredRecordCount(), 0));
  }

 private:
  // A rebuild reads the records in runs, one request each, while the table
  // holds a lock that keeps other writers out; the run lives as long as the
  // rebuild, so nothing it holds can go stale.
  static constexpr size_t RunBytes = 256 * 1024;
  // Caps the run for small records, where RunBytes alone would admit many more.
  static constexpr size_t RunRecords = 4096;
  // Both conditions are needed: the rebuild flag bounds the life of the buffer, and the lock or
  // exclusive use keeps its records current. When either is missing, ReadFilterRecord goes through
  // GetRecord for each record.
  bool RunsServe() const {
    return rebuilding_ && (table_.ReadLocked() || table_.WriteLocked() || table_.TransactionLocked() ||
                           table_.UserReadLocked() || table_.Exclusive());
  }

  TDataFile& table_;
  bool rebuilding_ = false;
  std::vector<Byte> run_;
  // The buffer holds records runFirst_ to runFirst_ + runCount_ - 1; a runCount_ of 0 marks it
  // empty, whatever runFirst_ says.
  Integer runFirst_ = 0;
  Integer runCount_ = 0;
  TRecordFilters filters_;
  std::vector<Byte> scratch_;
  std::vector<Byte> bound_;
  std::vector<Byte> endBound_;
};

}  // namespace

void InstallRecordFilters(TFilterExceptionHandler handler) {
  // The handler is looked up at the moment an exception is shown, so replacing it also affects
  // tables that are already open. The factory matters just for filters objects created later.
  ExceptionHandler() = std::move(handler);
  SetTableFiltersFactory([](TDataFile& table) { return std::make_unique<TDataFileFilters>(table); });
}

}  // namespace vdb
