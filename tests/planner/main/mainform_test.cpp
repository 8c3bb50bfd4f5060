// The main window driven through its tabs, menus and cover: every page in
// turn with the tidying of the guest table on each change, the hosted windows
// made once and sized with the window, and every way out keeping what was typed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/main/mainform.h"
#include "planner/core/smallforms.h"
#include "planner/main/winmain.h"
#include "platform/rtl/datetime.h"
#include "tests/planner/planner_run.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::RunPlanner;

// A small guest list, unsorted on disk: Cole, Abel, Baker.
void MakeGuests(const std::string& dir) {
  vdb::InitDatasetLayer();
  {
    vdb::TVDBTable t;
    t.SetDatabaseName(dir);
    t.SetTableName("GuestLst.dat");
    for (const planner::TGuestFieldDef& f : planner::GuestFieldDefs()) t.FieldDefs().Add(f.name, f.type, f.size);
    t.IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    t.IndexDefs().Add("GUESTINDEX", "LastN;AddLine1;Addressee", {});
    t.CreateTable();
    t.Open();
    for (const char* name : {"Cole", "Abel", "Baker"}) {
      t.Append();
      t.FieldByName("LastN")->SetAsString(name);
      t.Post();
    }
    t.Close();
  }
  vdb::ShutdownDatasetLayer();
}

std::string ReadSetting(const std::string& dir, const char* field) {
  vdb::InitDatasetLayer();
  std::string value;
  {
    vdb::TVDBTable t;
    t.SetDatabaseName(dir);
    t.SetTableName("WedDat2.dat");
    t.Open();
    value = t.FieldByName(field)->AsString();
    t.Close();
  }
  vdb::ShutdownDatasetLayer();
  return value;
}

void ClickAt(TControl* c, Integer x, Integer y) {
  c->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, x, y);
  c->HandleMouse(WM_LBUTTONUP, {}, x, y);
}

