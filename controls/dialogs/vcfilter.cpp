/*
 * Restricts the dataset behind the dialog's data source to the records that meet a list of
 * criteria. Execute is the way in, with the form or, through ApplyFilter, without it;
 * ApplyCriteria then either hands the criteria to the SQL rewriter or installs a record-filter
 * event that runs the evaluator. For a table, IndexRanges can first narrow the records with an
 * index range, and the event still tests those that remain. The criteria live in field_info_ and
 * the searchable fields in db_field_info_; closing the dataset drops the criteria of a local
 * filter.
 */
#include "controls/dialogs/vcfilter.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcstr.h"
#include "controls/base/vcpdequery.h"
#include "controls/base/vcpdetable.h"
#include "controls/dialogs/vcfiltereval.h"
#include "controls/dialogs/vcsqlwhere.h"
#include "platform/pde/pde.h"
#include "platform/classes/typinfo.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope.h"

namespace {
bool SetLibraryOnFilter(TDataSet* DataSet, const TvcTableFilterEvent& Event);
}  // namespace

// ---- The component ----------------------------------------------------------------------------

void TvcFilterDataLink::ActiveChanged() { dialog_->LinkActive(Active()); }

TvcFilterDialog::TvcFilterDialog(TComponent* AOwner)
    : TvcCustomDialog(AOwner),
      link_(std::make_unique<TvcFilterDataLink>(this)),
      operators_(std::make_unique<TvcFieldOperators>()),
      selected_fields_(std::make_unique<TStringList>()),
      evaluator_(std::make_unique<TvcDummyForm>(nullptr, this)),
      rewriter_(std::make_unique<TvcSqlRewriter>()) {}

TvcFilterDialog::~TvcFilterDialog() {
  // Gone for the filter event it installed (already, when it was freed).
  LifeToken().Expire();
  TDataSet* ds = GetPrimaryDataSet();
  // Only a dataset that still carries this dialog's event is touched; one being destroyed is left
  // alone.
  if (ds != nullptr && ds == filtered_dataset_ && !ds->ComponentState().Contains(csDestroying)) {
    try {
      if (!filtered_by_own_event_ || !SetLibraryOnFilter(ds, nullptr)) ds->SetOnFilterRecord(nullptr);
    } catch (...) {
      // A destructor cannot raise; the dataset keeps no event of a dialog that is gone.
    }
  }
  // Detached here, while the members still exist, because a change of the link's active state
  // calls back into LinkActive.
  link_->SetDataSource(nullptr);
}

void TvcFilterDialog::SetDataSource(TDataSource* Value) {
  link_->SetDataSource(Value);
  if (Value != nullptr) {
    Value->FreeNotification(this);
    // A table has no SQL text to rewrite, so the method goes back to fdByFilter.
    if (Value->DataSet() != nullptr && vcIsClass(Value->DataSet(), "TTable")) filter_method_ = fdByFilter;
  }
}

void TvcFilterDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TvcCustomDialog::Notification(AComponent, Operation);
  if (Operation == opRemove && link_ && AComponent == link_->DataSource()) link_->SetDataSource(nullptr);
}

TDataSet* TvcFilterDialog::GetPrimaryDataSet() { return link_->DataSource() ? link_->DataSource()->DataSet() : nullptr; }

namespace {
bool HasSQL(TDataSet* DataSet) { return vcIsClass(DataSet, "TQuery") || IsPublishedProp(DataSet, "Sql"); }
}  // namespace

void TvcFilterDialog::SetFilterMethod(TvcFilterMethod Value) {
  TDataSet* ds = GetPrimaryDataSet();
  // Without a dataset there is nothing to check the value against, so it is taken as it is;
  // ApplyCriteria tests HasSQL again and falls back to LocalFilter.
  if (DataSource() == nullptr || ds == nullptr) {
    filter_method_ = Value;
    return;
  }
  if (Value != fdByFilter && !HasSQL(ds)) {
    MessageDlg("Invalid FilterMethod for Dataset. \rOnly fdByFilter is supported for this type of Dataset",
               mtWarning, {mbOK});
    return;
  }
  filter_method_ = Value;
}

// The list owns the new criterion. The pointer stays valid while the list grows, since each item
// has its own heap block, and dies with ClearFilter.
TvcFieldInfo* TvcFilterDialog::AddFieldInfo() {
  field_info_.push_back(std::make_unique<TvcFieldInfo>());
  return field_info_.back().get();
}

TvcDBFieldInfo* TvcFilterDialog::AddDBFieldInfo() {
  db_field_info_.push_back(std::make_unique<TvcDBFieldInfo>());
  return db_field_info_.back().get();
}

