// TDataSet: the state machine, the buffer window and the edit cycle.
//
// The buffer window. The dataset keeps BufferCount record buffers filled
// with consecutive records around the current one, plus spare buffers up to
// the list size BufferCount + 1:
//
//   buffers_[0 .. record_count_-1]    filled rows, in record order
//   buffers_[active_record_]          the current record (ActiveBuffer)
//   buffers_[record_count_]           the spare row fetches go into (TempBuffer)
//   current_record_                   the row the physical cursor sits on,
//                                     -1 when unknown (CursorPosChanged)
//
// Fetching forward positions the physical cursor on the last row and reads
// gmNext into the spare; when the window is full the first row drops out and
// the window shifts. Fetching backward reads gmPrior from the first row and
// puts the spare in front. UpdateCursorPos brings the physical cursor back to
// the active row through the row's bookmark flag: bfCurrent and bfInserted
// rows through InternalSetToRecord, bfBOF through InternalFirst, bfEOF
// through InternalLast.
//
// Data links see the window through deDataSetScroll's Info: the number of
// rows the window shifted toward the end of the data (negative: toward the
// start), so each link can keep its own smaller window over it.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/db/db.h"
#include "platform/db/dbconsts.h"
#include "platform/classes/typinfo.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

using namespace dbconsts;

void DatabaseError(const std::string& Message, const TComponent* Component) {
  if (Component != nullptr && !Component->Name().empty()) {
    throw EDatabaseError(Component->Name() + ": " + Message);
  }
  throw EDatabaseError(Message);
}

void DatabaseErrorFmt(const std::string& Message, std::initializer_list<TVarRec> Args,
                      const TComponent* Component) {
  DatabaseError(Format(Message, Args), Component);
}

const char* FieldTypeName(TFieldType type) {
  static const char* const kNames[] = {
      "Unknown", "String",  "SmallInt", "Integer", "Word",      "Boolean",   "Float",       "Currency",
      "BCD",     "Date",    "Time",     "DateTime", "Bytes",    "VarBytes",  "AutoInc",     "Blob",
      "Memo",    "Graphic", "FmtMemo",  "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor"};
  if (type < ftUnknown || type > ftCursor) return "Unknown";
  return kNames[type];
}

TGetResult StepCursor(int& Cursor, int Count, TGetMode Mode) {
  switch (Mode) {
    case gmNext:
      if (Cursor >= Count - 1) {
        Cursor = Count;
        return grEOF;
      }
      ++Cursor;
      break;
    case gmPrior:
      if (Cursor <= 0) {
        Cursor = -1;
        return grBOF;
      }
      --Cursor;
      break;
    case gmCurrent:
      // Off the rows: reported, not raised, so the framework decides.
      if (Cursor < 0 || Cursor >= Count) return Cursor < 0 ? grBOF : grEOF;
      break;
  }
  return grOK;
}

// ---- life cycle ----------------------------------------------------------------

