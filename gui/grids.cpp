/*
 * Lays out, paints, scrolls and edits a grid whose leading rows and columns stay fixed. Painting,
 * hit-testing and scrolling take their geometry from an Axis built on demand from the cell sizes,
 * options, scroll position and client rectangle. Keys and mouse presses lead to MoveCurrent, which
 * asks SelectCell, settles the editor and scrolls through MoveTopLeft, while changes of shape end
 * in LayoutGrid. One in-place editor serves the current cell and writes to whatever cur_ names, so
 * its text has to be handed back before cur_ changes. TDrawGrid turns the virtual hooks into
 * events, and TStringGrid adds storage for the texts.
 */
#include "gui/grids.h"

#include <algorithm>

#include "gui/liveness.h"
#include "gui/forms.h"
#include "gui/windraw.h"
#include "platform/rtl/scope.h"

namespace {

// Timer of the drag-select auto-scroll.
constexpr std::intptr_t kScrollTimer = 1;
constexpr Cardinal kScrollInterval = 60;
// Half-width of the zone around a column line where sizing starts.
constexpr Integer kSizingZone = 3;
// Mouse travel before a press on a fixed row becomes a column move.
constexpr Integer kMoveThreshold = 3;

const char* const kIndexOutOfRange = "Grid index out of range";

}  // namespace

// One direction of the layout: the sizes of its cells, how many are fixed,
// the first scrollable one shown, the line widths after fixed and other
// cells, and the pixel span of the client rect along it.
struct TCustomGrid::Axis {
  // Points at the grid's own vector while the other fields are copies, so an Axis is good for the
  // moment it was built: after a scroll, an option change or a resize it must be built again.
  const std::vector<Integer>* sizes;
  Integer fixed;
  Integer first;
  Integer fixed_line;
  Integer line;
  Integer origin;
  // Exclusive: the pixel at limit is already outside the view, while the one at origin is inside.
  Integer limit;

  Integer Count() const { return static_cast<Integer>(sizes->size()); }
  // Does no range check; callers go through Start or a loop bounded by Count first.
  Integer Size(Integer i) const { return (*sizes)[static_cast<size_t>(i)]; }
  Integer Line(Integer i) const { return i < fixed ? fixed_line : line; }
  // The pixel where the scrolling cells begin. With origin 2 and two fixed cells of 20 with lines
  // of 1, that is 2 + 21 + 21 = 44. It may lie beyond limit when the fixed cells fill the view.
  Integer FixedExtent() const {
    Integer x = origin;
    for (Integer i = 0; i < fixed && i < Count(); ++i) x += Size(i) + Line(i);
    return x;
  }
  // Start of cell i, or -1 when it is scrolled out of view or beyond the limit.
  Integer Start(Integer i) const {
    if (i < 0 || i >= Count()) return -1;
    Integer x = origin;
    // Fixed cells ignore the scroll position and are added up from the origin; the others are
    // counted from `first`, right after the fixed part. With a fixed extent of 21, first 3 and
    // cells of 25 plus a line of 1, cell 5 starts at 21 + 26 + 26 = 73.
    if (i < fixed) {
      for (Integer j = 0; j < i; ++j) x += Size(j) + Line(j);
    } else {
      if (i < first) return -1;
      x = FixedExtent();
      for (Integer j = first; j < i; ++j) {
        x += Size(j) + Line(j);
        if (x >= limit) return -1;
      }
    }
    // The start alone decides, so a cell cut off by the limit still has a position.
    return x < limit ? x : -1;
  }
  // Scrollable cells from `from` that fit wholly, line included.
  Integer FullCount(Integer from) const {
    Integer x = FixedExtent();
    Integer n = 0;
    for (Integer i = from; i < Count(); ++i) {
      x += Size(i) + Line(i);
      // A cell whose line ends exactly at the limit still counts. From 21 with cells of 26 and
      // limit 100 the ends are 47, 73, 99 and 125, so three fit. The result is 0 when even the
      // first is too large, which is why callers raise it to 1 before using it as a page.
      if (x > limit) break;
      ++n;
    }
    return n;
  }
  // Last cell with any part in view.
  Integer LastPartial() const {
    Integer x = FixedExtent();
    // Starting one below `first` makes a loop from first to last run zero times when the fixed
    // cells leave no room.
    Integer last = first - 1;
    for (Integer i = first; i < Count() && x < limit; ++i) {
      last = i;
      x += Size(i) + Line(i);
    }
    return last;
  }
  // The largest first cell that still leaves no room after the last one.
  Integer MaxFirst() const {
    Integer room = limit - FixedExtent();
    Integer acc = 0;
    Integer result = Count() - 1;
    // Adds cells from the end backwards until they no longer fit. With 10 cells of 20 (line
    // included), one fixed and a room of 90, cells 9 to 6 take 80 and a fifth would need 100, so
    // the result is 6. A last cell too large for the room is still reachable, as the result starts
    // there.
    for (Integer i = Count() - 1; i >= fixed; --i) {
      acc += Size(i) + Line(i);
      if (acc > room) break;
      result = i;
    }
    // Keeps the result from falling below the first scrolling cell. Callers use it as the upper
    // bound of std::clamp, which is undefined when the bounds cross.
    return std::max(result, std::min(fixed, Count() - 1));
  }
  // Cell at a pixel (a cell owns the line after it), -1 outside.
  Integer At(Integer x) const {
    if (x < origin || x >= limit) return -1;
    Integer pos = origin;
    // The fixed cells are walked first, and the position then jumps straight to the first shown
    // cell, so cells scrolled away are never hit. Pixels past the last cell give -1.
    for (Integer i = 0; i < fixed && i < Count(); ++i) {
      pos += Size(i) + Line(i);
      if (x < pos) return i;
    }
    for (Integer i = first; i < Count(); ++i) {
      pos += Size(i) + Line(i);
      if (x < pos) return i;
      if (pos >= limit) break;
    }
    return -1;
  }
};

// --- TInplaceEdit ---------------------------------------------------------------------------------

TInplaceEdit::TInplaceEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {
  // Null when the owner is no grid; the other methods check grid_ and then behave as a plain edit.
  // ShowEditor also sets the grid through SetGrid.
  grid_ = dynamic_cast<TCustomGrid*>(AOwner);
  // Stays hidden until Move gives it a cell's rectangle.
  SetVisible(false);
  SetTabStop(false);
  SetBorderStyle(bsNone);
  SetAutoSize(false);
  SetParentCtl3D(false);
  SetCtl3D(false);
}

TInplaceEdit::~TInplaceEdit() {
  // The link runs both ways, and whichever side is destroyed first clears the other's pointer. The
  // mode goes too, so that the grid does not believe it is still editing.
  if (grid_ && grid_->editor_ == this) {
    grid_->editor_ = nullptr;
    grid_->editor_mode_ = false;
  }
}

void TInplaceEdit::UpdateContents() {
  if (!grid_) return;
  // While this is set, Change does not write to the cell, so loading a text is not mistaken for
  // typing. The scope guard clears it even when setting the mask throws.
  loading_ = true;
  {
    TScopeExit undo([&] { loading_ = false; });
    // The mask goes first because IsMasked decides the length limit, and both must be in place
    // before the text is set.
    SetEditMask(grid_->GetEditMask(grid_->Col(), grid_->Row()));
    // A mask fixes the length itself.
    SetMaxLength(IsMasked() ? 0 : grid_->GetEditLimit());
    // Kept as what Revert returns to.
    loaded_text_ = grid_->GetEditText(grid_->Col(), grid_->Row());
    SetTextValue(loaded_text_);
    SetModified(false);
  }
  SelectAll();
}

void TInplaceEdit::Revert() {
  // Needed because Change has been writing to the cell as the user typed. loading_ is not set
  // here, so a change raised by this call puts the old text back into the cell as well.
  if (Text() != loaded_text_) SetTextValue(loaded_text_);
  SetModified(false);
  SelectAll();
}

void TInplaceEdit::Move(const TRect& r) {
  // An empty rectangle means the cell is out of view. Hiding here does not end the grid's editor
  // mode, so the editor can come back when the cell does.
  if (IsRectEmpty(r)) {
    SetVisible(false);
    return;
  }
  // Placed before it is shown, so that it does not appear at its former position.
  if (BoundsRect() != r) SetBounds(r.Left, r.Top, r.Width(), r.Height());
  SetVisible(true);
}

void TInplaceEdit::Deactivate() { SetVisible(false); }

bool TInplaceEdit::EditCanModify() { return !grid_ || grid_->CanEditModify(); }

