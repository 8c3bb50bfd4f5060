// Record filters of an open table. A filter is an expression tree or a
// record callback; each is kept as a record bitmap (engine/storage/
// vdbhelpers.h: one bit per physical record), and navigation runs over the
// combined bitmap:
//
//   FilterBitmap = RangeBitmap (when a range is set) AND DeletedBitmap
//                  AND the bitmap of every active filter
//
// Where a condition compares an indexed field with a constant, its bitmap is
// marked by walking the index between two keys; a set that holds more than
// half of the live records is marked as its complement and inverted. Other
// conditions are evaluated record by record, an AND's right operand only for
// the records its left operand let through.
//
// Every builder reports a restart when an index page or a record was not
// delivered (another process changed the table); the rebuild then starts
// over from the beginning.
//
// The filters belong to the table's index file: TRecordFilters holds the
// filter list, the bitmaps, the guards against re-entry and the walks over
// the index pages; what it needs of the table beyond the index file comes
// through TFilterTable. Used by one thread at a time, like its table.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/expr/exprrating.h"
#include "engine/expr/exprtoken.h"
#include "engine/expr/filtertable.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/tablefilters.h"

namespace vdb {

constexpr int kMaxFilters = 128;
// Key buffers of the walks: room for the longest key.
constexpr int kFilterKeySize = MaxKeyLength;

class TRecordFilters;

// A callback filter (TFilterCallback) that raises lets the record pass; the
// first exception of a rebuild is shown once when the rebuild ends.

class TFilter {
 public:
  explicit TFilter(TRecordFilters* indexFile);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  void Activate() { Active = true; }
  void Deactivate() { Active = false; }
  const std::vector<Byte>& GetBitmapData() const { return Bitmap; }
  // Rebuilds the bitmap from base (the records it may keep).
  void Update(const std::vector<Byte>& base, Integer size, bool& restart);
  // One record was written: its bit follows the filter.
  void UpdateRecord(Integer size, Integer recordNumber, const Byte* recordBuffer);
  void DeleteRecord(Integer recordNumber);
  // A new tree from a buffer (owned) or the caller's tree.
  void ResetFilterExpression(const Byte* buffer, size_t bufferSize, TFilterToken* tokens);

  // The set of records token accepts, into bitmap (which holds on entry the
  // records an AND lets the scan restrict itself to); the level achieved.
  TOptimizeLevel EvaluateFilter(std::vector<Byte>& bitmap, TFilterToken* token, TFilterOperator parentOp,
                                bool& restart);
  void BuildIndexedBitmap(std::vector<Byte>& bitmap, TFilterOperator op, const TFilterToken* fieldToken,
                          const TFilterToken* constant, Byte partialLength, bool& restart);
  void BuildNonIndexedBitmap(std::vector<Byte>& bitmap, const TFilterToken* token, TFilterOperator op,
                             bool& restart);
  bool EvaluateFilterForRecord(const Byte* recordBuffer, Integer recordNumber, const TFilterToken* token);

  TRecordFilters* IndexFile;
  bool OwnsTokens = false;
  TFilterToken* Tokens = nullptr;
  void* ClientData = nullptr;
  TFilterCallback Callback;
  std::vector<Byte> Bitmap;
  bool Active = false;
  bool IsCallback = false;
  TOptimizeLevel OptimizeLevel = olNone;
  bool RestrictToEarlier = false;

 private:
  friend class TRecordFilters;
  bool givenTokensOwned_ = false;
};

class TRecordFilters : public TIndexProbe {
 public:
  explicit TRecordFilters(TFilterTable& table);
  ~TRecordFilters() override;
  TRecordFilters(const TRecordFilters&) = delete;
  TRecordFilters& operator=(const TRecordFilters&) = delete;

  TFilterTable& Table() { return table_; }
  TIndexFile& Index() { return table_.FilterIndexFile(); }

