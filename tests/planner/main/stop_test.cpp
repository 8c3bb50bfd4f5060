// A request to stop (the signal a user's `kill` sends) whose saves cannot
// write: whichever page holds what was left unsaved, the run opens nothing
// that waits for the user, says on standard error what was not saved (the
// page or table, and why), ends with status 1, and leaves the files as they
// were before the stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QTextEdit>
#include <cctype>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/richedit/vcricheditform.h"
#include "gui/backend_richedit.h"
#include "planner/core/datamod.h"
#include "planner/core/smallforms.h"
#include "planner/guests/guestpage.h"
#include "planner/main/winmain.h"
#include "planner/printcentre/invitation.h"
#include "planner/printcentre/printform.h"
#include "planner/seating_budget/budget.h"
#include "planner/seating_budget/seatingfile.h"
#include "planner/todo/tododlgs.h"
#include "planner/todo/todopage.h"
#include "platform/rtl/datetime.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/printcentre/printcentre_drive.h"
#include "tests/planner/ui_steps.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::ClickControl;
using plannertest::ClickTab;
using plannertest::RunPlanner;

// Keys typed where the focus is (a grid's first key opens its cell editor).
void TypeKeys(TWinControl* start, const std::string& text) {
  for (char ch : text) {
    TWinControl* active = Screen()->ActiveControl();
    QWidget* target = active && active->Widget() ? active->Widget() : start->Widget();
    guitest::TypeKey(target, std::toupper(static_cast<unsigned char>(ch)), Qt::NoModifier, QString(QChar(ch)));
  }
  guitest::Flush();
}

void ClickCell(TvcDBGrid* g, int data_col, int data_row) {
  const TRect r = g->CellRect(g->IndicatorOffset() + data_col, data_row + 1);
  guitest::Click(g->ClientWidget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
  guitest::Flush();
}

// From here on no file of the run can grow past one byte: every write of
// the data folder fails (as on a folder that cannot be written). The files
// named are first copied aside as "NAME.before" for the parent to compare.
void NoRoomFromNow(const std::vector<std::string>& keep) {
  for (const std::string& name : keep) {
    const std::string path = planner::DataFile(name);
    testsupport::WriteFileBytes(path + ".before",
                                os::FileExists(path) ? testsupport::ReadFileBytes(path) : std::string("<none>"));
  }
  signal(SIGXFSZ, SIG_IGN);
  rlimit tiny{};
  getrlimit(RLIMIT_FSIZE, &tiny);
  tiny.rlim_cur = 1;
  setrlimit(RLIMIT_FSIZE, &tiny);
}

struct Case {
  const char* page;
  std::vector<std::string> keep;  // files the failed saves must leave as they were
  std::string said;               // what standard error names as not saved
  // What the user leaves unsaved; it then calls `stop` (from inside a window
  // of its own where the page's editing happens in one).
  std::function<void(const std::function<void()>& stop)> edit;
  std::function<void(TScriptedDialogs&, const std::function<void()>& stop)> dialogs = {};
};

std::vector<Case> Cases() {
  using namespace planner;
  const std::string wedding = DateToStr(Date() + 200);
  return {
      {"seating plan", {"Seating.dat"}, "Seating: the seating tree was not saved.",
       [](const std::function<void()>& stop) {
         plannertest::EditSeatingPlan();
         stop();
       }},
      {"budget cell", {"Budget1.DAT", "Budget2.DAT"}, "Budget",
       [](const std::function<void()>& stop) {
         ClickTab(Form1, Form1->Budget->PageIndex());
         auto* page = static_cast<TBudgetForm*>(Form1->BudgetForm);
         ClickCell(page->vcDBGrid1, 3, 0);
         TypeKeys(page->vcDBGrid1, "77");
         stop();
       }},
      {"couple's names", {"WedDat2.DAT"}, "WedDat2",
       [](const std::function<void()>& stop) {
         ClickControl(Form1->BridesLabel);
         ClickControl(NamesForm->DBEdit1);
         TypeKeys(NamesForm->DBEdit1, "xenia");
         stop();
       }},
      {"guest", {"GuestLst.DAT"}, "GuestLst",
       [](const std::function<void()>& stop) {
         ClickTab(Form1, Form1->Guest->PageIndex());
         TvcVDBTable* g = DataForm->vcTable4;
         g->Append();
         g->FieldByName("LastN")->SetAsString("Abel");
         g->Post();
         auto* page = static_cast<TGuestListForm*>(Form1->GuestListForm);
         ClickControl(page->DBEdit1);
         TypeKeys(page->DBEdit1, "ann");
         stop();
       }},
      {"to-do item", {"Event1.DAT"}, "Event1",
       [](const std::function<void()>& stop) {
         ClickTab(Form1, Form1->ToDo->PageIndex());
         auto* page = static_cast<TEventForm*>(Form1->EventForm);
         ClickCell(page->vcDBGrid1, 3, 1);
         TypeKeys(page->vcDBGrid1, "ann");
         stop();
       },
       [wedding](TScriptedDialogs& d, const std::function<void()>&) {
         d.OnModal([wedding](TCustomForm& f) {
           auto& dlg = static_cast<TEventDateForm&>(f);
           dlg.WeddingDay->SetFocus();
           guitest::TypeKey(dlg.WeddingDay->Widget(), Qt::Key_Home);
           guitest::TypeKey(dlg.WeddingDay->Widget(), Qt::Key_End, Qt::ShiftModifier);
           guitest::TypeKey(dlg.WeddingDay->Widget(), Qt::Key_Delete);
           guitest::TypeText(dlg.WeddingDay, wedding);
           ClickControl(dlg.OKBtn);
         });
       }},
      {"print centre margin", {"WedDat2.DAT"}, "WedDat2",
       [](const std::function<void()>& stop) {
         printcentretest::OpenPrintCentrePage(PrintForm->Labels);
         printcentretest::Retype(PrintForm->LabelTopMargin, "0.75");
         stop();
       }},
      {"invitation editor", {"WedDat2.DAT"}, "WedDat2",
       [](const std::function<void()>&) {
         printcentretest::OpenPrintCentrePage(PrintForm->Invitations);
         ClickControl(InvitationForm->AdvancedBitBtn);
       },
       [](TScriptedDialogs& d, const std::function<void()>& stop) {
         // The stop reaches the editor's own window with the typing in it.
         d.OnModal([stop](TCustomForm& f) {
           TvcCustomRichEdit* text = static_cast<TvcRichEditForm&>(f).RichEdit1;
           text->SetFocus();
           QWidget* w = text->Backend().Edit();
           for (char c : std::string("dear"))
             guitest::TypeKey(w, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
           stop();
         });
       }},
  };
}

TEST(StopRequest, ASaveThatCannotWriteIsSaidOnStandardErrorAndEndsTheRunWithStatusOne) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.page);
    testsupport::TempDir dir;
    // The signal itself where the page's editing happens in the main window;
    // inside a window of its own, the request its handler makes.
    const std::function<void()> signal_stop = [keep = c.keep] {
      NoRoomFromNow(keep);
      raise(SIGTERM);
    };
    const std::function<void()> direct_stop = [keep = c.keep] {
      NoRoomFromNow(keep);
      planner::RequestStop();
    };
    auto r = RunPlanner(
        dir.path(), [&](std::vector<std::string>&) { c.edit(signal_stop); }, {},
        [&](TScriptedDialogs& d) {
          d.Answer(mrOk);  // the welcome
          if (c.dialogs) c.dialogs(d, direct_stop);
        },
        true);
    EXPECT_EQ(r.status, 1) << r.err << testing::PrintToString(r.messages);
    EXPECT_THAT(r.failures, testing::IsEmpty());
    for (const std::string& m : r.messages) EXPECT_THAT(m, testing::Not(testing::HasSubstr("not saved"))) << m;
    EXPECT_THAT(r.err, testing::HasSubstr("Velmora: not saved on stopping: " + c.said));
    // A reason follows what was not saved.
    const std::size_t at = r.err.find("not saved on stopping: " + c.said);
    if (at != std::string::npos) {
      const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
      EXPECT_GT(line.size(), std::string("not saved on stopping: ").size() + c.said.size() + 8) << line;
    }
    for (const std::string& name : c.keep)
      EXPECT_EQ(testsupport::ReadFileBytes(dir.file(name)), testsupport::ReadFileBytes(dir.file(name + ".before")))
          << name;
  }
}

