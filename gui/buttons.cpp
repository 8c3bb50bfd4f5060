// Speed buttons and bitmap buttons.
#include "gui/buttons.h"

#include <QImage>
#include <algorithm>

#include "gui/liveness.h"
#include "gui/windraw.h"
#include "gui/qtbridge.h"

namespace {

// One slice of a glyph strip as a transparent bitmap; `grey` turns it into
// the disabled look (dark pixels grey, the rest see-through).
std::unique_ptr<TBitmap> GlyphSlice(const TBitmap& glyph, int num_glyphs, int index, bool grey) {
  // An image without pixels yields null; the caller then keeps a glyph size of zero and lays out
  // the caption alone.
  QImage strip = glyph.ToImage();
  if (strip.isNull()) return nullptr;
  // The count is held to 1 to 4 here too, because it divides the width. Columns left over by the
  // division are not shown: a 50-pixel strip of 3 gives slices of 16 and drops 2 columns.
  int n = std::clamp(num_glyphs, 1, 4);
  int w = strip.width() / n;
  if (index >= n) index = 0;
  QImage part = strip.copy(index * w, 0, w, strip.height()).convertToFormat(QImage::Format_RGB32);
  // The see-through colour is read from the slice's own bottom-left pixel, so slices of one strip
  // may differ in background. Format_RGB32 has no alpha, which lets the comparison below rest on
  // colour alone.
  QRgb transparent = part.pixel(0, part.height() - 1);
  if (grey) {
    for (int y = 0; y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x) {
        QRgb p = part.pixel(x, y);
        // Skipping the key colour also leaves the bottom-left pixel as it was, and that pixel
        // still marks what is transparent in the finished bitmap.
        if (p == transparent) continue;
        // qGray weighs red, green and blue as 11, 16 and 5 parts of 32. Pure red gives 87 and
        // turns grey; pure yellow gives 215 and disappears.
        part.setPixel(x, y, qGray(p) < 192 ? qRgb(128, 128, 128) : transparent);
      }
  }
  auto b = std::make_unique<TBitmap>(w, part.height());
  b->Image() = part;
  b->SetTransparent(true);
  return b;
}

}  // namespace

