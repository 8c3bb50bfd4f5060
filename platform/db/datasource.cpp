// TDataSource, TDataLink and TFieldDataLink: how controls follow a dataset.
//
// A dataset passes every DataEvent to its sources; a source passes it to its
// links, which turn it into one callback each:
//
//   deFieldChange      RecordChanged(field)   (not while the link writes)
//   deRecordChange     RecordChanged(nullptr) (not while the link writes)
//   deDataSetChange    DataSetChanged
//   deDataSetScroll    DataSetScrolled(distance)
//   deLayoutChange     LayoutChanged
//   deUpdateState      ActiveChanged / EditingChanged, when they change
//   deCheckBrowseMode  CheckBrowseMode
//   deUpdateRecord     UpdateData
//   deFocusControl     FocusControl
//
// Events other than deUpdateState reach only active links.
#include <algorithm>

#include "platform/db/db.h"
#include "platform/db/dbconsts.h"
#include "platform/classes/typinfo.h"
#include "platform/rtl/scope.h"

using namespace dbconsts;

// ---- TDataSource --------------------------------------------------------------------

VELMORA_PUBLISH(TDataSource,
                PublishedObject<TDataSource, TDataSet>("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet),
                PublishedBoolean<TDataSource>("AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit),
                PublishedBoolean<TDataSource>("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled),
                PublishedEvent<TDataSource, TDataChangeEvent>(
                    "OnDataChange", [](TDataSource* s) { return s->OnDataChange; },
                    [](TDataSource* s, const TDataChangeEvent& f) { s->OnDataChange = f; }),
                PublishedEvent<TDataSource, TNotifyEvent>(
                    "OnStateChange", [](TDataSource* s) { return s->OnStateChange; },
                    [](TDataSource* s, const TNotifyEvent& f) { s->OnStateChange = f; }),
                PublishedEvent<TDataSource, TNotifyEvent>(
                    "OnUpdateData", [](TDataSource* s) { return s->OnUpdateData; },
                    [](TDataSource* s, const TNotifyEvent& f) { s->OnUpdateData = f; }));

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  if (dataset_ != nullptr) {
    dataset_->RemoveDataSource(this);
    dataset_ = nullptr;
  }
  // Links are not owned here and outlive the source. The loop looks at the list afresh on each
  // turn, so links_ may change while a link's callback runs. source_ is cleared before UpdateState
  // because the link works out its state from it and must find itself inactive.
  while (!links_.empty()) {
    TDataLink* link = links_.back();
    links_.pop_back();
    link->source_ = nullptr;
    link->UpdateState();
  }
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == dataset_) return;
  // Checked before anything is changed, so a refused dataset leaves the current one attached.
  if (Value != nullptr && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
  // The links let go of the old dataset before they take up the new one,
  // even when both are in the same state.
  if (dataset_ != nullptr) {
    dataset_->RemoveDataSource(this);
    dataset_ = nullptr;
    UpdateState();
  }
  dataset_ = Value;
  // Registered before UpdateState, because links that become active there ask the dataset to
  // recompute its buffer count from its links.
  if (dataset_ != nullptr) dataset_->AddDataSource(this);
  UpdateState();
}

// Climbs the master chain: from a dataset to the source it depends on, then to that source's
// dataset. For a detail dataset whose GetDataSource is this source, the first step already answers
// true, and SetDataSet refuses it.
bool TDataSource::IsLinkedTo(TDataSet* DataSet) const {
  while (DataSet != nullptr) {
    TDataSource* source = DataSet->GetDataSource();
    if (source == nullptr) return false;
    if (source == this) return true;
    DataSet = source->DataSet();
  }
  return false;
}

void TDataSource::SetEnabled(bool Value) {
  enabled_ = Value;
  UpdateState();
}

void TDataSource::Edit() {
  // Tests the source's own state_, not the dataset's, so a disabled source, whose state is
  // dsInactive, does not begin an edit.
  if (auto_edit_ && state_ == dsBrowse && dataset_ != nullptr) dataset_->Edit();
}

void TDataSource::UpdateState() {
  TDataSetState state = (enabled_ && dataset_ != nullptr) ? dataset_->State() : dsInactive;
  if (state == state_) return;
  TDataSetState prior = state_;
  // Stored before the links are told, since each link reads State() back instead of receiving the
  // state with the event.
  state_ = state;
  NotifyLinks(deUpdateState, 0);
  if (ComponentState().Contains(csDestroying)) return;
  if (OnStateChange) OnStateChange(this);
  // Leaving dsInactive means there is a record to show where there was none, so the handler hears
  // of it with no particular field. A step such as dsBrowse to dsEdit fires only OnStateChange.
  if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::NotifyLinks(TDataEvent Event, std::intptr_t Info) {
  // Callbacks may attach or detach links, which would upset a walk over links_ itself. The walk
  // uses a copy and looks each link up in the live list first, so one removed by an earlier
  // callback, and perhaps destroyed, is not called. A link added meanwhile misses this event.
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) {
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(Event, Info);
  }
}

void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info) {
  // Handled ahead of the inactive test below, because this event is what brings an inactive source
  // to life.
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  // Links come before the source's own handlers: at deUpdateRecord the controls have written their
  // pending values by the time OnUpdateData runs.
  NotifyLinks(Event, Info);
  switch (Event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* Link) {
  links_.push_back(Link);
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
  links_.erase(std::remove(links_.begin(), links_.end(), Link), links_.end());
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

// ---- TDataLink --------------------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
  // Leaves without UpdateState: the derived part is already gone, so a callback would reach only
  // the empty versions of this class.
  if (source_ != nullptr) source_->RemoveDataLink(this);
  source_ = nullptr;
}

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == source_) return;
  if (source_ != nullptr) {
    source_->RemoveDataLink(this);
    source_ = nullptr;
    // With no source the link turns inactive here, so a move between two active sources gives two
    // ActiveChanged calls, one off and one on.
    UpdateState();
  }
  source_ = Value;
  if (source_ != nullptr) source_->AddDataLink(this);
  UpdateState();
}

