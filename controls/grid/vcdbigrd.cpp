/*
 * Shows a dataset's fields as grid columns and keeps the grid's rows, current cell, vertical
 * scroll bar and footer in step with the dataset. Dataset events reach TvcGridDataLink, which
 * hands them to the grid's LinkActive, DataChanged, Scroll, LayoutChanged, EditingChanged and
 * RecordChanged. LayoutChanged rebuilds the field map and the TvcColumn objects from it, then
 * sizes columns and rows; it needs a window handle. Row moves go through the dataset first, and
 * UpdateActive then sets the grid's row to match. Column settings live in tab-separated "Selected"
 * lines found by field name, and flags such as layout_in_progress_, in_update_row_count_ and
 * following_ keep these paths from re-entering one another.
 */
#include "controls/grid/vcdbigrd.h"

#include <algorithm>
#include <cmath>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcdbedit.h"
#include "controls/base/vcpict.h"
#include "controls/grid/vcdbigrdint.h"
#include "controls/grid/vcinplaceedit.h"
#include "controls/base/vcstr.h"
#include "controls/base/vcsystem.h"
#include "controls/base/vctextlines.h"
#include "platform/classes/typinfo.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/liveness.h"
#include "gui/windraw.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope.h"

using namespace vcgrid;

// ---- TvcGridDataLink ----------------------------------------------------------------------------

TvcGridDataLink::TvcGridDataLink(TvcCustomDBGrid* Grid) : grid_(Grid) {}
TvcGridDataLink::~TvcGridDataLink() = default;

// The name is resolved once to the field's index in the dataset, so the map must be rebuilt when
// fields are added, removed or reordered. The cap is tested before the name, so a full map throws
// even for an unknown field. Without a dataset or a matching field nothing is added and the result
// is false.
bool TvcGridDataLink::AddMapping(const std::string& FieldName) {
  if (FieldCount() >= kMaxMapSize)
    throw EInvalidGridOperation("Grid requested to display more than 256 columns");
  TDataSet* ds = DataSet();
  TField* field = ds ? ds->FindField(FieldName) : nullptr;
  if (field == nullptr) return false;
  // Room grows from 8 entries by doubling, never beyond the cap.
  if (map_.size() == map_.capacity())
    map_.reserve(std::min<size_t>(map_.empty() ? 8 : map_.capacity() * 2, kMaxMapSize));
  map_.push_back(field->Index());
  return true;
}

// Clearing a vector keeps its storage; shrink_to_fit asks for it to be given back, so that the
// next mapping can start again from 8 entries.
void TvcGridDataLink::ClearMapping() {
  map_.clear();
  map_.shrink_to_fit();
}

TField* TvcGridDataLink::GetFields(int I) const {
  TDataSet* ds = DataSet();
  if (I < 0 || I >= FieldCount() || ds == nullptr) return nullptr;
  return ds->Fields().Fields(map_[static_cast<size_t>(I)]);
}

bool TvcGridDataLink::DefaultFields() const {
  TDataSet* ds = DataSet();
  return ds == nullptr || ds->DefaultFields();
}

// Undoes in two stages. While a cell edit is still pending, only that is given up and the record
// stays in its edit state; a call with nothing pending cancels the record itself.
void TvcGridDataLink::Reset() {
  if (modified_) {
    RecordChanged(nullptr);
    return;
  }
  TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  // The question is asked only when the record really holds changes. Answering anything but Yes
  // leaves the record in edit with its values; an unmodified record is cancelled without asking.
  if (IsEditState(ds) && ds->Modified()) {
    if (MessageDlg(vcIntl()->UserMessages()->vcDBGridDiscardChanges(), mtConfirmation, {mbYes, mbNo}) != mrYes)
      return;
  }
  ds->Cancel();
}

void TvcGridDataLink::ActiveChanged() { grid_->LinkActive(Active()); }

// modified_ is cleared only after the grid has taken in the new data, since text pending for the
// old contents no longer applies.
void TvcGridDataLink::DataSetChanged() {
  grid_->DataChanged();
  modified_ = false;
}

void TvcGridDataLink::DataSetScrolled(int Distance) { grid_->Scroll(Distance); }

void TvcGridDataLink::LayoutChanged() { grid_->LayoutChanged(); }

// The footer flag raised here waits: CheckFooterUpdate acts only in browse state, so the totals
// are refreshed once the edit or insert has ended.
void TvcGridDataLink::EditingChanged() {
  grid_->EditingChanged();
  if (DataSource() && (DataSource()->State() == dsEdit || DataSource()->State() == dsInsert))
    grid_->footer_needs_update_ = true;
}

// While UpdateData is writing the editor's text, the change reported for the written field is the
// grid's own, so it neither refreshes the grid nor clears modified_. A null Field, meaning the
// whole record, is handled even then. The field-changed notice goes out in both cases as long as
// the dataset is in an edit state.
void TvcGridDataLink::RecordChanged(TField* Field) {
  if (Field == nullptr || !in_update_data_) {
    grid_->RecordChanged(Field);
    modified_ = false;
  }
  if (Field != nullptr && IsEditState(DataSet())) {
    grid_->FieldChanged(Field);
    grid_->field_change_reported_ = true;
  }
}

void TvcGridDataLink::UpdateData() {
  in_update_data_ = true;
  // Runs on an exception too, so a value the field rejects does not leave the link ignoring later
  // changes as if a write were still going on.
  TScopeExit undo([&] { in_update_data_ = false; modified_ = false; });
  if (modified_) grid_->UpdateData();
}

// ---- TvcColumn ----------------------------------------------------------------------------------

TvcColumn::TvcColumn(TvcCustomDBGrid* Grid, const std::string& FieldName) : grid_(Grid), field_name_(FieldName) {}

// The column holds no label of its own but looks it up in the grid's lines at each call. A
// placeholder, the column with an empty field name, answers with defaults and ignores writes,
// which lets callers use it without a test.
std::string TvcColumn::DisplayLabel() const {
  std::string value;
  if (!IsPlaceholder()) GetSelectedProp(&grid_->selected_, field_name_, sptUpdateLabel, value);
  return value;
}

void TvcColumn::SetDisplayLabel(const std::string& Value) {
  if (IsPlaceholder()) return;
  UpdateSelectedProp(&grid_->selected_, field_name_, Value, sptUpdateLabel);
  // With UseTFields the titles and widths are taken from the dataset's fields, so the line alone
  // would change nothing on screen.
  if (grid_->use_tfields_) {
    TDataSet* ds = grid_->link_->DataSet();
    if (TField* f = ds ? ds->FindField(field_name_) : nullptr) f->SetDisplayLabel(Value);
  }
  grid_->LayoutChanged();
  grid_->Invalidate();
}

// A missing line or a width that is not a number gives 0.
Integer TvcColumn::DisplayWidth() const {
  std::string value;
  if (!IsPlaceholder()) GetSelectedProp(&grid_->selected_, field_name_, sptUpdateWidth, value);
  return StrToIntDef(value, 0);
}

void TvcColumn::SetDisplayWidth(Integer Value) {
  if (IsPlaceholder()) return;
  UpdateSelectedProp(&grid_->selected_, field_name_, IntToStr(Value), sptUpdateWidth);
  if (grid_->use_tfields_) {
    TDataSet* ds = grid_->link_->DataSet();
    if (TField* f = ds ? ds->FindField(field_name_) : nullptr) f->SetDisplayWidth(Value);
  }
  grid_->LayoutChanged();
}

