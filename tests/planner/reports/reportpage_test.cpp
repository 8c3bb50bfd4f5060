// The Reports page driven through its controls by clicks and keys in a planner
// run: every report kind over one fixture guest list, with the guests shown
// and the counts compared with what the rules give for the fixture; columns,
// sorting, the gift panel (read back through a second table handle) and
// leaving the page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "controls/grid/vcmemodlg.h"
#include "planner/reports/calligrapher.h"
#include "planner/reports/reportform.h"
#include "gui/printers.h"
#include "platform/rtl/strings.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/ui_steps.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using plannertest::Expecter;
using plannertest::RunPlanner;
using plannertest::RunResult;
using plannertest::ClickControl;
using plannertest::ClickNav;
using plannertest::ClickTab;
using plannertest::ExpectCleanRun;
using Guest = std::map<std::string, std::string>;

// Seven parties that between them meet and miss every kind's conditions.
const std::vector<Guest> kGuests = {
    {{"LastN", "Adams"}, {"Event_CkF1", "True"}, {"RSVP_CkF1", "True"}, {"Event_CkF2", "True"},
     {"RSVP_CkF2", "True"}, {"Guest", "Ann Adams"}, {"GuestEvent_CkF2", "True"}, {"GuestRSVP_CkF2", "True"},
     {"GuestRSVP_CkF1", "True"}, {"GuestOfBri", "True"}, {"Gift2", "Vase"}, {"ThankYou2", "True"},
     {"Register2", "True"}, {"FirstNMenu", "1"}, {"GuestMenu", "3"}, {"Acc_Stay", "Inn"}, {"ZipCode", "30000"},
     {"Group", "B"}},
    {{"LastN", "Baker"}, {"IsAKid", "True"}, {"KidsAge", "7"}, {"Event_CkF2", "True"}, {"RSVP_CkNoF2", "True"},
     {"GuestOfCk3", "True"}, {"Event_CkF1", "True"}, {"RSVP_CkF1", "True"}, {"FirstNMenu", "3"},
     {"ZipCode", "10000"}, {"Group", "C"}},
    {{"LastN", "Cole"}, {"IsAKid", "True"}, {"KidsAge", "7 yrs"}, {"Event_CkF2", "True"}, {"Guest", "   "},
     {"GuestEvent_CkF2", "True"}, {"Gift2", "Clock"}, {"Return2", "True"}, {"ZipCode", "20000"}, {"Group", "A"}},
    {{"LastN", "Dunn"}, {"Guest", "Dan Dunn"}, {"GuestOfCk5", "True"}, {"GuestOfGro", "True"},
     {"Acc_ArrAt", "JFK"}, {"FirstAttendant", "Usher"}, {"ZipCode", "50000"}, {"Group", "B"}},
    {{"LastN", "Evans"}, {"IsAKid", "True"}, {"KidsAge", "32"}, {"Event_CkF2", "True"}, {"Guest", "Eve"},
     {"GuestEvent_CkF2", "True"}, {"GuestRSVP_CkNoF2", "True"}, {"GuestOfBri", "True"}, {"Gift2", "Lamp"},
     {"ThankYou2", "True"}, {"Event_CkF1", "True"}, {"RSVP_CkF1", "True"}, {"FirstNMenu", "1"},
     {"GuestMenu", "1"}, {"GuestRSVP_CkF1", "True"}, {"ZipCode", "40000"}, {"Group", "A"}},
    {{"LastN", "Ford"}, {"Event_CkF1", "True"}, {"Gift1", "Bowl"}, {"Guest", "Fay"}, {"GuestEvent_CkF1", "True"},
     {"GuestOfBri", "True"}, {"ZipCode", "60000"}, {"Group", "D"}},
    {{"LastN", "Gray"}, {"IsAKid", "True"}, {"KidsAge", "12"}, {"Event_CkF2", "True"}, {"RSVP_CkF2", "True"},
     {"GuestOfCk3", "True"}, {"Gift2", "Book"}, {"Register2", "True"}, {"ZipCode", "70000"}, {"Group", "E"}},
};