#define VELMORA_DATASET_EVENT(Name) \
  PublishedEvent<TDataSet, decltype(TDataSet::Name)>( \
      #Name, [](TDataSet* d) { return d->Name; }, [](TDataSet* d, const decltype(TDataSet::Name)& f) { d->Name = f; })

VELMORA_PUBLISH(TDataSet,
                PublishedBoolean<TDataSet>("Active", &TDataSet::Active, &TDataSet::SetActive),
                PublishedBoolean<TDataSet>("AutoCalcFields", &TDataSet::AutoCalcFields, &TDataSet::SetAutoCalcFields),
                PublishedString<TDataSet>("Filter", &TDataSet::Filter, &TDataSet::SetFilter),
                PublishedBoolean<TDataSet>("Filtered", &TDataSet::Filtered, &TDataSet::SetFiltered),
                PublishedSet<TDataSet>(
                    "FilterOptions", [](TDataSet* d) { return d->FilterOptions().Bits(); },
                    [](TDataSet* d, std::uint32_t bits) {
                      TFilterOptions options;
                      for (auto o : {TFilterOption::foCaseInsensitive, TFilterOption::foNoPartialCompare}) {
                        if (bits & (1u << static_cast<unsigned>(o))) options.Include(o);
                      }
                      d->SetFilterOptions(options);
                    }),
                PublishedEvent<TDataSet, TFilterRecordEvent>(
                    "OnFilterRecord", [](TDataSet* d) { return d->OnFilterRecord(); },
                    [](TDataSet* d, const TFilterRecordEvent& f) { d->SetOnFilterRecord(f); }),
                VELMORA_DATASET_EVENT(BeforeOpen), VELMORA_DATASET_EVENT(AfterOpen),
                VELMORA_DATASET_EVENT(BeforeClose), VELMORA_DATASET_EVENT(AfterClose),
                VELMORA_DATASET_EVENT(BeforeInsert), VELMORA_DATASET_EVENT(AfterInsert),
                VELMORA_DATASET_EVENT(BeforeEdit), VELMORA_DATASET_EVENT(AfterEdit),
                VELMORA_DATASET_EVENT(BeforePost), VELMORA_DATASET_EVENT(AfterPost),
                VELMORA_DATASET_EVENT(BeforeCancel), VELMORA_DATASET_EVENT(AfterCancel),
                VELMORA_DATASET_EVENT(BeforeDelete), VELMORA_DATASET_EVENT(AfterDelete),
                VELMORA_DATASET_EVENT(BeforeScroll), VELMORA_DATASET_EVENT(AfterScroll),
                VELMORA_DATASET_EVENT(OnCalcFields), VELMORA_DATASET_EVENT(OnNewRecord),
                VELMORA_DATASET_EVENT(OnDeleteError), VELMORA_DATASET_EVENT(OnEditError),
                VELMORA_DATASET_EVENT(OnPostError));

#undef VELMORA_DATASET_EVENT

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), fields_(this), field_defs_(this), index_defs_(this) {}

TDataSet::~TDataSet() {
  while (!data_sources_.empty()) {
    TDataSource* source = data_sources_.back();
    data_sources_.pop_back();
    source->dataset_ = nullptr;
    source->UpdateState();
  }
  // Buffers belong to the descendant, which has closed by now; drop what is left.
  buffers_.clear();
  DestroyFields();
}

void TDataSet::SetActive(bool Value) {
  if (ComponentState().Contains(csReading)) {
    streamed_active_ = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
      SetState(dsBrowse);
    } catch (...) {
      // A failed open leaves nothing half open: links that heard of the open
      // hear of the close (they let go of the fields), and the cursor is
      // released. The first failure is the one reported.
      try {
        SetState(dsInactive);
      } catch (...) {
        // The open's failure is the one reported; the cursor is closed below all the same.
      }
      CloseCursor();
      throw;
    }
    DoAfterOpen();
    DoAfterScroll();
  } else {
    DoBeforeClose();
    // A control failing to let go must not keep the cursor open.
    TCleanup closed([this] { CloseCursor(); });
    SetState(dsInactive);
    closed.Close();
    DoAfterClose();
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (streamed_active_) {
    streamed_active_ = false;
    SetActive(true);
  }
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) {
    InternalInitFieldDefs();
    return;
  }
  default_fields_ = fields_.Count() == 0;
  InternalOpen();
  bof_ = true;
  eof_ = true;
  UpdateBufferCount();
  if (buffer_count_ < 1) buffer_count_ = 1;
  SetBufListSize(buffer_count_ + 1);
  ClearBuffers();
  GetNextRecords();
  bof_ = true;
}