// The glyph and the caption are measured first, then margin and spacing are settled along the
// layout's axis, and only then are positions worked out. With a width of 100, a glyph of 16, a
// caption of 40, spacing 4 and margin -1, the margin is (100 - 60) / 2 = 20, so the glyph starts
// at 20 and the caption at 40. The canvas must already have the caption's font, as measuring uses
// it.
TRect DrawButtonGlyphAndText(TCanvas& canvas, const TRect& client, const TBitmap* glyph, int num_glyphs,
                             TButtonState state, const std::string& caption, TButtonLayout layout,
                             Integer margin, Integer spacing) {
  TPoint gsize{0, 0};
  std::unique_ptr<TBitmap> slice;
  if (glyph && !glyph->Empty()) {
    int index = 0;
    bool grey = false;
    switch (state) {
      // A strip with a disabled slice uses it as drawn; a single picture is greyed instead, which
      // is why the slice asked for below goes back to 0.
      case bsDisabled: index = 1; grey = num_glyphs < 2; break;
      case bsDown: index = num_glyphs >= 3 ? 2 : 0; break;
      // The held-down look takes the fourth slice, or the down slice when there are three, or the
      // up slice when there are fewer.
      case bsExclusive: index = num_glyphs >= 4 ? 3 : (num_glyphs >= 3 ? 2 : 0); break;
      default: break;
    }
    slice = GlyphSlice(*glyph, num_glyphs, grey ? 0 : index, grey);
    if (slice) gsize = {slice->Width(), slice->Height()};
  }
  TPoint tsize{0, 0};
  if (!caption.empty()) {
    TRect r = Rect(0, 0, client.Width(), 0);
    // DT_CALCRECT only measures: r is resized to the text and nothing is painted.
    DrawText(&canvas, caption, r, DT_CALCRECT | DT_SINGLELINE);
    tsize = {r.Width(), r.Height()};
  }
  bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
  Integer total = horizontal ? client.Width() : client.Height();
  Integer gext = horizontal ? gsize.X : gsize.Y;
  Integer text_ext = horizontal ? tsize.X : tsize.Y;
  // Spacing lies between two parts. Clearing it when one is missing centres the other alone, and
  // also keeps a spacing of -1 from being taken as a request to spread.
  if (gext == 0 || text_ext == 0) spacing = 0;
  if (margin == -1) {
    if (spacing == -1) {
      // Both values are free, so the room is cut into three gaps. With 100 wide, glyph 16 and
      // caption 40, 44 is left: margin and spacing are 14 each and the remaining 16 falls at the
      // far end.
      Integer free = total - (gext + text_ext);
      margin = free / 3;
      spacing = margin;
    } else {
      margin = (total - (gext + text_ext + spacing)) / 2;
    }
  } else if (spacing == -1) {
    // The margin is fixed, so the caption is centred in what remains after the glyph: 100 - 4 - 16
    // - 40 leaves 40, giving 20 on either side of the caption.
    spacing = (total - margin - gext - text_ext) / 2;
  }
  TPoint gpos, tpos;
  // Centred positions for the axis across the layout; each case below uses one for the glyph and
  // one for the caption.
  Integer cx = client.Left + (client.Width() - gsize.X) / 2;
  Integer cy = client.Top + (client.Height() - gsize.Y) / 2;
  Integer tx = client.Left + (client.Width() - tsize.X) / 2;
  Integer ty = client.Top + (client.Height() - tsize.Y) / 2;
  switch (layout) {
    case blGlyphLeft:
      gpos = {client.Left + margin, cy};
      tpos = {gpos.X + gsize.X + spacing, ty};
      break;
    case blGlyphRight:
      gpos = {client.Right - margin - gsize.X, cy};
      tpos = {gpos.X - spacing - tsize.X, ty};
      break;
    case blGlyphTop:
      gpos = {cx, client.Top + margin};
      tpos = {tx, gpos.Y + gsize.Y + spacing};
      break;
    case blGlyphBottom:
      gpos = {cx, client.Bottom - margin - gsize.Y};
      tpos = {tx, gpos.Y - spacing - tsize.Y};
      break;
  }
  if (slice) canvas.Draw(gpos.X, gpos.Y, slice.get());
  TRect text = Bounds(tpos.X, tpos.Y, tsize.X, tsize.Y);
  if (!caption.empty()) {
    // A clear brush keeps the text from filling its background over the glyph or face. The brush
    // stays clear on return; only the font's colour is put back.
    canvas.Brush()->SetStyle(bsClear);
    TColor color = canvas.Font()->Color();
    if (state == bsDisabled) {
      // Disabled text looks engraved: a highlight copy one pixel right and down goes first, then
      // the shadow colour is drawn over it at the true place.
      TRect shadow = text;
      OffsetRect(shadow, 1, 1);
      canvas.Font()->SetColor(clBtnHighlight);
      DrawText(&canvas, caption, shadow, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      canvas.Font()->SetColor(clBtnShadow);
    }
    TRect r = text;
    DrawText(&canvas, caption, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    canvas.Font()->SetColor(color);
  }
  return text;
}

// --- TSpeedButton ----------------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), glyph_(std::make_unique<TBitmap>()) {
  // Clicks are the button's own: after the release's OnMouseUp.
  TControlStyle s = ControlStyle();
  s.Exclude(csClickEvents);
  s.Exclude(csSetCaption);
  SetControlStyle(s);
  SetParentColor(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 23, 22);
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetGlyph(const TBitmap* b) {
  // A bitmap is copied into the existing object, while null puts a new empty one in its place, so
  // a pointer taken from Glyph() earlier does not outlive SetGlyph(nullptr).
  if (b) glyph_->Assign(*b);
  else glyph_ = std::make_unique<TBitmap>();
  // A strip of square slices tells how many it holds.
  if (b && !b->Empty() && b->Height() > 0 && b->Width() % b->Height() == 0) {
    // A 48x16 strip sets 3 slices. An 80x16 strip would make 5, which is out of range, and leaves
    // the count as it was.
    int n = b->Width() / b->Height();
    if (n >= 1 && n <= 4) num_glyphs_ = n;
  }
  Invalidate();
}

void TSpeedButton::SetNumGlyphs(int n) {
  n = std::clamp(n, 1, 4);
  if (n == num_glyphs_) return;
  num_glyphs_ = n;
  Invalidate();
}

void TSpeedButton::SetGroupIndex(int g) {
  if (g == group_index_) return;
  group_index_ = g;
  // A button that is down when it joins a group raises the others there, and hands them its
  // AllowAllUp.
  UpdateExclusive();
}

void TSpeedButton::SetAllowAllUp(bool v) {
  allow_all_up_ = v;
  UpdateExclusive();
}

void TSpeedButton::SetDown(bool v) {
  if (group_index_ == 0) v = false;
  if (v == down_) return;
  // The down button of a group refuses to come up by itself unless AllowAllUp is set; otherwise it
  // rises when another member goes down, through UpdateExclusive.
  if (down_ && !allow_all_up_) return;
  down_ = v;
  if (v) {
    if (state_ == bsUp) Invalidate();
    state_ = bsExclusive;
  } else {
    state_ = bsUp;
    Repaint();
  }
  // This has to follow the change of down_, since UpdateExclusive raises the others only while
  // this button is down.
  if (v) UpdateExclusive();
  Invalidate();
}

void TSpeedButton::UpdateExclusive() {
  // Siblings are found through the parent, so without one, or in group 0, there is nothing to
  // bring into line.
  if (group_index_ == 0 || !Parent()) return;
  TWinControl* p = Parent();
  for (int i = 0; i < p->ControlCount(); ++i) {
    auto* other = dynamic_cast<TSpeedButton*>(p->Controls(i));
    if (!other || other == this || other->group_index_ != group_index_) continue;
    if (down_ && other->down_) {
      // The fields are written directly because SetDown(false) would refuse when AllowAllUp is
      // off.
      other->down_ = false;
      other->state_ = bsUp;
      other->Invalidate();
    }
    // AllowAllUp belongs to the group as a whole, so it is copied to each member even when none
    // has to rise.
    other->allow_all_up_ = allow_all_up_;
  }
}

void TSpeedButton::SetFlat(bool v) {
  if (v == flat_) return;
  flat_ = v;
  Invalidate();
}

void TSpeedButton::SetLayout(TButtonLayout l) {
  if (l == layout_) return;
  layout_ = l;
  Invalidate();
}

void TSpeedButton::SetMargin(Integer m) {
  if (m < -1) m = -1;
  if (m == margin_) return;
  margin_ = m;
  Invalidate();
}

void TSpeedButton::SetSpacing(Integer s) {
  if (s == spacing_) return;
  spacing_ = s;
  Invalidate();
}

void TSpeedButton::SetState(TButtonState s) {
  if (s == state_) return;
  state_ = s;
  Invalidate();
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && Enabled()) {
    // A held-down button keeps its look while pressed, yet dragging_ is set for it as well so that
    // the release is handled.
    if (!down_) {
      state_ = bsDown;
      Invalidate();
    }
    dragging_ = true;
  }
}

void TSpeedButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!dragging_) return;
  TButtonState s = bsUp;
  if (!down_) {
    // Sliding off the button during a press shows it up, and coming back shows it down again.
    if (PtInRect(ClientRect(), {X, Y})) s = bsDown;
  } else {
    s = bsExclusive;
  }
  SetState(s);
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!dragging_) return;
  // The press ends before any handler of Click runs.
  dragging_ = false;
  bool inside = PtInRect(ClientRect(), {X, Y});
  if (group_index_ == 0) {
    state_ = bsUp;
    Invalidate();
  } else if (inside) {
    // SetDown may refuse to raise the group's down button; down_ then stays true and the held-down
    // look is kept.
    SetDown(!down_);
    if (down_) state_ = bsExclusive;
  } else {
    state_ = down_ ? bsExclusive : bsUp;
    Invalidate();
  }
  // Click comes last, when down_ and state_ are settled, so a handler reads the new Down().
  if (inside) Click();
}