std::string V(const Guest& g, const std::string& f) {
  auto it = g.find(f);
  return it == g.end() ? "" : it->second;
}
bool B(const Guest& g, const std::string& f) { return V(g, f) == "True"; }

std::string FileNote(const std::string& dir, const std::string& last, int n) {
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName("GuestLst.dat");
  t.Open();
  std::string out = "?";
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("LastN")->AsString() == last) out = t.FieldByName("GiftNote" + std::to_string(n))->AsString();
  t.Close();
  return out;
}

void ClickNode(TReportForm* page, int idx) {
  TTreeNode* node = page->Node(idx);
  if (!node) return;
  node->MakeVisible();
  const TRect r = node->DisplayRect(true);
  guitest::Click(page->TreeView1->Widget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
}

// Toggles check-list item p from the keyboard, as the user does.
void ToggleItem(TReportForm* page, int p) {
  TCheckListBox* list = page->FieldCheckListBox;
  list->SetFocus();
  guitest::TypeKey(list->Widget(), Qt::Key_Home);
  for (int i = 0; i < p; ++i) guitest::TypeKey(list->Widget(), Qt::Key_Down);
  guitest::TypeKey(list->Widget(), Qt::Key_Space, Qt::NoModifier, " ");
}

void ChooseWithKey(TComboBox* box, int key) {
  box->SetFocus();
  guitest::TypeKey(box->Widget(), key);
}

// The last names the page's guest table shows, in its order.
std::string Shown() {
  TvcVDBTable* t = DataForm->vcTable4;
  std::string out;
  for (t->First(); !t->Eof(); t->Next()) out += (out.empty() ? "" : ",") + t->FieldByName("LastN")->AsString();
  t->First();
  return out;
}

std::string GridTitles(TReportForm* page) {
  std::string out;
  for (int i = 0; i < page->vcDBGrid1->GetFieldCount(); ++i)
    out += (i ? "," : "") + page->vcDBGrid1->GetFields(i)->FieldName();
  return out;
}

// Enters the Guest page of a fresh planner to open the tables, gives the
// settings their captions and the guest file the fixture, then opens Reports.
TReportForm* OpenReports() {
  ClickTab(Form1, Form1->Guest->PageIndex());
  TvcVDBTable* s = DataForm->vcTable22;
  s->Edit();
  s->FieldByName("Event1")->SetAsString("Reception");
  s->FieldByName("Event2")->SetAsString("Rehearsal Dinner");
  const char* guest_of[] = {"Bride's Family", "", "B-List", ""};
  for (int k = 3; k <= 6; ++k) s->FieldByName("GuestOf" + std::to_string(k))->SetAsString(guest_of[k - 3]);
  const char* menus[] = {"Beef", "", "Veg", "", "", "", "", ""};
  for (int k = 1; k <= 8; ++k) s->FieldByName("MenuItem" + std::to_string(k))->SetAsString(menus[k - 1]);
  s->Post();
  TvcVDBTable* g = DataForm->vcTable4;
  for (const Guest& guest : kGuests) {
    g->Append();
    g->FieldByName("FirstN")->SetAsString("X");
    for (const auto& [name, value] : guest) g->FieldByName(name)->SetAsString(value);
    g->Post();
  }
  ClickTab(Form1, Form1->Reports->PageIndex());
  return static_cast<TReportForm*>(Form1->ReportForm);
}

// What a kind should show and count, worked out from the fixture by the rules.
struct TExpected {
  std::string shown, hint, counts, ages;
};

TExpected Expect(int idx, int n, const std::string& node, const std::string& event) {
  const std::string s = std::to_string(n);
  std::function<bool(const Guest&)> match;
  std::function<bool(const Guest&)> companion;  // the state kinds' companion rule
  std::function<bool(const Guest&)> second;     // the two-count kinds' second record count
  std::function<bool(const Guest&)> own;        // the first count when it is not the guests shown
  std::string hint, prefix;
  enum { kStates, kIndividuals, kCompanions, kMenus } counting = kIndividuals;
  auto inv = [s](const Guest& g) { return B(g, "Event_CkF" + s); };
  auto gift = [s](const Guest& g) { return !V(g, "Gift" + s).empty(); };
  switch (idx) {
    case 2: match = inv; companion = [s](const Guest& g) { return B(g, "GuestEvent_CkF" + s); };
      prefix = "Invited To "; break;
    case 3: match = [&](const Guest& g) { return !inv(g); };
      companion = [s](const Guest& g) { return !B(g, "GuestEvent_CkF" + s); }; prefix = "Not Invited To "; break;
    case 5: match = [&](const Guest& g) { return inv(g) && B(g, "RSVP_CkF" + s); };
      companion = [s](const Guest& g) { return B(g, "GuestRSVP_CkF" + s); }; prefix = "RSVP'ed Yes "; break;
    case 6: match = [&](const Guest& g) { return inv(g) && B(g, "RSVP_CkNoF" + s); };
      companion = [s](const Guest& g) { return B(g, "GuestRSVP_CkNoF" + s); }; prefix = "RSVP'ed No "; break;
    case 7: match = [&](const Guest& g) { return inv(g) && !B(g, "RSVP_CkF" + s) && !B(g, "RSVP_CkNoF" + s); };
      companion = [s](const Guest& g) { return !B(g, "GuestRSVP_CkF" + s) && !B(g, "GuestRSVP_CkNoF" + s); };
      prefix = "RSVP None "; break;
    case 9: match = [&](const Guest& g) { return gift(g) && B(g, "ThankYou" + s); }; break;
    case 10: match = [&](const Guest& g) { return gift(g) && !B(g, "ThankYou" + s); }; break;
    case 11: match = [&](const Guest& g) { return gift(g) && B(g, "Register" + s); }; break;
    case 12: match = [&](const Guest& g) { return gift(g) && !B(g, "Register" + s); }; break;
    case 13: match = [&](const Guest& g) { return gift(g) && B(g, "Return" + s); }; break;
    case 14: match = [](const Guest& g) { return !V(g, "Acc_Stay").empty() || !V(g, "Acc_ArrAt").empty(); }; break;
    case 15: match = [](const Guest& g) { return !V(g, "FirstAttendant").empty(); }; break;
    case 17: case 18: case 19: case 20: {
      const std::string field = idx == 17 ? "GuestOfBri" : idx == 18 ? "GuestOfGro" : idx == 19 ? "GuestOfCk3" : "GuestOfCk5";
      match = [field](const Guest& g) { return B(g, field); };
      second = [field](const Guest& g) { return B(g, field) && !V(g, "Guest").empty(); };
      counting = kCompanions;
      break;
    }
    case 22: case 23: {
      const std::string k = idx == 22 ? "1" : "3";
      auto rsvp1 = [](const Guest& g) { return B(g, "Event_CkF1") && B(g, "RSVP_CkF1"); };
      // Shown: every party of whom someone is counted; counted: the parties
      // of the menu, then the companions of the menu who replied.
      own = [=](const Guest& g) { return rsvp1(g) && V(g, "FirstNMenu") == k; };
      second = [=](const Guest& g) { return rsvp1(g) && V(g, "GuestMenu") == k && B(g, "GuestRSVP_CkF1"); };
      match = [=](const Guest& g) { return own(g) || second(g); };
      counting = kMenus;
      break;
    }
    default: break;
  }
  if (companion) counting = kStates;
  TExpected e;
  int records = 0, seconds = 0, adults = 0, children = 0;
  std::map<int, int> ages;
  for (const Guest& g : kGuests) {
    // The second count has its own filter: a companion's menu counts also
    // when the party's own menu is another.
    if (second && second(g)) ++seconds;
    if (own && own(g)) ++records;
    if (!match(g)) continue;
    e.shown += (e.shown.empty() ? "" : ",") + V(g, "LastN");
    if (!own) ++records;
    if (counting != kStates) continue;
    ++(B(g, "IsAKid") ? children : adults);
    if (!Trim(V(g, "Guest")).empty() && companion(g)) ++adults;
    if (B(g, "IsAKid")) {
      const std::string a = V(g, "KidsAge");
      if (!a.empty() && std::all_of(a.begin(), a.end(), ::isdigit) && std::stoi(a) >= 1 && std::stoi(a) <= 31)
        ++ages[std::stoi(a)];
    }
  }
  for (const auto& [age, count] : ages) e.ages += " Age " + std::to_string(age) + " = " + std::to_string(count) + ";";
  switch (counting) {
    case kStates:
      e.hint = prefix + event;
      e.counts = std::to_string(adults) + " Adults and Guests  " + std::to_string(children) + " Children";
      break;
    case kIndividuals:
      e.hint = idx <= 13 ? "Records for Gift " + node + " " + event : "Records for " + node;
      e.counts = std::to_string(records) + " Individuals";
      break;
    case kCompanions:
      e.hint = "Records for All Guest Of " + node;
      e.counts = std::to_string(records + seconds) + " count (includes Guests)";
      break;
    case kMenus:
      e.hint = "RSVP Ceremony/Reception - " + node;
      e.counts = std::to_string(records + seconds) + " count (includes Guest Menus)";
      break;
  }
  return e;
}

TEST(ReportsPage, EveryKindShowsAndCountsTheGuestsItsRulesSelect) {
  ExpectCleanRun([](const std::string&, std::vector<std::string>& failures) {
    auto expect = Expecter(failures);
    TReportForm* page = OpenReports();
    expect("all guests at first", Shown(), "Adams,Baker,Cole,Dunn,Evans,Ford,Gray");
    expect("labels at first", std::to_string(page->PersonsHintLabel->Visible()) +
                                  std::to_string(page->PersonsSummaryLabel->Visible()), "00");
    // Guest-of children for the two captions, menu children for the two menus.
    expect("tree", std::to_string(page->Node(16)->Count()) + " " + page->Node(19)->Text() + "|" +
                       page->Node(20)->Text() + " " + page->Node(21)->Text() + ": " + page->Node(22)->Text() + "|" +
                       page->Node(23)->Text(),
           "4 Bride's Family|B-List Menus + Yes RSVP: Beef|Veg");

    auto check = [&](int idx, int n) {
      ClickNode(page, idx);
      const std::string node = page->Node(idx)->Text();
      const TExpected e = Expect(idx, n, node, page->ComboBox1->Text());
      const std::string what = node + " (event " + std::to_string(n) + ")";
      expect(what + " guests", Shown(), e.shown);
      expect(what + " hint", page->PersonsHintLabel->Caption(), e.hint);
      expect(what + " counts", page->PersonsSummaryLabel->Caption(), e.counts);
      std::string ages;
      for (int i = 0; i < page->AgesComboBox->Items()->Count(); ++i) ages += page->AgesComboBox->Items()->Get(i) + ";";
      expect(what + " ages", ages, e.ages);
      expect(what + " age list shown", std::to_string(page->AgesComboBox->Visible()),
             e.ages.empty() && e.counts.find("Adults") == std::string::npos ? "0" : "1");
      expect(what + " event choice shown", std::to_string(page->ComboBox1->Visible()), idx <= 13 ? "1" : "0");
    };
    for (int idx : {2, 3, 5, 6, 7, 9, 10, 11, 12, 13}) check(idx, 1);
    ChooseWithKey(page->ComboBox1, Qt::Key_Down);
    expect("event", page->ComboBox1->Text() + " " + std::to_string(ReportEventSlot), "Rehearsal Dinner 2");
    for (int idx : {2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22, 23}) check(idx, 2);

    // A heading keeps the filter in force and hides both labels.
    ClickNode(page, 1);
    expect("heading keeps the filter", Shown(), Expect(23, 1, "", "").shown);
    expect("heading labels", std::to_string(page->PersonsHintLabel->Visible()) +
                                 std::to_string(page->PersonsSummaryLabel->Visible()), "00");
    ClickNode(page, 0);
    expect("all again", Shown(), "Adams,Baker,Cole,Dunn,Evans,Ford,Gray");
    expect("all: labels", std::to_string(page->PersonsHintLabel->Visible()) +
                              std::to_string(page->AgesComboBox->Visible()), "00");
    Form1->Close();
  });
}

// The gift of one guest, read through a table handle of its own.
std::string FileGift(const std::string& dir, const std::string& last, int n) {
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName("GuestLst.dat");
  t.Open();
  std::string out = "?";
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("LastN")->AsString() == last)
      out = t.FieldByName("Gift" + std::to_string(n))->AsString() + "|" +
            t.FieldByName("ThankYou" + std::to_string(n))->AsString();
  t.Close();
  return out;
}

