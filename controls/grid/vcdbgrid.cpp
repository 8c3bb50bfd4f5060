/*
 * Shows a dataset in a grid whose current cell can be covered by an embedded edit control, and
 * keeps a multi-record selection as dataset bookmarks. ColEnter binds the column's control to its
 * field, DrawCell puts it over the cell during painting, and focus, scroll and column changes hide
 * or move it; current_control_ remembers which one is in use. Key and mouse handlers pass input to
 * that control, a check box, the memo dialog or the selection. selected_list_ owns the selected
 * bookmarks, while row_cache_ holds the answer per visible row and is refilled on Paint. Bookmarks
 * hold for one record order only, so a changed order drops them.
 */
#include "controls/grid/vcdbgrid.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcdbedit.h"
#include "controls/base/vcstr.h"
#include "controls/datetime/vcdbdatetimepicker.h"
#include "controls/grid/vcgridlines.h"
#include "controls/grid/vcmemodlg.h"
#include "platform/classes/typinfo.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/liveness.h"
#include "gui/messages.h"
#include "gui/richedit.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace {


// Kinds whose parameter names an edit control that lies over the current cell. "RichEdit" is kept
// out because such a cell opens its control on F2 or a double-click instead, so callers test for
// it separately.
bool IsCustomControlKind(const std::string& Type) {
  return Type == "CustomEdit" || Type == "LookupCombo" || Type == "Combo";
}

}  // namespace

TvcDBGrid::TvcDBGrid(TComponent* AOwner) : TvcCustomDBGrid(AOwner) {}

// The bookmarks have to be freed here, while the data link can still give the dataset that made
// them; the base destructor runs afterwards.
TvcDBGrid::~TvcDBGrid() {
  ClearSelectedList();
  if (anchor_ && DataLink()->DataSet()) DataLink()->DataSet()->FreeBookmark(anchor_);
  anchor_ = nullptr;
}

// Null, the grid itself and a component already listed are ignored, so each dependent is held
// once. FreeNotification makes the component report its destruction, which lets Notification drop
// the pointer before it dangles.
void TvcDBGrid::AddDependent(TComponent* Component) {
  if (Component == nullptr || Component == this ||
      std::find(dependents_.begin(), dependents_.end(), Component) != dependents_.end())
    return;
  dependents_.push_back(Component);
  FreeNotification(Component);
}

// The notification is cancelled only for a component that was in the list; an unknown one leaves
// everything as it was.
void TvcDBGrid::RemoveDependent(TComponent* Component) {
  auto it = std::find(dependents_.begin(), dependents_.end(), Component);
  if (it == dependents_.end()) return;
  dependents_.erase(it);
  RemoveFreeNotification(Component);
}

// Clears each raw pointer the grid keeps to a component that is going away. The date picker may
// sit in both date_picker_ and current_control_, so the tests are independent and not an else
// chain.
void TvcDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TvcCustomDBGrid::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  dependents_.erase(std::remove(dependents_.begin(), dependents_.end(), AComponent), dependents_.end());
  if (AComponent == current_control_) current_control_ = nullptr;
  if (AComponent == date_picker_) date_picker_ = nullptr;
}

// ---- Accessors ----------------------------------------------------------------------------------

void TvcDBGrid::SetActiveRow(int N) {
  // N counts data rows from 0, while the grid's rows also count the title: with a title offset of
  // 1, N = 0 selects grid row 1. The data link is given the plain N.
  SetRow(N + TitleOffset());
  DataLink()->SetActiveRecord(N);
}

// Letter case is ignored and the first match wins. An unknown name, or a link that is not active,
// leaves the current column where it is.
void TvcDBGrid::SetActiveField(const std::string& Name) {
  if (!DataLink()->Active()) return;
  const std::string wanted = AnsiLowerCase(Name);
  for (int i = 0; i < GetFieldCount(); ++i) {
    TField* field = GetFields(i);
    if (field && AnsiLowerCase(field->FieldName()) == wanted) {
      MoveCol(i);
      return;
    }
  }
}

// Takes a grid column, which counts the indicator, unlike SetFieldValue, which takes a data
// column. A column without a field gives an empty string.
std::string TvcDBGrid::FieldName(int GridCol) const {
  TField* field = GetColField(DbCol(GridCol));
  return field ? field->FieldName() : std::string();
}

// Writes into the current row. The indicator offset turns the data column into a grid column: with
// an offset of 1, data column 2 is grid column 3. A column without a field is ignored.
void TvcDBGrid::SetFieldValue(int DataCol, const std::string& Text) {
  if (GetColField(DataCol)) SetEditText(DataCol + IndicatorOffset(), Row(), Text);
}

void TvcDBGrid::SetvcMemoAttributes(TvcMemoAttributes Value) {
  SetMemoAttributes(Value);
  RedrawGrid();
}

// ---- Embedded controls --------------------------------------------------------------------------

bool TvcDBGrid::Editable() const {
  // Says whether the grid as a whole takes edits. A single field's read-only state is not looked
  // at here; ToggleCheckBox, CallMemoDialog and ColEnter test that themselves.
  return !ReadOnly() && Options().Contains(dgEditing) && DataLink()->Active() && !DataLink()->ReadOnly();
}

// Looks among the edit controls first. Failing that, the form is searched, but only a rich edit is
// accepted there: a component of another class with the right name gives null, as does an empty
// name.
TWinControl* TvcDBGrid::FindCellControl(const std::string& Name) {
  if (Name.empty()) return nullptr;
  if (TCustomEdit* edit = FindEditControl(Name)) return edit;
  TComponent* form = EditControlOptions().Contains(ecoSearchOwnerForm) ? vcGetOwnerForm(this) : GetParentForm();
  return form ? dynamic_cast<TCustomRichEdit*>(form->FindComponent(Name)) : nullptr;
}

