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
#include "planner/fileutils/fileutil.h"
#include "planner/guests/guestpage.h"
#include "planner/printcentre/printform.h"
#include "planner/seating_budget/seating.h"
#include "planner/main/winmain.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"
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

// The window made larger and smaller: the lists, trees and tabs take the
// room, what lies under a list keeps its distance to the bottom edge, and
// the rest stays where it was.
TEST(MainWindow, ThePagesListsAndTreesGrowAndShrinkWithTheWindow) {
  testsupport::TempDir dir;
  MakeGuests(dir.path());
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    TForm1* f = Form1;
    for (Integer tab : {1, 6, 7, 5}) ClickTab(f, tab);
    // The print centre's envelopes page shows its guest list.
    TRect envelopes = PrintForm->ExtPageControl1->TabRect(2);
    ClickAt(PrintForm->ExtPageControl1, (envelopes.Left + envelopes.Right) / 2, (envelopes.Top + envelopes.Bottom) / 2);
    if (!PrintForm->vcDBGrid1->Showing()) failures.push_back("the print centre's guest list is not shown");
    auto* guests = static_cast<TGuestListForm*>(f->GuestListForm);
    auto* seating = static_cast<TSeatingForm*>(f->SeatingForm);
    if (!guests || !seating || !PrintForm || !FileForm) {
      failures.push_back("a page was not made");
      f->Close();
      return;
    }
    enum Measure { kLeft, kTop, kWidth, kHeight, kTreesWidth };
    struct Follows {
      const char* name;
      TControl* control;
      Measure measure;
      int per_width, per_height;  // how the measure follows the window's growth
    };
    const std::vector<Follows> follows = {
        {"guest list height", guests->vcDBGrid1, kHeight, 0, 1},
        {"guest list width", guests->vcDBGrid1, kWidth, 0, 0},
        {"guest side tabs width", guests->ExtPageControl5, kWidth, 1, 0},
        {"guest side tabs height", guests->ExtPageControl5, kHeight, 0, 1},
        {"new guest button to the bottom", guests->NewGuestNewBitBtn, kTop, 0, 1},
        {"new guest button left", guests->NewGuestNewBitBtn, kLeft, 0, 0},
        {"seating tree height", seating->TreeView1, kHeight, 0, 1},
        {"seating trees width", seating->TreeView1, kTreesWidth, 1, 0},
        {"print centre list height", PrintForm->vcDBGrid1, kHeight, 0, 1},
        {"print centre sort to the bottom", PrintForm->SortByComboBox, kTop, 0, 1},
        {"import grid height", FileForm->StringGrid1, kHeight, 0, 1},
    };
    auto measure = [&](const Follows& c) {
      switch (c.measure) {
        case kLeft: return c.control->Left();
        case kTop: return c.control->Top();
        case kWidth: return c.control->Width();
        case kHeight: return c.control->Height();
        case kTreesWidth: return seating->TreeView1->Width() + seating->TreeView2->Width();
      }
      return 0;
    };
    std::vector<Integer> first;
    for (const Follows& c : follows) first.push_back(measure(c));
    const Integer w0 = f->Width(), h0 = f->Height();
    struct Size {
      Integer dw, dh;
    };
    for (Size s : {Size{300, 240}, Size{-120, -80}, Size{40, 400}, Size{0, 0}}) {
      f->SetBounds(f->Left(), f->Top(), w0 + s.dw, h0 + s.dh);
      Application()->ProcessMessages();
      const std::string size = std::to_string(s.dw) + "," + std::to_string(s.dh) + ": ";
      for (std::size_t i = 0; i < follows.size(); ++i) {
        const Follows& c = follows[i];
        const Integer want = first[i] + c.per_width * s.dw + c.per_height * s.dh;
        // Two trees share an odd width with a pixel to spare.
        const Integer slack = c.measure == kTreesWidth ? 1 : 0;
        const Integer got = measure(c);
        if (got < want - slack || got > want + slack)
          failures.push_back(size + c.name + " is " + std::to_string(got) + ", not " + std::to_string(want));
      }
    }
    f->Close();
  }, {}, [](TScriptedDialogs& d) { d.Answer(mrOk); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// Every window with a frame of its own has a caption a person can read:
// not empty, not the window's programming name.
TEST(MainWindow, EveryFramedWindowHasAReadableCaption) {
  testsupport::TempDir dir;
  MakeGuests(dir.path());
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    // The pages made too, with the windows they make.
    for (Integer tab = 1; tab < 8; ++tab) ClickTab(Form1, tab);
    int framed = 0;
    for (int i = 0; i < Screen()->FormCount(); ++i) {
      TCustomForm* f = Screen()->Forms(i);
      if (f->BorderStyle() == bsNone || f->Parent()) continue;
      ++framed;
      const std::string caption = Trim(f->Caption());
      if (caption.empty() || caption == f->Name())
        failures.push_back(f->Name() + ": caption '" + f->Caption() + "'");
    }
    if (framed < 4) failures.push_back("only " + std::to_string(framed) + " framed windows found");
    Form1->Close();
  }, {}, [](TScriptedDialogs& d) {
    d.Answer(mrOk);
    d.OnModal([](TCustomForm& dlg) { dlg.SetModalResult(mrCancel); });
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
