// Panels, bevels, images, shapes, radio groups, scroll boxes, progress bars,
// status bars and headers.
#include "gui/extctrls.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "gui/liveness.h"
#include "gui/windraw.h"
#include "platform/rtl/strings.h"
#include "gui/qtbridge.h"
#include "platform/rtl/scope.h"

// Implements simple visual controls by painting on a canvas and keeping a little layout state.
// Frame3D is the shared bevel painter: it draws nested one-pixel rings and shrinks the caller's
// rectangle past them, so (0,0,10,10) with width 1 comes back as (1,1,9,9), ready for the next
// ring or the fill. Setters typically store a value and invalidate, adding a realign where the
// room for children changes. Controls backed by a list (radio items, header sections, tabs) bring
// their own state into step from the list's change callback. Scrolling boxes hold a range and
// position per axis and move their children when the position changes.
void Frame3D(TCanvas& canvas, TRect& rect, TColor top_color, TColor bottom_color, Integer width) {
  // The canvas pen is shared with the caller, so its settings are kept here and put back after the
  // last ring.
  TPen saved;
  saved.Assign(*canvas.Pen());
  canvas.Pen()->SetWidth(1);
  canvas.Pen()->SetStyle(psSolid);
  for (Integer i = 0; i < width; ++i) {
    // Right and Bottom are exclusive, so they step in first and then name the last column and row
    // to draw on.
    --rect.Bottom;
    --rect.Right;
    canvas.Pen()->SetColor(top_color);
    canvas.Polyline({{rect.Left, rect.Bottom}, {rect.Left, rect.Top}, {rect.Right, rect.Top}});
    canvas.Pen()->SetColor(bottom_color);
    // Ends one pixel beyond the left edge so that the bottom-left corner is covered when a line
    // leaves out its end point.
    canvas.Polyline({{rect.Right, rect.Top}, {rect.Right, rect.Bottom}, {rect.Left - 1, rect.Bottom}});
    ++rect.Left;
    ++rect.Top;
  }
  canvas.Pen()->Assign(saved);
}

// --- TCustomPanel --------------------------------------------------------------------------------

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  TControlStyle s = ControlStyle();
  s.Include(csAcceptsControls);
  s.Include(csOpaque);
  s.Include(csSetCaption);
  s.Include(csReplicatable);
  SetControlStyle(s);
  SetParentColor(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 41);
}

// The total depth of the rings Paint draws on one side. The two must agree, or aligned children
// would overlap the bevels or leave a gap. With border width 2, both bevels at width 1 and a
// single border it is 2 + 1 + 1 + 1 = 5.
Integer TCustomPanel::FrameSize() const {
  Integer size = border_width_;
  if (bevel_outer_ != bvNone) size += bevel_width_;
  if (bevel_inner_ != bvNone) size += bevel_width_;
  if (border_style_ == bsSingle) size += 1;
  return size;
}

// Children are aligned inside the frame. This is why the setters that change FrameSize call
// Realign as well as Invalidate.
void TCustomPanel::AlignControls(TControl* AControl, TRect& r) {
  InflateRect(r, -FrameSize(), -FrameSize());
  TCustomControl::AlignControls(AControl, r);
}

