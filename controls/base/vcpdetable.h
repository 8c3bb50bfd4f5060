// The library's table for the platform database engine, and the lookup-field
// engine of the library's engine datasets.
//
// TvcTable is the engine's table with the library's per-field lists
// ("LookupFields", "LookupLinks", "ControlType", "PictureMasks"), a text
// filter ("vcFilter" lines), a record filter event run inside the cursor, an
// optional SQL or QBE text that replaces the table, and the search and index helpers
// the lookup controls and the incremental search use.
//
// "LookupFields" line: field;database;table;display field;index name
// [;index fields...];code. "LookupLinks" line at the same index: pairs of a
// field of the dataset and the matching field of the lookup table, by ";".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/base/vccommon.h"
#include "controls/base/vcmatch.h"
#include "platform/pde/pde.h"
#include "platform/rtl/stringlist.h"

class TvcTable;

// The record filter event of the library's engine datasets.
using TvcTableFilterEvent = TEvent<void(TDataSet* DataSet, bool& Accept)>;

// The record filter event of a library dataset and the state of its runs: the
// handler and its options, the hourglass shown while the cursor reads records,
// and the escape check made every 100 calls.
struct TvcFilterEventState {
  TvcTableFilterEvent OnFilter;
  TvcOnFilterOptions Options = vcOfo(ofoEnabled) | vcOfo(ofoShowHourGlass);
  bool InFilter = false;
  bool Hourglass = false;
  bool Escaping = false;
  int Calls = 0;
  TParam FieldParam{"vcFilterField"};

  // Runs the handler on DataSet's record under test; true keeps the record.
  // An escape switches the filter off and fires OnEscape.
  bool Run(TDataSet* DataSet, const TDataSetNotifyEvent& OnEscape);
  // Stores new options; true when the filter was switched off outside a run,
  // so that an open dataset must show its records again.
  bool SetOptions(TvcOnFilterOptions Value);
  // Puts the arrow cursor back once a run has shown the hourglass.
  void EndHourglass();
  // Inside the handler: the value of a field of DataSet's record under test.
  TParam* Field(TDataSet* DataSet, const std::string& FieldName);
};

// ---- The lookup engine ----------------------------------------------------------------------

// One open lookup table of a dataset and what it serves.
struct TvcLookupTable {
  std::unique_ptr<TvcTable> Table;
  std::string Links;      // the "LookupLinks" line it serves
  bool Positioned = false;
  bool Found = false;
  bool Busy = false;
};
using TvcLookupTables = std::vector<std::unique_ptr<TvcLookupTable>>;

// A dataset that keeps lookup tables for its lookup fields.
class TvcLookupOwner {
 public:
  virtual ~TvcLookupOwner() = default;
  virtual TvcLookupTables& LookupTables() = 0;
};

// The "LookupLinks" line of the first "LookupFields" line whose field is
// FieldName (case-sensitive); "" when none.
std::string vcDataSetGetLinks(TDataSet* DataSet, const std::string& FieldName);
// The display field of that "LookupFields" line; "" when none.
std::string vcDataSetGetDisplayField(TDataSet* DataSet, const std::string& FieldName);
// Replaces the field's lookup definition (an empty name removes it).
void vcDataSet_SetLookupLink(TDataSet* DataSet, const std::string& LookupField, const std::string& DatabaseName,
                             const std::string& TableName, const std::string& DisplayField,
                             const std::string& IndexFields, const std::string& Links, const std::string& Code);
// Positions LookupTable on the record matching DataSet's current record.
bool vcDoLookupTable(TvcTable* LookupTable, TDataSet* DataSet, const std::vector<std::string>& Links);
// Fills the dataset's lookup fields for the record being calculated.
void vcDataSetDoOnCalcFields(TDataSet* DataSet, TStrings* LookupFields, TStrings* LookupLinks,
                             TvcLookupTables& LookupTables);
// For a lookup field: the lookup table's display field (LookupField) and the
// key text, after searching the key; false without a serving lookup table.
bool vcDataSetLookupDisplayField(TField* Field, std::string& KeyText, TField*& LookupField);
// Positions a given lookup table for FieldName of DataSet; the display value.
bool vcDataSetSyncLookupTable(TDataSet* DataSet, TvcTable* LookupTable, const std::string& FieldName,
                              std::string& DisplayValue);
