/*
 * Draws and runs tabbed controls whose tabs have their own colours, fonts, glyphs, hot tracking
 * and hints, and can sit on any side of the sheet. One template, TExtTabs, holds the shared
 * behaviour over a page control or a tab control; the derived classes supply captions, enabled
 * states and selection. Paint fills the sheet and the surroundings, then has the tabs painted;
 * each tab's draw request comes to CNDrawItem, which picks colours and clipping and passes on
 * through DrawTab and DefaultDrawTab to TabTextOut. Tab numbers and page numbers differ once a
 * sheet is hidden, so code here converts between them before reading a caption. The functions at
 * the end paint pieces of a picture as a background.
 */
#include "planner/core/extpage.h"

#include <algorithm>

#include "planner/core/shells.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/liveness.h"
#include "gui/windraw.h"

namespace planner {

bool IsNewComCtlVersion(Word Major, Word Minor) {
  // The major number goes in the high 16 bits, so one comparison orders both parts: 4.48 packs to
  // 0x00040030 and fails, 4.49 and 5.0 pass. The result is signed, so a major number of 0x8000 or
  // more turns negative and fails too.
  const int32_t version = static_cast<int32_t>((static_cast<uint32_t>(Major) << 16) | Minor);
  return version > 0x00040030;
}

bool IsNewComCtl() { return true; }

namespace {

bool Intersects(const TRect& a, const TRect& b) {
  // Right and Bottom lie just outside a rectangle, so two that merely share an edge do not
  // intersect.
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TRect Intersection(const TRect& a, const TRect& b) {
  TRect r = Rect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom));
  // Rectangles that do not meet would give a negative size; they collapse to an empty one instead.
  // Spans 0..10 and 20..30 give Left 20 and Right 10, and Right is raised to 20.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// Removes `cut` from every rectangle of a region kept as disjoint rectangles.
void Subtract(std::vector<TRect>& region, const TRect& cut) {
  std::vector<TRect> out;
  for (const TRect& r : region) {
    if (!Intersects(r, cut)) {
      out.push_back(r);
      continue;
    }
    // The bands above and below the cut take the full width, and the side pieces just the rows in
    // between, so the pieces never overlap. Cutting (10,20,90,80) from (0,0,100,100) leaves
    // (0,0,100,20), (0,80,100,100), (0,20,10,80) and (90,20,100,80). A cut covering the whole
    // rectangle leaves nothing.
    if (cut.Top > r.Top) out.push_back(Rect(r.Left, r.Top, r.Right, cut.Top));
    if (cut.Bottom < r.Bottom) out.push_back(Rect(r.Left, cut.Bottom, r.Right, r.Bottom));
    Integer top = std::max(r.Top, cut.Top), bottom = std::min(r.Bottom, cut.Bottom);
    if (cut.Left > r.Left) out.push_back(Rect(r.Left, top, cut.Left, bottom));
    if (cut.Right < r.Right) out.push_back(Rect(cut.Right, top, r.Right, bottom));
  }
  region = std::move(out);
}

TRect Moved(const TRect& r, Integer dx, Integer dy) { return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy); }

}  // namespace

// ---- Glyphs and hot tracking ---------------------------------------------------------------------

TExtGlyphs::TExtGlyphs(TControl* owner)
    : owner_(owner), glyph_(std::make_unique<TBitmap>()), images_(std::make_unique<TImageList>()) {}

TExtGlyphs::~TExtGlyphs() = default;

void TExtGlyphs::SetGlyph(const TBitmap* strip) {
  // A null strip means no glyphs: an empty bitmap takes its place, and Rebuild then leaves the
  // image list empty.
  if (strip) glyph_->Assign(*strip);
  else glyph_ = std::make_unique<TBitmap>();
  Rebuild();
}
void TExtGlyphs::SetNumGlyphs(Word n) {
  num_glyphs_ = n;
  Rebuild();
}
void TExtGlyphs::SetTransparentColor(TColor c) {
  transparent_ = c;
  Rebuild();
}
void TExtGlyphs::SetPosition(TExtGlyphPosition p) {
  position_ = p;
  if (OnChange) OnChange();
}
void TExtGlyphs::SetSpacing(Integer v) {
  spacing_ = v;
  if (OnChange) OnChange();
}

void TExtGlyphs::Rebuild() {
  images_->Clear();
  if (num_glyphs_ > 0 && !glyph_->Empty()) {
    // The strip holds its images side by side, so a 64-pixel strip of 4 glyphs gives images 16
    // wide. A strip narrower than its glyph count divides to a width of 0 and adds nothing.
    images_->SetSize(glyph_->Width() / num_glyphs_, glyph_->Height());
    if (images_->Width() > 0) images_->AddMasked(*glyph_, transparent_);
  }
  // Raised even when the list ended up empty, because the control must then let go of its images.
  if (OnGlyphChange) OnGlyphChange();
}

