#include "engine/dataset/dbdataset.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <memory>

#include "engine/dataset/vdbconsts.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope.h"

namespace vdb {

using namespace dbconsts;

// ---- the application's exception display ----------------------------------------------

namespace {

THandleExceptionHook& ExceptionHook() {
  static THandleExceptionHook hook;
  return hook;
}

}  // namespace

void SetHandleExceptionHook(THandleExceptionHook hook) { ExceptionHook() = std::move(hook); }

void HandleException(TObject* Sender) {
  if (ExceptionHook()) {
    ExceptionHook()(Sender);
    return;
  }
  try {
    throw;
  } catch (const Exception& e) {
    std::cerr << e.Message() << '\n';
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  } catch (...) {
    std::cerr << "Unknown exception\n";
  }
}

// ---- opening and closing ------------------------------------------------------------------

TVDBDataSet::TVDBDataSet(TComponent* AOwner) : TDataSet(AOwner) {
  // Text is stored in the character set the application uses.
  SetTranslatesText(false);
}

TVDBDataSet::~TVDBDataSet() {
  try {
    Close();
  } catch (...) {
    // Going anyway; the cursor is released below.
  }
  if (handle_ != nullptr) {
    try {
      DestroyHandle();
    } catch (...) {
      // A destructor cannot raise; an owner that needs the writes closes first and hears.
    }
    handle_ = nullptr;
  }
  FreeKeyBuffers();
}

void TVDBDataSet::OpenCursor(bool InfoQuery) {
  handle_ = CreateHandle();
  if (handle_ == nullptr) DatabaseError(SHandleError, this);
  TDataSet::OpenCursor(InfoQuery);
}

void TVDBDataSet::CloseCursor() {
  TDataSet::CloseCursor();
  if (handle_ == nullptr) return;
  TScopeExit forget([&] { handle_ = nullptr; });
  DestroyHandle();
}

void TVDBDataSet::DestroyHandle() {
  std::unique_ptr<TDataFile> handle(handle_);
  handle->Close();
}

void TVDBDataSet::InternalOpen() {
  fieldSlots_.clear();
  recordSize_ = static_cast<int>(std::max<Cardinal>(handle_->LogicalRecordSize(), handle_->RecordBufferSize()));
  SetBookmarkSize(handle_->GetBookmarkSize());
  canModify_ = !handle_->ReadOnly();
  InternalInitFieldDefs();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ComputeBufferLayout();
  AllocKeyBuffers();
  handle_->SetToBegin();
  PrepareCursor();
  if (!Filter().empty()) exprFilter_ = CreateExprFilter(Filter(), FilterOptions(), 0);
  if (OnFilterRecord()) funcFilter_ = CreateFuncFilter(1);
  if (Filtered()) ActivateFilters();
}

void TVDBDataSet::InternalClose() {
  // The engine filters go with the table.
  exprFilter_ = nullptr;
  funcFilter_ = nullptr;
  FreeKeyBuffers();
  oldBuffer_.clear();
  fieldSlots_.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  indexFieldCount_ = 0;
  caseInsIndex_ = false;
  canModify_ = false;
  keySize_ = 0;
}

void TVDBDataSet::ComputeBufferLayout() {
  recInfoOfs_ = (recordSize_ + CalcFieldsSize() + 7) & ~7;
  bookmarkOfs_ = recInfoOfs_ + static_cast<int>(sizeof(TRecInfo));
  recBufSize_ = bookmarkOfs_ + BookmarkSize();
  oldBuffer_.assign(static_cast<size_t>(recBufSize_), 0);
}

namespace {

// The framework type and size of an engine field.
void MapFieldType(const TFieldDefinition& d, TFieldType& type, int& size) {
  size = 0;
  switch (d.FieldType) {
    case etString:
      type = ftString;
      size = d.DeclaredSize;
      break;
    case etDate:
      type = ftDate;
      break;
    case etBlob:
      switch (d.SubType) {
        case 22:
          type = ftMemo;
          break;
        case 24:
          type = ftFmtMemo;
          break;
        case 26:
          type = ftGraphic;
          break;
        case 28:
          type = ftTypedBinary;
          break;
        default:
          type = ftBlob;
          break;
      }
      break;
    case etBoolean:
      type = ftBoolean;
      break;
    case etInt16:
      type = ftSmallint;
      break;
    case etInt32:
      type = d.SubType == stAutoInc ? ftAutoInc : ftInteger;
      break;
    case etFloat:
      type = d.SubType == 21 ? ftCurrency : ftFloat;
      break;
    case etBCD:
      type = ftBCD;
      size = d.DeclaredDecimals;
      break;
    case etBytes:
      type = ftBytes;
      size = d.DeclaredSize;
      break;
    case etTime:
      type = ftTime;
      break;
    case etTimeStamp:
      type = ftDateTime;
      break;
    case etUInt16:
      type = ftWord;
      break;
    case etUInt32:
      type = ftInteger;
      break;
    case etVarBytes:
      // The table keeps no length beside these bytes, so they are shown as fixed bytes of the declared
      // size: a length-prefixed field would read its length out of the data and lose its last two bytes.
      type = ftBytes;
      size = d.DeclaredSize;
      break;
    default:
      type = ftUnknown;
      break;
  }
}

}  // namespace

// Whether Def is what AddFieldDefinition makes of Definition as field N of a
// list without duplicate names.
bool TVDBDataSet::SameFieldDefinition(const TFieldDef& Def, const TFieldDefinition& Definition, int N) {
  TFieldType type = ftUnknown;
  int size = 0;
  MapFieldType(Definition, type, size);
  return Def.FieldNo() == N && Def.DataType() == type && Def.Size() == size &&
         Def.Required() == (Definition.Required != 0) && Def.Precision() == (type == ftBCD ? 20 : 0) &&
         !Def.InternalCalcField() && Def.Name() == Definition.Name;
}

void TVDBDataSet::InternalInitFieldDefs() {
  const Word count = handle_->GetLogicalFieldCount();
  // Opened again on an unchanged table, the definitions the last open made
  // are already there, and are kept rather than made again. (Names made
  // unique by a suffix never compare equal: such a table rebuilds them.)
  bool same = FieldDefs().Count() == count;
  for (Word n = 1; same && n <= count; ++n)
    same = SameFieldDefinition(*FieldDefs()[n - 1], handle_->Layout().FieldDefinitionAt(true, n), n);
  if (same) return;
  FieldDefs().Clear();
  for (Word n = 1; n <= count; ++n) {
    const TFieldDefinition& definition = handle_->Layout().FieldDefinitionAt(true, n);
    AddFieldDefinition(definition, definition.Required != 0, n);
  }
}

void TVDBDataSet::AddFieldDefinition(const TFieldDefinition& Definition, bool Required, int /*FieldNo*/) {
  TFieldType type = ftUnknown;
  int size = 0;
  MapFieldType(Definition, type, size);
  std::string name = Definition.Name;
  if (FieldDefs().IndexOf(name) >= 0) {
    for (int n = 1;; ++n) {
      std::string candidate = Format("%s_%d", {Definition.Name, n});
      if (FieldDefs().IndexOf(candidate) < 0) {
        name = candidate;
        break;
      }
    }
  }
  // Field numbers follow the order of addition, which is the table's.
  TFieldDef* def = FieldDefs().Add(name, type, size, Required);
  if (type == ftBCD) def->SetPrecision(20);
}

void TVDBDataSet::GetIndexInfo() {
  indexFieldMap_.fill(0);
  caseInsIndex_ = false;
  indexFieldCount_ = 0;
  keySize_ = 0;
  if (handle_ == nullptr || handle_->IndexFile().IsPhysicalOrder()) return;
  TKeyDefinition definition;
  handle_->GetKeyDefinition(handle_->GetKeyIndex(), definition);
  caseInsIndex_ = definition.CaseInsensitive != 0;
  indexFieldCount_ = std::min<int>(definition.FieldCount, MaxKeyFields);
  indexFieldMap_ = definition.FieldNumbers;
  keySize_ = definition.KeyLength;
}

void TVDBDataSet::SwitchToIndex(const std::string& IndexName) {
  ResetCursorRange();
  UpdateCursorPos();
  const Byte previous = handle_->GetKeyIndex();
  try {
    handle_->SetKeyName(IndexName);
  } catch (...) {
    // The table may fail after it took the new key (a damaged record met
    // while finding the current record in the new order). The record buffers
    // hold bookmarks of the old key, so the table goes back to it; when even
    // that fails the dataset closes rather than keep buffers of the wrong size.
    if (handle_->GetKeyIndex() != previous) {
      try {
        handle_->SetKeyIndex(previous);
      } catch (...) {
        // When even this fails the dataset closes below; the key change's failure is raised.
      }
      if (handle_->GetKeyIndex() != previous || handle_->GetBookmarkSize() != BookmarkSize()) {
        SetState(dsInactive);
        CloseCursor();
      }
    }
    throw;
  }
  keySize_ = 0;
  caseInsIndex_ = false;
  indexFieldCount_ = 0;
  SetBufListSize(0);
  SetBookmarkSize(handle_->GetBookmarkSize());
  ComputeBufferLayout();
  try {
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
  GetIndexInfo();
}

void TVDBDataSet::FlushBuffers() {
  CheckActive();
  if (handle_->Exclusive() && !handle_->TransactionLocked()) {
    handle_->ReleaseBuffers();
    handle_->FlushBuffers(false, true, true);
    handle_->UseCurrentRecord();
  }
  handle_->FlushOSBuffers();
}

void TVDBDataSet::InternalHandleException() { vdb::HandleException(this); }

// ---- records and buffers --------------------------------------------------------------------

TRecordBuffer TVDBDataSet::AllocRecordBuffer() {
  auto* buffer = new char[static_cast<size_t>(std::max(recBufSize_, 1))];
  std::memset(buffer, 0, static_cast<size_t>(std::max(recBufSize_, 1)));
  return buffer;
}

void TVDBDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

void TVDBDataSet::InternalInitRecord(TRecordBuffer Buffer) { handle_->InitRecord(reinterpret_cast<Byte*>(Buffer)); }

void TVDBDataSet::InitRecord(TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  SetRecordNumberOf(Buffer, -1);
  SetBookmarkFlag(Buffer, bfInserted);
}

void TVDBDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  std::memset(Buffer + recordSize_, 0, static_cast<size_t>(CalcFieldsSize()));
}

TGetResult TVDBDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  auto* record = reinterpret_cast<Byte*>(Buffer);
  Word status = 0;
  switch (GetMode) {
    case gmCurrent:
      status = handle_->GetCurrentRecord(record, false);
      // Right after a delete the table still holds the deleted record as its
      // current one; it is no record to show.
      if (status == 0 && record[0] != 0) status = erRecordNotFound;
      // Asked to check, the caller expects the record it positioned on
      // (a search found it): no record there is the engine's not-found.
      if (DoCheck && (status == erBOF || status == erEOF)) status = erRecordNotFound;
      break;
    case gmNext:
      status = handle_->GetNextRecord(record);
      break;
    case gmPrior:
      status = handle_->GetPriorRecord(record);
      break;
  }
  switch (status) {
    case 0:
      SetBookmarkFlag(Buffer, bfCurrent);
      SetRecordNumberOf(Buffer, handle_->GetRecordNumber());
      GetCalcFields(Buffer);
      handle_->GetBookmark(reinterpret_cast<Byte*>(Buffer + bookmarkOfs_));
      return grOK;
    case erBOF:
      return grBOF;
    case erEOF:
      return grEOF;
    default:
      // A not-found of the dataset's own names this table, not the file of
      // whatever failed last.
      if (DoCheck && status == erRecordNotFound) handle_->RaiseTable(status);
      if (DoCheck) Check(status);
      return grError;
  }
}

