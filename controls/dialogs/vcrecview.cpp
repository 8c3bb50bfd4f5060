#include "controls/dialogs/vcrecview.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcdbedit.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcstr.h"
#include "controls/datetime/vcdbdatetimepicker.h"
#include "controls/grid/vcdbgrid.h"
#include "controls/grid/vcdblook.h"
#include "controls/grid/vcgridlines.h"
#include "controls/grid/vcmemodlg.h"
#include "controls/richedit/vcdbrichedit.h"
#include "platform/classes/typinfo.h"
#include "gui/dialogs.h"
#include "gui/menus.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope.h"

// ---- Shared pieces of both record views ------------------------------------------------------

namespace vcrecview {

// One line of the field list: a missing field (a "Selected" line naming no
// field of the dataset) has no field.
struct FieldEntry {
  TField* field = nullptr;
  int width = 0;
  std::string title;
  bool read_only = false;
};

// What making the label and control of a field needs.
struct MakeContext {
  TWinControl* box = nullptr;
  TDataSource* source = nullptr;
  TStrings* lines = nullptr;
  TComponent* owner_form = nullptr;
  // A second place to borrow custom edits from (the dataset's owner).
  TComponent* owner_form2 = nullptr;
  bool custom = false;
  bool use_picker = false;
  bool enter_to_tab = false;
  bool no_rich = false;
  TColor read_only_color = clInactiveCaptionText;
  TFont* label_font = nullptr;
  Integer lines_per_memo = 2;
  Integer zero_height = 0;
  std::function<void(TField*, TControl*)> after;
};

struct Made {
  TCustomLabel* label = nullptr;
  TWinControl* control = nullptr;
  bool check_box = false;
  bool custom = false;
  bool rich_custom = false;
  TvcCustomControlItem saved;
};

std::string Blanked(const std::string& Title) { return strReplaceChar(Title, '~', ' '); }

std::vector<FieldEntry> FieldList(TDataSet* DataSet, TStrings* Selected) {
  std::vector<FieldEntry> list;
  if (DataSet == nullptr) return list;
  if (Selected != nullptr && Selected->Count() > 0) {
    for (int i = 0; i < Selected->Count(); ++i) {
      const std::string line = Selected->Strings(i);
      int pos = 1;
      FieldEntry e;
      const std::string name = strGetToken(line, "\t", pos);
      const std::string width = strGetToken(line, "\t", pos);
      e.title = strGetToken(line, "\t", pos);
      e.read_only = strGetToken(line, "\t", pos) == "T";
      e.field = DataSet->FindField(name);
      e.width = StrToIntDef(Trim(width), 0);
      list.push_back(e);
    }
  } else {
    for (int i = 0; i < DataSet->FieldCount(); ++i) {
      TField* f = DataSet->Fields()[i];
      list.push_back({f, f->DisplayWidth(), f->DisplayLabel(), f->ReadOnly()});
    }
  }
  return list;
}

bool WantsProperty(TWinControl* Control, const char* Name, bool& Value) {
  const TPropInfo* p = GetPropInfo(Control, Name);
  if (p == nullptr || !IsOrdinalKind(p->Kind)) return false;
  Value = p->GetOrd(Control) != 0;
  return true;
}

// Whether Control keeps a key for itself: its published property Name when it
// has one, else what a memo or rich edit says.
bool WantsKey(TWinControl* Control, const char* Name, bool (TCustomMemo::*OfMemo)() const,
              bool (TCustomRichEdit::*OfRich)() const) {
  if (Control == nullptr) return false;
  bool v = false;
  if (WantsProperty(Control, Name, v)) return v;
  if (auto* m = dynamic_cast<TCustomMemo*>(Control)) return (m->*OfMemo)();
  if (auto* r = dynamic_cast<TCustomRichEdit*>(Control)) return (r->*OfRich)();
  return false;
}

bool WantsReturns(TWinControl* Control) {
  return WantsKey(Control, "WantReturns", &TCustomMemo::WantReturns, &TCustomRichEdit::WantReturns);
}

bool WantsTabs(TWinControl* Control) {
  return WantsKey(Control, "WantTabs", &TCustomMemo::WantTabs, &TCustomRichEdit::WantTabs);
}

// The "ControlType" lines a record view reads: the dataset's or its own.
TStrings* ControlTypeLinesOf(bool InDataset, TDataSet* DataSet, TStrings* Own) {
  return InDataset ? vcGetControlType(DataSet) : Own;
}

// Whether a field gets a label and control, by the view's hide options.
bool ShowsField(TField* Field, bool ReadOnly, bool HideReadOnly, bool HideCalculated) {
  if (Field == nullptr) return false;
  if (HideReadOnly && ReadOnly) return false;
  return !HideCalculated || !Field->Calculated();
}

bool ReportsChange(TControl* Control) {
  if (auto* e = dynamic_cast<TCustomEdit*>(Control)) return e->Modified();
  if (auto* r = dynamic_cast<TCustomRichEdit*>(Control)) return r->Modified();
  return false;
}

void ClearChange(TControl* Control) {
  if (auto* e = dynamic_cast<TCustomEdit*>(Control)) e->SetModified(false);
  if (auto* r = dynamic_cast<TCustomRichEdit*>(Control)) r->SetModified(false);
}

bool IsSingleLine(const TControl* Control) {
  return dynamic_cast<const TvcDBEdit*>(Control) != nullptr ||
         dynamic_cast<const TvcDBCustomDateTimePicker*>(Control) != nullptr;
}

Made MakeFieldControls(const MakeContext& c, const FieldEntry& e) {
  Made m;
  TField* field = e.field;
  std::string checked, unchecked;
  m.check_box = c.custom && vcIsCheckBox(c.lines, field, checked, unchecked);
  TWinControl* custom = nullptr;
  if (!m.check_box && c.custom) vcIsCustomEditCell(c.lines, c.owner_form, field, custom);
  if (custom == nullptr && c.custom && c.owner_form2 != nullptr)
    vcIsCustomEditCell(c.lines, c.owner_form2, field, custom);

  TCustomLabel* label = m.check_box ? new TvcLabel(c.box) : new TLabel(c.box);
  label->SetParent(c.box);
  label->SetFont(*c.label_font);
  label->SetAutoSize(false);
  label->SetCaption(Blanked(e.title));
  m.label = label;
  if (c.after) c.after(field, label);

  const bool read_only = e.read_only || field->Calculated();
  if (m.check_box) {
    auto* box = new TvcDBCheckBox(c.box);
    box->SetParent(c.box);
    box->SetLabel(static_cast<TvcLabel*>(label));
    label->SetFocusControl(box);
    box->SetDataSource(c.source);
    box->SetDataField(field->FieldName());
    box->SetCaption("");
    box->SetValueChecked(checked);
    box->SetValueUnchecked(unchecked);
    box->SetWidth(17);
    if (read_only) box->SetTabStop(false);
    if (e.read_only) box->SetEnabled(false);
    m.control = box;
    if (c.after) c.after(field, box);
    return m;
  }
  if (custom != nullptr) {
    m.custom = true;
    m.saved = {custom, custom->Left(), custom->Top(), custom->Width(), custom->Height(), custom->Parent(),
               custom->Visible()};
    label->SetFocusControl(custom);
    custom->SetParent(c.box);
    custom->SetVisible(true);
    if (!vcSetControlDataSource(custom, c.source) || !vcSetControlDataField(custom, field->FieldName())) {
      // Put back what was taken; the label stays.
      custom->SetParent(m.saved.Parent);
      custom->SetBounds(m.saved.Left, m.saved.Top, m.saved.Width, m.saved.Height);
      custom->SetVisible(m.saved.Visible);
      m.custom = false;
      return m;
    }
    if (auto* lookup = dynamic_cast<TvcDBCustomLookupCombo*>(custom);
        lookup != nullptr && !field->Calculated() && !field->Lookup())
      lookup->RefreshDisplay();
    custom->SetCtl3D(true);
    m.rich_custom = dynamic_cast<TvcCustomRichEdit*>(custom) != nullptr;
    m.control = custom;
    return m;
  }

  TWinControl* control = nullptr;
  try {
    if (dynamic_cast<TDateTimeField*>(field) != nullptr && c.use_picker) {
      auto* p = new TvcDBDateTimePicker(c.box);
      p->SetParent(c.box);
      p->SetDataSource(c.source);
      p->SetDataField(field->FieldName());
      control = p;
    } else if (vcIsRichEditField(field, false)) {
      if (c.no_rich) return m;
      auto* r = new TvcDBRichEdit(c.box);
      r->SetParent(c.box);
      r->SetDataSource(c.source);
      r->SetDataField(field->FieldName());
      control = r;
    } else if (field->DataType() == ftMemo) {
      auto* memo = new TvcDBMemo(c.box);
      memo->SetParent(c.box);
      memo->SetDataSource(c.source);
      memo->SetDataField(field->FieldName());
      if (c.enter_to_tab) memo->SetWantReturns(false);
      control = memo;
    } else if (field->DataType() == ftGraphic) {
      auto* image = new TDBImage(c.box);
      image->SetParent(c.box);
      image->SetDataSource(c.source);
      image->SetDataField(field->FieldName());
      control = image;
    } else {
      auto* edit = new TvcDBEdit(c.box);
      edit->SetParent(c.box);
      edit->SetDataSource(c.source);
      edit->SetDataField(field->FieldName());
      if (auto* s = dynamic_cast<TStringField*>(field)) edit->SetMaxLength(s->Size());
      control = edit;
    }
  } catch (const Exception&) {
    // The field cannot be shown by its control: its label stays alone.
    delete control;
    return m;
  }
  label->SetFocusControl(control);
  if (read_only) {
    control->SetColor(c.read_only_color);
    control->SetTabStop(false);
  }
  if (!IsSingleLine(control)) control->SetHeight(c.zero_height * c.lines_per_memo + 8);
  if (e.read_only) control->SetEnabled(false);
  m.control = control;
  return m;
}

// The field a data-aware control shows, through its data link or its
// published "DataField".
std::string FieldOf(TControl* Control) {
  if (auto* link = dynamic_cast<TFieldDataLink*>(GetControlDataLink(Control))) return link->FieldName();
  return vcGetControlDataField(Control);
}

void Unbind(TControl* Control) {
  if (auto* link = dynamic_cast<TFieldDataLink*>(GetControlDataLink(Control))) link->SetFieldName("");
  else vcSetControlDataField(Control, "");
}

Integer SingleLineWidth(Integer ZeroWidth, Integer Chars) { return ZeroWidth * (Chars + 1) + 3; }

Integer PickerButtonWidth(TControl* Control) {
  auto* p = dynamic_cast<TvcDBCustomDateTimePicker*>(Control);
  return p != nullptr && p->Button() != nullptr ? p->Button()->Width() : 0;
}

}  // namespace vcrecview

