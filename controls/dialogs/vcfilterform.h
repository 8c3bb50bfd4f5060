// The "Super Search" form: a list of fields on the left and, for the field
// selected, a value with a match type or a range. It edits its own copy of a
// filter dialog's criteria and hands them back only when closed with OK.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/vcfilter.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

class TvcMaskEdit;
class TvcDBDateTimePicker;
class TvcCustomMaskEdit;

class TvcFilterDlg : public TForm {
  VELMORA_CLASS(TvcFilterDlg, TForm)
 public:
  TvcFilterDlg(TComponent* AOwner, TvcFilterDialog* Dialog);
  ~TvcFilterDlg() override;

  // Frees Target's criteria and appends a copy of each of Source's; a copy
  // without a label takes its field name as label, and its field name is
  // looked up from the label.
  static void CopyList(const std::vector<std::unique_ptr<TvcFieldInfo>>& Source,
                       std::vector<std::unique_ptr<TvcFieldInfo>>& Target, TDataSet* DataSet);
  // Lists every field (All) or only those with a criterion.
  void RefreshFieldList(bool All);
  // Stores the entries of the field shown (false, with the focus on the first
  // invalid entry, when one does not convert) and, with Load, shows the
  // field selected in the list.
  bool SelectField(bool Load);
  void SetFilterfield(const std::string& Label, TvcFilterMatchType MatchType, const std::string& Value,
                      const std::string& MinValue, const std::string& MaxValue, bool CaseSensitive,
                      bool NonMatching);
  bool GetFilterField(const std::string& Label, TvcFieldInfo*& Info);
  TFieldType GetFieldType(const std::string& Label) const;
  bool IsValueType(TFieldType Type) const;
  bool IsValueField(const std::string& Label) const { return IsValueType(GetFieldType(Label)); }
  // A bound, or every token of a value, converts to the shown field's type.
  bool ValidEditValue(const std::string& Text) const;
  bool ValidEditValues(const std::string& Text) const;
  void SelectPage();
  void UpdateFilterEditControl();

  // The form's own criteria, and whether they changed.
  std::vector<std::unique_ptr<TvcFieldInfo>> FieldInfo;
  bool Changed = false;
  // The label of the field shown ("" for none).
  const std::string& ShownField() const { return shown_; }

  TLabel* FieldsLbl;
  TListBox* FieldsListBox;
  TTabSet* FieldTabSet;
  TRadioGroup* FieldOrder;
  TGroupBox* FieldCriteria;
  TNotebook* SelectNotebook;
  TLabel* FieldValueLbl;
  TvcMaskEdit* FilterValueEdit;
  TComboBox* FilterValueCombo;
  TButton* FilterValueClearButton;
  TRadioGroup* MatchTypeGroup;
  TPanel* Panel1;
  TCheckBox* CaseSensitive;
  TCheckBox* Nonmatching;
  TLabel* StartingRangeLbl;
  TLabel* EndingRangeLbl;
  TEdit* MinValueEdit;
  TEdit* MaxValueEdit;
  TvcDBDateTimePicker* MinDateEdit;
  TvcDBDateTimePicker* MaxDateEdit;
  TButton* MinValueClearButton;
  TButton* MaxValueClearButton;
  TTabSet* ValueRangeTabSet;
  TButton* ViewButton;
  TButton* ClearSearchButton;
  TButton* OKButton;
  TButton* CancelButton;

  // The controls serving as value and bounds for the field shown.
  TWinControl* ValueControl() const { return value_ctl_; }
  TCustomEdit* MinControl() const { return min_ctl_; }
  TCustomEdit* MaxControl() const { return max_ctl_; }

 protected:
  void DoShow() override;

 private:
  void ApplyTexts();
  void UpdateButtons();
  void EntryChanged();
  std::string BoundText(TCustomEdit* Edit) const;
  void SetBoundText(TCustomEdit* Edit, const std::string& Text);
  void ListFieldChanged();
  void FormKeyDown(Word& Key, TShiftState Shift);
  void ClearSearch();
  void ViewSummary();
  TvcFilterMatchType GroupMatchType() const;
  void SetGroupMatchType(TvcFilterMatchType Type);
  std::string FieldNameOf(const std::string& Label) const;

  TvcFilterDialog* dialog_;
  TDataSet* dataset_;
  std::string shown_;
  TWinControl* value_ctl_ = nullptr;
  TCustomEdit* min_ctl_ = nullptr;
  TCustomEdit* max_ctl_ = nullptr;
  bool loading_ = false;
  // Label shown in the list -> field name and type.
  std::map<std::string, std::pair<std::string, TFieldType>> labels_;
};
