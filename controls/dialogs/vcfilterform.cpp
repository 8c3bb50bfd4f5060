/*
 * Runs the modal dialog in which a user edits filter criteria. ShowForm gives the form a deep copy
 * of the component's criteria and copies it back only after OK. Within the form, SelectField is
 * the hub: it checks and stores the entries of the field named by shown_, then can load the field
 * selected in the list. value_ctl_, min_ctl_ and max_ctl_ point at the editors in use for that
 * field, and loading_ marks changes made by code so that EntryChanged does not take them for user
 * input. DoShow loads the first field before the form appears.
 */
#include "controls/dialogs/vcfilterform.h"

#include "controls/base/vccommon.h"
#include "controls/base/vcdbedit.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcstr.h"
#include "controls/base/vcsystem.h"
#include "controls/datetime/vcdbdatetimepicker.h"
#include "controls/dialogs/vcformbuild.h"
#include "controls/dialogs/vcsearchsum.h"
#include "gui/dialogs.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope.h"

namespace {

using vcforms::Blanked;
using vcforms::Make;

// A time-only field is left out, so its bounds are typed in the plain edits and not in the date
// pickers.
bool IsDateType(TFieldType t) { return t == ftDate || t == ftDateTime; }
// These number both the notebook pages and the tabs of ValueRangeTabSet, so pages and tabs must be
// added in the same order.
constexpr int kPageValue = 0, kPageRange = 1;
constexpr int kTabAll = 0, kTabSearched = 1;
// Items of MatchTypeGroup.
constexpr int kExact = 0, kStart = 1, kAny = 2;

}  // namespace

// ---- The component's side -------------------------------------------------------------------

bool TvcFilterDialog::ShowForm(bool& Apply) {
  Apply = false;
  TDataSet* ds = GetPrimaryDataSet();
  auto form = std::make_unique<TvcFilterDlg>(nullptr, this);
  form_ = form.get();
  if (!caption_.empty()) form->SetCaption(caption_);
  form->RefreshFieldList(true);
  bool ok = false;
  {
    // Clears form_ even when ShowModal throws, so it never outlives the form that the unique_ptr
    // destroys.
    TScopeExit undo([&] { form_ = nullptr; });
    ok = form->ShowModal() == mrOk;
  }
  const bool enabled = (vcGetOnFilterOptions(ds) & vcOfo(ofoEnabled)) != 0;
  // Unchanged criteria are still applied when the dataset's filter is not enabled. With an enabled
  // filter and no change, the method returns true but leaves Apply false.
  if (ok && (form->Changed || !enabled)) {
    TvcFilterDlg::CopyList(form->FieldInfo, field_info_, ds);
    Apply = true;
  }
  return ok;
}

// ---- The form -----------------------------------------------------------------------------