using namespace vcrecview;

// ---- "ControlType" lines ----------------------------------------------------------------------

bool vcIsCheckBox(const TStrings* ControlTypeLines, TField* Field, std::string& Checked, std::string& Unchecked) {
  if (ControlTypeLines == nullptr || Field == nullptr) return false;
  for (int i = 0; i < ControlTypeLines->Count(); ++i)
    if (vcCheckBoxLine(ControlTypeLines->Strings(i), Field->FieldName(), Checked, Unchecked)) return true;
  return false;
}

bool vcIsCustomEditCell(const TStrings* ControlTypeLines, TComponent* OwnerForm, TField* Field, TWinControl*& Edit) {
  Edit = nullptr;
  if (ControlTypeLines == nullptr || Field == nullptr || OwnerForm == nullptr) return false;
  for (int i = 0; i < ControlTypeLines->Count(); ++i) {
    const std::string line = ControlTypeLines->Strings(i);
    int pos = 1;
    const std::string name = strGetToken(line, ";", pos);
    if (pos < 0) continue;  // fewer than two pieces
    const std::string type = strGetToken(line, ";", pos);
    if (!vcEqualStr(name, Field->FieldName())) continue;
    if (!isVCEditControl(type) && type != "RichEdit") continue;
    const std::string component = pos < 0 ? std::string() : strGetToken(line, ";", pos);
    TComponent* found = component.empty() ? nullptr : OwnerForm->FindComponent(Trim(component));
    if (dynamic_cast<TCustomEdit*>(found) != nullptr || dynamic_cast<TCustomRichEdit*>(found) != nullptr) {
      Edit = static_cast<TWinControl*>(found);
      return true;
    }
    return false;
  }
  return false;
}

// ---- Spacing ----------------------------------------------------------------------------------

void TvcSpacingBase::Set(Integer& Field, Integer Value) {
  Field = Value;
  Changed();
}

void TvcSpacingBase::Changed() {
  if (owner_ != nullptr && owner_->HandleAllocated() && !owner_->ComponentState().Contains(csLoading))
    PostMessage(owner_, WM_SIZE, 0, 0);
}

// ---- Companion controls -----------------------------------------------------------------------

void TvcLabel::Paint() {
  TLabel::Paint();
  TWinControl* focus = FocusControl();
  if (focus == nullptr || !focus->Focused()) return;
  TCanvas* c = Canvas();
  c->Pen()->SetColor(static_cast<TColor>(0x808080));
  c->Pen()->SetStyle(psDot);
  c->Pen()->SetWidth(1);
  const TRect r = ClientRect();
  c->Polyline({{r.Left, r.Top}, {r.Left, r.Bottom - 1}, {r.Right - 1, r.Bottom - 1}, {r.Right - 1, r.Top},
               {r.Left, r.Top}});
}

void TvcDBCheckBox::DoEnter() {
  TDBCheckBox::DoEnter();
  if (label_ != nullptr) label_->Invalidate();
}

void TvcDBCheckBox::DoExit() {
  TDBCheckBox::DoExit();
  if (label_ != nullptr) label_->Invalidate();
}

void TvcDBCheckBox::Notification(TComponent* AComponent, TOperation Operation) {
  TDBCheckBox::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == label_) label_ = nullptr;
}

void TvcDBMemo::KeyDown(Word& Key, TShiftState Shift) {
  TDBMemo::KeyDown(Key, Shift);
  if (Key != VK_F2 || DataSource() == nullptr || DataSource()->DataSet() == nullptr) return;
  TDataSet* ds = DataSource()->DataSet();
  TField* field = ds->FindField(DataField());
  if (field == nullptr) return;
  TvcMemoDialog dialog(nullptr);
  dialog.SetDataSource(DataSource());
  dialog.SetDataField(DataField());
  dialog.SetCaption(field->DisplayLabel());
  dialog.SetFont(*Font());
  TvcMemoAttributes attributes = dialog.MemoAttributes();
  if (field->ReadOnly() || ReadOnly() || !ds->CanModify()) attributes.Include(mViewOnly);
  else attributes.Exclude(mViewOnly);
  dialog.SetvcMemoAttributes(attributes);
  if (Modified()) {
    // The memo's unsaved text goes to the field first, so the dialog shows it.
    if (ds->State() == dsBrowse) ds->Edit();
    field->SetAsString(Text());
    SetModified(false);
  }
  const Integer caret = SelStart();
  dialog.OnInitDialog = [caret](TvcMemoDlg* Dlg) {
    if (Dlg != nullptr && Dlg->Memo() != nullptr) Dlg->Memo()->SetSelStart(caret);
  };
  dialog.Execute();
  Key = 0;
}