// After a value was chosen in a lookup table: writes the link fields across.
void vcSetLookupField(TDataSet* DataSet, TField* Field);
// The field a filter compares for a lookup field; nullptr for other fields.
TField* vcDataSet_GetFilterLookupField(TDataSet* DataSet, TField* Field);
void vcConvertFieldToParam(TField* Field, TParam& Param);
// The open lookup tables of a library engine dataset (nullptr for others).
TvcLookupTables* vcDataSetLookupTables(TDataSet* DataSet);

// ---- TvcTable ---------------------------------------------------------------------------------

class TvcTable : public TTable, public TvcLookupOwner {
  VELMORA_CLASS(TvcTable, TTable)

 public:
  explicit TvcTable(TComponent* AOwner = nullptr);
  ~TvcTable() override;

  TStringList* LookupFields() { return lookup_fields_.get(); }
  void SetLookupFields(TStrings* Value) { Assign(lookup_fields_.get(), Value); }
  TStringList* LookupLinks() { return lookup_links_.get(); }
  void SetLookupLinks(TStrings* Value) { Assign(lookup_links_.get(), Value); }
  TStringList* ControlType() { return control_type_.get(); }
  void SetControlType(TStrings* Value) { Assign(control_type_.get(), Value); }
  TStringList* PictureMasks() { return picture_masks_.get(); }
  void SetPictureMasks(TStrings* Value) { Assign(picture_masks_.get(), Value); }
  // Text filter lines; setting them on an open table installs the filter.
  TStringList* vcFilter() { return vc_filter_.get(); }
  void SetvcFilter(TStrings* Value);
  // A query text that replaces the table ("query" first: QBE, else SQL).
  TStringList* Query() { return query_.get(); }
  void SetQuery(TStrings* Value);
  const std::string& TableName() const { return TTable::TableName(); }
  void SetTableName(const std::string& Value);
  bool SyncSQLByRange() const { return sync_sql_by_range_; }
  void SetSyncSQLByRange(bool Value) { sync_sql_by_range_ = Value; }
  bool NarrowSearch() const { return narrow_search_; }
  void SetNarrowSearch(bool Value) { narrow_search_ = Value; }
  Word NarrowSearchUpperChar() const { return narrow_upper_; }
  void SetNarrowSearchUpperChar(Word Value) { narrow_upper_ = Value; }
  bool ValidateWithMask() const { return validate_with_mask_; }
  void SetValidateWithMask(bool Value) { validate_with_mask_ = Value; }
  const TvcTableFilterEvent& OnFilter() const { return filter_.OnFilter; }
  void SetOnFilter(const TvcTableFilterEvent& Value);
  TvcOnFilterOptions OnFilterOptions() const { return filter_.Options; }
  void SetOnFilterOptions(TvcOnFilterOptions Value);

  TvcInvalidValueEvent OnInvalidValue;
  TDataSetNotifyEvent OnFilterEscape;

  // -- table kinds (by type, else by name)
  bool IsDBaseTable() const;
  bool IsParadoxTable() const;
  bool isSequencableTable() const { return Active() && IsParadoxTable(); }
  bool IsSequenced() override;
  bool Pack(std::string& Message);

  // -- indexes
  std::string FieldsToIndex(const std::string& Fields);
  std::string FieldstoIndexWithCase(const std::string& Fields, bool CaseSensitive);
  std::string IndexToFields(const std::string& IndexName);
  std::string GetIndexFieldName();
  bool SetIndexFieldName(const std::string& Field) { return SetToIndexContainingField(Field); }
  bool SetToIndexContainingField(const std::string& Field);
  bool SetToIndexContainingFields(TStrings* Lines);
  void vcChangeIndexName(const std::string& Name);
  void vcChangeIndex(TIndexDef* IndexDef);
  bool isCaseInsensitiveIndex();
  void UpdateIndexes();

