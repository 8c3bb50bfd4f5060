/*
 * Puts a Win32-style control tree on top of Qt widgets. An application-wide event bridge turns Qt
 * events into messages, which run through a control's WndProc into virtual handlers and from there
 * to the On... events. Windowed controls have a Qt widget that carries a property leading back to
 * the control; graphic controls have none and get their painting and mouse input from the parent.
 * Handlers may destroy controls, so a registry of live controls is asked again after many of the
 * calls that can run them. Mouse capture, hover, drag and pending focus loss are globals shared by
 * the bridge, the controls and the Win32-style functions.
 */
#include "platform/gui/controls.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPaintEvent>
#include <QScrollBar>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_set>

#include "platform/gui/backend.h"
#include "platform/gui/forms.h"
#include "platform/gui/menus.h"
#include "platform/gui/qtbridge.h"
#include "platform/gui/windraw.h"

namespace {

// The widget property that holds the control's address as a quintptr. CreateWnd and CreateWidget
// set it, FromNativeWidget reads it and DestroyWnd clears it.
const char* const kControlProperty = "velmora_control";

// A function-local static, so the set exists as soon as the first control is constructed, whatever
// the order of static initialisation.
std::unordered_set<const TControl*>& LiveControls() {
  static std::unordered_set<const TControl*> live;
  return live;
}

// Packs a point the way mouse messages carry it, x in the low 16 bits and y in the high 16. (-1,
// 5) becomes 0x0005FFFF. Each coordinate must fit -32768..32767, as anything beyond wraps: 40000
// would come back as -25536.
std::intptr_t PackPoint(Integer x, Integer y) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(x) & 0xFFFF) |
                                    ((static_cast<std::uint32_t>(y) & 0xFFFF) << 16));
}
// The cast through int16_t brings the sign back, so 0xFFFB reads as -5 and not 65531. Points left
// of or above a control need this while it holds the mouse.
Integer PointX(std::intptr_t lp) { return static_cast<std::int16_t>(lp & 0xFFFF); }
Integer PointY(std::intptr_t lp) { return static_cast<std::int16_t>((lp >> 16) & 0xFFFF); }

std::map<TCursor, QCursor>& RegisteredCursors() {
  static std::map<TCursor, QCursor> cursors;
  return cursors;
}

// Registered cursors are looked up first, so a registration can also replace one of the built-in
// ids. An id found in neither place shows the arrow.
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

// The drag in progress (one at a time, as there is one mouse).
struct DragState {
  // Set for the pending as well as the active stage, and null when there is no drag.
  TControl* source = nullptr;
  bool pending = false;  // waiting for the threshold
  bool active = false;
  // Screen position at BeginDrag, from which the threshold distance is measured.
  QPoint start;
  int threshold = 5;
  // The control that last got a drag-enter. Its destructor clears this, so a leave is not sent to
  // a dead control.
  TControl* target = nullptr;
  // The target's answer to the latest DragOver. It picks the cursor and decides whether EndDrag
  // drops.
  bool accepted = false;
  TDragObject* object = nullptr;
  // True when DragMouseMove made the object itself because OnStartDrag supplied none. Handlers
  // then receive the source control as Source instead of the object, and the object is deleted
  // when the drag ends.
  bool own_object = false;
};
// Assigning a fresh DragState ends a drag and also brings back the default threshold.
DragState g_drag;

// The graphic control holding the mouse, per parent window.
TControl* g_graphic_capture = nullptr;
// The graphic control that last got CM_MOUSEENTER and is still owed a CM_MOUSELEAVE.
TControl* g_mouse_over_graphic = nullptr;
// The windowed control holding the mouse. When a graphic control has the capture, this is its
// parent and g_graphic_capture names the control itself.
TWinControl* g_capture = nullptr;
// Set while a zero-length timer is waiting, so a burst of activation changes leads to a single
// check.
bool g_activation_check_pending = false;
// The control whose window lost the activation, until that loss is told.
TControl* g_focus_loss_pending = nullptr;

TPoint LocalPoint(TControl* target, const QPoint& global) {
  TPoint p = target->ScreenToClient({global.x(), global.y()});
  return p;
}

// Ends the drag without telling anyone, for a source that is being destroyed. An object supplied
// by OnStartDrag is not deleted here.
void FinishDragObject() {
  if (g_drag.own_object) delete g_drag.object;
  g_drag = DragState();
}

}  // namespace

// --- backend helpers -----------------------------------------------------------------------------

namespace backend {

// Compares addresses without following the pointer, so it can be asked about a control that has
// already been destroyed. Null counts as not alive.
bool IsAlive(const TControl* c) { return c && LiveControls().count(c) != 0; }

QCursor CursorOf(TCursor c) { return QtCursor(c); }

// A second registration under the same id replaces the first. Graphic controls need no update
// here, since the mouse-move handling looks their cursor up afresh each time.
void RegisterCursor(TCursor id, const QCursor& cursor) {
  RegisteredCursors()[id] = cursor;
  // Windows already showing that cursor take the new one.
  for (const TControl* c : LiveControls())
    if (c->Cursor() == id)
      if (auto* w = dynamic_cast<const TWinControl*>(c); w && w->Widget()) w->Widget()->setCursor(cursor);
}

bool CursorRegistered(TCursor id) { return RegisteredCursors().count(id) != 0; }

// The answer is worked out at the first call and then kept, so that call must come after the
// application object exists. SetCapture and SetWindowPos use it to leave out grabbing the mouse
// and raising windows on the "offscreen" and "minimal" platforms.
bool HasWindowSystem() {
  static const bool real = QGuiApplication::platformName() != "offscreen" && QGuiApplication::platformName() != "minimal";
  return real;
}
// Called by TControl's constructor and destructor, so a control still counts as alive while the
// destructors of its derived classes run.
void RegisterControl(const TControl* c) { LiveControls().insert(c); }
void UnregisterControl(const TControl* c) { LiveControls().erase(c); }

void ReportException(TObject* sender) { Application()->HandleException(sender); }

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

// Translates a Qt key to a Win32 virtual key code. Qt reports the character a key produced, while
// a virtual key names the key itself, so shifted punctuation is led back to its key as on a US
// keyboard. The result is 0 when there is no match.
Word VirtualKey(const QKeyEvent& e) {
  int k = e.key();
  bool keypad = e.modifiers() & Qt::KeypadModifier;
  // Qt's codes for digits and letters equal their ASCII codes, which are also the virtual key
  // codes. Only the keypad digits need moving: keypad 5 becomes VK_NUMPAD0 + 5.
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<Word>(keypad ? VK_NUMPAD0 + (k - Qt::Key_0) : k);
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<Word>(k);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<Word>(VK_F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    // Qt reports Shift+Tab as a key of its own. Both become VK_TAB, and the direction is left to
    // the shift state.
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
    // On the main keyboard the asterisk is Shift+8, so it yields the 8 key; on the keypad it has
    // its own code.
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
    // The shifted digit row: an exclamation mark is the 1 key, an at sign the 2 key, and so on.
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
    // The first character of the key's text, in upper case, stands for the key. Codes below 0xC0
    // are refused, so a plain ASCII character or sign cannot pass for some unrelated virtual key.
    char c = qtbridge::AnsiChar(t.toUpper().toUcs4().value(0));
    if (c != '?' && static_cast<unsigned char>(c) >= 0xC0) return static_cast<unsigned char>(c);
  }
  // With 0 the event filter sends no key message, only a character if the key has one.
  return 0;
}

// Finds the character for a key press. VirtualKeyChar goes first, so control characters do not
// depend on the text Qt attached: Ctrl+C gives 3 and Backspace 8. The event's text is used only
// without Ctrl and Alt, and only for printable characters.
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

// Runs a drag from the mouse moves the event filter passes on. The first part turns a pending drag
// into an active one; the second tells the control under the mouse with enter, move and leave, and
// sets the cursor by its answer.
void DragMouseMove(const QPoint& global) {
  if (g_drag.pending) {
    // Horizontal and vertical distance are added together. With a threshold of 5, a move of (3, 1)
    // makes 4 and the drag stays pending, while (3, 2) makes 5 and starts it.
    if ((global - g_drag.start).manhattanLength() < g_drag.threshold) return;
    // The state changes before OnStartDrag runs, so an EndDrag called from that handler finds an
    // active drag and ends it properly.
    g_drag.pending = false;
    g_drag.active = true;
    TDragObject* obj = nullptr;
    TControl* source = g_drag.source;
    Guarded(source, [&] { source->DoStartDrag(obj); });
    // The start handler may have destroyed the source or ended the drag. In both cases nothing is
    // left to move.
    if (!IsAlive(source) || !g_drag.active) return;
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
  // What the drag handlers see as Source: the control being dragged, or the object that
  // OnStartDrag supplied.
  TObject* src = g_drag.own_object ? static_cast<TObject*>(source) : g_drag.object;
  if (target != g_drag.target) {
    // The old target hears dsDragLeave before the new one hears dsDragEnter, so two controls never
    // both believe the mouse is over them.
    if (IsAlive(g_drag.target)) {
      bool dummy = false;
      TPoint p = LocalPoint(g_drag.target, global);
      TControl* old = g_drag.target;
      Guarded(old, [&] { old->DragOver(src, p.X, p.Y, dsDragLeave, dummy); });
    }
    g_drag.target = target;
    g_drag.accepted = false;
    if (target) {
      TPoint p = LocalPoint(target, global);
      // Starts as refused, so a target that gives no answer does not accept. The answer is asked
      // again on each move and may change within one control.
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
  if (IsAlive(source)) {
    TCursor c = g_drag.accepted ? source->DragCursor() : TCursor{crNoDrop};
    // Override cursors form a stack in Qt. Changing the top entry instead of pushing one per move
    // lets the single restore in EndDrag bring the normal cursor back.
    if (QGuiApplication::overrideCursor()) QGuiApplication::changeOverrideCursor(QtCursor(c));
    else QGuiApplication::setOverrideCursor(QtCursor(c));
  }
}

void DragMouseUp(const QPoint& global) {
  if (g_drag.pending) {
    // The threshold was never reached, so this was an ordinary click. No drag events are sent, and
    // the event filter goes on to deliver the button release to the control.
    g_drag = DragState();
    return;
  }
  if (!g_drag.active) return;
  g_drag.source->EndDrag(true);
  (void)global;
}

}  // namespace backend

// --- key helpers ---------------------------------------------------------------------------------

char VirtualKeyChar(Word vk, TShiftState shift) {
  // The character that a key makes by itself, without help from the keyboard layout: control
  // characters and the space. Other printable characters yield 0, and the callers find those from
  // the event's text or from the key code.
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
  // Ctrl with a letter gives the letter's place in the alphabet: 'C' - 'A' + 1 is 3. The three
  // bracket and backslash keys follow Ctrl+Z (26) with 27, 28 and 29. Other keys, such as Ctrl+1,
  // make no character.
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

// The character of an Alt combination, for matching against the "&" letters in captions. Alt+A
// gives 'a' (65 + 32 = 97) and with Shift 'A'. A digit counts only without Shift, because shifted
// it would be a different character.
char AcceleratorChar(Word vk, TShiftState shift) {
  shift.Exclude(ssAlt);
  if (vk >= 'A' && vk <= 'Z') return static_cast<char>(shift.Contains(ssShift) ? vk : vk + 32);
  if (vk >= '0' && vk <= '9' && !shift.Contains(ssShift)) return static_cast<char>(vk);
  return 0;
}

// Asks for the state of the keyboard and mouse at this moment, not as it was when some event was
// created.
TShiftState KeyboardShiftState() {
  return backend::ShiftFromQt(QGuiApplication::queryKeyboardModifiers(), QGuiApplication::mouseButtons());
}

// Knows the three modifier keys and three mouse buttons; other keys read as up. A pressed key
// returns -32768, which sets only the top bit, so the usual test for a negative result works. The
// low toggle bit is never set.
SmallInt GetKeyState(int vk) {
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
  // Keeps Qt from moving the focus on a click or on Tab. Focus changes go through the controls'
  // own SetFocus, which still works with this policy.
  setFocusPolicy(Qt::NoFocus);
  // Without tracking, Qt would send moves only while a button is held, and hover messages, hints
  // and the cursors of graphic controls would stop working.
  setMouseTracking(true);
}

void VWidget::paintEvent(QPaintEvent* e) {
  if (!control_ || !backend::IsAlive(control_)) return;
  QPainter painter(this);
  TRect update = qtbridge::FromQRect(e->rect());
  TWinControl* c = control_;
  // The client area may lie in a child widget (a form's under its menu bar,
  // a control's inside its frame): here only the frame is left to paint.
  if (c->ClientWidget() != this && c->Widget() == this) {
    backend::Guarded(c, [&] { c->PaintFrame(qtbridge::AsNative(painter)); });
    return;
  }
  // Only the exposed rectangle is handed on, and PaintControls uses it to pass over graphic
  // controls outside it.
  backend::Guarded(c, [&] { c->PaintWindow(qtbridge::AsNative(painter), update); });
}

// The event is ignored in every case, so Qt never closes the window by itself. For a form the
// request goes to CloseRequested, which decides what happens.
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
  if (!control_ || !isWindow()) return;
  if (auto* form = dynamic_cast<TCustomForm*>(control_)) {
    // The two rectangles are mixed on purpose: the position is that of the outer frame with its
    // title bar, the size is that of the area inside it. Child widgets are left out, as their
    // bounds come from SetBounds.
    QRect g = geometry();
    QRect f = frameGeometry();
    form->WindowGeometryChanged(f.x(), f.y(), g.width(), g.height());
  }
}

void VWidget::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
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
        // Cleared first, so that an activation change caused by the code below can schedule a new
        // check.
        g_activation_check_pending = false;
        // What counts is the window that is active now, not the one whose event started the timer.
        // A form that Screen already has as its active form is not activated twice.
        TWinControl* c = TWinControl::FromWidget(QApplication::activeWindow());
        if (auto* active = dynamic_cast<TCustomForm*>(c); active && active != Screen()->ActiveForm())
          backend::Guarded(active, [&] { active->Activate(); });
      });
    }
  }
}

