// Labels, buttons, check boxes, radio buttons and group boxes (the edits,
// lists, combo boxes and scroll bars are in stdedits.cpp and stdlists.cpp).
#include "gui/stdctrls.h"

#include <algorithm>

#include "gui/liveness.h"
#include "gui/windraw.h"
#include "platform/rtl/strings.h"

namespace {

// The text of a label or button as DrawText lays it out in `width` (-1: one
// unbounded line); returns the size.
TPoint MeasureText(TCanvas& canvas, const std::string& text, Cardinal format, Integer width) {
  // Height starts at 0 and DT_CALCRECT makes DrawText size the rectangle to the text instead of
  // drawing it.
  TRect r = Rect(0, 0, width < 0 ? 0 : width, 0);
  // A space stands in for empty text, so that an empty caption still measures one line high.
  std::string s = text.empty() ? std::string(" ") : text;
  DrawText(&canvas, s, r, format | DT_CALCRECT);
  return {r.Width(), r.Height()};
}

Cardinal AlignmentFormat(TAlignment a) {
  switch (a) {
    case taRightJustify: return DT_RIGHT;
    case taCenter: return DT_CENTER;
    default: return DT_LEFT;
  }
}

}  // namespace

bool IsAccel(Word ch, const std::string& caption) {
  // The first single "&" decides: in "Save && E&xit" the pair is skipped and only "x" can match.
  // Comparing i + 1 with the size leaves out a trailing "&", and also holds for an empty caption,
  // where size() - 1 would wrap round.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;  // "&&" is a literal "&"
      continue;
    }
    return AnsiUpperCase(std::string(1, caption[i + 1])) == AnsiUpperCase(std::string(1, static_cast<char>(ch)));
  }
  return false;
}

bool TakeFocusOnPress(TWinControl* control) {
  TWinControl* focused = Screen()->ActiveControl();
  if (focused && focused != control) focused->Perform(CM_CANCELMODE, 0, reinterpret_cast<std::intptr_t>(control));
  if (!control->Focused() && control->CanFocus()) control->SetFocus();
  // Both steps above can run event handlers, so the free request is read last; a caller that gets
  // false should drop the press.
  return !control->FreeRequested();
}

// --- TCustomLabel --------------------------------------------------------------------------------

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  TControlStyle s = ControlStyle();
  s.Include(csOpaque);
  s.Include(csReplicatable);
  SetControlStyle(s);
  SetBounds(0, 0, 65, 17);
}

// Paint and AdjustBounds both take their flags from here, so the measured size fits the text as
// drawn.
Cardinal TCustomLabel::TextFormat() const {
  Cardinal f = DT_EXPANDTABS | AlignmentFormat(alignment_);
  if (word_wrap_) f |= DT_WORDBREAK;
  if (!show_accel_char_) f |= DT_NOPREFIX;
  return f;
}

void TCustomLabel::Paint() {
  TCanvas& c = *Canvas();
  TRect client = ClientRect();
  if (!transparent_) {
    c.Brush()->SetColor(Color());
    c.Brush()->SetStyle(bsSolid);
    c.FillRect(client);
  }
  c.Brush()->SetStyle(bsClear);
  c.SetFont(*Font());
  Cardinal format = TextFormat();
  std::string text = GetLabelText();
  TRect r = client;
  // The offset is worked out by hand from the measured height: in a label 40 high with text 16
  // high it is 24 for tlBottom and 12 for tlCenter.
  if (layout_ != tlTop) {
    TPoint size = MeasureText(c, text, format, word_wrap_ ? client.Width() : -1);
    Integer offset = client.Height() - size.Y;
    if (layout_ == tlCenter) offset /= 2;
    r.Top += offset;
  }
  if (!Enabled()) {
    // The disabled look is a highlight copy one pixel down and right with the shadow-coloured text
    // over it, so the highlight must be drawn first.
    TRect shadow = r;
    OffsetRect(shadow, 1, 1);
    c.Font()->SetColor(clBtnHighlight);
    DrawText(&c, text, shadow, format);
    c.Font()->SetColor(clBtnShadow);
    DrawText(&c, text, r, format);
  } else {
    DrawText(&c, text, r, format);
  }
}

