/*
 * Builds, at run time, a form that shows the fields of the current record as labelled controls,
 * and decides on closing whether the record is posted or cancelled. Execute creates the form and
 * its panels, lets one of two layouts fill the scroll box, and shows the form modally or not.
 * Closing passes through FormCloseQuery, which settles the modal result, and then FormClose, which
 * acts on it. The handlers share form_, the close origin, the list of edits and the list of
 * borrowed custom controls. Borrowed controls and a borrowed navigator must go back to their own
 * parents before the form is deleted.
 */
#include "controls/dialogs/vcrecview.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/grid/vcdbgrid.h"
#include "controls/richedit/vcrichedit.h"
#include "platform/classes/typinfo.h"
#include "gui/dialogs.h"
#include "gui/menus.h"

using namespace vcrecview;

namespace {

// Reads an ordinal published property as a boolean. A false return means that there is no such
// property and leaves Value untouched, so the caller can tell "absent" from "present and false".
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
  // A published property settles the question even when it is false; the memo and rich edit tests
  // below serve controls that do not publish one.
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

// A control that is neither a plain edit nor a rich edit counts as unchanged, both for IsModified
// and for the Escape key.
bool ReportsChange(TControl* Control) {
  if (auto* e = dynamic_cast<TCustomEdit*>(Control)) return e->Modified();
  if (auto* r = dynamic_cast<TCustomRichEdit*>(Control)) return r->Modified();
  return false;
}

void ClearChange(TControl* Control) {
  if (auto* e = dynamic_cast<TCustomEdit*>(Control)) e->SetModified(false);
  if (auto* r = dynamic_cast<TCustomRichEdit*>(Control)) r->SetModified(false);
}

}  // namespace

// ---- The form ---------------------------------------------------------------------------------

TvcRecordViewForm::TvcRecordViewForm(TComponent* AOwner, TvcRecordViewDialog* Dialog)
    : TForm(AOwner), dialog_(Dialog) {
  SetCaption("vcRecordViewForm");
  SetBounds(0, 0, 342, 362);
  OnActivate = [this](TObject*) {
    // The pointer is tested because the dialog's destructor clears it before it deletes the form.
    if (dialog_ != nullptr) dialog_->FormActivate();
  };
  OnDeactivate = [this](TObject*) {
    if (dialog_ != nullptr) dialog_->FormDeactivate();
  };
}

TvcRecordViewForm::~TvcRecordViewForm() {
  // The dialog may have dropped this form already, or have opened another one since a modeless
  // close, so its pointer is cleared only while it still names this form.
  if (dialog_ != nullptr && dialog_->form_ == this) dialog_->form_ = nullptr;
}

