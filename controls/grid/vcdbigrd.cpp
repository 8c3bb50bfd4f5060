#include "controls/grid/vcdbigrd.h"

#include <algorithm>
#include <cmath>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcdbedit.h"
#include "controls/base/vcpict.h"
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

// ---- Shared resources ---------------------------------------------------------------------------
// The indicator glyphs are black on white: icBlack draws them with SRCAND
// (white leaves the cell as it is), icYellow swaps white for the cell's
// colour and black for yellow.

struct TvcCustomDBGrid::Shared {
  int users = 0;
  std::unique_ptr<TBitmap> arrow, edit, insert;
  std::unique_ptr<TBitmap> offscreen;

  static Shared& Get() {
    static Shared shared;
    return shared;
  }
  static std::unique_ptr<TBitmap> Load(const char* name) {
    auto bitmap = std::make_unique<TBitmap>();
    try {
      bitmap->LoadFromResourceName(name);
    } catch (const EResNotFound&) {
      // A missing program bitmap leaves the indicator blank; the grid still works.
    }
    return bitmap;
  }
  void Acquire() {
    if (users++ > 0) return;
    arrow = Load("VCDBGARROW");
    edit = Load("VCDBEDIT");
    insert = Load("VCDBINSERT");
    offscreen = std::make_unique<TBitmap>(1, 1);
  }
  void Release() {
    if (--users > 0) return;
    arrow.reset();
    edit.reset();
    insert.reset();
    offscreen.reset();
  }
};

namespace {

constexpr TColor kDarkGray = static_cast<TColor>(0x808080);

TRect MakeRect(Integer l, Integer t, Integer r, Integer b) { return TRect{l, t, r, b}; }

bool IsEditState(TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

void Line(TCanvas* c, TColor color, Integer x1, Integer y1, Integer x2, Integer y2) {
  c->Pen()->SetColor(color);
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

}  // namespace

// ---- TvcGridDataLink ----------------------------------------------------------------------------

TvcGridDataLink::TvcGridDataLink(TvcCustomDBGrid* Grid) : grid_(Grid) {}
TvcGridDataLink::~TvcGridDataLink() = default;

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

void TvcGridDataLink::Reset() {
  if (modified_) {
    RecordChanged(nullptr);
    return;
  }
  TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  if (IsEditState(ds) && ds->Modified()) {
    if (MessageDlg(vcIntl()->UserMessages()->vcDBGridDiscardChanges(), mtConfirmation, {mbYes, mbNo}) != mrYes)
      return;
  }
  ds->Cancel();
}

void TvcGridDataLink::ActiveChanged() { grid_->LinkActive(Active()); }

void TvcGridDataLink::DataSetChanged() {
  grid_->DataChanged();
  modified_ = false;
}

void TvcGridDataLink::DataSetScrolled(int Distance) { grid_->Scroll(Distance); }

void TvcGridDataLink::LayoutChanged() { grid_->LayoutChanged(); }

void TvcGridDataLink::EditingChanged() {
  grid_->EditingChanged();
  if (DataSource() && (DataSource()->State() == dsEdit || DataSource()->State() == dsInsert))
    grid_->footer_needs_update_ = true;
}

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
  try {
    if (modified_) grid_->UpdateData();
  } catch (...) {
    in_update_data_ = false;
    modified_ = false;
    throw;
  }
  in_update_data_ = false;
  modified_ = false;
}

// ---- TvcColumn ----------------------------------------------------------------------------------

TvcColumn::TvcColumn(TvcCustomDBGrid* Grid, const std::string& FieldName) : grid_(Grid), field_name_(FieldName) {}

std::string TvcColumn::DisplayLabel() const {
  std::string value;
  if (!IsPlaceholder()) GetSelectedProp(&grid_->selected_, field_name_, sptUpdateLabel, value);
  return value;
}

void TvcColumn::SetDisplayLabel(const std::string& Value) {
  if (IsPlaceholder()) return;
  UpdateSelectedProp(&grid_->selected_, field_name_, Value, sptUpdateLabel);
  if (grid_->use_tfields_) {
    TDataSet* ds = grid_->link_->DataSet();
    if (TField* f = ds ? ds->FindField(field_name_) : nullptr) f->SetDisplayLabel(Value);
  }
  grid_->LayoutChanged();
  grid_->Invalidate();
}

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

bool TvcColumn::ReadOnly() const {
  std::string value;
  if (!IsPlaceholder()) GetSelectedProp(&grid_->selected_, field_name_, sptUpdateReadOnly, value);
  return value == "T";
}

void TvcColumn::SetReadOnly(bool Value) {
  if (IsPlaceholder()) return;
  UpdateSelectedProp(&grid_->selected_, field_name_, Value ? "T" : "F", sptUpdateReadOnly);
}

void TvcColumn::SetFooterValue(const std::string& Text) {
  if (IsPlaceholder() || Text == footer_value_) return;
  footer_value_ = Text;
  grid_->InvalidateFooter();
}

// ---- TvcCustomDBGrid: construction --------------------------------------------------------------

namespace {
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
  Shared::Get().Acquire();
  title_font_.Assign(*Font());
  SetColor(clWindow);
  SetColCount(2);
  SetRowCount(2);
  ApplyGridOptions();
  SetColWidths(0, indicator_width_);
}

TvcCustomDBGrid::~TvcCustomDBGrid() {
  if (indicator_button_) indicator_button_->SetParent(nullptr);
  if (row_bookmark_ && link_->DataSet()) link_->DataSet()->FreeBookmark(row_bookmark_);
  row_bookmark_ = nullptr;
  link_->SetDataSource(nullptr);
  Shared::Get().Release();
}

// ---- Data ---------------------------------------------------------------------------------------

void TvcCustomDBGrid::SetDataSource(TDataSource* Source) {
  if (Source == link_->DataSource()) return;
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

TField* TvcCustomDBGrid::GetColField(int DataCol) const {
  if (DataCol < 0 || !link_->Active() || DataCol >= link_->FieldCount()) return nullptr;
  return link_->GetFields(DataCol);
}

void TvcCustomDBGrid::SetSelectedIndex(int I) { MoveCol(I); }

TField* TvcCustomDBGrid::GetSelectedField() const { return GetColField(GetSelectedIndex()); }

void TvcCustomDBGrid::SetSelectedField(TField* Field) {
  for (int i = 0; i < link_->FieldCount(); ++i)
    if (link_->GetFields(i) == Field) SetSelectedIndex(i);
}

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
  if (edit_control_options_.Contains(ecoDisableCustomControls) && isVCEditControl(ControlType)) {
    ControlType.clear();
    Parameters.clear();
  }
}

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
      edit->SetVisible(false);
      edit->SetParent(this);
      vcSetControlDataSource(edit, DataSource());
      vcSetControlDataField(edit, FieldName);
      edit->SetCtl3D(false);
      edit->SetFont(*Font());
      edit->SetBorderStyle(bsNone);
    }
  }
  TObject* target = control_info_in_dataset_ ? static_cast<TObject*>(link_->DataSet()) : this;
  if (target) vcDataSet_SetControl(target, FieldName, type, Param);
  Invalidate();
}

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
  return placeholder_.get();
}

TvcColumn* TvcCustomDBGrid::GetColumn(int DataCol) const {
  TField* field = GetColField(DataCol);
  return ColumnByName(field ? field->FieldName() : std::string());
}

void TvcCustomDBGrid::SetColWidthsPixels(int Col, Integer Width) {
  bool was = layout_in_progress_;
  layout_in_progress_ = true;
  try {
    SetColWidths(Col, Width);
  } catch (...) {
    layout_in_progress_ = was;
    throw;
  }
  layout_in_progress_ = was;
}

