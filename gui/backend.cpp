// The backend of the control layer: the Qt widgets under our windowed
// controls (VWidget), the event bridge that turns Qt's events into the
// control protocol (keys, mouse, focus, painting), the key and cursor
// mappings, the drag in progress and the mouse hook. TControl and
// TWinControl themselves live in controls.cpp.
#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <map>
#include <unordered_set>

#include "gui/backend.h"
#include "gui/forms.h"
#include "gui/menus.h"
#include "gui/qtbridge.h"

namespace backend {

const char* const kControlProperty = "velmora_control";
TDragState g_drag;
TWeakRef<TWinControl> g_capture;
TWeakRef<TControl> g_graphic_capture;
TWeakRef<TControl> g_mouse_over_graphic;
TWeakRef<TControl> g_focus_loss_pending;

void FinishDragObject() {
  if (g_drag.own_object) delete g_drag.object;
  g_drag = TDragState();
}

}  // namespace backend

using backend::g_capture;
using backend::g_drag;
using backend::g_focus_loss_pending;
using backend::g_graphic_capture;
using backend::g_mouse_over_graphic;

namespace {

bool g_activation_check_pending = false;

std::unordered_set<const TControl*>& LiveControls() {
  static std::unordered_set<const TControl*> live;
  return live;
}


std::map<TCursor, QCursor>& RegisteredCursors() {
  static std::map<TCursor, QCursor> cursors;
  return cursors;
}

QCursor QtCursor(TCursor c) {
  if (auto it = RegisteredCursors().find(c); it != RegisteredCursors().end()) return it->second;
  switch (c) {
    case crNone: return QCursor(Qt::BlankCursor);
    case crCross: return QCursor(Qt::CrossCursor);
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crSizeNESW: return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS: return QCursor(Qt::SizeVerCursor);
    case crSizeNWSE: return QCursor(Qt::SizeFDiagCursor);
    case crSizeWE: return QCursor(Qt::SizeHorCursor);
    case crUpArrow: return QCursor(Qt::UpArrowCursor);
    case crHourGlass: case crSQLWait: return QCursor(Qt::WaitCursor);
    case crDrag: case crMultiDrag: return QCursor(Qt::DragMoveCursor);
    case crNoDrop: case crNo: return QCursor(Qt::ForbiddenCursor);
    case crHSplit: return QCursor(Qt::SplitHCursor);
    case crVSplit: return QCursor(Qt::SplitVCursor);
    case crAppStart: return QCursor(Qt::BusyCursor);
    case crHelp: return QCursor(Qt::WhatsThisCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    case crSizeAll: return QCursor(Qt::SizeAllCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}

TPoint LocalPoint(TControl* target, const QPoint& global) {
  TPoint p = target->ScreenToClient({global.x(), global.y()});
  return p;
}

}  // namespace

// --- backend helpers -----------------------------------------------------------------------------

namespace backend {

QCursor CursorOf(TCursor c) { return QtCursor(c); }

void RegisterCursor(TCursor id, const QCursor& cursor) {
  RegisteredCursors()[id] = cursor;
  // Windows already showing that cursor take the new one.
  for (const TControl* c : LiveControls())
    if (c->Cursor() == id)
      if (auto* w = dynamic_cast<const TWinControl*>(c); w && w->Widget()) w->Widget()->setCursor(cursor);
}

bool CursorRegistered(TCursor id) { return RegisteredCursors().count(id) != 0; }

bool HasWindowSystem() {
  static const bool real = QGuiApplication::platformName() != "offscreen" && QGuiApplication::platformName() != "minimal";
  return real;
}
void RegisterControl(const TControl* c) { LiveControls().insert(c); }
void UnregisterControl(const TControl* c) { LiveControls().erase(c); }

void ReportException(TObject* sender) { Application()->HandleException(sender); }

// Controls freed outside a delivery of the loop (code calling a control,
// which may still be inside it) go on the loop's next turn.
const bool g_poster_installed = [] {
  TDispatchScope::SetPoster([](std::function<void()> run) {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, std::move(run), Qt::QueuedConnection);
    else
      run();
  });
  return true;
}();

TShiftState ShiftFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  TShiftState s;
  if (mods & Qt::ShiftModifier) s.Include(ssShift);
  if (mods & Qt::ControlModifier) s.Include(ssCtrl);
  if (mods & Qt::AltModifier) s.Include(ssAlt);
  if (buttons & Qt::LeftButton) s.Include(ssLeft);
  if (buttons & Qt::RightButton) s.Include(ssRight);
  if (buttons & Qt::MiddleButton) s.Include(ssMiddle);
  return s;
}

Word VirtualKey(const QKeyEvent& e) {
  int k = e.key();
  bool keypad = e.modifiers() & Qt::KeypadModifier;
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<Word>(keypad ? VK_NUMPAD0 + (k - Qt::Key_0) : k);
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<Word>(k);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<Word>(VK_F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Meta: return VK_LWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Asterisk: return keypad ? Word{VK_MULTIPLY} : Word{'8'};
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period: return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Comma: case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash: case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return VK_OEM_7;
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: break;
  }
  // Letters of other alphabets and the like: the key of their upper-case character, when it is ANSI.
  QString t = e.text();
  if (!t.isEmpty()) {
    char c = qtbridge::AnsiChar(t.toUpper().toUcs4().value(0));
    if (c != '?' && static_cast<unsigned char>(c) >= 0xC0) return static_cast<unsigned char>(c);
  }
  return 0;
}

char KeyChar(const QKeyEvent& e, Word vk, TShiftState shift, bool& has_char) {
  char c = VirtualKeyChar(vk, shift);
  if (c == 0 && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
    QString t = e.text();
    if (!t.isEmpty()) {
      char32_t u = t.toUcs4().value(0);
      if (u >= 32 && u != 127) c = qtbridge::AnsiChar(u);
    }
  }
  has_char = c != 0;
  return c;
}

bool DragActive() { return g_drag.active; }
bool DragPending() { return g_drag.pending; }

void DragMouseMove(const QPoint& global) {
  if (g_drag.pending) {
    if ((global - g_drag.start).manhattanLength() < g_drag.threshold) return;
    g_drag.pending = false;
    g_drag.active = true;
    TDragObject* obj = nullptr;
    TControl* source = g_drag.source;
    Guarded(source, [&] { source->DoStartDrag(obj); });
    if (!g_drag.active) return;
    if (obj) {
      g_drag.object = obj;
      g_drag.own_object = false;
    } else {
      g_drag.object = new TDragObject;
      g_drag.object->Control = source;
      g_drag.own_object = true;
    }
  }
  if (!g_drag.active) return;
  TControl* source = g_drag.source;
  TControl* target = FindDragTarget({global.x(), global.y()}, false);
  TObject* src = g_drag.own_object ? static_cast<TObject*>(source) : g_drag.object;
  if (target != g_drag.target.get()) {
    if (TControl* old = g_drag.target.get()) {
      bool dummy = false;
      TPoint p = LocalPoint(old, global);
      Guarded(old, [&] { old->DragOver(src, p.X, p.Y, dsDragLeave, dummy); });
    }
    g_drag.target = target;
    g_drag.accepted = false;
    if (target) {
      TPoint p = LocalPoint(target, global);
      bool accept = false;
      Guarded(target, [&] { target->DragOver(src, p.X, p.Y, dsDragEnter, accept); });
      g_drag.accepted = accept;
    }
  } else if (target) {
    TPoint p = LocalPoint(target, global);
    bool accept = false;
    Guarded(target, [&] { target->DragOver(src, p.X, p.Y, dsDragMove, accept); });
    g_drag.accepted = accept;
  }
  if (source == g_drag.source) {
    TCursor c = g_drag.accepted ? source->DragCursor() : TCursor{crNoDrop};
    if (QGuiApplication::overrideCursor()) QGuiApplication::changeOverrideCursor(QtCursor(c));
    else QGuiApplication::setOverrideCursor(QtCursor(c));
  }
}

void DragMouseUp(const QPoint& global) {
  if (g_drag.pending) {
    g_drag = backend::TDragState();
    return;
  }
  if (!g_drag.active) return;
  g_drag.source->EndDrag(true);
  (void)global;
}

}  // namespace backend

// --- key helpers ---------------------------------------------------------------------------------

char VirtualKeyChar(Word vk, TShiftState shift) {
  bool ctrl = shift.Contains(ssCtrl);
  bool alt = shift.Contains(ssAlt);
  if (alt && !ctrl) return 0;  // Alt combinations make system characters, not KeyPress
  switch (vk) {
    case VK_BACK: return ctrl ? 127 : 8;
    case VK_TAB: return ctrl ? 0 : 9;
    case VK_RETURN: return ctrl ? 10 : 13;
    case VK_ESCAPE: return 27;
    default: break;
  }
  if (ctrl && !alt) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<char>(vk - 'A' + 1);
    if (vk == VK_OEM_4) return 27;
    if (vk == VK_OEM_5) return 28;
    if (vk == VK_OEM_6) return 29;
    return 0;
  }
  if (vk == VK_SPACE) return ' ';
  return 0;
}

