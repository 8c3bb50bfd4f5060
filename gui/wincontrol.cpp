/*
 * Backs windowed controls with Qt widgets and gives them Windows-style behaviour: window creation,
 * scroll bars, child layout, tab order, focus, keys and painting. Each control holds a handle
 * record with its outer widget, an optional inner client widget, scroll state and timers, and the
 * widgets point back to the control through a property. CreateWnd builds the widget and then those
 * of the children, so a parent's window must exist first; DestroyWnd undoes this children first.
 * Keys enter at HandleKey and travel as messages through WndProc to handlers, which report back by
 * changing the message. Size changes and child changes lead to Realign, which anchors and then
 * aligns the children.
 */
#include "gui/wincontrol.h"

#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "gui/backend.h"
#include "gui/forms.h"
#include "gui/qtbridge.h"
#include "gui/windraw.h"
#include "platform/rtl/scope.h"

using backend::g_capture;
using backend::g_drag;
using backend::kControlProperty;

// --- TWinControl ---------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), handle_(std::make_unique<TWinControlHandle>()) {}

TWinControl::~TWinControl() {
  tearing_down_ = true;
  // Children go with their parent, as windows do.
  while (!controls_.empty()) {
    // back() is read afresh each turn, because freeing one child can take others out of the list.
    TControl* c = controls_.back();
    if (c->Owner()) {
      TComponent::Free(c);
    } else {
      // RemoveControl runs while the child is still whole, since it casts it and destroys its
      // window. It also clears the child's parent, so the child's own destructor finds nothing
      // left to leave.
      RemoveControl(c);
      delete c;
    }
  }
  // Leave the parent while this is still a windowed control: by the time the
  // base destructor leaves it, the parent could no longer tell, and the
  // control would stay in its tab order and as its form's active control.
  if (TWinControl* p = Parent()) p->RemoveControl(this);
  // This matters for a control without a parent. With one, RemoveControl has already destroyed the
  // window, and this call finds no widget and returns.
  DestroyWnd();
}

TNativeWidget* TWinControl::NativeWidget() const {
  return handle_ ? qtbridge::AsNative(handle_->widget.data()) : nullptr;
}

// Without a frame there is no inner client widget, and the outer widget serves as the client area.
TNativeWidget* TWinControl::NativeClientWidget() const {
  if (!handle_) return nullptr;
  return qtbridge::AsNative(handle_->client ? handle_->client.data() : handle_->widget.data());
}

// Maps a widget back to its control through the property that CreateWnd and CreateWidget set.
// DestroyWnd clears the property, so a widget still waiting for its deferred deletion gives null
// here and not a stale pointer.
TWinControl* TWinControl::FromNativeWidget(const TNativeWidget* native) {
  const QWidget* w = qtbridge::AsQt(const_cast<TNativeWidget*>(native));
  if (!w) return nullptr;
  QVariant v = w->property(kControlProperty);
  if (!v.isValid()) return nullptr;
  auto* c = reinterpret_cast<TWinControl*>(v.value<quintptr>());
  return c;
}

// The handle is the control's own address and not the widget's, so it stays the same when
// RecreateWnd replaces the widget.
HWND TWinControl::Handle() {
  HandleNeeded();
  return this;
}

bool TWinControl::HandleAllocated() const { return Widget() != nullptr; }

void TWinControl::HandleNeeded() {
  if (HandleAllocated()) return;
  if (Parent()) Parent()->HandleNeeded();
  // Checked again because creating the parent's window also creates those of its children, through
  // CreateHandle, and this control may have got its window that way. Without the check it would
  // get a second one.
  if (!HandleAllocated()) CreateWnd();
}

// Describes the window from the control's current properties. CreateWnd reads the style bits for
// pop-up and scroll bars, and CreateWidget those for the frame and window flags. Bounds,
// visibility and enabled state are applied from the properties themselves, so changing them only
// in the params has no effect in those two methods.
void TWinControl::CreateParams(TCreateParams& p) {
  p.Caption = Text();
  p.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (Visible()) p.Style |= WS_VISIBLE;
  if (!Enabled()) p.Style |= WS_DISABLED;
  if (TabStop()) p.Style |= WS_TABSTOP;
  p.X = Left();
  p.Y = Top();
  p.Width = Width();
  p.Height = Height();
  p.WndParent = Parent();
  p.WindowClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
}

