/*
 * Runs a program's windows on top of Qt: forms, the application loop and the record of what is
 * active. A form keeps an outer size that counts frame, caption and menu, and converts it to the
 * sizes of its Qt window and client widget. Showing a form creates its window, places it, fires
 * its events and hands out the focus; closing passes a query, then an action, or for a modal form
 * the loop in ShowModal. Application() and Screen() are shared objects: the stop flags of the
 * first end the loops, and the second follows the active form and control.
 */
#include "gui/forms.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QSocketNotifier>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QUrl>

#include "gui/backend.h"
#include "gui/dialogs.h"
#include "gui/images.h"
#include "gui/menus.h"
#include "gui/printers.h"
#include "gui/qtbridge.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope.h"

namespace {

// The Qt application object of the program. Every event passes its notify,
// so an exception that escapes a handler Qt runs (a signal of a Qt dialog, an
// event of a widget not ours) is shown like any other instead of unwinding
// through the event loop, which Qt does not survive.
class VApplication : public QApplication {
 public:
  using QApplication::QApplication;
  // Catching here is the last chance before Qt's own frames. HandleException rethrows the current
  // exception to learn its type, so it has to be called from inside the catch block.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      Application()->HandleException(nullptr);
      return false;
    }
  }
};

// Covers the primary screen; the work area leaves out what the desktop reserves, such as a task
// bar. With no screen at all a size of 1024 by 768 is assumed, so centring still has numbers to
// work with.
QRect ScreenArea(bool work_area) {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return QRect(0, 0, 1024, 768);
  return work_area ? s->availableGeometry() : s->geometry();
}

}  // namespace

// Frame, caption, menu and scroll bar sizes are fixed numbers, not read from the desktop, so the
// sums between a form's outer and client size stay consistent. The screen sizes are measured. An
// index not listed gives 0.
Integer GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: case SM_CXFULLSCREEN: return ScreenArea(false).width();
    case SM_CYSCREEN: return ScreenArea(false).height();
    // The work area less one caption: a work area 1040 pixels high gives 1021.
    case SM_CYFULLSCREEN: return ScreenArea(true).height() - 19;
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 16;
    case SM_CYVTHUMB: case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CYSMCAPTION: return 15;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CYMENU: return 19;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXDRAG: case SM_CYDRAG: return 4;
    default: return 0;
  }
}

// Answers the work area query alone; for another action, or a null rect, it returns false and
// writes nothing.
bool SystemParametersInfo(Cardinal action, TRect* rect) {
  if (action != SPI_GETWORKAREA || !rect) return false;
  *rect = qtbridge::FromQRect(ScreenArea(true));
  return true;
}

// The search starts at the control itself, so a form passed in gets itself back. A control with no
// form among its parents gives null, which callers have to expect.
TCustomForm* GetParentForm(const TControl* control) {
  const TControl* c = control;
  while (c && c->Parent()) c = c->Parent();
  // A form hosted in another window answers for itself: the nearest form up the chain.
  for (const TControl* p = control; p; p = p->Parent())
    if (auto* f = dynamic_cast<const TCustomForm*>(p)) {
      (void)c;
      return const_cast<TCustomForm*>(f);
    }
  return nullptr;
}

// --- TCustomForm ---------------------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* AOwner)
    : TWinControl(AOwner), canvas_(std::make_unique<TControlCanvas>()) {
  // The canvas needs its control before anything draws on it; PaintHandler later lends it the
  // painter of the paint event.
  static_cast<TControlCanvas*>(canvas_.get())->SetControl(this);
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  // A new form starts hidden, so no window appears until Show or ShowModal.
  SetVisible(false);
  SetColor(clBtnFace);
  SetParentFont(false);
  SetParentColor(false);
  SetBounds(0, 0, 320, 240);
  // Stays set until DoCreate takes it out, just before OnCreate runs.
  form_state_.Include(fsCreating);
  // The screen holds a plain pointer to the form, which the destructor has to take back with
  // RemoveForm.
  Screen()->AddForm(this);
}

TCustomForm::~TCustomForm() {
  // OnDestroy comes first, while the menu link and the screen's entry are still in place for the
  // handler to use.
  DoDestroy();
  if (menu_) {
    // The menu can outlive the form, so its pointer back is cleared, and the form stops asking to
    // hear of the menu's end.
    menu_->form_ = nullptr;
    RemoveFreeNotification(menu_);
  }
  Screen()->RemoveForm(this);
  // With the main form gone this pointer becomes null, which is what makes TApplication::Run leave
  // its loop.
  if (Application()->MainForm() == this) Application()->main_form_ = nullptr;
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  // The menu is being destroyed, so it is forgotten without touching it. From here MenuHeight
  // gives 0, and the message has the bar removed if a window exists.
  if (Operation == opRemove && AComponent == menu_) {
    menu_ = nullptr;
    if (HandleAllocated()) Perform(CM_MENUCHANGED, 0, 0);
  }
}

void TCustomForm::DoCreate() {
  form_state_.Exclude(fsCreating);
  OnCreate(this);
}

// Runs OnDestroy at most once. The flag is set before the call, so a handler that leads back here
// does not start it again.
void TCustomForm::DoDestroy() {
  if (destroy_events_ran_) return;
  destroy_events_ran_ = true;
  if (OnDestroy) {
    // The call goes through a copy, so the handler may clear or replace OnDestroy while it runs
    // without destroying the callable under its own feet.
    auto handler = OnDestroy;
    handler(this);
  }
}

Integer TCustomForm::FrameWidth() const {
  switch (border_style_) {
    case bsNone: return 0;
    case bsSizeable: case bsSizeToolWin: return GetSystemMetrics(SM_CXFRAME);
    default: return GetSystemMetrics(SM_CXDLGFRAME);
  }
}

Integer TCustomForm::CaptionHeight() const {
  switch (border_style_) {
    case bsNone: return 0;
    case bsToolWindow: case bsSizeToolWin: return GetSystemMetrics(SM_CYSMCAPTION);
    default: return GetSystemMetrics(SM_CYCAPTION);
  }
}

// A form hosted in another control gets no menu bar, so its menu takes no height.
Integer TCustomForm::MenuHeight() const { return menu_ && Parent() == nullptr ? GetSystemMetrics(SM_CYMENU) : 0; }

