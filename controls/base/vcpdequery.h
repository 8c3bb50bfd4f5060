// The library's query, stored-procedure and QBE datasets for the platform
// database engine: the engine's datasets with the library's per-field lists,
// picture validation before posting, lookup fields computed by the library,
// and a record filter event run inside the engine's cursor.
#pragma once

#include <memory>
#include <string>

#include "controls/base/vcpdetable.h"

// What the three classes share; Base is the engine's dataset class.
template <class Base>
class TvcPdeDataSet : public Base, public TvcLookupOwner {
 public:
  explicit TvcPdeDataSet(TComponent* AOwner);
  ~TvcPdeDataSet() override;

  TStringList* ControlType() { return control_type_.get(); }
  void SetControlType(TStrings* Value) { Assign(control_type_.get(), Value); }
  TStringList* LookupFields() { return lookup_fields_.get(); }
  void SetLookupFields(TStrings* Value) { Assign(lookup_fields_.get(), Value); }
  TStringList* LookupLinks() { return lookup_links_.get(); }
  void SetLookupLinks(TStrings* Value) { Assign(lookup_links_.get(), Value); }
  TStringList* PictureMasks() { return picture_masks_.get(); }
  void SetPictureMasks(TStrings* Value) { Assign(picture_masks_.get(), Value); }
  bool ValidateWithMask() const { return validate_with_mask_; }
  void SetValidateWithMask(bool Value) { validate_with_mask_ = Value; }
  const TvcTableFilterEvent& OnFilter() const { return filter_.OnFilter; }
  // With a handler on an open dataset the callback goes on the cursor; a
  // cursor that refuses it gets the message of Refusal().
  void SetOnFilter(const TvcTableFilterEvent& Value);
  TvcOnFilterOptions OnFilterOptions() const { return filter_.Options; }
  void SetOnFilterOptions(TvcOnFilterOptions Value);

  TvcInvalidValueEvent OnInvalidValue;
  TDataSetNotifyEvent OnFilterEscape;

  TvcLookupTables& LookupTables() override { return lookup_tables_; }
  void FreeLookupTables();
  bool IsValidField(const std::string& Name) { return vcDataSetIsValidField(this, Name); }
  bool IsSequenced() override { return filter_.OnFilter ? false : Base::IsSequenced(); }
  // Inside OnFilter: the value of a field of the record under test.
  TParam* vcFilterField(const std::string& FieldName) { return filter_.Field(this, FieldName); }
  // The answer saved under a table name ("" for none) when the dataset opens.
  const std::string& AnswerTableName() const { return answer_name_; }
  void SetAnswerTableName(const std::string& Value) { answer_name_ = Value; }
  void SaveAnswerTable(const std::string& Name) { vcSaveAnswerTable(this, Name); }

 protected:
  virtual std::string Refusal() const = 0;
  void DoAfterOpen() override;
  void CloseCursor() override;
  void DoBeforePost() override;
  void DoOnCalcFields() override;
  void DataEvent(TDataEvent Event, std::intptr_t Info) override;

 private:
  static void Assign(TStringList* List, TStrings* Value) {
    if (Value == nullptr)
      List->Clear();
    else
      List->Assign(*Value);
  }
  bool InstallCallback();

  std::unique_ptr<TStringList> control_type_, lookup_fields_, lookup_links_, picture_masks_;
  TvcLookupTables lookup_tables_;
  bool validate_with_mask_ = true;
  TvcFilterEventState filter_;
  hPdeFilter event_filter_ = nullptr;
  std::string answer_name_;
};

class TvcQuery : public TvcPdeDataSet<TQuery> {
  VELMORA_CLASS(TvcQuery, TQuery)

 public:
  explicit TvcQuery(TComponent* AOwner = nullptr) : TvcPdeDataSet<TQuery>(AOwner) {}
  ~TvcQuery() override;
  // Whether the fields lead an index of the queried table.
  bool isValidIndexField(const std::string& FieldNames, bool CaseInsensitive) {
    return MapsToIndex(FieldNames, CaseInsensitive);
  }
  void SetLookupField(TField* Field) { vcSetLookupField(this, Field); }

 protected:
  std::string Refusal() const override;
};

class TvcStoredProc : public TvcPdeDataSet<TStoredProc> {
  VELMORA_CLASS(TvcStoredProc, TStoredProc)

 public:
  explicit TvcStoredProc(TComponent* AOwner = nullptr) : TvcPdeDataSet<TStoredProc>(AOwner) {}
  ~TvcStoredProc() override;

 protected:
  std::string Refusal() const override;
};

// A QBE query: its lines, with "~name" parameters replaced, run through the
// engine. A query that inserts, deletes or changes runs when the dataset
// opens and leaves it closed (no answer); an answer is read-only.
class TvcQBE : public TvcPdeDataSet<TDBDataSet> {
  VELMORA_CLASS(TvcQBE, TDBDataSet)

 public:
  explicit TvcQBE(TComponent* AOwner = nullptr);
  ~TvcQBE() override;

  TStringList* QBE() { return qbe_.get(); }
  // Re-opens an open dataset on the new lines.
  void SetQBE(TStrings* Value);
  const std::string& AnswerTable() const { return answer_table_; }
  void SetAnswerTable(const std::string& Value) { answer_table_ = Value; }
  bool AuxiliaryTables() const { return auxiliary_tables_; }
  void SetAuxiliaryTables(bool Value) { auxiliary_tables_ = Value; }
  bool BlankAsZero() const { return blank_as_zero_; }
  void SetBlankAsZero(bool Value) { blank_as_zero_ = Value; }

  void SetParam(const std::string& Name, const std::string& Value);
  std::string GetParam(const std::string& Name) const;
  void ClearParams();
  // The query text with "~name" references replaced by their values (and
  // references to unknown names by a blank).
  std::string QueryText() const;
  // Runs the query; false when it gave no answer (an action query, or the
  // password request was cancelled). The answer is what the dataset reads
  // when it opens next.
  bool PerformQuery();
  // Records an action query changed.
  int RowsAffected() const { return rows_affected_; }

  void SetActive(bool Value) override;

 protected:
  std::string Refusal() const override;
  void DescribeColumns(std::vector<Column>& Columns) override;
  void FetchKeyset(std::vector<std::int64_t>& RowIds, std::vector<std::vector<TPdeValue>>* Rows) override;
  void CloseCursor() override;
  void DoAfterOpen() override;

 private:
  void DropAnswer();

  std::unique_ptr<TStringList> qbe_;
  std::vector<std::string> param_names_, param_values_;
  std::string answer_table_;
  std::string answer_;       // the temporary table holding the last answer
  std::string answer_line_;  // the table the text's ANSWER line names
  int rows_affected_ = 0;
  bool auxiliary_tables_ = true;
  bool blank_as_zero_ = true;
};