// Only an exact "T" means read-only; an absent flag or other text leaves the column writable as
// far as this line is concerned.
bool TvcColumn::ReadOnly() const {
  std::string value;
  if (!IsPlaceholder()) GetSelectedProp(&grid_->selected_, field_name_, sptUpdateReadOnly, value);
  return value == "T";
}

void TvcColumn::SetReadOnly(bool Value) {
  if (IsPlaceholder()) return;
  UpdateSelectedProp(&grid_->selected_, field_name_, Value ? "T" : "F", sptUpdateReadOnly);
}

// Setting the same text again costs no repaint, so an OnUpdateFooter handler may set its columns
// each time it runs.
void TvcColumn::SetFooterValue(const std::string& Text) {
  if (IsPlaceholder() || Text == footer_value_) return;
  footer_value_ = Text;
  grid_->InvalidateFooter();
}

// ---- TvcCustomDBGrid: construction --------------------------------------------------------------

namespace {
// The published setters can be handed a null list; this shared empty one stands in for it, so that
// writing null clears the lines.
const TStrings& EmptyLines() {
  static const TStringList empty;
  return empty;
}
}  // namespace

// The settings other controls and the library's routines read by name.
VELMORA_PUBLISH(TvcCustomDBGrid,
                PublishedStrings<TvcCustomDBGrid>(
                    "ControlType", [](TvcCustomDBGrid* g) { return g->ControlType(); },
                    [](TvcCustomDBGrid* g, TStrings* v) { g->SetControlType(v ? *v : EmptyLines()); }),
                PublishedStrings<TvcCustomDBGrid>(
                    "Selected", [](TvcCustomDBGrid* g) { return g->Selected(); },
                    [](TvcCustomDBGrid* g, TStrings* v) { g->SetSelected(v ? *v : EmptyLines()); }),
                PublishedBoolean<TvcCustomDBGrid>("ControlInfoInDataset", &TvcCustomDBGrid::ControlInfoInDataset,
                                                  &TvcCustomDBGrid::SetControlInfoInDataset),
                PublishedBoolean<TvcCustomDBGrid>("UseTFields", &TvcCustomDBGrid::UseTFields,
                                                  &TvcCustomDBGrid::SetUseTFields));

TvcCustomDBGrid::TvcCustomDBGrid(TComponent* AOwner)
    : TCustomGrid(AOwner),
      link_(std::make_unique<TvcGridDataLink>(this)),
      placeholder_(std::make_unique<TvcColumn>(this, "")),
      options_{dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgConfirmDelete,
               dgCancelOnExit, dgWordWrap},
      key_options_{dgAllowDelete, dgAllowInsert},
      edit_control_options_{ecoSearchOwnerForm},
      memo_attributes_{mSizeable, mWordWrap} {
  // Paired with the Release at the end of the destructor; the two must stay balanced for the
  // shared resources to be counted correctly.
  Shared::Get().Acquire();
  title_font_.Assign(*Font());
  SetColor(clWindow);
  // One indicator and one data column, one title and one data row: a minimal shape to hold until
  // LayoutChanged can run with a window handle.
  SetColCount(2);
  SetRowCount(2);
  ApplyGridOptions();
  SetColWidths(0, indicator_width_);
}

TvcCustomDBGrid::~TvcCustomDBGrid() {
  // Taking the button off the grid makes it call back SetIndicatorButton(nullptr), which needs the
  // grid's members and so comes before they are torn down.
  if (indicator_button_) indicator_button_->SetParent(nullptr);
  // The bookmark can be freed only through its dataset, so this has to happen before the data
  // source is let go below.
  if (row_bookmark_ && link_->DataSet()) link_->DataSet()->FreeBookmark(row_bookmark_);
  row_bookmark_ = nullptr;
  link_->SetDataSource(nullptr);
  Shared::Get().Release();
}

// ---- Data ---------------------------------------------------------------------------------------

void TvcCustomDBGrid::SetDataSource(TDataSource* Source) {
  if (Source == link_->DataSource()) return;
  // The free notification moves along with the link: the old source stops reporting its end to
  // this grid, and the new one makes Notification clear the link if it is freed first.
  if (link_->DataSource()) link_->DataSource()->RemoveFreeNotification(this);
  link_->SetDataSource(Source);
  if (Source) Source->FreeNotification(this);
  LinkActive(link_->Active());
}

void TvcCustomDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomGrid::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (link_ && AComponent == link_->DataSource()) SetDataSource(nullptr);
}

// DataCol counts from 0 at the first data column, without the indicator. Null comes back for a
// negative or too large column and on a closed dataset, so callers must test the result.
TField* TvcCustomDBGrid::GetColField(int DataCol) const {
  if (DataCol < 0 || !link_->Active() || DataCol >= link_->FieldCount()) return nullptr;
  return link_->GetFields(DataCol);
}

void TvcCustomDBGrid::SetSelectedIndex(int I) { MoveCol(I); }

TField* TvcCustomDBGrid::GetSelectedField() const { return GetColField(GetSelectedIndex()); }

// A field that is not among the shown columns leaves the current column where it is.
void TvcCustomDBGrid::SetSelectedField(TField* Field) {
  for (int i = 0; i < link_->FieldCount(); ++i)
    if (link_->GetFields(i) == Field) SetSelectedIndex(i);
}

// Takes grid coordinates. Cells whose data column or data row comes out negative, such as the
// titles, are no data cells, nor are columns past the last mapped field.
bool TvcCustomDBGrid::IsValidCell(int ACol, int ARow) const {
  TDataSet* ds = link_->DataSet();
  int col = DbCol(ACol);
  return ds != nullptr && col >= 0 && col < link_->FieldCount() && DbRow(ARow) >= 0 && vcDataSet(ds);
}

std::string TvcCustomDBGrid::GetFieldValue(int DataCol) {
  TField* field = GetColField(DataCol);
  return field ? field->DisplayText() : std::string();
}

bool TvcCustomDBGrid::IsSelectedRow(int) { return false; }

void TvcCustomDBGrid::FlushChanges() { link_->UpdateData(); }

// ---- Settings lines -----------------------------------------------------------------------------

void TvcCustomDBGrid::SetSelected(const TStrings& Lines) {
  selected_.Assign(Lines);
  LayoutChanged();
}

void TvcCustomDBGrid::SetControlType(const TStrings& Lines) {
  control_type_.Assign(Lines);
  Invalidate();
}

TStrings* TvcCustomDBGrid::GetControlType() {
  if (!control_info_in_dataset_) return &control_type_;
  return vcGetControlType(link_->DataSet());
}

void TvcCustomDBGrid::GetControlInfo(const std::string& FieldName, std::string& ControlType,
                                     std::string& Parameters) {
  ControlType.clear();
  Parameters.clear();
  if (control_info_in_dataset_) {
    if (link_->DataSet()) vcDataSet_GetControl(link_->DataSet(), FieldName, ControlType, Parameters);
  } else {
    vcDataSet_GetControl(this, FieldName, ControlType, Parameters);
  }
  // With custom controls disabled, a line naming an edit control is reported as if there were no
  // line, so callers treat the cell as a plain one.
  if (edit_control_options_.Contains(ecoDisableCustomControls) && isVCEditControl(ControlType)) {
    ControlType.clear();
    Parameters.clear();
  }
}

