// The database engine behind the control library's table, query and
// stored-procedure datasets, on SQLite. A database is a SQLite file (or an
// alias the session maps to one); a table is a SQLite table with its indexes.
//
// The cursor is a keyset: the rowids of the rows that pass the range, the
// master link and the installed filters, in the order of the active index
// (then rowid). Rows are read by rowid as the dataset scrolls; bookmarks are
// rowids, record numbers positions in the keyset. A query's answer is read
// whole when it opens; a live answer of a single-table query carries each
// row's rowid so that edits go back to the table.
//
// Text is Windows-1252 in the datasets and UTF-8 in SQLite; dates are stored
// as "YYYY-MM-DD", times as "HH:MM:SS[.mmm]", date-times as both joined by a
// blank, Booleans as 0/1, so plain SQL over the files reads them naturally.
//
// Pack rebuilds the file's storage and gives its free pages back. Validity
// pictures live in a catalogue table of the database ("pde_pictures"), set
// through Restructure. A QBE text is translated to SQL (PdeRunQBE). Stored
// procedures have no SQLite counterpart: they raise EDBEngineError with
// PDEERR_NOTSUPPORTED.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/db.h"
#include "platform/rtl/stringlist.h"

struct sqlite3;
struct sqlite3_stmt;

// ---- Errors ---------------------------------------------------------------------------

constexpr int PDEERR_NONE = 0;
constexpr int PDEERR_NOTSUPPORTED = 0x3D04;
constexpr int PDEERR_INVALIDHANDLE = 0x2706;
constexpr int PDEERR_NOSUCHTABLE = 0x2802;
constexpr int PDEERR_SQL = 0x3303;
constexpr int PDEERR_INVALIDFILTER = 0x2718;
constexpr int PDEERR_LIVEFILTER = 0x2719;
constexpr int PDEERR_KEYVIOL = 0x2601;
constexpr int PDEERR_NOTSUFFTABLERIGHTS = 0x2901;
constexpr int PDEERR_NOTSUFFFIELDRIGHTS = 0x2902;
constexpr int PDEERR_INVALIDPASSWORD = 0x2903;
constexpr int PDEERR_NOMEMORY = 0x2501;
constexpr int PDEERR_QBE = 0x3304;