void TInplaceEdit::Change() {
  TCustomMaskEdit::Change();
  if (loading_ || !grid_) return;
  // The cell follows each edit, not just the end of editing. Both tests keep a text away from the
  // grid when this is not its editor or the mode is off.
  if (grid_->editor_ == this && grid_->editor_mode_) grid_->SetEditText(grid_->Col(), grid_->Row(), Text());
}

void TInplaceEdit::WMGetDlgCode(TMessage& Message) {
  TCustomMaskEdit::WMGetDlgCode(Message);
  // Enter and Escape belong to the grid's editing; Tab when the grid tabs.
  Message.Result |= DLGC_WANTALLKEYS | DLGC_WANTARROWS;
  if (grid_ && grid_->Options().Contains(goTabs)) Message.Result |= DLGC_WANTTAB;
}

// Expects grid_ to be set; KeyDown checks it. Left, Right, Home and End leave the editor only with
// goAlwaysShowEditor, and then with Ctrl or from the edge of the text. With "abc" and the caret at
// 3, Right goes to the grid; with all of it selected, Left and Home do, but Right stays.
bool TInplaceEdit::KeyGoesToGrid(Word Key, TShiftState Shift) const {
  bool ctrl = Shift.Contains(ssCtrl);
  bool alt = Shift.Contains(ssAlt);
  Integer len = static_cast<Integer>(Text().size());
  bool always = grid_->Options().Contains(goAlwaysShowEditor);
  // A fully selected text counts as being at the start, which is the state UpdateContents leaves,
  // so Left works right after arriving in a cell.
  bool at_start = SelStart() == 0 && (SelLength() == 0 || SelLength() == len);
  bool at_end = SelStart() == len && SelLength() == 0;
  switch (Key) {
    case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: return !alt;
    case VK_ESCAPE: case VK_TAB: return true;
    case VK_DELETE: return ctrl;
    case VK_LEFT: case VK_HOME: return always && (ctrl || at_start);
    case VK_RIGHT: case VK_END: return always && (ctrl || at_end);
    default: return false;
  }
}

void TInplaceEdit::KeyDown(Word& Key, TShiftState Shift) {
  TCustomMaskEdit::KeyDown(Key, Shift);
  if (Key == 0 || !grid_) return;
  if (KeyGoesToGrid(Key, Shift)) {
    TCustomGrid* grid = grid_;
    grid->KeyDown(Key, Shift);
    // Marks the key as used, so the edit does not act on it as well.
    Key = 0;
  }
}

void TInplaceEdit::KeyPress(char& Key) {
  TCustomMaskEdit::KeyPress(Key);
  if (Key == 0 || !grid_) return;
  // Unsigned, so that characters above 127 pass the test for 32 and up instead of counting as
  // negative.
  auto ch = static_cast<unsigned char>(Key);
  if (Key == '\r') {
    // The grid decides what Enter does: it closes the editor, or with goAlwaysShowEditor just
    // stores the text.
    grid_->KeyPress(Key);
    Key = 0;
  } else if (Key == '\t' || ch == 27) {
    Key = 0;  // handled as keys
  } else if (ch >= 32 && !grid_->CanEditAcceptKey(Key)) {
    // Only characters of the value are put to the grid (Backspace is editing).
    Key = 0;
    MessageBeep(0);
  }
}

// --- TCustomGrid ----------------------------------------------------------------------------------

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  col_widths_.assign(5, default_col_width_);
  row_heights_.assign(5, default_row_height_);
  // Must stay as long as col_widths_, because TabStops and SetTabStops check the index against
  // ColCount alone.
  tab_stops_.assign(5, true);
  SetParentColor(false);
  SetColor(clWindow);
  SetTabStop(true);
  TControlStyle style = ControlStyle();
  // Paint fills the area inside the border itself, so no background has to be erased first.
  style.Include(csOpaque);
  SetControlStyle(style);
  SetBounds(Left(), Top(), 320, 120);
}

TCustomGrid::~TCustomGrid() {
  // The editor may outlive this destructor; without its grid it will not reach back into a
  // destroyed object.
  if (editor_) editor_->grid_ = nullptr;
}

Integer TCustomGrid::BorderWidth() const {
  if (border_style_ != bsSingle) return 0;
  return Ctl3D() ? 2 : 1;
}

TRect TCustomGrid::GetClientRect() const {
  TRect r = TCustomControl::GetClientRect();
  Integer b = BorderWidth();
  r.Left += b;
  r.Top += b;
  // A control narrower than its borders gets an empty rectangle and not a reversed one: width 3
  // with a border of 2 gives Left 2 and Right 2.
  r.Right = std::max(r.Left, r.Right - b);
  r.Bottom = std::max(r.Top, r.Bottom - b);
  return r;
}

TCustomGrid::Axis TCustomGrid::ColAxis() const {
  TRect c = GetClientRect();
  Integer lw = grid_line_width_;
  // A line option that is off becomes a width of 0, so layout and painting need no further test of
  // it.
  return Axis{&col_widths_, fixed_cols_, top_left_.X, options_.Contains(goFixedVertLine) ? lw : 0,
              options_.Contains(goVertLine) ? lw : 0, c.Left, c.Right};
}

TCustomGrid::Axis TCustomGrid::RowAxis() const {
  TRect c = GetClientRect();
  Integer lw = grid_line_width_;
  return Axis{&row_heights_, fixed_rows_, top_left_.Y, options_.Contains(goFixedHorzLine) ? lw : 0,
              options_.Contains(goHorzLine) ? lw : 0, c.Top, c.Bottom};
}

// --- Shape ---------------------------------------------------------------------------------------

void TCustomGrid::SetColCount(Integer v) {
  // At least one column remains. Cells, fixed columns, current cell and scroll position are
  // brought in range before LayoutGrid runs, as it relies on them.
  v = std::max<Integer>(v, 1);
  if (v == ColCount()) return;
  if (cur_.X >= v) HideEditor();  // the current cell goes away
  // Read after HideEditor, whose text handler may itself change the count.
  Integer old = ColCount();
  col_widths_.resize(static_cast<size_t>(v), default_col_width_);
  tab_stops_.resize(static_cast<size_t>(v), true);
  // At least one column has to scroll, so the fixed ones give way.
  if (fixed_cols_ >= v) fixed_cols_ = v - 1;
  // The current cell moves without asking SelectCell. Going from 8 columns to 4 with column 6
  // current makes column 3 current.
  cur_.X = std::clamp(cur_.X, std::min(fixed_cols_, v - 1), v - 1);
  top_left_.X = std::clamp(top_left_.X, std::min(fixed_cols_, v - 1), v - 1);
  LayoutGrid();
  SizeChanged(old, RowCount());
}

void TCustomGrid::SetRowCount(Integer v) {
  v = std::max<Integer>(v, 1);
  if (v == RowCount()) return;
  // Done while the row still exists, so that the editor's text has a cell to go to.
  if (cur_.Y >= v) HideEditor();
  Integer old = RowCount();
  row_heights_.resize(static_cast<size_t>(v), default_row_height_);
  if (fixed_rows_ >= v) fixed_rows_ = v - 1;
  cur_.Y = std::clamp(cur_.Y, std::min(fixed_rows_, v - 1), v - 1);
  top_left_.Y = std::clamp(top_left_.Y, std::min(fixed_rows_, v - 1), v - 1);
  LayoutGrid();
  SizeChanged(ColCount(), old);
}

void TCustomGrid::SetFixedCols(Integer v) {
  if (v < 0) throw EInvalidGridOperation(kIndexOutOfRange);
  // One scrolling column must remain for the current cell to stand on.
  if (v >= ColCount()) throw EInvalidGridOperation("Fixed column count must be less than column count");
  if (v == fixed_cols_) return;
  // The view and the current cell start again at the first scrolling column.
  HideEditor();
  fixed_cols_ = v;
  // Set directly and not through MoveCurrent, so SelectCell is not asked and cannot refuse. The
  // editor was hidden above, while cur_ still named the cell its text belongs to.
  cur_.X = v;
  top_left_.X = v;
  LayoutGrid();
}

void TCustomGrid::SetFixedRows(Integer v) {
  if (v < 0) throw EInvalidGridOperation(kIndexOutOfRange);
  if (v >= RowCount()) throw EInvalidGridOperation("Fixed row count must be less than row count");
  if (v == fixed_rows_) return;
  // The view and the current cell start again at the first scrolling row.
  HideEditor();
  fixed_rows_ = v;
  cur_.Y = v;
  top_left_.Y = v;
  LayoutGrid();
}