// A plain name is looked up on a form: the grid's owner form with ecoSearchOwnerForm, else the
// form it sits on. A dotted name is looked up in the dataset's owner by the part after the first
// dot, so "Data.NameEdit" searches there for "NameEdit"; the part before the dot is not checked.
// Null is returned for no match and for a component that is not a TCustomEdit.
TCustomEdit* TvcCustomDBGrid::FindEditControl(const std::string& Name) {
  TComponent* found = nullptr;
  std::string::size_type dot = Name.find('.');
  if (dot != std::string::npos) {
    TDataSet* ds = link_->DataSet();
    TComponent* owner = ds ? ds->Owner() : nullptr;
    if (owner) found = owner->FindComponent(Name.substr(dot + 1));
  } else {
    TComponent* form = edit_control_options_.Contains(ecoSearchOwnerForm) ? vcGetOwnerForm(this)
                                                                           : GetParentForm();
    if (form) found = form->FindComponent(Name);
  }
  return dynamic_cast<TCustomEdit*>(found);
}

void TvcCustomDBGrid::SetControlType(const std::string& FieldName, TvcFieldControlType ControlType,
                                     const std::string& Param) {
  const std::string type = vcControlTypeName(ControlType);
  const bool names_control = ControlType == fctCustom || ControlType == fctLookupCombo ||
                             ControlType == fctComboBox || ControlType == fctRichEdit;
  if (names_control && !edit_control_options_.Contains(ecoDisableCustomControls)) {
    if (TCustomEdit* edit = FindEditControl(Param)) {
      // Hidden before it becomes a child of the grid, so it does not show up inside the grid at
      // its old position. Font, border and 3-D look are then matched to the cell it will be
      // floated over.
      edit->SetVisible(false);
      edit->SetParent(this);
      vcSetControlDataSource(edit, DataSource());
      vcSetControlDataField(edit, FieldName);
      edit->SetCtl3D(false);
      edit->SetFont(*Font());
      edit->SetBorderStyle(bsNone);
    }
  }
  // The line goes to whichever object GetControlInfo reads from. When that is the dataset and none
  // is attached, the line is not stored.
  TObject* target = control_info_in_dataset_ ? static_cast<TObject*>(link_->DataSet()) : this;
  if (target) vcDataSet_SetControl(target, FieldName, type, Param);
  Invalidate();
}

// The first line that matches the field decides, and it fills in the two values; on a false result
// the caller should not use them.
bool TvcCustomDBGrid::IsCheckBox(int ACol, int ARow, std::string& CheckedValue, std::string& UncheckedValue) {
  if (!IsValidCell(ACol, ARow)) return false;
  TField* field = GetColField(DbCol(ACol));
  TStrings* lines = GetControlType();
  if (field == nullptr || lines == nullptr) return false;
  for (int i = 0; i < lines->Count(); ++i)
    if (vcCheckBoxLine(lines->Strings(i), field->FieldName(), CheckedValue, UncheckedValue)) return true;
  return false;
}

// ---- Columns ------------------------------------------------------------------------------------

TvcColumn* TvcCustomDBGrid::ColumnByName(const std::string& FieldName) const {
  for (const auto& c : columns_)
    if (vcEqualStr(c->FieldName(), FieldName)) return c.get();
  // An unknown name yields the placeholder rather than null, so a caller can set a footer text or
  // width on the result without checking it.
  return placeholder_.get();
}

TvcColumn* TvcCustomDBGrid::GetColumn(int DataCol) const {
  TField* field = GetColField(DataCol);
  return ColumnByName(field ? field->FieldName() : std::string());
}

// Raising the layout flag makes ColWidthsChanged leave this width out of the "Selected" lines and
// fields. The old flag value is put back, not false, because SizeLastColumn calls this from inside
// a running layout too.
void TvcCustomDBGrid::SetColWidthsPixels(int Col, Integer Width) {
  bool was = layout_in_progress_;
  layout_in_progress_ = true;
  TScopeExit undo([&] { layout_in_progress_ = was; });
  SetColWidths(Col, Width);
}

// Looks only at the grid's own line; a field that is read-only in the dataset is tested separately
// in SetColumnAttributes.
bool TvcCustomDBGrid::ColumnReadOnlyFlag(TField* Field) const {
  if (Field == nullptr) return false;
  std::string flag;
  GetSelectedProp(&selected_, Field->FieldName(), sptUpdateReadOnly, flag);
  return flag == "T";
}

// The title is the third part of the field's line: "Name", "20" and "Customer" separated by tabs
// give "Customer". With UseTFields, or with fewer than three parts, the field's own label is used.
std::string TvcCustomDBGrid::TitleText(TField* Field) const {
  if (Field == nullptr) return {};
  if (use_tfields_) return Field->DisplayLabel();
  int index = -1;
  if (vcFindSelected(&selected_, Field->FieldName(), index)) {
    std::vector<std::string> tokens = vcSplitLine(selected_.Strings(index), '\t');
    if (tokens.size() >= 3) return tokens[2];
  }
  return Field->DisplayLabel();
}

// ---- Layout -------------------------------------------------------------------------------------

void TvcCustomDBGrid::DefineFieldMap() {
  TDataSet* ds = link_->DataSet();
  if (ds == nullptr) return;
  if (use_tfields_) {
    for (int i = 0; i < ds->FieldCount(); ++i) {
      TField* f = ds->Fields().Fields(i);
      if (f->Visible()) link_->AddMapping(f->FieldName());
    }
  } else {
    // The index advances only when a line is kept, because deleting line i moves the next one into
    // its place.
    for (int i = 0; i < selected_.Count();) {
      std::string name = vcSplitLine(selected_.Strings(i), '\t')[0];
      // A missing field counts as gone only while the dataset is open; on a closed one the field
      // list need not exist yet, and deleting lines then would lose the program's settings.
      if (link_->Active() && ds->FindField(name) == nullptr) {
        selected_.Delete(i);  // the field is gone: so is its line
        continue;
      }
      link_->AddMapping(name);
      ++i;
    }
  }
  // Columns in map order. A field that keeps its column keeps the same
  // object, footer text included, so a column the program holds stays valid
  // across layouts; columns of fields no longer shown are freed.
  std::vector<std::unique_ptr<TvcColumn>> columns;
  for (int i = 0; i < link_->FieldCount(); ++i) {
    const std::string name = link_->GetFields(i)->FieldName();
    std::unique_ptr<TvcColumn> column;
    // Columns already taken over are null by now and are passed over, so a field mapped twice gets
    // two separate objects instead of one being moved twice.
    for (auto& old : columns_)
      if (old && vcEqualStr(old->FieldName(), name)) {
        column = std::move(old);
        break;
      }
    if (!column) column = std::make_unique<TvcColumn>(this, name);
    columns.push_back(std::move(column));
  }
  columns_ = std::move(columns);
}