void TCustomPanel::SetBevelInner(TBevelCut b) {
  if (b == bevel_inner_) return;
  bevel_inner_ = b;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelOuter(TBevelCut b) {
  if (b == bevel_outer_) return;
  bevel_outer_ = b;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelWidth(TBevelWidth w) {
  // The clamp comes before the comparison, so asking for 0 when the width is already 1 counts as
  // no change.
  if (w < 1) w = 1;
  if (w == bevel_width_) return;
  bevel_width_ = w;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBorderWidth(Integer w) {
  if (w < 0) w = 0;
  if (w == border_width_) return;
  border_width_ = w;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBorderStyle(TBorderStyle s) {
  if (s == border_style_) return;
  border_style_ = s;
  Realign();
  Invalidate();
}

// Moves just the caption, so a repaint is enough and the children stay where they are.
void TCustomPanel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TCustomPanel::CMTextChanged(TMessage& m) {
  TCustomControl::CMTextChanged(m);
  Invalidate();
}

// Works from the outside in: single border, outer bevel, border width, inner bevel, then the fill
// and caption in what remains. Each Frame3D call shrinks r, so the order of the calls is the order
// of the rings.
void TCustomPanel::Paint() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  // A lowered bevel is dark at the top left and light at the bottom right; other cuts get the
  // reverse.
  auto colors = [](TBevelCut cut, TColor& top, TColor& bottom) {
    top = cut == bvLowered ? clBtnShadow : clBtnHighlight;
    bottom = cut == bvLowered ? clBtnHighlight : clBtnShadow;
  };
  if (border_style_ == bsSingle) Frame3D(c, r, clWindowFrame, clWindowFrame, 1);
  TColor top = clBtnHighlight, bottom = clBtnShadow;
  if (bevel_outer_ != bvNone) {
    colors(bevel_outer_, top, bottom);
    // bvSpace takes up the bevel's room but is drawn in the panel's own colour, so it shows as a
    // flat gap.
    if (bevel_outer_ == bvSpace) top = bottom = Color();
    Frame3D(c, r, top, bottom, bevel_width_);
  }
  // The border is painted as rings in the panel colour because the fill below covers just the
  // rectangle left inside the frames.
  Frame3D(c, r, Color(), Color(), border_width_);
  if (bevel_inner_ != bvNone) {
    colors(bevel_inner_, top, bottom);
    if (bevel_inner_ == bvSpace) top = bottom = Color();
    Frame3D(c, r, top, bottom, bevel_width_);
  }
  c.Brush()->SetColor(Color());
  c.Brush()->SetStyle(bsSolid);
  c.FillRect(r);
  std::string text = Caption();
  if (text.empty()) return;
  c.SetFont(*Font());
  // A clear brush keeps the text from painting a box behind itself.
  c.Brush()->SetStyle(bsClear);
  Cardinal format = DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS;
  format |= alignment_ == taLeftJustify ? DT_LEFT : (alignment_ == taRightJustify ? DT_RIGHT : DT_CENTER);
  // Has to follow SetFont, which would otherwise put the normal text colour back.
  if (!Enabled()) c.Font()->SetColor(clGrayText);
  DrawText(&c, text, r, format);
}

// --- TBevel --------------------------------------------------------------------------------------

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
  TControlStyle s = ControlStyle();
  s.Include(csReplicatable);
  SetControlStyle(s);
  SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape s) {
  if (s == shape_) return;
  shape_ = s;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle s) {
  if (s == style_) return;
  style_ = s;
  Invalidate();
}

// c1 is the upper or left colour and c2 the lower or right one; a lowered style swaps shadow and
// highlight. The line shapes are two adjacent one-pixel lines, which together look like a groove
// or a ridge.
void TBevel::Paint() {
  TCanvas& c = *Canvas();
  TColor c1 = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
  TColor c2 = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
  Integer w = Width(), h = Height();
  c.Pen()->SetWidth(1);
  auto line = [&](TColor color, Integer x1, Integer y1, Integer x2, Integer y2) {
    c.Pen()->SetColor(color);
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
  };
  switch (shape_) {
    case bsBox: {
      TRect r = ClientRect();
      Frame3D(c, r, c1, c2, 1);
      break;
    }
    case bsFrame: {
      TRect r = ClientRect();
      // The two rings are offset by one pixel to look etched. In a 50 by 50 bevel the first lies
      // on pixels 0 and 48 and the second on 1 and 49.
      --r.Right;
      --r.Bottom;
      Frame3D(c, r, c1, c1, 1);
      r = ClientRect();
      ++r.Left;
      ++r.Top;
      Frame3D(c, r, c2, c2, 1);
      break;
    }
    case bsTopLine: line(c1, 0, 0, w, 0); line(c2, 0, 1, w, 1); break;
    // The last two rows of the control, since coordinates run from 0 to h - 1.
    case bsBottomLine: line(c1, 0, h - 2, w, h - 2); line(c2, 0, h - 1, w, h - 1); break;
    case bsLeftLine: line(c1, 0, 0, 0, h); line(c2, 1, 0, 1, h); break;
    case bsRightLine: line(c1, w - 2, 0, w - 2, h); line(c2, w - 1, 0, w - 1, h); break;
    case bsSpacer: break;
  }
}

// --- TImage --------------------------------------------------------------------------------------

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), picture_(std::make_unique<TPicture>()) {
  TControlStyle s = ControlStyle();
  s.Include(csReplicatable);
  SetControlStyle(s);
  // A change made directly to the picture reaches the control through this callback, so size,
  // opacity and display follow it.
  picture_->OnChange = [this](TObject*) { PictureChanged(); };
  SetBounds(0, 0, 105, 105);
}

// Unhooked first, so that tearing down the picture cannot call back into a control that is being
// destroyed.
TImage::~TImage() { picture_->OnChange = nullptr; }

// Gives the canvas of the picture, not of the control, so what is drawn becomes part of the image.
// With no graphic yet, a bitmap of the control's current size is set up first. The control is
// invalidated on the way out because the caller is expected to draw.
TCanvas* TImage::Canvas() {
  if (!picture_->Graphic()) {
    TBitmap b(Width(), Height());
    picture_->SetGraphic(&b);
  }
  TBitmap* bitmap = picture_->Bitmap();
  Invalidate();
  return bitmap->Canvas();
}

void TImage::SetStretch(bool v) {
  if (v == stretch_) return;
  stretch_ = v;
  Invalidate();
}

void TImage::SetCenter(bool v) {
  if (v == center_) return;
  center_ = v;
  Invalidate();
}

void TImage::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  PictureChanged();
}

void TImage::SetAutoSize(bool v) {
  if (v == auto_size_) return;
  auto_size_ = v;
  PictureChanged();
}

// Brings the graphic's transparency, the control's size and its opacity into step, in that order.
// The opacity test compares sizes, so it must come after AutoSize has had its say.
void TImage::PictureChanged() {
  TGraphic* g = picture_->Graphic();
  if (g) {
    // The comparison also ends any recursion: if the graphic reports this change through OnChange,
    // the nested call finds the values equal.
    if (g->Transparent() != transparent_) g->SetTransparent(transparent_);
    // A graphic without a size leaves the bounds alone, so AutoSize does not collapse the control
    // to nothing.
    if (auto_size_ && g->Width() > 0 && g->Height() > 0) SetBounds(Left(), Top(), g->Width(), g->Height());
  }
  TControlStyle s = ControlStyle();
  // Opaque means that nothing behind the control shows. That is claimed just for a solid,
  // unstretched picture at least as large as the control on both axes.
  if (g && !transparent_ && !stretch_ && g->Width() >= Width() && g->Height() >= Height()) s.Include(csOpaque);
  else s.Exclude(csOpaque);
  SetControlStyle(s);
  Invalidate();
}

TRect TImage::DestRect() const {
  TGraphic* g = picture_->Graphic();
  if (!g) return Rect(0, 0, 0, 0);
  if (stretch_) return ClientRect();
  // A 25-pixel picture in a 105-pixel control starts at (105 - 25) / 2 = 40. A larger picture gets
  // a negative start and is cropped evenly, as with 205 pixels, which start at -50.
  if (center_) return Bounds((Width() - g->Width()) / 2, (Height() - g->Height()) / 2, g->Width(), g->Height());
  return Bounds(0, 0, g->Width(), g->Height());
}

void TImage::Paint() {
  TGraphic* g = picture_->Graphic();
  if (!g || g->Empty()) return;
  if (g->Transparent() != transparent_) g->SetTransparent(transparent_);
  // The base class is named because TImage::Canvas returns the picture's canvas, and drawing there
  // would alter the image instead of the screen.
  TGraphicControl::Canvas()->StretchDraw(DestRect(), g);
}

// --- TShape --------------------------------------------------------------------------------------

TShape::TShape(TComponent* AOwner)
    : TGraphicControl(AOwner), pen_(std::make_unique<TPen>()), brush_(std::make_unique<TBrush>()) {
  TControlStyle s = ControlStyle();
  s.Include(csReplicatable);
  SetControlStyle(s);
  brush_->SetColor(clWhite);
  // The pen and brush can be changed in place by their users, so they need these callbacks to
  // cause a repaint.
  pen_->OnChange = [this](TObject*) { Invalidate(); };
  brush_->OnChange = [this](TObject*) { Invalidate(); };
  SetBounds(0, 0, 65, 65);
}