// Makes the outer widget and, for a bordered window, the client widget inside it. Window flags are
// chosen only when there is no parent widget; a child widget gets none.
TNativeWidget* TWinControl::CreateWidget(TNativeWidget* native_parent, const TCreateParams& params) {
  QWidget* parent_widget = qtbridge::AsQt(native_parent);
  Qt::WindowFlags flags;
  if (!parent_widget) {
    // A window of its own. A pop-up (drop-downs) is one the desktop never
    // manages or activates, as a tool tip is: it stays over everything and
    // the control that dropped it keeps the focus and the keys.
    if (params.Style & WS_POPUP) {
      flags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    } else {
      flags = Qt::Window;
      if (params.ExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
      if (params.ExStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
    }
  }
  auto* w = new VWidget(this, parent_widget, flags);
  if (!parent_widget && (params.Style & WS_POPUP)) w->setAttribute(Qt::WA_ShowWithoutActivating);
  // A bordered window: the client area is a widget inside the frame.
  handle_->frame_line = (params.Style & WS_BORDER) != 0;
  // Both frame flags must be stored before FrameWidth() is asked, because its answer decides
  // whether a client widget is made.
  handle_->frame_edge = (params.ExStyle & WS_EX_CLIENTEDGE) != 0;
  if (handle_->FrameWidth() > 0) {
    auto* client = new VWidget(this, w);
    // CreateWnd tags and filters only the outer widget, so the inner one is tied to this control
    // here. Otherwise its events would not be traced back to the control.
    client->setProperty(kControlProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
    client->installEventFilter(TEventBridge::Instance());
    handle_->client = client;
  }
  return qtbridge::AsNative(w);
}

Integer TWinControl::NonClientWidth() const { return handle_ ? handle_->FrameWidth() : 0; }

void TWinControl::PaintFrame(TNativePainter& native) {
  QPainter& painter = qtbridge::AsQt(native);
  if (!handle_ || handle_->FrameWidth() == 0) return;
  TCanvas canvas;
  canvas.AttachPainter(&painter);
  TRect r = Rect(0, 0, Width(), Height());
  if (handle_->frame_line) {
    canvas.Brush()->SetColor(clWindowFrame);
    canvas.FrameRect(r);
    // The line takes the outermost pixel, so the edge moves in by one. For a 100 by 50 control
    // with both, the line runs round (0, 0, 100, 50) and the edge round (1, 1, 99, 49).
    InflateRect(r, -1, -1);
  }
  if (handle_->frame_edge) DrawEdge(&canvas, r, EDGE_SUNKEN, BF_RECT);
}

// Builds the window in a fixed order: widget, link back to the control, properties, scroll bars,
// bounds, children, and visibility last, so that the window appears with its children already in
// place.
void TWinControl::CreateWnd() {
  TCreateParams params;
  CreateParams(params);
  // Forms are left out, so a form with the pop-up style still goes into its parent's client
  // widget. Any other pop-up gets no parent widget and becomes a top-level window, even though the
  // control keeps its Parent().
  handle_->popup = (params.Style & WS_POPUP) != 0 && !dynamic_cast<TCustomForm*>(this);
  QWidget* parent_widget = Parent() && !handle_->popup ? Parent()->ClientWidget() : nullptr;
  QWidget* w = qtbridge::AsQt(CreateWidget(qtbridge::AsNative(parent_widget), params));
  handle_->widget = w;
  w->setProperty(kControlProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
  w->installEventFilter(TEventBridge::Instance());
  w->setFont(qtbridge::ToQFont(font_));
  w->setEnabled(Enabled());
  w->setCursor(backend::CursorOf(Cursor()));
  // Marking the bar visible before ShowScrollBar is called makes that call see no change, so it
  // creates and places the bar without realigning a window that is only half built.
  if (params.Style & WS_VSCROLL) handle_->scroll[SB_VERT].visible = true;
  if (params.Style & WS_HSCROLL) handle_->scroll[SB_HORZ].visible = true;
  for (int bar : {SB_HORZ, SB_VERT})
    if (handle_->scroll[bar].visible) ShowScrollBar(bar, true);
  UpdateWidgetBounds();
  // The children's widgets are created inside this control's client widget, so this has to wait
  // until handle_->widget is set.
  CreateHandle();
  // A top-level window that is not a pop-up stays hidden here; RecreateWnd, for one, shows it
  // itself.
  if (Parent() || handle_->popup) w->setVisible(Visible());
  // The frame made the client area smaller than the bounds it was laid out in.
  if (handle_->FrameWidth() > 0) Realign();
}

bool TWinControl::IsPopup() const { return handle_ && handle_->popup; }

namespace {

// The bars lie inside the control's frame, above its child windows; the
// square between two bars is filled in the button face colour.
void LayoutScrollBars(TWinControl* c, TWinControlHandle& h, int frame) {
  QWidget* w = c->ClientWidget();
  if (!w) return;
  // For a 200 by 100 client widget with no frame and both bars shown, the vertical bar is at (184,
  // 0) and 16 by 84, the horizontal one at (0, 84) and 184 by 16, and the corner fills the 16 by
  // 16 left at (184, 84). Each bar gives up its end only when the other is visible.
  int size = 16;
  bool hv = h.scroll[SB_HORZ].visible, vv = h.scroll[SB_VERT].visible;
  int right = w->width() - frame, bottom = w->height() - frame;
  if (QScrollBar* v = h.bars[SB_VERT]) {
    v->setGeometry(right - size, frame, size, bottom - frame - (hv ? size : 0));
    v->setVisible(vv);
    v->raise();
  }
  if (QScrollBar* b = h.bars[SB_HORZ]) {
    b->setGeometry(frame, bottom - size, right - frame - (vv ? size : 0), size);
    b->setVisible(hv);
    b->raise();
  }
  if (hv && vv && !h.corner) {
    h.corner = new QWidget(w);
    h.corner->setAutoFillBackground(true);
    QPalette pal = h.corner->palette();
    pal.setColor(QPalette::Window, qtbridge::ToQColor(clBtnFace));
    h.corner->setPalette(pal);
  }
  if (h.corner) {
    h.corner->setGeometry(right - size, bottom - size, size, size);
    h.corner->setVisible(hv && vv);
    h.corner->raise();
  }
}

// Copies the stored scroll state into the Qt bar, if there is one. The stored state is the
// authority and the bar only shows it.
void SyncBar(TWinControlHandle& h, int bar) {
  QScrollBar* b = h.bars[bar];
  if (!b) return;
  const TScrollState& st = h.scroll[bar];
  // Keeps the changes below from being signalled as if the user had moved the bar.
  QSignalBlocker block(b);
  // A Windows range counts the page as part of it, while a Qt maximum is the last position the
  // thumb can reach. So 0 to 100 with a page of 10 becomes 0 to 91. The outer max stops the range
  // from turning inside out when the page is larger than the range.
  b->setRange(st.min, std::max(st.min, st.max - (st.page > 0 ? st.page - 1 : 0)));
  // With no page set, a tenth of the range is used, and at least 1: a range of 0 to 100 steps by
  // 10, one of 0 to 5 by 1.
  b->setPageStep(st.page > 0 ? st.page : std::max(1, (st.max - st.min) / 10));
  b->setSliderPosition(st.pos);
  b->setValue(st.pos);
}

}  // namespace

void TWinControl::SetScrollRange(int bar, Integer min, Integer max) {
  if (bar == SB_BOTH) {
    SetScrollRange(SB_HORZ, min, max);
    SetScrollRange(SB_VERT, min, max);
    return;
  }
  if (bar != SB_HORZ && bar != SB_VERT) return;
  TScrollState& st = handle_->scroll[bar];
  st.min = min;
  st.max = max;
  // The limits are sorted first because std::clamp is undefined when the lower one is greater. A
  // position of 50 with a new range of 0 to 30 becomes 30.
  st.pos = std::clamp(st.pos, std::min(min, max), std::max(min, max));
  SyncBar(*handle_, bar);
}

void TWinControl::GetScrollRange(int bar, Integer& min, Integer& max) const {
  // Any value other than SB_HORZ reads the vertical bar. The setters differ: they ignore a bar
  // they do not know.
  const TScrollState& st = handle_->scroll[bar == SB_HORZ ? SB_HORZ : SB_VERT];
  min = st.min;
  max = st.max;
}

// Returns the position held before the call, so the caller can tell how far it moved. The new
// position is clamped to the full range, without allowing for the page.
Integer TWinControl::SetScrollPos(int bar, Integer pos) {
  if (bar != SB_HORZ && bar != SB_VERT) return 0;
  TScrollState& st = handle_->scroll[bar];
  Integer old = st.pos;
  st.pos = std::clamp(pos, std::min(st.min, st.max), std::max(st.min, st.max));
  SyncBar(*handle_, bar);
  return old;
}

Integer TWinControl::GetScrollPos(int bar) const { return handle_->scroll[bar == SB_HORZ ? SB_HORZ : SB_VERT].pos; }

void TWinControl::SetScrollPage(int bar, Integer page) {
  if (bar != SB_HORZ && bar != SB_VERT) return;
  handle_->scroll[bar].page = page;
  SyncBar(*handle_, bar);
}

bool TWinControl::ScrollBarVisible(int bar) const {
  return handle_->scroll[bar == SB_HORZ ? SB_HORZ : SB_VERT].visible;
}

// Records whether the bar is wanted and creates the Qt bar the first time it is shown with a
// client widget present. Hiding keeps the bar object for later use. Before the window exists only
// the flag is kept, and CreateWnd acts on it.
void TWinControl::ShowScrollBar(int bar, bool show) {
  if (bar == SB_BOTH) {
    ShowScrollBar(SB_HORZ, show);
    ShowScrollBar(SB_VERT, show);
    return;
  }
  if (bar != SB_HORZ && bar != SB_VERT) return;
  bool changed = handle_->scroll[bar].visible != show;
  handle_->scroll[bar].visible = show;
  if (show && !handle_->bars[bar] && ClientWidget()) {
    auto* b = new QScrollBar(bar == SB_VERT ? Qt::Vertical : Qt::Horizontal, ClientWidget());
    // The bar must not take the focus, or a click on it would take the keys away from the control.
    b->setFocusPolicy(Qt::NoFocus);
    handle_->bars[bar] = b;
    Cardinal msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    auto send = [this, msg](int code, int pos) {
      backend::Guarded(this, [&] {
        // The code goes in the low 16 bits of WParam and the position in the high 16. A thumb
        // position of 42 travels as 0x2A0000 plus the code.
        Perform(msg, (code & 0xFFFF) | (static_cast<std::intptr_t>(pos & 0xFFFF) << 16), 0);
      });
    };
    // The bar may outlive the control by a turn of the loop (its window goes later).
    QObject::connect(b, &QAbstractSlider::actionTriggered, b, [this, life = TWeakRef<TWinControl>(this), b, bar,
                                                               send](int action) {
      if (!life) return;
      TDispatchScope delivery(TDispatchScope::dkLoop);
      const int code = qtbridge::ScrollCodeOfSliderAction(action);
      // Read before the reset below, which would lose the place the user dragged to. Qt emits
      // actionTriggered before it takes the slider position as its value, so resetting it here
      // stops the bar from moving by itself.
      int pos = b->sliderPosition();
      // The bar stays where the control keeps it; the control moves it.
      b->setSliderPosition(handle_->scroll[bar].pos);
      if (code >= 0) send(code, code == SB_THUMBTRACK ? pos : 0);  // the position only travels with the thumb
      // A click on an arrow or the trough is complete at once and gets its end message here. A
      // drag sends only track messages until the slider is released, when the handler below sends
      // the final position and the end.
      if (code >= 0 && code != SB_THUMBTRACK) send(SB_ENDSCROLL, 0);
    });
    QObject::connect(b, &QAbstractSlider::sliderReleased, b, [this, life = TWeakRef<TWinControl>(this), b, bar, send] {
      if (!life) return;
      TDispatchScope delivery(TDispatchScope::dkLoop);
      int pos = b->sliderPosition();
      b->setSliderPosition(handle_->scroll[bar].pos);
      send(SB_THUMBPOSITION, pos);
      send(SB_ENDSCROLL, 0);
    });
    SyncBar(*handle_, bar);
  }
  LayoutScrollBars(this, *handle_, EdgeWidth());
  // A bar that comes or goes changes the client rectangle, so the children have to be laid out
  // again.
  if (changed) {
    Realign();
    Invalidate();
  }
}

TRect TWinControl::GetClientRect() const {
  TRect r = TControl::GetClientRect();
  if (handle_) {
    // Only the size shrinks and the origin stays, because the client widget is itself placed
    // inside the frame. With a frame of 2, a width of 100 becomes 96, less the vertical bar if
    // shown.
    int frame = handle_->FrameWidth();
    r.Right -= 2 * frame;
    r.Bottom -= 2 * frame;
    if (handle_->scroll[SB_VERT].visible) r.Right -= GetSystemMetrics(SM_CXVSCROLL);
    if (handle_->scroll[SB_HORZ].visible) r.Bottom -= GetSystemMetrics(SM_CYHSCROLL);
    // A control smaller than its frame and bars gets an empty rectangle, never one of negative
    // size.
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
  }
  return r;
}

void TWinControl::CreateHandle() {
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && !w->HandleAllocated()) w->CreateWnd();
}

void TWinControl::DestroyChildHandles() {
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyWnd();
}

// Takes the window down but leaves the control usable: HandleNeeded can build a new one. A second
// call is harmless, as it finds no widget and returns.
void TWinControl::DestroyWnd() {
  if (!handle_) return;
  DestroyChildHandles();
  handle_->timers.clear();
  if (g_capture.Is(this)) {
    ReleaseCapture();
  } else if (QWidget* c = ClientWidget(); c && QWidget::mouseGrabber() == c) {
    // A control that is going is no longer the capture's, but its window
    // may still hold the mouse.
    c->releaseMouse();
  }
  QWidget* w = handle_->widget.data();
  // The pointers are cleared before the widget is dismantled, so from here on the control counts
  // as having no window.
  handle_->widget = nullptr;
  handle_->client = nullptr;
  if (!w) return;
  // The widget and those inside it that speak for this control (a form's
  // client area, an edit's viewport) stop doing so.
  QList<QWidget*> speakers = w->findChildren<QWidget*>();
  speakers.prepend(w);
  for (QWidget* s : speakers) {
    QVariant v = s->property(kControlProperty);
    if (!v.isValid() || reinterpret_cast<TWinControl*>(v.value<quintptr>()) != this) continue;
    s->removeEventFilter(TEventBridge::Instance());
    s->setProperty(kControlProperty, QVariant());
    if (auto* vw = dynamic_cast<VWidget*>(s)) vw->Detach();
  }
  w->hide();
  // The widget may be inside its own event handling: let Qt delete it later.
  w->setParent(nullptr);
  w->deleteLater();
}

void TWinControl::RecreateWnd() {
  if (!HandleAllocated()) return;
  // Must be asked before DestroyWnd, because the focus goes with the old widget.
  bool had_focus = Focused();
  DestroyWnd();
  HandleNeeded();
  // CreateWnd shows only children and pop-ups, so a top-level window has to be shown again here.
  if (QWidget* w = Widget(); w && !Parent() && Visible()) w->show();
  if (had_focus && CanFocus()) SetFocus();
}

void TWinControl::UpdateWidgetBounds() {
  QWidget* w = Widget();
  if (!w) return;
  // The outer widget takes the control's full bounds and the client widget sits inside the frame.
  // A 100 by 50 control with a frame of 2 gets a client of 96 by 46 at (2, 2). The scroll bars
  // follow because they are placed from the client widget's size.
  w->setGeometry(Left(), Top(), Width(), Height());
  if (int frame = handle_->FrameWidth(); frame > 0 && handle_->client)
    handle_->client->setGeometry(frame, frame, std::max(0, Width() - 2 * frame), std::max(0, Height() - 2 * frame));
  LayoutScrollBars(this, *handle_, EdgeWidth());
}

void TWinControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TWinControl::WMSize(TMessage& Message) {
  // The children are laid out first, so whatever the base class does in answer to the new size
  // finds them in place.
  Realign();
  TControl::WMSize(Message);
}

TPoint TWinControl::ClientOrigin() const {
  // A hidden pop-up's widget may not have been placed on the screen yet, so the answer comes from
  // its bounds, which are screen coordinates, moved in by the frame.
  if (IsPopup() && !Widget()->isVisible()) return {Left() + NonClientWidth(), Top() + NonClientWidth()};
  if (QWidget* c = ClientWidget(); c && (!Parent() || c->isVisible())) {
    QPoint p = c->mapToGlobal(QPoint(0, 0));
    return {p.x(), p.y()};
  }
  return TControl::ClientOrigin();
}

void TWinControl::SetCursor(TCursor c) {
  TControl::SetCursor(c);
  if (QWidget* w = Widget()) w->setCursor(backend::CursorOf(c));
  if (QWidget* client = ClientWidget(); client && client != Widget()) client->setCursor(backend::CursorOf(c));
}

void TWinControl::Resize() { TControl::Resize(); }

// Adds the control as the topmost child, and a windowed one also as the last in tab order. If this
// window exists the child gets one too; otherwise it waits for CreateHandle.
void TWinControl::InsertControl(TControl* c) {
  controls_.push_back(c);
  // Must be set before CreateWnd is called below, which finds the parent widget through Parent().
  c->parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    tab_list_.push_back(w);
    if (HandleAllocated()) {
      if (w->HandleAllocated()) {
        // Qt hides a widget when its parent changes, which is why its visibility is set again
        // after the move.
        w->Widget()->setParent(ClientWidget());
        w->UpdateWidgetBounds();
        w->Widget()->setVisible(w->Visible());
      } else {
        w->CreateWnd();
      }
    }
  }
  if (c->Align() != alNone) Realign();
  ControlExtentChanged(c);
  InvalidateRectOf(c);
  // A 1 in LParam announces a control that has been added; RemoveControl sends 0 for one about to
  // leave.
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<std::intptr_t>(c), 1);
}

// Detaches the control without deleting it. The notice goes out first, while the control is still
// in the list and still has its parent.
void TWinControl::RemoveControl(TControl* c) {
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<std::intptr_t>(c), 0);
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    TCustomForm* form = GetParentForm();
    // The form must let go of its active control while the parent chain is intact, because
    // ContainsControl walks that chain. This also covers an active control deep inside the one
    // being removed.
    if (form && (form->ActiveControl() == w || w->ContainsControl(form->ActiveControl()))) {
      form->SetActiveControl(nullptr);
    }
    w->DestroyWnd();
    tab_list_.erase(std::remove(tab_list_.begin(), tab_list_.end(), w), tab_list_.end());
  }
  InvalidateRectOf(c);
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
  c->parent_ = nullptr;
  if (c->Align() != alNone) Realign();
  ControlExtentChanged(c);
}

