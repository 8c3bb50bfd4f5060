// List boxes, combo boxes and scroll bars.
#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <unordered_map>

#include "gui/liveness.h"
#include "gui/popup.h"
#include "gui/stdctrls.h"
#include "gui/windraw.h"
#include "platform/rtl/strings.h"
#include "gui/qtbridge.h"

// List boxes and combo boxes here paint themselves on a canvas and handle keys and mouse in code,
// while the scroll bar wraps a Qt one. Both list and combo keep a snapshot of their item texts
// and, when the items change, use this text matching to carry the choice to its new index. User
// input ends in UserSelect, UserChoose, UserEdit or DoScrollCode, which raise events once state is
// set up; the index setters stay silent. A combo's drop-down is itself a list box that hands its
// choice back to the combo.
std::vector<int> MatchItems(const std::vector<std::string>& before, const TStrings& now) {
  // Maps a text to a queue of its old positions in rising order, so duplicates pair up first with
  // first. With before {a, b, a} and now {a, a, c} the result is {0, 2, -1}.
  std::unordered_map<std::string, std::deque<int>> where;
  for (size_t i = 0; i < before.size(); ++i) where[before[i]].push_back(static_cast<int>(i));
  std::vector<int> from(static_cast<size_t>(now.Count()), -1);
  for (int i = 0; i < now.Count(); ++i) {
    auto it = where.find(now.Get(i));
    // A text whose old positions are used up counts as new and keeps the -1.
    if (it == where.end() || it->second.empty()) continue;
    from[static_cast<size_t>(i)] = it->second.front();
    it->second.pop_front();
  }
  return from;
}

namespace {

// The index after `start` (wrapping) of the first item starting with `prefix`, ignoring case; -1 when none.
int FindPrefix(const TStrings& items, int start, const std::string& prefix) {
  int n = items.Count();
  if (n == 0 || prefix.empty()) return -1;
  std::string p = AnsiUpperCase(prefix);
  // k starts at 1, so the item at `start` is tried last: with 4 items and start 2 the order is 3,
  // 0, 1, 2. A negative start counts as -1 and the search begins at item 0.
  for (int k = 1; k <= n; ++k) {
    int i = ((start < 0 ? -1 : start) + k) % n;
    std::string s = items.Get(i);
    if (s.size() >= p.size() && AnsiUpperCase(s.substr(0, p.size())) == p) return i;
  }
  return -1;
}

}  // namespace

// --- TCustomListBox ------------------------------------------------------------------------------

TCustomListBox::TCustomListBox(TComponent* AOwner)
    : TCustomControl(AOwner), items_(std::make_unique<TControlItems>([this] { ItemsChanged(); })) {
  // The list's own clicks: OnClick follows a choice of item, not any click.
  TControlStyle s = ControlStyle();
  s.Exclude(csClickEvents);
  // Paint fills the whole client area itself, so nothing behind the list needs drawing.
  s.Include(csOpaque);
  SetControlStyle(s);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 97);
}

TCustomListBox::~TCustomListBox() = default;

// In lbStandard the row height follows the font, and item_height_ is kept without effect until
// another style is set.
Integer TCustomListBox::ItemHeight() const {
  return style_ == lbStandard ? MeasureHeight(*Font()) : item_height_;
}