// Each wheel event becomes three line scrolls up or down. Only the sign of the movement matters,
// not its size, and a purely horizontal movement is dropped.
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

// Created on first use and never deleted, so it outlives the widgets it is installed on.
TEventBridge* TEventBridge::Instance() {
  static TEventBridge* bridge = new TEventBridge;
  return bridge;
}

// The way in for input on every widget that belongs to a control. Returning true ends the event
// here; returning false lets Qt deliver it to the widget as well, which focus, enter and leave
// events need.
bool TEventBridge::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  TWinControl* control = TWinControl::FromWidget(widget);
  if (!control || !backend::IsAlive(control)) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* ke = static_cast<QKeyEvent*>(event);
      Word vk = backend::VirtualKey(*ke);
      TShiftState shift = backend::ShiftFromQt(ke->modifiers());
      bool has_char = false;
      char ch = backend::KeyChar(*ke, vk, shift, has_char);
      // Neither a virtual key nor a character: the event is left to Qt.
      if (vk == 0 && !has_char) return false;
      bool press = event->type() == QEvent::KeyPress;
      if (press) backend::CancelHint();
      // Starts as true, so a key whose handling breaks off half way still counts as taken and Qt
      // does not process it a second time.
      bool handled = true;
      backend::Guarded(control, [&] { handled = control->HandleKey(press, vk, shift, ch, has_char); });
      return handled;
    }
    case QEvent::ShortcutOverride: {
      // Keys are ours: Qt's own shortcuts must not take them first.
      event->accept();
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(event);
      QPoint global = me->globalPosition().toPoint();
      // While a drag is pending or active, moves belong to it. Controls get no MouseMove then,
      // even below the threshold.
      if (event->type() == QEvent::MouseMove && (backend::DragActive() || backend::DragPending())) {
        backend::Guarded(control, [&] { backend::DragMouseMove(global); });
        return true;
      }
      if (event->type() == QEvent::MouseButtonRelease && (backend::DragActive() || backend::DragPending())) {
        // Read before DragMouseUp, which resets the state. The release that ends an active drag
        // stops here, while one that ends a pending drag goes on to the control as a normal
        // button-up.
        bool was_active = backend::DragActive();
        backend::Guarded(control, [&] { backend::DragMouseUp(global); });
        if (was_active) return true;
      }
      Cardinal msg = WM_MOUSEMOVE;
      Qt::MouseButton b = me->button();
      // For each button the messages are numbered in a row: down, up, double click. So base + 1 is
      // the release and base + 2 the double click. A move has no button and falls to the left one,
      // which is harmless because msg stays WM_MOUSEMOVE.
      Cardinal base = b == Qt::RightButton ? Cardinal{WM_RBUTTONDOWN} : (b == Qt::MiddleButton ? Cardinal{WM_MBUTTONDOWN} : Cardinal{WM_LBUTTONDOWN});
      if (event->type() == QEvent::MouseButtonPress) msg = base;
      else if (event->type() == QEvent::MouseButtonRelease) msg = base + 1;
      else if (event->type() == QEvent::MouseButtonDblClick) msg = base + 2;
      Qt::MouseButtons buttons = me->buttons();
      // The button of the event is added for presses and then taken out for a release. Handlers
      // thus see it in the shift state while it goes down and no longer when it comes up.
      TShiftState shift = backend::ShiftFromQt(me->modifiers(), buttons | (msg != WM_MOUSEMOVE ? b : Qt::NoButton));
      if (msg == base + 1) shift.Exclude(b == Qt::RightButton ? ssRight : (b == Qt::MiddleButton ? ssMiddle : ssLeft));
      QPoint local = me->position().toPoint();
      // A press or move on a control's frame is not in its client area.
      if (widget == control->Widget() && control->NonClientWidth() > 0) {
        QWidget* client = control->ClientWidget();
        if (!client || !client->rect().contains(client->mapFromGlobal(global))) return true;
      }
      // The client area of a form with a menu bar lies in a child widget,
      // the text of a memo in one inside it.
      if (QWidget* client = control->ClientWidget(); client && client != widget) {
        // A widget that neither contains the client area nor lies in it, for example one beside
        // it, keeps its mouse events for Qt.
        if (!client->isAncestorOf(widget) && !widget->isAncestorOf(client)) return false;
        local = client->mapFromGlobal(global);
      }
      TControl* target = control;
      // The capture goes before the hit test, so a graphic control holding the mouse keeps getting
      // moves and the release when the pointer has left it.
      if (g_graphic_capture && backend::IsAlive(g_graphic_capture) && g_graphic_capture->Parent() == control) {
        target = g_graphic_capture;
      } else if (TControl* g = control->ControlAtPos({local.x(), local.y()}, false)) {
        target = g;
      }
      Integer x = local.x(), y = local.y();
      // From the parent's client coordinates to the graphic control's own: x = 120 over a control
      // with Left = 100 becomes 20.
      if (target != control) {
        x -= target->Left();
        y -= target->Top();
      }
      if (msg == WM_MOUSEMOVE) {
        TControl* over = target != control ? target : nullptr;
        // Only graphic controls are tracked here; windowed ones get enter and leave from Qt's own
        // events further down. The old control hears its leave before the new one hears its enter.
        if (over != g_mouse_over_graphic) {
          if (backend::IsAlive(g_mouse_over_graphic)) g_mouse_over_graphic->Perform(CM_MOUSELEAVE, 0, 0);
          g_mouse_over_graphic = over;
          if (over) over->Perform(CM_MOUSEENTER, 0, 0);
        }
        // A graphic control has no window of its own: its parent's shows its cursor.
        if (QWidget* client = control->ClientWidget(); client && backend::IsAlive(control)) {
          // A graphic control with crDefault shows its parent's cursor. It is checked for being
          // alive because the enter message just sent may have destroyed it.
          TCursor wanted = backend::IsAlive(over) && over->Cursor() != crDefault ? over->Cursor() : control->Cursor();
          QCursor shown = backend::CursorOf(wanted);
          // The cursor is set only when its shape differs, which spares needless work on each
          // move. Bitmap cursors all share one shape value and cannot be told apart that way, so
          // they are set every time.
          if (client->cursor().shape() != shown.shape() || shown.shape() == Qt::BitmapCursor) client->setCursor(shown);
        }
      }
      // Presses and double clicks take the hint away; moves and releases leave it.
      if (msg != WM_MOUSEMOVE && msg != base + 1) backend::CancelHint();
      backend::Guarded(target, [&] { target->HandleMouse(msg, shift, x, y); });
      // After the control's own handling, which may have changed its hint.
      if (msg == WM_MOUSEMOVE && backend::IsAlive(target)) backend::HintMouseMove(target, global);
      return true;
    }
    case QEvent::FocusIn: {
      // The window came back before its loss of the focus was told: nothing changed.
      if (g_focus_loss_pending == control) {
        g_focus_loss_pending = nullptr;
        return false;
      }
      backend::Guarded(control, [&] {
        // The form keeps track of its focused control. A control outside any form reports to
        // Screen directly.
        TCustomForm* form = control->GetParentForm();
        if (form) form->SetFocusedControl(control);
        else Screen()->SetActiveControl(control);
        if (backend::IsAlive(control)) control->Perform(WM_SETFOCUS, 0, 0);
      });
      return false;
    }
    case QEvent::FocusOut: {
      // A window loses the activation, and gets it back, while the desktop
      // settles a window that just appeared (a window manager activating it):
      // such a loss is told only once the desktop's reports are in, so that a
      // drop-down opened right after a window appeared is not closed by it.
      if (static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason) {
        g_focus_loss_pending = control;
        // Turns null by itself if the widget is deleted before the timer fires.
        QPointer<QWidget> w = widget;
        QTimer::singleShot(0, QCoreApplication::instance(), [control, w] {
          // The control's destructor clears the global, so this comparison also stops the timer of
          // a control that has been destroyed before its pointer is used.
          if (g_focus_loss_pending != control) return;
          g_focus_loss_pending = nullptr;
          if (!backend::IsAlive(control) || (w && w->hasFocus())) return;
          backend::Guarded(control, [&] { control->Perform(WM_KILLFOCUS, 0, 0); });
        });
        return false;
      }
      // A loss for another reason replaces the one still waiting, so the control hears
      // WM_KILLFOCUS once and not twice.
      if (g_focus_loss_pending == control) g_focus_loss_pending = nullptr;
      backend::Guarded(control, [&] { control->Perform(WM_KILLFOCUS, 0, 0); });
      return false;
    }
    case QEvent::Enter:
      backend::Guarded(control, [&] { control->Perform(CM_MOUSEENTER, 0, 0); });
      return false;
    case QEvent::Leave:
      backend::Guarded(control, [&] {
        // When the mouse leaves the window it has also left the graphic control inside it, and no
        // further move will arrive to report that.
        if (backend::IsAlive(g_mouse_over_graphic) && g_mouse_over_graphic->Parent() == control) {
          g_mouse_over_graphic->Perform(CM_MOUSELEAVE, 0, 0);
          g_mouse_over_graphic = nullptr;
        }
        control->Perform(CM_MOUSELEAVE, 0, 0);
      });
      backend::HintMouseLeave(control);
      return false;
    default:
      return false;
  }
}

