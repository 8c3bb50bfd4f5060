// The to-do list's filter dialog and the event-date dialog, driven through
// their controls with Qt input; the filter is checked on a real to-do table
// by the items it leaves visible.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/globals.h"
#include "planner/todo/todotables.h"
#include "planner/todo/tododlgs.h"
#include "gui/dialogs.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/planner/qt_app.h"
#include "tests/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;

// The point is fixed near the top-left corner, so the control has to extend beyond 6 pixels both
// ways for the click to land on it.
void ClickOn(TWinControl* c) { guitest::Click(c->Widget(), QPoint(6, 6)); }

// Clears the edit, then sends one key event per char, so empty text just leaves the edit empty.
// The character travels in the event's text; the key code is exact only for slash and apostrophe,
// and everything else, digits included, goes as Key_A. Each byte becomes one QChar, so keep the
// text ASCII.
void TypeInto(TCustomEdit* e, const std::string& text) {
  e->Clear();
  for (char ch : text) {
    const QString s = QString(QChar(ch));
    guitest::TypeKey(e->Widget(), ch == '/' ? Qt::Key_Slash : ch == '\'' ? Qt::Key_Apostrophe : Qt::Key_A,
                     Qt::NoModifier, s);
  }
}

class ToDoDialogs : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    vdb::InitDatasetLayer();
    // The settings are shared by the whole process, so they are saved before being overwritten and
    // put back in TearDown.
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
    // The expected captions and the date literals in the expected filters are spelled in this
    // format; another one would break both.
    FormatSettings().ShortDateFormat = "M/d/yyyy";
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST_F(ToDoDialogs, TheFilterDialogShowsOnlyTheItemsItsOptionsAsk) {
  testsupport::TempDir dir;
  vdb::TVDBTable table;
  table.SetDatabaseName(dir.path());
  table.SetTableName(ToDoTableName(1));
  DefineToDoTable(&table);
  table.CreateTable();
  table.Open();
  // The rows are picked so that the limits separate them: Ann and ann differ only in case, O'Brien
  // needs its quote doubled in a filter, and D alone falls outside May.
  const struct {
    const char* item;
    const char* by;
    const char* init;
    TDateTime date;
  } items[] = {
      {"A", "No", "Ann", EncodeDate(2026, 5, 1)},
      {"B", "Yes", "Ann", EncodeDate(2026, 5, 20)},
      {"C", "No", "O'Brien", EncodeDate(2026, 5, 10)},
      {"D", "No", "ann", EncodeDate(2026, 6, 15)},
  };
  for (const auto& it : items) {
    table.Append();
    table.FieldByName("ITEM")->SetAsString(it.item);
    table.FieldByName("BY")->SetAsString(it.by);
    table.FieldByName("INIT")->SetAsString(it.init);
    table.FieldByName("BYDATE")->SetAsDateTime(it.date);
    table.Post();
  }

  // Declared after the table, so it is destroyed first and its raw table pointer never outlives
  // the table.
  TToDoShowOnlyForm dlg(nullptr);
  dlg.ToDoTable = &table;
  dlg.Show();
  guitest::Flush();
  EXPECT_EQ(dlg.DateLabel->Caption(), "Use  M/d/yyyy  format");

  enum Pick { kAll, kUnchecked, kChecked };
  struct Case {
    const char* what;
    Pick pick;
    bool assign;
    const char* name;
    bool dates;
    const char* start;
    const char* end;
    const char* message;  // "" when Done closes the dialog
    // Null in the refused cases, which leave the loop body before it is read.
    const char* filter;   // "" when filtering is off
    // Item letters in table order. For 5/1/2026 to 5/15/2026, A on the first day counts and C on
    // the 10th fits, while B on the 20th and D in June drop out: "AC".
    const char* visible;
  } cases[] = {
      {"everything", kAll, false, "", false, "", "", "", "", "ABCD"},
      {"all three", kUnchecked, true, "Ann", true, "5/1/2026", "5/31/2026", "",
       "By = 'No' and INIT = 'Ann' and (BYDATE >= '5/1/2026' and BYDATE <= '5/31/2026')", "A"},
      {"checked", kChecked, false, "", false, "", "", "", "By = 'Yes'", "B"},
      {"apostrophe", kAll, true, "O'Brien", false, "", "", "", "INIT = 'O''Brien'", "C"},
      {"case matters", kAll, true, "ann", false, "", "", "", "INIT = 'ann'", "D"},
      {"empty name", kUnchecked, true, "", false, "", "", "", "By = 'No'", "ACD"},
      {"only a name box", kAll, true, "", false, "", "", "", "", "ABCD"},
      {"dates", kAll, false, "", true, "5/1/2026", "5/15/2026", "", "BYDATE >= '5/1/2026' and BYDATE <= '5/15/2026'",
       "AC"},
      {"bad start", kChecked, false, "", true, "5/41/2026", "5/15/2026", "Not Valid Start Date", nullptr, nullptr},
      {"bad end", kChecked, false, "", true, "5/1/2026", "x", "Not Valid End Date", nullptr, nullptr},
  };
  // The filter of the last accepted case. The refused cases pick Checked, so a filter applied
  // before the dates are validated would show up as a difference.
  std::string last_filter;
  // The cases share one dialog and one table, so each starts from the state the one before left
  // behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!dlg.Visible()) dlg.Show();
    guitest::Flush();
    // The casts give the branches the common pointer type that the conditional operator needs.
    ClickOn(c.pick == kAll ? static_cast<TWinControl*>(dlg.AllRadioButton)
                           : c.pick == kUnchecked ? static_cast<TWinControl*>(dlg.UnCheckedCheckBox)
                                                  : static_cast<TWinControl*>(dlg.CheckedRadioButton));
    if (c.pick == kAll && !dlg.AllRadioButton->Checked()) ClickOn(dlg.AllRadioButton);
    // The boxes come after the radio choice because choosing All clears them. A click toggles, so
    // it is sent only when the state differs from the wanted one.
    if (dlg.AssignCheckBox->Checked() != c.assign) ClickOn(dlg.AssignCheckBox);
    if (dlg.DateCheckBox->Checked() != c.dates) ClickOn(dlg.DateCheckBox);
    TypeInto(dlg.Edit1, c.name);
    TypeInto(dlg.StartDateEdit, c.start);
    TypeInto(dlg.EndDateEdit, c.end);
    // Made anew for each case and before the click, so the answer is ready when a message appears
    // and the count covers this case alone.
    TScriptedDialogs answers;
    answers.Answer(mrOk);
    ClickOn(dlg.BitBtn1);
    guitest::Flush();
    if (*c.message) {
      // An assert, since the next line indexes the first message.
      ASSERT_EQ(answers.Messages().size(), 1u);
      EXPECT_EQ(answers.Messages()[0].text, c.message);
      EXPECT_TRUE(dlg.Visible()) << "a refused date closed the dialog";
      EXPECT_EQ(table.Filter(), last_filter) << "a refused date changed the filter";
      continue;
    }
    EXPECT_TRUE(answers.Messages().empty());
    EXPECT_FALSE(dlg.Visible());
    EXPECT_EQ(table.Filtered(), *c.filter != 0);
    EXPECT_EQ(table.Filter(), c.filter);
    last_filter = c.filter;
    std::string seen;
    // The walk steps over rows the filter hides, so the string holds just the visible items.
    for (table.First(); !table.Eof(); table.Next()) seen += table.FieldByName("ITEM")->AsString();
    EXPECT_EQ(seen, c.visible);
  }
}