void TvcRecordViewForm::KeyDown(Word& Key, TShiftState Shift) {
  TForm::KeyDown(Key, Shift);
  // The inherited handler runs first and may use up the key, which it shows by setting Key to 0.
  if (Key == 0 || Shift.Contains(ssAlt) || dialog_ == nullptr) return;
  const TvcRecordViewOptions options = dialog_->Options();
  TWinControl* active = ActiveControl();
  // Ctrl+Enter leaves the method here whatever the options, so it does not reach the Enter-to-Tab
  // branch below. Without the right options the key passes on unhandled.
  if (Key == VK_RETURN && Shift.Contains(ssCtrl)) {
    if (options.Contains(rvoModalForm) && !options.Contains(rvoEnterToTab)) {
      // As the OK button: the close then counts as OK whatever the options.
      Key = 0;
      dialog_->OKBtnClick(this);
    }
    return;
  }
  if (Key == VK_ESCAPE) {
    // The form sees keys ahead of the focused control, so Escape is offered to that control first.
    // If the control changes Key, it has used the key and the form stays open.
    if (active != nullptr && active != this) active->KeyDown(Key, Shift);
    if (Key != VK_ESCAPE) return;
    Key = 0;
    // Escape in an edit that still reports a change is swallowed without closing, so a single key
    // press does not throw away what was typed.
    if (active != nullptr && ReportsChange(active)) return;
    // As the Cancel button, also without rvoCloseIsCancel.
    dialog_->CancelBtnClick(this);
    return;
  }
  if ((Key == VK_RETURN && options.Contains(rvoEnterToTab) && !WantsReturns(active)) ||
      (Key == VK_TAB && !Shift.Contains(ssCtrl) && !WantsTabs(active))) {
    Key = 0;
    // The focus move is posted, so it happens after this key has been dealt with. The parameter 1
    // asks for the previous control and 0 for the next, so Shift+Enter and Shift+Tab go backwards.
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
    // The custom controls must leave before the delete, because the form's scroll box is their
    // parent. The call also needs form_, which is therefore cleared after it.
    ReturnCustomControls();
    // Keeps the form's destructor and its activation handlers from calling back into a dialog that
    // is being destroyed.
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
    // The navigator stays hidden on its own parent until SetNavParent moves it onto the form and
    // shows it.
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
    // When the original parent goes away, the control will be returned to the dialog's owner
    // instead, or to no parent if that owner is not a windowed control.
    if (item.Parent == AComponent) item.Parent = dynamic_cast<TWinControl*>(Owner());
    // The entry stays in the list with a null control, which ReturnCustomControls skips.
    if (item.Control == AComponent) item.Control = nullptr;
  }
  // IsModified and FormResize walk this list and would otherwise reach a destroyed control.
  controls_.erase(std::remove(controls_.begin(), controls_.end(), AComponent), controls_.end());
}

TStrings* TvcRecordViewDialog::ControlTypeLines() {
  return ControlTypeLinesOf(control_info_in_dataset_, GetPrimaryDataSet(), control_type_.get());
}

bool TvcRecordViewDialog::IsSingleLineEditControl(TControl* Control) const { return IsSingleLine(Control); }

bool TvcRecordViewDialog::ShowField(TField* Field, bool ReadOnly) const {
  return ShowsField(Field, ReadOnly, options_.Contains(rvoHideReadOnly), options_.Contains(rvoHideCalculated));
}

// Fields hidden by the options are turned down before the event, so OnBeforeCreateControl is not
// raised for them. A layout should call this once per field, as the handler runs on each call.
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

// Takes down the position, size, parent and visibility that ReturnCustomControls later restores.
void TvcRecordViewDialog::AddCustomControl(TWinControl* Edit) {
  custom_.push_back(
      {Edit, Edit->Left(), Edit->Top(), Edit->Width(), Edit->Height(), Edit->Parent(), Edit->Visible()});
}

