// The tab controls. See tabctrls.h.
#include "gui/tabctrls.h"

#include <algorithm>

#include "gui/forms.h"
#include "gui/windraw.h"

// ---- TCustomTabControl --------------------------------------------------------------------------

TCustomTabControl::TCustomTabControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 289, 193);
  SetColor(clBtnFace);
  SetTabStop(true);
}

TCustomTabControl::~TCustomTabControl() = default;

// Turns the position, style and owner-draw properties into TCS_ bits. Painting, hit testing and
// layout read those bits back through TabStyleBits instead of the fields.
void TCustomTabControl::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  switch (tab_position_) {
    case tpTop: break;
    case tpBottom: Params.Style |= TCS_BOTTOM; break;
    case tpLeft: Params.Style |= TCS_VERTICAL; break;
    // TCS_RIGHT and TCS_BOTTOM share one value in the Windows headers, so code that reads the bits
    // has to test TCS_VERTICAL before it knows which of the two is meant.
    case tpRight: Params.Style |= TCS_VERTICAL | TCS_RIGHT; break;
  }
  if (style_ == tsButtons) Params.Style |= TCS_BUTTONS;
  if (style_ == tsFlatButtons) Params.Style |= TCS_BUTTONS | TCS_FLATBUTTONS;
  if (owner_draw_) Params.Style |= TCS_OWNERDRAWFIXED;
}

// Runs CreateParams on a scratch record and keeps the low 16 bits, where Windows puts
// control-specific styles. The const_cast is needed because CreateParams is not const.
Cardinal TCustomTabControl::TabStyleBits() const {
  TCreateParams params;
  const_cast<TCustomTabControl*>(this)->CreateParams(params);
  return params.Style & 0xFFFF;
}

void TCustomTabControl::SetTabPosition(TTabPosition p) {
  if (p == tab_position_) return;
  tab_position_ = p;
  TabsChanged();
}
void TCustomTabControl::SetStyle(TTabStyle s) {
  if (s == style_) return;
  style_ = s;
  TabsChanged();
}
// Zero means automatic, with RowThickness working the height out from font and images. Negative
// values are stored as zero.
void TCustomTabControl::SetTabHeight(SmallInt v) {
  if (v == tab_height_) return;
  tab_height_ = std::max<SmallInt>(v, 0);
  TabsChanged();
}
void TCustomTabControl::SetTabWidth(SmallInt v) {
  if (v == tab_width_) return;
  tab_width_ = std::max<SmallInt>(v, 0);
  TabsChanged();
}
void TCustomTabControl::SetOwnerDraw(bool v) {
  if (v == owner_draw_) return;
  owner_draw_ = v;
  // Owner drawing changes no tab size, so a repaint is enough and TabsChanged is not needed.
  Invalidate();
}
void TCustomTabControl::SetImages(TImageList* list) {
  images_ = list;
  TabsChanged();
}

// The hook for anything that may move or resize tabs. Here it only repaints; TPageControl also
// refits its sheets, because the display area depends on the row.
void TCustomTabControl::TabsChanged() { Invalidate(); }

// The row's size across its direction: a height for top and bottom tabs, a width for left and
// right ones. A set tab height wins. Otherwise a text height of 13 with 16-pixel images gives
// max(19, 22) = 22.
Integer TCustomTabControl::RowThickness() const {
  if (tab_height_ > 0) return tab_height_;
  Integer h = MeasureHeight(*Font()) + 6;
  if (images_) h = std::max<Integer>(h, images_->Height() + 6);
  return h;
}