bool TvcCustomDBGrid::ColumnReadOnlyFlag(TField* Field) const {
  if (Field == nullptr) return false;
  std::string flag;
  GetSelectedProp(&selected_, Field->FieldName(), sptUpdateReadOnly, flag);
  return flag == "T";
}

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
    for (int i = 0; i < selected_.Count();) {
      std::string name = vcSplitLine(selected_.Strings(i), '\t')[0];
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
  if (ComponentState().Contains(csLoading) || !HandleAllocated() || layout_in_progress_) return;
  layout_in_progress_ = true;
  try {
    title_offset_ = options_.Contains(dgTitles) ? 1 : 0;
    LayoutGrid();
    indicator_offset_ = options_.Contains(dgIndicator) ? 1 : 0;
    link_->ClearMapping();
    if (link_->Active()) DefineFieldMap();
    else columns_.clear();
    int count = link_->FieldCount();
    if (!use_tfields_ && count == 0) count = selected_.Count();
    SetColCount(std::max(indicator_offset_ + count, indicator_offset_ + 1));
    Integer fixed = std::clamp<Integer>(indicator_offset_ + data_fixed_cols_, 0, ColCount() - 1);
    if (TCustomGrid::FixedCols() != fixed) TCustomGrid::SetFixedCols(fixed);
    if (indicator_offset_ == 1) {
      SetColWidths(0, indicator_width_);
      if (Col() == 0) SetCol(1);
    }
    HideControls();
    SetColumnAttributes();
    SizeLastColumn();
    UpdateRowCount();
    // New heights change how many rows fit even when the rows shown so far
    // all still fit, so the window is measured again whenever they change.
    const Integer old_row = DefaultRowHeight(), old_title = RowHeights(0);
    CalcRowHeight();
    if (DefaultRowHeight() != old_row || RowHeights(0) != old_title) UpdateRowCount();
    CheckFooterUpdate();
  } catch (...) {
    layout_in_progress_ = false;
    throw;
  }
  layout_in_progress_ = false;
  UpdateActive();
  if (AllowPerfectFit()) DoPerfectFit();
  Invalidate();
}

bool TvcCustomDBGrid::AllowPerfectFit() const {
  const TComponentState state = ComponentState();
  return state.Contains(csDesigning) && !state.Contains(csLoading) && Options().Contains(dgPerfectRowFit) &&
         Align() != alTop && Align() != alBottom && Align() != alClient;
}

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

void TvcCustomDBGrid::SetColumnAttributes() {
  TCanvas* canvas = Canvas();
  for (int i = 0; i < link_->FieldCount(); ++i) {
    TField* field = link_->GetFields(i);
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
    bool stop = !field->ReadOnly() && !ColumnReadOnlyFlag(field);
    if (!edit_calculated_ && field->FieldKind() == fkCalculated) stop = false;
    SetTabStops(col, stop);
  }
  canvas->SetFont(*Font());
}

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
  if (in_update_row_count_) return;
  in_update_row_count_ = true;
  try {
    if (RowCount() < title_offset_ + 1) SetRowCount(title_offset_ + 1);
    if (TCustomGrid::FixedRows() != title_offset_) TCustomGrid::SetFixedRows(title_offset_);
    if (link_->Active() && link_->RecordCount() > 0 && HandleAllocated()) {
      SetRowCount(1000);  // to measure the rows that fit
      int visible = std::max<Integer>(1, VisibleRowCount());
      if (visible < link_->BufferCount() && link_->ActiveRecord() >= visible) Invalidate();
      link_->SetBufferCount(visible);
      SetRowCount(link_->RecordCount() + title_offset_);
      UpdateActive();
    } else {
      SetRowCount(title_offset_ + 1);
    }
  } catch (...) {
    in_update_row_count_ = false;
    throw;
  }
  in_update_row_count_ = false;
}

void TvcCustomDBGrid::UpdateActive() {
  if (!link_->Active()) return;
  int row = link_->ActiveRecord() + title_offset_;
  if (row >= RowCount()) {
    UpdateRowCount();
    row = RowCount() - 1;
  }
  if (row != Row() && row >= title_offset_) {
    bool was = following_;
    following_ = true;
    try {
      SetRow(row);
    } catch (...) {
      following_ = was;
      throw;
    }
    following_ = was;
  }
  if (EditorMode() && !options_.Contains(dgAlwaysShowEditor)) HideEditor();
  TField* field = GetSelectedField();
  if (field && EditorMode() && field->EditText() != editor_start_text_) InvalidateEditor();
}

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
    if (tokens.size() >= 4) line += '\t' + tokens[3];
    selected_.SetStrings(index, line);
  }
}

void TvcCustomDBGrid::CreateHandle() {
  TCustomGrid::CreateHandle();
  LayoutChanged();
}

void TvcCustomDBGrid::Resize() {
  TCustomGrid::Resize();
  if (HandleAllocated() && !layout_in_progress_) {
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
    if (ds->Bof()) pos = 0;
    else if (ds->Eof()) pos = kSequencedScrollMax;
    else pos = (std::max<Integer>(ds->RecNo(), 1) - 1) * kSequencedScrollMax / std::max<Integer>(ds->RecordCount() - 1, 1);
    SetScrollPos(SB_VERT, std::clamp<Integer>(pos, 0, kSequencedScrollMax));
  } else {
    SetScrollRange(SB_VERT, 0, 4);
    SetScrollPos(SB_VERT, ds->Bof() ? 0 : ds->Eof() ? 4 : 2);
  }
}

void TvcCustomDBGrid::WMVScroll(TMessage& Message) {
  if (!Focused() && CanFocus()) SetFocus();
  if (!link_->Active()) return;
  TDataSet* ds = link_->DataSet();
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
          ds->CheckBrowseMode();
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
  if (options_.Contains(dgColumnResize)) o.Include(goColSizing), o.Include(goColMoving);
  if (options_.Contains(dgTabs)) o.Include(goTabs);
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
    if (auto* editor = dynamic_cast<TvcInplaceEdit*>(InplaceEditor())) editor->SetWordWrap(Value.Contains(dgWordWrap));
    Invalidate();
  }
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
  following_parent_font_ = true;
  try {
    SetTitleFont(*Font());
  } catch (...) {
    following_parent_font_ = false;
    throw;
  }
  following_parent_font_ = false;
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

Integer TvcCustomDBGrid::FooterStripHeight() const {
  Integer h = footer_height_ > 0 ? footer_height_ : DefaultRowHeight() + 4;
  if (options_.Contains(dgFooter3DCells)) h += 2;
  return h;
}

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
  if (!link_->Active()) return;
  for (int c = IndicatorOffset(); c < IndicatorOffset() + data_fixed_cols_ && c < ColCount(); ++c)
    PaintFooterCell(c, r);
  for (int c = LeftCol(); c < ColCount(); ++c) PaintFooterCell(c, r);
}

void TvcCustomDBGrid::PaintFooterCell(int GridCol, const TRect& Footer) {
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
  canvas->Brush()->SetStyle(bsClear);
  DrawText(canvas, text, text_rect, align | DT_EXPANDTABS | DT_NOPREFIX);
  canvas->Brush()->SetStyle(bsSolid);
}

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
  footer_row_bookmark_ = ds->IsEmpty() ? TBookmarkStr() : ds->Bookmark();
  if (!footer_needs_update_) return;
  footer_needs_update_ = false;
  DoUpdateFooter();
}

void TvcCustomDBGrid::SetShowHorzScrollBar(bool Value) {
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
  if (!Value) HideEditor();
  LayoutChanged();
  UpdateVertScrollBar();
  if (Value) ClearSelectionAnchor();
  if (row_bookmark_) {
    if (TDataSet* ds = link_->DataSet()) ds->FreeBookmark(row_bookmark_);
    row_bookmark_ = nullptr;
  }
  if (!Value) {
    remembered_col_ = -1;
  } else if (HandleAllocated()) {
    if (Col() != remembered_col_) {
      ColEnter();
      remembered_col_ = Col();
    }
  } else {
    col_changed_hidden_ = true;
  }
  footer_needs_update_ = true;
}