TEST(ReportsPage, ColumnsSortingAndTheGiftPanelFollowTheUsersClicksAndKeys) {
  testsupport::TempDir folder;
  const std::string dir = folder.path();
  const RunResult r = RunPlanner(dir, [&dir](std::vector<std::string>& failures) {
    auto expect = Expecter(failures);
    TReportForm* page = OpenReports();
    expect("default columns", GridTitles(page), "Title,FirstN,LastN,AddLine1,AddLine2,City,State,ZipCode");

    // Columns on and off; each hidden field is noted by name.
    ToggleItem(page, 8);   // City off
    ToggleItem(page, 11);  // Country on
    ToggleItem(page, 0);   // Formal Addressee(s) on
    expect("after toggles", GridTitles(page), "Addressee,Title,FirstN,LastN,AddLine1,AddLine2,State,ZipCode,Country");
    expect("hidden names", HiddenGuestFields[8] + "|" + HiddenGuestFields[11] + "|" + HiddenGuestFields[1], "City||");
    expect("City hidden", std::to_string(DataForm->vcTable4->FieldByName("City")->Visible()), "0");

    // Refusals: gift information with all guests shown; the guest menu for
    // another event than the first.
    ToggleItem(page, kGiftItem);
    expect("gift refused", std::to_string(page->FieldCheckListBox->Checked(kGiftItem)) +
                               std::to_string(page->Panel8->Visible()), "00");
    ChooseWithKey(page->ComboBox1, Qt::Key_Down);  // with all guests: refused, back to the first
    expect("event refused", std::to_string(page->ComboBox1->ItemIndex()) + std::to_string(ReportEventSlot), "01");

    // Sorting, with a kind's filter in force.
    ClickNode(page, 14);
    expect("lodgings", Shown(), "Adams,Dunn");
    ClickNode(page, 0);
    ChooseWithKey(page->SortByComboBox, Qt::Key_Down);
    expect("by postal code", Shown(), "Baker,Cole,Adams,Evans,Dunn,Ford,Gray");
    ChooseWithKey(page->SortByComboBox, Qt::Key_Down);
    expect("by group", Shown(), "Cole,Evans,Adams,Dunn,Baker,Ford,Gray");
    ChooseWithKey(page->SortByComboBox, Qt::Key_Home);
    expect("by name", Shown(), "Adams,Baker,Cole,Dunn,Evans,Ford,Gray");

    // Event 2 chosen before the gift panel is opened: the panel edits event 2.
    ClickNode(page, 9);
    ChooseWithKey(page->ComboBox1, Qt::Key_Down);
    expect("menu item dropped", std::to_string(page->FieldCheckListBox->Checked(kGuestMenuItem)), "0");
    ToggleItem(page, kGuestMenuItem);
    expect("menu refused", std::to_string(page->FieldCheckListBox->Checked(kGuestMenuItem)), "0");
    ToggleItem(page, kGiftItem);
    expect("gift panel", std::to_string(page->Panel8->Visible()) + " " + page->DBEdit1->DataField(), "1 Gift2");
    expect("thanked", Shown(), "Adams,Evans");
    ClickControl(page->DBEdit1);
    guitest::TypeKey(page->DBEdit1->Widget(), Qt::Key_End);
    guitest::TypeText(page->DBEdit1, " (blue)");
    ClickNav(page->DBNavigator1, nbsNext);  // moving on posts the edit
    expect("gift in the file", FileGift(dir, "Adams", 2), "Vase (blue)|True");
    expect("on Evans", DataForm->vcTable4->FieldByName("LastN")->AsString(), "Evans");
    ClickControl(page->DBCheckBox1);  // Evans's thank-you undone: leaves the report once posted
    ClickNav(page->DBNavigator1, nbsFirst);
    expect("thank-you in the file", FileGift(dir, "Evans", 2), "Lamp|False");
    ClickControl(page->NotesBitBtn);  // the note of the event shown, in its dialog
    ClickNav(page->DBNavigator1, nbsLast);
    expect("note in the file", FileNote(dir, "Adams", 2), "wrapped in blue");

    // Leaving the page shows every hidden field again; a second visit
    // restores the defaults and lists each settings caption once.
    ClickTab(Form1, Form1->Guest->PageIndex());
    expect("City shown again", std::to_string(DataForm->vcTable4->FieldByName("City")->Visible()), "1");
    expect("slots free", std::to_string(std::count(HiddenGuestFields.begin(), HiddenGuestFields.end(), "")), "40");
    ClickTab(Form1, Form1->Reports->PageIndex());
    expect("defaults again", GridTitles(page), "Title,FirstN,LastN,AddLine1,AddLine2,City,State,ZipCode");
    expect("captions once", std::to_string(page->Node(16)->Count()) + " " +
                                std::to_string(page->Node(21)->Count()) + " " + page->Node(0)->Text(),
           "4 2 Show All Records");
    expect("show all on return", std::to_string(page->SelectedKind()) + " " + Shown(),
           "0 Adams,Baker,Cole,Dunn,Evans,Ford,Gray");
    Form1->Close();
  }, {}, [](TScriptedDialogs& d) {
    d.Answer(mrOk).Answer(mrOk).Answer(mrOk).Answer(mrOk);  // the welcome and the three refusals
    d.OnModal([](TCustomForm& f) {
      auto& memo = static_cast<TvcMemoDlg&>(f);
      guitest::TypeText(memo.Memo(), "wrapped in blue");
      ClickControl(memo.OKButton());
    });
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_THAT(r.messages,
              testing::ElementsAre(
                  testing::StartsWith("Velmora|Welcome:"),
                  testing::EndsWith("Please Select an Item Other Than \"Show All Records\" for Gift Information."),
                  testing::EndsWith("Please Select Item Other Than \"Show All Records\" for Selection to Take Effect"),
                  testing::EndsWith("Menus Only Valid With Ceremony/Reception. Please Select Ceremony/Reception.")));
}

// Each text the last job drew, in order, without positions.
std::string JobTexts() {
  std::string out;
  for (const auto& page : Printer()->LastJob().pages)
    for (const TCanvasOp& op : page)
      if (op.kind == TCanvasOpKind::Text) out += op.text + "|";
  return out;
}

// A planner run on the fixture with the Reports page open, its print jobs
// going to `out`; closes the planner after `body`.
template <class Body>
RunResult RunReportPrinting(const std::string& dir, const std::string& out, Body body,
                            const std::function<void(TScriptedDialogs&)>& answers) {
  return RunPlanner(
      dir,
      [&](std::vector<std::string>& failures) {
        setenv("VELMORA_PRINT_DIR", out.c_str(), 1);
        body(OpenReports(), Expecter(failures));
        Form1->Close();
      },
      {}, answers);
}

// The print button with the addressee column: the calligrapher question
// decides the layout (closing it counts as No); the title and counts lines
// describe the guests printed, also for a heading and for all guests.
TEST(ReportsPage, PrintingAsksTheCalligrapherQuestionAndTitlesWhatItPrints) {
  testsupport::TempDir dir, out;
  auto answer = [](const char* button) {
    return [button](TCustomForm& f) {
      auto& q = static_cast<TCalligrapherForm&>(f);
      if (std::string(button) == "close") q.Close();
      else ClickControl(std::string(button) == "Yes" ? q.YesButton : q.NoButton);
    };
  };
  const RunResult r = RunReportPrinting(
      dir.path(), out.path(),
      [&](TReportForm* page, auto expect) {
        ToggleItem(page, 0);
        ClickNode(page, 14);
        // While a report prints, the stop window lets clicks through: Print
        // then starts nothing (it would take the next scripted dialog).
        Printer()->BeginDoc();
        ClickControl(page->PrintReportBitBtn);
        Printer()->Abort();
        ClickControl(page->PrintReportBitBtn);
        expect("No: a landscape listing", std::to_string(Printer()->LastJob().orientation) + " " + JobTexts(),
               "1 Records for All Need Lodgings|X|Adams|30000|X|Dunn|50000|2 Individuals|");
        ClickControl(page->PrintReportBitBtn);
        expect("Yes: portrait blocks", std::to_string(Printer()->LastJob().orientation) + " " + JobTexts(),
               "0 Records for All Need Lodgings|Name: X Adams|Guest: Ann Adams|,   30000  |Name: X Dunn|Guest: Dan Dunn|,   "
               "50000  |2 Individuals|");
        ClickControl(page->PrintReportBitBtn);
        expect("closed: a listing", std::to_string(Printer()->LastJob().orientation), "1");
        ToggleItem(page, 0);
        ClickNode(page, 1);  // a heading: the lodgings stay shown and are what is printed
        ClickControl(page->PrintReportBitBtn);
        expect("heading", JobTexts(), "Records for All Need Lodgings|X|Adams|30000|X|Dunn|50000|2 Individuals|");
        ClickNode(page, 0);
        ClickControl(page->PrintReportBitBtn);
        expect("all guests", JobTexts(), "X|Adams|30000|X|Baker|10000|X|Cole|20000|X|Dunn|50000|X|Evans|40000|X|Ford|60000|X|Gray|70000|"
               "7 Individuals|");
      },
      [&](TScriptedDialogs& d) {
        d.Answer(mrOk);  // the welcome
        for (const char* button : {"No", "Yes", "close"}) d.AcceptFont().AcceptPrint().OnModal(answer(button));
        d.AcceptFont().AcceptPrint().AcceptFont().AcceptPrint();
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// Printed menu reports name each person their counts line counts, a
// companion of the menu on a line of its own, under a title naming the menu;
// the calligrapher layout heads a guest who shares an address with the
// guest's name, not the stored "n/a".
TEST(ReportsPage, MenuReportsPrintEveryoneTheyCountAndBlocksAreHeadedByNames) {
  testsupport::TempDir dir, out;
  const RunResult r = RunReportPrinting(
      dir.path(), out.path(),
      [&](TReportForm* page, auto expect) {
        TvcVDBTable* g = DataForm->vcTable4;
        for (g->First(); !g->Eof(); g->Next()) {
          const std::string last = g->FieldByName("LastN")->AsString();
          if (last != "Adams" && last != "Baker") continue;
          g->Edit();
          g->FieldByName("Addressee")->SetAsString(last == "Adams" ? "Mr. and Mrs. Adams" : "n/a");
          g->Post();
        }
        struct TCase {
          int node;
          std::string record, pdf_words;
        };
        const TCase cases[] = {
            // Veg: Baker's own menu and Adams's companion, whose party eats beef.
            {23, "RSVP Ceremony/Reception - Veg|X|Adams|30000|Guest: Ann Adams|X|Baker|10000|"
                 "2 count (includes Guest Menus)|",
             "RSVP Ceremony/Reception - Veg X Adams 30000 Guest: Ann Adams X Baker 10000 2 count (includes Guest Menus)"},
            // Beef: Adams and Evans, and Evans's companion.
            {22, "RSVP Ceremony/Reception - Beef|X|Adams|30000|X|Evans|40000|Guest: Eve|3 count (includes Guest Menus)|",
             "RSVP Ceremony/Reception - Beef X Adams 30000 X Evans 40000 Guest: Eve 3 count (includes Guest Menus)"},
        };
        for (const TCase& c : cases) {
          ClickNode(page, c.node);
          ClickControl(page->PrintReportBitBtn);
          const std::string what = page->Node(c.node)->Text();
          expect(what + " record", JobTexts(), c.record);
          std::string words = testsupport::Shell("pdftotext -layout '" + Printer()->LastOutputPath() + "' - | tr -s ' \\n' ' '");
          expect(what + " pdf", Trim(words), c.pdf_words);
        }
        ToggleItem(page, 0);  // the addressee column: the calligrapher question, answered Yes
        ClickNode(page, 23);
        ClickControl(page->PrintReportBitBtn);
        expect("blocks", JobTexts(),
               "RSVP Ceremony/Reception - Veg|Mr. and Mrs. Adams|Name: X Adams|Guest: Ann Adams|,   30000  |X Baker|"
               "Name: X Baker|,   10000  |2 count (includes Guest Menus)|");
      },
      [&](TScriptedDialogs& d) {
        d.Answer(mrOk);  // the welcome
        d.AcceptFont().AcceptPrint().AcceptFont().AcceptPrint();
        d.AcceptFont().AcceptPrint().OnModal([](TCustomForm& f) { ClickControl(static_cast<TCalligrapherForm&>(f).YesButton); });
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// Smart selection: each kind picks its columns, and opening a branch closes
// the others.
TEST(ReportsPage, SmartSelectionPicksTheColumnsOfEachKind) {
  ExpectCleanRun([](const std::string&, std::vector<std::string>& failures) {
    auto expect = Expecter(failures);
    TReportForm* page = OpenReports();
    ClickControl(page->SmartCheckBox);
    ToggleItem(page, 12);  // Phone Number: dropped again by the next kind
    ClickNode(page, 10);  // Ford's gift for the first event, not yet thanked
    expect("gift kind", GridTitles(page) + " " + std::to_string(page->Panel8->Visible()),
           "Title,FirstN,LastN,AddLine1,AddLine2,City,State,ZipCode 1");
    ClickNode(page, 14);
    expect("lodgings", GridTitles(page) + " " + std::to_string(page->Panel8->Visible()),
           "Title,FirstN,LastN,Acc_Arive,Acc_ArrAt,Acc_ATrans,Acc_Stay,Acc_Address,Acc_Room,Acc_Phone,Acc_Confrm,"
           "Acc_LTrans,Acc_Depart,Acc_DFrom,Acc_DTrans 0");
    ClickNode(page, 15);
    expect("attendants", GridTitles(page), "Title,FirstN,LastN,AddLine1,AddLine2,City,State,ZipCode,FirstAttendant");
    expect("one branch open", std::to_string(page->Node(8)->Expanded()) + std::to_string(page->Node(16)->Expanded()),
           "10");
    ClickNode(page, 17);
    expect("the other closed", std::to_string(page->Node(8)->Expanded()) + std::to_string(page->Node(16)->Expanded()),
           "01");
    Form1->Close();
  });
}

}  // namespace