TShape::~TShape() {
  pen_->OnChange = nullptr;
  brush_->OnChange = nullptr;
}

void TShape::SetShape(TShapeType s) {
  if (s == shape_) return;
  shape_ = s;
  Invalidate();
}

void TShape::Paint() {
  TCanvas& c = *Canvas();
  c.Pen()->Assign(*pen_);
  c.Brush()->Assign(*brush_);
  // An outline is centred on its coordinates, so the shape is pulled in to keep a thick pen inside
  // the control. At width 65 with a 3-pixel pen, x is 1 and w is 63; the outline's centre runs
  // from 1 to 63 and its ink from 0 to 64.
  Integer pw = pen_->Width();
  Integer x = pw / 2, y = pw / 2;
  Integer w = Width() - pw + 1, h = Height() - pw + 1;
  // Pen width 0 gets the same geometry as width 1: the extra 1 added above is taken off again.
  if (pw == 0) {
    --w;
    --h;
  }
  // The square and circle shapes use the shorter side for both and are centred along the longer
  // one. A 65 by 45 area with a 1-pixel pen gives a 45-pixel shape starting at x = 10.
  if (w < h && (shape_ == stSquare || shape_ == stRoundSquare || shape_ == stCircle)) {
    y += (h - w) / 2;
    h = w;
  } else if (h < w && (shape_ == stSquare || shape_ == stRoundSquare || shape_ == stCircle)) {
    x += (w - h) / 2;
    w = h;
  }
  switch (shape_) {
    case stRectangle: case stSquare: case stRoundRect: case stRoundSquare:
      c.Rectangle(x, y, x + w, y + h);
      break;
    case stEllipse: case stCircle:
      c.Ellipse(x, y, x + w, y + h);
      break;
  }
}

// --- TCustomRadioGroup ---------------------------------------------------------------------------

namespace {

// A radio button of a group: its click is the group's choice.
class TGroupButton : public TRadioButton {
 public:
  // The group owns the button as a component; the callback tells it which button was clicked.
  TGroupButton(TCustomRadioGroup* group, std::function<void(TRadioButton*)> clicked)
      : TRadioButton(group), clicked_(std::move(clicked)) {}
  // The button's own click handling finishes before the group is told.
  void Click() override {
    TRadioButton::Click();
    if (clicked_) clicked_(this);
  }

 private:
  std::function<void(TRadioButton*)> clicked_;
};

}  // namespace

TCustomRadioGroup::TCustomRadioGroup(TComponent* AOwner)
    : TCustomGroupBox(AOwner), items_(std::make_unique<TControlItems>([this] { ItemsChanged(); })) {}

// Deletes the buttons while buttons_ and the other members still exist, rather than leaving them
// to the owner's cleanup in the base destructors.
TCustomRadioGroup::~TCustomRadioGroup() {
  for (TRadioButton* b : buttons_) delete b;
  buttons_.clear();
}

// Fits the buttons to the item list, reusing those already there and adding or removing at the
// end. updating_ stays set throughout, so checking a button here is not taken for a user's choice.
void TCustomRadioGroup::ItemsChanged() {
  updating_ = true;
  while (static_cast<int>(buttons_.size()) > items_->Count()) {
    delete buttons_.back();
    buttons_.pop_back();
  }
  while (static_cast<int>(buttons_.size()) < items_->Count()) {
    auto* b = new TGroupButton(this, [this](TRadioButton* rb) { ButtonClicked(rb); });
    b->SetParent(this);
    buttons_.push_back(b);
  }
  // The callback does not say which item changed, so captions and enabled states are all
  // refreshed.
  for (size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->SetCaption(items_->Get(static_cast<int>(i)));
    buttons_[i]->SetEnabled(Enabled());
  }
  // A choice beyond the end moves to the last item: index 4 with two items left becomes 1, and
  // with none left it becomes -1, meaning no choice.
  if (item_index_ >= static_cast<int>(buttons_.size())) item_index_ = static_cast<int>(buttons_.size()) - 1;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    TRadioButton* b = buttons_[i];
    bool on = static_cast<int>(i) == item_index_;
    if (b->Checked() != on) {
      if (on) b->SetChecked(true);
      else b->SetChecked(false);
    }
  }
  updating_ = false;
  ArrangeButtons();
}

void TCustomRadioGroup::ButtonClicked(TRadioButton* button) {
  if (updating_) return;
  auto it = std::find(buttons_.begin(), buttons_.end(), button);
  if (it == buttons_.end()) return;
  // The index is set before Click so that an OnClick handler reads the new choice.
  item_index_ = static_cast<int>(it - buttons_.begin());
  Click();
}

void TCustomRadioGroup::SetItemIndex(int index) {
  // In an empty group both limits are -1, so whatever is asked for ends as no choice.
  index = std::clamp(index, -1, static_cast<int>(buttons_.size()) - 1);
  if (index == item_index_) return;
  if (index < 0) {
    // Clearing the choice unchecks the button and does not itself call the group's Click.
    if (item_index_ >= 0) buttons_[static_cast<size_t>(item_index_)]->SetChecked(false);
    item_index_ = -1;
    return;
  }
  // Checking the button runs the user's path: ItemIndex, then OnClick.
  buttons_[static_cast<size_t>(index)]->SetChecked(true);
  // Stored here too, so the index is right even if checking the button did not raise a click.
  item_index_ = index;
}

void TCustomRadioGroup::SetColumns(int n) {
  // At least one column is required because ArrangeButtons divides by this number.
  n = std::clamp(n, 1, 16);
  if (n == columns_) return;
  columns_ = n;
  ArrangeButtons();
}

