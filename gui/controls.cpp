/*
 * Gives controls their common behaviour on top of Qt and maps a set of Win32-style window calls
 * onto the same control classes. A property setter stores its value and sends a CM_ message
 * through Perform; WndProc routes it to a handler, which repaints, realigns or copies a value from
 * the parent. Mouse input takes the same route as packed WM_ messages and ends in WMMouse, which
 * turns it into clicks, drags, popup menus and events. Capture and drag state live in globals of
 * the backend shared by all controls, so at most one capture and one drag exist at a time, and
 * code that ends either clears the globals before it runs handlers.
 */
#include "gui/controls.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "gui/backend.h"
#include "gui/forms.h"
#include "gui/menus.h"
#include "gui/qtbridge.h"
#include "gui/wincontrol.h"


// Keeps the low 16 bits of each coordinate, x below y. For x = -1 and y = 2 the result is
// 0x0002FFFF. Values outside -32768..32767 wrap.
std::intptr_t PackPoint(Integer x, Integer y) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(x) & 0xFFFF) |
                                    ((static_cast<std::uint32_t>(y) & 0xFFFF) << 16));
}

namespace {
// The cast to int16_t restores the sign that packing cut off: 0xFFFF comes back as -1, not 65535.
// Captured mouse positions left of or above a control depend on this.
Integer PointX(std::intptr_t lp) { return static_cast<std::int16_t>(lp & 0xFFFF); }
Integer PointY(std::intptr_t lp) { return static_cast<std::int16_t>((lp >> 16) & 0xFFFF); }

TPoint LocalPoint(TControl* target, const QPoint& global) { return target->ScreenToClient({global.x(), global.y()}); }

}  // namespace

using backend::g_capture;
using backend::g_drag;
using backend::g_focus_loss_pending;
using backend::g_graphic_capture;
using backend::g_mouse_over_graphic;
using backend::FinishDragObject;
using backend::kControlProperty;

// --- TControl ------------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  backend::RegisterControl(this);
  // Edits made directly on the font object reach the control through this callback, without a call
  // to any setter of the control.
  font_.OnChange = [this](TObject*) { FontChanged(); };
}

TControl::~TControl() {
  // The drag, hint and screen code is told first, while parent_ is still set; then the control
  // leaves its parent's lists, and its registration from the constructor is undone last.
  if (g_drag.source == this) FinishDragObject();
  backend::HintControlDestroyed(this);
  Screen()->ControlDestroyed(this);
  if (parent_) parent_->RemoveControl(this);
  parent_ = nullptr;
  backend::UnregisterControl(this);
}

// Looks at the ancestors only, not at the control's own state: one ancestor being torn down is
// enough to rule out a deferred free.
bool TControl::DefersFree() const {
  for (const TWinControl* p = parent_; p; p = p->Parent())
    if (p->tearing_down_) return false;
  return true;
}

void TControl::FreeMarked() {
  if (!parent_) return;
  // Hiding comes before detaching because CMVisibleChanged needs parent_ to repaint the area and
  // realign the siblings.
  SetVisible(false);
  SetParent(nullptr);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Clears the pointer when the menu goes away, so a later right click in WMMouse does not use a
  // dead menu. SetPopupMenu asks for this notification.
  if (Operation == opRemove && AComponent == popup_menu_) popup_menu_ = nullptr;
}

// Moves the control from its old parent to the new one; null just detaches it. Asking for the
// current parent again does nothing, and naming the control itself throws before anything has
// changed.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == parent_) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (parent_) parent_->RemoveControl(this);
  if (AParent) {
    // Has to come before the messages below, since their handlers return at once while parent_ is
    // null.
    AParent->InsertControl(this);
    // Inherited properties follow the new parent.
    if (parent_font_) Perform(CM_PARENTFONTCHANGED, 0, 0);
    if (parent_color_) Perform(CM_PARENTCOLORCHANGED, 0, 0);
    if (parent_ctl3d_) Perform(CM_PARENTCTL3DCHANGED, 0, 0);
  }
}