// Control is set to null first, so it is valid to read after a false result as well. A control
// named in the settings comes before the date picker.
bool TvcDBGrid::IsCustomEditCell(int ACol, int ARow, TWinControl*& Control) {
  Control = nullptr;
  if (EditControlOptions().Contains(ecoDisableCustomControls) || !IsValidCell(ACol, ARow)) return false;
  TField* field = GetColField(DbCol(ACol));
  if (field == nullptr) return false;
  std::string type, params;
  GetControlInfo(field->FieldName(), type, params);
  if (IsCustomControlKind(type)) Control = FindCellControl(params);
  // A date field without a control of its own falls back to the shared picker. ColEnter creates
  // that picker on the first visit to such a column, so until then this yields null and the cell
  // counts as an ordinary one.
  if (Control == nullptr && !EditControlOptions().Contains(ecoDisableDateTimePicker) &&
      dynamic_cast<TDateTimeField*>(field))
    Control = date_picker_;
  return Control != nullptr;
}

bool TvcDBGrid::IsRichEditCell(int ACol, int ARow, TWinControl*& Control) {
  Control = nullptr;
  if (!IsValidCell(ACol, ARow)) return false;
  TField* field = GetColField(DbCol(ACol));
  if (field == nullptr) return false;
  std::string type, params;
  GetControlInfo(field->FieldName(), type, params);
  if (type != "RichEdit") return false;
  Control = FindCellControl(params);
  return Control != nullptr;
}

// Asks about the kind of the cell, not about a control being there: a date field counts even
// before the picker exists, and a "Combo" column counts even when its control is not found.
// CanEditShow relies on this to keep the plain editor out.
bool TvcDBGrid::IsVCControl(int ACol, int ARow) {
  if (!IsValidCell(ACol, ARow)) return false;
  TField* field = GetColField(DbCol(ACol));
  if (field == nullptr) return false;
  std::string type, params;
  GetControlInfo(field->FieldName(), type, params);
  if (type == "Bitmap" || type == "ImageIndex" || type == "CheckBox" || IsCustomControlKind(type)) return true;
  return !EditControlOptions().Contains(ecoDisableDateTimePicker) && dynamic_cast<TDateTimeField*>(field);
}

bool TvcDBGrid::IsMemoCell(int ACol, int ARow) const {
  if (!IsValidCell(ACol, ARow)) return false;
  TField* field = GetColField(DbCol(ACol));
  return field && field->DataType() == ftMemo;
}

// The column that shows the record selection as a check box is a calculated field named
// "selected". Toggling it changes selected_list_ and never the field.
bool TvcDBGrid::IsSelectedCheckBoxColumn(int ACol) const {
  TField* field = GetColField(DbCol(ACol));
  return field && field->FieldKind() == fkCalculated && vcEqualStr(field->FieldName(), "selected");
}

// Cells that are drawn specially, memos and rich edits never get the inplace editor, since they
// have their own way of editing.
bool TvcDBGrid::CanEditShow() {
  if (IsVCControl(Col(), Row()) || IsMemoCell(Col(), Row())) return false;
  TWinControl* rich;
  if (IsRichEditCell(Col(), Row(), rich)) return false;
  // Without the focus, an always-shown editor is not opened anew, but one that is already visible
  // may stay.
  if (Options().Contains(dgAlwaysShowEditor) && !Focused() &&
      !(InplaceEditor() && InplaceEditor()->Visible()))
    return false;
  return TvcCustomDBGrid::CanEditShow();
}

namespace {

// The field a cell control shows (the picker is bound directly, others by
// their published properties).
std::string ControlDataField(TWinControl* Control) {
  if (auto* picker = dynamic_cast<TvcDBCustomDateTimePicker*>(Control)) return picker->DataField();
  return vcGetControlDataField(Control);
}

}  // namespace

// Makes the control a child of the grid and binds it to the field. Each binding is set only when
// it differs, because ColEnter comes through here on every visit to the column and a control
// already bound needs no second binding. The flat, borderless look lets it fill the cell exactly.
void TvcDBGrid::PrepareControl(TWinControl* Control, const std::string& Field) {
  if (Control->Parent() != this) Control->SetParent(this);
  if (auto* picker = dynamic_cast<TvcDBCustomDateTimePicker*>(Control)) {
    if (picker->DataSource() != DataSource()) picker->SetDataSource(DataSource());
    if (picker->DataField() != Field) picker->SetDataField(Field);
  } else {
    if (vcGetControlDataSource(Control) != DataSource()) vcSetControlDataSource(Control, DataSource());
    if (vcGetControlDataField(Control) != Field) vcSetControlDataField(Control, Field);
  }
  Control->SetCtl3D(false);
  if (auto* edit = dynamic_cast<TCustomEdit*>(Control)) edit->SetBorderStyle(bsNone);
}

// Prepares the controls named in the settings while they are hidden. A line reads
// field;type;control: "Notes;RichEdit;Edit1" binds Edit1 to the field Notes. Lines with fewer than
// three parts, of other types or naming a control that is not found are passed over.
void TvcDBGrid::InitControls() {
  if (EditControlOptions().Contains(ecoDisableCustomControls)) return;
  TStrings* lines = GetControlType();
  if (lines == nullptr) return;
  for (int i = 0; i < lines->Count(); ++i) {
    const std::vector<std::string> tokens = vcSplitLine(lines->Strings(i), ';');
    if (tokens.size() < 3) continue;
    const std::string& field = tokens[0];
    const std::string& type = tokens[1];
    if (!(IsCustomControlKind(type) || type == "RichEdit")) continue;
    TWinControl* control = FindCellControl(tokens[2]);
    if (control == nullptr) continue;
    control->SetVisible(false);
    PrepareControl(control, field);
    control->SetFont(*Font());
  }
}