// Fills the columns from top to bottom, then left to right. Buttons per column are rounded up: 7
// items in 3 columns give (7 + 2) / 3 = 3, so the columns hold 3, 3 and 1. Must run again when the
// size, the font, the items or the column count changes.
void TCustomRadioGroup::ArrangeButtons() {
  // Without this, per_col would be 0 and the divisions below would fail.
  if (buttons_.empty()) return;
  int count = static_cast<int>(buttons_.size());
  int per_col = (count + columns_ - 1) / columns_;
  Integer button_width = (Width() - 10) / columns_;
  Integer text_height = CaptionHeight();
  Integer room = Height() - text_height - 5;
  Integer button_height = room / per_col;
  // Half the pixels that do not divide evenly go above the first row. With height 105, caption
  // height 13 and 4 rows, room is 87, a row is 21, 3 pixels are over, and the margin is 13 + 1 + 1
  // = 15.
  Integer top_margin = text_height + 1 + (room % per_col) / 2;
  for (int i = 0; i < count; ++i) {
    buttons_[static_cast<size_t>(i)]->SetBounds((i / per_col) * button_width + 8,
                                                 (i % per_col) * button_height + top_margin, button_width,
                                                 button_height);
  }
}

void TCustomRadioGroup::Resize() {
  TCustomGroupBox::Resize();
  ArrangeButtons();
}

void TCustomRadioGroup::CMFontChanged(TMessage& m) {
  TCustomGroupBox::CMFontChanged(m);
  // The caption height depends on the font, and with it the room left for the rows.
  ArrangeButtons();
}

void TCustomRadioGroup::CMEnabledChanged(TMessage& m) {
  TCustomGroupBox::CMEnabledChanged(m);
  // The buttons are controls of their own, so the group's state has to be passed on to them.
  for (TRadioButton* b : buttons_) b->SetEnabled(Enabled());
}

// --- Scroll box ----------------------------------------------------------------------------------

Integer TControlScrollBar::ViewSize() const {
  TRect r = control_->ClientRect();
  return bar_ == SB_HORZ ? r.Width() : r.Height();
}

// A range that exactly fits the view needs no bar.
bool TControlScrollBar::IsScrollBarVisible() const { return visible_ && range_ > ViewSize(); }

void TControlScrollBar::SetRange(Integer r) {
  r = std::max<Integer>(0, r);
  // Setting a range by hand ends automatic ranging, which would otherwise overwrite it at the next
  // alignment.
  control_->auto_scroll_ = false;
  range_ = r;
  control_->UpdateScrollBars();
}

// The position is how far the content has been scrolled, from 0 to range less view: range 500 in a
// view of 200 allows up to 300. Out-of-range requests are clamped, so callers need not check.
void TControlScrollBar::SetPosition(Integer p) {
  Integer max_pos = std::max<Integer>(0, range_ - ViewSize());
  p = std::clamp<Integer>(p, 0, max_pos);
  if (p == position_) return;
  Integer old = position_;
  // Stored before the children move, because CalcAutoRange adds it to their coordinates and may
  // run when alignment is switched back on.
  position_ = p;
  // Children move against the scroll: going from 10 to 30 shifts them by -20.
  if (bar_ == SB_HORZ) control_->ScrollBy(old - p, 0);
  else control_->ScrollBy(0, old - p);
  control_->UpdateScrollBars();
}

void TControlScrollBar::SetMargin(Integer m) {
  margin_ = std::max<Integer>(0, m);
  if (control_->auto_scroll_) control_->CalcAutoRange();
}

void TControlScrollBar::SetVisible(bool v) {
  visible_ = v;
  control_->UpdateScrollBars();
}

void TControlScrollBar::ScrollMessage(int code, Integer thumb) {
  // A page is nine tenths of the view, so some of the old content stays visible: 180 pixels for a
  // view of 200. It is at least 1, so paging still moves in a tiny view.
  Integer page = std::max<Integer>(1, ViewSize() * 9 / 10);
  switch (code) {
    case SB_LINEUP: SetPosition(position_ - increment_); break;
    case SB_LINEDOWN: SetPosition(position_ + increment_); break;
    case SB_PAGEUP: SetPosition(position_ - page); break;
    case SB_PAGEDOWN: SetPosition(position_ + page); break;
    case SB_THUMBPOSITION: case SB_THUMBTRACK: SetPosition(thumb); break;
    case SB_TOP: SetPosition(0); break;
    // Deliberately past the limit; SetPosition brings it back to the last valid position.
    case SB_BOTTOM: SetPosition(range_); break;
    default: break;
  }
}

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner)
    : TWinControl(AOwner),
      horz_(std::make_unique<TControlScrollBar>(this, SB_HORZ)),
      vert_(std::make_unique<TControlScrollBar>(this, SB_VERT)) {
  TControlStyle s = ControlStyle();
  s.Include(csAcceptsControls);
  SetControlStyle(s);
}

TScrollingWinControl::~TScrollingWinControl() = default;

// Switching on measures the children at once. Switching off leaves the current ranges as they are.
void TScrollingWinControl::SetAutoScroll(bool v) {
  if (v == auto_scroll_) return;
  auto_scroll_ = v;
  if (v) CalcAutoRange();
}

// Moves the children without touching the bar positions, which the callers have already updated.
void TScrollingWinControl::ScrollBy(Integer dx, Integer dy) {
  if (dx == 0 && dy == 0) return;
  DisableAlign();
  {
    scrolling_ = true;
    // Resets the flag even if a SetBounds throws. The block ends before EnableAlign, so size
    // changes made by a realignment there count towards the range again.
    TScopeExit reset([this] { scrolling_ = false; });
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
    }
  }
  EnableAlign();
  Invalidate();
}

// Scrolls as little as needed to show a child; null or a control not contained here is ignored.
void TScrollingWinControl::ScrollInView(TControl* c) {
  if (!c || !ContainsControl(c)) return;
  TRect r = c->BoundsRect();
  TRect client = ClientRect();
  // Child coordinates already include the scroll, so a negative Left is the distance to go back.
  // On the right, the smaller of Left and the overflow is used, so a child wider than the view
  // shows its left edge: from 50 to 400 in a view of 200 it scrolls 50, not 200.
  if (r.Left < 0) horz_->SetPosition(horz_->position_ + r.Left);
  else if (r.Right > client.Right) horz_->SetPosition(horz_->position_ + std::min(r.Left, r.Right - client.Right));
  if (r.Top < 0) vert_->SetPosition(vert_->position_ + r.Top);
  else if (r.Bottom > client.Bottom) vert_->SetPosition(vert_->position_ + std::min(r.Top, r.Bottom - client.Bottom));
}

