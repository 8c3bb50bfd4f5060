// Backend only: the Qt widgets under our windowed controls and the event
// bridge that turns Qt events into the control protocol.
#pragma once

#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
class QKeyEvent;
#include <map>
#include <memory>

#include "gui/liveness.h"
#include "gui/wincontrol.h"

class QKeyEvent;

// The plain widget of a control that paints itself.
class VWidget : public QWidget {
 public:
  VWidget(TWinControl* control, QWidget* parent, Qt::WindowFlags flags = {});
  void Detach() { control_ = nullptr; }
  TWinControl* Control() const { return control_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void changeEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  // A window moved or resized: its form hears of it.
  void ReportGeometry();
  TWinControl* control_;
};

// Installed on every control's widget: keys, mouse, focus, enter and leave.
class TEventBridge : public QObject {
 public:
  static TEventBridge* Instance();
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class QScrollBar;

struct TScrollState {
  Integer min = 0, max = 100, pos = 0, page = 0;
  bool visible = false;
};

struct TWinControlHandle {
  QPointer<QWidget> widget;
  QPointer<QWidget> client;  // where children go (the widget unless a form has a menu bar)
  std::map<std::intptr_t, std::unique_ptr<QTimer>> timers;
  bool popup = false;
  TScrollState scroll[2];           // SB_HORZ, SB_VERT
  QPointer<QScrollBar> bars[2];
  QPointer<QWidget> corner;  // the square between two scroll bars
  // The frame outside the client area that WS_BORDER (a line in the window
  // frame colour) and WS_EX_CLIENTEDGE (a sunken 3-D edge) give a window.
  bool frame_line = false;
  bool frame_edge = false;
  int FrameWidth() const { return (frame_line ? 1 : 0) + (frame_edge ? 2 : 0); }
};

namespace backend {

// The Qt property on a control's widgets that names the control.
extern const char* const kControlProperty;

// The drag in progress (one at a time, as there is one mouse).
struct TDragState {
  TControl* source = nullptr;
  bool pending = false;  // waiting for the threshold
  bool active = false;
  QPoint start;
  int threshold = 5;
  TWeakRef<TControl> target;
  bool accepted = false;
  TDragObject* object = nullptr;
  bool own_object = false;
};
extern TDragState g_drag;
// Ends the drag, freeing the drag object when the drag made it.
void FinishDragObject();

// Who holds the mouse: the window with the capture, and the graphic control
// its parent window holds it for; the graphic control under the mouse.
// Kept across deliveries, they let go of a control that goes by themselves.
extern TWeakRef<TWinControl> g_capture;
extern TWeakRef<TControl> g_graphic_capture;
extern TWeakRef<TControl> g_mouse_over_graphic;
// The control whose window lost the activation, until that loss is told.
extern TWeakRef<TControl> g_focus_loss_pending;

void RegisterControl(const TControl* c);
void UnregisterControl(const TControl* c);
// False on the headless platforms, which cannot raise windows or grab the mouse.
bool HasWindowSystem();

// The Qt cursor of a cursor id: one registered with Screen()->SetCursors,
// else the desktop's shape for the platform's standard cursors.
QCursor CursorOf(TCursor c);
void RegisterCursor(TCursor id, const QCursor& cursor);
bool CursorRegistered(TCursor id);

// Virtual key, shift state and character of a Qt key event.
Word VirtualKey(const QKeyEvent& e);
TShiftState ShiftFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = {});
// Remembers the Caps Lock and Num Lock state a key event carries.
void NoteLockState(const QKeyEvent& e);
char KeyChar(const QKeyEvent& e, Word vk, TShiftState shift, bool& has_char);

// Hints: the mouse moved onto or over `target`; the mouse left a window;
// the hint goes (a press, a key, CancelHint); a control is going away.
void HintMouseMove(TControl* target, const QPoint& global);
void HintMouseLeave(TWinControl* control);
void CancelHint();
void ActivateHint(const QPoint& global);
void HintControlDestroyed(const TControl* c);

// The drag in progress.
bool DragActive();
bool DragPending();
void DragMouseMove(const QPoint& global);
void DragMouseUp(const QPoint& global);

}  // namespace backend