char AcceleratorChar(Word vk, TShiftState shift) {
  shift.Exclude(ssAlt);
  if (vk >= 'A' && vk <= 'Z') return static_cast<char>(shift.Contains(ssShift) ? vk : vk + 32);
  if (vk >= '0' && vk <= '9' && !shift.Contains(ssShift)) return static_cast<char>(vk);
  return 0;
}

TShiftState KeyboardShiftState() {
  return backend::ShiftFromQt(QGuiApplication::queryKeyboardModifiers(), QGuiApplication::mouseButtons());
}

namespace {
// Lock states as last seen on a key event, and the states tests fix.
bool seen_caps = false, seen_num = false;
int caps_override = -1, num_override = -1;
}  // namespace

void backend::NoteLockState(const QKeyEvent& e) {
  // On X11 the native modifiers are the core protocol's state mask: Lock is
  // bit 1, Num Lock sits on Mod2 (bit 4). Elsewhere the mask stays zero.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  const quint32 state = e.nativeModifiers();
  seen_caps = state & 0x02;
  seen_num = state & 0x10;
}

void SetKeyLockOverride(int vk, int On) {
  if (vk == VK_CAPITAL) caps_override = On;
  else if (vk == VK_NUMLOCK) num_override = On;
}

SmallInt GetKeyState(int vk) {
  if (vk == VK_CAPITAL) return (caps_override >= 0 ? caps_override == 1 : seen_caps) ? SmallInt{1} : SmallInt{0};
  if (vk == VK_NUMLOCK) return (num_override >= 0 ? num_override == 1 : seen_num) ? SmallInt{1} : SmallInt{0};
  Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  Qt::MouseButtons b = QGuiApplication::mouseButtons();
  bool down = false;
  switch (vk) {
    case VK_SHIFT: down = m & Qt::ShiftModifier; break;
    case VK_CONTROL: down = m & Qt::ControlModifier; break;
    case VK_MENU: down = m & Qt::AltModifier; break;
    case VK_LBUTTON: down = b & Qt::LeftButton; break;
    case VK_RBUTTON: down = b & Qt::RightButton; break;
    case VK_MBUTTON: down = b & Qt::MiddleButton; break;
    default: break;
  }
  return down ? static_cast<SmallInt>(-32768) : SmallInt{0};
}
// --- VWidget and the event bridge ----------------------------------------------------------------

