// TvcDBGrid: the data-aware grid the planner's list pages place. Beyond the
// engine (TvcCustomDBGrid) it floats other controls over the current cell:
// the edit a "CustomEdit", "LookupCombo" or "Combo" line names, and the grid's
// own date/time picker on date and time fields. It toggles check-box cells,
// hands F2 and double clicks on a "RichEdit" cell to the rich-text control
// that line names, opens memo fields in the memo dialog, and keeps the
// multi-selection of records (a list of bookmarks).
//
// A cell control is any windowed control with "DataSource" and "DataField"
// properties: the grid binds it to its own data source and the cell's field,
// and the control posts its value itself when it loses the focus (CM_EXIT,
// which FlushChanges sends).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/base/vccellhost.h"
#include "controls/grid/vcdbigrd.h"

class TvcDBDateTimePicker;
class TvcMemoDialog;

class TvcDBGrid : public TvcCustomDBGrid, public IvcCellHost {
  VELMORA_CLASS(TvcDBGrid, TvcCustomDBGrid)
 public:
  explicit TvcDBGrid(TComponent* AOwner = nullptr);
  ~TvcDBGrid() override;

  TWinControl* CellHostControl() override { return this; }
  bool CellHostAlwaysShowsEditor() const override { return Options().Contains(dgAlwaysShowEditor); }
  bool CellHostTabs() const override { return Options().Contains(dgTabs); }

  // --- Planner accessors ---------------------------------------------------------------------
  int GetActiveRow() const { return DbRow(Row()); }
  int GetActiveCol() const { return Col(); }
  TField* GetActiveField() const { return GetSelectedField(); }
  void SetActiveRow(int N);
  // The first column whose field is FieldName (ignoring case) becomes current.
  void SetActiveField(const std::string& FieldName);
  int GetRowCount() const { return RowCount(); }
  int GetColCount() const { return ColCount(); }
  std::string FieldName(int GridCol) const;
  void SetFieldValue(int DataCol, const std::string& Text);

  // --- Embedded controls ---------------------------------------------------------------------
  // The control over a cell of a custom-control line, or the grid's date/time
  // picker on a date or time field.
  bool IsCustomEditCell(int ACol, int ARow, TWinControl*& Control);
  bool IsRichEditCell(int ACol, int ARow, TWinControl*& Control);
  // Cells drawn or edited by something other than the in-place editor.
  bool IsVCControl(int ACol, int ARow);
  bool IsMemoCell(int ACol, int ARow) const;
  // The control floated over the current cell (null when none yet).
  TWinControl* CurrentControl() const { return current_control_; }
  // The grid's own picker, made the first time a date cell is entered.
  TvcDBDateTimePicker* DateTimePicker() const { return date_picker_; }
  // Finds a "CustomEdit"/"RichEdit" control by name: an edit or a rich edit.
  TWinControl* FindCellControl(const std::string& Name);

  void ToggleCheckBox(int ACol, int ARow);
  // Opens the current memo cell in the memo dialog.
  void CallMemoDialog();
  void InitControls();
  void RefreshDisplay();
  void RedrawGrid();
  // With UseTFields the "Selected" widths and titles go to the dataset's
  // fields; without, the columns are laid out again from the lines.
  void ApplySelected();
  void FlushChanges() override;
  // Also for a form that hands the grid keys typed elsewhere (the lookup
  // dialog moves it with the arrows typed in its search edit).
  void KeyDown(Word& Key, TShiftState Shift) override;

  // --- Multi-select --------------------------------------------------------------------------
  const std::vector<TBookmark>& SelectedList() const { return selected_list_; }
  void SelectRecord();
  void UnselectRecord();
  void SelectAll();
  void UnselectAll();
  bool IsSelectedRecord();
  bool IsSelected();
  bool IsSelectedRow(int DataRow) override;
  void SortSelectedList();
  void SelectRecordRange(TBookmark From, TBookmark To);
  // Frees and removes every selected bookmark from From to To, both
  // included, in either order; the grid is repainted.
  void RemoveSelected(TBookmark From, TBookmark To);
  void RefreshBookmarkList();

  // Components told (Notification with opRemove) when the grid is freed.
  void AddDependent(TComponent* Component);
  void RemoveDependent(TComponent* Component);

  // --- Properties ----------------------------------------------------------------------------
  void SetvcMemoAttributes(TvcMemoAttributes Value);

  TEvent<void(TObject* Grid, TvcMemoDialog* MemoDialog)> OnMemoOpen;
  TEvent<void(TObject* Grid, bool Cancel)> OnMemoClose;
  TEvent<void(TObject* Grid, bool Selecting, bool& Accept)> OnMultiSelectRecord;
  TEvent<void(TObject* Sender, TvcDBDateTimePicker* ADateTimePicker)> OnCreateDateTimePicker;

 protected:
  void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) override;
  void Paint() override;
  bool CanEditShow() override;
  void ColEnter() override;
  void ColExit() override;
  void HideControls() override;
  void Scroll(int Distance) override;
  void DoExit() override;
  void ColumnMoved(Integer FromIndex, Integer ToIndex) override;
  void ColWidthsChanged() override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void TopLeftChanged() override;
  void LinkActive(bool Value) override;
  // A change of the dataset's order drops the selection (below).
  void DataChanged() override;
  void ClearSelectionAnchor() override;
  // Fixed columns are no tab stops; a calculated field's column is one when
  // the field is edited through the cell (a cell control, the "selected"
  // check box, a picture or image number).
  void SetColumnAttributes() override;
  TColor CellColor(int ACol, int ARow) override;
  std::string GetFieldValue(int DataCol) override;
  virtual void DoCreateDateTimePicker();
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool Editable() const;
  bool IsSelectedCheckBoxColumn(int ACol) const;
  void PrepareControl(TWinControl* Control, const std::string& Field);
  void ShowControlOverCell(TWinControl* Control, const TRect& Rect);
  TBookmark FindBookmark();
  void FreeBookmarkAt(size_t I);
  void ClearSelectedList();
  // Bookmarks hold keys of the dataset's current index: what names that
  // order (index and bookmark size). Selected bookmarks taken in another
  // order name other records, so the selection is dropped when it changes.
  std::string BookmarkOrder() const;
  void CheckBookmarkOrder();

  TWinControl* current_control_ = nullptr;
  TvcDBDateTimePicker* date_picker_ = nullptr;
  bool in_draw_cell_ = false;
  bool in_redraw_ = false;
  std::vector<TBookmark> selected_list_;
  std::vector<bool> row_cache_;
  bool anchor_flag_ = false;
  TBookmark anchor_ = nullptr;
  std::string bookmark_order_;
  std::vector<TComponent*> dependents_;
  std::string sized_field_;  // the field of the column a mouse sizing started on
};
