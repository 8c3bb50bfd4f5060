// A small in-memory dataset for the framework's tests. Rows live in a vector
// in insertion order; a bookmark is the row's 4-byte id. Every overridden
// cursor operation is written to Calls() so tests can check the protocol.
//
// Record buffer: for each field definition a null flag byte and the field's
// native bytes; then the calculated-field area; then the row id (int32) and
// the bookmark flag (one byte).
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/strings.h"

namespace dbtest {

// size shapes the record only for ftString, ftBytes and ftVarBytes, where NativeSize adds it up;
// other types have a fixed width whatever size says. It is passed on to the field definitions for
// every type.
struct FieldSpec {
  std::string name;
  TFieldType type;
  int size = 0;
  bool required = false;
};

// rows_ holds the stored bytes, cursor_ the physical position, and the id inside each record
// buffer ties that buffer to its row. A buffer may show a different row from the one cursor_ is
// on, so posting and going to a record look the row up by id instead of trusting the position.
class TMemDataSet : public TDataSet {
 public:
  explicit TMemDataSet(std::vector<FieldSpec> specs = {}, TComponent* owner = nullptr)
      : TDataSet(owner), specs_(std::move(specs)) {}
  // Closes here because virtual calls made from the base destructor no longer reach the overrides
  // of this class. Exceptions are swallowed, since one leaving a destructor would end the program.
  ~TMemDataSet() override {
    try {
      Close();
    } catch (...) {
    }
  }

  // ---- test controls
  std::vector<std::string>& Calls() { return calls_; }
  void ClearCalls() { calls_.clear(); }
  bool fail_open = false;        // InternalOpen raises after opening its cursor
  int edit_failures = 0;         // InternalEdit raises this many times
  int post_failures = 0;         // InternalPost raises this many times
  int delete_failures = 0;       // InternalDelete raises this many times
  bool read_only = false;
  // Asked by FindRecord about the record the dataset is then on. While it is empty, no record
  // matches.
  std::function<bool(TMemDataSet*)> find_predicate;
  TDataSource* master_source = nullptr;

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Zero until PrepareLayout has run, which happens on opening or on the first AddRow to a closed
  // dataset.
  int RecordBufferSize() const { return rec_buf_size_; }
  // The stored native bytes of a field in row `row` (empty when null).
  std::string StoredBytes(int row, int field_no) const {
    // row counts from 0 and field_no from 1. With an ftInteger field first, field 2 has its flag
    // byte at offset 5 (1 flag byte plus 4 value bytes) and its value from offset 6.
    const std::string& data = rows_[static_cast<size_t>(row)].data;
    int offset = field_offsets_[static_cast<size_t>(field_no - 1)];
    if (data[static_cast<size_t>(offset)] == 0) return {};
    return data.substr(static_cast<size_t>(offset + 1), static_cast<size_t>(field_sizes_[static_cast<size_t>(field_no - 1)]));
  }
  // Another user's delete: the row goes, the cursor stays where it was.
  void RemoveRowBehindTheDataSetsBack(int row) { rows_.erase(rows_.begin() + row); }
  // Index of the row the physical cursor is on (-1 before the first, RowCount() after the last).
  int CursorRow() const { return cursor_; }

  // Appends rows directly, bypassing the edit cycle (the dataset may be closed).
  void AddRow(const std::vector<std::string>& values) {
    // A closed dataset may have no layout yet, so it is worked out here. An open one keeps its
    // layout, because its buffers were allocated for it. record_size_ depends on specs_ alone, so
    // rows added before opening still fit after InternalOpen lays out the record again.
    bool was_open = IsCursorOpen();
    if (!was_open) PrepareLayout();
    Row row;
    row.id = next_id_++;
    row.data.assign(static_cast<size_t>(record_size_), '\0');
    // The row starts as zero bytes, so fields without a value stay null, and values beyond the
    // last field are ignored. An empty string is a value, not a null; only "<null>" leaves the
    // flag at 0.
    for (size_t i = 0; i < values.size() && i < specs_.size(); ++i) {
      const std::string& v = values[i];
      if (v == "<null>") continue;
      int offset = field_offsets_[i];
      row.data[static_cast<size_t>(offset)] = 1;
      WriteValue(specs_[i], row.data.data() + offset + 1, v);
    }
    rows_.push_back(row);
  }

  TDataSource* GetDataSource() const override { return master_source; }

