// The data-aware grid: keyboard, mouse and the in-place editor.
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
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

using namespace vcgrid;

// ---- Keyboard and mouse -------------------------------------------------------------------------


void TvcCustomDBGrid::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  // A press on a title turns into a drag once the mouse is more than 2 pixels away on either axis:
  // from X 100, 102 is still a click, 103 is not. The flag stays set even if the mouse comes back,
  // and MouseUp then reports no title click.
  if (pressed_title_col_ >= 0 && (std::abs(X - title_press_.X) > 2 || std::abs(Y - title_press_.Y) > 2))
    title_dragged_ = true;
  if (GridState() == gsSelecting && link_->Active()) {
    // A held press follows the mouse from cell to cell: the column through
    // MoveCol, the row by moving the dataset.
    const TGridCoord cell = MouseCoord(X, Y);
    if (cell.X >= 0 && cell.Y >= title_offset_ && DbRow(cell.Y) < link_->RecordCount()) {
      // Over the indicator or a fixed data column the selected column stays as it is, but the row
      // below still follows the mouse.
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
      // Grid rows and records run in step, so the row difference is the record distance: from row
      // 3 to row 5 is MoveBy(2). Row() is read after MoveCol, whose ColExit may have moved the
      // dataset.
      if (cell.Y != Row()) link_->DataSet()->MoveBy(cell.Y - Row());
    }
  }
  TCustomGrid::MouseMove(Shift, X, Y);
  // MouseDown only notes a candidate column in drag_col_. It becomes a column move when the base
  // grid is in gsColMoving, so a press that sizes a column never shows the drag picture.
  if (drag_col_ < 0 || GridState() != gsColMoving) return;
  if (!drag_active_ && (std::abs(X - drag_press_.X) > 2 || std::abs(Y - drag_press_.Y) > 2)) {
    drag_active_ = true;
    drag_x_ = X;
    // The timer lets the grid go on scrolling while the mouse is held still, when no further
    // MouseMove arrives.
    SetTimer(kDragTimer, kDragInterval);
  }
  if (!drag_active_) return;
  // A purely vertical move keeps the last horizontal direction, which WMTimer uses to choose the
  // side to scroll to.
  if (X != drag_x_) drag_right_ = X > drag_x_;
  // Invalidated once at the old place and, after drag_x_ has changed, once at the new one. Without
  // the first call the old picture would stay on the screen.
  InvalidateDragPicture();
  drag_x_ = X;
  drag_y_ = Y;
  InvalidateDragPicture();
}

// The picture keeps the point where the title was grabbed under the mouse: grabbed 10 pixels in,
// with the mouse at 150 and a width of 80, it spans 140 to 220. Its height on the grid is fixed by
// drag_vert_offset_, so vertical movement does not shift it. drag_col_ must be a valid column.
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

// Also called when no drag is under way, and then only clears the candidate column. The picture is
// invalidated before drag_col_ is reset because DragPictureRect needs that column's width.
void TvcCustomDBGrid::EndColumnDrag() {
  if (drag_active_) {
    KillTimer(kDragTimer);
    InvalidateDragPicture();
  }
  drag_active_ = false;
  drag_col_ = -1;
}

// One timer identifier serves both held selections and column drags, so the grid state decides
// whose tick this is. For a drag, each tick scrolls by at most one column.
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
  // A tick still queued when the drag ended is dropped here.
  if (!drag_active_ || GridState() != gsColMoving) return;
  const TRect pic = DragPictureRect();
  const Integer first_scrollable = IndicatorOffset() + data_fixed_cols_;
  const Integer old_left = LeftCol();
  // Scrolls only when the picture sticks out past the edge it is moving towards and there are more
  // columns on that side; fixed columns are never scrolled into.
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

// Moves the dataset just past the shown records, so that the view shifts by one. With 10 records
// shown and record 3 active, up is MoveBy(-4), to the record above index 0, and down is MoveBy(7),
// to the one below index 9.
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
    // Selects the last wholly visible column. The lower bound of 1 covers a column wider than the
    // grid, where the visible count can be 0 and the sum would point left of LeftCol.
    if (!options_.Contains(dgRowSelect)) MoveCol(DbCol(LeftCol() + std::max<Integer>(1, VisibleColCount()) - 1));
  }
}

