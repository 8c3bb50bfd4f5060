// The engine dataset's filters and searches. The framework's three ways of
// restricting or searching records all end in record filters of the table
// (engine/expr/recordfilter.h):
//   - the Filter text with FilterOptions: an expression filter, ExprFilter;
//   - OnFilterRecord: a callback filter, FuncFilter, whose callback runs the
//     event in the dsFilter state on the record being tested;
//   - FindFirst / FindNext / FindPrior / FindLast switch those two on for
//     the search when the dataset is not filtered, and Locate / Lookup on
//     fields that no index serves add a temporary lookup filter.
// Filters switched on or added for one search are removed again however the
// search ends.
#include <algorithm>
#include <cstring>

#include "engine/dataset/dbdataset.h"
#include "engine/dataset/filtertext.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/scope.h"

namespace vdb {

namespace {

// A value of KeyValues for field I of Count: a single field takes the whole
// value (the only element of a one-element array); several take element I.
Variant KeyValue(const Variant& KeyValues, size_t Index, size_t Count) {
  Variant value;
  if (KeyValues.IsArray()) {
    const int at = KeyValues.LowBound() + static_cast<int>(Index);
    if (at <= KeyValues.HighBound()) value = KeyValues[at];
  } else if (Count == 1) {
    value = KeyValues;
  }
  // An unassigned value stands for no value.
  return value.IsEmpty() ? Null() : value;
}

// Holds the table's read lock (and with it one change detection) for a few
// steps of the table's cursor, unless the lock is held already; released at
// the end whatever happens. No event of the dataset runs under it.
class TReadHold {
 public:
  explicit TReadHold(TDataFile* table) : table_(table), took_(!table->ReadLocked()) {
    try {
      table_->ReadLockDataFile();
    } catch (...) {
      if (took_ && table_->ReadLocked()) table_->ReadUnlockDataFile();
      throw;
    }
    took_ = took_ && table_->ReadLocked();
  }
  ~TReadHold() {
    if (!took_) return;
    try {
      table_->ReadUnlockDataFile();
    } catch (...) {
      // The steps' own result or error stands.
    }
  }
  TReadHold(const TReadHold&) = delete;
  TReadHold& operator=(const TReadHold&) = delete;