void TCustomListBox::SetItemHeight(Integer h) {
  if (h < 1) h = 1;
  if (h == item_height_) return;
  item_height_ = h;
  // The control's height settles first, because the scroll bar is worked out from the room that is
  // left.
  AdjustIntegralHeight();
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetIntegralHeight(bool v) {
  if (v == integral_height_) return;
  integral_height_ = v;
  AdjustIntegralHeight();
}

void TCustomListBox::SetStyle(TListBoxStyle s) {
  if (s == style_) return;
  style_ = s;
  AdjustIntegralHeight();
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetMultiSelect(bool v) {
  if (v == multi_select_) return;
  multi_select_ = v;
  // Both directions start from cleared flags: switching multi-select on keeps just the current
  // item selected, and switching it off falls back to item_index_.
  selected_.assign(static_cast<size_t>(items_->Count()), false);
  if (v && item_index_ >= 0) selected_[static_cast<size_t>(item_index_)] = true;
  Invalidate();
}

void TCustomListBox::SetBorderStyle(TBorderStyle s) {
  if (s == border_style_) return;
  border_style_ = s;
  UpdateScrollBar();
  UpdateWidgetBounds();
  Invalidate();
}

// With multi-select the flags in selected_ decide, and a missing flag reads as not selected;
// otherwise the one current item does.
bool TCustomListBox::Selected(int index) const {
  if (index < 0 || index >= items_->Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  if (multi_select_) return index < static_cast<int>(selected_.size()) && selected_[static_cast<size_t>(index)];
  return index == item_index_;
}

// Changes the selection without raising Click or scrolling. In a one-choice list, deselecting an
// item that is not the current one leaves the choice alone.
void TCustomListBox::SetSelected(int index, bool v) {
  if (index < 0 || index >= items_->Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  if (multi_select_) {
    selected_.resize(static_cast<size_t>(items_->Count()), false);
    selected_[static_cast<size_t>(index)] = v;
  } else if (v) {
    item_index_ = index;
  } else if (item_index_ == index) {
    item_index_ = -1;
  }
  Invalidate();
}

// A one-choice list answers -1, not 0 or 1.
int TCustomListBox::SelCount() const {
  if (!multi_select_) return -1;
  return static_cast<int>(std::count(selected_.begin(), selected_.end(), true));
}

// An index out of range means no item. The new item is scrolled into view but Click is not raised,
// and with multi-select the flags in selected_ stay as they are.
void TCustomListBox::SetItemIndex(int index) {
  if (index < -1 || index >= items_->Count()) index = -1;
  if (index == item_index_) return;
  item_index_ = index;
  if (index >= 0) MakeVisible(index);
  Invalidate();
}

void TCustomListBox::SetTopIndex(int index) {
  int n = items_->Count();
  // The limit here is the last item, not the last full page; WMVScroll applies the tighter limit
  // before it calls this.
  index = std::clamp(index, 0, std::max(0, n - 1));
  if (index == top_index_) return;
  top_index_ = index;
  if (HandleAllocated() && ScrollBarVisible(SB_VERT)) SetScrollPos(SB_VERT, top_index_);
  Invalidate();
}

TRect TCustomListBox::ItemsRect() const {
  TRect r = ClientRect();
  // The two pixels are the sunken edge that Paint draws for bsSingle.
  if (border_style_ == bsSingle) InflateRect(r, -2, -2);
  // A control smaller than its border gives an empty rectangle, not an inverted one, so heights
  // taken from it are not negative.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// Variable rows are measured anew on each call, with item_height_ as the starting value, so an
// OnMeasureItem handler runs during painting, hit tests and scrolling. The minimum of 1 keeps the
// loops that add up variable heights moving forward.
Integer TCustomListBox::HeightOf(int index) const {
  if (style_ != lbOwnerDrawVariable) return ItemHeight();
  Integer h = item_height_;
  const_cast<TCustomListBox*>(this)->MeasureItem(index, h);
  return std::max<Integer>(1, h);
}

void TCustomListBox::MeasureItem(int Index, Integer& Height) {
  OnMeasureItem(this, Index, Height);
}

// Adds up row heights from the top row, downwards or upwards, so the result may lie outside the
// visible area. With the area at 2, rows of 10 and top row 3, item 5 starts at 22 and item 1 at
// -18.
TRect TCustomListBox::ItemRect(int index) const {
  TRect area = ItemsRect();
  Integer y = area.Top;
  if (index >= top_index_) {
    for (int i = top_index_; i < index; ++i) y += HeightOf(i);
  } else {
    for (int i = index; i < top_index_; ++i) y -= HeightOf(i);
  }
  return Rect(area.Left, y, area.Right, y + HeightOf(index));
}

// A miss gives -1 when `Existing` is set, otherwise the item count, which is the position after
// the last item. A row cut off by the bottom edge still counts as hit.
int TCustomListBox::ItemAtPos(const TPoint& p, bool Existing) const {
  TRect area = ItemsRect();
  int n = items_->Count();
  if (p.X < area.Left || p.X >= area.Right || p.Y < area.Top) return Existing ? -1 : n;
  Integer y = area.Top;
  for (int i = top_index_; i < n; ++i) {
    Integer h = HeightOf(i);
    if (p.Y < y + h) return i;
    y += h;
    if (y >= area.Bottom) break;
  }
  return Existing ? -1 : n;
}

int TCustomListBox::VisibleCount() const {
  TRect area = ItemsRect();
  int n = items_->Count();
  Integer y = area.Top;
  int count = 0;
  for (int i = top_index_; i < n; ++i) {
    y += HeightOf(i);
    // A row that fits only in part is not counted.
    if (y > area.Bottom) break;
    ++count;
  }
  // With fixed rows the result does not shrink near the end of the list. In a room of 100 with
  // rows of 13 and just two items from the top row on, count is 2 but the result is 7, so the page
  // size stays steady.
  if (n <= top_index_ || style_ != lbOwnerDrawVariable) {
    // Beyond the items, the room counts at the fixed height.
    Integer h = std::max<Integer>(1, ItemHeight());
    return std::max(count, static_cast<int>(area.Height() / h));
  }
  return count;
}

void TCustomListBox::MakeVisible(int index) {
  if (index < 0 || index >= items_->Count()) return;
  if (index < top_index_) {
    SetTopIndex(index);
    return;
  }
  TRect area = ItemsRect();
  int top = top_index_;
  // Moves the top row down until the item's lower edge fits, which scrolls no further than needed.
  // With room for 4 equal rows, top 0 and index 5, it stops at top 2. An item taller than the area
  // ends up as the top row.
  while (top < index) {
    Integer y = area.Top;
    for (int i = top; i <= index; ++i) y += HeightOf(i);
    if (y <= area.Bottom) break;
    ++top;
  }
  SetTopIndex(top);
}

void TCustomListBox::UpdateScrollBar() {
  if (!HandleAllocated()) return;
  int n = items_->Count();
  TRect area = ItemsRect();
  Integer total = 0;
  // Adding stops once the room is exceeded, so a long variable-height list is not measured to its
  // end.
  for (int i = 0; i < n && total <= area.Height(); ++i) total += HeightOf(i);
  bool need = total > area.Height();
  if (need != ScrollBarVisible(SB_VERT)) ShowScrollBar(SB_VERT, need);
  if (need) {
    int fit = std::max(1, VisibleCount());
    // The range covers the item indexes and the page takes up its end: with 20 items and a page of
    // 7 the thumb reaches 13, the same limit as max_top in WMVScroll.
    SetScrollRange(SB_VERT, 0, n - 1);
    SetScrollPage(SB_VERT, fit);
    SetScrollPos(SB_VERT, top_index_);
  } else if (top_index_ != 0) {
    top_index_ = 0;
    Invalidate();
  }
}

// Shrinks the control to a whole number of rows, but to no fewer than one. Variable rows have no
// common height, and while loading or without a handle the height is left alone.
void TCustomListBox::AdjustIntegralHeight() {
  if (!integral_height_ || style_ == lbOwnerDrawVariable || adjusting_ || !HandleAllocated() ||
      ComponentState().Contains(csLoading))
    return;
  Integer ih = std::max<Integer>(1, ItemHeight());
  // The frame is whatever the control's height has beyond the item area. With a height of 97, a
  // frame of 4 and rows of 13, the room of 93 holds 7 rows, so the new height is 4 + 91 = 95.
  Integer frame = Height() - ItemsRect().Height();
  Integer rows = std::max<Integer>(1, ItemsRect().Height() / ih);
  Integer h = frame + rows * ih;
  if (h == Height()) return;
  // SetHeight can lead to Resize, which calls this method again; the flag makes that inner call
  // return at once.
  adjusting_ = true;
  SetHeight(h);
  adjusting_ = false;
}

void TCustomListBox::CreateHandle() {
  TCustomControl::CreateHandle();
  // Both calls do nothing without a handle, so settings made earlier take effect here.
  AdjustIntegralHeight();
  UpdateScrollBar();
}

void TCustomListBox::Resize() {
  TCustomControl::Resize();
  AdjustIntegralHeight();
  UpdateScrollBar();
}

void TCustomListBox::CMFontChanged(TMessage& m) {
  TCustomControl::CMFontChanged(m);
  AdjustIntegralHeight();
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::ItemsChanged() {
  // Must run before snapshot_ is replaced, since the matching compares the old texts with the new
  // ones.
  ItemsMoved(MatchItems(snapshot_, *items_));
  snapshot_ = items_->ToVector();
  int n = items_->Count();
  // Removing items can leave the top row past the end; painting and hit tests start from it.
  if (top_index_ >= n) top_index_ = std::max(0, n - 1);
  UpdateScrollBar();
  Invalidate();
}

// `from` gives the old index for each new one, or -1 for a new item. With "b" current in {a, b},
// inserting "x" in front gives {-1, 0, 1}, so the current index moves from 1 to 2. An item that is
// removed, or whose text changes, loses its selection.
void TCustomListBox::ItemsMoved(const std::vector<int>& from) {
  std::vector<bool> selected(from.size(), false);
  int index = -1, anchor = -1;
  for (size_t i = 0; i < from.size(); ++i) {
    int f = from[i];
    if (f < 0) continue;
    if (f < static_cast<int>(selected_.size())) selected[i] = selected_[static_cast<size_t>(f)];
    if (f == item_index_) index = static_cast<int>(i);
    if (f == anchor_) anchor = static_cast<int>(i);
  }
  selected_ = std::move(selected);
  item_index_ = index;
  anchor_ = anchor;
}

// Relies on Paint having set the brush, font and clip for the row's state. An owner-draw handler
// replaces the whole drawing, background included.
void TCustomListBox::DrawItem(int Index, TRect Rect, TOwnerDrawState State) {
  if (IsOwnerDraw() && OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  TCanvas& c = *Canvas();
  c.FillRect(Rect);
  if (Index < items_->Count()) c.TextRect(Rect, Rect.Left + 2, Rect.Top, items_->Get(Index));
}

void TCustomListBox::Paint() {
  TCanvas& c = *Canvas();
  TRect client = ClientRect();
  c.Brush()->SetColor(Color());
  c.Brush()->SetStyle(bsSolid);
  c.FillRect(client);
  if (border_style_ == bsSingle) {
    TRect frame = Rect(0, 0, Width(), Height());
    DrawEdge(&c, frame, EDGE_SUNKEN, BF_RECT);
  }
  TRect area = ItemsRect();
  bool focused = Focused();
  int n = items_->Count();
  Integer y = area.Top;
  for (int i = top_index_; i < n && y < area.Bottom; ++i) {
    TRect r = Rect(area.Left, y, area.Right, y + HeightOf(i));
    y = r.Bottom;
    TOwnerDrawState state;
    bool selected = multi_select_ ? (i < static_cast<int>(selected_.size()) && selected_[static_cast<size_t>(i)])
                                  : i == item_index_;
    if (selected) state.Include(odSelected);
    if (focused && i == item_index_) state.Include(odFocused);
    if (!Enabled()) state.Include(odDisabled);
    // The font is set again for each row, because the row before may have changed its colour for
    // highlighting.
    c.SetFont(*Font());
    c.Brush()->SetStyle(bsSolid);
    if (selected) {
      c.Brush()->SetColor(clHighlight);
      c.Font()->SetColor(clHighlightText);
    } else {
      c.Brush()->SetColor(Color());
      if (!Enabled()) c.Font()->SetColor(clGrayText);
    }
    TRect clip;
    // The last row may reach below the area; the clip keeps it off the border.
    IntersectRect(clip, r, area);
    c.SetClipRect(clip);
    DrawItem(i, r, state);
    if (state.Contains(odFocused)) c.DrawFocusRect(r);
    c.SetClipRect(Rect(0, 0, 0, 0));
  }
}

// The common end of keyboard and mouse choices. Click comes last, so its handler sees the new
// index, selection and scroll position.
void TCustomListBox::UserSelect(int index, TShiftState Shift) {
  int n = items_->Count();
  if (index < 0 || index >= n) return;
  if (multi_select_) {
    selected_.resize(static_cast<size_t>(n), false);
    if (Shift.Contains(ssCtrl)) {
      // Ctrl toggles one item, leaves the others as they are and makes this item the start of the
      // next Shift range.
      selected_[static_cast<size_t>(index)] = !selected_[static_cast<size_t>(index)];
      anchor_ = index;
    } else if (Shift.Contains(ssShift) && anchor_ >= 0) {
      // The anchor stays put while Shift extends the range: with anchor 2, choosing 5 selects 2 to
      // 5, and then choosing 1 selects 1 to 2.
      std::fill(selected_.begin(), selected_.end(), false);
      for (int i = std::min(anchor_, index); i <= std::max(anchor_, index); ++i) selected_[static_cast<size_t>(i)] = true;
    } else {
      std::fill(selected_.begin(), selected_.end(), false);
      selected_[static_cast<size_t>(index)] = true;
      anchor_ = index;
    }
  }
  item_index_ = index;
  MakeVisible(index);
  Invalidate();
  Click();
}

void TCustomListBox::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  int n = items_->Count();
  // A key set to 0 has been used up by the base call. The empty list must leave here too, as the
  // clamp below would get an upper limit of -1.
  if (Key == 0 || n == 0) return;
  // A page is one row less than what is visible, so one row stays in view: 7 visible rows move by
  // 6.
  int page = std::max(1, VisibleCount() - 1);
  int cur = item_index_;
  int next = cur;
  switch (Key) {
    case VK_UP: next = cur < 0 ? 0 : cur - 1; break;
    case VK_DOWN: next = cur + 1; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    case VK_PRIOR: next = cur - page; break;
    case VK_NEXT: next = cur < 0 ? page : cur + page; break;
    case VK_SPACE:
      // Passing ssCtrl makes the space bar toggle the current item without clearing the others.
      if (multi_select_ && cur >= 0) UserSelect(cur, TShiftState{ssCtrl});
      return;
    default: return;
  }
  next = std::clamp(next, 0, n - 1);
  // At either end of the list the index does not change, so Click is not raised again.
  if (next != cur) UserSelect(next, Shift);
}

void TCustomListBox::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  if (static_cast<unsigned char>(Key) <= ' ') return;
  // The search starts after the current item, so pressing the same letter repeatedly steps through
  // the items that begin with it.
  int found = FindPrefix(*items_, item_index_, std::string(1, Key));
  if (found >= 0 && found != item_index_) UserSelect(found, {});
}

// Asks for arrows and characters, which a dialog would otherwise use for moving between controls
// and for shortcuts.
void TCustomListBox::WMGetDlgCode(TMessage& m) { m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TCustomListBox::WMVScroll(TMessage& m) {
  int code = static_cast<int>(m.WParam & 0xFFFF);
  int thumb = static_cast<int>((m.WParam >> 16) & 0xFFFF);
  int n = items_->Count();
  int page = std::max(1, VisibleCount());
  // Keeps the last page full: with 20 items and a page of 7 the top row goes no further than 13.
  int max_top = std::max(0, n - page);
  int top = top_index_;
  switch (code) {
    case SB_LINEUP: --top; break;
    case SB_LINEDOWN: ++top; break;
    case SB_PAGEUP: top -= page; break;
    case SB_PAGEDOWN: top += page; break;
    case SB_THUMBPOSITION: case SB_THUMBTRACK: top = thumb; break;
    case SB_TOP: top = 0; break;
    case SB_BOTTOM: top = max_top; break;
    default: return;
  }
  SetTopIndex(std::clamp(top, 0, max_top));
}

void TCustomListBox::WMSetFocus(TMessage& m) {
  TCustomControl::WMSetFocus(m);
  // The focus rectangle depends on the focus, so the rows are drawn again.
  Invalidate();
}

void TCustomListBox::WMKillFocus(TMessage& m) {
  TCustomControl::WMKillFocus(m);
  Invalidate();
}

void TCustomListBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The second press of a double click does not choose again, so Click is not raised twice for it.
  if (Button == mbLeft && !Shift.Contains(ssDouble)) {
    int index = ItemAtPos({X, Y}, true);
    if (index >= 0) UserSelect(index, Shift);
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomListBox::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  // Dragging with the button down moves the choice along (one-choice lists).
  if (ControlState().Contains(csLButtonDown) && !multi_select_) {
    int index = ItemAtPos({X, Y}, true);
    // Moving within the same row must not raise Click over and over.
    if (index >= 0 && index != item_index_) UserSelect(index, {});
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomListBox::WndProc(TMessage& m) {
  // A disabled list takes no mouse input.
  if (m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MBUTTONDBLCLK && !Enabled()) return;
  // A list in a pop-up works without the focus; another list drops the press if it cannot take the
  // focus.
  if ((m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) && !IsPopup() && !TakeFocusOnPress(this)) return;
  if (m.Msg == LB_SELECTSTRING) {
    // Selects the next item starting with the text (no event); its index, or -1.
    const char* text = reinterpret_cast<const char*>(m.LParam);
    int found = text ? FindPrefix(*items_, static_cast<int>(m.WParam), text) : -1;
    if (found >= 0) SetItemIndex(found);
    m.Result = found;
    return;
  }
  TCustomControl::WndProc(m);
}

// --- The drop-down list of a combo box -------------------------------------------------------------

// A pop-up list below its combo box: it never takes the focus (the combo keeps
// it and steers the list), follows the mouse, and a release on an item chooses it.
class TComboListWindow : public TCustomListBox {
 public:
  // Has no component owner, because the combo holds it through list_. The border comes from the
  // window style, and the height is computed by the combo, so the list must not round it to whole
  // rows.
  explicit TComboListWindow(TCustomComboBox* combo) : TCustomListBox(nullptr), combo_(combo) {
    SetVisible(false);
    SetTabStop(false);
    SetIntegralHeight(false);
    SetBorderStyle(bsNone);
  }
  // Moves just the marked row; the combo's own index and text do not change and no event is
  // raised.
  void Highlight(int index) {
    TCustomListBox::SetItemIndex(index);
  }

 protected:
  void CreateParams(TCreateParams& p) override {
    TCustomListBox::CreateParams(p);
    // A pop-up window, unlike a child, may reach beyond the form that holds the combo.
    p.Style = (p.Style & ~static_cast<Cardinal>(WS_CHILD)) | WS_POPUP | WS_BORDER;
    p.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  }
  void DrawItem(int Index, TRect Rect, TOwnerDrawState State) override {
    // Owner drawing happens on the combo's canvas, as the combo's own items.
    TCanvas& mine = *Canvas();
    TCanvas& theirs = *combo_->Canvas();
    // The combo's canvas draws through this window's painter for the time of the call, so a
    // handler that draws on the combo's canvas paints into the list. Font, brush and clip are
    // copied because Paint set them on the list's canvas.
    TPainterAttached attached(theirs, mine.Painter());
    theirs.SetFont(*mine.Font());
    theirs.Brush()->Assign(*mine.Brush());
    if (mine.HasClipRect()) theirs.SetClipRect(mine.ClipRect());
    TCleanup unclipped([&] { theirs.SetClipRect(::Rect(0, 0, 0, 0)); });
    combo_->DrawItem(Index, Rect, State);
    // The clip is lifted while the combo's canvas is still attached to this painter, and only then
    // is it detached.
    unclipped.Close();
    attached.Close();
  }
  void MeasureItem(int Index, Integer& Height) override { combo_->MeasureItem(Index, Height); }
  // A press or a key in the list marks a row; the combo takes the item over in MouseUp.
  void UserSelect(int index, TShiftState) override { Highlight(index); }
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override {
    int index = ItemAtPos({X, Y}, true);
    if (index >= 0) Highlight(index);
    TCustomListBox::MouseMove(Shift, X, Y);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override {
    TCustomListBox::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    int index = ItemAtPos({X, Y}, true);
    // Held in a local, so nothing after UserChoose, which runs the Click and Change handlers,
    // reads a member of this window. A release outside the items closes the list without a choice.
    TCustomComboBox* combo = combo_;
    if (index >= 0) combo->UserChoose(index);
    combo->SetDroppedDown(false);
  }

 private:
  TCustomComboBox* combo_;
};

// --- TCustomComboBox -----------------------------------------------------------------------------

TCustomComboBox::TCustomComboBox(TComponent* AOwner)
    : TCustomControl(AOwner), items_(std::make_unique<TControlItems>([this] { ItemsChanged(); })) {
  TControlStyle s = ControlStyle();
  s.Exclude(csClickEvents);
  s.Include(csOpaque);
  SetControlStyle(s);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
  AdjustHeight();
}

TCustomComboBox::~TCustomComboBox() = default;

Integer TCustomComboBox::ItemHeight() const { return IsOwnerDraw() ? item_height_ : MeasureHeight(*Font()); }

void TCustomComboBox::SetItemHeight(Integer h) {
  if (h < 1) h = 1;
  if (h == item_height_) return;
  item_height_ = h;
  AdjustHeight();
  Invalidate();
}

// The height is preset before OnMeasureItem runs, so a handler that leaves it alone gets the
// standard row.
Integer TCustomComboBox::ListItemHeight(int index) {
  Integer h = ItemHeight();
  if (style_ == csOwnerDrawVariable) MeasureItem(index, h);
  return std::max<Integer>(1, h);
}

Integer TCustomComboBox::FixedHeight() const {
  // The 6 pixels match the 3 that Paint leaves above and below the field, so an item height of 16
  // gives 22. Text gets two pixels more: a font height of 13 gives 21.
  return IsOwnerDraw() ? item_height_ + 6 : MeasureHeight(*Font()) + 8;
}

void TCustomComboBox::AdjustHeight() {
  // SetBounds replaces the height passed here with FixedHeight.
  if (style_ != csSimple && FixedHeight() != Height()) SetBounds(Left(), Top(), Width(), Height());
}

void TCustomComboBox::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // The height of a combo box with a drop-down list is its own (the font's or the items').
  if (style_ != csSimple) AHeight = FixedHeight();
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TCustomComboBox::SetStyle(TComboBoxStyle s) {
  if (s == style_) return;
  style_ = s;
  // A drop-down list shows nothing but the text of an item, so text typed under another style is
  // dropped.
  if (style_ == csDropDownList) TCustomControl::SetText(item_index_ >= 0 ? items_->Get(item_index_) : "");
  AdjustHeight();
  Invalidate();
}

void TCustomComboBox::Clear() {
  items_->Clear();
  item_index_ = -1;
  // ItemsChanged empties the text just for csDropDownList, so typed text needs clearing here.
  TCustomControl::SetText("");
  sel_start_ = sel_length_ = 0;
  Invalidate();
}

// Runs through even when the index is the same, so edited text goes back to the item's text. Click
// and Change are not raised.
void TCustomComboBox::SetItemIndex(int index) {
  if (index < -1 || index >= items_->Count()) index = -1;
  item_index_ = index;
  TCustomControl::SetText(index >= 0 ? items_->Get(index) : "");
  sel_start_ = 0;
  sel_length_ = Editable() && Focused() ? static_cast<Integer>(Text().size()) : 0;
  if (list_ && DroppedDown()) list_->Highlight(index);
  Invalidate();
}

void TCustomComboBox::SetText(const std::string& s) {
  int index = items_->IndexOf(s);
  if (style_ == csDropDownList) {
    item_index_ = index;
    TCustomControl::SetText(index >= 0 ? items_->Get(index) : "");
  } else {
    // IndexOf's find counts only if the text is exactly equal; otherwise the text stays as free
    // text with no item chosen. A drop-down list takes the item's own spelling instead, or goes
    // empty.
    item_index_ = index >= 0 && items_->Get(index) == s ? index : -1;
    TCustomControl::SetText(s);
  }
  sel_start_ = sel_length_ = 0;
  Invalidate();
}

void TCustomComboBox::SetSelStart(Integer v) {
  sel_start_ = std::clamp<Integer>(v, 0, static_cast<Integer>(Text().size()));
  // Setting the start drops the selection, so a caller that wants both sets the start first and
  // the length after it. Both are counted in bytes of the text.
  sel_length_ = 0;
  Invalidate();
}

void TCustomComboBox::SetSelLength(Integer v) {
  sel_length_ = std::clamp<Integer>(v, 0, static_cast<Integer>(Text().size()) - sel_start_);
  Invalidate();
}

void TCustomComboBox::SelectAll() {
  sel_start_ = 0;
  sel_length_ = static_cast<Integer>(Text().size());
  Invalidate();
}

void TCustomComboBox::ItemsChanged() {
  // The matching needs the old snapshot, so it comes before the snapshot is renewed.
  std::vector<int> from = MatchItems(snapshot_, *items_);
  int index = -1;
  for (size_t i = 0; i < from.size(); ++i)
    if (from[i] >= 0 && from[i] == item_index_) index = static_cast<int>(i);
  item_index_ = index;
  if (style_ == csDropDownList && index < 0) TCustomControl::SetText("");
  snapshot_ = items_->ToVector();
  // An open list gets the new items at once; a closed one is filled when it next opens.
  if (list_ && DroppedDown()) {
    list_->SetItems(*items_);
    list_->Highlight(item_index_);
  }
  Invalidate();
}

void TCustomComboBox::Change() {
  OnChange(this);
}

void TCustomComboBox::DropDown() {
  OnDropDown(this);
}

void TCustomComboBox::CloseUp() {}

void TCustomComboBox::DrawItem(int Index, TRect Rect, TOwnerDrawState State) {
  if (IsOwnerDraw() && OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  TCanvas& c = *Canvas();
  c.FillRect(Rect);
  // Paint passes -1 when no item is chosen; then just the background is filled. An owner-draw
  // handler gets the -1 as well.
  if (Index >= 0 && Index < items_->Count()) c.TextRect(Rect, Rect.Left + 2, Rect.Top, items_->Get(Index));
}

void TCustomComboBox::MeasureItem(int Index, Integer& Height) {
  OnMeasureItem(this, Index, Height);
}

// The user's counterpart to SetItemIndex: it raises Click and then Change, after index, text and
// selection are set.
void TCustomComboBox::UserChoose(int index) {
  if (index < 0 || index >= items_->Count()) return;
  item_index_ = index;
  TCustomControl::SetText(items_->Get(index));
  sel_start_ = 0;
  sel_length_ = Editable() ? static_cast<Integer>(Text().size()) : 0;
  if (list_ && DroppedDown()) list_->Highlight(index);
  Invalidate();
  Click();
  Change();
}

void TCustomComboBox::UserEdit(const std::string& text, Integer caret) {
  TCustomControl::SetText(text);
  sel_start_ = caret;
  sel_length_ = 0;
  int index = items_->IndexOf(text);
  // Typing an item's exact text makes it the current item. Change is raised, but Click is not.
  item_index_ = index >= 0 && items_->Get(index) == text ? index : -1;
  Invalidate();
  Change();
}

bool TCustomComboBox::DroppedDown() const { return list_ && list_->Visible(); }

void TCustomComboBox::SetDroppedDown(bool v) {
  if (v == DroppedDown()) return;
  if (v) {
    if (style_ == csSimple) return;
    // Comes before the items are copied and counted, so an OnDropDown handler can still fill them.
    DropDown();
    if (!list_) list_ = std::make_unique<TComboListWindow>(this);
    TComboListWindow& list = *list_;
    list.SetStyle(style_ == csOwnerDrawFixed ? lbOwnerDrawFixed
                  : style_ == csOwnerDrawVariable ? lbOwnerDrawVariable
                                                  : lbStandard);
    list.SetItemHeight(ItemHeight());
    list.SetFont(*Font());
    list.SetItems(*items_);
    // An empty combo still opens with one blank row.
    int shown = std::clamp(items_->Count(), 1, drop_down_count_);
    // Starts with one pixel each for the upper and lower border. Three items of 13 with a limit of
    // 8 give 2 + 39 = 41.
    Integer h = 2;
    for (int i = 0; i < shown; ++i) h += i < items_->Count() ? ListItemHeight(i) : ItemHeight();
    TPoint p = ClientToScreen({0, Height()});
    list.SetBounds(p.X, p.Y, std::max(Width(), dropped_width_), h);
    list.Highlight(item_index_);
    // The window must exist before it is tied to the combo's window, and that happens before it is
    // shown.
    list.HandleNeeded();
    AttachPopupToWindowOf(&list, this);
    list.Show();
  } else {
    // list_ is set here, since DroppedDown was true. Hiding comes first, so DroppedDown is already
    // false in CloseUp.
    list_->Hide();
    CloseUp();
  }
  Invalidate();
}

TRect TCustomComboBox::ButtonRect() const {
  // The empty rectangle at the right edge is not hit by any press and leaves the width to the
  // text.
  if (style_ == csSimple) return Rect(Width() - 2, 2, Width() - 2, Height() - 2);
  Integer w = GetSystemMetrics(SM_CXVSCROLL);
  return Rect(Width() - 2 - w, 2, Width() - 2, Height() - 2);
}

void TCustomComboBox::Paint() {
  TCanvas& c = *Canvas();
  TRect client = Rect(0, 0, Width(), Height());
  c.Brush()->SetColor(Color());
  c.Brush()->SetStyle(bsSolid);
  c.FillRect(client);
  TRect frame = client;
  DrawEdge(&c, frame, EDGE_SUNKEN, BF_RECT);
  TRect button = ButtonRect();
  if (style_ != csSimple) {
    Cardinal st = DFCS_SCROLLCOMBOBOX;
    if (DroppedDown()) st |= DFCS_PUSHED;
    if (!Enabled()) st |= DFCS_INACTIVE;
    DrawFrameControl(&c, button, DFC_SCROLL, st);
  }
  TRect text = Rect(3, 3, button.Left - 1, Height() - 3);
  // While the list is open the highlight belongs to its row, not to the field.
  bool focused = Focused() && !DroppedDown();
  c.SetFont(*Font());
  if (!Enabled()) c.Font()->SetColor(clGrayText);
  // Without editing, the field is highlighted as a whole. An editable one needs its full text
  // selected; empty text does not count, so the caret is drawn instead.
  bool whole = Editable() ? (sel_length_ > 0 && sel_length_ == static_cast<Integer>(Text().size())) : true;
  TOwnerDrawState state{odComboBoxEdit};
  if (focused && whole) {
    state.Include(odSelected);
    state.Include(odFocused);
    c.Brush()->SetColor(clHighlight);
    c.Font()->SetColor(clHighlightText);
  }
  c.SetClipRect(text);
  if (IsOwnerDraw() && !Editable()) {
    DrawItem(item_index_, text, state);
  } else {
    c.FillRect(text);
    Integer th = c.TextHeight("Wg");
    c.TextRect(text, text.Left + 1, text.Top + (text.Height() - th) / 2, Text());
    if (Editable() && Focused() && !whole) {
      // The caret.
      Integer x = text.Left + 1 + c.TextWidth(Text().substr(0, static_cast<size_t>(sel_start_)));
      c.Pen()->SetColor(clWindowText);
      c.MoveTo(x, text.Top + 1);
      c.LineTo(x, text.Bottom - 1);
    }
  }
  c.SetClipRect(Rect(0, 0, 0, 0));
  if (focused && !Editable()) c.DrawFocusRect(text);
}

void TCustomComboBox::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == 0) return;
  bool alt = Shift.Contains(ssAlt);
  // Alt+F4 is left alone, since it closes the window.
  if ((Key == VK_F4 && !alt) || (alt && (Key == VK_UP || Key == VK_DOWN))) {
    SetDroppedDown(!DroppedDown());
    return;
  }
  // Arrow keys in an open list have already changed the combo through UserChoose, so Enter and
  // Escape both just close it; Escape does not bring the earlier item back.
  if (DroppedDown() && (Key == VK_RETURN || Key == VK_ESCAPE)) {
    SetDroppedDown(false);
    return;
  }
  int n = items_->Count();
  int cur = item_index_;
  int next = cur;
  int page = std::max(1, drop_down_count_ - 1);
  switch (Key) {
    case VK_UP: next = cur < 0 ? 0 : cur - 1; break;
    case VK_DOWN: next = cur + 1; break;
    case VK_PRIOR: next = cur - page; break;
    case VK_NEXT: next = cur < 0 ? page : cur + page; break;
    case VK_HOME:
    case VK_END:
      if (Editable()) {
        SetSelStart(Key == VK_HOME ? 0 : static_cast<Integer>(Text().size()));
        return;
      }
      next = Key == VK_HOME ? 0 : n - 1;
      break;
    case VK_LEFT:
    case VK_RIGHT:
      if (Editable()) {
        // A selection collapses to the side of the key: start 2 with length 3 goes to 2 on Left
        // and to 5 on Right. Without one the caret moves by one, and SetSelStart keeps it inside
        // the text.
        Integer caret = sel_length_ > 0 ? (Key == VK_LEFT ? sel_start_ : sel_start_ + sel_length_)
                                        : sel_start_ + (Key == VK_LEFT ? -1 : 1);
        SetSelStart(caret);
        return;
      }
      next = Key == VK_LEFT ? cur - 1 : cur + 1;
      break;
    case VK_DELETE:
      if (Editable()) {
        std::string t = Text();
        // Deletes the selection, or else the one character after the caret; at the end of the text
        // nothing happens and Change is not raised.
        Integer len = sel_length_ > 0 ? sel_length_ : (sel_start_ < static_cast<Integer>(t.size()) ? 1 : 0);
        if (len > 0) UserEdit(t.erase(static_cast<size_t>(sel_start_), static_cast<size_t>(len)), sel_start_);
      }
      return;
    default: return;
  }
  // With no items the upper limit of the clamp would fall below its lower one.
  if (n == 0) return;
  next = std::clamp(next, 0, n - 1);
  if (next != cur) UserChoose(next);
}

void TCustomComboBox::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  auto ch = static_cast<unsigned char>(Key);
  if (ch == 0) return;
  if (!Editable()) {
    if (ch > ' ') {
      int found = FindPrefix(*items_, item_index_, std::string(1, Key));
      if (found >= 0 && found != item_index_) UserChoose(found);
    }
    return;
  }
  std::string t = Text();
  // Backspace removes the selection, or else the character before the caret.
  if (ch == 8) {
    if (sel_length_ > 0) UserEdit(t.erase(static_cast<size_t>(sel_start_), static_cast<size_t>(sel_length_)), sel_start_);
    else if (sel_start_ > 0) UserEdit(t.erase(static_cast<size_t>(sel_start_ - 1), 1), sel_start_ - 1);
    return;
  }
  if (ch < ' ') return;
  std::string s(1, Key);
  if (char_case_ == ecUpperCase) s = AnsiUpperCase(s);
  if (char_case_ == ecLowerCase) s = AnsiLowerCase(s);
  // The selection is about to be replaced, so it does not count: with a limit of 5 and 5
  // characters, 2 of them selected, the length is 3 and the key is accepted. A limit of 0 means
  // none.
  if (max_length_ > 0 && static_cast<Integer>(t.size()) - sel_length_ >= max_length_) {
    MessageBeep(0);
    return;
  }
  t.replace(static_cast<size_t>(sel_start_), static_cast<size_t>(sel_length_), s);
  UserEdit(t, sel_start_ + 1);
}

void TCustomComboBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Without an edit field a press anywhere toggles the list; with one, just the button does, and a
  // press in the text puts the caret at its end.
  if (Button == mbLeft && (style_ == csDropDownList || IsOwnerDraw() || PtInRect(ButtonRect(), {X, Y})))
    SetDroppedDown(!DroppedDown());
  else if (Button == mbLeft && Editable())
    SetSelStart(static_cast<Integer>(Text().size()));
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomComboBox::WMGetDlgCode(TMessage& m) {
  m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
  // With the list open, Enter and Escape must reach KeyDown to close it, not the dialog's default
  // and cancel buttons.
  if (DroppedDown()) m.Result |= DLGC_WANTALLKEYS;
}

void TCustomComboBox::WMSetFocus(TMessage& m) {
  TCustomControl::WMSetFocus(m);
  if (Editable()) SelectAll();
  Invalidate();
}

void TCustomComboBox::WMKillFocus(TMessage& m) {
  TCustomControl::WMKillFocus(m);
  SetDroppedDown(false);
  Invalidate();
}

void TCustomComboBox::CMCancelMode(TMessage& m) {
  TCustomControl::CMCancelMode(m);
  auto* sender = reinterpret_cast<TControl*>(m.LParam);
  // The message names the control concerned. The combo and its own list leave the list open;
  // another control closes it.
  if (sender != this && (!list_ || sender != list_.get())) SetDroppedDown(false);
}

void TCustomComboBox::CMExit(TMessage& m) {
  SetDroppedDown(false);
  TCustomControl::CMExit(m);
}

void TCustomComboBox::CMFontChanged(TMessage& m) {
  TCustomControl::CMFontChanged(m);
  AdjustHeight();
  Invalidate();
}

void TCustomComboBox::WndProc(TMessage& m) {
  // A disabled combo box takes no mouse input.
  if (m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MBUTTONDBLCLK && !Enabled()) return;
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!TakeFocusOnPress(this)) return;
      break;
    case CB_SHOWDROPDOWN: SetDroppedDown(m.WParam != 0); m.Result = 1; return;
    case CB_GETDROPPEDSTATE: m.Result = DroppedDown() ? 1 : 0; return;
    default: break;
  }
  TCustomControl::WndProc(m);
}

// --- TScrollBar ----------------------------------------------------------------------------------

namespace {

// Reports a press's end on the bar (SB_ENDSCROLL) once the mouse button is released.
class TScrollReleaseFilter : public QObject {
 public:
  // Owned by the Qt bar it watches, so it goes with the bar's window.
  TScrollReleaseFilter(TScrollBar* bar, QObject* owner) : QObject(owner), bar_(bar) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonRelease && bar_) {
      // An event filter runs before the bar handles the release itself. The zero timer puts
      // SB_ENDSCROLL after the bar's own reports, and the weak reference covers a control that is
      // gone by then.
      QTimer::singleShot(0, [weak = bar_] {
        if (TScrollBar* bar = weak.get())
          backend::Guarded(bar, [bar] { bar->DoScrollCode(SB_ENDSCROLL, bar->Position()); });
      });
    }
    // The release must still reach the Qt bar.
    return false;
  }

 private:
  TWeakRef<TScrollBar> bar_;
};

// Gives null as long as the control has no window, so callers check for it.
QScrollBar* BarWidget(const TWinControl& c) {
  QWidget* w = c.Widget();
  return w ? w->findChild<QScrollBar*>() : nullptr;
}

}  // namespace

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 121, GetSystemMetrics(SM_CYHSCROLL));
}

void TScrollBar::SetKind(TScrollBarKind k) {
  if (k == kind_) return;
  kind_ = k;
  // Turning the bar swaps its sides, so 121 by 17 becomes 17 by 121. While loading, the bounds are
  // left as they are.
  if (!ComponentState().Contains(csLoading)) SetBounds(Left(), Top(), Height(), Width());
  if (QScrollBar* b = BarWidget(*this)) b->setOrientation(k == sbVertical ? Qt::Vertical : Qt::Horizontal);
}

void TScrollBar::SetParams(Integer APosition, Integer AMin, Integer AMax) {
  // Checked before anything is stored, so a bad range leaves the bar unchanged.
  if (AMax < AMin) throw EInvalidOperation("Scroll bar property out of range");
  min_ = AMin;
  max_ = AMax;
  // A page can cover the range at most: 0 to 100 allows 101.
  if (page_size_ > max_ - min_ + 1) page_size_ = max_ - min_ + 1;
  Integer p = std::clamp(APosition, min_, max_);
  bool changed = p != position_;
  position_ = p;
  // The Qt bar is brought up to date before Change, so a handler sees both in step. Change is
  // raised just when the position differs, which includes a smaller range pushing it: at 80, a new
  // maximum of 50 moves it to 50.
  SyncWidget();
  if (changed) Change();
}

void TScrollBar::SetPosition(Integer p) { SetParams(p, min_, max_); }

void TScrollBar::SetPageSize(Integer v) {
  page_size_ = std::clamp<Integer>(v, 0, max_ - min_ + 1);
  SyncWidget();
}

void TScrollBar::Change() {
  OnChange(this);
}

void TScrollBar::Scroll(TScrollCode ScrollCode, Integer& ScrollPos) {
  OnScroll(this, ScrollCode, ScrollPos);
}

void TScrollBar::DoScrollCode(int code, Integer thumb_pos) {
  Integer pos = position_;
  // The last position at which a full page still fits: with 0 to 100 and a page of 10 it is 91,
  // and SB_BOTTOM ends there too.
  Integer top = page_size_ > 1 ? max_ - page_size_ + 1 : max_;
  switch (code) {
    case SB_LINEUP: pos -= small_change_; break;
    case SB_LINEDOWN: pos += small_change_; break;
    case SB_PAGEUP: pos -= large_change_; break;
    case SB_PAGEDOWN: pos += large_change_; break;
    case SB_THUMBPOSITION: case SB_THUMBTRACK: pos = thumb_pos; break;
    case SB_TOP: pos = min_; break;
    case SB_BOTTOM: pos = max_; break;
    case SB_ENDSCROLL: break;
    default: return;
  }
  pos = std::clamp(pos, min_, std::max(min_, top));
  // OnScroll gets the wanted position by reference and may change it while Position still holds
  // the old one. What it leaves is limited by SetParams to the range, not to the last full page.
  Integer asked = pos;
  Scroll(static_cast<TScrollCode>(code), asked);
  SetPosition(asked);
}

TNativeWidget* TScrollBar::CreateWidget(TNativeWidget* parent_widget, const TCreateParams& params) {
  QWidget* w = qtbridge::AsQt(TWinControl::CreateWidget(parent_widget, params));
  // The bar itself is a plain Qt scroll bar inside the control's window: it
  // takes the mouse directly and reports each action as a scroll code.
  auto* bar = new QScrollBar(kind_ == sbVertical ? Qt::Vertical : Qt::Horizontal, w);
  // The focus stays with the control, whose KeyDown handles the keys.
  bar->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  bar->installEventFilter(new TScrollReleaseFilter(this, bar));
  // Passing `bar` as context ends the connection when the Qt bar is destroyed.
  QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, bar](int action) {
    const int code = qtbridge::ScrollCodeOfSliderAction(action);
    // Qt has already moved the slider position when it sends this signal, so the wanted position
    // is read before the next line puts it back. DoScrollCode then sets the accepted one through
    // SyncWidget.
    Integer thumb = bar->sliderPosition();
    // The bar moves only where the control puts it.
    bar->setSliderPosition(static_cast<int>(position_));
    if (code >= 0) backend::Guarded(this, [&] { DoScrollCode(code, thumb); });
  });
  // Ends a drag with a final SB_THUMBPOSITION at the place where the slider was let go.
  QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this, bar] {
    Integer thumb = bar->sliderPosition();
    backend::Guarded(this, [&] { DoScrollCode(SB_THUMBPOSITION, thumb); });
  });
  return qtbridge::AsNative(w);
}