// Outer size less frame, caption and menu, not below zero. A sizeable form of 320 by 240 has a
// frame of 4 and a caption of 19, which leaves 312 by 213; a menu takes another 19 and leaves 194.
// SetClientWidth and SetClientHeight do the sum the other way, so the formulas must change
// together.
TRect TCustomForm::GetClientRect() const {
  Integer w = Width() - 2 * FrameWidth();
  Integer h = Height() - 2 * FrameWidth() - CaptionHeight() - MenuHeight();
  return Rect(0, 0, w < 0 ? 0 : w, h < 0 ? 0 : h);
}

void TCustomForm::SetClientWidth(Integer v) { SetWidth(v + 2 * FrameWidth()); }

void TCustomForm::SetClientHeight(Integer v) { SetHeight(v + 2 * FrameWidth() + CaptionHeight() + MenuHeight()); }

TPoint TCustomForm::ClientOrigin() const {
  // A visible widget knows its true place on the desktop, including what the window manager did to
  // it. Otherwise the place is worked out from the form's own numbers: a sizeable form without a
  // menu or parent at 100, 50 has its client origin at 104, 73.
  if (QWidget* c = ClientWidget(); c && c->isVisible()) {
    QPoint p = c->mapToGlobal(QPoint(0, 0));
    return {p.x(), p.y()};
  }
  TPoint base = Parent() ? Parent()->ClientOrigin() : TPoint{0, 0};
  return {base.X + Left() + FrameWidth(), base.Y + Top() + FrameWidth() + CaptionHeight() + MenuHeight()};
}

void TCustomForm::SetBorderStyle(TBorderStyle s) {
  if (s == border_style_) return;
  // Must be read before the style changes, since the frame and caption sizes depend on the style.
  // Going from bsSizeable to bsNone turns a form of 320 by 240 without a menu into one of 312 by
  // 213.
  TRect client = GetClientRect();
  border_style_ = s;
  // The client area keeps its size; the outer size follows the new frame.
  SetBounds(Left(), Top(), client.Width() + 2 * FrameWidth(),
            client.Height() + 2 * FrameWidth() + CaptionHeight() + MenuHeight());
  // Comes after SetBounds because a style that cannot be resized fixes the widget at the new
  // client size.
  ApplyWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons i) {
  border_icons_ = i;
  ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle s) {
  if (s == form_style_) return;
  form_style_ = s;
  ApplyWindowFlags();
}

void TCustomForm::SetWindowState(TWindowState s) {
  window_state_ = s;
  // Without a window the state is just stored here; a hosted form has no window state of its own
  // to change.
  if (QWidget* w = Widget(); w && IsTopLevel()) {
    if (s == wsMaximized) w->setWindowState(Qt::WindowMaximized);
    else if (s == wsMinimized) w->setWindowState(Qt::WindowMinimized);
    else w->setWindowState(Qt::WindowNoState);
  }
}

void TCustomForm::SetMenu(TMainMenu* m) {
  if (m == menu_) return;
  if (menu_) {
    menu_->form_ = nullptr;
    RemoveFreeNotification(menu_);
  }
  // Taken while the old menu still counts, so that adding a first menu makes a top-level form 19
  // pixels taller instead of eating into its client area, and removing it gives them back.
  TRect client = GetClientRect();
  menu_ = m;
  if (m) {
    m->form_ = this;
    // Asks to be told when the menu is destroyed; Notification then clears menu_, which would
    // otherwise be left dangling.
    FreeNotification(m);
  }
  SetBounds(Left(), Top(), Width(), client.Height() + 2 * FrameWidth() + CaptionHeight() + MenuHeight());
  if (HandleAllocated()) Perform(CM_MENUCHANGED, 0, 0);
}

void TCustomForm::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  // A hosted form keeps the child style it gets from the base class; the window styles below are
  // for a form that stands alone.
  if (IsTopLevel()) {
    p.Style &= ~static_cast<Cardinal>(WS_CHILD);
    p.Style |= WS_CLIPCHILDREN;
    switch (border_style_) {
      case bsNone: p.Style |= WS_POPUP; break;
      case bsSingle: case bsToolWindow: p.Style |= WS_CAPTION | WS_BORDER; break;
      case bsSizeable: case bsSizeToolWin: p.Style |= WS_CAPTION | WS_THICKFRAME; break;
      case bsDialog: p.Style |= WS_POPUP | WS_CAPTION; p.ExStyle |= WS_EX_DLGMODALFRAME; break;
    }
    if (border_style_ == bsToolWindow || border_style_ == bsSizeToolWin) p.ExStyle |= WS_EX_TOOLWINDOW;
    if (form_style_ == fsStayOnTop) p.ExStyle |= WS_EX_TOPMOST;
  }
}

