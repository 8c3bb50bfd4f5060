// The data-aware grid engine behind every list page: TvcCustomDBGrid shows
// the records of one data source as rows and a map of its fields as columns.
//
// The grid never scrolls its own rows. Its data rows are the record window
// of its data link (TvcGridDataLink), sized to the rows that fit, and moving
// up or down means moving the dataset. The link also keeps the field map:
// the ordered dataset fields shown as columns, either the dataset's visible
// fields (UseTFields) or the fields named by the grid's "Selected" lines.
//
// Coordinates: the data column is the grid column less one with the
// indicator column (dgIndicator), the data row the grid row less one with
// the title row (dgTitles).
//
// Cells are painted by DrawCell: titles (with "~" line breaks, images and
// button frames), the indicator column with its glyph, text cells, and the
// check-box, picture and image-number cells that "ControlType" lines ask
// for. The three indicator glyphs ("VCDBGARROW", "VCDBEDIT", "VCDBINSERT")
// are program bitmaps shared by all grids: the first grid loads them, the
// last one frees them.
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/vcgridlines.h"
#include "controls/grid/vcinplaceedit.h"
#include "platform/db/db.h"
#include "gui/buttons.h"
#include "gui/grids.h"
#include "gui/images.h"
#include "platform/rtl/stringlist.h"

class TvcCustomDBGrid;
class TvcIButton;

enum TvcDBGridOption { dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                       dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit,
                       dgWordWrap, dgPerfectRowFit, dgMultiSelect, dgShowFooter, dgFooter3DCells,
                       dgNoLimitColSize, dgTrailingEllipsis };
using TvcDBGridOptions = TEnumSet<TvcDBGridOption>;

enum TvcDBGridKeyOption { dgEnterToTab, dgAllowDelete, dgAllowInsert };
using TvcDBGridKeyOptions = TEnumSet<TvcDBGridKeyOption>;
enum TvcMultiSelectOption { msoAutoUnselect, msoShiftSelect };
using TvcMultiSelectOptions = TEnumSet<TvcMultiSelectOption>;
enum TvcEditControlOption { ecoCheckboxSingleClick, ecoSearchOwnerForm, ecoDisableCustomControls,
                            ecoDisableDateTimePicker };
using TvcEditControlOptions = TEnumSet<TvcEditControlOption>;
enum TvcMemoAttribute { mSizeable, mWordWrap, mGridShow, mViewOnly, mDisableDialog };
using TvcMemoAttributes = TEnumSet<TvcMemoAttribute>;
enum TIndicatorColorType { icBlack, icYellow };

// What OnCalcTitleImage may set for one title cell.
struct TvcTitleImageAttributes {
  Integer ImageIndex = -1;  // no image
  TAlignment Alignment = taRightJustify;
  Integer Margin = 3;
};

using TvcCalcCellColorsEvent = TEvent<void(TObject* Sender, TField* Field, TGridDrawState State,
                                                  bool Highlight, TFont* AFont, TBrush* ABrush)>;
using TvcCalcTitleAttributesEvent = TEvent<void(TObject* Sender, const std::string& AFieldName,
                                                       TFont* AFont, TBrush* ABrush,
                                                       TAlignment& ATitleAlignment)>;
using TvcCalcTitleImageEvent =
    TEvent<void(TObject* Sender, TField* Field, TvcTitleImageAttributes& TitleImageAttributes)>;
using TvcDrawTitleCellEvent = TEvent<void(TObject* Sender, TCanvas* Canvas, TField* Field,
                                                 const TRect& Rect, bool& DefaultDrawing)>;
using TvcDrawDataCellEvent =
    TEvent<void(TObject* Sender, const TRect& Rect, TField* Field, TGridDrawState State)>;
using TvcFieldChangedEvent = TEvent<void(TObject* Sender, TField* Field)>;
class TvcColumn;
using TvcColWidthChangedEvent = TEvent<void(TObject* Sender, TvcColumn* Column)>;

// The grid's link to its data source, holding the field map.
class TvcGridDataLink : public TDataLink {
  VELMORA_CLASS(TvcGridDataLink, TDataLink)
 public:
  // The map holds at most this many fields.
  static constexpr int kMaxMapSize = 16380;

  explicit TvcGridDataLink(TvcCustomDBGrid* Grid);
  ~TvcGridDataLink() override;