void TWinControl::InvalidateRectOf(TControl* c) {
  if (QWidget* w = ClientWidget()) w->update(qtbridge::ToQRect(c->BoundsRect()));
}

// A control counts as containing itself, and null is contained by none.
bool TWinControl::ContainsControl(const TControl* c) const {
  for (const TControl* p = c; p; p = p->Parent())
    if (p == this) return true;
  return false;
}

// Searches from the last child back, so the one painted on top wins. It looks at direct children
// only and does not descend into them.
TControl* TWinControl::ControlAtPos(const TPoint& p, bool AllowDisabled, bool AllowWinControls) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!AllowWinControls && dynamic_cast<TWinControl*>(c)) continue;
    if (!c->Visible() || (!AllowDisabled && !c->Enabled())) continue;
    if (PtInRect(c->BoundsRect(), p)) {
      // The point is passed in the child's own coordinates: (30, 40) over a child at (10, 15)
      // becomes (20, 25). A child that answers 0 is transparent there, and the search goes on to
      // those beneath it.
      if (c->Perform(CM_HITTEST, 0, PackPoint(p.X - c->Left(), p.Y - c->Top())) != 0) return c;
    }
  }
  return nullptr;
}

Integer TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  const auto& v = Parent()->tab_list_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<Integer>(it - v.begin());
}