void TvcCustomDBGrid::Paint() {
  // The order is the stacking order: cells, then the footer, then the dragged title on top of
  // both.
  TCustomGrid::Paint();
  if (options_.Contains(dgShowFooter)) PaintFooter();
  // The column count can shrink while a drag is under way, so the index is checked before it is
  // used.
  if (!drag_active_ || drag_col_ < 0 || drag_col_ >= ColCount()) return;
  // The dragged title as it is drawn, outlined black right and below.
  const TRect pic = DragPictureRect();
  DrawCell(drag_col_, 0, pic, TGridDrawState{gdFixed});
  Line(GetCanvas(), clBlack, pic.Right - 1, pic.Top, pic.Right - 1, pic.Bottom - 1);
  // Continues from the corner where Line left the pen. LineTo leaves out its end point, hence the
  // target one pixel beyond the left edge.
  GetCanvas()->LineTo(pic.Left - 1, pic.Bottom - 1);
}

void TvcCustomDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Taken down before the base grid handles the release, which may move the columns and make
  // drag_col_ stale.
  EndColumnDrag();
  TCustomGrid::MouseUp(Button, Shift, X, Y);
  if (pressed_title_col_ < 0) return;
  const Integer col = pressed_title_col_;
  // Cleared before the event is raised, so the title is no longer shown or remembered as pressed
  // while the handler runs.
  SetPressedTitleCol(-1);
  const TGridCoord cell = MouseCoord(X, Y);
  // A click needs the release on the same title as the press, without a drag in between.
  if (Y >= 0 && !title_dragged_ && cell.X == col && cell.Y == 0) {
    TField* field = GetColField(DbCol(col));
    DoTitleButtonClick(field ? field->FieldName() : std::string());
  }
}

void TvcCustomDBGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  // The base grid has moved widths and tab stops; the order of the fields
  // (the dataset's, or the "Selected" lines) moves with them.
  const int from = DbCol(FromIndex), to = DbCol(ToIndex);
  // The line is inserted at its final index, with no correction for the deletion: moving A from 0
  // to 2 in A, B, C leaves B, C, and inserting at 2 gives B, C, A.
  if (!use_tfields_) {
    if (from >= 0 && to >= 0 && from < selected_.Count() && to < selected_.Count()) {
      const std::string line = selected_.Strings(from);
      selected_.Delete(from);
      selected_.Insert(to, line);
    }
    LayoutChanged();
  } else if (TField* moved = GetColField(from)) {
    // The position comes from the target field's own index in the dataset, not from the column
    // number.
    if (TField* target = GetColField(to)) moved->SetIndex(target->Index());
  }
  Invalidate();
  // Raised after the new order is in place, with data columns, which do not count the indicator.
  if (OnColumnMoved) OnColumnMoved(this, from, to);
}

void TvcCustomDBGrid::TopLeftChanged() {
  TCustomGrid::TopLeftChanged();
  OnLeftColChanged(this, LeftCol());
  // Scrolled columns shift the footer's cells.
  InvalidateFooter();
}

// AFieldName is empty when the clicked column has no field.
void TvcCustomDBGrid::DoTitleButtonClick(const std::string& AFieldName) {
  if (OnTitleButtonClick) OnTitleButtonClick(this, AFieldName);
}

void TvcCustomDBGrid::CMExit(TMessage& Message) {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  // Only an insert in which neither the dataset nor the link holds a change is cancelled; in any
  // other state the link is asked to write its changes before the base grid handles the exit.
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

// Moves to a data column, counted without the indicator, and is the common path for keys, clicks
// and timed scrolling. Text that breaks its picture mask keeps the selection where it is: with a
// handler for invalid values the method returns quietly, otherwise it throws, so callers must cope
// with both and not assume that the column changed.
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
  // The changes must be written before SetCol, because UpdateData takes its target from the
  // selected column and would otherwise put the text into the new one.
  link_->UpdateRecord();
  DataCol = std::min(DataCol, link_->FieldCount() - 1);
  // Out-of-range requests are clamped, which lets callers pass -1 or one past the end. With two
  // fixed columns, a request for 0 lands on 2.
  DataCol = std::max({DataCol, 0, static_cast<int>(data_fixed_cols_)});
  if (DataCol == GetSelectedIndex()) return;
  // Guards against nesting: a MoveCol made from within ColExit moves without raising ColExit
  // again. TRestore resets the flag even if the handler throws.
  if (!moving_col_) {
    const int before = Col();
    {
      TRestore<bool> moving(moving_col_, true);
      ColExit();
    }
    if (Col() != before) return;  // ColExit went elsewhere
  }
  HideEditor();
  SetCol(DataCol + IndicatorOffset());
  // suppress_editor_ is set by callers that are about to change the row or have just done so.
  if (!suppress_editor_ && options_.Contains(dgAlwaysShowEditor) && CellTakesEditor()) ShowEditor();
  ColEnter();
}