void TCustomGrid::SetDefaultColWidth(Integer v) {
  default_col_width_ = v;
  // Overwrites widths set one by one, and does so even when the default itself stays the same.
  std::fill(col_widths_.begin(), col_widths_.end(), v);
  LayoutGrid();
  ColWidthsChanged();
}

void TCustomGrid::SetDefaultRowHeight(Integer v) {
  default_row_height_ = v;
  std::fill(row_heights_.begin(), row_heights_.end(), v);
  LayoutGrid();
  RowHeightsChanged();
}

Integer TCustomGrid::ColWidths(Integer i) const {
  // Reading out of range gives the default, while SetColWidths throws.
  if (i < 0 || i >= ColCount()) return default_col_width_;
  return col_widths_[static_cast<size_t>(i)];
}

void TCustomGrid::SetColWidths(Integer i, Integer v) {
  if (i < 0 || i >= ColCount()) throw EInvalidGridOperation(kIndexOutOfRange);
  // A width of 0 is allowed and leaves the column's cell rectangles empty, which makes an editor
  // over it hide.
  v = std::max<Integer>(v, 0);
  if (col_widths_[static_cast<size_t>(i)] == v) return;
  col_widths_[static_cast<size_t>(i)] = v;
  LayoutGrid();
  ColWidthsChanged();
}

Integer TCustomGrid::RowHeights(Integer i) const {
  if (i < 0 || i >= RowCount()) return default_row_height_;
  return row_heights_[static_cast<size_t>(i)];
}

void TCustomGrid::SetRowHeights(Integer i, Integer v) {
  if (i < 0 || i >= RowCount()) throw EInvalidGridOperation(kIndexOutOfRange);
  v = std::max<Integer>(v, 0);
  if (row_heights_[static_cast<size_t>(i)] == v) return;
  row_heights_[static_cast<size_t>(i)] = v;
  LayoutGrid();
  RowHeightsChanged();
}

bool TCustomGrid::TabStops(Integer i) const {
  // Out of range counts as a tab stop, the value new columns get.
  if (i < 0 || i >= ColCount()) return true;
  return tab_stops_[static_cast<size_t>(i)];
}

void TCustomGrid::SetTabStops(Integer i, bool v) {
  if (i < 0 || i >= ColCount()) throw EInvalidGridOperation(kIndexOutOfRange);
  tab_stops_[static_cast<size_t>(i)] = v;
}

void TCustomGrid::SetGridLineWidth(Integer v) {
  v = std::max<Integer>(v, 0);
  if (v == grid_line_width_) return;
  grid_line_width_ = v;
  LayoutGrid();
}

void TCustomGrid::SetOptions(TGridOptions v) {
  if (v == options_) return;
  options_ = v;
  // Runs with the new options in force. The text is still stored, as UpdateText looks at the
  // editor and not at the options.
  if (options_.Contains(goRowSelect) || !options_.Contains(goEditing)) HideEditor();
  LayoutGrid();
  // Comes after the layout, so the editor opens over the final cell rectangle. ShowEditor checks
  // for itself whether the options permit it.
  if (options_.Contains(goAlwaysShowEditor) && Focused()) ShowEditor();
}

void TCustomGrid::SetScrollBars(TScrollStyle v) {
  if (v == scroll_bars_) return;
  scroll_bars_ = v;
  LayoutGrid();
}

void TCustomGrid::SetBorderStyle(TBorderStyle v) {
  if (v == border_style_) return;
  border_style_ = v;
  UpdateWidgetBounds();
  LayoutGrid();
}

void TCustomGrid::SetFixedColor(TColor c) {
  if (c == fixed_color_) return;
  fixed_color_ = c;
  Invalidate();
}

// --- Layout ----------------------------------------------------------------------------------------

Integer TCustomGrid::VisibleColCount() const { return ColAxis().FullCount(top_left_.X); }
Integer TCustomGrid::VisibleRowCount() const { return RowAxis().FullCount(top_left_.Y); }
Integer TCustomGrid::MaxLeftCol() const { return ColAxis().MaxFirst(); }
Integer TCustomGrid::MaxTopRow() const { return RowAxis().MaxFirst(); }

void TCustomGrid::LayoutGrid() {
  // Showing or hiding a scroll bar can resize the client area, and Resize calls this again; the
  // flag ends that loop.
  if (in_layout_) return;
  in_layout_ = true;
  TScopeExit undo([&] { in_layout_ = false; });
  // The bars come first because they change the room from which MaxLeftCol and MaxTopRow are
  // worked out. The second call below sets the thumbs for the corrected position, and the editor
  // is placed last, on the settled geometry.
  UpdateScrollRange();
  Integer left = std::clamp(top_left_.X, std::min(fixed_cols_, ColCount() - 1), MaxLeftCol());
  Integer top = std::clamp(top_left_.Y, std::min(fixed_rows_, RowCount() - 1), MaxTopRow());
  if (left != top_left_.X || top != top_left_.Y) MoveTopLeft(left, top);
  UpdateScrollRange();
  UpdateEdit();
  Invalidate();
}

void TCustomGrid::UpdateScrollRange() {
  // Before the handle exists there are no bars to set; CreateHandle runs the layout again.
  if (!HandleAllocated()) return;
  // Showing one bar narrows the room of the other: settle in two rounds.
  for (int round = 0; round < 2; ++round) {
    bool horz = (scroll_bars_ == ssHorizontal || scroll_bars_ == ssBoth) && MaxLeftCol() > fixed_cols_;
    ShowScrollBar(SB_HORZ, horz);
    if (horz) {
      // Positions count from the first scrolling column. With 10 columns, 1 fixed and 4 that fit,
      // the range is 0 to 8, the page 4, and left column 6 stands at position 5.
      SetScrollRange(SB_HORZ, 0, ColCount() - 1 - fixed_cols_);
      SetScrollPage(SB_HORZ, std::max<Integer>(1, VisibleColCount()));
      SetScrollPos(SB_HORZ, top_left_.X - fixed_cols_);
    }
    UpdateVertScrollBar();
  }
}

void TCustomGrid::UpdateVertScrollBar() {
  bool vert = (scroll_bars_ == ssVertical || scroll_bars_ == ssBoth) && MaxTopRow() > fixed_rows_;
  ShowScrollBar(SB_VERT, vert);
  if (vert) {
    SetScrollRange(SB_VERT, 0, RowCount() - 1 - fixed_rows_);
    // Row heights may differ, so the page depends on the top row. That is why MoveTopLeft calls
    // this whole method and does not just set the position.
    SetScrollPage(SB_VERT, std::max<Integer>(1, VisibleRowCount()));
    SetScrollPos(SB_VERT, top_left_.Y - fixed_rows_);
  }
}

// The common way to scroll. It clamps its arguments, so callers may pass positions beyond either
// end, and it does nothing when the clamped position is the present one, so TopLeftChanged reports
// real moves.
void TCustomGrid::MoveTopLeft(Integer ALeft, Integer ATop) {
  ALeft = std::clamp(ALeft, std::min(fixed_cols_, ColCount() - 1), MaxLeftCol());
  ATop = std::clamp(ATop, std::min(fixed_rows_, RowCount() - 1), MaxTopRow());
  if (ALeft == top_left_.X && ATop == top_left_.Y) return;
  top_left_ = {ALeft, ATop};
  Invalidate();
  if (HandleAllocated()) {
    if (ScrollBarVisible(SB_HORZ)) SetScrollPos(SB_HORZ, top_left_.X - fixed_cols_);
    UpdateVertScrollBar();
  }
  // Last, because handlers and the editor read the new position.
  TopLeftChanged();
}

// Keeps the editor on its cell while the view scrolls; an override that does not call this leaves
// the editor behind.
void TCustomGrid::TopLeftChanged() { UpdateEdit(); }
void TCustomGrid::ColWidthsChanged() { UpdateEdit(); }
void TCustomGrid::RowHeightsChanged() { UpdateEdit(); }
void TCustomGrid::ColumnMoved(Integer, Integer) {}
void TCustomGrid::SizeChanged(Integer, Integer) {}

void TCustomGrid::Resize() {
  LayoutGrid();
  TCustomControl::Resize();
}

void TCustomGrid::CreateHandle() {
  TCustomControl::CreateHandle();
  // The layout needs the handle for the scroll bars, so it follows its creation.
  LayoutGrid();
}

void TCustomGrid::CMCtl3DChanged(TMessage& Message) {
  TCustomControl::CMCtl3DChanged(Message);
  if (border_style_ == bsSingle) LayoutGrid();  // the frame's width follows
}