void TvcDBGrid::RefreshDisplay() {
  InitControls();
  LayoutChanged();
}

void TvcDBGrid::RedrawGrid() {
  TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  // Steps below can bring the grid back here, for instance through a changed data source; the flag
  // ends such a nested call at once. TRestore resets it on every way out, including the early
  // return.
  if (ds == nullptr || in_redraw_) return;
  TRestore<bool> running(in_redraw_, true);
  // A dataset of an unsuitable kind is detached after the warning, so the code below can count on
  // the dataset functions it calls.
  if (!vcDataSet(ds)) {
    MessageDlg("vcGrid must use an VidiVozer compatible TDataSet.", mtWarning, {mbOK});
    SetDataSource(nullptr);
    return;
  }
  InitControls();
  // Holds back the dataset's notices while the settings and field properties change, so the grid
  // is not rebuilt for each one. It is closed before Invalidate, so painting sees the final state.
  TControlsDisabled held(ds);
  current_control_ = nullptr;
  // Settings lines of fields the dataset no longer has go.
  if (ControlInfoInDataset())
    vcDataSetRemoveObsolete(ds, vcGetLookupFields(ds), vcGetLookupLinks(ds), vcGetControlType(ds));
  bool calculated = false;
  for (int i = 0; i < ds->Fields().Count(); ++i)
    if (ds->Fields()[i]->FieldKind() == fkCalculated) calculated = true;
  // The Selected list is applied from here only when the dataset has no calculated field; a single
  // one is enough to leave the field properties as they are.
  if (Selected()->Count() > 0 && !calculated) ApplySelected();
  held.Close();
  Invalidate();
}

// With TFields in use the column list is written into the dataset's field properties. Otherwise
// there is nothing to write, and the grid only lays out its columns again.
void TvcDBGrid::ApplySelected() {
  if (!UseTFields()) {
    RefreshDisplay();
    return;
  }
  if (TDataSet* ds = DataLink()->DataSet()) vcDataSetUpdateFieldProperties(ds, Selected());
}

// Builds a text that changes whenever kept bookmarks may stop fitting. A bookmark size of 4 with
// IndexName "ByName" and an empty IndexFieldNames gives "4", "ByName" and an empty line.
// Properties the dataset lacks, or that are not strings, are left out.
std::string TvcDBGrid::BookmarkOrder() const {
  TDataSet* ds = DataLink()->DataSet();
  if (ds == nullptr) return {};
  std::string order = std::to_string(ds->BookmarkSize());
  for (const char* name : {"IndexName", "IndexFieldNames"})
    if (PropIsType(ds, name, pkString)) order += '\n' + GetStrProp(ds, name);
  return order;
}

// Compares the order with the one last seen and, on a difference, drops the selection and the
// anchor. The new order is stored before the early return, so a change with nothing selected is
// still noted and does not clear a later selection.
void TvcDBGrid::CheckBookmarkOrder() {
  std::string order = BookmarkOrder();
  if (order == bookmark_order_) return;
  bookmark_order_ = std::move(order);
  if (selected_list_.empty() && anchor_ == nullptr) return;
  ClearSelectedList();
  ClearSelectionAnchor();
  std::fill(row_cache_.begin(), row_cache_.end(), false);
}

// Frees the bookmark and also resets anchor_flag_, so the next Shift-click starts a new range and
// SelectRecord stops moving the anchor.
void TvcDBGrid::ClearSelectionAnchor() {
  if (anchor_ && DataLink()->DataSet()) DataLink()->DataSet()->FreeBookmark(anchor_);
  anchor_ = nullptr;
  anchor_flag_ = false;
}

void TvcDBGrid::DataChanged() {
  // Comes before the base call, so that no bookmark of the former order is compared while the new
  // data is being shown.
  CheckBookmarkOrder();
  TvcCustomDBGrid::DataChanged();
}

// The picker is unbound first because its field may not exist in the dataset being linked or
// closed; ColEnter binds it again. RedrawGrid needs the base class to have finished with the link,
// so it comes last and only on activation.
void TvcDBGrid::LinkActive(bool Value) {
  if (date_picker_) date_picker_->SetDataField("");
  if (Value) CheckBookmarkOrder();
  TvcCustomDBGrid::LinkActive(Value);
  if (Value) RedrawGrid();
}

void TvcDBGrid::DoCreateDateTimePicker() {
  OnCreateDateTimePicker(this, date_picker_);
}

void TvcDBGrid::ColEnter() {
  TField* field = GetSelectedField();
  TWinControl* control = nullptr;
  std::string type, params;
  if (field) GetControlInfo(field->FieldName(), type, params);
  // The control is looked up only after the cheaper tests pass. If it is not found, a date field
  // still gets the picker through the next branch.
  if (field && Editable() && !EditControlOptions().Contains(ecoDisableCustomControls) && IsCustomControlKind(type) &&
      (control = FindCellControl(params)) != nullptr) {
    PrepareControl(control, field->FieldName());
  } else if (field && !EditControlOptions().Contains(ecoDisableDateTimePicker) &&
             dynamic_cast<TDateTimeField*>(field)) {
    // One picker, owned by the grid, serves all date columns and is bound anew on each entry. It
    // is hidden before the event runs, so it does not appear at a default position.
    if (date_picker_ == nullptr) {
      date_picker_ = new TvcDBDateTimePicker(this);
      date_picker_->SetVisible(false);
      DoCreateDateTimePicker();
    }
    // Tested again because the event handler has run in between and the picker may be gone, in
    // which case Notification has set the pointer to null.
    if (date_picker_) {
      date_picker_->SetPickerReadOnly(field->ReadOnly() || ColumnReadOnlyFlag(field));
      date_picker_->SetVisible(false);
      PrepareControl(date_picker_, field->FieldName());
      date_picker_->SetFont(*Font());
    }
  }
  TvcCustomDBGrid::ColEnter();
}