TvcFilterDlg::TvcFilterDlg(TComponent* AOwner, TvcFilterDialog* Dialog)
    : TForm(AOwner), dialog_(Dialog), dataset_(Dialog->GetPrimaryDataSet()) {
  // The form edits its own copies, so cancelling needs no undo.
  CopyList(dialog_->FieldInfo(), FieldInfo, dataset_);
  dialog_->InitFields();
  SetCaption("Super Search");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetKeyPreview(true);
  SetClientWidth(500);

  FieldsLbl = Make<TLabel>(this, 8, 4, 150, 16);
  FieldsListBox = Make<TListBox>(this, 8, 18, 150, 160);
  FieldsLbl->SetFocusControl(FieldsListBox);
  FieldTabSet = Make<TTabSet>(this, 8, 178, 150, 20);
  FieldTabSet->Tabs()->Add("&All");
  FieldTabSet->Tabs()->Add("&Searched");
  FieldTabSet->SetTabIndex(kTabAll);
  FieldOrder = Make<TRadioGroup>(this, 8, 199, 150, 36);
  FieldOrder->SetColumns(2);
  FieldOrder->Items()->Add("Alpha&betic");
  FieldOrder->Items()->Add("&Logical");
  FieldOrder->SetItemIndex(1);

  FieldCriteria = Make<TGroupBox>(this, 166, 4, 220, 204);
  SelectNotebook = Make<TNotebook>(FieldCriteria, 8, 18, 204, 180);
  TPage* value_page = SelectNotebook->AddPage("Value");
  TPage* range_page = SelectNotebook->AddPage("Range");

  FieldValueLbl = Make<TLabel>(value_page, 0, 0, 140, 16);
  FilterValueEdit = Make<TvcMaskEdit>(value_page, 0, 16, 140, 24);
  // The combo lies exactly over the edit. UpdateFilterEditControl shows one of the two and keeps
  // value_ctl_ on it.
  FilterValueCombo = Make<TComboBox>(value_page, 0, 16, 140, 24);
  FilterValueCombo->SetStyle(csDropDown);
  FilterValueCombo->Hide();
  FilterValueClearButton = Make<TButton>(value_page, 146, 16, 58, 24);
  MatchTypeGroup = Make<TRadioGroup>(value_page, 0, 46, 204, 86);
  MatchTypeGroup->Items()->Add("&Exact Match");
  MatchTypeGroup->Items()->Add("&Partial Match at Beginning");
  MatchTypeGroup->Items()->Add("Partial Match Any&where");
  MatchTypeGroup->SetItemIndex(kStart);
  Panel1 = Make<TPanel>(value_page, 0, 136, 204, 41);
  Panel1->SetBevelOuter(bvNone);
  CaseSensitive = Make<TCheckBox>(Panel1, 4, 1, 196, 18);
  Nonmatching = Make<TCheckBox>(Panel1, 4, 20, 196, 18);

  StartingRangeLbl = Make<TLabel>(range_page, 0, 0, 140, 16);
  MinValueEdit = Make<TEdit>(range_page, 0, 16, 140, 24);
  // Each date picker shares its place with a plain edit, and SelectField shows the one that suits
  // the field type.
  MinDateEdit = Make<TvcDBDateTimePicker>(range_page, 0, 16, 140, 24);
  MinValueClearButton = Make<TButton>(range_page, 146, 16, 58, 24);
  EndingRangeLbl = Make<TLabel>(range_page, 0, 50, 140, 16);
  MaxValueEdit = Make<TEdit>(range_page, 0, 66, 140, 24);
  MaxDateEdit = Make<TvcDBDateTimePicker>(range_page, 0, 66, 140, 24);
  MaxValueClearButton = Make<TButton>(range_page, 146, 66, 58, 24);
  MinDateEdit->Hide();
  MaxDateEdit->Hide();
  SelectNotebook->SetPageIndex(kPageValue);

  ValueRangeTabSet = Make<TTabSet>(this, 166, 208, 220, 20);
  ValueRangeTabSet->Tabs()->Add("By &Value");
  ValueRangeTabSet->Tabs()->Add("By &Range");
  ValueRangeTabSet->SetTabIndex(kPageValue);

  const Integer ppi = PixelsPerInch();
  // Offsets are given for 96 pixels per inch and scaled with integer division: at 120, the gap of
  // 7 becomes 840 / 96 = 8.
  const Integer right = FieldCriteria->Left() + FieldCriteria->Width() + 7 * ppi / 96;
  OKButton = vcCreateCommonButton(this, bkOK);
  OKButton->SetTabOrder(2);
  OKButton->SetLeft(right);
  OKButton->SetTop(22 * ppi / 96);
  // OK stays disabled until EntryChanged or ClearSearch enables it.
  OKButton->SetEnabled(false);
  OKButton->Show();
  CancelButton = vcCreateCommonButton(this, bkCancel);
  CancelButton->SetTabOrder(3);
  CancelButton->SetLeft(right);
  CancelButton->SetTop(62 * ppi / 96);
  CancelButton->Show();
  ViewButton = Make<TButton>(this, right, 120, 100, 27);
  ClearSearchButton = Make<TButton>(this, right, 154, 100, 27);
  SetClientWidth(right + 100 + 8);

  // These have to be set before any handler runs, because SelectField and UpdateButtons use them
  // without a null test. The handlers follow below, so the setup above could not trigger them.
  value_ctl_ = FilterValueEdit;
  min_ctl_ = MinValueEdit;
  max_ctl_ = MaxValueEdit;

  FieldsListBox->OnClick = [this](TObject*) { ListFieldChanged(); };
  FieldsListBox->OnKeyDown = [this](TObject*, Word& Key, TShiftState) {
    if (Key == VK_DELETE && FieldTabSet->TabIndex() == kTabSearched && !shown_.empty()) {
      // An empty value makes SetFilterfield erase the criterion. shown_ is then cleared, or
      // SelectField(true) would store the text still in the editors and bring the criterion back.
      SetFilterfield(shown_, fdMatchStart, "", "", "", false, false);
      shown_.clear();
      RefreshFieldList(false);
      if (FieldsListBox->Items()->Count() > 0) FieldsListBox->SetItemIndex(0);
      SelectField(true);
      UpdateButtons();
      Key = 0;
    }
  };
  FieldTabSet->OnChange = [this](TObject*, Integer NewTab, bool& Allow) {
    // Storing comes first, so a value just typed counts as a criterion when the test below looks
    // for an empty list.
    if (!SelectField(false)) {
      Allow = false;
      return;
    }
    if (NewTab == kTabSearched && FieldInfo.empty()) {
      MessageDlg(vcIntl()->UserMessages()->FilterDlgNoCriteria(), mtInformation, {mbOK});
      Allow = false;
      return;
    }
    const std::string keep = shown_;
    RefreshFieldList(NewTab == kTabAll);
    int i = FieldsListBox->Items()->IndexOf(keep);
    // The field shown before may be missing from the new list, in which case the first entry is
    // taken. The selection is -1 only when the list is empty.
    if (i < 0 && FieldsListBox->Items()->Count() > 0) i = 0;
    FieldsListBox->SetItemIndex(i);
    // The entries were stored at the top of this handler, so SelectField(true) now only has to
    // load.
    shown_.clear();
    SelectField(true);
  };
  FieldOrder->OnClick = [this](TObject*) {
    if (!SelectField(false)) return;
    // Sorting moves the entries, so the selection is found again by label. The same field stays
    // shown and nothing is reloaded.
    const std::string keep = shown_;
    RefreshFieldList(FieldTabSet->TabIndex() == kTabAll);
    FieldsListBox->SetItemIndex(FieldsListBox->Items()->IndexOf(keep));
  };
  ValueRangeTabSet->OnChange = [this](TObject*, Integer NewTab, bool& Allow) {
    if (loading_) return;
    // SelectField decides by the page in front whether it stores a value or a range, so it has to
    // run before the page is switched.
    if (!SelectField(false)) {
      Allow = false;
      return;
    }
    SelectNotebook->SetPageIndex(NewTab);
    EntryChanged();
  };
  MatchTypeGroup->OnClick = [this](TObject*) {
    UpdateFilterEditControl();
    EntryChanged();
  };
  CaseSensitive->OnClick = [this](TObject*) { EntryChanged(); };
  Nonmatching->OnClick = [this](TObject*) { EntryChanged(); };
  // One handler serves all five editors. Text set by code while loading_ is true also arrives
  // here, and EntryChanged ignores it.
  for (TCustomEdit* e :
       std::initializer_list<TCustomEdit*>{FilterValueEdit, MinValueEdit, MaxValueEdit, MinDateEdit, MaxDateEdit})
    e->OnChange = [this](TObject*) { EntryChanged(); };
  FilterValueCombo->OnChange = [this](TObject*) { EntryChanged(); };
  FilterValueClearButton->OnClick = [this](TObject*) {
    value_ctl_->SetTextValue("");
    value_ctl_->SetFocus();
    EntryChanged();
  };
  MinValueClearButton->OnClick = [this](TObject*) {
    SetBoundText(min_ctl_, "");
    min_ctl_->SetFocus();
    EntryChanged();
  };
  MaxValueClearButton->OnClick = [this](TObject*) {
    SetBoundText(max_ctl_, "");
    max_ctl_->SetFocus();
    EntryChanged();
  };
  ViewButton->OnClick = [this](TObject*) { ViewSummary(); };
  ClearSearchButton->OnClick = [this](TObject*) { ClearSearch(); };
  OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) { FormKeyDown(Key, Shift); };
  // OK stores the entries first; invalid ones keep the form open.
  OKButton->OnClick = [this](TObject*) {
    const bool ok = SelectField(false);

    if (!ok) SetModalResult(mrNone);
  };
  OnCloseQuery = [this](TObject*, bool& CanClose) {
    // Repeats the check for an OK result. Storing twice does no harm, because SetFilterfield
    // leaves an unchanged criterion alone.
    if (ModalResult() == mrOk && !SelectField(false)) CanClose = false;
  };
  ApplyTexts();
}

