// The filter ("search") dialog component: per-field criteria that restrict a
// dataset to the records meeting them, edited in the "Super Search" form and
// applied locally through the dataset's record-filter event, or, for a query
// with FilterMethod fdByQueryModify, by rewriting its SQL (vcsqlwhere.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdialog.h"
#include "controls/dialogs/vcfiltercriteria.h"
#include "platform/db/db.h"
#include "gui/graphics.h"
#include "platform/rtl/stringlist.h"

class TvcFilterDlg;
class TvcDummyForm;
class TvcSqlRewriter;
class TQuery;
class TvcTable;

// ---- The component ----------------------------------------------------------------------------

class TvcFilterDialog;
using TvcOnInitFilterDlgEvent = TEvent<void(TvcFilterDlg* Dialog)>;
// Called before a rewritten query opens (Dialog is null when no form is shown).
using TvcOnExecuteSQLEvent = TEvent<void(TvcFilterDlg* Dialog, TQuery* Query)>;
using TvcOnSelectFilterField =
    TEvent<void(TObject* Sender, const std::string& FieldName, std::string& PictureMask, TStrings* ComboList)>;

class TvcFilterDataLink : public TDataLink {
  VELMORA_CLASS(TvcFilterDataLink, TDataLink)
 public:
  explicit TvcFilterDataLink(TvcFilterDialog* Dialog) : dialog_(Dialog) {}

 protected:
  void ActiveChanged() override;

 private:
  TvcFilterDialog* dialog_;
};

class TvcFilterDialog : public TvcCustomDialog, public IvcFilterCriteria {
  VELMORA_CLASS(TvcFilterDialog, TvcCustomDialog)
 public:
  explicit TvcFilterDialog(TComponent* AOwner = nullptr);
  ~TvcFilterDialog() override;

  // Shows the form (unless applying from code) and applies the criteria;
  // true for OK. False without an active dataset to filter.
  bool Execute() override;
  TDataSet* GetPrimaryDataSet() override;

  // Applies the current criteria without the form.
  void ApplyFilter();
  // Drops every criterion (the dataset keeps its filter until applied
  // again); a query rewritten by the dialog gets its original SQL back.
  void ClearFilter();
  void InitFields();
  void InitTableFields();
  // The fields of the tables the query reads (nothing for a dataset without
  // SQL text).
  void InitQueryFields();
  TvcFieldInfo* AddFieldInfo();
  TvcDBFieldInfo* AddDBFieldInfo();
  TvcDBFieldInfo* GetDBInfoForField(const std::string& FieldName);
  std::string PadUpperRange(int Size, const std::string& Text) const override {
    return vcPadUpperRange(Size, Text, UpperRangePadChar());
  }
  void AddDependent(TComponent* Component);
  void RemoveDependent(TComponent* Component);

  // The criteria and the searchable fields, in order.
  std::vector<std::unique_ptr<TvcFieldInfo>>& FieldInfo() override { return field_info_; }
  std::vector<std::unique_ptr<TvcDBFieldInfo>>& DBFieldInfo() { return db_field_info_; }
  TvcDummyForm* Evaluator() const { return evaluator_.get(); }
  // The form while Execute shows it.
  TvcFilterDlg* Form() const { return form_; }