Integer TCustomTabControl::AutoLength(const std::string& caption) const {
  if (tab_width_ > 0) return tab_width_;
  std::string shown;
  for (size_t i = 0; i < caption.size(); ++i) {
    // An ampersand marks the shortcut letter and takes no room: "&File" is measured as "File" and
    // "A&&B" as "A&B". One at the very end is kept.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  Integer len = MeasureWidth(*Font(), shown) + 12;
  // Room for an image is added to each tab once a list is set, even if the tab shows none.
  // DefaultDrawTab shifts its text by the same amount.
  if (images_) len += images_->Width() + 3;
  return len;
}

// The tab row: tabs side by side from the row's start, shifted back by the
// tabs scrolled past (first_tab_). When they do not all fit, two scroll
// arrows take the row's end and tabs under them are not hit.
TCustomTabControl::RowGeometry TCustomTabControl::Row() const {
  RowGeometry g;
  Cardinal bits = TabStyleBits();
  g.vertical = bits & TCS_VERTICAL;
  g.far_side = g.vertical ? (bits & TCS_RIGHT) : (bits & TCS_BOTTOM);
  g.buttons = bits & TCS_BUTTONS;
  Integer gap = g.buttons ? 3 : 0;
  Integer thick = RowThickness();
  Integer w = Width(), h = Height();
  // The row keeps 2 pixels free at each end.
  Integer length = (g.vertical ? h : w) - 4;
  std::vector<Integer> lens;
  Integer total = 0;
  for (const std::string& caption : TabCaptions()) {
    lens.push_back(AutoLength(caption));
    total += lens.back() + gap;
  }
  // The total carries one gap too many after the last tab, so it is taken off. Three 60-pixel
  // button tabs add up to 189 but occupy 186.
  if (total - gap > length && !lens.empty()) {
    Integer a = std::min<Integer>(thick, 18);
    // The limit is a coordinate, not a length: where tabs stop and the arrows begin. A top row 200
    // wide and 19 thick has length 196 and arrows of 18, so the limit is 162 and the arrows span
    // 162 to 180 and 180 to 198.
    g.limit = 2 + length - 2 * a;
    if (!g.vertical) {
      Integer top = g.far_side ? h - 2 - a : 2;
      g.back_arrow = Rect(g.limit, top, g.limit + a, top + a);
      g.fwd_arrow = Rect(g.limit + a, top, g.limit + 2 * a, top + a);
    } else {
      Integer left = g.far_side ? w - 2 - a : 2;
      g.back_arrow = Rect(left, g.limit, left + a, g.limit + a);
      g.fwd_arrow = Rect(left, g.limit + a, left + a, g.limit + 2 * a);
    }
  } else {
    g.limit = 2 + length;
  }
  // Never scrolled further than needed to show the last tab.
  Integer first = std::clamp<Integer>(first_tab_, 0, std::max<Integer>(0, static_cast<Integer>(lens.size()) - 1));
  // Steps back while the tabs from first - 1 to the end still fit. With five 60-pixel tabs, no gap
  // and a limit of 162, a start of 4 becomes 3 (120 fits in 160) and stays there, as 180 does not
  // fit. If all tabs fit, this ends at 0.
  while (first > 0) {
    Integer rest = 0;
    for (size_t i = static_cast<size_t>(first - 1); i < lens.size(); ++i) rest += lens[i] + gap;
    if (rest - gap > g.limit - 2) break;
    --first;
  }
  g.first = first;
  // Tabs scrolled past still get rectangles, placed before the row's start, so indexes into the
  // result stay equal to tab indexes. With three 60-pixel tabs passed, the first lies at -178 and
  // the fourth at 2.
  Integer pos = 2;
  for (Integer i = 0; i < first; ++i) pos -= lens[static_cast<size_t>(i)] + gap;
  for (Integer len : lens) {
    TRect r;
    if (!g.vertical) {
      Integer top = g.far_side ? h - 2 - thick : 2;
      r = Rect(pos, top, pos + len, top + thick);
    } else {
      Integer left = g.far_side ? w - 2 - thick : 2;
      r = Rect(left, pos, left + thick, pos + len);
    }
    g.tabs.push_back(r);
    pos += len + gap;
  }
  return g;
}

std::vector<TRect> TCustomTabControl::TabRects() const { return Row().tabs; }

// A bad index gives a default rectangle, which TCM_GETITEMRECT reports as failure through
// IsRectEmpty.
TRect TCustomTabControl::TabRect(Integer Index) const {
  std::vector<TRect> rects = TabRects();
  if (Index < 0 || Index >= static_cast<Integer>(rects.size())) return TRect();
  return rects[static_cast<size_t>(Index)];
}

Integer TCustomTabControl::IndexOfTabAt(Integer X, Integer Y) const {
  RowGeometry g = Row();
  Integer along = g.vertical ? Y : X;
  // Tabs scrolled past and tabs running under the arrows have rectangles too, so the position
  // along the row is checked before any of them is compared.
  if (along < 2 || along >= g.limit) return -1;
  for (size_t i = 0; i < g.tabs.size(); ++i) {
    const TRect& r = g.tabs[i];
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return static_cast<Integer>(i);
  }
  return -1;
}

// Tells whether the arrows are shown, which is also the case while the row still stands at its
// first tab. Row fills the arrow rectangles only when the tabs do not fit.
bool TCustomTabControl::TabsScrolled() const { return !IsRectEmpty(Row().back_arrow); }

void TCustomTabControl::ScrollTabs(Integer Delta) {
  RowGeometry g = Row();
  // Counts from the start that Row really used. The stored first_tab_ can be larger, for instance
  // after the control was widened, and steps from it would then seem to do nothing.
  Integer target = std::clamp<Integer>(g.first + Delta, 0, std::max<Integer>(0, TabCount() - 1));
  first_tab_ = target;
  first_tab_ = Row().first;  // clamped to what the row can show
  Invalidate();
}

// Changes only the scroll position, not the selection. An index of -1, meaning no current tab, is
// ignored, so callers can pass it unchecked.
void TCustomTabControl::MakeTabVisible(Integer Index) {
  if (Index < 0 || Index >= TabCount()) return;
  RowGeometry g = Row();
  if (Index < g.first) {
    first_tab_ = Index;
  } else {
    // Scroll on until the tab ends before the arrows.
    Integer first = g.first;
    // Row reads first_tab_, so each trial start must be stored before measuring. With 60-pixel
    // tabs and a limit of 162, tab 2 ends at 182 from start 0 and at 122 from start 1, where the
    // loop stops. A tab longer than the row ends up at the row's start.
    while (first < Index) {
      first_tab_ = first;
      RowGeometry h = Row();
      const TRect& r = h.tabs[static_cast<size_t>(Index)];
      if ((h.vertical ? r.Bottom : r.Right) <= h.limit) break;
      ++first;
    }
    first_tab_ = first;
  }
  first_tab_ = Row().first;
  Invalidate();
}

// The area left for pages: the control less the tab row, its 2-pixel spacing and a 4-pixel frame.
// At 289 by 193 with a 19-pixel top row it is (4, 25, 285, 189). Without tabs no row is taken off.
TRect TCustomTabControl::DisplayRect() const {
  Cardinal bits = TabStyleBits();
  bool vertical = bits & TCS_VERTICAL;
  bool far_side = vertical ? (bits & TCS_RIGHT) : (bits & TCS_BOTTOM);
  Integer row = TabCount() > 0 ? RowThickness() + 2 : 0;
  TRect frame = Rect(0, 0, Width(), Height());
  if (!vertical) (far_side ? frame.Bottom : frame.Top) += far_side ? -row : row;
  else (far_side ? frame.Right : frame.Left) += far_side ? -row : row;
  TRect r = Rect(frame.Left + 4, frame.Top + 4, frame.Right - 4, frame.Bottom - 4);
  // A control too small for its row and frame gives a zero size instead of a negative one.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// Lets the OnChanging handler refuse a change by clearing the flag. Only selection by the user
// asks; SetTabIndex and SetActivePage go ahead without it.
bool TCustomTabControl::CanChange() {
  bool allow = true;
  OnChanging(this, allow);
  return allow;
}

void TCustomTabControl::Change() {
  OnChange(this);
}

void TCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) {
    RowGeometry g = Row();
    auto in = [&](const TRect& r) { return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom; };
    // Arrows are tested before tabs, and a click on one scrolls without taking focus or changing
    // the selection.
    if (!IsRectEmpty(g.back_arrow) && (in(g.back_arrow) || in(g.fwd_arrow))) {
      ScrollTabs(in(g.back_arrow) ? -1 : 1);
      TCustomControl::MouseDown(Button, Shift, X, Y);
      return;
    }
    Integer t = IndexOfTabAt(X, Y);
    if (t >= 0) {
      // A click on the current tab still takes focus, though it selects nothing.
      if (CanFocus() && !Focused()) SetFocus();
      if (t != CurrentTab()) SelectTabByUser(t);
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomTabControl::KeyDown(Word& Key, TShiftState Shift) {
  // The inherited handler runs first and gets the key by reference, so it can change or clear it
  // before the arrows are looked at.
  TCustomControl::KeyDown(Key, Shift);
  bool vertical = TabStyleBits() & TCS_VERTICAL;
  Word back = vertical ? VK_UP : VK_LEFT, fwd = vertical ? VK_DOWN : VK_RIGHT;
  if ((Key != back && Key != fwd) || TabCount() == 0) return;
  // Stops at both ends without wrapping. With no current tab (-1), forward gives 0 and back gives
  // -2, which is rejected.
  Integer t = CurrentTab() + (Key == fwd ? 1 : -1);
  if (t >= 0 && t < TabCount()) SelectTabByUser(t);
  // The key is used up even at an end of the row, so nothing later acts on it. With no tabs it is
  // left alone.
  Key = 0;
}

// Asks for the arrow keys, which dialog navigation would otherwise use to move the focus between
// controls before KeyDown saw them.
void TCustomTabControl::WMGetDlgCode(TMessage& Message) { Message.Result = DLGC_WANTARROWS; }

// Answers the standard tab control messages from the same methods the properties and mouse use.
// Handled messages return at once; the rest go to the inherited procedure.
void TCustomTabControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case TCM_GETITEMCOUNT: Message.Result = TabCount(); return;
    case TCM_GETCURSEL: Message.Result = CurrentTab(); return;
    case TCM_GETROWCOUNT: Message.Result = TabCount() > 0 ? 1 : 0; return;
    case TCM_GETIMAGELIST: Message.Result = reinterpret_cast<std::intptr_t>(images_); return;
    case TCM_SETIMAGELIST: {
      TImageList* old = images_;
      SetImages(reinterpret_cast<TImageList*>(Message.LParam));
      Message.Result = reinterpret_cast<std::intptr_t>(old);
      return;
    }
    case TCM_GETITEMRECT: {
      // The result tells whether the tab exists even when no output rectangle was passed.
      TRect r = TabRect(static_cast<Integer>(Message.WParam));
      if (auto* out = reinterpret_cast<TRect*>(Message.LParam)) *out = r;
      Message.Result = IsRectEmpty(r) ? 0 : 1;
      return;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TTCHitTestInfo*>(Message.LParam);
      Integer t = info ? IndexOfTabAt(info->pt.X, info->pt.Y) : -1;
      if (info) info->flags = t < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
      Message.Result = t;
      return;
    }
    case TCM_ADJUSTRECT: {
      // WParam false: a window rectangle to its display area; true: the reverse.
      auto* r = reinterpret_cast<TRect*>(Message.LParam);
      if (r) {
        TRect d = DisplayRect();
        // The margins come from the control's present size and are applied to whatever rectangle
        // was passed. With margins 4, 25, 4, 4, (0, 0, 289, 193) becomes (4, 25, 285, 189), and
        // the reverse brings it back.
        Integer dl = d.Left, dt = d.Top, dr = Width() - d.Right, db = Height() - d.Bottom;
        if (Message.WParam) *r = Rect(r->Left - dl, r->Top - dt, r->Right + dr, r->Bottom + db);
        else *r = Rect(r->Left + dl, r->Top + dt, r->Right - dr, r->Bottom - db);
      }
      Message.Result = 0;
      return;
    }
    case TCM_SETITEMSIZE: {
      // The old size must be read before the fields change. An automatic width is reported as 0,
      // while the height is the one in effect.
      Integer old_w = tab_width_ > 0 ? tab_width_ : 0, old_h = RowThickness();
      // Width is in the low word and height in the high word: 0x00140050 means 80 wide and 20
      // high.
      SmallInt cx = static_cast<SmallInt>(Message.LParam & 0xFFFF);
      SmallInt cy = static_cast<SmallInt>((Message.LParam >> 16) & 0xFFFF);
      tab_width_ = std::max<SmallInt>(cx, 0);
      tab_height_ = std::max<SmallInt>(cy, 0);
      TabsChanged();
      Message.Result = (old_w & 0xFFFF) | ((old_h & 0xFFFF) << 16);
      return;
    }
    case CN_DRAWITEM: CNDrawItem(Message); return;
    default: break;
  }
  TCustomControl::WndProc(Message);
}

// Receives the owner-draw request sent by PaintTabs. Brush and font are set to the control's own
// first, so a handler starts from known canvas settings.
void TCustomTabControl::CNDrawItem(TMessage& Message) {
  auto* item = reinterpret_cast<TDrawItemStruct*>(Message.LParam);
  if (!item) return;
  TCanvas& c = *Canvas();
  c.Brush()->SetColor(Color());
  c.Font()->Assign(*Font());
  DrawTab(static_cast<Integer>(item->itemID), item->rcItem, (item->itemState & ODS_SELECTED) != 0);
  Message.Result = 1;
}

// A handler replaces the default drawing entirely; it gets no caption or image drawn beforehand.
void TCustomTabControl::DrawTab(Integer TabIndex, const TRect& Rect, bool Active) {
  if (OnDrawTab) OnDrawTab(this, TabIndex, Rect, Active);
  else DefaultDrawTab(TabIndex, Rect, Active);
}

void TCustomTabControl::DefaultDrawTab(Integer TabIndex, const TRect& R, bool) {
  std::vector<std::string> captions = TabCaptions();
  if (TabIndex < 0 || TabIndex >= static_cast<Integer>(captions.size())) return;
  TCanvas& c = *Canvas();
  TRect r = R;
  if (images_) {
    Integer idx = TabImageIndex(TabIndex);
    if (idx >= 0 && idx < images_->Count())
      images_->Draw(c, r.Left + 4, r.Top + (r.Height() - images_->Height()) / 2, idx, TabEnabledAt(TabIndex));
    // The text moves over even if this tab has no valid image, which keeps it in line with the
    // length from AutoLength.
    r.Left += images_->Width() + 3;
  }
  c.SetBkMode(TRANSPARENT);
  // The canvas is shared with the other drawing, so the grey used for a disabled tab must not stay
  // behind.
  TColor keep = c.Font()->Color();
  if (!TabEnabledAt(TabIndex)) c.Font()->SetColor(clGrayText);
  DrawText(c.Handle(), captions[static_cast<size_t>(TabIndex)], r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  c.Font()->SetColor(keep);
}

void TCustomTabControl::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
  PaintTabs();
}

void TCustomTabControl::PaintTabs() {
  TCanvas& c = *Canvas();
  Cardinal bits = TabStyleBits();
  bool vertical = bits & TCS_VERTICAL;
  bool far_side = vertical ? (bits & TCS_RIGHT) : (bits & TCS_BOTTOM);
  bool buttons = bits & TCS_BUTTONS;
  bool owner = bits & TCS_OWNERDRAWFIXED;
  TRect d = DisplayRect();
  // The page frame lies 4 pixels outside the display area. It is drawn before the tabs so the
  // active one can paint over its line.
  if (!buttons) DrawEdge3D(c, Rect(d.Left - 4, d.Top - 4, d.Right + 4, d.Bottom + 4), true);
  RowGeometry g = Row();
  const std::vector<TRect>& rects = g.tabs;
  Integer current = CurrentTab();
  // Tabs scrolled out of the row are not drawn; the arrows cover the row's end.
  c.SetClipRect(g.vertical ? Rect(0, 0, Width(), g.limit) : Rect(0, 0, g.limit, Height()));
  auto draw_one = [&](size_t i) {
    bool active = static_cast<Integer>(i) == current;
    TRect r = rects[i];
    // The active tab grows by 2 pixels on each side and so overlaps its neighbours, which is why
    // it is drawn after them.
    if (active && !buttons) r = Rect(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 2);
    // The tab's face: its edges, and no frame line between the active tab and its page.
    c.Brush()->SetColor(Color());
    c.FillRect(r);
    if (buttons) {
      DrawEdge3D(c, r, !active);
    } else {
      TRect e = r;
      // The edge rectangle reaches 3 pixels further towards the page, so the line closing that
      // side falls outside the tab's face.
      if (!vertical) (far_side ? e.Top : e.Bottom) += far_side ? -3 : 3;
      else (far_side ? e.Left : e.Right) += far_side ? -3 : 3;
      DrawEdge3D(c, e, true);
      if (active) {
        c.Brush()->SetColor(Color());
        // A 3-pixel strip across the border joins the active tab to its page. It is 2 pixels short
        // at both ends to spare the side edges.
        TRect join = r;
        if (!vertical) {
          if (far_side) join = Rect(r.Left + 2, r.Top - 2, r.Right - 2, r.Top + 1);
          else join = Rect(r.Left + 2, r.Bottom - 1, r.Right - 2, r.Bottom + 2);
        } else {
          if (far_side) join = Rect(r.Left - 2, r.Top + 2, r.Left + 1, r.Bottom - 2);
          else join = Rect(r.Right - 1, r.Top + 2, r.Right + 2, r.Bottom - 2);
        }
        c.FillRect(join);
      }
    }
    TRect inner = Rect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
    c.Font()->Assign(*Font());
    if (owner) {
      // The record lives on the stack and is passed by address, so a handler must not keep the
      // pointer after the message returns.
      TDrawItemStruct item;
      item.CtlType = ODT_TAB;
      item.itemID = static_cast<Cardinal>(i);
      item.itemState = (active ? Cardinal{ODS_SELECTED} : 0u) | (TabEnabledAt(static_cast<Integer>(i)) ? 0u : Cardinal{ODS_DISABLED});
      item.hwndItem = this;
      item.hDC = c.Handle();
      item.rcItem = inner;
      Perform(CN_DRAWITEM, 0, reinterpret_cast<std::intptr_t>(&item));
    } else {
      DefaultDrawTab(static_cast<Integer>(i), inner, active);
    }
  };
  for (size_t i = 0; i < rects.size(); ++i)
    if (static_cast<Integer>(i) != current) draw_one(i);
  if (current >= 0 && current < static_cast<Integer>(rects.size())) draw_one(static_cast<size_t>(current));
  if (Focused() && current >= 0 && current < static_cast<Integer>(rects.size())) {
    const TRect& r = rects[static_cast<size_t>(current)];
    c.DrawFocusRect(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
  }
  // The arrows lie beyond the clip limit, so clipping has to end before they are drawn.
  c.SetClipRect(TRect());
  if (IsRectEmpty(g.back_arrow)) return;
  bool can_back = g.first > 0;
  // Arrows exist only when there is at least one tab, so taking the last rectangle is valid after
  // the check above.
  const TRect& last = rects.back();
  bool can_fwd = (g.vertical ? last.Bottom : last.Right) > g.limit;
  auto arrow = [&](const TRect& r, bool back, bool enabled) {
    c.Brush()->SetColor(clBtnFace);
    c.FillRect(r);
    DrawEdge3D(c, r, true);
    TColor ink = enabled ? clBtnText : clGrayText;
    c.Brush()->SetColor(ink);
    c.Pen()->SetColor(ink);
    Integer cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    if (!g.vertical) {
      if (back) c.Polygon({{cx + 2, cy - 4}, {cx + 2, cy + 4}, {cx - 2, cy}});
      else c.Polygon({{cx - 2, cy - 4}, {cx - 2, cy + 4}, {cx + 2, cy}});
    } else {
      if (back) c.Polygon({{cx - 4, cy + 2}, {cx + 4, cy + 2}, {cx, cy - 2}});
      else c.Polygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}});
    }
  };
  arrow(g.back_arrow, true, can_back);
  arrow(g.fwd_arrow, false, can_fwd);
}

