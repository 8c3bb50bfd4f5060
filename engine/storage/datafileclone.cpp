// The clone: a second cursor on an open table, as the table component's
// searches on another index use it. It shares nothing with its original but
// the files; what the original writes reaches it by change detection.
#include "engine/storage/datafile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

namespace vdb {

// CloneDataFile rebuilds the filters from these recipes, so a filter that goes must leave the list
// too. A null handle empties the list, and an unknown one changes nothing.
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

// A null expression gives an empty range whatever the size, so the recipe then holds no expression
// bytes.
void TDataFile::NoteFilterReset(TFilter* handle, const Byte* expression, size_t size, bool tokens) {
  for (TFilterRecipe& r : filterRecipes_) {
    if (r.handle != handle) continue;
    r.expression.assign(expression, expression ? expression + size : expression);
    r.tokens = tokens;
  }
}

std::unique_ptr<TDataFile> TDataFile::CloneDataFile() {
  if (!IsOpen()) RaiseTable(erFileInUse);
  if (Exclusive()) RaiseTable(erAccessDenied);
  // Checked before the lock and the clone exist; one such recipe refuses the clone even when its
  // filter is inactive.
  for (const TFilterRecipe& r : filterRecipes_)
    if (r.tokens) RaiseTable(erInvalidFilter);
  // A read lock the caller already holds is left alone: only one taken here is released by the
  // guard, on return or on a raise.
  const bool lock = strictChangeDetection_ && !ReadLocked();
  if (lock) ReadLockDataFile();
  struct Unlock {
    TDataFile& table;
    bool held;
    ~Unlock() {
      if (!held) return;
      try {
        table.ReadUnlockDataFile();
      } catch (...) {
        // Letting go of a read lock writes nothing; the clone's result or failure stands.
      }
    }
  } unlock{*this, lock};

  // CreateDataFile accepts passwords of at most 15 characters.
  TSessionPasswordScope withPassword(GetPassword().substr(0, 15));

  auto clone = std::make_unique<TDataFile>(this);
  clone->SetFileName(FileName());
  clone->SetExclusive(false);
  clone->SetReadOnly(ReadOnly());
  clone->SetInMemory(InMemory());
  clone->SetStrictChangeDetection(strictChangeDetection_);
  clone->OpenFile();
  clone->SetLogicalFieldMapping(logicalCount_, logical_);
  clone->SetKeyName(GetKeyName());
  if (index_->RangeInEffect()) {
    // Null stands for an end without a bound.
    clone->index_->SetBeginRange(index_->BeginRangeUnbounded() ? nullptr : index_->BeginRangeKey());
    clone->index_->SetEndRange(index_->EndRangeUnbounded() ? nullptr : index_->EndRangeKey());
    clone->index_->ActivateRange();
    clone->RefreshRangeAndFilters();
  }
  for (const TFilterRecipe& r : filterRecipes_) {
    TFilter* handle = nullptr;
    Word result = clone->AddFilter(r.clientData, r.expression.empty() ? nullptr : r.expression.data(),
                                   r.expression.size(), nullptr, false, r.callback, r.restrictToEarlier, handle);
    // Inactive filters are added too, but stay inactive in the clone.
    if (result == 0 && r.active) result = clone->ActivateFilter(handle);
    if (result != 0) RaiseTable(result);
  }
  // Must precede the test of current_, which a deferred record may not have set yet.
  LoadDeferredCurrentRecord();
  if (current_) {
    Word result = clone->SetToRecordBuffer(*this);
    // Not finding the original's record is tolerated and the clone is still returned; other
    // failures discard it.
    if (result != 0 && result != erRecordNotFound) RaiseTable(result);
  }
  return clone;
}

}  // namespace vdb