class EDBEngineError : public EDatabaseError {
 public:
  EDBEngineError(int Code, const std::string& Message) : EDatabaseError(Message), code_(Code) {}
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

// The engine's message for a code.
std::string PdeErrorText(int Code);
// Raises EDBEngineError for a non-zero code.
void Check(int Status);
// Raises the "not supported" error naming the feature.
[[noreturn]] void PdeNotSupported(const std::string& What);

// ---- Parameters -------------------------------------------------------------------------

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  TParam(const std::string& Name, TParamType ParamType = ptInput) : name_(Name), param_type_(ParamType) {}
  const std::string& Name() const { return name_; }
  void SetName(const std::string& Value) { name_ = Value; }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType Value) { data_type_ = Value; }
  TParamType ParamType() const { return param_type_; }
  const Variant& Value() const { return value_; }
  void SetValue(const Variant& Value) { value_ = Value; }
  bool IsNull() const { return value_.IsNull() || value_.IsEmpty(); }
  void Clear() { value_ = Variant::Null(); }
  std::string AsString() const { return IsNull() ? std::string() : value_.AsString(); }
  void SetAsString(const std::string& V) { data_type_ = ftString, value_ = Variant(V); }
  void SetAsInteger(Integer V) { data_type_ = ftInteger, value_ = Variant(V); }
  void SetAsFloat(double V) { data_type_ = ftFloat, value_ = Variant(V); }
  void SetAsBoolean(bool V) { data_type_ = ftBoolean, value_ = Variant(V); }
  void SetAsDate(TDateTime V) { data_type_ = ftDate, value_ = Variant::FromDate(V); }
  void SetAsDateTime(TDateTime V) { data_type_ = ftDateTime, value_ = Variant::FromDate(V); }
  // Takes the field's type and value.
  void AssignField(TField* Field);

 private:
  std::string name_;
  TParamType param_type_;
  TFieldType data_type_ = ftUnknown;
  Variant value_ = Variant::Null();
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams& Other) { Assign(Other); }
  TParams& operator=(const TParams& Other) {
    Assign(Other);
    return *this;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  TParam* Items(int Index) const { return items_.at(static_cast<size_t>(Index)).get(); }
  TParam* operator[](int Index) const { return Items(Index); }
  TParam* CreateParam(TFieldType DataType, const std::string& Name, TParamType ParamType);
  // Case-insensitive; nullptr when missing.
  TParam* FindParam(const std::string& Name) const;
  // Raises "Parameter 'x' not found".
  TParam* ParamByName(const std::string& Name) const;
  void Clear() { items_.clear(); }
  // Copies names, types and values.
  void Assign(const TParams& Source);
  // Keeps the values of same-named parameters of Source.
  void AssignValues(const TParams& Source);

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

// ---- Session and databases ----------------------------------------------------------------

class TDatabase {
 public:
  explicit TDatabase(const std::string& Path);
  ~TDatabase();
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;

  const std::string& Path() const { return path_; }
  sqlite3* Handle() const { return db_; }
  // A local file database: the engine's own tables, never a server.
  bool IsSQLBased() const { return false; }
  // Runs statements without an answer; raises EDBEngineError on failure.
  void Execute(const std::string& Sql);
  bool TableExists(const std::string& TableName);

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

class TSession {
 public:
  TSession() = default;
  ~TSession();
  // An alias names a database file.
  void AddAlias(const std::string& Name, const std::string& Path);
  void DeleteAlias(const std::string& Name);
  // The file of an alias; "" when unknown.
  std::string AliasPath(const std::string& Name) const;
  // The alias whose file is Path; "" when none.
  std::string AliasOfPath(const std::string& Path) const;
  // The database of an alias or a file path, opened once and shared.
  TDatabase* OpenDatabase(const std::string& DatabaseName);
  // Closes every database the session opened (datasets must be closed).
  void CloseDatabases();
  // Where answer tables go when no database is named.
  const std::string& PrivateDir() const { return private_dir_; }
  void SetPrivateDir(const std::string& Value) { private_dir_ = Value; }
  // Asks the user for a password; false when cancelled. Nothing asks here
  // unless a handler is installed: SQLite files carry no passwords.
  bool GetPassword();
  TEvent<bool()> OnPassword;

 private:
  std::map<std::string, std::string> aliases_;  // upper-cased name -> path
  std::map<std::string, std::unique_ptr<TDatabase>> databases_;
  std::string private_dir_;
};

TSession* Session();

// ---- Filters on a cursor -----------------------------------------------------------------------

class TPDEDataSet;
using hPdeCursor = TPDEDataSet*;
struct TPdeFilter;
using hPdeFilter = TPdeFilter*;
// The record filter callback: client data, the record buffer, the physical
// record number (the rowid); answers whether the record is shown.
using TPdeFilterFunc = std::function<bool(std::intptr_t ClientData, TRecordBuffer RecBuf, std::int64_t PhyRecNo)>;

// Adds a filter (an expression buffer, copied, or a callback) to a cursor,
// inactive. 0 on success.
int PdeAddFilter(hPdeCursor Cursor, std::intptr_t ClientData, int Priority, bool CanAbort, const void* Expr,
                 TPdeFilterFunc Callback, hPdeFilter& Filter);
int PdeActivateFilter(hPdeCursor Cursor, hPdeFilter Filter);
int PdeDeactivateFilter(hPdeCursor Cursor, hPdeFilter Filter);
// A null filter drops every filter of the cursor.
int PdeDropFilter(hPdeCursor Cursor, hPdeFilter Filter);

// ---- Datasets ------------------------------------------------------------------------------

// One value read from SQLite.
struct TPdeValue {
  enum Kind { vkNull, vkInteger, vkFloat, vkText, vkBlob } kind = vkNull;
  std::int64_t i = 0;
  double d = 0;
  std::string s;  // text as stored (UTF-8), or blob bytes
};

class TPDEDataSet : public TDataSet {
  VELMORA_CLASS(TPDEDataSet, TDataSet)

 public:
  explicit TPDEDataSet(TComponent* AOwner);
  ~TPDEDataSet() override;

  // The cursor handle: the dataset itself while open, else nullptr.
  hPdeCursor Handle() { return IsCursorOpen() ? this : nullptr; }

  bool BookmarkValid(TBookmark Bookmark) override;
  int CompareBookmarks(TBookmark Bookmark1, TBookmark Bookmark2) override;
  bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  bool GetCurrentRecord(TRecordBuffer Buffer) override;
  bool BCDToCurr(const void* BCD, Currency& Curr) override;
  bool CurrToBCD(Currency Curr, void* BCD, int Precision, int Decimals) override;
  void SetRecNo(Integer Value) override;

  // The physical record number (rowid) of the active record; 0 when none.
  std::int64_t PhysicalRecNo();
  // The record buffer a filter callback is running on (nullptr otherwise);
  // field reads in dsFilter state read it.
  TRecordBuffer FilterBuffer() const { return filter_buffer_; }
  // Runs Fn with the fields reading Buffer (a record buffer of this dataset).
  void WithRecordBuffer(TRecordBuffer Buffer, const std::function<void()>& Fn);

  // Re-reads the keyset keeping the position (filters, range, master changed).
  void RebuildKeyset();

  // What the filter module sees of the filters (number, active ones).
  int FilterCount() const { return static_cast<int>(filters_.size()); }

  struct TEvalRow;

  // Binds a value as SQLite stores a column of Type (dates as text).
  static void BindVariant(sqlite3_stmt* Stmt, int Index, TFieldType Type, const Variant& Value);
  // A field type and size from a declared SQLite type.
  static TFieldType TypeFromDecl(const std::string& Decl, int& Size);

 protected:
  struct Column {
    std::string name;  // as the dataset shows it
    std::string sql;   // column of the live table ("" when not writable)
    TFieldType type = ftUnknown;
    int size = 0;
    bool required = false;
    bool autoinc = false;
  };

  // ---- for the concrete datasets
  // The columns and, for a query, the answer rows; called on open.
  virtual void DescribeColumns(std::vector<Column>& Columns) = 0;
  // Fills the keyset: rowids in order (before the filters), and for a read
  // answer the values of each row (same order).
  virtual void FetchKeyset(std::vector<std::int64_t>& RowIds, std::vector<std::vector<TPdeValue>>* Rows) = 0;
  // Reads one row by rowid for a dataset whose rows are not held; false when gone.
  virtual bool FetchRow(std::int64_t RowId, std::vector<TPdeValue>& Values);
  // The table edits go to; "" for a read-only answer.
  virtual std::string LiveTable() const { return std::string(); }
  // Called by the cursor before the filters run, to let a dataset refuse one.
  virtual int CanAddFilter(bool Callback) { return Callback ? PDEERR_NONE : PDEERR_NONE; }

  virtual sqlite3* DB() const = 0;

  // ---- the framework's cursor operations
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  int GetRecordSize() const override { return record_size_; }
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void InternalGotoBookmark(TBookmark Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalRefresh() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalCancel() override;
  Integer GetRecordCount() const override;
  Integer GetRecNo() const override;
  bool GetCanModify() const override;

  // Position in the keyset of a rowid; -1 when not there.
  int PositionOf(std::int64_t RowId) const;
  // Moves the cursor to a keyset position (-1 before the first).
  void SetCursorPosition(int Position) { cursor_ = Position; }
  int CursorPosition() const { return cursor_; }
  std::int64_t RowIdAt(int Position) const { return keyset_.at(static_cast<size_t>(Position)); }
  int KeysetSize() const { return static_cast<int>(keyset_.size()); }
  const std::vector<Column>& Columns() const { return columns_; }
  static TPdeValue ReadColumn(sqlite3_stmt* Stmt, int Index);
  bool read_only_ = false;
  bool readonly_answer_ = false;

 private:
  friend int PdeAddFilter(hPdeCursor, std::intptr_t, int, bool, const void*, TPdeFilterFunc, hPdeFilter&);
  friend int PdeActivateFilter(hPdeCursor, hPdeFilter);
  friend int PdeDeactivateFilter(hPdeCursor, hPdeFilter);
  friend int PdeDropFilter(hPdeCursor, hPdeFilter);
  friend struct TPdeFilter;
  // Switches one of the filters on or off (the filter calls above).
  int SetFilterActive(hPdeFilter Filter, bool Active);

  void Layout();
  void ValuesToBuffer(const std::vector<TPdeValue>& Values, TRecordBuffer Buffer, std::int64_t RowId);
  TPdeValue NativeToValue(int Index, const char* Slot) const;
  bool PassesFilters(std::int64_t RowId, const std::vector<TPdeValue>& Values);
  bool LoadRow(int Position, std::vector<TPdeValue>& Values);
  char* RecordFor() const;
  std::int64_t BufferRowId(const char* Buffer) const;
  void WriteRow(TRecordBuffer Buffer, bool Insert);

  std::vector<Column> columns_;
  std::vector<int> offsets_, sizes_;
  int record_size_ = 0, info_offset_ = 0, buffer_size_ = 0;
  std::vector<std::int64_t> keyset_;
  std::unordered_map<std::int64_t, int> positions_;
  std::map<std::int64_t, std::vector<TPdeValue>> held_rows_;  // read answers by rowid
  std::vector<std::unique_ptr<TPdeFilter>> filters_;
  std::vector<std::string> blob_store_{std::string()};
  // The failure of a BLOB stream's close, raised by the next post.
  std::exception_ptr blob_failure_;
  int cursor_ = -1;
  bool open_ = false;
  TRecordBuffer filter_buffer_ = nullptr;
};

// A dataset on a database of the session.
class TDBDataSet : public TPDEDataSet {
  VELMORA_CLASS(TDBDataSet, TPDEDataSet)

 public:
  explicit TDBDataSet(TComponent* AOwner);
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& Value);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(const std::string& Value) { session_name_ = Value; }
  // The open database (opened on first use); raises for an unknown file.
  TDatabase* Database();
  sqlite3* DBHandle() { return Database()->Handle(); }
  // The character set: Windows-1252, always.
  std::string DBLocale() const { return "ANSI"; }

 protected:
  sqlite3* DB() const override;
  // The columns of a table of the database, as a table shows them.
  void DescribeTable(const std::string& Table, std::vector<Column>& Columns);
  // Every row of a table in rowid order, with its values.
  void ReadTable(const std::string& Table, std::vector<std::int64_t>& RowIds,
                 std::vector<std::vector<TPdeValue>>* Rows);

 private:
  std::string database_name_;
  std::string session_name_;
};

enum TTableType { ttDefault, ttParadox, ttDBase, ttASCII, ttFoxPro };

class TMasterLink;

class TTable : public TDBDataSet {
  VELMORA_CLASS(TTable, TDBDataSet)

 public:
  explicit TTable(TComponent* AOwner = nullptr);
  ~TTable() override;

  const std::string& TableName() const { return table_name_; }
  void SetTableName(const std::string& Value);
  TTableType TableType() const { return table_type_; }
  void SetTableType(TTableType Value) { table_type_ = Value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool Value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool Value) { exclusive_ = Value; }
  std::string GetTableName() const override { return table_name_; }

  // ---- indexes
  const std::string& IndexName() const { return index_name_; }
  void SetIndexName(const std::string& Value);
  const std::string& IndexFieldNames() const { return index_field_names_; }
  void SetIndexFieldNames(const std::string& Value);
  // Fields of the active index (IndexFieldNames, else the named index, else
  // the primary index).
  int IndexFieldCount();
  TField* IndexFields(int Index);
  std::string ActiveIndexFields();
  TIndexDef* ActiveIndexDef();
  void GetIndexNames(TStrings* List);
  bool GetIsIndexField(const TField* Field) const override;

  // ---- key search and ranges: key values as variants, in index order
  void SetKey();
  void EditKey();
  // The key buffer being edited (SetKey state); values by index field.
  std::vector<Variant>& KeyBuffer() { return *key_; }
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<Variant>& Values);
  void FindNearest(const std::vector<Variant>& Values);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
  bool RangeActive() const { return range_active_; }
  // The key buffers of a range not yet applied differ from the applied ones.
  bool RangeChangePending() const;
  void ClearRangeBuffers();
  // Values in the key buffer for the key fields (Set* state only).
  bool InSetKey() const { return key_ != nullptr && key_mode_ != kmNone; }
  // Sets the key value of an index field in the key buffer by its position.
  void SetKeyValue(int Position, const Variant& Value);

  // ---- master/detail
  TDataSource* MasterSource() const { return master_source_; }
  void SetMasterSource(TDataSource* Value);
  const std::string& MasterFields() const { return master_fields_; }
  void SetMasterFields(const std::string& Value);
  TDataSource* GetDataSource() const override { return master_source_; }

  // ---- maintenance
  bool Exists();
  void CreateTable(const std::vector<std::pair<std::string, std::string>>& Columns);
  void EmptyTable();
  // Rebuilds the table's storage without the room of deleted rows and gives
  // the file's free pages back; the table must be closed. Raises
  // EDBEngineError (PDEERR_NOMEMORY when memory runs out).
  void Pack();
  // The validity picture of a field ("" when none).
  std::string ValidityPicture(const std::string& FieldName);
  // Changes the table's descriptive data (the table must be closed): each
  // check sets the validity picture of a field, an empty picture removes it.
  // An unknown field raises and changes nothing.
  struct TValidityCheck {
    std::string FieldName;
    std::string Picture;
  };
  void Restructure(const std::vector<TValidityCheck>& ValidityChecks);

  void Cancel() override;

 protected:
  void DescribeColumns(std::vector<Column>& Columns) override;
  void FetchKeyset(std::vector<std::int64_t>& RowIds, std::vector<std::vector<TPdeValue>>* Rows) override;
  bool FetchRow(std::int64_t RowId, std::vector<TPdeValue>& Values) override;
  std::string LiveTable() const override { return table_name_; }
  void UpdateIndexDefs() override;
  void InternalOpen() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TMasterLink;
  enum KeyMode { kmNone, kmKey, kmRangeStart, kmRangeEnd };
  struct IndexColumn {
    std::string name;
    bool nocase = false;
    bool desc = false;
  };
  std::vector<IndexColumn> IndexColumns();
  std::string OrderBy();
  // The WHERE text (range, master) and its bound values.
  std::string KeysetWhere(std::vector<std::pair<TFieldType, Variant>>& Binds);
  std::string KeyCompare(size_t Count, const char* Op, std::vector<std::pair<TFieldType, Variant>>& Binds,
                         const std::vector<Variant>& Values);
  bool SeekKey(const std::vector<Variant>& Values, bool Exact);
  void MasterChanged();
  std::vector<Variant> MasterValues();

  std::string table_name_;
  TTableType table_type_ = ttDefault;
  bool exclusive_ = false;
  std::string index_name_;
  std::string index_field_names_;
  std::vector<Variant> key_values_, range_start_, range_end_;
  std::vector<Variant> applied_start_, applied_end_;
  std::vector<Variant>* key_ = nullptr;
  KeyMode key_mode_ = kmNone;
  TDataSetState state_before_key_ = dsBrowse;
  bool range_active_ = false;
  TDataSource* master_source_ = nullptr;
  std::string master_fields_;
  std::unique_ptr<TMasterLink> master_link_;
  std::vector<Variant> last_master_;
};

class TQuery : public TDBDataSet {
  VELMORA_CLASS(TQuery, TDBDataSet)

 public:
  explicit TQuery(TComponent* AOwner = nullptr);
  ~TQuery() override;

  TStringList* SQL() { return sql_.get(); }
  void SetSQL(TStrings* Value);
  // The parameters named in the text (":name"), read again when it changes.
  TParams& Params() { return params_; }
  void SetParams(const TParams& Value) { params_.AssignValues(Value); }
  TParam* ParamByName(const std::string& Name) { return params_.ParamByName(Name); }
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool Value) { param_check_ = Value; }
  bool RequestLive() const { return request_live_; }
  void SetRequestLive(bool Value) { request_live_ = Value; }
  // Live after opening: a single-table select without grouping or joins.
  bool CanModifyAnswer() const { return live_; }
  // Parameters of the master record, by name.
  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* Value);
  TDataSource* GetDataSource() const override { return data_source_; }
  void Prepare();
  void UnPrepare() {}
  bool Prepared() const { return true; }
  // Runs a statement without an answer; rows it changed.
  int ExecSQL();
  int RowsAffected() const { return rows_affected_; }
  // Whether the fields (";"-separated) lead an index of the queried table;
  // CaseInsensitive asks for a case-insensitive one.
  bool MapsToIndex(const std::string& Fields, bool CaseInsensitive);
  // The table the statement reads (the first of FROM).
  std::string QueriedTable() const;
  // Saves the answer under a new permanent table name.
  void SaveAnswer(const std::string& TableName);

 protected:
  void DescribeColumns(std::vector<Column>& Columns) override;
  void FetchKeyset(std::vector<std::int64_t>& RowIds, std::vector<std::vector<TPdeValue>>* Rows) override;
  std::string LiveTable() const override { return live_ ? live_table_ : std::string(); }
  int CanAddFilter(bool Callback) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void InternalOpen() override;

 private:
  std::string Text() const;
  // The statement with ":name" turned into "?" and the parameter order.
  std::string Prepared(std::vector<std::string>& Order) const;
  void BindParams(sqlite3_stmt* Stmt, const std::vector<std::string>& Order);
  void ParseParams();
  bool HasWhere() const;

  std::unique_ptr<TStringList> sql_;
  TParams params_;
  bool param_check_ = true;
  bool request_live_ = false;
  bool live_ = false;
  std::string live_table_;
  TDataSource* data_source_ = nullptr;
  int rows_affected_ = 0;
  std::vector<std::string> answer_columns_;
};