TvcFilterDlg::~TvcFilterDlg() = default;

// Replaces the built-in captions with those of the current language. It writes tabs and radio
// items by index, so the constructor has to add them first. DoShow calls it again, which picks up
// texts changed since construction.
void TvcFilterDlg::ApplyTexts() {
  const TvcFilterDialogIntl* t = vcIntl()->FilterDialog();
  Font()->SetStyle(vcIntl()->DialogFontStyle());
  FieldsLbl->SetCaption(t->FieldsLabel());
  FieldTabSet->Tabs()->SetStrings(kTabAll, t->AllFieldsLabel());
  FieldTabSet->Tabs()->SetStrings(kTabSearched, t->SearchedFieldsLabel());
  FieldTabSet->SetHint(t->AllSearchedTabHint());
  FieldOrder->SetCaption(t->FieldOrderLabel());
  FieldOrder->SetHint(t->FieldOrderHint());
  FieldOrder->Items()->SetStrings(0, t->AlphabeticLabel());
  FieldOrder->Items()->SetStrings(1, t->LogicalLabel());
  FieldValueLbl->SetCaption(t->FieldValueLabel());
  FilterValueEdit->SetHint(t->FieldValueHint());
  FilterValueCombo->SetHint(t->FieldValueHint());
  FilterValueClearButton->SetCaption(t->BtnClearFilterValue());
  FilterValueClearButton->SetHint(t->BtnClearFilterValueHint());
  MatchTypeGroup->SetCaption(t->SearchTypeLabel());
  MatchTypeGroup->SetHint(t->SearchTypeHint());
  MatchTypeGroup->Items()->SetStrings(kExact, t->MatchExactLabel());
  MatchTypeGroup->Items()->SetStrings(kStart, t->MatchStartLabel());
  MatchTypeGroup->Items()->SetStrings(kAny, t->MatchAnyLabel());
  CaseSensitive->SetCaption(t->CaseSensitiveLabel());
  CaseSensitive->SetHint(t->CaseSensitiveHint());
  Nonmatching->SetCaption(t->NonMatchingLabel());
  Nonmatching->SetHint(t->NonMatchingHint());
  StartingRangeLbl->SetCaption(t->StartingRangeLabel());
  EndingRangeLbl->SetCaption(t->EndingRangeLabel());
  MinValueEdit->SetHint(t->StartingRangeHint());
  MaxValueEdit->SetHint(t->EndingRangeHint());
  MinValueClearButton->SetCaption(t->BtnClearMin());
  MinValueClearButton->SetHint(t->BtnClearMinHint());
  MaxValueClearButton->SetCaption(t->BtnClearMax());
  MaxValueClearButton->SetHint(t->BtnClearMaxHint());
  ValueRangeTabSet->Tabs()->SetStrings(0, t->ByValueLabel());
  ValueRangeTabSet->Tabs()->SetStrings(1, t->ByRangeLabel());
  ValueRangeTabSet->SetHint(t->ValueRangeTabHint());
  ViewButton->SetCaption(t->BtnViewSummary());
  ViewButton->SetHint(t->BtnViewSummaryHint());
  ClearSearchButton->SetCaption(t->BtnNewSearch());
  ClearSearchButton->SetHint(t->BtnNewSearchHint());
}