void TCustomLabel::AdjustBounds() {
  // While the component is loading, its bounds stay as they were set.
  if (!auto_size_ || ComponentState().Contains(csLoading)) return;
  TCanvas& c = *Canvas();
  c.SetFont(*Font());
  // With word wrap the current width is the limit and only the height follows the text; without it
  // both come from the text.
  TPoint size = MeasureText(c, GetLabelText(), TextFormat(), word_wrap_ ? Width() : -1);
  Integer left = Left();
  Integer width = word_wrap_ ? Width() : size.X;
  // A right-aligned label keeps its right edge, a centred one its middle.
  if (!word_wrap_) {
    // When a label 65 wide shrinks to 45, its left edge moves right by 20 if right-aligned and by
    // 10 if centred.
    if (alignment_ == taRightJustify) left += Width() - width;
    else if (alignment_ == taCenter) left += (Width() - width) / 2;
  }
  SetBounds(left, Top(), width, size.Y);
}

void TCustomLabel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TCustomLabel::SetAutoSize(bool v) {
  if (v == auto_size_) return;
  auto_size_ = v;
  // Switching the property off leaves the bounds alone, since AdjustBounds returns at once.
  AdjustBounds();
}

void TCustomLabel::SetLayout(TTextLayout l) {
  if (l == layout_) return;
  layout_ = l;
  Invalidate();
}

void TCustomLabel::SetWordWrap(bool v) {
  if (v == word_wrap_) return;
  word_wrap_ = v;
  AdjustBounds();
  // The repaint is asked for separately because the bounds can come out unchanged while the line
  // breaks differ.
  Invalidate();
}

void TCustomLabel::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  // csOpaque promises that Paint fills the whole client area, which a transparent label does not,
  // so the flag must change together with transparent_.
  TControlStyle s = ControlStyle();
  if (v) s.Exclude(csOpaque);
  else s.Include(csOpaque);
  SetControlStyle(s);
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool v) {
  if (v == show_accel_char_) return;
  show_accel_char_ = v;
  AdjustBounds();
  Invalidate();
}

// The label does not own the control. The free notification lets Notification clear the pointer
// when the control is destroyed; without it the pointer would dangle. Null is accepted and just
// ends the link.
void TCustomLabel::SetFocusControl(TWinControl* c) {
  if (focus_control_) focus_control_->RemoveFreeNotification(this);
  focus_control_ = c;
  if (c) c->FreeNotification(this);
}

void TCustomLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == focus_control_) focus_control_ = nullptr;
}

void TCustomLabel::WndProc(TMessage& m) {
  // A label cannot hold the focus, so its accelerator passes it to focus_control_. Result 1 marks
  // the character as used; if any of the conditions fails, the message goes on to the base class.
  if (m.Msg == CM_DIALOGCHAR && show_accel_char_ && focus_control_ && Enabled() &&
      IsAccel(static_cast<Word>(m.WParam), GetLabelText()) && focus_control_->CanFocus()) {
    focus_control_->SetFocus();
    m.Result = 1;
    return;
  }
  TGraphicControl::WndProc(m);
}

void TCustomLabel::CMTextChanged(TMessage& m) {
  // The base class handles the change first, then the label is measured again with the new text.
  TGraphicControl::CMTextChanged(m);
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::CMFontChanged(TMessage& m) {
  TGraphicControl::CMFontChanged(m);
  AdjustBounds();
}

// --- TStaticText ---------------------------------------------------------------------------------

TStaticText::TStaticText(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 65, 17);
}

void TStaticText::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TStaticText::SetAutoSize(bool v) {
  if (v == auto_size_) return;
  auto_size_ = v;
  AdjustBounds();
}

void TStaticText::SetBorderStyle(TStaticBorderStyle s) {
  if (s == border_style_) return;
  border_style_ = s;
  AdjustBounds();
  Invalidate();
}