void TvcDBGrid::ColExit() {
  TvcCustomDBGrid::ColExit();
  TCustomForm* form = GetParentForm();
  // The control is hidden only when the focus is in the grid or in that control. A column change
  // made while the user works elsewhere on the form leaves it alone.
  if (form && (form->ActiveControl() == this || (current_control_ && form->ActiveControl() == current_control_)))
    HideControls();
}

void TvcDBGrid::HideControls() {
  if (current_control_ == nullptr || !current_control_->Visible() || current_control_->Parent() != this) return;
  // The focus goes back to the grid before the control is hidden, so it does not jump to another
  // control of the form. That change can run event code which clears current_control_, hence the
  // second test.
  if (current_control_->Focused() && CanFocus()) SetFocus();
  if (current_control_) current_control_->SetVisible(false);
}

void TvcDBGrid::Scroll(int Distance) {
  // Taking the focus from the control first lets it finish its exit work while the record it was
  // editing is still the current one.
  if (current_control_ && current_control_->Visible() && current_control_->Focused() && CanFocus()) SetFocus();
  TvcCustomDBGrid::Scroll(Distance);
}

void TvcDBGrid::DoExit() {
  TCustomForm* form = GetParentForm();
  // The focus going into the cell's own control is no exit from the grid.
  if (!(current_control_ && form && form->ActiveControl() == current_control_)) {
    HideControls();
    HideEditor();
  }
  TvcCustomDBGrid::DoExit();
}

void TvcDBGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  // The column the control covers may be elsewhere after the move, so it is hidden; the next
  // DrawCell of the current cell places it again.
  HideControls();
  TvcCustomDBGrid::ColumnMoved(FromIndex, ToIndex);
}

void TvcDBGrid::ColWidthsChanged() {
  HideControls();
  TvcCustomDBGrid::ColWidthsChanged();
}

void TvcDBGrid::FlushChanges() {
  TvcCustomDBGrid::FlushChanges();
  // CM_EXIT makes the control hand over its pending text as if it had lost the focus, without the
  // focus really moving.
  if (current_control_ && current_control_->Visible()) current_control_->Perform(CM_EXIT);
}

// Fills, places and shows the control for the current cell. The text is loaded here for edits
// other than the date picker, which reads its field itself through its binding.
void TvcDBGrid::ShowControlOverCell(TWinControl* Control, const TRect& Rect) {
  if (auto* edit = dynamic_cast<TCustomEdit*>(Control); edit && !dynamic_cast<TvcDBCustomDateTimePicker*>(edit)) {
    std::string text;
    if (TField* field = GetSelectedField()) {
      // A lookup combo needs the field's own text, since GetFieldValue gives the mapped display
      // text for controls that translate values.
      if (vcIsClass(Control, "TvcDBCustomLookupCombo")) text = field->Text();
      else text = GetFieldValue(GetSelectedIndex());
    }
    if (edit->Text() != text) edit->SetTextValue(text);
  }
  if (Control->Parent() != this) Control->SetParent(this);
  Control->SetCtl3D(false);
  if (Control->BoundsRect() != Rect) Control->SetBounds(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
  Control->SetVisible(true);
  Control->BringToFront();
  if (Options().Contains(dgAlwaysShowEditor) && Control->CanFocus()) Control->SetFocus();
  Control->Invalidate();
}

void TvcDBGrid::DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) {
  // Painting the current cell is what brings up its control. Showing or moving a control can cause
  // another paint, and in_draw_cell_ sends such a nested call straight to the ordinary drawing.
  if (!in_draw_cell_ && ACol == Col() && ARow == Row() && DataLink()->Active() && Editable() &&
      !EditControlOptions().Contains(ecoDisableCustomControls)) {
    TWinControl* control;
    if (IsCustomEditCell(ACol, ARow, control)) {
      TRestore<bool> guard(in_draw_cell_, true);
      current_control_ = control;
      TCustomForm* form = GetParentForm();
      const bool highlighted = AState.Contains(gdSelected) || AState.Contains(gdFocused);
      // A control being typed in is only moved. Going through ShowControlOverCell would load the
      // field's text again and lose what the user has entered.
      if (highlighted && control->Focused()) {
        if (control->BoundsRect() != ARect) control->SetBounds(ARect.Left, ARect.Top, ARect.Width(), ARect.Height());
        return;
      }
      if (highlighted && form && form->ActiveControl() == this) {
        ShowControlOverCell(control, ARect);
        return;
      }
      if (control->Visible() && control->BoundsRect() == ARect) control->Invalidate();
    }
  }
  TvcCustomDBGrid::DrawCell(ACol, ARow, ARect, AState);
}

void TvcDBGrid::Paint() {
  // The selection cache must be current before the base class draws, because IsSelectedRow answers
  // from it for each row.
  RefreshBookmarkList();
  TvcCustomDBGrid::Paint();
  if (current_control_ && current_control_->Visible()) {
    // The control's field is no longer shown.
    bool shown = false;
    for (int i = 0; i < GetFieldCount(); ++i)
      if (GetFields(i) && vcEqualStr(GetFields(i)->FieldName(), ControlDataField(current_control_)))
        shown = GetFields(i)->Visible() || !UseTFields();
    if (!shown) current_control_->SetVisible(false);
  }
}