void TDataSet::CloseCursor() {
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  if (IsCursorOpen()) InternalClose();
  buffer_count_ = 0;
  default_fields_ = false;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  TCleanup closed([this] { CloseCursor(); });
  OpenCursor(true);
  closed.Close();
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() {
  if (!Active()) return;
  if (ComponentState().Contains(csUpdating) || ComponentState().Contains(csDesigning)) {
    Close();
    return;
  }
  DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

// ---- states ------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState Value) {
  if (state_ == Value) return;
  state_ = Value;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// A temporary state starts unmodified, and leaving it gives back the
// Modified flag of the state returned to: a calculated-field pass or a record
// filter run in the middle of an edit must not make the edit look unchanged,
// or the next move would cancel it.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  TDataSetState old = state_;
  temp_modified_.push_back(modified_);
  state_ = Value;
  ++disable_count_;
  modified_ = false;
  return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
  if (disable_count_ > 0) --disable_count_;
  state_ = Value;
  modified_ = false;
  if (!temp_modified_.empty()) {
    modified_ = temp_modified_.back();
    temp_modified_.pop_back();
  }
}

// ---- buffer window -----------------------------------------------------------------

TRecordBuffer TDataSet::TempBuffer() const {
  if (buffers_.empty()) return nullptr;
  return buffers_[static_cast<size_t>(std::min<int>(record_count_, static_cast<int>(buffers_.size()) - 1))];
}

void TDataSet::SetBufListSize(int Value) {
  if (Value < 0) Value = 0;
  int size = static_cast<int>(buffers_.size());
  if (Value > size) {
    buffers_.reserve(static_cast<size_t>(Value));
    while (static_cast<int>(buffers_.size()) < Value) {
      buffers_.push_back(nullptr);
      buffers_.back() = AllocRecordBuffer();
    }
  } else {
    while (static_cast<int>(buffers_.size()) > Value) {
      TRecordBuffer buffer = buffers_.back();
      buffers_.pop_back();
      if (buffer != nullptr) FreeRecordBuffer(buffer);
    }
    if (record_count_ > Value) record_count_ = Value;
    if (active_record_ >= record_count_) active_record_ = record_count_ > 0 ? record_count_ - 1 : 0;
    if (current_record_ >= Value) current_record_ = -1;
  }
}

void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::MoveBuffer(int From, int To) {
  if (From == To) return;
  auto from = buffers_.begin() + From, to = buffers_.begin() + To;
  if (From < To) std::rotate(from, from + 1, to + 1);
  else std::rotate(to, from, from + 1);
}

void TDataSet::SetCurrentRecord(int Index) {
  if (current_record_ == Index) return;
  TRecordBuffer buffer = buffers_[static_cast<size_t>(Index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  current_record_ = Index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  if (record_count_ > 0) SetCurrentRecord(record_count_ - 1);
  TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  bool ok = GetRecord(spare, gmNext, true) == grOK;
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else if (record_count_ < buffer_count_) {
    ++record_count_;
  } else {
    // Full: the first row drops out to become the spare.
    MoveBuffer(0, static_cast<int>(buffers_.size()) - 1);
    if (active_record_ > 0) --active_record_;
  }
  current_record_ = record_count_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  bool ok = GetRecord(spare, gmPrior, true) == grOK;
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else {
    // The spare moves to the front; when the window is full the last row
    // becomes the next spare.
    MoveBuffer(record_count_, 0);
    if (record_count_ < buffer_count_) {
      ++record_count_;
    }
    if (active_record_ < record_count_ - 1) ++active_record_;
  }
  current_record_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::SetBufferCount(int Value) {
  if (Value < 1) Value = 1;
  if (Value == buffer_count_) return;
  if (buffers_.empty()) {
    buffer_count_ = Value;
    return;
  }
  if (Value < buffer_count_) {
    // Keep the active row inside the smaller window: drop rows from the front
    // first, then from the end.
    int drop_front = std::max(0, active_record_ - (Value - 1));
    for (int i = 0; i < drop_front; ++i) MoveBuffer(0, static_cast<int>(buffers_.size()) - 1);
    record_count_ -= drop_front;
    active_record_ -= drop_front;
    if (current_record_ >= 0) current_record_ -= drop_front;
    if (record_count_ > Value) record_count_ = Value;
    if (current_record_ < 0 || current_record_ >= record_count_) current_record_ = -1;
    buffer_count_ = Value;
    SetBufListSize(Value + 1);
    ShiftLinks(-drop_front);
  } else {
    buffer_count_ = Value;
    SetBufListSize(Value + 1);
    // While a record is edited the physical cursor stays on it; the window
    // fills at the next resync.
    int added_front = 0;
    if (record_count_ > 0 && state_ == dsBrowse) {
      GetNextRecords();
      // Short of records after the active one: fill from before it.
      if (record_count_ < buffer_count_) added_front = GetPriorRecords();
    }
    ShiftLinks(added_front);
  }
}

// Rows came in front of the window (negative: went from its front): every
// link's window moves with the rows it showed and then is brought back
// around the active row, so each link's ActiveRecord stays inside its own.
void TDataSet::ShiftLinks(int Rows) {
  for (TDataSource* source : data_sources_) {
    for (TDataLink* link : source->links_) {
      link->first_record_ += Rows;
      link->UpdateRange();
    }
  }
}

void TDataSet::UpdateBufferCount() {
  if (buffers_.empty() && !IsCursorOpen()) return;
  int needed = 1;
  for (TDataSource* source : data_sources_) {
    for (TDataLink* link : source->links_) needed = std::max(needed, link->buffer_count_);
  }
  SetBufferCount(needed);
}

void TDataSet::Resync(TResyncMode Mode) {
  if (buffers_.empty()) return;
  TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  if (Mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Rows to keep above the current record: half the window, or the row it
  // was shown on.
  int above = Mode.Contains(rmCenter) ? (buffer_count_ - 1) / 2 : std::min(active_record_, buffer_count_ - 1);
  MoveBuffer(record_count_, 0);
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
  while (active_record_ < above && GetPriorRecord()) {
  }
  GetNextRecords();
  if (record_count_ < buffer_count_) GetPriorRecords();
  DataEvent(deDataSetChange, 0);
}

// ---- navigation --------------------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  TCleanup changed([this] {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
  });
  InternalFirst();
  GetNextRecord();
  GetNextRecords();
  changed.Close();
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  TCleanup changed([this] {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
  });
  InternalLast();
  GetPriorRecord();
  GetPriorRecords();
  changed.Close();
  DoAfterScroll();
}

int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((Distance > 0 && !eof_) || (Distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int shift = 0;
    try {
      while (Distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          bool full = record_count_ >= buffer_count_;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          if (full) ++shift;
          active_record_ = record_count_ - 1;
        }
        --Distance;
        ++result;
      }
      while (Distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          --shift;
          active_record_ = 0;
        }
        ++Distance;
        --result;
      }
    } catch (...) {
      DataEvent(deDataSetChange, 0);
      throw;
    }
    DataEvent(deDataSetScroll, shift);
    DoAfterScroll();
  }
  return result;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
}