// The index counts positions after the control has been taken out. In the order A, B, C, moving A
// to 2 leaves B, C and then gives B, C, A. A negative or too large index puts it last.
void TWinControl::SetTabOrder(Integer order) {
  if (!Parent()) return;
  auto& v = Parent()->tab_list_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  if (order < 0 || order > static_cast<Integer>(v.size())) order = static_cast<Integer>(v.size());
  v.insert(v.begin() + order, this);
}

// Lists each child followed at once by its own descendants: with A and B in the tab list and A1
// inside A, the order is A, A1, B.
std::vector<TWinControl*> TWinControl::GetTabOrderList() const {
  std::vector<TWinControl*> out;
  for (TWinControl* c : tab_list_) {
    out.push_back(c);
    auto sub = c->GetTabOrderList();
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

bool TWinControl::Focused() const {
  QWidget* w = Widget();
  if (w && w->hasFocus()) return true;
  return Screen()->ActiveControl() == this;
}

// The control and everything around it, up to and including the form, must be visible and enabled.
// A control without a form cannot take the focus by this test.
bool TWinControl::CanFocus() const {
  TCustomForm* form = GetParentForm();
  if (!form) return false;
  for (const TControl* c = this; c; c = c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
    if (c == form) break;
  }
  return true;
}

void TWinControl::SetFocus() {
  TCustomForm* form = GetParentForm();
  if (form) {
    form->FocusControl(this);
  } else {
    HandleNeeded();
    if (QWidget* w = Widget()) w->setFocus(Qt::OtherFocusReason);
  }
}

// Walks the flattened tab order from CurControl, wrapping at the ends, and returns the first
// control that passes the tests, or null. CheckParent limits the choice to direct children of this
// control.
TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) const {
  std::vector<TWinControl*> list = GetTabOrderList();
  if (list.empty()) return nullptr;
  int n = static_cast<int>(list.size());
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (list[static_cast<size_t>(i)] == CurControl) start = i;
  // When CurControl is not in the list, the start is chosen so that the first step lands on an
  // end: index 0 going forward, n - 1 going back.
  if (start < 0) start = GoForward ? n - 1 : 0;
  int i = start;
  for (int step = 0; step < n; ++step) {
    i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = list[static_cast<size_t>(i)];
    if (c == CurControl) break;
    if ((!CheckTabStop || c->TabStop()) && (!CheckParent || c->Parent() == this) && c->CanFocus()) return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  // Either tab stops at any depth are considered, or, when tab stops are not asked for, direct
  // children only.
  TWinControl* next = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop);
  if (next) next->SetFocus();
}

void TWinControl::Invalidate() {
  if (QWidget* w = Widget()) {
    w->update();
    if (ClientWidget() != w) ClientWidget()->update();
  }
}

void TWinControl::Update() {
  // repaint() draws before it returns, whereas the update() used by Invalidate only queues a
  // paint.
  if (QWidget* w = ClientWidget(); w && w->isVisible()) w->repaint();
}

// Placing the children can lead back here, so aligning_ makes a nested call return at once.
// Anchored controls are placed before the aligned ones.
void TWinControl::Realign() {
  if (align_disabled_ > 0 || aligning_) return;
  aligning_ = true;
  TRect r = GetClientRect();
  TScopeExit undo([&] { aligning_ = false; });
  AnchorControls();
  AlignControls(nullptr, r);
}

void TWinControl::AnchorControls() {
  TRect client = GetClientRect();
  // Along one axis: the start and length from the placed ones, the parent
  // having grown by `grow`.
  auto place = [](bool near, bool far, Integer start, Integer length, Integer grow, Integer& out_start,
                  Integer& out_length) {
    out_start = start;
    out_length = length;
    if (near && far) out_length = std::max<Integer>(0, length + grow);
    else if (far) out_start = start + grow;
    else if (!near) out_start = start + grow / 2;
  };
  for (TControl* c : std::vector<TControl*>(controls_)) {
    // Aligned controls are placed by AlignControls, and those anchored left and top do not move. A
    // recorded parent width of 0 also leaves the control where it is.
    if (c->Align() != alNone || c->anchors_ == TAnchors{akLeft, akTop} || !c->anchor_parent_size_.X) continue;
    // Positions come from the recorded rectangle and parent size and not from the current bounds,
    // so rounding does not add up over many resizes. If the parent grew from 200 to 260, a control
    // at 10 and 50 wide becomes 110 wide with both sides anchored, moves to 70 with only the
    // right, and to 40 with neither.
    const TRect& b = c->anchor_rect_;
    Integer l, t, w, h;
    place(c->anchors_.Contains(akLeft), c->anchors_.Contains(akRight), b.Left, b.Width(),
          client.Width() - c->anchor_parent_size_.X, l, w);
    place(c->anchors_.Contains(akTop), c->anchors_.Contains(akBottom), b.Top, b.Height(),
          client.Height() - c->anchor_parent_size_.Y, t, h);
    anchoring_ = true;
    TScopeExit undo([&] { anchoring_ = false; });
    c->SetBounds(l, t, w, h);
  }
}

void TWinControl::EnableAlign() {
  // Disabling is counted, so only the call that brings the count to 0 lays out the children, and a
  // surplus call does nothing.
  if (align_disabled_ > 0 && --align_disabled_ == 0) Realign();
}

// Hands out the rectangle edge by edge, top and bottom first, so these span the full width and the
// sides share what is left. In 200 by 100, a top child 20 high and a left one 50 wide leave (50,
// 20), 150 by 80, for the client children, who all get that same area. Hidden children take no
// space.
void TWinControl::AlignControls(TControl*, TRect& r) {
  auto pick = [this](TAlign a) {
    std::vector<TControl*> v;
    for (TControl* c : controls_)
      if (c->Align() == a && c->Visible()) v.push_back(c);
    // The child already nearest the edge stays nearest. The sort is stable, so children at the
    // same position keep the order in which they were inserted.
    std::stable_sort(v.begin(), v.end(), [a](TControl* x, TControl* y) {
      switch (a) {
        case alTop: return x->Top() < y->Top();
        case alBottom: return x->Top() + x->Height() > y->Top() + y->Height();
        case alLeft: return x->Left() < y->Left();
        case alRight: return x->Left() + x->Width() > y->Left() + y->Width();
        default: return false;
      }
    });
    return v;
  };
  for (TControl* c : pick(alTop)) {
    c->SetBounds(r.Left, r.Top, r.Width(), c->Height());
    // The height is read again after SetBounds, so the space taken is what the control really
    // ended up with.
    r.Top += c->Height();
  }
  for (TControl* c : pick(alBottom)) {
    c->SetBounds(r.Left, r.Bottom - c->Height(), r.Width(), c->Height());
    r.Bottom -= c->Height();
  }
  for (TControl* c : pick(alLeft)) {
    c->SetBounds(r.Left, r.Top, c->Width(), r.Height());
    r.Left += c->Width();
  }
  for (TControl* c : pick(alRight)) {
    c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), r.Height());
    r.Right -= c->Width();
  }
  for (TControl* c : pick(alClient)) c->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