void TDataLink::SetReadOnly(bool Value) {
  if (read_only_ == Value) return;
  read_only_ = Value;
  UpdateState();
}

void TDataLink::UpdateState() {
  // Activity is settled before editing, so that a field link has looked up its field when
  // EditingChanged asks whether it can be modified. The state is read again afterwards because
  // ActiveChanged may have altered it.
  SetActive(source_ != nullptr && source_->State() != dsInactive);
  TDataSetState state = source_ != nullptr ? source_->State() : dsInactive;
  SetEditing(state == dsEdit || state == dsInsert || state == dsSetKey);
}

void TDataLink::SetActive(bool Value) {
  if (active_ == Value) return;
  active_ = Value;
  first_record_ = 0;
  // Only activation touches the dataset; on the way out DataSet() may already be null.
  // ActiveChanged comes last, when the window is ready for the callback to read.
  if (Value) {
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (editing_ == Value) return;
  editing_ = Value;
  EditingChanged();
}

void TDataLink::SetBufferCount(int Value) {
  if (Value < 1) Value = 1;
  if (buffer_count_ == Value) return;
  buffer_count_ = Value;
  if (active_) {
    // Fitted once to the new size before the dataset recomputes its buffers, and again afterwards
    // because the limits depend on the dataset's buffer count and active row. An inactive link
    // just keeps the number, and SetActive applies it later.
    UpdateRange();
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

void TDataLink::UpdateRange() {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  // The active row inside the link's window, and the window inside the
  // filled rows where there are enough of them: a link never shows empty
  // rows below the data while rows above it go unshown.
  int low = std::max(0, dataset->active_record_ - buffer_count_ + 1);
  // With 5 link rows, 10 filled dataset rows and active row 7, low is 3 and high is 5, so a first
  // row of 0 becomes 3. With 3 filled rows and active row 2 both limits are 0.
  int high = std::max(0, std::min(dataset->buffer_count_, dataset->record_count_) - buffer_count_);
  high = std::min(high, dataset->active_record_);
  // std::clamp needs low <= high. Where the two conflict, keeping the active row in the window
  // wins over filling it: 3 link rows, 5 filled rows and active row 6 give low 4 and high 2, which
  // is raised to 4.
  high = std::max(high, low);
  first_record_ = std::clamp(first_record_, low, high);
}

int TDataLink::ActiveRecord() const {
  TDataSet* dataset = DataSet();
  // In dsSetKey the link shows a single row, the key being entered, so the active row is 0 and
  // RecordCount answers 1.
  if (dataset == nullptr || dataset->State() == dsSetKey) return 0;
  return dataset->active_record_ - first_record_;
}

void TDataLink::SetActiveRecord(int Value) {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || dataset->State() == dsSetKey) return;
  // Moves the row without a range check or any event. The caller passes a row of the link's window
  // and puts the former one back when it has finished reading.
  dataset->active_record_ = Value + first_record_;
}

int TDataLink::RecordCount() const {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !active_) return 0;
  if (dataset->State() == dsSetKey) return 1;
  // With 10 filled rows, a first row of 7 and 5 link rows, the answer is 3.
  return std::clamp(dataset->record_count_ - first_record_, 0, buffer_count_);
}

bool TDataLink::Edit() { return EditShown(nullptr); }

bool TDataLink::EditShown(TField* Shown, const TShownValue* Value) {
  // The answer is the present state, not a plain false: the dataset may already be in an edit
  // begun elsewhere.
  if (read_only_ || source_ == nullptr) return editing_;
  TDataSet* dataset = source_->DataSet();
  if (dataset == nullptr) {
    source_->Edit();
    return editing_;
  }
  // Both values hold for this one call and are put back even when Edit raises, so a later edit
  // begun by the program is not compared with a stale field.
  TRestore<TField*> watched(dataset->edit_shown_field_, Shown);
  TRestore<const TShownValue*> watched_value(dataset->edit_shown_value_, Value);
  source_->Edit();
  // The state change caused by Edit has come back through DataEvent by now, so editing_ tells
  // whether the edit really began.
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  // Cleared even when UpdateData raises; otherwise the link would go on ignoring field and record
  // changes.
  TScopeExit updated([&] { updating_ = false; });
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (Event) {
    case deFieldChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deRecordChange:
      if (!updating_) RecordChanged(nullptr);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      TDataSet* dataset = DataSet();
      int distance = 0;
      if (dataset->State() != dsSetKey) {
        // Where the link's first row now is in the dataset's window, kept so
        // that the active record stays inside the link's window.
        int shift = Event == deDataSetScroll ? static_cast<int>(Info) : 0;
        int old_first = first_record_;
        // Follows the same data to its new place in the dataset's window. The tests below then
        // move the window just far enough to hold the active row, and UpdateRange lifts a negative
        // first row to 0.
        first_record_ -= shift;
        int active = dataset->active_record_;
        if (active > first_record_ + buffer_count_ - 1) {
          first_record_ = active - buffer_count_ + 1;
        } else if (active < first_record_) {
          first_record_ = active;
        }
        UpdateRange();
        // Rows the link moved through the data, not through the buffer. With 5 link rows, 10
        // filled rows, first row 5 and a shift of 1, the first row becomes 4. Active row 9 pulls
        // it back to 5, so the distance is 5 + 1 - 5 = 1. With active row 8 it stays at 4, and the
        // distance is 0 because the same records are on show.
        distance = first_record_ + shift - old_first;
      }
      if (Event == deDataSetChange) {
        DataSetChanged();
      } else if (Event == deDataSetScroll) {
        DataSetScrolled(distance);
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      // Info is the address of the caller's field pointer, so the link that takes the focus can
      // set it to null and later links then decline.
      FocusControl(reinterpret_cast<TField**>(Info));
      break;
    default:
      break;
  }
}

// ---- TFieldDataLink ------------------------------------------------------------------------

std::function<bool(TComponent* Control)>& TFieldDataLink::FocusHook() {
  // One hook shared by all field links, created on first use and empty until it is installed.
  static std::function<bool(TComponent*)> hook;
  return hook;
}

void TFieldDataLink::SetFieldName(const std::string& Value) {
  if (field_name_ == Value) return;
  field_name_ = Value;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  // Cleared first, so that a name FieldByName refuses leaves no field instead of the previous one.
  // While the link is inactive the name is just kept, and ActiveChanged looks it up.
  field_ = nullptr;
  if (Active() && !field_name_.empty()) field_ = DataSet()->FieldByName(field_name_);
  UpdateEditing();
  RecordChanged(nullptr);
}

void TFieldDataLink::UpdateEditing() {
  // A dataset in dsEdit with a read-only field gives true for the base link but false here, so the
  // control stays out of editing.
  bool editing = TDataLink::Editing() && CanModify();
  if (editing == field_editing_) return;
  field_editing_ = editing;
  if (OnEditingChange) OnEditingChange(this);
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ != nullptr && field_->CanModify(); }

bool TFieldDataLink::Edit() {
  // The control's key or click is meant for the value it shows.
  if (CanModify()) EditShown(field_, shown_blob_ ? &*shown_blob_ : nullptr);
  // The field or the link may have turned read-only or writable since the
  // edit began.
  UpdateEditing();
  return Editing();
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(this);
}

void TFieldDataLink::EditingChanged() { UpdateEditing(); }

void TFieldDataLink::FocusControl(TField** Field) {
  // The pointer is already null when an earlier link has taken the focus.
  if (Field == nullptr || *Field == nullptr || *Field != field_ || control_ == nullptr) return;
  auto& hook = FocusHook();
  if (hook && hook(control_)) *Field = nullptr;
}

// The field objects may have been replaced, so the field is looked up by name again; UpdateField
// also reloads the control.
void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* Field) {
  // A null Field stands for the whole record and concerns every field link.
  if (Field != nullptr && Field != field_) return;
  // Dropped before the new read, so a BLOB that cannot be read does not leave the previous
  // record's value to be compared.
  shown_blob_.reset();
  if (field_ != nullptr && field_->IsBlob()) {
    try {
      shown_blob_ = TShownValue{field_->IsNull(), field_->AsString()};
    } catch (const Exception&) {
      // Unreadable: the record on show is compared instead.
    }
  }
  if (OnDataChange) OnDataChange(this);
  // Cleared after the handler, because loading the value into the control may itself call
  // SetModified.
  modified_ = false;
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) OnUpdateData(this);
  // Reached only when OnUpdateData returns normally; if it raises, the value stays pending.
  // Without a field the pending value is dropped.
  modified_ = false;
}