// A form is two widgets: the outer one is the window and holds the menu bar, the inner one is the
// client area placed below the bar. Without the second, client coordinates would start under the
// menu.
TNativeWidget* TCustomForm::CreateWidget(TNativeWidget* native_parent, const TCreateParams&) {
  QWidget* parent_widget = qtbridge::AsQt(native_parent);
  auto* w = new VWidget(this, parent_widget, IsTopLevel() ? Qt::Window : Qt::WindowFlags());
  auto* client = new VWidget(this, w);
  // Marks the client widget with the address of its form, so that an event arriving at this widget
  // can be traced to the control it stands for.
  client->setProperty("velmora_control", QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
  client->installEventFilter(TEventBridge::Instance());
  handle_->client = client;
  return qtbridge::AsNative(w);
}

void TCustomForm::CreateWnd() {
  // A window made anew has not reported its size yet, so CMShowingChanged will send WM_SIZE again
  // when it shows.
  size_announced_ = false;
  TWinControl::CreateWnd();
  QWidget* w = Widget();
  w->setWindowTitle(qtbridge::ToQString(Caption()));
  // Flags come before the menu bar and bounds, because the last step sizes the window for the
  // style and the bar set up here.
  ApplyWindowFlags();
  UpdateMenuBar();
  UpdateWidgetBounds();
}

// Turns border style, icons and form style into Qt window flags, and sets whether the user can
// resize. It does nothing before the window exists; CreateWnd calls it again then, so the setters
// may be used at any time.
void TCustomForm::ApplyWindowFlags() {
  QWidget* w = Widget();
  if (!w || !IsTopLevel()) return;
  bool was_visible = w->isVisible();
  Qt::WindowFlags f = Qt::Window;
  switch (border_style_) {
    case bsNone: f |= Qt::FramelessWindowHint; break;
    case bsDialog: f = Qt::Dialog; break;
    case bsToolWindow: case bsSizeToolWin: f = Qt::Tool; break;
    default: break;
  }
  // A window without a border has no caption to put buttons in (Qt would
  // drop the frameless hint for them).
  if (border_style_ != bsNone) f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  // Minimize and maximize buttons depend on the system menu being asked for too. A dialog gets
  // neither, and maximize is kept for bsSizeable.
  if (border_style_ != bsNone && border_icons_.Contains(biSystemMenu)) {
    f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (border_style_ != bsDialog && border_icons_.Contains(biMinimize)) f |= Qt::WindowMinimizeButtonHint;
    if (border_style_ == bsSizeable && border_icons_.Contains(biMaximize)) f |= Qt::WindowMaximizeButtonHint;
  }
  if (form_style_ == fsStayOnTop) f |= Qt::WindowStaysOnTopHint;
  // Qt hides a window whose flags are set, so unchanged flags are left alone to avoid a flicker,
  // and a window that was visible has to be shown again.
  if (w->windowFlags() != f) {
    w->setWindowFlags(f);
    if (was_visible) w->show();
  }
  bool fixed = border_style_ != bsSizeable && border_style_ != bsSizeToolWin;
  TRect c = GetClientRect();
  if (fixed) w->setFixedSize(c.Width(), c.Height() + MenuHeight());
  else {
    // Lifts the limits setFixedSize left behind; without this a form changed from bsDialog to
    // bsSizeable would still refuse to resize.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

// Pushes the form's numbers to Qt. The widget's size leaves out frame and caption, which the
// window manager draws, but includes the menu strip: a sizeable form of 320 by 240 with a menu has
// a widget of 312 by 213, of which the client widget takes the lower 194.
void TCustomForm::UpdateWidgetBounds() {
  QWidget* w = Widget();
  if (!w) return;
  TRect c = GetClientRect();
  Integer menu_h = MenuHeight();
  if (IsTopLevel()) {
    bool fixed = border_style_ != bsSizeable && border_style_ != bsSizeToolWin;
    if (fixed) w->setFixedSize(c.Width(), c.Height() + menu_h);
    else w->resize(c.Width(), c.Height() + menu_h);
    w->move(Left(), Top());
  } else {
    // Inside a parent no window manager adds a frame, so the widget is moved in by the frame and
    // caption that the form's size counts.
    w->setGeometry(Left() + FrameWidth(), Top() + FrameWidth() + CaptionHeight(), c.Width(), c.Height() + menu_h);
  }
  if (QWidget* client = ClientWidget(); client && client != w) client->setGeometry(0, menu_h, c.Width(), c.Height());
  // Just direct children are searched; a menu bar deeper down would belong to another form hosted
  // in this one.
  if (auto* bar = w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) bar->setGeometry(0, 0, c.Width(), menu_h);
}

// The way back from UpdateWidgetBounds: Qt reports a geometry and the form takes it over.
// Returning when nothing differs keeps the form's own changes, echoed by Qt, from setting off
// another round.
void TCustomForm::WindowGeometryChanged(Integer left, Integer top, Integer client_width, Integer client_height) {
  if (!IsTopLevel()) return;
  Integer w = client_width + 2 * FrameWidth();
  // client_height counts the menu strip here. For a sizeable form with a menu, a widget 213 high
  // gives 213 - 19 + 8 + 19 + 19 = 240, the outer height.
  Integer h = client_height - MenuHeight() + 2 * FrameWidth() + CaptionHeight() + MenuHeight();
  if (w == Width() && h == Height() && left == Left() && top == Top()) return;
  // The desktop moved or resized the window: take its geometry without pushing it back.
  TRect client{0, 0, client_width, client_height - MenuHeight()};
  bool resized = w != Width() || h != Height();
  // Calls the TControl version by name, as the usual SetBounds would send the geometry to the
  // widget again and could fight with the user's dragging.
  TControl::SetBounds(left, top, w, h);
  if (QWidget* c = ClientWidget(); c && c != Widget()) c->setGeometry(0, MenuHeight(), client.Width(), client.Height());
  if (resized) Realign();
}

void TCustomForm::PaintHandler(TNativePainter& native, const TRect&) {
  QPainter& painter = qtbridge::AsQt(native);
  // The canvas borrows the event's painter for the length of this call; drawing through it
  // afterwards would use a painter that is gone.
  TPainterAttached attached(*canvas_, &painter);
  canvas_->SetFont(font_);
  canvas_->Brush()->SetColor(Color());
  Paint();
  attached.Close();
}

void TCustomForm::Paint() {
  OnPaint(this);
}

bool TCustomForm::Active() const { return Screen()->ActiveForm() == this; }

void TCustomForm::Show() {
  SetVisible(true);
  if (QWidget* w = Widget(); w && IsTopLevel()) {
    if (backend::HasWindowSystem()) w->raise();
    w->activateWindow();
  }
}

void TCustomForm::Hide() { SetVisible(false); }

void TCustomForm::PlaceOnScreen() {
  // Placing happens once in the form's life, so a form the user moved, hid and showed again comes
  // back where it was.
  if (placed_ || !IsTopLevel()) return;
  placed_ = true;
  QRect area = ScreenArea(true);
  TCustomForm* center_on = nullptr;
  switch (position_) {
    case poScreenCenter: case poDesktopCenter:
      SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2, Width(), Height());
      break;
    case poMainFormCenter: center_on = Application()->MainForm(); break;
    case poOwnerFormCenter: center_on = dynamic_cast<TCustomForm*>(Owner()); break;
    default: break;
  }
  // Centres on the other form, even if that puts part of this one off the screen. A form 320 wide
  // over one 800 wide at 100 goes to 100 + (800 - 320) / 2 = 340.
  if (center_on && center_on != this)
    SetBounds(center_on->Left() + (center_on->Width() - Width()) / 2,
              center_on->Top() + (center_on->Height() - Height()) / 2, Width(), Height());
  else if (center_on == this || (position_ == poMainFormCenter && !center_on))
    SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2, Width(), Height());
}

// Carries out a change between hidden and showing. fsShowing remembers the state last acted on, so
// a repeated message runs no events twice.
void TCustomForm::CMShowingChanged(TMessage& m) {
  bool showing = Showing();
  bool was = form_state_.Contains(fsShowing);
  if (showing != was) {
    if (showing) {
      form_state_.Include(fsShowing);
      // The order matters: the window must exist before it is placed, and OnShow runs before the
      // window is visible, so what the handler changes is there in the first picture.
      HandleNeeded();
      PlaceOnScreen();
      DoShow();
      // Visible is tested again because an OnShow handler may have hidden the form.
      if (QWidget* w = Widget(); w && IsTopLevel() && Visible()) {
        w->show();
        if (form_style_ == fsStayOnTop && backend::HasWindowSystem()) w->raise();
        // A window shown becomes the active one.
        w->activateWindow();
        Activate();
        // OnActivate may have hidden the form; giving out the focus then would put it in a window
        // no longer showing.
        if (!Showing()) return;
      }
      // The focus goes to the active control, or the first in tab order.
      if (!active_control_) {
        if (TWinControl* first = FindNextControl(nullptr, true, true, false)) active_control_ = first;
      }
      if (TWinControl* c = active_control_; c && c->HandleAllocated() && c->CanFocus()) {
        TWinControl* keep = active_control_;
        // SetFocusedControl takes a short way out when the target is already active and sends no
        // CM_ENTER. Clearing the field first makes the control count as newly entered; if the
        // focus was not given, the old value returns.
        active_control_ = nullptr;
        if (!SetFocusedControl(keep)) active_control_ = keep;
        if (keep->Widget()) keep->Widget()->setFocus(Qt::OtherFocusReason);
      }
      // A new window hears its size once, when it first shows (after OnShow
      // and OnActivate), so OnResize can lay it out.
      if (Showing() && !size_announced_) {
        size_announced_ = true;
        // Packs the height into the upper 16 bits and the width into the lower: 320 by 240 becomes
        // 0x00F00140.
        Perform(WM_SIZE, 0, (static_cast<std::intptr_t>(Height() & 0xFFFF) << 16) | (Width() & 0xFFFF));
      }
    } else {
      // The flag is cleared before OnHide, so a handler already finds the form recorded as hidden.
      // OnHide runs while the window can still be seen, OnDeactivate after it is gone.
      form_state_.Exclude(fsShowing);
      DoHide();
      if (QWidget* w = Widget(); w && IsTopLevel()) w->hide();
      Deactivate();
    }
  }
  TWinControl::CMShowingChanged(m);
}

void TCustomForm::CMTextChanged(TMessage& m) {
  TWinControl::CMTextChanged(m);
  if (QWidget* w = Widget()) w->setWindowTitle(qtbridge::ToQString(Caption()));
}

void TCustomForm::DefaultHandler(TMessage& m) {
  if (m.Msg == WM_NEXTDLGCTL) {
    // LParam non-zero: WParam is the control to focus; else WParam 0 moves
    // to the next control in tab order and non-zero to the previous one.
    if (m.LParam != 0) {
      auto* target = reinterpret_cast<TWinControl*>(m.WParam);
      if (target && target->CanFocus()) FocusControl(target);
    } else {
      SelectNext(active_control_, m.WParam == 0, true);
    }
    return;
  }
  if (m.Msg == CM_MENUCHANGED && HandleAllocated() && !menu_rebuild_pending_) {
    // Rebuilt from the event loop: a menu item's own click may have changed the menu.
    menu_rebuild_pending_ = true;
    // The form can be freed before the timer fires, so the closure holds a weak reference. The
    // pending flag folds several changes made in one go into a single rebuild.
    QTimer::singleShot(0, QCoreApplication::instance(), [weak = TWeakRef<TCustomForm>(this)] {
      TCustomForm* self = weak.get();
      if (!self) return;
      self->menu_rebuild_pending_ = false;
      self->UpdateMenuBar();
    });
  }
  TWinControl::DefaultHandler(m);
}

// Builds the bar afresh from the menu. Without a menu, or in a hosted form, the bar is deleted and
// the client widget moves up into its place.
void TCustomForm::UpdateMenuBar() {
  QWidget* w = Widget();
  if (!w) return;
  auto* bar = w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!menu_ || !IsTopLevel()) {
    delete bar;
    UpdateWidgetBounds();
    return;
  }
  if (!bar) bar = new QMenuBar(w);
  bar->clear();
  TMainMenu* menu = menu_;
  TMenuItem* root = menu->Items();
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    // Hidden items get no action at all. OpenMainMenu counts on this when it matches items to
    // actions by position.
    if (!item->Visible()) continue;
    if (item->Count() > 0) {
      auto* sub = new QMenu(qtbridge::ToQString(item->Caption()), bar);
      sub->setEnabled(item->Enabled());
      menu->FillQMenu(qtbridge::AsNative(sub), item);
      // Held by reference: an item freed while the bar shows it runs nothing.
      QObject::connect(sub, &QMenu::aboutToShow, sub,
                       [menu = TWeakRef<TMainMenu>(menu), item = TWeakRef<TMenuItem>(item), sub] {
                         // Click runs the item's handler first, as it may add, remove or disable
                         // entries; the submenu is filled afterwards so it shows the result. The
                         // references are tested again, since the handler may also have freed the
                         // menu or the item.
                         if (!item) return;
                         backend::Guarded(item.get(), [&] { item->Click(); });
                         sub->clear();
                         if (menu && item) menu->FillQMenu(qtbridge::AsNative(sub), item.get());
                       });
      bar->addMenu(sub);
    } else {
      QAction* a = bar->addAction(qtbridge::ToQString(item->Caption()));
      a->setEnabled(item->Enabled());
      QObject::connect(a, &QAction::triggered, a, [item = TWeakRef<TMenuItem>(item)] {
        if (TMenuItem* chosen = item.get()) backend::Guarded(chosen, [&] { chosen->Click(); });
      });
    }
  }
  bar->show();
  UpdateWidgetBounds();
}