void TScrollBar::CreateWnd() {
  TWinControl::CreateWnd();
  // Properties set before the window existed found no Qt bar, so they are handed over now.
  SyncWidget();
}

void TScrollBar::SyncWidget() {
  QScrollBar* b = BarWidget(*this);
  if (!b) return;
  // Without the block, setting range and value here would send the bar's signals as if the user
  // had moved it.
  QSignalBlocker block(b);
  Integer page = std::max<Integer>(page_size_, 0);
  // Qt's maximum is the last position that can be reached, not the end of the range, so the page
  // is taken off as in DoScrollCode: 0 to 100 with a page of 10 gives 91.
  b->setRange(static_cast<int>(min_), static_cast<int>(std::max(min_, page > 1 ? max_ - page + 1 : max_)));
  b->setPageStep(static_cast<int>(page > 0 ? page : std::max<Integer>(1, large_change_)));
  b->setSingleStep(static_cast<int>(std::max<Integer>(1, small_change_)));
  b->setSliderPosition(static_cast<int>(position_));
  b->setValue(static_cast<int>(position_));
}

// Arrow keys across the bar's direction are ignored; page, Home and End keys work for both kinds.
void TScrollBar::KeyDown(Word& Key, TShiftState Shift) {
  TWinControl::KeyDown(Key, Shift);
  int code = -1;
  bool vertical = kind_ == sbVertical;
  switch (Key) {
    case VK_UP: if (vertical) code = SB_LINEUP; break;
    case VK_LEFT: if (!vertical) code = SB_LINEUP; break;
    case VK_DOWN: if (vertical) code = SB_LINEDOWN; break;
    case VK_RIGHT: if (!vertical) code = SB_LINEDOWN; break;
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_END: code = SB_BOTTOM; break;
    default: break;
  }
  if (code >= 0) {
    DoScrollCode(code, position_);
    // A key press is a finished action, so the end is reported right after the step, as a mouse
    // release does.
    DoScrollCode(SB_ENDSCROLL, position_);
  }
}

void TScrollBar::WMGetDlgCode(TMessage& m) { m.Result = DLGC_WANTARROWS; }