void TvcCustomDBGrid::LayoutChanged() {
  // The steps below set widths and counts that can raise further layout requests; a request made
  // while one is running is dropped instead of nesting.
  if (ComponentState().Contains(csLoading) || !HandleAllocated() || layout_in_progress_) return;
  layout_in_progress_ = true;
  {
    TScopeExit undo([&] { layout_in_progress_ = false; });
    title_offset_ = options_.Contains(dgTitles) ? 1 : 0;
    LayoutGrid();
    indicator_offset_ = options_.Contains(dgIndicator) ? 1 : 0;
    link_->ClearMapping();
    if (link_->Active()) DefineFieldMap();
    else columns_.clear();
    int count = link_->FieldCount();
    // On a closed dataset no field is mapped, so the columns are counted from the lines and the
    // grid keeps its planned shape.
    if (!use_tfields_ && count == 0) count = selected_.Count();
    SetColCount(std::max(indicator_offset_ + count, indicator_offset_ + 1));
    // Leaves at least one column to scroll. With 5 columns, an indicator and 9 fixed columns asked
    // for, 1 + 9 is cut to 4.
    Integer fixed = std::clamp<Integer>(indicator_offset_ + data_fixed_cols_, 0, ColCount() - 1);
    if (TCustomGrid::FixedCols() != fixed) TCustomGrid::SetFixedCols(fixed);
    if (indicator_offset_ == 1) {
      SetColWidths(0, indicator_width_);
      // The indicator column holds no field and must not be the current one.
      if (Col() == 0) SetCol(1);
    }
    HideControls();
    SetColumnAttributes();
    // Has to follow SetColumnAttributes, which sets the widths from scratch; this step only
    // stretches the last column over what is left.
    SizeLastColumn();
    UpdateRowCount();
    // New heights change how many rows fit even when the rows shown so far
    // all still fit, so the window is measured again whenever they change.
    const Integer old_row = DefaultRowHeight(), old_title = RowHeights(0);
    CalcRowHeight();
    if (DefaultRowHeight() != old_row || RowHeights(0) != old_title) UpdateRowCount();
    CheckFooterUpdate();
  }
  // Done after the layout flag is down: a height set by DoPerfectFit must reach Resize, which
  // counts the rows again only outside a layout.
  UpdateActive();
  if (AllowPerfectFit()) DoPerfectFit();
  Invalidate();
}

bool TvcCustomDBGrid::AllowPerfectFit() const {
  const TComponentState state = ComponentState();
  return state.Contains(csDesigning) && !state.Contains(csLoading) && Options().Contains(dgPerfectRowFit) &&
         Align() != alTop && Align() != alBottom && Align() != alClient;
}

// Shrinks or grows the height to whole rows, at least one. With a border of 4, a title of 21 and
// rows of 18 with their lines, a height of 200 gives (200 - 4 - 21) / 18 = 9 rows and a new height
// of 21 + 162 + 4 = 187. Running it again on 187 gives 9 rows once more, so the height settles.
void TvcCustomDBGrid::DoPerfectFit() {
  const Integer border = ShowHorzScrollBar() ? 5 + GetSystemMetrics(SM_CYHSCROLL) : 4;
  Integer fixed = 0;
  for (Integer r = 0; r < FixedRows() && r < RowCount(); ++r) fixed += RowHeights(r) + GridLineWidth();
  const Integer row = DefaultRowHeight() + GridLineWidth();
  if (row <= 0) return;
  const Integer rows = std::max<Integer>(1, (Height() - border - fixed) / row);
  const Integer fitted = fixed + rows * row + border;
  if (fitted != Height()) SetHeight(fitted);
}

// The width is the character count times the width of "0" plus 4 pixels: 10 characters at 6 pixels
// give 64. Unless dgNoLimitColSize is set, the longest title piece can widen it, "~" being the
// line break within a title. A missing width counts as 0 characters.
void TvcCustomDBGrid::SetColumnAttributes() {
  TCanvas* canvas = Canvas();
  for (int i = 0; i < link_->FieldCount(); ++i) {
    TField* field = link_->GetFields(i);
    // Set again for each column, as measuring the previous title left the title font on the
    // canvas.
    canvas->SetFont(*Font());
    Integer chars = 0;
    if (use_tfields_) {
      chars = field->DisplayWidth();
    } else {
      std::string w;
      GetSelectedProp(&selected_, field->FieldName(), sptUpdateWidth, w);
      chars = StrToIntDef(w, 0);
    }
    Integer width = chars * canvas->TextWidth("0") + 4;
    if (options_.Contains(dgTitles) && !options_.Contains(dgNoLimitColSize)) {
      canvas->SetFont(title_font_);
      for (const std::string& piece : vcSplitLine(TitleText(field), '~'))
        width = std::max(width, canvas->TextWidth(piece) + 4);
    }
    const int col = indicator_offset_ + i;
    SetColWidths(col, width);
    // Tab passes over columns that the field or the line marks read-only, and over calculated
    // fields unless edit_calculated_ is set.
    bool stop = !field->ReadOnly() && !ColumnReadOnlyFlag(field);
    if (!edit_calculated_ && field->FieldKind() == fkCalculated) stop = false;
    SetTabStops(col, stop);
  }
  canvas->SetFont(*Font());
}

// A text height of 13 gives 13 + 2, plus 1 for row lines, so 16; at 150 percent that becomes 24.
// The title row is worked out from its own font and line count and does not take the percentage,
// but it grows to hold the indicator button.
void TvcCustomDBGrid::CalcRowHeight() {
  TCanvas* canvas = Canvas();
  canvas->SetFont(*Font());
  Integer h = canvas->TextHeight("W") + 2;
  if (options_.Contains(dgRowLines)) ++h;
  h = h * row_height_percent_ / 100;
  SetDefaultRowHeight(h);
  if (options_.Contains(dgTitles)) {
    canvas->SetFont(title_font_);
    Integer t = canvas->TextHeight("W") * title_lines_ + 4;
    if (!options_.Contains(dgRowLines)) ++t;
    if (options_.Contains(dgIndicator) && indicator_button_) {
      t = std::max(t, indicator_button_->Height());
      t += options_.Contains(dgRowLines) ? -1 : 1;
    }
    SetRowHeights(0, t);
    canvas->SetFont(*Font());
  }
}

void TvcCustomDBGrid::UpdateRowCount() {
  // Setting row and buffer counts can lead back here, for instance through UpdateActive when the
  // active record lies beyond the rows.
  if (in_update_row_count_) return;
  in_update_row_count_ = true;
  TScopeExit undo([&] { in_update_row_count_ = false; });
  // The grid must have a row beyond the fixed ones before the number of fixed rows is raised.
  if (RowCount() < title_offset_ + 1) SetRowCount(title_offset_ + 1);
  if (TCustomGrid::FixedRows() != title_offset_) TCustomGrid::SetFixedRows(title_offset_);
  if (link_->Active() && link_->RecordCount() > 0 && HandleAllocated()) {
    SetRowCount(1000);  // to measure the rows that fit
    int visible = std::max<Integer>(1, VisibleRowCount());
    // The record window is about to shrink past the active record, as with 20 buffers, 10 visible
    // rows and active record 15. The window then shifts and the rows show other records.
    if (visible < link_->BufferCount() && link_->ActiveRecord() >= visible) Invalidate();
    link_->SetBufferCount(visible);
    // With fewer records than would fit, the grid ends at the last record; a closed or empty
    // dataset keeps one blank row instead.
    SetRowCount(link_->RecordCount() + title_offset_);
    UpdateActive();
  } else {
    SetRowCount(title_offset_ + 1);
  }
}