void TSpeedButton::CMEnabledChanged(TMessage& m) {
  TGraphicControl::CMEnabledChanged(m);
  Invalidate();
}

void TSpeedButton::CMTextChanged(TMessage& m) {
  TGraphicControl::CMTextChanged(m);
  Invalidate();
}

void TSpeedButton::CMMouseEnter(TMessage& m) {
  TGraphicControl::CMMouseEnter(m);
  mouse_in_control_ = true;
  if (flat_) Invalidate();
}

void TSpeedButton::CMMouseLeave(TMessage& m) {
  TGraphicControl::CMMouseLeave(m);
  mouse_in_control_ = false;
  if (flat_) Invalidate();
}

void TSpeedButton::Paint() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  TButtonState shown = Enabled() ? state_ : bsDisabled;
  // Disabling the button during a press ends the press at the next paint, and the later release
  // then causes no click.
  if (!Enabled()) dragging_ = false;
  c.Brush()->SetColor(Color());
  c.Brush()->SetStyle(bsSolid);
  c.FillRect(r);
  bool pushed = shown == bsDown || shown == bsExclusive;
  if (!flat_) {
    // DFCS_ADJUSTRECT shrinks r to the inside of the frame, as BF_ADJUST does for the flat edge,
    // so what follows stays within it.
    DrawFrameControl(&c, r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | (pushed ? Cardinal{DFCS_PUSHED} : Cardinal{0}));
  } else if (pushed || (mouse_in_control_ && Enabled())) {
    DrawEdge(&c, r, pushed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
  }
  if (shown == bsExclusive) {
    // The held-down look: a lighter face.
    c.Brush()->SetColor(cl3DLight);
    c.FillRect(r);
  }
  // The contents of a pushed button move one pixel right and down with the face.
  if (pushed) OffsetRect(r, 1, 1);
  c.SetFont(*Font());
  DrawButtonGlyphAndText(c, r, glyph_.get(), num_glyphs_, shown, Caption(), layout_, margin_, spacing_);
}