void TvcDBGrid::SetColumnAttributes() {
  // The tab stops below are set after the base class has set its own, so they have the last word.
  TvcCustomDBGrid::SetColumnAttributes();
  const Integer fixed = TCustomGrid::FixedCols();
  for (Integer c = 0; c < fixed && c < ColCount(); ++c) SetTabStops(c, false);
  const bool custom_controls = !EditControlOptions().Contains(ecoDisableCustomControls);
  for (int i = 0; i < GetFieldCount(); ++i) {
    TField* field = GetFields(i);
    const int col = i + IndicatorOffset();
    // Only calculated columns outside the fixed ones are looked at. They get a tab stop when a
    // control, the selection check box or an image gives the user something to reach there.
    if (field == nullptr || field->FieldKind() != fkCalculated || col < fixed || col >= ColCount()) continue;
    std::string type, params;
    GetControlInfo(field->FieldName(), type, params);
    if ((custom_controls && IsCustomControlKind(type) && FindCellControl(params)) ||
        IsSelectedCheckBoxColumn(col) || type == "Bitmap" || type == "ImageIndex")
      SetTabStops(col, true);
  }
}

TColor TvcDBGrid::CellColor(int ACol, int) {
  return ACol < FixedCols() + IndicatorOffset() ? TitleColor() : Color();
}

// Gives the text a cell shows, trying the special cases in order: rich text as plain text, memo, a
// control's mapped text, then the field's display text. The row-dependent tests use the current
// row. ToggleCheckBox and ShowControlOverCell depend on this being what is drawn.
std::string TvcDBGrid::GetFieldValue(int DataCol) {
  TField* field = GetColField(DataCol);
  if (field == nullptr) return {};
  TWinControl* control;
  const int col = DataCol + IndicatorOffset();
  if (field->IsBlob() && IsRichEditCell(col, Row(), control)) return RichEditTextToPlainText(field->AsString());
  if (field->DataType() == ftMemo) {
    TDataSet* ds = field->DataSet();
    // With no records at all the memo cell stays blank; "(Memo)" there would suggest content. A
    // record being inserted into an empty dataset is the exception.
    if (ds->Bof() && ds->Eof() && ds->State() != dsInsert) return {};
    if (MemoAttributes().Contains(mGridShow)) return field->AsString();
    return "(Memo)";
  }
  if (IsCustomEditCell(col, Row(), control)) {
    if (auto* edit = dynamic_cast<TvcDBCustomEdit*>(control)) {
      std::string display;
      if (edit->GetFieldMapText(field->Text(), display)) return display;
    }
  }
  return field->DisplayText();
}

// ---- Check boxes and memos ----------------------------------------------------------------------

void TvcDBGrid::ToggleCheckBox(int ACol, int ARow) {
  std::string checked, unchecked;
  if (!IsCheckBox(ACol, ARow, checked, unchecked)) return;
  TField* field = GetColField(DbCol(ACol));
  if (field == nullptr || field->ReadOnly() || ColumnReadOnlyFlag(field)) return;
  // The selection column is handled before the edit-state tests, since selecting a record writes
  // nothing to the dataset and must work in a grid that cannot be edited.
  if (IsSelectedCheckBoxColumn(ACol)) {
    if (IsSelectedRecord()) UnselectRecord();
    else SelectRecord();
    return;
  }
  TDataSet* ds = DataLink()->DataSet();
  // With AutoEdit off a click may not start an edit by itself, so the toggle works only when the
  // dataset is already in edit or insert state.
  if (!DataSource()->AutoEdit() && ds->State() != dsEdit && ds->State() != dsInsert) return;
  ds->Edit();
  // Compared the way the cell is drawn, so that a value in another letter
  // case that shows checked unchecks.
  field->SetAsString(vcEqualStr(GetFieldValue(DbCol(ACol)), checked) ? unchecked : checked);
  InvalidateCell(ACol, ARow);
}

void TvcDBGrid::CallMemoDialog() {
  if (MemoAttributes().Contains(mDisableDialog)) return;
  TField* field = GetSelectedField();
  if (field == nullptr) return;
  auto dialog = std::make_unique<TvcMemoDialog>(this);
  dialog->SetDataSource(DataSource());
  dialog->SetDataField(field->FieldName());
  // The grid's attributes are copied, so adding mViewOnly affects this one dialog and not later
  // ones.
  TvcMemoAttributes attributes = MemoAttributes();
  if (!Editable() || field->ReadOnly() || ColumnReadOnlyFlag(field)) attributes.Include(mViewOnly);
  dialog->SetvcMemoAttributes(attributes);
  // A "~" in the label becomes a blank in the caption: "Order~Notes" is shown as "Order Notes".
  dialog->SetCaption(StringReplace(field->DisplayLabel(), "~", " ", {rfReplaceAll}));
  dialog->SetFont(*Font());
  dialog->SetDlgLeft(-1);
  OnMemoOpen(this, dialog.get());
  const bool confirmed = dialog->Execute();
  // The handler receives true when the dialog was cancelled, the opposite of Execute's result.
  OnMemoClose(this, !confirmed);
  dialog.reset();
  InvalidateCell(Col(), Row());
  HideEditor();
}

// ---- Keys and clicks ----------------------------------------------------------------------------

