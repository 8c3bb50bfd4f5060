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
#include <memory>
#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/forms.h"
#include "platform/gui/qtbridge.h"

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