  // --- the list (engine result codes, 0 = success) ----------------------------
  // A buffer of bufferSize bytes, or a tree, or with neither a callback. The
  // 129th filter raises erTooManyFilters.
  Word AddFilter(void* clientData, const Byte* buffer, size_t bufferSize, TFilterToken* tokens, bool ownsTokens,
                 TFilterCallback callback, bool restrictToEarlier, TFilter*& handle);
  Word ResetFilter(const Byte* buffer, size_t bufferSize, TFilterToken* tokens, TFilter* handle);
  // nil: every filter.
  Word DropFilter(TFilter* handle);
  Word ActivateFilter(TFilter* handle);
  Word DeactivateFilter(TFilter* handle);
  void DropAllFilters();
  void CheckForActiveFilters();
  int GetFilterCount() const { return static_cast<int>(filters_.size()); }
  TFilter* GetFilter(int index) const { return filters_.at(static_cast<size_t>(index)).get(); }
  TOptimizeLevel GetFilterOptimizeLevel() const;
  // Drops every filter and frees the bitmaps (the index file closes).
  void Close();

  // --- the bitmaps ---------------------------------------------------------------
  Word UpdateFilter(TFilter* handle);
  void UpdateAllFilters();
  void RebuildFilterBitmap();
  void UpdateRecordInBitmap(Integer recordNumber, const Byte* recordBuffer);
  void DeleteRecordInBitmap(Integer recordNumber);
  void UpdateRangeBitmap(bool& restart);
  void UpdateDeletedBitmap(bool& restart);
  // (physical records used div 8) + 1.
  Integer BitmapSize();
  // RangeBitmap AND DeletedBitmap with a range, else DeletedBitmap.
  std::vector<Byte> BaseBitmap();

  bool FiltersInEffect() const { return filtersInEffect_; }
  const std::vector<Byte>& FilterBitmap() const { return filterBitmap_; }
  const std::vector<Byte>& RangeBitmap() const { return rangeBitmap_; }
  const std::vector<Byte>& DeletedBitmap() const { return deletedBitmap_; }
  Integer FilteredRecordCount() const { return filteredRecordCount_; }
  bool Rebuilding() const { return rebuilding_; }

  // --- index walks ------------------------------------------------------------------
  // Keys of the current key from start to end (key order).
  Integer CountIndexedRecords(const Byte* start, const Byte* end, bool& restart);
  // Clears bitmap and marks the records of the keys from start to end.
  // Virtual so that tests can watch which side of a condition is walked.
  virtual void NavigateIndexedRecords(const Byte* start, const Byte* end, std::vector<Byte>& bitmap, bool& restart);
  // The two keys between which the keys satisfying `field op constant` lie
  // in the current key's order; low holds the prepared constant behind its
  // null byte. False when no key can satisfy it.
  static bool BuildRangeFromConstant(TFilterOperator op, Byte fieldType, Byte fieldSize, Byte partialLength,
                                     bool descending, Byte* lowKey, Byte* highKey, Word keyLength);

  // --- TIndexProbe ------------------------------------------------------------------
  Byte CurrentIndex() override;
  void RestoreIndex(Byte index) override;
  bool ChangeToIndexForField(Word fieldNumber, bool caseInsensitive, bool anyCase) override;
  Integer GetOptimizationCount(TFilterOperator op, const TFilterToken* field, const TFilterToken* constant,
                               Byte partialLength) override;
  Integer GetRecordCount() override { return table_.GetRecordCount(); }

 private:
  friend class TFilter;
  // One rebuild as the callbacks see it: their first exception is shown
  // when the outermost rebuild ends.
  class RebuildScope;
  class RebuildGuard;

  TFilter* Find(TFilter* handle) const;
  TokenPtr ConvertBuffer(const Byte* buffer, size_t size);
  void ResizeAll(Integer size);
  void NoteCallbackException(std::exception_ptr error);
  // The keys from start to end of the current key into bitmap (cleared
  // first), the smaller side walked.
  void MarkKeys(const Byte* low, const Byte* high, bool complementIsSmaller, std::vector<Byte>& bitmap,
                bool& restart);

  TFilterTable& table_;
  std::vector<std::unique_ptr<TFilter>> filters_;
  bool filtersInEffect_ = false;
  std::vector<Byte> filterBitmap_;
  std::vector<Byte> rangeBitmap_;
  std::vector<Byte> deletedBitmap_;
  Integer filteredRecordCount_ = 0;
  bool rebuilding_ = false;
  int rebuildDepth_ = 0;
  std::exception_ptr callbackError_;
};

}  // namespace vdb