// Negative sizes become 0, so a width of -5 is stored as 0. The early return for unchanged bounds
// also stops the recursion when a realignment started here sets the same place again.
void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_) return;
  bool resized = AWidth != width_ || AHeight != height_;
  // A graphic control has no widget of its own, so the parent must repaint the area it leaves as
  // well as the one it takes. This call needs the old bounds and therefore stands before the
  // assignments.
  if (parent_ && !dynamic_cast<TWinControl*>(this)) parent_->InvalidateRectOf(this);
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  if (auto* w = dynamic_cast<TWinControl*>(this)) w->UpdateWidgetBounds();
  else if (parent_) parent_->InvalidateRectOf(this);
  if (parent_ && align_ != alNone) parent_->Realign();
  // While the parent is itself moving its anchored controls, the recorded place must stay as it
  // was, or each step would become the new reference.
  if (parent_ && !parent_->anchoring_) RecordAnchorPlace();
  if (parent_) parent_->ControlExtentChanged(this);
  if (resized) {
    // Only a change of size sends WM_SIZE; a plain move does not. The size is read from the fields
    // after the realignment, so it is the one that finally holds.
    TMessage m{WM_SIZE, 0, PackPoint(width_, height_), 0};
    WndProc(m);
  }
}

TRect TControl::GetClientRect() const { return Rect(0, 0, width_, height_); }

// Adds the part of the width outside the client area. With a width of 100 and a client width of
// 96, asking for 200 sets the width to 204.
void TControl::SetClientWidth(Integer v) { SetWidth(v + (width_ - ClientWidth())); }
void TControl::SetClientHeight(Integer v) { SetHeight(v + (height_ - ClientHeight())); }

// Sums the offsets up the parent chain. A control at 10 in a parent at 20, itself in a parentless
// control at 100, starts at 130.
TPoint TControl::ClientOrigin() const {
  if (!parent_) return {left_, top_};
  TPoint o = parent_->ClientOrigin();
  return {o.X + left_, o.Y + top_};
}