// ---- editing --------------------------------------------------------------------------------

template <typename Op>
void TDataSet::CheckOperation(Op operation, const TDataSetErrorEvent& handler) {
  for (;;) {
    try {
      operation();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (handler) handler(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
      // daRetry: once more
    }
  }
}

namespace {

// A field's value as the record on show holds it, to tell whether reading
// the record again changed it; nothing when it cannot be read.
std::optional<TShownValue> ShownValueOf(TField* Field) {
  try {
    return TShownValue{Field->IsNull(), Field->AsString()};
  } catch (const Exception&) {
    return std::nullopt;
  }
}

}  // namespace

void TDataSet::Edit() {
  // Taken at once: an edit that a handler of this one begins is not the user's.
  TField* const shown_field = std::exchange(edit_shown_field_, nullptr);
  const TShownValue* const shown_value = std::exchange(edit_shown_value_, nullptr);
  if (state_ == dsEdit || state_ == dsInsert) return;
  TRestore<TField*> editing_shown(editing_shown_field_, shown_field);
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  UpdateCursorPos();
  std::optional<TShownValue> shown;
  if (shown_field != nullptr && shown_field->DataSet() == this)
    shown = shown_value != nullptr ? std::optional<TShownValue>(*shown_value) : ShownValueOf(shown_field);
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  if (shown && ShownValueOf(shown_field) != shown) {
    // Another process changed the value while it was on show (the key may
    // have waited for that process's lock): what the user typed or clicked
    // was meant for the old value and would land in the middle of the new
    // one. The edit is given up, its lock released, the new record stays on
    // show, and the user starts again from it.
    Cancel();
    ERecordChanged refused(SRecordChangedMeanwhile);
    TDataAction action = daFail;
    if (OnEditError) OnEditError(this, refused, action);
    if (action == daAbort) Abort();
    if (action == daFail) throw refused;
    Edit();  // daRetry: from the value now shown
    return;
  }
  DoAfterEdit();
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::Insert() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
  bool had_record = record_count_ > 0;
  std::vector<char> bookmark;
  if (had_record) {
    bookmark.resize(static_cast<size_t>(std::max(bookmark_size_, 1)));
    GetBookmarkData(ActiveBuffer(), bookmark.data());
  }
  // The spare row goes in at the active row; a full window loses its last row.
  MoveBuffer(record_count_, active_record_);
  if (record_count_ < buffer_count_) ++record_count_;
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (had_record) {
    SetBookmarkData(buffer, bookmark.data());
  } else {
    // Nothing to stand before: the new row stands at the end.
    SetBookmarkFlag(buffer, bfEOF);
  }
  CursorPosChanged();
  bof_ = false;
  eof_ = false;
  StartNewRecord();
}

void TDataSet::Append() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  active_record_ = 0;
  bof_ = false;
  eof_ = false;
  InternalLast();
  current_record_ = 0;
  GetPriorRecords();
  StartNewRecord();
}