 private:
  TDataFile* table_;
  bool took_;
};

// Drops a filter added for one search, keeping the search's own failure.
void DropQuietly(TDataFile* Handle, TFilter* Filter) {
  try {
    Handle->DropFilter(Filter);
  } catch (...) {
    // The filter is gone from the table already, or the search's own failure is on its way.
  }
}

}  // namespace

// ---- creating filters -------------------------------------------------------------------------

TFilter* TVDBDataSet::CreateExprFilter(const std::string& Text, TFilterOptions Options, int /*Priority*/) {
  TExprParser parser(this, Text, Options);
  const std::vector<Byte>& data = parser.FilterData();
  TFilter* filter = nullptr;
  Check(handle_->AddFilter(nullptr, data.data(), data.size(), nullptr, false, {}, false, filter));
  return filter;
}

TFilter* TVDBDataSet::CreateFuncFilter(int /*Priority*/) {
  TFilter* filter = nullptr;
  // The client data is the dataset itself, a pointer-sized value.
  Check(handle_->AddFilter(
      this, nullptr, 0, nullptr, false,
      [](void* ClientData, const Byte* RecordBuffer, Integer RecordNumber) -> Word {
        return static_cast<TVDBDataSet*>(ClientData)->RecordFilter(RecordBuffer, RecordNumber);
      },
      false, filter));
  return filter;
}

TFilter* TVDBDataSet::CreateLookupFilter(const std::vector<TField*>& Fields, const Variant& Values,
                                         TLocateOptions Options, int /*Priority*/) {
  TFilterOptions options{TFilterOption::foNoPartialCompare};
  if (Options.Contains(TLocateOption::loCaseInsensitive)) options.Include(TFilterOption::foCaseInsensitive);
  TFilterExpr expr(this, options);
  TExprNode* root = nullptr;
  TExprNode* last = nullptr;
  for (size_t i = 0; i < Fields.size(); ++i) {
    last = expr.NewCompareNode(Fields[i], foEQ, KeyValue(Values, i, Fields.size()));
    root = root == nullptr ? last : expr.NewNode(enOperator, foAND, Variant(), root, last);
  }
  if (root == nullptr) DatabaseError(dbconsts::SExprIncorrect, this);
  if (Options.Contains(TLocateOption::loPartialKey)) last->Partial = true;
  const std::vector<Byte>& data = expr.GetFilterData(root);
  TFilter* filter = nullptr;
  Check(handle_->AddFilter(nullptr, data.data(), data.size(), nullptr, false, {}, false, filter));
  return filter;
}

// ---- the record callback ------------------------------------------------------------------------

Word TVDBDataSet::RecordFilter(const Byte* RecordBuffer, Integer /*RecordNumber*/) {
  bool accept = true;
  const TFilterRecordEvent& event = OnFilterRecord();
  if (!event) return 1;
  // The callback gets a copy of the record: reading a BLOB field writes its
  // handle into the record, and the table's bytes may be the file's
  // read-only mapping or its cached record. A callback that filters again
  // from inside gets a copy of its own.
  const size_t size = std::max<size_t>(handle_->RecordBufferSize(), static_cast<size_t>(recBufSize_));
  std::vector<Byte> nested;
  std::vector<Byte>& copy = filterRecordInUse_ ? nested : filterRecord_;
  if (copy.size() < size) copy.resize(size);
  std::memcpy(copy.data(), RecordBuffer, handle_->RecordBufferSize());
  const bool owner = !filterRecordInUse_;
  filterRecordInUse_ = true;
  {
    TScopeExit released([&] {
      if (owner) filterRecordInUse_ = false;
    });
    TDataSetState saved = SetTempState(dsFilter);
    TScopeExit restoreState([&] { RestoreState(saved); });
    TRestore<TRecordBuffer> filterBuffer(filterBuffer_, reinterpret_cast<TRecordBuffer>(copy.data()));
    // A failure goes on to the caller: the table's filters show the first
    // failure of a rebuild through the application's handler and let the
    // record pass.
    event(this, accept);
  }
  return accept ? 1 : 0;
}

// ---- switching filters -----------------------------------------------------------------------------

void TVDBDataSet::ActivateFilters() {
  if (exprFilter_ != nullptr && handle_->ActivateFilter(exprFilter_) != 0) {
    // The table no longer knows the filter: make it again from the text.
    DropQuietly(handle_, exprFilter_);
    exprFilter_ = nullptr;
    exprFilter_ = CreateExprFilter(Filter(), FilterOptions(), 0);
    Check(handle_->ActivateFilter(exprFilter_));
  }
  if (funcFilter_ != nullptr && handle_->ActivateFilter(funcFilter_) != 0) {
    DropQuietly(handle_, funcFilter_);
    funcFilter_ = nullptr;
    funcFilter_ = CreateFuncFilter(1);
    Check(handle_->ActivateFilter(funcFilter_));
  }
}

void TVDBDataSet::DeactivateFilters() {
  if (funcFilter_ != nullptr) Check(handle_->DeactivateFilter(funcFilter_));
  if (exprFilter_ != nullptr) Check(handle_->DeactivateFilter(exprFilter_));
}

void TVDBDataSet::SetFilterHandle(TFilter*& Slot, TFilter* Value) {
  if (Filtered()) {
    CursorPosChanged();
    DestroyLookupCursor();
    if (Slot != nullptr) handle_->DropFilter(Slot);
    Slot = Value;
    if (Value != nullptr) Check(handle_->ActivateFilter(Value));
  } else {
    if (Slot != nullptr) handle_->DropFilter(Slot);
    Slot = Value;
  }
}

void TVDBDataSet::SetFilterData(const std::string& Text, TFilterOptions Options) {
  if (Active()) {
    CheckBrowseMode();
    if (Filter() != Text || FilterOptions() != Options) {
      // A text that does not parse raises here and changes nothing.
      TFilter* filter = Text.empty() ? nullptr : CreateExprFilter(Text, Options, 0);
      SetFilterHandle(exprFilter_, filter);
    }
  }
  TDataSet::SetFilterText(Text);
  TDataSet::SetFilterOptions(Options);
  if (Active() && Filtered()) First();
}

void TVDBDataSet::SetFilterText(const std::string& Value) { SetFilterData(Value, FilterOptions()); }

void TVDBDataSet::SetFilterOptions(TFilterOptions Value) { SetFilterData(Filter(), Value); }

void TVDBDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    // Opening applies the filters.
    TDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (Filtered() != Value) {
    DestroyLookupCursor();
    // The filters switch and the table goes to its first record under one
    // read lock: First below then finds that record cached, without a lock
    // and a change detection of its own. The lock goes before First runs
    // the dataset's events.
    TReadHold hold(handle_);
    if (Value)
      ActivateFilters();
    else
      DeactivateFilters();
    TDataSet::SetFiltered(Value);
    try {
      handle_->SetToBegin();
    } catch (...) {
      // Only a head start: First goes there itself and meets the failure
      // the way it always has.
    }
  }
  First();
}

void TVDBDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(Value);
    return;
  }
  CheckBrowseMode();
  // A table that refuses the filter keeps the event it had.
  TFilter* filter = Value ? CreateFuncFilter(1) : nullptr;
  TDataSet::SetOnFilterRecord(Value);
  SetFilterHandle(funcFilter_, filter);
  if (Filtered()) First();
}

