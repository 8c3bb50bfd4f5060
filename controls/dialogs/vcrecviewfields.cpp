/*
 * Turns dataset fields into labelled, data-bound controls and supplies the small control and
 * spacing classes that go with them. A view takes entries from FieldList, filters them with
 * ShowsField and hands each one to MakeFieldControls, which reads the control-type lines before
 * falling back on the field's type. A borrowed edit's earlier parent, bounds and visibility travel
 * back in Made, and the caller has to keep them in order to return the edit. Positions are left to
 * the caller. A changed spacing value only posts a resize message, so its owner lays itself out
 * later.
 */
#include "controls/dialogs/vcrecviewfields.h"

#include "controls/base/vccommon.h"
#include "controls/base/vcdbedit.h"
#include "controls/base/vcstr.h"
#include "controls/datetime/vcdbdatetimepicker.h"
#include "controls/grid/vcdblook.h"
#include "controls/grid/vcgridlines.h"
#include "controls/grid/vcmemodlg.h"
#include "controls/richedit/vcdbrichedit.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace vcrecview {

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
      // A name the dataset does not know leaves the field null, yet the entry is kept: the panel's
      // horizontal style starts a new row at such a line.
      e.field = DataSet->FindField(name);
      // A width that is not a number becomes 0, for which SingleLineWidth still leaves room for
      // one character.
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

TStrings* ControlTypeLinesOf(bool InDataset, TDataSet* DataSet, TStrings* Own) {
  return InDataset ? vcGetControlType(DataSet) : Own;
}

bool ShowsField(TField* Field, bool ReadOnly, bool HideReadOnly, bool HideCalculated) {
  if (Field == nullptr) return false;
  // The flag is the entry's, not the field's, so a calculated field passes this test unless its
  // entry is also marked read-only.
  if (HideReadOnly && ReadOnly) return false;
  return !HideCalculated || !Field->Calculated();
}

bool IsSingleLine(const TControl* Control) {
  return dynamic_cast<const TvcDBEdit*>(Control) != nullptr ||
         dynamic_cast<const TvcDBCustomDateTimePicker*>(Control) != nullptr;
}

// Choices are tried in a fixed order: check-box line, custom edit on owner_form, custom edit on
// owner_form2, then the field's type. The entry's field must not be null, since it is used without
// a test. The caller sets the final bounds and must expect a null control.
Made MakeFieldControls(const MakeContext& c, const FieldEntry& e) {
  Made m;
  TField* field = e.field;
  std::string checked, unchecked;
  m.check_box = c.custom && vcIsCheckBox(c.lines, field, checked, unchecked);
  TWinControl* custom = nullptr;
  if (!m.check_box && c.custom) vcIsCustomEditCell(c.lines, c.owner_form, field, custom);
  // Asked only when the first form gave nothing, because the call clears its result before
  // searching and would lose an edit already found.
  if (custom == nullptr && c.custom && c.owner_form2 != nullptr)
    vcIsCustomEditCell(c.lines, c.owner_form2, field, custom);

  TCustomLabel* label = m.check_box ? new TvcLabel(c.box) : new TLabel(c.box);
  label->SetParent(c.box);
  label->SetFont(*c.label_font);
  label->SetAutoSize(false);
  label->SetCaption(Blanked(e.title));
  m.label = label;
  if (c.after) c.after(field, label);

  // A calculated field is passed over by Tab but stays enabled; only the entry's own flag disables
  // the control.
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
    // Must be recorded before SetParent and SetVisible below change these values.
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
      // The caller records a control as borrowed only when this is true, so one already put back
      // is not returned again later.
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
    // Order matters here: without use_picker a date field goes on down the chain and ends in the
    // masked edit, unless a test in between takes it.
    if (dynamic_cast<TDateTimeField*>(field) != nullptr && c.use_picker) {
      auto* p = new TvcDBDateTimePicker(c.box);
      p->SetParent(c.box);
      p->SetDataSource(c.source);
      p->SetDataField(field->FieldName());
      control = p;
    } else if (vcIsRichEditField(field, false)) {
      // The panel sets no_rich at design time, so a rich text field then shows its label alone.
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
      // TvcDBMemo::KeyPress then swallows Enter.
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
  // Memos, rich edits and images get their height from the text size: a zero_height of 13 with 2
  // lines gives 13 * 2 + 8 = 34.
  if (!IsSingleLine(control)) control->SetHeight(c.zero_height * c.lines_per_memo + 8);
  if (e.read_only) control->SetEnabled(false);
  m.control = control;
  return m;
}

// Room for one spare character and 3 more pixels is added: a zero width of 7 and 10 characters
// give 7 * 11 + 3 = 80.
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

// Reads lines of the form name;type;component, such as "Notes;RichEdit;Edit1". The first line with
// this field's name and an edit type decides the result, even if its component is missing or is no
// edit; later lines are then not tried. Edit is null whenever the result is false.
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

// The message is posted, not sent, so the layout runs after the setter has returned. An owner that
// is still loading or has no window yet gets none.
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
  // Right and bottom lie just outside the client area, hence the - 1, and the first point is
  // repeated to close the outline. A label of 100 by 13 gets the corners (0,0), (0,12), (99,12)
  // and (99,0).
  const TRect r = ClientRect();
  c->Polyline({{r.Left, r.Top}, {r.Left, r.Bottom - 1}, {r.Right - 1, r.Bottom - 1}, {r.Right - 1, r.Top},
               {r.Left, r.Top}});
}

// The outline is drawn by the label, which looks at the focus only while painting, so it must be
// repainted on entry and on exit.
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
  // Keeps DoEnter and DoExit from touching a label that is gone.
  if (Operation == opRemove && AComponent == label_) label_ = nullptr;
}

// The base class handles the key first, and the dialog opens only if the key is still F2
// afterwards and the bound field exists.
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
  // One refusal is enough: a read-only field, a read-only memo or a dataset that cannot be
  // modified each make the dialog view-only.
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
  // The caret position is captured by value and applied when the dialog initialises its own memo.
  dialog.OnInitDialog = [caret](TvcMemoDlg* Dlg) {
    if (Dlg != nullptr && Dlg->Memo() != nullptr) Dlg->Memo()->SetSelStart(caret);
  };
  dialog.Execute();
  // Zero marks the key as used up.
  Key = 0;
}

void TvcDBMemo::KeyPress(char& Key) {
  // The base class is still called, but with key 0 it finds no Enter to act on.
  if (Key == '\r' && !WantReturns()) Key = 0;
  TDBMemo::KeyPress(Key);
}