  // -- searches
  bool vcFindKey(const std::vector<Variant>& Values);
  bool vcFindNearest(const std::string& Text, int Option);
  bool vcFindRecord(const std::string& Value, const std::string& FieldName, TvcLocateMatchType MatchType,
                    bool CaseSensitive);
  void vcSetRangeStart(const std::vector<Variant>& Values);
  void FastCancelRange();
  void ClearCurrentRangeBuffers() { ClearRangeBuffers(); }
  void SyncSQLTable(TTable* Other);
  bool SearchesInProgress() const { return searches_ > 0; }

  // -- lookups
  void SetLookupField(TField* Field) { vcSetLookupField(this, Field); }
  void RefreshLinks();
  void RemoveObsoleteLinks();
  TvcLookupTables& LookupTables() override { return lookup_tables_; }
  // Set while this table is positioned as another dataset's lookup table.
  bool LookupPositioning = false;

  // -- pictures
  void LoadPdxMasks();
  std::string GetDBPicture(const std::string& FieldName);

  // -- filtering
  // The engine filter text of the vcFilter lines.
  std::string FilterString() const;
  // Inside OnFilter: the value of a field of the record under test.
  TParam* vcFilterField(const std::string& FieldName) { return filter_.Field(this, FieldName); }
  hPdeFilter TextFilterHandle() const { return text_filter_; }

  // Opening on a QBE text that inserts, deletes or changes runs it and opens
  // nothing.
  void SetActive(bool Value) override;

 protected:
  void InternalOpen() override;
  void InternalInitFieldDefs() override;
  void CloseCursor() override;
  void DoBeforePost() override;
  void DoOnCalcFields() override;
  void DoAfterOpen() override;
  void DataEvent(TDataEvent Event, std::intptr_t Info) override;

 private:
  static void Assign(TStringList* List, TStrings* Value);
  // Runs the query text into a temporary answer table the table then reads;
  // false when it gave none (a QBE action query, or no password given).
  bool PrepareAnswer();
  bool IsQbeText() const;
  void InstallTextFilter(bool Force);
  void InstallFilterEvent();
  void FreeLookupTables();

  std::unique_ptr<TStringList> lookup_fields_, lookup_links_, control_type_, picture_masks_, vc_filter_, query_;
  TvcLookupTables lookup_tables_;
  bool sync_sql_by_range_ = false;
  bool narrow_search_ = false;
  Word narrow_upper_ = 255;
  bool validate_with_mask_ = true;
  TvcFilterEventState filter_;
  hPdeFilter text_filter_ = nullptr;
  hPdeFilter event_filter_ = nullptr;
  int searches_ = 0;
  std::string answer_table_;
  std::string qbe_answer_name_;  // where a QBE text's ANSWER line saves the answer
  bool answer_ready_ = false;    // prepared by SetActive for the open that follows
  bool pdx_loaded_ = false;
  std::vector<std::pair<std::string, std::string>> pdx_pictures_;
};

// ---- framework tables --------------------------------------------------------------------------

// Incremental search on a table: true when it moved to a match.
bool vcTableFindNearest(TDataSet* DataSet, const std::string& Text, int Option);
// Switches the index staying on the current record.
void vcTableChangeIndex(TTable* Table, TIndexDef* IndexDef);
// The alias whose database file is Path; "" when none.
std::string vcGetAlias(const std::string& Path);
// Saves the rows of an open dataset as a permanent table of its database.
void vcSaveAnswerTable(TDBDataSet* DataSet, const std::string& TableName);
// The name vcSaveAnswerTable takes for a QBE ANSWER line's table
// (":ALIAS:NAME.DB" is "ALIAS:NAME"; the private and working directories
// are the dataset's own database).
std::string vcQbeAnswerTableName(const std::string& AnswerLine);
// Runs a QBE text through the engine; while the engine refuses for want of
// rights or a password, asks the session for a password and runs it again.
// False when the request was cancelled (no answer); other errors raise.
bool vcRunQBE(TDBDataSet* DataSet, const std::string& Text, bool AuxiliaryTables, bool BlankAsZero,
              TPdeQbeResult& Result);
