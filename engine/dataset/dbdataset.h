// The engine's datasets: TVDBDataSet gives the dataset framework's record
// buffers, fields, bookmarks, navigation and edit cycle a body over one open
// table (a TDataFile, its handle); TVDBDBDataSet binds it to a database and a
// session by name. Neither creates a handle: the table and query components
// supply one through CreateHandle.
//
// A record buffer holds, in order:
//   the logical record image            RecordSize bytes (the table's layout)
//   the calculated-field area           CalcFieldsSize bytes: per calculated or
//                                       lookup field a flag byte (0 = no value)
//                                       and its DataSize bytes
//   (padding to an 8-byte boundary)
//   the record information              8 bytes: record number (int32, -1 for
//                                       a new record) and bookmark flag (1 byte)
//   the bookmark                        BookmarkSize bytes
//
// Six key buffers serve finds, ranges and master links. Each is a header
// (Modified, FieldCount) followed by a record image holding the key field
// values. Key buffers are compared byte for byte, so every byte of them,
// header padding included, is always initialised.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/datafile.h"
#include "platform/db/db.h"

namespace vdb {

class TFilter;
class TVDBDatabase;
class TVDBSession;

// The application's display of an exception that must not pass on (an
// exception inside a record filter, say). Called inside the catch block; the
// GUI layer installs the application's handler. Without a hook the message
// goes to the standard error stream.
using THandleExceptionHook = std::function<void(TObject* Sender)>;
void SetHandleExceptionHook(THandleExceptionHook hook);
void HandleException(TObject* Sender);

enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
constexpr int KeyBufferCount = 6;

// The header of a key buffer; the record image follows it.
struct TKeyBuffer {
  bool Modified;
  Byte Reserved[3];
  Integer FieldCount;
};
static_assert(sizeof(TKeyBuffer) == 8, "key buffer header is 8 bytes");

// The record information of a record buffer.
struct TRecInfo {
  Integer RecordNumber;
  TBookmarkFlag BookmarkFlag;
  Byte Reserved[3];
};
static_assert(sizeof(TRecInfo) == 8, "record information is 8 bytes");

class TVDBDataSet : public TDataSet {
  VELMORA_CLASS(TVDBDataSet, TDataSet)
 public:
  explicit TVDBDataSet(TComponent* AOwner = nullptr);
  // Closes the dataset.
  ~TVDBDataSet() override;

  // The open table, nullptr while closed.
  TDataFile* Handle() const { return handle_; }

  // Writes out the buffered records, pages and blocks of a table open
  // exclusively (not while a transaction holds it), then asks the system to
  // put the files on disk.
  void FlushBuffers();

  // -- framework overrides callers reach
  bool BookmarkValid(TBookmark Bookmark) override;
  int CompareBookmarks(TBookmark Bookmark1, TBookmark Bookmark2) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  bool GetCurrentRecord(TRecordBuffer Buffer) override;
  bool IsSequenced() override;
  bool BCDToCurr(const void* BCD, Currency& Curr) override;
  bool CurrToBCD(Currency Curr, void* BCD, int Precision, int Decimals) override;
  bool GetIsIndexField(const TField* Field) const override;
  int Translate(const char* Src, char* Dest, bool ToOem) override;
  Variant GetStateFieldValue(TDataSetState State, TField* Field) override;
  void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;
  void SetRecNo(Integer Value) override;
  void Post() override;
  void Cancel() override;

  // -- filters, searches (dbfilters.cpp)
  void SetFiltered(bool Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetFilterText(const std::string& Value) override;
  void SetOnFilterRecord(const TFilterRecordEvent& Value) override;
  bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) override;

  // -- keys and ranges
  // Number of fields of the current index, and its I-th field (raising
  // "Field index out of range" or "Cannot access index field '%s'").
  int IndexFieldCount() const { return indexFieldCount_; }
  TField* IndexField(int Index) const;
  void SetIndexField(int Index, TField* Value);
  int KeyFieldCount();
  void SetKeyFieldCount(int Value);
  Word KeySize() const { return keySize_; }
  bool CaseInsIndex() const { return caseInsIndex_; }
  // Whether Fields are leading fields of the current index.
  bool MapsToIndex(const std::vector<TField*>& Fields, bool CaseInsensitive) const;

  // -- the table's image on a stream (dbblobstream.cpp): data, index and
  // BLOB file of a table open in memory, as one image. Loading replaces the
  // open table's contents; the dataset's filters and range stay in force.
  void SaveToStream(TStream* Stream);
  void LoadFromStream(TStream* Stream);