// ActiveRecord is a position inside the record window, not in the dataset: with titles shown,
// active record 3 is grid row 4.
void TvcCustomDBGrid::UpdateActive() {
  if (!link_->Active()) return;
  int row = link_->ActiveRecord() + title_offset_;
  if (row >= RowCount()) {
    UpdateRowCount();
    row = RowCount() - 1;
  }
  if (row != Row() && row >= title_offset_) {
    // Tells SelectCell that the dataset has already moved. Without it, setting the row would be
    // taken as a request to move the dataset by the same distance again.
    bool was = following_;
    following_ = true;
    TScopeExit undo([&] { following_ = was; });
    SetRow(row);
  }
  if (EditorMode() && !options_.Contains(dgAlwaysShowEditor)) HideEditor();
  TField* field = GetSelectedField();
  // An editor still open is reloaded only when the field's text is no longer the one editing
  // started from.
  if (field && EditorMode() && field->EditText() != editor_start_text_) InvalidateEditor();
}

// Only widens, never narrows. With a client width of 400, an indicator of 11, columns of 100 and
// 120, lines of 1 and 22 taken for the scroll bar, the sum is 12 + 101 + 121 + 22 = 256 and the
// last column may grow to 143. Columns scrolled off to the left are not counted.
void TvcCustomDBGrid::SizeLastColumn() {
  if (!HandleAllocated() || ColCount() < 1) return;
  const Integer lw = GridLineWidth();
  Integer sum = 0;
  if (indicator_offset_ == 1) sum += ColWidths(0) + lw;
  for (Integer c = LeftCol(); c < ColCount() - 1; ++c) sum += ColWidths(c) + lw;
  if (show_vert_scroll_bar_) sum += GetSystemMetrics(SM_CXVSCROLL) + 5;
  TRect client = GetClientRect();
  Integer last = client.Width() - sum - lw;
  if (last > ColWidths(ColCount() - 1)) SetColWidthsPixels(ColCount() - 1, last);
}

void TvcCustomDBGrid::ColWidthsChanged() {
  TCustomGrid::ColWidthsChanged();
  // Widths the layout itself sets are not choices of the user and must not be written back to the
  // lines or fields.
  if (layout_in_progress_ || !width_write_back_ || !link_->Active() || !HandleAllocated()) return;
  TCanvas* canvas = Canvas();
  canvas->SetFont(*Font());
  const Integer z = std::max<Integer>(1, canvas->TextWidth("0"));
  // Fields first read, then written: a width written to a field re-lays the grid out.
  std::vector<std::pair<TField*, Integer>> widths;
  for (int i = 0; i < link_->FieldCount(); ++i)
    widths.emplace_back(link_->GetFields(i), (ColWidths(indicator_offset_ + i) - 4 + z / 2 - 3) / z);
  if (use_tfields_) {
    for (auto& [field, w] : widths) field->SetDisplayWidth(w);
    return;
  }
  for (auto& [field, w] : widths) {
    int index = -1;
    if (!vcFindSelected(&selected_, field->FieldName(), index)) continue;
    std::vector<std::string> tokens = vcSplitLine(selected_.Strings(index), '\t');
    tokens.resize(std::max<size_t>(tokens.size(), 3));
    std::string line = tokens[0] + '\t' + IntToStr(w) + '\t' + tokens[2];
    // Carries the line's fourth part over, so that a new width does not drop the setting kept
    // there.
    if (tokens.size() >= 4) line += '\t' + tokens[3];
    selected_.SetStrings(index, line);
  }
}

void TvcCustomDBGrid::CreateHandle() {
  TCustomGrid::CreateHandle();
  // Layout requests made before the window existed were dropped, so settings given until then take
  // effect here.
  LayoutChanged();
}

void TvcCustomDBGrid::Resize() {
  TCustomGrid::Resize();
  if (HandleAllocated() && !layout_in_progress_) {
    // Another height means another number of rows, and with it another size of the dataset's
    // record window.
    UpdateRowCount();
    Invalidate();
  }
}

void TvcCustomDBGrid::CMFontChanged(TMessage& Message) {
  TCustomGrid::CMFontChanged(Message);
  LayoutChanged();
}

void TvcCustomDBGrid::UpdateVertScrollBar() {
  // The vertical bar follows the dataset, not the rows: by record number on
  // a sequenced dataset, else at the top, in the middle or at the end.
  if (!HandleAllocated()) return;
  TDataSet* ds = link_->DataSet();
  bool show = show_vert_scroll_bar_ && link_->Active();
  ShowScrollBar(SB_VERT, show);
  if (!show) return;
  SetScrollPage(SB_VERT, 1);
  if (ds->IsSequenced()) {
    SetScrollRange(SB_VERT, 0, kSequencedScrollMax);
    Integer pos;
    // Bof is tested first, so a dataset that is at both ends at once, such as an empty one, shows
    // the thumb at the top.
    if (ds->Bof()) pos = 0;
    else if (ds->Eof()) pos = kSequencedScrollMax;
    else pos = (std::max<Integer>(ds->RecNo(), 1) - 1) * kSequencedScrollMax / std::max<Integer>(ds->RecordCount() - 1, 1);
    SetScrollPos(SB_VERT, std::clamp<Integer>(pos, 0, kSequencedScrollMax));
  } else {
    SetScrollRange(SB_VERT, 0, 4);
    // The thumb rests only at 0, 2 or 4. Positions 1 and 3 stay free so that dropping the thumb
    // there can mean a page up or down in WMVScroll.
    SetScrollPos(SB_VERT, ds->Bof() ? 0 : ds->Eof() ? 4 : 2);
  }
}

void TvcCustomDBGrid::WMVScroll(TMessage& Message) {
  if (!Focused() && CanFocus()) SetFocus();
  if (!link_->Active()) return;
  TDataSet* ds = link_->DataSet();
  // The message packs two values: the low 16 bits hold the scroll code, the next 16 the thumb
  // position.
  const int code = static_cast<int>(Message.WParam & 0xFFFF);
  const Integer pos = static_cast<Integer>((Message.WParam >> 16) & 0xFFFF);
  switch (code) {
    case SB_LINEUP: PriorRow(); break;
    case SB_LINEDOWN: NextRow(); break;
    case SB_PAGEUP: ds->MoveBy(-VisibleRowCount()); break;
    case SB_PAGEDOWN: ds->MoveBy(VisibleRowCount()); break;
    case SB_TOP: ds->First(); break;
    case SB_BOTTOM: ds->Last(); break;
    case SB_THUMBPOSITION:
      if (ds->IsSequenced()) {
        if (pos <= 0) ds->First();
        else if (pos >= kSequencedScrollMax) ds->Last();
        else {
          // A pending edit has to be settled before the jump to another record.
          ds->CheckBrowseMode();
          // The inverse of the position set in UpdateVertScrollBar. With 200 records, a thumb
          // halfway gives 100 + 1 = record 101. As pos is below the maximum here, the result
          // cannot pass the last record.
          ds->SetRecNo(ds->RecordCount() * pos / kSequencedScrollMax + 1);
        }
      } else {
        switch (pos) {
          case 0: ds->First(); break;
          case 1: ds->MoveBy(-VisibleRowCount()); break;
          case 3: ds->MoveBy(VisibleRowCount()); break;
          case 4: ds->Last(); break;
          default: break;
        }
      }
      break;
    default: break;  // thumb tracking moves nothing until the thumb is let go
  }
}

// ---- Options and properties ---------------------------------------------------------------------