void TCustomForm::DoShow() {
  OnShow(this);
}

void TCustomForm::DoHide() {
  OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& Action) {
  OnClose(this, Action);
}

// Closing is allowed unless an OnCloseQuery handler sets the flag to false.
bool TCustomForm::CloseQuery() {
  bool can_close = true;
  OnCloseQuery(this, can_close);
  return can_close;
}

void TCustomForm::Close() {
  // A modal form is not closed here: the result makes the loop in ShowModal wake up and do the
  // asking through CloseModal.
  if (form_state_.Contains(fsModal)) {
    modal_result_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  // Hiding is what happens when OnClose leaves the action alone. caNone keeps the form open.
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  bool main = Application()->MainForm() == this;
  // For the main form any action but caNone ends the program, caMinimize included.
  if (main) Application()->Terminate();
  switch (action) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: Release(); break;
    default: break;
  }
}

void TCustomForm::CloseRequested() {
  // A window without a system menu has no close command; some window managers
  // draw a close button all the same (they ignore the hints asking for none),
  // and their close request is refused here.
  if (!border_icons_.Contains(biSystemMenu)) return;
  Close();
}

// Frees the form from the event loop instead of at once, so its own event handlers may call this
// and still return into a living object. If something else frees it first, the weak reference is
// empty and nothing happens.
void TCustomForm::Release() {
  Hide();
  QTimer::singleShot(0, QCoreApplication::instance(), [weak = TWeakRef<TCustomForm>(this)] {
    if (TCustomForm* self = weak.get()) TComponent::Free(self);
  });
}