void TvcCustomDBGrid::DataChanged() {
  if (!HandleAllocated()) return;
  CheckFooterUpdate();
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
    for (int i = 0; i < link_->FieldCount(); ++i)
      if (link_->GetFields(i) == Field) InvalidateCol(indicator_offset_ + i);
  }
  TField* current = GetSelectedField();
  if ((Field == nullptr || Field == current) && current && EditorMode() &&
      current->EditText() != editor_start_text_)
    InvalidateEditor();
}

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
  if (ds && ds->Active() && (OnRowChanged || OnCellChanged || OnUpdateFooter)) {
    TBookmark bookmark = ds->GetBookmark();
    // A bookmark of the order before an index switch is not compared with
    // one of the new order: the row counts as changed.
    if (row_bookmark_ == nullptr || row_bookmark_size_ != ds->BookmarkSize() ||
        (vcDataSetCompareBookmarks(ds, row_bookmark_, bookmark) != 0 &&
         vcDataSetCompareBookmarks(ds, row_bookmark_, bookmark) != 2)) {
      const bool was_suppressed = suppress_cell_changed_;
      suppress_cell_changed_ = true;
      try {
        DoRowChanged();
      } catch (...) {
        suppress_cell_changed_ = was_suppressed;
        ds->FreeBookmark(bookmark);
        throw;
      }
      suppress_cell_changed_ = was_suppressed;
    }
    if (row_bookmark_) ds->FreeBookmark(row_bookmark_);
    row_bookmark_ = bookmark;
    row_bookmark_size_ = ds->BookmarkSize();
  }
  if (col_changed_hidden_) {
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
  ds->MoveBy(ARow - Row());
  return Row() == ARow;
}

// ---- Keyboard and mouse -------------------------------------------------------------------------

namespace {

// Sets a flag for a scope and gives it back its value on leaving, also by
// an exception.
class TFlagScope {
 public:
  TFlagScope(bool& Flag, bool Value) : flag_(Flag), old_(Flag) { Flag = Value; }
  ~TFlagScope() { flag_ = old_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

void TvcCustomDBGrid::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (pressed_title_col_ >= 0 && (std::abs(X - title_press_.X) > 2 || std::abs(Y - title_press_.Y) > 2))
    title_dragged_ = true;
  if (GridState() == gsSelecting && link_->Active()) {
    // A held press follows the mouse from cell to cell: the column through
    // MoveCol, the row by moving the dataset.
    const TGridCoord cell = MouseCoord(X, Y);
    if (cell.X >= 0 && cell.Y >= title_offset_ && DbRow(cell.Y) < link_->RecordCount()) {
      if (!options_.Contains(dgRowSelect) && cell.X >= IndicatorOffset() + data_fixed_cols_ &&
          DbCol(cell.X) != GetSelectedIndex()) {
        try {
          MoveCol(DbCol(cell.X));
        } catch (...) {
          // The cell refused to be left (its text breaks its mask): the
          // press selects no further.
          SetGridState(gsNormal);
          throw;
        }
      }
      if (cell.Y != Row()) link_->DataSet()->MoveBy(cell.Y - Row());
    }
  }
  TCustomGrid::MouseMove(Shift, X, Y);
  if (drag_col_ < 0 || GridState() != gsColMoving) return;
  if (!drag_active_ && (std::abs(X - drag_press_.X) > 2 || std::abs(Y - drag_press_.Y) > 2)) {
    drag_active_ = true;
    drag_x_ = X;
    SetTimer(kDragTimer, kDragInterval);
  }
  if (!drag_active_) return;
  if (X != drag_x_) drag_right_ = X > drag_x_;
  InvalidateDragPicture();
  drag_x_ = X;
  drag_y_ = Y;
  InvalidateDragPicture();
}

TRect TvcCustomDBGrid::DragPictureRect() const {
  // As wide as the column, but no wider than the room right of the
  // indicator column.
  const Integer room = ClientWidth() - (options_.Contains(dgIndicator) ? ColWidths(0) : 0);
  const Integer width = std::max<Integer>(1, std::min(ColWidths(drag_col_), room));
  const Integer left = drag_x_ - drag_grab_;
  const Integer top = drag_vert_offset_;
  return MakeRect(left, top, left + width, top + (RowCount() > 0 ? RowHeights(0) : DefaultRowHeight()));
}

void TvcCustomDBGrid::InvalidateDragPicture() {
  const TRect r = DragPictureRect();
  InvalidateRect(this, &r, false);
}

void TvcCustomDBGrid::EndColumnDrag() {
  if (drag_active_) {
    KillTimer(kDragTimer);
    InvalidateDragPicture();
  }
  drag_active_ = false;
  drag_col_ = -1;
}

void TvcCustomDBGrid::WMTimer(TMessage& Message) {
  if (Message.WParam == kDragTimer && GridState() == gsSelecting && !Focused() &&
      !(InplaceEditor() && InplaceEditor()->Focused())) {
    // The focus went elsewhere while the press was held (a window opened
    // from a mouse handler took it): the release will not come here.
    SetGridState(gsNormal);
    return;
  }
  // The base grid's selecting timer has the same identifier.
  if (Message.WParam != kDragTimer || GridState() == gsSelecting) {
    TCustomGrid::WMTimer(Message);
    return;
  }
  if (!drag_active_ || GridState() != gsColMoving) return;
  const TRect pic = DragPictureRect();
  const Integer first_scrollable = IndicatorOffset() + data_fixed_cols_;
  const Integer old_left = LeftCol();
  if (drag_right_ && pic.Right > ClientWidth() && LeftCol() + VisibleColCount() < ColCount()) {
    SetLeftCol(LeftCol() + 1);
  } else if (!drag_right_ && LeftCol() > first_scrollable && pic.Left < CellRect(LeftCol(), 0).Left) {
    SetLeftCol(LeftCol() - 1);
  }
  if (LeftCol() == old_left) return;
  // The column under the mouse has changed: the drop target follows.
  TCustomGrid::MouseMove({ssLeft}, drag_x_, drag_y_);
  Invalidate();
}

void TvcCustomDBGrid::TimedScroll(TGridScrollDirection Direction) {
  if (!link_->Active()) return;
  TDataSet* ds = link_->DataSet();
  if (Direction.Contains(sdUp)) ds->MoveBy(-1 - link_->ActiveRecord());
  else if (Direction.Contains(sdDown)) ds->MoveBy(link_->RecordCount() - link_->ActiveRecord());
  const Integer first_scrollable = IndicatorOffset() + data_fixed_cols_;
  if (Direction.Contains(sdLeft) && LeftCol() > first_scrollable) {
    SetLeftCol(LeftCol() - 1);
    if (!options_.Contains(dgRowSelect)) MoveCol(DbCol(LeftCol()));
  } else if (Direction.Contains(sdRight) && LeftCol() + VisibleColCount() < ColCount()) {
    SetLeftCol(LeftCol() + 1);
    if (!options_.Contains(dgRowSelect)) MoveCol(DbCol(LeftCol() + std::max<Integer>(1, VisibleColCount()) - 1));
  }
}

void TvcCustomDBGrid::Paint() {
  TCustomGrid::Paint();
  if (options_.Contains(dgShowFooter)) PaintFooter();
  if (!drag_active_ || drag_col_ < 0 || drag_col_ >= ColCount()) return;
  // The dragged title as it is drawn, outlined black right and below.
  const TRect pic = DragPictureRect();
  DrawCell(drag_col_, 0, pic, TGridDrawState{gdFixed});
  Line(GetCanvas(), clBlack, pic.Right - 1, pic.Top, pic.Right - 1, pic.Bottom - 1);
  GetCanvas()->LineTo(pic.Left - 1, pic.Bottom - 1);
}

void TvcCustomDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  EndColumnDrag();
  TCustomGrid::MouseUp(Button, Shift, X, Y);
  if (pressed_title_col_ < 0) return;
  const Integer col = pressed_title_col_;
  SetPressedTitleCol(-1);
  const TGridCoord cell = MouseCoord(X, Y);
  if (Y >= 0 && !title_dragged_ && cell.X == col && cell.Y == 0) {
    TField* field = GetColField(DbCol(col));
    DoTitleButtonClick(field ? field->FieldName() : std::string());
  }
}

void TvcCustomDBGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  // The base grid has moved widths and tab stops; the order of the fields
  // (the dataset's, or the "Selected" lines) moves with them.
  const int from = DbCol(FromIndex), to = DbCol(ToIndex);
  if (!use_tfields_) {
    if (from >= 0 && to >= 0 && from < selected_.Count() && to < selected_.Count()) {
      const std::string line = selected_.Strings(from);
      selected_.Delete(from);
      selected_.Insert(to, line);
    }
    LayoutChanged();
  } else if (TField* moved = GetColField(from)) {
    if (TField* target = GetColField(to)) moved->SetIndex(target->Index());
  }
  Invalidate();
  if (OnColumnMoved) OnColumnMoved(this, from, to);
}