// --- TBitBtn ----------------------------------------------------------------------------------------

std::string BitBtnCaption(TBitBtnKind kind) {
  switch (kind) {
    case bkOK: return "OK";
    case bkCancel: return "Cancel";
    case bkHelp: return "&Help";
    case bkYes: return "&Yes";
    case bkNo: return "&No";
    case bkClose: return "&Close";
    case bkAbort: return "Abort";
    case bkRetry: return "&Retry";
    case bkIgnore: return "&Ignore";
    case bkAll: return "&All";
    default: return "";
  }
}

TModalResult BitBtnModalResult(TBitBtnKind kind) {
  switch (kind) {
    case bkOK: return mrOk;
    case bkCancel: return mrCancel;
    case bkYes: return mrYes;
    case bkNo: return mrNo;
    case bkAbort: return mrAbort;
    case bkRetry: return mrRetry;
    case bkIgnore: return mrIgnore;
    case bkAll: return mrAll;
    default: return mrNone;
  }
}

namespace {

// The glyph of a kind, drawn on an olive (see-through) square.
std::unique_ptr<TBitmap> KindGlyph(TBitBtnKind kind) {
  // One slice only, so the disabled look is made by greying. No shape reaches the bottom-left
  // corner, which stays olive and so marks olive as see-through.
  auto b = std::make_unique<TBitmap>(18, 18);
  TCanvas& c = *b->Canvas();
  c.Brush()->SetColor(clOlive);
  c.FillRect(Rect(0, 0, 18, 18));
  c.Pen()->SetWidth(2);
  auto check = [&](TColor color) {
    c.Pen()->SetColor(color);
    c.Polyline({{3, 9}, {7, 13}, {15, 4}});
  };
  auto cross = [&](TColor color) {
    c.Pen()->SetColor(color);
    c.MoveTo(4, 4);
    c.LineTo(14, 14);
    c.MoveTo(14, 4);
    c.LineTo(4, 14);
  };
  switch (kind) {
    case bkOK: case bkYes: check(clGreen); break;
    case bkCancel: case bkAbort: cross(clRed); break;
    case bkNo:
      c.Pen()->SetColor(clRed);
      c.Brush()->SetStyle(bsClear);
      c.Ellipse(3, 3, 15, 15);
      c.MoveTo(5, 13);
      c.LineTo(13, 5);
      break;
    case bkHelp:
      c.Font()->SetColor(clBlue);
      c.Font()->SetStyle({fsBold});
      c.Font()->SetHeight(-14);
      c.Brush()->SetStyle(bsClear);
      c.TextOut(5, 1, "?");
      break;
    case bkClose:
      c.Pen()->SetColor(clNavy);
      c.Brush()->SetColor(clTeal);
      c.Pen()->SetWidth(1);
      c.Rectangle(4, 2, 14, 16);
      break;
    case bkRetry:
      c.Pen()->SetColor(clGreen);
      c.Brush()->SetStyle(bsClear);
      c.Ellipse(3, 3, 15, 15);
      break;
    case bkIgnore: case bkAll: check(clNavy); break;
    default: break;
  }
  return b;
}

}  // namespace

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), glyph_(std::make_unique<TBitmap>()) {}