void TExtGlyphs::SetImageList(const TImageList* list) {
  if (!list) return;
  auto strip = std::make_unique<TBitmap>(list->Count() * list->Width(), list->Height());
  TCanvas& c = *strip->Canvas();
  // The ground is painted in the transparent colour before the images are drawn, so that Rebuild's
  // masking removes whatever they leave uncovered.
  c.Brush()->SetColor(transparent_);
  c.FillRect(Rect(0, 0, strip->Width(), strip->Height()));
  for (Integer i = 0; i < list->Count(); ++i) list->Draw(c, i * list->Width(), 0, i);
  glyph_ = std::move(strip);
  // Set directly and not through SetNumGlyphs, so the new strip is never cut up by the old count
  // and Rebuild runs once.
  num_glyphs_ = static_cast<Word>(list->Count());
  Rebuild();
}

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
  // Tells the caller whether the hot tab changed; repainting is left to the caller. -1 stands for
  // no tab.
  if (tab == hot_tab_) return false;
  hot_tab_ = tab;
  return true;
}

// ---- What both controls share --------------------------------------------------------------------

template <class Base>
TExtTabs<Base>::TExtTabs(TComponent* AOwner) : Base(AOwner), hottrack_(this), glyphs_(this) {
  // The fonts are filled before their OnChange is hooked up, so the closing TabFontChanged does
  // the measuring once for both.
  SetDesignFont(active_font_);
  SetDesignFont(inactive_font_);
  active_font_.OnChange = [this](TObject*) { TabFontChanged(); };
  inactive_font_.OnChange = [this](TObject*) { TabFontChanged(); };
  glyphs_.OnChange = [this] { this->Invalidate(); };
  glyphs_.OnGlyphChange = [this] { GlyphsChanged(); };
  this->SetOwnerDraw(true);
  TabFontChanged();
}

