// What the couple confirms in the settings record (the names window's Done,
// the wedding date's OK, a margin arrow, a label font's OK, Save All) is in
// the settings file when the click returns: another process reads it there
// while the planner keeps its tables open, and it survives the planner being
// killed at once. The same in the first session of a data folder, which
// makes the file, as in a later one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "planner/core/datamod.h"
#include "planner/core/smallforms.h"
#include "planner/guests/guestpage.h"
#include "planner/seating_budget/budget.h"
#include "planner/core/settings.h"
#include "planner/printcentre/labelpreview.h"
#include "planner/printcentre/printform.h"
#include "planner/todo/tododlgs.h"
#include "planner/todo/todotables.h"
#include "platform/rtl/datetime.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/ui_steps.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::ClickControl;
using plannertest::ClickTab;
using plannertest::ReadInOtherProcess;
using plannertest::RunPlanner;

void Retype(TWinControl* c, const std::string& text) {
  c->SetFocus();
  guitest::TypeKey(c->Widget(), Qt::Key_Home);
  guitest::TypeKey(c->Widget(), Qt::Key_End, Qt::ShiftModifier);
  guitest::TypeKey(c->Widget(), Qt::Key_Delete);
  guitest::TypeText(c, text);
  guitest::Flush();
}

void TypeBridesName(const std::string& name) {
  ClickControl(planner::Form1->BridesLabel);
  Retype(planner::NamesForm->DBEdit1, name);
}

void OpenLabelsPage() {
  using namespace planner;
  ClickTab(Form1, Form1->Printing->PageIndex());
  TRect r = PrintForm->ExtPageControl1->TabRect(PrintForm->Labels->PageIndex());
  guitest::Click(PrintForm->ExtPageControl1->Widget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
}

// The component named `name` anywhere among what `root` owns.
TComponent* FindNamed(TComponent* root, const std::string& name) {
  for (int i = 0; i < root->ComponentCount(); ++i) {
    TComponent* c = root->Components(i);
    if (c->Name() == name) return c;
    if (TComponent* found = FindNamed(c, name)) return found;
  }
  return nullptr;
}

struct Case {
  const char* name;
  const char* field;  // of the settings record
  std::string want;
  std::function<void()> step;                        // what the user does
  std::function<void(TScriptedDialogs&)> dialogs;    // the dialogs the step opens
};

std::vector<Case> Cases() {
  const std::string wedding = DateToStr(Date() + 200);
  return {
      {"names window, Done", "BridesName", "Zelda",
       [] {
         TypeBridesName("Zelda");
         ClickControl(planner::NamesForm->BitBtn1);
       },
       {}},
      {"names typed, Save All", "BridesName", "Ysolde",
       [] {
         TypeBridesName("Ysolde");
         planner::Form1->SaveAllFiles1->Click();
       },
       {}},
      {"wedding date, OK", "EventToDoDate1", wedding,
       [] { ClickTab(planner::Form1, planner::Form1->ToDo->PageIndex()); },
       [wedding](TScriptedDialogs& d) {
         d.OnModal([wedding](TCustomForm& f) {
           auto& dlg = static_cast<planner::TEventDateForm&>(f);
           Retype(dlg.WeddingDay, wedding);
           ClickControl(dlg.OKBtn);
         });
       }},
      {"label top margin, arrow up", "LabelTopMargin", "0.125",
       [] {
         OpenLabelsPage();
         ClickControl(static_cast<TControl*>(FindNamed(planner::PrintForm, "BitBtn10")));
       },
       {}},
      {"label font, OK", "LabelFontSize", "17",
       [] {
         OpenLabelsPage();
         ClickControl(planner::PrintForm->LabelFontBitBtn);
       },
       [](TScriptedDialogs& d) { d.AcceptFont([](TFont& f) { f.SetSize(17); }); }},
  };
}

TEST(KeepSettings, WhatIsConfirmedIsOnDiskAtOnceAndSurvivesAKill) {
  for (const Case& c : Cases()) {
    for (bool first_session : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (first_session ? ", first session" : ", later session"));
      testsupport::TempDir dir;
      if (!first_session) {
        auto made = RunPlanner(dir.path(), [](std::vector<std::string>&) { planner::Form1->Close(); });
        ASSERT_EQ(made.status, 0);
      }
      auto r = RunPlanner(
          dir.path(),
          [&c, path = dir.path()](std::vector<std::string>& failures) {
            c.step();
            const std::string got = ReadInOtherProcess(path, "WedDat2.dat", {c.field});
            if (got != c.want) failures.push_back(std::string(c.field) + " on disk: '" + got + "'");
            if (std::string(c.field) == "EventToDoDate1" &&
                ReadInOtherProcess(path, planner::ToDoTableName(1), {"ITEM"}).empty())
              failures.push_back("the wedding's to-do list is not on disk");
            // Found wrong: the run ends normally to report it.
            if (!failures.empty()) return planner::Form1->Close();
            raise(SIGKILL);
          },
          {},
          [&c, first_session](TScriptedDialogs& d) {
            if (first_session) d.Answer(mrOk);  // the welcome
            if (c.dialogs) c.dialogs(d);
          });
      EXPECT_THAT(r.failures, testing::IsEmpty());
      EXPECT_EQ(r.status, -1) << "the run was not killed";
      EXPECT_EQ(ReadInOtherProcess(dir.path(), "WedDat2.dat", {c.field}), c.want) << "after the kill";
    }
  }
}

}  // namespace