 protected:
  // -- descendants' hooks
  // The open table for this dataset; nullptr is refused as "Error creating
  // table handle.".
  virtual TDataFile* CreateHandle() { return nullptr; }
  // Closes and frees the table.
  virtual void DestroyHandle();
  virtual void DestroyLookupCursor() {}
  virtual TDataFile* GetLookupCursor(const std::string& /*KeyFields*/, bool /*CaseInsensitive*/) { return nullptr; }
  // Runs after the cursor is placed before the first record, before filters.
  virtual void PrepareCursor() {}

  // -- cursor
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return handle_ != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;
  void GetIndexInfo();
  // Makes the named index current; "" is the primary index (or physical
  // order without one). Rebuilds the buffers, whose bookmarks change size.
  void SwitchToIndex(const std::string& IndexName);

  // -- records and buffers
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  int GetRecordSize() const override { return recordSize_; }
  void InitRecord(TRecordBuffer Buffer) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void CloseBlob(TField* Field) override;
  // The record buffer field access works on in the current state, nullptr
  // when none.
  TRecordBuffer GetActiveRecBuf();
  // The record information of a buffer (unaligned: it follows the
  // calculated-field area).
  Integer GetRecordNumberOf(TRecordBuffer Buffer) const;
  void SetRecordNumberOf(TRecordBuffer Buffer, Integer Value) const;

  // -- bookmarks
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void InternalGotoBookmark(TBookmark Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;

  // -- navigation and editing
  void InternalFirst() override;
  void InternalLast() override;
  void InternalRefresh() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  bool FindRecord(bool Restart, bool GoForward) override;

  // -- counts
  Integer GetRecordCount() const override;
  Integer GetRecNo() const override;
  void SetRecNoValue(Integer Value) override { SetRecNo(Value); }
  bool GetCanModify() const override { return canModify_; }

  // -- filters (dbfilters.cpp): the engine filter of the Filter text and of
  // OnFilterRecord, and their switching.
  virtual TFilter* CreateExprFilter(const std::string& Text, TFilterOptions Options, int Priority);
  virtual TFilter* CreateFuncFilter(int Priority);
  // A filter matching Fields to Values (several fields joined by AND); with
  // loPartialKey a string last field matches by prefix.
  TFilter* CreateLookupFilter(const std::vector<TField*>& Fields, const Variant& Values, TLocateOptions Options,
                              int Priority);
  virtual void ActivateFilters();
  virtual void DeactivateFilters();
  // Replaces the filter held in Slot (ExprFilter or FuncFilter) by Value,
  // switching it on when the dataset is filtered.
  void SetFilterHandle(TFilter*& Slot, TFilter* Value);
  void SetFilterData(const std::string& Text, TFilterOptions Options);
  // Finds the record whose KeyFields hold KeyValues: through the current
  // index, a lookup cursor or a temporary filter. With SyncCursor the table
  // stands on the record found; the record is in TempBuffer either way.
  bool LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                    bool SyncCursor);
  // OnFilterRecord for one record of the table.
  Word RecordFilter(const Byte* RecordBuffer, Integer RecordNumber);
  TFilter* ExprFilter() const { return exprFilter_; }
  void SetExprFilterHandle(TFilter* Value) { exprFilter_ = Value; }
  TFilter* FuncFilter() const { return funcFilter_; }
  void SetFuncFilterHandle(TFilter* Value) { funcFilter_ = Value; }
  // The record dsFilter reads (a record filter's or a lookup's record).
  TRecordBuffer FilterBuffer() const { return filterBuffer_; }
  void SetFilterBuffer(TRecordBuffer Value) { filterBuffer_ = Value; }

  // -- key buffers
  TKeyBuffer* GetKeyBuffer(TKeyIndex KeyIndex) const { return keyBuffers_[KeyIndex]; }
  // The key buffer being edited in dsSetKey.
  TKeyBuffer* KeyBuffer() const { return keyBuffer_; }
  // The record image of a key buffer.
  Byte* KeyRecord(TKeyBuffer* Buffer) const { return reinterpret_cast<Byte*>(Buffer) + sizeof(TKeyBuffer); }
  // Zeroes the buffer and gives its record image the table's blank record.
  TKeyBuffer* InitKeyBuffer(TKeyBuffer* Buffer);
  // Enters dsSetKey on that buffer (saved first; cleared when asked).
  void SetKeyBuffer(TKeyIndex KeyIndex, bool Clear);
  // Leaves dsSetKey keeping (Commit) or dropping the edits.
  void PostKeyBuffer(bool Commit);
  void CheckSetKeyMode();
  // Raises record-not-found (naming this table) unless the table's cursor
  // stands on the record the active buffer shows.
  void CheckCursorOnActiveRecord();
  // Fills the buffer with the values for the leading index fields.
  void SetKeyFields(TKeyIndex KeyIndex, std::initializer_list<TVarRec> Values);
  void SetKeyFields(TKeyIndex KeyIndex, const std::vector<TVarRec>& Values);
  // Applies kiRangeStart / kiRangeEnd to the table; false when they equal
  // the range in effect.
  bool SetCursorRange();
  // Drops the range in effect; false when there is none.
  bool ResetCursorRange();
  // Puts the master's link values into kiRangeStart and kiRangeEnd.
  void SetLinkRanges(const std::vector<TField*>& MasterFields);
  // Adds the framework's definition of one engine field (name made unique).
  void AddFieldDefinition(const TFieldDefinition& Definition, bool Required, int FieldNo);
  static bool SameFieldDefinition(const TFieldDef& Def, const TFieldDefinition& Definition, int N);
  // Bytes of a key buffer: header and record image.
  size_t KeyBufferSize() const { return sizeof(TKeyBuffer) + recordSize_; }