// ---- TTabControl --------------------------------------------------------------------------------

TTabControl::TTabControl(TComponent* AOwner) : TCustomTabControl(AOwner), tabs_(std::make_unique<TStringList>()) {
  tabs_->OnChange = [this](TObject*) {
    // If the list shrinks below the selection, the selection is dropped and then falls to the
    // first tab: index 4 with 3 tabs left becomes -1, then 0. While loading, no tab is picked
    // automatically.
    if (tab_index_ >= tabs_->Count()) tab_index_ = -1;
    if (tab_index_ < 0 && tabs_->Count() > 0 && !ComponentState().Contains(csLoading)) tab_index_ = 0;
    TabsChanged();
  };
}

// The handler holds this control's pointer, so it is detached before the list is destroyed.
TTabControl::~TTabControl() { tabs_->OnChange = nullptr; }

TStrings* TTabControl::Tabs() { return tabs_.get(); }

std::vector<std::string> TTabControl::TabCaptions() const {
  std::vector<std::string> v;
  for (int i = 0; i < tabs_->Count(); ++i) v.push_back(tabs_->Get(i));
  return v;
}

// Selection from code: -1 clears it, other values out of range are ignored, and neither OnChanging
// nor OnChange is raised.
void TTabControl::SetTabIndex(Integer v) {
  if (v < -1 || v >= tabs_->Count() || v == tab_index_) return;
  tab_index_ = v;
  MakeTabVisible(v);
  Invalidate();
}