VWidget::VWidget(TWinControl* control, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), control_(control) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
}

void VWidget::paintEvent(QPaintEvent* e) {
  if (!control_) return;
  QPainter painter(this);
  TRect update = qtbridge::FromQRect(e->rect());
  TWinControl* c = control_;
  // The client area may lie in a child widget (a form's under its menu bar,
  // a control's inside its frame): here only the frame is left to paint.
  if (c->ClientWidget() != this && c->Widget() == this) {
    backend::Guarded(c, [&] { c->PaintFrame(qtbridge::AsNative(painter)); });
    return;
  }
  backend::Guarded(c, [&] { c->PaintWindow(qtbridge::AsNative(painter), update); });
}

void VWidget::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (!control_) return;
  if (auto* form = dynamic_cast<TCustomForm*>(control_)) {
    TCustomForm* f = form;
    backend::Guarded(f, [&] { f->CloseRequested(); });
  }
}

void VWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ReportGeometry();
}

void VWidget::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  ReportGeometry();
}

void VWidget::ReportGeometry() {
  if (!control_ || !isWindow()) return;
  if (auto* form = dynamic_cast<TCustomForm*>(control_)) {
    QRect g = geometry();
    QRect f = frameGeometry();
    form->WindowGeometryChanged(f.x(), f.y(), g.width(), g.height());
  }
}