void TvcDBMemo::KeyPress(char& Key) {
  if (Key == '\r' && !WantReturns()) Key = 0;
  TDBMemo::KeyPress(Key);
}

// ---- The form ---------------------------------------------------------------------------------

TvcRecordViewForm::TvcRecordViewForm(TComponent* AOwner, TvcRecordViewDialog* Dialog)
    : TForm(AOwner), dialog_(Dialog) {
  SetCaption("vcRecordViewForm");
  SetBounds(0, 0, 342, 362);
  OnActivate = [this](TObject*) {
    if (dialog_ != nullptr) dialog_->FormActivate();
  };
  OnDeactivate = [this](TObject*) {
    if (dialog_ != nullptr) dialog_->FormDeactivate();
  };
}

TvcRecordViewForm::~TvcRecordViewForm() {
  if (dialog_ != nullptr && dialog_->form_ == this) dialog_->form_ = nullptr;
}

void TvcRecordViewForm::KeyDown(Word& Key, TShiftState Shift) {
  TForm::KeyDown(Key, Shift);
  if (Key == 0 || Shift.Contains(ssAlt) || dialog_ == nullptr) return;
  const TvcRecordViewOptions options = dialog_->Options();
  TWinControl* active = ActiveControl();
  if (Key == VK_RETURN && Shift.Contains(ssCtrl)) {
    if (options.Contains(rvoModalForm) && !options.Contains(rvoEnterToTab)) {
      // As the OK button: the close then counts as OK whatever the options.
      Key = 0;
      dialog_->OKBtnClick(this);
    }
    return;
  }
  if (Key == VK_ESCAPE) {
    if (active != nullptr && active != this) active->KeyDown(Key, Shift);
    if (Key != VK_ESCAPE) return;
    Key = 0;
    if (active != nullptr && ReportsChange(active)) return;
    // As the Cancel button, also without rvoCloseIsCancel.
    dialog_->CancelBtnClick(this);
    return;
  }
  if ((Key == VK_RETURN && options.Contains(rvoEnterToTab) && !WantsReturns(active)) ||
      (Key == VK_TAB && !Shift.Contains(ssCtrl) && !WantsTabs(active))) {
    Key = 0;
    PostMessage(this, WM_NEXTDLGCTL, Shift.Contains(ssShift) ? 1 : 0, 0);
  }
}

// ---- The dialog -------------------------------------------------------------------------------

TvcRecordViewDialog::TvcRecordViewDialog(TComponent* AOwner)
    : TvcCustomDialog(AOwner),
      link_(std::make_unique<TDataLink>()),
      control_type_(std::make_unique<TStringList>()),
      selected_(std::make_unique<TStringList>()) {}

TvcRecordViewDialog::~TvcRecordViewDialog() {
  if (form_ != nullptr) {
    TvcRecordViewForm* f = form_;
    ReturnCustomControls();
    f->dialog_ = nullptr;
    form_ = nullptr;
    delete f;
  }
  link_->SetDataSource(nullptr);
}

TDataSource* TvcRecordViewDialog::DataSource() const { return link_->DataSource(); }

void TvcRecordViewDialog::SetDataSource(TDataSource* Value) {
  if (Value != nullptr) Value->FreeNotification(this);
  link_->SetDataSource(Value);
}

TDataSet* TvcRecordViewDialog::GetPrimaryDataSet() { return DataSource() ? DataSource()->DataSet() : nullptr; }

void TvcRecordViewDialog::SetMenu(TMainMenu* Value) {
  menu_ = Value;
  if (Value != nullptr) Value->FreeNotification(this);
}

void TvcRecordViewDialog::SetNavigator(TvcDBNavigator* Value) {
  navigator_ = Value;
  if (Value != nullptr) {
    Value->FreeNotification(this);
    Value->SetVisible(false);
  }
}

void TvcRecordViewDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TvcCustomDialog::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == DataSource()) link_->SetDataSource(nullptr);
  if (AComponent == menu_) menu_ = nullptr;
  if (AComponent == navigator_) navigator_ = nullptr;
  if (AComponent == nav_parent_) nav_parent_ = nullptr;
  for (TvcCustomControlItem& item : custom_) {
    if (item.Parent == AComponent) item.Parent = dynamic_cast<TWinControl*>(Owner());
    if (item.Control == AComponent) item.Control = nullptr;
  }
  controls_.erase(std::remove(controls_.begin(), controls_.end(), AComponent), controls_.end());
}

TStrings* TvcRecordViewDialog::ControlTypeLines() {
  return ControlTypeLinesOf(control_info_in_dataset_, GetPrimaryDataSet(), control_type_.get());
}

bool TvcRecordViewDialog::IsSingleLineEditControl(TControl* Control) const { return IsSingleLine(Control); }

bool TvcRecordViewDialog::ShowField(TField* Field, bool ReadOnly) const {
  return ShowsField(Field, ReadOnly, options_.Contains(rvoHideReadOnly), options_.Contains(rvoHideCalculated));
}

bool TvcRecordViewDialog::WillMake(TvcRecordViewForm* Form, TField* Field, bool ReadOnly) {
  if (!ShowField(Field, ReadOnly)) return false;
  bool accept = true;
  DoOnBeforeCreateControl(Form, Field, accept);
  return accept;
}

bool TvcRecordViewDialog::IsCheckBox(TField* Field, std::string& Checked, std::string& Unchecked) {
  return vcIsCheckBox(ControlTypeLines(), Field, Checked, Unchecked);
}

bool TvcRecordViewDialog::IsModified() const {
  for (TWinControl* c : controls_)
    if (ReportsChange(c)) return true;
  return false;
}

void TvcRecordViewDialog::AddCustomControl(TWinControl* Edit) {
  custom_.push_back(
      {Edit, Edit->Left(), Edit->Top(), Edit->Width(), Edit->Height(), Edit->Parent(), Edit->Visible()});
}

void TvcRecordViewDialog::SetNavParent(TWinControl* Parent, bool Show) {
  if (navigator_ == nullptr) return;
  if (Show) {
    nav_parent_ = navigator_->Parent();
    if (nav_parent_ != nullptr) nav_parent_->FreeNotification(this);
    navigator_->SetParent(Parent);
    navigator_->SetVisible(true);
  } else {
    navigator_->SetVisible(false);
    navigator_->SetParent(nav_parent_);
  }
}

void TvcRecordViewDialog::DoOnBeforeCreateControl(TvcRecordViewForm* Form, TField* Field, bool& Accept) {
  if (OnBeforeCreateControl) OnBeforeCreateControl(Form, Field, Accept);
}
void TvcRecordViewDialog::DoOnAfterCreateControl(TvcRecordViewForm* Form, TField* Field, TControl* Control) {
  if (OnAfterCreateControl) OnAfterCreateControl(Form, Field, Control);
}
void TvcRecordViewDialog::DoInitDialog(TvcRecordViewForm* Form) {
  if (OnInitDialog) OnInitDialog(Form);
}
void TvcRecordViewDialog::DoCloseDialog(TvcRecordViewForm* Form) {
  if (OnCloseDialog) OnCloseDialog(Form);
}
void TvcRecordViewDialog::DoCancelWarning(bool& CanClose) {
  if (OnCancelWarning) OnCancelWarning(form_, CanClose);
}

void TvcRecordViewDialog::OKBtnClick(TObject*) {
  if (form_ == nullptr) return;
  origin_ = CloseOrigin::Ok;
  form_->SetModalResult(mrOk);
  if (!form_->FormState().Contains(fsModal)) form_->Close();
}

void TvcRecordViewDialog::CancelBtnClick(TObject*) {
  if (form_ == nullptr) return;
  origin_ = CloseOrigin::Cancel;
  form_->SetModalResult(mrCancel);
  if (!form_->FormState().Contains(fsModal)) form_->Close();
}