// Named procedures do not exist in SQLite: preparing or opening one raises
// the "not supported" error.
class TStoredProc : public TDBDataSet {
  VELMORA_CLASS(TStoredProc, TDBDataSet)

 public:
  explicit TStoredProc(TComponent* AOwner = nullptr) : TDBDataSet(AOwner) {}
  ~TStoredProc() override;
  const std::string& StoredProcName() const { return name_; }
  void SetStoredProcName(const std::string& Value) { name_ = Value; }
  TParams& Params() { return params_; }
  void Prepare();
  void ExecProc();

 protected:
  void DescribeColumns(std::vector<Column>& Columns) override;
  void FetchKeyset(std::vector<std::int64_t>& RowIds, std::vector<std::vector<TPdeValue>>* Rows) override;

 private:
  std::string name_;
  TParams params_;
};

// ---- QBE ------------------------------------------------------------------------------------

// A QBE text translated to SQL on a database (texts in UTF-8).
struct TPdeQbe {
  // The SELECT of the answer ("" for an action query), and the answer's
  // field names and declared types.
  std::string Select;
  std::vector<std::pair<std::string, std::string>> AnswerColumns;
  // The statements of an action query (insert, delete, changeto).
  std::vector<std::string> Actions;
  // The table the text's ANSWER line names ("" when none).
  std::string AnswerName;
};
// Raises EDBEngineError: PDEERR_QBE naming what is wrong or outside what
// the engine runs, PDEERR_NOSUCHTABLE for an unknown table.
TPdeQbe PdeTranslateQBE(TDatabase* Database, const std::string& Text, bool BlankAsZero);

struct TPdeQbeResult {
  bool HasAnswer = false;
  std::string AnswerTable;  // the temporary table holding the answer
  std::string AnswerName;   // the table the ANSWER line names
  int RowsAffected = 0;     // of an action query
};
// Runs a QBE text on the dataset's database. An answer goes into a new
// temporary table of the database's connection (PdeDropAnswer frees it); an
// action query makes its changes all or none and yields no answer. Blank
// number fields count as zero in calculations with BlankAsZero; auxiliary
// tables are never kept. Rights refused by the database raise
// PDEERR_NOTSUFFTABLERIGHTS.
TPdeQbeResult PdeRunQBE(TDBDataSet* DataSet, const std::string& Text, bool AuxiliaryTables, bool BlankAsZero);
void PdeDropAnswer(TDBDataSet* DataSet, const std::string& AnswerTable);

// Copies the rows of an open dataset into a new permanent table of Database
// (replacing one of that name), with the dataset's field names and types.
void PdeSaveAnswer(TPDEDataSet* Source, TDatabase* Database, const std::string& TableName);