template <class Base>
TExtTabs<Base>::~TExtTabs() {
  // The handlers capture this control, so they are taken off first: nothing the members do while
  // being destroyed can call back into it.
  active_font_.OnChange = nullptr;
  inactive_font_.OnChange = nullptr;
  glyphs_.OnChange = nullptr;
  glyphs_.OnGlyphChange = nullptr;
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

template <class Base>
void TExtTabs<Base>::SetTabWordWrap(bool v) {
  word_wrap_ = v;
  this->Invalidate();
}

// The control measures its tabs in its own font: the wider of the two.
template <class Base>
void TExtTabs<Base>::TabFontChanged() {
  // The width of "W" stands for the width of a font, measured on a bitmap of its own so that the
  // control's canvas is not touched. On a tie the active font is used.
  TBitmap probe(1, 1);
  TCanvas& c = *probe.Canvas();
  c.Font()->Assign(active_font_);
  Integer active = c.TextWidth("W");
  c.Font()->Assign(inactive_font_);
  Integer inactive = c.TextWidth("W");
  this->Font()->Assign(inactive <= active ? active_font_ : inactive_font_);
  this->Invalidate();
}

template <class Base>
void TExtTabs<Base>::GlyphsChanged() {
  this->SetImages(glyphs_.HasGlyphs() ? glyphs_.ImageList() : nullptr);
  this->Invalidate();
}

// Side tabs take the stored sizes crossed: the height becomes the length
// along the row and the width the thickness across it.
template <class Base>
void TExtTabs<Base>::ApplyTabSize() {
  // With a stored height of 35 and width of 70, side tabs get a base width of 35 and a base height
  // of 70; top and bottom tabs get 70 and 35. The stored values stay uncrossed, so changing sides
  // back and forth loses nothing.
  const bool side = position_ == tabPosLeft || position_ == tabPosRight;
  Base::SetTabWidth(static_cast<SmallInt>(side ? tab_height_ : tab_width_));
  Base::SetTabHeight(static_cast<SmallInt>(side ? tab_width_ : tab_height_));
}

template <class Base>
void TExtTabs<Base>::SetTabHeight(Word v) {
  tab_height_ = v;
  ApplyTabSize();
}

template <class Base>
void TExtTabs<Base>::SetTabWidth(Word v) {
  tab_width_ = v;
  ApplyTabSize();
}

template <class Base>
void TExtTabs<Base>::SetTabPosition(TExtTabPosition p) {
  if (p == position_) return;
  BeginUpdate();
  const bool to_side = p == tabPosLeft || p == tabPosRight;
  const bool from_side = position_ == tabPosLeft || position_ == tabPosRight;
  // Must change before ApplyTabSize, which reads it to decide whether the sizes are crossed.
  position_ = p;
  // Side tabs need a definite size, so a size of zero is replaced when the tabs come from the top
  // or bottom. Sizes already set are kept.
  if (to_side && !from_side) {
    if (tab_height_ == 0) tab_height_ = 35;
    if (tab_width_ == 0) tab_width_ = 70;
  }
  // Button tabs exist just at the top. SetTabStyle keeps the same rule from the other end by
  // moving the tabs to the top when buttons are chosen.
  if (p != tabPosTop) style_ = tabStDefault;
  ApplyTabSize();
  this->TabsChanged();
  EndUpdate();
}

template <class Base>
void TExtTabs<Base>::SetTabStyle(TExtTabStyle s) {
  if (s == style_) return;
  style_ = s;
  if (s == tabStButton && position_ != tabPosTop) {
    position_ = tabPosTop;
    ApplyTabSize();
  }
  this->TabsChanged();
}

template <class Base>
void TExtTabs<Base>::CreateParams(TCreateParams& Params) {
  Base::CreateParams(Params);
  // Whatever the base class chose for side and style is cleared first, so position_ and style_
  // alone decide. The owner-draw style is what makes the window system ask for each tab through
  // CNDrawItem.
  Params.Style &= ~static_cast<Cardinal>(TCS_VERTICAL | TCS_RIGHT | TCS_BOTTOM | TCS_BUTTONS | TCS_FLATBUTTONS);
  Params.Style |= TCS_OWNERDRAWFIXED;
  switch (position_) {
    case tabPosLeft: Params.Style |= TCS_VERTICAL; break;
    case tabPosRight: Params.Style |= TCS_VERTICAL | TCS_RIGHT; break;
    case tabPosTop: break;
    case tabPosBottom: Params.Style |= TCS_BOTTOM; break;
  }
  if (style_ == tabStButton) Params.Style |= TCS_BUTTONS;
}

template <class Base>
void TExtTabs<Base>::BeginUpdate() {
  // Calls nest: redrawing is switched off by the first one and comes back when EndUpdate has
  // brought both counts to zero. Paint also looks at both counts.
  ++erase_lock_;
  if (++update_count_ == 1) this->Perform(WM_SETREDRAW, 0, 0);
}

template <class Base>
void TExtTabs<Base>::EndUpdate() {
  // The counts stop at zero, so an EndUpdate too many cannot make a later BeginUpdate miss its
  // switch-off.
  if (erase_lock_ > 0) --erase_lock_;
  if (update_count_ > 0) --update_count_;
  if (update_count_ == 0 && erase_lock_ == 0) {
    this->Perform(WM_SETREDRAW, 1, 0);
    this->Invalidate();
  }
}

template <class Base>
TRect TExtTabs<Base>::GetTabRect(Integer Index) const {
  return this->TabRect(Index);
}

template <class Base>
Integer TExtTabs<Base>::GetTabNumber(const TPoint& P) const {
  return this->IndexOfTabAt(P.X, P.Y);
}

template <class Base>
TRect TExtTabs<Base>::GetSheetRect() const {
  TRect r = this->DisplayRect();
  // The sheet reaches 4 pixels beyond the display area, but 2 on the side where the tabs are. With
  // tabs at the top, (4,24,196,96) becomes (0,22,200,100).
  switch (position_) {
    case tabPosLeft: r.Left += 2; break;
    case tabPosRight: r.Right -= 2; break;
    case tabPosTop: r.Top += 2; break;
    case tabPosBottom: r.Bottom -= 2; break;
  }
  return Rect(r.Left - 4, r.Top - 4, r.Right + 4, r.Bottom + 4);
}

template <class Base>
void TExtTabs<Base>::FillTabBG(TCanvas& C, bool Active, const TRect& R) {
  C.Brush()->SetColor(Active ? active_color_ : inactive_color_);
  C.FillRect(R);
}

template <class Base>
TPoint TExtTabs<Base>::TabTextOut(const TRect& R, const TPoint& Offset, const std::string& Text,
                                  TAlignment Alignment, bool Disabled) {
  TCanvas& c = *this->Canvas();
  // Offset is room kept free for a glyph to the left of or above the text. The result is the
  // text's corner less that offset, which is where the caller puts the glyph.
  Cardinal flags = word_wrap_ ? DT_WORDBREAK : DT_SINGLELINE;
  if (Alignment == taRightJustify) flags |= DT_RIGHT;
  if (Alignment == taCenter) flags |= DT_CENTER;
  c.SetBkMode(TRANSPARENT);
  const TRect inner = Rect(R.Left + 2, R.Top + 2, R.Right - 2, R.Bottom - 2);
  TRect t = Rect(inner.Left + Offset.X, inner.Top + Offset.Y, inner.Right, inner.Bottom);
  TRect measured = Rect(0, 0, t.Width(), t.Height());
  DrawText(c.Handle(), Text, measured, flags | DT_CALCRECT);
  // The measured size is held to the room there is, so a caption that is too long starts at the
  // edge and is not centred out of the tab.
  const Integer text_h = std::min(measured.Height(), t.Height());
  const Integer text_w = std::min(measured.Width(), t.Width());
  t.Top += std::max<Integer>(0, (t.Height() - text_h) / 2);
  if (Alignment == taCenter) {
    // Glyph room and text are centred as one block. With an inner width of 100, an offset of 20
    // and a text of 40, the text starts at 20 + (100 - 40 - 20) / 2 = 40 and the returned X is 20,
    // leaving 20 free on both sides.
    t.Left = inner.Left + Offset.X + (inner.Width() - text_w - Offset.X) / 2;
    t.Right = t.Left + text_w;
  }
  if (Disabled) {
    // A disabled caption looks engraved: a highlight copy one pixel down and right, then the grey
    // text over it. The order matters, as does putting the font colour back. DrawText may change
    // its rectangle, so each call gets a copy and t stays good for the result.
    const TColor keep = c.Font()->Color();
    c.Font()->SetColor(clBtnHighlight);
    c.SetBkMode(TRANSPARENT);
    TRect shadow = Moved(t, 1, 1);
    DrawText(c.Handle(), Text, shadow, flags);
    c.Font()->SetColor(clGrayText);
    c.SetBkMode(TRANSPARENT);
    TRect face = t;
    DrawText(c.Handle(), Text, face, flags);
    c.Font()->SetColor(keep);
  } else {
    TRect face = t;
    DrawText(c.Handle(), Text, face, flags);
  }
  return {t.Left - Offset.X, t.Top - Offset.Y};
}

template <class Base>
void TExtTabs<Base>::DefaultDrawTab(Integer Index, const TRect& R, TOwnerDrawState State) {
  const std::string caption = CaptionOfIndex(Index);
  const bool disabled = State.Contains(odDisabled);
  const bool side = position_ == tabPosLeft || position_ == tabPosRight;
  if (!glyphs_.HasGlyphs()) {
    if (side) TabTextOut(R, {8, 0}, caption, taLeftJustify, disabled);
    else TabTextOut(R, {0, 0}, caption, taCenter, disabled);
    return;
  }
  // A disabled tab shows its caption without a glyph, centred on side tabs too.
  if (disabled) {
    TabTextOut(R, {0, 0}, caption, taCenter, true);
    return;
  }
  const TImageList& list = *glyphs_.ImageList();
  const Integer w = list.Width(), h = list.Height(), spacing = glyphs_.Spacing();
  Integer x = 0, y = 0;
  if (glyphs_.Position() == glPosLeft) {
    if (!side) {
      x = TabTextOut(R, {w + spacing, 0}, caption, taCenter, false).X;
    } else {
      // On side tabs the glyph starts 8 pixels in, and TabTextOut adds its own margin of 2. A
      // glyph 16 wide with a spacing of 4 covers 8 to 24, and the caption starts at 2 + 28 = 30.
      x = R.Left + 8;
      TabTextOut(R, {w + 8 + spacing, 0}, caption, taLeftJustify, false);
    }
    y = R.Top + (R.Height() - h) / 2;
  } else {
    y = TabTextOut(R, {0, h + spacing}, caption, taCenter, false).Y;
    x = R.Left + (R.Width() - w) / 2;
  }
  const Integer glyph = GetGlyphIndex(Index);
  // An index outside the list draws no glyph, yet the caption keeps the room left for it, so
  // captions stay in line from tab to tab.
  if (glyph >= 0 && glyph < list.Count()) list.Draw(*this->Canvas(), x, y, glyph);
}

template <class Base>
void TExtTabs<Base>::DrawTab(Integer Index, bool Active, const TRect& RectFg, const TRect& RectBg,
                             TOwnerDrawState State) {
  TCanvas& c = *this->Canvas();
  // The brush already has the tab's colour from CNDrawItem, so a handler in OnDrawTab finds the
  // face filled and draws just the contents.
  c.FillRect(RectBg);
  if (OnDrawTab) {
    OnDrawTab(this, Index, Active, RectFg, RectBg, State);
    return;
  }
  DefaultDrawTab(Index, RectFg, State);
}

// One tab: its face in the state's colour, then the caption (and glyph) in
// the state's font, the hot colour under the mouse. The frame the control
// draws around the tab stays.
template <class Base>
void TExtTabs<Base>::CNDrawItem(TMessage& Message) {
  auto* item = reinterpret_cast<TDrawItemStruct*>(Message.LParam);
  Message.Result = 1;
  if (!item) return;
  // The item number arrives unsigned; as a signed value, all bits set becomes -1 and is passed
  // over.
  const Integer t = static_cast<Integer>(item->itemID);
  if (t < 0) return;
  // From here t is the tab's place in the row, used for rectangles, the enabled state and hot
  // tracking, while index is the page it stands for, used for captions, glyphs and the event.
  const Integer index = IndexOfTab(t);
  const bool selected = item->itemState & ODS_SELECTED;
  TOwnerDrawState state;
  if (selected) state.Include(odSelected);
  if ((item->itemState & ODS_DISABLED) || !EnabledAt(t)) state.Include(odDisabled);
  TRect fg = GetTabRect(t), bg;
  // In the default style the contents of the selected tab shift away from the sheet at the left,
  // right and top, and its face fills the whole item. For other tabs bg is taken before fg moves,
  // so the contents shift but the face does not.
  if (selected && style_ == tabStDefault) {
    bg = item->rcItem;
    switch (position_) {
      case tabPosLeft: fg = Moved(fg, -2, 0); break;
      case tabPosRight: fg = Moved(fg, 2, 0); break;
      case tabPosTop: fg = Moved(fg, 0, -1); break;
      case tabPosBottom: break;
    }
  } else {
    bg = fg;
    if (style_ == tabStDefault) {
      if (position_ == tabPosTop) fg = Moved(fg, 0, 1);
      else if (position_ == tabPosBottom) fg = Moved(fg, 0, -2);
    }
  }
  TCanvas& c = *this->Canvas();
  c.Brush()->SetColor(selected ? active_color_ : inactive_color_);
  c.Font()->Assign(selected ? active_font_ : inactive_font_);
  if (hottrack_.Enabled() && hottrack_.HotTab() == t) {
    const TColor hot = selected ? hottrack_.TabActiveColor() : hottrack_.TabInactiveColor();
    if (hot != clNone) c.Font()->SetColor(hot);
  }
  // Drawing is held to the tab's own rectangle within any clip already set, so long captions and
  // OnDrawTab handlers do not spill over the neighbours. The former clip is put back afterwards,
  // or an empty rectangle if there was none.
  const bool had_clip = c.HasClipRect();
  const TRect keep = c.ClipRect();
  c.SetClipRect(had_clip ? Intersection(keep, item->rcItem) : item->rcItem);
  DrawTab(index, selected, fg, bg, state);
  c.SetClipRect(had_clip ? keep : TRect());
}

// The sheet in the control's colour, the tabs' faces, and everything else in
// the parent's colour; then the frame and the tabs.
template <class Base>
void TExtTabs<Base>::Paint() {
  // Nothing is drawn during an update; the last EndUpdate invalidates the control and so brings
  // the painting back.
  if (update_count_ > 0) return;
  TCanvas& c = *this->Canvas();
  const TRect client = this->ClientRect();
  const TRect sheet = GetSheetRect();
  if (erase_lock_ == 0) {
    c.Brush()->SetColor(this->Color());
    c.FillRect(sheet);
    if (OnDrawBkgndInside)
      OnDrawBkgndInside(this, &c, CurrentPageIndex(), sheet);
    // The region starts as the whole client area and loses the sheet and then each tab, so the
    // parent's colour goes just where nothing else was painted, which avoids flicker. When the row
    // is scrolled the tabs are not cut out; the colour then covers their faces, and PaintTabs
    // draws the tabs again on top.
    std::vector<TRect> region{client};
    Subtract(region, sheet);
    const Integer current = this->CurrentTab();
    const bool scrolled = this->TabsScrolled();
    for (Integer i = 0; i < this->TabCount(); ++i) {
      const TRect r = GetTabRect(i);
      FillTabBG(c, i == current, r);
      if (!scrolled) Subtract(region, r);
    }
    const TColor outside = this->Parent() ? this->Parent()->Color() : this->Color();
    c.Brush()->SetColor(outside);
    for (const TRect& r : region) c.FillRect(r);
    if (OnDrawBkgndOutside) {
      c.SetBkColor(outside);
      OnDrawBkgndOutside(this, &c, region);
    }
  }
  this->PaintTabs();
}

template <class Base>
void TExtTabs<Base>::HottrackChange(Integer OldTab, Integer NewTab) {
  (void)OldTab;
  (void)NewTab;
  this->Invalidate();
}

template <class Base>
void TExtTabs<Base>::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  const Integer t = GetTabNumber({X, Y});
  if (hottrack_.Enabled() && t != hottrack_.HotTab()) {
    const Integer old = hottrack_.HotTab();
    hottrack_.SetHotTab(t);
    HottrackChange(old, t);
  } else if (!hottrack_.Enabled()) {
    hottrack_.SetHotTab(t);
  }
  // The control has a single hint, so it is exchanged as the mouse passes from tab to tab, and the
  // one showing is cancelled first. A tab without an entry in hints_, or a place with no tab, gets
  // an empty hint.
  if (this->ShowHint() && !this->ComponentState().Contains(csDesigning) && t != hint_tab_) {
    hint_tab_ = t;
    Application()->CancelHint();
    const Integer index = t >= 0 ? IndexOfTab(t) : -1;
    this->SetHint(index >= 0 && index < hints_.Count() ? hints_.Strings(index) : std::string());
  }
  Base::MouseMove(Shift, X, Y);
}