void TCustomGrid::CMFontChanged(TMessage& Message) {
  TCustomControl::CMFontChanged(Message);
  // The editor was given the font when it was created and has to be told of a new one.
  if (editor_) editor_->SetFont(*Font());
  Invalidate();
}

// --- Geometry --------------------------------------------------------------------------------------

TRect TCustomGrid::RawCellRect(Integer ACol, Integer ARow) const {
  Axis cols = ColAxis();
  Axis rows = RowAxis();
  Integer x = cols.Start(ACol);
  Integer y = rows.Start(ARow);
  // Start gives -1 for a cell out of view on either axis.
  if (x < 0 || y < 0) return TRect{};
  // Not clipped: a cell partly in view keeps its full size here. The line after it is not
  // included.
  return Rect(x, y, x + cols.Size(ACol), y + rows.Size(ARow));
}

// The visible part of a cell, empty when there is none. The editor is placed by this, so it never
// covers the border.
TRect TCustomGrid::CellRect(Integer ACol, Integer ARow) const {
  TRect r = RawCellRect(ACol, ARow);
  if (IsRectEmpty(r)) return TRect{};
  TRect clipped;
  if (!IntersectRect(clipped, r, GetClientRect())) return TRect{};
  return clipped;
}

TGridCoord TCustomGrid::MouseCoord(Integer X, Integer Y) const {
  TGridCoord c{ColAxis().At(X), RowAxis().At(Y)};
  // Both become -1 when either is outside, so no caller gets a valid row with an invalid column.
  if (c.X < 0 || c.Y < 0) return {-1, -1};
  return c;
}

void TCustomGrid::MouseToCell(Integer X, Integer Y, Integer& ACol, Integer& ARow) const {
  TGridCoord c = MouseCoord(X, Y);
  ACol = c.X;
  ARow = c.Y;
}

void TCustomGrid::InvalidateCell(Integer ACol, Integer ARow) {
  TRect r = RawCellRect(ACol, ARow);
  if (IsRectEmpty(r) || !HandleAllocated()) return;
  // The lines after the cell belong to it (the focus frame may touch them).
  r.Right += grid_line_width_;
  r.Bottom += grid_line_width_;
  InvalidateRect(this, &r, false);
}

void TCustomGrid::InvalidateCol(Integer ACol) {
  if (!HandleAllocated()) return;
  Integer x = ColAxis().Start(ACol);
  if (x < 0) return;
  TRect c = GetClientRect();
  // The whole height of the client area, fixed rows included, with the line after the column.
  TRect r = Rect(x, c.Top, x + ColWidths(ACol) + grid_line_width_, c.Bottom);
  InvalidateRect(this, &r, false);
}

void TCustomGrid::InvalidateRow(Integer ARow) {
  if (!HandleAllocated()) return;
  Integer y = RowAxis().Start(ARow);
  if (y < 0) return;
  TRect c = GetClientRect();
  TRect r = Rect(c.Left, y, c.Right, y + RowHeights(ARow) + grid_line_width_);
  InvalidateRect(this, &r, false);
}

void TCustomGrid::InvalidateCurrent() {
  if (options_.Contains(goRowSelect)) InvalidateRow(cur_.Y);
  else InvalidateCell(cur_.X, cur_.Y);
}

// --- Current cell -----------------------------------------------------------------------------------

bool TCustomGrid::SelectCell(Integer, Integer) { return true; }

void TCustomGrid::FocusCell(Integer ACol, Integer ARow) {
  // Throws for cells off the grid only. A fixed cell is accepted and MoveCurrent takes it to the
  // nearest scrolling one: with one fixed row and column, (0, 0) becomes (1, 1).
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= RowCount())
    throw EInvalidGridOperation(kIndexOutOfRange);
  MoveCurrent(ACol, ARow, true);
}

void TCustomGrid::MoveCurrent(Integer ACol, Integer ARow, bool Show) {
  ACol = std::clamp(ACol, std::min(fixed_cols_, ColCount() - 1), ColCount() - 1);
  ARow = std::clamp(ARow, std::min(fixed_rows_, RowCount() - 1), RowCount() - 1);
  if (ACol == cur_.X && ARow == cur_.Y) {
    // Asking for the cell that is already current does not call SelectCell, but still scrolls it
    // back into view.
    if (Show) ClampInView(ACol, ARow);
    return;
  }
  // A refusal leaves the cell, the view and the editor as they were.
  if (!SelectCell(ACol, ARow)) return;
  // The old cell's text is the old cell's, whatever happens next.
  bool follow = editor_mode_ && options_.Contains(goAlwaysShowEditor);
  // With goAlwaysShowEditor the editor stays open and is loaded again below; otherwise it closes.
  // Either way its text is stored while cur_ still names the old cell.
  if (follow) UpdateText();
  else HideEditor();
  // The handlers may have changed the rows and columns: the target stays on the grid.
  ACol = std::clamp(ACol, std::min(fixed_cols_, ColCount() - 1), ColCount() - 1);
  ARow = std::clamp(ARow, std::min(fixed_rows_, RowCount() - 1), RowCount() - 1);
  // Called before and after cur_ changes, so that the cell losing the highlight and the one
  // gaining it are both repainted.
  InvalidateCurrent();
  cur_ = {ACol, ARow};
  if (Show) {
    ClampInView(ACol, ARow);
  }
  InvalidateCurrent();
  if (follow && editor_) {
    // Reads the text of the current cell, so it has to follow the change of cur_.
    editor_->UpdateContents();
    UpdateEdit();
  }
}

// The first scrollable cell that shows `target` wholly at the far end of
// the view (or `target` itself when even it alone does not fit).
static Integer FirstShowing(const std::vector<Integer>& sizes, Integer fixed, Integer target, Integer room,
                            Integer line) {
  Integer acc = 0;
  Integer first = target;
  // Walks back from the target while the cells still fit. Target 9 with cells of 20, lines of 1
  // and a room of 90: cells 9 to 6 take 84 and a fifth would make 105, so cell 6 goes first.
  for (Integer i = target; i >= fixed; --i) {
    acc += sizes[static_cast<size_t>(i)] + line;
    if (acc > room) break;
    first = i;
  }
  return first;
}

void TCustomGrid::ClampInView(Integer ACol, Integer ARow) {
  Integer left = top_left_.X;
  Integer top = top_left_.Y;
  // Fixed rows are always at their place and need no scrolling.
  if (ARow >= fixed_rows_ && ARow < RowCount()) {
    Axis rows = RowAxis();
    // A row above the view becomes the top row; one below it scrolls just far enough to be shown
    // whole at the bottom. The max keeps that second case from scrolling backwards.
    if (ARow < top) top = ARow;
    else if (ARow >= top + rows.FullCount(top))
      top = std::max(top, FirstShowing(row_heights_, fixed_rows_, ARow, rows.limit - rows.FixedExtent(), rows.line));
  }
  // With goRowSelect the columns stay where they are, as Left and Right scroll them separately.
  if (ACol >= fixed_cols_ && ACol < ColCount() && !options_.Contains(goRowSelect)) {
    Axis cols = ColAxis();
    if (ACol < left) left = ACol;
    else if (ACol >= left + cols.FullCount(left))
      left = std::max(left, FirstShowing(col_widths_, fixed_cols_, ACol, cols.limit - cols.FixedExtent(), cols.line));
  }
  // One call for both directions, so TopLeftChanged runs once at most.
  MoveTopLeft(left, top);
}

// --- Moving columns ---------------------------------------------------------------------------------

void TCustomGrid::MoveColumn(Integer FromIndex, Integer ToIndex) {
  if (FromIndex < 0 || FromIndex >= ColCount() || ToIndex < 0 || ToIndex >= ColCount())
    throw EInvalidGridOperation(kIndexOutOfRange);
  if (FromIndex == ToIndex) return;
  // The text is stored while cur_.X still matches the column order.
  UpdateText();
  auto shift = [&](auto& v) {
    // Naming value_type takes a real copy. For a vector<bool>, auto would give a proxy into
    // storage that the erase shifts.
    typename std::remove_reference_t<decltype(v)>::value_type moved = v[static_cast<size_t>(FromIndex)];
    v.erase(v.begin() + FromIndex);
    // ToIndex is the place in the finished order: moving 0 to 2 in a b c d gives b c a d.
    v.insert(v.begin() + ToIndex, moved);
  };
  shift(col_widths_);
  shift(tab_stops_);
  // The current column travels with its column.
  Integer c = cur_.X;
  // Columns between the two places shift by one. Moving column 1 to 4 turns current column 3 into
  // 2, and moving 4 to 1 turns it into 4.
  if (c == FromIndex) c = ToIndex;
  else if (FromIndex < c && c <= ToIndex) --c;
  else if (ToIndex <= c && c < FromIndex) ++c;
  cur_.X = c;
  LayoutGrid();
  ColumnMoved(FromIndex, ToIndex);
  // Follows ColumnMoved, because the editor is loaded again through GetEditText and a derived grid
  // must have moved its texts by then.
  InvalidateEditor();
  Invalidate();
}

