#include "planner/core/extpage.h"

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

TExtPageControl::TExtPageControl(TComponent* AOwner) : TPageControl(AOwner), hottrack_(this) {
  SetDesignFont(active_font_);
  SetDesignFont(inactive_font_);
  SetOwnerDraw(true);
}

TExtPageControl::~TExtPageControl() = default;

void TExtPageControl::SetTabActiveColor(TColor c) {
  active_color_ = c;
  Invalidate();
}

void TExtPageControl::SetTabInactiveColor(TColor c) {
  inactive_color_ = c;
  Invalidate();
}

Integer TExtPageControl::GetPageIndexByTabIndex(Integer TabIndex) const {
  Integer tab = -1;
  for (Integer i = 0; i < PageCount(); ++i) {
    if (!Pages(i)->TabVisible()) continue;
    if (++tab == TabIndex) return i;
  }
  return -1;
}

void TExtPageControl::DrawTab(Integer TabIndex, const TRect& Rect, bool Active) {
  Integer page = GetPageIndexByTabIndex(TabIndex);
  if (page < 0) return;
  TCanvas& c = *Canvas();
  c.Brush()->SetColor(Active ? active_color_ : inactive_color_);
  c.Font()->Assign(Active ? active_font_ : inactive_font_);
  if (hottrack_.enabled_ && hottrack_.hot_tab_ == TabIndex) {
    TColor hot = Active ? hottrack_.active_ : hottrack_.inactive_;
    if (hot != clNone) c.Font()->SetColor(hot);
  }
  c.FillRect(Rect);
  if (OnDrawExtTab) {
    OnDrawExtTab(this, page, Active, Rect, Rect);
    return;
  }
  TTabSheet* sheet = Pages(page);
  c.SetBkMode(TRANSPARENT);
  if (!sheet->Enabled()) c.Font()->SetColor(clGrayText);
  TRect r = Rect;
  DrawText(c.Handle(), sheet->Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void TExtPageControl::SetHotTab(Integer tab) {
  if (tab == hottrack_.hot_tab_) return;
  hottrack_.hot_tab_ = tab;
  if (hottrack_.enabled_) Invalidate();
}

void TExtPageControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  SetHotTab(IndexOfTabAt(X, Y));
  TPageControl::MouseMove(Shift, X, Y);
}

void TExtPageControl::CMMouseLeave(TMessage& Message) {
  SetHotTab(-1);
  TPageControl::CMMouseLeave(Message);
}

// Alt with the underlined letter of a tab's caption selects that page.
void TExtPageControl::CMDialogChar(TMessage& Message) {
  for (Integer i = 0; i < PageCount(); ++i) {
    TTabSheet* sheet = Pages(i);
    if (!sheet->TabVisible() || !sheet->Enabled()) continue;
    if (IsAccel(static_cast<Word>(Message.WParam), sheet->Caption()) && CanFocus()) {
      SelectTabByUser(sheet->TabIndex());
      Message.Result = 1;
      return;
    }
  }
  TPageControl::CMDialogChar(Message);
}

}  // namespace planner