TvcDBFieldInfo* TvcFilterDialog::GetDBInfoForField(const std::string& FieldName) {
  for (auto& d : db_field_info_)
    if (vcEqualStr(d->FieldName, FieldName)) return d.get();
  return nullptr;
}

void TvcFilterDialog::AddDependent(TComponent* Component) {
  if (std::find(dependents_.begin(), dependents_.end(), Component) != dependents_.end()) return;
  dependents_.push_back(Component);
  FreeNotification(Component);
}

void TvcFilterDialog::RemoveDependent(TComponent* Component) {
  dependents_.erase(std::remove(dependents_.begin(), dependents_.end(), Component), dependents_.end());
  RemoveFreeNotification(Component);
}

void TvcFilterDialog::InitFields() {
  if (filter_method_ == fdByQueryModify)
    InitQueryFields();
  else
    InitTableFields();
}

void TvcFilterDialog::InitQueryFields() {
  TDataSet* ds = GetPrimaryDataSet();
  // Returns before the clear, so the field list of an earlier call survives here, while
  // InitTableFields empties it even without a dataset.
  if (ds == nullptr || !HasSQL(ds)) return;
  db_field_info_.clear();
  auto* query = dynamic_cast<TDBDataSet*>(ds);
  if (query == nullptr) return;
  for (TvcDBFieldInfo& d : vcSqlQueryFields(query)) *AddDBFieldInfo() = d;
}

void TvcFilterDialog::InitTableFields() {
  db_field_info_.clear();
  TDataSet* ds = GetPrimaryDataSet();
  if (ds == nullptr) return;
  for (int i = 0; i < ds->FieldCount(); ++i) {
    TField* f = ds->Fields()[i];
    TvcDBFieldInfo* d = AddDBFieldInfo();
    d->FieldName = f->FieldName();
    d->SQLFieldName = f->FieldName();
    d->FieldType = f->DataType();
    d->DisplayLabel = f->DisplayLabel();
    d->Size = f->Size();
  }
}

void TvcFilterDialog::ClearFilter() {
  field_info_.clear();
  TDataSet* ds = GetPrimaryDataSet();
  if (filter_method_ == fdByQueryModify && ds != nullptr && HasSQL(ds) && rewriter_->HasSaved())
    rewriter_->Restore(ds);
}

void TvcFilterDialog::DoInitDialog() {
  if (OnInitDialog) OnInitDialog(form_);
}

void TvcFilterDialog::DoSelectField(const std::string& FieldName, std::string& PictureMask, TStrings* ComboList) {
  if (OnSelectField) OnSelectField(this, FieldName, PictureMask, ComboList);
}

void TvcFilterDialog::LinkActive(bool Active) {
  // IndexRanges sets cancelling_range_ while it removes a range. Clearing on a deactivation raised
  // in that time would drop the very criteria being applied.
  if (Active || cancelling_range_) return;
  // Must come before ClearFilter, which empties the list tested here. Criteria of fdByQueryModify
  // survive the closing of the dataset.
  if (!field_info_.empty() && filter_method_ == fdByFilter) vcSetOnFilterEnabled(GetPrimaryDataSet(), false);
  if (filter_method_ == fdByFilter) ClearFilter();
}

void TvcFilterDialog::ApplyFilter() {
  show_form_ = false;
  // Runs on an exception too, so a failed apply cannot leave later Execute calls without their
  // form.
  TScopeExit undo([&] { show_form_ = true; });
  InitFields();
  Execute();
}

bool TvcFilterDialog::Execute() {
  TDataSet* ds = GetPrimaryDataSet();
  if (ds == nullptr) return false;
  // Only local filtering needs an open dataset; with fdByQueryModify a closed query goes on.
  if (!ds->Active() && filter_method_ == fdByFilter) {
    MessageDlg("Dataset must be active to perform local filtering (FilterMethod=fdByFilter).", mtError, {mbOK});
    return false;
  }
  // Equal words only warn: vcGetFilterOperator tests the or-word first, so both then read as OR.
  if (operators_->OrChar() == operators_->AndChar())
    MessageDlg("And and Or Operators have the same value.", mtWarning, {mbOK});
  bool result = true;
  {
    TScreenCursor hourglass;
    if (show_form_) {
      bool apply = false;
      result = ShowForm(apply);
      if (apply) ApplyCriteria();
    } else {
      ApplyCriteria();
    }
  }
  return result;
}

void TvcFilterDialog::ApplyCriteria() {
  TDataSet* ds = GetPrimaryDataSet();
  // Undoes the switch-off that LinkActive made when the dataset was last closed.
  vcSetOnFilterEnabled(ds, true);
  if (filter_method_ == fdByQueryModify && HasSQL(ds))
    QueryModify(ds);
  else
    LocalFilter(ds);
}