// Makes deep copies, so edits to one list do not reach the other. The copies are built aside and
// moved in at the end, which lets Source and Target be the same list and leaves Target as it was
// if copying throws.
void TvcFilterDlg::CopyList(const std::vector<std::unique_ptr<TvcFieldInfo>>& Source,
                            std::vector<std::unique_ptr<TvcFieldInfo>>& Target, TDataSet* DataSet) {
  std::vector<std::unique_ptr<TvcFieldInfo>> copies;
  for (const auto& s : Source) {
    auto c = std::make_unique<TvcFieldInfo>(*s);
    // The label is the key by which the form finds a criterion, so it must not stay empty when
    // there is a field name to use.
    if (c->DisplayLabel.empty()) c->DisplayLabel = c->FieldName;
    if (DataSet != nullptr) {
      // The field name follows the dataset's present titles. A label that yields no name keeps the
      // name it had.
      const std::string name = vcGetFieldNameFromTitle(DataSet, c->DisplayLabel);
      if (!name.empty()) c->FieldName = name;
    }
    copies.push_back(std::move(c));
  }
  Target = std::move(copies);
}

// Rebuilds both the list and labels_, the map from shown label to field name and type. With All
// false, only fields that have a criterion are listed. It does not restore the selection, so
// callers set ItemIndex afterwards.
void TvcFilterDlg::RefreshFieldList(bool All) {
  TStrings* items = FieldsListBox->Items();
  items->Clear();
  FieldsListBox->SetSorted(FieldOrder->ItemIndex() == 0);
  labels_.clear();
  auto add = [&](const std::string& label, const std::string& name, TFieldType type) {
    const std::string shown = Blanked(label);
    // Labels have to be unique because they are the lookup key. Of two fields with the same label,
    // the first wins and the second is dropped.
    if (labels_.count(shown)) return;
    // Entered before the filter below, so FieldNameOf and GetFieldType also know fields that the
    // Searched tab leaves out.
    labels_[shown] = {name, type};
    TvcFieldInfo* info = nullptr;
    if (!All && !GetFilterField(shown, info)) return;
    items->Add(shown);
  };
  TStrings* selected = dialog_->SelectedFields();
  if (selected->Count() > 0) {
    for (int i = 0; i < selected->Count(); ++i) {
      int pos = 1;
      // A line holds a field name and optionally a label: "CustNo;Customer" lists CustNo as
      // Customer, while "CustNo" alone takes the display label from the field's info. Names
      // without such info are skipped.
      const std::string line = selected->Strings(i);
      const std::string name = strGetToken(line, ";", pos);
      const std::string label = pos > 0 ? strGetToken(line, ";", pos) : "";
      TvcDBFieldInfo* d = dialog_->GetDBInfoForField(name);
      if (d == nullptr) continue;
      add(label.empty() ? d->DisplayLabel : label, d->FieldName, d->FieldType);
    }
  } else {
    for (auto& d : dialog_->DBFieldInfo()) add(d->DisplayLabel, d->FieldName, d->FieldType);
  }
}

std::string TvcFilterDlg::FieldNameOf(const std::string& Label) const {
  auto it = labels_.find(Label);
  return it == labels_.end() ? std::string() : it->second.first;
}

TFieldType TvcFilterDlg::GetFieldType(const std::string& Label) const {
  auto it = labels_.find(Label);
  return it == labels_.end() ? ftUnknown : it->second.second;
}

// Also steers SelectPage, which by default opens these types, except boolean, on the range page. A
// time field counts only while the filter method is not fdByFilter.
bool TvcFilterDlg::IsValueType(TFieldType Type) const {
  switch (Type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftDateTime:
    case ftAutoInc:
      return true;
    case ftTime:
      return dialog_->FilterMethod() != fdByFilter;
    default:
      return false;
  }
}

bool TvcFilterDlg::ValidEditValue(const std::string& Text) const {
  if (Text.empty()) return true;
  const TFieldType type = GetFieldType(shown_);
  // An auto-increment field is checked by the integer rules.
  return type == ftAutoInc ? vcIsValidValue(ftInteger, Text) : vcIsValidValue(type, Text);
}

