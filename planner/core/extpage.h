// The planner's owner-drawn tabs: the platform's page control and tab control
// with separate colours and fonts for the active and the inactive tabs,
// optional hot tracking (the caption of the tab under the mouse in its own
// colour) and a callback that replaces the default tab drawing. The page
// control is the one of every planner window; the tab control, one row of
// tabs without sheets, also keeps tabs that cannot be selected.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/comctrls.h"
#include "platform/gui/graphics.h"

namespace planner {

// Hot tracking: the caption colour of the tab under the mouse, by state.
class TExtHottrack {
 public:
  explicit TExtHottrack(TControl* owner) : owner_(owner) {}
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  TColor TabActiveColor() const { return active_; }
  void SetTabActiveColor(TColor c);
  TColor TabInactiveColor() const { return inactive_; }
  void SetTabInactiveColor(TColor c);
  // The tab under the mouse, -1 when none.
  Integer HotTab() const { return hot_tab_; }
  // Sets the tab under the mouse; true when it changed.
  bool SetHotTab(Integer tab);

 private:
  TControl* owner_;
  bool enabled_ = false;
  TColor active_ = clHighlight;
  TColor inactive_ = clHighlight;
  Integer hot_tab_ = -1;
};

// Index: the page index (the tab index on a tab control); RectFg: where the
// caption goes; RectBg: the filled face.
using TExtNbDrawTabEvent =
    std::function<void(TWinControl* Control, Integer Index, bool ActiveTab, const TRect& RectFg, const TRect& RectBg)>;

// The drawing shared by both controls.
template <class Base>
class TExtTabs : public Base {
 public:
  explicit TExtTabs(TComponent* AOwner);

  TColor TabActiveColor() const { return active_color_; }
  void SetTabActiveColor(TColor c);
  TColor TabInactiveColor() const { return inactive_color_; }
  void SetTabInactiveColor(TColor c);
  TFont* TabActiveFont() { return &active_font_; }
  TFont* TabInactiveFont() { return &inactive_font_; }
  TExtHottrack* Hottrack() { return &hottrack_; }

  TExtNbDrawTabEvent OnDrawExtTab;

  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;

 protected:
  // What a visible tab shows: the index its drawing event names, its caption
  // and whether it can be selected.
  virtual Integer DrawIndex(Integer TabIndex) const = 0;
  virtual std::string CaptionAt(Integer TabIndex) const = 0;
  virtual bool EnabledAt(Integer TabIndex) const = 0;
  void DrawTab(Integer TabIndex, const TRect& Rect, bool Active) override;
  void CMMouseLeave(TMessage& Message) override;
  // Alt with the underlined letter of a caption selects that tab.
  void CMDialogChar(TMessage& Message) override;

 private:
  TColor active_color_ = clBtnFace;
  TColor inactive_color_ = static_cast<TColor>(0xA4A0A0);  // RGB 160, 160, 164
  TFont active_font_;
  TFont inactive_font_;
  TExtHottrack hottrack_;
};

class TExtPageControl : public TExtTabs<TPageControl> {
  VELMORA_CLASS(TExtPageControl, TPageControl)
 public:
  explicit TExtPageControl(TComponent* AOwner = nullptr);
  ~TExtPageControl() override;
  // The page index of a visible tab, -1 when none.
  Integer GetPageIndexByTabIndex(Integer TabIndex) const;

 protected:
  Integer DrawIndex(Integer TabIndex) const override { return GetPageIndexByTabIndex(TabIndex); }
  std::string CaptionAt(Integer TabIndex) const override;
  bool EnabledAt(Integer TabIndex) const override;
};

class TExtTabControl : public TExtTabs<TTabControl> {
  VELMORA_CLASS(TExtTabControl, TTabControl)
 public:
  explicit TExtTabControl(TComponent* AOwner = nullptr);
  ~TExtTabControl() override;
  bool GetTabEnabled(Integer Index) const;
  void SetTabEnabled(Integer Index, bool Enabled);
  // Selects a tab as the user does (asking first); ignored for an index out
  // of range, the current tab or a disabled tab.
  void SelectTab(Integer Index);

 protected:
  Integer DrawIndex(Integer TabIndex) const override { return TabIndex; }
  std::string CaptionAt(Integer TabIndex) const override;
  bool EnabledAt(Integer TabIndex) const override { return GetTabEnabled(TabIndex); }
  bool TabEnabledAt(Integer Index) const override { return GetTabEnabled(Index); }
  void SelectTabByUser(Integer Index) override;

 private:
  std::vector<Integer> disabled_;
};

// Whether the system draws these tabs correctly; always so here.
bool IsNewComCtl();

}  // namespace planner