// Asks as Close does, but leaves hiding to ShowModal. A refusal, by the query or by caNone from
// OnClose, puts the result back to mrNone, which keeps the modal loop running.
void TCustomForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  if (action == caNone) modal_result_ = mrNone;
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || form_state_.Contains(fsModal) || form_style_ == fsMDIChild)
    throw EInvalidOperation("Cannot make a visible window modal");
  // A stop under way opens nothing that waits for the user.
  if (Application()->Stopping()) {
    modal_result_ = mrCancel;
    return modal_result_;
  }
  // The modal session is one dispatch: a handler freeing the form (or
  // anything else) inside it takes effect once the session is over.
  TDispatchScope session;
  // Held weakly, because code run during the modal session may free the form that was active
  // before.
  TWeakRef<TCustomForm> previous_active = Screen()->ActiveForm();
  form_state_.Include(fsModal);
  // Reset before Show, so a result set by an OnShow handler survives and ends the session at the
  // first turn of the loop.
  modal_result_ = mrNone;
  HandleNeeded();
  if (QWidget* w = Widget(); w && IsTopLevel()) w->setWindowModality(Qt::ApplicationModal);
  // The modal form takes the mouse and the keys: the focused control leaves
  // any mode it is in (a drop-down closes) and a control holding the mouse
  // lets it go.
  if (TWinControl* focused = Screen()->ActiveControl())
    focused->Perform(CM_CANCELMODE, 0, reinterpret_cast<std::intptr_t>(this));
  ReleaseCapture();
  // Registered before Show so that an exception from showing or from the loop still hides the form
  // and takes back its modal state.
  TCleanup modal_ended([this] {
    form_state_.Exclude(fsModal);
    Hide();
    if (QWidget* w = Widget()) w->setWindowModality(Qt::NonModal);
  });
  Show();
  DialogService()->ModalFormShown(*this);
  for (;;) {
    // The program ending, or the form freed, ends the loop whatever the
    // form's closing answers: asked again it would wait for nobody.
    const bool ending = Application()->Terminated() || Application()->Stopping() || FreeRequested();
    // An ending program counts as a cancel, so handlers in CloseModal see a result and the test
    // below is passed.
    if (ending && modal_result_ == mrNone) modal_result_ = mrCancel;
    if (modal_result_ != mrNone) {
      CloseModal();
      // CloseModal may have set the result to mrNone to stay open. That is honoured in normal
      // running but not when ending is true, or the program could not stop.
      if (modal_result_ != mrNone || ending || FreeRequested()) break;
    }
    // Waits for events, so the loop uses no processor time while the user does nothing.
    Application()->HandleMessage();
  }
  if (FreeRequested() || modal_result_ == mrNone) modal_result_ = mrCancel;
  // Done before the earlier form is activated, so that this one is already hidden and no longer
  // blocks input to other windows.
  modal_ended.Close();
  if (previous_active && previous_active->Visible()) {
    if (QWidget* w = previous_active->Widget()) w->activateWindow();
    previous_active->Activate();
  }
  return modal_result_;
}

void TCustomForm::SetActiveControl(TWinControl* c) {
  if (c == active_control_) return;
  if (c && !(c->GetParentForm() == this)) throw EInvalidOperation("Invalid control: it is not on this form");
  // In a showing form the change moves the real focus, with its enter and exit messages, and
  // raises an error if the control cannot take it. Otherwise the control is just remembered, and
  // gets the focus when the form shows.
  if (c && form_state_.Contains(fsShowing)) {
    FocusControl(c);
    return;
  }
  active_control_ = c;
}

// Moves the active control with exit and enter messages. Going from an edit on panel A to a list
// on panel B sends CM_EXIT to the edit and A, then CM_ENTER to B and the list; the form, as common
// parent, gets neither. Returns false when the request did not take effect.
bool TCustomForm::SetFocusedControl(TWinControl* target) {
  // A handler of a move under way asked for the focus. Starting a second move inside the first
  // would mix up their messages, so the wish is noted and the outer call decides.
  if (focusing_) {
    focus_redirect_ = target;
    return false;
  }
  if (target == active_control_) {
    Screen()->SetActiveControl(target);
    return true;
  }
  focusing_ = true;
  focus_redirect_ = nullptr;
  TWinControl* const asked = target;
  TWinControl* old = active_control_;
  TWinControl* cur = old;
  auto leave = [&] {
    // Leave the old control and its parents up to the common parent.
    while (cur && cur != this && !cur->ContainsControl(target)) {
      cur->Perform(CM_EXIT, 0, 0);
      cur = cur->Parent();
    }
  };
  try {
    leave();
    // A handler of the leaving asked for the focus elsewhere: it goes there.
    if (TWinControl* wanted = std::exchange(focus_redirect_, nullptr); wanted && wanted != target) {
      // The handler wants the focus back where it was, for instance after finding a bad entry.
      // active_control_ has not changed yet, so the move is dropped and Qt's focus, which may have
      // moved already, is put back.
      if (wanted == old) {
        focusing_ = false;
        Screen()->SetActiveControl(old);
        if (old->Widget()) old->Widget()->setFocus(Qt::OtherFocusReason);
        return false;
      }
      target = wanted;
      // cur is where the first pass stopped, so parents already left get no second CM_EXIT; this
      // goes further up if the new target lies outside them.
      leave();
    }
  } catch (...) {
    // An exception from CM_EXIT cancels the move. The flag must be cleared, or later focus
    // requests would merely be noted and not carried out.
    focusing_ = false;
    focus_redirect_ = nullptr;
    // The control that refused keeps the focus.
    if (old && old->Widget()) old->Widget()->setFocus(Qt::OtherFocusReason);
    throw;
  }
  // Set before the CM_ENTER messages, so their handlers already see the new control as active.
  active_control_ = target;
  Screen()->SetActiveControl(target);
  {
    TScopeExit undo([&] { focusing_ = false; });
    // Enter the parents of the new control from the outside in, then the control.
    std::vector<TWinControl*> chain;
    // Collects the parents between the common parent, where leaving stopped, and the target;
    // inserting at the front puts the outermost first.
    for (TWinControl* p = target; p && p != cur && p != this; p = p->Parent()) chain.insert(chain.begin(), p);
    for (TWinControl* p : chain) p->Perform(CM_ENTER, 0, 0);
  }
  // After a redirect Qt's focus must be moved here, since FocusControl does so just for the
  // control it was asked for.
  if (target != asked && target->Widget()) target->Widget()->setFocus(Qt::OtherFocusReason);
  return true;
}