// Splits the text with the same operator and token functions as the record test, so each part is
// checked alone. The null word is skipped because it need not be a value of the field's type.
bool TvcFilterDlg::ValidEditValues(const std::string& Text) const {
  bool is_or = false, is_and = false;
  std::string op;
  vcGetFilterOperator(Text, dialog_->FieldOperators(), is_or, op, is_and);
  int pos = 1;
  while (pos != -1) {
    const std::string token = vcGetFilterToken(Text, op, pos);
    if (AnsiCompareText(token, dialog_->FieldOperators()->NullChar()) == 0) continue;
    if (!ValidEditValue(token)) return false;
  }
  return true;
}

// Finds a criterion by label. Info is a borrowed pointer into FieldInfo and dangles once that
// entry is erased or the list is cleared. It is null when the result is false.
bool TvcFilterDlg::GetFilterField(const std::string& Label, TvcFieldInfo*& Info) {
  for (auto& f : FieldInfo)
    if (vcEqualStr(f->DisplayLabel, Label)) {
      Info = f.get();
      return true;
    }
  Info = nullptr;
  return false;
}

// Adds, updates or erases the criterion for Label, depending on whether one exists and whether the
// new entries are empty. A range is empty only when both bounds are, so one open end is allowed.
// Changed is set only when the list really differs afterwards, so walking through fields without
// editing leaves it alone.
void TvcFilterDlg::SetFilterfield(const std::string& Label, TvcFilterMatchType MatchType, const std::string& Value,
                                  const std::string& MinValue, const std::string& MaxValue, bool Case,
                                  bool NonMatch) {
  const bool empty = MatchType == fdMatchRange ? MinValue.empty() && MaxValue.empty() : Value.empty();
  for (auto it = FieldInfo.begin(); it != FieldInfo.end(); ++it) {
    TvcFieldInfo& f = **it;
    if (!vcEqualStr(f.DisplayLabel, Label)) continue;
    if (empty) {
      // The erase ends the life of the entry behind f and invalidates the iterator, so the loop
      // has to be left at once.
      FieldInfo.erase(it);
      Changed = true;
      return;
    }
    // Entries of the other kind are blanked: turning a range into a value criterion drops its
    // bounds, and the reverse drops the value.
    const std::string value = MatchType == fdMatchRange ? "" : Value;
    const std::string lo = MatchType == fdMatchRange ? MinValue : "";
    const std::string hi = MatchType == fdMatchRange ? MaxValue : "";
    if (f.MatchType != MatchType || f.FilterValue != value || f.MinValue != lo || f.MaxValue != hi ||
        f.CaseSensitive != Case || f.NonMatching != NonMatch) {
      f.MatchType = MatchType;
      f.FilterValue = value;
      f.MinValue = lo;
      f.MaxValue = hi;
      f.CaseSensitive = Case;
      f.NonMatching = NonMatch;
      Changed = true;
    }
    return;
  }
  // A field that was visited but left blank gets no criterion.
  if (empty) return;
  auto f = std::make_unique<TvcFieldInfo>();
  f->DisplayLabel = Label;
  f->FieldName = FieldNameOf(Label);
  f->MatchType = MatchType;
  if (MatchType == fdMatchRange) {
    f->MinValue = MinValue;
    f->MaxValue = MaxValue;
  } else {
    f->FilterValue = Value;
  }
  f->CaseSensitive = Case;
  f->NonMatching = NonMatch;
  FieldInfo.push_back(std::move(f));
  Changed = true;
}

// The format depends on the type of the field in shown_, so this has to be read while shown_ still
// names the field that the editors belong to. A picker with blank text or the date value 0 counts
// as no bound.
std::string TvcFilterDlg::BoundText(TCustomEdit* Edit) const {
  if (auto* picker = dynamic_cast<TvcDBDateTimePicker*>(Edit)) {
    if (Trim(picker->Text()).empty()) return {};
    const TDateTime v = picker->GetDate();
    if (v == 0) return {};
    return GetFieldType(shown_) == ftDateTime ? DateTimeToStr(v) : DateToStr(v);
  }
  return Edit->Text();
}

void TvcFilterDlg::SetBoundText(TCustomEdit* Edit, const std::string& Text) {
  if (auto* picker = dynamic_cast<TvcDBDateTimePicker*>(Edit)) {
    TDateTime v = 0;
    // The text is tried as a date with time first, then as a plain date. Text that reads as
    // neither empties the picker.
    if (!Text.empty() && (TryStrToDateTime(Text, v) || TryStrToDate(Text, v))) {
      picker->SetDateTime(v);
    } else {
      picker->SetTextValue("");
    }
    return;
  }
  Edit->SetTextValue(Text);
}

TvcFilterMatchType TvcFilterDlg::GroupMatchType() const {
  switch (MatchTypeGroup->ItemIndex()) {
    case kExact:
      return fdMatchExact;
    case kAny:
      return fdMatchAny;
    default:
      return fdMatchStart;
  }
}

void TvcFilterDlg::SetGroupMatchType(TvcFilterMatchType Type) {
  // The group has items for three match types, and the others select kStart.
  MatchTypeGroup->SetItemIndex(Type == fdMatchExact ? kExact : Type == fdMatchAny ? kAny : kStart);
}

