// The SQL engine: one TDataQuery runs one statement (SELECT, INSERT, UPDATE or
// DELETE) against engine tables.
//
//   PrepareQuery(text)     parses the text into the statement model below
//                          (dbquryparse.cpp) and prepares it: opens the
//                          source tables, resolves and types the columns,
//                          plans the joins (dbqurysource.cpp) and, for a
//                          SELECT, lays out a live result or creates the
//                          result table (dbquryprepare.cpp);
//   SetQueryParameters     gives the "?" markers their values;
//   ExecuteQuery           runs it (dbquryexec.cpp, dbqurydml.cpp).
//
// The query owns everything it opens: its source tables and its result
// table. A SELECT hands out either the result table or, for a live result,
// the source table itself; both stay the query's and are freed with it, so a
// dataset that shows them must not free them.
//
// The WHERE tree is planned once. Each execution distributes a copy of it
// into table filters and the per-row scan expression, so a prepared
// statement can run again with new parameter values.
//
// Used by one thread at a time, like the tables it opens.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/expr/exprparser.h"
#include "engine/expr/exprtoken.h"
#include "engine/storage/datafile.h"
#include "engine/storage/indexformat.h"
#include "platform/rtl/object.h"

namespace vdb {

class TDataQuery;
class TSourceDataFile;

// A deep copy of a tree that walks chains of values (IN lists) in a loop, so
// that a list of any length copies within a bounded stack.
TFilterToken* CopyConditionTree(const TFilterToken* token);

// Whether two names (tables, columns, correlation names) are one name: the
// same letters ignoring case, as the locale's comparison without case finds
// them (AnsiCompareText answers 0), told without building a collation.
bool SameName(const std::string& a, const std::string& b);

// left AND right (the AND node owns both); a missing left gives right.
TFilterToken* JoinConditions(TFilterToken* left, TFilterToken* right);

enum TResultCalculation : Byte { rcNone = 0, rcSum, rcMin, rcMax, rcAvg, rcCount };

enum TStatementKind : Byte { skNone = 0, skSelect = 1, skInsert = 2, skUpdate = 3, skDelete = 4 };

// The hidden first field of every result table and the count field of AVG.
inline const char* const kRowNoFieldName = "Row___No";
inline const char* const kAvgCountFieldName = "Avg__Count";

// One select item.
struct TResultDataField {
  TokenPtr Expression;
  std::string FieldName;      // column name, "*" for all columns
  std::string TableName;      // the column's table correlation name
  std::string ResultName;     // the AS name, later the result column's name
  bool IsExpression = false;
  std::string ExpressionText;
  TResultCalculation Calculation = rcNone;
  // Filled by preparation.
  TSourceDataFile* Source = nullptr;
  Word SourceField = 0;  // physical field number in the source table
  Word Position = 0;     // 1-based result column
  Byte DataType = 0;
  Byte SubType = 0;
  Byte Size = 0;
  Byte Decimals = 0;

  // Also becomes the result name while that is empty, unless it is "*".
  void SetFieldName(const std::string& name);
};

// A column that INSERT or UPDATE writes.
struct TUpdateDataField {
  TokenPtr Expression;
  std::string FieldName;
  std::string TableName;
  TSourceDataFile* Source = nullptr;
  Word FieldNumber = 0;
  Byte DataType = 0;
  Byte SubType = 0;
  Byte Size = 0;
  Byte Decimals = 0;
  std::string TableFieldName;  // as the table spells it

  void SetFieldName(const std::string& name) { FieldName = name; }
};

struct TUpdateDataValue {
  TokenPtr Expression;
  std::string ExpressionText;
};

struct TGroupByDataField {
  std::string FieldName;
  std::string TableName;
  Integer ColumnNumber = 0;  // 0 when given by name
};

struct TOrderByDataField {
  std::string FieldName;
  std::string TableName;
  Integer ColumnNumber = 0;
  bool Descending = false;
};

// Bytes [Offset, Offset + Length) of a record buffer.
struct TRowSpan {
  size_t Offset;
  size_t Length;
};

// Bytes a statement gathers while it runs, added at the end without being
// zeroed first: the caller writes every byte it asks for before anything
// reads it. The memory is one of the process's spare buffers where one
// fits (memoryfile.h) and becomes one again when done with, so that
// statement after statement the same rows take the same memory; fresh
// memory has its pages made present at once.
class TScratchBytes {
 public:
  TScratchBytes() = default;
  ~TScratchBytes() { Release(); }
  TScratchBytes(const TScratchBytes&) = delete;
  TScratchBytes& operator=(const TScratchBytes&) = delete;