void TCustomForm::FocusControl(TWinControl* c) {
  if (!c) return;
  if (!c->CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  c->HandleNeeded();
  SetFocusedControl(c);
  // The test skips the case in which an exit handler sent the focus elsewhere; setting it to c
  // would undo that choice.
  if (active_control_ == c && c->Widget()) c->Widget()->setFocus(Qt::OtherFocusReason);
}

// Offers the key to OnShortCut, then the main menu, then the popup menus of the active control and
// its parents, innermost first. The first taker ends the search, so a main menu shortcut wins over
// the same one in a popup menu.
bool TCustomForm::IsShortCut(Word key, TShiftState shift) {
  bool handled = false;
  if (OnShortCut) OnShortCut(key, shift, handled);
  if (handled) return true;
  if (menu_ && menu_->IsShortCut(key, shift)) return true;
  for (TControl* c = active_control_; c; c = c->Parent())
    if (c->PopupMenu() && c->PopupMenu()->IsShortCut(key, shift)) return true;
  return false;
}

// Opens the top-level item whose hotkey is accel, without regard to case; 0 picks the first
// enabled one. An item without children is clicked at once. False means nothing matched and the
// key is still free for other use.
bool TCustomForm::OpenMainMenu(char accel) {
  QWidget* w = Widget();
  auto* bar = w ? w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!menu_ || !bar) return false;
  // The bar holds one action per visible top-level item, in order.
  QList<QAction*> actions = bar->actions();
  TMenuItem* root = menu_->Items();
  int shown = 0;
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    if (!item->Visible()) continue;
    QAction* action = shown < actions.size() ? actions[shown] : nullptr;
    // Counted for disabled and unmatched items as well, since they too have an action. With File,
    // a hidden Edit and Help, Help is the third item but uses action 1.
    ++shown;
    bool match = accel == 0 || AnsiUpperCase(std::string(1, GetHotkey(item->Caption()))) ==
                                   AnsiUpperCase(std::string(1, accel));
    if (!match || !action || !item->Enabled()) continue;
    if (item->Count() > 0) bar->setActiveAction(action);
    else backend::Guarded(item, [&] { item->Click(); });
    return true;
  }
  return false;
}

void TCustomForm::CMDialogKey(TMessage& m) {
  Word key = static_cast<Word>(m.WParam);
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(m.LParam));
  // Keys with Alt go on to the base class, as does Tab with Ctrl.
  if (!shift.Contains(ssAlt)) {
    if (key == VK_TAB && !shift.Contains(ssCtrl)) {
      // Tab walks the whole form, backwards with Shift, whereas the arrow keys below move within
      // the active control's own parent.
      SelectNext(active_control_, !shift.Contains(ssShift), true);
      m.Result = 1;
      return;
    }
    if ((key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) && active_control_ &&
        active_control_->Parent()) {
      active_control_->Parent()->SelectNext(active_control_, key == VK_RIGHT || key == VK_DOWN, false);
      m.Result = 1;
      return;
    }
  }
  TWinControl::CMDialogKey(m);
}

void TCustomForm::Activate() {
  // Only a change between the program's own forms counts: the form that was
  // active hears of it first. Coming back from another program is no change.
  TCustomForm* old = Screen()->ActiveForm();
  if (old == this) return;
  if (old) old->Deactivate();
  // Tested after the old form's OnDeactivate, whose handler may have hidden this one.
  if (!Visible()) return;
  Screen()->SetActiveForm(this);
  form_state_.Include(fsActivated);
  OnActivate(this);
}

void TCustomForm::Deactivate() {
  // Does nothing for a form that is not the active one, so hiding an inactive form fires no
  // OnDeactivate.
  if (Screen()->ActiveForm() != this) return;
  Screen()->SetActiveForm(nullptr);
  OnDeactivate(this);
}

// Draws the client area with its children into a bitmap, without frame, caption or menu. The form
// owns the bitmap and the next call replaces it, so callers must not free or keep it.
TBitmap* TCustomForm::GetFormImage() {
  HandleNeeded();
  form_image_ = std::make_unique<TBitmap>();
  QWidget* c = ClientWidget();
  TRect r = GetClientRect();
  QImage img(r.Width(), r.Height(), QImage::Format_RGB32);
  img.fill(qtbridge::ToQColor(Color()));
  if (c) {
    // A form not shown so far may have a client widget without its final size; the resize makes
    // the drawing fill the image.
    c->resize(r.Width(), r.Height());
    QPainter p(&img);
    c->render(&p, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
  }
  form_image_->Image() = img;
  return form_image_.get();
}

void TCustomForm::PaintTo(TCanvas& canvas, Integer X, Integer Y) {
  TBitmap* image = GetFormImage();
  canvas.Draw(X, Y, image);
}

void TCustomForm::Print() {
  TBitmap* image = GetFormImage();
  TPrinter* printer = Printer();
  Integer w = image->Width(), h = image->Height();
  switch (print_scale_) {
    case poProportional:
      // Keeps the size the form has on screen: 320 pixels at 96 per inch on a printer with 600
      // dots per inch become 2000 dots.
      w = MulDiv(w, printer->DeviceCaps(LOGPIXELSX), pixels_per_inch_);
      h = MulDiv(h, printer->DeviceCaps(LOGPIXELSY), pixels_per_inch_);
      break;
    case poPrintToFit:
      // As wide as the page, unless that makes it taller than the page.
      if (w > 0 && h > 0) {
        // Starts from the full page width. A form of 320 by 240 on a page of 4800 by 3000 would be
        // 3600 high, which is too tall, so the height becomes 3000 and the width 4000.
        Integer fit_w = printer->PageWidth(), fit_h = MulDiv(fit_w, h, w);
        if (fit_h > printer->PageHeight()) {
          fit_h = printer->PageHeight();
          fit_w = MulDiv(fit_h, w, h);
        }
        w = fit_w;
        h = fit_h;
      }
      break;
    // One pixel of the form becomes one dot of the printer, which usually comes out very small on
    // paper.
    case poNone: break;
  }
  printer->BeginDoc();
  try {
    printer->Canvas()->StretchDraw(Rect(0, 0, w, h), image);
  } catch (...) {
    // Drops the half-made print job, then lets the caller see the error.
    printer->Abort();
    throw;
  }
  printer->EndDoc();
}

// --- TDataModule ---------------------------------------------------------------------------------

TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner) {}