// --- TControl ------------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  // Registration comes first, so the control already counts as alive for messages sent during the
  // rest of its construction.
  backend::RegisterControl(this);
  // Changes made inside the font object, such as its size or name, also reach FontChanged, not
  // only the assignment of a new font.
  font_.OnChange = [this](TObject*) { FontChanged(); };
}

// Clears each global that may still point at this control, then leaves the parent and only at the
// very end the registry. A new global that holds a control pointer needs its line here too.
TControl::~TControl() {
  if (g_drag.source == this) FinishDragObject();
  if (g_drag.target == this) g_drag.target = nullptr;
  if (g_graphic_capture == this) g_graphic_capture = nullptr;
  if (g_mouse_over_graphic == this) g_mouse_over_graphic = nullptr;
  if (g_focus_loss_pending == this) g_focus_loss_pending = nullptr;
  backend::HintControlDestroyed(this);
  Screen()->ControlDestroyed(this);
  if (parent_) parent_->RemoveControl(this);
  parent_ = nullptr;
  backend::UnregisterControl(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // SetPopupMenu asked for this notice. Without it a menu destroyed before the control would leave
  // a dangling pointer.
  if (Operation == opRemove && AComponent == popup_menu_) popup_menu_ = nullptr;
}

// Moves the control between parents; null just takes it out. The old parent lets go first, which
// for a windowed control also destroys its widget, and the new one then creates another if it has
// a window itself.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == parent_) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (parent_) parent_->RemoveControl(this);
  if (AParent) {
    AParent->InsertControl(this);
    // Inherited properties follow the new parent.
    if (parent_font_) Perform(CM_PARENTFONTCHANGED, 0, 0);
    if (parent_color_) Perform(CM_PARENTCOLORCHANGED, 0, 0);
    if (parent_ctl3d_) Perform(CM_PARENTCTL3DCHANGED, 0, 0);
  }
}

// The one place where position and size change. Negative sizes become 0, and unchanged bounds
// return at once without messages or repainting.
void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_) return;
  bool resized = AWidth != width_ || AHeight != height_;
  // A graphic control is only painted area on its parent. The old place is invalidated before the
  // move and the new one after it, or a stale picture would stay behind.
  if (parent_ && !dynamic_cast<TWinControl*>(this)) parent_->InvalidateRectOf(this);
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  if (auto* w = dynamic_cast<TWinControl*>(this)) w->UpdateWidgetBounds();
  else if (parent_) parent_->InvalidateRectOf(this);
  // An aligned control does not keep freely chosen bounds: the parent docks it again. During an
  // alignment this call returns at once, as Realign does not nest.
  if (parent_ && align_ != alNone) parent_->Realign();
  if (parent_) parent_->ControlExtentChanged(this);
  if (resized) {
    // The fields are read after the parent has realigned, so the message carries the size that
    // came out of that. It leads through WMSize to Resize and OnResize.
    TMessage m{WM_SIZE, 0, PackPoint(width_, height_), 0};
    WndProc(m);
  }
}

TRect TControl::GetClientRect() const { return Rect(0, 0, width_, height_); }

// Adds what the frame and scroll bars take up. If the width is 200 and the client width 184,
// asking for 300 sets the width to 316.
void TControl::SetClientWidth(Integer v) { SetWidth(v + (width_ - ClientWidth())); }
void TControl::SetClientHeight(Integer v) { SetHeight(v + (height_ - ClientHeight())); }

// Adds up the positions along the chain of parents. TWinControl overrides it, so the walk ends
// early at a window that can ask Qt for its real place on the screen.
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

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Perform(CM_VISIBLECHANGED, v ? 1 : 0, 0);
}