bool TvcRecordViewDialog::Execute() {
  TDataSet* ds = GetPrimaryDataSet();
  if (ds == nullptr) {
    MessageDlg("DataSource or DataSource.DataSet not defined.", mtWarning, {mbOK});
    return false;
  }
  if (!ds->Active()) {
    MessageDlg("DataSet must be active.", mtWarning, {mbOK});
    return false;
  }
  origin_ = CloseOrigin::Other;
  if (form_ != nullptr) {
    form_->Show();
    form_->BringToFront();
    return false;
  }

  auto* form = new TvcRecordViewForm(Application(), this);
  form_ = form;
  form->SetBorderStyle(border_style_);
  form->SetCaption(caption_);
  form->SetFont(font_);
  form->SetKeyPreview(true);
  form->OnShow = [this](TObject*) { FormShow(); };
  form->OnClose = [this](TObject*, TCloseAction& Action) { FormClose(Action); };
  form->OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
  controls_.clear();

  if (!options_.Contains(rvoHideNavigator)) {
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetCaption("");
    panel->SetAlign(alTop);
    panel->SetTabOrder(0);
    panel->SetHeight(41);
    form->NavigatorPanel = panel;
    TvcDBNavigator* nav = navigator_;
    if (nav != nullptr) {
      SetNavParent(panel, true);
    } else {
      nav = new TvcDBNavigator(form);
      nav->SetParent(panel);
      nav->SetAutosizeStyle(asNone);
      nav->SetShowHint(true);
      nav->SetFlat(navigator_flat_);
      nav->SetVisibleButtons(navigator_buttons_);
    }
    nav->SetBounds(8, 8, std::max<Integer>(nav->CalcWidth(), 1), 25);
    nav->SetDataSource(DataSource());
    nav->SetTabOrder(0);
    if (nav->Flat()) {
      nav->SetTop(1);
      panel->SetHeight(nav->Height() + 2);
    }
    form->Navigator = nav;
  }

  auto* record = new TPanel(form);
  record->SetName("RecordPanel");
  record->SetParent(form);
  record->SetCaption("");
  record->SetAlign(alClient);
  record->SetTop(41);
  record->SetBevelInner(bvLowered);
  record->SetBorderWidth(4);
  record->SetTabOrder(1);
  form->RecordPanel = record;

  if (ok_cancel_options_.Contains(rvokShowOKCancel)) {
    auto* user = new TPanel(form);
    user->SetName("UserPanel");
    user->SetParent(form);
    user->SetCaption("");
    user->SetAlign(alBottom);
    user->SetTabOrder(0);
    form->UserPanel = user;
    form->OKButton = vcCreateCommonButton(form, bkOK);
    form->CancelButton = vcCreateCommonButton(form, bkCancel);
    for (TButton* b : {form->OKButton, form->CancelButton}) {
      b->SetParent(user);
      b->SetTabStop(false);
      b->SetVisible(true);
    }
    form->OKButton->SetDefault(!options_.Contains(rvoEnterToTab));
    form->CancelButton->SetCancel(false);
    form->OKButton->OnClick = [this](TObject* Sender) { OKBtnClick(Sender); };
    form->CancelButton->OnClick = [this](TObject* Sender) { CancelBtnClick(Sender); };
    const Integer frame = GetSystemMetrics(SM_CYDLGFRAME);
    user->SetHeight(2 * frame + 10 + form->OKButton->Top() + form->OKButton->Height());
    form->OKButton->SetTop(frame + 5);
    form->CancelButton->SetTop(frame + 5);
  }

  auto* box = new TScrollBox(form);
  box->SetParent(record);
  box->SetBorderStyle(bsNone);
  box->SetAutoScroll(false);
  box->SetBounds(6, 6, box->Width(), box->Height());
  box->SetAlign(alClient);
  box->SetTabOrder(0);
  form->ScrollBox = box;

  if (style_ == rvsHorizontal) DisplayHorizontal();
  else DisplayVertical();

  for (TWinControl* c : controls_) ClearChange(c);

  const TRect work = Screen()->WorkAreaRect();
  const Integer left = form_position_.Left() < 1 ? (work.Width() - form->Width()) / 2 + work.Left
                                                 : form_position_.Left();
  const Integer top = form_position_.Top() < 1 ? (work.Height() - form->Height()) / 2 + work.Top
                                               : form_position_.Top();
  form->SetBounds(left, top, form->Width(), form->Height());
  if (form->Navigator != nullptr && form->NavigatorPanel != nullptr)
    form->Navigator->SetWidth(std::max<Integer>(1, form->NavigatorPanel->Width() - 10));
  form->OnResize = [this](TObject*) { FormResize(); };

  if (!options_.Contains(rvoModalForm)) {
    form->Show();
    form->SetModalResult(mrCancel);
    return true;
  }
  TModalResult result = mrCancel;
  try {
    result = form->ShowModal();
  } catch (...) {
    if (form_ == form) {
      ReturnCustomControls();
      if (navigator_ != nullptr) SetNavParent(nullptr, false);
      form_ = nullptr;
      delete form;
    }
    throw;
  }
  if (navigator_ != nullptr) SetNavParent(nullptr, false);
  if (form_ == form) {
    form_ = nullptr;
    delete form;
  }
  return result == mrOk;
}

namespace {

struct Placed {
  FieldEntry entry;
  Integer title_width = 0;
};

// What both layouts of the dialog give the controls they make.
MakeContext DialogContext(TvcRecordViewDialog* Dialog, TScrollBox* Box, TStrings* Lines, Integer ZeroHeight) {
  const TvcRecordViewOptions options = Dialog->Options();
  MakeContext ctx;
  ctx.box = Box;
  ctx.source = Dialog->DataSource();
  ctx.lines = Lines;
  ctx.owner_form = vcGetOwnerForm(Dialog);
  ctx.custom = options.Contains(rvoUseCustomControls);
  ctx.use_picker = options.Contains(rvoUseDateTimePicker);
  ctx.enter_to_tab = options.Contains(rvoEnterToTab);
  ctx.read_only_color = Dialog->ReadOnlyColor();
  ctx.label_font = Dialog->LabelFont();
  ctx.lines_per_memo = Dialog->LinesPerMemoControl();
  ctx.zero_height = ZeroHeight;
  return ctx;
}

}  // namespace