// Runs ahead of the TComponent destructor, but after the destructors of derived classes, so the
// handler must not use members those classes declare.
TDataModule::~TDataModule() {
  if (OnDestroy) OnDestroy(this);
}

// --- TApplication --------------------------------------------------------------------------------

TApplication::TApplication() = default;

TApplication::~TApplication() {
  // Controls still waiting to be freed go before the forms that hold them.
  TDispatchScope::RunDeferred();
  // Forms own Qt widgets, which must not outlive the application object, so the components are
  // destroyed before it is deleted.
  DestroyComponents();
  if (owned_qapp_) delete static_cast<QApplication*>(owned_qapp_);
}

namespace {

// One look for the whole program: the toolkit's own widgets (scroll bars,
// message boxes, menus, the file and print dialogs) take the classic style,
// the system colours and the font the controls draw with.
void ApplyClassicLook() {
  // The factory gives null if the style is not available; the program then keeps Qt's default
  // style. setStyle takes ownership of the object.
  if (QStyle* style = QStyleFactory::create("Windows")) QApplication::setStyle(style);
  auto c = [](TColor color) { return qtbridge::ToQColor(color); };
  QPalette pal;
  // Inactive gets the same colours as Active, so a window does not change its look on losing the
  // focus; Disabled differs in its grey text and base.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    bool off = group == QPalette::Disabled;
    pal.setColor(group, QPalette::Window, c(clBtnFace));
    pal.setColor(group, QPalette::Button, c(clBtnFace));
    pal.setColor(group, QPalette::Base, c(off ? clBtnFace : clWindow));
    pal.setColor(group, QPalette::AlternateBase, c(clBtnFace));
    pal.setColor(group, QPalette::WindowText, c(off ? clGrayText : clWindowText));
    pal.setColor(group, QPalette::Text, c(off ? clGrayText : clWindowText));
    pal.setColor(group, QPalette::ButtonText, c(off ? clGrayText : clBtnText));
    pal.setColor(group, QPalette::Light, c(clBtnHighlight));
    pal.setColor(group, QPalette::Midlight, c(cl3DLight));
    pal.setColor(group, QPalette::Mid, c(clBtnShadow));
    pal.setColor(group, QPalette::Dark, c(clBtnShadow));
    pal.setColor(group, QPalette::Shadow, c(cl3DDkShadow));
    pal.setColor(group, QPalette::Highlight, c(clHighlight));
    pal.setColor(group, QPalette::HighlightedText, c(clHighlightText));
    pal.setColor(group, QPalette::ToolTipBase, c(clInfoBk));
    pal.setColor(group, QPalette::ToolTipText, c(clInfoText));
  }
  QApplication::setPalette(pal);
  QApplication::setFont(qtbridge::ToQFont(TFont()));
}

}  // namespace

namespace {

// The write end is all a signal handler may touch; the read end wakes the
// event loop, whichever runs.
int g_stop_pipe[2] = {-1, -1};
// Doubles as the mark that the pipe is being watched, so a second call of WatchStopPipe adds no
// other notifier.
QSocketNotifier* g_stop_notifier = nullptr;

// Runs in signal context, where hardly anything may be called; write is among the functions
// allowed. errno is put back because the interrupted code may be about to read it.
void OnStopSignal(int) {
  const int saved = errno;
  char c = 1;
  [[maybe_unused]] ssize_t n = write(g_stop_pipe[1], &c, 1);
  errno = saved;
}

// Called from both CatchStopSignals and Initialize: the notifier needs the pipe and the Qt
// application, and whichever comes second makes it. A signal caught in between waits as a byte in
// the pipe.
void WatchStopPipe() {
  if (g_stop_notifier || g_stop_pipe[0] < 0 || !QCoreApplication::instance()) return;
  g_stop_notifier = new QSocketNotifier(g_stop_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(g_stop_notifier, &QSocketNotifier::activated, [] {
    char buf[16];
    // Takes up to 16 bytes at once, so several signals in a row usually count as one. A byte left
    // over triggers the notifier again and is ignored by the test below.
    [[maybe_unused]] ssize_t n = read(g_stop_pipe[0], buf, sizeof buf);
    TApplication* app = Application();
    // A request while one is handled (its saves running) changes nothing.
    if (app->Terminated() || app->Stopping()) return;
    app->BeginStop();
    if (app->OnStopRequest) {
      try {
        app->OnStopRequest(app);
      } catch (...) {
        // The program ends either way: a handler that fails must not keep it running.
      }
    }
    // Comes after the handler, so OnStopRequest can still save its data before the loops are told
    // to end.
    app->Terminate();
  });
}

// Every loop waiting for the user ends as cancelled: popups and drop-downs
// close, the mouse is let go, modal dialogs are rejected. Forms' own modal
// loops look at Terminated themselves.
void EndModalLoops() {
  // Lets go of the mouse before the popups and dialogs are closed.
  ReleaseCapture();
  // Closing one popup may reveal another beneath it. The limit of 16 stops the loop if a popup
  // refuses to close.
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal()) d->reject();
}

}  // namespace

