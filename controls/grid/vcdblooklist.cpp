// The lookup list: the grid of lookup records the combo drops down (and
// that stands on a form by itself), its binding to the lookup table, its
// chosen row, keys, mouse and scrolling.
#include "controls/grid/vcdblook.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcsystem.h"
#include "controls/base/vcstr.h"
#include "controls/grid/vcdblookshared.h"
#include "engine/dataset/dbtable.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variants.h"
#include "platform/rtl/scope.h"

using namespace vclookup;

namespace {

// The platform grid's timer that scrolls while a held press is past an edge.
constexpr std::intptr_t kSelectTimer = 1;

}  // namespace

// A list built without a combo stands alone, so combo_ may be null. The list owns lookup_source_,
// while source_ points at the source in use; it starts as the owned one and SetLookupSource can
// redirect it.
TvcDBLookupList::TvcDBLookupList(TComponent* AOwner, TvcDBCustomLookupCombo* Combo)
    : TvcCustomDBGrid(AOwner), combo_(Combo), lookup_source_(std::make_unique<TDataSource>(nullptr)) {
  SetOptions({dgRowSelect});
  SetFixedCols(0);
  SetBounds(0, 0, 121, 97);
  SetReadOnly(true);
  source_ = lookup_source_.get();
  TvcCustomDBGrid::SetDataSource(source_);
}

// This body runs before the members are destroyed, so the grid lets go of its source while
// lookup_source_ still exists.
TvcDBLookupList::~TvcDBLookupList() { TvcCustomDBGrid::SetDataSource(nullptr); }

TDataSet* TvcDBLookupList::LookupTable() const { return source_ ? source_->DataSet() : nullptr; }

void TvcDBLookupList::SetLookupTable(TDataSet* Table) {
  if (!source_) {
    MessageDlg("Lookup Source is not created", mtInformation, {mbOK}, 0);
    return;
  }
  // Searching moves the lookup table's cursor, so a combo whose own record lives in the same data
  // set would lose its place. The check comes before the assignment, leaving the old table bound
  // when it throws.
  if (Table && combo_ && combo_->DataSource() && combo_->DataSource()->DataSet() == Table)
    throw EInvalidOperation(kDuplicate);
  source_->SetDataSet(Table);
  InitFields(true);
  LayoutChanged();
}

void TvcDBLookupList::Notification(TComponent* AComponent, TOperation Operation) {
  TvcCustomDBGrid::Notification(AComponent, Operation);
  // SetLookupSource asks for this notice through FreeNotification. Clearing the pointer makes
  // LookupTable return null instead of following a freed source.
  if (Operation == opRemove && AComponent == source_) source_ = nullptr;
}

void TvcDBLookupList::SetLookupSource(TDataSource* Source) {
  // Two different sources are also refused when they share a data set. A different source that has
  // no data set yet is accepted here.
  if (Source && combo_ && combo_->DataSource() &&
      (combo_->DataSource() == Source || (Source->DataSet() && combo_->DataSource()->DataSet() == Source->DataSet())))
    throw EInvalidOperation(kDuplicate);
  source_ = Source;
  if (Source) Source->FreeNotification(this);
  TvcCustomDBGrid::SetDataSource(Source);
  // A missing field is tolerated here and leaves the field pointers null, while SetLookupField and
  // SetLookupTable raise an error for it.
  InitFields(false);
  LayoutChanged();
}

void TvcDBLookupList::SetLookupField(const std::string& Value) {
  if (Value == lookup_field_) return;
  lookup_field_ = Value;
  InitFields(true);
  LayoutChanged();
}

void TvcDBLookupList::SetListOptions(TvcDBLookupListOptions Value) {
  if (Value == list_options_) return;
  list_options_ = Value;
  // The set is rebuilt from dgRowSelect each time, so row selection survives whatever Value holds,
  // and a grid option set elsewhere is dropped unless it is one of these.
  TvcDBGridOptions o{dgRowSelect};
  if (Value.Contains(loColLines)) o.Include(dgColLines);
  if (Value.Contains(loRowLines)) o.Include(dgRowLines);
  if (Value.Contains(loTitles)) o.Include(dgTitles);
  SetOptions(o);
}