void TvcCustomDBGrid::TopLeftChanged() {
  TCustomGrid::TopLeftChanged();
  OnLeftColChanged(this, LeftCol());
  // Scrolled columns shift the footer's cells.
  InvalidateFooter();
}

void TvcCustomDBGrid::DoTitleButtonClick(const std::string& AFieldName) {
  if (OnTitleButtonClick) OnTitleButtonClick(this, AFieldName);
}

void TvcCustomDBGrid::CMExit(TMessage& Message) {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds && options_.Contains(dgCancelOnExit) && ds->State() == dsInsert && !ds->Modified() &&
      !link_->IsModified() && allow_cancel_on_exit_)
    ds->Cancel();
  else if (ds)
    link_->UpdateRecord();
  TCustomGrid::CMExit(Message);
}

void TvcCustomDBGrid::WMGetDlgCode(TMessage& Message) {
  TCustomGrid::WMGetDlgCode(Message);
  // Enter tabs through the cells when asked to, instead of pressing the
  // form's default button.
  if (key_options_.Contains(dgEnterToTab)) Message.Result |= DLGC_WANTALLKEYS;
}

bool TvcCustomDBGrid::CellTakesEditor() const {
  TField* field = GetSelectedField();
  return field != nullptr && !field->IsBlob();
}

void TvcCustomDBGrid::MoveCol(int DataCol) {
  if (!link_->Active() || link_->FieldCount() == 0) return;
  auto* editor = dynamic_cast<TvcInplaceEdit*>(InplaceEditor());
  if (editor && link_->IsModified() && EditorMode() && !editor->IsValidPictureValue(editor->Text()) &&
      !editor->Picture()->AllowInvalidExit()) {
    TDataSet* ds = link_->DataSet();
    if (TvcInvalidValueEvent handler = vcGetOnInvalidValue(ds)) {
      TField* field = GetSelectedField();
      handler(ds, field);
      return;
    }
    MessageBeep(0);
    throw EInvalidOperation("Invalid input value.  Use escape key to abandon changes");
  }
  link_->UpdateRecord();
  DataCol = std::min(DataCol, link_->FieldCount() - 1);
  DataCol = std::max({DataCol, 0, static_cast<int>(data_fixed_cols_)});
  if (DataCol == GetSelectedIndex()) return;
  if (!moving_col_) {
    const int before = Col();
    {
      TFlagScope moving(moving_col_, true);
      ColExit();
    }
    if (Col() != before) return;  // ColExit went elsewhere
  }
  HideEditor();
  SetCol(DataCol + IndicatorOffset());
  if (!suppress_editor_ && options_.Contains(dgAlwaysShowEditor) && CellTakesEditor()) ShowEditor();
  ColEnter();
}

void TvcCustomDBGrid::NextRow() {
  TDataSet* ds = link_->DataSet();
  if (ds->State() == dsInsert && !ds->Modified() && !link_->IsModified()) {
    if (AtNewLastRecord()) return;  // the untouched new record at the end stays
    ds->Cancel();
  } else {
    ds->Next();
  }
  if (ds->Eof() && ds->CanModify() && !read_only_ && options_.Contains(dgEditing) &&
      key_options_.Contains(dgAllowInsert)) {
    HideEditor();
    ds->Append();
    appended_ = ds->State() == dsInsert;
  }
}

bool TvcCustomDBGrid::AtNewLastRecord() const {
  // The dataset does not report the end for a record it appended, so the
  // grid remembers the records it appended itself.
  TDataSet* ds = link_->DataSet();
  return ds->State() == dsInsert && (ds->Eof() || appended_);
}

void TvcCustomDBGrid::PriorRow() {
  TDataSet* ds = link_->DataSet();
  if (ds->State() == dsInsert && !ds->Modified() && !link_->IsModified() && AtNewLastRecord())
    ds->Cancel();
  else
    ds->Prior();
}

void TvcCustomDBGrid::TabCol(bool Back) {
  const int start = GetSelectedIndex();
  const int last = link_->FieldCount() - 1;
  const int first = std::min(static_cast<int>(data_fixed_cols_), last);
  int col = start;
  TFlagScope editor_scope(suppress_editor_, false);  // set below on wrapping to the next record
  for (int steps = 0; steps <= 2 * (last + 1); ++steps) {
    if (!Back && ++col > last) {
      HideEditor();
      if (TabStops(IndicatorOffset())) suppress_editor_ = true;
      NextRow();
      col = 0;
    } else if (Back && --col < first) {
      HideEditor();
      PriorRow();
      col = last;
    }
    if (col == start) break;
    if (TabStops(col + IndicatorOffset())) {
      MoveCol(col);
      break;
    }
  }
}

void TvcCustomDBGrid::DeleteRecord() {
  TDataSet* ds = link_->DataSet();
  if (!key_options_.Contains(dgAllowDelete) || read_only_ || !ds->CanModify() || !options_.Contains(dgEditing))
    return;
  if (options_.Contains(dgConfirmDelete) &&
      MessageDlg(vcIntl()->Navigator()->ConfirmDeleteMessage(), mtConfirmation, {mbOK, mbCancel}) != mrOk)
    return;
  ds->Delete();
  HideEditor();
}