TPoint TControl::ClientToScreen(const TPoint& p) const {
  TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(const TPoint& p) const {
  TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  if (parent_) parent_->Realign();
}

void TControl::SetAnchors(TAnchors a) {
  anchors_ = a;
  RecordAnchorPlace();
}

void TControl::RecordAnchorPlace() {
  // Controls anchored left and top keep their position when the parent grows, so they need no
  // reference. For others the bounds and the parent's client size are stored together as the pair
  // to measure distances from.
  if (!parent_ || anchors_ == TAnchors{akLeft, akTop}) return;
  TRect client = parent_->GetClientRect();
  // A parent not sized yet gives nothing to keep distances to.
  if (client.Width() <= 0 || client.Height() <= 0) return;
  anchor_rect_ = BoundsRect();
  anchor_parent_size_ = {client.Width(), client.Height()};
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Perform(CM_VISIBLECHANGED, v ? 1 : 0, 0);
}

bool TControl::Showing() const {
  if (!visible_) return false;
  // Visible alone is not enough: every ancestor must be showing too, and in this version a control
  // without a parent counts as not showing.
  return parent_ ? parent_->Showing() : false;
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::FontChanged() {
  // The flag is set while CMParentFontChanged copies the parent's font. Without this test the copy
  // would count as an edit by the user, clear parent_font_ and end the inheritance.
  // CMParentFontChanged sends its own single message afterwards.
  if (font_changing_) return;
  parent_font_ = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool v) {
  if (v == parent_font_) return;
  parent_font_ = v;
  if (v && parent_) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  // A colour of its own ends the inheritance, so later changes of the parent's colour are ignored
  // by CMParentColorChanged. Setting the colour already held returns earlier and leaves this flag
  // alone.
  parent_color_ = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool v) {
  if (v == parent_color_) return;
  parent_color_ = v;
  if (v && parent_) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetCtl3D(bool v) {
  if (v == ctl3d_) return;
  ctl3d_ = v;
  parent_ctl3d_ = false;
  Perform(CM_CTL3DCHANGED, 0, 0);
}

void TControl::SetParentCtl3D(bool v) {
  if (v == parent_ctl3d_) return;
  parent_ctl3d_ = v;
  if (v && parent_) Perform(CM_PARENTCTL3DCHANGED, 0, 0);
}

// While the control follows its parent, the answer is asked for anew up the chain, so a change in
// an ancestor shows at once. The stored show_hint_ counts only when it does not follow or has no
// parent.
bool TControl::ShowHint() const { return parent_show_hint_ && parent_ ? parent_->ShowHint() : show_hint_; }

void TControl::SetShowHint(bool v) {
  show_hint_ = v;
  parent_show_hint_ = false;
}

void TControl::SetParentShowHint(bool v) {
  parent_show_hint_ = v;
  if (v && parent_) show_hint_ = parent_->ShowHint();
}

void TControl::SetPopupMenu(TPopupMenu* m) {
  // The old menu is released before the new one is registered, so passing the same menu twice
  // leaves it registered.
  if (popup_menu_) RemoveFreeNotification(popup_menu_);
  popup_menu_ = m;
  if (m) FreeNotification(m);
}

void TControl::SetCursor(TCursor c) { cursor_ = c; }

void TControl::SetText(const std::string& s) {
  if (s == text_) return;
  text_ = s;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::Invalidate() {
  if (parent_) parent_->InvalidateRectOf(this);
}

void TControl::Update() {
  if (parent_) parent_->Update();
}

void TControl::BringToFront() {
  if (!parent_) return;
  auto& v = parent_->controls_;
  // The end of the parent's list is the front and its beginning the back. The list is reordered in
  // place, without RemoveControl and InsertControl, so no parent change is announced.
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.push_back(this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->Widget()) w->Widget()->raise();
  Invalidate();
}

void TControl::SendToBack() {
  if (!parent_) return;
  auto& v = parent_->controls_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.insert(v.begin(), this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->Widget()) w->Widget()->lower();
  Invalidate();
}

std::intptr_t TControl::Perform(Cardinal Msg, std::intptr_t WParam, std::intptr_t LParam) {
  // Result starts at 0, which is what the caller gets when no handler sets it.
  TMessage m{Msg, WParam, LParam, 0};
  // A message is a dispatch of its own: a control its handlers free stays
  // whole until the outermost dispatch ends.
  TDispatchScope scope;
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_ENABLEDCHANGED: CMEnabledChanged(m); break;
    case CM_VISIBLECHANGED: CMVisibleChanged(m); break;
    case CM_FONTCHANGED: CMFontChanged(m); break;
    case CM_COLORCHANGED: CMColorChanged(m); break;
    case CM_PARENTFONTCHANGED: CMParentFontChanged(m); break;
    case CM_PARENTCOLORCHANGED: CMParentColorChanged(m); break;
    case CM_CTL3DCHANGED: CMCtl3DChanged(m); break;
    case CM_PARENTCTL3DCHANGED: CMParentCtl3DChanged(m); break;
    case CM_TEXTCHANGED: CMTextChanged(m); break;
    case CM_MOUSEENTER: CMMouseEnter(m); break;
    case CM_MOUSELEAVE: CMMouseLeave(m); break;
    case CM_HITTEST: CMHitTest(m); break;
    case CM_CANCELMODE: CMCancelMode(m); break;
    case WM_CANCELMODE: WMCancelMode(m); break;
    case WM_SIZE: WMSize(m); break;
    case WM_TIMER: WMTimer(m); break;
    // Presses, releases, double clicks and moves share one handler, which tells them apart by the
    // message number.
    case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
      WMMouse(m);
      break;
    default: DefaultHandler(m); break;
  }
}

void TControl::DefaultHandler(TMessage&) {}

void TControl::CMEnabledChanged(TMessage&) { Invalidate(); }
void TControl::CMVisibleChanged(TMessage&) {
  if (parent_) {
    parent_->InvalidateRectOf(this);
    // An aligned control that is hidden gives up its room and one that is shown takes it back, so
    // the siblings have to be placed again.
    if (align_ != alNone) parent_->Realign();
    parent_->ControlExtentChanged(this);
  }
}
void TControl::CMFontChanged(TMessage&) { Invalidate(); }
void TControl::CMColorChanged(TMessage&) { Invalidate(); }
void TControl::CMParentFontChanged(TMessage&) {
  if (!parent_font_ || !parent_) return;
  font_changing_ = true;
  font_.Assign(*parent_->Font());
  font_changing_ = false;
  Perform(CM_FONTCHANGED, 0, 0);
}
void TControl::CMParentColorChanged(TMessage&) {
  if (!parent_color_ || !parent_) return;
  // Written to the field directly, because SetColor would clear parent_color_ and cut the control
  // off from its parent.
  color_ = parent_->Color();
  Perform(CM_COLORCHANGED, 0, 0);
}
void TControl::CMCtl3DChanged(TMessage&) { Invalidate(); }
void TControl::CMParentCtl3DChanged(TMessage&) {
  if (!parent_ctl3d_ || !parent_) return;
  ctl3d_ = parent_->Ctl3D();
  Perform(CM_CTL3DCHANGED, 0, 0);
}
void TControl::CMTextChanged(TMessage&) { Invalidate(); }
void TControl::CMMouseEnter(TMessage&) {}
void TControl::CMMouseLeave(TMessage&) {}
void TControl::CMHitTest(TMessage& m) { m.Result = 1; }
void TControl::CMCancelMode(TMessage&) {}
void TControl::WMCancelMode(TMessage&) {
  // Giving up the capture goes through ReleaseCapture, which sends WM_CANCELMODE to the holding
  // window again. By then both capture globals are null, so this test fails and the recursion
  // ends.
  if (MouseCapture()) SetMouseCapture(false);
}
void TControl::WMSize(TMessage&) { Resize(); }
void TControl::WMTimer(TMessage&) {}

void TControl::Resize() {
  OnResize(this);
}

// A graphic control holds the mouse through g_graphic_capture while its parent sits in g_capture,
// so during such a capture both of them answer true.
bool TControl::MouseCapture() const {
  if (g_graphic_capture.Is(this)) return true;
  return g_capture.get() == this;
}

void TControl::SetMouseCapture(bool v) {
  if (v == MouseCapture()) return;
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    if (v) SetCapture(w);
    else ReleaseCapture();
    return;
  }
  // The parent window holds the mouse for its graphic control: taking the
  // window's capture first, as that clears any graphic capture before it.
  if (v) {
    if (parent_) SetCapture(parent_);
    g_graphic_capture = this;
  } else {
    ReleaseCapture();
  }
}

// Packs the event into a message, so code that overrides WndProc sees mouse input like any other
// message. WMMouse unpacks the shift state from WParam and the point from LParam.
void TControl::HandleMouse(Cardinal msg, TShiftState shift, Integer x, Integer y) {
  TMessage m{msg, static_cast<std::intptr_t>(shift.Bits()), PackPoint(x, y), 0};
  WndProc(m);
}

void TControl::WMMouse(TMessage& m) {
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(m.WParam));
  Integer x = PointX(m.LParam), y = PointY(m.LParam);
  Cardinal msg = m.Msg;
  TMouseButton button = mbLeft;
  if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP || msg == WM_RBUTTONDBLCLK) button = mbRight;
  if (msg == WM_MBUTTONDOWN || msg == WM_MBUTTONUP || msg == WM_MBUTTONDBLCLK) button = mbMiddle;
  bool dbl = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
  // Double-click messages are numbered two above their presses: WM_LBUTTONDBLCLK 0x0203 minus 2 is
  // WM_LBUTTONDOWN 0x0201. With dbl cleared as well, the second press arms a click and may start
  // an automatic drag.
  if (dbl && !control_style_.Contains(csDoubleClicks)) {
    // Without double clicks the second press is an ordinary one.
    msg -= 2;
    dbl = false;
  }
  switch (msg) {
    case WM_MOUSEMOVE:
      MouseMove(shift, x, y);
      break;
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK: {
      // The focused control leaves any mode it is in (a drop-down closes).
      if (TWinControl* focused = Screen()->ActiveControl(); focused && focused != this)
        focused->Perform(CM_CANCELMODE, 0, reinterpret_cast<std::intptr_t>(this));
      // With the mouse captured, the release arrives here even if the pointer has left the control
      // meanwhile.
      if (control_style_.Contains(csCaptureMouse)) SetMouseCapture(true);
      if (dbl) {
        // DblClick runs on the second press, before MouseDown. That press does not set csClicked,
        // so the release after it brings no further Click.
        if (button == mbLeft && control_style_.Contains(csClickEvents)) DblClick();
        shift.Include(ssDouble);
      } else if (button == mbLeft) {
        if (control_style_.Contains(csClickEvents)) control_state_.Include(csClicked);
        control_state_.Include(csLButtonDown);
      }
      // Only arms the drag: it stays pending, and if the button goes up before it becomes active,
      // EndDrag just resets the state.
      if (button == mbLeft && drag_mode_ == dmAutomatic && !dbl) BeginDrag(false);
      MouseDown(button, shift, x, y);
      break;
    }
    case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP: {
      // Capture is released before Click runs, so a handler that opens another window does not do
      // so with the mouse still held.
      if (control_style_.Contains(csCaptureMouse) && MouseCapture()) SetMouseCapture(false);
      if (button == mbLeft) {
        control_state_.Exclude(csLButtonDown);
        if (control_state_.Contains(csClicked)) {
          // Cleared before Click, so messages handled inside a click handler cannot fire the same
          // click again.
          control_state_.Exclude(csClicked);
          // A release outside cancels the click. In a client area 80 wide, a release at x = 85
          // gives MouseUp but no Click.
          if (PtInRect(GetClientRect(), {x, y})) Click();
        }
      }
      MouseUp(button, shift, x, y);
      // The menu opens after MouseUp has run, and learns which control it belongs to before it
      // pops up. Popup gets screen coordinates.
      if (button == mbRight && popup_menu_ && popup_menu_->AutoPopup()) {
        TPoint p = ClientToScreen({x, y});
        popup_menu_->SetPopupComponent(this);
        popup_menu_->Popup(p.X, p.Y);
      }
      break;
    }
    default: break;
  }
}