// Starts a timer, or restarts the one with the same Id at the new interval, connecting it only
// once. Timers belong to the window: DestroyWnd drops them, so they do not outlast RecreateWnd.
void TWinControl::SetTimer(std::intptr_t Id, Cardinal Interval) {
  HandleNeeded();
  auto& t = handle_->timers[Id];
  if (!t) {
    t = std::make_unique<QTimer>();
    QTimer* timer = t.get();
    QObject::connect(timer, &QTimer::timeout, timer, [this, Id] {
      backend::Guarded(this, [&] { Perform(WM_TIMER, Id, 0); });
    });
  }
  t->start(static_cast<int>(Interval));
}

void TWinControl::KillTimer(std::intptr_t Id) {
  if (!handle_) return;
  handle_->timers.erase(Id);
}

// Keys ----------------------------------------------------------------------------------------------

namespace {

// The form of a control, then each form around it, innermost first.
std::vector<TCustomForm*> EnclosingForms(TControl* control) {
  std::vector<TCustomForm*> out;
  for (TControl* c = control; c; c = c->Parent())
    if (auto* f = dynamic_cast<TCustomForm*>(c)) out.push_back(f);
  return out;
}

}  // namespace

// Runs one key press or release through its stages: drag cancel, shortcuts, dialog keys, the
// control's key handlers, then the character. Every path returns true; what tells the caller
// whether anything remains is `left`, which stays false when a stage ends the key early. ch_left
// is written only when the press runs to the end.
bool TWinControl::HandleKey(bool press, Word vk, TShiftState shift, char ch, bool has_char, bool* left,
                            char* ch_left) {
  if (left) *left = false;
  auto bits = static_cast<std::intptr_t>(shift.Bits());
  if (!press) {
    if (Perform(CN_KEYUP, vk, bits) != 0) return true;
    TMessage up{WM_KEYUP, vk, bits, 0};
    WndProc(up);
    return true;
  }
  if (vk == VK_ESCAPE && (g_drag.active || g_drag.pending) && g_drag.source) {
    g_drag.source->EndDrag(false);
    return true;
  }
  // Shortcuts of the form's menus, then dialog keys: either ends the key. A
  // form hosted in another window (a page in the main window) hands on to
  // the window around it, whose menu bar is the one shown.
  if (vk != 0)
    for (TCustomForm* form : EnclosingForms(this))
      if (form->IsShortCut(vk, shift)) return true;
  if (vk != 0 && Perform(CN_KEYDOWN, vk, bits) != 0) return true;
  Word key = vk;
  if (vk != 0) {
    TMessage down{WM_KEYDOWN, vk, bits, 0};
    // The message goes straight to WndProc because the key has to be read back from it: a handler
    // that takes the key sets it to 0.
    WndProc(down);
    key = static_cast<Word>(down.WParam);
    // F10 left alone by the control opens the window's menu bar.
    if (key == VK_F10 && !shift.Contains(ssShift) && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
      for (TCustomForm* form : EnclosingForms(this))
        if (form->OpenMainMenu(0)) return true;
    }
  }
  // The character is still delivered when the key handler has set the key to 0; the two are taken
  // separately.
  if (has_char) {
    if (Perform(CN_CHAR, static_cast<unsigned char>(ch), bits) != 0) return true;
    TMessage cm{WM_CHAR, static_cast<unsigned char>(ch), bits, 0};
    WndProc(cm);
    ch = static_cast<char>(cm.WParam);
  } else if (vk != 0 && shift.Contains(ssAlt) && !shift.Contains(ssCtrl)) {
    // Alt with a character key makes a system character: the form offers it
    // to its controls as an accelerator (a button's "&Add", a label's "&Name").
    if (char accel = AcceleratorChar(vk, shift); accel != 0) {
      // A letter no control takes opens the main menu's item of that letter.
      if (TCustomForm* form = GetParentForm();
          form && form->Perform(CM_DIALOGCHAR, static_cast<unsigned char>(accel), bits) == 0)
        for (TCustomForm* f : EnclosingForms(form))
          if (f->OpenMainMenu(accel)) break;
    }
  }
  // Something is left only if neither part was taken. A press without a key code is judged by its
  // character alone, and one without a character by its key alone.
  if (left) *left = (vk == 0 || key != 0) && (!has_char || ch != 0);
  if (ch_left) *ch_left = ch;
  return true;
}

