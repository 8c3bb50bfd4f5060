// Escape pressed while a record filter event runs through a long table
// stops the filtering within the next hundred records.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <memory>

#include "controls/base/vcpdequery.h"
#include "gui/stdctrls.h"
#include "tests/controls/pde/pdefixture.h"
#include "tests/gui/gui_support.h"

namespace {

class FilterEscapeTest : public pdetest::GuestDb {};

TEST_F(FilterEscapeTest, EscapeEndsAFilteringRun) {
  Session()->OpenDatabase(path)->Execute(
      "CREATE TABLE many (n INT);"
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 450) INSERT INTO many SELECT n FROM c");
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(10, 10, 200, 100);
  auto* edit = new TEdit(form.get());
  edit->SetParent(form.get());
  edit->SetBounds(10, 10, 120, 21);
  form->Show();
  edit->SetFocus();
  guitest::Flush();

  TvcQuery q;
  q.SetDatabaseName(path);
  q.SQL()->SetText("SELECT n FROM many");
  int calls = 0, escapes = 0;
  q.SetOnFilterOptions(vcOfo(ofoEnabled) | vcOfo(ofoCancelOnEscape));
  q.OnFilterEscape = [&](TDataSet*) { ++escapes; };
  q.SetOnFilter([&](TDataSet*, bool& accept) {
    ++calls;
    accept = false;
  });
  QWidget* w = edit->Widget();
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
  q.Open();
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(calls, 100);
  // The records after it were let through unfiltered.
  EXPECT_EQ(q.RecordCount(), 350);
  EXPECT_EQ(q.OnFilterOptions() & vcOfo(ofoEnabled), 0u);

  // Without Escape the whole table is filtered.
  q.Close();
  q.SetOnFilterOptions(vcOfo(ofoEnabled) | vcOfo(ofoCancelOnEscape));
  calls = 0;
  q.Open();
  EXPECT_EQ(calls, 450);
  EXPECT_EQ(q.RecordCount(), 0);
}

}  // namespace