// Save All, closing the window and File > Exit say "saved" only when every
// write succeeded: with the files refused any write (a size limit of one
// byte), each names what was not saved, the settings record or a budget
// cell being typed.
TEST(KeepSettings, EveryWayOfSavingSaysSoWhenAWriteFails) {
  const struct {
    const char* way;
    std::function<void()> type;  // what is left unsaved
    std::function<void()> save;
    const char* named;           // what the message names first
  } cases[] = {
      {"Save All", [] { TypeBridesName("Xenia"); }, [] { planner::Form1->SaveAllFiles1->Click(); }, "WedDat2"},
      {"closing the window", [] { TypeBridesName("Xenia"); }, [] { planner::Form1->Close(); }, "WedDat2"},
      {"File > Exit",
       [] {
         using namespace planner;
         ClickTab(Form1, Form1->Budget->PageIndex());
         auto* page = static_cast<TBudgetForm*>(Form1->BudgetForm);
         TRect r = page->vcDBGrid1->CellRect(page->vcDBGrid1->IndicatorOffset() + 3, 1);
         guitest::Click(page->vcDBGrid1->ClientWidget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
         guitest::TypeScript(Screen()->ActiveControl(), "77");
         guitest::Flush();
       },
       [] { planner::Form1->Exit1->Click(); }, "Budget"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    testsupport::TempDir dir;
    auto r = RunPlanner(dir.path(), [&c](std::vector<std::string>&) {
      c.type();
      rlimit before{};
      getrlimit(RLIMIT_FSIZE, &before);
      signal(SIGXFSZ, SIG_IGN);
      rlimit tiny = before;
      tiny.rlim_cur = 1;
      setrlimit(RLIMIT_FSIZE, &tiny);
      c.save();
      setrlimit(RLIMIT_FSIZE, &before);
      if (!Application()->Terminated()) planner::Form1->Close();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, testing::IsEmpty());
    ASSERT_GE(r.messages.size(), 2u);
    EXPECT_THAT(r.messages[1], testing::StartsWith(std::string("Velmora|") + planner::kNotSavedMessage + c.named));
    for (const std::string& m : r.messages) EXPECT_THAT(m, testing::Not(testing::HasSubstr("Data Files Saved.")));
  }
}

// The seating plan is kept in a file of its own: when writing it fails, Save
// All, closing the window and File > Exit each say the data was not saved and
// name the plan and why; the page keeps it marked edited, and the plan is
// written once there is room again.
TEST(KeepSettings, EveryWayOfSavingNamesASeatingPlanThatWasNotWritten) {
  const struct {
    const char* way;
    std::function<void()> save;
  } cases[] = {
      {"Save All", [] { planner::Form1->SaveAllFiles1->Click(); }},
      {"closing the window", [] { planner::Form1->Close(); }},
      {"File > Exit", [] { planner::Form1->Exit1->Click(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    testsupport::TempDir dir;
    auto r = RunPlanner(dir.path(), [&c](std::vector<std::string>& failures) {
      using namespace planner;
      plannertest::EditSeatingPlan(false);
      c.save();
      os::SetReplaceFileFault({});
      if (Application()->Terminated()) return;
      if (!static_cast<TSeatingForm*>(Form1->SeatingForm)->EditedLabel->Visible())
        failures.push_back("the plan no longer shows as edited");
      Form1->Close();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, testing::IsEmpty());
    EXPECT_THAT(r.messages, testing::Contains(testing::StartsWith(
                                std::string("Velmora|") + planner::kNotSavedMessage +
                                "Seating: the seating tree was not saved. Cannot write file \"" +
                                std::filesystem::canonical(dir.path()).string() + "/Seating.dat\"")));
    EXPECT_THAT(r.messages, testing::Contains(testing::StartsWith("Saving Seating-Tree|The seating tree was not saved.")));
    for (const std::string& m : r.messages) EXPECT_THAT(m, testing::Not(testing::HasSubstr("Data Files Saved.")));
    if (std::string(c.way) == "Save All") {
      const planner::TSeatingPlan kept = planner::DecodeSeatingFile(planner::ReadSeatingBytes(dir.file("Seating.dat")));
      EXPECT_EQ(kept.trees[0].size() + kept.trees[1].size(), 2u) << "the new table, written when the window closed";
    }
  }
}

// The seating plan is saved with the number of guests it was made from, kept
// in the settings record: when that record cannot take it (held by another
// editor), the plan is on disk but the save says what was not kept, by the
// button and by Save All alike, instead of "saved".
TEST(KeepSettings, ASeatingSaveSaysWhenItsGuestCountWasNotKept) {
  const struct {
    const char* way;
    std::function<void()> save;
    std::string said;  // the start of what the user is told
  } cases[] = {
      {"Save Tree",
       [] { ClickControl(static_cast<planner::TSeatingForm*>(planner::Form1->SeatingForm)->SaveButton); },
       "Saving Seating-Tree|The seating tree was saved, but not the count of guests kept with it.\n\n"},
      {"Save All", [] { planner::Form1->SaveAllFiles1->Click(); },
       std::string("Velmora|") + planner::kNotSavedMessage +
           "Seating: the seating tree was saved, but not the count of guests kept with it. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    testsupport::TempDir dir;
    auto r = RunPlanner(dir.path(), [&c](std::vector<std::string>& failures) {
      using namespace planner;
      plannertest::EditSeatingPlan();
      vdb::TVDBTable other;
      other.SetDatabaseName(DataDir);
      other.SetTableName("WedDat2.dat");
      other.Open();
      other.Edit();
      c.save();
      other.Cancel();
      other.Close();
      if (static_cast<TSeatingForm*>(Form1->SeatingForm)->EditedLabel->Visible())
        failures.push_back("the plan still shows as edited");
      Form1->Close();
    }, {}, [](TScriptedDialogs& d) { d.Answer(mrOk).Answer(mrOk).Answer(mrYes); });  // welcome, reminder, overwrite
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, testing::IsEmpty());
    EXPECT_THAT(r.messages, testing::Contains(testing::StartsWith(c.said)));
    for (const std::string& m : r.messages) {
      EXPECT_THAT(m, testing::Not(testing::HasSubstr("Data Files Saved.")));
      EXPECT_THAT(m, testing::Not(testing::HasSubstr("Seating Tree Saved")));
    }
    const planner::TSeatingPlan kept = planner::DecodeSeatingFile(planner::ReadSeatingBytes(dir.file("Seating.dat")));
    EXPECT_EQ(kept.trees[0].size() + kept.trees[1].size(), 2u) << "the plan itself is saved";
  }
}

// A data folder the program may not write: the start says so once, the data
// is shown read-only (typing changes nothing, adding is not offered, nothing
// is refused with an error), and Save All does not claim to have saved. A
// folder without data yet is refused at the start.
TEST(KeepSettings, AReadOnlyFolderIsSaidOnceAndShownReadOnly) {
  namespace fs = std::filesystem;
  const auto write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  testsupport::TempDir dir;
  auto made = RunPlanner(dir.path(), [](std::vector<std::string>&) {
    using namespace planner;
    ClickTab(Form1, Form1->Guest->PageIndex());
    TvcVDBTable* g = DataForm->vcTable4;
    g->Append();
    g->FieldByName("LastN")->SetAsString("Abel");
    g->Post();
    Form1->Close();
  });
  ASSERT_EQ(made.status, 0);
  for (const auto& e : fs::directory_iterator(dir.path())) fs::permissions(e.path(), write_bits, fs::perm_options::remove);
  fs::permissions(dir.path(), write_bits, fs::perm_options::remove);
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    ClickTab(Form1, Form1->Guest->PageIndex());
    auto* page = static_cast<TGuestListForm*>(Form1->GuestListForm);
    ClickControl(page->DBEdit1);
    guitest::TypeText(page->DBEdit1, "Ann");
    guitest::Flush();
    if (DataForm->vcTable4->State() != dsBrowse) failures.push_back("typing started an edit");
    ClickControl(page->Invited[2]);
    ClickControl(page->NewGuestNewBitBtn);
    if (page->NewGuestNewBitBtn->Enabled()) failures.push_back("adding a guest is offered");
    TypeBridesName("Zoe");
    ClickControl(NamesForm->BitBtn1);
    for (Integer tab = 2; tab < 8; ++tab) ClickTab(Form1, tab);
    ClickTab(Form1, Form1->Budget->PageIndex());
    auto* budget = static_cast<TBudgetForm*>(Form1->BudgetForm);
    for (TDBNavigator* nav : {budget->DBNavigator1, budget->DBNavigator2}) {
      TNavButton* b = nav->Buttons(nbInsert);
      guitest::Click(nav->Widget(), QPoint(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2));
    }
    TRect cell = budget->vcDBGrid1->CellRect(budget->vcDBGrid1->IndicatorOffset() + 3, 1);
    guitest::Click(budget->vcDBGrid1->ClientWidget(), QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
    guitest::TypeScript(Screen()->ActiveControl(), "77{Tab}");
    guitest::Flush();
    Form1->SaveAllFiles1->Click();
    Form1->Close();
  }, {}, [](TScriptedDialogs& d) {
    d.Answer(mrOk);  // the folder cannot be written
    d.OnModal([](TCustomForm& f) { f.SetModalResult(mrCancel); });  // no wedding date yet
  });
  testsupport::TempDir empty;
  fs::permissions(empty.path(), write_bits, fs::perm_options::remove);
  auto refused = RunPlanner(empty.path(), [](std::vector<std::string>& failures) {
    failures.push_back("the main window ran");
    planner::Form1->Close();
  });
  fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(empty.path(), fs::perms::owner_write, fs::perm_options::add);

  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  const std::string data_dir = fs::canonical(dir.path()).string();
  ASSERT_EQ(r.messages.size(), 2u) << testing::PrintToString(r.messages);
  EXPECT_EQ(r.messages[0], "Velmora|" + planner::ReadOnlyFolderMessage(data_dir));
  EXPECT_THAT(r.messages[1], testing::StartsWith(std::string("Velmora|") + planner::kNotSavedMessage + data_dir));
  EXPECT_EQ(ReadInOtherProcess(dir.path(), "GuestLst.dat", {"LastN", "FirstN"}), "Abel|");

  EXPECT_EQ(refused.status, 0);
  EXPECT_THAT(refused.failures, testing::IsEmpty());
  EXPECT_THAT(refused.messages,
              testing::ElementsAre("Velmora|" + planner::UnwritableNewFolderMessage(fs::canonical(empty.path()).string())));
}

// Numbers of the settings record far out of range (written by another
// program or a damaged file) are clamped before anything is computed from
// them: the label sheet to the preview's 36 cells, font sizes to the
// largest a layout takes.
TEST(KeepSettings, OutOfRangeNumbersAreClampedBeforeUse) {
  testsupport::TempDir dir;
  ASSERT_EQ(RunPlanner(dir.path(), [](std::vector<std::string>&) { planner::Form1->Close(); }).status, 0);
  vdb::InitDatasetLayer();
  {
    vdb::TVDBTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("WedDat2.dat");
    t.Open();
    t.Edit();
    t.FieldByName("InvEnvCols")->SetAsInteger(2147483647);
    t.FieldByName("InvEnvRows")->SetAsInteger(2147483647);
    t.FieldByName("LabelFontSize")->SetAsFloat(1e300);
    t.FieldByName("RSVPEd2")->SetAsFloat(-1e300);
    t.FieldByName("FontSize")->SetAsInteger(2147483647);
    t.Post();
    t.Close();
  }
  vdb::ShutdownDatasetLayer();
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = plannertest::Expecter(failures);
    ClickTab(Form1, Form1->Printing->PageIndex());
    expect("fill button", PrintForm->FillNextBitBtn->Caption(), "Fill Next 36");
    expect("label font size", std::to_string(MailForm->Font()->Size()), std::to_string(kMaxFontSize));
    expect("card font size", std::to_string(PrintForm->RSVPMemo->Font()->Size()), "0");
    expect("cover font size", std::to_string(Form1->BridesLabel->Font()->Size()), std::to_string(kMaxFontSize));
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}