void TDataSet::StartNewRecord() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::UpdateRecord() {
  if (state_ < dsEdit || state_ > dsNewValue) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  UpdateCursorPos();
  // Only an edit holds something of the record (its lock) to give back; a new
  // record was never written.
  if (state_ == dsEdit) InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(SDataSetEmpty, this);
  CheckCanModify();
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::ClearFields() {
  if (state_ != dsEdit && state_ != dsInsert) DatabaseError(SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  TRecordBuffer buffer = ActiveBuffer();
  InternalInitRecord(buffer);
  if (state_ != dsSetKey) GetCalcFields(buffer);
  DataEvent(deRecordChange, 0);
}

void TDataSet::FreeFieldBuffers() {
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* field = fields_[i];
    if (!field->IsBlob()) continue;
    CloseBlob(field);
    // The record's BLOBs are let go: the next record starts unmodified.
    static_cast<TBlobField*>(field)->SetModified(false);
  }
}

// ---- calculated fields ------------------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (calc_fields_size_ <= 0) return;
  TDataSetState saved = SetTempState(dsCalcFields);
  TScopeExit restore_state([&] { RestoreState(saved); });
  TRestore<TRecordBuffer> calc_buffer(calc_buffer_, Buffer);
  CalculateFields(Buffer);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  ClearCalcFields(Buffer);
  for (int i = 0; i < fields_.Count(); ++i) {
    if (fields_[i]->FieldKind() == fkLookup) CalcLookupValue(fields_[i]);
  }
  DoOnCalcFields();
}

void TDataSet::CalcLookupValue(TField* Field) {
  TDataSet* lookup = Field->LookupDataSet();
  if (lookup == nullptr || !lookup->Active() || Field->KeyFields().empty()) return;
  std::vector<TField*> keys;
  GetFieldList(keys, Field->KeyFields());
  Variant key_values;
  if (keys.size() == 1) {
    key_values = keys[0]->Value();
  } else {
    key_values = VarArrayCreate(0, static_cast<int>(keys.size()) - 1);
    for (size_t i = 0; i < keys.size(); ++i) key_values[static_cast<int>(i)] = keys[i]->Value();
  }
  Field->SetValue(lookup->Lookup(Field->LookupKeyFields(), key_values, Field->LookupResultField()));
}

// ---- bookmarks ------------------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
  return Active() && state_ != dsInsert && record_count_ > 0 && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  if (!BookmarkAvailable()) return nullptr;
  Byte* bookmark = new Byte[static_cast<size_t>(std::max(bookmark_size_, 1))];
  GetBookmarkData(ActiveBuffer(), bookmark);
  return bookmark;
}