void TWinControl::SimulateKey(Word vk, TShiftState shift, char ch) {
  bool has_char = ch != 0;
  if (!has_char) {
    ch = VirtualKeyChar(vk, shift);
    // A plain letter or digit key without a character gets one from its code: 'A' (65) gives 'a'
    // (97), or 'A' with Shift, and '5' stays '5'. With Ctrl or Alt held it makes no character
    // here.
    if (ch == 0 && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt) &&
        ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')))
      ch = static_cast<char>(vk >= 'A' && !shift.Contains(ssShift) ? vk + 32 : vk);
    has_char = ch != 0;
  }
  // Press and release are one delivery, as a key from the event loop.
  TDispatchScope delivery(TDispatchScope::dkLoop);
  backend::Guarded(this, [&] { HandleKey(true, vk, shift, ch, has_char); });
  backend::Guarded(this, [&] { HandleKey(false, vk, shift, 0, false); });
}

void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CN_KEYDOWN: CNKeyDown(m); break;
    case CN_KEYUP: CNKeyUp(m); break;
    case CN_CHAR: CNChar(m); break;
    case WM_KEYDOWN: WMKeyDown(m); break;
    case WM_KEYUP: WMKeyUp(m); break;
    case WM_CHAR: WMChar(m); break;
    case WM_GETDLGCODE: WMGetDlgCode(m); break;
    case CM_WANTSPECIALKEY: CMWantSpecialKey(m); break;
    case CM_DIALOGKEY: CMDialogKey(m); break;
    case CM_DIALOGCHAR: CMDialogChar(m); break;
    case CM_CHILDKEY: CMChildKey(m); break;
    case CM_ENTER: CMEnter(m); break;
    case CM_EXIT: CMExit(m); break;
    case WM_SETFOCUS: WMSetFocus(m); break;
    case WM_KILLFOCUS: WMKillFocus(m); break;
    case WM_PAINT: WMPaint(m); break;
    case WM_ERASEBKGND: WMEraseBkgnd(m); break;
    case WM_VSCROLL: WMVScroll(m); break;
    case WM_HSCROLL: WMHScroll(m); break;
    case CM_SHOWINGCHANGED: CMShowingChanged(m); break;
    default: TControl::WndProc(m); break;
  }
}