// --- Painting ---------------------------------------------------------------------------------------

void TCustomGrid::Paint() {
  TCanvas* canvas = Canvas();
  canvas->SetClipRect(TRect{});
  TRect client = GetClientRect();
  TRect whole = Rect(0, 0, Width(), Height());
  // Border.
  if (border_style_ == bsSingle) {
    TRect frame = whole;
    if (Ctl3D()) {
      DrawEdge(canvas, frame, EDGE_SUNKEN, BF_RECT);
    } else {
      canvas->Brush()->SetColor(clWindowFrame);
      canvas->FrameRect(frame);
    }
  }
  // Whatever the cells leave (and a strip a derived grid keeps below them)
  // starts in the grid's colour.
  Integer b = BorderWidth();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(Color());
  canvas->FillRect(Rect(b, b, std::max(b, Width() - b), std::max(b, Height() - b)));
  // Set after the border is drawn, as the border lies outside this rectangle; from here on a
  // partly visible cell cannot run over it.
  canvas->SetClipRect(client);
  Axis cols = ColAxis();
  Axis rows = RowAxis();
  Integer last_col = cols.LastPartial();
  Integer last_row = rows.LastPartial();
  bool focused = GridFocused();
  bool row_select = options_.Contains(goRowSelect);

  auto paint_row = [&](Integer r) {
    Integer y = rows.Start(r);
    if (y < 0) return;
    Integer h = rows.Size(r);
    Integer hline = rows.Line(r);
    auto paint_cell = [&](Integer c) {
      Integer x = cols.Start(c);
      if (x < 0) return;
      Integer w = cols.Size(c);
      Integer vline = cols.Line(c);
      bool fixed = c < fixed_cols_ || r < fixed_rows_;
      TGridDrawState state;
      if (fixed) state.Include(gdFixed);
      // With goRowSelect every scrolling cell of the current row counts as selected, but gdFocused
      // goes to the current column alone.
      bool current = r == cur_.Y && (row_select || c == cur_.X);
      if (!fixed && current) {
        state.Include(gdSelected);
        if (focused && c == cur_.X) state.Include(gdFocused);
      }
      TRect cell = Rect(x, y, x + w, y + h);
      // Font and brush are set again for each cell, since the highlight colours below or a drawing
      // handler may have left others on the canvas.
      canvas->SetFont(*Font());
      canvas->Brush()->SetStyle(bsSolid);
      if (fixed) {
        canvas->Brush()->SetColor(fixed_color_);
      } else if (state.Contains(gdSelected)) {
        canvas->Brush()->SetColor(clHighlight);
        canvas->Font()->SetColor(clHighlightText);
      } else {
        canvas->Brush()->SetColor(Color());
      }
      // Drawn before the lines, so that these cover what a handler draws just past the cell's
      // right or bottom edge.
      DrawCell(c, r, cell, state);
      // Lines after the cell: fixed lines black, the others silver.
      canvas->Brush()->SetStyle(bsSolid);
      bool fixed_line_v = c < fixed_cols_;
      bool fixed_line_h = r < fixed_rows_;
      if (vline > 0) {
        canvas->Brush()->SetColor(fixed_line_v || fixed ? clBlack : clSilver);
        // Both lines include the corner where they meet, and the horizontal one is drawn last. For
        // a cell from (10, 10) to (74, 34) with lines of 1, the vertical one fills (74, 10) to
        // (75, 35) and the horizontal one (10, 34) to (75, 35).
        canvas->FillRect(Rect(cell.Right, cell.Top, cell.Right + vline, cell.Bottom + hline));
      }
      if (hline > 0) {
        canvas->Brush()->SetColor(fixed_line_h || fixed ? clBlack : clSilver);
        canvas->FillRect(Rect(cell.Left, cell.Bottom, cell.Right + vline, cell.Bottom + hline));
      }
    };
    for (Integer c = 0; c < fixed_cols_ && c < ColCount(); ++c) paint_cell(c);
    // Goes from the last fixed column straight to the first one shown; the columns scrolled away
    // between them are not visited.
    for (Integer c = top_left_.X; c <= last_col; ++c) paint_cell(c);
  };
  for (Integer r = 0; r < fixed_rows_ && r < RowCount(); ++r) paint_row(r);
  for (Integer r = top_left_.Y; r <= last_row; ++r) paint_row(r);

  // The focus frame, unless the editor covers the cell.
  if (focused && !EditorVisible() && cur_.X >= fixed_cols_ && cur_.Y >= fixed_rows_) {
    TRect focus;
    if (row_select) {
      // The frame spans the row from the first scrolling column in view to the last one partly in
      // view, cut at the client edge. When the row is scrolled away both rectangles are empty and
      // no frame is drawn.
      TRect a = RawCellRect(std::max(fixed_cols_, top_left_.X), cur_.Y);
      TRect b = RawCellRect(std::max(last_col, fixed_cols_), cur_.Y);
      if (!IsRectEmpty(a) && !IsRectEmpty(b)) focus = Rect(a.Left, a.Top, std::min(b.Right, client.Right), a.Bottom);
    } else {
      focus = RawCellRect(cur_.X, cur_.Y);
    }
    if (!IsRectEmpty(focus)) PaintFocusRect(focus);
  }

  // The line that follows the mouse while a column is sized.
  if (state_ == gsColSizing) {
    // Just a marker during the drag: the width itself changes when the button is released.
    canvas->Brush()->SetColor(clBlack);
    canvas->FillRect(Rect(sizing_pos_, client.Top, sizing_pos_ + 1, client.Bottom));
  }
  canvas->SetClipRect(TRect{});
}

void TCustomGrid::PaintFocusRect(const TRect& ARect) { DrawFocusRect(Canvas(), ARect); }

// --- Keyboard ---------------------------------------------------------------------------------------

bool TCustomGrid::CanGridAcceptKey(Word, TShiftState) { return true; }

void TCustomGrid::WMGetDlgCode(TMessage& Message) {
  Cardinal code = DLGC_WANTARROWS;
  // Under goRowSelect neither Tab nor characters are asked for, so Tab is left to move between
  // controls.
  if (!options_.Contains(goRowSelect)) {
    if (options_.Contains(goTabs)) code |= DLGC_WANTTAB;
    if (options_.Contains(goEditing)) code |= DLGC_WANTCHARS;
  }
  Message.Result = code;
}