// Works in two steps: it stores the entries of the field in shown_, then, if Load is true, loads
// the field selected in the list. It returns false only when an entry is invalid, and then nothing
// is stored or loaded. Callers that want a load without a store clear shown_ first.
bool TvcFilterDlg::SelectField(bool Load) {
  if (!shown_.empty()) {
    const std::string value = value_ctl_->Text();
    const std::string lo = BoundText(min_ctl_), hi = BoundText(max_ctl_);
    TWinControl* bad = nullptr;
    if (IsValueField(shown_)) {
      // The value and both bounds are checked whichever page is in front, and the first bad one is
      // reported.
      if (!ValidEditValues(value)) bad = value_ctl_;
      else if (!ValidEditValue(lo)) bad = min_ctl_;
      else if (!ValidEditValue(hi)) bad = max_ctl_;
    }
    if (bad != nullptr) {
      MessageBeep();
      // Brings up the page holding the bad entry so that it can take the focus. loading_ keeps the
      // tab's handler from calling SelectField again, and the list goes back to the field that is
      // still shown.
      SelectNotebook->SetPageIndex(bad == value_ctl_ ? kPageValue : kPageRange);
      loading_ = true;
      ValueRangeTabSet->SetTabIndex(SelectNotebook->PageIndex());
      loading_ = false;
      FieldsListBox->SetItemIndex(FieldsListBox->Items()->IndexOf(shown_));
      if (bad->CanFocus()) bad->SetFocus();
      return false;
    }
    // The page in front decides which kind of criterion is stored. Entries on the other page are
    // not kept.
    if (SelectNotebook->PageIndex() == kPageRange)
      SetFilterfield(shown_, fdMatchRange, "", lo, hi, CaseSensitive->Checked(), Nonmatching->Checked());
    else
      SetFilterfield(shown_, GroupMatchType(), value, "", "", CaseSensitive->Checked(), Nonmatching->Checked());
  }
  if (!Load) return true;

  const int index = FieldsListBox->ItemIndex();
  shown_ = index >= 0 ? FieldsListBox->Items()->Strings(index) : std::string();
  loading_ = true;
  const TFieldType type = GetFieldType(shown_);
  const bool dates = IsDateType(type);
  MinValueEdit->SetVisible(!dates);
  MaxValueEdit->SetVisible(!dates);
  MinDateEdit->SetVisible(dates);
  MaxDateEdit->SetVisible(dates);
  if (dates) {
    const TvcDTEditDataType kind = type == ftDate ? vcDTEdtDate : vcDTEdtDateTime;
    MinDateEdit->SetUnboundDataType(kind);
    MaxDateEdit->SetUnboundDataType(kind);
  }
  // Has to precede the SetBoundText calls below, which write through these pointers.
  min_ctl_ = dates ? static_cast<TCustomEdit*>(MinDateEdit) : MinValueEdit;
  max_ctl_ = dates ? static_cast<TCustomEdit*>(MaxDateEdit) : MaxValueEdit;

  TvcFieldInfo* info = nullptr;
  std::string mask;
  auto combo_list = std::make_unique<TStringList>();
  // The mask and the pick list start empty for each field, so nothing is carried over from the
  // field shown before.
  if (!shown_.empty()) dialog_->DoSelectField(FieldNameOf(shown_), mask, combo_list.get());
  FilterValueCombo->Items()->Assign(*combo_list);
  FilterValueEdit->Picture()->SetPictureMask(mask);
  if (GetFilterField(shown_, info)) {
    FilterValueEdit->SetTextValue(info->FilterValue);
    FilterValueCombo->SetTextValue(info->FilterValue);
    SetBoundText(min_ctl_, info->MinValue);
    SetBoundText(max_ctl_, info->MaxValue);
    // A range has no item in the group, so the group keeps its present setting.
    if (info->MatchType != fdMatchRange) SetGroupMatchType(info->MatchType);
    CaseSensitive->SetChecked(info->CaseSensitive);
    Nonmatching->SetChecked(info->NonMatching);
  } else {
    FilterValueEdit->SetTextValue("");
    FilterValueCombo->SetTextValue("");
    SetBoundText(min_ctl_, "");
    SetBoundText(max_ctl_, "");
    SetGroupMatchType(dialog_->DefaultMatchType());
    CaseSensitive->SetChecked(dialog_->Options().Contains(fdCaseSensitive));
    Nonmatching->SetChecked(false);
  }
  // Depends on the combo's items and on the match type, so it comes after both are set.
  UpdateFilterEditControl();
  SelectPage();
  loading_ = false;
  UpdateButtons();
  return true;
}

// An existing criterion opens the page of its kind, but only while the tabs are visible. Otherwise
// the dialog's default decides. If that is neither range nor value, an integer field opens on the
// range page and a string field on the value page, and with hidden tabs both open on the value
// page.
void TvcFilterDlg::SelectPage() {
  TvcFieldInfo* info = nullptr;
  int page;
  const bool tabs = ValueRangeTabSet->Visible();
  if (tabs && GetFilterField(shown_, info)) {
    page = info->MatchType == fdMatchRange ? kPageRange : kPageValue;
  } else {
    switch (dialog_->DefaultFilterBy()) {
      case fdFilterByRange:
        page = kPageRange;
        break;
      case fdFilterByValue:
        page = kPageValue;
        break;
      default: {
        const TFieldType type = GetFieldType(shown_);
        page = tabs && IsValueType(type) && type != ftBoolean ? kPageRange : kPageValue;
      }
    }
  }
  SelectNotebook->SetPageIndex(page);
  // SelectField calls this while loading_ is already true, so the old state is restored. Setting
  // it to false would let later changes in that load count as user input.
  const bool was = loading_;
  loading_ = true;
  ValueRangeTabSet->SetTabIndex(page);
  loading_ = was;
}

