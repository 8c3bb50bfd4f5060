// The Guest page driven through its controls by keys and clicks, with the
// guest file read back through a second table handle after each step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

#include <QApplication>
#include <QKeyEvent>

#include "controls/base/vcdbedit.h"
#include "controls/dialogs/vcrecview.h"
#include "controls/grid/vcdblook.h"
#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/guesttables.h"
#include "platform/rtl/datetime.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "gui/canvas.h"
#include "planner/guests/guestpage.h"
#include "planner/main/mainform.h"
#include "planner/printcentre/printform.h"
#include "gui/printers.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/ui_steps.h"
#include "tests/planner/printcentre/printcentre_drive.h"
#include "tests/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::Expecter;
using plannertest::RunPlanner;
using plannertest::RunResult;
using plannertest::ClickControl;
using plannertest::ClickNav;
using plannertest::ClickTab;
using plannertest::ExpectCleanRun;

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

// Each guest of the file, read through a handle of its own, as the values of
// `fields` joined by "|", keyed by "First Last".
std::map<std::string, std::string> FileRecords(const std::string& dir, const std::vector<std::string>& fields) {
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName("GuestLst.dat");
  t.Open();
  std::map<std::string, std::string> out;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + t.FieldByName(fields[i])->AsString();
    out[t.FieldByName("FirstN")->AsString() + " " + t.FieldByName("LastN")->AsString()] = row;
  }
  t.Close();
  return out;
}

std::string FileGroups(const std::string& dir) {
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName("Group.dat");
  t.Open();
  std::string out;
  for (t.First(); !t.Eof(); t.Next()) out += (out.empty() ? "" : ",") + t.FieldByName("Group")->AsString();
  t.Close();
  return out;
}

using guitest::TypeText;

// Clicks into an edit and types at the end of its text.
void TypeInto(TWinControl* c, const std::string& text) {
  ClickControl(c);
  guitest::TypeKey(c->Widget(), Qt::Key_End);
  TypeText(c, text);
}

TvcDBEdit* FindEdit(TWinControl* parent) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    if (auto* e = dynamic_cast<TvcDBEdit*>(parent->Controls(i))) return e;
    if (auto* w = dynamic_cast<TWinControl*>(parent->Controls(i)))
      if (TvcDBEdit* e = FindEdit(w)) return e;
  }
  return nullptr;
}

