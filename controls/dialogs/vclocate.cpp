/*
 * Runs the locate form and the searches behind it. Execute fills a fresh form from the component's
 * settings, shows it modally and copies the settings back, whichever button closed it. While the
 * form shows, its find buttons search through FindMatch; a hit closes it with mrOk, a miss leaves
 * it open for another try. Find skips the form and calls vcFindMatch with the stored settings,
 * falling back to Execute when there is no value to look for. Fields are listed by display label,
 * so the label is turned back into a field name before a search.
 */
#include "controls/dialogs/vclocate.h"

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcstr.h"
#include "controls/dialogs/vcformbuild.h"
#include "gui/dialogs.h"

namespace {

using vcforms::Blanked;
using vcforms::Make;

// Fields of these four binary types are kept out of the field list.
bool Listable(TFieldType Type) { return Type != ftBlob && Type != ftGraphic && Type != ftBytes && Type != ftVarBytes; }

}  // namespace

// ---- The form ---------------------------------------------------------------------------------

TvcLocateDlg::TvcLocateDlg(TComponent* AOwner, TvcLocateDialog* Dialog) : TForm(AOwner), dialog_(Dialog) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(404);
  SetClientHeight(196);

  FieldValueGroup = Make<TGroupBox>(this, 8, 6, 226, 54);
  SearchValue = Make<TEdit>(FieldValueGroup, 10, 20, 206, 24);
  SearchTypeGroup = Make<TGroupBox>(this, 8, 66, 226, 122);
  CaseSensitiveCheckBox = Make<TCheckBox>(SearchTypeGroup, 10, 20, 206, 22);
  ExactMatchBtn = Make<TRadioButton>(SearchTypeGroup, 10, 44, 206, 22);
  PartialMatchStartBtn = Make<TRadioButton>(SearchTypeGroup, 10, 68, 206, 22);
  PartialMatchAnyBtn = Make<TRadioButton>(SearchTypeGroup, 10, 92, 206, 22);
  PartialMatchStartBtn->SetChecked(true);
  FieldsGroup = Make<TGroupBox>(this, 242, 6, 154, 54);
  FieldNameComboBox = Make<TComboBox>(FieldsGroup, 10, 20, 134, 24);
  // With this style the text can only be picked from the list, so GetFieldNameFromTitle gets a
  // listed label or an empty text.
  FieldNameComboBox->SetStyle(csDropDownList);
  FieldNameComboBox->SetSorted(true);
  FirstButton = Make<TButton>(this, 242, 128, 72, 27);
  NextButton = Make<TButton>(this, 242, 161, 72, 27);
  NextButton->SetDefault(true);
  const Integer ppi = Screen()->PixelsPerInch();
  CancelButton = vcCreateCommonButton(this, bkCancel);
  // The right edge ends one pixel inside that of the fields group. At 96 dpi the left edge is 242
  // + 154 - 1 - 72 = 323; at 120 dpi the button is 90 wide and starts at 305.
  CancelButton->SetBounds(FieldsGroup->Left() + FieldsGroup->Width() - 1 - 72 * ppi / 96, NextButton->Top(),
                          72 * ppi / 96, 27 * ppi / 96);
  CancelButton->SetTabOrder(5);
  CancelButton->Show();

  FirstButton->OnClick = [this](TObject*) {
    if (FindMatch(true)) SetModalResult(mrOk);
  };
  NextButton->OnClick = [this](TObject*) {
    if (FindMatch(false)) SetModalResult(mrOk);
  };
  FieldNameComboBox->OnChange = [this](TObject*) {
    // A value typed for one field means little for the next, so it is dropped. Focus moves on only
    // with the list closed; otherwise stepping through the open list would lose it.
    SearchValue->SetTextValue("");
    if (!FieldNameComboBox->DroppedDown()) SearchValue->SetFocus();
  };
  FieldNameComboBox->OnKeyDown = [this](TObject*, Word& Key, TShiftState) {
    if (Key == VK_RETURN && FieldNameComboBox->DroppedDown()) {
      FieldNameComboBox->SetDroppedDown(false);
      SearchValue->SetFocus();
      // Zeroing the key marks Enter as handled.
      Key = 0;
    }
  };
  // Enter in the combo closes its list instead of pressing the default button.
  FieldNameComboBox->OnEnter = [this](TObject*) {
    // Execute may have made either find button the default, so the one in force is remembered for
    // OnExit to restore.
    default_before_combo_ = NextButton->Default() ? NextButton : FirstButton->Default() ? FirstButton : nullptr;
    if (default_before_combo_ != nullptr) default_before_combo_->SetDefault(false);
  };
  FieldNameComboBox->OnExit = [this](TObject*) {
    if (default_before_combo_ != nullptr) default_before_combo_->SetDefault(true);
    default_before_combo_ = nullptr;
  };
  ApplyTexts();
}