// Steps down one record, and past the last one appends a new record if the options and the dataset
// allow it. An untouched insert is cancelled instead of being left for the dataset to post. The
// link must be active.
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
    // The state is checked, not assumed, since the dataset may not have entered insert.
    // AtNewLastRecord relies on this flag.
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
  // Cancelling the untouched record at the end is the step up by itself, so Prior is not called as
  // well.
  if (ds->State() == dsInsert && !ds->Modified() && !link_->IsModified() && AtNewLastRecord())
    ds->Cancel();
  else
    ds->Prior();
}

// Walks to the next column with a tab stop, changing rows at the ends. With four fields, Tab in
// column 3 raises col to 4, which is past the last, so NextRow runs and the search goes on at 0.
void TvcCustomDBGrid::TabCol(bool Back) {
  const int start = GetSelectedIndex();
  const int last = link_->FieldCount() - 1;
  const int first = std::min(static_cast<int>(data_fixed_cols_), last);
  int col = start;
  TRestore<bool> editor_scope(suppress_editor_, false);  // set below on wrapping to the next record
  // The bound ends the search when no stop is found. Going back from a fixed column, col wraps
  // before it could equal start again, so the test for start alone would not end it.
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
    // Back at the starting column nothing is left to move to; the row may still have changed, as
    // with a single column.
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
  // The editor would otherwise go on showing text of the deleted record.
  HideEditor();
}

