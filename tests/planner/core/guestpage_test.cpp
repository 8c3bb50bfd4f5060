// The Guest page driven through its controls by keys and clicks, with the
// guest file read back through a second table handle after each step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dataset/dbtable.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guestpage.h"
#include "planner/core/mainform.h"
#include "tests/planner/core/planner_run.h"
#include "tests/platform/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::RunPlanner;

void ClickTab(planner::TForm1* f, Integer tab) {
  TRect r = f->PageControl1->TabRect(tab);
  const Integer x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
  f->PageControl1->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, x, y);
  f->PageControl1->HandleMouse(WM_LBUTTONUP, {}, x, y);
}

// The last names of the guest file in record order, read through a handle of
// its own; "+" marks a guest invited to event 2.
std::string FileGuests(const std::string& dir) {
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName("GuestLst.dat");
  t.Open();
  std::string out;
  for (t.First(); !t.Eof(); t.Next()) {
    if (!out.empty()) out += ",";
    out += t.FieldByName("FirstN")->AsString() + " " + t.FieldByName("LastN")->AsString();
    if (t.FieldByName("Event_CkF2")->AsBoolean()) out += "+";
  }
  t.Close();
  return out;
}

std::string ShownOrder(TvcVDBTable* t) {
  std::string out;
  for (t->First(); !t->Eof(); t->Next()) out += (t->Bof() ? "" : ",") + t->FieldByName("LastN")->AsString();
  t->First();
  return out;
}

TEST(GuestPage, SortsFiltersAndKeepsTypingWhenShowingAllAgain) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [dir = dir.path()](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = [&failures](const std::string& what, const std::string& got, const std::string& want) {
      if (got != want) failures.push_back(what + ": got '" + got + "', want '" + want + "'");
    };
    // Entering the page opens (and here creates) the guest file.
    ClickTab(Form1, Form1->Guest->PageIndex());
    auto* page = static_cast<TGuestListForm*>(Form1->GuestListForm);
    if (!page || !DataForm->vcTable4->Active()) {
      failures.push_back("the guest page did not open the guest table");
      return Form1->Close();
    }
    // The fixture: event captions 1 and 2 (3 empty), and three guests.
    TvcVDBTable* s = DataForm->vcTable22;
    s->Edit();
    s->FieldByName("Event1")->SetAsString("Reception");
    s->FieldByName("Event2")->SetAsString("Rehearsal Dinner");
    for (int n = 3; n <= 9; ++n) s->FieldByName("Event" + std::to_string(n))->SetAsString(n == 3 ? "  " : "");
    s->Post();
    TvcVDBTable* g = DataForm->vcTable4;
    g->First();
    g->Delete();  // the blank first record of a new file
    const struct {
      const char *first, *last, *zip, *group;
      bool rehearsal;
    } guests[] = {{"Ann", "Cole", "30100", "Bride's coworkers", true},
                  {"Bob", "Abel", "90210", "Groom's coworkers", false},
                  {"Cy", "Baker", "10001", "Cousins", true}};
    for (const auto& c : guests) {
      g->Append();
      g->FieldByName("FirstN")->SetAsString(c.first);
      g->FieldByName("LastN")->SetAsString(c.last);
      g->FieldByName("ZipCode")->SetAsString(c.zip);
      g->FieldByName("Group")->SetAsString(c.group);
      g->FieldByName("Event_CkF2")->SetAsBoolean(c.rehearsal);
      g->Post();
    }
    page->FormShow();
    expect("event choices", std::to_string(page->ComboBox1->Items()->Count()), "3");

    // Sort: each key down on the sort box picks the next order.
    expect("by name", ShownOrder(g), "Abel,Baker,Cole");
    page->SortByComboBox->SetFocus();
    for (const char* want : {"Baker,Cole,Abel", "Cole,Baker,Abel"}) {
      guitest::TypeKey(page->SortByComboBox->Widget(), Qt::Key_Down);
      expect("sorted by " + page->SortByComboBox->Text(), ShownOrder(g), want);
    }

    // Filter on the second event by its caption, the last choice.
    page->ComboBox1->SetFocus();
    guitest::TypeKey(page->ComboBox1->Widget(), Qt::Key_End);
    expect("filter", g->Filter(), "Event_CkF2 = 'true'");
    expect("filtered guests", ShownOrder(g), "Cole,Baker");

    // Typing into the first name, then showing all again keeps the typing.
    page->DBEdit1->SetFocus();
    guitest::TypeKey(page->DBEdit1->Widget(), Qt::Key_End);
    guitest::TypeKey(page->DBEdit1->Widget(), Qt::Key_E, Qt::NoModifier, "e");
    page->ComboBox1->SetFocus();
    guitest::TypeKey(page->ComboBox1->Widget(), Qt::Key_Home);
    expect("filter after show all", g->Filter(), "");
    expect("file", FileGuests(dir), "Anne Cole+,Bob Abel,Cy Baker+");
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

}  // namespace