// A click on a tab that cannot be chosen does nothing.
template <class Base>
void TExtTabs<Base>::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && !this->ComponentState().Contains(csDesigning)) {
    const Integer t = GetTabNumber({X, Y});
    if (t >= 0 && !EnabledAt(t)) return;
  }
  Base::MouseDown(Button, Shift, X, Y);
}

template <class Base>
void TExtTabs<Base>::CMMouseEnter(TMessage& Message) {
  // MouseMove overwrites the hint with those of the tabs, so the control's own is saved on entry
  // for CMMouseLeave to restore. A second enter message without a leave must not save a tab's hint
  // in its place.
  if (!mouse_inside_) design_hint_ = this->Hint();
  mouse_inside_ = true;
  Base::CMMouseEnter(Message);
}

template <class Base>
void TExtTabs<Base>::CMMouseLeave(TMessage& Message) {
  const bool was_inside = mouse_inside_;
  mouse_inside_ = false;
  const Integer old = hottrack_.HotTab();
  hottrack_.SetHotTab(-1);
  if (old != -1) HottrackChange(old, -1);
  if (was_inside) this->SetHint(design_hint_);
  // Forgetting the tab makes MouseMove set the hint afresh when the mouse comes back to the same
  // one.
  hint_tab_ = -1;
  Base::CMMouseLeave(Message);
}