// A double click on the Group combo, as the mouse makes it: a click, then
// the second press and its release.
void DoubleClickGroup(planner::TGuestListForm* page) {
  QWidget* w = page->GroupvcDBLookupCombo->Widget();
  const QPoint at(10, page->GroupvcDBLookupCombo->Height() / 2);
  guitest::Click(w, at);
  guitest::Mouse(w, QEvent::MouseButtonDblClick, at);
  guitest::Mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void ClickSideTab(planner::TGuestListForm* page, TTabSheet* sheet) {
  TRect r = page->ExtPageControl5->TabRect(sheet->TabIndex());
  guitest::Click(page->ExtPageControl5->Widget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
}

// Enters the Guest page of a fresh planner and gives it event captions and
// the guests named "First Last".
planner::TGuestListForm* OpenPage(const std::vector<std::pair<std::string, std::string>>& guests) {
  using namespace planner;
  ClickTab(Form1, Form1->Guest->PageIndex());
  auto* page = static_cast<TGuestListForm*>(Form1->GuestListForm);
  TvcVDBTable* s = DataForm->vcTable22;
  s->Edit();
  s->FieldByName("Event1")->SetAsString("Reception");
  s->FieldByName("Event2")->SetAsString("Rehearsal Dinner");
  for (int n = 3; n <= 9; ++n) s->FieldByName("Event" + std::to_string(n))->SetAsString("");
  s->Post();
  TvcVDBTable* g = DataForm->vcTable4;
  for (const auto& [first, last] : guests) {
    g->Append();
    g->FieldByName("FirstN")->SetAsString(first);
    g->FieldByName("LastN")->SetAsString(last);
    g->Post();
  }
  page->FormShow();
  g->First();
  return page;
}

std::string ShownOrder(TvcVDBTable* t) {
  std::string out;
  for (t->First(); !t->Eof(); t->Next()) out += (t->Bof() ? "" : ",") + t->FieldByName("LastN")->AsString();
  t->First();
  return out;
}

// The two new-guest buttons, the addressee line, the companion and Enter as
// Tab, each step read back from the file.
TEST(GuestPage, AddsGuestsWithANewAndTheSameAddress) {
  ExpectCleanRun([](const std::string& dir, std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TGuestListForm* page = OpenPage({});
    const std::vector<std::string> fields = {"Title",      "AddLine1",  "ZipCode",  "Addressee",       "newaddress",
                                             "FirstNMenu", "Menu1",     "Event_CkF1", "GuestEvent_CkF1", "GuestMenu",
                                             "GuestMenu1", "Guest"};
    ClickControl(page->NewGuestNewBitBtn);
    expect("focus after new", Screen()->ActiveControl() ? Screen()->ActiveControl()->Name() : "", "DBEdit14");
    TypeText(page->DBEdit14, "Dr.");
    TypeInto(page->DBEdit1, "John");
    TypeInto(page->DBEdit2, "Smith");
    TypeInto(page->DBEdit5, "1 Elm St");
    TypeInto(page->DBEdit9, "30100");
    // The companion's controls come with the second key of the name.
    ClickControl(page->GuestofGuest);
    TypeText(page->GuestofGuest, "A");
    expect("companion panel after one key", std::to_string(page->GuestMenuGroupBox->Visible()), "0");
    TypeText(page->GuestofGuest, "my Lee");
    expect("companion panel", std::to_string(page->GuestMenuGroupBox->Visible()), "1");
    ClickControl(page->AddresseeTDBEdit);
    expect("composed addressee", page->AddresseeTDBEdit->Text(), "Dr. John Smith and Guest");
    guitest::TypeKey(page->AddresseeTDBEdit->Widget(), Qt::Key_Return, Qt::NoModifier, "\r");
    expect("Enter moves on", Screen()->ActiveControl() ? Screen()->ActiveControl()->Name() : "", "DBEdit5");
    ClickNav(page->DBNavigator2, nbsPost);
    expect("new address", FileRecords(dir, fields)["John Smith"],
           "Dr.|1 Elm St|30100|Dr. John Smith and Guest|True|1|True|True|True|1|True|Amy Lee");

    // What the user writes in the addressee is never composed over.
    TypeInto(page->AddresseeTDBEdit, " Esq");
    ClickControl(page->DBEdit1);
    ClickControl(page->AddresseeTDBEdit);
    expect("hand-written addressee", page->AddresseeTDBEdit->Text(), "Dr. John Smith and Guest Esq");

    ClickControl(page->NewGuestSameBitBtn);
    expect("addressee edit with the same address", std::to_string(page->AddresseeTDBEdit->Visible()), "0");
    TypeInto(page->DBEdit1, "Jane");
    ClickNav(page->DBNavigator2, nbsPost);
    const auto file = FileRecords(dir, fields);
    expect("same address", file.count("Jane Smith") ? file.at("Jane Smith") : "missing",
           "|1 Elm St|30100|n/a|False|1|True|True|False|0|False|");
    expect("first guest kept", file.at("John Smith"),
           "Dr.|1 Elm St|30100|Dr. John Smith and Guest Esq|True|1|True|True|True|1|True|Amy Lee");
    Form1->Close();
  });
}

// A new guest list holds no guest the couple did not type: the page shows
// none, and the guests typed by hand are all that is stored and counted.
TEST(GuestPage, ANewListHoldsOnlyTheGuestsTyped) {
  ExpectCleanRun([](const std::string& dir, std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    ClickTab(Form1, Form1->Guest->PageIndex());
    auto* page = static_cast<TGuestListForm*>(Form1->GuestListForm);
    expect("guests of a new list", std::to_string(DataForm->vcTable4->RecordCount()), "0");
    for (const char* name : {"Abel", "Baker"}) {
      ClickControl(page->NewGuestNewBitBtn);
      TypeInto(page->DBEdit1, "Ann");
      TypeInto(page->DBEdit2, name);
      ClickNav(page->DBNavigator2, nbsPost);
    }
    expect("stored", FileGuests(dir), "Ann Abel,Ann Baker");
    ClickControl(page->QuickStatsBitBtn);
    expect("counted", page->AdultsLabel->Caption() + " " + page->MaxLabel->Caption(), "2 2");
    Form1->Close();
  });
}

// A companion typed and left some other way than Tab: leaving the record
// runs the name fields' leaving rules all the same (the companion invited
// to the wedding, the addressee composed), and they never reach the guest
// shown next, whose companion was not invited.
TEST(GuestPage, ACompanionLeftAnyWayIsInvitedAndAddressed) {
  using planner::TGuestListForm;
  const struct {
    const char* way;
    std::function<void(TGuestListForm*)> leave;
    bool ends_run;
  } ways[] = {
      {"navigator Post", [](TGuestListForm* p) { ClickNav(p->DBNavigator2, nbsPost); }, false},
      {"navigator Next", [](TGuestListForm* p) { ClickNav(p->DBNavigator2, nbsNext); }, false},
      {"a click on the next row of the grid",
       [](TGuestListForm* p) {
         TRect r = p->vcDBGrid1->CellRect(p->vcDBGrid1->IndicatorOffset(), 2);
         guitest::Click(p->vcDBGrid1->ClientWidget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
       },
       false},
      {"another main page", [](TGuestListForm*) { ClickTab(planner::Form1, planner::Form1->Cover->PageIndex()); },
       false},
      {"Save All", [](TGuestListForm*) { planner::Form1->SaveAllFiles1->Click(); }, false},
      {"a stop request", [](TGuestListForm*) { planner::RequestStop(); }, true},
  };
  const std::vector<std::string> fields = {"Guest", "GuestEvent_CkF1", "Addressee"};
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    testsupport::TempDir dir;
    RunResult r = RunPlanner(dir.path(), [&w, &fields, path = dir.path()](std::vector<std::string>& failures) {
      using namespace planner;
      auto expect = Expecter(failures);
      TGuestListForm* page = OpenPage({{"Zoe", "Zimmer"}});
      TvcVDBTable* g = DataForm->vcTable4;
      g->Edit();
      g->FieldByName("Guest")->SetAsString("Zack Zimmer");
      g->Post();
      ClickControl(page->NewGuestNewBitBtn);
      TypeInto(page->DBEdit1, "John");
      TypeInto(page->DBEdit2, "Smith");
      TypeInto(page->GuestofGuest, "Amy Lee");
      w.leave(page);
      if (w.ends_run) return;
      expect("companion", FileRecords(path, fields)["John Smith"], "Amy Lee|True|John Smith and Guest");
      // The focus leaves the companion's edit on whichever guest is shown.
      ClickTab(Form1, Form1->Guest->PageIndex());
      ClickControl(page->DBEdit2);
      ClickNav(page->DBNavigator2, nbsPost);
      expect("the other guest's companion", FileRecords(path, fields)["Zoe Zimmer"], "Zack Zimmer|False|");
      Form1->Close();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, testing::IsEmpty());
    vdb::InitDatasetLayer();
    EXPECT_EQ(FileRecords(dir.path(), fields)["John Smith"], "Amy Lee|True|John Smith and Guest");
    vdb::ShutdownDatasetLayer();
  }
}

// Menus as one choice by click and by key, the gift of a chosen event, the
// thank-you date, a corrected first name, quick totals, and keys in the grid.
TEST(GuestPage, CompletesAGuestThroughTheSideTabsAndCountsTheList) {
  ExpectCleanRun([](const std::string& dir, std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TGuestListForm* page = OpenPage({{"Ann", "Abel"}, {"Bob", "Baker"}});
    TvcVDBTable* g = DataForm->vcTable4;
    // Ann (current) chose menu 2 and has a thank-you date for event 3 already.
    g->Edit();
    g->FieldByName("Menu1")->SetAsBoolean(false);
    g->FieldByName("Menu2")->SetAsBoolean(true);
    g->FieldByName("FirstNMenu")->SetAsInteger(2);
    g->FieldByName("ThankDate3")->SetAsDateTime(EncodeDate(2020, 5, 1));
    g->FieldByName("Guest")->SetAsString("Al Abel");
    g->FieldByName("GuestEvent_CkF1")->SetAsBoolean(true);
    g->Post();

    // Correcting the first name keeps the menu and the invitations chosen.
    ClickControl(page->ExtPageControl5);  // nothing: a click on the sheet
    TypeInto(page->DBEdit1, "e");
    ClickControl(page->DBEdit2);
    ClickNav(page->DBNavigator2, nbsPost);
    const std::vector<std::string> menus = {"Menu1", "Menu2", "Menu3", "Menu5", "FirstNMenu", "Event_CkF1"};
    expect("corrected name", FileRecords(dir, menus)["Anne Abel"], "False|True|False|False|2|False");

    ClickSideTab(page, page->Menus);
    expect("companion menus shown", std::to_string(page->GuestMenuGroupBox->Visible()), "1");
    ClickControl(page->DBCheckBoxMenu[3]);
    ClickNav(page->DBNavigator2, nbsPost);
    expect("menu 3", FileRecords(dir, menus)["Anne Abel"], "False|False|True|False|3|False");
    ClickControl(page->DBCheckBoxMenu[3]);  // the checked box stays checked
    page->DBCheckBoxMenu[5]->SetFocus();
    guitest::TypeKey(page->DBCheckBoxMenu[5]->Widget(), Qt::Key_Space, Qt::NoModifier, " ");
    ClickNav(page->DBNavigator2, nbsPost);
    expect("menu 5 by key", FileRecords(dir, menus)["Anne Abel"], "False|False|False|True|5|False");
    ClickControl(page->GuestDBCheckBoxMenu[2]);
    ClickNav(page->DBNavigator2, nbsPost);
    expect("companion menu", FileRecords(dir, {"GuestMenu1", "GuestMenu2", "GuestMenu"})["Anne Abel"], "False|True|2");

    ClickSideTab(page, page->Gifts);
    ClickControl(page->RadioButton[2]);
    expect("gift label", page->GiftNotesLabel->Caption(), "for Rehearsal Dinner");
    TypeInto(page->GiftEdit[2], "Vase");
    TypeInto(page->StoreDBEdit, "Macy");
    ClickControl(page->ThankYouBox[2]);
    ClickControl(page->ThankYouBox[3]);
    ClickNav(page->DBNavigator2, nbsPost);
    const std::string today = DateToStr(Date());
    expect("gift 2", FileRecords(dir, {"Gift2", "GiftStore2", "ThankYou2", "ThankDate2", "ThankYou3", "ThankDate3",
                                       "GiftStore1"})["Anne Abel"],
           "Vase|Macy|True|" + today + "|True|" + DateToStr(EncodeDate(2020, 5, 1)) + "|");

    // Quick totals: Anne and her companion, and Bob; they go with a click
    // into a name.
    ClickControl(page->QuickStatsBitBtn);
    expect("totals", page->AdultsLabel->Caption() + " " + page->KidsLabel->Caption() + " " +
                         page->MaxLabel->Caption() + " " + page->InviteLabel[1]->Caption(),
           "3 0 3 1");
    expect("totals shown", std::to_string(page->AdultsLabel->Visible()), "1");
    ClickControl(page->DBEdit2);
    expect("totals hidden", std::to_string(page->AdultsLabel->Visible()), "0");

    // Keys in the read-only grid move between guests and change nothing.
    ClickControl(page->vcDBGrid1);
    guitest::TypeKey(page->vcDBGrid1->Widget(), Qt::Key_Down);
    expect("next guest", page->DBEdit2->Text(), "Baker");
    expect("companion controls follow", std::to_string(page->GuestMenuGroupBox->Visible()), "0");
    TypeText(page->vcDBGrid1, "Zed");
    expect("grid typing", FileRecords(dir, {"LastN"})["Bob Baker"], "Baker");
    Form1->Close();
  });
}

// Group editing in the record view, a new guest on a filtered list, and
// deleting with the question answered both ways.
TEST(GuestPage, EditsGroupsAddsOnAFilteredListAndDeletesOnConfirmation) {
  const RunResult r = ExpectCleanRun([](const std::string& dir, std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TGuestListForm* page = OpenPage({{"Ann", "Abel"}, {"Bob", "Baker"}});
    {
      TScriptedDialogs script;
      script.OnModal([&](TCustomForm& f) {
        expect("dialog caption", f.Caption(), "Record View");
        TvcDBEdit* edit = FindEdit(&f);
        if (!edit) return failures.push_back("no group edit");
        expect("group shown", edit->Text(), "Bride's coworkers");
        edit->SetFocus();
        guitest::TypeKey(edit->Widget(), Qt::Key_End);
        TypeText(edit, " & Kin");
        ClickControl(static_cast<TvcRecordViewForm&>(f).OKButton);
      });
      DoubleClickGroup(page);
      if (!script.AllUsed()) failures.push_back("the record view did not open");
    }
    expect("groups", FileGroups(dir), " No Group,Bride's coworkers & Kin,Groom's coworkers");

    // Bob is invited to the rehearsal by a click; the list is filtered on it.
    guitest::TypeKey(page->vcDBGrid1->Widget(), Qt::Key_Down);
    ClickSideTab(page, page->GuestEvents);
    ClickControl(page->Invited[2]);
    page->ComboBox1->SetFocus();
    guitest::TypeKey(page->ComboBox1->Widget(), Qt::Key_End);
    expect("filter", DataForm->vcTable4->Filter(), "Event_CkF2 = 'true'");
    // Totals count the whole list and leave the filter as it was.
    ClickControl(page->QuickStatsBitBtn);
    expect("totals on a filtered list", page->MaxLabel->Caption() + " " + page->InviteLabel[2]->Caption() + " " +
                                            DataForm->vcTable4->Filter() + " " +
                                            std::to_string(DataForm->vcTable4->Filtered()),
           "2 1 Event_CkF2 = 'true' 1");
    // The first event's caption warns when entered. Emptied, its choice goes
    // and the filter's choice still names the rehearsal.
    ClickControl(page->EventCaption[1]);
    guitest::TypeKey(page->EventCaption[1]->Widget(), Qt::Key_Home);
    guitest::TypeKey(page->EventCaption[1]->Widget(), Qt::Key_End, Qt::ShiftModifier);
    guitest::TypeKey(page->EventCaption[1]->Widget(), Qt::Key_Delete);
    ClickControl(page->DBEdit2);
    expect("choices after a caption changed", std::to_string(page->ComboBox1->Items()->Count()) + " " +
                                                  page->ComboBox1->Text(),
           "2 Rehearsal Dinner");
    // Typing in Bob, then a new guest: the typing is kept and the list shows all.
    TypeInto(page->DBEdit11, "555");
    ClickControl(page->NewGuestNewBitBtn);
    expect("unfiltered", std::to_string(DataForm->vcTable4->Filtered()) + " " + page->ComboBox1->Text(),
           "0 Show All Records");
    ClickNav(page->DBNavigator2, nbsCancel);
    expect("typing kept", FileRecords(dir, {"Home_Phone", "Event_CkF2"})["Bob Baker"], "555|True");

    // Delete: Cancel keeps the guest, OK removes it.
    DataForm->vcTable4->First();
    {
      TScriptedDialogs script;
      script.Answer(mrCancel).Answer(mrOk);
      ClickControl(page->DeleteGuestBitBtn);
      expect("kept", std::to_string(FileRecords(dir, {"LastN"}).size()), "2");
      ClickControl(page->DeleteGuestBitBtn);
      expect("deleted", std::to_string(FileRecords(dir, {"LastN"}).count("Ann Abel")), "0");
      expect("others stay", std::to_string(FileRecords(dir, {"LastN"}).count("Bob Baker")), "1");
      for (const TMessageBoxRequest& m : script.Messages())
        expect("question", m.caption + "|" + m.text, "Delete|Delete This Record?");
    }
    Form1->Close();
  });
  EXPECT_THAT(r.messages, testing::Contains(testing::HasSubstr("Reports needs this to include \"Reception\"")));
  EXPECT_THAT(r.messages, testing::Contains(testing::HasSubstr("Need \"Show All Records\" To Add Record")));
}

// The group editor opened by a double click on the Group combo, driven by
// the mouse: it opens on the group after " No Group" whatever the guest's
// group, the drop-down the first click opened is closed and holds no mouse,
// and adding, renaming and cancelling each do exactly that, leaving the
// guest's own group and state alone.
TEST(GuestPage, TheGroupEditorAddsRenamesAndCancelsByTheMouse) {
  ExpectCleanRun([](const std::string& dir, std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TGuestListForm* page = OpenPage({{"Ann", "Abel"}, {"Bob", "Baker"}});
    TvcVDBTable* guests = DataForm->vcTable4;
    guests->Edit();
    guests->FieldByName("Group")->SetAsString("Groom's coworkers");
    guests->Post();
    const struct {
      const char* what;
      const char* opens;
      std::function<void(TvcRecordViewForm&, TvcDBEdit*)> act;
      int confirm;  // the answer to the cancel confirmation, 0 when none comes
      const char* groups;
    } cases[] = {
        {"add", "Bride's coworkers",
         [](TvcRecordViewForm& f, TvcDBEdit* edit) {
           ClickNav(f.Navigator, nbsInsert);
           TypeInto(edit, "Family");
           ClickControl(f.OKButton);
         },
         0, " No Group,Bride's coworkers,Groom's coworkers,Family"},
        {"rename", "Bride's coworkers",
         [](TvcRecordViewForm& f, TvcDBEdit* edit) {
           TypeInto(edit, " & Kin");
           ClickControl(f.OKButton);
         },
         0, " No Group,Bride's coworkers & Kin,Groom's coworkers,Family"},
        {"cancel", "Bride's coworkers & Kin",
         [](TvcRecordViewForm& f, TvcDBEdit* edit) {
           TypeInto(edit, "Oops");
           ClickControl(f.CancelButton);
         },
         mrNo, " No Group,Bride's coworkers & Kin,Groom's coworkers,Family"},
    };
    for (const auto& c : cases) {
      TScriptedDialogs script;
      script.OnModal([&](TCustomForm& form) {
        auto& f = static_cast<TvcRecordViewForm&>(form);
        TvcDBEdit* edit = FindEdit(&f);
        if (!edit) return failures.push_back(std::string(c.what) + ": no group edit");
        expect(std::string(c.what) + ": opened on", edit->Text(), c.opens);
        expect(std::string(c.what) + ": drop-down", std::to_string(page->GroupvcDBLookupCombo->ListVisible()), "0");
        expect(std::string(c.what) + ": mouse held", GetCapture() ? GetCapture()->Name() : "", "");
        c.act(f, edit);
      });
      if (c.confirm) script.Answer(c.confirm);
      DoubleClickGroup(page);
      if (!script.AllUsed()) failures.push_back(std::string(c.what) + ": a dialog was not shown");
      expect(std::string(c.what) + ": groups", FileGroups(dir), c.groups);
      expect(std::string(c.what) + ": Ann's group", FileRecords(dir, {"Group"})["Ann Abel"], "Groom's coworkers");
      expect(std::string(c.what) + ": guest state", std::to_string(guests->State()), std::to_string(dsBrowse));
      // The double click's second press does not drop the list down again.
      expect(std::string(c.what) + ": drop-down after", std::to_string(page->GroupvcDBLookupCombo->ListVisible()),
             "0");
    }
    Form1->Close();
  });
}

// What the page shows follows its data: the event choices' list is as wide
// as the longest caption, the group list shows the names only, and moving
// onto a guest sharing an address by the arrow keys hides the addressee line.
TEST(GuestPage, ListsFitTheirTextsAndTheAddresseeLineFollowsTheRow) {
  ExpectCleanRun([](const std::string&, std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TGuestListForm* page = OpenPage({{"Ann", "Abel"}, {"Bob", "Abel"}});
    const std::string longest = "Rehearsal Dinner at the Old Mill Inn";
    TvcVDBTable* s = DataForm->vcTable22;
    s->Edit();
    s->FieldByName("Event2")->SetAsString(longest);
    s->Post();
    page->FormShow();
    page->ComboBox1->SetDroppedDown(true);
    QWidget* list = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w != page->ComboBox1->Widget()->window()) list = w;
    const Integer text = page->ComboBox1->Canvas()->TextWidth(longest);
    if (!list) failures.push_back("no event list dropped down");
    else if (list->width() < text) failures.push_back("event list " + std::to_string(list->width()) +
                                                      " wide for a caption of " + std::to_string(text));
    page->ComboBox1->SetDroppedDown(false);

    page->GroupvcDBLookupCombo->SetFocus();
    guitest::TypeKey(page->GroupvcDBLookupCombo->Widget(), Qt::Key_Down, Qt::AltModifier);
    expect("group list open", std::to_string(page->GroupvcDBLookupCombo->ListVisible()), "1");
    TvcPopupGrid* groups = page->GroupvcDBLookupCombo->List();
    expect("group list columns", std::to_string(groups->GetFieldCount()), "1");
    if (groups->GetFieldCount() > 0) expect("group list column", groups->GetFields(0)->FieldName(), "Group");
    guitest::TypeKey(page->GroupvcDBLookupCombo->Widget(), Qt::Key_Escape);

    TvcVDBTable* guests = DataForm->vcTable4;
    guests->Last();
    guests->Edit();
    guests->FieldByName("newaddress")->SetAsBoolean(false);
    guests->Post();
    guests->First();
    page->vcDBGrid1->SetFocus();
    for (const auto& [key, visible] : {std::pair{Qt::Key_Down, "0"}, std::pair{Qt::Key_Up, "1"}}) {
      guitest::TypeKey(page->vcDBGrid1->Widget(), key);
      expect("addressee line on " + guests->FieldByName("FirstN")->AsString(),
             std::to_string(page->AddresseeTDBEdit->Visible()), visible);
    }
    Form1->Close();
  });
}

// Captions and values shown whole in the fonts the controls really use: the
// gift page's events, the buttons under the list, a ZIP+4 code.
TEST(GuestPage, CaptionsAndValuesFitTheirControls) {
  ExpectCleanRun([](const std::string&, std::vector<std::string>& failures) {
    using namespace planner;
    TGuestListForm* page = OpenPage({{"Ann", "Abel"}});
    TvcVDBTable* s = DataForm->vcTable22;
    s->Edit();
    s->FieldByName("Event1")->SetAsString("Ceremony/Reception");
    s->FieldByName("Event7")->SetAsString("Bridesmaids' Luncheon");
    s->Post();
    TvcVDBTable* g = DataForm->vcTable4;
    g->Edit();
    g->FieldByName("ZipCode")->SetAsString("94133-2210");
    g->Post();
    page->FormShow();
    auto fits = [&](const std::string& what, TControl* c, Integer needed) {
      if (needed > c->Width())
        failures.push_back(what + " needs " + std::to_string(needed) + ", has " + std::to_string(c->Width()));
    };
    for (int n : {1, 7}) fits(page->RadioButton[n]->Caption(), page->RadioButton[n], CaptionFitWidth(page->RadioButton[n]));
    for (TBitBtn* b : {page->NewGuestNewBitBtn, page->NewGuestSameBitBtn, page->DeleteGuestBitBtn})
      fits(b->Caption(), b, CaptionFitWidth(b));
    // The text, the edit's frame and its margins.
    TCanvas canvas;
    canvas.SetFont(*page->DBEdit9->Font());
    fits("ZIP " + page->DBEdit9->Text(), page->DBEdit9, canvas.TextWidth(page->DBEdit9->Text()) + 2 * 2 + 2 * 3);
    // Nothing overlaps on the way: the gift line and its edit, the buttons' row.
    for (int n = 1; n <= 9; ++n)
      if (page->RadioButton[n]->Left() + page->RadioButton[n]->Width() > page->GiftEdit[n]->Left())
        failures.push_back("event " + std::to_string(n) + " runs into its gift");
    if (page->NewGuestNewBitBtn->Left() + page->NewGuestNewBitBtn->Width() > page->NewGuestSameBitBtn->Left() ||
        page->NewGuestSameBitBtn->Left() + page->NewGuestSameBitBtn->Width() > page->DeleteGuestBitBtn->Left() ||
        page->DeleteGuestBitBtn->Left() + page->DeleteGuestBitBtn->Width() > page->ExtPageControl5->Left())
      failures.push_back("the buttons under the list overlap");
    Form1->Close();
  });
}

// A stop request while the page waits for the user, in a message box or in
// the group editor: the run ends with status 0, what was typed is posted and
// nothing is deleted or lost.
TEST(GuestPage, AStopRequestInAnyDialogEndsTheRunWithTheTablesSound) {
  const struct {
    const char* dialog;
    std::function<void(planner::TGuestListForm*)> open;
  } cases[] = {
      {"Delete This Record?", [](planner::TGuestListForm* page) { ClickControl(page->DeleteGuestBitBtn); }},
      {"Record View",
       [](planner::TGuestListForm* page) { DoubleClickGroup(page); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    testsupport::TempDir dir;
    // Made by a first run, so the stopped run opens the tables as a user's
    // second start does.
    ASSERT_EQ(RunPlanner(dir.path(), [](std::vector<std::string>&) {
                OpenPage({{"Ann", "Abel"}, {"Bob", "Baker"}});
                planner::Form1->Close();
              }).status,
              0);
    const std::string trigger = c.dialog;
    RunResult r = RunPlanner(
        dir.path(),
        [&c](std::vector<std::string>& failures) {
          using namespace planner;
          ClickTab(Form1, Form1->Guest->PageIndex());
          auto* page = static_cast<TGuestListForm*>(Form1->GuestListForm);
          TypeInto(page->DBEdit11, "555");
          c.open(page);
          if (!Application()->Terminated()) failures.push_back("the run goes on");
        },
        [&trigger] { static plannertest::TStopInDialog stop(trigger); });
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, testing::IsEmpty());
    vdb::InitDatasetLayer();
    const auto guests = FileRecords(dir.path(), {"Home_Phone"});
    EXPECT_EQ(guests.size(), 2u);
    EXPECT_EQ(guests.count("Ann Abel") ? guests.at("Ann Abel") : "gone", "555");
    EXPECT_EQ(FileGroups(dir.path()), " No Group,Bride's coworkers,Groom's coworkers");
    vdb::ShutdownDatasetLayer();
  }
}

// A guest file without the page's fields is named in a message when the page
// is entered; the run goes on (it used to stop the test run).
TEST(GuestPage, AGuestFileWithoutItsFieldsIsReportedNotUsed) {
  testsupport::TempDir dir;
  auto r = RunPlanner(
      dir.path(),
      [](std::vector<std::string>& failures) {
        using namespace planner;
        TRect tab = Form1->PageControl1->TabRect(Form1->Guest->PageIndex());
        guitest::Click(Form1->PageControl1->Widget(), QPoint((tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2));
        if (DataForm->vcTable4->Active()) failures.push_back("the short guest file was opened");
        if (DataBusy) failures.push_back("DataBusy left set");
        Form1->Close();
      },
      [] {
        vdb::InitDatasetLayer();
        {
          vdb::TVDBTable t;
          t.SetDatabaseName(".");
          t.SetTableName("GuestLst.dat");
          t.FieldDefs().Add("RecordID", ftAutoInc);
          t.FieldDefs().Add("LastN", ftString, 36);
          t.IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
          t.CreateTable();
        }
        vdb::ShutdownDatasetLayer();
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_THAT(r.messages, testing::Contains(testing::HasSubstr("is not a guest list of this program: it lacks the "
                                                               "fields Title, FirstN, IsAKid")));
}

TEST(GuestPage, SortsFiltersAndKeepsTypingWhenShowingAllAgain) {
  ExpectCleanRun([](const std::string& dir, std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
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
}


// Each guest's addressee line in the file, by record number.
std::map<int, std::string> FileAddressees(const std::string& dir) {
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName("GuestLst.dat");
  t.Open();
  std::map<int, std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out[t.FieldByName("RecordID")->AsInteger()] = t.FieldByName("Addressee")->AsString();
  t.Close();
  return out;
}

// Replaces an edit's text by typing `text` (Windows-1252) over it, and
// leaves it with Tab.
void Retype(TWinControl* c, const std::string& text) {
  ClickControl(c);
  guitest::TypeScript(c, "{Home}{Shift+End}");
  for (char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    const int key = std::isalpha(u) && u < 128 ? Qt::Key_A + (std::toupper(u) - 'A') : u;
    guitest::TypeKey(c->Widget(), key, Qt::NoModifier, QString(QChar(u)));
  }
  guitest::TypeKey(c->Widget(), Qt::Key_Tab, Qt::NoModifier, "\t");
}

struct Names {
  std::string title, first, last, companion;
};

// A guest's names corrected after it was stored: an addressee line that the
// names made follows them as each name edit is left and on posting; a line
// the user wrote otherwise stays.
TEST(GuestPage, TheAddresseeFollowsCorrectedNamesUnlessTheUserWroteIt) {
  const struct {
    const char* why;
    const char* line;  // stored
    Names before, after;
    const char* want;
  } rows[] = {
      {"a mended last name", "Kevin Srensen", {"", "Kevin", "Srensen", ""}, {"", "Kevin", "S\xF8rensen", ""},
       "Kevin S\xF8rensen"},
      {"a shortened first name", "Mr. Kevin Lund", {"Mr.", "Kevin", "Lund", ""}, {"Mr.", "Kev", "Lund", ""},
       "Mr. Kev Lund"},
      {"another title", "Ms. Jo Hart", {"Ms.", "Jo", "Hart", ""}, {"Dr.", "Jo", "Hart", ""}, "Dr. Jo Hart"},
      {"a guest with a companion", "Ann Lee and Guest", {"", "Ann", "Lee", "Bo Park"}, {"", "Ann", "Leigh", "Bo Park"},
       "Ann Leigh and Guest"},
      {"first and last name mended in one visit", "Kevn Srensn", {"", "Kevn", "Srensn", ""},
       {"", "Kevin", "Sorensen", ""}, "Kevin Sorensen"},
      {"a companion added", "Cy Ames", {"", "Cy", "Ames", ""}, {"", "Cy", "Ames", "Di Ames"}, "Cy Ames and Guest"},
      {"an empty line", "", {"", "Cy", "Vance", ""}, {"", "Cyrus", "Vance", ""}, "Cyrus Vance"},
      {"the user's own line", "The Lund Family", {"", "Karl", "Lund", ""}, {"", "Karl", "Lunde", ""},
       "The Lund Family"},
      {"the user's line close to the names", "Dr. & Mrs. Kevin Srensen", {"", "Kevin", "Srensen", ""},
       {"", "Kevin", "S\xF8rensen", ""}, "Dr. & Mrs. Kevin Srensen"},
  };
  ExpectCleanRun([&rows](const std::string& dir, std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TGuestListForm* page = OpenPage({});
    TvcVDBTable* g = DataForm->vcTable4;
    std::vector<int> ids;
    for (const auto& row : rows) {
      g->Append();
      g->FieldByName("Title")->SetAsString(row.before.title);
      g->FieldByName("FirstN")->SetAsString(row.before.first);
      g->FieldByName("LastN")->SetAsString(row.before.last);
      g->FieldByName("Guest")->SetAsString(row.before.companion);
      g->FieldByName("Addressee")->SetAsString(row.line);
      g->Post();
      ids.push_back(g->FieldByName("RecordID")->AsInteger());
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      const auto& row = rows[i];
      g->Locate("RecordID", ids[i], {});
      const std::pair<TDBEdit*, std::string Names::*> edits[] = {{page->DBEdit14, &Names::title},
                                                                 {page->DBEdit1, &Names::first},
                                                                 {page->DBEdit2, &Names::last},
                                                                 {page->GuestofGuest, &Names::companion}};
      for (const auto& [edit, name] : edits)
        if (row.before.*name != row.after.*name) Retype(edit, row.after.*name);
      expect(std::string(row.why) + ", on leaving the names", page->AddresseeTDBEdit->Text(), row.want);
      ClickNav(page->DBNavigator2, nbsPost);
      expect(std::string(row.why) + ", stored", FileAddressees(dir)[ids[i]], row.want);
    }
    Form1->Close();
  });
}

// A last name mended on the guest page reaches what is printed: the label
// and the envelope printed with "Use Only Addressee Data" carry the new
// spelling, and nothing the old one.
TEST(GuestPage, AMendedLastNameReachesThePrintedLabelAndEnvelope) {
  testsupport::TempDir dir;
  const std::string pdfs = dir.file("pdf");
  RunResult r = RunPlanner(
      dir.path(),
      [](std::vector<std::string>& failures) {
        using namespace planner;
        auto expect = Expecter(failures);
        TGuestListForm* page = OpenPage({});
        TvcVDBTable* g = DataForm->vcTable4;
        g->Append();
        for (const auto& [field, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"FirstN", "Kevin"}, {"LastN", "Srensen"}, {"Addressee", "Kevin Srensen"},
                 {"AddLine1", "12 Elm Street"}, {"City", "Springfield"}, {"State", "IL"}, {"ZipCode", "62704"}})
          g->FieldByName(field)->SetAsString(value);
        g->Post();
        g->First();
        Retype(page->DBEdit2, "S\xF8rensen");
        ClickNav(page->DBNavigator2, nbsPost);

        auto printed = [&expect](const std::string& what) {
          const std::string pdf = Printer()->LastOutputPath();
          const std::string text = testsupport::Shell("pdftotext '" + pdf + "' -");
          expect(what + " printed the new name", std::to_string(text.find("Kevin S\xC3\xB8rensen") != std::string::npos),
                 "1");
          expect(what + " printed the old name", std::to_string(text.find("Srensen") != std::string::npos), "0");
          std::ifstream in(pdf.substr(0, pdf.size() - 4) + ".txt", std::ios::binary);
          const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          expect(what + " record holds the old name", std::to_string(record.find("Srensen") != std::string::npos),
                 "0");
        };
        printcentretest::OpenPrintCentrePage(PrintForm->Labels);
        printcentretest::Click(PrintForm->AddresseeCheckBox2);
        g->First();
        printcentretest::Click(PrintForm->FillNextBitBtn);
        printcentretest::Click(PrintForm->LabelPrintBitBtn);
        printed("the label");
        printcentretest::ClickTab(PrintForm->ExtPageControl1, PrintForm->Addresses);
        printcentretest::Click(PrintForm->PrintInvEnvBitBtn);
        printed("the envelope");
        Form1->Close();
      },
      [&pdfs] { setenv("VELMORA_PRINT_DIR", pdfs.c_str(), 1); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// A second planner on the same folder, as a process of its own: told to go,
// it takes the first guest's record (sorted by last name), writes `value` in
// `field`, says "L", holds the record for `hold_ms`, posts and says "P".
struct OtherPlanner {
  int go[2] = {-1, -1};
  int said[2] = {-1, -1};
  pid_t pid = -1;

  OtherPlanner(const std::string& dir, const char* field, int hold_ms, const std::string& value) {
    if (pipe(go) != 0 || pipe(said) != 0) return;
    pid = fork();
    if (pid != 0) return;
    alarm(60);
    char c = 0;
    if (read(go[0], &c, 1) != 1) _exit(2);
    try {
      vdb::InitDatasetLayer();
      vdb::TVDBTable t;
      t.SetDatabaseName(dir);
      t.SetTableName("GuestLst.dat");
      t.SetIndexFieldNames("LastN");
      t.Open();
      t.First();
      t.Edit();
      t.FieldByName(field)->SetAsString(value);
      if (write(said[1], "L", 1) != 1) _exit(3);
      usleep(static_cast<useconds_t>(hold_ms) * 1000);
      t.Post();
      t.Close();
      if (write(said[1], "P", 1) != 1) _exit(3);
    } catch (const std::exception&) {
      _exit(4);
    }
    _exit(0);
  }
  ~OtherPlanner() {
    for (int fd : {go[0], go[1], said[0], said[1]})
      if (fd >= 0) close(fd);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  void Go() { (void)!write(go[1], "G", 1); }
  // What it said next ('?' when it ended without saying).
  char Said() {
    char c = '?';
    return read(said[0], &c, 1) == 1 ? c : '?';
  }
};

// Keys made while the program cannot answer: they wait in the queue, each
// handled after the one before it.
void QueueKeys(TWinControl* c, const std::string& text) {
  for (char ch : text) {
    const int key = std::isalpha(static_cast<unsigned char>(ch)) ? Qt::Key_A + (std::toupper(ch) - 'A') : ch;
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
      QCoreApplication::postEvent(c->Widget(), new QKeyEvent(type, key, Qt::NoModifier, QString(QChar(ch))));
  }
}

// Two planners on one guest: A types a new phone and holds the record while
// B selects the phone shown and types over it. B's keys wait for A's lock;
// whether A posts while they wait or holds on past the wait, they are refused
// with a message naming the guest, and they never land inside A's value. B
// then types over what is shown until it is stored: once A's value is on
// show, B's typing is what is stored.
TEST(GuestPage, KeysWaitingForAGuestAnotherPlannerHoldsNeverGlueTheTexts) {
  const std::string changed =
      "\"Kevin Srensen\" was changed in another Velmora window meanwhile; the new values are shown. Try again.";
  const std::string held =
      "\"Kevin Srensen\" is being changed in another Velmora window; try again.\n\nVDB Engine Error # 10258 Record in "
      "data file ";
  const struct {
    const char* name;
    const char* field;
    bool memo;         // typed into the party's notes rather than the phone
    int hold_ms;       // the wait for a record is 15 tries 100 ms apart
    bool posted_first;  // A posted before B's keys came
    const char* shown_after;  // in B's edit after its keys were refused
    std::vector<std::string> messages;
  } cases[] = {
      // A's value comes with the refusal.
      {"posted while the keys wait", "Home_Phone", false, 500, false, "555-AAAA", {changed}},
      // A's value comes with B's next try, refused in turn.
      {"held past the wait", "Home_Phone", false, 3000, false, "555-1234", {held, changed}},
      // B still shows the old notes when its keys come.
      {"notes posted before the keys", "GuestMemo", true, 0, true, "555-AAAA", {changed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    OtherPlanner a(dir.path(), c.field, c.hold_ms, "555-AAAA");
    RunResult r = RunPlanner(dir.path(), [&a, &c, path = dir.path()](std::vector<std::string>& failures) {
      using namespace planner;
      auto expect = Expecter(failures);
      TGuestListForm* page = OpenPage({{"Kevin", "Srensen"}});
      TvcVDBTable* g = DataForm->vcTable4;
      g->Edit();
      g->FieldByName(c.field)->SetAsString("555-1234");
      g->Post();
      TCustomEdit* box = c.memo ? static_cast<TCustomEdit*>(page->GuestMemoDBMemo) : page->DBEdit11;
      if (c.memo) ClickSideTab(page, page->Accommodations);
      const std::vector<std::string> field = {c.field};
      auto stored = [&] { return FileRecords(path, field)["Kevin Srensen"]; };
      ClickControl(box);
      guitest::TypeScript(box, "{Home}{Shift+End}");
      a.Go();
      expect("A holds the guest", std::string(1, a.Said()), "L");
      if (c.posted_first) expect("A posted", std::string(1, a.Said()), "P");
      QueueKeys(box, "555-BBBB");
      Application()->ProcessMessages();
      if (!c.posted_first) expect("A posted", std::string(1, a.Said()), "P");
      ClickNav(page->DBNavigator2, nbsPost);
      expect("stored after B's refused keys", stored(), "555-AAAA");
      expect("B shows", box->Text(), c.shown_after);
      for (int attempt = 1; attempt <= 2 && stored() != "555-BBBB"; ++attempt) {
        ClickControl(box);
        guitest::TypeScript(box, "{Home}{Shift+End}");
        QueueKeys(box, "555-BBBB");
        Application()->ProcessMessages();
        ClickNav(page->DBNavigator2, nbsPost);
        if (stored() == "555-BBBB") break;
        expect("stored after B's try " + std::to_string(attempt), stored(), "555-AAAA");
        expect("B shows after try " + std::to_string(attempt), box->Text(), "555-AAAA");
      }
      expect("stored at last", stored(), "555-BBBB");
      Form1->Close();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, testing::IsEmpty());
    std::vector<std::string> said;  // after the first run's welcome
    for (const std::string& m : r.messages)
      if (m.find("Welcome:") == std::string::npos) said.push_back(m);
    EXPECT_EQ(said.size(), c.messages.size()) << testing::PrintToString(said);
    for (std::size_t i = 0; i < std::min(said.size(), c.messages.size()); ++i)
      EXPECT_THAT(said[i], testing::HasSubstr(c.messages[i]));
  }
}

}  // namespace
