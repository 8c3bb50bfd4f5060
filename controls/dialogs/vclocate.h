// The locate dialog: asks for a field, a value and a match type in the
// "Locate Field Value" form and makes the next matching record current.
// FindFirst and FindNext repeat the last search without the form.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/base/vcdialog.h"
#include "controls/base/vcmatch.h"
#include "platform/db/db.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

enum TvcFieldSortType { fsSortByFieldNo, fsSortByFieldName };
enum TvcDefaultButtonType { dbFindFirst, dbFindNext };
enum TvcFieldSelection { fsAllFields, fsVisibleFields };

class TvcLocateDialog;

// The form. Its find buttons search the dataset while it shows; a search
// that finds a record closes it with OK.
class TvcLocateDlg : public TForm {
  VELMORA_CLASS(TvcLocateDlg, TForm)
 public:
  TvcLocateDlg(TComponent* AOwner, TvcLocateDialog* Dialog);

  TGroupBox* FieldValueGroup;
  TEdit* SearchValue;
  TGroupBox* SearchTypeGroup;
  TCheckBox* CaseSensitiveCheckBox;
  TRadioButton* ExactMatchBtn;
  TRadioButton* PartialMatchStartBtn;
  TRadioButton* PartialMatchAnyBtn;
  TGroupBox* FieldsGroup;
  TComboBox* FieldNameComboBox;
  TButton* FirstButton;
  TButton* NextButton;
  TButton* CancelButton;

  TDataSet* DataSet = nullptr;
  TvcLocateDialog* Dialog() const { return dialog_; }

  // The field whose display label ("~" read as a blank) is the combo's text,
  // physical fields first; "" when none.
  std::string GetFieldNameFromTitle(const std::string& Title) const;
  TvcLocateMatchType MatchType() const;
  void SetMatchType(TvcLocateMatchType Value);
  // Runs the search of a find button; true when a record was found.
  bool FindMatch(bool FromBeginning);

 protected:
  void DoShow() override;

 private:
  void ApplyTexts();
  TvcLocateDialog* dialog_;
  TButton* default_before_combo_ = nullptr;
};

using TvcOnInitLocateDlgEvent = TEvent<void(TvcLocateDlg* Dialog)>;

class TvcLocateDialog : public TvcCustomDialog {
  VELMORA_CLASS(TvcLocateDialog, TvcCustomDialog)
 public:
  explicit TvcLocateDialog(TComponent* AOwner = nullptr);
  ~TvcLocateDialog() override;

  // Shows the form; true when a find button found a record. Without an
  // active dataset: a message, no form, false.
  bool Execute() override;
  TDataSet* GetPrimaryDataSet() override;
  bool FindFirst();
  bool FindNext();
  // Searching backwards is not offered.
  bool FindPrior() { return false; }
  virtual void DoInitDialog();

  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* Value) { link_->SetDataSource(Value); }

  std::string Caption = "Locate Field Value";
  std::string SearchField;
  TvcLocateMatchType MatchType = mtPartialMatchStart;
  bool CaseSensitive = false;
  TvcFieldSortType SortFields = fsSortByFieldName;
  TvcDefaultButtonType DefaultButton = dbFindNext;
  TvcFieldSelection FieldSelection = fsAllFields;
  bool ShowMessages = true;
  TvcOnInitLocateDlgEvent OnInitDialog;
  // The value last searched for.
  std::string FieldValue;
  // The form while Execute shows it.
  TvcLocateDlg* Form = nullptr;

 private:
  bool Find(bool FromBeginning);
  std::unique_ptr<TDataLink> link_;
};