void TvcFilterDlg::UpdateFilterEditControl() {
  // The combo needs a pick list and is not used for a match anywhere in the text.
  const bool combo = FilterValueCombo->Items()->Count() > 0 && MatchTypeGroup->ItemIndex() != kAny;
  TWinControl* want = combo ? static_cast<TWinControl*>(FilterValueCombo) : FilterValueEdit;
  if (want != value_ctl_) {
    const bool was = loading_;
    loading_ = true;
    // Carries the typed text over when the editors swap, so changing the match type loses nothing.
    want->SetTextValue(value_ctl_->Text());
    loading_ = was;
    value_ctl_->Hide();
    value_ctl_ = want;
  }
  value_ctl_->Show();
  (combo ? static_cast<TWinControl*>(FilterValueEdit) : FilterValueCombo)->Hide();
  // A fragment from the middle of a value need not fit the mask, so the mask is off for that match
  // type.
  FilterValueEdit->SetUsePictureMask(MatchTypeGroup->ItemIndex() != kAny);
  FieldValueLbl->SetFocusControl(value_ctl_);
}

void TvcFilterDlg::EntryChanged() {
  if (loading_) return;
  OKButton->SetEnabled(true);
  UpdateButtons();
}

void TvcFilterDlg::UpdateButtons() {
  const bool value = !value_ctl_->Text().empty();
  const bool lo = !BoundText(min_ctl_).empty(), hi = !BoundText(max_ctl_).empty();
  FilterValueClearButton->SetEnabled(value);
  MinValueClearButton->SetEnabled(lo);
  MaxValueClearButton->SetEnabled(hi);
  // Enabled by text not yet stored as well as by stored criteria.
  ClearSearchButton->SetEnabled(!FieldInfo.empty() || value || lo || hi);
}

void TvcFilterDlg::ListFieldChanged() {
  const int index = FieldsListBox->ItemIndex();
  // Choosing the field already shown must not reload it. If SelectField fails, it has put the old
  // selection back itself.
  if (index >= 0 && FieldsListBox->Items()->Strings(index) == shown_) return;
  if (!SelectField(true)) return;
  if (value_ctl_->CanFocus() && SelectNotebook->PageIndex() == kPageValue) {
    // The list keeps the focus while the user walks through it.
  }
}

// Lets the user walk through the field list while typing in another control. KeyPreview brings the
// keys here first, and a list that has the focus handles them itself.
void TvcFilterDlg::FormKeyDown(Word& Key, TShiftState Shift) {
  if (ActiveControl() == FieldsListBox) return;
  const int count = FieldsListBox->Items()->Count();
  if (count == 0) return;
  int index = FieldsListBox->ItemIndex();
  // The number of entries that fit in the list: a height of 160 with items of 16 gives 10. Both
  // limits of 1 prevent a division by zero and a page step of 0.
  const int page = std::max(1, FieldsListBox->Height() / std::max<Integer>(1, FieldsListBox->ItemHeight()));
  // A date picker with text in it keeps the plain up and down keys for itself.
  const bool in_date = (ActiveControl() == MinDateEdit || ActiveControl() == MaxDateEdit) &&
                       !Trim(static_cast<TCustomEdit*>(ActiveControl())->Text()).empty();
  switch (Key) {
    case VK_NEXT:
      index = std::min(count - 1, index + page);
      break;
    case VK_PRIOR:
      index = std::max(0, index - page);
      break;
    case VK_DOWN:
      if (Shift.Contains(ssAlt) || in_date) return;
      index = std::min(count - 1, index + 1);
      break;
    case VK_UP:
      if (Shift.Contains(ssAlt) || in_date) return;
      index = std::max(0, index - 1);
      break;
    default:
      return;
  }
  // At either end of the list there is no move, and the key goes on to the active control.
  if (index == FieldsListBox->ItemIndex()) return;
  const int old = FieldsListBox->ItemIndex();
  FieldsListBox->SetItemIndex(index);
  if (!SelectField(true)) {
    FieldsListBox->SetItemIndex(old);
  } else if (ActiveControl() == nullptr || !ActiveControl()->Showing()) {
    // The control typed in went with the other page: go on in the new one.
    TWinControl* first = SelectNotebook->PageIndex() == kPageRange ? static_cast<TWinControl*>(min_ctl_) : value_ctl_;
    if (first->CanFocus()) first->SetFocus();
  }
  Key = 0;
}