void TCustomGrid::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == 0) return;
  // A derived grid may refuse a key; it is then swallowed and nothing moves.
  if (!CanGridAcceptKey(Key, Shift)) {
    Key = 0;
    return;
  }
  bool ctrl = Shift.Contains(ssCtrl);
  bool row_select = options_.Contains(goRowSelect);
  Integer first_col = std::min(fixed_cols_, ColCount() - 1);
  Integer first_row = std::min(fixed_rows_, RowCount() - 1);
  Integer page = std::max<Integer>(1, VisibleRowCount());
  // The cases below may overshoot the grid freely, since target is clamped after the switch and
  // new_top by MoveTopLeft.
  TGridCoord target = cur_;
  Integer new_top = top_left_.Y;
  bool moved = true;
  switch (Key) {
    case VK_UP: target.Y -= 1; break;
    case VK_DOWN: target.Y += 1; break;
    case VK_LEFT:
    case VK_RIGHT: {
      Integer step = Key == VK_LEFT ? -1 : 1;
      if (row_select) {
        // The row stays selected; the columns scroll.
        MoveTopLeft(top_left_.X + step, top_left_.Y);
        moved = false;
      } else {
        target.X += step;
      }
      break;
    }
    case VK_PRIOR:
      if (ctrl) {
        target.Y = top_left_.Y;
      } else {
        target.Y -= page;
        // View and cell move by the same page, so the current cell keeps its place on screen: with
        // a page of 10, top row 1 and row 4 become 11 and 14.
        new_top -= page;
      }
      break;
    case VK_NEXT:
      if (ctrl) {
        target.Y = top_left_.Y + page - 1;
      } else {
        target.Y += page;
        new_top += page;
      }
      break;
    case VK_HOME:
      // Home alone goes to the first scrolling column of the row; with Ctrl or goRowSelect it goes
      // to the first row, and row selection keeps the column. End mirrors this.
      if (ctrl || row_select) target = {row_select ? cur_.X : first_col, first_row};
      else target.X = first_col;
      break;
    case VK_END:
      if (ctrl || row_select) target = {row_select ? cur_.X : ColCount() - 1, RowCount() - 1};
      else target.X = ColCount() - 1;
      break;
    case VK_TAB: {
      if (!options_.Contains(goTabs) || Shift.Contains(ssAlt) || row_select) {
        moved = false;
        break;
      }
      // Next (or previous) column with a tab stop, wrapping to the next row.
      bool back = Shift.Contains(ssShift);
      TGridCoord c = cur_;
      bool found = false;
      // Bounded by the number of cells, so the search ends even when no column is a tab stop. With
      // 3 columns, 1 fixed, Tab at (2, 1) passes the last column and goes on at (1, 2).
      for (Integer step = 0; step < ColCount() * RowCount(); ++step) {
        if (back) {
          if (--c.X < first_col) {
            // Nothing before the first cell: the search fails and the current cell stays. The last
            // cell does the same going forward.
            if (c.Y <= first_row) break;
            c.X = ColCount() - 1;
            --c.Y;
          }
        } else {
          if (++c.X >= ColCount()) {
            if (c.Y >= RowCount() - 1) break;
            c.X = first_col;
            ++c.Y;
          }
        }
        if (c == cur_) break;
        if (TabStops(c.X)) {
          found = true;
          break;
        }
      }
      if (found) target = c;
      else moved = false;
      break;
    }
    case VK_F2:
      if (options_.Contains(goEditing)) SetEditorMode(true);
      moved = false;
      break;
    case VK_ESCAPE:
      if (EditorVisible()) {
        // Must precede HideEditor, which stores the editor's text: after the revert that is the
        // text the cell had when it was loaded.
        RevertEditor();
        if (!options_.Contains(goAlwaysShowEditor)) HideEditor();
      }
      moved = false;
      break;
    default:
      moved = false;
      break;
  }
  if (!moved) return;
  target.X = std::clamp(target.X, first_col, ColCount() - 1);
  target.Y = std::clamp(target.Y, first_row, RowCount() - 1);
  if (new_top != top_left_.Y) {
    // Scrolls by the page first, so that MoveCurrent finds the target in view. The view stays
    // scrolled even if SelectCell then refuses the cell.
    MoveTopLeft(top_left_.X, new_top);
  }
  MoveCurrent(target.X, target.Y, true);
}

void TCustomGrid::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0) return;
  if (!options_.Contains(goEditing) || options_.Contains(goRowSelect)) return;
  if (Key == '\r') {
    // Enter opens the editor, or closes it and stores its text; with goAlwaysShowEditor it stores
    // the text and leaves the editor open.
    if (EditorVisible() && !options_.Contains(goAlwaysShowEditor)) HideEditor();
    else if (EditorVisible()) UpdateText();
    else ShowEditor();
    Key = 0;
    return;
  }
  // Typing a character opens the editor; control characters such as Backspace do not.
  if (static_cast<unsigned char>(Key) >= 32 && !EditorVisible()) {
    ShowEditor();
    // ShowEditor may decline, so this is asked again. The character that opened the editor is sent
    // on to it, where UpdateContents has selected the old text.
    if (EditorVisible()) {
      editor_->Perform(WM_CHAR, static_cast<unsigned char>(Key), 0);
      Key = 0;
    }
  }
}

// --- Mouse ------------------------------------------------------------------------------------------