void TTabControl::SelectTabByUser(Integer Index) {
  if (Index < 0 || Index >= tabs_->Count() || Index == tab_index_) return;
  // The veto comes before any state changes, and Change comes last so its handler already sees the
  // new index.
  if (!CanChange()) return;
  tab_index_ = Index;
  MakeTabVisible(Index);
  Invalidate();
  Change();
}

// ---- TTabSheet ----------------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  SetVisible(false);
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
}

TTabSheet::~TTabSheet() {
  // A dying sheet takes itself out of the list. TPageControl's destructor clears this pointer
  // first, so a sheet that outlives its control skips the call.
  if (page_control_) page_control_->RemovePage(this);
}

// Does not set page_control_ itself. That happens in InsertPage, reached from InsertControl when
// the sheet becomes a child.
void TTabSheet::SetPageControl(TPageControl* p) { SetParent(p); }

// The place among all pages, hidden tabs included, whereas TabIndex counts visible tabs only. With
// A, B and C and B's tab hidden, C has page index 2 and tab index 1.
Integer TTabSheet::PageIndex() const {
  if (!page_control_) return -1;
  const auto& pages = page_control_->pages_;
  return static_cast<Integer>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetPageIndex(Integer v) {
  if (!page_control_) return;
  auto& pages = page_control_->pages_;
  Integer old = PageIndex();
  v = std::clamp<Integer>(v, 0, static_cast<Integer>(pages.size()) - 1);
  if (v == old) return;
  pages.erase(pages.begin() + old);
  // The index counts in the list after removal: moving A to 2 in A, B, C leaves B, C and then
  // gives B, C, A.
  pages.insert(pages.begin() + v, this);
  page_control_->TabsChanged();
}

Integer TTabSheet::TabIndex() const {
  if (!page_control_ || !tab_visible_) return -1;
  Integer t = 0;
  for (TTabSheet* s : page_control_->pages_) {
    if (s == this) return t;
    if (s->tab_visible_) ++t;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool v) {
  if (v == tab_visible_) return;
  // Hiding the active page's tab does not deactivate the page; its TabIndex becomes -1, so no tab
  // is drawn as current.
  tab_visible_ = v;
  if (page_control_) page_control_->TabsChanged();
}

void TTabSheet::SetImageIndex(Integer v) {
  image_index_ = v;
  // The image number has no effect on tab lengths, so only a repaint is needed, unlike a caption
  // change.
  if (page_control_) page_control_->Invalidate();
}

void TTabSheet::SetText(const std::string& s) {
  TWinControl::SetText(s);
  if (page_control_) page_control_->TabsChanged();
}

void TTabSheet::CMEnabledChanged(TMessage& Message) {
  TWinControl::CMEnabledChanged(Message);
  if (page_control_) page_control_->Invalidate();
}

// ---- TPageControl -------------------------------------------------------------------------------

TPageControl::TPageControl(TComponent* AOwner) : TCustomTabControl(AOwner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
}

TPageControl::~TPageControl() {
  for (TTabSheet* s : pages_) s->page_control_ = nullptr;
  pages_.clear();
  active_page_ = nullptr;
}

TTabSheet* TPageControl::Pages(Integer index) const {
  if (index < 0 || index >= PageCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return pages_[static_cast<size_t>(index)];
}

void TPageControl::InsertControl(TControl* c) {
  // The sheet becomes a child first, so InsertPage can place and show it inside this control.
  TCustomTabControl::InsertControl(c);
  if (auto* sheet = dynamic_cast<TTabSheet*>(c)) InsertPage(sheet);
}

void TPageControl::RemoveControl(TControl* c) {
  if (auto* sheet = dynamic_cast<TTabSheet*>(c); sheet && sheet->page_control_ == this) RemovePage(sheet);
  TCustomTabControl::RemoveControl(c);
}

void TPageControl::InsertPage(TTabSheet* page) {
  if (std::find(pages_.begin(), pages_.end(), page) != pages_.end()) return;
  pages_.push_back(page);
  page->page_control_ = this;
  page->SetBoundsRect(DisplayRect());
  // The first page becomes active by itself; later ones stay hidden until chosen.
  if (!active_page_) ChangeActivePage(page);
  else page->SetVisible(false);
  TabsChanged();
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  if (page == active_page_) {
    // The successor is looked up while the page is still in the list, since the search starts from
    // its index. It may have a hidden tab, and removing the last page wraps to the first. A lone
    // page finds itself, which counts as none.
    TTabSheet* next = FindNextPage(page, true, false);
    if (next == page) next = nullptr;
    // Cleared before the switch so that ChangeActivePage does not hide the leaving sheet or call
    // its OnHide; the sheet may be in its destructor.
    active_page_ = nullptr;
    pages_.erase(std::find(pages_.begin(), pages_.end(), page));
    page->page_control_ = nullptr;
    if (next) ChangeActivePage(next);
  } else {
    pages_.erase(it);
    page->page_control_ = nullptr;
  }
  TabsChanged();
}

// Walks the pages in a circle, trying CurPage itself last, so it can return CurPage when no other
// page qualifies. Callers compare for that.
TTabSheet* TPageControl::FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const {
  if (pages_.empty()) return nullptr;
  Integer n = PageCount();
  Integer start = CurPage ? CurPage->PageIndex() : -1;
  // Without a starting page, forward begins at the first page and backward at the last, because
  // the loop steps once before looking.
  if (start < 0) start = GoForward ? n - 1 : 0;
  Integer i = start;
  for (Integer k = 0; k < n; ++k) {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    TTabSheet* s = pages_[static_cast<size_t>(i)];
    if (!CheckTabVisible || s->TabVisible()) return s;
  }
  return nullptr;
}

void TPageControl::SelectNextPage(bool GoForward) {
  TTabSheet* page = FindNextPage(active_page_, GoForward, true);
  // CanChange is asked last, so OnChanging is raised only when there is really another page to go
  // to.
  if (!page || page == active_page_ || !CanChange()) return;
  ChangeActivePage(page);
  Change();
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // A sheet of another page control is ignored; null is accepted and leaves no page active.
  if (page && page->page_control_ != this) return;
  ChangeActivePage(page);
}

Integer TPageControl::ActivePageIndex() const { return active_page_ ? active_page_->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(Integer v) {
  if (v >= 0 && v < PageCount()) SetActivePage(pages_[static_cast<size_t>(v)]);
  else SetActivePage(nullptr);
}

Integer TPageControl::TabIndex() const { return active_page_ ? active_page_->TabIndex() : -1; }

TTabSheet* TPageControl::PageOfTab(Integer tab) const {
  if (tab < 0) return nullptr;
  for (TTabSheet* s : pages_) {
    if (!s->tab_visible_) continue;
    // Counts down over visible tabs only. With A, B and C and B's tab hidden, tab 1 passes A,
    // skips B and returns C. The order must match TabCaptions, or clicks would pick the wrong
    // page.
    if (tab-- == 0) return s;
  }
  return nullptr;
}

std::vector<std::string> TPageControl::TabCaptions() const {
  std::vector<std::string> v;
  for (TTabSheet* s : pages_)
    if (s->tab_visible_) v.push_back(s->Caption());
  return v;
}

Integer TPageControl::TabImageIndex(Integer Index) const {
  TTabSheet* s = PageOfTab(Index);
  return s ? s->ImageIndex() : -1;
}

bool TPageControl::TabEnabledAt(Integer Index) const {
  TTabSheet* s = PageOfTab(Index);
  return s && s->Enabled();
}

void TPageControl::SelectTabByUser(Integer Index) {
  TTabSheet* page = PageOfTab(Index);
  if (!page || page == active_page_ || !CanChange()) return;
  ChangeActivePage(page);
  Change();
}

// The one place where the active page is switched, for code and user alike. It raises the sheets'
// OnHide and OnShow but not OnChange, which the user paths add afterwards.
void TPageControl::ChangeActivePage(TTabSheet* page) {
  if (page == active_page_) return;
  TTabSheet* old = active_page_;
  TCustomForm* form = GetParentForm();
  // Checked before anything is hidden, while the form's active control can still be found inside
  // the old page.
  bool had_focus = form && old && old->ContainsControl(form->ActiveControl());
  if (page) {
    page->SetBoundsRect(DisplayRect());
    page->BringToFront();
    page->SetVisible(true);
  }
  // Set before OnHide and OnShow run, so their handlers already see the new page as active.
  active_page_ = page;
  if (old) {
    old->SetVisible(false);
    if (old->OnHide) old->OnHide(old);
  }
  if (page && page->OnShow) page->OnShow(page);
  // Focus that was inside the hidden page moves to the page control itself, not to a control on
  // the new page.
  if (had_focus && CanFocus()) SetFocus();
  MakeTabVisible(TabIndex());
  Invalidate();
}

// Refits all sheets, hidden ones included, so each already has the right size when it is shown.
void TPageControl::ReAlignSheets() {
  TRect d = DisplayRect();
  for (TTabSheet* s : pages_) s->SetBoundsRect(d);
}

void TPageControl::TabsChanged() {
  // The first tab appearing, the last one going or a new row thickness changes the display area,
  // so the sheets must follow.
  ReAlignSheets();
  TCustomTabControl::TabsChanged();
}

void TPageControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TCustomTabControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  ReAlignSheets();
}

void TPageControl::Resize() {
  TCustomTabControl::Resize();
  ReAlignSheets();
}

void TPageControl::CMDialogKey(TMessage& Message) {
  Word key = static_cast<Word>(Message.WParam);
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(Message.LParam));
  TCustomForm* form = GetParentForm();
  // Ctrl+Tab counts only when the focus is on this control or inside it. Without a parent form,
  // the focused control is looked up directly.
  TWinControl* focus = form ? form->ActiveControl() : FindFocusedControl();
  if (key == VK_TAB && shift.Contains(ssCtrl) && !shift.Contains(ssAlt) && focus &&
      (focus == this || ContainsControl(focus))) {
    SelectNextPage(!shift.Contains(ssShift));
    // The key is reported as handled even if no page changed, for example after a veto, so it does
    // not go on to other handling.
    Message.Result = 1;
    return;
  }
  TCustomTabControl::CMDialogKey(Message);
}
