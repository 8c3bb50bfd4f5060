// The lookup combo and its drop-down list.
//
// TvcDBCustomLookupCombo is an edit bound to one field (DataSource,
// DataField) whose value is picked from another dataset, the lookup table
// (LookupTable, LookupField "VALUE[;SECOND[;THIRD]]"). It shows the
// looked-up text of the stored value (the first "Selected" line's field, the
// display field), searches the lookup table as the user types (333 ms after
// the first key of a burst while the list is open), drops down a grid of
// lookup records (TvcPopupGrid, a TvcDBLookupList in a pop-up window), and
// writes the picked record's value back into the field when it closes up. A
// typed text the table does not hold is offered to the form (OnNotInList).
//
// A lookup table ordered by an index that starts with the display field is
// searched through that index (nearest key); any other is searched record by
// record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/base/vcmatch.h"
#include "controls/grid/vcdbigrd.h"
#include "controls/grid/vcsearchtimer.h"
#include "gui/buttons.h"
#include "gui/popup.h"
#include "gui/stdctrls.h"

class TvcDBCustomLookupCombo;
class TvcTable;

enum TvcDBLookupListOption { loColLines, loRowLines, loTitles };
using TvcDBLookupListOptions = TEnumSet<TvcDBLookupListOption>;
enum TvcSeqSearchOption { ssoEnabled, ssoCaseSensitive };
using TvcSeqSearchOptions = TEnumSet<TvcSeqSearchOption>;
using TvcDBLookupComboStyle = TComboBoxStyle;  // csDropDown or csDropDownList

using TNotifyCloseUpEvent =
    TEvent<void(TObject* Sender, TDataSet* LookupTable, TDataSet* FillTable, bool Modified)>;
using TNotInListEvent =
    TEvent<void(TObject* Sender, TDataSet* LookupTable, const std::string& NewValue, bool& Accept)>;

// Where the drop-down goes: below the combo, or above it when it would pass
// the screen's bottom (and fits above), as wide as wanted within the screen
// but never narrower than the combo less 4.
struct TvcDropDownPlace {
  Integer ScreenWidth = 0, ScreenHeight = 0;
  TPoint Origin;                  // the combo's client origin on the screen
  Integer ComboWidth = 0, ComboHeight = 0;
  bool Bordered = true;
  Integer ListHeight = 0;
  Integer WantedWidth = 0;
  TAlignment Alignment = taLeftJustify;
};
TRect vcDropDownBounds(const TvcDropDownPlace& P);
// The list's height for Rows rows.
Integer vcDropDownHeight(Integer DefaultRowHeight, Integer Rows, bool RowLines, bool Titles);

// A grid over the lookup table showing the record of a value.
class TvcDBLookupList : public TvcCustomDBGrid {
  VELMORA_CLASS(TvcDBLookupList, TvcCustomDBGrid)
 public:
  explicit TvcDBLookupList(TComponent* AOwner = nullptr, TvcDBCustomLookupCombo* Combo = nullptr);
  ~TvcDBLookupList() override;

  TDataSet* LookupTable() const;
  void SetLookupTable(TDataSet* Table);
  // The source the list shows, its own unless another was given; null when
  // none was (a table set then is refused with a message).
  TDataSource* LookupSource() const { return source_; }
  void SetLookupSource(TDataSource* Source);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  const std::string& LookupField() const { return lookup_field_; }
  void SetLookupField(const std::string& Value);
  TvcDBLookupListOptions ListOptions() const { return list_options_; }
  void SetListOptions(TvcDBLookupListOptions Value);

  const std::string& Value() const { return value_; }
  const std::string& Value2() const { return value2_; }
  const std::string& Value3() const { return value3_; }
  const std::string& DisplayValue() const { return display_value_; }
  void SetValueStrings(const std::string& V, const std::string& V2, const std::string& V3) {
    value_ = V;
    value2_ = V2;
    value3_ = V3;
  }
  void SetValue(const std::string& Value);
  void SetDisplayValue(const std::string& Value);
  void SetRawValue(const std::string& Value) { value_ = Value; }
  void SetRawDisplayValue(const std::string& Value) { display_value_ = Value; }
  void SetRawValue2(const std::string& Value) { value2_ = Value; }
  void SetRawValue3(const std::string& Value) { value3_ = Value; }