// With Show the navigator moves to Parent and its old parent is remembered. Without it the
// navigator goes back to the remembered parent, hidden, and the Parent argument is not used, which
// is why callers pass null.
void TvcRecordViewDialog::SetNavParent(TWinControl* Parent, bool Show) {
  if (navigator_ == nullptr) return;
  if (Show) {
    nav_parent_ = navigator_->Parent();
    // Notification then clears nav_parent_ if that parent is destroyed while the navigator is
    // away.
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
  // FormCloseQuery reads the origin to tell a button press from a close by other means.
  origin_ = CloseOrigin::Ok;
  form_->SetModalResult(mrOk);
  // A modal form ends its loop once the modal result is set; a modeless one has to be closed
  // explicitly.
  if (!form_->FormState().Contains(fsModal)) form_->Close();
}

void TvcRecordViewDialog::CancelBtnClick(TObject*) {
  if (form_ == nullptr) return;
  origin_ = CloseOrigin::Cancel;
  form_->SetModalResult(mrCancel);
  if (!form_->FormState().Contains(fsModal)) form_->Close();
}

// A modal run returns true when the form ended with mrOk. A modeless run returns true as soon as
// the form is shown, which says nothing about how it will be closed. False also stands for a
// missing or inactive dataset and for a form that was already open.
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
  // Forgets the button of an earlier run, so that closing by the title bar is not taken for OK or
  // Cancel.
  origin_ = CloseOrigin::Other;
  // One form per dialog: a second call brings the open form to the front instead of building
  // another.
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
  // Lets the form's KeyDown see Enter, Tab and Escape before the focused control does.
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
    // A navigator set by the user is borrowed and keeps its own settings; otherwise one is made
    // that the form owns and that dies with it.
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
    // The lower bound of 1 covers a navigator whose calculated width is zero.
    nav->SetBounds(8, 8, std::max<Integer>(nav->CalcWidth(), 1), 25);
    nav->SetDataSource(DataSource());
    nav->SetTabOrder(0);
    // A flat navigator gets a tight panel: at a height of 25 the panel shrinks from 41 to 27, one
    // pixel above and one below.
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
      // Tab and the Enter-to-Tab option then move among the fields without stopping on the
      // buttons.
      b->SetTabStop(false);
      b->SetVisible(true);
    }
    // A default OK button would take the Enter key, which rvoEnterToTab needs for moving to the
    // next field.
    form->OKButton->SetDefault(!options_.Contains(rvoEnterToTab));
    // Escape is left to the form's KeyDown, which gives the active edit first use of it and holds
    // back while that edit has changes.
    form->CancelButton->SetCancel(false);
    form->OKButton->OnClick = [this](TObject* Sender) { OKBtnClick(Sender); };
    form->CancelButton->OnClick = [this](TObject* Sender) { CancelBtnClick(Sender); };
    const Integer frame = GetSystemMetrics(SM_CYDLGFRAME);
    // This uses the button's Top before the next lines move it. With Top still 0, a height of 25
    // and a frame of 3, the panel is 41 high and the button sits at 8, with 8 pixels left below
    // it.
    user->SetHeight(2 * frame + 10 + form->OKButton->Top() + form->OKButton->Height());
    form->OKButton->SetTop(frame + 5);
    form->CancelButton->SetTop(frame + 5);
  }

  auto* box = new TScrollBox(form);
  box->SetParent(record);
  box->SetBorderStyle(bsNone);
  // The layouts set the scroll ranges themselves once they know the extent of the rows.
  box->SetAutoScroll(false);
  box->SetBounds(6, 6, box->Width(), box->Height());
  box->SetAlign(alClient);
  box->SetTabOrder(0);
  form->ScrollBox = box;

  if (style_ == rvsHorizontal) DisplayHorizontal();
  else DisplayVertical();

  // Drops whatever making the controls did to their modified flags, so that IsModified reports
  // changes made from here on.
  for (TWinControl* c : controls_) ClearChange(c);

  const TRect work = Screen()->WorkAreaRect();
  // A position below 1 means centred in the work area: a form 400 wide on an area 1920 wide
  // starting at 0 lands at 760.
  const Integer left = form_position_.Left() < 1 ? (work.Width() - form->Width()) / 2 + work.Left
                                                 : form_position_.Left();
  const Integer top = form_position_.Top() < 1 ? (work.Height() - form->Height()) / 2 + work.Top
                                               : form_position_.Top();
  form->SetBounds(left, top, form->Width(), form->Height());
  if (form->Navigator != nullptr && form->NavigatorPanel != nullptr)
    form->Navigator->SetWidth(std::max<Integer>(1, form->NavigatorPanel->Width() - 10));
  // Attached after the layout and the final placement, so the SetBounds calls above do not run
  // FormResize.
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
    // If form_ no longer names this form, it has already been let go and must not be deleted a
    // second time.
    if (form_ == form) {
      ReturnCustomControls();
      if (navigator_ != nullptr) SetNavParent(nullptr, false);
      form_ = nullptr;
      delete form;
    }
    throw;
  }
  // FormClose leaves the navigator of a modal form in place, so it is taken back here, before the
  // delete destroys the panel that holds it.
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

