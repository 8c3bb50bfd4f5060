// The check list box: a list box with a check box before every item.
#pragma once

#include <vector>

#include "gui/stdctrls.h"

class TCheckListBox : public TCustomListBox {
  VELMORA_CLASS(TCheckListBox, TCustomListBox)
 public:
  explicit TCheckListBox(TComponent* AOwner = nullptr);
  // The check of an item; setting it from code fires no event.
  bool Checked(int index) const { return State(index) == cbChecked; }
  void SetChecked(int index, bool v) { SetState(index, v ? cbChecked : cbUnchecked); }
  TCheckBoxState State(int index) const;
  void SetState(int index, TCheckBoxState s);
  // The user's clicks pass through grayed when set.
  bool AllowGrayed() const { return allow_grayed_; }
  void SetAllowGrayed(bool v) { allow_grayed_ = v; }
  // After the user changed a check (a click on the box, or the space bar).
  TNotifyEvent OnClickCheck;

 protected:
  void DrawItem(int Index, TRect Rect, TOwnerDrawState State) override;
  void ItemsMoved(const std::vector<int>& from) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyPress(char& Key) override;
  virtual void ClickCheck();
  void ToggleClickCheck(int index);

 private:
  void CheckIndex(int index) const;
  std::vector<TCheckBoxState> states_;
  bool allow_grayed_ = false;
};