void ClickTab(planner::TForm1* f, Integer tab) {
  TRect r = f->PageControl1->TabRect(tab);
  ClickAt(f->PageControl1, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

TEST(MainWindow, EveryPageInTurnTidiesTheGuestTableAndKeepsItsWindow) {
  testsupport::TempDir dir;
  MakeGuests(dir.path());
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    TForm1* f = Form1;
    TvcVDBTable* guests = DataForm->vcTable4;
    auto fail = [&failures](const std::string& what, const std::string& page) {
      failures.push_back(page + ": " + what);
    };
    std::vector<TShellForm*> first_pass;
    // The cover's offer points at an address kept for examples: it is not made.
    if (f->Label2->Visible() || f->VendorLinkBitBtn->Visible() || f->Label1->Visible())
      failures.push_back("the cover offers a link that leads nowhere");
    // The wedding has a date, so the to-do page opens its list.
    DataForm->vcTable22->Edit();
    DataForm->vcTable22->FieldByName("EventToDoDate1")->SetAsString(DateToStr(Date() + 100));
    DataForm->vcTable22->Post();
    for (int pass = 0; pass < 2; ++pass) {
      for (Integer tab = 1; tab < 8; ++tab) {
        TTabSheet* page = f->PageControl1->Pages(tab);
        const std::string name = page->Caption();
        if (guests->Active()) {
          guests->SetIndexFieldNames("");
          guests->SetFilter("LastN = 'Cole'");
          guests->SetFiltered(true);
          guests->Last();
        }
        ClickTab(f, tab);
        if (f->PageControl1->ActivePage() != page) {
          fail("not shown", name);
          continue;
        }
        if (!guests->Active()) fail("guest table not opened", name);
        else if (guests->Filtered() || !guests->Filter().empty() || guests->IndexFieldNames() != "LastN" ||
                 guests->RecNo() != 1 || guests->FieldByName("LastN")->AsString() != "Abel")
          fail("guest table not tidied", name);
        if (GuestSheetActive != (page == f->Guest)) fail("guest sheet flag", name);
        TShellForm* hosted = page == f->Guest      ? f->GuestListForm
                             : page == f->Reports  ? f->ReportForm
                             : page == f->Budget   ? f->BudgetForm
                             : page == f->ToDo     ? f->EventForm
                             : page == f->Printing ? PrintForm
                             : page == f->Seating  ? f->SeatingForm
                                                   : f->FileForm;
        if (!hosted || hosted->Parent() != page) {
          fail("no hosted window", name);
          continue;
        }
        if (hosted->Width() != f->PageControl1->Width() - 8 || hosted->Height() != f->PageControl1->Height() - 28)
          fail("hosted window size", name);
        if (pass == 0) first_pass.push_back(hosted);
        else if (first_pass[static_cast<std::size_t>(tab - 1)] != hosted) fail("hosted window made again", name);
      }
    }
    if (!CommonControlsChecked || Com32Form) failures.push_back("the common-controls notice was not discarded");
    if (!DataForm->EventvcTable->Active()) failures.push_back("the to-do page did not open the wedding's list");
    // Entering the to-do page with no list open and no wedding date asks for
    // the date; refusing goes back to the cover.
    ClickTab(f, 0);
    DataForm->EventvcTable->Close();
    DataForm->vcTable22->Edit();
    DataForm->vcTable22->FieldByName("EventToDoDate1")->SetAsString("");
    DataForm->vcTable22->Post();
    ClickTab(f, 4);
    if (f->PageControl1->ActivePage() != f->Cover || ReturnToCover) failures.push_back("no return to the cover");
    // A bigger window resizes every hosted window.
    f->SetBounds(f->Left(), f->Top(), f->Width() + 100, f->Height() + 60);
    Application()->ProcessMessages();
    if (f->PageControl1->Width() != f->ClientWidth()) failures.push_back("page control does not fill the window");
    for (TShellForm* w : first_pass)
      if (w->Width() != f->PageControl1->Width() - 8 || w->Height() != f->PageControl1->Height() - 28)
        failures.push_back(w->Name() + " not resized");
    f->Close();
  }, {}, [](TScriptedDialogs& d) {
    d.Answer(mrOk);  // the welcome of a first run
    d.OnModal([](TCustomForm& dlg) {
      if (dlg.Name() != "EventDateForm") return;
      dlg.SetModalResult(mrCancel);
    });
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// Types into the cover's names window: a click on the bride's name opens it.
void TypeBridesName(std::vector<std::string>& failures, const std::string& text) {
  using namespace planner;
  ClickAt(Form1->BridesLabel, 20, 10);
  if (!NamesForm->Visible()) failures.push_back("names window not shown");
  NamesForm->DBEdit1->SetFocus();
  for (char c : text) {
    Word vk = static_cast<Word>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c == ' ' ? static_cast<int>(VK_SPACE) : c);
    NamesForm->DBEdit1->SimulateKey(vk, {}, c);
  }
  if (DataForm->vcTable22->State() != dsEdit) failures.push_back("typing did not start an edit");
}

TEST(MainWindow, EveryWayOutKeepsWhatWasTypedInTheSettingsTable) {
  for (const plannertest::WayOut& c : plannertest::WaysOut()) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    // The run that creates the table holds it exclusively: only closing it writes it out.
    auto r = RunPlanner(dir.path(), [&c](std::vector<std::string>& failures) {
      TypeBridesName(failures, "xyz");
      c.end();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, testing::IsEmpty());
    EXPECT_THAT(ReadSetting(dir.path(), "BridesName"), testing::HasSubstr("xyz"));
  }
}

// The pages' saves write their files once on a stop request, a repeated
// request and the run's last close included.
TEST(MainWindow, AStopRequestRunsThePagesSavesOnce) {
  testsupport::TempDir dir;
  const std::string log = dir.file("saves.log");
  auto r = RunPlanner(dir.path(), [&log](std::vector<std::string>&) {
    planner::SetSaveHook("Counted", [log] { std::ofstream(log, std::ios::app) << "saved\n"; });
    planner::RequestStop();
    planner::RequestStop();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_EQ(testsupport::ReadFileBytes(log), "saved\n");
}

TEST(MainWindow, SaveAllPostsTheEditAndSaysSo) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    TypeBridesName(failures, "abc");
    planner::Form1->SaveAllFiles1->Click();
    if (planner::DataForm->vcTable22->State() != dsBrowse) failures.push_back("settings record not posted");
    planner::EndProgram();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[1], std::string("Velmora|") + planner::kSavedMessage);
}

TEST(MainWindow, HelpSaysNoHelpFileIsInstalled) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>&) {
    planner::Form1->GeneralInformation1->Click();
    planner::Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[1], "Velmora|No help file is installed.");
}

}  // namespace