void TvcCustomDBGrid::KeyDown(Word& Key, TShiftState Shift) {
  // The base grid's own KeyDown is passed over because rows are moved here through the dataset. A
  // handler that sets Key to 0 has consumed the key; below, Key is likewise zeroed for handled
  // keys and left alone for others.
  TCustomControl::KeyDown(Key, Shift);  // OnKeyDown
  if (Key == 0 || !link_->Active() || !CanGridAcceptKey(Key, Shift)) return;
  TDataSet* ds = link_->DataSet();
  const bool row_select = options_.Contains(dgRowSelect);
  const int last_field = ds->Fields().Count() - 1;
  if (Shift.Contains(ssCtrl)) {
    switch (Key) {
      case VK_PRIOR:
      // Ctrl with Up or Down stays within the shown records: with 10 shown and record 3 active, up
      // is MoveBy(-3) and down MoveBy(6).
      case VK_UP: ds->MoveBy(-link_->ActiveRecord()); break;
      case VK_NEXT:
      case VK_DOWN: ds->MoveBy(link_->RecordCount() - link_->ActiveRecord() - 1); break;
      case VK_HOME: ds->First(); break;
      case VK_END: ds->Last(); break;
      case VK_LEFT: MoveCol(0); break;
      // Counts all the dataset's fields, which may be more than the grid shows; MoveCol clamps it.
      case VK_RIGHT: MoveCol(last_field); break;
      case VK_DELETE:
        // Zeroed first, so the key counts as handled even if the deletion throws.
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
      // With one field or whole-row selection there is no column to go to, so Home and End move
      // between records instead.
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
  // Enter writes the changed text without leaving the cell. When Enter tabs, the line above has
  // already turned the key into a tab, so this is skipped.
  if (Key == '\r' && !options_.Contains(dgAlwaysShowEditor) && link_->Active()) link_->UpdateRecord();
  TCustomGrid::KeyPress(Key);
}

// Handles left presses on data cells itself and leaves the rest to the base grid, after noting
// what a press on a title may become: a column drag, a title click, or either.
void TvcCustomDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const TGridCoord cell = MouseCoord(X, Y);
  EndColumnDrag();
  if (Button == mbLeft && !Shift.Contains(ssDouble) && options_.Contains(dgTitles) &&
      options_.Contains(dgColumnResize) && cell.Y == 0 && cell.X >= IndicatorOffset() + data_fixed_cols_) {
    drag_col_ = cell.X;
    drag_press_ = {X, Y};
    // The distance from the title's left edge to the press, which DragPictureRect subtracts to
    // keep the title from jumping under the mouse.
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
  // If the focus could not be taken, the selection stays put. The in-place editor counts as the
  // grid having the focus.
  if (!Focused() && !(InplaceEditor() && InplaceEditor()->Focused())) return;
  TDataSet* ds = link_->DataSet();
  const int old_col = Col();
  const int old_row = Row();
  const bool on_current = cell.X >= IndicatorOffset() && cell.X == Col() && cell.Y == Row();
  // A first click only selects a cell; a click on the cell already selected opens the editor.
  if (on_current) {
    if (options_.Contains(dgEditing) && !options_.Contains(dgRowSelect) && CellTakesEditor()) ShowEditor();
  } else {
    {
      // Held back while column and row change one after the other, so that a diagonal click
      // reports one cell change, not two.
      TRestore<bool> quiet(suppress_cell_changed_, true);
      if (cell.X >= IndicatorOffset() + data_fixed_cols_) {
        // When the row is about to change too, the editor must not open on the old row in between.
        TRestore<bool> no_editor(suppress_editor_, cell.Y != Row());
        MoveCol(DbCol(cell.X));
      }
      if (cell.Y != Row()) ds->MoveBy(cell.Y - Row());
    }
    if (Col() != old_col || Row() != old_row) DoCellChanged();
  }
  // Held, the press goes on selecting cells as the mouse moves, scrolling
  // while the mouse stays past an edge.
  if (!(on_current && EditorMode()) && GridState() == gsNormal) SetGridState(gsSelecting);
  // Bypasses the base grid, which would select the cell a second time. The handler runs after the
  // move and sees the new cell.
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

// The row is ignored because editing concerns the active record. The text is also kept in
// editor_start_text_ as the value the edit began with.
std::string TvcCustomDBGrid::GetEditText(Integer ACol, Integer) {
  TField* field = GetColField(DbCol(ACol));
  editor_start_text_ = field ? field->EditText() : std::string();
  return editor_start_text_;
}

// Typing is only stored here; the field is not touched until UpdateData runs.
void TvcCustomDBGrid::SetEditText(Integer, Integer, const std::string& Value) {
  pending_edit_text_ = Value;
  has_pending_edit_ = true;
}

// 0 sets no limit, which is what fields other than strings get.
Integer TvcCustomDBGrid::GetEditLimit() {
  TField* field = GetSelectedField();
  return field && field->DataType() == ftString ? field->Size() : 0;
}

bool TvcCustomDBGrid::CanEditAcceptKey(char Key) {
  if (!link_->Active() || link_->FieldCount() == 0) return false;
  TField* field = GetSelectedField();
  return field && field->IsValidChar(Key);
}

// Decides whether a change may begin and, if so, asks the link to start editing. Every refusal
// comes before EditShown, so the dataset is not put into edit state for a cell that cannot be
// changed.
bool TvcCustomDBGrid::CanEditModify() {
  TDataSet* ds = link_->DataSet();
  if (ds && vcIsTableQuery(ds) && !ds->CanModify() && ds->State() == dsBrowse) return false;
  if (read_only_ || !link_->Active() || link_->ReadOnly() || link_->FieldCount() == 0) return false;
  TField* field = GetSelectedField();
  if (field == nullptr) return false;
  // A field that cannot be modified is still let through if it is non-physical, edit_calculated_
  // is on and the field is not itself read-only.
  if (!field->CanModify() && !(edit_calculated_ && vcisNonPhysicalField(field) && !field->ReadOnly()))
    return false;
  if (ColumnReadOnlyFlag(field)) return false;
  // The key is meant for the value the cell shows.
  link_->EditShown(field);
  // Marks the link as changed, which MoveCol, NextRow and CMExit test before they validate, cancel
  // or write.
  if (link_->Editing()) link_->Modified();
  return link_->Editing();
}

void TvcCustomDBGrid::UpdateData() {
  if (link_->FieldCount() == 0 || !has_pending_edit_) return;
  TField* field = GetSelectedField();
  if (field == nullptr) return;
  // A copy, because handlers that run during the write may set pending_edit_text_ again.
  const std::string text = pending_edit_text_;
  // The text the cell already holds is not written again: a write would
  // report a field change that did not happen.
  if (text == field->EditText()) return;
  // Reset before the write so that the test at the end can tell whether the write reported the
  // change; if it did not, FieldChanged is called directly.
  field_change_reported_ = false;
  TDateTime date = 0;
  if (dynamic_cast<TDateTimeField*>(field) && vcStrToDate(text) && vcScanDate(text, date)) {
    // A whole date keeps the time of day the text's date-time value carries.
    TDateTime whole = date;
    TryStrToDateTime(text, whole);
    // A TDateTime holds days in its whole part and the time in its fraction: a date of 45000 with
    // a text value of 45000.75 is stored as 45000.75, which is 18:00 on that day.
    field->SetAsDateTime(date + std::fabs(whole - std::trunc(whole)));
  } else {
    field->SetEditText(text);
  }
  if (!field_change_reported_) FieldChanged(field);
}