// Row counts record rows from 0, without the title row; -1 means that nothing is highlighted.
void TvcDBLookupList::SetChosenRow(int Row) {
  chosen_row_ = Row;
  Invalidate();
}

int TvcDBLookupList::RecordRows() const { return DataLink()->Active() ? DataLink()->RecordCount() : 0; }

// Resolves the field pointers against the open lookup table. They are cleared first, so an early
// return leaves null pointers rather than fields of an earlier table. The order of the steps sets
// priority: the names in lookup_field_ come first, a calculated field's links may replace them,
// and the first "Selected" line has the last word on display_field_.
void TvcDBLookupList::InitFields(bool RaiseOnError) {
  display_field_ = value_field_ = second_field_ = third_field_ = nullptr;
  field_count_ = 0;
  TDataSet* t = LookupTable();
  if (!t || !t->Active() || lookup_field_.empty()) return;
  // SplitNames trims each part, so "CODE; NAME" gives "CODE" and "NAME". It returns at least one
  // entry, which makes names[0] valid.
  std::vector<std::string> names = SplitNames(lookup_field_);
  value_field_ = t->FindField(names[0]);
  if (!value_field_) {
    if (RaiseOnError) throw EInvalidOperation(Format("%s: Field '%s' not found", {"Error", lookup_field_}));
    return;
  }
  field_count_ = 1;
  if (names.size() > 1 && (second_field_ = t->FindField(names[1]))) field_count_ = 2;
  if (names.size() > 2 && (third_field_ = t->FindField(names[2]))) field_count_ = 3;
  display_field_ = value_field_;
  if (combo_ && combo_->IsVCCalculatedField()) {
    // The data set's links name the lookup-table fields behind its own.
    if (Selected()->Count() == 0 && !combo_->IsLookup())
      if (TField* f = t->FindField(vcDataSetGetDisplayField(combo_->DataSource()->DataSet(), combo_->DataField())))
        display_field_ = f;
    std::vector<std::pair<std::string, std::string>> pairs = combo_->LinkPairs();
    // The addresses let link pair i replace the matching pointer: pair 0 the value field, pair 1
    // the second, pair 2 the third. With a first pair of CUST and ID, value_field_ becomes the
    // lookup table's ID field.
    TField** slots[] = {&value_field_, &second_field_, &third_field_};
    for (size_t i = 0; i < pairs.size() && i < 3; ++i)
      if (!pairs[i].first.empty() && !pairs[i].second.empty())
        if (TField* f = t->FindField(pairs[i].second)) {
          // This comparison must precede the slot assignment below, because pair 0 replaces
          // value_field_ and the two pointers could then differ although no display field had been
          // picked.
          if (display_field_ == value_field_ && i == 0 && Selected()->Count() == 0 && combo_->IsLookup()) {
            if (TField* r = t->FindField(combo_->Field()->LookupResultField())) display_field_ = r;
          }
          *slots[i] = f;
        }
  }
  if (Selected()->Count() > 0) {
    std::string line = Selected()->Strings(0);
    // The field name ends at the first tab, so "NAME\t20\tCustomer" selects NAME. In a line
    // without a tab, find returns npos and the whole line is the name.
    if (TField* f = t->FindField(line.substr(0, line.find('\t')))) display_field_ = f;
  }
}

void TvcDBLookupList::DefineFieldMap() {
  InitFields(false);
  if (!value_field_) return;
  if (combo_ && !combo_->UseTFields() && Selected()->Count() > 0) {
    TvcCustomDBGrid::DefineFieldMap();
    return;
  }
  // The "Selected" lines pick the columns; without them the table's visible fields.
  TvcCustomDBGrid::DefineFieldMap();
  // When the base class maps no column, the value field becomes the single one, so the list still
  // has something to show.
  if (DataLink()->FieldCount() == 0) DataLink()->AddMapping(value_field_->FieldName());
}