// May be called before Initialize. A second call returns at once, and if no pipe can be made the
// signals keep their former effect.
void TApplication::CatchStopSignals() {
  if (g_stop_pipe[0] >= 0) return;
  // Non-blocking matters at both ends: the handler must not hang on a full pipe, nor the event
  // loop on an empty one. Close-on-exec keeps the pipe out of programs this one starts.
  if (pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_stop_pipe[0] = g_stop_pipe[1] = -1;
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Installed after the pipe exists, so the handler has a valid descriptor to write to. SA_RESTART
  // lets many interrupted system calls carry on by themselves.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  WatchStopPipe();
}

// An application object made elsewhere is used as it is and not deleted by the destructor.
// QApplication keeps the reference to argc, so argc and argv must live as long as it does.
void TApplication::Initialize(int& argc, char** argv) {
  if (!QCoreApplication::instance()) owned_qapp_ = new VApplication(argc, argv);
  QCoreApplication::setApplicationName(qtbridge::ToQString(title_));
  ApplyClassicLook();
  WatchStopPipe();
}

void TApplication::SetTitle(const std::string& t) {
  title_ = t;
  if (QCoreApplication::instance()) QCoreApplication::setApplicationName(qtbridge::ToQString(t));
}

void TApplication::FormCreated(TComponent* instance) {
  auto* form = dynamic_cast<TCustomForm*>(instance);
  // The first form reported becomes the main form; later ones leave it in place until it is
  // destroyed.
  if (form && !main_form_) main_form_ = form;
}

void TApplication::Run() {
  running_ = true;
  // A stop requested while starting ends the run before it shows anything.
  if (main_form_ && !terminated_) main_form_->Show();
  while (!terminated_) {
    HandleMessage();
    // Nothing is left to wait for once the main form is gone. A program that has none handles one
    // round of messages and then ends.
    if (!main_form_) terminated_ = true;
  }
  running_ = false;
}

// Handles what is waiting and returns without waiting for more, unlike HandleMessage. Handlers can
// run inside this call, so the caller may find its objects changed.
void TApplication::ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage() {
  // Sleeps until at least one event arrives. OnIdle therefore runs once after each round of
  // events, not continuously.
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  if (OnIdle) OnIdle(this);
}

void TApplication::Terminate() {
  // Set before the loops are ended, so code woken by a closing dialog already finds the program
  // terminated.
  terminated_ = true;
  if (QApplication::instance()) EndModalLoops();
}

// To be called from a catch block: the bare throw raises the current exception again so that it
// can be sorted by type, and with none in flight it would end the program. Sender may be null, as
// it is from VApplication::notify.
void TApplication::HandleException(TObject* Sender) {
  try {
    throw;
  } catch (const EAbort&) {
    // An abort is the silent exception: it ends the action and says nothing.
  } catch (const Exception& e) {
    if (OnException) OnException(Sender, e);
    else ShowException(e);
  } catch (const std::exception& e) {
    // Foreign exceptions are wrapped, so OnException handlers deal with one type.
    Exception wrapped(e.what());
    if (OnException) OnException(Sender, wrapped);
    else ShowException(wrapped);
  } catch (...) {
    Exception wrapped("Unknown exception");
    if (OnException) OnException(Sender, wrapped);
    else ShowException(wrapped);
  }
}

void TApplication::ShowException(const Exception& E) {
  std::string msg = E.Message();
  // A message not ending in punctuation gets a full stop.
  if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.') msg += '.';
  MessageBox(msg, title_, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, Cardinal Flags) {
  return ShowMessageBox(Text, Caption.empty() ? title_ : Caption, Flags);
}

// HELP_QUIT succeeds with nothing to close. Without a help file on disk the user is told so and
// the result is false; otherwise the file goes to the program the desktop has set for it.
bool TApplication::HelpCommand(int Command, std::intptr_t) {
  if (Command == HELP_QUIT) return true;
  if (help_file_.empty() || !QFileInfo::exists(QString::fromStdString(help_file_))) {
    ShowMessage("No help file is installed.");
    return false;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(help_file_)));
}

bool TApplication::HelpContext(int Context) { return HelpCommand(HELP_CONTEXT, Context); }

bool TApplication::HelpJump(const std::string&) { return HelpCommand(HELP_CONTENTS); }

void TApplication::SetHint(const std::string& h) {
  // Moving the mouse can set the same hint again and again; OnHint fires just when the text
  // changes.
  if (h == hint_) return;
  hint_ = h;
  if (OnHint) OnHint(this);
}


// Made on first use and not destroyed by static cleanup, so code running late in the program's
// exit can still call it.
TApplication* Application() {
  static TApplication* app = new TApplication;
  return app;
}

// --- TScreen -------------------------------------------------------------------------------------

TScreen::TScreen() = default;
TScreen::~TScreen() = default;

void TScreen::SetCursor(TCursor c) {
  cursor_ = c;
  // Before Qt is up the value is merely stored.
  if (!QGuiApplication::instance()) return;
  if (c == crDefault) {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    return;
  }
  QCursor cursor = backend::CursorOf(c);
  // Qt keeps override cursors on a stack. Changing the top one instead of pushing another keeps
  // the stack from growing with each call, while crDefault above empties it.
  if (QGuiApplication::overrideCursor()) QGuiApplication::changeOverrideCursor(cursor);
  else QGuiApplication::setOverrideCursor(cursor);
}

void TScreen::SetCursors(TCursor id, const std::string& resource_name) {
  std::string path = FindResourceFile("cursors", resource_name, {".cur", ".png", ".ico"});
  if (path.empty()) throw EResNotFound("Resource " + resource_name + " not found");
  QPixmap pix(QString::fromStdString(path));
  // A file that is found but cannot be read as an image registers the plain arrow; a file not
  // found raises an error and registers nothing. The hot spot is the top-left corner.
  backend::RegisterCursor(id, pix.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(pix, 0, 0));
  cursors_.emplace_back(id, resource_name);
}

bool TScreen::HasCursor(TCursor id) const { return backend::CursorRegistered(id); }

Integer TScreen::Width() const { return ScreenArea(false).width(); }
Integer TScreen::Height() const { return ScreenArea(false).height(); }
TRect TScreen::WorkAreaRect() const { return qtbridge::FromQRect(ScreenArea(true)); }

std::vector<std::string> TScreen::Fonts() const {
  std::vector<std::string> out;
  for (const QString& f : QFontDatabase::families()) out.push_back(qtbridge::FromQString(f));
  return out;
}

void TScreen::SetActiveControl(TWinControl* c) {
  if (c == active_control_) return;
  active_control_ = c;
  if (OnActiveControlChange) OnActiveControlChange(this);
}

void TScreen::SetActiveForm(TCustomForm* f) {
  if (f == active_form_) return;
  active_form_ = f;
  if (OnActiveFormChange) OnActiveFormChange(this);
}

void TScreen::AddForm(TCustomForm* f) { forms_.push_back(f); }

// Clears the active form without firing OnActiveFormChange, as the form is being destroyed.
void TScreen::RemoveForm(TCustomForm* f) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
  if (active_form_ == f) active_form_ = nullptr;
}

// Removes plain pointers to a dying control from the screen and from the forms' active controls.
// The fields are written directly, since the setters would fire change events in the middle of a
// destructor.
void TScreen::ControlDestroyed(TControl* c) {
  if (active_control_ == c) active_control_ = nullptr;
  if (active_form_ == c) active_form_ = nullptr;
  for (TCustomForm* f : forms_)
    if (f->active_control_ == c) f->active_control_ = nullptr;
}

TScreen* Screen() {
  static TScreen* screen = new TScreen;
  return screen;
}