bool TVDBDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (IsEmpty() || BufferedRecordCount() == 0 || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  return handle_->GetCurrentRecord(reinterpret_cast<Byte*>(Buffer), false) == 0;
}

Integer TVDBDataSet::GetRecordCount() const {
  CheckActive();
  return handle_->GetRecordCount();
}

Integer TVDBDataSet::GetRecNo() const {
  CheckActive();
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || (State() != dsCalcFields && BufferedRecordCount() == 0)) return -1;
  return GetRecordNumberOf(buffer);
}

void TVDBDataSet::SetRecNo(Integer Value) {
  CheckBrowseMode();
  if (Value == RecNo()) return;
  DoBeforeScroll();
  handle_->SetToRecordNumber(Value);
  Resync({rmCenter});
  DoAfterScroll();
}

bool TVDBDataSet::IsSequenced() {
  // Record numbers count every record of the order; with filters (physical
  // order always filters out deleted slots) they no longer match positions.
  if (Filtered()) return false;
  if (handle_ == nullptr) return true;
  return !handle_->GetFiltersInEffect() && !handle_->IndexFile().IsPhysicalOrder();
}

// ---- field data -------------------------------------------------------------------------------

TRecordBuffer TVDBDataSet::GetActiveRecBuf() {
  switch (State()) {
    case dsBrowse:
      return IsEmpty() || BufferedRecordCount() == 0 ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsSetKey:
      return keyBuffer_ != nullptr ? reinterpret_cast<TRecordBuffer>(KeyRecord(keyBuffer_)) : nullptr;
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return filterBuffer_;
    case dsOldValue: {
      if (handle_ == nullptr || oldBuffer_.empty()) return nullptr;
      Check(handle_->GetCurrentRecord(oldBuffer_.data(), false));
      return reinterpret_cast<TRecordBuffer>(oldBuffer_.data());
    }
    default:
      return nullptr;
  }
}