void TvcDBGrid::KeyDown(Word& Key, TShiftState Shift) {
  TWinControl* control = nullptr;
  const bool custom = IsCustomEditCell(Col(), Row(), control);
  // Alt+Down belongs to a visible cell control, for example to open its list. It is taken before
  // the base class can treat it as a move to the next row.
  if (Key == VK_DOWN && Shift.Contains(ssAlt) && custom && control->Visible()) {
    control->SetFocus();
    control->SimulateKey(VK_DOWN, Shift);
    Key = 0;
    return;
  }
  // The base class may set Key to 0 once it has handled it, so the tests below use this copy.
  const Word key = Key;
  TvcCustomDBGrid::KeyDown(Key, Shift);
  if (!DataLink()->Active() || Shift.Contains(ssCtrl) || Shift.Contains(ssAlt)) return;
  const bool memo = IsMemoCell(Col(), Row());
  // A grid that cannot be edited still lets two things through: a memo, which opens for viewing,
  // and the selection check box.
  if (!memo && !Editable() && !IsSelectedCheckBoxColumn(Col())) return;
  std::string checked, unchecked;
  TWinControl* rich = nullptr;
  if (key == VK_SPACE && IsCheckBox(Col(), Row(), checked, unchecked)) {
    ToggleCheckBox(Col(), Row());
    Key = 0;
  } else if (custom && Editable()) {
    if (key == VK_F2 || vcIsValidChar(key)) {
      // DrawCell is what shows the control, so the cell is repainted at once with Update;
      // otherwise the control would still be hidden when the next line tries to focus it.
      if (!control->Visible()) InvalidateCell(Col(), Row()), Update();
      if (control->Visible() && control->CanFocus()) control->SetFocus();
      if (key == VK_F2) {
        Key = 0;
      } else if (control->Focused() && dynamic_cast<TvcDBCustomDateTimePicker*>(control)) {
        // The picker reads its digits and letters as keys, not characters:
        // the key that opened it is its first (the character that follows
        // is handed on below, as to any cell control).
        control->Perform(WM_KEYDOWN, key, static_cast<std::intptr_t>(Shift.Bits()));
        Key = 0;
      }
    }
  } else if (key == VK_F2 && IsRichEditCell(Col(), Row(), rich)) {
    rich->SimulateKey(VK_F2, {});
    InvalidateCell(Col(), Row());
    Key = 0;
  } else if (key == VK_F2 && memo) {
    CallMemoDialog();
    InvalidateCell(Col(), Row());
    Key = 0;
  }
}

void TvcDBGrid::KeyPress(char& Key) {
  // Read as unsigned so that characters above 127 do not turn negative and fail the tests for 32
  // and up.
  const auto ch = static_cast<unsigned char>(Key);
  TWinControl* control = nullptr;
  // Backspace (8) and everything from 32 up go to the control. Other control characters, such as
  // Enter (13) and Escape (27), stay with the grid.
  if (Editable() && (ch == 8 || ch >= 32) && IsCustomEditCell(Col(), Row(), control) && control->Visible()) {
    // The character typed on the cell is the control's.
    if (control->CanFocus()) control->SetFocus();
    control->Perform(WM_CHAR, ch, 0);
    Key = 0;
    return;
  }
  // Typing on a memo cell is swallowed, as its text is edited in the dialog only.
  if (ch >= 32 && IsMemoCell(Col(), Row())) {
    Key = 0;
    return;
  }
  TvcCustomDBGrid::KeyPress(Key);
}

// The state before the click is read first, because the base call may move the current cell and
// scroll. After it, exactly one of these gets the click: a rich edit or memo on a double-click, a
// check box, or the cell control together with the multi-selection.
void TvcDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const bool had_anchor = anchor_flag_;
  const TGridCoord cell = MouseCoord(X, Y);
  const bool was_current = cell.X == Col() && cell.Y == Row();
  sized_field_.clear();
  TvcCustomDBGrid::MouseDown(Button, Shift, X, Y);
  if (GridState() == gsColSizing) {
    // The sized column is the one whose right edge is under the mouse.
    const TGridCoord at = MouseCoord(X - 3, Y);
    if (TField* field = GetColField(DbCol(at.X))) sized_field_ = field->FieldName();
  }
  if (Button != mbLeft || !DataLink()->Active()) return;
  // Clicks on titles, on the indicator or on blank rows below the last record end here.
  if (!IsValidCell(cell.X, cell.Y) || DbRow(cell.Y) >= DataLink()->RecordCount()) return;
  const bool double_click = Shift.Contains(ssDouble);
  if (double_click) {
    TWinControl* rich = nullptr;
    if (IsRichEditCell(Col(), Row(), rich)) {
      rich->SimulateKey(VK_F2, {});
      return;
    }
    if (IsMemoCell(Col(), Row())) {
      CallMemoDialog();
      return;
    }
  }
  if (!Editable() && !IsSelectedCheckBoxColumn(cell.X) && !Options().Contains(dgMultiSelect)) return;
  std::string checked, unchecked;
  if (IsCheckBox(cell.X, cell.Y, checked, unchecked) &&
      (double_click || EditControlOptions().Contains(ecoCheckboxSingleClick))) {
    ToggleCheckBox(cell.X, cell.Y);
    return;
  }
  TWinControl* control;
  // A click on the cell that was already current need not repaint it, so its hidden control is
  // brought up by forcing DrawCell.
  if (!double_click && was_current && IsCustomEditCell(cell.X, cell.Y, control) && !control->Visible()) {
    InvalidateCell(cell.X, cell.Y);
    Update();
  }
  if (Options().Contains(dgMultiSelect) && !double_click && !IsSelectedCheckBoxColumn(cell.X)) {
    const bool ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift);
    TBookmark old_anchor = anchor_;
    // A plain click with msoAutoUnselect leaves just this record selected. Ctrl, or Shift without
    // a usable anchor, toggles it. Shift with an anchor falls through to the range at the end.
    if (!ctrl && !shift) {
      if (MultiSelectOptions().Contains(msoAutoUnselect)) {
        UnselectAll();
        SelectRecord();
      }
    } else if (!(shift && had_anchor && anchor_)) {
      if (IsSelectedRecord()) UnselectRecord();
      else SelectRecord();
    }
    if ((ctrl || shift || MultiSelectOptions().Contains(msoAutoUnselect)) &&
        MultiSelectOptions().Contains(msoShiftSelect) && !(shift && had_anchor && anchor_)) {
      anchor_flag_ = true;
      TDataSet* ds = DataLink()->DataSet();
      // SelectRecord may already have moved the anchor to this record. Only when it still is the
      // old one is it replaced here, with the old bookmark freed first.
      if (anchor_ == old_anchor) {
        if (anchor_) ds->FreeBookmark(anchor_);
        anchor_ = ds->GetBookmark();
      }
    }
    // The anchor itself is kept, so further Shift-clicks extend from the same record. Its validity
    // is checked because the record may have been deleted since.
    if (shift && had_anchor && anchor_ && DataLink()->DataSet()->BookmarkValid(anchor_))
      SelectRecordRange(DataLink()->DataSet()->GetBookmark(), anchor_);
  }
}

void TvcDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Read before the base call, which ends the sizing state. The name is cleared before the event,
  // so a handler that leads back here does not report the same column twice.
  const bool sizing = GridState() == gsColSizing;
  TvcCustomDBGrid::MouseUp(Button, Shift, X, Y);
  if (!sizing || sized_field_.empty()) return;
  TvcColumn* column = ColumnByName(sized_field_);
  sized_field_.clear();
  OnColWidthChanged(this, column);
}

void TvcDBGrid::TopLeftChanged() {
  if (Options().Contains(dgRowSelect) && TopRow() != TitleOffset()) SetTopRow(TitleOffset());
  TvcCustomDBGrid::TopLeftChanged();
  if (current_control_ && current_control_->Visible() && current_control_->Parent() == this) {
    // An empty rectangle means the current cell has been scrolled out of view, so its control is
    // hidden; otherwise the control follows the cell.
    const TRect r = CellRect(Col(), Row());
    if (IsRectEmpty(r)) HideControls();
    else if (current_control_->BoundsRect() != r) current_control_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  }
}

// ---- Multi-select -------------------------------------------------------------------------------

TBookmark TvcDBGrid::FindBookmark() {
  // Returns the entry held in selected_list_ for the current record, or null. The list keeps
  // ownership, so callers must not free it.
  TDataSet* ds = DataLink()->DataSet();
  if (ds == nullptr) return nullptr;
  TBookmark current = ds->GetBookmark();
  if (current == nullptr) return nullptr;
  TBookmark found = nullptr;
  for (TBookmark b : selected_list_) {
    const int c = vcDataSetCompareBookmarks(ds, b, current);
    // Both 0 and 2 mean that the two bookmarks stand for the same record.
    if (c == 0 || c == 2) {
      found = b;
      break;
    }
  }
  ds->FreeBookmark(current);
  return found;
}

bool TvcDBGrid::IsSelectedRecord() {
  TDataSet* ds = DataLink()->DataSet();
  // A record being edited or inserted reports itself as unselected, even when its bookmark is in
  // the list, until it is back in browse state.
  if (ds == nullptr || ds->State() == dsEdit || ds->State() == dsInsert || ds->IsEmpty()) return false;
  return FindBookmark() != nullptr;
}

bool TvcDBGrid::IsSelected() { return IsSelectedRow(DataLink()->ActiveRecord()); }

// Answers from the cache, without touching the dataset, so it can be called freely while drawing.
// A row beyond the cache counts as not selected.
bool TvcDBGrid::IsSelectedRow(int DataRow) {
  return DataRow >= 0 && DataRow < static_cast<int>(row_cache_.size()) && row_cache_[static_cast<size_t>(DataRow)];
}

void TvcDBGrid::RefreshBookmarkList() {
  row_cache_.clear();
  if (!DataLink()->Active()) return;
  const int rows = DataLink()->RecordCount();
  if (selected_list_.empty()) {
    row_cache_.assign(static_cast<size_t>(rows), false);
    return;
  }
  // The link's active record is stepped through the visible rows so that IsSelectedRecord sees
  // each in turn, and is then put back. With three rows and the second selected the cache becomes
  // false, true, false.
  const int old = DataLink()->ActiveRecord();
  for (int r = 0; r < rows; ++r) {
    DataLink()->SetActiveRecord(r);
    row_cache_.push_back(IsSelectedRecord());
  }
  DataLink()->SetActiveRecord(old);
}

void TvcDBGrid::FreeBookmarkAt(size_t I) {
  if (TDataSet* ds = DataLink()->DataSet()) ds->FreeBookmark(selected_list_[I]);
  selected_list_.erase(selected_list_.begin() + static_cast<std::ptrdiff_t>(I));
}

void TvcDBGrid::ClearSelectedList() {
  TDataSet* ds = DataLink()->DataSet();
  for (TBookmark b : selected_list_)
    if (ds) ds->FreeBookmark(b);
  selected_list_.clear();
}

// The anchor moves before the duplicate test and the event, so it follows the click even when the
// record is already selected or the handler refuses it. New entries go to the end, which leaves
// the list in click order until SortSelectedList runs.
void TvcDBGrid::SelectRecord() {
  TDataSet* ds = DataLink()->DataSet();
  if (ds == nullptr || ds->IsEmpty()) return;
  if (anchor_flag_) {
    // Extending selections: the next Shift-click ranges from this record.
    ds->CheckBrowseMode();
    if (anchor_) ds->FreeBookmark(anchor_);
    anchor_ = ds->GetBookmark();
  }
  // Leaves edit or insert state first, posting pending changes, so that the bookmark is that of a
  // stored record.
  ds->CheckBrowseMode();
  if (FindBookmark()) return;
  bool accept = true;
  OnMultiSelectRecord(this, true, accept);
  if (!accept) return;
  selected_list_.push_back(ds->GetBookmark());
  RefreshBookmarkList();
  Invalidate();
}