void TStaticText::AdjustBounds() {
  if (!auto_size_ || ComponentState().Contains(csLoading)) return;
  TCanvas& c = *Canvas();
  c.SetFont(*Font());
  TPoint size = MeasureText(c, Caption(), AlignmentFormat(alignment_), -1);
  // This is the border of both sides together: 1 pixel each for a single line, 2 each for the
  // sunken edge. Text 40 wide thus gives a control 44 wide with sbsSunken.
  Integer frame = border_style_ == sbsNone ? 0 : (border_style_ == sbsSingle ? 2 : 4);
  SetBounds(Left(), Top(), size.X + frame, size.Y + frame);
}

void TStaticText::Paint() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  c.Brush()->SetColor(Color());
  c.FillRect(r);
  if (border_style_ == sbsSingle) {
    c.Brush()->SetColor(clWindowFrame);
    c.FrameRect(r);
    InflateRect(r, -1, -1);
  } else if (border_style_ == sbsSunken) {
    // BF_ADJUST moves r inside the edge, as InflateRect does for the single line, so the text does
    // not overlap the border.
    DrawEdge(&c, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  }
  c.Brush()->SetStyle(bsClear);
  c.SetFont(*Font());
  if (!Enabled()) c.Font()->SetColor(clGrayText);
  DrawText(&c, Caption(), r, AlignmentFormat(alignment_) | DT_EXPANDTABS);
}

void TStaticText::CMTextChanged(TMessage& m) {
  TCustomControl::CMTextChanged(m);
  AdjustBounds();
  Invalidate();
}

void TStaticText::CMFontChanged(TMessage& m) {
  TCustomControl::CMFontChanged(m);
  AdjustBounds();
}

// --- TButtonControl ------------------------------------------------------------------------------

TButtonControl::TButtonControl(TComponent* AOwner) : TCustomControl(AOwner) {
  // Clicks are the button's own (press and release over it); a second quick
  // press is an ordinary press.
  TControlStyle s = ControlStyle();
  s.Exclude(csClickEvents);
  s.Exclude(csDoubleClicks);
  s.Include(csOpaque);
  SetControlStyle(s);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clBtnFace);
}

void TButtonControl::SetPressed(bool v) {
  // MouseMove calls this for every move while the button is held, so an unchanged state must not
  // cause a repaint.
  if (v == pressed_) return;
  pressed_ = v;
  Invalidate();
}

// The checks come before the base class sees the message, so a button that is disabled, or that a
// focus handler asked to free, gets no MouseDown.
void TButtonControl::WndProc(TMessage& m) {
  // A disabled button takes no mouse input.
  if (m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MBUTTONDBLCLK && !Enabled()) return;
  // The window takes the focus on a press, before the mouse events are told.
  if ((m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) && !TakeFocusOnPress(this)) return;
  TCustomControl::WndProc(m);
}

void TButtonControl::CMDialogChar(TMessage& m) {
  if (IsAccel(static_cast<Word>(m.WParam), Caption()) && CanFocus()) {
    m.Result = 1;
    // A push button is clicked where it is; the others take the focus as well.
    if (!dynamic_cast<TButton*>(this)) {
      SetFocus();
    }
    // ButtonClicked is virtual, so the accelerator toggles a check box and checks a radio button,
    // just as the mouse does.
    ButtonClicked();
    return;
  }
  TCustomControl::CMDialogChar(m);
}

void TButtonControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) {
    mouse_inside_ = true;
    // The state is set before the base call, so that a handler run from there already finds
    // Pressed() true.
    SetPressed(true);
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TButtonControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  // While the left button is held, dragging off the control lifts it and dragging back presses it
  // again, which lets the user abandon a click by releasing outside.
  if (ControlState().Contains(csLButtonDown)) {
    mouse_inside_ = PtInRect(ClientRect(), {X, Y});
    SetPressed(mouse_inside_);
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TButtonControl::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) {
    // This must be worked out before SetPressed(false) clears pressed_. The position is tested
    // again because the release may come at a point no move reported.
    bool click = pressed_ && PtInRect(ClientRect(), {X, Y});
    SetPressed(false);
    mouse_inside_ = false;
    if (click) {
      // The click action runs before the base class's MouseUp.
      ButtonClicked();
    }
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TButtonControl::KeyDown(Word& Key, TShiftState Shift) {
  // The base class goes first and Key is a reference, so a handler that sets it to 0 keeps the
  // space bar from pressing the button. Space with Shift, Ctrl or Alt is ignored too.
  TCustomControl::KeyDown(Key, Shift);
  if (Key == VK_SPACE && Shift.Bits() == 0) {
    space_down_ = true;
    SetPressed(true);
  }
}

void TButtonControl::KeyUp(Word& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  // space_down_ makes sure the press began on this control; a space bar already down when the
  // focus arrived does not click by its release alone.
  if (Key == VK_SPACE && space_down_) {
    space_down_ = false;
    SetPressed(false);
    ButtonClicked();
  }
}

void TButtonControl::CMTextChanged(TMessage& m) {
  TCustomControl::CMTextChanged(m);
  Invalidate();
}

void TButtonControl::WMSetFocus(TMessage& m) {
  TCustomControl::WMSetFocus(m);
  Invalidate();
}

void TButtonControl::WMKillFocus(TMessage& m) {
  TCustomControl::WMKillFocus(m);
  // Losing the focus abandons a half-finished space press, so a later release of the key clicks
  // nothing.
  space_down_ = false;
  SetPressed(false);
  Invalidate();
}

void TButtonControl::CMEnabledChanged(TMessage& m) {
  TCustomControl::CMEnabledChanged(m);
  Invalidate();
}

void TButtonControl::PaintCaption(TRect r, Cardinal flags) {
  TCanvas& c = *Canvas();
  c.SetFont(*Font());
  c.Brush()->SetStyle(bsClear);
  std::string text = Caption();
  // A disabled caption is drawn twice, the highlight copy first and offset by one pixel; the last
  // call then puts the shadow colour on top. An enabled caption reaches only that last call, in
  // the font's own colour.
  if (!Enabled()) {
    TRect shadow = r;
    OffsetRect(shadow, 1, 1);
    c.Font()->SetColor(clBtnHighlight);
    DrawText(&c, text, shadow, flags);
    c.Font()->SetColor(clBtnShadow);
  }
  DrawText(&c, text, r, flags);
}

void TButtonControl::PaintMarkButton(TAlignment alignment, Cardinal mark_state) {
  TCanvas& c = *Canvas();
  if (!Enabled()) mark_state |= DFCS_INACTIVE;
  if (Pressed()) mark_state |= DFCS_PUSHED;
  TRect client = ClientRect();
  c.Brush()->SetColor(Color());
  c.Brush()->SetStyle(bsSolid);
  c.FillRect(client);
  constexpr Integer kBox = 13;
  // The alignment names the side of the caption, so taRightJustify means the mark is on the left.
  const bool box_left = alignment == taRightJustify;
  // In a control 97 wide the mark covers x 0 to 13 and the caption starts at 17; the other way
  // round the mark starts at 84 and the caption ends at 80.
  TRect box = box_left ? Rect(client.Left, client.Top, client.Left + kBox, client.Bottom)
                       : Rect(client.Right - kBox, client.Top, client.Right, client.Bottom);
  DrawFrameControl(&c, box, DFC_BUTTON, mark_state);
  TRect text = box_left ? Rect(client.Left + kBox + 4, client.Top, client.Right, client.Bottom)
                        : Rect(client.Left, client.Top, client.Right - kBox - 4, client.Bottom);
  PaintCaption(text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (Focused()) {
    c.SetFont(*Font());
    // The measured text is centred by hand to match DT_VCENTER in PaintCaption, so the focus
    // rectangle fits round the words. std::min keeps it inside the caption area when the text is
    // too long.
    TPoint size = MeasureText(c, Caption(), DT_SINGLELINE, -1);
    Integer top = text.Top + (text.Height() - size.Y) / 2;
    c.DrawFocusRect(Rect(text.Left - 1, top - 1, std::min(text.Right, text.Left + size.X + 1), top + size.Y + 1));
  }
}

// --- TButton -------------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(0, 0, 75, 25); }

void TButton::SetDefault(bool v) {
  if (v == default_) return;
  default_ = v;
  Invalidate();
}

void TButton::Click() {
  if (modal_result_ != mrNone) {
    // The form's result is set before the base Click, so an OnClick handler can still change it,
    // for instance back to mrNone to keep a dialog open. A button without a form skips this step.
    if (TCustomForm* form = GetParentForm()) form->SetModalResult(modal_result_);
  }
  TButtonControl::Click();
}

bool TButton::IsActiveDefault() const {
  TCustomForm* form = GetParentForm();
  TWinControl* active = form ? form->ActiveControl() : nullptr;
  // A focused push button takes over Enter from the default one, so default_ counts only when the
  // active control is no TButton (a check box or an edit, say) or there is no form.
  if (active && dynamic_cast<TButton*>(active)) return active == this;
  return default_;
}

void TButton::CMDialogKey(TMessage& m) {
  Word key = static_cast<Word>(m.WParam);
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(m.LParam));
  // Keys with a modifier are left alone, and CanFocus keeps a button that cannot take the focus
  // from being clicked by Enter or Escape.
  if (shift.Bits() == 0 && ((key == VK_RETURN && IsActiveDefault()) || (key == VK_ESCAPE && cancel_)) &&
      CanFocus()) {
    m.Result = 1;
    Click();
    return;
  }
  TButtonControl::CMDialogKey(m);
}

// The rectangle shrinks as parts are drawn: by one pixel for the dark frame of a default or
// focused button, then by the push edge through DFCS_ADJUSTRECT. While pressed it moves by one
// pixel, which carries the caption along.
TRect TButton::PaintFace() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  c.Brush()->SetColor(Color());
  c.Brush()->SetStyle(bsSolid);
  c.FillRect(r);
  if (IsActiveDefault() || Focused()) {
    c.Brush()->SetColor(clWindowFrame);
    c.FrameRect(r);
    InflateRect(r, -1, -1);
  }
  c.Brush()->SetColor(Color());
  DrawFrameControl(&c, r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | (Pressed() ? Cardinal{DFCS_PUSHED} : Cardinal{0}));
  if (Pressed()) OffsetRect(r, 1, 1);
  return r;
}

void TButton::Paint() {
  TRect r = PaintFace();
  PaintCaption(r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (Focused()) {
    // This starts from the client area and not from r, so the focus rectangle stays still while
    // the caption moves with a press.
    TRect f = ClientRect();
    InflateRect(f, -4, -4);
    Canvas()->DrawFocusRect(f);
  }
}

// --- TCustomCheckBox -----------------------------------------------------------------------------

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
  SetBounds(0, 0, 97, 17);
  // This reverses the base constructor's choice: a check box blends with its parent, while a push
  // button keeps clBtnFace.
  SetParentColor(true);
}

void TCustomCheckBox::SetState(TCheckBoxState s) {
  if (s == state_) return;
  state_ = s;
  Invalidate();
  // The new state is stored before Click, so a handler reads the new value. User clicks arrive
  // here too, through Toggle, which is why Toggle does not call Click itself.
  if (!ClicksDisabled) Click();
}

void TCustomCheckBox::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TCustomCheckBox::Toggle() {
  // With allow_grayed_ the cycle is unchecked, grayed, checked, unchecked. A grayed state set from
  // code while allow_grayed_ is off still moves on to checked.
  switch (state_) {
    case cbUnchecked: SetState(allow_grayed_ ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TCustomCheckBox::Paint() {
  Cardinal st = DFCS_BUTTONCHECK;
  if (state_ == cbChecked) st |= DFCS_CHECKED;
  // Grayed is drawn as a check mark in the inactive look, which sets it apart from cbChecked.
  if (state_ == cbGrayed) st |= DFCS_CHECKED | DFCS_INACTIVE;
  PaintMarkButton(alignment_, st);
}

// --- TRadioButton --------------------------------------------------------------------------------

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
  SetBounds(0, 0, 113, 17);
  SetParentColor(true);
  // Of a group, only the checked button is a Tab stop (the arrows move within it).
  SetTabStop(false);
}

void TRadioButton::SetChecked(bool v) {
  if (v == checked_) return;
  checked_ = v;
  SetTabStop(v);
  Invalidate();
  // Unchecking from code ends here: no Click follows, and the group is left without a checked
  // button or a Tab stop of its own.
  if (!v) return;
  // The other radio buttons of the parent go off.
  if (TWinControl* p = Parent()) {
    // Only direct children of the same parent are looked at, so radio buttons in separate group
    // boxes form separate groups.
    for (int i = 0; i < p->ControlCount(); ++i) {
      auto* other = dynamic_cast<TRadioButton*>(p->Controls(i));
      if (other && other != this && other->checked_) {
        // The fields are written directly, so the buttons that go off run no Click.
        other->checked_ = false;
        other->SetTabStop(false);
        other->Invalidate();
      }
    }
  }
  // Click comes last, when the others are already off, so a handler sees the group in its final
  // state.
  if (!ClicksDisabled) Click();
}

void TRadioButton::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

// Clicking a button that is already checked stops at the first test in SetChecked, so the user can
// neither uncheck it nor fire a second OnClick this way.
void TRadioButton::ButtonClicked() { SetChecked(true); }

void TRadioButton::Paint() { PaintMarkButton(alignment_, DFCS_BUTTONRADIO | (checked_ ? DFCS_CHECKED : 0)); }

// --- TCustomGroupBox -----------------------------------------------------------------------------

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  TControlStyle s = ControlStyle();
  s.Include(csAcceptsControls);
  s.Include(csOpaque);
  SetControlStyle(s);
  SetBounds(0, 0, 185, 105);
}

Integer TCustomGroupBox::CaptionHeight() const {
  // A canvas of its own does the measuring, so the font of the control's canvas stays untouched.
  // The fixed "0" gives a height even when the caption is empty.
  TCanvas c;
  c.SetFont(*Font());
  return c.TextHeight("0");
}

void TCustomGroupBox::AlignControls(TControl* AControl, TRect& r) {
  // Aligned children stay inside the frame and below the caption.
  r.Top += CaptionHeight();
  InflateRect(r, -2, -2);
  TCustomControl::AlignControls(AControl, r);
}

void TCustomGroupBox::Paint() {
  TCanvas& c = *Canvas();
  TRect client = ClientRect();
  c.Brush()->SetColor(Color());
  c.Brush()->SetStyle(bsSolid);
  c.FillRect(client);
  Integer h = CaptionHeight();
  // The frame starts halfway down the caption, so its top line meets the middle of the text: with
  // a caption 16 high it runs at y 8.
  TRect frame = Rect(client.Left, client.Top + h / 2, client.Right, client.Bottom);
  DrawEdge(&c, frame, EDGE_ETCHED, BF_RECT);
  std::string text = Caption();
  if (text.empty()) return;
  c.SetFont(*Font());
  TPoint size = MeasureText(c, text, DT_SINGLELINE, -1);
  // Filling this strip breaks the frame's top line behind the caption, so it must follow DrawEdge.
  // Text 40 wide clears x 8 to 50, and the text itself then starts at 9.
  TRect tr = Bounds(8, 0, size.X + 2, h);
  c.Brush()->SetColor(Color());
  c.FillRect(tr);
  c.Brush()->SetStyle(bsClear);
  if (!Enabled()) c.Font()->SetColor(clGrayText);
  OffsetRect(tr, 1, 0);
  DrawText(&c, text, tr, DT_LEFT | DT_SINGLELINE);
}

void TCustomGroupBox::CMTextChanged(TMessage& m) {
  TCustomControl::CMTextChanged(m);
  Invalidate();
}

// --- TControlItems -------------------------------------------------------------------------------

void TControlItems::Changed() {
  // The list finishes its own handling before the control is told; an empty callback is allowed
  // and skipped.
  TStringList::Changed();
  if (changed_) changed_();
}
