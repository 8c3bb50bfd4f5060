// The owner-drawn grid: TCustomGrid lays out rows and columns of cells, some
// of them fixed (titles and row headers that never scroll), keeps a current
// cell, scrolls the rest, and hands every visible cell to DrawCell with its
// rectangle and draw state. Keyboard and mouse move the current cell, size and
// move columns, and drive the in-place editor (TInplaceEdit), which loads a
// cell's text through GetEditText and gives it back through SetEditText.
// TDrawGrid hands the cells to events, and TStringGrid keeps a text per cell.
//
// Geometry. Cells lie in the client rect (GetClientRect, which a derived grid
// may shrink, say for a footer, and which leaves out the border). Fixed columns
// come first from its left edge, then the scrollable columns from LeftCol; rows
// likewise with TopRow. After every cell comes its grid line, GridLineWidth
// pixels wide, drawn only where the options ask for it: goFixedVertLine and
// goFixedHorzLine after fixed columns and rows, goVertLine and goHorzLine after
// the others; where a line is off its width is 0 and the cells close up.
//
// A derived grid that keeps the vertical scroll bar for itself overrides
// UpdateVertScrollBar (the base then never touches that bar) and WMVScroll.
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/mask.h"
#include "gui/stdctrls.h"
#include "gui/wincontrol.h"

class TInplaceEdit;
class TCustomGrid;

VELMORA_DECLARE_EXCEPTION(EInvalidGridOperation, Exception);

enum TGridOption { goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goColSizing, goColMoving, goEditing,
                   goTabs, goRowSelect, goAlwaysShowEditor };
using TGridOptions = TEnumSet<TGridOption>;

enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TEnumSet<TGridDrawStateItem>;

enum TGridState { gsNormal, gsSelecting, gsColSizing, gsColMoving };

enum TGridScrollDirectionItem { sdLeft, sdRight, sdUp, sdDown };
using TGridScrollDirection = TEnumSet<TGridScrollDirectionItem>;

struct TGridCoord {
  Integer X = 0;
  Integer Y = 0;
  bool operator==(const TGridCoord&) const = default;
};

// The editor floated over the current cell. It asks its grid before every
// character typed (CanEditAcceptKey) and every change (CanEditModify), hands each change
// of its text to the grid at once (SetEditText), and passes the keys it has
// no use for to the grid's KeyDown: Up, Down, the page keys, Tab, Escape,
// Ctrl+Delete, and with goAlwaysShowEditor Left/Home at the start of the text
// and Right/End at its end. Enter goes to the grid's KeyPress.
class TInplaceEdit : public TCustomMaskEdit {
  VELMORA_CLASS(TInplaceEdit, TCustomMaskEdit)
 public:
  explicit TInplaceEdit(TComponent* AOwner);
  ~TInplaceEdit() override;

  TCustomGrid* Grid() const { return grid_; }
  // Loads text, mask (GetEditMask, as in the masked edit) and length limit
  // of the grid's current cell, all selected.
  virtual void UpdateContents();
  // Gives the text back as it was loaded (the grid hears of it).
  void Revert();
  // Shown over `r` (grid client coordinates); hidden when `r` is empty.
  void Move(const TRect& r);
  void Deactivate();

  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

 protected:
  friend class TCustomGrid;
  bool EditCanModify() override;
  void Change() override;
  void WMGetDlgCode(TMessage& Message) override;
  void SetGrid(TCustomGrid* g) { grid_ = g; }

 private:
  bool KeyGoesToGrid(Word Key, TShiftState Shift) const;

  TCustomGrid* grid_ = nullptr;
  std::string loaded_text_;
  bool loading_ = false;
};

class TCustomGrid : public TCustomControl {
  VELMORA_CLASS(TCustomGrid, TCustomControl)
 public:
  explicit TCustomGrid(TComponent* AOwner = nullptr);
  ~TCustomGrid() override;