// Decides whether a key goes to the form before the control sees it. A result of 1 ends the key in
// HandleKey; returning without one lets it go on to WM_KEYDOWN.
void TWinControl::CNKeyDown(TMessage& m) {
  Word key = static_cast<Word>(m.WParam);
  // A key the parents want for themselves (CM_CHILDKEY) ends here.
  for (TWinControl* p = Parent(); p; p = p->Parent())
    if (p->Perform(CM_CHILDKEY, key, reinterpret_cast<std::intptr_t>(this)) != 0) {
      m.Result = 1;
      return;
    }
  Cardinal mask = 0;
  switch (key) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN: case VK_EXECUTE: case VK_ESCAPE: case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
    default: break;
  }
  // Only tab, arrow, return and escape style keys can be dialog keys, so all others go on to the
  // control.
  if (mask == 0) return;
  // The control can keep such a key in two ways: by answering this question about the one key, or
  // by naming the whole group in its WM_GETDLGCODE answer.
  if (Perform(CM_WANTSPECIALKEY, key, m.LParam) != 0) return;
  if ((static_cast<Cardinal>(Perform(WM_GETDLGCODE, 0, 0)) & mask) != 0) return;
  if (TCustomForm* form = GetParentForm(); form) {
    if (form->Perform(CM_DIALOGKEY, key, m.LParam) != 0) m.Result = 1;
  }
}

void TWinControl::CNKeyUp(TMessage&) {}

void TWinControl::CNChar(TMessage& m) {
  // A character the control does not take may be an accelerator of the form's
  // controls; the first that answers takes it and the control never sees it.
  if (m.WParam <= ' ' || m.WParam == 127) return;
  if ((static_cast<Cardinal>(Perform(WM_GETDLGCODE, 0, 0)) & DLGC_WANTCHARS) != 0) return;
  if (TCustomForm* form = GetParentForm(); form && form->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0)
    m.Result = 1;
}

void TWinControl::DoKeyDownEvent(Word& Key, TShiftState Shift) { KeyDown(Key, Shift); }

void TWinControl::WMKeyDown(TMessage& m) {
  Word key = static_cast<Word>(m.WParam);
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(m.LParam));
  TCustomForm* form = GetParentForm();
  // With KeyPreview the form sees the key first and may set it to 0, which hides it from the
  // control. The test against `this` keeps a form from handling its own key twice.
  if (form && form != this && form->KeyPreview()) {
    form->KeyDown(key, shift);
  }
  if (key != 0) DoKeyDownEvent(key, shift);
  // Writing the key back is how HandleKey learns that a handler changed or took it.
  m.WParam = key;
}

void TWinControl::WMKeyUp(TMessage& m) {
  Word key = static_cast<Word>(m.WParam);
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(m.LParam));
  TCustomForm* form = GetParentForm();
  if (form && form != this && form->KeyPreview()) {
    form->KeyUp(key, shift);
  }
  if (key != 0) KeyUp(key, shift);
  m.WParam = key;
}

void TWinControl::WMChar(TMessage& m) {
  char ch = static_cast<char>(m.WParam);
  TCustomForm* form = GetParentForm();
  if (form && form != this && form->KeyPreview()) {
    form->KeyPress(ch);
  }
  if (ch != 0) KeyPress(ch);
  // The cast through unsigned char keeps characters above 127 from being sign-extended: 0xE9 goes
  // back as 233 and not as a huge value.
  m.WParam = static_cast<unsigned char>(ch);
}

void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
  OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
  OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char& Key) {
  OnKeyPress(this, Key);
}

void TWinControl::DefaultHandler(TMessage& m) {
  if (m.Msg == WM_SETREDRAW) {
    if (QWidget* w = Widget()) {
      w->setUpdatesEnabled(m.WParam != 0);
      if (m.WParam != 0) w->update();
    }
    return;
  }
  TControl::DefaultHandler(m);
}

void TWinControl::WMGetDlgCode(TMessage& m) { m.Result = 0; }
void TWinControl::CMWantSpecialKey(TMessage& m) { m.Result = 0; }