template <class Base>
void TExtTabs<Base>::CMDialogChar(TMessage& Message) {
  for (Integer tab = 0; tab < this->TabCount(); ++tab) {
    // The first enabled tab whose caption has the pressed accelerator is chosen. The key then
    // counts as used, even if the change of tab is refused; with no match it goes on to the base
    // class.
    if (!EnabledAt(tab) || !IsAccel(static_cast<Word>(Message.WParam), CaptionOfIndex(IndexOfTab(tab))) ||
        !this->CanFocus())
      continue;
    this->SelectTabByUser(tab);
    Message.Result = 1;
    return;
  }
  Base::CMDialogChar(Message);
}

// The hint of a tab shows just below it.
template <class Base>
void TExtTabs<Base>::WndProc(TMessage& Message) {
  if (Message.Msg == CM_HINTSHOW) {
    auto* info = reinterpret_cast<THintInfo*>(Message.LParam);
    const Integer t = info ? GetTabNumber(info->CursorPos) : -1;
    if (t >= 0) {
      const TRect r = GetTabRect(t);
      // Set before the base class handles the message, so that it already sees the new position.
      info->HintPos = this->ClientToScreen({r.Left + 3, r.Bottom + 1});
    }
  }
  Base::WndProc(Message);
}

template <class Base>
void TExtTabs<Base>::Loaded() {
  Base::Loaded();
  design_hint_ = this->Hint();
}