TVDBDataSet::TFieldSlot TVDBDataSet::LookUpFieldSlot(Word FieldNo) {
  // An unknown field number raises here, as a read through the table would.
  const TFieldDefinition& f = handle_->Layout().FieldDefinitionAt(true, FieldNo);
  const bool inside = static_cast<Cardinal>(f.Offset) + 1 + f.StorageSize <= handle_->RecordBufferSize();
  if (FieldNo >= fieldSlots_.size()) fieldSlots_.resize(static_cast<size_t>(FieldNo) + 1);
  TFieldSlot& slot = fieldSlots_[FieldNo];
  slot.Offset = f.Offset;
  slot.Size = f.StorageSize;
  slot.Kind = f.IsAutoIncrement()                   ? SlotRecordID
              : f.FieldType != etBlob && inside ? SlotPlain
                                                : SlotThroughTable;
  return slot;
}

bool TVDBDataSet::GetFieldData(TField* Field, void* Buffer) {
  const int fieldNo = Field->FieldNo();
  if (State() == dsBrowse && fieldNo >= 1) {
    // The usual read: a stored field of the record shown.
    if (IsEmpty() || BufferedRecordCount() == 0) return false;
    const auto* record = reinterpret_cast<const Byte*>(ActiveBuffer());
    const TFieldSlot slot = FieldSlot(static_cast<Word>(fieldNo));
    if (slot.Kind == SlotPlain || slot.Kind == SlotRecordID) {
      const bool recordId = slot.Kind == SlotRecordID;
      if (Buffer != nullptr)
        TTableLayout::CopyFieldValue(record, slot.Offset, slot.Size, recordId, static_cast<Byte*>(Buffer));
      return recordId || record[slot.Offset] != 0;
    }
    bool isNull = true;
    handle_->GetField(true, static_cast<Word>(fieldNo), record, static_cast<Byte*>(Buffer), isNull);
    return !isNull;
  }
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) return false;
  if (fieldNo < 1) {
    switch (State()) {
      case dsBrowse:
      case dsEdit:
      case dsInsert:
      case dsCalcFields:
        break;
      default:
        return false;
    }
    const char* slot = record + recordSize_ + Field->Offset();
    bool has = slot[0] != 0;
    if (has && Buffer != nullptr) std::memcpy(Buffer, slot + 1, static_cast<size_t>(Field->DataSize()));
    return has;
  }
  bool isNull = true;
  handle_->GetField(true, static_cast<Word>(fieldNo), reinterpret_cast<const Byte*>(record),
                    static_cast<Byte*>(Buffer), isNull);
  return !isNull;
}

void TVDBDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState state = State();
  if (state < dsEdit || state > dsNewValue) DatabaseError(SNotEditing, this);
  if (state == dsSetKey &&
      (Field->FieldNo() < 0 || (indexFieldCount_ > 0 && !GetIsIndexField(Field)))) {
    DatabaseErrorFmt(SNotIndexField, {Field->DisplayName()}, this);
  }
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) DatabaseError(SNotEditing, this);
  if (Field->FieldNo() < 1) {
    char* slot = record + recordSize_ + Field->Offset();
    slot[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr) std::memcpy(slot + 1, Buffer, static_cast<size_t>(Field->DataSize()));
  } else {
    if (state == dsCalcFields) DatabaseError(SNotEditing, this);
    if (Field->ReadOnly() && state != dsSetKey && state != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
    Field->Validate(Buffer);
    if (Field->FieldKind() != fkInternalCalc) {
      handle_->PutField(true, static_cast<Word>(Field->FieldNo()), reinterpret_cast<Byte*>(record),
                        static_cast<const Byte*>(Buffer), false);
    }
  }
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

Variant TVDBDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  return TDataSet::GetStateFieldValue(State, Field);
}

void TVDBDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
  if (State == dsOldValue) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
  TDataSet::SetStateFieldValue(State, Field, Value);
}

