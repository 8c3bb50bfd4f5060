// The data-aware combo box: a fixed list of items with matching while the
// user types and, with MapList, a map between the text shown and the value
// stored in the field ("display<TAB>stored" items). The list drops down in a
// pop-up list window.
#pragma once

#include <memory>
#include <string>

#include "controls/base/vcdotdot.h"
#include "gui/popup.h"
#include "gui/stdctrls.h"
#include "platform/rtl/stringlist.h"

using TvcComboCloseUpEvent = TEvent<void(TObject* Sender, bool Select)>;

class TvcDBComboBox;

// The combo box's drop-down list. It sits in the combo's pop-up window and
// never takes the focus: the combo keeps it and hands on the keys that move
// through the list; a release of the left button inside it chooses the item.
class TvcPopupListbox : public TCustomListBox {
  VELMORA_CLASS(TvcPopupListbox, TCustomListBox)
 public:
  TvcPopupListbox(TComponent* AOwner, TvcDBComboBox* Combo);
  // A key the open combo hands on.
  void ComboKeyDown(Word Key, TShiftState Shift) { KeyDown(Key, Shift); }
  // Selects the first entry starting with Text, ignoring case; none selects
  // no entry unless the combo completes matching text itself.
  void SelectPrefix(const std::string& Text);
  // A character typed into an owner-drawn combo: the search string grows
  // with it (starting afresh after a pause) and selects as SelectPrefix.
  void SearchKey(char Key);

 protected:
  void WndProc(TMessage& Message) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void DrawItem(int Index, TRect Rect, TOwnerDrawState State) override;

 private:
  TvcDBComboBox* combo_;
  std::string search_;
  DWORD last_key_ = 0;
};

class TvcDBComboBox : public TvcDBCustomCombo {
  VELMORA_CLASS(TvcDBComboBox, TvcDBCustomCombo)
 public:
  explicit TvcDBComboBox(TComponent* AOwner = nullptr);
  ~TvcDBComboBox() override;

  TStringList* Items() const { return items_.get(); }
  // Takes the lines and shows the field again.
  void SetItems(TStrings* Value);
  bool MapList() const { return map_list_; }
  void SetMapList(bool Value);
  bool AllowClearKey() const { return allow_clear_key_; }
  void SetAllowClearKey(bool Value) { allow_clear_key_ = Value; }
  bool AutoDropDown() const { return auto_drop_down_; }
  void SetAutoDropDown(bool Value) { auto_drop_down_ = Value; }
  bool ShowMatchText() const { return show_match_text_; }
  void SetShowMatchText(bool Value) { show_match_text_ = Value; }
  int DropDownCount() const { return drop_down_count_; }
  void SetDropDownCount(int Value) { drop_down_count_ = Value; }
  Integer DropDownWidth() const { return drop_down_width_; }
  void SetDropDownWidth(Integer Value) { drop_down_width_ = Value; }
  Integer ItemHeight() const { return item_height_; }
  void SetItemHeight(Integer Value) { item_height_ = Value; }
  int ItemIndex() const { return item_index_; }
  // An index inside the list shows that item; -1 clears the text.
  void SetItemIndex(int Index);
  // csSimple hides the button; the owner-drawn styles take no typing.
  void SetComboStyle(TComboBoxStyle Value);
  bool OwnerDraw() const;

  // The display part of the first item storing Value ("" when none); Value
  // itself without MapList.
  std::string GetComboDisplay(const std::string& Value) const;
  // The stored part of the first item showing Text ("" when none); Text
  // itself without MapList.
  std::string GetComboValue(const std::string& Text) const;
  // What the field receives: the stored value of the text.
  std::string GetComboText() const;
  std::string Value() const { return GetComboText(); }
  // Chooses the item storing Value (the text stays when none does).
  void SetValue(const std::string& Value);
  // Shows the item for a value the field holds.
  void SetComboText(const std::string& Value);

  std::string GetStoredText() const override { return GetComboText(); }
  bool GetFieldMapText(const std::string& Value, std::string& Display) const override;
  bool Editable() const override;
  bool MouseEditable() const override;

  // Shows the items in the pop-up list below the combo (above it at the
  // bottom of the screen), the entry for the text selected.
  void DropDown() override;
  // Hides the list; with Accept its selected entry becomes the text.
  void CloseUp(bool Accept) override;
  // The list (null until it first drops down) and its window.
  TvcPopupListbox* ListBox() const { return list_; }
  TPopupWindow* PopupWindow() const { return popup_; }

  TNotifyEvent OnDropDown;
  TvcComboCloseUpEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  void DataChange() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void Change() override;
  void CMExit(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void CMCancelMode(TMessage& Message) override;

 private:
  // Fills the list with the display parts of the items.
  void ApplyList();
  // The display and stored parts of item Index.
  std::string DisplayOf(int Index) const;
  std::string StoredOf(int Index) const;
  // Selects an item as the user chose it: edit mode, modified, all selected.
  void ChooseItem(int Index);

  std::unique_ptr<TStringList> items_;
  bool map_list_ = false;
  bool allow_clear_key_ = false;
  bool auto_drop_down_ = false;
  bool show_match_text_ = false;
  int drop_down_count_ = 8;
  Integer drop_down_width_ = 0;
  int item_index_ = -1;
  Integer item_height_ = 16;
  TPopupWindow* popup_ = nullptr;
  TvcPopupListbox* list_ = nullptr;
  bool first_key_ = false;       // no key yet since the list dropped down
  bool opening_by_key_ = false;  // a typed key opens the list: keep the selection
  bool saved_show_hint_ = false;
};
