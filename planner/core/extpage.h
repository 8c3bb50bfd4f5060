// The planner's owner-drawn tabs: the platform's page control and tab control
// with separate colours and fonts for the active and the inactive tabs,
// optional glyphs from one picture strip, optional hot tracking, a hint per
// tab, tabs on any side, pages or tabs that cannot be chosen, and callbacks
// that paint the tabs and the background in the owner's place. The page
// control is the one of every planner window; the tab control is one row of
// tabs without sheets.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/extctrls.h"
#include "gui/graphics.h"
#include "gui/images.h"
#include "gui/stdctrls.h"
#include "gui/tabctrls.h"

namespace planner {

enum TExtTabPosition { tabPosLeft, tabPosRight, tabPosTop, tabPosBottom };
enum TExtTabStyle { tabStDefault, tabStButton };
enum TExtGlyphPosition { glPosLeft, glPosTop };

VELMORA_DECLARE_EXCEPTION(EExtPageInvalidCall, Exception);

// Index: the page index (the tab index on a tab control); RectFg: where the
// caption and glyph go; RectBg: the face, already filled.
using TExtNbDrawTabEvent = TEvent<void(TWinControl* Control, Integer Index, bool ActiveTab, const TRect& RectFg,
                                              const TRect& RectBg, TOwnerDrawState State)>;
// Paints over the sheet area once it is filled.
using TExtDrawBkgndInside =
    TEvent<void(TWinControl* Control, TCanvas* DC, Integer CurrPage, const TRect& RectBg)>;
// Paints the area outside the sheet and the tabs, given as rectangles.
using TExtDrawBkgndOutside =
    TEvent<void(TWinControl* Control, TCanvas* DC, const std::vector<TRect>& RgnBg)>;

// The glyph strip: NumGlyphs equal pictures side by side, TransparentColor
// showing the tab through.
class TExtGlyphs {
 public:
  explicit TExtGlyphs(TControl* owner);
  ~TExtGlyphs();
  const TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(const TBitmap* strip);
  Word NumGlyphs() const { return num_glyphs_; }
  void SetNumGlyphs(Word n);
  TExtGlyphPosition Position() const { return position_; }
  void SetPosition(TExtGlyphPosition p);
  Integer Spacing() const { return spacing_; }
  void SetSpacing(Integer v);
  TColor TransparentColor() const { return transparent_; }
  void SetTransparentColor(TColor c);
  // Builds the strip from the pictures of an image list.
  void SetImageList(const TImageList* list);
  // The pictures cut from the strip.
  TImageList* ImageList() const { return images_.get(); }
  // Whether there is a strip to draw from.
  bool HasGlyphs() const { return num_glyphs_ > 0 && glyph_ && !glyph_->Empty() && images_->Count() > 0; }

  TEvent<void()> OnChange;       // layout
  TEvent<void()> OnGlyphChange;  // picture

 private:
  void Rebuild();
  TControl* owner_;
  std::unique_ptr<TBitmap> glyph_;
  std::unique_ptr<TImageList> images_;
  Word num_glyphs_ = 0;
  TExtGlyphPosition position_ = glPosLeft;
  Integer spacing_ = 5;
  TColor transparent_ = clFuchsia;
};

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

// What both controls share.
template <class Base>
class TExtTabs : public Base {
 public:
  explicit TExtTabs(TComponent* AOwner);
  ~TExtTabs() override;

  TColor TabActiveColor() const { return active_color_; }
  void SetTabActiveColor(TColor c);
  TColor TabInactiveColor() const { return inactive_color_; }
  void SetTabInactiveColor(TColor c);
  TFont* TabActiveFont() { return &active_font_; }
  TFont* TabInactiveFont() { return &inactive_font_; }
  TExtHottrack* Hottrack() { return &hottrack_; }
  TExtGlyphs* TabGlyphs() { return &glyphs_; }
  // Hint text per page index (tab index on a tab control).
  TStringList* TabHints() { return &hints_; }
  bool TabWordWrap() const { return word_wrap_; }
  void SetTabWordWrap(bool v);
  TExtTabPosition TabPosition() const { return position_; }
  void SetTabPosition(TExtTabPosition p);
  TExtTabStyle TabStyle() const { return style_; }
  void SetTabStyle(TExtTabStyle s);
  // TabHeight: across the tab row for tabs at the top or bottom; TabWidth:
  // along it. Side tabs take them crossed. 0: fitted to the caption and font.
  Word TabHeight() const { return tab_height_; }
  void SetTabHeight(Word v);
  Word TabWidth() const { return tab_width_; }
  void SetTabWidth(Word v);

