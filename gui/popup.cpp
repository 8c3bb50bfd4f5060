#include "gui/popup.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "gui/liveness.h"
#include "gui/qtbridge.h"

void AttachPopupToWindowOf(TWinControl* popup, TWinControl* dropper) {
  // Wayland places a pop-up only relative to a window of the program, and a
  // modal window lets the mouse reach only the windows that belong to it.
  if (QWidget* w = popup->Widget(); w && dropper && dropper->Widget()) {
    w->winId();
    if (QWindow* own = w->windowHandle())
      if (QWidget* top = dropper->Widget()->window(); top && top->windowHandle()) own->setTransientParent(top->windowHandle());
  }
}

TPopupWindow::TPopupWindow(TComponent* AOwner) : TCustomControl(AOwner) {
  SetVisible(false);
  SetTabStop(false);
}

TPopupWindow::~TPopupWindow() {
  if (hook_) UnhookMouse(hook_);
}

void TPopupWindow::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  p.Style = (p.Style & ~static_cast<Cardinal>(WS_CHILD)) | WS_POPUP | WS_BORDER;
  p.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
}

void TPopupWindow::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == dropper_) {
    dropper_ = nullptr;
    CloseUp();
  }
}

void TPopupWindow::Popup(TWinControl* dropper, const TRect& bounds, Integer above) {
  if (dropper_ && dropper_ != dropper) RemoveFreeNotification(dropper_);
  dropper_ = dropper;
  if (dropper_) FreeNotification(dropper_);
  TRect r = bounds;
  // Kept on the screen: above the dropper when there is no room below it.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    if (r.Bottom > area.bottom() + 1 && above >= 0 && above - r.Height() >= area.top())
      r = Bounds(r.Left, above - r.Height(), r.Width(), r.Height());
    if (r.Right > area.right() + 1) OffsetRect(r, area.right() + 1 - r.Right, 0);
    if (r.Left < area.left()) OffsetRect(r, area.left() - r.Left, 0);
  }
  SetBounds(r.Left, r.Top, r.Width(), r.Height());
  HandleNeeded();
  AttachPopupToWindowOf(this, dropper_);
  showing_ = true;
  if (!hook_) {
    TPopupWindow* self = this;
    hook_ = HookMouse([self](Cardinal msg, const TPoint& screen, HWND window) {
      if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK)
        self->PressSeen(screen, window);
    });
  }
  Show();
  if (QWidget* w = Widget()) w->raise();
}

void TPopupWindow::PressSeen(const TPoint& screen, TWinControl* window) {
  if (!showing_) return;
  // A press inside the pop-up or on the control that dropped it is theirs.
  for (TWinControl* c = window; c; c = c->Parent())
    if (c == this || c == dropper_) return;
  TPoint o = ClientToScreen({0, 0});
  if (PtInRect(Bounds(o.X, o.Y, Width(), Height()), screen)) return;
  CloseUp();
}

void TPopupWindow::CloseUp() {
  if (hook_) {
    UnhookMouse(hook_);
    hook_ = 0;
  }
  if (!showing_) return;
  showing_ = false;
  Hide();
  OnCloseUp(this);
}