void TvcFilterDialog::QueryModify(TDataSet* DataSet) {
  if (db_field_info_.empty()) InitQueryFields();
  std::vector<TvcSqlCriterion> criteria;
  for (auto& info : field_info_) {
    // A criterion may carry only a label, or a name the dataset does not know; its field is then
    // looked up by title. If that finds nothing, the name stays as it was.
    if (info->FieldName.empty() || DataSet->FindField(info->FieldName) == nullptr) {
      const std::string name = vcGetFieldNameFromTitle(DataSet, info->DisplayLabel);
      if (!name.empty()) info->FieldName = name;
    }
    TvcSqlCriterion c;
    c.Info = *info;
    // Without a match c.Field keeps its defaults, with type ftUnknown.
    if (TvcDBFieldInfo* d = GetDBInfoForField(info->FieldName)) c.Field = *d;
    criteria.push_back(c);
  }
  // Copied on each apply, so property changes made since the last one take effect.
  rewriter_->Options.DateMode = date_mode_;
  rewriter_->Options.Operators = operators_.get();
  rewriter_->Options.OnEncodeDateTime = OnEncodeDateTime;
  rewriter_->OnExecuteSQL = [this](TDataSet* Query) {
    if (OnExecuteSQL) OnExecuteSQL(form_, dynamic_cast<TQuery*>(Query));
  };
  TScreenCursor hourglass;
  rewriter_->Apply(DataSet, criteria);
}

namespace {

// Sets the record-filter event of the library's engine datasets; false for
// other datasets.
bool SetLibraryOnFilter(TDataSet* DataSet, const TvcTableFilterEvent& Event) {
  if (auto* t = dynamic_cast<TvcTable*>(DataSet)) {
    t->SetOnFilter(Event);
    return true;
  }
  if (auto* q = dynamic_cast<TvcQuery*>(DataSet)) {
    q->SetOnFilter(Event);
    return true;
  }
  if (auto* p = dynamic_cast<TvcStoredProc*>(DataSet)) {
    p->SetOnFilter(Event);
    return true;
  }
  if (auto* b = dynamic_cast<TvcQBE*>(DataSet)) {
    b->SetOnFilter(Event);
    return true;
  }
  return false;
}

bool IsStringKey(TFieldType t) { return t == ftString || t == ftMemo || t == ftFmtMemo; }
bool IsIntegerKey(TFieldType t) { return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc; }

}  // namespace

