/*
 * Draws a ruler for a rich edit and turns marker drags into paragraph indents. A left press on a
 * marker runs a nested message loop in which moves shift the marker, and the release calls
 * UpdateRulerProp. That snaps the position, converts pixels to twips and formats the paragraphs,
 * then UpdateDragIcons reads the indents back and places the markers again. The drawing rectangle
 * is the shared origin: SetDrawRect derives the marker limits from it, and MinValue doubles as the
 * zero point of the indents, so it has to run before positions are converted.
 */
#include "controls/richedit/vcruler.h"

#include <algorithm>
#include <cmath>

#include "gui/forms.h"
#include "gui/liveness.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {
constexpr Integer kMinGap = 48;  // pixels kept between the left markers and the right one
}

// ---- markers ----------------------------------------------------------------------------------------

TvcTrackIcon::TvcTrackIcon(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 11, 8); }

void TvcTrackIcon::SetBitmapName(const std::string& Value) {
  if (Value.empty() || Value == bitmap_name_) return;
  bitmap_name_ = Value;
  SetBounds(Left(), Top(), 11, 8);
  Invalidate();
}

void TvcTrackIcon::Paint() {
  TCanvas* c = Canvas();
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(clSilver);
  const Integer w = Width() - 1, h = Height() - 1;
  // The match ignores case; a name without "down", the empty one included, points up.
  if (LowerCase(bitmap_name_).find("down") != std::string::npos)
    c->Polygon({{0, 0}, {w, 0}, {w / 2, h}});
  else
    c->Polygon({{w / 2, 0}, {w, h}, {0, h}});
}

void TvcTrackIcon::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft) MouseLoop_Drag(X, Y);
}

// Blocks inside MouseDown while HandleMessage delivers the moves and the release; MouseUp ends the
// loop by clearing dragging_.
void TvcTrackIcon::MouseLoop_Drag(Integer X, Integer) {
  dragging_ = true;
  moved_ = false;
  press_x_ = X;
  SetMouseCapture(true);
  // The drag has the events to itself until the button comes up; it is one
  // dispatch, so the icon stays whole through it whatever a handler frees.
  TDispatchScope drag;
  // Besides the release, a request to free the icon, a lost capture or the end of the application
  // stops the drag, so the loop cannot wait for a release that never comes.
  while (dragging_ && !FreeRequested() && MouseCapture() && !Application()->Terminated())
    Application()->HandleMessage();
  dragging_ = false;
  if (MouseCapture()) SetMouseCapture(false);
}

void TvcTrackIcon::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!dragging_) return;
  if (!moved_ && X == press_x_) return;  // no move yet
  moved_ = true;
  // X is relative to the icon, which moves too, so adding the difference keeps the pressed point
  // under the mouse: Left 50, pressed at 4, now at 9 gives 55.
  Integer left = Left() + X - press_x_;
  if (MinValue != 0) left = std::max(left, MinValue);
  if (MaxValue != 0) left = std::min(left, MaxValue);
  SetLeft(left);
}

void TvcTrackIcon::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Taken before dragging_ is cleared. A click without a move does not fire OnEndDrag, so it
  // leaves the indents alone.
  const bool was = dragging_ && Button == mbLeft;
  if (was) dragging_ = false;
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (was && moved_ && OnEndDrag) OnEndDrag(this);
}

// ---- ruler ------------------------------------------------------------------------------------------

TvcRulerPanel::TvcRulerPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 400, 25);
  SetColor(clBtnFace);
  auto marker = [this](const char* name) {
    auto* m = new TvcTrackIcon(this);
    m->SetParent(this);
    m->SetBitmapName(name);
    m->OnEndDrag = [this](TObject* s) { UpdateRulerProp(s); };
    return m;
  };
  left_ = marker("vcRulerUp");
  right_ = marker("vcRulerUp");
  first_ = marker("vcRulerDown");
  // Needs all three markers: an earlier call, such as one from a resize, returns before setting
  // their limits.
  SetDrawRect(Rect(6, 4, Width() - 6, Height() - 4));
}