void TControl::Click() {
  OnClick(this);
}
void TControl::DblClick() {
  OnDblClick(this);
}
void TControl::MouseDown(TMouseButton b, TShiftState s, Integer x, Integer y) {
  OnMouseDown(this, b, s, x, y);
}
void TControl::MouseMove(TShiftState s, Integer x, Integer y) {
  OnMouseMove(this, s, x, y);
}
void TControl::MouseUp(TMouseButton b, TShiftState s, Integer x, Integer y) {
  OnMouseUp(this, b, s, x, y);
}
void TControl::DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) {
  // Without a handler every drag is refused. With one, acceptance is assumed and the handler has
  // to set Accept to false to refuse.
  Accept = false;
  if (OnDragOver) {
    Accept = true;
    OnDragOver(this, Source, X, Y, State, Accept);
  }
}
void TControl::DragDrop(TObject* Source, Integer X, Integer Y) {
  OnDragDrop(this, Source, X, Y);
}
void TControl::DoEndDrag(TObject* Target, Integer X, Integer Y) {
  OnEndDrag(this, Target, X, Y);
}
void TControl::DoStartDrag(TDragObject*& DragObject) {
  OnStartDrag(this, DragObject);
}

// Records a new drag for this control, first cancelling one that another control has under way. A
// negative Threshold means the default of 5.
void TControl::BeginDrag(bool Immediate, Integer Threshold) {
  if (g_drag.source && g_drag.source != this) g_drag.source->EndDrag(false);
  g_drag = backend::TDragState();
  g_drag.source = this;
  g_drag.threshold = Threshold < 0 ? 5 : Threshold;
  g_drag.start = QCursor::pos();
  g_drag.pending = true;
  if (Immediate) {
    // An immediate drag does not wait for the pointer to move: the threshold drops to 0 and the
    // start position is passed on as if it were a move.
    g_drag.threshold = 0;
    backend::DragMouseMove(g_drag.start);
  }
}