  // Make the protected framework members reachable from tests.
  using TDataSet::ActiveBuffer;
  using TDataSet::BufListSize;
  using TDataSet::Resync;
  using TDataSet::SetBufListSize;
  using TDataSet::SetTempState;
  using TDataSet::RestoreState;
  using TDataSet::Updated;
  using TDataSet::Updating;

  // False means null or no current record. A null Buffer asks only whether there is a value,
  // without copying it.
  bool GetFieldData(TField* Field, void* Buffer) override {
    const char* record = RecordFor();
    if (record == nullptr) return false;
    // A field number below 1 means the field has no place among the stored fields. Its flag and
    // value sit in the calculated area, at Field->Offset() from the end of the stored bytes.
    if (Field->FieldNo() < 1) {
      const char* slot = record + record_size_ + Field->Offset();
      if (slot[0] == 0) return false;
      if (Buffer != nullptr) std::memcpy(Buffer, slot + 1, static_cast<size_t>(Field->DataSize()));
      return true;
    }
    int index = Field->FieldNo() - 1;
    const char* slot = record + field_offsets_[static_cast<size_t>(index)];
    if (slot[0] == 0) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, slot + 1, static_cast<size_t>(field_sizes_[static_cast<size_t>(index)]));
    return true;
  }

  void SetFieldData(TField* Field, const void* Buffer) override {
    // This relies on the order of the TDataSetState values: every state from dsEdit up to
    // dsNewValue passes, and the tests below narrow that down.
    if (State() < dsEdit || State() > dsNewValue) DatabaseError(dbconsts::SNotEditing, this);
    char* record = RecordFor();
    if (Field->FieldNo() < 1) {
      char* slot = record + record_size_ + Field->Offset();
      slot[0] = Buffer != nullptr ? 1 : 0;
      if (Buffer != nullptr) std::memcpy(slot + 1, Buffer, static_cast<size_t>(Field->DataSize()));
    } else {
      // While calculated fields are being worked out only their own slots may be written; a write
      // to a stored field raises.
      if (State() == dsCalcFields) DatabaseError(dbconsts::SNotEditing, this);
      if (Field->ReadOnly() && State() != dsSetKey && State() != dsFilter) {
        DatabaseErrorFmt(dbconsts::SFieldReadOnly, {Field->DisplayName()});
      }
      // Validation comes before the slot is touched, so a value refused by an exception leaves the
      // old one in place.
      Field->Validate(Buffer);
      int index = Field->FieldNo() - 1;
      char* slot = record + field_offsets_[static_cast<size_t>(index)];
      slot[0] = Buffer != nullptr ? 1 : 0;
      // Zeroing first means that writing null leaves none of the old value's bytes behind the
      // cleared flag.
      std::memset(slot + 1, 0, static_cast<size_t>(field_sizes_[static_cast<size_t>(index)]));
      if (Buffer != nullptr) std::memcpy(slot + 1, Buffer, static_cast<size_t>(field_sizes_[static_cast<size_t>(index)]));
    }
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) {
      DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
    }
  }

  // In this dataset a BCD value is simply the raw 64-bit integer of a Currency, which is why ftBCD
  // takes 8 bytes in NativeSize. CurrToBCD is the exact reverse and ignores its two int arguments.
  bool BCDToCurr(const void* BCD, Currency& Curr) override {
    Int64 raw;
    std::memcpy(&raw, BCD, 8);
    Curr = Currency::FromRaw(raw);
    return true;
  }
  bool CurrToBCD(Currency Curr, void* BCD, int, int) override {
    Int64 raw = Curr.Raw();
    std::memcpy(BCD, &raw, 8);
    return true;
  }

  // BLOB content lives in blobs_; the record holds its 4-byte index (0 = none).
  class BlobStream : public TMemoryStream {
   public:
    BlobStream(TMemDataSet* owner, TField* field, bool write) : owner_(owner), field_(field), write_(write) {}
    // Destroying a writing stream is what stores its content, so the dataset and the field must
    // outlive it. The content becomes a new entry and the record gets its index; the first one
    // stored gets 1. Older entries are never overwritten, so a record that still holds an earlier
    // index keeps its content.
    ~BlobStream() override {
      if (!write_) return;
      owner_->blobs_.push_back(std::string(static_cast<const char*>(Memory()), static_cast<size_t>(Size())));
      Integer index = static_cast<Integer>(owner_->blobs_.size()) - 1;
      // SetFieldData raises when the dataset is not being edited, and that must not escape a
      // destructor. The flag lets a test see the failure afterwards.
      try {
        owner_->SetFieldData(field_, &index);
      } catch (...) {
        owner_->blob_error_ = true;
      }
    }

   private:
    TMemDataSet* owner_;
    TField* field_;
    bool write_;
  };

  // The caller must delete the stream, for that is when written content reaches the record.
  // bmWrite starts empty; the other modes start with the present content.
  TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override {
    auto* stream = new BlobStream(this, Field, Mode != bmRead);
    if (Mode != bmWrite) {
      Integer index = 0;
      // A null field or index 0 leaves the stream empty.
      if (GetFieldData(Field, &index) && index > 0) {
        stream->WriteString(blobs_[static_cast<size_t>(index)]);
        // Writing left the position at the end; a reader has to start at the beginning.
        stream->SetPosition(0);
      }
    }
    return stream;
  }

  // Scans the rows in stored order and goes to the first match through its id. KeyFields is taken
  // as the name of one field. Without a match GotoBookmark is not called and the result is false.
  bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override {
    CheckBrowseMode();
    TField* field = FieldByName(KeyFields);
    std::string wanted = VarToStr(KeyValues);
    for (const Row& row : rows_) {
      std::string value = ValueOf(row, field);
      // The stored value is cut to the length of the wanted one: looking for "Smi", a stored
      // "Smith" is compared as "Smi". An empty wanted value therefore matches the first row.
      if (Options.Contains(TLocateOption::loPartialKey)) value = value.substr(0, wanted.size());
      bool same = Options.Contains(TLocateOption::loCaseInsensitive) ? AnsiSameText(value, wanted) : value == wanted;
      if (same) {
        Integer id = row.id;
        GotoBookmark(&id);
        return true;
      }
    }
    return false;
  }

  // Reads another row without moving the cursor. The row is copied to a scratch buffer, and in
  // state dsFilter RecordFor hands that buffer to the field objects, so they read it as if it were
  // current. Null is returned when no row matches.
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) override {
    calls_.push_back("Lookup");
    TField* key = FieldByName(KeyFields);
    for (const Row& row : rows_) {
      if (ValueOf(row, key) == VarToStr(KeyValues)) {
        std::vector<char> scratch(static_cast<size_t>(rec_buf_size_), '\0');
        std::memcpy(scratch.data(), row.data.data(), row.data.size());
        filter_buffer_ = scratch.data();
        TDataSetState saved = SetTempState(dsFilter);
        Variant result = FieldByName(ResultFields)->Value();
        RestoreState(saved);
        filter_buffer_ = nullptr;
        return result;
      }
    }
    return Null();
  }

 protected:
  // The order matters: definitions come before the fields created from them, and fields are bound
  // before PrepareLayout, which reads CalcFieldsSize().
  void InternalOpen() override {
    calls_.push_back("InternalOpen");
    open_ = true;
    cursor_ = -1;
    // open_ is already true here, so IsCursorOpen() reports an open cursor after this failure
    // until InternalClose runs.
    if (fail_open) throw EDatabaseError("open failed");
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    PrepareLayout();
    SetBookmarkSize(4);
  }
  // Fields are unbound before they are destroyed. Only default fields are destroyed; those a test
  // created itself stay.
  void InternalClose() override {
    calls_.push_back("InternalClose");
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() const override { return open_; }
  // Clearing first keeps a second opening from adding every definition twice.
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const FieldSpec& spec : specs_) FieldDefs().Add(spec.name, spec.type, spec.size, spec.required);
  }
  void UpdateIndexDefs() override { calls_.push_back("UpdateIndexDefs"); }
  // The trailing parentheses zero the buffer, so every field in a new one reads as null.
  TRecordBuffer AllocRecordBuffer() override { return new char[static_cast<size_t>(rec_buf_size_)](); }
  void FreeRecordBuffer(TRecordBuffer& Buffer) override {
    delete[] Buffer;
    Buffer = nullptr;
  }
  int GetRecordSize() const override { return record_size_; }

  // StepCursor moves cursor_ and tells whether it landed on a row. On any other result than grOK
  // the buffer is left untouched.
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool /*DoCheck*/) override {
    // Indexed by TGetMode, so the order of the names must follow that enum.
    static const char* const kModes[] = {"current", "next", "prior"};
    calls_.push_back(std::string("GetRecord(") + kModes[GetMode] + ")");
    if (TGetResult step = StepCursor(cursor_, RowCount(), GetMode); step != grOK) return step;
    const Row& row = rows_[static_cast<size_t>(cursor_)];
    // The id goes in before GetCalcFields, because GetRecNo called during the calculation finds
    // the row through the id in the calculation buffer. Clearing the whole buffer also removes
    // calculated values left by the record it held before.
    std::memset(Buffer, 0, static_cast<size_t>(rec_buf_size_));
    std::memcpy(Buffer, row.data.data(), row.data.size());
    SetId(Buffer, row.id);
    SetBookmarkFlag(Buffer, bfCurrent);
    GetCalcFields(Buffer);
    return grOK;
  }

  // Clears only the stored fields, making them all null; the calculated area, row id and bookmark
  // flag keep what they had.
  void InternalInitRecord(TRecordBuffer Buffer) override {
    calls_.push_back("InternalInitRecord");
    std::memset(Buffer, 0, static_cast<size_t>(record_size_));
  }
  void ClearCalcFields(TRecordBuffer Buffer) override {
    std::memset(Buffer + record_size_, 0, static_cast<size_t>(CalcFieldsSize()));
  }

  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override { std::memcpy(Data, Buffer + info_offset_, 4); }
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override { std::memcpy(Buffer + info_offset_, Data, 4); }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override {
    return static_cast<TBookmarkFlag>(Buffer[info_offset_ + 4]);
  }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override {
    Buffer[info_offset_ + 4] = static_cast<char>(Value);
  }
  // Raises when no row has the id any more, and the cursor then stays where it was.
  void InternalGotoBookmark(TBookmark Bookmark) override {
    Integer id;
    std::memcpy(&id, Bookmark, 4);
    calls_.push_back("InternalGotoBookmark");
    int row = RowOf(id);
    if (row < 0) DatabaseError(dbconsts::SRecordNotFound, this);
    cursor_ = row;
  }
  // Unlike InternalGotoBookmark this accepts a missing row quietly and keeps the cursor, as can
  // happen after RemoveRowBehindTheDataSetsBack.
  void InternalSetToRecord(TRecordBuffer Buffer) override {
    calls_.push_back("InternalSetToRecord");
    int row = RowOf(GetId(Buffer));
    if (row >= 0) cursor_ = row;
  }
  // Before the first row, not on it, so that the next step forward lands on row 0. InternalLast
  // mirrors this with the position after the last row.
  void InternalFirst() override {
    calls_.push_back("InternalFirst");
    cursor_ = -1;
  }
  void InternalLast() override {
    calls_.push_back("InternalLast");
    cursor_ = RowCount();
  }
  void InternalRefresh() override { calls_.push_back("InternalRefresh"); }
  void InternalEdit() override {
    calls_.push_back("InternalEdit");
    // Counts down on each refusal: set to 2, the first two calls raise and the third succeeds. The
    // post and delete counters work the same way, and they raise before any row is changed.
    if (edit_failures > 0) {
      --edit_failures;
      throw EDatabaseError("record locked");
    }
  }
  void InternalCancel() override { calls_.push_back("InternalCancel"); }
  void InternalPost() override {
    calls_.push_back("InternalPost");
    if (post_failures > 0) {
      --post_failures;
      throw EDatabaseError("key violation");
    }
    TRecordBuffer buffer = ActiveBuffer();
    // An edited record is found by the id in its buffer and keeps that id, so bookmarks to it stay
    // good.
    if (State() == dsEdit) {
      int row = RowOf(GetId(buffer));
      rows_[static_cast<size_t>(row)].data.assign(buffer, static_cast<size_t>(record_size_));
      cursor_ = row;
      return;
    }
    Row row;
    row.id = next_id_++;
    row.data.assign(buffer, static_cast<size_t>(record_size_));
    int at = RowCount();
    // An inserted record's buffer carries the id of the row it goes in front of. With rows 1, 2, 3
    // and the buffer holding 2, the new row gets id 4 and the order becomes 1, 4, 2, 3. If that
    // row is gone, or the flag is not bfInserted, the record goes to the end.
    if (GetBookmarkFlag(buffer) == bfInserted) {
      int before = RowOf(GetId(buffer));
      if (before >= 0) at = before;
    }
    rows_.insert(rows_.begin() + at, row);
    cursor_ = at;
  }
  void InternalDelete() override {
    calls_.push_back("InternalDelete");
    if (delete_failures > 0) {
      --delete_failures;
      throw EDatabaseError("record locked");
    }
    // cursor_ keeps its number, so it is now on the row that followed, or equals RowCount() if the
    // last row was deleted.
    rows_.erase(rows_.begin() + cursor_);
  }
  // Goes to the end whatever the bool argument says, and leaves cursor_ alone.
  void InternalAddRecord(TRecordBuffer Buffer, bool) override {
    Row row;
    row.id = next_id_++;
    row.data.assign(Buffer, static_cast<size_t>(record_size_));
    rows_.push_back(row);
  }
  // Without Restart it steps once before testing, so a repeated search does not find the current
  // record again. With Restart the first or last record is itself tested. After a failed search
  // the dataset stays at the end it reached.
  bool FindRecord(bool Restart, bool GoForward) override {
    CheckBrowseMode();
    if (Restart) {
      if (GoForward) {
        First();
      } else {
        Last();
      }
    } else if (GoForward) {
      Next();
    } else {
      Prior();
    }
    while (GoForward ? !Eof() : !Bof()) {
      if (find_predicate && find_predicate(this)) return true;
      if (GoForward) {
        Next();
      } else {
        Prior();
      }
    }
    return false;
  }
  Integer GetRecordCount() const override { return RowCount(); }
  Integer GetRecNo() const override {
    // During a calculation the record concerned is in CalcBuffer(), not the active buffer. The
    // result counts from 1, and is -1 for an empty dataset or an id no row has.
    const char* record = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (record == nullptr || IsEmpty()) return -1;
    int row = RowOf(GetId(record));
    return row < 0 ? -1 : row + 1;
  }
  bool GetCanModify() const override { return !read_only; }

 private:
  // Ids come from next_id_, which only grows, so a bookmark to a deleted row can't land on a newer
  // one. data is record_size_ bytes long, without calculated values or the id.
  struct Row {
    Integer id = 0;
    std::string data;
  };

  // Bytes of the value alone, without the null flag. A string has one more for its terminating
  // zero: size 10 takes 11 bytes.
  static int NativeSize(const FieldSpec& spec) {
    switch (spec.type) {
      case ftString:
        return spec.size + 1;
      case ftSmallint:
      case ftWord:
      case ftBoolean:
        return 2;
      case ftInteger:
      case ftAutoInc:
      case ftDate:
      case ftTime:
        return 4;
      case ftFloat:
      case ftCurrency:
      case ftBCD:
      case ftDateTime:
        return 8;
      case ftBytes:
        return spec.size;
      case ftVarBytes:
        return spec.size + 2;
      default:
        return 4;  // BLOBs: index into blobs_
    }
  }

  // Test rows are given as text: strings as is, numbers in C notation.
  static void WriteValue(const FieldSpec& spec, char* out, const std::string& v) {
    // Expects a zeroed slot. A string longer than its field is cut to size, which keeps the
    // terminating zero. Numbers go through std::stoi or std::stod, which throw on text that is not
    // a number, so a boolean is given as "0" or "1".
    switch (spec.type) {
      case ftString:
        std::memcpy(out, v.data(), std::min<size_t>(v.size(), static_cast<size_t>(spec.size)));
        break;
      case ftSmallint: {
        auto x = static_cast<SmallInt>(std::stoi(v));
        std::memcpy(out, &x, 2);
        break;
      }
      case ftWord:
      case ftBoolean: {
        auto x = static_cast<Word>(std::stoi(v));
        std::memcpy(out, &x, 2);
        break;
      }
      case ftFloat:
      case ftCurrency:
      case ftDateTime: {
        double x = std::stod(v);
        std::memcpy(out, &x, 8);
        break;
      }
      default: {
        Integer x = std::stoi(v);
        std::memcpy(out, &x, 4);
        break;
      }
    }
  }

  // For ftInteger and ftString of size 10 the offsets are 0 and 5 and record_size_ is 5 + 12 = 17.
  // Without calculated fields info_offset_ is 17 too and the buffer takes 25 bytes; of the last 8,
  // the id and the flag use 5.
  void PrepareLayout() {
    field_offsets_.clear();
    field_sizes_.clear();
    int offset = 0;
    for (const FieldSpec& spec : specs_) {
      field_offsets_.push_back(offset);
      field_sizes_.push_back(NativeSize(spec));
      offset += 1 + NativeSize(spec);
    }
    record_size_ = offset;
    info_offset_ = record_size_ + CalcFieldsSize();
    rec_buf_size_ = info_offset_ + 8;
  }

  // Reads a field of any row as text the way Lookup does, through a scratch buffer and dsFilter.
  // Calculated fields read as null, since their area stays zero.
  std::string ValueOf(const Row& row, TField* field) {
    std::vector<char> scratch(static_cast<size_t>(rec_buf_size_), '\0');
    std::memcpy(scratch.data(), row.data.data(), row.data.size());
    filter_buffer_ = scratch.data();
    TDataSetState saved = SetTempState(dsFilter);
    std::string value;
    try {
      value = field->AsString();
    } catch (...) {
      // Without this an exception would leave the dataset in dsFilter, with filter_buffer_
      // pointing to a scratch buffer that no longer exists.
      RestoreState(saved);
      filter_buffer_ = nullptr;
      throw;
    }
    RestoreState(saved);
    filter_buffer_ = nullptr;
    return value;
  }

  // Picks the buffer that field reads and writes use in the present state; nullptr means there is
  // no record, which GetFieldData reports as null. dsOldValue and dsCurValue give the active
  // buffer as well, as no separate copy of old values is kept.
  char* RecordFor() const {
    switch (State()) {
      case dsCalcFields:
        return CalcBuffer();
      case dsFilter:
        return filter_buffer_;
      case dsBrowse:
        return IsEmpty() ? nullptr : ActiveBuffer();
      case dsEdit:
      case dsInsert:
      case dsNewValue:
      case dsOldValue:
      case dsCurValue:
        return ActiveBuffer();
      default:
        return nullptr;
    }
  }

  // Copied bytewise because the id follows fields of any length and may not be aligned for an
  // Integer.
  Integer GetId(const char* buffer) const {
    Integer id;
    std::memcpy(&id, buffer + info_offset_, 4);
    return id;
  }
  void SetId(char* buffer, Integer id) const { std::memcpy(buffer + info_offset_, &id, 4); }
  int RowOf(Integer id) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<FieldSpec> specs_;
  std::vector<Row> rows_;
  // Starts with one empty entry, so that index 0 is never given to real content.
  std::vector<std::string> blobs_{std::string()};
  std::vector<int> field_offsets_;
  std::vector<int> field_sizes_;
  std::vector<std::string> calls_;
  int record_size_ = 0;
  int info_offset_ = 0;
  int rec_buf_size_ = 0;
  int cursor_ = -1;
  Integer next_id_ = 1;
  bool open_ = false;
  // Not owned: it points to a local buffer of Lookup or ValueOf and is set only while they read a
  // field.
  char* filter_buffer_ = nullptr;

 public:
  // Set by BlobStream's destructor and not reset by this class, so a test that expects a second
  // failure has to clear it.
  bool blob_error_ = false;
};

