// The check list box.
#include "gui/checklst.h"

#include "gui/liveness.h"
#include "gui/windraw.h"

namespace {
// The width the check box takes before the item's text.
constexpr Integer kCheckWidth = 16;
}  // namespace

TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}

// Guards State and SetState. Valid indexes run from 0 to Items()->Count() - 1, so an empty list
// accepts none.
void TCheckListBox::CheckIndex(int index) const {
  if (index < 0 || index >= Items()->Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// states_ may be shorter than the item list until SetState grows it; an item past its end reads as
// unchecked.
TCheckBoxState TCheckListBox::State(int index) const {
  CheckIndex(index);
  return index < static_cast<int>(states_.size()) ? states_[static_cast<size_t>(index)] : cbUnchecked;
}

void TCheckListBox::SetState(int index, TCheckBoxState s) {
  CheckIndex(index);
  states_.resize(static_cast<size_t>(Items()->Count()), cbUnchecked);
  if (states_[static_cast<size_t>(index)] == s) return;
  states_[static_cast<size_t>(index)] = s;
  Invalidate();
}

// from[i] is the old index of the item now at i. After deleting the middle of three items, 0 and 2
// keep the first and last checks; a negative or unknown index starts unchecked.
void TCheckListBox::ItemsMoved(const std::vector<int>& from) {
  std::vector<TCheckBoxState> states(from.size(), cbUnchecked);
  for (size_t i = 0; i < from.size(); ++i)
    if (from[i] >= 0 && from[i] < static_cast<int>(states_.size())) states[i] = states_[static_cast<size_t>(from[i])];
  states_ = std::move(states);
  TCustomListBox::ItemsMoved(from);
}

void TCheckListBox::DrawItem(int Index, TRect Rect, TOwnerDrawState State) {
  TCanvas& c = *Canvas();
  TRect box = ::Rect(Rect.Left, Rect.Top, Rect.Left + kCheckWidth, Rect.Bottom);
  // The box is filled in the list's own colour, then the caller's brush goes back, since the base
  // class draws next on the same canvas.
  TBrush saved;
  saved.Assign(*c.Brush());
  c.Brush()->SetColor(Color());
  c.FillRect(box);
  Cardinal st = DFCS_BUTTONCHECK | DFCS_FLAT;
  TCheckBoxState s = Index < static_cast<int>(states_.size()) ? states_[static_cast<size_t>(Index)] : cbUnchecked;
  if (s == cbChecked) st |= DFCS_CHECKED;
  if (s == cbGrayed) st |= DFCS_CHECKED | DFCS_INACTIVE;
  if (!Enabled()) st |= DFCS_INACTIVE;
  DrawFrameControl(&c, box, DFC_BUTTON, st);
  c.Brush()->Assign(saved);
  Rect.Left += kCheckWidth;
  TCustomListBox::DrawItem(Index, Rect, State);
}

void TCheckListBox::ClickCheck() {
  OnClickCheck(this);
}

// Mouse and space bar both end here. With allow_grayed_ the cycle is unchecked, grayed, checked,
// unchecked; without it a grayed item still goes on to checked.
void TCheckListBox::ToggleClickCheck(int index) {
  if (index < 0 || index >= Items()->Count() || !Enabled()) return;
  TCheckBoxState s = State(index);
  switch (s) {
    case cbUnchecked: s = allow_grayed_ ? cbGrayed : cbChecked; break;
    case cbChecked: s = cbUnchecked; break;
    case cbGrayed: s = cbChecked; break;
  }
  SetState(index, s);
  ClickCheck();
}

void TCheckListBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomListBox::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  int index = ItemAtPos({X, Y}, true);
  // The box covers the item's pixels 0 to 15; ItemAtPos gives a negative index where there is no
  // item.
  if (index >= 0 && X - ItemRect(index).Left < kCheckWidth) ToggleClickCheck(index);
}

void TCheckListBox::KeyPress(char& Key) {
  TCustomListBox::KeyPress(Key);
  if (Key == ' ') ToggleClickCheck(ItemIndex());
}
