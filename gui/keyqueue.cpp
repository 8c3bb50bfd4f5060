#include "gui/keyqueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

namespace {

bool IsUserInput(QEvent::Type t) {
  switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      return true;
    default:
      return false;
  }
}

// While installed, holds back every user-input event (so none is handled in
// the middle of the work) except an Escape press, which it takes.
class InputHold : public QObject {
 public:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!IsUserInput(event->type())) return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
        event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape) {
        if (event->type() == QEvent::KeyPress && !escape) {
          escape = true;
          return true;
        }
        if (escape && event->type() != QEvent::KeyPress) return true;  // its release goes with it
      }
    }
    if (event->type() == QEvent::ShortcutOverride) return true;  // made again when the key is handled
    held.emplace_back(receiver, std::unique_ptr<QEvent>(event->clone()));
    return true;
  }

  bool escape = false;
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held;
};

// While installed, takes every user-input event.
class InputDrop : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override { return IsUserInput(event->type()); }
};

}  // namespace

void DropWaitingInput() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  InputDrop drop;
  app->installEventFilter(&drop);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  app->removeEventFilter(&drop);
}

bool TakeWaitingEscapeKey() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  InputHold hold;
  app->installEventFilter(&hold);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  app->removeEventFilter(&hold);
  // What was held goes back to the end of the queue, in its order.
  for (auto& [receiver, event] : hold.held)
    if (!receiver.isNull()) QCoreApplication::postEvent(receiver.data(), event.release());
  return hold.escape;
}