// Records every callback a data link receives.
class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> log;
  std::vector<int> scrolls;
  // ActiveRecord as seen at each DataSetScrolled / DataSetChanged.
  std::vector<int> active_seen;

 protected:
  // The state is read when the callback arrives, so the entry shows what the link saw at that
  // moment; EditingChanged does the same.
  void ActiveChanged() override { log.push_back(Active() ? "ActiveChanged(on)" : "ActiveChanged(off)"); }
  void CheckBrowseMode() override { log.push_back("CheckBrowseMode"); }
  void DataSetChanged() override {
    log.push_back("DataSetChanged");
    active_seen.push_back(ActiveRecord());
  }
  // The distance is kept as a number too, so that a test can compare it without parsing the log.
  void DataSetScrolled(int Distance) override {
    log.push_back("DataSetScrolled(" + std::to_string(Distance) + ")");
    scrolls.push_back(Distance);
    active_seen.push_back(ActiveRecord());
  }
  void EditingChanged() override { log.push_back(Editing() ? "EditingChanged(on)" : "EditingChanged(off)"); }
  void FocusControl(TField** Field) override {
    log.push_back("FocusControl(" + ((*Field) != nullptr ? (*Field)->FieldName() : std::string()) + ")");
  }
  void LayoutChanged() override { log.push_back("LayoutChanged"); }
  // A null Field is logged as "nil", which keeps it apart from a field with an empty name.
  void RecordChanged(TField* Field) override {
    log.push_back("RecordChanged(" + (Field != nullptr ? Field->FieldName() : std::string("nil")) + ")");
  }
  void UpdateData() override { log.push_back("UpdateData"); }
};

}  // namespace dbtest