// Stretches the last column over the space the others leave. With a client width of 200, two
// columns, the first 80 wide, no column lines and a grid line width of 1, the last gets 200 - 80 -
// 2 = 118 pixels.
void TvcDBLookupList::SetColumnAttributes() {
  TvcCustomDBGrid::SetColumnAttributes();
  int n = ColCount();
  if (n <= 0) return;
  int sum = 0;
  for (int i = 0; i < n - 1; ++i) sum += ColWidths(i) + (list_options_.Contains(loColLines) ? 1 : 0);
  // When the earlier columns leave 15 pixels or less, the last one keeps its own width. A single
  // column skips this test and is always stretched, to at least 8 pixels.
  if (n > 1 && sum >= ClientWidth() - 15) return;
  SetColWidthsPixels(n - 1, std::max(ClientWidth() - sum - n * GridLineWidth(), 8));
}

// Decides the highlight and, as a side effect of painting, keeps chosen_row_ in step with it.
// During a key or a held press the grid's current row wins; otherwise the row whose fields equal
// the stored values does.
bool TvcDBLookupList::HighlightCell(int DataCol, int DataRow, const std::string& Value, TGridDrawState State) {
  if (!DataLink()->Active() || !value_field_) return TvcCustomDBGrid::HighlightCell(DataCol, DataRow, Value, State);
  // value_ changes only later, in ListClick, so matching by value would leave the highlight behind
  // while the user moves. If editing is not possible, the highlight stays with the stored value.
  if ((keyboard_ || Selecting()) && CanEdit()) {
    // The grid's current row (painting moves the link's active record row by row).
    bool current = State.Contains(gdSelected);
    if (current) chosen_row_ = DataRow;
    return current;
  }
  int old = DataLink()->ActiveRecord();
  // Field texts come from the link's active record, so it is pointed at the row being painted and
  // put back afterwards. A return between the two calls would leave the link on the wrong row.
  DataLink()->SetActiveRecord(DataRow);
  bool match = value_field_->Text() == value_;
  if (match && second_field_) match = second_field_->Text() == value2_;
  if (match && third_field_) match = third_field_->Text() == value3_;
  DataLink()->SetActiveRecord(old);
  if (match) chosen_row_ = DataRow;
  else if (chosen_row_ == DataRow) chosen_row_ = -1;
  return match;
}

void TvcDBLookupList::LinkActive(bool Value) {
  TvcCustomDBGrid::LinkActive(Value);
  if (Value) {
    // SetValue ignores a value while value_field_ is null, so the fields must be resolved before
    // the combo is told to refresh.
    if (!value_field_) InitFields(false);
    if (combo_) {
      value_.clear();
      combo_->DataChange();
    }
  }
}

// Tells whether a choice may change the value. A list without a combo, or a combo without a data
// set, always may; a bound one needs edit or insert state, or a calculated field on a source with
// AutoEdit.
bool TvcDBLookupList::CanEdit() {
  if (!combo_) return true;
  TDataSource* s = combo_->DataSource();
  if (!s || !s->DataSet() || Editing(s->DataSet())) return true;
  return combo_->IsVCCalculatedField() && s->AutoEdit();
}

void TvcDBLookupList::SetValue(const std::string& Value) {
  TDataSet* t = LookupTable();
  if (combo_ && t && combo_->DataSource() && combo_->DataSource()->DataSet() == t) throw EInvalidOperation(kDuplicate);
  if (!DataLink()->Active() || !value_field_) return;
  value_ = Value;
  // The row is not searched for here; the repaint requested below finds it again through
  // HighlightCell.
  chosen_row_ = -1;
  // During a refresh started by DataChanged, the calculated field's own text is used, which avoids
  // moving the lookup table again.
  if (change_depth_ > 0 && combo_ && combo_->IsVCCalculatedField() && combo_->Field()) {
    display_value_ = combo_->Field()->Text();
  } else if (value_field_ == display_field_) {
    display_value_ = value_;
  } else if (!combo_ || combo_->Visible()) {
    // Moves the lookup table to the matching record, because the display text can only be read
    // from there.
    DoLookup(false);
    display_value_ = found_ ? display_field_->Text() : std::string();
  }
  Invalidate();
}