  TField* DisplayField() const { return display_field_; }
  TField* ValueField() const { return value_field_; }
  TField* SecondField() const { return second_field_; }
  TField* ThirdField() const { return third_field_; }
  int LookupFieldCount() const { return field_count_; }
  // Resolves the field objects; a missing value field raises with RaiseOnError.
  void InitFields(bool RaiseOnError);
  // Positions the lookup table on the record of the combo's value.
  void DoLookup(bool ForDropDown);
  bool FastLookup();
  bool Found() const { return found_; }
  int ChosenRow() const { return chosen_row_; }
  void SetChosenRow(int Row);
  int TitleRows() const { return list_options_.Contains(loTitles) ? 1 : 0; }
  int RecordRows() const;
  // Takes the lookup link's current record as the picked one and fires OnClick.
  virtual void ListClick();
  virtual bool CanEdit();
  // On the screen: an owning combo's list while it is dropped down.
  bool Shown() const;

  TNotifyEvent OnClick;

  using TvcCustomDBGrid::DefaultRowHeight;
  using TvcCustomDBGrid::SetColumnAttributes;
  using TvcCustomDBGrid::UpdateRowCount;

 protected:
  void DefineFieldMap() override;
  void SetColumnAttributes() override;
  bool HighlightCell(int DataCol, int DataRow, const std::string& Value, TGridDrawState State) override;
  void LinkActive(bool Value) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  // Held past the top or bottom row, the press scrolls the list on the
  // grid's timer; the combo keeps the focus meanwhile.
  void WMTimer(TMessage& Message) override;
  void Scroll(int Distance) override;
  void WMVScroll(TMessage& Message) override;
  void DataChanged() override;
  bool CanGridAcceptKey(Word Key, TShiftState Shift) override;
  // The grid, then the focus frame around the chosen row.
  void Paint() override;
  void CMEnter(TMessage& Message) override;
  void CMExit(TMessage& Message) override;
  // A press picking rows with the mouse (the grid's selecting state).
  bool Selecting() const { return GridState() == gsSelecting; }
  void InvalidateChosenRow();

  TvcDBCustomLookupCombo* combo_;
  std::unique_ptr<TDataSource> lookup_source_;
  TDataSource* source_ = nullptr;
  std::string lookup_field_;
  TField* display_field_ = nullptr;
  TField* value_field_ = nullptr;
  TField* second_field_ = nullptr;
  TField* third_field_ = nullptr;
  std::string value_, value2_, value3_, display_value_;
  int chosen_row_ = -1;
  TvcDBLookupListOptions list_options_;
  bool found_ = false;
  bool keyboard_ = false;
  int field_count_ = 0;
  int change_depth_ = 0;
  friend class TvcDBCustomLookupCombo;
};

// The combo's drop-down: the list in a pop-up window of its own.
class TvcPopupGrid : public TvcDBLookupList {
  VELMORA_CLASS(TvcPopupGrid, TvcDBLookupList)
 public:
  TvcPopupGrid(TComponent* AOwner, TvcDBCustomLookupCombo* Combo);
  bool CanEdit() override;
  // The combo keeps the focus while its list is open.
  bool CanFocus() const override { return false; }
  TPopupWindow* Window() const { return window_; }

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  TPopupWindow* window_;
};

// The combo's drop-down button.
class TvcComboButton : public TSpeedButton {
  VELMORA_CLASS(TvcComboButton, TSpeedButton)
 public:
  TvcComboButton(TComponent* AOwner, TvcDBCustomLookupCombo* Combo);

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  TvcDBCustomLookupCombo* combo_;
};

class TvcDBCustomLookupCombo : public TCustomEdit {
  VELMORA_CLASS(TvcDBCustomLookupCombo, TCustomEdit)
 public:
  explicit TvcDBCustomLookupCombo(TComponent* AOwner = nullptr);
  ~TvcDBCustomLookupCombo() override;