void TCustomGrid::CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                                  Integer& SizingOfs) const {
  // Given defined values first, as several of the returns below leave without touching them.
  State = gsNormal;
  Index = -1;
  SizingPos = 0;
  SizingOfs = 0;
  if (!options_.Contains(goColSizing)) return;
  // Columns are sized from the fixed rows (anywhere when there are none).
  Axis rows = RowAxis();
  if (fixed_rows_ > 0 && (Y < rows.origin || Y >= rows.FixedExtent())) return;
  Axis cols = ColAxis();
  auto check = [&](Integer c) {
    Integer x = cols.Start(c);
    if (x < 0) return false;
    Integer line = x + cols.Size(c);
    // With a line at 100 that is 1 wide, the zone runs from 97 to 103.
    if (X >= line - kSizingZone && X <= line + cols.Line(c) + kSizingZone - 1) {
      State = gsColSizing;
      Index = c;
      SizingPos = line;
      // The distance between mouse and line is kept, so the line does not jump to the mouse when
      // the drag begins.
      SizingOfs = X - line;
      return true;
    }
    return false;
  };
  // Later columns first, so that a narrow column's left neighbour does not win.
  Integer last = cols.LastPartial();
  for (Integer c = last; c >= top_left_.X; --c)
    if (check(c)) return;
  for (Integer c = fixed_cols_ - 1; c >= 0; --c)
    if (check(c)) return;
}

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (!GridFocused() && CanFocus()) {
    SetFocus();
  }
  // Remembered because the scroll timer's message carries no mouse position.
  last_mouse_ = {X, Y};
  // The second press of a double click starts no sizing, selection or column move.
  if (Button == mbLeft && !Shift.Contains(ssDouble)) {
    TGridState sizing;
    Integer index, pos, ofs;
    CalcSizingState(X, Y, sizing, index, pos, ofs);
    if (sizing == gsColSizing) {
      UpdateText();
      state_ = gsColSizing;
      sizing_index_ = index;
      sizing_pos_ = pos;
      sizing_ofs_ = ofs;
      Invalidate();
    } else {
      TGridCoord cell = MouseCoord(X, Y);
      // Also rejects the -1 of a press outside the cells, since the fixed counts are never
      // negative.
      if (cell.X >= fixed_cols_ && cell.Y >= fixed_rows_) {
        // A press on the cell that is already current opens the editor; on another cell it selects
        // and begins a drag.
        if (cell == cur_ && options_.Contains(goEditing) && !options_.Contains(goRowSelect)) {
          ShowEditor();
        } else {
          MoveCurrent(cell.X, cell.Y, true);
          SetGridState(gsSelecting);
        }
      } else if (cell.Y >= 0 && cell.Y < fixed_rows_ && cell.X >= fixed_cols_ && options_.Contains(goColMoving)) {
        UpdateText();
        state_ = gsColMoving;
        move_from_ = cell.X;
        // Equal to move_from_ until the mouse has travelled, so a plain click on a heading moves
        // nothing.
        move_to_ = cell.X;
        press_point_ = {X, Y};
        move_started_ = false;
      }
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomGrid::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  last_mouse_ = {X, Y};
  switch (state_) {
    case gsSelecting: {
      TGridCoord cell = MouseCoord(X, Y);
      // Over fixed cells or outside the grid nothing is selected here; there the timer scrolls and
      // selects.
      if (cell.X >= fixed_cols_ && cell.Y >= fixed_rows_) MoveCurrent(cell.X, cell.Y, true);
      break;
    }
    case gsColSizing:
      sizing_pos_ = X - sizing_ofs_;
      Invalidate();
      break;
    case gsColMoving: {
      // Once the move has begun, coming back near the press point does not stop it.
      if (!move_started_ && std::abs(X - press_point_.X) < kMoveThreshold &&
          std::abs(Y - press_point_.Y) < kMoveThreshold)
        break;
      move_started_ = true;
      Integer c = ColAxis().At(X);
      // Beyond the columns the nearest visible one is the target: the first shown on the left, the
      // last partly shown otherwise. The line below keeps it out of the fixed columns.
      if (c < 0) c = X < GetClientRect().Left ? top_left_.X : std::max(ColAxis().LastPartial(), fixed_cols_);
      move_to_ = std::max(c, fixed_cols_);
      break;
    }
    default: {
      TGridState sizing;
      Integer index, pos, ofs;
      CalcSizingState(X, Y, sizing, index, pos, ofs);
      SetCursor(sizing == gsColSizing ? crHSplit : crDefault);
      break;
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  last_mouse_ = {X, Y};
  TGridState was = state_;
  // Reset before the work below, so that repaints and handlers it sets off no longer see a drag in
  // progress.
  state_ = gsNormal;
  switch (was) {
    case gsSelecting:
      // The cell was chosen by the press and the moves (the view may have
      // scrolled under the mouse since).
      KillTimer(kScrollTimer);
      break;
    case gsColSizing: {
      Integer x = ColAxis().Start(sizing_index_);
      Invalidate();
      // For a column starting at 50 whose line at 114 was pressed at 116, a release at 140 gives
      // 140 - 2 - 50 = 88. The minimum of 1 keeps a drag from making the column vanish.
      if (x >= 0) SetColWidths(sizing_index_, std::max<Integer>(1, X - sizing_ofs_ - x));
      break;
    }
    case gsColMoving:
      if (move_started_ && move_to_ != move_from_ && move_to_ >= 0) MoveColumn(move_from_, move_to_);
      break;
    default:
      break;
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomGrid::WndProc(TMessage& Message) {
  // Releasing the button releases the capture, which cancels modes: the
  // release itself ends them instead.
  if (Message.Msg == WM_LBUTTONUP) {
    // The former value is put back instead of false, so a nested release does not clear the flag
    // for the outer one.
    bool was = releasing_;
    releasing_ = true;
    {
      TScopeExit undo([&] { releasing_ = was; });
      TCustomControl::WndProc(Message);
    }
    return;
  }
  TCustomControl::WndProc(Message);
}

void TCustomGrid::SetGridState(TGridState State) {
  // The timer belongs to gsSelecting alone: it starts on entering that state and stops on leaving
  // it, and setting the same state again does not restart it.
  if (state_ == gsSelecting && State != gsSelecting) KillTimer(kScrollTimer);
  if (State == gsSelecting && state_ != gsSelecting) SetTimer(kScrollTimer, kScrollInterval);
  state_ = State;
}

void TCustomGrid::WMCancelMode(TMessage& Message) {
  // During a release state_ has to survive, because MouseUp still reads it to finish the sizing or
  // the column move.
  if (releasing_) {
    TCustomControl::WMCancelMode(Message);
    return;
  }
  if (state_ == gsSelecting) KillTimer(kScrollTimer);
  if (state_ == gsColSizing) Invalidate();
  state_ = gsNormal;
  TCustomControl::WMCancelMode(Message);
}

TGridScrollDirection TCustomGrid::ScrollDirectionAt(Integer X, Integer Y) const {
  TGridScrollDirection d;
  Axis cols = ColAxis();
  Axis rows = RowAxis();
  // The fixed cells count as above or to the left of the scrolling area, so dragging over a
  // heading scrolls back. Both axes may report at once, for a diagonal scroll.
  if (Y < rows.FixedExtent()) d.Include(sdUp);
  else if (Y >= rows.limit) d.Include(sdDown);
  if (X < cols.FixedExtent()) d.Include(sdLeft);
  else if (X >= cols.limit) d.Include(sdRight);
  return d;
}

void TCustomGrid::WMTimer(TMessage& Message) {
  // Other timers, and a late tick after the selection has ended, go to the inherited handler.
  if (Message.WParam == kScrollTimer && state_ == gsSelecting) {
    TGridScrollDirection d = ScrollDirectionAt(last_mouse_.X, last_mouse_.Y);
    if (!d.Empty()) TimedScroll(d);
    return;
  }
  TCustomControl::WMTimer(Message);
}

// Moves the view one cell per tick and puts the current cell at the edge it moves towards. At
// either end of the range that direction does nothing.
void TCustomGrid::TimedScroll(TGridScrollDirection Direction) {
  TGridCoord target = cur_;
  Integer left = top_left_.X, top = top_left_.Y;
  if (Direction.Contains(sdLeft) && left > fixed_cols_) {
    --left;
    target.X = left;
  }
  if (Direction.Contains(sdRight) && left < MaxLeftCol()) {
    ++left;
    // Counted from the new left column: when 5 becomes the first and 4 fit, column 8 is selected.
    // The minimum of 1 covers a column too wide to fit.
    target.X = left + std::max<Integer>(1, ColAxis().FullCount(left)) - 1;
  }
  if (Direction.Contains(sdUp) && top > fixed_rows_) {
    --top;
    target.Y = top;
  }
  if (Direction.Contains(sdDown) && top < MaxTopRow()) {
    ++top;
    target.Y = top + std::max<Integer>(1, RowAxis().FullCount(top)) - 1;
  }
  MoveTopLeft(left, top);
  if (options_.Contains(goRowSelect)) target.X = cur_.X;
  // The view has just been placed, so it is not adjusted to the cell again.
  MoveCurrent(target.X, target.Y, false);
}

// --- Scroll bars ------------------------------------------------------------------------------------

void TCustomGrid::WMHScroll(TMessage& Message) {
  int code = static_cast<int>(Message.WParam & 0xFFFF);
  // The high word carries the thumb position, 16 bits wide.
  Integer pos = static_cast<Integer>((Message.WParam >> 16) & 0xFFFF);
  Integer left = top_left_.X;
  switch (code) {
    case SB_LINELEFT: --left; break;
    case SB_LINERIGHT: ++left; break;
    case SB_PAGELEFT: left -= std::max<Integer>(1, VisibleColCount()); break;
    case SB_PAGERIGHT: left += std::max<Integer>(1, VisibleColCount()); break;
    // The thumb counts from the first scrolling column, as UpdateScrollRange set it up.
    case SB_THUMBPOSITION: left = fixed_cols_ + pos; break;
    case SB_LEFT: left = fixed_cols_; break;
    case SB_RIGHT: left = MaxLeftCol(); break;
    // Other codes are ignored, so the view does not follow the thumb while it is dragged but moves
    // when its final position arrives.
    default: return;
  }
  MoveTopLeft(left, top_left_.Y);
}

void TCustomGrid::WMVScroll(TMessage& Message) {
  int code = static_cast<int>(Message.WParam & 0xFFFF);
  Integer pos = static_cast<Integer>((Message.WParam >> 16) & 0xFFFF);
  Integer top = top_left_.Y;
  switch (code) {
    case SB_LINEUP: --top; break;
    case SB_LINEDOWN: ++top; break;
    case SB_PAGEUP: top -= std::max<Integer>(1, VisibleRowCount()); break;
    case SB_PAGEDOWN: top += std::max<Integer>(1, VisibleRowCount()); break;
    case SB_THUMBPOSITION: top = fixed_rows_ + pos; break;
    case SB_TOP: top = fixed_rows_; break;
    case SB_BOTTOM: top = MaxTopRow(); break;
    default: return;
  }
  // Scrolling by the bar leaves the current cell where it is, even out of view; the clamping is
  // left to MoveTopLeft.
  MoveTopLeft(top_left_.X, top);
}

// --- Focus ------------------------------------------------------------------------------------------

void TCustomGrid::WMSetFocus(TMessage& Message) {
  TCustomControl::WMSetFocus(Message);
  InvalidateCurrent();
  if (options_.Contains(goAlwaysShowEditor) && !EditorVisible()) ShowEditor();
}

void TCustomGrid::WMKillFocus(TMessage& Message) {
  TCustomControl::WMKillFocus(Message);
  // The cell is repainted either way. When the editor took the focus GridFocused stays true, so
  // the cell still counts as focused.
  InvalidateCurrent();
}

void TCustomGrid::CMExit(TMessage& Message) {
  // Focus left the grid and its editor: the text goes to the cell.
  if (EditorVisible()) {
    // The closing call passes false because the focus is already on its way to another control and
    // must not be pulled back.
    if (options_.Contains(goAlwaysShowEditor)) UpdateText();
    else DoHideEditor(false);
  }
  InvalidateCurrent();
  TCustomControl::CMExit(Message);
}

// --- Editing ----------------------------------------------------------------------------------------

TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEdit(this); }

bool TCustomGrid::CanEditShow() {
  return options_.Contains(goEditing) && !options_.Contains(goRowSelect) && cur_.X >= fixed_cols_ &&
         cur_.Y >= fixed_rows_;
}

bool TCustomGrid::CanEditAcceptKey(char) { return true; }
bool TCustomGrid::CanEditModify() { return true; }
std::string TCustomGrid::GetEditMask(Integer, Integer) { return {}; }
// This class holds no texts: GetEditText and SetEditText are the hooks by which a derived grid
// supplies and receives them.
std::string TCustomGrid::GetEditText(Integer, Integer) { return {}; }
void TCustomGrid::SetEditText(Integer, Integer, const std::string&) {}
Integer TCustomGrid::GetEditLimit() { return 0; }

// Not the same as editor_mode_: the mode stays on while the cell is scrolled out of view and the
// editor hidden, and UpdateEdit shows it again when the cell returns.
bool TCustomGrid::EditorVisible() const { return editor_mode_ && editor_ && editor_->Visible(); }

void TCustomGrid::SetEditorMode(bool v) {
  if (v) ShowEditor();
  else HideEditor();
}

void TCustomGrid::ShowEditor() {
  if (EditorVisible()) return;
  if (!CanEditShow()) return;
  // Created on first use and then kept; closing the editor just hides it.
  if (!editor_) {
    editor_ = CreateEditor();
    editor_->SetGrid(this);
    editor_->SetParent(this);
    editor_->SetFont(*Font());
  }
  editor_->UpdateContents();  // may refuse the cell's mask: then no editor
  // Set after the contents are loaded, so an exception there leaves the grid out of editor mode.
  editor_mode_ = true;
  UpdateEdit();
}

void TCustomGrid::HideEditor() { DoHideEditor(true); }

void TCustomGrid::DoHideEditor(bool Refocus) {
  // The text handed back may make its handler shrink the grid, which hides
  // the editor again: that inner call leaves the hiding to this one.
  if (!editor_mode_ || hiding_editor_) return;
  // Asked before the editor is hidden, since a hidden control no longer holds the focus.
  bool had_focus = Refocus && editor_ && editor_->Focused();
  if (editor_ && editor_->Visible()) {
    hiding_editor_ = true;
    TScopeExit undo([&] { hiding_editor_ = false; });
    UpdateText();
  }
  // Cleared after UpdateText, which stores nothing once the mode is off.
  editor_mode_ = false;
  if (editor_) editor_->Deactivate();
  InvalidateCurrent();
  // Gives the keyboard back to the grid, but only if the editor had it.
  if (had_focus && CanFocus()) SetFocus();
}

void TCustomGrid::UpdateText() {
  // Writes to the cell cur_ names, so callers run it before they change cur_. A hidden editor has
  // nothing to store, as its text was handed over before it went out of view.
  if (editor_mode_ && editor_ && editor_->Visible()) SetEditText(cur_.X, cur_.Y, editor_->Text());
}

void TCustomGrid::RevertEditor() {
  if (editor_) editor_->Revert();
}

bool TCustomGrid::GridFocused() const { return Focused() || (editor_ && editor_->Focused()); }

void TCustomGrid::InvalidateEditor() {
  if (!EditorVisible()) return;
  editor_->UpdateContents();
  UpdateEdit();
}

// Brings the editor in line with the current cell after a scroll, resize or option change: it is
// moved, hidden while the cell is out of view, or closed when editing is no longer possible.
void TCustomGrid::UpdateEdit() {
  if (!editor_ || !editor_mode_) return;
  if (!CanEditShow()) {
    HideEditor();
    return;
  }
  TRect r = CellRect(cur_.X, cur_.Y);
  bool was_visible = editor_->Visible();
  // Scrolled out of view: the text goes to the cell before the editor hides.
  if (IsRectEmpty(r) && was_visible) UpdateText();
  editor_->Move(r);
  // Takes the focus just when it appears and the grid itself has it, so a layout change does not
  // draw the focus away from another control.
  if (!was_visible && editor_->Visible() && Focused()) editor_->SetFocus();
}

// --- TDrawGrid --------------------------------------------------------------------------------------

TDrawGrid::TDrawGrid(TComponent* AOwner) : TCustomGrid(AOwner) {}

void TDrawGrid::SetDefaultDrawing(bool v) {
  if (v == default_drawing_) return;
  default_drawing_ = v;
  Invalidate();
}

void TDrawGrid::DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) {
  // Uses the brush that Paint prepared for the cell's state; the event follows, so a handler draws
  // on top.
  if (default_drawing_) Canvas()->FillRect(ARect);
  OnDrawCell(this, ACol, ARow, ARect, AState);
}

bool TDrawGrid::SelectCell(Integer ACol, Integer ARow) {
  // The move is permitted unless a handler clears this.
  bool can = true;
  OnSelectCell(this, ACol, ARow, can);
  return can;
}

std::string TDrawGrid::GetEditText(Integer ACol, Integer ARow) {
  std::string value;
  OnGetEditText(this, ACol, ARow, value);
  return value;
}

void TDrawGrid::SetEditText(Integer ACol, Integer ARow, const std::string& Value) {
  OnSetEditText(this, ACol, ARow, Value);
}

void TDrawGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  OnColumnMoved(this, FromIndex, ToIndex);
}

void TDrawGrid::TopLeftChanged() {
  // The editor is moved first, so a handler sees it in its new place.
  TCustomGrid::TopLeftChanged();
  OnTopLeftChanged(this);
}

// --- TStringGrid ------------------------------------------------------------------------------------

TStringGrid::TStringGrid(TComponent* AOwner) : TDrawGrid(AOwner) {}

// Storage grows as cells are written, so a column or row may be missing from it; such cells, and
// those off the grid, read as empty.
std::string TStringGrid::Cells(Integer ACol, Integer ARow) const {
  if (ACol < 0 || ARow < 0 || static_cast<size_t>(ACol) >= cells_.size()) return {};
  const auto& column = cells_[static_cast<size_t>(ACol)];
  return static_cast<size_t>(ARow) < column.size() ? column[static_cast<size_t>(ARow)] : std::string();
}

// Extends the storage as far as needed and returns the cell itself. It does not check for negative
// indexes, and the reference holds until the storage is next resized.
std::string& TStringGrid::Slot(Integer ACol, Integer ARow) {
  if (static_cast<size_t>(ACol) >= cells_.size()) cells_.resize(static_cast<size_t>(ACol) + 1);
  auto& column = cells_[static_cast<size_t>(ACol)];
  if (static_cast<size_t>(ARow) >= column.size()) column.resize(static_cast<size_t>(ARow) + 1);
  return column[static_cast<size_t>(ARow)];
}

void TStringGrid::SetCells(Integer ACol, Integer ARow, const std::string& Value) {
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= RowCount())
    throw EInvalidGridOperation(kIndexOutOfRange);
  std::string& cell = Slot(ACol, ARow);
  // Setting the same text neither repaints nor reloads the editor, so an edit in progress keeps
  // its selection.
  if (cell == Value) return;
  cell = Value;
  InvalidateCell(ACol, ARow);
  // The editor over the cell shows the new text.
  if (ACol == Col() && ARow == Row()) InvalidateEditor();
}

void TStringGrid::DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) {
  // Draws by itself and does not call TDrawGrid::DrawCell, which would raise OnDrawCell a second
  // time.
  if (DefaultDrawing()) Canvas()->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, Cells(ACol, ARow));
  OnDrawCell(this, ACol, ARow, ARect, AState);
}