bool TVDBDataSet::BCDToCurr(const void* BCD, Currency& Curr) {
  Comp value = 0;
  std::memcpy(&value, BCD, sizeof(value));
  try {
    Curr = CompToCurr(value);
  } catch (const EMathError&) {
    // No engine stores a BCD form beyond the Currency range: a damaged value.
    RaiseError(erInvalidField, handle_ ? handle_->FileName() : AnsiString());
  }
  return true;
}

bool TVDBDataSet::CurrToBCD(Currency Curr, void* BCD, int /*Precision*/, int Decimals) {
  Comp value = CurrToComp(Curr, static_cast<Byte>(std::clamp(Decimals, 0, 9)));
  std::memcpy(BCD, &value, sizeof(value));
  return true;
}

// CreateBlobStream: dbblobstream.cpp.

void TVDBDataSet::CloseBlob(TField* Field) {
  TRecordBuffer record = ActiveBuffer();
  if (handle_ == nullptr || record == nullptr || Field->FieldNo() < 1) return;
  handle_->FreeBlob(true, static_cast<Word>(Field->FieldNo()), reinterpret_cast<Byte*>(record));
}

int TVDBDataSet::Translate(const char* Src, char* Dest, bool /*ToOem*/) {
  // The engine keeps text in the code page the application uses: no conversion.
  return TDataSet::Translate(Src, Dest, false);
}

// ---- edit cycle -----------------------------------------------------------------------------

// A change acts on the record the active buffer shows, known by its record
// number and record ID, or fails with record-not-found: another process may
// have deleted it meanwhile, and the cursor then stands on another record.
void TVDBDataSet::CheckCursorOnActiveRecord() {
  const auto* shown = reinterpret_cast<const Byte*>(ActiveBuffer());
  if (shown == nullptr ||
      !handle_->CurrentRecordIs(static_cast<Integer>(le::GetU32(shown + 1)), le::GetU32(shown + 5)))
    handle_->RaiseTable(erRecordNotFound);
}

void TVDBDataSet::InternalEdit() {
  CheckCursorOnActiveRecord();
  Check(handle_->GetCurrentRecord(reinterpret_cast<Byte*>(ActiveBuffer()), true));
}

namespace {

// A failure to write a table's commit journal is the table's to report: the
// user knows the table, not the journal beside it.
std::exception_ptr FailureOfTable(const TDataFile& table, const EVDBEngineError& e) {
  if (e.ErrorCount() >= 1 && e.Errors(0).DataFileContext() == TDataFile::JournalFileName(table.FileName())) {
    try {
      table.RaiseTable(static_cast<Word>(e.Errors(0).ErrorCode()));
    } catch (const EVDBEngineError&) {
      return std::current_exception();
    }
  }
  return std::current_exception();
}

}  // namespace