TBitBtn::~TBitBtn() = default;

void TBitBtn::SetKind(TBitBtnKind k) {
  if (k == kind_) return;
  kind_ = k;
  // Changing to bkCustom keeps the caption, glyph and modal result of the former kind.
  if (k != bkCustom) {
    glyph_ = KindGlyph(k);
    num_glyphs_ = 1;
    SetCaption(BitBtnCaption(k));
    SetModalResult(BitBtnModalResult(k));
    // Default and Cancel are both written each time, so going from bkOK to bkCancel clears the one
    // and sets the other.
    SetDefault(k == bkOK || k == bkYes);
    SetCancel(k == bkCancel || k == bkNo);
  }
  Invalidate();
}

void TBitBtn::SetGlyph(const TBitmap* b) {
  if (b) glyph_->Assign(*b);
  else glyph_ = std::make_unique<TBitmap>();
  if (b && !b->Empty() && b->Height() > 0 && b->Width() % b->Height() == 0) {
    int n = b->Width() / b->Height();
    if (n >= 1 && n <= 4) num_glyphs_ = n;
  }
  // Being custom again, a former Close button no longer closes its form in Click, and SetKind with
  // the old kind takes effect once more.
  kind_ = bkCustom;
  Invalidate();
}

void TBitBtn::SetNumGlyphs(int n) {
  n = std::clamp(n, 1, 4);
  if (n == num_glyphs_) return;
  num_glyphs_ = n;
  Invalidate();
}

void TBitBtn::SetLayout(TButtonLayout l) {
  if (l == layout_) return;
  layout_ = l;
  Invalidate();
}

void TBitBtn::SetMargin(Integer m) {
  if (m < -1) m = -1;
  if (m == margin_) return;
  margin_ = m;
  Invalidate();
}

void TBitBtn::SetSpacing(Integer s) {
  if (s == spacing_) return;
  spacing_ = s;
  Invalidate();
}

void TBitBtn::Click() {
  // Closing the form replaces the ordinary click, so TButton::Click is not reached; without a form
  // the button clicks like any other.
  if (kind_ == bkClose) {
    if (TCustomForm* form = GetParentForm()) {
      form->Close();
      return;
    }
  }
  TButton::Click();
}

void TBitBtn::Paint() {
  TRect r = PaintFace();
  TCanvas& c = *Canvas();
  c.SetFont(*Font());
  TButtonState state = !Enabled() ? bsDisabled : (Pressed() ? bsDown : bsUp);
  InflateRect(r, -1, -1);
  DrawButtonGlyphAndText(c, r, glyph_.get(), num_glyphs_, state, Caption(), layout_, margin_, spacing_);
  if (Focused()) {
    // The focus frame is drawn last and measured from the whole client area, four pixels in,
    // whatever the size of the glyph and caption.
    TRect f = ClientRect();
    InflateRect(f, -4, -4);
    c.DrawFocusRect(f);
  }
}