  // --- Shape ---------------------------------------------------------------------------------
  Integer ColCount() const { return static_cast<Integer>(col_widths_.size()); }
  void SetColCount(Integer v);
  Integer RowCount() const { return static_cast<Integer>(row_heights_.size()); }
  void SetRowCount(Integer v);
  Integer FixedCols() const { return fixed_cols_; }
  void SetFixedCols(Integer v);
  Integer FixedRows() const { return fixed_rows_; }
  void SetFixedRows(Integer v);
  Integer DefaultColWidth() const { return default_col_width_; }
  // Gives every column this width.
  void SetDefaultColWidth(Integer v);
  Integer DefaultRowHeight() const { return default_row_height_; }
  // Gives every row this height.
  void SetDefaultRowHeight(Integer v);
  Integer ColWidths(Integer i) const;
  void SetColWidths(Integer i, Integer v);
  Integer RowHeights(Integer i) const;
  void SetRowHeights(Integer i, Integer v);
  bool TabStops(Integer i) const;
  void SetTabStops(Integer i, bool v);
  Integer GridLineWidth() const { return grid_line_width_; }
  void SetGridLineWidth(Integer v);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions v);
  TScrollStyle ScrollBars() const { return scroll_bars_; }
  void SetScrollBars(TScrollStyle v);
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle v);
  TColor FixedColor() const { return fixed_color_; }
  void SetFixedColor(TColor c);

  // --- Current cell and scrolling ------------------------------------------------------------
  Integer Col() const { return cur_.X; }
  void SetCol(Integer v) { FocusCell(v, cur_.Y); }
  Integer Row() const { return cur_.Y; }
  void SetRow(Integer v) { FocusCell(cur_.X, v); }
  // Moves the current cell (SelectCell may refuse) and scrolls it into view.
  void FocusCell(Integer ACol, Integer ARow);
  Integer LeftCol() const { return top_left_.X; }
  void SetLeftCol(Integer v) { MoveTopLeft(v, top_left_.Y); }
  Integer TopRow() const { return top_left_.Y; }
  void SetTopRow(Integer v) { MoveTopLeft(top_left_.X, v); }
  // Scrollable columns and rows wholly inside the client rect.
  Integer VisibleColCount() const;
  Integer VisibleRowCount() const;
  TGridState GridState() const { return state_; }

  // --- Geometry ------------------------------------------------------------------------------
  // Rectangle of a visible cell (clipped to the client rect); empty when the
  // cell is out of view.
  TRect CellRect(Integer ACol, Integer ARow) const;
  // Cell under a client point; -1 in a coordinate outside the cells.
  TGridCoord MouseCoord(Integer X, Integer Y) const;
  void MouseToCell(Integer X, Integer Y, Integer& ACol, Integer& ARow) const;

  void InvalidateCell(Integer ACol, Integer ARow);
  void InvalidateCol(Integer ACol);
  void InvalidateRow(Integer ARow);
  void InvalidateGrid() { Invalidate(); }
  // Reloads the editor from its cell.
  void InvalidateEditor();

  // --- Editing -------------------------------------------------------------------------------
  TInplaceEdit* InplaceEditor() const { return editor_; }
  bool EditorMode() const { return editor_mode_; }
  void SetEditorMode(bool v);
  void ShowEditor();
  void HideEditor();

  // --- Moving columns ------------------------------------------------------------------------
  // Moves column FromIndex (its width and tab stop) to ToIndex, then ColumnMoved.
  void MoveColumn(Integer FromIndex, Integer ToIndex);

  // Default handlers; derived grids call them for what they leave.
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  TRect GetClientRect() const override;
  Integer EdgeWidth() const override { return BorderWidth(); }

 protected:
  friend class TInplaceEdit;

  // Paints one cell inside ARect; the canvas comes with the cell's font and
  // brush (fixed colour, highlight for a selected cell). Lines are the grid's.
  virtual void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) = 0;
  void Paint() override;
  // The focus frame around the current cell (or row): a derived grid that draws
  // its own returns without calling this.
  virtual void PaintFocusRect(const TRect& ARect);

  // Hooks.
  virtual bool SelectCell(Integer ACol, Integer ARow);
  virtual void TopLeftChanged();
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged();
  // After ColCount or RowCount changed (the old counts given).
  virtual void SizeChanged(Integer OldColCount, Integer OldRowCount);
  virtual void ColumnMoved(Integer FromIndex, Integer ToIndex);
  virtual void TimedScroll(TGridScrollDirection Direction);
  virtual bool CanGridAcceptKey(Word Key, TShiftState Shift);

  // Editor hooks.
  virtual TInplaceEdit* CreateEditor();
  virtual bool CanEditShow();
  virtual bool CanEditAcceptKey(char Key);
  virtual bool CanEditModify();
  virtual std::string GetEditMask(Integer ACol, Integer ARow);
  virtual std::string GetEditText(Integer ACol, Integer ARow);
  virtual void SetEditText(Integer ACol, Integer ARow, const std::string& Value);
  virtual Integer GetEditLimit();

  // Column sizing: whether client point (X, Y) lies on a column's sizing line.
  // State becomes gsColSizing with Index the column, SizingPos the line's x
  // and SizingOfs the point's distance from it; else gsNormal.
  void CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                       Integer& SizingOfs) const;

  // The layout step after a change of shape, sizes, or client area: scroll
  // ranges again, LeftCol and TopRow kept in range, editor placed again.
  void LayoutGrid();
  // Horizontal bar from the columns; vertical from the rows unless a derived
  // grid takes it over.
  void UpdateScrollRange();
  virtual void UpdateVertScrollBar();
  void MoveTopLeft(Integer ALeft, Integer ATop);
  // Enters a mouse mode from a derived grid's own press: gsSelecting starts
  // the auto-scroll timer (the moves and the release are the base's), gsNormal
  // ends it.
  void SetGridState(TGridState State);

  // Messages.
  void WMGetDlgCode(TMessage& Message) override;
  void WMHScroll(TMessage& Message) override;
  void WMVScroll(TMessage& Message) override;
  void WMTimer(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WMCancelMode(TMessage& Message) override;
  void WndProc(TMessage& Message) override;
  void CMExit(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMCtl3DChanged(TMessage& Message) override;
  void Resize() override;
  void CreateHandle() override;

  // Border width on each side of the client rect.
  Integer BorderWidth() const;

 private:
  struct Axis;  // layout of one direction (defined in grids.cpp)
  Axis ColAxis() const;
  Axis RowAxis() const;
  Integer MaxLeftCol() const;
  Integer MaxTopRow() const;
  TRect RawCellRect(Integer ACol, Integer ARow) const;  // unclipped, empty when out of view
  void MoveCurrent(Integer ACol, Integer ARow, bool Show);
  void ClampInView(Integer ACol, Integer ARow);
  void InvalidateCurrent();
  void UpdateEdit();   // shows, moves or hides the editor to match the mode
  void UpdateText();   // hands the editor's text to the cell
  void RevertEditor();
  void DoHideEditor(bool Refocus);
  bool EditorVisible() const;
  // The grid or its editor has the keyboard focus.
  bool GridFocused() const;
  TGridScrollDirection ScrollDirectionAt(Integer X, Integer Y) const;

  std::vector<Integer> col_widths_;
  std::vector<Integer> row_heights_;
  std::vector<bool> tab_stops_;
  Integer fixed_cols_ = 1;
  Integer fixed_rows_ = 1;
  Integer default_col_width_ = 64;
  Integer default_row_height_ = 24;
  Integer grid_line_width_ = 1;
  TGridOptions options_ = {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine};
  TScrollStyle scroll_bars_ = ssBoth;
  TBorderStyle border_style_ = bsSingle;
  TColor fixed_color_ = clBtnFace;
  TGridCoord cur_{1, 1};
  TGridCoord top_left_{1, 1};
  TGridState state_ = gsNormal;
  // Sizing and moving.
  Integer sizing_index_ = -1;
  Integer sizing_pos_ = 0;
  Integer sizing_ofs_ = 0;
  Integer move_from_ = -1;
  Integer move_to_ = -1;
  TPoint press_point_;
  bool move_started_ = false;
  TPoint last_mouse_;
  // Editing.
  TInplaceEdit* editor_ = nullptr;
  bool editor_mode_ = false;
  bool in_layout_ = false;
  bool releasing_ = false;
  bool hiding_editor_ = false;  // DoHideEditor is handing the text back
};

using TDrawCellEvent =
    TEvent<void(TObject* Sender, Integer ACol, Integer ARow, TRect Rect, TGridDrawState State)>;
using TSelectCellEvent = TEvent<void(TObject* Sender, Integer ACol, Integer ARow, bool& CanSelect)>;
using TGetEditEvent = TEvent<void(TObject* Sender, Integer ACol, Integer ARow, std::string& Value)>;
using TSetEditEvent = TEvent<void(TObject* Sender, Integer ACol, Integer ARow, const std::string& Value)>;
using TMovedEvent = TEvent<void(TObject* Sender, Integer FromIndex, Integer ToIndex)>;

// A grid whose cells its owner paints through OnDrawCell (the canvas comes
// with the cell's brush and font, filled when DefaultDrawing is on) and edits
// through OnGetEditText and OnSetEditText.
class TDrawGrid : public TCustomGrid {
  VELMORA_CLASS(TDrawGrid, TCustomGrid)
 public:
  explicit TDrawGrid(TComponent* AOwner = nullptr);

  bool DefaultDrawing() const { return default_drawing_; }
  void SetDefaultDrawing(bool v);

  TDrawCellEvent OnDrawCell;
  TSelectCellEvent OnSelectCell;
  TGetEditEvent OnGetEditText;
  TSetEditEvent OnSetEditText;
  TMovedEvent OnColumnMoved;
  TNotifyEvent OnTopLeftChanged;

 protected:
  void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) override;
  bool SelectCell(Integer ACol, Integer ARow) override;
  std::string GetEditText(Integer ACol, Integer ARow) override;
  void SetEditText(Integer ACol, Integer ARow, const std::string& Value) override;
  void ColumnMoved(Integer FromIndex, Integer ToIndex) override;
  void TopLeftChanged() override;

 private:
  bool default_drawing_ = true;
};

// A draw grid that keeps a text per cell. With DefaultDrawing each cell shows
// its text 2 pixels in from the cell's left and top edges, clipped to the
// cell, before OnDrawCell; the in-place editor edits the texts. Moving a
// column moves its texts; cells beyond a smaller ColCount or RowCount are
// dropped.
class TStringGrid : public TDrawGrid {
  VELMORA_CLASS(TStringGrid, TDrawGrid)
 public:
  explicit TStringGrid(TComponent* AOwner = nullptr);

  // The empty string for a cell never set or beyond the counts.
  std::string Cells(Integer ACol, Integer ARow) const;
  void SetCells(Integer ACol, Integer ARow, const std::string& Value);

 protected:
  void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) override;
  std::string GetEditText(Integer ACol, Integer ARow) override;
  void SetEditText(Integer ACol, Integer ARow, const std::string& Value) override;
  void ColumnMoved(Integer FromIndex, Integer ToIndex) override;
  void SizeChanged(Integer OldColCount, Integer OldRowCount) override;

 private:
  std::string& Slot(Integer ACol, Integer ARow);  // the cell's text, made room for
  std::vector<std::vector<std::string>> cells_;  // [column][row], grown on demand
};