std::string TStringGrid::GetEditText(Integer ACol, Integer ARow) {
  // The handler gets the stored text and may change what the editor shows; the cell itself is not
  // touched here.
  std::string value = Cells(ACol, ARow);
  OnGetEditText(this, ACol, ARow, value);
  return value;
}

void TStringGrid::SetEditText(Integer ACol, Integer ARow, const std::string& Value) {
  // Straight into the cell: the editor already shows the text.
  Slot(ACol, ARow) = Value;
  // Raises OnSetEditText after the cell has been written, so a handler reading Cells finds the new
  // text. This happens while typing too, as the editor's Change comes here.
  TDrawGrid::SetEditText(ACol, ARow, Value);
}

void TStringGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  // Both places must exist before the erase and insert. With 2 columns stored, a move from 0 to 3
  // extends the storage to 4.
  if (static_cast<size_t>(std::max(FromIndex, ToIndex)) >= cells_.size())
    cells_.resize(static_cast<size_t>(std::max(FromIndex, ToIndex)) + 1);
  // The whole column of texts is taken out and put back in the same order of steps as in
  // MoveColumn, so texts and widths stay matched.
  std::vector<std::string> moved = std::move(cells_[static_cast<size_t>(FromIndex)]);
  cells_.erase(cells_.begin() + FromIndex);
  cells_.insert(cells_.begin() + ToIndex, std::move(moved));
  TDrawGrid::ColumnMoved(FromIndex, ToIndex);
}

void TStringGrid::SizeChanged(Integer, Integer) {
  // Trims and never extends, as Slot does that on demand. Texts cut off here are gone: raising the
  // count again brings back empty cells.
  if (cells_.size() > static_cast<size_t>(ColCount())) cells_.resize(static_cast<size_t>(ColCount()));
  for (auto& column : cells_)
    if (column.size() > static_cast<size_t>(RowCount())) column.resize(static_cast<size_t>(RowCount()));
}