  // -- properties
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* Value);
  TvcFilterDialogOptions Options() const { return options_; }
  void SetOptions(TvcFilterDialogOptions Value) { options_ = Value; }
  TvcFilterDialogSort SortBy() const { return sort_by_; }
  void SetSortBy(TvcFilterDialogSort Value) { sort_by_ = Value; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& Value) { caption_ = Value; }
  TvcFilterMethod FilterMethod() const { return filter_method_; }
  // Only fdByFilter for a dataset without SQL text: anything else warns and keeps the value.
  void SetFilterMethod(TvcFilterMethod Value);
  TvcDefaultMatchType DefaultMatchType() const { return default_match_type_; }
  void SetDefaultMatchType(TvcDefaultMatchType Value) { default_match_type_ = Value; }
  TvcDefaultFilterBy DefaultFilterBy() const { return default_filter_by_; }
  void SetDefaultFilterBy(TvcDefaultFilterBy Value) { default_filter_by_ = Value; }
  const std::string& DefaultField() const { return default_field_; }
  void SetDefaultField(const std::string& Value) { default_field_ = Value; }
  TvcFieldOperators* FieldOperators() const override { return operators_.get(); }
  void SetFieldOperators(TvcFieldOperators* Value) { operators_->Assign(Value); }
  TStrings* SelectedFields() const { return selected_fields_.get(); }
  void SetSelectedFields(TStrings* Value) { selected_fields_->Assign(*Value); }
  TvcFilterOptimization FilterOptimization() const { return optimization_; }
  void SetFilterOptimization(TvcFilterOptimization Value) { optimization_ = Value; }
  char UpperRangePadChar() const { return pad_char_; }
  void SetUpperRangePadChar(char Value) { pad_char_ = Value; }
  Integer DlgHeight() const { return dlg_height_; }
  // A height of 267 or less is ignored.
  void SetDlgHeight(Integer Value) {
    if (Value > 267) dlg_height_ = Value;
  }
  TvcQueryFormatDateMode QueryFormatDateMode() const { return date_mode_; }
  void SetQueryFormatDateMode(TvcQueryFormatDateMode Value) { date_mode_ = Value; }

  TvcOnInitFilterDlgEvent OnInitDialog;
  TvcOnSelectFilterField OnSelectField;
  TvcOnExecuteSQLEvent OnExecuteSQL;
  TvcOnEncodeDateTimeEvent OnEncodeDateTime;

  virtual void DoInitDialog();
  virtual void LinkActive(bool Active);
  virtual void DoSelectField(const std::string& FieldName, std::string& PictureMask, TStrings* ComboList);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TvcFilterDlg;
  // Shows the form modally; true for OK, with Apply set when its criteria
  // are to be copied and applied (vcfilterform.cpp).
  bool ShowForm(bool& Apply);
  void ApplyCriteria();
  void LocalFilter(TDataSet* DataSet);
  void QueryModify(TDataSet* DataSet);
  // Narrows a table to a range of its index for one criterion (FilterOptimization).
  void IndexRanges(TvcTable* Table);

  std::unique_ptr<TvcFilterDataLink> link_;
  std::vector<std::unique_ptr<TvcFieldInfo>> field_info_;
  std::vector<std::unique_ptr<TvcDBFieldInfo>> db_field_info_;
  std::unique_ptr<TvcFieldOperators> operators_;
  std::unique_ptr<TStringList> selected_fields_;
  std::unique_ptr<TvcDummyForm> evaluator_;
  std::unique_ptr<TvcSqlRewriter> rewriter_;
  std::vector<TComponent*> dependents_;
  TvcFilterDialogOptions options_{fdShowCaseSensitive, fdShowOKCancel, fdShowViewSummary, fdShowFieldOrder,
                                  fdShowValueRangeTab};
  TvcFilterDialogSort sort_by_ = fdSortByFieldNo;
  std::string caption_;
  TvcFilterMethod filter_method_ = fdByFilter;
  TvcDefaultMatchType default_match_type_ = fdMatchStart;
  TvcDefaultFilterBy default_filter_by_ = fdSmartFilter;
  std::string default_field_;
  TvcFilterOptimization optimization_ = fdNone;
  char pad_char_ = 'z';
  Integer dlg_height_ = 267;
  TvcQueryFormatDateMode date_mode_ = qfdMonthDayYear;
  bool show_form_ = true;
  bool cancelling_range_ = false;
  bool range_set_ = false;             // the table has a range the dialog set
  bool filtered_by_own_event_ = false;  // filtered through the dataset's "OnFilter"
  TvcFilterDlg* form_ = nullptr;
  TDataSet* filtered_dataset_ = nullptr;  // the dataset whose event is the evaluator's
};