  Byte* data() { return bytes_; }
  const Byte* data() const { return bytes_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // Room for n bytes in all, keeping those held.
  void reserve(size_t n);
  // n more bytes at the end, their contents undefined.
  Byte* grow(size_t n) {
    if (size_ + n > capacity_) reserve(std::max(size_ + n, capacity_ * 2));
    Byte* at = bytes_ + size_;
    size_ += n;
    return at;
  }
  // Gives the memory back.
  void Release() noexcept;
  void Swap(TScratchBytes& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  Byte* bytes_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

// A join from one source table to another: the condition and, while the
// query reads, a filter on the target that selects the rows matching the
// source's current row.
class TSourceDataLink {
 public:
  TSourceDataLink(TSourceDataFile* owner, TDataLinkType type, TFilterOperator op, TFilterToken* condition,
                  TSourceDataFile* target);
  ~TSourceDataLink();
  TSourceDataLink(const TSourceDataLink&) = delete;
  TSourceDataLink& operator=(const TSourceDataLink&) = delete;

  // Installs (first time) or replaces the target's filter for the source's
  // current row.
  void BuildLinkFilter();
  void FreeLinkFilterHandle();
  // The filter tree for the source's current row: source columns become
  // constants, the target's stay columns.
  TFilterToken* BuildNextLinkFilter(const TFilterToken* token);

  TSourceDataFile* Owner;
  TDataLinkType LinkType;
  TFilterOperator Operator;
  TSourceDataFile* Target;
  TFilterToken* Condition;  // owned
  TFilter* FilterHandle = nullptr;
  bool Matched = false;
  // Reading state: the target produced its blank outer row.
  bool OuterRow = false;

  // A keyed link: an equality between a whole-number column of the target
  // (a table without links of its own) and a value of the source's row. Its
  // target is read once per execution, keeping of each row with a key the
  // fields the statement reads, and its rows are found by key in memory, in
  // the order the filter gives them. FindKeyed answers whether
  // the target reads the current source row's matches from memory; false
  // means the filter is used (a NULL or non-whole value, a target too large).
  bool FindKeyed();
  // Forgets the rows read, for the next execution.
  void ResetKeyed();

 private:
  bool LoadKeyed();
  // The spans of the target's record buffer that the statement reads.
  std::vector<TRowSpan> NeededSpans() const;
  enum class TKeyedState : Byte { Undecided, Off, Loaded };
  TKeyedState keyedState_ = TKeyedState::Undecided;
  const TFilterToken* keyColumn_ = nullptr;  // in Condition
  const TFilterToken* keyValue_ = nullptr;   // in Condition
  // What is kept of each row: these spans of its record, back to back.
  std::vector<TRowSpan> keyedSpans_;
  size_t keyedRowSize_ = 0;
  // The rows with a key in reading order; its memory is never null while
  // loaded.
  TScratchBytes keyedRows_;
  // Row numbers grouped by key, each key's in reading order; a key's group
  // is keyedOrder_[keyedStarts_[g], keyedStarts_[g + 1]).
  TScratchBytes keyedOrder_;
  std::vector<Integer> keyedStarts_;
  // Each key's group, by open addressing in one array: no allocation per
  // key.
  class TKeyGroups {
   public:
    // The key's group; a key not met before gets `fresh`, and `added`.
    Integer Take(long long key, Integer fresh, bool& added);
    // The key's group, -1 when it has none.
    Integer Find(long long key) const;
    void Clear() {
      bytes_.Release();
      slots_ = {};
      used_ = 0;
    }

   private:
    struct TSlot {
      long long key;
      Integer group;  // -1: free
    };
    size_t Home(long long key) const;
    TScratchBytes bytes_;
    std::span<TSlot> slots_;  // in bytes_
    size_t used_ = 0;
  };
  TKeyGroups keyedGroups_;
};

// One table named in a statement, read through a TDataFile of its own.
class TSourceDataFile {
 public:
  explicit TSourceDataFile(TDataQuery* owner);
  ~TSourceDataFile();
  TSourceDataFile(const TSourceDataFile&) = delete;
  TSourceDataFile& operator=(const TSourceDataFile&) = delete;

  // A name without a directory is placed in the query's data path; the
  // correlation name defaults to the file name without directory and
  // extension. Ignored while open.
  void SetTableName(const std::string& name);
  void SetAliasName(const std::string& name);
  void Open(TObject* passwordObject, const std::function<bool(TObject*)>& passwordCallback, Byte lockRetryCount,
            Word lockWaitTime, bool writable, bool strictChangeDetection);
  void InitializeRecordBuffer();
  void FreeRecordBuffer() { RecordBuffer.clear(); }
  Byte* GetRecordBufferPtr() { return RecordBuffer.empty() ? nullptr : RecordBuffer.data(); }
  // 1-based number of the physical field of that name (any case), 0 if none.
  Word FindField(const std::string& name) const;
  Word FindFirstFieldName(std::string& name) const;
  void AddLink(TDataLinkType type, TFilterOperator op, TFilterToken* condition, TSourceDataFile* target);
  void VerifyLinks();
  bool IsLinkedTo(const TSourceDataFile* target) const;
  void FreeDataLinks();

  // Combined rows of this table and the tables its links reach: Start
  // positions before the first; Next moves to the next and answers whether
  // there was one. The last link varies fastest.
  bool FirstRecordRead();
  bool NextRecordRead();
  // Blank records in this table and every table it reaches (an outer row).
  void BlankRow();
  // Until FirstRecordRead, its rows come from `rows` (each `rowSize` bytes:
  // the spans of the record buffer, back to back), those numbered in
  // [first, last), instead of the table; null rows end that. The record
  // buffer's bytes outside the spans are left as they are.
  void ReadFromMemory(const Byte* rows, size_t rowSize, const std::vector<TRowSpan>* spans, const Integer* first,
                      const Integer* last) {
    memoryRows_ = rows;
    memoryRowSize_ = rowSize;
    memorySpans_ = spans;
    memoryNext_ = first;
    memoryEnd_ = last;
  }

  // Until EndKeyRange, its own rows are those whose key in the index `key`
  // lies between low and high (whole keys of that index), read in record
  // number order: the rows, and their order, that a filter marking the same
  // keys gives a read in physical order. The index is walked under the read
  // lock the caller holds; a read run whose change detection finds the
  // table changed walks it again for the rows after the current one.
  void StartKeyRange(Byte key, const Byte* low, const Byte* high);
  void EndKeyRange();
  bool ReadsKeyRange() const { return rangeActive_; }
  // A new read run's change detection found the table changed.
  void NoteTableChanged() {
    if (rangeActive_) rangeStale_ = true;
  }
  // The rows this table gives (its records under its filters, or its key
  // range) and the physical number of the current one.
  Integer RowCount();
  Integer CurrentRecordNumber();

  static int CompareOutputOrders(const TSourceDataFile* a, const TSourceDataFile* b);
  static int CompareJoinOrders(const TSourceDataFile* a, const TSourceDataFile* b);

  TDataQuery* Owner;
  std::unique_ptr<TDataFile> DataFile;
  bool InMemory = false;
  Word JoinOrder = 0;
  Word OutputOrder = 0;
  std::string TableName;
  std::string CorrelationName;
  std::vector<Byte> RecordBuffer;
  std::vector<std::unique_ptr<TSourceDataLink>> Links;
  // The optional side of an outer join: the tables its link reaches give a
  // blank row where nothing matches, so WHERE conditions on it are applied
  // to the combined rows.
  bool OuterTarget = false;

 private:
  bool ReadOwnRecord();
  bool ReadRangeRecord();
  void CollectKeyRange();
  bool LinkFirst(size_t i);
  bool LinkNext(size_t i);
  bool hasOwnRow_ = false;
  const Byte* memoryRows_ = nullptr;
  size_t memoryRowSize_ = 0;
  const std::vector<TRowSpan>* memorySpans_ = nullptr;
  const Integer* memoryNext_ = nullptr;
  const Integer* memoryEnd_ = nullptr;
  bool rangeActive_ = false;
  bool rangeStale_ = false;
  Byte rangeKey_ = 0;
  std::array<Byte, MaxKeyLength> rangeLow_{};
  std::array<Byte, MaxKeyLength> rangeHigh_{};
  // The range's record numbers in ascending order; the next to read.
  std::vector<Cardinal> rangeRecords_;
  size_t rangeNext_ = 0;
  Integer rangeCurrent_ = 0;
  // A SELECT's driving table read whole in physical order, record by record
  // under the read runs, rather than through the cursor: decided at its
  // first record.
  bool ScanPhysically();
  bool ReadScanRecord();
  enum class TScan : Byte { Undecided, Cursor, Records };
  TScan scan_ = TScan::Undecided;
  Integer scanCurrent_ = 0;
};

class TDataQuery : public TObject {
  // Its reads go through the query's read runs (ReadFrom).
  friend class TSourceDataFile;
  friend class TSourceDataLink;
  VELMORA_CLASS(TDataQuery, TObject)
 public:
  using TQueryProgress = std::function<void(Integer rowCount, Word percentDone, bool& abort)>;

  explicit TDataQuery(TObject* owner = nullptr);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // Parses and prepares; errors are raised. 0x2B27 once this object has
  // handed out a SELECT result.
  Word PrepareQuery(const std::string& text);
  void ParseSQL();
  void PrepareSQL();
  // Values for the "?" markers in their order: per parameter a field
  // definition (type, subtype, storage size and decimals) and, at its offset
  // in the record, a null-indicator byte (0 = NULL) and the value.
  Word SetQueryParameters(Word count, const TFieldDefinition* definitions, const Byte* record);
  // Runs the statement. A SELECT hands out its result (the query keeps it).
  Word ExecuteQuery(TDataFile*& result);
  void SaveResultToDataFile(const std::string& name);

  void SetDataPath(const std::string& path);
  void SetStrictChangeDetection(bool on);
  void SetPasswordCallback(TObject* object, std::function<bool(TObject*)> callback);
  void SetQueryProgressCallback(TQueryProgress callback) { progress_ = std::move(callback); }
  void SetRequestLive(bool on) { RequestLive = on; }
  // The language of result tables and of conditions that span tables.
  void SetLanguage(Word languageId, Word sortId) {
    LanguageId = languageId;
    SortId = sortId;
    userLanguageUnchecked_ = false;
  }
  // The most memory a keyed join may hold of a joined table (bytes); beyond
  // it the join filters the table for each row.
  static inline size_t KeyedJoinLimit = size_t{64} << 20;
  // The largest result (bytes, estimated from its sources) kept in memory
  // when the statement names no result table.
  static inline size_t MemoryResultLimit = size_t{64} << 20;

  // --- look-ups --------------------------------------------------------------------
  TSourceDataFile* FindSourceDataFile(const std::string& correlationName) const;
  TSourceDataFile* FindSourceDataFileForField(const std::string& correlationName, const std::string& columnName,
                                              Word& fieldNumber) const;
  TResultDataField* FindResultDataField(bool includeAggregates, const std::string& columnName,
                                        const std::string& correlationName, Integer& position) const;
  static bool CompareKeyDefinitions(const TKeyDefinition& a, const TKeyDefinition& b);

  // --- the statement model (filled by the parser) ------------------------------------
  TStatementKind StatementKind = skNone;
  bool RequestLive = false;
  bool Distinct = false;
  std::vector<std::unique_ptr<TSourceDataFile>> Sources;
  std::vector<std::unique_ptr<TResultDataField>> ResultFields;
  std::vector<std::unique_ptr<TUpdateDataField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateDataValue>> UpdateValues;
  TFilterToken* WhereTree = nullptr;  // owned
  std::vector<TGroupByDataField> GroupBy;
  std::vector<TOrderByDataField> OrderBy;
  bool OrderByNoCase = false;
  std::string IntoName;
  bool IntoMemory = false;
  bool WithLocks = false;
  bool Encrypted = false;
  std::string EncryptedPassword;
  bool MultipleTables = false;
  bool HasCondition = false;
  bool HasOrderBy = false;
  bool HasGroupBy = false;
  bool HasAvg = false;
  bool HasExpressions = false;
  // The "?" constant tokens, in the order of the text.
  std::vector<TFilterToken*> Parameters;
  // ON conditions of outer joins, kept apart from the WHERE tree: they decide
  // which rows match, never which rows of the preserved table appear.
  struct TOuterJoin {
    TDataLinkType Type;
    TSourceDataFile* Joined;  // the table named after JOIN
    TFilterToken* Condition;  // owned
  };
  std::vector<TOuterJoin> OuterJoins;

  // --- the query object -----------------------------------------------------------------
  TObject* Owner() const { return owner_; }
  bool Executed = false;
  std::string DataPath;
  Integer RowsAffected = 0;
  std::unique_ptr<TDataFile> ResultDataFile;
  bool LiveResult = false;
  bool LiveMapping = false;
  bool ScanFlag = false;
  // Conditions checked on each combined row: each with the language it is
  // evaluated under.
  struct TScanCondition {
    TFilterToken* Tree;  // owned
    Word LanguageId;
    Word SortId;
  };
  std::vector<TScanCondition> ScanExpression;
  bool OrderByIndexFlag = false;
  Byte OrderByIndex = 0;
  bool AllAggregates = false;
  bool OrderingServesGrouping = false;
  bool ResultCreatedHere = false;
  Byte LockRetryCount = 15;
  Word LockWaitTime = 100;
  bool StrictChangeDetection = false;
  Word LanguageId = 0;
  Word SortId = 0;
  TExpressionParser Parser;

  // --- planning (dbqurysource.cpp) ------------------------------------------------------
  void PrepareNextJoinExpression(TDataLinkType type, TFilterToken* condition);
  void SetupDefaultDataLinks();
  void ReduceWhereExpression();
  void SortJoinOrders();
  void ReduceDefaultDataLinks();
  void SetupOuterJoinLinks();
  bool IsTargetOfLink(const TSourceDataLink* except, const TSourceDataFile* table) const;
  // The most combined rows the sources give as they hold rows now: the
  // product of their rows, but for a table that a link's equality on a
  // unique whole-number key of its own ties to one row of the other table.
  double CombinedRowsBound() const;
  // Evaluates expression (source columns read from the current rows) into a
  // new constant of reference's type.
  TFilterToken* EvaluateConstant(const TFilterToken* reference, const TFilterToken* expression);
  void ResetAllSourceFilters();
  void AddScanTokens(TFilterToken* tree);
  // The driving source: the first in join order.
  TSourceDataFile* DrivingTable() const { return Sources.empty() ? nullptr : Sources.front().get(); }
  bool FirstRecordRead();
  bool NextRecordRead();

  // Tree tests. `table` receives the single table a tree's columns belong to
  // (null when it has no columns).
  static bool ContainsFields(const TFilterToken* token);
  bool ContainsMultipleDataSources(TFilterToken* token, TSourceDataFile*& table);
  static bool ContainsOrs(const TFilterToken* token);
  static bool ContainsJoins(const TFilterToken* token);
  // Resolves a field token to its source table and field number (verification
  // callback); false when no source has that column.
  bool ResolveField(TFilterToken* token);
  // Reads a field token's value from its source's current row.
  static void ReadFieldValue(TFilterToken* token);
  // Verifies a condition tree; must be boolean.
  void VerifyCondition(TFilterToken* tree);

  // --- execution helpers (dbquryexec.cpp) ------------------------------------------------
  bool DoQueryProgress(Integer count, Word percent);
  // The percent done after `counter` of `total` rows (100 when the total is
  // not known).
  static Word ProgressPercent(Integer counter, Integer total) {
    return total <= 0 ? 100 : static_cast<Word>(std::min<Integer>(100, counter * 100LL / total));
  }
  bool EvaluateScanExpression();

 private:
  [[noreturn]] static void Fail(const std::string& message);
  // The statement read and prepared, each under the settings its caller
  // put in place.
  void ParseStatement();
  void PrepareStatement();
  // Parser pieces (dbquryparse.cpp).
  void ParseSelect();
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseChangedTable(const char* next);
  void AddChangedSource(bool inMemory, const char* next, bool quotedAlias);
  TSourceDataFile* ParseTableReference(bool afterJoin, const char* nameMessage);
  void ParseStatementEnd(const char* statement);
  // The message is made into a string only when it is raised.
  TFilterToken* ParseItem(int level, TParseOptions modifiers, const std::string& context, const char* emptyMessage);
  void ParseSelectColumnExpression(TResultDataField& field);
  void ParseWhereExpressions(TDataLinkType joinType, TSourceDataFile* joined);
  void CheckForParameters(TFilterToken* tree);
  void CheckForDuplicateSourceDataFile(const std::string& name, const TSourceDataFile* table) const;
  bool IsWord(const char* word) const { return Parser.CheckTokenSymbol(word); }
  std::string Found() const;

  // SELECT preparation (dbquryprepare.cpp).
  void PrepareSelect();
  void VerifyResultDataFields();
  void AddAllResultFields(size_t at, TSourceDataFile* table);
  std::string GetUniqueResultName(const TResultDataField& field, size_t self) const;
  void FindOrderByIndex();
  void SetupLiveMapping();
  void CreateResultTable();
  Integer ResolveKeyColumn(const std::string& name, const std::string& table, Integer number, bool aggregates,
                           const char* clause) const;

  // Execution (dbquryexec.cpp, dbqurydml.cpp).
  void PrepareDataChange();
  void StartExecution();
  void EvaluateWhereExpression(TFilterToken* tree);
  bool DistributeNode(TFilterToken*& node);
  void BuildFilter(TFilterToken* tree, TSourceDataFile* table);
  void InstallFilter(TokenPtr filter, TSourceDataFile* table);
  // An equality on the leading field of one of the driving table's indexes
  // waiting to become its key range (or, if other filters are switched on
  // after all, a filter like the rest).
  void StartPendingKeyRange();
  TFilterToken* BuildNextFilterExpression(const TFilterToken* token);
  void ExecuteSelect(TDataFile*& result);
  // The phases of a SELECT. A live result is the source table itself under
  // the statement's filters.
  void ExecuteLiveSelect(TDataFile*& result);
  // Every source read-locked for the whole statement (WithLocks); the run's
  // lock and the statement's locks let go, neither raising.
  void ReadLockSources(std::vector<TSourceDataFile*>& locked);
  void ReleaseReadLocks(std::vector<TSourceDataFile*>& locked) noexcept;
  // The row buffers and column plans made, the result emptied and its key
  // chosen for the way its rows are added.
  void PrepareResultTable();
  // The WHERE made into the sources' filters, scan conditions and, for one
  // table, an index's key range.
  void DistributeSelectWhere();
  // The ways a result is filled: one row of aggregates; groups gathered in
  // memory and written once each (true when their averages are done);
  // groups found and updated in the result (rows with BLOBs); rows sorted
  // in memory and appended in key order; rows appended as read; rows added
  // one by one (DISTINCT, or BLOBs).
  void SelectAggregatesOnly();
  bool SelectGroupsInMemory();
  void SelectGroupsInResult();
  void SelectSortedRows();
  void SelectAppendedRows();
  void SelectRowsOneByOne();
  // The BLOBs that building a row read, let go once the row is written.
  void ReleaseRowBlobs();
  void ExecuteDelete();
  void ExecuteUpdate();
  void ExecuteInsert();
  void BuildResultRow(Byte* row, bool withBlobs);
  // Plain columns whose stored form the result keeps as the source holds it
  // are copied byte for byte (what GetField and PutField would do).
  struct TColumnCopy {
    Word From = 0;  // null byte's offset in the source record
    Word To = 0;    // and in the result's
    Word Size = 0;  // 0: the column is not copied this way
    bool Text = false;
  };
  void PlanColumnCopies();
  static void CopyColumn(const TColumnCopy& copy, const Byte* from, Byte* row);
  std::vector<TColumnCopy> columnCopies_;
  // The bytes of a row's blank record that no copy writes, when the blank
  // record is all zeros (gapsOnly_): a row zeroes them, not the whole record.
  std::vector<TRowSpan> rowGaps_;
  bool gapsOnly_ = false;
  // An aggregate of a plain numeric column into a numeric result column,
  // both read and written at their offsets (what GetField, PutField and
  // ReadColumnValue would do), its value token made once.
  struct TAggregateStep {
    const TSourceDataFile* Source = nullptr;  // nullptr: not done this way
    Word From = 0;                            // the source's null byte
    Word FromSize = 0;
    Word To = 0;  // the result's null byte
    Word ToSize = 0;
    std::unique_ptr<TFilterToken> Value;
  };
  void PlanAggregateSteps();
  std::vector<TAggregateStep> aggregateSteps_;
  void WriteValue(TUpdateDataField& field, const TUpdateDataValue& value, Byte* record, bool withFields,
                  const char* statement);
  // Reads the combined rows with progress and abort; onRow runs for each row
  // that passes the scan expression.
  void ReadRows(const std::function<void()>& onRow);
  // The read lock of the source about to be read, held over a run of its
  // reads: one lock cycle and one change detection per run, not per record.
  // Only one source is held at a time, so a scan never waits on one table
  // while it holds another.
  void ReadFrom(TSourceDataFile* source);
  void EndReadRun();
  void ReadColumnValue(const TResultDataField& column, TFilterToken& value);
  void AccumulateColumns(Byte* group, bool fresh);
  void FinishAverages();
  // The AVG columns of a row whose sums are in, over `count` rows.
  void FinishRowAverages(Byte* row, Integer count);

  // The user's language, taken by the constructor, is checked (whether the
  // engine can compare text under it) when the statement is prepared, and
  // only if the caller has not chosen a language by then: the check builds
  // the platform's collation for it.
  void CheckUserLanguage();
  bool userLanguageUnchecked_ = false;
  Word userLanguage_ = 0;

  TObject* owner_;
  TObject* passwordObject_ = nullptr;
  std::function<bool(TObject*)> passwordCallback_;
  TQueryProgress progress_;
  bool abort_ = false;
  TSourceDataFile* runSource_ = nullptr;
  int runReads_ = 0;
  // A condition without any column that was false: the result is empty.
  bool constantFalse_ = false;
  // Live results keep their filters here so a new run drops them.
  std::vector<std::pair<TSourceDataFile*, TFilter*>> liveFilters_;
  std::vector<Byte> rowBuffer_;
  std::vector<Byte> groupBuffer_;
  bool parametersSet_ = false;
  // While a SELECT of one table distributes its WHERE: an indexed equality
  // may be read as a key range (StartPendingKeyRange).
  bool keyRangeAllowed_ = false;
  TokenPtr pendingRange_;
  // A filter was switched on for the driving table in this distribution.
  bool drivingFiltered_ = false;
  // Scan conditions that planning made; execution adds its own after them.
  size_t plannedScan_ = 0;
  // The result table has a "GroupBy" or "Distinct" key besides its primary.
  bool namedGroupKey_ = false;
  // The result table is as its creation left it: no row was ever added.
  bool resultUntouched_ = false;
  // Rows counted into each AVG group, by the group row's record ID.
  std::unordered_map<Cardinal, Integer> avgCounts_;
};

}  // namespace vdb