// Called by the constructor and again by DoShow, so texts changed in between still reach the form.
void TvcLocateDlg::ApplyTexts() {
  const TvcLocateDialogIntl* t = vcIntl()->LocateDialog();
  Font()->SetStyle(vcIntl()->DialogFontStyle());
  FieldValueGroup->SetCaption(t->FieldValueLabel());
  SearchTypeGroup->SetCaption(t->SearchTypeLabel());
  CaseSensitiveCheckBox->SetCaption(t->CaseSensitiveLabel());
  ExactMatchBtn->SetCaption(t->MatchExactLabel());
  PartialMatchStartBtn->SetCaption(t->MatchStartLabel());
  PartialMatchAnyBtn->SetCaption(t->MatchAnyLabel());
  FieldsGroup->SetCaption(t->FieldsLabel());
  FirstButton->SetCaption(t->BtnFirst());
  NextButton->SetCaption(t->BtnNext());
  CancelButton->SetCaption(t->BtnCancel());
  SearchValue->SetHint(t->FieldValueHint());
  CaseSensitiveCheckBox->SetHint(t->CaseSensitiveHint());
  ExactMatchBtn->SetHint(t->MatchExactHint());
  PartialMatchStartBtn->SetHint(t->MatchStartHint());
  PartialMatchAnyBtn->SetHint(t->MatchAnyHint());
  FirstButton->SetHint(t->BtnFirstHint());
  NextButton->SetHint(t->BtnNextHint());
  FieldNameComboBox->SetHint(t->FieldNameHint());
}

void TvcLocateDlg::DoShow() {
  ApplyTexts();
  if (dialog_ != nullptr) {
    // Form must be set before DoInitDialog, which passes it to the handler. The texts are applied
    // first, so captions the handler changes are not overwritten.
    dialog_->Form = this;
    dialog_->DoInitDialog();
  }
  TForm::DoShow();
}

// Two passes over the fields: pass 0 looks at physical ones, pass 1 at the others. Both sides are
// blanked, so "Last Name" finds a field labelled "Last~Name". Among equal labels in one pass the
// lower field index wins.
std::string TvcLocateDlg::GetFieldNameFromTitle(const std::string& Title) const {
  if (DataSet == nullptr) return {};
  const std::string want = Blanked(Title);
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < DataSet->FieldCount(); ++i) {
      TField* f = DataSet->Fields()[i];
      if (vcisNonPhysicalField(f) != (pass == 1)) continue;
      if (Blanked(f->DisplayLabel()) == want) return f->FieldName();
    }
  return {};
}

TvcLocateMatchType TvcLocateDlg::MatchType() const {
  if (ExactMatchBtn->Checked()) return mtExactMatch;
  if (PartialMatchAnyBtn->Checked()) return mtPartialMatchAny;
  return mtPartialMatchStart;
}

void TvcLocateDlg::SetMatchType(TvcLocateMatchType Value) {
  (Value == mtExactMatch ? ExactMatchBtn : Value == mtPartialMatchAny ? PartialMatchAnyBtn : PartialMatchStartBtn)
      ->SetChecked(true);
}

// An unresolved field or absent dataset returns false without a message; a failed search tells the
// user, worded by whether it began at the first record.
bool TvcLocateDlg::FindMatch(bool FromBeginning) {
  const std::string field = GetFieldNameFromTitle(FieldNameComboBox->Text());
  if (field.empty() || DataSet == nullptr) return false;
  if (vcFindMatch(FromBeginning, DataSet, field, SearchValue->Text(), MatchType(), CaseSensitiveCheckBox->Checked()))
    return true;
  const TvcUserMessagesIntl* m = vcIntl()->UserMessages();
  MessageDlg(FromBeginning ? m->LocateNoMatches() : m->LocateNoMoreMatches(), mtInformation, {mbOK});
  return false;
}