void TvcDBLookupList::SetDisplayValue(const std::string& Value) {
  found_ = false;
  if (DataLink()->Active() && display_field_) {
    chosen_row_ = -1;
    // The search key is the current value_, not the new display text. With an empty value_ there
    // is no search and found_ stays false.
    if (combo_ && !value_.empty() && PdeTable(LookupTable()) && !combo_->UseSeqSearch())
      found_ = combo_->PdeFindValue(value_);
    else if (combo_ && !value_.empty())
      found_ = combo_->FindRecord(value_, value_field_->FieldName(), mtExactMatch,
                                  combo_->SeqSearchOptions().Contains(ssoCaseSensitive));
  }
  if (combo_) {
    // An empty combo value counts as found, so a blank entry is not reported as a failed match.
    combo_->found_ = found_ || combo_->Value().empty();
    combo_->matched_text_ = combo_->Text();
  }
  display_value_ = Value;
  if (value_field_ == display_field_) value_ = display_value_;
  else if (found_ && value_field_) value_ = value_field_->Text();
  Invalidate();
}

// Positions the lookup table on the key and reports whether a record was found. The key is the
// bound field's text, or value_ when there is no field; a calculated field takes it from its first
// link's field in the data set instead.
bool TvcDBLookupList::FastLookup() {
  found_ = false;
  if (!combo_ || lookup_field_.empty() || !value_field_) return false;
  std::string key = combo_->Field() ? combo_->Field()->Text() : value_;
  if (combo_->IsVCCalculatedField()) {
    // The key is the data set's first link field.
    std::vector<std::pair<std::string, std::string>> pairs = combo_->LinkPairs();
    TField* own = pairs.empty() ? nullptr : combo_->DataSource()->DataSet()->FindField(pairs[0].first);
    if (!own) return false;
    key = own->Text();
  }
  // A search moves the table and can bring control back to DataChanged, which returns while the
  // combo's searching_ is above zero.
  const TvcDBCustomLookupCombo::TSearching searching(combo_);
  if (PdeTable(LookupTable()) && !combo_->UseSeqSearch())
    found_ = combo_->PdeFindValue(key);
  else if (combo_->HasMasterSource())
    found_ = combo_->DoFindRecord(key, value_field_->FieldName(), mtExactMatch);
  else
    found_ = combo_->FindRecord(key, value_field_->FieldName(), mtExactMatch,
                                combo_->SeqSearchOptions().Contains(ssoCaseSensitive));
  return found_;
}

// Brings the lookup table to the combo's record. ForDropDown also prepares the order in which the
// open list is searched and passes the result on to the combo.
void TvcDBLookupList::DoLookup(bool ForDropDown) {
  found_ = false;
  if (!combo_ || !LookupTable() || !LookupTable()->Active()) return;
  const TvcDBCustomLookupCombo::TSearching searching(combo_);
  if (combo_->IsVCCalculatedField()) {
    if (!value_field_) return;
    auto* table = dynamic_cast<TvcTable*>(LookupTable());
    if (table && !combo_->IsLookup() && !table->MasterSource()) {
      // The data set's own lookup line positions the table (its order, its links).
      std::string display;
      table->LookupPositioning = true;
      // The flag is lowered on leaving this block, even when the synchronisation throws.
      TScopeExit undo([&] { table->LookupPositioning = false; });
      found_ = vcDataSetSyncLookupTable(combo_->DataSource()->DataSet(), table, combo_->DataField(), display);
    } else {
      FastLookup();
    }
    if (ForDropDown) combo_->UpdateSearchIndex(true);
    // UpdateSearchIndex may have changed the table's order, so the record is located once more
    // before its values are read.
    if (ForDropDown && found_) FastLookup();
    if (ForDropDown) combo_->found_ = found_;
    if (!found_) {
      LookupTable()->First();
      value_.clear();
      value2_.clear();
      value3_.clear();
      Invalidate();
    } else {
      // HighlightCell compares up to three fields, so all the values are taken from the same
      // record.
      value_ = value_field_->Text();
      if (second_field_) value2_ = second_field_->Text();
      if (third_field_) value3_ = third_field_->Text();
    }
    return;
  }
  if (!lookup_field_.empty()) combo_->UpdateSearchIndex(false);
  // Without a bound field FastLookup searches for value_, so the combo's text has to be copied
  // there first.
  if (!combo_->Field() && value_field_ == display_field_) value_ = display_value_ = combo_->Text();
  FastLookup();
  if (ForDropDown) {
    combo_->found_ = lookup_field_.empty() ? true : found_;
    combo_->UpdateSearchIndex(true);
    // The new order may have moved the cursor: find the record again.
    if (found_) FastLookup();
    // Without a match the drop-down opens at the top of the table.
    if (!found_) LookupTable()->First();
  }
}