  TvcCustomDBGrid* Grid() const { return grid_; }
  // Appends the named field of the dataset; false (nothing changed) when the
  // dataset has no such field. A full map raises EInvalidGridOperation.
  bool AddMapping(const std::string& FieldName);
  void ClearMapping();
  int FieldCount() const { return static_cast<int>(map_.size()); }
  // The field at map position I; null past the end.
  TField* GetFields(int I) const;
  // True without a dataset or with fields the dataset made itself.
  bool DefaultFields() const;
  int MapCapacity() const { return static_cast<int>(map_.capacity()); }

  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Gives up the pending change: a modified cell only reloads; an edited
  // record is cancelled, after asking when it carries changes.
  void Reset();

 protected:
  friend class TvcCustomDBGrid;
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int Distance) override;
  void LayoutChanged() override;
  void EditingChanged() override;
  void RecordChanged(TField* Field) override;
  void UpdateData() override;

 private:
  TvcCustomDBGrid* grid_;
  std::vector<int> map_;
  bool modified_ = false;
  bool in_update_data_ = false;
};

// One column of the grid, seen through its field's name. Only the name and
// the footer text live here; the title, width and read-only flag are read
// from and written to the grid's "Selected" line (and the field).
class TvcColumn : public TObject {
  VELMORA_CLASS(TvcColumn, TObject)
 public:
  TvcColumn(TvcCustomDBGrid* Grid, const std::string& FieldName);

  const std::string& FieldName() const { return field_name_; }
  TvcCustomDBGrid* Grid() const { return grid_; }
  // The placeholder column ColumnByName gives for an unknown name: its
  // setters do nothing, its getters answer empty, 0 and false.
  bool IsPlaceholder() const { return field_name_.empty(); }

  std::string DisplayLabel() const;
  void SetDisplayLabel(const std::string& Value);
  Integer DisplayWidth() const;
  void SetDisplayWidth(Integer Value);
  bool ReadOnly() const;
  void SetReadOnly(bool Value);
  const std::string& FooterValue() const { return footer_value_; }
  void SetFooterValue(const std::string& Text);

 private:
  friend class TvcCustomDBGrid;
  TvcCustomDBGrid* grid_;
  std::string field_name_;
  std::string footer_value_;
};

class TvcCustomDBGrid : public TCustomGrid, public IvcInplaceHost {
  VELMORA_CLASS(TvcCustomDBGrid, TCustomGrid)
 public:
  explicit TvcCustomDBGrid(TComponent* AOwner = nullptr);
  ~TvcCustomDBGrid() override;