// ---- The component ----------------------------------------------------------------------------

TvcLocateDialog::TvcLocateDialog(TComponent* AOwner) : TvcCustomDialog(AOwner), link_(std::make_unique<TDataLink>()) {}

TvcLocateDialog::~TvcLocateDialog() { link_->SetDataSource(nullptr); }

TDataSet* TvcLocateDialog::GetPrimaryDataSet() { return DataSource() ? DataSource()->DataSet() : nullptr; }

void TvcLocateDialog::DoInitDialog() {
  if (OnInitDialog) OnInitDialog(Form);
}

bool TvcLocateDialog::Execute() {
  TDataSet* ds = GetPrimaryDataSet();
  if (ds == nullptr || !ds->Active()) {
    MessageDlg("DataSource does not reference an active DataSet", mtError, {mbOK});
    return false;
  }
  auto form = std::make_unique<TvcLocateDlg>(nullptr, this);
  form->DataSet = ds;
  TComboBox* combo = form->FieldNameComboBox;
  combo->Items()->Clear();
  // The form creates its combo sorted. Sorting has to be off before the items are added, or they
  // would not stay in dataset order.
  if (SortFields == fsSortByFieldNo) combo->SetSorted(false);
  form->NextButton->SetDefault(DefaultButton == dbFindNext);
  form->FirstButton->SetDefault(DefaultButton == dbFindFirst);
  for (int i = 0; i < ds->FieldCount(); ++i) {
    TField* f = ds->Fields()[i];
    if (!Listable(f->DataType())) continue;
    if (FieldSelection == fsVisibleFields && !f->Visible()) continue;
    combo->Items()->Add(Blanked(f->DisplayLabel()));
  }
  TField* field = SearchField.empty() ? nullptr : ds->FindField(SearchField);
  // The stored value is offered only together with a field that still exists; otherwise the form
  // opens with an empty value and no field chosen.
  if (field != nullptr) {
    form->SearchValue->SetTextValue(FieldValue);
    combo->SetItemIndex(combo->Items()->IndexOf(Blanked(field->DisplayLabel())));
  } else {
    form->SearchValue->SetTextValue("");
  }
  form->CaseSensitiveCheckBox->SetChecked(CaseSensitive);
  form->SetMatchType(MatchType);
  form->SetCaption(Caption);
  form->SetActiveControl(form->SearchValue);
  const bool ok = form->ShowModal() == mrOk;
  // Read back after Cancel too, so the next Execute starts from what was last entered. The form
  // lives until the function returns, which keeps combo usable here.
  MatchType = form->MatchType();
  CaseSensitive = form->CaseSensitiveCheckBox->Checked();
  FieldValue = form->SearchValue->Text();
  SearchField = form->GetFieldNameFromTitle(combo->Text());
  Form = nullptr;
  return ok;
}

bool TvcLocateDialog::Find(bool FromBeginning) {
  TDataSet* ds = GetPrimaryDataSet();
  if (ds == nullptr || !ds->Active()) {
    MessageDlg("DataSource does not refer to an active table!", mtWarning, {mbOK});
    return false;
  }
  if (FieldValue.empty()) {
    // The button matching the call becomes the default, and DefaultButton keeps that setting
    // afterwards.
    DefaultButton = FromBeginning ? dbFindFirst : dbFindNext;
    return Execute();
  }
  if (vcFindMatch(FromBeginning, ds, SearchField, FieldValue, MatchType, CaseSensitive)) return true;
  // ShowMessages governs this message alone; the one for a missing dataset and those of the form
  // appear regardless.
  if (ShowMessages) MessageDlg(vcIntl()->UserMessages()->LocateNoMoreMatches(), mtInformation, {mbOK});
  return false;
}

bool TvcLocateDialog::FindFirst() { return Find(true); }
bool TvcLocateDialog::FindNext() { return Find(false); }