// Takes the current record's fields as the list's values. OnClick fires even when the choice could
// not be taken.
void TvcDBLookupList::ListClick() {
  if (CanEdit() && combo_ && !combo_->ComboReadOnly() && display_field_) {
    if (combo_->DataLink()->Editing()) combo_->DataLink()->SetModified();
    display_value_ = display_field_->Text();
    value_ = value_field_ == display_field_ ? display_value_ : value_field_->Text();
    value2_ = second_field_ ? second_field_->Text() : std::string();
    value3_ = third_field_ ? third_field_->Text() : std::string();
  }
  if (OnClick) OnClick(this);
}

// keyboard_ stays set during the move and the ListClick after it, so painting in that time
// highlights the current row. It is cleared by hand on the throwing path too, or later paints
// would go on ignoring the stored value.
void TvcDBLookupList::KeyDown(Word& Key, TShiftState Shift) {
  keyboard_ = true;
  // The base handler receives Key by reference and may change it, so the test below uses this
  // copy.
  const Word key = Key;
  try {
    TvcCustomDBGrid::KeyDown(Key, Shift);
  } catch (...) {
    keyboard_ = false;
    throw;
  }
  if (key == VK_PRIOR || key == VK_NEXT || key == VK_END || key == VK_HOME || key == VK_UP || key == VK_DOWN) {
    chosen_row_ = DataLink()->ActiveRecord();
    Invalidate();
    if (CanEdit()) ListClick();
  }
  keyboard_ = false;
}

void TvcDBLookupList::KeyPress(char& Key) {
  TvcCustomDBGrid::KeyPress(Key);
  if (Key == 27) {
    // Escape drops the combo's pending change, and zeroing Key keeps the character from being
    // handled further.
    if (combo_) combo_->DataLink()->Reset();
    Key = 0;
  } else if (static_cast<unsigned char>(Key) > 31) {
    DataLink()->Edit();
  }
}

void TvcDBLookupList::InvalidateChosenRow() {
  // Grid rows include the titles: with one title row, record row 2 is grid row 3.
  if (chosen_row_ >= 0) InvalidateRow(chosen_row_ + TitleRows());
}

void TvcDBLookupList::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (CanFocus() && !Focused()) SetFocus();
  if (Button == mbLeft && !Shift.Contains(ssDouble) && display_field_ && DataLink()->Active()) {
    TGridCoord c = MouseCoord(X, Y);
    // A press on the titles gives a negative row and is left out by the next test.
    int row = c.Y - TitleRows();
    if (row >= 0 && row < DataLink()->RecordCount()) {
      if (combo_) combo_->DataLink()->Edit();
      // Held, the press follows the mouse and scrolls past the ends.
      SetGridState(gsSelecting);
      // The old row is repainted before the move and the new one after it, as chosen_row_ names a
      // different row each time.
      InvalidateChosenRow();
      // MoveBy is relative to the active record: with row 1 active, a press on row 4 moves by 3.
      DataLink()->DataSet()->MoveBy(row - DataLink()->ActiveRecord());
      chosen_row_ = DataLink()->ActiveRecord();
      InvalidateChosenRow();
    }
  }
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TvcDBLookupList::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  // The grid moves the record under a held press (and remembers where the
  // mouse is for its timer).
  TvcCustomDBGrid::MouseMove(Shift, X, Y);
  if (!Selecting() || !DataLink()->Active()) return;
  if (DataLink()->ActiveRecord() != chosen_row_) {
    InvalidateChosenRow();
    chosen_row_ = DataLink()->ActiveRecord();
    InvalidateChosenRow();
  }
}