void TvcCustomDBGrid::ApplyGridOptions() {
  TGridOptions o;
  if (options_.Contains(dgColLines)) o.Include(goFixedVertLine), o.Include(goVertLine);
  if (options_.Contains(dgRowLines)) o.Include(goFixedHorzLine), o.Include(goHorzLine);
  // dgColumnResize also lets the user drag columns to another place, not just size them.
  if (options_.Contains(dgColumnResize)) o.Include(goColSizing), o.Include(goColMoving);
  if (options_.Contains(dgTabs)) o.Include(goTabs);
  // Row selection wins over editing: with both options set, the base grid gets no in-place
  // editing.
  if (options_.Contains(dgRowSelect)) o.Include(goRowSelect);
  else if (options_.Contains(dgEditing)) o.Include(goEditing);
  if (options_.Contains(dgAlwaysShowEditor)) o.Include(goAlwaysShowEditor);
  TCustomGrid::SetOptions(o);
}

void TvcCustomDBGrid::SetOptions(TvcDBGridOptions Value) {
  if (Value == options_) return;
  const TvcDBGridOptions old = options_;
  options_ = Value;
  ApplyGridOptions();
  if (old.Contains(dgWordWrap) != Value.Contains(dgWordWrap)) {
    // An editor already created keeps its own copy of the setting and has to be told.
    if (auto* editor = dynamic_cast<TvcInplaceEdit*>(InplaceEditor())) editor->SetWordWrap(Value.Contains(dgWordWrap));
    Invalidate();
  }
  // A change in one of these needs a new layout. One run covers them together, hence the break
  // after the first difference.
  static const TvcDBGridOption relayout[] = {dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColLines,
                                             dgRowLines, dgRowSelect, dgAlwaysShowSelection, dgPerfectRowFit,
                                             dgShowFooter};
  for (TvcDBGridOption o : relayout)
    if (old.Contains(o) != Value.Contains(o)) {
      LayoutChanged();
      break;
    }
}

void TvcCustomDBGrid::SetUseTFields(bool Value) {
  if (Value == use_tfields_) return;
  use_tfields_ = Value;
  LayoutChanged();
}

void TvcCustomDBGrid::SetControlInfoInDataset(bool Value) {
  control_info_in_dataset_ = Value;
  Invalidate();
}

void TvcCustomDBGrid::SetDefaultDrawing(bool Value) {
  default_drawing_ = Value;
  Invalidate();
}

void TvcCustomDBGrid::SetTitleButtons(bool Value) {
  title_buttons_ = Value;
  Invalidate();
}

void TvcCustomDBGrid::SetPressedTitleCol(Integer Col) {
  if (Col == pressed_title_col_) return;
  pressed_title_col_ = Col;
  Invalidate();
}

void TvcCustomDBGrid::SetTitleLines(Integer Value) {
  // Below one line the title row would shrink to its margin, because CalcRowHeight multiplies the
  // text height by this number.
  title_lines_ = std::max<Integer>(1, Value);
  LayoutChanged();
}

void TvcCustomDBGrid::SetTitleAlignment(TAlignment Value) {
  title_alignment_ = Value;
  Invalidate();
}

void TvcCustomDBGrid::SetTitleColor(TColor Value) {
  title_color_ = Value;
  Invalidate();
}

void TvcCustomDBGrid::SetTitleFont(const TFont& Value) {
  title_font_.Assign(Value);
  // A title font of its own ends following the parent's font.
  if (!ComponentState().Contains(csLoading) && !following_parent_font_) SetParentFont(false);
  if (options_.Contains(dgTitles)) LayoutChanged();
}

void TvcCustomDBGrid::CMParentFontChanged(TMessage& Message) {
  TCustomGrid::CMParentFontChanged(Message);
  if (!ParentFont()) return;
  // Without this flag SetTitleFont would take the inherited font for one of the title's own and
  // switch ParentFont off, and later changes of the parent's font would no longer arrive.
  following_parent_font_ = true;
  TScopeExit undo([&] { following_parent_font_ = false; });
  SetTitleFont(*Font());
}

void TvcCustomDBGrid::SetRowHeightPercent(Integer Percent) {
  if (Percent < 1) {
    row_height_percent_ = 100;
    return;
  }
  if (Percent == row_height_percent_) return;
  row_height_percent_ = Percent;
  LayoutChanged();
}

void TvcCustomDBGrid::SetIndicatorColor(TIndicatorColorType Value) {
  indicator_color_ = Value;
  InvalidateCol(0);
}

void TvcCustomDBGrid::SetFooterColor(TColor Value) {
  footer_color_ = Value;
  Invalidate();
}

void TvcCustomDBGrid::SetFooterCellColor(TColor Value) {
  footer_cell_color_ = Value;
  Invalidate();
}

void TvcCustomDBGrid::SetFooterHeight(Integer Value) {
  footer_height_ = Value;
  LayoutChanged();
}

// A height of 0 or less means automatic: a row of 17 gives a strip of 21, or 23 with 3-D cells.
Integer TvcCustomDBGrid::FooterStripHeight() const {
  Integer h = footer_height_ > 0 ? footer_height_ : DefaultRowHeight() + 4;
  if (options_.Contains(dgFooter3DCells)) h += 2;
  return h;
}

// Cutting the strip off the client area keeps the rows out of the footer, since the space for them
// is measured on this rectangle. GetFooterRect relies on it too: the footer begins where this
// rectangle ends.
TRect TvcCustomDBGrid::GetClientRect() const {
  TRect r = TCustomGrid::GetClientRect();
  if (options_.Contains(dgShowFooter)) r.Bottom = std::max(r.Top, r.Bottom - FooterStripHeight());
  return r;
}

TRect TvcCustomDBGrid::GetFooterRect() const {
  const TRect client = GetClientRect();
  TRect r;
  r.Left = client.Left;
  r.Right = client.Right;
  r.Top = client.Bottom;
  r.Bottom = r.Top + FooterStripHeight() - (footer_height_ > 0 ? 1 : 0);
  return r;
}

// Taken one pixel larger at top and bottom because PaintFooter also draws a line just above the
// strip.
void TvcCustomDBGrid::InvalidateFooter() {
  if (!options_.Contains(dgShowFooter) || !HandleAllocated()) return;
  TRect r = GetFooterRect();
  r.Top -= 1;
  r.Bottom += 1;
  InvalidateRect(this, &r, false);
}

void TvcCustomDBGrid::PaintFooter() {
  TCanvas* canvas = GetCanvas();
  TRect r = GetFooterRect();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(Color());
  // Clears the full width first, so the part right of the last column is left in the grid's own
  // colour when the strip ends early.
  canvas->FillRect(MakeRect(r.Left, r.Top - 1, r.Right, r.Bottom + 1));
  // The strip ends after the last visible column.
  Integer right = r.Left;
  for (int c = 0; c < ColCount(); ++c) {
    const TRect cell = CellRect(c, 0);
    if (!IsRectEmpty(cell)) right = std::max(right, cell.Right + 1);
  }
  TRect strip = MakeRect(r.Left, r.Top, std::min(right, r.Right), r.Bottom);
  Line(canvas, clBlack, strip.Left, strip.Top - 1, strip.Right, strip.Top - 1);
  canvas->LineTo(strip.Right, strip.Bottom);
  canvas->Brush()->SetColor(footer_color_);
  canvas->FillRect(strip);
  Line(canvas, clWhite, strip.Left, strip.Bottom - 1, strip.Left, strip.Top);
  canvas->LineTo(strip.Right, strip.Top);
  Line(canvas, clBlack, strip.Left, strip.Bottom - 1, strip.Right, strip.Bottom - 1);
  // A closed dataset still shows the empty strip, but there are no fields to draw cells for.
  if (!link_->Active()) return;
  // Fixed columns stay in view while LeftCol moves with the scrolling, so they are painted on
  // their own.
  for (int c = IndicatorOffset(); c < IndicatorOffset() + data_fixed_cols_ && c < ColCount(); ++c)
    PaintFooterCell(c, r);
  for (int c = LeftCol(); c < ColCount(); ++c) PaintFooterCell(c, r);
}