// Lays the fields out in one column, labels on the left and right-justified, in two passes. The
// first picks the fields and finds the widest title and edit; the second makes the controls, after
// the common left edge of the edits, x0_, is known.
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
  // A width set in the form position wins over the one estimated from the fields. Either is then
  // raised to hold the navigator and finally cut to the work area, so the screen limit has the
  // last word.
  Integer width = form_position_.Width();
  if (width < 1) width = record->Left() + box->Left() + x0_ + E + 14 + margin_.RightOffset();
  width = std::max(width, nav_width + 14 + margin_.RightOffset());
  width = std::min(width, work.Width() - (margin_.RightOffset() + 14));
  form_width_ = width;
  // The room for one edit: a width of 400, an x0_ of 100 and a right margin of 10 leave 270.
  // FormResize repeats this formula.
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
    // The label is pushed down to line up with the text of the control beside it, less so for a
    // check box.
    label->SetBounds(margin_.LeftOffset(), y + (m.check_box ? 1 : 4), L, label->Height());
    if (m.control == nullptr) continue;
    TWinControl* control = m.control;
    // Check boxes keep the width they were made with and stay out of controls_, so FormResize does
    // not stretch them.
    if (!m.check_box) {
      Integer w;
      if (m.custom) {
        AddCustomControl(m.saved.Control);
        // ReturnCustomControls must restore what MakeFieldControls saved, so that replaces the
        // values AddCustomControl has just read from the control.
        custom_.back() = m.saved;
        w = m.rich_custom ? A : SingleLineWidth(zw, p.entry.width);
      } else if (IsSingleLineEditControl(control)) {
        w = SingleLineWidth(zw, p.entry.width) + PickerButtonWidth(control);
      } else {
        w = A;
      }
      // The order matters: with both the shorten and the consistent option, an edit ends up
      // exactly A wide. For an A of 270, 400 is cut to 270 and 100 is raised to 270. The title
      // rule comes last and may exceed A; here it applies to custom controls.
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
      // The OnAfterCreateControl handler may have changed the width, so the limits are applied
      // again.
      control->SetWidth(clamp(control->Width()));
    }
    control->SetLeft(x0_);
    control->SetTop(y);
    widest = std::max(widest, control->Width());
    increment = control->Height() + vv->BetweenRow();
    y += control->Height() + vv->BetweenRow();
  }

  if (menu_ != nullptr && menu_->Items()->Count() > 0) form->SetMenu(menu_);
  // Takes off the gap added after the last row. Two rows of 21 with gaps of 6 and margins of 5
  // bring y to 59 and H to 58.
  const Integer H = y - vv->BetweenRow() + margin_.BottomOffset();
  const Integer user_height = form->UserPanel != nullptr ? form->UserPanel->Height() : 0;
  Integer height = GetSystemMetrics(SM_CYCAPTION) + record->Top() + H + 21 + user_height;
  if (form->Menu() != nullptr && border_style_ != bsDialog) height += GetSystemMetrics(SM_CYMENU);
  // The height in the form position is an upper limit: a short record still gives a lower form.
  if (form_position_.Height() > 0) height = std::min(height, form_position_.Height());
  height = std::min(height, work.Height() - 12);
  // Kept without the room for a horizontal scroll bar added below; FormResize compares against it.
  form_height_ = height;
  form->SetBounds(form->Left(), form->Top(), width, height);

  box->VertScrollBar()->SetMargin(6);
  box->VertScrollBar()->SetIncrement(increment);
  box->VertScrollBar()->SetRange(H);
  // The record panel has its real height only after the SetBounds above. If the rows do not fit,
  // the form is widened by a vertical scroll bar so that the bar does not cover the edits.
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