void TvcFilterDialog::IndexRanges(TvcTable* Table) {
  // The range of a detail table serves its master link, so it must not be replaced.
  if (Table->MasterSource() != nullptr) return;
  // The range of the last apply goes first, even when optimization is now fdNone; otherwise the
  // new criteria would see only the records inside the old range.
  if (range_set_) {
    cancelling_range_ = true;
    {
      TScopeExit undo([&] { cancelling_range_ = false; });
      Table->FastCancelRange();
    }
    range_set_ = false;
  }
  if (optimization_ == fdNone) return;
  if (optimization_ == fdUseActiveIndex && Table->IndexFieldCount() == 0) return;
  // The first criterion that fits an index supplies the range and ends the loop; the others are
  // left to the filter event.
  for (auto& info : field_info_) {
    // Such a criterion wants the records outside its values, which one range cannot give.
    if (info->NonMatching) continue;
    if (info->MatchType != fdMatchExact && info->MatchType != fdMatchStart && info->MatchType != fdMatchRange)
      continue;
    if (info->MatchType != fdMatchRange) {
      bool is_or = false, is_and = false;
      std::string op;
      vcGetFilterOperator(info->FilterValue, operators_.get(), is_or, op, is_and);
      // A value with an operator, such as "red or blue", has several tokens and no single pair of
      // bounds.
      if (!op.empty() || info->FilterValue.empty()) continue;
    } else if (info->MinValue.empty() && info->MaxValue.empty()) {
      continue;
    }
    TField* field = Table->FindField(info->FieldName);
    if (field == nullptr) continue;
    const bool is_string = IsStringKey(field->DataType());
    // A range only narrows the records the criteria are tested on, so it is
    // left out wherever it could drop a record they accept: keys other than
    // texts and integers, and a search without case on an index with case.
    if (!is_string && !IsIntegerKey(field->DataType())) continue;
    // Integers that start with the same digits are not neighbours in the index: 12, 120 and 1200
    // have 13 and others between them.
    if (info->MatchType == fdMatchStart && !is_string) continue;
    std::string index_name;
    if (optimization_ == fdUseAllIndexes) {
      index_name = Table->FieldstoIndexWithCase(info->FieldName, info->MatchType == fdMatchStart ? info->CaseSensitive
                                                                                               : false);
      if (index_name == "?") continue;
    } else if (!SameText(Table->GetIndexFieldName(), info->FieldName)) {
      continue;
    }
    TIndexDef* def = nullptr;
    Table->IndexDefs().Update();
    if (!index_name.empty()) {
      for (int i = 0; i < Table->IndexDefs().Count(); ++i)
        if (Table->IndexDefs()[i]->Name() == index_name) def = Table->IndexDefs()[i];
    } else {
      def = Table->ActiveIndexDef();
    }
    // On an index with case, a range for "smith" would miss "Smith". An index without a known
    // definition counts as one with case.
    if (is_string && !info->CaseSensitive && (def == nullptr || !def->Options().Contains(ixCaseInsensitive)))
      continue;
    bool numbers_ok = true;
    // Turns a text into a key value. A text that is no integer clears numbers_ok instead of
    // raising, so the caller must test the flag before using the key.
    auto key = [&](const std::string& text) -> Variant {
      if (is_string) return Variant(text);
      Int64 n = 0;
      if (!TryStrToInt64(Trim(text), n)) numbers_ok = false;
      return Variant(n);
    };
    // Bounds an integer key cannot take are left to the criteria's own check.
    if (!is_string) {
      // A trial conversion, made for its effect on numbers_ok. With bounds "5" and "x" the first
      // call passes, the second clears the flag and the criterion is skipped.
      key(info->MatchType == fdMatchRange ? info->MinValue.empty() ? info->MaxValue : info->MinValue
                                          : info->FilterValue);
      if (info->MatchType == fdMatchRange && !info->MinValue.empty() && !info->MaxValue.empty()) key(info->MaxValue);
      if (!numbers_ok) continue;
    }
    // The index changes only after every check has passed, so a skipped criterion leaves the
    // table's order alone.
    if (!index_name.empty() && Table->IndexName() != index_name) Table->SetIndexName(index_name);
    const std::string& value = info->FilterValue;
    if (info->MatchType == fdMatchExact) {
      Table->SetRange({key(value)}, {key(value)});
    } else if (info->MatchType == fdMatchStart) {
      // With pad character 'z' and a field of size 5, "Sm" gives the range "Sm" to "Smzzz", which
      // takes in "Smith".
      Table->SetRange({key(value)}, {key(PadUpperRange(field->Size(), value))});
    } else {
      const std::string max = is_string ? PadUpperRange(field->Size(), info->MaxValue) : info->MaxValue;
      Table->CheckBrowseMode();
      Table->SetRangeStart();
      // Key values go to the bound opened last, start or end, so the order of these calls matters.
      // An empty bound is given no key value.
      if (!info->MinValue.empty()) Table->KeyBuffer() = {key(info->MinValue)};
      Table->SetRangeEnd();
      if (!info->MaxValue.empty()) Table->KeyBuffer() = {key(max)};
      Table->ApplyRange();
    }
    range_set_ = true;
    break;
  }
}

void TvcFilterDialog::LocalFilter(TDataSet* DataSet) {
  // Execute stops a closed dataset under fdByFilter, so this opens one that came here because it
  // has no SQL text.
  if (!DataSet->Active()) DataSet->Open();
  // The library's engine datasets have an "OnFilter" event of their own.
  const bool own_event = SetLibraryOnFilter(DataSet, nullptr);
  if (auto* table = dynamic_cast<TvcTable*>(DataSet)) IndexRanges(table);
  TvcTableFilterEvent event;
  if (!field_info_.empty()) {
    // The dataset can outlive the dialog, so the event holds a weak reference and accepts every
    // record once the dialog is gone.
    event = [dialog = TWeakRef<TvcFilterDialog>(this)](TDataSet* D, bool& Accept) {
      if (TvcFilterDialog* d = dialog.get())
        d->evaluator_->OnFilterEvent(D, Accept);
      else
        Accept = true;
    };
  }
  // Null when there are no criteria, so the destructor has no event to remove.
  filtered_dataset_ = event ? DataSet : nullptr;
  filtered_by_own_event_ = own_event;
  if (own_event) {
    SetLibraryOnFilter(DataSet, event);
    if (vcIsClass(DataSet, "TvcClientDataSet")) DataSet->SetFiltered(true);
    return;
  }
  // An empty event is assigned as well, which removes the filter of an earlier apply.
  DataSet->SetOnFilterRecord(event);
  DataSet->SetFiltered(true);
}
