// The clone: a second cursor on an open table, as the table component's
// searches on another index use it. It shares nothing with its original but
// the files; what the original writes reaches it by change detection.
#include "engine/storage/tableclone.h"

#include "engine/storage/datafile.h"
#include "engine/storage/datafileinternals.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

namespace vdb {

using TFilterRecipe = TDataFileInternals::TFilterRecipe;

std::unique_ptr<TDataFile> CloneTable(TDataFile& t) {
  if (!t.IsOpen()) t.RaiseTable(erFileInUse);
  if (t.Exclusive()) t.RaiseTable(erAccessDenied);
  for (const TFilterRecipe& r : TDataFileInternals::FilterRecipes(t))
    if (r.tokens) t.RaiseTable(erInvalidFilter);
  const bool lock = t.StrictChangeDetection() && !t.ReadLocked();
  if (lock) t.ReadLockDataFile();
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
  } unlock{t, lock};

  TSessionPasswordScope withPassword(t.GetPassword().substr(0, 15));

  auto clone = std::make_unique<TDataFile>(&t);
  clone->SetFileName(t.FileName());
  clone->SetExclusive(false);
  clone->SetReadOnly(t.ReadOnly());
  clone->SetInMemory(t.InMemory());
  clone->SetStrictChangeDetection(t.StrictChangeDetection());
  clone->OpenFile();
  clone->SetLogicalFieldMapping(t.LogicalFieldCount(), TDataFileInternals::LogicalFields(t));
  clone->SetKeyName(t.GetKeyName());
  if (t.IndexFile().RangeInEffect()) {
    clone->IndexFile().SetBeginRange(t.IndexFile().BeginRangeUnbounded() ? nullptr : t.IndexFile().BeginRangeKey());
    clone->IndexFile().SetEndRange(t.IndexFile().EndRangeUnbounded() ? nullptr : t.IndexFile().EndRangeKey());
    clone->IndexFile().ActivateRange();
    clone->RefreshRangeAndFilters();
  }
  for (const TFilterRecipe& r : TDataFileInternals::FilterRecipes(t)) {
    TFilter* handle = nullptr;
    Word result = clone->AddFilter(r.clientData, r.expression.empty() ? nullptr : r.expression.data(),
                                   r.expression.size(), nullptr, false, r.callback, r.restrictToEarlier, handle);
    if (result == 0 && r.active) result = clone->ActivateFilter(handle);
    if (result != 0) t.RaiseTable(result);
  }
  if (t.CurrentRecord()) {
    Word result = clone->SetToRecordBuffer(t);
    if (result != 0 && result != erRecordNotFound) t.RaiseTable(result);
  }
  return clone;
}

}  // namespace vdb
