#include "planner/core/extpage.h"

#include <algorithm>

#include "planner/core/shells.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/windraw.h"

namespace planner {

bool IsNewComCtl() { return true; }

void TExtHottrack::SetEnabled(bool v) {
  enabled_ = v;
  owner_->Invalidate();
}
void TExtHottrack::SetTabActiveColor(TColor c) {
  active_ = c;
  owner_->Invalidate();
}
void TExtHottrack::SetTabInactiveColor(TColor c) {
  inactive_ = c;
  owner_->Invalidate();
}
bool TExtHottrack::SetHotTab(Integer tab) {
  if (tab == hot_tab_) return false;
  hot_tab_ = tab;
  if (enabled_) owner_->Invalidate();
  return true;
}

// ---- The shared drawing --------------------------------------------------------------------------

template <class Base>
TExtTabs<Base>::TExtTabs(TComponent* AOwner) : Base(AOwner), hottrack_(this) {
  SetDesignFont(active_font_);
  SetDesignFont(inactive_font_);
  this->SetOwnerDraw(true);
}

template <class Base>
void TExtTabs<Base>::SetTabActiveColor(TColor c) {
  active_color_ = c;
  this->Invalidate();
}

template <class Base>
void TExtTabs<Base>::SetTabInactiveColor(TColor c) {
  inactive_color_ = c;
  this->Invalidate();
}

// The face in the state's colour, then the caption in the state's font (the
// hot colour under the mouse), or the owner's drawing instead of the caption.
template <class Base>
void TExtTabs<Base>::DrawTab(Integer TabIndex, const TRect& Rect, bool Active) {
  Integer index = DrawIndex(TabIndex);
  if (index < 0) return;
  TCanvas& c = *this->Canvas();
  c.Brush()->SetColor(Active ? active_color_ : inactive_color_);
  c.Font()->Assign(Active ? active_font_ : inactive_font_);
  if (hottrack_.Enabled() && hottrack_.HotTab() == TabIndex) {
    TColor hot = Active ? hottrack_.TabActiveColor() : hottrack_.TabInactiveColor();
    if (hot != clNone) c.Font()->SetColor(hot);
  }
  c.FillRect(Rect);
  if (OnDrawExtTab) {
    OnDrawExtTab(this, index, Active, Rect, Rect);
    return;
  }
  c.SetBkMode(TRANSPARENT);
  if (!EnabledAt(TabIndex)) c.Font()->SetColor(clGrayText);
  TRect r = Rect;
  DrawText(c.Handle(), CaptionAt(TabIndex), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

template <class Base>
void TExtTabs<Base>::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  hottrack_.SetHotTab(this->IndexOfTabAt(X, Y));
  Base::MouseMove(Shift, X, Y);
}

template <class Base>
void TExtTabs<Base>::CMMouseLeave(TMessage& Message) {
  hottrack_.SetHotTab(-1);
  Base::CMMouseLeave(Message);
}

template <class Base>
void TExtTabs<Base>::CMDialogChar(TMessage& Message) {
  for (Integer tab = 0; tab < this->TabCount(); ++tab) {
    if (!EnabledAt(tab) || !IsAccel(static_cast<Word>(Message.WParam), CaptionAt(tab)) || !this->CanFocus()) continue;
    this->SelectTabByUser(tab);
    Message.Result = 1;
    return;
  }
  Base::CMDialogChar(Message);
}

template class TExtTabs<TPageControl>;
template class TExtTabs<TTabControl>;

// ---- Page control --------------------------------------------------------------------------------

TExtPageControl::TExtPageControl(TComponent* AOwner) : TExtTabs<TPageControl>(AOwner) {}

TExtPageControl::~TExtPageControl() = default;

Integer TExtPageControl::GetPageIndexByTabIndex(Integer TabIndex) const {
  Integer tab = -1;
  for (Integer i = 0; i < PageCount(); ++i) {
    if (!Pages(i)->TabVisible()) continue;
    if (++tab == TabIndex) return i;
  }
  return -1;
}

std::string TExtPageControl::CaptionAt(Integer TabIndex) const {
  Integer page = GetPageIndexByTabIndex(TabIndex);
  return page < 0 ? std::string() : Pages(page)->Caption();
}

bool TExtPageControl::EnabledAt(Integer TabIndex) const {
  Integer page = GetPageIndexByTabIndex(TabIndex);
  return page >= 0 && Pages(page)->Enabled();
}

// ---- Tab control ---------------------------------------------------------------------------------

TExtTabControl::TExtTabControl(TComponent* AOwner) : TExtTabs<TTabControl>(AOwner) {}

TExtTabControl::~TExtTabControl() = default;

bool TExtTabControl::GetTabEnabled(Integer Index) const {
  return std::find(disabled_.begin(), disabled_.end(), Index) == disabled_.end();
}

void TExtTabControl::SetTabEnabled(Integer Index, bool Enabled) {
  auto at = std::find(disabled_.begin(), disabled_.end(), Index);
  if (Enabled == (at == disabled_.end())) return;
  if (Enabled) disabled_.erase(at);
  else disabled_.push_back(Index);
  Invalidate();
}

std::string TExtTabControl::CaptionAt(Integer TabIndex) const {
  TStrings* tabs = const_cast<TExtTabControl*>(this)->Tabs();
  return TabIndex >= 0 && TabIndex < tabs->Count() ? tabs->Strings(TabIndex) : std::string();
}

void TExtTabControl::SelectTab(Integer Index) { SelectTabByUser(Index); }

void TExtTabControl::SelectTabByUser(Integer Index) {
  if (!GetTabEnabled(Index)) return;
  TTabControl::SelectTabByUser(Index);
}

}  // namespace planner