// Works out how far the visible children reach, as if nothing were scrolled. A child 100 wide at
// Left -40 with position 40 still reaches 100.
void TScrollingWinControl::CalcAutoRange() {
  if (!auto_scroll_) return;
  Integer right = 0, bottom = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    // Controls aligned to the right or filling the client follow the view, so they must not set a
    // range that depends on it. The next line does the same for the bottom.
    if (c->Align() != alRight && c->Align() != alClient) right = std::max(right, c->Left() + c->Width() + horz_->position_);
    if (c->Align() != alBottom && c->Align() != alClient) bottom = std::max(bottom, c->Top() + c->Height() + vert_->position_);
  }
  // Written directly, because SetRange would switch automatic ranging off. The margin is added
  // just when there is content, so an empty box has range 0.
  horz_->range_ = right > 0 ? right + horz_->margin_ : 0;
  vert_->range_ = bottom > 0 ? bottom + vert_->margin_ : 0;
  UpdateScrollBars();
}

// Brings positions within their limits and then passes the state to the native bars. updating_
// stops re-entry, since moving children or showing a bar can lead back here through alignment or
// Resize.
void TScrollingWinControl::UpdateScrollBars() {
  if (updating_) return;
  updating_ = true;
  for (TControlScrollBar* b : {horz_.get(), vert_.get()}) {
    Integer max_pos = std::max<Integer>(0, b->range_ - b->ViewSize());
    // Happens when the view grows or the range shrinks. With range 300, position 200 and a view
    // grown to 250, the limit is 50 and the children move back by 150.
    if (b->position_ > max_pos) {
      Integer old = b->position_;
      b->position_ = max_pos;
      if (b->bar_ == SB_HORZ) ScrollBy(old - max_pos, 0);
      else ScrollBy(0, old - max_pos);
    }
    // Before the window exists just the stored values are kept; CreateHandle calls this again to
    // apply them.
    if (HandleAllocated()) {
      bool show = b->IsScrollBarVisible();
      ShowScrollBar(b->bar_, show);
      if (show) {
        // The upper end is inclusive. Together with the page size this makes the bar's last
        // position range less view, the same limit as in SetPosition.
        SetScrollRange(b->bar_, 0, b->range_ - 1);
        SetScrollPage(b->bar_, b->ViewSize());
        SetScrollPos(b->bar_, b->position_);
      }
    }
  }
  updating_ = false;
}

void TScrollingWinControl::WMHScroll(TMessage& m) {
  // The low 16 bits hold the scroll code and the next 16 the thumb position, so a thumb arrives as
  // 0 to 65535.
  horz_->ScrollMessage(static_cast<int>(m.WParam & 0xFFFF), static_cast<Integer>((m.WParam >> 16) & 0xFFFF));
}

void TScrollingWinControl::WMVScroll(TMessage& m) {
  vert_->ScrollMessage(static_cast<int>(m.WParam & 0xFFFF), static_cast<Integer>((m.WParam >> 16) & 0xFFFF));
}

void TScrollingWinControl::Resize() {
  TWinControl::Resize();
  UpdateScrollBars();
}

void TScrollingWinControl::AlignControls(TControl* AControl, TRect& r) {
  TWinControl::AlignControls(AControl, r);
  // Measured after the base has placed the children, so that the range reflects their final
  // bounds.
  CalcAutoRange();
}

void TScrollingWinControl::ControlExtentChanged(TControl*) {
  // Scrolling moves every child; the range stays what it was.
  if (!scrolling_ && !updating_) CalcAutoRange();
}

void TScrollingWinControl::CreateHandle() {
  TWinControl::CreateHandle();
  UpdateScrollBars();
}

namespace {

// A scroll box's sunken frame over its child windows; the mouse passes through.
class TEdgeOverlay : public QWidget {
 public:
  explicit TEdgeOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(kName);
    // The overlay covers the whole box, so without this it would take the clicks meant for the
    // children.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps Qt from clearing the area, which would hide the children below the frame.
    setAttribute(Qt::WA_NoSystemBackground);
  }
  static constexpr const char* kName = "velmora_edge";

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    TCanvas c;
    c.AttachPainter(&painter);
    TRect r = Rect(0, 0, width(), height());
    DrawEdge(&c, r, EDGE_SUNKEN, BF_RECT);
  }
};

}  // namespace

TScrollBox::TScrollBox(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  SetBounds(0, 0, 185, 41);
  SetTabStop(false);
}

// Creates, resizes or removes the overlay to match the border style. It is called again after a
// child is inserted or the bounds change, because a new child window could cover the frame and a
// new size would misplace it.
void TScrollBox::SyncEdge() {
  QWidget* w = Widget();
  if (!w) return;
  // Direct children only, so that the overlay of a scroll box nested inside is not mistaken for
  // this one.
  auto* edge = w->findChild<TEdgeOverlay*>(TEdgeOverlay::kName, Qt::FindDirectChildrenOnly);
  if (border_style_ != bsSingle) {
    // Deleting null does nothing, so a box that had no overlay needs no test. Otherwise the Qt
    // parent owns the overlay.
    delete edge;
    return;
  }
  if (!edge) edge = new TEdgeOverlay(w);
  edge->setGeometry(0, 0, w->width(), w->height());
  edge->show();
  edge->raise();
}

void TScrollBox::CreateHandle() {
  TScrollingWinControl::CreateHandle();
  SyncEdge();
}

void TScrollBox::InsertControl(TControl* c) {
  TScrollingWinControl::InsertControl(c);
  SyncEdge();
}

void TScrollBox::UpdateWidgetBounds() {
  TScrollingWinControl::UpdateWidgetBounds();
  SyncEdge();
}

void TScrollBox::SetBorderStyle(TBorderStyle s) {
  if (s == border_style_) return;
  border_style_ = s;
  // Leads to SyncEdge, which adds or removes the overlay. Realign follows because GetClientRect
  // changes by four pixels each way.
  UpdateWidgetBounds();
  Realign();
  Invalidate();
}