void VWidget::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (!control_ || e->type() != QEvent::ActivationChange || !isWindow()) return;
  if (dynamic_cast<TCustomForm*>(control_)) {
    // Leaving for another of our forms deactivates this one through that
    // form's activation; leaving for another program changes nothing. The
    // desktop's activations are taken once they have all arrived, so that
    // the late report of an earlier one does not undo a later one.
    if (isActiveWindow() && !g_activation_check_pending) {
      g_activation_check_pending = true;
      QTimer::singleShot(0, QCoreApplication::instance(), [] {
        g_activation_check_pending = false;
        TWinControl* c = TWinControl::FromWidget(QApplication::activeWindow());
        if (auto* active = dynamic_cast<TCustomForm*>(c); active && active != Screen()->ActiveForm())
          backend::Guarded(active, [&] { active->Activate(); });
      });
    }
  }
}

void VWidget::wheelEvent(QWheelEvent* e) {
  if (!control_) return;
  int delta = e->angleDelta().y();
  if (delta == 0) return;
  TWinControl* c = control_;
  int code = delta > 0 ? SB_LINEUP : SB_LINEDOWN;
  backend::Guarded(c, [&] {
    for (int i = 0; i < 3; ++i) c->Perform(WM_VSCROLL, code, 0);
  });
}

TEventBridge* TEventBridge::Instance() {
  static TEventBridge* bridge = new TEventBridge;
  return bridge;
}