void TDataSet::FreeBookmark(TBookmark Bookmark) { delete[] static_cast<Byte*>(Bookmark); }

void TDataSet::GotoBookmark(TBookmark Bookmark) {
  if (Bookmark == nullptr) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark);
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

TBookmarkStr TDataSet::Bookmark() {
  if (!BookmarkAvailable()) return {};
  TBookmarkStr result(static_cast<size_t>(bookmark_size_), '\0');
  GetBookmarkData(ActiveBuffer(), result.data());
  return result;
}

void TDataSet::SetBookmark(const TBookmarkStr& Value) {
  if (Value.empty()) return;
  if (static_cast<int>(Value.size()) != bookmark_size_) DatabaseError(SInvalidBookmark, this);
  std::string copy = Value;
  GotoBookmark(copy.data());
}

// ---- searching ----------------------------------------------------------------------------

bool TDataSet::FindFirst() {
  found_ = FindRecord(true, true);
  return found_;
}

bool TDataSet::FindLast() {
  found_ = FindRecord(true, false);
  return found_;
}

bool TDataSet::FindNext() {
  found_ = FindRecord(false, true);
  return found_;
}

bool TDataSet::FindPrior() {
  found_ = FindRecord(false, false);
  return found_;
}

// ---- fields -----------------------------------------------------------------------------------

void TDataSet::GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const {
  int pos = 1;
  while (pos <= static_cast<int>(FieldNames.size())) {
    std::string name = ExtractFieldName(FieldNames, pos);
    List.push_back(FieldByName(name));
  }
}

Variant TDataSet::FieldValues(const std::string& FieldName) const {
  if (FieldName.find(';') == std::string::npos) return FieldByName(FieldName)->Value();
  std::vector<TField*> list;
  GetFieldList(list, FieldName);
  Variant result = VarArrayCreate(0, static_cast<int>(list.size()) - 1);
  for (size_t i = 0; i < list.size(); ++i) result[static_cast<int>(i)] = list[i]->Value();
  return result;
}

void TDataSet::SetFieldValues(const std::string& FieldName, const Variant& Value) {
  if (FieldName.find(';') == std::string::npos) {
    FieldByName(FieldName)->SetValue(Value);
    return;
  }
  std::vector<TField*> list;
  GetFieldList(list, FieldName);
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(Value[static_cast<int>(i)]);
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) {
    TFieldDef* def = field_defs_[i];
    if (def->DataType() == ftUnknown || def->DataType() == ftCursor) continue;
    def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  while (fields_.Count() > 0) {
    TField* field = fields_[fields_.Count() - 1];
    fields_.Remove(field);
    field->dataset_ = nullptr;
    TComponent::Free(field);
  }
}

void TDataSet::BindFields(bool Binding) {
  calc_fields_size_ = 0;
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* field = fields_[i];
    if (!Binding) {
      field->field_no_ = 0;
      field->offset_ = 0;
      continue;
    }
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      field->field_no_ = -1;
      field->offset_ = calc_fields_size_;
      calc_fields_size_ += field->DataSize() + 1;
    } else {
      TFieldDef* def = field_defs_.Find(field->FieldName());
      if (def->DataType() != field->DataType()) {
        DatabaseErrorFmt(SFieldTypeMismatch,
                         {field->DisplayName(), FieldTypeName(field->DataType()), FieldTypeName(def->DataType())},
                         this);
      }
      // The dataset copies a whole stored value into the field's buffer, so a
      // text or byte field must be exactly as long as the table's.
      bool sized = def->DataType() == ftString || def->DataType() == ftBytes || def->DataType() == ftVarBytes;
      if (sized && def->Size() != field->Size()) {
        DatabaseErrorFmt(SFieldSizeMismatch, {field->DisplayName(), field->Size(), def->Size()}, this);
      }
      field->field_no_ = def->FieldNo();
    }
  }
}

Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  TDataSetState saved = SetTempState(State);
  TScopeExit restore_state([&] { RestoreState(saved); });
  return Field->Value();
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
  TDataSetState saved = SetTempState(State);
  TScopeExit restore_state([&] { RestoreState(saved); });
  Field->SetValue(Value);
}