// Lays the fields out in rows, each label above its control, and starts a new row when the next
// control does not fit or the field list asks for one.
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
  // Keeps the answers of the measuring pass, so that OnBeforeCreateControl is not raised again
  // while placing and both passes agree on the fields.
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
    // The minimum of 400 applies when no width was set in the form position.
    width = std::max<Integer>(width, 400);
  }
  width = std::min(width, work.Width() - (margin_.RightOffset() + 14));
  form_width_ = width;
  const Integer A = width - box->Left() - (x0_ + margin_.RightOffset() + 20);

  MakeContext ctx = DialogContext(this, box, lines, zh);
  ctx.after = [this, form](TField* f, TControl* c) { DoOnAfterCreateControl(form, f, c); };

  // x runs along the current row, R is its tallest control and Lh the label height, while y stays
  // at the top of the row. row_end and widest track the extent reached by the controls.
  Integer x = 0, y = margin_.TopOffset(), R = 0, Lh = 0, row_end = 0, widest = 0;
  // Moves y below the finished row. With a label gap of 2, a control of 21, a row gap of 6 and a
  // label of 13, y grows by 42.
  auto end_row = [&] {
    x = 0;
    y += hv->BetweenLabelEdit() + R + hv->BetweenRow() + Lh;
    R = 0;
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const FieldEntry& e = list[i];
    // An entry without a field is a line break. It counts only when fields were selected
    // explicitly. A second break in succession adds the gaps and a label height again, though R is
    // 0, and so leaves an empty band.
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
    // The test on x keeps the first control of a row in place even if it is too wide, since a
    // break there would just add an empty row. With an A of 360, an x of 200, a control of 150 and
    // a gap of 15, the sum of 365 starts a new row.
    if (x > 0 && std::max(w, t) + hv->BetweenEditsInRow() + x > A) end_row();

    Made m = MakeFieldControls(ctx, e);
    TCustomLabel* label = m.label;
    label->SetAlignment(taLeftJustify);
    canvas->SetFont(label_font_);
    const Integer label_width = canvas->TextWidth(label->Caption());
    canvas->SetFont(font_);
    label->SetBounds(x0_ + x + hv->LabelIndent(), y, label_width, label->Height());
    Lh = label->Height();
    // Replaces the estimate with the width of the label as made, which decides below how far x
    // moves.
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
      // Unlike in the vertical layout, custom controls are exempt from the consistent width, and
      // the minimum width from the label applies to other edits too.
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
  // The last row was not closed by end_row, so its label, gap and tallest control are added here.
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
  // When the rows fit, the form shrinks to the width they use. With a W of 500 and a scroll bar of
  // 17 it becomes 517, unless the navigator needs more.
  if (W <= width) width = W + (vert_bar ? GetSystemMetrics(SM_CXHTHUMB) : 0);
  else height += GetSystemMetrics(SM_CYVTHUMB);
  width = std::max(width, nav_width + 14 + margin_.RightOffset());
  form->SetBounds(form->Left(), form->Top(), width, height);
  box->HorzScrollBar()->SetMargin(6);
  box->HorzScrollBar()->SetRange(x0_ + widest + margin_.RightOffset());
  PlaceOKCancel(form->Width());
}

// Puts both buttons at the right edge, spaced by the width of OK. At a width of 342 with buttons
// of 75, OK goes to 156 and Cancel to 244. Below 191 they no longer fit that way and start from
// the left at 5 and 93.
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
    // A form lower than it was laid out shows a vertical scroll bar, and the edits make room for
    // it.
    if (form_->Height() < form_height_) w -= GetSystemMetrics(SM_CXHTHUMB);
    for (TWinControl* c : controls_) c->SetWidth(w);
  }
  PlaceOKCancel(form_->Width());
}

void TvcRecordViewDialog::FormShow() {
  DoInitDialog(form_);
  Screen()->SetCursor(crDefault);
}

