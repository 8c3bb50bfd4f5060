// The table's side of its record filters: adding, dropping, switching and
// resetting them (each followed by a rebuild of the bitmaps navigation runs
// over and a return to the current record, or the nearest visible one), and
// the filters' part of the refreshes after the range or a record changed. The filters
// themselves are the expression layer's (tablefilters.h).
#include "engine/storage/datafile.h"
#include "engine/storage/vdberrors.h"

namespace vdb {

namespace {

constexpr int MaxTableFilters = 128;

// The data file's read lock for one filter operation (and the one reading
// records takes on the way), unless an operation around it holds it
// already. A filter changes what the cursor's way after a delete passes
// over: that way is placed first.
TTableLockScope ReadLockForFilter(TDataFile& table) {
  table.PlaceDeferredPosition();
  return TTableLockScope(table.Locks(), tlRead);
}

}  // namespace

Word TDataFile::AddFilter(void* clientData, const Byte* expressionRecord, size_t recordSize, TFilterToken* tokens,
                          bool ownsTokens, TFilterCallback callback, bool restrictToEarlier, TFilter*& handle) {
  handle = nullptr;
  if (!filters_) filters_ = NewTableFilters(*this);
  if (!filters_) return erInvalidFilter;
  if (filters_->GetFilterCount() >= MaxTableFilters) RaiseTable(erTooManyFilters);
  TFilterRecipe recipe{nullptr, clientData, {}, tokens != nullptr, callback, restrictToEarlier, false};
  if (expressionRecord) recipe.expression.assign(expressionRecord, expressionRecord + recordSize);
  Word result = filters_->AddFilter(clientData, expressionRecord, recordSize, tokens, ownsTokens, std::move(callback),
                                    restrictToEarlier, handle);
  if (result == 0) {
    recipe.handle = handle;
    filterRecipes_.push_back(std::move(recipe));
  }
  return result;
}

Word TDataFile::DropFilter(TFilter* handle) {
  if (!filters_) return handle ? erInvalidFilterHandle : 0;
  TTableLockScope lock = ReadLockForFilter(*this);
  Word result = filters_->DropFilter(handle);
  if (result == 0) {
    NoteFilterDropped(handle);
    // In physical order the bitmaps stay; they may never have been built
    // (the filter was never switched on).
    if (index_->FiltersInEffect && index_->DeletedBitmap.empty()) filters_->UpdateAllFilters();
    filters_->RebuildFilterBitmap();
    RepositionCurrentRecord();
  }
  return result;
}

Word TDataFile::ActivateFilter(TFilter* handle) {
  if (!filters_) return erInvalidFilterHandle;
  TTableLockScope lock = ReadLockForFilter(*this);
  Word result = filters_->ActivateFilter(handle);
  if (result != 0) return result;
  NoteFilterActive(handle, true);
  if (handle)
    filters_->UpdateFilter(handle);
  else
    filters_->UpdateAllFilters();
  filters_->RebuildFilterBitmap();
  RepositionCurrentRecord();
  return 0;
}

Word TDataFile::DeactivateFilter(TFilter* handle) {
  if (!filters_) return erInvalidFilterHandle;
  TTableLockScope lock = ReadLockForFilter(*this);
  Word result = filters_->DeactivateFilter(handle);
  if (result == 0) {
    NoteFilterActive(handle, false);
    // In physical order the bitmaps stay; they may never have been built.
    if (index_->FiltersInEffect && index_->DeletedBitmap.empty()) filters_->UpdateAllFilters();
    filters_->RebuildFilterBitmap();
    RepositionCurrentRecord();
  }
  return result;
}

Word TDataFile::ResetFilter(const Byte* expressionRecord, size_t recordSize, TFilterToken* tokens, TFilter* handle) {
  if (!filters_) return expressionRecord || tokens ? erInvalidFilterHandle : erInvalidFilter;
  TTableLockScope lock = ReadLockForFilter(*this);
  Word result = filters_->ResetFilter(expressionRecord, recordSize, tokens, handle);
  if (result != 0) return result;
  NoteFilterReset(handle, expressionRecord, recordSize, tokens != nullptr);
  filters_->UpdateFilter(handle);
  filters_->RebuildFilterBitmap();
  RepositionCurrentRecord();
  return 0;
}

Byte TDataFile::GetFilterOptimizeLevel() const { return filters_ ? filters_->GetFilterOptimizeLevel() : 2; }

void TDataFile::RefreshFilters() {
  if (!filters_) return;
  filters_->CheckForActiveFilters();
  if (index_->IsPhysicalOrder() || index_->FiltersInEffect) {
    filters_->UpdateAllFilters();
    filters_->RebuildFilterBitmap();
  }
}

void TDataFile::RefreshFiltersForRecord(Integer recordNumber, const Byte* buffer) {
  if (!filters_) return;
  if (index_->IsPhysicalOrder() || index_->FiltersInEffect) {
    filters_->UpdateRecordInBitmap(recordNumber, buffer);
    filters_->RebuildFilterBitmap();
  }
}

void TDataFile::RefreshFiltersForDelete(Integer recordNumber) {
  if (!filters_) return;
  if (index_->IsPhysicalOrder() || index_->FiltersInEffect) filters_->DeleteRecordInBitmap(recordNumber);
}

void TDataFile::CloseFilters() {
  if (!filters_) return;
  std::unique_ptr<TTableFilters> filters = std::move(filters_);
  filterRecipes_.clear();
  filters->Close();
}

// What each filter was made of, kept for a clone (tableclone.h).
void TDataFile::NoteFilterDropped(TFilter* handle) {
  if (!handle) {
    filterRecipes_.clear();
    return;
  }
  for (auto it = filterRecipes_.begin(); it != filterRecipes_.end(); ++it)
    if (it->handle == handle) {
      filterRecipes_.erase(it);
      return;
    }
}

void TDataFile::NoteFilterActive(TFilter* handle, bool active) {
  for (TFilterRecipe& r : filterRecipes_)
    if (!handle || r.handle == handle) r.active = active;
}

void TDataFile::NoteFilterReset(TFilter* handle, const Byte* expression, size_t size, bool tokens) {
  for (TFilterRecipe& r : filterRecipes_) {
    if (r.handle != handle) continue;
    r.expression.assign(expression, expression ? expression + size : expression);
    r.tokens = tokens;
  }
}

}  // namespace vdb