void TvcCustomDBGrid::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);  // OnKeyDown
  if (Key == 0 || !link_->Active() || !CanGridAcceptKey(Key, Shift)) return;
  TDataSet* ds = link_->DataSet();
  const bool row_select = options_.Contains(dgRowSelect);
  const int last_field = ds->Fields().Count() - 1;
  if (Shift.Contains(ssCtrl)) {
    switch (Key) {
      case VK_PRIOR:
      case VK_UP: ds->MoveBy(-link_->ActiveRecord()); break;
      case VK_NEXT:
      case VK_DOWN: ds->MoveBy(link_->RecordCount() - link_->ActiveRecord() - 1); break;
      case VK_HOME: ds->First(); break;
      case VK_END: ds->Last(); break;
      case VK_LEFT: MoveCol(0); break;
      case VK_RIGHT: MoveCol(last_field); break;
      case VK_DELETE:
        Key = 0;
        DeleteRecord();
        break;
      default: return;
    }
    Key = 0;
    return;
  }
  switch (Key) {
    case VK_RETURN:
      if (!key_options_.Contains(dgEnterToTab)) return;
      [[fallthrough]];
    case VK_TAB:
      if (Shift.Contains(ssAlt)) return;
      TabCol(Shift.Contains(ssShift));
      break;
    case VK_ESCAPE:
      link_->Reset();
      if (!options_.Contains(dgAlwaysShowEditor)) {
        HideEditor();
      } else if (OnCheckValue) {
        if (auto* editor = dynamic_cast<TvcInplaceEdit*>(InplaceEditor())) editor->IsValidPictureValue(editor->Text());
      }
      has_pending_edit_ = false;  // the abandoned text is not written later
      break;
    case VK_PRIOR: ds->MoveBy(-VisibleRowCount()); break;
    case VK_NEXT: ds->MoveBy(VisibleRowCount()); break;
    case VK_HOME:
    case VK_END:
      if (last_field == 0 || row_select) {
        if (Key == VK_HOME) ds->First();
        else ds->Last();
      } else {
        MoveCol(Key == VK_HOME ? 0 : last_field);
      }
      break;
    case VK_LEFT:
    case VK_RIGHT:
      if (row_select) {
        if (Key == VK_LEFT) PriorRow();
        else NextRow();
      } else {
        MoveCol(GetSelectedIndex() + (Key == VK_LEFT ? -1 : 1));
      }
      break;
    case VK_UP: PriorRow(); break;
    case VK_DOWN: NextRow(); break;
    case VK_INSERT:
      if (!read_only_ && options_.Contains(dgEditing) && key_options_.Contains(dgAllowInsert)) ds->Insert();
      break;
    case VK_F2:
      if (CellTakesEditor()) ShowEditor();
      break;
    default: return;
  }
  Key = 0;
}

void TvcCustomDBGrid::KeyPress(char& Key) {
  if (Key == '\r' && key_options_.Contains(dgEnterToTab)) Key = '\t';  // tabbed in KeyDown
  if (Key == '\r' && !options_.Contains(dgAlwaysShowEditor) && link_->Active()) link_->UpdateRecord();
  TCustomGrid::KeyPress(Key);
}

void TvcCustomDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const TGridCoord cell = MouseCoord(X, Y);
  EndColumnDrag();
  if (Button == mbLeft && !Shift.Contains(ssDouble) && options_.Contains(dgTitles) &&
      options_.Contains(dgColumnResize) && cell.Y == 0 && cell.X >= IndicatorOffset() + data_fixed_cols_) {
    drag_col_ = cell.X;
    drag_press_ = {X, Y};
    drag_grab_ = X - CellRect(cell.X, 0).Left;
    drag_x_ = X;
    drag_y_ = Y;
  }
  // Titles, sizing, double clicks and other buttons are the base grid's.
  if (Button == mbLeft && !Shift.Contains(ssDouble) && title_buttons_ && options_.Contains(dgTitles) &&
      cell.Y == 0 && cell.X >= IndicatorOffset()) {
    title_press_ = {X, Y};
    title_dragged_ = false;
    SetPressedTitleCol(cell.X);
  }
  if (!link_->Active() || Button != mbLeft || Shift.Contains(ssDouble) || cell.X < 0 ||
      cell.Y < title_offset_ || DbRow(cell.Y) >= link_->RecordCount()) {
    TCustomGrid::MouseDown(Button, Shift, X, Y);
    return;
  }
  if (!Focused() && CanFocus()) SetFocus();
  if (!Focused() && !(InplaceEditor() && InplaceEditor()->Focused())) return;
  TDataSet* ds = link_->DataSet();
  const int old_col = Col();
  const int old_row = Row();
  const bool on_current = cell.X >= IndicatorOffset() && cell.X == Col() && cell.Y == Row();
  if (on_current) {
    if (options_.Contains(dgEditing) && !options_.Contains(dgRowSelect) && CellTakesEditor()) ShowEditor();
  } else {
    {
      TFlagScope quiet(suppress_cell_changed_, true);
      if (cell.X >= IndicatorOffset() + data_fixed_cols_) {
        TFlagScope no_editor(suppress_editor_, cell.Y != Row());
        MoveCol(DbCol(cell.X));
      }
      if (cell.Y != Row()) ds->MoveBy(cell.Y - Row());
    }
    if (Col() != old_col || Row() != old_row) DoCellChanged();
  }
  // Held, the press goes on selecting cells as the mouse moves, scrolling
  // while the mouse stays past an edge.
  if (!(on_current && EditorMode()) && GridState() == gsNormal) SetGridState(gsSelecting);
  TCustomControl::MouseDown(Button, Shift, X, Y);  // OnMouseDown
}

// ---- Editing ------------------------------------------------------------------------------------

TInplaceEdit* TvcCustomDBGrid::CreateEditor() { return new TvcInplaceEdit(this); }

void TvcCustomDBGrid::SetPictureMask(const std::string& FieldName, const std::string& Mask) {
  if (TDataSet* ds = link_->DataSet()) vcSetPictureMask(ds, FieldName, Mask, true, true, true, false, false);
}

void TvcCustomDBGrid::SetPictureAutoFill(const std::string& FieldName, bool AutoFill) {
  if (TDataSet* ds = link_->DataSet()) vcSetPictureMask(ds, FieldName, "", AutoFill, true, false, true, false);
}

std::string TvcCustomDBGrid::GetEditMask(Integer ACol, Integer) {
  TField* field = link_->Active() ? GetColField(DbCol(ACol)) : nullptr;
  return field ? field->EditMask() : std::string();
}

std::string TvcCustomDBGrid::GetEditText(Integer ACol, Integer) {
  TField* field = GetColField(DbCol(ACol));
  editor_start_text_ = field ? field->EditText() : std::string();
  return editor_start_text_;
}

void TvcCustomDBGrid::SetEditText(Integer, Integer, const std::string& Value) {
  pending_edit_text_ = Value;
  has_pending_edit_ = true;
}

Integer TvcCustomDBGrid::GetEditLimit() {
  TField* field = GetSelectedField();
  return field && field->DataType() == ftString ? field->Size() : 0;
}

bool TvcCustomDBGrid::CanEditAcceptKey(char Key) {
  if (!link_->Active() || link_->FieldCount() == 0) return false;
  TField* field = GetSelectedField();
  return field && field->IsValidChar(Key);
}

bool TvcCustomDBGrid::CanEditModify() {
  TDataSet* ds = link_->DataSet();
  if (ds && vcIsTableQuery(ds) && !ds->CanModify() && ds->State() == dsBrowse) return false;
  if (read_only_ || !link_->Active() || link_->ReadOnly() || link_->FieldCount() == 0) return false;
  TField* field = GetSelectedField();
  if (field == nullptr) return false;
  if (!field->CanModify() && !(edit_calculated_ && vcisNonPhysicalField(field) && !field->ReadOnly()))
    return false;
  if (ColumnReadOnlyFlag(field)) return false;
  link_->Edit();
  if (link_->Editing()) link_->Modified();
  return link_->Editing();
}

void TvcCustomDBGrid::UpdateData() {
  if (link_->FieldCount() == 0 || !has_pending_edit_) return;
  TField* field = GetSelectedField();
  if (field == nullptr) return;
  const std::string text = pending_edit_text_;
  // The text the cell already holds is not written again: a write would
  // report a field change that did not happen.
  if (text == field->EditText()) return;
  field_change_reported_ = false;
  TDateTime date = 0;
  if (dynamic_cast<TDateTimeField*>(field) && vcStrToDate(text) && vcScanDate(text, date)) {
    // A whole date keeps the time of day the text's date-time value carries.
    TDateTime whole = date;
    TryStrToDateTime(text, whole);
    field->SetAsDateTime(date + std::fabs(whole - std::trunc(whole)));
  } else {
    field->SetEditText(text);
  }
  if (!field_change_reported_) FieldChanged(field);
}

// ---- Painting -----------------------------------------------------------------------------------