namespace {

// The phases of one delivery from Qt to a control, each named for what it
// does; TEventBridge::eventFilter picks them by the event's type.

// A key press or release: the virtual key, the shift state and the character
// the key makes, handed to the control's key handling. Answers whether the
// control took the key.
bool DeliverKey(TWinControl* control, QKeyEvent* ke) {
  backend::NoteLockState(*ke);
  Word vk = backend::VirtualKey(*ke);
  TShiftState shift = backend::ShiftFromQt(ke->modifiers());
  bool has_char = false;
  char ch = backend::KeyChar(*ke, vk, shift, has_char);
  if (vk == 0 && !has_char) return false;
  bool press = ke->type() == QEvent::KeyPress;
  if (press) backend::CancelHint();
  bool handled = true;
  backend::Guarded(control, [&] { handled = control->HandleKey(press, vk, shift, ch, has_char); });
  return handled;
}

// A move or release while a drag is pending or under way belongs to the drag.
// Answers true when the drag took the event whole; a release that ends a drag
// that never began goes on to the control as a plain release.
bool DeliverToDrag(TWinControl* control, QEvent::Type type, const QPoint& global) {
  if (!backend::DragActive() && !backend::DragPending()) return false;
  if (type == QEvent::MouseMove) {
    backend::Guarded(control, [&] { backend::DragMouseMove(global); });
    return true;
  }
  if (type != QEvent::MouseButtonRelease) return false;
  bool was_active = backend::DragActive();
  backend::Guarded(control, [&] { backend::DragMouseUp(global); });
  if (!was_active) return false;
  // The press that began the drag took the mouse; the release that ends it
  // never reaches the control, so the mouse is let go here (else the next
  // click anywhere goes to the drag's source).
  if (GetCapture()) ReleaseCapture();
  return true;
}

// The mouse message of a Qt mouse event (WM_MOUSEMOVE, or the button's down,
// up or double-click message) with the shift state that goes with it; base is
// the button's down message.
Cardinal MouseMessage(QMouseEvent* me, Cardinal& base, TShiftState& shift) {
  Qt::MouseButton b = me->button();
  base = b == Qt::RightButton ? Cardinal{WM_RBUTTONDOWN}
                              : (b == Qt::MiddleButton ? Cardinal{WM_MBUTTONDOWN} : Cardinal{WM_LBUTTONDOWN});
  Cardinal msg = WM_MOUSEMOVE;
  if (me->type() == QEvent::MouseButtonPress) msg = base;
  else if (me->type() == QEvent::MouseButtonRelease) msg = base + 1;
  else if (me->type() == QEvent::MouseButtonDblClick) msg = base + 2;
  Qt::MouseButtons buttons = me->buttons();
  shift = backend::ShiftFromQt(me->modifiers(), buttons | (msg != WM_MOUSEMOVE ? b : Qt::NoButton));
  if (msg == base + 1) shift.Exclude(b == Qt::RightButton ? ssRight : (b == Qt::MiddleButton ? ssMiddle : ssLeft));
  return msg;
}

// Where a mouse event falls in the control's client area. Answers
// mpClient with the point in client coordinates, mpFrame for a point on the
// control's frame (swallowed) and mpElsewhere for a widget that is not part of
// the client area (left to Qt).
enum TMousePlace { mpClient, mpFrame, mpElsewhere };
TMousePlace ClientPoint(QWidget* widget, TWinControl* control, const QPoint& global, QPoint& local) {
  // A press or move on a control's frame is not in its client area.
  if (widget == control->Widget() && control->NonClientWidth() > 0) {
    QWidget* client = control->ClientWidget();
    if (!client || !client->rect().contains(client->mapFromGlobal(global))) return mpFrame;
  }
  // The client area of a form with a menu bar lies in a child widget, the
  // text of a memo in one inside it.
  if (QWidget* client = control->ClientWidget(); client && client != widget) {
    if (!client->isAncestorOf(widget) && !widget->isAncestorOf(client)) return mpElsewhere;
    local = client->mapFromGlobal(global);
  }
  return mpClient;
}

// The control the mouse is meant for: a graphic control holding the mouse,
// else the graphic control under the point, else the windowed control itself.
TControl* MouseTarget(TWinControl* control, const QPoint& local) {
  if (TControl* held = g_graphic_capture.get(); held && held->Parent() == control) return held;
  if (TControl* g = control->ControlAtPos({local.x(), local.y()}, false)) return g;
  return control;
}

// Tells graphic controls that the mouse came or went, and shows the cursor of
// the control under it.
void TrackMouseOver(TWinControl* control, TControl* target) {
  TControl* over = target != control ? target : nullptr;
  if (over != g_mouse_over_graphic.get()) {
    if (TControl* left = g_mouse_over_graphic.get()) left->Perform(CM_MOUSELEAVE, 0, 0);
    g_mouse_over_graphic = over;
    if (over) over->Perform(CM_MOUSEENTER, 0, 0);
  }
  // A graphic control has no window of its own: its parent's shows its cursor.
  if (QWidget* client = control->ClientWidget()) {
    TCursor wanted = over && over->Cursor() != crDefault ? over->Cursor() : control->Cursor();
    QCursor shown = backend::CursorOf(wanted);
    if (client->cursor().shape() != shown.shape() || shown.shape() == Qt::BitmapCursor) client->setCursor(shown);
  }
}

// A press, release, double click or move: to the drag when one is on, else
// as a mouse message to the control under the point. Answers whether the
// event was taken.
bool DeliverMouse(QWidget* widget, TWinControl* control, QMouseEvent* me) {
  QPoint global = me->globalPosition().toPoint();
  if (DeliverToDrag(control, me->type(), global)) return true;
  Cardinal base;
  TShiftState shift;
  Cardinal msg = MouseMessage(me, base, shift);
  QPoint local = me->position().toPoint();
  switch (ClientPoint(widget, control, global, local)) {
    case mpFrame: return true;
    case mpElsewhere: return false;
    case mpClient: break;
  }
  TControl* target = MouseTarget(control, local);
  Integer x = local.x(), y = local.y();
  if (target != control) {
    x -= target->Left();
    y -= target->Top();
  }
  if (msg == WM_MOUSEMOVE) TrackMouseOver(control, target);
  if (msg != WM_MOUSEMOVE && msg != base + 1) backend::CancelHint();
  backend::Guarded(target, [&] { target->HandleMouse(msg, shift, x, y); });
  // After the control's own handling, which may have changed its hint.
  if (msg == WM_MOUSEMOVE) backend::HintMouseMove(target, global);
  return true;
}

// The control's window got the focus: the form's focused control follows.
void DeliverFocusIn(TWinControl* control) {
  // The window came back before its loss of the focus was told: nothing changed.
  if (g_focus_loss_pending.Is(control)) {
    g_focus_loss_pending = nullptr;
    return;
  }
  backend::Guarded(control, [&] {
    TCustomForm* form = control->GetParentForm();
    if (form) form->SetFocusedControl(control);
    else Screen()->SetActiveControl(control);
    control->Perform(WM_SETFOCUS, 0, 0);
  });
}

// The control's window lost the focus.
void DeliverFocusOut(QWidget* widget, TWinControl* control, QFocusEvent* fe) {
  // A window loses the activation, and gets it back, while the desktop
  // settles a window that just appeared (a window manager activating it):
  // such a loss is told only once the desktop's reports are in, so that a
  // drop-down opened right after a window appeared is not closed by it.
  if (fe->reason() == Qt::ActiveWindowFocusReason) {
    g_focus_loss_pending = control;
    QPointer<QWidget> w = widget;
    QTimer::singleShot(0, QCoreApplication::instance(), [weak = TWeakRef<TWinControl>(control), w] {
      TWinControl* control = weak.get();
      if (!control || !g_focus_loss_pending.Is(control)) return;
      g_focus_loss_pending = nullptr;
      if (w && w->hasFocus()) return;
      backend::Guarded(control, [&] { control->Perform(WM_KILLFOCUS, 0, 0); });
    });
    return;
  }
  if (g_focus_loss_pending.Is(control)) g_focus_loss_pending = nullptr;
  backend::Guarded(control, [&] { control->Perform(WM_KILLFOCUS, 0, 0); });
}

// The mouse left the control's window, and so any graphic control on it.
void DeliverMouseLeave(TWinControl* control) {
  backend::Guarded(control, [&] {
    if (TControl* over = g_mouse_over_graphic.get(); over && over->Parent() == control) {
      g_mouse_over_graphic = nullptr;
      over->Perform(CM_MOUSELEAVE, 0, 0);
    }
    control->Perform(CM_MOUSELEAVE, 0, 0);
  });
  backend::HintMouseLeave(control);
}

}  // namespace