// A second request while the first one's saves run changes nothing: the
// saves run once and nothing more is said.
TEST(StopRequest, ASecondRequestDuringTheStopAddsNothing) {
  testsupport::TempDir dir;
  const std::string log = dir.file("saves.log");
  auto r = RunPlanner(
      dir.path(),
      [&log](std::vector<std::string>&) {
        planner::SetSaveHook("Twice", [log] {
          std::ofstream(log, std::ios::app) << "saved\n";
          raise(SIGTERM);
          Application()->ProcessMessages();
          throw Exception("no room");
        });
        raise(SIGTERM);
      },
      {}, {}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_EQ(testsupport::ReadFileBytes(log), "saved\n");
  EXPECT_THAT(r.err, testing::HasSubstr("Velmora: not saved on stopping: Twice: no room\n"));
  EXPECT_EQ(r.err.find("not saved on stopping"), r.err.rfind("not saved on stopping")) << r.err;
}

// A stop request while the seating page reminds the user to save a table
// just added: the plan counts as edited already, so the stop saves it.
TEST(StopRequest, AStopDuringTheSeatingReminderSavesTheTableJustAdded) {
  testsupport::TempDir dir;
  // Past the first start's welcome, which the desktop's box would wait on.
  ASSERT_EQ(RunPlanner(dir.path(), [](std::vector<std::string>&) { planner::Form1->Close(); }).status, 0);
  auto r = RunPlanner(
      dir.path(), [](std::vector<std::string>&) { plannertest::EditSeatingPlan(); },
      [] { static plannertest::TStopInDialog stop("make added tables permanent"); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  const planner::TSeatingPlan kept = planner::DecodeSeatingFile(planner::ReadSeatingBytes(dir.file("Seating.dat")));
  ASSERT_EQ(kept.trees[0].size(), 2u);
  EXPECT_EQ(kept.trees[0][1].text, "New Table");
}

}  // namespace