TColor TvcCustomDBGrid::CellColor(int, int) { return Color(); }

bool TvcCustomDBGrid::HighlightCell(int, int DataRow, const std::string&, TGridDrawState State) {
  if (!State.Contains(gdSelected)) return false;
  if (options_.Contains(dgMultiSelect)) return IsSelectedRow(DataRow);
  return options_.Contains(dgAlwaysShowSelection) || Focused();
}

void TvcCustomDBGrid::DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                                       TBrush* ABrush) {
  if (OnCalcCellColors) OnCalcCellColors(this, Field, State, Highlight, AFont, ABrush);
  cell_is_white_ = ColorToRGB(ABrush->Color()) == 0xFFFFFF;
}

void TvcCustomDBGrid::DoCalcTitleAttributes(const std::string& AFieldName, TFont* AFont, TBrush* ABrush,
                                            TAlignment& ATitleAlignment) {
  if (OnCalcTitleAttributes) OnCalcTitleAttributes(this, AFieldName, AFont, ABrush, ATitleAlignment);
}

void TvcCustomDBGrid::DoDrawTitleCell(TCanvas* Canvas, TField* Field, const TRect& Rect, bool& Default) {
  if (OnDrawTitleCell) OnDrawTitleCell(this, Canvas, Field, Rect, Default);
}

void TvcCustomDBGrid::WriteCellText(const TRect& Rect, const std::string& Text, TAlignment Alignment, bool Title,
                                    bool Pressed) {
  TCanvas* canvas = GetCanvas();
  TvcWriteTextOptions options = 0;
  Integer dx = 3, dy = 1;
  std::string text = Text;
  if (Title) {
    // With one title line a "~" is a blank; with more it breaks the line.
    const Integer lines = title_lines_ == 1 ? 1 : strCount(Text, '~') + 1;
    text = strReplaceChar(Text, '~', title_lines_ == 1 ? ' ' : '\r');
    dy = static_cast<Integer>(std::trunc(RowHeights(0) / 2.0 - canvas->TextHeight(text) * lines * 0.5));
    if (Pressed) ++dy, ++dx;
    options = vcWto(wtoEllipsis);
    if (OnDrawTitleCell) options |= vcWto(wtoMergeCanvas);
    if (!use_tfields_) options |= vcWto(wtoAmpersandToUnderline);
  } else if (!options_.Contains(dgWordWrap)) {
    if (options_.Contains(dgTrailingEllipsis)) options = vcWto(wtoEllipsis);
    if (options_.Contains(dgRowLines)) dx = 4, dy = 2;
  } else {
    options = vcWto(wtoWordWrap);
    if (options_.Contains(dgTrailingEllipsis) && vcIsSingleLineEdit(canvas, Rect, DT_WORDBREAK))
      options |= vcWto(wtoEllipsis);
    dy = options_.Contains(dgRowLines) ? 2 : 1;
  }
  // Merging keeps what OnDrawTitleCell drew: the text goes over the cell as
  // it stands instead of over a fresh background.
  const TBrushStyle style = canvas->Brush()->Style();
  if (options & vcWto(wtoMergeCanvas)) canvas->Brush()->SetStyle(bsClear);
  vcWriteTextLines(canvas, Rect, dx, dy, text, Alignment, options);
  canvas->Brush()->SetStyle(style);
}

void TvcCustomDBGrid::DefaultDrawDataCell(const TRect& Rect, TField* Field, TGridDrawState) {
  if (Field == nullptr) return;
  vcWriteTextLines(GetCanvas(), Rect, 2, 2, Field->DisplayText(), Field->Alignment(), 0);
}

void TvcCustomDBGrid::DrawTitleCell(int ACol, int DataCol, const TRect& Rect, TGridDrawState State) {
  TCanvas* canvas = GetCanvas();
  TField* field = GetColField(DataCol);
  const bool pressed = title_buttons_ && pressed_title_col_ == ACol;
  std::string text = TitleText(field);
  TAlignment alignment = title_alignment_;
  DoCalcTitleAttributes(field ? field->FieldName() : std::string(), canvas->Font(), canvas->Brush(), alignment);
  canvas->FillRect(Rect);
  TRect text_rect = Rect;
  bool centred_image = false;
  if (field) {
    TvcTitleImageAttributes image;
    if (OnCalcTitleImage) OnCalcTitleImage(this, field, image);
    if (image.ImageIndex >= 0 && title_image_list_) {
      const Integer iw = title_image_list_->Width(), ih = title_image_list_->Height();
      Integer x = 0;
      Integer y = (Rect.Top + Rect.Bottom - ih) / 2;
      switch (image.Alignment) {
        case taLeftJustify:
          x = Rect.Left + image.Margin;
          text_rect.Left = Rect.Left + image.Margin + iw;
          break;
        case taRightJustify:
          x = Rect.Right - iw - image.Margin;
          text_rect.Right = x;
          break;
        case taCenter:
          x = (Rect.Left + Rect.Right - iw) / 2;
          centred_image = true;
          break;
      }
      if (pressed) ++x, ++y;
      title_image_list_->Draw(*canvas, x, y, image.ImageIndex);
    }
  }
  bool default_drawing = true;
  DoDrawTitleCell(canvas, field, Rect, default_drawing);
  if (default_drawing && !centred_image) WriteCellText(text_rect, text, alignment, true, pressed);
  if (title_buttons_) {
    const Integer L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
    if (!pressed) {
      Line(canvas, kDarkGray, L, T, L, B - 1);
      canvas->LineTo(R - 1, B - 1);
      canvas->LineTo(R - 1, T);
      Line(canvas, clBtnHighlight, L, T, L, B);
      Line(canvas, clBtnHighlight, L + 1, T, R - 1, T);
      Line(canvas, clBtnShadow, L, B - 1, R, B - 1);
    } else {
      Line(canvas, clBlack, L, T, L, B);
      Line(canvas, clBlack, L, T, R, T);
      Line(canvas, kDarkGray, L + 1, T + 1, L + 1, B - 1);
      canvas->LineTo(R, B - 1);
    }
  }
  (void)State;
}

void TvcCustomDBGrid::DrawIndicatorCell(const TRect& Rect) {
  TCanvas* canvas = GetCanvas();
  Shared& shared = Shared::Get();
  TDataSet* ds = link_->DataSet();
  TBitmap* glyph = shared.arrow.get();
  if (ds && ds->State() == dsEdit) glyph = shared.edit.get();
  if (ds && ds->State() == dsInsert) glyph = shared.insert.get();
  if (glyph == nullptr || glyph->Empty()) return;
  const Integer gw = glyph->Width(), gh = glyph->Height();
  const Integer x = Rect.Left + (ColWidths(0) - gw) / 2 + 1;
  const Integer y = (Rect.Top + Rect.Bottom - gh) / 2;
  const TCopyMode old_mode = canvas->CopyMode();
  if (indicator_color_ == icYellow) {
    TBitmap coloured(gw, gh);
    coloured.Canvas()->CopyRect(MakeRect(0, 0, gw, gh), *glyph->Canvas(), MakeRect(0, 0, gw, gh));
    const TColor back = canvas->Brush()->Color();
    for (Integer yy = 0; yy < gh; ++yy)
      for (Integer xx = 0; xx < gw; ++xx) {
        const Integer rgb = ColorToRGB(coloured.Canvas()->Pixel(xx, yy));
        if (rgb == 0xFFFFFF) coloured.Canvas()->SetPixel(xx, yy, back);
        else if (rgb == 0) coloured.Canvas()->SetPixel(xx, yy, clYellow);
      }
    canvas->SetCopyMode(SRCCOPY);
    canvas->CopyRect(MakeRect(x, y, x + gw, y + gh), *coloured.Canvas(), MakeRect(0, 0, gw, gh));
  } else {
    canvas->SetCopyMode(SRCAND);
    canvas->CopyRect(MakeRect(x, y, x + gw, y + gh), *glyph->Canvas(), MakeRect(0, 0, gw, gh));
  }
  canvas->SetCopyMode(old_mode);
}

