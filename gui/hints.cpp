// The hint window: which control's hint is pending or showing, the timers
// that show it after the mouse rests and hide it later, and the window itself
// (a tool-tip window that never takes the activation).
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "gui/backend.h"
#include "gui/forms.h"
#include "gui/qtbridge.h"

namespace {

struct THintState {
  TControl* over = nullptr;          // the control the mouse is on
  TControl* hint_control = nullptr;  // the control whose hint is pending or showing
  QPoint cursor;                     // last mouse position, screen
  QPointer<QLabel> window;
  QTimer show_timer;
  QTimer hide_timer;
  THintState() {
    show_timer.setSingleShot(true);
    hide_timer.setSingleShot(true);
    QObject::connect(&show_timer, &QTimer::timeout, [this] {
      backend::Guarded(hint_control, [this] { backend::ActivateHint(cursor); });
    });
    QObject::connect(&hide_timer, &QTimer::timeout, [this] { HideWindow(); });
  }
  bool Showing() const { return window && window->isVisible(); }
  void HideWindow() {
    if (window) window->hide();
  }
  void Stop() {
    show_timer.stop();
    hide_timer.stop();
    HideWindow();
  }
};

THintState& Hints() {
  static THintState* state = new THintState;
  return *state;
}

// The control whose hint applies: the first up the parent chain with one.
TControl* HintSource(TControl* c) {
  while (c && c->Hint().empty()) c = c->Parent();
  return c;
}

QLabel* HintWindow() {
  THintState& h = Hints();
  if (!h.window) {
    h.window = new QLabel;
    h.window->setObjectName("velmora_hint");
    h.window->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    h.window->setAttribute(Qt::WA_ShowWithoutActivating);
    h.window->setTextFormat(Qt::PlainText);
    h.window->setWordWrap(false);
    h.window->setMargin(2);
  }
  return h.window;
}

}  // namespace

std::string GetShortHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

std::string GetLongHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

namespace backend {

void HintMouseMove(TControl* target, const QPoint& global) {
  THintState& h = Hints();
  h.cursor = global;
  if (target == h.over) return;  // still on the same control: its hint stays
  bool was_showing = h.Showing();
  h.Stop();
  h.over = target;
  TControl* source = HintSource(target);
  h.hint_control = source;
  Application()->SetHint(source ? GetLongHint(source->Hint()) : std::string());
  if (!source || h.hint_control != source) return;  // the OnHint handler changed things
  if (source->ShowHint() && Application()->ShowHint() && !GetShortHint(source->Hint()).empty())
    h.show_timer.start(static_cast<int>(was_showing ? Application()->HintShortPause() : Application()->HintPause()));
}

void HintMouseLeave(TWinControl* control) {
  THintState& h = Hints();
  if (!h.over || (h.over != control && h.over->Parent() != control)) return;
  CancelHint();
}

void CancelHint() {
  THintState& h = Hints();
  h.Stop();
  h.over = nullptr;
  h.hint_control = nullptr;
}

void ActivateHint(const QPoint& global) {
  THintState& h = Hints();
  h.show_timer.stop();
  h.cursor = global;
  TControl* control = h.hint_control;
  if (!control || !control->ShowHint() || !Application()->ShowHint()) return;
  THintInfo info;
  info.HintControl = control;
  info.CursorPos = control->ScreenToClient({global.x(), global.y()});
  info.CursorRect = control->ClientRect();
  // Below the arrow, as the mouse pointer's height leaves it.
  info.HintPos = {global.x(), global.y() + 20};
  info.HintMaxWidth = Screen()->Width();
  info.HintColor = Application()->HintColor();
  info.HintStr = GetShortHint(control->Hint());
  info.HideTimeout = Application()->HintHidePause();
  if (control->Perform(CM_HINTSHOW, 0, reinterpret_cast<std::intptr_t>(&info)) != 0) return;
  if (info.HintStr.empty()) return;
  QLabel* w = HintWindow();
  QColor back = qtbridge::ToQColor(info.HintColor);
  QColor text = qtbridge::ToQColor(clInfoText);
  w->setStyleSheet(QString("QLabel { background-color: %1; color: %2; border: 1px solid black; }")
                       .arg(back.name(), text.name()));
  TFont font;  // the hint font: the platform's 8-point sans serif
  w->setFont(qtbridge::ToQFont(font));
  w->setMaximumWidth(info.HintMaxWidth > 0 ? info.HintMaxWidth : QWIDGETSIZE_MAX);
  w->setText(qtbridge::ToQString(info.HintStr));
  w->adjustSize();
  w->move(info.HintPos.X, info.HintPos.Y);
  w->show();
  w->raise();
  if (info.HideTimeout > 0) h.hide_timer.start(static_cast<int>(info.HideTimeout));
}

void HintControlDestroyed(const TControl* c) {
  THintState& h = Hints();
  if (h.over == c || h.hint_control == c) CancelHint();
}

}  // namespace backend

void TApplication::SetShowHint(bool v) {
  show_hint_ = v;
  if (!v) backend::CancelHint();
}

void TApplication::ActivateHint(const TPoint& CursorPos) {
  QPoint global(CursorPos.X, CursorPos.Y);
  TControl* target = FindDragTarget(CursorPos, false);
  backend::CancelHint();
  backend::HintMouseMove(target, global);
  backend::ActivateHint(global);
}

void TApplication::CancelHint() { backend::CancelHint(); }