template <class Base>
void TExtTabs<Base>::InsertControl(TControl* c) {
  Base::InsertControl(c);
  // TabFontChanged puts a tab font into the control's own Font, which a child following its
  // parent's font would take over. Such a child gets the font of the control's parent, or the
  // design font when there is none, and stops following.
  if (!c->ParentFont()) return;
  TFont font;
  if (this->Parent()) font.Assign(*this->Parent()->Font());
  else SetDesignFont(font);
  c->SetParentFont(false);
  c->Font()->Assign(font);
}

// The template's members are defined in this file, so both uses are instantiated here; another
// base class would need its own line.
template class TExtTabs<TPageControl>;
template class TExtTabs<TTabControl>;

// ---- Page control --------------------------------------------------------------------------------

TExtPageControl::TExtPageControl(TComponent* AOwner) : TExtTabs<TPageControl>(AOwner) {}

TExtPageControl::~TExtPageControl() = default;

// Hidden sheets have no tab, so a sheet's index is never below its tab's.
Integer TExtPageControl::GetPageIndexByTabIndex(Integer TabIndex) const {
  // With sheets 0, 1 and 2 and sheet 1 hidden, tab 1 belongs to sheet 2: the search starts at
  // sheet 1 and finds it one further on. A tab number no sheet has raises the exception below, so
  // callers check the range first.
  for (Integer i = std::max<Integer>(TabIndex, 0); i < PageCount(); ++i)
    if (Pages(i)->TabIndex() == TabIndex) return i;
  throw EExtPageInvalidCall(
      "Function GetPageIndexByTabIndex of component %s of class %s was called with an invalid parameter "
      "(CurrentTabIndex = %d).",
      {Name(), std::string(ClassName()), TabIndex});
}