void TvcRecordViewDialog::DisplayVertical() {
  TvcRecordViewForm* form = form_;
  TDataSet* ds = GetPrimaryDataSet();
  TCanvas* canvas = form->Canvas();
  canvas->SetFont(font_);
  const Integer zw = canvas->TextWidth("0");
  const Integer zh = canvas->TextHeight("0");
  const TRect work = Screen()->WorkAreaRect();
  TvcVertEditSpacing* vv = edit_spacing_.VerticalView();

  // The fields placed, with the widest title and estimated edit.
  std::vector<Placed> placed;
  Integer L = 0, E = 0;
  for (const FieldEntry& e : FieldList(ds, selected_.get())) {
    if (!WillMake(form, e.field, e.read_only)) continue;
    canvas->SetFont(label_font_);
    const Integer t = canvas->TextWidth(Blanked(e.title));
    canvas->SetFont(font_);
    L = std::max(L, t);
    E = std::max(E, SingleLineWidth(zw, e.width));
    placed.push_back({e, t});
  }
  x0_ = margin_.LeftOffset() + L + vv->BetweenLabelEdit();
  TWinControl* record = form->RecordPanel;
  TScrollBox* box = form->ScrollBox;
  const Integer nav_width = form->Navigator != nullptr ? form->Navigator->Width() : 0;
  Integer width = form_position_.Width();
  if (width < 1) width = record->Left() + box->Left() + x0_ + E + 14 + margin_.RightOffset();
  width = std::max(width, nav_width + 14 + margin_.RightOffset());
  width = std::min(width, work.Width() - (margin_.RightOffset() + 14));
  form_width_ = width;
  const Integer A = width - (x0_ + margin_.RightOffset() + 20);

  MakeContext ctx = DialogContext(this, box, ControlTypeLines(), zh);
  ctx.after = [this, form](TField* f, TControl* c) { DoOnAfterCreateControl(form, f, c); };

  Integer y = margin_.TopOffset();
  Integer widest = 0;
  Integer increment = 8;
  for (const Placed& p : placed) {
    Made m = MakeFieldControls(ctx, p.entry);
    TCustomLabel* label = m.label;
    label->SetAlignment(taRightJustify);
    label->SetBounds(margin_.LeftOffset(), y + (m.check_box ? 1 : 4), L, label->Height());
    if (m.control == nullptr) continue;
    TWinControl* control = m.control;
    if (!m.check_box) {
      Integer w;
      if (m.custom) {
        AddCustomControl(m.saved.Control);
        custom_.back() = m.saved;
        w = m.rich_custom ? A : SingleLineWidth(zw, p.entry.width);
      } else if (IsSingleLineEditControl(control)) {
        w = SingleLineWidth(zw, p.entry.width) + PickerButtonWidth(control);
      } else {
        w = A;
      }
      auto clamp = [&](Integer v) {
        if (options_.Contains(rvoShortenEditBox)) v = std::min(v, A);
        if (options_.Contains(rvoConsistentEditWidth)) v = std::max(v, A);
        if (options_.Contains(rvoSetControlMinWidth) && m.custom) {
          const Integer tw = canvas->TextWidth(Blanked(p.entry.title));
          if (tw > v) v = tw + 1;
        }
        return v;
      };
      control->SetWidth(clamp(w));
      controls_.push_back(control);
      DoOnAfterCreateControl(form, p.entry.field, control);
      control->SetWidth(clamp(control->Width()));
    }
    control->SetLeft(x0_);
    control->SetTop(y);
    widest = std::max(widest, control->Width());
    increment = control->Height() + vv->BetweenRow();
    y += control->Height() + vv->BetweenRow();
  }

  if (menu_ != nullptr && menu_->Items()->Count() > 0) form->SetMenu(menu_);
  const Integer H = y - vv->BetweenRow() + margin_.BottomOffset();
  const Integer user_height = form->UserPanel != nullptr ? form->UserPanel->Height() : 0;
  Integer height = GetSystemMetrics(SM_CYCAPTION) + record->Top() + H + 21 + user_height;
  if (form->Menu() != nullptr && border_style_ != bsDialog) height += GetSystemMetrics(SM_CYMENU);
  if (form_position_.Height() > 0) height = std::min(height, form_position_.Height());
  height = std::min(height, work.Height() - 12);
  form_height_ = height;
  form->SetBounds(form->Left(), form->Top(), width, height);

  box->VertScrollBar()->SetMargin(6);
  box->VertScrollBar()->SetIncrement(increment);
  box->VertScrollBar()->SetRange(H);
  if (record->Height() - 12 < H) width += GetSystemMetrics(SM_CXHTHUMB);
  const Integer W = record->Left() + box->Left() + x0_ + widest + 14 + margin_.RightOffset();
  width = std::min(width, work.Width());
  if (W > width) height += GetSystemMetrics(SM_CYVTHUMB);
  form->SetBounds(form->Left(), form->Top(), width, height);
  box->HorzScrollBar()->SetMargin(6);
  box->HorzScrollBar()->SetRange(options_.Contains(rvoConsistentEditWidth) ? widest
                                                                            : x0_ + widest + margin_.RightOffset());
  PlaceOKCancel(form->Width());
}

void TvcRecordViewDialog::DisplayHorizontal() {
  TvcRecordViewForm* form = form_;
  TDataSet* ds = GetPrimaryDataSet();
  TCanvas* canvas = form->Canvas();
  canvas->SetFont(font_);
  const Integer zw = canvas->TextWidth("0");
  const Integer zh = canvas->TextHeight("0");
  const TRect work = Screen()->WorkAreaRect();
  TvcHorzEditSpacing* hv = edit_spacing_.HorizontalView();
  const bool custom_on = options_.Contains(rvoUseCustomControls);
  TStrings* lines = ControlTypeLines();
  TComponent* owner_form = vcGetOwnerForm(this);

  const std::vector<FieldEntry> list = FieldList(ds, selected_.get());
  std::vector<bool> accepted(list.size(), false);
  Integer E = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const FieldEntry& e = list[i];
    accepted[i] = WillMake(form, e.field, e.read_only);
    if (accepted[i]) E = std::max(E, SingleLineWidth(zw, e.width));
  }
  x0_ = margin_.LeftOffset();
  TWinControl* record = form->RecordPanel;
  TScrollBox* box = form->ScrollBox;
  const Integer nav_width = form->Navigator != nullptr ? form->Navigator->Width() : 0;
  Integer width = form_position_.Width();
  if (width >= 1) {
    width = std::max(width, nav_width + 14 + margin_.RightOffset());
  } else {
    width = record->Left() + box->Left() + x0_ + E + 14 + margin_.RightOffset();
    width = std::max(width, nav_width + 14 + margin_.RightOffset());
    width = std::max<Integer>(width, 400);
  }
  width = std::min(width, work.Width() - (margin_.RightOffset() + 14));
  form_width_ = width;
  const Integer A = width - box->Left() - (x0_ + margin_.RightOffset() + 20);

  MakeContext ctx = DialogContext(this, box, lines, zh);
  ctx.after = [this, form](TField* f, TControl* c) { DoOnAfterCreateControl(form, f, c); };

  Integer x = 0, y = margin_.TopOffset(), R = 0, Lh = 0, row_end = 0, widest = 0;
  auto end_row = [&] {
    x = 0;
    y += hv->BetweenLabelEdit() + R + hv->BetweenRow() + Lh;
    R = 0;
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const FieldEntry& e = list[i];
    if (e.field == nullptr) {
      if (!selected_->Count()) continue;
      end_row();
      continue;
    }
    if (!accepted[i]) continue;
    TWinControl* probe = nullptr;
    Integer w = SingleLineWidth(zw, e.width);
    if (custom_on && (dynamic_cast<TBlobField*>(e.field) != nullptr ||
                      (vcIsCustomEditCell(lines, owner_form, e.field, probe) &&
                       dynamic_cast<TvcCustomRichEdit*>(probe) != nullptr)))
      w = A;
    canvas->SetFont(label_font_);
    Integer t = canvas->TextWidth(Blanked(e.title)) + hv->LabelIndent();
    canvas->SetFont(font_);
    if (x > 0 && std::max(w, t) + hv->BetweenEditsInRow() + x > A) end_row();

    Made m = MakeFieldControls(ctx, e);
    TCustomLabel* label = m.label;
    label->SetAlignment(taLeftJustify);
    canvas->SetFont(label_font_);
    const Integer label_width = canvas->TextWidth(label->Caption());
    canvas->SetFont(font_);
    label->SetBounds(x0_ + x + hv->LabelIndent(), y, label_width, label->Height());
    Lh = label->Height();
    t = label->Width() + hv->LabelIndent();
    if (m.control == nullptr) continue;
    TWinControl* control = m.control;
    Integer left = x0_ + x;
    Integer cw = control->Width();
    if (!m.check_box) {
      if (m.custom) {
        custom_.push_back(m.saved);
        cw = m.rich_custom && options_.Contains(rvoMaximizeMemoWidth) ? std::max(E, A) : SingleLineWidth(zw, e.width);
      } else if (IsSingleLineEditControl(control)) {
        cw = SingleLineWidth(zw, e.width) + PickerButtonWidth(control);
      } else if (options_.Contains(rvoMaximizeMemoWidth)) {
        left = x0_;
        cw = std::max(E, A);
      } else {
        cw = width - (x0_ + margin_.RightOffset() + 20);
      }
      auto clamp = [&](Integer v) {
        if (options_.Contains(rvoShortenEditBox)) v = std::min(v, A);
        if (!m.custom && options_.Contains(rvoConsistentEditWidth)) v = std::max(v, A);
        if (options_.Contains(rvoSetControlMinWidth) && label->Width() > v) v = label->Width() + 1;
        return v;
      };
      control->SetWidth(clamp(cw));
      controls_.push_back(control);
      DoOnAfterCreateControl(form, e.field, control);
      control->SetWidth(clamp(control->Width()));
    }
    control->SetLeft(left);
    control->SetTop(y + hv->BetweenLabelEdit() + label->Height());
    R = std::max(R, control->Height());
    x += std::max(control->Width(), t) + hv->BetweenEditsInRow();
    row_end = std::max(row_end, control->Left() + control->Width());
    widest = std::max(widest, control->Width());
  }

  if (menu_ != nullptr && menu_->Items()->Count() > 0) form->SetMenu(menu_);
  const Integer H = hv->BetweenLabelEdit() + y + R + Lh + margin_.BottomOffset();
  const Integer user_height = form->UserPanel != nullptr ? form->UserPanel->Height() : 0;
  Integer height = GetSystemMetrics(SM_CYCAPTION) + record->Top() + H + 21 + user_height;
  if (form->Menu() != nullptr && border_style_ != bsDialog) height += GetSystemMetrics(SM_CYMENU);
  if (form_position_.Height() > 0) height = std::min(height, form_position_.Height());
  height = std::min(height, work.Height() - 12);
  form_height_ = height;
  form->SetBounds(form->Left(), form->Top(), width, height);

  box->VertScrollBar()->SetMargin(6);
  box->VertScrollBar()->SetIncrement(hv->BetweenRow() + R);
  box->VertScrollBar()->SetRange(H);
  const bool vert_bar = record->Height() - 12 < H;
  if (vert_bar) width += GetSystemMetrics(SM_CXHTHUMB);
  const Integer W = record->Left() + box->Left() + row_end + 14 + margin_.RightOffset();
  width = std::min(width, work.Width());
  if (W <= width) width = W + (vert_bar ? GetSystemMetrics(SM_CXHTHUMB) : 0);
  else height += GetSystemMetrics(SM_CYVTHUMB);
  width = std::max(width, nav_width + 14 + margin_.RightOffset());
  form->SetBounds(form->Left(), form->Top(), width, height);
  box->HorzScrollBar()->SetMargin(6);
  box->HorzScrollBar()->SetRange(x0_ + widest + margin_.RightOffset());
  PlaceOKCancel(form->Width());
}