TRect TScrollBox::GetClientRect() const {
  TRect r = TScrollingWinControl::GetClientRect();
  if (border_style_ == bsSingle) {
    // The sunken frame takes two pixels on each side.
    r.Right = std::max<Integer>(r.Left, r.Right - 4);
    // A box smaller than its frame gets an empty client area instead of an inverted one.
    r.Bottom = std::max<Integer>(r.Top, r.Bottom - 4);
  }
  return r;
}

void TScrollBox::PaintHandler(TNativePainter& native, const TRect& update) {
  TScrollingWinControl::PaintHandler(native, update);
  QPainter& painter = qtbridge::AsQt(native);
  if (border_style_ != bsSingle) return;
  TCanvas c;
  c.AttachPainter(&painter);
  TRect r = Rect(0, 0, Width(), Height());
  // Painted on the box's own surface after the base painting; the overlay repeats the same edge
  // above the child windows.
  DrawEdge(&c, r, EDGE_SUNKEN, BF_RECT);
}

// --- TProgressBar --------------------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 150, 16);
  SetParentColor(false);
  SetColor(clBtnFace);
}

void TProgressBar::SetMin(Integer v) {
  min_ = v;
  // The limits push each other to keep min_ <= max_, which the clamp in SetPosition requires. With
  // 0 to 100, setting the minimum to 150 makes both 150 and moves the position there.
  if (max_ < min_) max_ = min_;
  SetPosition(position_);
  Invalidate();
}

void TProgressBar::SetMax(Integer v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  SetPosition(position_);
  Invalidate();
}

void TProgressBar::SetPosition(Integer v) {
  v = std::clamp(v, min_, max_);
  if (v == position_) return;
  position_ = v;
  Invalidate();
}

void TProgressBar::StepIt() {
  // Stepping past the end wraps to the start, as the native bar does.
  Integer next = position_ + step_;
  // With 0 to 100, position 95 and step 10, 105 becomes 0 + 5 = 5. The divisor is at least 1, so
  // an empty range gives min_ instead of a division by zero.
  if (next > max_) next = min_ + (next - max_) % std::max<Integer>(1, max_ - min_);
  SetPosition(next);
}

// Unlike StepIt this does not wrap; it stops at either end.
void TProgressBar::StepBy(Integer delta) { SetPosition(position_ + delta); }

void TProgressBar::Paint() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  c.Brush()->SetColor(Color());
  c.FillRect(r);
  // BF_ADJUST shrinks r to the inside of the edge, so the bar is measured and drawn within it.
  DrawEdge(&c, r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  if (max_ <= min_) return;
  // Multiplied in 64 bits so that a large range cannot overflow the product. At 25 of 0 to 100
  // over 148 pixels, 37 are filled.
  Integer filled = static_cast<Integer>(static_cast<long long>(r.Width()) * (position_ - min_) / (max_ - min_));
  c.Brush()->SetColor(clHighlight);
  c.FillRect(Rect(r.Left, r.Top, r.Left + filled, r.Bottom));
}

// --- Status bar ----------------------------------------------------------------------------------

void TStatusPanel::SetText(const std::string& t) {
  if (t == text_) return;
  text_ = t;
  bar_->Invalidate();
}

void TStatusPanel::SetWidth(Integer w) {
  if (w == width_) return;
  width_ = w;
  bar_->Invalidate();
}

void TStatusPanel::SetBevel(TStatusPanelBevel b) {
  if (b == bevel_) return;
  bevel_ = b;
  bar_->Invalidate();
}

void TStatusPanel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  bar_->Invalidate();
}

TStatusPanels::~TStatusPanels() = default;

TStatusPanel* TStatusPanels::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)].get();
}

// The list owns the panel. The returned pointer stays valid while others are added, since growing
// the vector moves just the owning pointers, and ends with Delete or Clear.
TStatusPanel* TStatusPanels::Add() {
  items_.push_back(std::make_unique<TStatusPanel>(bar_));
  bar_->Invalidate();
  return items_.back().get();
}

void TStatusPanels::Delete(int index) {
  // Called for its range check: a bad index throws before anything is erased.
  Items(index);
  items_.erase(items_.begin() + index);
  bar_->Invalidate();
}