void TControl::EndDrag(bool Drop) {
  if (g_drag.source != this) return;
  // A drag that never got past the pending stage ends silently, with neither DragDrop nor
  // OnEndDrag.
  if (g_drag.pending) {
    g_drag = backend::TDragState();
    return;
  }
  // The end of a drag is one delivery: the source and the target stay whole
  // through it, whatever their handlers free.
  TDispatchScope delivery(TDispatchScope::dkLoop);
  // Everything needed below is copied to locals before g_drag is reset. Handlers then find no drag
  // under way, and one that begins a new drag does not have it wiped out here.
  TControl* target = g_drag.target.get();
  bool accepted = Drop && target && g_drag.accepted;
  QPoint global = QCursor::pos();
  // When the drag object is flagged as the drag's own, handlers see this control as the source;
  // otherwise they see the drag object itself.
  TObject* src = g_drag.own_object ? static_cast<TObject*>(this) : g_drag.object;
  TDragObject* object = g_drag.object;
  bool own = g_drag.own_object;
  g_drag = backend::TDragState();
  if (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  // A target that gets no drop is told that the drag has left it, so it can remove any
  // highlighting. Its answer is ignored.
  if (target && !accepted) {
    bool dummy = false;
    TPoint p = LocalPoint(target, global);
    backend::Guarded(target, [&] { target->DragOver(src, p.X, p.Y, dsDragLeave, dummy); });
  }
  TPoint tp{0, 0};
  if (accepted) {
    tp = LocalPoint(target, global);
    backend::Guarded(target, [&] { target->DragDrop(src, tp.X, tp.Y); });
  }
  // OnEndDrag receives a null target and the point 0, 0 unless the drop was accepted, which lets
  // the source tell the two outcomes apart.
  TControl* end_target = accepted ? target : nullptr;
  backend::Guarded(this, [&] { DoEndDrag(end_target, tp.X, tp.Y); });
  // Deleted only after the last handler has run, and only when the drag owns the object.
  if (own) delete object;
}

bool TControl::Dragging() const { return g_drag.source == this && (g_drag.active || g_drag.pending); }

TCustomForm* TControl::GetParentForm() const { return ::GetParentForm(this); }

void TControl::PaintOn(TCanvas&) {}

// --- TGraphicControl ----------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), canvas_(std::make_unique<TControlCanvas>()) {
  // The cast holds because the initializer list above creates exactly this type.
  static_cast<TControlCanvas*>(canvas_.get())->SetControl(this);
  canvas_->SetFont(font_);
}