// The free notification lets Notification clear edit_ when the edit is destroyed. Null detaches
// the ruler, which then measures in inches and leaves the markers where they are.
void TvcRulerPanel::SetRichEdit(TvcCustomRichEdit* Edit) {
  if (edit_) RemoveFreeNotification(edit_);
  edit_ = Edit;
  if (edit_) FreeNotification(edit_);
  Invalidate();
  UpdateDragIcons();
}

void TvcRulerPanel::SetDrawRect(const TRect& R) {
  rect_ = R;
  if (!left_ || !right_ || !first_) return;  // still being made
  for (TvcTrackIcon* m : {left_, right_, first_}) {
    // Shifted by half a marker so that its point, not its left side, stops at the edge: with Left
    // 6 and an 11 pixel marker, MinValue is 6 - 5 = 1.
    m->MinValue = rect_.Left - m->Half();
    m->MaxValue = rect_.Right - m->Half();
  }
  left_->SetTop(rect_.Bottom - left_->Height() + 4);
  right_->SetTop(rect_.Bottom - right_->Height() + 4);
  first_->SetTop(rect_.Top - 4);
  Invalidate();
}

void TvcRulerPanel::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == edit_) edit_ = nullptr;
}

void TvcRulerPanel::Resize() {
  TCustomControl::Resize();
  SetDrawRect(Rect(6, 4, Width() - 6, Height() - 4));
  UpdateDragIcons();
}

Integer TvcRulerPanel::PixelsToTwipsX(Integer Pixels) const {
  return static_cast<Integer>(Round(Pixels * 1440.0 / Screen()->PixelsPerInch()));
}

// Rounding loses detail: at 96 pixels an inch a pixel is 15 twips, so 100 twips become 7 pixels,
// which convert back to 105.
Integer TvcRulerPanel::TwipsToPixels(Integer Twips) const {
  return static_cast<Integer>(Round(Twips * static_cast<double>(Screen()->PixelsPerInch()) / 1440.0));
}

double TvcRulerPanel::PixelsPerUnit() const {
  double ppi = Screen()->PixelsPerInch();
  return edit_ && edit_->MeasurementUnits() == muCentimeters ? ppi / 2.54 : ppi;
}

int TvcRulerPanel::Subdivisions() const {
  return edit_ && edit_->MeasurementUnits() == muCentimeters ? 4 : 8;
}

double TvcRulerPanel::LengthInUnits() const {
  if (edit_ && edit_->EditWidth() == rewPrinterSize) {
    // As long as the printed line.
    double inches = edit_->PrintLineWidth() / 1440.0;
    return edit_->MeasurementUnits() == muCentimeters ? inches * 2.54 : inches;
  }
  // The 12 is the 6 pixel margin on both sides.
  return (Width() - 12) / PixelsPerUnit();
}

void TvcRulerPanel::UpdateDragIcons() {
  if (!edit_ || !left_ || !right_ || !first_) return;
  Integer offset = 0, right = 0, start = 0;
  edit_->GetParaIndent(offset, right, start);
  first_->SetLeft(rect_.Left + TwipsToPixels(start) - first_->Half());
  // The offset counts from the first line's start, not from the margin, and is negative when the
  // first line is indented further than the rest.
  left_->SetLeft(rect_.Left + TwipsToPixels(start) + TwipsToPixels(offset) - left_->Half());
  right_->SetLeft(rect_.Right - TwipsToPixels(right) - right_->Half());
}