void TVDBDataSet::InternalPost() {
  auto* record = reinterpret_cast<Byte*>(ActiveBuffer());
  const bool leftBefore = handle_->Transaction().CommitLeft();
  try {
    if (State() == dsEdit) {
      CheckCursorOnActiveRecord();
      handle_->ModifyRecord(record, true, true);
    } else {
      handle_->AppendRecord(record);
    }
  } catch (const EVDBEngineError& e) {
    std::exception_ptr failure = FailureOfTable(*handle_, e);
    // A write failed after the change's commit was sealed and had begun to
    // reach the files: the change stands, and the table finishes writing it
    // before anything else reads or writes it (once there is room). The
    // record leaves edit mode and the failure is reported then; posting it
    // again would make a new record twice.
    if (leftBefore || !handle_->Transaction().CommitLeft()) std::rethrow_exception(failure);
    postLeftUnwritten_ = failure;
    // The edit's record lock goes as after a post that wrote everything.
    if (State() == dsEdit) {
      try {
        handle_->UserWriteUnlockRecord(static_cast<Integer>(le::GetU32(record + 1)));
      } catch (const EVDBEngineError&) {
        // The post's failure is the one reported; the lock goes with the table's close at the latest.
      }
    }
  }
}

void TVDBDataSet::InternalAddRecord(TRecordBuffer Buffer, bool /*Append*/) {
  handle_->AppendRecord(reinterpret_cast<Byte*>(Buffer));
}

void TVDBDataSet::InternalDelete() {
  CheckCursorOnActiveRecord();
  try {
    handle_->DeleteRecord(true);
  } catch (const EVDBEngineError& e) {
    std::rethrow_exception(FailureOfTable(*handle_, e));
  }
}

void TVDBDataSet::InternalCancel() {
  // Only an edit holds a record lock; a record that has gone meanwhile has
  // nothing left to release.
  if (State() != dsEdit) return;
  try {
    handle_->UserWriteUnlockRecord(0);
  } catch (const EVDBEngineError& e) {
    if (e.ErrorCount() == 0 || e.Errors(0).ErrorCode() != erCannotUnlock) throw;
  }
}

void TVDBDataSet::InternalRefresh() { handle_->Refresh(); }
void TVDBDataSet::InternalFirst() { handle_->SetToBegin(); }
void TVDBDataSet::InternalLast() { handle_->SetToEnd(); }

void TVDBDataSet::Post() {
  TCleanup forget([this] { postLeftUnwritten_ = nullptr; });
  TDataSet::Post();
  if (State() == dsSetKey) PostKeyBuffer(true);
  // Still not written whole (reading the record again found no room either,
  // or did not need the files): the failure is said.
  if (postLeftUnwritten_ && handle_ && handle_->Transaction().CommitLeft()) {
    std::exception_ptr failure = postLeftUnwritten_;
    forget.Close();
    std::rethrow_exception(failure);
  }
}

void TVDBDataSet::Cancel() {
  TDataSet::Cancel();
  if (State() == dsSetKey) PostKeyBuffer(false);
}

// ---- bookmarks ---------------------------------------------------------------------------------

void TVDBDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, Buffer + bookmarkOfs_, static_cast<size_t>(BookmarkSize()));
}

void TVDBDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + bookmarkOfs_, Data, static_cast<size_t>(BookmarkSize()));
}

Integer TVDBDataSet::GetRecordNumberOf(TRecordBuffer Buffer) const {
  Integer value = 0;
  std::memcpy(&value, Buffer + recInfoOfs_ + offsetof(TRecInfo, RecordNumber), sizeof(value));
  return value;
}

void TVDBDataSet::SetRecordNumberOf(TRecordBuffer Buffer, Integer Value) const {
  std::memcpy(Buffer + recInfoOfs_ + offsetof(TRecInfo, RecordNumber), &Value, sizeof(Value));
}

TBookmarkFlag TVDBDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[recInfoOfs_ + offsetof(TRecInfo, BookmarkFlag)]);
}

void TVDBDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[recInfoOfs_ + offsetof(TRecInfo, BookmarkFlag)] = static_cast<char>(Value);
}

void TVDBDataSet::InternalGotoBookmark(TBookmark Bookmark) {
  handle_->SetToBookmark(static_cast<const Byte*>(Bookmark), false);
}

void TVDBDataSet::InternalSetToRecord(TRecordBuffer Buffer) { InternalGotoBookmark(Buffer + bookmarkOfs_); }