void TvcFilterDlg::ClearSearch() {
  // The list is emptied first and the editors after it, both before the tab changes. A store made
  // by the tab's handler then finds only blanks and cannot bring a criterion back.
  FieldInfo.clear();
  Changed = true;
  loading_ = true;
  FilterValueEdit->SetTextValue("");
  FilterValueCombo->SetTextValue("");
  // Both pairs of bound editors are emptied, not just the pair in use, so no old bound is left in
  // the hidden ones.
  SetBoundText(MinValueEdit, "");
  SetBoundText(MaxValueEdit, "");
  SetBoundText(MinDateEdit, "");
  SetBoundText(MaxDateEdit, "");
  MatchTypeGroup->SetItemIndex(kStart);
  FieldTabSet->SetTabIndex(kTabAll);
  const std::string keep = shown_;
  RefreshFieldList(true);
  FieldsListBox->SetItemIndex(FieldsListBox->Items()->IndexOf(keep));
  loading_ = false;
  OKButton->SetEnabled(true);
  UpdateButtons();
  ClearSearchButton->SetEnabled(false);
}

void TvcFilterDlg::ViewSummary() {
  // Stores the current entries so that the summary includes them. An invalid entry keeps the
  // summary from opening.
  if (!SelectField(false)) return;
  if (FieldInfo.empty()) {
    MessageDlg(vcIntl()->UserMessages()->FilterDlgNoCriteria(), mtInformation, {mbOK});
    return;
  }
  vcFilterDialogView(dialog_, FieldInfo);
  TWinControl* back = SelectNotebook->PageIndex() == kPageRange ? static_cast<TWinControl*>(min_ctl_) : value_ctl_;
  if (back->CanFocus()) back->SetFocus();
}

void TvcFilterDlg::DoShow() {
  const TvcFilterDialogOptions o = dialog_->Options();
  if (!o.Contains(fdShowOKCancel)) {
    // The buttons are moved far down but stay visible and enabled as controls. The form narrows to
    // end just right of the summary button.
    OKButton->SetTop(1000);
    CancelButton->SetTop(1000);
    ViewButton->SetLeft(FieldCriteria->Left() + FieldCriteria->Width() + 7);
    SetClientWidth(ViewButton->Left() + ViewButton->Width() + 8);
  }
  FieldOrder->SetVisible(o.Contains(fdShowFieldOrder));
  if (!o.Contains(fdShowViewSummary)) {
    ViewButton->Hide();
    // Moves up into the place that the hidden summary button leaves free.
    ClearSearchButton->SetTop(ViewButton->Top());
  }
  ValueRangeTabSet->SetVisible(o.Contains(fdShowValueRangeTab));
  CaseSensitive->SetVisible(o.Contains(fdShowCaseSensitive));
  if (!o.Contains(fdShowNonMatching)) {
    Nonmatching->Hide();
    Panel1->SetHeight(26);
    Panel1->SetVisible(o.Contains(fdShowCaseSensitive));
  } else {
    Panel1->SetHeight(41);
  }
  FieldOrder->SetItemIndex(dialog_->SortBy() == fdSortByFieldName ? 0 : 1);

  const Integer ppi = PixelsPerInch();
  const Integer h = dialog_->DlgHeight();
  // The list takes what the other controls leave of the dialog height: at a height of 300 it gets
  // 193 with the order group and 230 without, before scaling. The tabs and the group are then
  // placed below it in that order, each using the position of the one above.
  FieldsListBox->SetHeight(vcAdjustPixels(h - (FieldOrder->Visible() ? 107 : 70), ppi));
  FieldTabSet->SetTop(FieldsListBox->Top() + FieldsListBox->Height());
  FieldOrder->SetTop(FieldTabSet->Top() + FieldTabSet->Height() + 1);
  SetHeight(vcAdjustPixels(h, ppi));

  int select = -1;
  // Existing criteria open the Searched tab on its first field. Without any, all fields are listed
  // and the dialog's default field is chosen if it can be found, else the first.
  if (!FieldInfo.empty()) {
    loading_ = true;
    FieldTabSet->SetTabIndex(kTabSearched);
    loading_ = false;
    RefreshFieldList(false);
    select = FieldsListBox->Items()->Count() > 0 ? 0 : -1;
  } else {
    RefreshFieldList(true);
    if (!dialog_->DefaultField().empty() && dataset_ != nullptr)
      if (TField* f = dataset_->FindField(dialog_->DefaultField()))
        select = FieldsListBox->Items()->IndexOf(Blanked(f->DisplayLabel()));
    if (select < 0 && FieldsListBox->Items()->Count() > 0) select = 0;
  }
  FieldsListBox->SetItemIndex(select);
  // The editors do not belong to a stored entry yet, so nothing may be written back by the first
  // load.
  shown_.clear();
  SelectField(true);
  TWinControl* first = SelectNotebook->PageIndex() == kPageRange ? static_cast<TWinControl*>(min_ctl_) : value_ctl_;
  SetActiveControl(first);
  Screen()->SetCursor(crDefault);
  ApplyTexts();
  dialog_->DoInitDialog();
  // Set after the steps above so that none of them counts as an edit. Without an open dataset it
  // starts true, so OK applies the criteria even if the user changes nothing.
  Changed = dataset_ == nullptr || !dataset_->Active();
  TForm::DoShow();
}