void TvcCustomDBGrid::PaintDataBackground(int DataCol, int DataRow, TField* Field, const std::string& Value,
                                          TGridDrawState State, bool& Highlight) {
  TCanvas* canvas = GetCanvas();
  Highlight = HighlightCell(DataCol, DataRow, Value, State);
  if (Highlight) {
    canvas->Brush()->SetColor(clHighlight);
    canvas->Font()->SetColor(clHighlightText);
  }
  DoCalcCellColors(Field, State, Highlight, canvas->Font(), canvas->Brush());
}

void TvcCustomDBGrid::DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) {
  focus_rect_drawn_ = lines_3d_drawn_ = cell_is_white_ = false;
  TCanvas* canvas = GetCanvas();
  canvas->Brush()->SetStyle(bsSolid);
  if (AState.Contains(gdFixed)) {
    canvas->SetFont(title_font_);
    canvas->Brush()->SetColor(title_color_);
  } else {
    canvas->SetFont(*Font());
    canvas->Brush()->SetColor(Color());
  }
  const int data_row = DbRow(ARow);
  const int data_col = DbCol(ACol);

  // Cells that "ControlType" lines give a control of their own.
  if (link_->Active() && IsValidCell(ACol, ARow) && !AState.Contains(gdFixed) &&
      data_row < link_->RecordCount()) {
    TField* field = GetColField(data_col);
    std::string type, params, checked, unchecked;
    GetControlInfo(field->FieldName(), type, params);
    const bool check_box = IsCheckBox(ACol, ARow, checked, unchecked);
    if (check_box || type == "Bitmap" || type == "ImageIndex") {
      const int old = link_->ActiveRecord();
      link_->SetActiveRecord(data_row);
      try {
        if (check_box) DrawCheckBoxCell(ACol, ARow, ARect, AState, checked);
        else if (type == "Bitmap") DrawBitmapCell(ACol, ARow, ARect, AState, params);
        else DrawImageIndexCell(ACol, ARow, ARect, AState, params);
      } catch (...) {
        link_->SetActiveRecord(old);
        throw;
      }
      link_->SetActiveRecord(old);
      Draw3DLines(ARect, ACol, ARow, AState);
      return;
    }
  }

  if (data_row < 0) {
    if (data_col >= 0) DrawTitleCell(ACol, data_col, ARect, AState);
    else WriteCellText(ARect, "", taLeftJustify, true, false);
    return;
  }
  if (!link_->Active()) {
    canvas->FillRect(ARect);
    return;
  }
  if (data_col < 0) {
    canvas->FillRect(ARect);
    if (data_row == link_->ActiveRecord()) {
      DrawIndicatorCell(ARect);
      indicator_row_ = ARow;
    }
    return;
  }
  if (data_row >= link_->RecordCount()) {
    canvas->FillRect(ARect);
    return;
  }
  const int old = link_->ActiveRecord();
  link_->SetActiveRecord(data_row);
  try {
    TField* field = GetColField(data_col);
    const std::string value = GetFieldValue(data_col);
    bool highlight = false;
    PaintDataBackground(data_col, data_row, field, value, AState, highlight);
    if (default_drawing_)
      WriteCellText(ARect, value, field ? field->Alignment() : taLeftJustify, false, false);
    if (OnDrawDataCell) OnDrawDataCell(this, ARect, field, AState);
  } catch (...) {
    link_->SetActiveRecord(old);
    throw;
  }
  link_->SetActiveRecord(old);
}

void TvcCustomDBGrid::DrawCheckBoxCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State,
                                       const std::string& Checked) {
  TCanvas* canvas = GetCanvas();
  const int data_col = DbCol(ACol), data_row = DbRow(ARow);
  TField* field = GetColField(data_col);
  std::string checked_value, unchecked_value;
  IsCheckBox(ACol, ARow, checked_value, unchecked_value);
  std::string value;
  if (field->FieldKind() == fkCalculated && vcEqualStr(field->FieldName(), "selected"))
    value = IsSelectedRow(data_row) ? checked_value : unchecked_value;
  else
    value = GetFieldValue(data_col);
  bool highlight = false;
  PaintDataBackground(data_col, data_row, field, value, State, highlight);
  canvas->FillRect(Rect);
  TCustomForm* form = GetParentForm();
  if (highlight && form && form->ActiveControl() == this && !options_.Contains(dgRowSelect)) {
    canvas->DrawFocusRect(Rect);
    focus_rect_drawn_ = true;
  }
  const Integer left = (Rect.Left + Rect.Right - 10) / 2;
  const Integer top = (Rect.Top + Rect.Bottom - 10) / 2;
  DrawCheckBox(MakeRect(left, top, left + 10, top + 10), ACol, ARow, vcEqualStr(value, Checked));
}

void TvcCustomDBGrid::DrawCheckBox(const TRect& Rect, int ACol, int, bool Checked) {
  TCanvas* canvas = GetCanvas();
  const Integer L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  const bool read_only = ColumnReadOnlyFlag(GetColField(DbCol(ACol)));
  const TColor old_pen = canvas->Pen()->Color();
  const TColor old_brush = canvas->Brush()->Color();
  const bool check_mark = vcIntl()->CheckBoxInGridStyle() != cbStyleXmark;
  canvas->Brush()->SetColor(check_mark && read_only ? clInactiveBorder : clWindow);
  canvas->FillRect(Rect);
  // Inside: dark along the top and left, light along the bottom and right;
  // outside: the reverse, so the box looks sunk into the cell.
  Line(canvas, clBlack, L, B - 1, L, T);
  canvas->LineTo(R, T);
  Line(canvas, check_mark ? cl3DLight : clGrayText, R - 1, T + 1, R - 1, B - 1);
  canvas->LineTo(L, B - 1);
  Line(canvas, clWhite, R, T - 1, R, B);
  canvas->LineTo(L - 1, B);
  Line(canvas, kDarkGray, L - 1, B, L - 1, T - 1);
  canvas->LineTo(R + 1, T - 1);
  if (Checked) {
    if (check_mark) {
      static const Integer kTop[7] = {4, 5, 6, 5, 4, 3, 2};
      static const Integer kBottom[7] = {3, 2, 1, 2, 3, 4, 5};
      const TColor mark = read_only ? clInactiveCaption : clBlack;
      for (int i = 0; i < 7; ++i) Line(canvas, mark, L + 2 + i, T + kTop[i], L + 2 + i, B - kBottom[i]);
    } else {
      for (int d = 0; d < 2; ++d) {
        Line(canvas, clBlack, R - 3 - d, T + 2, L + 1 - d, B - 2);
        Line(canvas, clBlack, L + 2 + d, T + 2, R - 2 + d, B - 2);
      }
    }
  }
  canvas->Pen()->SetColor(old_pen);
  canvas->Brush()->SetColor(old_brush);
}

