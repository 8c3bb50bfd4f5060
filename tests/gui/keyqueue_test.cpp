// Looking for Escape while long work runs: only the Escape press is taken,
// the other keys typed meanwhile reach their edit afterwards, in order.
#include "gui/keyqueue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <memory>

#include "gui/stdctrls.h"
#include "tests/gui/gui_support.h"

namespace {

void PostKey(QWidget* w, int key, const QString& text) {
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

TEST(KeyQueue, EscapeIsTakenAndOtherKeysStayQueued) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(10, 10, 200, 100);
  auto* edit = new TEdit(form.get());
  edit->SetParent(form.get());
  edit->SetBounds(10, 10, 120, 21);
  form->Show();
  edit->SetFocus();
  guitest::Flush();
  int escapes_seen = 0;
  edit->OnKeyDown = [&](TObject*, Word& key, TShiftState) {
    if (key == 27) ++escapes_seen;
  };

  QWidget* w = edit->Widget();
  PostKey(w, Qt::Key_A, "a");
  PostKey(w, Qt::Key_Escape, "\x1b");
  PostKey(w, Qt::Key_B, "b");
  EXPECT_TRUE(TakeWaitingEscapeKey());
  EXPECT_EQ(edit->Text(), "");  // nothing was typed in the middle of the work
  EXPECT_FALSE(TakeWaitingEscapeKey());
  guitest::Flush();
  EXPECT_EQ(edit->Text(), "ab");
  EXPECT_EQ(escapes_seen, 0);

  PostKey(w, Qt::Key_C, "c");
  EXPECT_FALSE(TakeWaitingEscapeKey());
  guitest::Flush();
  EXPECT_EQ(edit->Text(), "abc");
}

}  // namespace