  // Nothing is painted between the first BeginUpdate and its EndUpdate.
  virtual void BeginUpdate();
  virtual void EndUpdate();
  Integer UpdateCount() const { return update_count_; }
  virtual TRect GetTabRect(Integer Index) const;
  // The tab under a client point, -1 when none.
  virtual Integer GetTabNumber(const TPoint& P) const;
  // The sheet's area with its frame, reaching 2 pixels into the tab row.
  virtual TRect GetSheetRect() const;
  virtual Integer GetGlyphIndex(Integer Index) const { return Index; }

  TExtNbDrawTabEvent OnDrawTab;
  TExtDrawBkgndInside OnDrawBkgndInside;
  TExtDrawBkgndOutside OnDrawBkgndOutside;

  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 protected:
  using Base::DefaultDrawTab;
  using Base::DrawTab;
  // The page index of a tab (its own index on a tab control) and whether the
  // user may choose it.
  virtual Integer IndexOfTab(Integer TabIndex) const = 0;
  virtual std::string CaptionOfIndex(Integer Index) const = 0;
  virtual bool EnabledAt(Integer TabIndex) const = 0;
  // Fills the face of a tab before the tabs are drawn.
  virtual void FillTabBG(TCanvas& C, bool Active, const TRect& R);
  // The width of "W" in either tab font decides the font the tabs are sized for.
  virtual void TabFontChanged();
  // Draws a caption in `R` (inset by 2, moved by Offset) and returns the
  // top-left of the block the caption and a glyph beside it take.
  virtual TPoint TabTextOut(const TRect& R, const TPoint& Offset, const std::string& Text, TAlignment Alignment,
                            bool Disabled);
  virtual void DefaultDrawTab(Integer Index, const TRect& R, TOwnerDrawState State);
  virtual void DrawTab(Integer Index, bool Active, const TRect& RectFg, const TRect& RectBg, TOwnerDrawState State);
  virtual void HottrackChange(Integer OldTab, Integer NewTab);
  void CNDrawItem(TMessage& Message) override;
  void Paint() override;
  void CreateParams(TCreateParams& Params) override;
  bool TabEnabledAt(Integer Index) const override { return EnabledAt(Index); }
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;
  void WndProc(TMessage& Message) override;
  void Loaded() override;
  // The control's own font is the tabs' measure (see TabFontChanged); what it
  // holds takes the font of the window the control lies on.
  void InsertControl(TControl* c) override;
  // The page index the background's inside callback names.
  virtual Integer CurrentPageIndex() const = 0;

  std::string design_hint_;

 private:
  void ApplyTabSize();
  void GlyphsChanged();
  TColor active_color_ = clBtnFace;
  TColor inactive_color_ = static_cast<TColor>(0xA4A0A0);  // RGB 160, 160, 164
  TFont active_font_;
  TFont inactive_font_;
  TExtHottrack hottrack_;
  TExtGlyphs glyphs_;
  TStringList hints_;
  bool word_wrap_ = false;
  TExtTabPosition position_ = tabPosTop;
  TExtTabStyle style_ = tabStDefault;
  Word tab_height_ = 0;
  Word tab_width_ = 0;
  Integer update_count_ = 0;
  Integer erase_lock_ = 0;
  Integer hint_tab_ = -1;
  bool mouse_inside_ = false;
};

class TExtPageControl : public TExtTabs<TPageControl> {
  VELMORA_CLASS(TExtPageControl, TPageControl)
 public:
  explicit TExtPageControl(TComponent* AOwner = nullptr);
  ~TExtPageControl() override;