// Every parent up the chain must be visible too. Without a parent the answer is false here, as
// such a control has nothing to appear on.
bool TControl::Showing() const {
  if (!visible_) return false;
  return parent_ ? parent_->Showing() : false;
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

// Runs whenever font_ changes. A change from outside ends the tie to the parent's font; the flag
// marks the copy made in CMParentFontChanged, which must keep that tie.
void TControl::FontChanged() {
  if (font_changing_) return;
  parent_font_ = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

// Switching it on fetches the parent's font at once. Switching it off keeps the present font and
// only stops following.
void TControl::SetParentFont(bool v) {
  if (v == parent_font_) return;
  parent_font_ = v;
  if (v && parent_) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

// An explicit colour ends the tie to the parent's colour, just as an explicit font does.
void TControl::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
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

// Asks up the chain at each call, so a change in a parent takes effect at once, without a message
// to its children. The stored value counts only for a control that does not follow a parent.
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
  // The request for a notice moves with the menu, so the old menu no longer reports its end to
  // this control.
  if (popup_menu_) RemoveFreeNotification(popup_menu_);
  popup_menu_ = m;
  if (m) FreeNotification(m);
}

// Nothing is shown yet. For a graphic control the next mouse move over it applies the cursor;
// windowed controls override this to set it on their widgets.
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

// controls_ is kept from back to front: the last entry is painted last and is the first to be hit
// by the mouse. Windowed controls must raise their widget as well, because Qt keeps its own
// stacking order.
void TControl::BringToFront() {
  if (!parent_) return;
  auto& v = parent_->controls_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.push_back(this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->Widget()) w->Widget()->raise();
  Invalidate();
}

void TControl::SendToBack() {
  if (!parent_) return;
  auto& v = parent_->controls_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  // The front of the list is the bottom of the stack. The tab order lives in a separate list and
  // does not change.
  v.insert(v.begin(), this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->Widget()) w->Widget()->lower();
  Invalidate();
}

// Delivers a message at once and returns the Result its handler left, or 0 when none set it. The
// control may be gone when this returns.
std::intptr_t TControl::Perform(Cardinal Msg, std::intptr_t WParam, std::intptr_t LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

// Sends each message to its virtual handler. TWinControl overrides this, deals with its own
// messages and passes the rest on here, so a message nobody knows ends in DefaultHandler.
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
    // Hidden controls take no part in alignment, so showing or hiding an aligned one changes the
    // room for its siblings.
    if (align_ != alNone) parent_->Realign();
    parent_->ControlExtentChanged(this);
  }
}
void TControl::CMFontChanged(TMessage&) { Invalidate(); }
void TControl::CMColorChanged(TMessage&) { Invalidate(); }
void TControl::CMParentFontChanged(TMessage&) {
  if (!parent_font_ || !parent_) return;
  // Assign fires the font's OnChange. With the flag set, FontChanged ignores it, so parent_font_
  // stays on and the control goes on following its parent.
  font_changing_ = true;
  font_.Assign(*parent_->Font());
  font_changing_ = false;
  Perform(CM_FONTCHANGED, 0, 0);
}
void TControl::CMParentColorChanged(TMessage&) {
  if (!parent_color_ || !parent_) return;
  // Written to the field directly, because SetColor would switch parent_color_ off.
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
// By default the whole rectangle belongs to the control. A derived class can answer 0 for a point,
// and ControlAtPos then looks at the controls beneath.
void TControl::CMHitTest(TMessage& m) { m.Result = 1; }
void TControl::CMCancelMode(TMessage&) {}
// ReleaseCapture sends this after it has cleared the globals. MouseCapture is then already false,
// so the two do not call each other without end.
void TControl::WMCancelMode(TMessage&) {
  if (MouseCapture()) SetMouseCapture(false);
}
void TControl::WMSize(TMessage&) { Resize(); }
void TControl::WMTimer(TMessage&) {}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// Also true for a window whose graphic child holds the mouse, since the parent is then in
// g_capture.
bool TControl::MouseCapture() const {
  if (g_graphic_capture == this) return true;
  return g_capture == this;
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

// Shift state and point are packed into WParam and LParam, so WndProc overrides see mouse input
// like any other message. WMMouse unpacks them again.
void TControl::HandleMouse(Cardinal msg, TShiftState shift, Integer x, Integer y) {
  TMessage m{msg, static_cast<std::intptr_t>(shift.Bits()), PackPoint(x, y), 0};
  WndProc(m);
}

// Turns a mouse message into the sequence of virtual calls for a press, a release or a move. Most
// of these calls can run handlers that destroy the control, so it is checked again before its
// fields are used.
void TControl::WMMouse(TMessage& m) {
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(m.WParam));
  Integer x = PointX(m.LParam), y = PointY(m.LParam);
  Cardinal msg = m.Msg;
  TMouseButton button = mbLeft;
  if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP || msg == WM_RBUTTONDBLCLK) button = mbRight;
  if (msg == WM_MBUTTONDOWN || msg == WM_MBUTTONUP || msg == WM_MBUTTONDBLCLK) button = mbMiddle;
  bool dbl = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
  if (dbl && !control_style_.Contains(csDoubleClicks)) {
    // Without double clicks the second press is an ordinary one.
    msg -= 1;
    dbl = false;
  }
  switch (msg) {
    case WM_MOUSEMOVE:
      MouseMove(shift, x, y);
      break;
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK: {
      // The focused control leaves any mode it is in (a drop-down closes).
      if (TWinControl* focused = Screen()->ActiveControl(); focused && focused != this && backend::IsAlive(focused))
        focused->Perform(CM_CANCELMODE, 0, reinterpret_cast<std::intptr_t>(this));
      if (!backend::IsAlive(this)) return;
      // Holding the mouse from press to release means the release arrives here even if the pointer
      // has left the control by then.
      if (control_style_.Contains(csCaptureMouse)) SetMouseCapture(true);
      if (dbl) {
        if (button == mbLeft && control_style_.Contains(csClickEvents)) {
          DblClick();
          if (!backend::IsAlive(this)) return;
        }
        shift.Include(ssDouble);
      } else if (button == mbLeft) {
        // Remembers that the press began on this control. The release makes a click only if this
        // is set and the pointer is still inside.
        if (control_style_.Contains(csClickEvents)) control_state_.Include(csClicked);
        control_state_.Include(csLButtonDown);
      }
      // Only a pending drag starts here. If the mouse comes up within the threshold, the control
      // still gets its click.
      if (button == mbLeft && drag_mode_ == dmAutomatic && !dbl) BeginDrag(false);
      if (!backend::IsAlive(this)) return;
      MouseDown(button, shift, x, y);
      break;
    }
    case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP: {
      if (control_style_.Contains(csCaptureMouse) && MouseCapture()) SetMouseCapture(false);
      if (button == mbLeft) {
        control_state_.Exclude(csLButtonDown);
        if (control_state_.Contains(csClicked)) {
          control_state_.Exclude(csClicked);
          // For a control 80 wide and 25 high, a release at (85, 10) gives MouseUp but no Click,
          // so a press can be called off by moving away.
          if (PtInRect(GetClientRect(), {x, y})) {
            Click();
            if (!backend::IsAlive(this)) return;
          }
        }
      }
      MouseUp(button, shift, x, y);
      if (!backend::IsAlive(this)) return;
      // The menu opens after MouseUp has run, so that handler can still change it or switch
      // AutoPopup off. The menu is told which control it was opened for, then shown at the mouse
      // position in screen coordinates.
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
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton b, TShiftState s, Integer x, Integer y) {
  if (OnMouseDown) OnMouseDown(this, b, s, x, y);
}
void TControl::MouseMove(TShiftState s, Integer x, Integer y) {
  if (OnMouseMove) OnMouseMove(this, s, x, y);
}
void TControl::MouseUp(TMouseButton b, TShiftState s, Integer x, Integer y) {
  if (OnMouseUp) OnMouseUp(this, b, s, x, y);
}
// Without an OnDragOver handler the drag is refused. With one, Accept starts as true, so the
// handler only needs to act in order to refuse.
void TControl::DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) {
  Accept = false;
  if (OnDragOver) {
    Accept = true;
    OnDragOver(this, Source, X, Y, State, Accept);
  }
}
void TControl::DragDrop(TObject* Source, Integer X, Integer Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}
void TControl::DoEndDrag(TObject* Target, Integer X, Integer Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}
void TControl::DoStartDrag(TDragObject*& DragObject) {
  if (OnStartDrag) OnStartDrag(this, DragObject);
}

// Starts a pending drag at the current mouse position, which turns active once the mouse has moved
// far enough. A negative threshold means 5. Another control's drag is cancelled first, since there
// is one drag state for the whole application.
void TControl::BeginDrag(bool Immediate, Integer Threshold) {
  if (g_drag.source && g_drag.source != this) g_drag.source->EndDrag(false);
  g_drag = DragState();
  g_drag.source = this;
  g_drag.threshold = Threshold < 0 ? 5 : Threshold;
  g_drag.start = QCursor::pos();
  g_drag.pending = true;
  if (Immediate) {
    // With a threshold of 0 the test "distance < threshold" fails even for no movement, so this
    // call makes the drag active straight away.
    g_drag.threshold = 0;
    backend::DragMouseMove(g_drag.start);
  }
}

// Ends this control's drag. A pending one just vanishes, while an active one tells the target of a
// drop or a leave and then the source of the end. Calls on a control that is not the source do
// nothing.
void TControl::EndDrag(bool Drop) {
  if (g_drag.source != this) return;
  if (g_drag.pending) {
    g_drag = DragState();
    return;
  }
  // Everything needed is copied and the global state reset before any handler runs. A handler may
  // thus start a new drag, or call EndDrag again, without disturbing this one.
  TControl* target = backend::IsAlive(g_drag.target) ? g_drag.target : nullptr;
  bool accepted = Drop && target && g_drag.accepted;
  QPoint global = QCursor::pos();
  TObject* src = g_drag.own_object ? static_cast<TObject*>(this) : g_drag.object;
  TDragObject* object = g_drag.object;
  bool own = g_drag.own_object;
  g_drag = DragState();
  if (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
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
  if (backend::IsAlive(this)) {
    // OnEndDrag gets the target only after an accepted drop that the target survived. Null tells
    // the source that nothing was dropped.
    TControl* end_target = accepted && backend::IsAlive(target) ? target : nullptr;
    backend::Guarded(this, [&] { DoEndDrag(end_target, tp.X, tp.Y); });
  }
  // Deleted last, after the handlers have run.
  if (own) delete object;
}

bool TControl::Dragging() const { return g_drag.source == this && (g_drag.active || g_drag.pending); }

TCustomForm* TControl::GetParentForm() const { return ::GetParentForm(this); }

void TControl::PaintOn(TCanvas&) {}

// --- TWinControl ---------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), handle_(std::make_unique<TWinControlHandle>()) {}

TWinControl::~TWinControl() {
  // Children go with their parent, as windows do.
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    if (c->Owner()) {
      TComponent::Free(c);
    } else {
      RemoveControl(c);
      delete c;
    }
  }
  // Leave the parent while this is still a windowed control: by the time the
  // base destructor leaves it, the parent could no longer tell, and the
  // control would stay in its tab order and as its form's active control.
  if (TWinControl* p = Parent()) p->RemoveControl(this);
  DestroyWnd();
}

TNativeWidget* TWinControl::NativeWidget() const {
  return handle_ ? qtbridge::AsNative(handle_->widget.data()) : nullptr;
}

// A control without a frame has no separate client widget, and its main widget serves as the
// client area.
TNativeWidget* TWinControl::NativeClientWidget() const {
  if (!handle_) return nullptr;
  return qtbridge::AsNative(handle_->client ? handle_->client.data() : handle_->widget.data());
}

TWinControl* TWinControl::FromNativeWidget(const TNativeWidget* native) {
  const QWidget* w = qtbridge::AsQt(const_cast<TNativeWidget*>(native));
  if (!w) return nullptr;
  QVariant v = w->property(kControlProperty);
  if (!v.isValid()) return nullptr;
  // The property is only a number, so the address is checked against the live controls before
  // anyone uses it.
  auto* c = reinterpret_cast<TWinControl*>(v.value<quintptr>());
  return backend::IsAlive(c) ? c : nullptr;
}

// A window handle is the control pointer itself. Asking for it creates the widget if there is none
// yet.
HWND TWinControl::Handle() {
  HandleNeeded();
  return this;
}

bool TWinControl::HandleAllocated() const { return Widget() != nullptr; }

void TWinControl::HandleNeeded() {
  if (HandleAllocated()) return;
  if (Parent()) Parent()->HandleNeeded();
  // Asked a second time because creating the parent's window also creates those of its children,
  // this one among them.
  if (!HandleAllocated()) CreateWnd();
}

// Describes the window to be made. Derived classes change the result, and CreateWidget and
// CreateWnd then act on the pop-up, border, scroll bar, topmost and tool window bits.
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

TNativeWidget* TWinControl::CreateWidget(TNativeWidget* native_parent, const TCreateParams& params) {
  QWidget* parent_widget = qtbridge::AsQt(native_parent);
  // Flags are chosen only for a widget without a parent; a child widget keeps the defaults.
  Qt::WindowFlags flags;
  if (!parent_widget) {
    // A window of its own: a pop-up (drop-downs) never takes the activation.
    if (params.Style & WS_POPUP) {
      flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    } else {
      flags = Qt::Window;
    }
    if (params.ExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if (params.ExStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
  }
  auto* w = new VWidget(this, parent_widget, flags);
  if (!parent_widget && (params.Style & WS_POPUP)) w->setAttribute(Qt::WA_ShowWithoutActivating);
  // A bordered window: the client area is a widget inside the frame.
  handle_->frame_line = (params.Style & WS_BORDER) != 0;
  handle_->frame_edge = (params.ExStyle & WS_EX_CLIENTEDGE) != 0;
  if (handle_->FrameWidth() > 0) {
    auto* client = new VWidget(this, w);
    // The inner widget carries the same property and event filter as the outer one, so events on
    // either of them lead to this control. DestroyWnd takes both away again.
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
    // The line takes one pixel on each side and the sunken edge is drawn inside it. In a control
    // 100 wide the line covers 0 to 100 and the edge 1 to 99.
    InflateRect(r, -1, -1);
  }
  if (handle_->frame_edge) DrawEdge(&canvas, r, EDGE_SUNKEN, BF_RECT);
}

// Creates the widget and connects it to the control. The order matters: the widget must be stored
// in handle_ before the bars, bounds and children are set up, as all of these look it up there.
void TWinControl::CreateWnd() {
  TCreateParams params;
  CreateParams(params);
  // A pop-up gets no parent widget even when the control has a parent, so it can reach beyond that
  // parent's edges. Forms are not counted as pop-ups, whatever their style.
  handle_->popup = (params.Style & WS_POPUP) != 0 && !dynamic_cast<TCustomForm*>(this);
  QWidget* parent_widget = Parent() && !handle_->popup ? Parent()->ClientWidget() : nullptr;
  QWidget* w = qtbridge::AsQt(CreateWidget(qtbridge::AsNative(parent_widget), params));
  handle_->widget = w;
  w->setProperty(kControlProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
  w->installEventFilter(TEventBridge::Instance());
  w->setFont(qtbridge::ToQFont(font_));
  w->setEnabled(Enabled());
  w->setCursor(QtCursor(Cursor()));
  if (params.Style & WS_VSCROLL) handle_->scroll[SB_VERT].visible = true;
  if (params.Style & WS_HSCROLL) handle_->scroll[SB_HORZ].visible = true;
  for (int bar : {SB_HORZ, SB_VERT})
    if (handle_->scroll[bar].visible) ShowScrollBar(bar, true);
  UpdateWidgetBounds();
  // Creates the windows of the child controls, which need this widget as their parent.
  CreateHandle();
  // A window without a parent that is not a pop-up stays hidden here and has to be shown
  // separately.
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
  int size = 16;
  bool hv = h.scroll[SB_HORZ].visible, vv = h.scroll[SB_VERT].visible;
  // With both bars in a client widget of 200 by 100 and no frame, the vertical bar lies at (184,
  // 0) with size 16 by 84, the horizontal one at (0, 84) with size 184 by 16, and the corner
  // square at (184, 84).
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
  // The corner is created only once both bars are visible. After that it is kept and merely hidden
  // or shown.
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

// Copies the stored scroll state into the Qt bar, if there is one. Signals are blocked meanwhile,
// so a change made by the program does not come back as if the user had scrolled.
void SyncBar(TWinControlHandle& h, int bar) {
  QScrollBar* b = h.bars[bar];
  if (!b) return;
  const TScrollState& st = h.scroll[bar];
  QSignalBlocker block(b);
  // In the stored state max is the last line of the content, while in Qt it is the last position
  // of the thumb. A range of 0 to 99 with a page of 10 therefore gives Qt 0 to 90. Without a page,
  // a page step is a tenth of the range but at least 1.
  b->setRange(st.min, std::max(st.min, st.max - (st.page > 0 ? st.page - 1 : 0)));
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
  // Pulls the position into the new range. Taking the smaller and the larger bound keeps clamp
  // valid when min is greater than max.
  st.pos = std::clamp(st.pos, std::min(min, max), std::max(min, max));
  SyncBar(*handle_, bar);
}

void TWinControl::GetScrollRange(int bar, Integer& min, Integer& max) const {
  const TScrollState& st = handle_->scroll[bar == SB_HORZ ? SB_HORZ : SB_VERT];
  min = st.min;
  max = st.max;
}

// Returns the position before the change, as the Win32 function does. The new position is clamped
// to the range, and no scroll message is sent.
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

// Shows or hides a bar and gives the room back to the client area. The Qt bar is made the first
// time it is needed; without a widget only the flag is kept, and CreateWnd acts on it later.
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
    b->setFocusPolicy(Qt::NoFocus);
    handle_->bars[bar] = b;
    Cardinal msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    auto send = [this, msg](int code, int pos) {
      // The bar can outlive the control for a while, as widgets are deleted later, so each signal
      // first checks that the control is still there.
      if (!backend::IsAlive(this)) return;
      backend::Guarded(this, [&] {
        // The scroll code goes into the low 16 bits of WParam and the position into the high 16.
        Perform(msg, (code & 0xFFFF) | (static_cast<std::intptr_t>(pos & 0xFFFF) << 16), 0);
      });
    };
    QObject::connect(b, &QAbstractSlider::actionTriggered, b, [this, b, bar, send](int action) {
      int code = -1;
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
        case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
        default: break;
      }
      // Qt has already moved the slider but not yet taken over the value. The wanted position is
      // read first, because the next step puts the slider back.
      int pos = b->sliderPosition();
      // The bar stays where the control keeps it; the control moves it.
      if (backend::IsAlive(this)) b->setSliderPosition(handle_->scroll[bar].pos);
      if (code >= 0) send(code, code == SB_THUMBTRACK ? pos : 0);  // the position only travels with the thumb
      // Single steps and page steps are complete at once and get their end message here. A thumb
      // drag ends when the slider is released, in the handler below.
      if (code >= 0 && code != SB_THUMBTRACK) send(SB_ENDSCROLL, 0);
    });
    QObject::connect(b, &QAbstractSlider::sliderReleased, b, [this, b, bar, send] {
      int pos = b->sliderPosition();
      if (backend::IsAlive(this)) b->setSliderPosition(handle_->scroll[bar].pos);
      send(SB_THUMBPOSITION, pos);
      send(SB_ENDSCROLL, 0);
    });
    // Range, page and position may have been set before the bar existed; this hands them over.
    SyncBar(*handle_, bar);
  }
  LayoutScrollBars(this, *handle_, EdgeWidth());
  // The client area has changed size, so aligned children must move. An unchanged flag skips this
  // work.
  if (changed) {
    Realign();
    Invalidate();
  }
}

// The bounds less the frame on both sides and any visible scroll bar. With a frame of 2 and a
// vertical bar of 16, a width of 200 leaves 180. A control too small for its frame and bars gets
// an empty area, not a negative one.
TRect TWinControl::GetClientRect() const {
  TRect r = TControl::GetClientRect();
  if (handle_) {
    int frame = handle_->FrameWidth();
    r.Right -= 2 * frame;
    r.Bottom -= 2 * frame;
    if (handle_->scroll[SB_VERT].visible) r.Right -= GetSystemMetrics(SM_CXVSCROLL);
    if (handle_->scroll[SB_HORZ].visible) r.Bottom -= GetSystemMetrics(SM_CYHSCROLL);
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

// Takes the widget away while the control lives on, ready for HandleNeeded to make a new one.
// Children lose theirs first, because Qt would delete them along with this widget while their
// controls still pointed at them.
void TWinControl::DestroyWnd() {
  if (!handle_) return;
  DestroyChildHandles();
  handle_->timers.clear();
  // Done while the widget is still known, because ReleaseCapture needs it to let go of the mouse.
  if (g_capture == this) ReleaseCapture();
  QWidget* w = handle_->widget.data();
  handle_->widget = nullptr;
  handle_->client = nullptr;
  if (!w) return;
  // The widget and those inside it that speak for this control (a form's
  // client area, an edit's viewport) stop doing so.
  QList<QWidget*> speakers = w->findChildren<QWidget*>();
  speakers.prepend(w);
  for (QWidget* s : speakers) {
    QVariant v = s->property(kControlProperty);
    // Widgets inside that belong to other controls, or to none, are left as they are.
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

// Builds the widget anew so that changed creation parameters take effect. The focus is noted
// beforehand, since destroying the window loses it.
void TWinControl::RecreateWnd() {
  if (!HandleAllocated()) return;
  bool had_focus = Focused();
  DestroyWnd();
  HandleNeeded();
  // CreateWnd does not show a window without a parent, so one that should be visible is shown
  // here.
  if (QWidget* w = Widget(); w && !Parent() && Visible()) w->show();
  if (had_focus && CanFocus()) SetFocus();
}

void TWinControl::UpdateWidgetBounds() {
  QWidget* w = Widget();
  if (!w) return;
  w->setGeometry(Left(), Top(), Width(), Height());
  if (int frame = handle_->FrameWidth(); frame > 0 && handle_->client)
    handle_->client->setGeometry(frame, frame, std::max(0, Width() - 2 * frame), std::max(0, Height() - 2 * frame));
  LayoutScrollBars(this, *handle_, EdgeWidth());
}

void TWinControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // Compared before the inherited call, which overwrites the old size. Children are realigned only
  // after a change of size, as a mere move leaves them where they are.
  bool resized = AWidth != Width() || AHeight != Height();
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (resized) Realign();
}

TPoint TWinControl::ClientOrigin() const {
  // A pop-up that is not shown yet takes its position from its own bounds, which are screen
  // coordinates because it has no parent widget.
  if (IsPopup() && !Widget()->isVisible()) return {Left() + NonClientWidth(), Top() + NonClientWidth()};
  // A visible widget knows its real place, including menu bars and frames that the stored bounds
  // leave out. A hidden child falls back to adding up positions.
  if (QWidget* c = ClientWidget(); c && (!Parent() || c->isVisible())) {
    QPoint p = c->mapToGlobal(QPoint(0, 0));
    return {p.x(), p.y()};
  }
  return TControl::ClientOrigin();
}

void TWinControl::SetCursor(TCursor c) {
  TControl::SetCursor(c);
  if (QWidget* w = Widget()) w->setCursor(QtCursor(c));
  if (QWidget* client = ClientWidget(); client && client != Widget()) client->setCursor(QtCursor(c));
}

void TWinControl::Resize() { TControl::Resize(); }

// Takes a control in at the top of the stack and the end of the tab order. If this window exists,
// a windowed child gets its widget now; otherwise it waits until this one is created.
void TWinControl::InsertControl(TControl* c) {
  controls_.push_back(c);
  c->parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    tab_list_.push_back(w);
    if (HandleAllocated()) {
      if (w->HandleAllocated()) {
        w->Widget()->setParent(ClientWidget());
        w->UpdateWidgetBounds();
        // Qt hides a widget when its parent changes, so its visibility has to be set again.
        w->Widget()->setVisible(w->Visible());
      } else {
        w->CreateWnd();
      }
    }
  }
  if (c->Align() != alNone) Realign();
  ControlExtentChanged(c);
  InvalidateRectOf(c);
  // The last parameter tells the two list changes apart: 1 after a control was added, 0 before one
  // is removed.
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<std::intptr_t>(c), 1);
}

// The message goes out first, while the control is still in the list and has its parent. Its
// widget is destroyed along the way, so the control ends up without a window until it gets a new
// parent.
void TWinControl::RemoveControl(TControl* c) {
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<std::intptr_t>(c), 0);
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    TCustomForm* form = GetParentForm();
    // The form must not keep an active control that is leaving it, nor one that lies inside the
    // control being removed.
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

// A control counts as containing itself, and null is contained in nothing.
bool TWinControl::ContainsControl(const TControl* c) const {
  for (const TControl* p = c; p; p = p->Parent())
    if (p == this) return true;
  return false;
}

// Finds the topmost child at a point by walking the stack from front to back. Windowed children
// are passed over unless asked for, since Qt delivers their mouse events to them directly.
TControl* TWinControl::ControlAtPos(const TPoint& p, bool AllowDisabled, bool AllowWinControls) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!AllowWinControls && dynamic_cast<TWinControl*>(c)) continue;
    if (!c->Visible() || (!AllowDisabled && !c->Enabled())) continue;
    if (PtInRect(c->BoundsRect(), p)) {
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

void TWinControl::SetTabOrder(Integer order) {
  if (!Parent()) return;
  auto& v = Parent()->tab_list_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  // The control is already out of the list here, so its size is the last valid place. With three
  // siblings an order of 5 becomes 2, which is the end; negative values also go to the end.
  if (order < 0 || order > static_cast<Integer>(v.size())) order = static_cast<Integer>(v.size());
  v.insert(v.begin() + order, this);
}

// All windowed controls below this one, depth first: each child is followed at once by its own
// descendants, so Tab goes through a panel before moving on.
std::vector<TWinControl*> TWinControl::GetTabOrderList() const {
  std::vector<TWinControl*> out;
  for (TWinControl* c : tab_list_) {
    out.push_back(c);
    auto sub = c->GetTabOrderList();
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

// Screen's active control counts as well as Qt's focus.
bool TWinControl::Focused() const {
  QWidget* w = Widget();
  if (w && w->hasFocus()) return true;
  return Screen()->ActiveControl() == this;
}

// The control and each parent up to the form must be visible and enabled. A control outside a form
// cannot take the focus by this test.
bool TWinControl::CanFocus() const {
  TCustomForm* form = GetParentForm();
  if (!form) return false;
  for (const TControl* c = this; c; c = c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
    if (c == form) break;
  }
  return true;
}

// Within a form the form carries out the change, so that its record of the active control stays
// right. Only a control without a form sets Qt's focus itself.
void TWinControl::SetFocus() {
  TCustomForm* form = GetParentForm();
  if (form) {
    form->FocusControl(this);
  } else {
    HandleNeeded();
    if (QWidget* w = Widget()) w->setFocus(Qt::OtherFocusReason);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) const {
  // Walks the flattened tab list once around from the current control. It stops when it comes back
  // to that control, so null means that no other one qualifies.
  std::vector<TWinControl*> list = GetTabOrderList();
  if (list.empty()) return nullptr;
  int n = static_cast<int>(list.size());
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (list[static_cast<size_t>(i)] == CurControl) start = i;
  // For a control that is not in the list, the start is set so that the first step lands on the
  // first entry going forward, or on the last going backward.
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
  TWinControl* next = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop);
  if (next) next->SetFocus();
}

void TWinControl::Invalidate() {
  if (QWidget* w = Widget()) {
    w->update();
    if (ClientWidget() != w) ClientWidget()->update();
  }
}

// Paints at once instead of waiting for the event loop; a hidden widget is left alone.
void TWinControl::Update() {
  if (QWidget* w = ClientWidget(); w && w->isVisible()) w->repaint();
}

// Lays out the aligned children in the client area. Each SetBounds on such a child asks its parent
// to realign again, and aligning_ stops that recursion.
void TWinControl::Realign() {
  if (align_disabled_ > 0 || aligning_) return;
  aligning_ = true;
  TRect r = GetClientRect();
  try {
    AlignControls(nullptr, r);
  } catch (...) {
    // Without this reset, one exception in a resize handler would switch off alignment in this
    // control for good.
    aligning_ = false;
    throw;
  }
  aligning_ = false;
}

// Disabling can be nested, and only the last matching call realigns. A surplus call does nothing,
// so the count cannot fall below zero.
void TWinControl::EnableAlign() {
  if (align_disabled_ > 0 && --align_disabled_ == 0) Realign();
}

// Docks children in a fixed order: top, bottom, left, right, then client, each group taking its
// strip from what is left. In 200 by 100, a top child of height 20 gets the full width, a left
// child of width 50 then gets 50 by 80, and a client child the remaining 150 by 80 at (50, 20).
void TWinControl::AlignControls(TControl*, TRect& r) {
  auto pick = [this](TAlign a) {
    std::vector<TControl*> v;
    for (TControl* c : controls_)
      if (c->Align() == a && c->Visible()) v.push_back(c);
    // Within a group the control nearest its edge comes first, so siblings keep their visual
    // order. The sort is stable, so equal positions keep the order of the list.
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

// Using an id again restarts that timer with the new interval. The timer repeats until KillTimer,
// and destroying the window ends it too.
void TWinControl::SetTimer(std::intptr_t Id, Cardinal Interval) {
  HandleNeeded();
  auto& t = handle_->timers[Id];
  if (!t) {
    t = std::make_unique<QTimer>();
    QTimer* timer = t.get();
    QObject::connect(timer, &QTimer::timeout, timer, [this, Id] {
      if (!backend::IsAlive(this)) return;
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

bool TWinControl::HandleKey(bool press, Word vk, TShiftState shift, char ch, bool has_char) {
  // Takes a key through its stages: drag cancel, menu shortcuts, dialog keys, key message, then
  // character or accelerator. Each stage can end it. All paths return true, so Qt never handles a
  // key that got this far.
  auto bits = static_cast<std::intptr_t>(shift.Bits());
  if (!press) {
    if (Perform(CN_KEYUP, vk, bits) != 0 || !backend::IsAlive(this)) return true;
    TMessage up{WM_KEYUP, vk, bits, 0};
    WndProc(up);
    return true;
  }
  // Escape cancels a drag and goes no further, so it does not also reach a form's cancel button.
  if (vk == VK_ESCAPE && (g_drag.active || g_drag.pending) && backend::IsAlive(g_drag.source)) {
    g_drag.source->EndDrag(false);
    return true;
  }
  // Shortcuts of the form's menus, then dialog keys: either ends the key.
  if (TCustomForm* form = GetParentForm(); form && vk != 0 && form->IsShortCut(vk, shift))
    return true;
  if (!backend::IsAlive(this)) return true;
  if (vk != 0 && Perform(CN_KEYDOWN, vk, bits) != 0) return true;
  if (!backend::IsAlive(this)) return true;
  Word key = vk;
  if (vk != 0) {
    TMessage down{WM_KEYDOWN, vk, bits, 0};
    WndProc(down);
    // WMKeyDown writes back the code as the handlers left it. An OnKeyDown that sets Key to 0 thus
    // also keeps F10 from opening the menu.
    key = static_cast<Word>(down.WParam);
    if (!backend::IsAlive(this)) return true;
    // F10 left alone by the control opens the window's menu bar.
    if (key == VK_F10 && !shift.Contains(ssShift) && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
      if (TCustomForm* form = GetParentForm(); form && form->OpenMainMenu(0)) return true;
    }
  }
  if (has_char) {
    // The cast to unsigned char keeps characters above 127 positive: 0xE9 travels as 233, not as
    // -23.
    if (Perform(CN_CHAR, static_cast<unsigned char>(ch), bits) != 0 || !backend::IsAlive(this)) return true;
    TMessage cm{WM_CHAR, static_cast<unsigned char>(ch), bits, 0};
    WndProc(cm);
  } else if (vk != 0 && shift.Contains(ssAlt) && !shift.Contains(ssCtrl)) {
    // Alt with a character key makes a system character: the form offers it
    // to its controls as an accelerator (a button's "&Add", a label's "&Name").
    if (char accel = AcceleratorChar(vk, shift); accel != 0) {
      // A letter no control takes opens the main menu's item of that letter.
      if (TCustomForm* form = GetParentForm();
          form && form->Perform(CM_DIALOGCHAR, static_cast<unsigned char>(accel), bits) == 0 && backend::IsAlive(form))
        form->OpenMainMenu(accel);
    }
  }
  return true;
}

// Sends a key press and its release as if typed. When no character is given, one is derived from
// the key: VK code 'A' without Shift makes 'a', a digit makes itself, and Ctrl or Alt combinations
// keep to what VirtualKeyChar says.
void TWinControl::SimulateKey(Word vk, TShiftState shift, char ch) {
  bool has_char = ch != 0;
  if (!has_char) {
    ch = VirtualKeyChar(vk, shift);
    if (ch == 0 && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt) &&
        ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')))
      ch = static_cast<char>(vk >= 'A' && !shift.Contains(ssShift) ? vk + 32 : vk);
    has_char = ch != 0;
  }
  backend::Guarded(this, [&] { HandleKey(true, vk, shift, ch, has_char); });
  // The press may have destroyed the control, and the release is then left out. A release never
  // carries a character.
  if (backend::IsAlive(this)) backend::Guarded(this, [&] { HandleKey(false, vk, shift, 0, false); });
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

// Decides whether a key is used for dialog navigation before the control sees it. A Result of 1
// means it was taken, and HandleKey then sends no WM_KEYDOWN.
void TWinControl::CNKeyDown(TMessage& m) {
  Word key = static_cast<Word>(m.WParam);
  // A key the parents want for themselves (CM_CHILDKEY) ends here.
  for (TWinControl* p = Parent(); p; p = p->Parent())
    if (p->Perform(CM_CHILDKEY, key, reinterpret_cast<std::intptr_t>(this)) != 0) {
      m.Result = 1;
      return;
    }
  // The mask is the answer to WM_GETDLGCODE by which a control claims such a key for itself. Keys
  // outside these groups are never dialog keys and go straight on to the control.
  Cardinal mask = 0;
  switch (key) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN: case VK_EXECUTE: case VK_ESCAPE: case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
    default: break;
  }
  if (mask == 0) return;
  // A control can claim a single key here or a whole group through the dialog code below. In both
  // cases Result stays 0 and the key reaches it normally.
  if (Perform(CM_WANTSPECIALKEY, key, m.LParam) != 0) return;
  if ((static_cast<Cardinal>(Perform(WM_GETDLGCODE, 0, 0)) & mask) != 0) return;
  if (TCustomForm* form = GetParentForm(); form && backend::IsAlive(this)) {
    if (form->Perform(CM_DIALOGKEY, key, m.LParam) != 0) m.Result = 1;
  }
}

void TWinControl::CNKeyUp(TMessage&) {}

void TWinControl::CNChar(TMessage& m) {
  // A character the control does not take may be an accelerator of the form's
  // controls; the first that answers takes it and the control never sees it.
  if (m.WParam <= ' ' || m.WParam == 127) return;
  // A control that wants characters, as a text field would, keeps them all, so typing a letter in
  // it does not press a button.
  if ((static_cast<Cardinal>(Perform(WM_GETDLGCODE, 0, 0)) & DLGC_WANTCHARS) != 0) return;
  if (!backend::IsAlive(this)) return;
  if (TCustomForm* form = GetParentForm(); form && form->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0)
    m.Result = 1;
}

void TWinControl::DoKeyDownEvent(Word& Key, TShiftState Shift) { KeyDown(Key, Shift); }

// With KeyPreview on, the form sees the key before its control does. It can change the code or set
// it to 0, and then the control's own event does not run.
void TWinControl::WMKeyDown(TMessage& m) {
  Word key = static_cast<Word>(m.WParam);
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(m.LParam));
  TCustomForm* form = GetParentForm();
  if (form && form != this && form->KeyPreview()) {
    form->KeyDown(key, shift);
    if (!backend::IsAlive(this)) return;
  }
  if (key != 0) DoKeyDownEvent(key, shift);
  // Handed back in the message, where HandleKey reads it.
  m.WParam = key;
}

void TWinControl::WMKeyUp(TMessage& m) {
  Word key = static_cast<Word>(m.WParam);
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(m.LParam));
  TCustomForm* form = GetParentForm();
  if (form && form != this && form->KeyPreview()) {
    form->KeyUp(key, shift);
    if (!backend::IsAlive(this)) return;
  }
  if (key != 0) KeyUp(key, shift);
  m.WParam = key;
}

// Same order as for key-down: the form may replace the character or drop it by setting it to 0.
void TWinControl::WMChar(TMessage& m) {
  char ch = static_cast<char>(m.WParam);
  TCustomForm* form = GetParentForm();
  if (form && form != this && form->KeyPreview()) {
    form->KeyPress(ch);
    if (!backend::IsAlive(this)) return;
  }
  if (ch != 0) KeyPress(ch);
  m.WParam = static_cast<unsigned char>(ch);
}

void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::DefaultHandler(TMessage& m) {
  if (m.Msg == WM_SETREDRAW) {
    if (QWidget* w = Widget()) {
      // Win32's way to hold back painting during many changes. Switching it on again asks for a
      // full repaint, as nothing was drawn in between.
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
    if (!backend::IsAlive(c)) continue;
    c->WndProc(m);
    if (m.Result != 0) return;
  }
}

void TWinControl::CMDialogChar(TMessage& m) {
  std::vector<TControl*> children = controls_;
  for (TControl* c : children) {
    if (!backend::IsAlive(c)) continue;
    c->WndProc(m);
    if (m.Result != 0) return;
  }
}

void TWinControl::CMChildKey(TMessage& m) { m.Result = 0; }

void TWinControl::CMEnter(TMessage&) { DoEnter(); }
void TWinControl::CMExit(TMessage&) { DoExit(); }
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}
void TWinControl::WMSetFocus(TMessage&) {}
void TWinControl::WMKillFocus(TMessage&) {}
void TWinControl::WMPaint(TMessage&) {}
void TWinControl::WMEraseBkgnd(TMessage&) {}
void TWinControl::WMVScroll(TMessage&) {}
void TWinControl::WMHScroll(TMessage&) {}

// Carries the news down the tree, as each windowed child repeats this for its own children.
void TWinControl::CMShowingChanged(TMessage&) {
  // Windows inside (hosted forms among them) hear that their showing changed.
  for (TControl* c : std::vector<TControl*>(controls_))
    if (auto* w = dynamic_cast<TWinControl*>(c); w && backend::IsAlive(w)) w->Perform(CM_SHOWINGCHANGED, 0, 0);
}

void TWinControl::CMVisibleChanged(TMessage& m) {
  // A top-level window that is not a pop-up is not shown or hidden here; only child widgets and
  // pop-ups follow the flag directly.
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
  // Children that follow their parent's font take it over and pass it on in turn, so one change
  // runs down the tree until it meets controls with a font of their own.
  for (TControl* c : std::vector<TControl*>(controls_)) c->Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TWinControl::CMColorChanged(TMessage& m) {
  TControl::CMColorChanged(m);
  for (TControl* c : std::vector<TControl*>(controls_)) c->Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

// Painting ----------------------------------------------------------------------------------------

void TWinControl::PaintWindow(TNativePainter& native, const TRect& update) {
  QPainter& painter = qtbridge::AsQt(native);
  TMessage erase{WM_ERASEBKGND, 0, 0, 0};
  WndProc(erase);
  // The background is left out if the control declares itself opaque or its WM_ERASEBKGND handler
  // reports, by a non-zero Result, that it has done the job.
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
    // Windowed children are skipped because their own widgets paint them.
    if (dynamic_cast<TWinControl*>(c) || !c->Visible() || !backend::IsAlive(c)) continue;
    TRect r;
    if (!IntersectRect(r, c->BoundsRect(), update)) continue;
    painter.save();
    // The clip is set before the shift, while coordinates are still the parent's. After the shift
    // the control draws from (0, 0) and cannot paint beyond its bounds. The save and restore
    // around it keep one child's settings from reaching the next.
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

// --- TCustomControl and TGraphicControl ----------------------------------------------------------

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), canvas_(std::make_unique<TControlCanvas>()) {
  static_cast<TControlCanvas*>(canvas_.get())->SetControl(this);
  canvas_->SetFont(font_);
}

void TCustomControl::CMFontChanged(TMessage& m) {
  canvas_->SetFont(font_);
  TWinControl::CMFontChanged(m);
}

TCustomControl::~TCustomControl() = default;

void TCustomControl::Paint() {}

// The canvas borrows the painter for the length of Paint only. It is detached on the exception
// path too, since the painter ends with the paint event and the canvas lives on.
void TCustomControl::PaintHandler(TNativePainter& native, const TRect&) {
  QPainter& painter = qtbridge::AsQt(native);
  // Every paint starts on a fresh device: no clipping left from the last one.
  canvas_->AttachPainter(&painter);
  canvas_->SetClipRect(TRect{});
  canvas_->SetFont(font_);
  // Set anew each time, so a brush colour left over from the last Paint does not carry into this
  // one.
  canvas_->Brush()->SetColor(Color());
  try {
    Paint();
  } catch (...) {
    canvas_->AttachPainter(nullptr);
    throw;
  }
  canvas_->AttachPainter(nullptr);
}

void TCustomControl::PaintOn(TCanvas& canvas) { TWinControl::PaintOn(canvas); }

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), canvas_(std::make_unique<TControlCanvas>()) {
  static_cast<TControlCanvas*>(canvas_.get())->SetControl(this);
  canvas_->SetFont(font_);
}

void TGraphicControl::CMFontChanged(TMessage& m) {
  canvas_->SetFont(font_);
  TControl::CMFontChanged(m);
}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::Paint() {}

// Paints through the control's own canvas, onto a painter that PaintControls has already shifted
// and clipped. As in TCustomControl, the painter must be detached again however Paint ends.
void TGraphicControl::PaintOn(TCanvas& canvas) {
  QPainter* p = canvas.Painter();
  if (!p) return;
  canvas_->AttachPainter(p);
  canvas_->SetClipRect(TRect{});
  canvas_->SetFont(font_);
  canvas_->Brush()->SetColor(Color());
  try {
    Paint();
  } catch (...) {
    canvas_->AttachPainter(nullptr);
    throw;
  }
  canvas_->AttachPainter(nullptr);
}

// Copies part of the control's picture into an image. A graphic control has no widget to copy
// from, so its parent's is used with the rectangle shifted: for Left = 10, an x of 5 becomes 15.
// Without any widget the image comes out null.
void TControlCanvas::GrabInto(const TRect& r, TNativeImage& into) {
  QImage& image = qtbridge::AsQt(into);
  TWinControl* w = dynamic_cast<TWinControl*>(control_);
  TRect src = r;
  if (!w && control_ && control_->Parent()) {
    w = control_->Parent();
    OffsetRect(src, control_->Left(), control_->Top());
  }
  if (!w || !w->ClientWidget()) image = QImage();
  else image = w->ClientWidget()->grab(qtbridge::ToQRect(src)).toImage();
}

// --- Win32-style helpers -------------------------------------------------------------------------

TWinControl* FindFocusedControl() {
  return TWinControl::FromWidget(QApplication::focusWidget());
}

// Finds the control a drag is over, given in screen coordinates. It looks for the window first and
// then for a graphic control at that point inside it, which is preferred.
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
      // Goes down through the nested windowed children until none lies under the point, which
      // leaves the innermost one.
      for (;;) {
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

// Queues the message for the event loop instead of sending it now, so it returns before any
// handler runs. True means only that it was queued: a window destroyed in the meantime gets
// nothing. Pointers passed in the parameters must stay valid until then.
bool PostMessage(HWND wnd, Cardinal msg, std::intptr_t wparam, std::intptr_t lparam) {
  if (!wnd || !QCoreApplication::instance()) return false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [wnd, msg, wparam, lparam] {
        if (!backend::IsAlive(wnd)) return;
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

HWND GetCapture() { return g_capture; }

// Moves the capture to another window, or just ends it for null. The previous holder is released
// first and hears WM_CANCELMODE.
void SetCapture(HWND wnd) {
  if (g_capture == wnd) return;
  ReleaseCapture();
  g_capture = wnd;
  if (wnd) {
    wnd->HandleNeeded();
    // The real grab needs a visible widget and a window system. Without them the capture is still
    // recorded, and the controls behave as if they held the mouse.
    if (QWidget* w = wnd->ClientWidget(); w && w->isVisible() && backend::HasWindowSystem()) w->grabMouse();
  }
}

// Both globals are cleared before the old holder is told, so its handlers already see the mouse as
// free and can take a new capture.
void ReleaseCapture() {
  TWinControl* old = g_capture;
  g_capture = nullptr;
  g_graphic_capture = nullptr;
  if (backend::IsAlive(old)) {
    if (QWidget* w = old->ClientWidget(); w && QWidget::mouseGrabber() == w) w->releaseMouse();
    old->Perform(WM_CANCELMODE, 0, 0);
  }
}

void InvalidateRect(HWND wnd, const TRect* rect, bool) {
  if (!wnd) return;
  QWidget* w = wnd->ClientWidget();
  if (!w) return;
  // Only marks the area for repainting; the painting itself comes later from the event loop. A
  // null rectangle means the whole client area.
  if (rect) w->update(qtbridge::ToQRect(*rect));
  else w->update();
}

void MessageBeep(Cardinal) { QApplication::beep(); }

bool SetWindowPos(HWND wnd, HWND, Integer x, Integer y, Integer cx, Integer cy, Cardinal flags) {
  if (!wnd) return false;
  // SWP_NOMOVE and SWP_NOSIZE keep the present values, so the matching arguments are ignored.
  Integer l = (flags & SWP_NOMOVE) ? wnd->Left() : x;
  Integer t = (flags & SWP_NOMOVE) ? wnd->Top() : y;
  Integer w = (flags & SWP_NOSIZE) ? wnd->Width() : cx;
  Integer h = (flags & SWP_NOSIZE) ? wnd->Height() : cy;
  wnd->SetBounds(l, t, w, h);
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
  // The return value is whether the window was visible before the call, as in Win32, not whether
  // the call worked.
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
  QWidget* w = wnd->Widget();
  // Asks the widget rather than the control's flag, so a control inside a hidden window counts as
  // not visible, and so does one without a widget.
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
  // Set first, so the caller gets defined values even for a null window.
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
  // With a rectangle the existing pixels are shifted and Qt repaints only what is uncovered.
  // Without one the whole client area is redrawn instead.
  if (rect) w->scroll(dx, dy, qtbridge::ToQRect(*rect));
  else w->update();
  return true;
}

namespace {

// An event filter on the application object, so it sees presses before the widgets do. It reports
// them to the hooks and returns false throughout, so a hook can watch the mouse but not hold an
// event back.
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
    // A hook may add or remove hooks while it runs. The copy keeps the loop valid, the lookup
    // skips those removed meanwhile, and new ones start with the next press.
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

// The filter is installed with the first hook and taken off with the last, so mouse events cost
// nothing extra while no hook is set. The id returned counts up from 1 and is what UnhookMouse
// expects.
int HookMouse(TMouseHookProc proc) {
  TMouseHookFilter* f = HookFilter();
  if (f->hooks.empty() && QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(f);
  int id = f->next_id++;
  f->hooks[id] = std::move(proc);
  return id;
}

// An id that is not registered, or was already removed, changes nothing in the list.
void UnhookMouse(int id) {
  TMouseHookFilter* f = HookFilter();
  f->hooks.erase(id);
  if (f->hooks.empty() && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(f);
}