void TvcRecordViewDialog::PlaceOKCancel(Integer Width) {
  if (form_ == nullptr || form_->OKButton == nullptr) return;
  TButton* ok = form_->OKButton;
  TButton* cancel = form_->CancelButton;
  if (ok->Width() + cancel->Width() + 31 > Width - 10) {
    ok->SetLeft(5);
    cancel->SetLeft(ok->Width() + 18);
  } else {
    ok->SetLeft(Width - 10 - 2 * (ok->Width() + 13));
    cancel->SetLeft(Width - 10 - (ok->Width() + 13));
  }
}

void TvcRecordViewDialog::FormResize() {
  if (form_ == nullptr) return;
  if (style_ == rvsVertical && options_.Contains(rvoConsistentEditWidth)) {
    Integer w = form_->Width() - (x0_ + 20 + margin_.RightOffset());
    if (form_->Height() < form_height_) w -= GetSystemMetrics(SM_CXHTHUMB);
    for (TWinControl* c : controls_) c->SetWidth(w);
  }
  PlaceOKCancel(form_->Width());
}

void TvcRecordViewDialog::FormShow() {
  DoInitDialog(form_);
  Screen()->SetCursor(crDefault);
}

void TvcRecordViewDialog::FormCloseQuery(bool& CanClose) {
  TvcRecordViewForm* form = form_;
  if (form == nullptr) return;
  if (origin_ == CloseOrigin::Ok) {
    form->SetModalResult(mrOk);
    return;
  }
  if (origin_ == CloseOrigin::Other)
    form->SetModalResult(options_.Contains(rvoCloseIsCancel) ? mrCancel : mrOk);
  if (form->ModalResult() == mrOk) return;
  TDataSet* ds = GetPrimaryDataSet();
  const bool pending = IsModified() || (ok_cancel_options_.Contains(rvokAutoCancelRec) && ds != nullptr &&
                                        ds->State() != dsBrowse && ds->State() != dsInactive);
  if (options_.Contains(rvoConfirmCancel) && pending) {
    if (OnCancelWarning) {
      DoCancelWarning(CanClose);
      return;
    }
    switch (MessageDlg(vcIntl()->UserMessages()->RecordViewExitWarning(), mtConfirmation,
                       {mbYes, mbNo, mbCancel})) {
      case mrYes:
        form->SetModalResult(mrOk);
        break;
      case mrNo:
        form->SetModalResult(mrCancel);
        break;
      default:
        CanClose = false;
        origin_ = CloseOrigin::Other;
        break;
    }
    return;
  }
  form->SetModalResult(mrCancel);
}

void TvcRecordViewDialog::FormClose(TCloseAction& Action) {
  TvcRecordViewForm* form = form_;
  if (form == nullptr) return;
  DoCloseDialog(form);
  const TModalResult result = form->ModalResult();
  TDataSet* ds = GetPrimaryDataSet();
  if (result != mrCancel || !ok_cancel_options_.Contains(rvokAutoCancelRec)) {
    TWinControl* active = form->ActiveControl();
    if (dynamic_cast<TCustomEdit*>(active) != nullptr || dynamic_cast<TCustomRichEdit*>(active) != nullptr)
      active->Perform(CM_EXIT, 0, 0);
    if (ok_cancel_options_.Contains(rvokAutoPostRec) && result == mrOk && ds != nullptr) {
      try {
        ds->CheckBrowseMode();
      } catch (const Exception& e) {
        // The record could not be written: the form stays open with the
        // user's changes so that they can be mended or cancelled.
        Application()->ShowException(e);
        Action = caNone;
        origin_ = CloseOrigin::Other;
        return;
      }
    }
  }
  if (ok_cancel_options_.Contains(rvokAutoCancelRec) && result == mrCancel && ds != nullptr) ds->Cancel();
  form->SetMenu(nullptr);
  if (!options_.Contains(rvoModalForm)) {
    if (navigator_ != nullptr) SetNavParent(nullptr, false);
    Action = caFree;
  }
  ReturnCustomControls();
  if (!options_.Contains(rvoModalForm)) form_ = nullptr;
}

void TvcRecordViewDialog::ReturnCustomControls() {
  TWinControl* box = form_ != nullptr ? form_->ScrollBox : nullptr;
  for (const TvcCustomControlItem& item : custom_) {
    TWinControl* c = item.Control;
    if (c == nullptr || (box != nullptr && c->Parent() != box)) continue;
    c->SetVisible(false);
    c->SetParent(item.Parent);
    c->SetBounds(item.Left, item.Top, item.Width, item.Height);
    c->SetVisible(item.Visible);
    if (dynamic_cast<TvcDBGrid*>(item.Parent) != nullptr) c->SetCtl3D(false);
  }
  custom_.clear();
  controls_.clear();
}

void TvcRecordViewDialog::FormActivate() {
  if (form_ == nullptr || !form_->top_most_) return;
  form_->SetFormStyle(fsNormal);
  form_->top_most_ = false;
}