void TvcCustomDBGrid::PaintFooterCell(int GridCol, const TRect& Footer) {
  // The footer is not a grid row; its cells borrow left and right from row 0, and an empty
  // rectangle means that the column is scrolled out of view.
  const TRect cell = CellRect(GridCol, 0);
  if (IsRectEmpty(cell)) return;
  TvcColumn* column = GetColumn(DbCol(GridCol));
  TField* field = GetColField(DbCol(GridCol));
  const std::string text = column ? column->FooterValue() : std::string();
  TCanvas* canvas = GetCanvas();
  canvas->Brush()->SetColor(footer_cell_color_);
  canvas->SetFont(*Font());
  TRect r = MakeRect(cell.Left, Footer.Top + 2, cell.Right, Footer.Bottom - 2);
  bool default_drawing = true;
  // Called even when the text is empty, so a handler can draw in columns without a footer value.
  // If it clears default_drawing, nothing more is painted here.
  if (OnDrawFooterCell)
    OnDrawFooterCell(this, canvas, r, field, text, default_drawing);
  if (!default_drawing || text.empty()) return;
  canvas->FillRect(r);
  r.Top = Footer.Top + 1;
  r.Bottom = Footer.Bottom - 1;
  r.Left -= 1;
  Line(canvas, clBtnShadow, r.Left + 1, r.Bottom - 2, r.Left + 1, r.Top + 1);
  canvas->LineTo(r.Right - 1, r.Top + 1);
  if (options_.Contains(dgFooter3DCells)) {
    Line(canvas, clBlack, r.Left + 2, r.Bottom - 3, r.Left + 2, r.Top + 2);
    canvas->LineTo(r.Right - 2, r.Top + 2);
    Line(canvas, clBtnHighlight, r.Left + 1, r.Bottom - 2, r.Right - 1, r.Bottom - 2);
    canvas->LineTo(r.Right - 1, r.Top);
    Line(canvas, clBtnFace, r.Left + 2, r.Bottom - 3, r.Right - 2, r.Bottom - 3);
    canvas->LineTo(r.Right - 2, r.Top + 1);
  } else {
    Line(canvas, clBtnHighlight, r.Left + 1, r.Bottom - 2, r.Right - 1, r.Bottom - 2);
    canvas->LineTo(r.Right - 1, r.Top);
  }
  TRect text_rect = r;
  text_rect.Top += (r.Height() - canvas->TextHeight("A")) / 2;
  text_rect.Left = cell.Left + 5;
  text_rect.Right = cell.Left + ColWidths(GridCol) - 9;
  Cardinal align = DT_LEFT;
  const TAlignment a = field ? field->Alignment() : taLeftJustify;
  if (a == taRightJustify) align = DT_RIGHT;
  else if (a == taCenter) align = DT_CENTER;
  // A clear brush keeps the text's background from covering the bevel just drawn; the solid style
  // is put back for the next cell.
  canvas->Brush()->SetStyle(bsClear);
  DrawText(canvas, text, text_rect, align | DT_EXPANDTABS | DT_NOPREFIX);
  canvas->Brush()->SetStyle(bsSolid);
}

// Finds out whether the totals may be out of date and has them recomputed. It acts only in browse
// state, so a flag raised during an edit stays up until the edit ends.
void TvcCustomDBGrid::CheckFooterUpdate() {
  if (!OnUpdateFooter || !HandleAllocated() || !link_->DataSource() || link_->DataSource()->State() != dsBrowse)
    return;
  TDataSet* ds = link_->DataSet();
  if (!footer_needs_update_) {
    // Another master record: the detail rows summed are others.
    TDataSource* master_source = vcGetControlDataSource(ds);
    TDataSet* master = master_source ? master_source->DataSet() : nullptr;
    if (master && master->Active()) {
      const TBookmarkStr now = master->Bookmark();
      // A master seen for the first time is only remembered; the flag goes up when the same master
      // has since moved to another record.
      if (footer_master_ == master && now != footer_master_bookmark_) footer_needs_update_ = true;
      footer_master_ = master;
      footer_master_bookmark_ = now;
    }
  }
  // The record last current was deleted.
  // (A bookmark of another order, taken before an index switch, tells nothing.)
  if (!footer_needs_update_ && !footer_row_bookmark_.empty() &&
      footer_row_bookmark_.size() == static_cast<size_t>(ds->BookmarkSize()) &&
      !ds->BookmarkValid(const_cast<char*>(footer_row_bookmark_.data())))
    footer_needs_update_ = true;
  // An empty dataset has no record to mark, and the empty string makes the next call skip the test
  // for a deleted record.
  footer_row_bookmark_ = ds->IsEmpty() ? TBookmarkStr() : ds->Bookmark();
  if (!footer_needs_update_) return;
  // Lowered before the handler runs, so that a handler which moves or refreshes the dataset does
  // not set off the same update again.
  footer_needs_update_ = false;
  DoUpdateFooter();
}

void TvcCustomDBGrid::SetShowHorzScrollBar(bool Value) {
  // The base grid gets at most the horizontal bar. The vertical one shows the position in the
  // dataset and is run by UpdateVertScrollBar.
  SetScrollBars(Value ? ssHorizontal : ssNone);
}

void TvcCustomDBGrid::SetShowVertScrollBar(bool Value) {
  show_vert_scroll_bar_ = Value;
  UpdateVertScrollBar();
}

void TvcCustomDBGrid::SetFixedCols(Integer N) {
  // Stored as given; the layout keeps it inside the columns.
  data_fixed_cols_ = N;
  LayoutChanged();
}

void TvcCustomDBGrid::SetImageList(TImageList* Value) {
  image_list_ = Value;
  Invalidate();
}

void TvcCustomDBGrid::SetTitleImageList(TImageList* Value) {
  title_image_list_ = Value;
  Invalidate();
}

// ---- Following the dataset ----------------------------------------------------------------------

void TvcCustomDBGrid::LinkActive(bool Value) {
  // The editor has to go before the layout below drops the fields and columns it belongs to.
  if (!Value) HideEditor();
  LayoutChanged();
  UpdateVertScrollBar();
  if (Value) ClearSelectionAnchor();
  // A bookmark from before the change must not be compared with the new data. With none kept, the
  // next DoCheckRowChanged treats the row as changed.
  if (row_bookmark_) {
    if (TDataSet* ds = link_->DataSet()) ds->FreeBookmark(row_bookmark_);
    row_bookmark_ = nullptr;
  }
  if (!Value) {
    // -1 matches no column, so the next opening reports the column as entered even if it is the
    // same one.
    remembered_col_ = -1;
  } else if (HandleAllocated()) {
    if (Col() != remembered_col_) {
      ColEnter();
      remembered_col_ = Col();
    }
  } else {
    // Without a window the column event is put off; DoCheckRowChanged delivers it once the grid
    // has a handle and receives data.
    col_changed_hidden_ = true;
  }
  footer_needs_update_ = true;
}