 private:
  // The BLOB stream works on the record buffer field access uses.
  friend class TVDBBlobStream;

  // The failure of a post whose change stands all the same (its commit was
  // sealed and had begun to reach the files): Post reports it once the
  // record has left edit mode.
  std::exception_ptr postLeftUnwritten_;

  void AllocKeyBuffers();
  void FreeKeyBuffers();
  void ComputeBufferLayout();
  void CopyKeyBuffer(TKeyBuffer* Dest, const TKeyBuffer* Src) const;

  // Where a field of the table lies in a record image, looked up once per
  // open cursor: fields are read at every step of a walk. A plain field is
  // its null byte at Offset followed by Size bytes of value; an automatic
  // number is the record ID, never null, in Size bytes; a BLOB field is
  // read through the table.
  struct TFieldSlot {
    Word Offset = 0;
    Byte Size = 0;
    Byte Kind = 0;
  };
  enum : Byte { SlotUnknown = 0, SlotPlain = 1, SlotRecordID = 2, SlotThroughTable = 3 };
  TFieldSlot FieldSlot(Word FieldNo) {
    if (FieldNo < fieldSlots_.size() && fieldSlots_[FieldNo].Kind != SlotUnknown) return fieldSlots_[FieldNo];
    return LookUpFieldSlot(FieldNo);
  }
  TFieldSlot LookUpFieldSlot(Word FieldNo);

  TDataFile* handle_ = nullptr;
  TFilter* exprFilter_ = nullptr;
  TFilter* funcFilter_ = nullptr;
  TRecordBuffer filterBuffer_ = nullptr;
  // The record a filter callback reads, copied (RecordFilter), and whether
  // a callback is running on it.
  std::vector<Byte> filterRecord_;
  bool filterRecordInUse_ = false;
  std::array<Word, MaxKeyFields> indexFieldMap_{};
  bool caseInsIndex_ = false;
  bool canModify_ = false;
  Word keySize_ = 0;
  std::vector<Byte> oldBuffer_;
  std::array<TKeyBuffer*, KeyBufferCount> keyBuffers_{};
  TKeyBuffer* keyBuffer_ = nullptr;
  int indexFieldCount_ = 0;
  int recordSize_ = 0;
  int bookmarkOfs_ = 0;
  int recInfoOfs_ = 0;
  int recBufSize_ = 0;
  std::vector<TFieldSlot> fieldSlots_;
};

// A dataset bound to a database and a session by name. While any of its
// database flags is set (flag 0: the cursor is open) it holds the database,
// opened through the session (a temporary one for a directory name).
class TVDBDBDataSet : public TVDBDataSet {
  VELMORA_CLASS(TVDBDBDataSet, TVDBDataSet)
 public:
  explicit TVDBDBDataSet(TComponent* AOwner = nullptr);
  ~TVDBDBDataSet() override;

  // Flags 0..15; flag 0 stands for the open cursor.
  std::uint16_t DBFlags() const { return dbFlags_; }
  TVDBDatabase* Database() const { return database_; }
  const std::string& DatabaseName() const { return databaseName_; }
  // Only while closed and holding no database.
  void SetDatabaseName(const std::string& Value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& Value);
  // The held database's session, else the session named SessionName, else
  // the global Session.
  TVDBSession* DBSession() const;
  // The held database's handle, nullptr when none.
  void* DBHandle() const;
  // Closes the dataset; the database calls it when it closes.
  virtual void Disconnect();
  // True for 0; any other code raises it as an engine error.
  static bool CheckOpen(Word Status);

 protected:
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  virtual void SetDBFlag(int Flag, bool Value);
  TVDBDatabase* OpenDatabase();
  void CloseDatabase(TVDBDatabase* Database);
  void CheckDBSessionName();

 private:
  std::uint16_t dbFlags_ = 0;
  TVDBDatabase* database_ = nullptr;
  std::string databaseName_;
  std::string sessionName_;
};

}  // namespace vdb