  // --- Data ----------------------------------------------------------------------------------
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* Source);
  TvcGridDataLink* DataLink() const { return link_.get(); }
  int GetFieldCount() const { return link_->FieldCount(); }
  TField* GetFields(int Index) const { return link_->GetFields(Index); }
  TField* GetColField(int DataCol) const;
  int GetSelectedIndex() const { return Col() - IndicatorOffset(); }
  void SetSelectedIndex(int I);
  // Makes DataCol (clamped to the data columns, past the fixed ones) the
  // current column, writing the pending change first.
  void MoveCol(int DataCol);
  TField* GetSelectedField() const;
  void SetSelectedField(TField* Field);
  int DbCol(int GridCol) const { return options_.Contains(dgIndicator) ? GridCol - 1 : GridCol; }
  int DbRow(int GridRow) const { return options_.Contains(dgTitles) ? GridRow - 1 : GridRow; }
  bool IsValidCell(int ACol, int ARow) const;
  int IndicatorOffset() const { return indicator_offset_; }
  int TitleOffset() const { return title_offset_; }
  // The canvas the cells are painted on.
  TCanvas* GetCanvas() { return Canvas(); }
  // Writes the editor's pending text into the current field.
  virtual void FlushChanges();

  // --- Settings lines ------------------------------------------------------------------------
  TStrings* Selected() { return &selected_; }
  void SetSelected(const TStrings& Lines);
  TStrings* ControlType() { return &control_type_; }
  void SetControlType(const TStrings& Lines);
  // The "ControlType" list in force: the grid's own, or with
  // ControlInfoInDataset the dataset's (null when it publishes none).
  TStrings* GetControlType();
  // Writes FieldName's "ControlType" line; a plain type deletes it. For the
  // custom and rich-edit kinds the named edit control is prepared for the
  // grid (hidden, parented to the grid, bound to the field).
  void SetControlType(const std::string& FieldName, TvcFieldControlType ControlType,
                      const std::string& Param);
  virtual void GetControlInfo(const std::string& FieldName, std::string& ControlType,
                              std::string& Parameters);
  bool IsCheckBox(int ACol, int ARow, std::string& CheckedValue, std::string& UncheckedValue);
  // The edit control a "CustomEdit" or "RichEdit" parameter names; null when
  // there is none or it is no edit.
  TCustomEdit* FindEditControl(const std::string& Name);

  // --- Columns -------------------------------------------------------------------------------
  TvcColumn* ColumnByName(const std::string& FieldName) const;
  TvcColumn* GetColumn(int DataCol) const;
  Integer GetColWidthsPixels(int Col) const { return ColWidths(Col); }
  // Sets a width without writing it back to the fields or "Selected".
  void SetColWidthsPixels(int Col, Integer Width);
  // Rebuilds the field map, the columns, the sizes and the row window.
  virtual void LayoutChanged();

  // --- Properties ----------------------------------------------------------------------------
  TvcDBGridOptions Options() const { return options_; }
  void SetOptions(TvcDBGridOptions Value);
  TvcDBGridKeyOptions KeyOptions() const { return key_options_; }
  void SetKeyOptions(TvcDBGridKeyOptions v) { key_options_ = v; }
  TvcMultiSelectOptions MultiSelectOptions() const { return multi_select_options_; }
  void SetMultiSelectOptions(TvcMultiSelectOptions v) { multi_select_options_ = v; }
  TvcEditControlOptions EditControlOptions() const { return edit_control_options_; }
  void SetEditControlOptions(TvcEditControlOptions v) { edit_control_options_ = v; }
  TvcMemoAttributes MemoAttributes() const { return memo_attributes_; }
  void SetMemoAttributes(TvcMemoAttributes v) { memo_attributes_ = v; }
  bool UseTFields() const { return use_tfields_; }
  void SetUseTFields(bool Value);
  bool ControlInfoInDataset() const { return control_info_in_dataset_; }
  void SetControlInfoInDataset(bool Value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool Value) { read_only_ = Value; }
  // Whether leaving the grid gives up an untouched new record (with
  // dgCancelOnExit).
  bool AllowCancelOnExit() const { return allow_cancel_on_exit_; }
  void SetAllowCancelOnExit(bool Value) { allow_cancel_on_exit_ = Value; }
  bool EditCalculated() const { return edit_calculated_; }
  void SetEditCalculated(bool Value) { edit_calculated_ = Value; }
  bool DefaultDrawing() const { return default_drawing_; }
  void SetDefaultDrawing(bool Value);
  bool TitleButtons() const { return title_buttons_; }
  void SetTitleButtons(bool Value);
  // The title column drawn pressed (-1 for none); the mouse sets it.
  Integer PressedTitleCol() const { return pressed_title_col_; }
  void SetPressedTitleCol(Integer Col);
  Integer TitleLines() const { return title_lines_; }
  void SetTitleLines(Integer Value);
  TAlignment TitleAlignment() const { return title_alignment_; }
  void SetTitleAlignment(TAlignment Value);
  TColor TitleColor() const { return title_color_; }
  void SetTitleColor(TColor Value);
  TFont* TitleFont() { return &title_font_; }
  // Also stops the grid following its parent's font.
  void SetTitleFont(const TFont& Value);
  Integer RowHeightPercent() const { return row_height_percent_; }
  void SetRowHeightPercent(Integer Percent);
  TIndicatorColorType IndicatorColor() const { return indicator_color_; }
  void SetIndicatorColor(TIndicatorColorType Value);
  TColor FooterColor() const { return footer_color_; }
  void SetFooterColor(TColor Value);
  TColor FooterCellColor() const { return footer_cell_color_; }
  void SetFooterCellColor(TColor Value);
  Integer FooterHeight() const { return footer_height_; }
  void SetFooterHeight(Integer Value);
  // With dgShowFooter the cells end above the footer strip.
  TRect GetClientRect() const override;
  // The strip under the rows (grid client coordinates).
  virtual TRect GetFooterRect() const;
  void InvalidateFooter();
  Integer DragVertOffset() const { return drag_vert_offset_; }
  void SetDragVertOffset(Integer Value) { drag_vert_offset_ = Value; }
  // Perfect row fit: the grid's height trimmed so that no partial row shows.
  // Allowed by itself after a layout only at design time (never here);
  // callers such as the lookup dialog run DoPerfectFit themselves.
  bool AllowPerfectFit() const;
  void DoPerfectFit();
  // Widens (never narrows) the last column so that the columns reach the
  // client's right edge, less room for a vertical scroll bar (a layout does
  // it; so does the lookup dialog after sizing the grid to its columns).
  void SizeLastColumn();
  bool ShowHorzScrollBar() const { return ScrollBars() == ssHorizontal || ScrollBars() == ssBoth; }
  void SetShowHorzScrollBar(bool Value);
  bool ShowVertScrollBar() const { return show_vert_scroll_bar_; }
  void SetShowVertScrollBar(bool Value);
  // Counted without the indicator column.
  Integer FixedCols() const { return data_fixed_cols_; }
  void SetFixedCols(Integer N);
  // The image lists are not owned; whoever frees one clears it here first.
  TImageList* ImageList() const { return image_list_; }
  void SetImageList(TImageList* Value);
  TImageList* TitleImageList() const { return title_image_list_; }
  void SetTitleImageList(TImageList* Value);
  // The indicator column's width in pixels: 11, or one less than the
  // indicator button's width.
  Integer IndicatorWidth() const { return indicator_width_; }
  // The button over the indicator column's title cell (not owned; it
  // registers itself when placed on the grid).
  TvcIButton* IndicatorButton() const { return indicator_button_; }
  void SetIndicatorButton(TvcIButton* Button);

  // --- Events --------------------------------------------------------------------------------
  TvcCalcCellColorsEvent OnCalcCellColors;
  TvcCalcTitleAttributesEvent OnCalcTitleAttributes;
  TvcCalcTitleImageEvent OnCalcTitleImage;
  TvcDrawTitleCellEvent OnDrawTitleCell;
  TvcDrawDataCellEvent OnDrawDataCell;
  // A column the user sized with the mouse (TvcDBGrid only).
  TvcColWidthChangedEvent OnColWidthChanged;
  TEvent<void(TObject* Sender, int NewLeftCol)> OnLeftColChanged;
  TvcFieldChangedEvent OnFieldChanged;
  TNotifyEvent OnTopRowChanged;
  TNotifyEvent OnRowChanged;
  TNotifyEvent OnCellChanged;
  TNotifyEvent OnColEnter;
  TEvent<void(TObject* Sender, const std::string& AFieldName)> OnTitleButtonClick;
  // A column dragged to another place, in data columns.
  TEvent<void(TObject* Sender, int FromIndex, int ToIndex)> OnColumnMoved;
  TNotifyEvent OnColExit;
  TNotifyEvent OnUpdateFooter;
  TEvent<void(TObject* Sender, TCanvas* Canvas, const TRect& FooterCellRect, TField* Field,
                     const std::string& FooterText, bool& DefaultDrawing)>
      OnDrawFooterCell;
  // After every picture check of the in-place editor (Sender is the editor).
  TEvent<void(TObject* Sender, bool PassesPictureTest)> OnCheckValue;

  // Write the field's "PictureMasks" line of the dataset: the mask, or only
  // its auto-fill flag. Nothing without a data source.
  void SetPictureMask(const std::string& FieldName, const std::string& Mask);
  void SetPictureAutoFill(const std::string& FieldName, bool AutoFill);

  // Writes Text in Rect the way data cells do (shared with the edits that
  // paint themselves into cells).
  void DefaultDrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State);

 protected:
  friend class TvcGridDataLink;
  friend class TvcColumn;

  // Link notifications.
  virtual void LinkActive(bool Value);
  virtual void DataChanged();
  virtual void EditingChanged();
  virtual void RecordChanged(TField* Field);
  virtual void Scroll(int Distance);
  virtual void UpdateData();
  virtual void FieldChanged(TField* Field);
  virtual void DoCheckRowChanged();
  virtual void DoRowChanged();
  virtual void DoTopRowChanged();
  virtual void DoUpdateFooter();
  virtual void ColEnter();
  virtual void ColExit();
  virtual void DoCellChanged();
  virtual void CheckFooterUpdate();
  virtual void HideControls() {}
  virtual void ClearSelectionAnchor() {}

  // Layout.
  virtual void DefineFieldMap();
  virtual void SetColumnAttributes();
  void CalcRowHeight();
  void UpdateRowCount();
  void UpdateActive();
  bool InLayout() const { return layout_in_progress_; }

  // Painting.
  void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) override;
  virtual bool HighlightCell(int DataCol, int DataRow, const std::string& Value, TGridDrawState State);
  virtual void DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                                TBrush* ABrush);
  virtual void DoCalcTitleAttributes(const std::string& AFieldName, TFont* AFont, TBrush* ABrush,
                                     TAlignment& ATitleAlignment);
  virtual void DoDrawTitleCell(TCanvas* Canvas, TField* Field, const TRect& Rect, bool& Default);
  virtual TColor CellColor(int ACol, int ARow);
  virtual void DrawCheckBox(const TRect& Rect, int ACol, int ARow, bool Checked);
  virtual std::string GetFieldValue(int DataCol);
  virtual bool IsSelectedRow(int DataRow);
  void Draw3DLines(const TRect& Rect, int ACol, int ARow, TGridDrawState State);
  // The column's "Selected" line marks it read-only.
  bool ColumnReadOnlyFlag(TField* Field) const;

  // Keyboard and mouse.
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  // Timer 1 scrolls the columns while a dragged title is held past an edge;
  // while a press on a cell is held, the base grid's timer (TimedScroll).
  void WMTimer(TMessage& Message) override;
  // The mouse held past an edge while selecting cells: up and down move the
  // dataset to the record before or after the rows shown; left and right
  // scroll a column and make the column at that edge current.
  void TimedScroll(TGridScrollDirection Direction) override;
  void Paint() override;
  void WMGetDlgCode(TMessage& Message) override;
  void CMExit(TMessage& Message) override;
  void WMVScroll(TMessage& Message) override;
  virtual void DoTitleButtonClick(const std::string& AFieldName);

  // Base grid hooks.
  bool SelectCell(Integer ACol, Integer ARow) override;
  void ColWidthsChanged() override;
  void ColumnMoved(Integer FromIndex, Integer ToIndex) override;
  void TopLeftChanged() override;
  void UpdateVertScrollBar() override;
  TInplaceEdit* CreateEditor() override;
  bool CanEditAcceptKey(char Key) override;
  bool CanEditModify() override;
  // The in-place editor's view of the grid.
  bool InplaceWordWrap() const override { return Options().Contains(dgWordWrap); }
  bool InplaceEnterToTab() const override { return KeyOptions().Contains(dgEnterToTab); }
  TField* InplaceField() const override { return GetSelectedField(); }
  const TEvent<void(TObject*, bool)>& InplaceCheckValue() const override { return OnCheckValue; }
  void InplaceGridKeyDown(Word& Key, TShiftState Shift) override { KeyDown(Key, Shift); }
  void InplaceModified() override { CanEditModify(); }
  std::string GetEditMask(Integer ACol, Integer ARow) override;
  std::string GetEditText(Integer ACol, Integer ARow) override;
  void SetEditText(Integer ACol, Integer ARow, const std::string& Value) override;
  Integer GetEditLimit() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void CMFontChanged(TMessage& Message) override;
  // With ParentFont the parent's font also becomes the title font.
  void CMParentFontChanged(TMessage& Message) override;
  void CreateHandle() override;
  void Resize() override;

 private:
  // A sequenced dataset's record number maps onto 0..this on the bar.
  static constexpr Integer kSequencedScrollMax = 200;
  static constexpr std::intptr_t kDragTimer = 1;
  static constexpr Cardinal kDragInterval = 100;  // ms
  struct Shared;  // the glyphs and the off-screen bitmap all grids share
  void ApplyGridOptions();
  void DrawTitleCell(int ACol, int DataCol, const TRect& Rect, TGridDrawState State);
  void DrawIndicatorCell(const TRect& Rect);
  void PaintDataBackground(int DataCol, int DataRow, TField* Field, const std::string& Value,
                           TGridDrawState State, bool& Highlight);
  void WriteCellText(const TRect& Rect, const std::string& Text, TAlignment Alignment, bool Title,
                     bool Pressed);
  void DrawCheckBoxCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State, const std::string& Checked);
  void DrawBitmapCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State, const std::string& Params);
  void DrawImageIndexCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State, const std::string& Params);
  // Down and Up: leave an untouched new record, step the dataset, and past
  // the last record append one where the grid may.
  void NextRow();
  void PriorRow();
  // Tab and Shift+Tab across the tab-stop columns, wrapping to the next or
  // previous record.
  void TabCol(bool Back);
  void DeleteRecord();
  // The dataset is on a new record at the end: one it appended.
  bool AtNewLastRecord() const;
  // Whether the in-place editor may open on the current cell.
  bool CellTakesEditor() const;
  std::string TitleText(TField* Field) const;

  std::unique_ptr<TvcGridDataLink> link_;
  TStringList selected_;
  TStringList control_type_;
  std::vector<std::unique_ptr<TvcColumn>> columns_;
  std::unique_ptr<TvcColumn> placeholder_;
  TFont title_font_;
  TvcDBGridOptions options_;
  TvcDBGridKeyOptions key_options_;
  TvcMultiSelectOptions multi_select_options_;
  TvcEditControlOptions edit_control_options_;
  TvcMemoAttributes memo_attributes_;
  bool use_tfields_ = true;
  bool control_info_in_dataset_ = true;
  bool read_only_ = false;
  bool edit_calculated_ = false;
  bool default_drawing_ = true;
  bool title_buttons_ = false;
  Integer pressed_title_col_ = -1;
  Integer title_lines_ = 1;
  TAlignment title_alignment_ = taLeftJustify;
  TColor title_color_ = clBtnFace;
  Integer row_height_percent_ = 100;
  TIndicatorColorType indicator_color_ = icBlack;
  TColor footer_color_ = clBtnFace;
  TColor footer_cell_color_ = clBtnFace;
  Integer footer_height_ = 0;
  Integer drag_vert_offset_ = 15;
  bool show_vert_scroll_bar_ = true;
  Integer data_fixed_cols_ = 0;
  TImageList* image_list_ = nullptr;
  TImageList* title_image_list_ = nullptr;
  Integer indicator_width_ = 11;
  TvcIButton* indicator_button_ = nullptr;

  int indicator_offset_ = 1;
  int title_offset_ = 1;
  int layout_nesting_ = 0;
  bool layout_in_progress_ = false;
  bool in_update_row_count_ = false;
  bool following_ = false;
  bool following_parent_font_ = false;  // the current row is being set to the dataset's
  bool width_write_back_ = true;
  TBookmark row_bookmark_ = nullptr;
  int row_bookmark_size_ = 0;  // the dataset's bookmark size when it was taken
  // The current record when the footer was last checked, and the master
  // dataset's (kept as bytes: the master may go first).
  TBookmarkStr footer_row_bookmark_;
  TBookmarkStr footer_master_bookmark_;
  const void* footer_master_ = nullptr;
  void PaintFooter();
  void PaintFooterCell(int GridCol, const TRect& Footer);
  Integer FooterStripHeight() const;
  std::string editor_start_text_;
  std::string pending_edit_text_;
  bool has_pending_edit_ = false;
  int remembered_col_ = -1;
  bool col_changed_hidden_ = false;
  bool footer_needs_update_ = false;
  bool field_change_reported_ = false;
  bool suppress_cell_changed_ = false;
  bool suppress_editor_ = false;  // a move to a new row opens no editor
  bool moving_col_ = false;       // inside ColExit of a column move
  bool allow_cancel_on_exit_ = true;
  TPoint title_press_{};          // where the pressed title was pressed
  bool title_dragged_ = false;    // the press on a title moved away: no click
  bool appended_ = false;         // the new record was appended by Down or Tab
  // The column drag: the title's grid column (-1 for none), where it was
  // pressed and grabbed, the mouse's last X and way, and whether it moved
  // far enough to be a drag (the picture shows and the timer runs).
  Integer drag_col_ = -1;
  TPoint drag_press_{};
  Integer drag_grab_ = 0;
  Integer drag_x_ = 0;
  Integer drag_y_ = 0;
  bool drag_right_ = true;
  bool drag_active_ = false;
  TRect DragPictureRect() const;
  void EndColumnDrag();
  void InvalidateDragPicture();
  // Per-cell painting state.
  bool focus_rect_drawn_ = false;
  bool lines_3d_drawn_ = false;
  bool cell_is_white_ = false;
  int indicator_row_ = -1;
};

// A speed button over the grid's indicator title cell. Placed on a grid it
// becomes the grid's IndicatorButton and sizes the indicator column (its
// width less one) and the title row (at least its height); it always sits
// at the grid's top-left corner.
class TvcIButton : public TSpeedButton {
  VELMORA_CLASS(TvcIButton, TSpeedButton)
 public:
  explicit TvcIButton(TComponent* AOwner = nullptr);
  ~TvcIButton() override;
  void SetParent(TWinControl* AParent) override;
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;

 private:
  TvcCustomDBGrid* grid_ = nullptr;
};