bool TEventBridge::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  TWinControl* control = TWinControl::FromWidget(widget);
  if (!control) return false;
  // One dispatch for the whole delivery: every control met here stays whole
  // until it is done, whatever the handlers free.
  TDispatchScope delivery(TDispatchScope::dkLoop);
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return DeliverKey(control, static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride:
      // Keys are ours: Qt's own shortcuts must not take them first.
      event->accept();
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return DeliverMouse(widget, control, static_cast<QMouseEvent*>(event));
    case QEvent::FocusIn:
      DeliverFocusIn(control);
      return false;
    case QEvent::FocusOut:
      DeliverFocusOut(widget, control, static_cast<QFocusEvent*>(event));
      return false;
    case QEvent::Enter:
      backend::Guarded(control, [&] { control->Perform(CM_MOUSEENTER, 0, 0); });
      return false;
    case QEvent::Leave:
      DeliverMouseLeave(control);
      return false;
    default:
      return false;
  }
}

namespace {

class TMouseHookFilter : public QObject {
 public:
  std::map<int, TMouseHookProc> hooks;
  int next_id = 1;
  bool eventFilter(QObject* watched, QEvent* event) override {
    QEvent::Type t = event->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::NonClientAreaMouseButtonPress)
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    auto* me = static_cast<QMouseEvent*>(event);
    // A press unhandled by a widget travels on to its parents: take it once,
    // at the innermost widget.
    if (widget->childAt(me->position().toPoint())) return false;
    Cardinal msg = me->button() == Qt::RightButton ? WM_RBUTTONDOWN
                   : me->button() == Qt::MiddleButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
    if (t == QEvent::MouseButtonDblClick) msg += 2;
    QPoint g = me->globalPosition().toPoint();
    TWinControl* target = nullptr;
    for (QWidget* w = widget; w && !target; w = w->parentWidget()) target = TWinControl::FromWidget(w);
    auto copy = hooks;
    for (auto& [id, proc] : copy) {
      if (!hooks.count(id)) continue;
      backend::Guarded(target, [&] { proc(msg, {g.x(), g.y()}, target); });
    }
    return false;
  }
};

TMouseHookFilter* HookFilter() {
  static TMouseHookFilter* filter = nullptr;
  if (!filter) filter = new TMouseHookFilter;
  return filter;
}

}  // namespace

int HookMouse(TMouseHookProc proc) {
  TMouseHookFilter* f = HookFilter();
  if (f->hooks.empty() && QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(f);
  int id = f->next_id++;
  f->hooks[id] = std::move(proc);
  return id;
}

void UnhookMouse(int id) {
  TMouseHookFilter* f = HookFilter();
  f->hooks.erase(id);
  if (f->hooks.empty() && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(f);
}