TStream* TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

int TDataSet::Translate(const char* Src, char* Dest, bool /*ToOem*/) {
  size_t length = std::strlen(Src);
  if (Src != Dest) std::memmove(Dest, Src, length + 1);
  return static_cast<int>(length);
}

// ---- controls and events ----------------------------------------------------------------

void TDataSet::DisableControls() {
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ != 0) return;
  if (disable_state_ != state_) DataEvent(deUpdateState, 0);
  if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
}

bool TDataSet::IsLinkedTo(TDataSource* Source) const {
  while (Source != nullptr) {
    TDataSet* dataset = Source->DataSet();
    if (dataset == nullptr) return false;
    if (dataset == this) return true;
    Source = dataset->GetDataSource();
  }
  return false;
}

void TDataSet::DataEvent(TDataEvent Event, std::intptr_t Info) {
  switch (Event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(Info);
      if (field == nullptr) break;
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
      if (state_ != dsSetKey) {
        if (field->FieldKind() == fkData && auto_calc_fields_ && calc_fields_size_ > 0) {
          GetCalcFields(ActiveBuffer());
        }
        field->Change();
      }
      break;
    }
    case dePropertyChange:
      field_defs_.SetUpdated(false);
      break;
    default:
      break;
  }
  if (disable_count_ == 0 && !data_sources_.empty()) {
    // Copy: a handler may attach or detach a source.
    std::vector<TDataSource*> sources = data_sources_;
    for (TDataSource* source : sources) {
      if (std::find(data_sources_.begin(), data_sources_.end(), source) != data_sources_.end()) {
        source->DataEvent(Event, Info);
      }
    }
  } else if (disable_count_ != 0 && (Event == deLayoutChange || (Event == deUpdateState && state_ == dsInactive))) {
    // A close while controls are disabled may take the fields with it: the
    // links must look their fields up again when controls come back.
    enable_event_ = deLayoutChange;
  }
}

void TDataSet::AddDataSource(TDataSource* Source) {
  data_sources_.push_back(Source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* Source) {
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), Source), data_sources_.end());
  UpdateBufferCount();
}

// ---- event callers ------------------------------------------------------------------------

#define VELMORA_DO_EVENT(Method, Event) \
  void TDataSet::Method() {             \
    if (Event) Event(this);             \
  }

VELMORA_DO_EVENT(DoBeforePost, BeforePost)
VELMORA_DO_EVENT(DoOnNewRecord, OnNewRecord)
VELMORA_DO_EVENT(DoOnCalcFields, OnCalcFields)
VELMORA_DO_EVENT(DoAfterOpen, AfterOpen)
VELMORA_DO_EVENT(DoBeforeScroll, BeforeScroll)
VELMORA_DO_EVENT(DoAfterScroll, AfterScroll)
VELMORA_DO_EVENT(DoBeforeOpen, BeforeOpen)
VELMORA_DO_EVENT(DoBeforeClose, BeforeClose)
VELMORA_DO_EVENT(DoAfterClose, AfterClose)
VELMORA_DO_EVENT(DoBeforeInsert, BeforeInsert)
VELMORA_DO_EVENT(DoAfterInsert, AfterInsert)
VELMORA_DO_EVENT(DoBeforeEdit, BeforeEdit)
VELMORA_DO_EVENT(DoAfterEdit, AfterEdit)
VELMORA_DO_EVENT(DoAfterPost, AfterPost)
VELMORA_DO_EVENT(DoBeforeCancel, BeforeCancel)
VELMORA_DO_EVENT(DoAfterCancel, AfterCancel)
VELMORA_DO_EVENT(DoBeforeDelete, BeforeDelete)
VELMORA_DO_EVENT(DoAfterDelete, AfterDelete)

#undef VELMORA_DO_EVENT