  // --- Binding -------------------------------------------------------------------------------
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* Source);
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& Name);
  TField* Field() const { return link_->Field(); }
  TFieldDataLink* DataLink() const { return link_.get(); }
  TDataSet* LookupTable() const { return list_->LookupTable(); }
  void SetLookupTable(TDataSet* Table);
  const std::string& LookupField() const { return list_->LookupField(); }
  void SetLookupField(const std::string& Value);
  TDataSource* LookupSource() const { return list_->LookupSource(); }
  TStrings* Selected() { return list_->Selected(); }
  TvcDBLookupListOptions Options() const { return list_->ListOptions(); }
  void SetOptions(TvcDBLookupListOptions Value) { list_->SetListOptions(Value); }
  bool ComboReadOnly() const { return link_->ReadOnly(); }
  void SetComboReadOnly(bool Value);

  // --- Settings ------------------------------------------------------------------------------
  TvcDBLookupComboStyle Style() const { return style_; }
  void SetStyle(TvcDBLookupComboStyle Value) { style_ = Value; }
  TAlignment DropDownAlignment() const { return drop_down_alignment_; }
  void SetDropDownAlignment(TAlignment Value) { drop_down_alignment_ = Value; }
  Integer DropDownCount() const { return drop_down_count_; }
  void SetDropDownCount(Integer Value) { drop_down_count_ = Value; }
  Integer DropDownWidth() const { return drop_down_width_; }
  void SetDropDownWidth(Integer Value) { drop_down_width_ = Value; }
  bool AutoDropDown() const { return auto_drop_down_; }
  void SetAutoDropDown(bool Value) { auto_drop_down_ = Value; }
  bool ShowButton() const { return show_button_; }
  void SetShowButton(bool Value);
  TvcSeqSearchOptions SeqSearchOptions() const { return seq_search_options_; }
  void SetSeqSearchOptions(TvcSeqSearchOptions Value) { seq_search_options_ = Value; }
  bool OrderByDisplay() const { return order_by_display_; }
  void SetOrderByDisplay(bool Value) { order_by_display_ = Value; }
  bool UseTFields() const { return use_tfields_; }
  // The list takes it too: its columns are the table's visible fields or the "Selected" lines.
  void SetUseTFields(bool Value);
  bool AllowClearKey() const { return allow_clear_key_; }
  void SetAllowClearKey(bool Value) { allow_clear_key_ = Value; }
  bool ShowMatchText() const { return show_match_text_; }
  void SetShowMatchText(bool Value) { show_match_text_ = Value; }

  // --- Values --------------------------------------------------------------------------------
  std::string Value() const;
  void SetValue(const std::string& Value);
  const std::string& Value2() const { return list_->Value2(); }
  const std::string& Value3() const { return list_->Value3(); }
  const std::string& LookupValue() const { return list_->Value(); }
  std::string DisplayValue() const { return Text(); }
  void SetDisplayValue(const std::string& Value);
  std::string SetValue2();
  std::string SetValue3();
  void RefreshDisplay();
  bool Found() const { return found_; }

  // --- Search --------------------------------------------------------------------------------
  void PerformSearch();
  bool FindRecord(const std::string& Value, const std::string& FieldName, TvcLocateMatchType MatchType,
                  bool CaseSensitive);
  bool DoFindRecord(const std::string& Value, const std::string& FieldName, TvcLocateMatchType MatchType);
  bool UseSeqSearch();
  // Whether the search options ask for a search that tells case apart.
  bool CaseSensitiveSearch() const { return seq_search_options_.Contains(ssoCaseSensitive); }
  // The lookup table is a detail table: an engine table with a master source.
  bool HasMasterSource() const;
  int GetSearchIndex();
  void UpdateSearchIndex(bool ForDropDown);
  TvcSearchTimer* SearchTimer() const { return timer_; }

  // --- State ---------------------------------------------------------------------------------
  bool Editable() const;
  bool MouseEditable() const;
  bool CanEdit();
  void EnableEdit();
  // The data field is a framework lookup field.
  bool IsLookup() const;
  // The data field is calculated or a lookup field: it is filled from the
  // lookup table through the data set's links, and picking a row writes the
  // link fields instead.
  bool IsVCCalculatedField() const;
  // The link pairs of such a field: (data set field, lookup-table field).
  std::vector<std::pair<std::string, std::string>> LinkPairs() const;
  // Writes the picked record's values into the data set's link fields;
  // Modified tells whether any changed.
  void VcChangeFromLink(TDataSet* Table, bool& Modified);
  bool IsLookupRequired();
  bool ListVisible() const;
  TvcPopupGrid* List() const { return list_; }
  TvcComboButton* Button() const { return button_; }

  // --- Drop-down -----------------------------------------------------------------------------
  virtual void DropDown();
  virtual void CloseUp(bool Accept);
  void RedrawListGrid();
  TRect ListBounds();
  void GridClick(TObject* Sender);
  void UpdateFromCurrentSelection();
  // The wanted width of the list: DropDownWidth, or the columns' widths.
  Integer WantedListWidth();

  TNotifyEvent OnDropDown;
  TNotifyCloseUpEvent OnCloseUp;
  TNotInListEvent OnNotInList;

  virtual bool IsLookupDlg() { return false; }

  // Paints the combo's look of its field's value (the looked-up text, never
  // the text being typed) into Rect of Canvas, as a grid does for the cells
  // the combo is not over; the paint-copy state lasts the painting.
  void PaintCopy(TCanvas* Canvas, const TRect& Rect);
  // The text the combo shows when it paints itself.
  std::string PaintedText();

  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void KeyUp(Word& Key, TShiftState Shift) override;

 protected:
  void Change() override;
  void DoEnter() override;
  void CMExit(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void CMCancelMode(TMessage& Message) override;
  void WMPaste(TMessage& Message) override;
  void WMCut(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Resize() override;
  void WndProc(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void WMPaint(TMessage& Message) override;

 private:
  // Marks a search or lookup moving the lookup table, which the list's data
  // change then leaves alone.
  struct TSearching {
    explicit TSearching(TvcDBCustomLookupCombo* c) : combo(c) { ++combo->searching_; }
    ~TSearching() { --combo->searching_; }
    TSearching(const TSearching&) = delete;
    TSearching& operator=(const TSearching&) = delete;
    TvcDBCustomLookupCombo* combo;
  };
  int searching_ = 0;
  void PaintCombo(TCanvas& Canvas, const TRect& Rect, bool Copy);
  friend class TvcDBLookupList;
  friend class TvcPopupGrid;
  friend class TvcComboButton;
  void DataChange();
  void EditingChange();
  void UpdateData();
  void OnEditTimerEvent(TObject* Sender);
  void RunSearchNow();
  void CheckDuplicate(TDataSource* Source, TDataSet* Table) const;
  bool InGrid() const;
  void RestoreSaved();
  void UpdateButtonPosition();
  void UpdateReadOnly();
  void SetTextKeep(const std::string& Text);
  bool IsValidChar(Word Key) const;
  bool IndexedFind(const std::string& Value, int Position, bool Partial);
  // The search order, searches and value look-up on the platform database
  // engine's library table.
  void PdeUpdateSearchIndex(TvcTable* Table, bool ForDropDown);
  bool PdeDoFindRecord(TvcTable* Table, const std::string& Value, const std::string& FieldName,
                       TvcLocateMatchType MatchType);
  bool PdeFindValue(const std::string& Key);
  void FitHorzScrollBar(TRect& r);
  // A press on From (the combo or its button) dragged into the open list
  // goes on there as the list's own press: true once it does.
  bool DragIntoList(TControl* From, TShiftState Shift, Integer X, Integer Y);
  bool DragEndsInList(TControl* From, TShiftState Shift, Integer X, Integer Y);
  void FireNotInList(TDataSet* t, bool& accept);
  // The phases of CloseUp. With the list closed: settling a typed text. With
  // it open: a text the lookup table does not hold (false when OnNotInList
  // refused it), then the chosen value into an unbound combo, the link
  // fields, or the field (each answering whether anything changed), and the
  // list hidden, the lookup table re-read and OnCloseUp.
  struct TCloseUp;
  void SettleTypedText(const TCloseUp& c);
  bool TakeTextNotFound(TCloseUp& c);
  bool WriteChosenValue(const TCloseUp& c);
  void TakeIntoUnboundCombo(const TCloseUp& c);
  bool TakeIntoLinkFields(const TCloseUp& c);
  bool WriteFieldValue(const TCloseUp& c);
  void FinishCloseUp(TDataSet* t, bool modified);

  std::unique_ptr<TFieldDataLink> link_;
  TWinControl* holder_ = nullptr;
  TvcComboButton* button_ = nullptr;
  TvcSearchTimer* timer_ = nullptr;
  TvcPopupGrid* list_ = nullptr;
  std::string search_field_name_;
  Integer rows_ = 0;
  std::string last_searched_;
  bool found_ = true;
  std::string matched_text_;
  std::string saved_value_, saved_display_;
  bool immediate_ = false, in_reset_ = false, suppress_list_update_ = false, reentry_ = false,
       closing_ = false;
  bool picked_ = false;  // a row was picked since the list dropped down
  bool closed_outside_ = false;  // the pop-up hid itself on a press elsewhere
  bool dragging_into_list_ = false;  // a press on the combo goes on in the list
  bool pressed_not_editable_ = false;  // the left button went down on text that cannot be edited

  TvcDBLookupComboStyle style_ = csDropDown;
  TAlignment drop_down_alignment_ = taLeftJustify;
  Integer drop_down_count_ = 8;
  Integer drop_down_width_ = 0;
  bool auto_drop_down_ = false;
  bool show_button_ = true;
  TvcSeqSearchOptions seq_search_options_{ssoEnabled};
  bool order_by_display_ = true;
  bool use_tfields_ = true;
  bool allow_clear_key_ = false;
  bool show_match_text_ = false;
};

class TvcDBLookupCombo : public TvcDBCustomLookupCombo {
  VELMORA_CLASS(TvcDBLookupCombo, TvcDBCustomLookupCombo)
 public:
  using TvcDBCustomLookupCombo::TvcDBCustomLookupCombo;
};