// The value is taken on release, not on press. The last mouse position is applied first, so
// ListClick reads the record under the pointer.
void TvcDBLookupList::MouseUp(TMouseButton, TShiftState Shift, Integer X, Integer Y) {
  if (!Selecting()) return;
  MouseMove(Shift, X, Y);
  SetGridState(gsNormal);
  ListClick();
}

void TvcDBLookupList::WMTimer(TMessage& Message) {
  if (Message.WParam != kSelectTimer || !Selecting()) {
    TvcCustomDBGrid::WMTimer(Message);
    return;
  }
  // The release will not come here once the list closed or lost the focus
  // it could take (a drop-down never takes it: its combo keeps it).
  if (!Shown() || (CanFocus() && !Focused())) {
    // The press ends without ListClick, so the stored value stays as it was.
    SetGridState(gsNormal);
    return;
  }
  TCustomGrid::WMTimer(Message);
  if (DataLink()->Active()) {
    // The timer may have scrolled to another record, so the highlight is moved to the one now
    // active.
    chosen_row_ = DataLink()->ActiveRecord();
    Invalidate();
  }
}

// Adds a focus frame round the chosen row when the grid's current row is a different one, as can
// happen after scrolling.
void TvcDBLookupList::Paint() {
  TvcCustomDBGrid::Paint();
  if (!Focused() || chosen_row_ < 0) return;
  const Integer row = chosen_row_ + TitleRows();
  // The grid frames its current row itself.
  if (row == Row() || row >= RowCount()) return;
  TRect frame;
  for (Integer c = LeftCol(); c < ColCount(); ++c) {
    const TRect cell = CellRect(c, row);
    if (IsRectEmpty(cell)) continue;
    // The first visible cell starts the frame and later ones only extend its right edge: cells
    // spanning 0 to 80 and 81 to 200 give one frame from 0 to 200.
    if (IsRectEmpty(frame)) frame = cell;
    else frame.Right = cell.Right;
  }
  frame.Right = std::min(frame.Right, ClientWidth());
  if (!IsRectEmpty(frame)) GetCanvas()->DrawFocusRect(frame);
}

void TvcDBLookupList::CMEnter(TMessage& Message) {
  TvcCustomDBGrid::CMEnter(Message);
  // Paint draws the frame only with the focus, so the row is repainted on entering and again on
  // leaving.
  InvalidateChosenRow();
}

void TvcDBLookupList::CMExit(TMessage& Message) {
  // The pending choice is handed to the combo's field before the base class completes the exit.
  if (combo_) combo_->DataLink()->UpdateRecord();
  InvalidateChosenRow();
  TvcCustomDBGrid::CMExit(Message);
}

// Refreshes the combo when its lookup table is the detail of a master and its range has changed.
// Tables not in browse state and tables without a master are left alone.
void TvcDBLookupList::DataChanged() {
  TvcCustomDBGrid::DataChanged();
  if (!combo_ || combo_->DataField().empty()) return;
  TDataSet* t = LookupTable();
  if (!t || t->State() != dsBrowse) return;
  auto* pde = dynamic_cast<TTable*>(t);
  TDataSource* master = vcGetControlMasterSource(t);
  if (!master && pde && !pde->MasterFields().empty()) master = pde->MasterSource();
  if (!master) return;
  bool linked = false;
  if (TvcTable* pt = PdeTable(t)) {
    linked = !pt->MasterFields().empty();
  } else if (auto* table = dynamic_cast<vdb::TVDBTable*>(t)) {
    linked = !table->MasterFields().empty();
  } else {
    MessageDlg("LookupTable on a detail table is only supported when using a TvcTable as the LookupTable!",
               mtWarning, {mbOK}, 0);
    return;
  }
  // The combo's own searches and a refresh already under way also arrive here; returning at this
  // point stops them from starting another.
  if (!linked || combo_->searching_ > 0 || change_depth_ > 0) return;
  // The range followed the master's record: show the value looked up in it.
  ChangeDepth depth(change_depth_);
  combo_->DataChange();
}

