// Helpers shared by the GUI tests: real Qt input events sent to our windows,
// event processing until something happened, and pixel reads.
#pragma once

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gui/forms.h"
#include "gui/qtbridge.h"
#include "gui/wincontrol.h"

namespace guitest {

// Handles events until `done` holds (at most `rounds` waits for an event).
inline bool ProcessUntil(const std::function<bool()>& done, int rounds = 2000) {
  for (int i = 0; i < rounds && !done(); ++i) Application()->HandleMessage();
  return done();
}

inline void Flush() {
  for (int i = 0; i < 5; ++i) Application()->ProcessMessages();
}

// A key pressed on `target`; released where the focus is then (a dialog
// key may have moved it), as the keyboard does.
inline void TypeKey(QWidget* target, int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                    const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, qt_key, mods, text);
  QApplication::sendEvent(target, &press);
  TWinControl* active = Screen()->ActiveControl();
  QWidget* focus = active ? active->Widget() : nullptr;
  QKeyEvent release(QEvent::KeyRelease, qt_key, mods, text);
  QApplication::sendEvent(focus ? focus : target, &release);
}

// Each character of `text` typed on c, as its key (letters as A to Z) with
// the character as the key's text.
inline void TypeText(TWinControl* c, const std::string& text) {
  for (char ch : text) {
    const int key = std::isalpha(static_cast<unsigned char>(ch)) ? Qt::Key_A + (std::toupper(ch) - 'A') : ch;
    TypeKey(c->Widget(), key, Qt::NoModifier, QString(QChar(ch)));
  }
}

// Types a script on `c`: characters as themselves (capitals, "+" and ":"
// with Shift), keys in braces, after "Alt+" or "Shift+" where given
// ("{Down}", "{Alt+Down}", "{Shift+Right}", "{Enter}", "{Esc}", "{Bs}").
inline void TypeScript(TWinControl* c, const std::string& script) {
  static const std::map<std::string, int> kKeys = {
      {"Up", Qt::Key_Up},       {"Down", Qt::Key_Down},     {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right},
      {"Home", Qt::Key_Home},   {"End", Qt::Key_End},       {"Del", Qt::Key_Delete}, {"Bs", Qt::Key_Backspace},
      {"Esc", Qt::Key_Escape},  {"Enter", Qt::Key_Return},  {"Tab", Qt::Key_Tab},    {"PgDn", Qt::Key_PageDown},
      {"F2", Qt::Key_F2},       {"Space", Qt::Key_Space}};
  for (size_t i = 0; i < script.size(); ++i) {
    const char ch = script[i];
    if (ch == '{') {
      const size_t end = script.find('}', i);
      std::string name = script.substr(i + 1, end - i - 1);
      Qt::KeyboardModifiers mods = Qt::NoModifier;
      if (name.rfind("Alt+", 0) == 0) {
        mods = Qt::AltModifier;
        name = name.substr(4);
      } else if (name.rfind("Shift+", 0) == 0) {
        mods = Qt::ShiftModifier;
        name = name.substr(6);
      }
      const int key = kKeys.at(name);
      const QString text = key == Qt::Key_Escape      ? QString(QChar(27))
                           : key == Qt::Key_Return    ? QString("\r")
                           : key == Qt::Key_Backspace ? QString(QChar(8))
                           : key == Qt::Key_Tab       ? QString("\t")
                           : key == Qt::Key_Space     ? QString(" ")
                                                      : QString();
      TypeKey(c->Widget(), key, mods, text);
      // The key state follows the last key: let Alt go again.
      if (mods & Qt::AltModifier) TypeKey(c->Widget(), Qt::Key_F24, Qt::NoModifier);
      i = end;
      continue;
    }
    const int key = ch >= 'a' && ch <= 'z'   ? Qt::Key_A + (ch - 'a')
                    : ch >= 'A' && ch <= 'Z' ? Qt::Key_A + (ch - 'A')
                                             : ch;
    const Qt::KeyboardModifiers mods =
        (ch >= 'A' && ch <= 'Z') || ch == '+' || ch == ':' ? Qt::ShiftModifier : Qt::NoModifier;
    TypeKey(c->Widget(), key, mods, QString(QChar(ch)));
  }
}

inline void Mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::LeftButton,
                  Qt::MouseButtons buttons = Qt::LeftButton) {
  QPointF global = target->mapToGlobal(QPointF(local));
  QMouseEvent e(type, QPointF(local), global, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &e);
}

inline void Click(QWidget* target, QPoint local) {
  Mouse(target, QEvent::MouseButtonPress, local);
  Mouse(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

// A mouse event where a window system delivers it: while a control holds
// the mouse (its capture, a grab on its client widget under X), the moves
// and the release go to that control's client widget, not to the widget
// that was pressed. Offscreen no grab is made, so the plain helpers above
// would hide a control that takes the mouse away from its own inner widget.
inline QWidget* SystemMouseTarget(QWidget* pressed) {
  if (QWidget* grabber = QWidget::mouseGrabber()) return grabber;
  if (TWinControl* held = GetCapture(); held && held->ClientWidget()) return held->ClientWidget();
  return pressed;
}
inline void SystemMouse(QWidget* pressed, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::LeftButton,
                        Qt::MouseButtons buttons = Qt::LeftButton, QWidget* to = nullptr) {
  if (!to) to = SystemMouseTarget(pressed);
  Mouse(to, type, to->mapFromGlobal(pressed->mapToGlobal(local)), button, buttons);
}

// A click that moves nothing, as X delivers it: press, then the release
// where the mouse is held.
inline void SystemClick(QWidget* target, QPoint local) {
  SystemMouse(target, QEvent::MouseButtonPress, local);
  SystemMouse(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

// A double click as X delivers it: press, release, press, double click,
// release; the double click goes where the second press went.
inline void SystemDoubleClick(QWidget* target, QPoint local) {
  SystemClick(target, local);
  QWidget* second = SystemMouseTarget(target);
  SystemMouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton, second);
  SystemMouse(target, QEvent::MouseButtonDblClick, local, Qt::LeftButton, Qt::LeftButton, second);
  SystemMouse(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

// What the client area of a window shows.
inline QImage Grab(TWinControl& control) {
  control.HandleNeeded();
  QWidget* w = control.ClientWidget();
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline TColor PixelAt(const QImage& img, int x, int y) {
  QRgb p = img.pixel(x, y);
  return static_cast<TColor>(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
}

// A borderless form at (10, 10) of the given size, not yet shown.
inline std::unique_ptr<TForm> MakeForm(Integer w, Integer h) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetBounds(10, 10, w, h);
  return form;
}

// A new control of class T on parent (which owns it) at the given bounds.
template <typename T>
T* Add(TWinControl& parent, Integer x, Integer y, Integer w, Integer h) {
  auto* c = new T(&parent);
  c->SetParent(&parent);
  c->SetBounds(x, y, w, h);
  return c;
}

}  // namespace guitest
