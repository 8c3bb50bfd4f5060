// The data-aware combo box: a fixed list of items with matching while the
// user types and, with MapList, a map between the text shown and the value
// stored in the field ("display<TAB>stored" items). The list drops down in a
// pop-up list window.
#pragma once

#include <memory>
#include <string>

#include "controls/base/vcdotdot.h"
#include "platform/rtl/stringlist.h"

using TvcComboCloseUpEvent = std::function<void(TObject* Sender, bool Select)>;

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

  TNotifyEvent OnDropDown;
  TvcComboCloseUpEvent OnCloseUp;

 protected:
  void DataChange() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void KeyUp(Word& Key, TShiftState Shift) override;

 private:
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
};