void TvcRecordViewDialog::FormDeactivate() {
  if (form_ == nullptr || !options_.Contains(rvoStayOnTopForm)) return;
  form_->SetFormStyle(fsStayOnTop);
  if (form_->ActiveControl() != nullptr) form_->ActiveControl()->Invalidate();
  form_->top_most_ = true;
}

// ---- The panel --------------------------------------------------------------------------------

void TvcRecordViewDataLink::ActiveChanged() {
  if (panel_ != nullptr) panel_->RecreateControls();
}

TvcRecordViewPanel::TvcRecordViewPanel(TComponent* AOwner)
    : TScrollBox(AOwner),
      link_(std::make_unique<TvcRecordViewDataLink>(this)),
      control_type_(std::make_unique<TStringList>()),
      selected_(std::make_unique<TStringList>()),
      edit_spacing_(this),
      margin_(this) {}

TvcRecordViewPanel::~TvcRecordViewPanel() {
  FreeNonCustomControls(false);
  link_->SetDataSource(nullptr);
}

TDataSource* TvcRecordViewPanel::DataSource() const { return link_->DataSource(); }
TDataSet* TvcRecordViewPanel::DataSet() const { return DataSource() ? DataSource()->DataSet() : nullptr; }

void TvcRecordViewPanel::SetDataSource(TDataSource* Value) {
  if (Value != nullptr) Value->FreeNotification(this);
  const bool was_pending = recreate_pending_;
  recreate_pending_ = false;
  link_->SetDataSource(Value);
  if (!recreate_pending_) LinkActive(link_->Active());
  recreate_pending_ = recreate_pending_ || was_pending;
}

void TvcRecordViewPanel::SetStyle(TvcRecordViewPanelStyle Value) {
  style_ = Value;
  Apply(false);
}

void TvcRecordViewPanel::SetOptions(TvcRecordViewPanelOptions Value) {
  options_ = Value;
  Apply(true);
}

void TvcRecordViewPanel::SetLabelFont(const TFont& Value) {
  label_font_.Assign(Value);
  Apply(false);
}

void TvcRecordViewPanel::SetLinesPerMemoControl(Integer Value) {
  if (Value < 1 || Value == lines_per_memo_) return;
  lines_per_memo_ = Value;
  Apply(true);
}

TStrings* TvcRecordViewPanel::ControlTypeLines() {
  return ControlTypeLinesOf(control_info_in_dataset_, DataSet(), control_type_.get());
}

bool TvcRecordViewPanel::IsSingleLineEditControl(TControl* Control) const { return IsSingleLine(Control); }

bool TvcRecordViewPanel::ShowField(TField* Field, bool ReadOnly) const {
  return ShowsField(Field, ReadOnly, options_.Contains(rvopHideReadOnly), options_.Contains(rvopHideCalculated));
}

bool TvcRecordViewPanel::IsCustomEditCell(TField* Field, TWinControl*& Edit) {
  if (vcIsCustomEditCell(ControlTypeLines(), vcGetOwnerForm(this), Field, Edit)) return true;
  TDataSet* ds = DataSet();
  return ds != nullptr && vcIsCustomEditCell(ControlTypeLines(), ds->Owner(), Field, Edit);
}

void TvcRecordViewPanel::DoOnBeforeCreateControl(TField* Field, bool& Accept) {
  if (OnBeforeCreateControl) OnBeforeCreateControl(this, Field, Accept);
}
void TvcRecordViewPanel::DoOnAfterCreateControl(TField* Field, TControl* Control) {
  if (OnAfterCreateControl) OnAfterCreateControl(this, Field, Control);
}

void TvcRecordViewPanel::LinkActive(bool) { Apply(true); }

void TvcRecordViewPanel::RecreateControls() {
  for (int i = 0; i < ControlCount(); ++i) {
    auto* c = dynamic_cast<TWinControl*>(Controls(i));
    if (c != nullptr && c->Owner() == this) Unbind(c);
  }
  recreate_pending_ = true;
  PostMessage(this, WM_SIZE, 0, 0);
}

void TvcRecordViewPanel::Resize() {
  TScrollBox::Resize();
  if (Visible()) Apply(recreate_pending_);
}

void TvcRecordViewPanel::CMFontChanged(TMessage& Message) {
  TScrollBox::CMFontChanged(Message);
  Apply(false);
}

void TvcRecordViewPanel::Notification(TComponent* AComponent, TOperation Operation) {
  TScrollBox::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == DataSource()) {
    link_->SetDataSource(nullptr);
    return;
  }
  if (std::find(fields_.begin(), fields_.end(), AComponent) != fields_.end()) {
    fields_.clear();
    if (!ComponentState().Contains(csDestroying)) FreeNonCustomControls(true);
    return;
  }
  for (auto it = custom_.begin(); it != custom_.end();) {
    if (it->Parent == AComponent) it->Parent = dynamic_cast<TWinControl*>(vcGetOwnerForm(this));
    if (it->Control == AComponent) {
      it = custom_.erase(it);
      recreate_pending_ = true;
    } else {
      ++it;
    }
  }
  user_widths_.erase(std::remove_if(user_widths_.begin(), user_widths_.end(),
                                    [&](const auto& p) { return p.first == AComponent; }),
                     user_widths_.end());
}

void TvcRecordViewPanel::FreeNonCustomControls(bool FreeThem) {
  for (int i = ControlCount() - 1; i >= 0; --i) {
    TControl* c = Controls(i);
    auto item = std::find_if(custom_.begin(), custom_.end(),
                             [&](const TvcCustomControlItem& it) { return it.Control == c; });
    if (item != custom_.end()) {
      auto* w = static_cast<TWinControl*>(c);
      w->SetVisible(item->Visible);
      w->SetBounds(item->Left, item->Top, item->Width, item->Height);
      vcSetControlDataSource(w, nullptr);
      vcSetControlDataField(w, "");
      if (item->Parent == nullptr || !item->Parent->ComponentState().Contains(csDestroying))
        w->SetParent(item->Parent);
      continue;
    }
    if (c->Owner() != this) continue;
    if (FreeThem) {
      delete c;
    } else {
      Unbind(c);
    }
  }
  custom_.clear();
  if (FreeThem) user_widths_.clear();
  for (TField* f : fields_) f->RemoveFreeNotification(this);
  fields_.clear();
}

void TvcRecordViewPanel::Apply(bool Recreate) {
  if (applying_ || ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying)) return;
  applying_ = true;
  {
    TScopeExit undo([&] { applying_ = false; });
    HorzScrollBar()->SetPosition(0);
    VertScrollBar()->SetPosition(0);
    Display(Recreate);
  }
  if (Recreate && Screen()->ActiveControl() == this) {
    if (TComponent* f = vcGetOwnerForm(this); auto* form = dynamic_cast<TCustomForm*>(f))
      PostMessage(form, WM_NEXTDLGCTL, 0, 0);
  }
  recreate_pending_ = false;
}