void TGraphicControl::CMFontChanged(TMessage& m) {
  canvas_->SetFont(font_);
  TControl::CMFontChanged(m);
}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::Paint() {}

void TGraphicControl::PaintOn(TCanvas& canvas) {
  QPainter* p = canvas.Painter();
  if (!p) return;
  // The control's canvas borrows the caller's painter for the length of this paint. Font and brush
  // colour are set anew each time, so changes made by an earlier Paint do not carry over.
  TPainterAttached attached(*canvas_, p);
  canvas_->SetClipRect(TRect{});
  canvas_->SetFont(font_);
  canvas_->Brush()->SetColor(Color());
  Paint();
  attached.Close();
}

void TControlCanvas::GrabInto(const TRect& r, TNativeImage& into) {
  QImage& image = qtbridge::AsQt(into);
  TWinControl* w = dynamic_cast<TWinControl*>(control_);
  TRect src = r;
  if (!w && control_ && control_->Parent()) {
    w = control_->Parent();
    // A graphic control is grabbed from its parent's widget, so the rectangle moves by its
    // position: the point 0, 0 of a control at 30, 40 becomes 30, 40. Without a widget the result
    // is a null image.
    OffsetRect(src, control_->Left(), control_->Top());
  }
  if (!w || !w->ClientWidget()) image = QImage();
  else image = w->ClientWidget()->grab(qtbridge::ToQRect(src)).toImage();
}