// No table is attached here, so the test only toggles options and never presses Done.
TEST_F(ToDoDialogs, TheFilterOptionsKeepEachOtherConsistent) {
  TToDoShowOnlyForm dlg(nullptr);
  dlg.Show();
  guitest::Flush();
  const std::string plain = "Show and Print Only Items Assigned to";
  EXPECT_TRUE(dlg.AllRadioButton->Checked());
  ClickOn(dlg.AssignCheckBox);
  EXPECT_FALSE(dlg.AllRadioButton->Checked());
  EXPECT_EQ(dlg.AssignCheckBox->Caption(), plain);
  ClickOn(dlg.UnCheckedCheckBox);
  ClickOn(dlg.DateCheckBox);
  // With other limits chosen as well, the caption continues their sentence; choosing All brings
  // the plain wording back.
  EXPECT_EQ(dlg.AssignCheckBox->Caption(), "and Assigned to");
  ClickOn(dlg.AllRadioButton);
  EXPECT_FALSE(dlg.AssignCheckBox->Checked());
  EXPECT_FALSE(dlg.DateCheckBox->Checked());
  EXPECT_EQ(dlg.AssignCheckBox->Caption(), plain);
  EXPECT_FALSE(ShowOnlyUpdating);
}

TEST_F(ToDoDialogs, TheEventDateDialogAsksInTheDateFormatAndReportsItsButton) {
  TEventDateForm dlg(nullptr);
  EXPECT_EQ(dlg.Caption(), " Event Date");
  // Both rounds reuse one dialog, so the second also shows that the OK result of the first does
  // not linger.
  for (const bool ok : {true, false}) {
    TScriptedDialogs script;
    // ShowModal blocks until the dialog closes, so the checks and the closing input have to run
    // from this handler, set beforehand.
    script.OnModal([&](TCustomForm&) {
      guitest::Flush();
      EXPECT_EQ(dlg.CoverLabel2->Caption(), "Use  M/d/yyyy  date format");
      EXPECT_EQ(Screen()->ActiveControl(), dlg.WeddingDay);
      if (ok)
        ClickOn(dlg.OKBtn);
      else
        guitest::TypeKey(dlg.WeddingDay->Widget(), Qt::Key_Escape, Qt::NoModifier, "\x1b");
    });
    EXPECT_EQ(dlg.ShowModal(), ok ? mrOk : mrCancel);
    EXPECT_TRUE(script.Failures().empty());
  }
}

}  // namespace
