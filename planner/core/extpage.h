// The planner's page control: the platform's page control with owner-drawn
// tabs in separate colours and fonts for the active and the inactive tabs,
// optional hot tracking (the caption of the tab under the mouse in its own
// colour) and a callback that replaces the default tab drawing.
#pragma once

#include <functional>

#include "platform/gui/comctrls.h"
#include "platform/gui/graphics.h"

namespace planner {

class TExtPageControl;

// Hot tracking: the caption colour of the tab under the mouse, by state.
class TExtHottrack {
 public:
  explicit TExtHottrack(TExtPageControl* owner) : owner_(owner) {}
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  TColor TabActiveColor() const { return active_; }
  void SetTabActiveColor(TColor c);
  TColor TabInactiveColor() const { return inactive_; }
  void SetTabInactiveColor(TColor c);
  // The tab under the mouse, -1 when none.
  Integer HotTab() const { return hot_tab_; }

 private:
  friend class TExtPageControl;
  TExtPageControl* owner_;
  bool enabled_ = false;
  TColor active_ = clHighlight;
  TColor inactive_ = clHighlight;
  Integer hot_tab_ = -1;
};

// Index: the page index; RectFg: where the caption goes; RectBg: the filled face.
using TExtNbDrawTabEvent =
    std::function<void(TWinControl* Control, Integer Index, bool ActiveTab, const TRect& RectFg, const TRect& RectBg)>;

class TExtPageControl : public TPageControl {
  VELMORA_CLASS(TExtPageControl, TPageControl)
 public:
  explicit TExtPageControl(TComponent* AOwner = nullptr);
  ~TExtPageControl() override;

  TColor TabActiveColor() const { return active_color_; }
  void SetTabActiveColor(TColor c);
  TColor TabInactiveColor() const { return inactive_color_; }
  void SetTabInactiveColor(TColor c);
  TFont* TabActiveFont() { return &active_font_; }
  TFont* TabInactiveFont() { return &inactive_font_; }
  TExtHottrack* Hottrack() { return &hottrack_; }

  // The page index of a visible tab, -1 when none.
  Integer GetPageIndexByTabIndex(Integer TabIndex) const;

  TExtNbDrawTabEvent OnDrawExtTab;

  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;

 protected:
  void DrawTab(Integer TabIndex, const TRect& Rect, bool Active) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;

 private:
  void SetHotTab(Integer tab);
  TColor active_color_ = clBtnFace;
  TColor inactive_color_ = static_cast<TColor>(0xA4A0A0);  // RGB 160, 160, 164
  TFont active_font_;
  TFont inactive_font_;
  TExtHottrack hottrack_;
};

// Whether the system draws these tabs correctly; always so here.
bool IsNewComCtl();

}  // namespace planner