void TvcRecordViewPanel::Display(bool Recreate) {
  if (ControlCount() == 0) Recreate = true;
  TDataSet* ds = DataSet();
  if (!link_->Active() && ds != nullptr) return;
  if (Recreate) FreeNonCustomControls(true);
  if (ds == nullptr || !ds->Active()) return;

  TBitmap measure;
  measure.SetSize(1, 1);
  TCanvas* canvas = measure.Canvas();
  canvas->SetFont(*Font());
  const Integer zw = canvas->TextWidth("0");
  const Integer zh = canvas->TextHeight("0");
  auto label_width = [&](const std::string& text) {
    canvas->SetFont(label_font_);
    const Integer w = canvas->TextWidth(text);
    canvas->SetFont(*Font());
    return w;
  };
  const bool vertical = style_ == rvpsVertical;
  const bool custom_on = options_.Contains(rvopUseCustomControls);
  TStrings* lines = ControlTypeLines();
  TvcVertEditSpacing* vv = edit_spacing_.VerticalView();
  TvcHorzEditSpacing* hv = edit_spacing_.HorizontalView();

  struct Item {
    FieldEntry entry;
    bool placed = false;
  };
  std::vector<Item> items;
  Integer L = 0, E = 0;
  for (const FieldEntry& e : FieldList(ds, selected_.get())) {
    Item it{e, false};
    if (e.field != nullptr && ShowField(e.field, e.read_only)) {
      bool accept = true;
      DoOnBeforeCreateControl(e.field, accept);
      it.placed = accept;
      if (accept) {
        L = std::max(L, label_width(Blanked(e.title)));
        E = std::max(E, SingleLineWidth(zw, e.width));
      }
    }
    items.push_back(it);
  }
  x0_ = vertical ? margin_.LeftOffset() + L + vv->BetweenLabelEdit() : margin_.LeftOffset();
  Integer A = Width() - (x0_ + margin_.RightOffset()) - (BorderStyle() == bsSingle ? 4 : 0);

  MakeContext ctx;
  ctx.box = this;
  ctx.source = DataSource();
  ctx.lines = lines;
  ctx.owner_form = vcGetOwnerForm(this);
  ctx.owner_form2 = ds->Owner();
  ctx.custom = custom_on;
  ctx.use_picker = options_.Contains(rvopUseDateTimePicker);
  ctx.no_rich = ComponentState().Contains(csDesigning);
  ctx.read_only_color = read_only_color_;
  ctx.label_font = &label_font_;
  ctx.lines_per_memo = lines_per_memo_;
  ctx.zero_height = zh;
  ctx.after = [this](TField* f, TControl* c) { DoOnAfterCreateControl(f, c); };

  struct Laid {
    TCustomLabel* label;
    TWinControl* control;
    bool multi;
    bool custom;
    bool check_box;
  };
  std::vector<Laid> laid;
  pending_.clear();
  Integer tab = 0;
  Integer y = margin_.TopOffset();
  Integer x = 0, R = 0, Lh = 0, widest = 0, increment = 8;
  auto end_row = [&] {
    x = 0;
    y += hv->BetweenLabelEdit() + R + hv->BetweenRow() + Lh;
    R = 0;
  };
  for (const Item& it : items) {
    const FieldEntry& e = it.entry;
    if (e.field == nullptr) {
      if (!vertical && selected_->Count() > 0) end_row();
      continue;
    }
    if (!it.placed) continue;
    // The field's control and label: those already made, or new ones.
    TWinControl* control = nullptr;
    TCustomLabel* label = nullptr;
    bool custom = false, check_box = false;
    for (int i = 0; i < ControlCount() && control == nullptr; ++i) {
      auto* w = dynamic_cast<TWinControl*>(Controls(i));
      if (w != nullptr && vcEqualStr(FieldOf(w), e.field->FieldName())) control = w;
    }
    if (control != nullptr) {
      for (int i = 0; i < ControlCount(); ++i)
        if (auto* l = dynamic_cast<TCustomLabel*>(Controls(i)); l != nullptr && l->FocusControl() == control)
          label = l;
      custom = std::any_of(custom_.begin(), custom_.end(),
                           [&](const TvcCustomControlItem& c) { return c.Control == control; });
      check_box = dynamic_cast<TvcDBCheckBox*>(control) != nullptr;
    }
    bool made = false;
    if (control == nullptr || label == nullptr) {
      Made m = MakeFieldControls(ctx, e);
      label = m.label;
      label->SetVisible(false);
      if (m.custom) custom_.push_back(m.saved);
      control = m.control;
      custom = m.custom;
      check_box = m.check_box;
      made = true;
      e.field->FreeNotification(this);
      fields_.push_back(e.field);
    }
    if (control == nullptr) {
      pending_.push_back({label, vertical ? margin_.LeftOffset() : x0_ + x + hv->LabelIndent(), y,
                          vertical ? L : label_width(label->Caption()), label->Height()});
      continue;
    }
    const bool multi = !IsSingleLineEditControl(control) && !check_box;
    Integer w = control->Width();
    if (!check_box) {
      if (custom) {
        w = dynamic_cast<TvcCustomRichEdit*>(control) != nullptr &&
                    (vertical || options_.Contains(rvopMaximizeMemoWidth))
                ? (vertical ? A : std::max(E, A))
                : SingleLineWidth(zw, e.width);
      } else if (vertical && multi) {
        w = A;
      } else {
        w = SingleLineWidth(zw, e.width) + PickerButtonWidth(control);
        if (!vertical && multi && options_.Contains(rvopMaximizeMemoWidth)) w = std::max(E, A);
      }
      if (made) {
        control->SetWidth(w);
        DoOnAfterCreateControl(e.field, control);
        if (control->Width() != w) user_widths_.push_back({control, control->Width()});
      }
      for (const auto& p : user_widths_)
        if (p.first == control) w = p.second;
      if (options_.Contains(rvopShortenEditBox)) w = std::min(w, A);
      if (!custom && options_.Contains(rvopConsistentEditWidth)) w = std::max(w, A);
    } else if (made) {
      DoOnAfterCreateControl(e.field, control);
    }
    control->SetTabOrder(tab++);
    const Integer h = control->Height();
    if (vertical) {
      pending_.push_back({label, margin_.LeftOffset(), y + (check_box ? 1 : 4), L, label->Height()});
      label->SetAlignment(taRightJustify);
      pending_.push_back({control, x0_, y, w, h});
      increment = h + vv->BetweenRow();
      y += h + vv->BetweenRow();
    } else {
      const Integer t0 = std::max(w, label_width(label->Caption()) + hv->LabelIndent());
      if (x > 0 && t0 + hv->BetweenEditsInRow() + x >= A - 8) end_row();
      label->SetAlignment(taLeftJustify);
      const Integer lw = label_width(label->Caption());
      pending_.push_back({label, x0_ + x + hv->LabelIndent(), y, lw, label->Height()});
      Lh = label->Height();
      const Integer left = multi && options_.Contains(rvopMaximizeMemoWidth) ? x0_ : x0_ + x;
      pending_.push_back({control, left, y + hv->BetweenLabelEdit() + label->Height(), w, h});
      R = std::max(R, h);
      x += std::max(w, lw + hv->LabelIndent()) + hv->BetweenEditsInRow();
    }
    widest = std::max(widest, w);
    laid.push_back({label, control, multi, custom, check_box});
  }

  const Integer H = vertical ? y - vv->BetweenRow() + margin_.BottomOffset()
                             : hv->BetweenLabelEdit() + y + R + Lh + margin_.BottomOffset();
  if (vertical ? Height() < H : Height() - 5 < H) {
    A -= GetSystemMetrics(SM_CXHTHUMB);
    for (Pending& p : pending_) {
      auto l = std::find_if(laid.begin(), laid.end(), [&](const Laid& d) { return d.control == p.Control; });
      if (l == laid.end() || l->check_box || p.Width <= A) continue;
      if (options_.Contains(rvopShortenEditBox) || options_.Contains(rvopConsistentEditWidth) || l->multi)
        p.Width = A;
    }
  }
  VertScrollBar()->SetMargin(6);
  VertScrollBar()->SetIncrement(vertical ? increment : hv->BetweenRow() + R);
  VertScrollBar()->SetRange(H);
  HorzScrollBar()->SetMargin(6);
  HorzScrollBar()->SetRange(vertical && options_.Contains(rvopConsistentEditWidth)
                                ? widest
                                : x0_ + widest + margin_.RightOffset());
  for (const Pending& p : pending_) p.Control->SetBounds(p.Left, p.Top, p.Width, p.Height);
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetVisible(true);
  pending_.clear();
}