void TvcCustomDBGrid::DrawBitmapCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State,
                                     const std::string& Params) {
  TCanvas* canvas = GetCanvas();
  const int data_col = DbCol(ACol), data_row = DbRow(ARow);
  TField* field = GetColField(data_col);
  std::vector<std::string> params = vcSplitLine(Params, ';');
  params.resize(std::max<size_t>(params.size(), 2));
  TBitmap picture;
  TDataSet* ds = link_->DataSet();
  const bool inserting_here = ds->State() == dsInsert && data_row == link_->ActiveRecord();
  if (field->FieldKind() == fkData && !inserting_here && !field->IsNull()) {
    try {
      picture.LoadFromBytes(field->AsString());
    } catch (const Exception&) {
      // Not a picture: the cell stays empty.
    }
  }
  bool highlight = false;
  PaintDataBackground(data_col, data_row, field, std::string(), State, highlight);
  canvas->FillRect(Rect);
  if (picture.Empty()) return;
  static const std::pair<const char*, TCopyMode> kModes[] = {
      {"Source Copy", SRCCOPY},         {"Source Paint", SRCPAINT},      {"Source And", SRCAND},
      {"Source Invert", SRCINVERT},     {"Source Erase", SRCERASE},      {"Not Source Copy", NOTSRCCOPY},
      {"Not Source Erase", NOTSRCERASE}, {"Merge Paint", MERGEPAINT}};
  TCopyMode mode = SRCCOPY;
  for (const auto& [name, rop] : kModes)
    if (params[1] == name) mode = rop;
  const TCopyMode old_mode = canvas->CopyMode();
  canvas->SetCopyMode(mode);
  const Integer cw = Rect.Width(), ch = Rect.Height();
  const Integer pw = picture.Width(), ph = picture.Height();
  TCanvas& source = *picture.Canvas();
  const std::string& fit = params[0];
  if (fit == "Original Size") {
    const Integer w = std::min(pw, cw - 1), h = std::min(ph, ch - 1);
    canvas->CopyRect(MakeRect(Rect.Left + 1, Rect.Top + 1, Rect.Left + 1 + w, Rect.Top + 1 + h), source,
                     MakeRect(0, 0, w, h));
  } else if (fit == "Stretch To Fit") {
    canvas->CopyRect(Rect, source, MakeRect(0, 0, pw, ph));
  } else if (fit == "Fit Height" && cw >= 3 && ch >= 3) {
    Integer w = pw * ch / std::max<Integer>(1, ph);
    Integer src_w = pw;
    if (w > cw) {
      src_w = pw * cw / std::max<Integer>(1, w);
      w = cw;
    }
    canvas->CopyRect(MakeRect(Rect.Left + 1, Rect.Top, Rect.Left + 1 + w, Rect.Top + ch), source,
                     MakeRect(0, 0, src_w, ph));
  } else if (fit == "Fit Width" && cw >= 3 && ch >= 3) {
    Integer h = ph * cw / std::max<Integer>(1, pw);
    Integer src_h = ph;
    if (h > ch) {
      src_h = ph * ch / std::max<Integer>(1, h);
      h = ch;
    }
    canvas->CopyRect(MakeRect(Rect.Left, Rect.Top + 1, Rect.Left + cw, Rect.Top + 1 + h), source,
                     MakeRect(0, 0, pw, src_h));
  }
  if (highlight) {
    const TColor old = canvas->Brush()->Color();
    canvas->Brush()->SetColor(clHighlight);
    canvas->FrameRect(Rect);
    canvas->Brush()->SetColor(old);
    lines_3d_drawn_ = true;
  }
  canvas->SetCopyMode(old_mode);
}

void TvcCustomDBGrid::DrawImageIndexCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State,
                                         const std::string& Params) {
  TCanvas* canvas = GetCanvas();
  const int data_col = DbCol(ACol), data_row = DbRow(ARow);
  TField* field = GetColField(data_col);
  bool highlight = false;
  PaintDataBackground(data_col, data_row, field, std::string(), State, highlight);
  canvas->FillRect(Rect);
  const TFieldType type = field->DataType();
  const bool numeric = type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
                       type == ftFloat || type == ftCurrency || type == ftBCD;
  if (!numeric || image_list_ == nullptr || field->IsNull()) return;
  const double value = field->AsFloat();
  if (value < 0) return;
  const Integer index = static_cast<Integer>(value);
  const Integer iw = image_list_->Width(), ih = image_list_->Height();
  TBitmap image(iw, ih);
  image.Canvas()->Brush()->SetColor(canvas->Brush()->Color());
  image.Canvas()->FillRect(MakeRect(0, 0, iw, ih));
  image_list_->Draw(*image.Canvas(), 0, 0, index);
  const Integer x = std::max(Rect.Left, (Rect.Left + Rect.Right - iw) / 2);
  const Integer y = std::max(Rect.Top, (Rect.Top + Rect.Bottom - ih) / 2);
  const Integer w = std::min(iw, Rect.Width()), h = std::min(ih, Rect.Height());
  const TCopyMode old_mode = canvas->CopyMode();
  canvas->SetCopyMode(SRCCOPY);
  const bool shrink = vcSplitLine(Params, ';')[0] == "Shrink To Fit";
  canvas->CopyRect(MakeRect(x, y, x + w, y + h), *image.Canvas(),
                   shrink ? MakeRect(0, 0, iw, ih) : MakeRect(0, 0, w, h));
  canvas->SetCopyMode(old_mode);
  if (focus_rect_drawn_) canvas->DrawFocusRect(Rect);
}

void TvcCustomDBGrid::Draw3DLines(const TRect& Rect, int ACol, int ARow, TGridDrawState State) {
  if (lines_3d_drawn_) return;
  lines_3d_drawn_ = true;
  TCanvas* canvas = GetCanvas();
  const bool fixed = State.Contains(gdFixed);
  const bool white_grid = ColorToRGB(Color()) == 0xFFFFFF;
  if (!fixed && white_grid && (cell_is_white_ || HighlightCell(DbCol(ACol), DbRow(ARow), "", State))) return;
  if (!fixed && !Ctl3D()) return;
  const TColor old_pen = canvas->Pen()->Color();
  canvas->Pen()->SetWidth(1);
  const Integer L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  const TColor shadow = fixed ? clBlack : clBtnShadow;
  if (options_.Contains(dgColLines)) {
    Line(canvas, clBtnHighlight, L, T, L, B);
    Line(canvas, shadow, R - 1, T, R - 1, B);
  }
  if (white_grid && !options_.Contains(dgRowLines) && ARow == 0) {
    Line(canvas, clBlack, L, B - 1, R, B - 1);
  } else {
    Line(canvas, clBtnHighlight, L, T, R, T);
    if (options_.Contains(dgRowLines)) Line(canvas, shadow, L, B - 1, R, B - 1);
  }
  canvas->Pen()->SetColor(old_pen);
}

// ---- Indicator button ---------------------------------------------------------------------------

void TvcCustomDBGrid::SetIndicatorButton(TvcIButton* Button) {
  if (Button == indicator_button_) return;
  indicator_button_ = Button;
  indicator_width_ = Button ? std::max<Integer>(0, Button->Width() - 1) : 11;
  if (!ComponentState().Contains(csDestroying)) LayoutChanged();
}

TvcIButton::TvcIButton(TComponent* AOwner) : TSpeedButton(AOwner) {}

TvcIButton::~TvcIButton() {
  if (grid_) grid_->SetIndicatorButton(nullptr);
  grid_ = nullptr;
}

void TvcIButton::SetParent(TWinControl* AParent) {
  TvcCustomDBGrid* grid = dynamic_cast<TvcCustomDBGrid*>(AParent);
  if (grid_ && grid_ != grid) grid_->SetIndicatorButton(nullptr);
  grid_ = nullptr;
  TSpeedButton::SetParent(AParent);
  if (grid) {
    TSpeedButton::SetBounds(0, 0, Width(), Height());
    grid_ = grid;
    grid->SetIndicatorButton(this);
  }
}

void TvcIButton::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  const bool resized = AWidth != Width() || AHeight != Height();
  TSpeedButton::SetBounds(std::min<Integer>(ALeft, 0), std::min<Integer>(ATop, 0), AWidth, AHeight);
  if (grid_ && resized && !ComponentState().Contains(csLoading)) {
    TvcCustomDBGrid* grid = grid_;
    grid->SetIndicatorButton(nullptr);
    grid->SetIndicatorButton(this);
  }
}