std::string TExtPageControl::CaptionOfIndex(Integer Index) const {
  return Index >= 0 && Index < PageCount() ? Pages(Index)->Caption() : std::string();
}

bool TExtPageControl::EnabledAt(Integer TabIndex) const {
  // The same search as GetPageIndexByTabIndex, but an unknown tab counts as disabled and raises
  // nothing, since painting and mouse handling call this.
  for (Integer i = std::max<Integer>(TabIndex, 0); i < PageCount(); ++i)
    if (Pages(i)->TabIndex() == TabIndex) return Pages(i)->Enabled();
  return false;
}

Integer TExtPageControl::CurrentPageIndex() const {
  const Integer t = TabIndex();
  return t < 0 ? -1 : GetPageIndexByTabIndex(t);
}

void TExtPageControl::SetActivePage(TTabSheet* Page) {
  if (!Page) {
    TPageControl::SetActivePage(nullptr);
    return;
  }
  if (Page == ActivePage() || Page->PageControl() != this) return;
  const TComponentState cs = ComponentState();
  // The order of checks matters. A disabled page is refused except at design time; while loading,
  // the page is set without asking CanChange or reporting Change; otherwise CanChange may refuse,
  // and Change comes last, when the new page is in place.
  if (!Page->Enabled() && !cs.Contains(csDesigning)) return;
  if (cs.Contains(csLoading)) {
    TPageControl::SetActivePage(Page);
    return;
  }
  if (!CanChange()) return;
  TPageControl::SetActivePage(Page);
  if (Showing()) ReAlignSheets();
  Change();
}

void TExtPageControl::SelectTabByUser(Integer Index) {
  if (Index < 0 || Index >= TabCount()) return;
  SetActivePage(Pages(GetPageIndexByTabIndex(Index)));
}

void TExtPageControl::SelectNextEnabledPage(bool GoForward, bool Wrap) {
  const Integer n = PageCount();
  const Integer at = ActivePageIndex();
  // Starting from page 2 of 0 to 3, going forward tries 3 and then, with Wrap, 0 and 1. The active
  // page never counts, so with no other usable page nothing happens. With no active page, at is
  // -1: forward starts at page 0, and backward finds a page just with Wrap.
  auto usable = [&](Integer i) { return i != at && Pages(i)->Enabled() && Pages(i)->TabVisible(); };
  Integer found = -1;
  if (GoForward) {
    for (Integer i = at + 1; i < n && found < 0; ++i)
      if (usable(i)) found = i;
    for (Integer i = 0; Wrap && i < at && found < 0; ++i)
      if (usable(i)) found = i;
  } else {
    for (Integer i = at - 1; i >= 0 && found < 0; --i)
      if (usable(i)) found = i;
    for (Integer i = n - 1; Wrap && i > at && found < 0; --i)
      if (usable(i)) found = i;
  }
  if (found >= 0) SetActivePage(Pages(found));
}

void TExtPageControl::Loaded() {
  TExtTabs<TPageControl>::Loaded();
  // initial_page_ counts sheets, hidden ones included, not tabs. A value outside the range keeps
  // the page that was loaded, and at design time it is not applied.
  if (initial_page_ >= 0 && initial_page_ < PageCount() && !ComponentState().Contains(csDesigning))
    SetActivePage(Pages(initial_page_));
}

Integer TExtPageControlTag::GetGlyphIndex(Integer Index) const {
  // A sheet's Tag is the number of its image, so a Tag of 0 shows the first one. -1 makes
  // DefaultDrawTab leave the glyph out.
  return Index >= 0 && Index < PageCount() ? static_cast<Integer>(Pages(Index)->Tag()) : -1;
}

// ---- Tab control ---------------------------------------------------------------------------------

TExtTabControl::TExtTabControl(TComponent* AOwner) : TExtTabs<TTabControl>(AOwner) {}

TExtTabControl::~TExtTabControl() = default;

bool TExtTabControl::GetTabEnabled(Integer Index) const {
  // disabled_ lists the tabs switched off; any index not in it counts as enabled.
  return std::find(disabled_.begin(), disabled_.end(), Index) == disabled_.end();
}

void TExtTabControl::SetTabEnabled(Integer Index, bool Enabled) {
  auto at = std::find(disabled_.begin(), disabled_.end(), Index);
  // Leaves when the tab is already in the wanted state. This keeps an index from being listed
  // twice, so the single erase below is enough to enable it again.
  if (Enabled == (at == disabled_.end())) return;
  if (Enabled) disabled_.erase(at);
  else disabled_.push_back(Index);
  if (HandleAllocated()) Invalidate();
}