// --- Win32-style helpers -------------------------------------------------------------------------

TWinControl* FindFocusedControl() {
  return TWinControl::FromWidget(QApplication::focusWidget());
}

// Climbs from the Qt widget under the point to the nearest one that belongs to a control. The
// result is the child found at that point, or the window control itself, or null if nothing is
// there.
TControl* FindDragTarget(const TPoint& pos, bool AllowDisabled) {
  QWidget* w = QApplication::widgetAt(pos.X, pos.Y);
  TWinControl* wc = nullptr;
  while (w && !(wc = TWinControl::FromWidget(w))) w = w->parentWidget();
  if (!wc) {
    // Off-screen windows are not found by position: look through the forms.
    for (int i = Screen()->FormCount() - 1; i >= 0 && !wc; --i) {
      TCustomForm* f = Screen()->Forms(i);
      if (!f->Visible() || !f->Widget()) continue;
      TPoint local = f->ScreenToClient(pos);
      if (!PtInRect(f->GetClientRect(), local)) continue;
      wc = f;
      for (;;) {
        // Goes one window control deeper each round, converting the same screen point for each
        // level, until no window child lies under it.
        TPoint lp = wc->ScreenToClient(pos);
        TControl* child = wc->ControlAtPos(lp, AllowDisabled, true);
        auto* cw = dynamic_cast<TWinControl*>(child);
        if (!cw) break;
        wc = cw;
      }
    }
  }
  if (!wc) return nullptr;
  TPoint lp = wc->ScreenToClient(pos);
  if (TControl* g = wc->ControlAtPos(lp, AllowDisabled)) return g;
  return wc;
}

std::intptr_t SendMessage(HWND wnd, Cardinal msg, std::intptr_t wparam, std::intptr_t lparam) {
  return wnd ? wnd->Perform(msg, wparam, lparam) : 0;
}

// Queues the message for the event loop; true means queued, not handled. The weak reference drops
// it if the control is gone by then. The parameters are kept as plain numbers, so whatever lparam
// points to must live until delivery.
bool PostMessage(HWND wnd, Cardinal msg, std::intptr_t wparam, std::intptr_t lparam) {
  if (!wnd || !QCoreApplication::instance()) return false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [target = TWeakRef<TWinControl>(wnd), msg, wparam, lparam] {
        TWinControl* wnd = target.get();
        if (!wnd) return;
        backend::Guarded(wnd, [&] { wnd->Perform(msg, wparam, lparam); });
      },
      Qt::QueuedConnection);
  return true;
}

void SetTimer(HWND wnd, std::intptr_t id, Cardinal interval) {
  if (wnd) wnd->SetTimer(id, interval);
}

void KillTimer(HWND wnd, std::intptr_t id) {
  if (wnd) wnd->KillTimer(id);
}

HWND GetFocus() { return FindFocusedControl(); }

HWND GetCapture() { return g_capture.get(); }

void SetCapture(HWND wnd) {
  if (g_capture.get() == wnd) return;
  // The previous holder gets its WM_CANCELMODE before the new one is recorded. Passing null
  // amounts to a plain release.
  ReleaseCapture();
  g_capture = wnd;
  if (wnd) {
    wnd->HandleNeeded();
    // Qt grabs the mouse only for a visible widget on a real window system; otherwise g_capture
    // alone records the holder.
    if (QWidget* w = wnd->ClientWidget(); w && w->isVisible() && backend::HasWindowSystem()) w->grabMouse();
  }
}

void ReleaseCapture() {
  TWinControl* old = g_capture.get();
  // Cleared before the old holder is told, so a capture taken by its WM_CANCELMODE handler is not
  // wiped out afterwards.
  g_capture = nullptr;
  g_graphic_capture = nullptr;
  if (old) {
    // Checks the current grabber first, so a grab that belongs to another widget is left alone.
    if (QWidget* w = old->ClientWidget(); w && QWidget::mouseGrabber() == w) w->releaseMouse();
    old->Perform(WM_CANCELMODE, 0, 0);
  }
}