void TStatusPanels::Clear() {
  items_.clear();
  bar_->Invalidate();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TCustomControl(AOwner), panels_(std::make_unique<TStatusPanels>(this)) {
  SetParentColor(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimplePanel(bool v) {
  if (v == simple_panel_) return;
  simple_panel_ = v;
  Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& t) {
  if (t == simple_text_) return;
  simple_text_ = t;
  Invalidate();
}

void TStatusBar::SetSizeGrip(bool v) {
  if (v == size_grip_) return;
  size_grip_ = v;
  Invalidate();
}

// Panels run left to right with a 2-pixel gap, and the last stretches to the right edge. Widths 50
// and 60 in a 200-pixel bar give 0 to 50 and 52 to 200. In simple mode the index is ignored;
// otherwise an unknown index gives an empty rectangle.
TRect TStatusBar::PanelRect(int index) const {
  TRect client = ClientRect();
  Integer top = client.Top + 2;
  if (simple_panel_) return Rect(client.Left, top, client.Right, client.Bottom);
  Integer x = client.Left;
  int n = panels_->Count();
  for (int i = 0; i < n; ++i) {
    Integer w = panels_->Items(i)->Width();
    Integer right = i == n - 1 ? client.Right : x + w;
    // When earlier panels already pass the bar's end, the last one becomes empty rather than
    // inverted.
    if (i == index) return Rect(x, top, std::max(x, right), client.Bottom);
    x = right + 2;
  }
  return Rect(0, 0, 0, 0);
}

void TStatusBar::Paint() {
  TCanvas& c = *Canvas();
  TRect client = ClientRect();
  c.Brush()->SetColor(Color());
  c.FillRect(client);
  c.SetFont(*Font());
  // The rectangle is passed by value because DrawEdge shrinks it. DT_NOPREFIX makes an ampersand
  // in the text show as itself.
  auto panel = [&](TRect r, const std::string& text, TStatusPanelBevel bevel, TAlignment a) {
    if (bevel != pbNone) DrawEdge(&c, r, bevel == pbLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
    c.Brush()->SetStyle(bsClear);
    TRect tr = r;
    InflateRect(tr, -2, 0);
    Cardinal f = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | (a == taRightJustify ? DT_RIGHT : (a == taCenter ? DT_CENTER : DT_LEFT));
    DrawText(&c, text, tr, f);
    c.Brush()->SetStyle(bsSolid);
  };
  if (simple_panel_) {
    panel(PanelRect(0), simple_text_, pbLowered, taLeftJustify);
  } else {
    for (int i = 0; i < panels_->Count(); ++i) {
      TStatusPanel* p = panels_->Items(i);
      panel(PanelRect(i), p->Text(), p->Bevel(), p->Alignment());
    }
  }
  // Drawn last, so it lies over the corner of the last panel.
  if (size_grip_) {
    TRect g = Rect(client.Right - 12, client.Bottom - 12, client.Right, client.Bottom);
    DrawFrameControl(&c, g, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  }
}

// --- THeader -------------------------------------------------------------------------------------

THeader::THeader(TComponent* AOwner)
    : TCustomControl(AOwner), sections_(std::make_unique<TControlItems>([this] { SectionsChanged(); })) {
  SetParentColor(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 250, 25);
}

THeader::~THeader() = default;

void THeader::SectionsChanged() {
  // Widths belong to positions, not to texts. Existing entries are kept and new ones start at 0,
  // which means measured from the caption.
  widths_.resize(static_cast<size_t>(sections_->Count()), 0);
  Invalidate();
}

Integer THeader::SectionWidth(int index) const {
  if (index < 0 || index >= static_cast<int>(widths_.size())) return 0;
  Integer w = widths_[static_cast<size_t>(index)];
  if (w > 0) return w;
  // A canvas of its own lets the width be measured outside painting.
  TCanvas c;
  c.SetFont(*Font());
  // The 8 pixels cover the raised edge and the 2-pixel inset that Paint applies on both sides.
  return c.TextWidth(sections_->Get(index)) + 8;
}

void THeader::SetSectionWidth(int index, Integer width) {
  if (index < 0 || index >= static_cast<int>(widths_.size())) return;
  // A negative width becomes 0 and so returns the section to its measured width.
  widths_[static_cast<size_t>(index)] = std::max<Integer>(0, width);
  Invalidate();
}

void THeader::Paint() {
  TCanvas& c = *Canvas();
  TRect client = ClientRect();
  c.Brush()->SetColor(Color());
  c.FillRect(client);
  c.SetFont(*Font());
  Integer x = 0;
  for (int i = 0; i < sections_->Count(); ++i) {
    // The last section fills the header to its right edge, but keeps its own width if the sections
    // already reach further.
    Integer w = i == sections_->Count() - 1 ? std::max<Integer>(SectionWidth(i), client.Right - x) : SectionWidth(i);
    TRect r = Rect(x, 0, x + w, client.Bottom);
    DrawEdge(&c, r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    c.Brush()->SetStyle(bsClear);
    InflateRect(r, -2, 0);
    DrawText(&c, sections_->Get(i), r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    c.Brush()->SetStyle(bsSolid);
    x += w;
  }
}

// ---- TNotebook ----------------------------------------------------------------------------------

TPage::TPage(TComponent* AOwner) : TCustomControl(AOwner) { SetVisible(false); }

TNotebook::TNotebook(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 150, 150); }

// The notebook owns the page as a component; pages_ just refers to it and is corrected in
// Notification. The first page added becomes the active one without OnPageChanged.
TPage* TNotebook::AddPage(const std::string& Name) {
  auto* page = new TPage(this);
  page->SetCaption(Name);
  page->SetParent(this);
  pages_.push_back(page);
  if (page_index_ < 0) page_index_ = 0;
  ShowPages();
  return page;
}

TPage* TNotebook::Pages(Integer Index) const {
  if (Index < 0 || Index >= PageCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return pages_[static_cast<size_t>(Index)];
}

// Ignores an index out of range, where Pages throws. The event comes after the switch, so a
// handler finds the new page shown.
void TNotebook::SetPageIndex(Integer Value) {
  if (Value < 0 || Value >= PageCount() || Value == page_index_) return;
  page_index_ = Value;
  ShowPages();
  OnPageChanged(this);
}

std::string TNotebook::ActivePage() const {
  return page_index_ >= 0 ? pages_[static_cast<size_t>(page_index_)]->Caption() : std::string();
}

// Takes the first page whose caption matches, ignoring case. An unknown name leaves the active
// page as it is.
void TNotebook::SetActivePage(const std::string& Name) {
  for (Integer i = 0; i < PageCount(); ++i)
    if (AnsiSameText(pages_[static_cast<size_t>(i)]->Caption(), Name)) {
      SetPageIndex(i);
      return;
    }
}

void TNotebook::Resize() {
  for (TPage* page : pages_) page->SetBounds(0, 0, ClientWidth(), ClientHeight());
  TCustomControl::Resize();
}

void TNotebook::ShowPages() {
  // Every page fills the notebook.
  for (TPage* page : pages_) page->SetBounds(0, 0, ClientWidth(), ClientHeight());
  // The page shown first, then the others hidden, so that the focus has somewhere to go.
  if (page_index_ >= 0) pages_[static_cast<size_t>(page_index_)]->SetVisible(true);
  for (Integer i = 0; i < PageCount(); ++i)
    if (i != page_index_) pages_[static_cast<size_t>(i)]->SetVisible(false);
}

void TNotebook::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Compared by address alone, which needs nothing from a component that is on its way out.
  auto it = std::find(pages_.begin(), pages_.end(), AComponent);
  if (it == pages_.end()) return;
  auto index = static_cast<Integer>(it - pages_.begin());
  pages_.erase(it);
  // Keeps the same page active where possible: with three pages and index 2, removing page 0 gives
  // 1. Removing the active page activates the one after it, or the new last one; removing the sole
  // page gives -1.
  if (page_index_ >= PageCount()) page_index_ = PageCount() - 1;
  else if (index < page_index_) --page_index_;
  // While the notebook itself is being destroyed its pages are left alone.
  if (!ComponentState().Contains(csDestroying)) ShowPages();
}

// ---- TTabSet ------------------------------------------------------------------------------------

namespace {
// Slant of a tab's sides and the room beside its caption.
constexpr Integer kTabSlant = 4;
constexpr Integer kTabPadding = 8;
}  // namespace

TTabSet::TTabSet(TComponent* AOwner) : TCustomControl(AOwner), tabs_(std::make_unique<TStringList>()) {
  tabs_->OnChange = [this](TObject*) {
    // Moves to the last remaining tab, or to -1 when none are left, without asking OnChange or
    // raising Click.
    if (tab_index_ >= tabs_->Count()) tab_index_ = tabs_->Count() - 1;
    Invalidate();
  };
  // OnClick reports a tab chosen, not every click.
  TControlStyle style = ControlStyle();
  // SetTabIndex calls Click itself once a tab has been accepted.
  style.Exclude(csClickEvents);
  SetControlStyle(style);
  SetBounds(0, 0, 185, 21);
}

TTabSet::~TTabSet() { tabs_->OnChange = nullptr; }

// -1 is allowed and means no tab. OnChange may veto by clearing allow, before anything has
// changed; Click comes after the index is stored.
void TTabSet::SetTabIndex(Integer Value) {
  if (Value < -1 || Value >= tabs_->Count() || Value == tab_index_) return;
  bool allow = true;
  OnChange(this, Value, allow);
  if (!allow) return;
  tab_index_ = Value;
  Invalidate();
  Click();
}

void TTabSet::SetStartMargin(Integer v) {
  start_margin_ = std::max<Integer>(0, v);
  Invalidate();
}

void TTabSet::SetTabHeight(Integer v) {
  tab_height_ = std::max<Integer>(1, v);
  Invalidate();
}

void TTabSet::SetSelectedColor(TColor c) {
  selected_color_ = c;
  Invalidate();
}

void TTabSet::SetUnselectedColor(TColor c) {
  unselected_color_ = c;
  Invalidate();
}

// Adds up the measured widths from the first tab on, so painting and hit testing share one layout.
// Captions of 30 pixels give tabs 54 wide, and with no margin the second starts at 50. Index -1
// gives an empty rectangle, so tab_index_ can be passed in unchecked.
TRect TTabSet::ItemRect(Integer Index) const {
  if (Index < 0 || Index >= tabs_->Count()) return TRect{};
  auto* self = const_cast<TTabSet*>(this);
  TCanvas* c = self->Canvas();
  c->SetFont(*Font());
  Integer x = start_margin_;
  for (Integer i = 0; i <= Index; ++i) {
    TRect text = Rect(0, 0, 0, 0);
    DrawText(c, tabs_->Get(i), text, DT_SINGLELINE | DT_CALCRECT);
    Integer w = text.Width() + 2 * (kTabPadding + kTabSlant);
    // A tab that does not fit whole counts as absent: its empty rectangle is neither drawn nor
    // hit.
    if (i == Index) return x + w <= Width() ? Rect(x, 0, x + w, std::min(tab_height_, Height())) : TRect{};
    x += w - kTabSlant;  // neighbours share a slanted side
  }
  return TRect{};
}

// Tests bounding rectangles, not the slanted outlines. Where two unselected tabs overlap, the left
// one wins; a point on no tab gives -1.
Integer TTabSet::ItemAtPos(const TPoint& Pos) const {
  // The selected tab lies over its neighbours.
  if (PtInRect(ItemRect(tab_index_), Pos)) return tab_index_;
  for (Integer i = 0; i < tabs_->Count(); ++i)
    if (PtInRect(ItemRect(i), Pos)) return i;
  return -1;
}

void TTabSet::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  Integer tab = ItemAtPos(TPoint{X, Y});
  if (tab >= 0) SetTabIndex(tab);
}

void TTabSet::CMDialogChar(TMessage& Message) {
  if (Enabled() && Showing()) {
    for (Integer i = 0; i < tabs_->Count(); ++i)
      if (IsAccel(static_cast<Word>(Message.WParam), tabs_->Get(i))) {
        // Marked as handled before the switch, so the key counts as used even if OnChange refuses
        // the tab. The first matching caption wins.
        Message.Result = 1;
        SetTabIndex(i);
        return;
      }
  }
  TCustomControl::CMDialogChar(Message);
}

// The order makes the overlap right: unselected tabs, the line along the top, then the selected
// tab over both.
void TTabSet::Paint() {
  TCanvas& c = *Canvas();
  TRect client = ClientRect();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.FillRect(client);
  auto draw = [&](Integer i) {
    TRect r = ItemRect(i);
    if (IsRectEmpty(r)) return;
    bool selected = i == tab_index_;
    Integer bottom = r.Bottom - 1;
    // The tab hangs down, wide at the top and narrower below. A rectangle from 0 to 54 and 20 high
    // gives (0,0), (4,19), (49,19), (53,0).
    std::vector<TPoint> outline = {{r.Left, r.Top}, {r.Left + kTabSlant, bottom}, {r.Right - 1 - kTabSlant, bottom},
                                   {r.Right - 1, r.Top}};
    c.Brush()->SetColor(selected ? selected_color_ : unselected_color_);
    c.Pen()->SetColor(clBtnShadow);
    c.Polygon(outline);
    c.Pen()->SetColor(clWindowFrame);
    // Goes over the bottom and right side again in the darker frame colour, leaving the left side
    // in shadow.
    c.Polyline({outline[1], outline[2], outline[3]});
    if (selected) {
      // Joined to the area above: no edge across its top.
      c.Brush()->SetColor(selected_color_);
      c.FillRect(Rect(r.Left + 1, 0, r.Right - 1, 1));
    }
    c.Brush()->SetStyle(bsClear);
    c.SetFont(*Font());
    if (!Enabled()) c.Font()->SetColor(clGrayText);
    TRect text = r;
    DrawText(&c, tabs_->Get(i), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The next tab's polygon and the line along the top need a filling brush again.
    c.Brush()->SetStyle(bsSolid);
  };
  for (Integer i = 0; i < tabs_->Count(); ++i)
    if (i != tab_index_) draw(i);
  // The edge the tabs hang from, broken by the selected tab.
  c.Brush()->SetColor(clBtnShadow);
  c.FillRect(Rect(0, 0, client.Right, 1));
  // With no tab selected the index is -1 and nothing is drawn.
  draw(tab_index_);
}