std::string TExtTabControl::CaptionOfIndex(Integer Index) const {
  TStrings* tabs = const_cast<TExtTabControl*>(this)->Tabs();
  return Index >= 0 && Index < tabs->Count() ? tabs->Strings(Index) : std::string();
}

void TExtTabControl::SetTabIndex(Integer Index) {
  if (Index == TabIndex() || Index >= Tabs()->Count()) return;
  const TComponentState cs = ComponentState();
  // A negative index is let through and clears the selection, still subject to CanChange.
  // SelectTabByUser turns negative ones away, so a user's choice cannot do this.
  if (Index >= 0 && !GetTabEnabled(Index) && !cs.Contains(csDesigning)) return;
  if (cs.Contains(csLoading)) {
    TTabControl::SetTabIndex(Index);
    return;
  }
  if (!CanChange()) return;
  TTabControl::SetTabIndex(Index);
  Change();
}

void TExtTabControl::SelectTabByUser(Integer Index) {
  if (Index < 0) return;
  SetTabIndex(Index);
}

void TExtTabControl::Loaded() {
  TExtTabs<TTabControl>::Loaded();
  if (initial_tab_ >= 0 && !ComponentState().Contains(csDesigning)) SetTabIndex(initial_tab_);
}

// ---- Background pictures -------------------------------------------------------------------------

void ExtStretchBlt(TCanvas* DC, const TRect& Dest, const TGraphic* Graphic, Integer StretchWidth,
                   Integer StretchHeight, Cardinal Rop, Integer SrcHeight, Integer SrcWidth, Integer SrcY,
                   Integer SrcX) {
  if (!DC || !Graphic || SrcWidth <= 0 || SrcHeight <= 0) return;
  // The wanted piece is first drawn into a bitmap of its own size and then copied to Dest, so any
  // kind of graphic can be cut, not just bitmaps. Where the picture does not reach, the canvas's
  // background colour shows. Note the argument order: height before width and Y before X for the
  // source.
  TBitmap part(SrcWidth, SrcHeight);
  TCanvas& pc = *part.Canvas();
  pc.Brush()->SetColor(DC->BkColor());
  pc.FillRect(Rect(0, 0, SrcWidth, SrcHeight));
  // The picture is shifted back by the source offset: with SrcX 30, its column 30 lands in column
  // 0 of the piece. A stretch size below 1 means the picture's natural size.
  if (StretchWidth >= 1 && StretchHeight >= 1)
    pc.StretchDraw(Rect(-SrcX, -SrcY, StretchWidth - SrcX, StretchHeight - SrcY), Graphic);
  else
    pc.Draw(-SrcX, -SrcY, Graphic);
  const TCopyMode keep = DC->CopyMode();
  DC->SetCopyMode(Rop);
  DC->StretchDraw(Dest, &part);
  DC->SetCopyMode(keep);
}

void ExtDrawBkgndImage(TWinControl* Control, TCanvas* DC, const TRect& R, TImage* Image) {
  if (!Control || !DC || !Image || !Image->Parent() || !Image->Picture()->Graphic()) return;
  // The rectangle in the picture control's own coordinates.
  const TPoint origin = Image->Parent()->ScreenToClient(Control->ClientToScreen({R.Left, R.Top}));
  // Where R starts within the picture: at 120 in the parent's coordinates, with the picture
  // control at 100, it starts at column 20. A negative value means R begins before the picture,
  // and that strip gets the background colour.
  const Integer sx = origin.X - Image->Left(), sy = origin.Y - Image->Top();
  const bool stretch = Image->Stretch();
  ExtStretchBlt(DC, R, Image->Picture()->Graphic(), stretch ? Image->Width() : 0, stretch ? Image->Height() : 0,
                SRCCOPY, R.Height(), R.Width(), sy, sx);
}

void ExtDrawBkgndImageRgn(TWinControl* Control, TCanvas* DC, const std::vector<TRect>& Rgn, TImage* Image) {
  // Each rectangle works out its own offset into the picture, so the pieces join up into one
  // image.
  for (const TRect& r : Rgn) ExtDrawBkgndImage(Control, DC, r, Image);
}

void ExtDrawTabGraphic(TCanvas* C, const TGraphic* Graphic, const TRect& R, bool Stretch) {
  if (!C || !Graphic || Graphic->Empty()) return;
  if (Stretch) {
    C->StretchDraw(R, Graphic);
    return;
  }
  // Without stretching, the picture keeps its size at the top left of R and is cut off where R is
  // smaller; the rest of a larger R is left as it was.
  const Integer w = std::min(R.Width(), Graphic->Width()), h = std::min(R.Height(), Graphic->Height());
  ExtStretchBlt(C, Rect(R.Left, R.Top, R.Left + w, R.Top + h), Graphic, 0, 0, SRCCOPY, h, w, 0, 0);
}

}  // namespace planner