bool TvcDBLookupList::CanGridAcceptKey(Word Key, TShiftState Shift) {
  if (Key == VK_INSERT) return false;
  // The codes from VK_PRIOR to VK_DOWN are contiguous: the page keys, End, Home and the four
  // arrows. Other keys go straight to the base grid.
  if (Key < VK_PRIOR || Key > VK_DOWN) return TvcCustomDBGrid::CanGridAcceptKey(Key, Shift);
  // Edit comes before the CanEdit test, since a successful switch to edit state is what lets an
  // arrow key through on a bound field.
  if (combo_) combo_->DataLink()->Edit();
  const bool arrow = Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN;
  if (arrow && !CanEdit()) return false;
  if (!DataLink()->Active()) return TvcCustomDBGrid::CanGridAcceptKey(Key, Shift);
  TDataSet* t = DataLink()->DataSet();
  // With row 5 highlighted and row 2 active, the table first moves by 3, so Down then leads to row
  // 6.
  if (chosen_row_ >= 0) {
    // A key moves on from the highlighted row, wherever the rows were scrolled.
    if (chosen_row_ != DataLink()->ActiveRecord() && chosen_row_ < DataLink()->RecordCount())
      t->MoveBy(chosen_row_ - DataLink()->ActiveRecord());
    return TvcCustomDBGrid::CanGridAcceptKey(Key, Shift);
  }
  // Nothing highlighted: back onto the list's value when a record holds it,
  // else the first key takes the first row.
  bool found = false;
  if (combo_ && value_field_ && !value_.empty()) {
    const TvcDBCustomLookupCombo::TSearching searching(combo_);
    found = PdeTable(t) && !combo_->UseSeqSearch() ? combo_->PdeFindValue(value_)
            : combo_->HasMasterSource()
                ? combo_->DoFindRecord(value_, value_field_->FieldName(), mtExactMatch)
                : combo_->FindRecord(value_, value_field_->FieldName(), mtExactMatch,
                                     combo_->SeqSearchOptions().Contains(ssoCaseSensitive));
  }
  if (found) return TvcCustomDBGrid::CanGridAcceptKey(Key, Shift);
  t->First();
  chosen_row_ = DataLink()->ActiveRecord();
  // Returning false keeps the key from moving past the first row just chosen, so the event is
  // raised from here.
  if (OnKeyDown) {
    Word key = Key;
    OnKeyDown(this, key, Shift);
  }
  Invalidate();
  return false;
}

bool TvcDBLookupList::Shown() const { return combo_ ? combo_->ListVisible() : Visible(); }

void TvcDBLookupList::Scroll(int Distance) {
  // The choice stays with its record while the rows move under it.
  if (Shown() && chosen_row_ >= 0 && Distance != 0) {
    // A scroll by 1 takes the choice from row 3 to row 2; a scroll by 4 would give -1, and a row
    // outside the view is forgotten.
    chosen_row_ -= Distance;
    if (chosen_row_ < 0 || chosen_row_ >= std::max(VisibleRowCount(), 1)) chosen_row_ = -1;
  }
  TvcCustomDBGrid::Scroll(Distance);
}

void TvcDBLookupList::WMVScroll(TMessage& Message) {
  if (!Shown() || !DataLink()->Active()) {
    TvcCustomDBGrid::WMVScroll(Message);
    return;
  }
  TDataSet* ds = DataLink()->DataSet();
  switch (static_cast<int>(Message.WParam & 0xFFFF)) {
    // A line scrolls the rows by one: onto the record just above the top
    // row or just below the last, leaving the choice where it is.
    case SB_LINEUP:
      // With row 2 active this moves by -3, one record above the top row, which shifts the view by
      // one line.
      ds->MoveBy(-(DataLink()->ActiveRecord() + 1));
      return;
    case SB_LINEDOWN:
      // With 8 rows and row 2 active this moves by 6, to the record just below row 7, the last one
      // shown.
      ds->MoveBy(DataLink()->RecordCount() - DataLink()->ActiveRecord());
      return;
    case SB_THUMBPOSITION:
      // A thumb jump can land anywhere, so the old row number means nothing; painting finds the
      // row again if the value comes into view.
      chosen_row_ = -1;
      break;
    default:
      break;
  }
  TvcCustomDBGrid::WMVScroll(Message);
}