  TTabSheet* GetActivePage() const { return ActivePage(); }
  // Makes a page active as the user would, asking first and reporting the
  // change: the active page and, at run time, a disabled one are ignored.
  void SetActivePage(TTabSheet* Page);
  // The page made active when loading finishes; -1: none.
  Integer InitialPage() const { return initial_page_; }
  void SetInitialPage(Integer v) { initial_page_ = v; }
  // The next (previous) enabled page, from the start (end) again with Wrap.
  void SelectNextEnabledPage(bool GoForward, bool Wrap);
  // The page whose tab is the given one; raises EExtPageInvalidCall when none.
  Integer GetPageIndexByTabIndex(Integer TabIndex) const;

 protected:
  Integer IndexOfTab(Integer TabIndex) const override { return GetPageIndexByTabIndex(TabIndex); }
  std::string CaptionOfIndex(Integer Index) const override;
  bool EnabledAt(Integer TabIndex) const override;
  void SelectTabByUser(Integer Index) override;
  Integer CurrentPageIndex() const override;
  void Loaded() override;

 private:
  Integer initial_page_ = -1;
};

// The glyph of a page is the one its Tag names.
class TExtPageControlTag : public TExtPageControl {
  VELMORA_CLASS(TExtPageControlTag, TExtPageControl)
 public:
  using TExtPageControl::TExtPageControl;
  Integer GetGlyphIndex(Integer Index) const override;
};

class TExtTabControl : public TExtTabs<TTabControl> {
  VELMORA_CLASS(TExtTabControl, TTabControl)
 public:
  explicit TExtTabControl(TComponent* AOwner = nullptr);
  ~TExtTabControl() override;
  bool GetTabEnabled(Integer Index) const;
  void SetTabEnabled(Integer Index, bool Enabled);
  Integer GetTabIndex() const { return TabIndex(); }
  // Selects a tab as the user does (asking first); ignored for an index out
  // of range, the current tab or, at run time, a disabled tab.
  void SetTabIndex(Integer Index);
  // The tab selected when loading finishes; -1: none.
  Integer InitialTab() const { return initial_tab_; }
  void SetInitialTab(Integer v) { initial_tab_ = v; }

 protected:
  Integer IndexOfTab(Integer TabIndex) const override { return TabIndex; }
  std::string CaptionOfIndex(Integer Index) const override;
  bool EnabledAt(Integer TabIndex) const override { return GetTabEnabled(TabIndex); }
  void SelectTabByUser(Integer Index) override;
  Integer CurrentPageIndex() const override { return TabIndex(); }
  void Loaded() override;

 private:
  std::vector<Integer> disabled_;
  Integer initial_tab_ = -1;
};

// Whether a common-controls library of this version draws these tabs
// correctly: above 4.48.
bool IsNewComCtlVersion(Word Major, Word Minor);
// Whether the system draws these tabs correctly; always so here, where the
// tabs are drawn by the program itself.
bool IsNewComCtl();

// Background pictures. Paints into `R` of `Control` the part of the picture
// control lying behind it, as if it showed through.
void ExtDrawBkgndImage(TWinControl* Control, TCanvas* DC, const TRect& R, TImage* Image);
void ExtDrawBkgndImageRgn(TWinControl* Control, TCanvas* DC, const std::vector<TRect>& Rgn, TImage* Image);
// The top-left part of a picture that fits `R`, or the picture stretched over it.
void ExtDrawTabGraphic(TCanvas* C, const TGraphic* Graphic, const TRect& R, bool Stretch);
// Draws the source part of a picture (on the destination's background
// colour, stretched first to the stretch size when both are at least 1)
// scaled into `Dest`.
void ExtStretchBlt(TCanvas* DC, const TRect& Dest, const TGraphic* Graphic, Integer StretchWidth,
                   Integer StretchHeight, Cardinal Rop, Integer SrcHeight, Integer SrcWidth, Integer SrcY,
                   Integer SrcX);

}  // namespace planner