void TvcDBGrid::UnselectRecord() {
  TDataSet* ds = DataLink()->DataSet();
  TBookmark found = ds ? FindBookmark() : nullptr;
  if (found == nullptr) return;
  bool accept = true;
  // The handler is asked before anything is removed; a refusal leaves both list and cache
  // untouched.
  OnMultiSelectRecord(this, false, accept);
  if (!accept) return;
  FreeBookmarkAt(static_cast<size_t>(std::find(selected_list_.begin(), selected_list_.end(), found) -
                                     selected_list_.begin()));
  RefreshBookmarkList();
  Invalidate();
}

// Walks the whole dataset, one bookmark per record, and returns to the record it started from.
// OnMultiSelectRecord is not raised, so a handler cannot refuse records here.
void TvcDBGrid::SelectAll() {
  ClearSelectedList();
  TDataSet* ds = DataLink()->DataSet();
  if (ds == nullptr || ds->IsEmpty()) return;
  ds->CheckBrowseMode();
  TBookmark keep = ds->GetBookmark();
  TControlsDisabled held(ds);
  TBookmarkKept kept(ds, keep, false);
  for (ds->First(); !ds->Eof(); ds->Next()) selected_list_.push_back(ds->GetBookmark());
  ds->GotoBookmark(keep);
  kept.Close();
  // Notices are allowed again before the cache is rebuilt, since RefreshBookmarkList reads the
  // rows through the data link.
  held.Close();
  RefreshBookmarkList();
  Invalidate();
}

// No event is raised. With nothing selected the cache can simply be set to false, which saves
// going through the rows.
void TvcDBGrid::UnselectAll() {
  ClearSelectedList();
  std::fill(row_cache_.begin(), row_cache_.end(), false);
  Invalidate();
}

// Brings the list from click order into record order. Entries that stand for the same record keep
// their relative order, as only a negative result counts as less.
void TvcDBGrid::SortSelectedList() {
  TDataSet* ds = DataLink()->DataSet();
  if (ds == nullptr) return;
  std::stable_sort(selected_list_.begin(), selected_list_.end(),
                   [ds](TBookmark a, TBookmark b) { return vcDataSetCompareBookmarks(ds, a, b) < 0; });
}

// Unselects the records between two bookmarks, both ends included and given in either order. With
// records 2, 5 and 9 selected, a range from 8 to 4 is swapped to 4 to 8 and removes only 5. From
// and To must not be entries of the list itself, because entries are freed while the comparisons
// with the bounds go on.
void TvcDBGrid::RemoveSelected(TBookmark From, TBookmark To) {
  TDataSet* ds = DataLink()->DataSet();
  if (ds == nullptr || From == nullptr || To == nullptr) return;
  // 2 means the same record as 0 does.
  auto compare = [ds](TBookmark a, TBookmark b) {
    const int c = vcDataSetCompareBookmarks(ds, a, b);
    return c == 2 ? 0 : c;
  };
  if (compare(From, To) > 0) std::swap(From, To);
  std::vector<TBookmark> kept;
  for (TBookmark b : selected_list_) {
    if (compare(b, From) >= 0 && compare(b, To) <= 0) ds->FreeBookmark(b);
    else kept.push_back(b);
  }
  selected_list_ = std::move(kept);
  RefreshBookmarkList();
  Invalidate();
}

// Adds every record between the two bookmarks, both included, always walking forward and ending on
// From. With From at 7 and To at 3 it goes to 3 first and adds 3 to 7. From is handed to a
// TBookmarkKept here, while To stays the caller's, which is why MouseDown passes a new bookmark
// and its anchor.
void TvcDBGrid::SelectRecordRange(TBookmark From, TBookmark To) {
  TDataSet* ds = DataLink()->DataSet();
  if (ds == nullptr || From == nullptr || To == nullptr) return;
  const int screen_row = DataLink()->ActiveRecord();
  auto add_current = [&] {
    // Records already in the list are skipped, so overlapping ranges leave no duplicates that
    // would have to be unselected twice.
    if (!FindBookmark()) selected_list_.push_back(ds->GetBookmark());
  };
  auto before = [&](TBookmark Limit) {
    TBookmark here = ds->GetBookmark();
    const int c = vcDataSetCompareBookmarks(ds, here, Limit);
    ds->FreeBookmark(here);
    return c < 0;
  };
  TControlsDisabled held(ds);
  TBookmarkKept from(ds, From, false);
  if (vcDataSetCompareBookmarks(ds, From, To) < 0) {
    add_current();
    // The test comes before the step, so the last record added is the limit itself. Reaching the
    // end of the dataset stops the walk even if the limit was never met.
    while (before(To)) {
      ds->Next();
      if (ds->Eof()) break;
      add_current();
    }
    ds->GotoBookmark(From);
  } else {
    ds->GotoBookmark(To);
    add_current();
    while (before(From)) {
      ds->Next();
      if (ds->Eof()) break;
      add_current();
    }
    ds->GotoBookmark(From);
  }
  from.Close();
  held.Close();
  // Back on the screen row the record stood on.
  const int now = DataLink()->ActiveRecord();
  if (now != screen_row) {
    ds->MoveBy(screen_row - now);
    ds->MoveBy(now - screen_row);
  }
  RefreshBookmarkList();
  Invalidate();
}