void TvcRulerPanel::UpdateRulerProp(TObject* Sender) {
  if (!edit_) return;
  // Snap to the ruler's subdivisions and keep within the limits.
  const double step = PixelsPerUnit() / Subdivisions();
  for (TvcTrackIcon* m : {left_, right_, first_}) {
    Integer v = m->Left() - m->MinValue;
    // Rounds to the nearest subdivision: in inches at 96 pixels the step is 12, so 31 becomes 36.
    v = static_cast<Integer>(Round(std::round(v / step) * step));
    m->SetLeft(std::min(m->MinValue + v, m->MaxValue));
  }
  if (Sender == left_ || Sender == first_) {
    auto* m = static_cast<TvcTrackIcon*>(Sender);
    // On a narrow ruler the left limit wins over the gap.
    if (m->Left() > right_->Left() - kMinGap) m->SetLeft(std::max(m->MinValue, right_->Left() - kMinGap));
    // Both indents are sent whichever marker moved, because the left one is stored relative to the
    // first line: markers at 48 and 24 pixels give L 720 and F 360 at 96 pixels an inch, sent as
    // 360 and 360. Moving one marker thus keeps the other in place.
    const Integer L = PixelsToTwipsX(left_->Left() - left_->MinValue);
    const Integer F = PixelsToTwipsX(first_->Left() - first_->MinValue);
    // The first line starts at the first-line marker, the others at the left one.
    edit_->BeginEditing();
    // Asked after BeginEditing, so that the answer reflects the state that call leaves.
    if (!edit_->ReadOnly())
      edit_->SetParaFormat({rpoLeftIndent, rpoFirstLineIndent}, "", false, L - F, 0, F, 0, nullptr, 0, 0, 0, 0);
  } else if (Sender == right_) {
    // The gap is kept from whichever left marker stands further right.
    const Integer lowest = std::max(left_->Left(), first_->Left()) + kMinGap;
    if (right_->Left() < lowest) right_->SetLeft(std::min(right_->MaxValue, lowest));
    edit_->BeginEditing();
    if (!edit_->ReadOnly())
      edit_->SetParaFormat({rpoRightIndent}, "", false, 0, PixelsToTwipsX(rect_.Right - right_->Left() - right_->Half()),
                           0, 0, nullptr, 0, 0, 0, 0);
  }
  // Shows what the edit now holds, so a drop on a read-only text springs back, and markers that
  // were only snapped return to their real indents.
  UpdateDragIcons();
}

void TvcRulerPanel::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(GetClientRect());
  // A sunken frame round the drawing rectangle.
  c->Brush()->SetColor(clWindow);
  c->FillRect(rect_);
  c->Pen()->SetColor(clBtnShadow);
  c->MoveTo(rect_.Left, rect_.Bottom);
  c->LineTo(rect_.Left, rect_.Top);
  c->LineTo(rect_.Right, rect_.Top);
  c->Pen()->SetColor(clBtnHighlight);
  c->LineTo(rect_.Right, rect_.Bottom);
  c->LineTo(rect_.Left, rect_.Bottom);

  const double ppu = PixelsPerUnit();
  const double length = LengthInUnits();
  const int subs = Subdivisions();
  const Integer mid = (rect_.Top + rect_.Bottom) / 2;
  c->Pen()->SetColor(clBlack);
  c->Font()->SetSize(7);
  c->Brush()->SetStyle(bsClear);
  for (int i = 0; i <= static_cast<int>(std::lround(length)) + 1 && i < length; ++i) {
    // Computed from the origin each time, so rounding does not add up: at 96 pixels an inch, 10 cm
    // falls at 378, not at ten times 38.
    const Integer x = rect_.Left + static_cast<Integer>(std::lround(i * ppu));
    if (i > 0) {
      std::string n = IntToStr(i);
      c->TextOut(x - c->TextWidth(n) / 2, mid - c->TextHeight(n) / 2, n);
    }
    for (int s = 1; s < subs; ++s) {
      // A partial last unit gets only the ticks before the end: a length of 6.5 inches draws
      // 6.125, 6.25 and 6.375.
      if (i + static_cast<double>(s) / subs >= length) break;
      const Integer sx = rect_.Left + static_cast<Integer>(std::lround((i + static_cast<double>(s) / subs) * ppu));
      // The tick halfway through the unit is longer: s = 4 of 8, or 2 of 4.
      const Integer tick = s * 2 == subs ? 3 : 1;
      c->MoveTo(sx, mid - tick);
      c->LineTo(sx, mid + tick + 1);
    }
  }
  c->Brush()->SetStyle(bsSolid);
}
