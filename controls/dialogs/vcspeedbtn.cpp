/*
 * Draws a push button from an image list and a caption, and tracks the mouse to choose how it
 * looks. Two flags drive everything: whether the left button is down and whether the mouse is
 * inside; the button counts as pressed only while both hold. The mouse handlers update the flags
 * and invalidate, and Paint then reads them to pick the edge, the shift of the content and,
 * through PaintImage, the image. The property setters invalidate only on a real change.
 */
#include "controls/dialogs/vcspeedbtn.h"

#include "gui/images.h"
#include "gui/windraw.h"

TvcSpeedButton::TvcSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  // No double-click handling: the second press of a double click is another press.
  TControlStyle style = ControlStyle();
  style.Exclude(csDoubleClicks);
  SetControlStyle(style);
  SetBounds(0, 0, 25, 25);
}

void TvcSpeedButton::SetMargin(Integer Value) {
  if (margin_ == Value) return;
  margin_ = Value;
  Invalidate();
}

void TvcSpeedButton::SetNumGlyphs(Integer Value) {
  if (num_glyphs_ == Value) return;
  num_glyphs_ = Value;
  Invalidate();
}

void TvcSpeedButton::SetShowText(bool Value) {
  if (show_text_ == Value) return;
  show_text_ = Value;
  Invalidate();
}

void TvcSpeedButton::SetSpacing(Integer Value) {
  if (spacing_ == Value) return;
  spacing_ = Value;
  Invalidate();
}

void TvcSpeedButton::SetFlat(bool Value) {
  if (flat_ == Value) return;
  flat_ = Value;
  Invalidate();
}

void TvcSpeedButton::SetImageList(TImageList* Value) {
  if (image_list_ == Value) return;
  // The list is borrowed: only the pointer is kept, and the button does not free it.
  image_list_ = Value;
  Invalidate();
}

void TvcSpeedButton::SetImageIndex(Integer Value) {
  if (image_index_ == Value) return;
  image_index_ = Value;
  Invalidate();
}

// With index 10 and four glyphs this gives 10 for up, 11 for disabled, 12 for pressed and 13 for
// hot. A state whose glyph is not there falls back to 10. Pressed is tested before hot because a
// pressed button also has the mouse inside.
Integer TvcSpeedButton::PaintImage() const {
  if (!image_list_ || image_index_ == -1) return -1;
  Integer index = image_index_;
  if (Enabled()) {
    if (Pressed() && num_glyphs_ > 2)
      index += 2;
    else if (mouse_inside_ && num_glyphs_ > 3)
      index += 3;
  } else if (num_glyphs_ >= 2) {
    index += 1;
  }
  return index;
}

void TvcSpeedButton::Paint() {
  TCanvas* canvas = Canvas();
  const bool pressed = Pressed();
  TRect client = ClientRect();
  Integer offset = 0;
  if (flat_) {
    if (mouse_inside_ && Enabled()) {
      TRect edge = client;
      DrawEdge(canvas->Handle(), edge, pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    }
    offset = 1;
  } else {
    TRect frame = client;
    // DFCS_ADJUSTRECT makes the call shrink the rectangle it gets, so it is given a copy and the
    // layout below still uses the full client area.
    DrawFrameControl(canvas->Handle(), frame, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | (pressed ? Cardinal(DFCS_PUSHED) : 0u));
    offset = 2;
  }
  canvas->Brush()->SetStyle(bsClear);

  TRect r = client;
  // A margin of -1 means centred; another value moves the content that far from the left and top
  // edges instead.
  if (margin_ != -1) OffsetRect(r, margin_, margin_);
  if (pressed) OffsetRect(r, offset, offset);

  const bool has_image = image_list_ && image_index_ != -1;
  TRect image_rect = r;
  if (margin_ == -1) {
    const Integer w = image_list_ ? image_list_->Width() : 0;
    const Integer h = image_list_ ? image_list_->Height() : 0;
    const Integer left = r.Left + (r.Width() - w) / 2;
    const Integer top = r.Top + (r.Height() - h) / 2;
    image_rect = TRect{left, top, left + w, top + h};
  }
  // With a margin set, image_rect is still as wide as the whole button, so here the button's width
  // decides and not the image's.
  if (image_rect.Width() % 2 != 0) OffsetRect(image_rect, 1, 0);
  OffsetRect(image_rect, 0, 1);

  const std::string caption = Caption();
  const bool text_shown = show_text_ && !caption.empty();
  Integer lift = 0;
  if (text_shown) {
    canvas->SetFont(*Font());
    // Image and caption start out on the same centre and are moved apart by this amount each. A
    // text height of 13 and a spacing of 4 give 6 + 2 = 8: the image goes up 8 and the text down
    // 8. The font must be set first, since the height is measured with it.
    lift = canvas->TextHeight(caption) / 2 + spacing_ / 2;
    OffsetRect(image_rect, 0, -lift);
  }
  TRect text_rect = r;
  if (text_shown && margin_ == -1) {
    const Integer tw = canvas->TextWidth(caption);
    const Integer th = canvas->TextHeight(caption);
    const Integer left = r.Left + (r.Width() - tw) / 2;
    const Integer top = r.Top + (r.Height() - th) / 2;
    text_rect = TRect{left, top, left + tw, top + th};
  }
  // Without an image the caption stays centred.
  if (has_image && text_shown) OffsetRect(text_rect, 0, lift);

  if (has_image) image_list_->Draw(*canvas, image_rect.Left, image_rect.Top, PaintImage(), true);
  if (text_shown) DrawText(canvas->Handle(), caption, text_rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// In the Windows numbering each double-click message is two above its button-down message (0x203
// and 0x201 for the left button), so subtracting 2 turns it into an ordinary press before the base
// class sees it.
void TvcSpeedButton::WndProc(TMessage& Message) {
  // No double-click handling: the second press of a double click is another press.
  if (Message.Msg == WM_LBUTTONDBLCLK || Message.Msg == WM_RBUTTONDBLCLK || Message.Msg == WM_MBUTTONDBLCLK)
    Message.Msg -= 2;
  TGraphicControl::WndProc(Message);
}

void TvcSpeedButton::CMMouseEnter(TMessage& Message) {
  TGraphicControl::CMMouseEnter(Message);
  mouse_inside_ = true;
  Invalidate();
}

void TvcSpeedButton::CMMouseLeave(TMessage& Message) {
  TGraphicControl::CMMouseLeave(Message);
  mouse_inside_ = false;
  Invalidate();
}

void TvcSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The flags are set before the inherited call, so handlers run from it already see the button as
  // pressed.
  if (Button == mbLeft) left_down_ = true;
  // A press arrives over the button even when no enter came before it.
  if (X >= 0 && Y >= 0 && X < Width() && Y < Height()) mouse_inside_ = true;
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  Invalidate();
}

void TvcSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) left_down_ = false;
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  Invalidate();
}

void TvcSpeedButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  // While the button holds the mouse, moves off and back on it count as
  // leaving and entering.
  if (!left_down_) return;
  const bool inside = PtInRect(ClientRect(), TPoint{X, Y});
  // Going through the enter and leave messages keeps the flag and the repaint in one place.
  // Dragging off the button clears mouse_inside_ and it looks released, while left_down_ stays
  // set, so dragging back presses it again.
  if (inside != mouse_inside_) Perform(inside ? CM_MOUSEENTER : CM_MOUSELEAVE, 0, 0);
}