int TVDBDataSet::CompareBookmarks(TBookmark Bookmark1, TBookmark Bookmark2) {
  if (Bookmark1 == nullptr && Bookmark2 == nullptr) return 0;
  if (Bookmark1 == nullptr) return 1;
  if (Bookmark2 == nullptr) return -1;
  if (handle_ == nullptr) return 0;
  Integer result = 0;
  handle_->CompareBookmarks(static_cast<const Byte*>(Bookmark1), static_cast<const Byte*>(Bookmark2), result);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

bool TVDBDataSet::BookmarkValid(TBookmark Bookmark) {
  if (handle_ == nullptr || Bookmark == nullptr) return false;
  CursorPosChanged();
  handle_->SetToBookmark(static_cast<const Byte*>(Bookmark), false);
  if (handle_->GetCurrentRecord(nullptr, false) != 0) return false;
  // Positioning lands on the nearest record: only the bookmarked record
  // itself, still live, makes the bookmark valid.
  Integer physical = handle_->GetPhysicalRecordNumber();
  if (physical <= 0 || !handle_->PhysicalRecordLive(static_cast<Cardinal>(physical))) return false;
  std::vector<Byte> current(static_cast<size_t>(std::max(BookmarkSize(), 4)), 0);
  handle_->GetBookmark(current.data());
  return CompareBookmarks(current.data(), Bookmark) == 0;
}

// ---- filters and searches: dbfilters.cpp -------------------------------------------------

// ---- keys and ranges ----------------------------------------------------------------------------

void TVDBDataSet::AllocKeyBuffers() {
  FreeKeyBuffers();
  for (auto& buffer : keyBuffers_) {
    auto* bytes = new Byte[KeyBufferSize()];
    std::memset(bytes, 0, KeyBufferSize());
    buffer = reinterpret_cast<TKeyBuffer*>(bytes);
    InitKeyBuffer(buffer);
  }
}

void TVDBDataSet::FreeKeyBuffers() {
  for (auto& buffer : keyBuffers_) {
    delete[] reinterpret_cast<Byte*>(buffer);
    buffer = nullptr;
  }
  keyBuffer_ = nullptr;
}

TKeyBuffer* TVDBDataSet::InitKeyBuffer(TKeyBuffer* Buffer) {
  std::memset(Buffer, 0, KeyBufferSize());
  handle_->InitRecord(KeyRecord(Buffer));
  return Buffer;
}

void TVDBDataSet::CopyKeyBuffer(TKeyBuffer* Dest, const TKeyBuffer* Src) const {
  std::memcpy(Dest, Src, KeyBufferSize());
}

void TVDBDataSet::SetKeyBuffer(TKeyIndex KeyIndex, bool Clear) {
  CheckBrowseMode();
  keyBuffer_ = keyBuffers_[KeyIndex];
  CopyKeyBuffer(keyBuffers_[kiSave], keyBuffer_);
  if (Clear) InitKeyBuffer(keyBuffer_);
  SetState(dsSetKey);
  SetModified(keyBuffer_->Modified);
  DataEvent(deDataSetChange, 0);
}

void TVDBDataSet::PostKeyBuffer(bool Commit) {
  DataEvent(deCheckBrowseMode, 0);
  if (Commit)
    keyBuffer_->Modified = Modified();
  else
    CopyKeyBuffer(keyBuffer_, keyBuffers_[kiSave]);
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TVDBDataSet::CheckSetKeyMode() {
  if (State() != dsSetKey) DatabaseError(SNotEditing, this);
}

int TVDBDataSet::KeyFieldCount() {
  CheckSetKeyMode();
  return keyBuffer_->FieldCount;
}

void TVDBDataSet::SetKeyFieldCount(int Value) {
  CheckSetKeyMode();
  keyBuffer_->FieldCount = Value;
}

void TVDBDataSet::SetKeyFields(TKeyIndex KeyIndex, std::initializer_list<TVarRec> Values) {
  SetKeyFields(KeyIndex, std::vector<TVarRec>(Values));
}

void TVDBDataSet::SetKeyFields(TKeyIndex KeyIndex, const std::vector<TVarRec>& Values) {
  if (indexFieldCount_ == 0) DatabaseError(SNoFieldIndexes, this);
  TDataSetState saved = SetTempState(dsSetKey);
  TScopeExit restoreState([&] { RestoreState(saved); });
  keyBuffer_ = InitKeyBuffer(keyBuffers_[KeyIndex]);
  for (size_t i = 0; i < Values.size(); ++i) IndexField(static_cast<int>(i))->AssignValue(Values[i]);
  keyBuffer_->FieldCount = static_cast<Integer>(Values.size());
  keyBuffer_->Modified = Modified();
}

TField* TVDBDataSet::IndexField(int Index) const {
  if (Index < 0 || Index >= indexFieldCount_) DatabaseError(SFieldIndexError, this);
  const int fieldNo = indexFieldMap_[static_cast<size_t>(Index)];
  TField* field = FieldByNumber(fieldNo);
  if (field == nullptr) {
    std::string name = fieldNo >= 1 && fieldNo <= FieldDefs().Count() ? FieldDefs()[fieldNo - 1]->Name() : "";
    DatabaseErrorFmt(SIndexFieldMissing, {name}, this);
  }
  return field;
}

void TVDBDataSet::SetIndexField(int Index, TField* Value) { IndexField(Index)->Assign(Value); }

bool TVDBDataSet::GetIsIndexField(const TField* Field) const {
  if (Field->FieldNo() <= 0) return false;
  for (int i = 0; i < indexFieldCount_; ++i)
    if (indexFieldMap_[static_cast<size_t>(i)] == Field->FieldNo()) return true;
  return false;
}

bool TVDBDataSet::MapsToIndex(const std::vector<TField*>& Fields, bool CaseInsensitive) const {
  if (CaseInsensitive && !caseInsIndex_) return false;
  if (static_cast<int>(Fields.size()) > indexFieldCount_) return false;
  for (size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i]->FieldNo() != indexFieldMap_[i]) return false;
  return true;
}

bool TVDBDataSet::SetCursorRange() {
  TKeyBuffer* start = keyBuffers_[kiRangeStart];
  TKeyBuffer* end = keyBuffers_[kiRangeEnd];
  if (std::memcmp(start, keyBuffers_[kiCurRangeStart], KeyBufferSize()) == 0 &&
      std::memcmp(end, keyBuffers_[kiCurRangeEnd], KeyBufferSize()) == 0)
    return false;
  std::vector<Byte> work(2 * static_cast<size_t>(std::max<int>(keySize_, MaxKeyLength)), 0);
  Byte* startKey = nullptr;
  Byte* endKey = nullptr;
  if (start->Modified) {
    startKey = work.data();
    handle_->GetKeyValues(KeyRecord(start), startKey);
  }
  if (end->Modified) {
    endKey = work.data() + work.size() / 2;
    handle_->GetKeyValues(KeyRecord(end), endKey);
  }
  handle_->SetRange(true, startKey, start->FieldCount, endKey, end->FieldCount);
  CopyKeyBuffer(keyBuffers_[kiCurRangeStart], start);
  CopyKeyBuffer(keyBuffers_[kiCurRangeEnd], end);
  DestroyLookupCursor();
  return true;
}

bool TVDBDataSet::ResetCursorRange() {
  if (!keyBuffers_[kiCurRangeStart]->Modified && !keyBuffers_[kiCurRangeEnd]->Modified) return false;
  handle_->ResetRange();
  InitKeyBuffer(keyBuffers_[kiCurRangeStart]);
  InitKeyBuffer(keyBuffers_[kiCurRangeEnd]);
  DestroyLookupCursor();
  return true;
}

void TVDBDataSet::SetLinkRanges(const std::vector<TField*>& MasterFields) {
  {
    TDataSetState saved = SetTempState(dsSetKey);
    TScopeExit restoreState([&] { RestoreState(saved); });
    keyBuffer_ = InitKeyBuffer(keyBuffers_[kiRangeStart]);
    keyBuffer_->Modified = true;
    for (size_t i = 0; i < MasterFields.size(); ++i) IndexField(static_cast<int>(i))->Assign(MasterFields[i]);
    keyBuffer_->FieldCount = static_cast<Integer>(MasterFields.size());
  }
  CopyKeyBuffer(keyBuffers_[kiRangeEnd], keyBuffers_[kiRangeStart]);
}

}  // namespace vdb