// ---- FindFirst, FindNext, FindPrior, FindLast ----------------------------------------------------

bool TVDBDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  UpdateCursorPos();
  CursorPosChanged();
  // The record the search starts from; 0 before the first record.
  const Integer from = handle_->GetCurrentRecord(nullptr, false) == 0 ? handle_->GetPhysicalRecordNumber() : 0;
  const bool temporary = !Filtered();
  Word status = erEOF;
  try {
    if (temporary) ActivateFilters();
    if (GoForward) {
      if (Restart) {
        handle_->SetToBegin();
        status = handle_->GetNextRecord(nullptr);
      } else if (handle_->GetCurrentRecord(nullptr, false) == 0 && handle_->GetPhysicalRecordNumber() != from) {
        // The filters hid the record the search started from and put the
        // table on the next record they let through: that is the one.
        status = 0;
      } else {
        status = handle_->GetNextRecord(nullptr);
      }
    } else {
      if (Restart) handle_->SetToEnd();
      status = handle_->GetPriorRecord(nullptr);
    }
  } catch (...) {
    if (temporary) {
      try {
        DeactivateFilters();
      } catch (...) {
        // The search's failure is the one raised; dropping a temporary filter writes nothing.
      }
    }
    throw;
  }
  if (temporary) DeactivateFilters();
  if (status == 0) {
    Resync({rmExact, rmCenter});
    found = true;
  }
  if (found) DoAfterScroll();
  return found;
}

// ---- Locate and Lookup --------------------------------------------------------------------------------

bool TVDBDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  DoBeforeScroll();
  const bool found = LocateRecord(KeyFields, KeyValues, Options, true);
  if (found) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

Variant TVDBDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                            const std::string& ResultFields) {
  Variant result = Null();
  if (!LocateRecord(KeyFields, KeyValues, {}, false)) return result;
  TRecordBuffer buffer = TempBuffer();
  TDataSetState saved = SetTempState(dsCalcFields);
  TScopeExit restoreState([&] { RestoreState(saved); });
  TRecordBuffer savedCalc = CalcBuffer();
  SetCalcBuffer(buffer);
  TScopeExit restoreCalc([&] { SetCalcBuffer(savedCalc); });
  if (CalcFieldsSize() > 0) CalculateFields(buffer);
  result = FieldValues(ResultFields);
  return result;
}

bool TVDBDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                               bool SyncCursor) {
  CheckBrowseMode();
  CursorPosChanged();
  // The whole search runs under one read lock of the table: other
  // processes' changes come in once, before it, and never between the
  // record found and the cursor put on it.
  TReadHold hold(handle_);
  TRecordBuffer buffer = TempBuffer();
  auto* record = reinterpret_cast<Byte*>(buffer);
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  if (fields.empty()) return false;

  const bool caseInsensitive = Options.Contains(TLocateOption::loCaseInsensitive);
  TDataFile* cursor = MapsToIndex(fields, caseInsensitive) ? handle_ : GetLookupCursor(KeyFields, caseInsensitive);
  bool found = false;

  if (cursor != nullptr) {
    // Through an index: the key values go into a record, the record's key
    // is searched for.
    Integer fieldCount = static_cast<Integer>(fields.size());
    Byte partialLength = 0;
    {
      TDataSetState saved = SetTempState(dsFilter);
      TScopeExit restoreState([&] { RestoreState(saved); });
      TRestore<TRecordBuffer> filterBuffer(filterBuffer_, buffer);
      handle_->InitRecord(record);
      for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(KeyValue(KeyValues, i, fields.size()));
      if (Options.Contains(TLocateOption::loPartialKey) && fields.back()->DataType() == ftString) {
        --fieldCount;
        partialLength = static_cast<Byte>(std::min<size_t>(fields.back()->AsString().size(), 255));
      }
      if (cursor != handle_) cursor->Refresh();
      found = cursor->Find(false, record, fieldCount, partialLength > 0, partialLength, record);
    }
    if (found && SyncCursor && cursor != handle_) {
      // The record as the search found it: this cursor's copy may be older.
      handle_->Refresh();
      Check(handle_->SetToRecordBuffer(*cursor));
    }
    return found;
  }

  // Through a temporary filter over the records the dataset's own filters
  // let through; it goes again however the search ends.
  TFilter* filter = CreateLookupFilter(fields, KeyValues, Options, 2);
  try {
    Check(handle_->ActivateFilter(filter));
    handle_->SetToBegin();
    found = handle_->GetNextRecord(record) == 0;
  } catch (...) {
    DropQuietly(handle_, filter);
    throw;
  }
  Check(handle_->DropFilter(filter));
  return found;
}

}  // namespace vdb