void TWinControl::CMDialogKey(TMessage& m) {
  // Every child may take a dialog key (the default and cancel buttons do).
  std::vector<TControl*> children = controls_;
  for (TControl* c : children) {
    // The same message goes to each child in turn until one sets a result. A windowed child
    // arrives here again for its own children, so the whole tree is asked, depth first.
    c->WndProc(m);
    if (m.Result != 0) return;
  }
}

void TWinControl::CMDialogChar(TMessage& m) {
  // A copy, because a child that answers an accelerator may run code that changes the list.
  std::vector<TControl*> children = controls_;
  for (TControl* c : children) {
    c->WndProc(m);
    if (m.Result != 0) return;
  }
}

void TWinControl::CMChildKey(TMessage& m) { m.Result = 0; }

void TWinControl::CMEnter(TMessage&) { DoEnter(); }
void TWinControl::CMExit(TMessage&) { DoExit(); }
void TWinControl::DoEnter() {
  OnEnter(this);
}
void TWinControl::DoExit() {
  OnExit(this);
}
void TWinControl::WMSetFocus(TMessage&) {}
void TWinControl::WMKillFocus(TMessage&) {}
void TWinControl::WMPaint(TMessage&) {}
void TWinControl::WMEraseBkgnd(TMessage&) {}
void TWinControl::WMVScroll(TMessage&) {}
void TWinControl::WMHScroll(TMessage&) {}

void TWinControl::CMShowingChanged(TMessage&) {
  // Windows inside (hosted forms among them) hear that their showing changed.
  for (TControl* c : std::vector<TControl*>(controls_))
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->Perform(CM_SHOWINGCHANGED, 0, 0);
}

void TWinControl::CMVisibleChanged(TMessage& m) {
  // The widget of a top-level window that is not a pop-up is left alone here.
  if (QWidget* w = Widget(); w && (Parent() || IsPopup())) w->setVisible(Visible());
  TControl::CMVisibleChanged(m);
  Perform(CM_SHOWINGCHANGED, 0, 0);
}

void TWinControl::UpdateShowing() { Perform(CM_SHOWINGCHANGED, 0, 0); }

void TWinControl::CMEnabledChanged(TMessage& m) {
  if (QWidget* w = Widget()) w->setEnabled(Enabled());
  TControl::CMEnabledChanged(m);
}

void TWinControl::CMFontChanged(TMessage& m) {
  if (QWidget* w = Widget()) w->setFont(qtbridge::ToQFont(font_));
  TControl::CMFontChanged(m);
  // The children are told after this control has its new font, so those that follow the parent's
  // font read the right one.
  for (TControl* c : std::vector<TControl*>(controls_)) c->Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TWinControl::CMColorChanged(TMessage& m) {
  TControl::CMColorChanged(m);
  for (TControl* c : std::vector<TControl*>(controls_)) c->Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

// Painting ----------------------------------------------------------------------------------------

void TWinControl::PaintWindow(TNativePainter& native, const TRect& update) {
  // Paints in layers: background, the control's own drawing, then the children without windows on
  // top. The background is filled unless the control is opaque or its erase handler reports that
  // it did the work. WM_PAINT goes out last, after everything is drawn.
  QPainter& painter = qtbridge::AsQt(native);
  TMessage erase{WM_ERASEBKGND, 0, 0, 0};
  WndProc(erase);
  if (!ControlStyle().Contains(csOpaque) && erase.Result == 0)
    painter.fillRect(qtbridge::ToQRect(update), qtbridge::ToQColor(Color()));
  PaintHandler(native, update);
  PaintControls(native, update);
  TMessage paint{WM_PAINT, 0, 0, 0};
  WndProc(paint);
}

void TWinControl::PaintHandler(TNativePainter&, const TRect&) {}

void TWinControl::PaintControls(TNativePainter& native, const TRect& update) {
  QPainter& painter = qtbridge::AsQt(native);
  for (TControl* c : std::vector<TControl*>(controls_)) {
    // Windowed children are painted through their own widgets, so only the others are drawn here.
    if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
    TRect r;
    if (!IntersectRect(r, c->BoundsRect(), update)) continue;
    // Saved for each child, so the clip and shift for one do not carry over to the next.
    painter.save();
    // The clip is set before the shift because the bounds are in this control's coordinates. After
    // the shift the child draws with (0, 0) as its own corner.
    painter.setClipRect(qtbridge::ToQRect(c->BoundsRect()), Qt::IntersectClip);
    painter.translate(c->Left(), c->Top());
    TCanvas canvas;
    canvas.AttachPainter(&painter);
    canvas.SetFont(*c->Font());
    c->PaintOn(canvas);
    painter.restore();
  }
}

void TWinControl::PaintOn(TCanvas& canvas) {
  // A windowed control painted onto another canvas (PaintTo).
  if (TNativePainter* p = canvas.NativePainter()) PaintWindow(*p, GetClientRect());
}

// --- TCustomControl -----------------------------------------------------------------------------

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), canvas_(std::make_unique<TControlCanvas>()) {
  // Ties the canvas to this control from the start, before any paint has attached a painter to it.
  static_cast<TControlCanvas*>(canvas_.get())->SetControl(this);
  canvas_->SetFont(font_);
}

void TCustomControl::CMFontChanged(TMessage& m) {
  canvas_->SetFont(font_);
  TWinControl::CMFontChanged(m);
}

TCustomControl::~TCustomControl() = default;

void TCustomControl::Paint() {}

void TCustomControl::PaintHandler(TNativePainter& native, const TRect&) {
  QPainter& painter = qtbridge::AsQt(native);
  // Every paint starts on a fresh device: no clipping left from the last one.
  TPainterAttached attached(*canvas_, &painter);
  canvas_->SetClipRect(TRect{});
  // Font and brush colour are set again for each paint, so what an earlier Paint() changed in them
  // does not carry over.
  canvas_->SetFont(font_);
  canvas_->Brush()->SetColor(Color());
  Paint();
  attached.Close();
}

void TCustomControl::PaintOn(TCanvas& canvas) { TWinControl::PaintOn(canvas); }