void InvalidateRect(HWND wnd, const TRect* rect, bool) {
  if (!wnd) return;
  QWidget* w = wnd->ClientWidget();
  if (!w) return;
  if (rect) w->update(qtbridge::ToQRect(*rect));
  else w->update();
}

void MessageBeep(Cardinal) { QApplication::beep(); }

bool SetWindowPos(HWND wnd, HWND, Integer x, Integer y, Integer cx, Integer cy, Cardinal flags) {
  if (!wnd) return false;
  // The NOMOVE and NOSIZE flags keep the current values. With SWP_NOMOVE and cx, cy of 200, 50,
  // the window stays where it is and only changes size.
  Integer l = (flags & SWP_NOMOVE) ? wnd->Left() : x;
  Integer t = (flags & SWP_NOMOVE) ? wnd->Top() : y;
  Integer w = (flags & SWP_NOSIZE) ? wnd->Width() : cx;
  Integer h = (flags & SWP_NOSIZE) ? wnd->Height() : cy;
  wnd->SetBounds(l, t, w, h);
  // Showing follows SetBounds, so the window appears in its new place. If both the show and hide
  // flags are given, it ends up hidden.
  if (flags & SWP_SHOWWINDOW) {
    wnd->HandleNeeded();
    wnd->SetVisible(true);
    if (QWidget* widget = wnd->Widget(); widget && !(flags & SWP_NOZORDER) && backend::HasWindowSystem()) widget->raise();
  }
  if (flags & SWP_HIDEWINDOW) wnd->SetVisible(false);
  return true;
}

bool ShowWindow(HWND wnd, int command) {
  if (!wnd) return false;
  // Read before the change, because the function returns the earlier visibility, not whether it
  // succeeded. Commands other than SW_HIDE all simply show the window.
  bool was = IsWindowVisible(wnd);
  if (command == SW_HIDE) wnd->SetVisible(false);
  else {
    wnd->HandleNeeded();
    wnd->SetVisible(true);
  }
  return was;
}

bool IsWindowVisible(HWND wnd) {
  if (!wnd) return false;
  // Asks the Qt widget and not the Visible property, so a window without a widget yet, or inside a
  // hidden parent, counts as not visible.
  QWidget* w = wnd->Widget();
  return w ? w->isVisible() : false;
}

bool SetScrollRange(HWND wnd, int bar, Integer min, Integer max, bool) {
  if (!wnd) return false;
  wnd->SetScrollRange(bar, min, max);
  return true;
}

Integer SetScrollPos(HWND wnd, int bar, Integer pos, bool) { return wnd ? wnd->SetScrollPos(bar, pos) : 0; }

Integer GetScrollPos(HWND wnd, int bar) { return wnd ? wnd->GetScrollPos(bar) : 0; }

bool GetScrollRange(HWND wnd, int bar, Integer& min, Integer& max) {
  // Set first, so a null window leaves the caller with the range 0 to 0 along with the false
  // result.
  min = max = 0;
  if (!wnd) return false;
  wnd->GetScrollRange(bar, min, max);
  return true;
}

bool ShowScrollBar(HWND wnd, int bar, bool show) {
  if (!wnd) return false;
  wnd->ShowScrollBar(bar, show);
  return true;
}

bool ScrollWindow(HWND wnd, Integer dx, Integer dy, const TRect* rect, const TRect*) {
  if (!wnd || !wnd->ClientWidget()) return false;
  QWidget* w = wnd->ClientWidget();
  // With a rectangle Qt shifts the existing pixels and repaints only what is uncovered. Without
  // one nothing is shifted and dx and dy go unused: the whole client area is repainted, so
  // painting must already use the new scroll position.
  if (rect) w->scroll(dx, dy, qtbridge::ToQRect(*rect));
  else w->update();
  return true;
}