// Turns the way the form was closed into a modal result, asks about unsaved changes where the
// options want it, and may refuse the close. FormClose relies on the result left here.
void TvcRecordViewDialog::FormCloseQuery(bool& CanClose) {
  TvcRecordViewForm* form = form_;
  if (form == nullptr) return;
  if (origin_ == CloseOrigin::Ok) {
    form->SetModalResult(mrOk);
    return;
  }
  if (origin_ == CloseOrigin::Other)
    form->SetModalResult(options_.Contains(rvoCloseIsCancel) ? mrCancel : mrOk);
  // A close that counts as OK needs no question; what follows deals with cancelling.
  if (form->ModalResult() == mrOk) return;
  TDataSet* ds = GetPrimaryDataSet();
  // An unposted dataset state matters just when cancelling the form would also cancel the record.
  const bool pending = IsModified() || (ok_cancel_options_.Contains(rvokAutoCancelRec) && ds != nullptr &&
                                        ds->State() != dsBrowse && ds->State() != dsInactive);
  // A stop request keeps what was typed, as closing the program does.
  if (pending && Application()->Stopping()) {
    form->SetModalResult(mrOk);
    return;
  }
  if (options_.Contains(rvoConfirmCancel) && pending) {
    // A handler replaces the built-in question: it decides through CanClose, and the result stays
    // mrCancel unless the handler sets another.
    if (OnCancelWarning) {
      DoCancelWarning(CanClose);
      return;
    }
    switch (MessageDlg(vcIntl()->UserMessages()->RecordViewExitWarning(), mtConfirmation,
                       {mbYes, mbNo, mbCancel})) {
      case mrYes:
        // Yes keeps the changes, so the form closes as if by OK.
        form->SetModalResult(mrOk);
        break;
      case mrNo:
        form->SetModalResult(mrCancel);
        break;
      default:
        CanClose = false;
        // The form stays open, so a later close by the title bar must not still count as a press
        // of Cancel.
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
  // Read after the OnCloseDialog handler has run, so a result set there is respected.
  const TModalResult result = form->ModalResult();
  TDataSet* ds = GetPrimaryDataSet();
  // The form can close while an edit still has the focus. CM_EXIT makes it act as on losing the
  // focus, so that its text reaches the field before the post below. This is skipped when the
  // record is about to be cancelled.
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
  // The menu is lent to the form and must be detached before the form is destroyed.
  form->SetMenu(nullptr);
  // A modeless form frees itself, so the navigator has to leave now. For a modal form, Execute
  // does both after ShowModal returns.
  if (!options_.Contains(rvoModalForm)) {
    if (navigator_ != nullptr) SetNavParent(nullptr, false);
    Action = caFree;
  }
  // Runs while form_ is still set, because it looks up the scroll box through it.
  ReturnCustomControls();
  if (!options_.Contains(rvoModalForm)) form_ = nullptr;
}

// Gives the borrowed controls back to their parents with their old bounds and visibility. A second
// call does nothing, since the list is emptied at the end.
void TvcRecordViewDialog::ReturnCustomControls() {
  TWinControl* box = form_ != nullptr ? form_->ScrollBox : nullptr;
  for (const TvcCustomControlItem& item : custom_) {
    TWinControl* c = item.Control;
    // Skips controls that were destroyed and those that something else has moved out of the scroll
    // box in the meantime.
    if (c == nullptr || (box != nullptr && c->Parent() != box)) continue;
    // Hidden during the move, so that the control does not appear in its old parent at the form's
    // coordinates.
    c->SetVisible(false);
    c->SetParent(item.Parent);
    c->SetBounds(item.Left, item.Top, item.Width, item.Height);
    c->SetVisible(item.Visible);
    if (dynamic_cast<TvcDBGrid*>(item.Parent) != nullptr) c->SetCtl3D(false);
  }
  custom_.clear();
  controls_.clear();
}

// Undoes FormDeactivate; the flag spares a form that was not raised a needless change of style.
void TvcRecordViewDialog::FormActivate() {
  if (form_ == nullptr || !form_->top_most_) return;
  form_->SetFormStyle(fsNormal);
  form_->top_most_ = false;
}

// With rvoStayOnTopForm the form is kept above other windows while it is inactive, and returns to
// the normal style on activation.
void TvcRecordViewDialog::FormDeactivate() {
  if (form_ == nullptr || !options_.Contains(rvoStayOnTopForm)) return;
  form_->SetFormStyle(fsStayOnTop);
  if (form_->ActiveControl() != nullptr) form_->ActiveControl()->Invalidate();
  form_->top_most_ = true;
}