// The order matters: rows are counted before UpdateActive places the current one, and the
// row-changed events come last, when handlers find the grid settled.
void TvcCustomDBGrid::DataChanged() {
  if (!HandleAllocated()) return;
  CheckFooterUpdate();
  // Only in browse state: during an edit the change may come from the very control floating over
  // the cell, which must stay open.
  if (link_->DataSource() && link_->DataSource()->State() == dsBrowse) HideControls();
  UpdateRowCount();
  UpdateVertScrollBar();
  UpdateActive();
  if (EditorMode()) InvalidateEditor();
  Invalidate();
  DoCheckRowChanged();
}

void TvcCustomDBGrid::EditingChanged() {
  if (!link_->Editing()) appended_ = false;
  if (HandleAllocated() && indicator_offset_ == 1) InvalidateCell(0, Row());
}

void TvcCustomDBGrid::RecordChanged(TField* Field) {
  if (!HandleAllocated()) return;
  if (Field == nullptr) {
    Invalidate();
  } else {
    // No break after a match, since the same field can be shown in more than one column.
    for (int i = 0; i < link_->FieldCount(); ++i)
      if (link_->GetFields(i) == Field) InvalidateCol(indicator_offset_ + i);
  }
  TField* current = GetSelectedField();
  if ((Field == nullptr || Field == current) && current && EditorMode() &&
      current->EditText() != editor_start_text_)
    InvalidateEditor();
}

// A Distance of 0 means that the active record moved within the rows shown: the top row is
// unchanged, so cell controls are not hidden and no top-row event is sent.
void TvcCustomDBGrid::Scroll(int Distance) {
  if (!HandleAllocated()) return;
  UpdateVertScrollBar();
  UpdateActive();
  if (Distance != 0) HideControls();
  // The rows are repainted from the moved record window.
  Invalidate();
  if (Distance != 0) DoTopRowChanged();
  DoCheckRowChanged();
}

void TvcCustomDBGrid::DoTopRowChanged() {
  if (OnTopRowChanged) OnTopRowChanged(this);
}

void TvcCustomDBGrid::DoRowChanged() {
  if (OnRowChanged) OnRowChanged(this);
  DoCellChanged();
}

void TvcCustomDBGrid::DoCellChanged() {
  if (!suppress_cell_changed_ && OnCellChanged) OnCellChanged(this);
}

void TvcCustomDBGrid::ColEnter() {
  if (OnColEnter) OnColEnter(this);
  DoCellChanged();
}

void TvcCustomDBGrid::ColExit() {
  if (OnColExit) OnColExit(this);
}

void TvcCustomDBGrid::DoUpdateFooter() {
  if (OnUpdateFooter) OnUpdateFooter(this);
}

void TvcCustomDBGrid::DoCheckRowChanged() {
  TDataSet* ds = link_->DataSet();
  // Taking and comparing bookmarks costs work on each move, so it is done only when a handler
  // could use the result.
  if (ds && ds->Active() && (OnRowChanged || OnCellChanged || OnUpdateFooter)) {
    TBookmark bookmark = ds->GetBookmark();
    // A bookmark of the order before an index switch is not compared with
    // one of the new order: the row counts as changed.
    if (row_bookmark_ == nullptr || row_bookmark_size_ != ds->BookmarkSize() ||
        (vcDataSetCompareBookmarks(ds, row_bookmark_, bookmark) != 0 &&
         vcDataSetCompareBookmarks(ds, row_bookmark_, bookmark) != 2)) {
      try {
        TRestore<bool> suppressed(suppress_cell_changed_, true);
        DoRowChanged();
      } catch (...) {
        // The new bookmark does not belong to the grid yet and would be lost when a handler
        // throws. The old one stays, so the same change is noticed again at the next check.
        ds->FreeBookmark(bookmark);
        throw;
      }
    }
    if (row_bookmark_) ds->FreeBookmark(row_bookmark_);
    row_bookmark_ = bookmark;
    row_bookmark_size_ = ds->BookmarkSize();
  }
  if (col_changed_hidden_) {
    // Cleared before the events go out, so that a handler leading back here does not get them a
    // second time.
    col_changed_hidden_ = false;
    ColEnter();
    DoUpdateFooter();
  }
}

void TvcCustomDBGrid::FieldChanged(TField* Field) {
  if (OnFieldChanged) OnFieldChanged(this, Field);
}

bool TvcCustomDBGrid::SelectCell(Integer, Integer ARow) {
  // Keys and clicks move the dataset themselves and the row follows it. Any
  // other row change the base grid asks for (the wheel, a drag across rows)
  // moves the dataset by the rows asked.
  if (following_ || !link_->Active() || ARow == Row() || ARow < title_offset_) return true;
  TDataSet* ds = link_->DataSet();
  // A request for row 5 from row 3 moves the dataset by 2. The move comes back through Scroll and
  // UpdateActive, which set the row themselves.
  ds->MoveBy(ARow - Row());
  // False when the dataset stopped short at either end, or scrolled its window so that the active
  // record sits in another row; the base grid must not then select the row asked for.
  return Row() == ARow;
}

// ---- Indicator button ---------------------------------------------------------------------------

void TvcCustomDBGrid::SetIndicatorButton(TvcIButton* Button) {
  // Also ends the exchange between grid and button, as each of them tells the other about a
  // change.
  if (Button == indicator_button_) return;
  indicator_button_ = Button;
  indicator_width_ = Button ? std::max<Integer>(0, Button->Width() - 1) : 11;
  if (!ComponentState().Contains(csDestroying)) LayoutChanged();
}

TvcIButton::TvcIButton(TComponent* AOwner) : TSpeedButton(AOwner) {}

TvcIButton::~TvcIButton() {
  // The grid holds a plain pointer to the button, so it has to be told before the button is gone;
  // its indicator column then returns to 11 pixels.
  if (grid_) grid_->SetIndicatorButton(nullptr);
  grid_ = nullptr;
}

void TvcIButton::SetParent(TWinControl* AParent) {
  TvcCustomDBGrid* grid = dynamic_cast<TvcCustomDBGrid*>(AParent);
  if (grid_ && grid_ != grid) grid_->SetIndicatorButton(nullptr);
  // Kept null until the button is in place, so the SetBounds calls below do not register it with
  // the grid halfway through.
  grid_ = nullptr;
  TSpeedButton::SetParent(AParent);
  if (grid) {
    TSpeedButton::SetBounds(0, 0, Width(), Height());
    grid_ = grid;
    grid->SetIndicatorButton(this);
  }
}

// Left and top are held at 0 or less, which keeps the button at the grid's upper left corner
// wherever it is dragged.
void TvcIButton::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  const bool resized = AWidth != Width() || AHeight != Height();
  TSpeedButton::SetBounds(std::min<Integer>(ALeft, 0), std::min<Integer>(ATop, 0), AWidth, AHeight);
  if (grid_ && resized && !ComponentState().Contains(csLoading)) {
    TvcCustomDBGrid* grid = grid_;
    // SetIndicatorButton ignores the button it already has, so it is taken off and put back to
    // make the grid read the new size. The local copy of the pointer serves both calls.
    grid->SetIndicatorButton(nullptr);
    grid->SetIndicatorButton(this);
  }
}
