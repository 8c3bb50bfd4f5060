// The print centre in the running planner: address blocks built from fixture
// guests, the event filter and the sorts applied to the grid, the four
// "Use Only Addressee Data" boxes, the inner envelope, the RSVP samples and
// card, every page visited, and the page options read back after a restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/main/mainform.h"
#include "planner/printcentre/mapform.h"
#include "planner/printcentre/printform.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/printcentre/printcentre_drive.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using plannertest::RunPlanner;
using printcentretest::Click;
using printcentretest::ClickTab;

// Runs the planner over five fixture guests and compares what the print centre shows, prints and
// stores with values worked out separately here. MakeGuests writes the guest table before the
// planner starts; Name and Address then build the expected blocks from the same records. Inside a
// run, clicks act on the shared form and tables, so later steps depend on the state left by
// earlier ones, and closing the main form ends the run. Problems are gathered as strings and
// asserted afterwards with the exit status. Two smaller checks call the link functions directly.
struct Guest {
  // An absent value is an empty string and must not be null: the helpers below read the first
  // character to see whether there is one.
  const char *title, *first, *last, *addressee, *line1, *line2, *city, *state, *zip, *country, *companion;
  // The household flag is stored as "newaddress", the field the addressee filter selects on. It is
  // false for the child alone, so that filter leaves four of the five guests.
  bool kid, household;
  const char *group;
  int events;  // bits of the invited event slots
};

// In last-name order; each shows one rule of the blocks.
const Guest kGuests[] = {
    // A child of the household (its addressee sorts it first): the block is its own.
    {"", "Tim", "Abel", "Master Tim Abel", "12 Elm Street", "", "Springfield", "IL", "62704", "", "", true, false,
     "Bride's Family", 1 << 1},
    // A couple with a title and a formal addressee.
    {"Mr. and Mrs.", "John", "Abel", "The Abel Family", "12 Elm Street", "", "Springfield", "IL", "62704", "",
     "Mary Abel", false, true, "Bride's Family", 1 << 1 | 1 << 4},
    // Only City and ZIP.
    {"", "Ann", "Baker", "Ms. Ann Baker", "", "", "Springfield", "", "62704", "", "", false, true, "Friends",
     1 << 1 | 1 << 4},
    // A State without a City joins the street line; a second line and a country.
    {"Dr.", "Lee", "Chen", "Dr. Lee Chen and Guest", "4 Oak Road", "Apt 2", "", "ON", "K1A 0B1", "Canada",
     "Sam Ray", false, true, "Work", 1 << 2},
    // Nothing but a last name.
    {"", "", "Dunn", "", "", "", "", "", "", "", "", false, true, "", 1 << 1},
};

void MakeGuests(const std::string& dir) {
  printcentretest::WriteGuests(dir, [](vdb::TVDBTable& t) {
    // Stored out of order, so that each sort shows.
    for (int i : {3, 1, 4, 2, 0}) {
      // The records go in as Chen, John Abel, Dunn, Baker, Tim Abel, an order that matches none of
      // the sorts tested.
      const Guest& g = kGuests[i];
      t.Append();
      auto set = [&t](const char* f, const char* v) { t.FieldByName(f)->SetAsString(v); };
      set("Title", g.title);
      set("FirstN", g.first);
      set("LastN", g.last);
      set("Addressee", g.addressee);
      set("AddLine1", g.line1);
      set("AddLine2", g.line2);
      set("City", g.city);
      set("State", g.state);
      set("ZipCode", g.zip);
      set("Country", g.country);
      set("Guest", g.companion);
      set("Group", g.group);
      t.FieldByName("IsAKid")->SetAsBoolean(g.kid);
      t.FieldByName("newaddress")->SetAsBoolean(g.household);
      // The shift binds tighter than the &, so this takes bit n of the mask. For 1 << 1 | 1 << 4,
      // which is 18, events 1 and 4 are set and the other seven cleared; bit 0 is not used.
      for (int n = 1; n <= 9; ++n) t.FieldByName("Event_CkF" + std::to_string(n))->SetAsBoolean(g.events >> n & 1);
      t.Post();
    }
  });
}

// The blocks as the rules read, written apart from the code.
std::string Name(const Guest& g, bool addressee, bool title) {
  // The formal addressee replaces title and names together, so the title flag has no effect here.
  // Dunn, who has no addressee, gives an empty name.
  if (addressee) return g.addressee;
  std::string t = *g.title && title ? std::string(g.title) + " " : std::string();
  // The space stands even when there is no first name, so the last guest is " Dunn" with a leading
  // blank. The companion is not part of the name.
  return t + g.first + " " + g.last;
}
// Street, city and country lines bring their own break in front, so the result can be joined
// straight to a name, and a guest without an address adds nothing.
std::string Address(const Guest& g) {
  std::string s;
  for (const char* line : {g.line1, g.line2})
    if (*line) s += std::string("\r\n") + line;
  // Only the city opens a new line here; state and ZIP go on the end of whatever line came last.
  // Chen has no city and gets "Apt 2, ON  K1A 0B1", while Baker has no state and gets "Springfield
  // 62704".
  if (*g.city) s += std::string("\r\n") + g.city;
  if (*g.state) s += std::string(", ") + g.state;
  if (*g.zip) s += std::string("  ") + g.zip;
  if (*g.country) s += std::string("\r\n") + g.country;
  return s;
}

std::string Text(TCustomMemo* m) { return m->Lines()->Text(); }
// A memo's Text ends its last line with a break, which the expected blocks lack until it is added
// here.
std::string WithBreak(const std::string& s) { return s + "\r\n"; }

// Clicking a check box toggles it, so every section starts from the boxes as the one before left
// them. Adding or moving a click changes the states that the second run expects to find kept.
TEST(PrintCentre, BlocksFiltersSortsAndOptionsAsTheUserDrivesThem) {
  testsupport::TempDir dir;
  MakeGuests(dir.path());
  auto first = RunPlanner(
      dir.path(),
      [](std::vector<std::string>& failures) {
        auto fail = [&failures](const std::string& s) { failures.push_back(s); };
        TvcVDBTable* guests = DataForm->vcTable4;
        TvcVDBTable* settings = DataForm->vcTable22;
        // Events 3 and 5 have no caption.
        settings->Edit();
        // One caption is empty and the other is blanks; both have to count as no caption when the
        // event box is filled.
        settings->FieldByName("Event3")->SetAsString("");
        settings->FieldByName("Event5")->SetAsString("  ");
        // A short known text, so that the whole RSVP card can be compared until a sample replaces
        // it.
        settings->FieldByName("RSVPMemo")->SetAsString("will attend");
        settings->Post();
        TPrintForm* p = PrintForm;
        printcentretest::OpenPrintCentrePage(p->Addresses);
        if (!p->Panel2->Visible()) fail("no guest panel on the envelope page");

        // Every guest's blocks, stepping with the navigator's Next.
        auto check_blocks = [&](const std::string& when) {
          // The loop expects the grid in the order of kGuests. Starting from the first record lets
          // the check be repeated, since the previous pass ended on the last guest.
          guests->First();
          for (const Guest& g : kGuests) {
            const std::string who = when + " " + g.last + "/" + g.first;
            // The boxes are read again for each guest, so one check serves plain names, titles and
            // the inner envelope without being told which mode is on.
            const bool a1 = p->AddresseeCheckBox1->Checked(), t1 = p->UseTitleCheckBox1->Checked();
            const bool inner = p->InnerEnvelopeCheckBox->Checked();
            // The inner envelope drops the address from this block alone; the RSVP envelope below
            // keeps its address in that mode.
            if (Text(p->AddMemo) != WithBreak(Name(g, a1, t1) + (inner ? "" : Address(g))))
              fail(who + ": envelope " + Text(p->AddMemo));
            const bool a3 = p->AddresseeCheckBox3->Checked(), t3 = p->UseTitleCheckBox3->Checked();
            if (Text(p->ReturnMemo) != WithBreak(Name(g, a3, t3) + Address(g)))
              fail(who + ": RSVP envelope " + Text(p->ReturnMemo));
            const bool a4 = p->AddresseeCheckBox4->Checked(), t4 = p->UseTitleCheckBox4->Checked();
            // With the box off John's card reads "John Abel will attend"; with it on, the reply
            // text starts a line of its own.
            const std::string sep = p->RSVPLineFeedCheckBox->Checked() ? "\r\n" : " ";
            if (Text(p->RSVPMemo) != WithBreak(Name(g, a4, t4) + sep + "will attend"))
              fail(who + ": RSVP card " + Text(p->RSVPMemo));
            printcentretest::ClickNav(p->DBNavigator1, nbsNext);
          }
        };
        check_blocks("plain");
        Click(p->UseTitleCheckBox1);
        Click(p->UseTitleCheckBox3);
        Click(p->UseTitleCheckBox4);
        Click(p->RSVPLineFeedCheckBox);
        check_blocks("titles");

        // Inner envelope: names only, and the return-address box comes back as it was.
        for (bool no_return : {false, true}) {
          // Both starting states are tried, because code that simply cleared or simply set the box
          // on the way back would pass one of them. The second pass leaves the box ticked, which
          // is the state the restart expects.
          if (p->NoReturnCheckBox->Checked() != no_return) Click(p->NoReturnCheckBox);
          Click(p->InnerEnvelopeCheckBox);
          if (!p->NoReturnCheckBox->Checked() || p->AddMemo2->Visible()) fail("inner envelope keeps the return");
          check_blocks("inner");
          Click(p->InnerEnvelopeCheckBox);
          if (p->NoReturnCheckBox->Checked() != no_return || !p->AddMemo2->Visible())
            fail("inner envelope did not restore the return box");
        }

        // One addressee box checks all four, frees the titles and shows one record per household.
        ClickTab(p->ExtPageControl1, p->Labels);
        Click(p->AddresseeCheckBox2);
        for (TCheckBox* b : {p->AddresseeCheckBox1, p->AddresseeCheckBox2, p->AddresseeCheckBox3, p->AddresseeCheckBox4})
          if (!b->Checked()) fail(b->Name() + " not checked");
        // The title boxes were ticked earlier, so this shows that they are cleared as well as
        // disabled.
        for (TCheckBox* b : {p->UseTitleCheckBox1, p->UseTitleCheckBox2, p->UseTitleCheckBox3, p->UseTitleCheckBox4})
          if (b->Checked() || b->Enabled()) fail(b->Name() + " still usable");
        if (guests->RecordCount() != 4 || guests->Filter() != "newaddress = 'true'") fail("household filter");
        // With the child filtered out, the first record is John Abel, kGuests[1].
        guests->First();
        // The child, no household of its own, is left out.
        if (Text(p->AddMemo) != WithBreak(std::string("The Abel Family") + Address(kGuests[1])))
          fail("addressee block " + Text(p->AddMemo));
        if (p->vcDBGrid1->GetActiveCol() != 3)
          fail("the grid's column is " + std::to_string(p->vcDBGrid1->GetActiveCol()) + ", not the addressee");
        ClickTab(p->ExtPageControl1, p->ReturnAddress);
        // The view is undone from a different box than the one that started it, since the four act
        // as one. The title boxes become usable again but stay cleared, which is why one is ticked
        // afterwards for the restart to find.
        Click(p->AddresseeCheckBox3);
        if (p->AddresseeCheckBox1->Checked() || !p->UseTitleCheckBox1->Enabled() || guests->Filtered())
          fail("unchecking did not undo the household view");
        Click(p->UseTitleCheckBox2);

        // The event box: captions of events 3 and 5 are skipped; the third item is event 4.
        std::vector<std::string> items;
        for (int i = 0; i < p->ComboBox1->Items()->Count(); ++i) items.push_back(p->ComboBox1->Items()->Get(i));
        const std::vector<std::string> expected = {"Show All Records", "Ceremony/Reception", "Rehearsal",
                                                   "Bridal Shower",    "Bachelor Party",     "Bridesmaids' Luncheon"};
        if (items != expected) fail("event box items");
        p->ComboBox1->SetFocus();
        // Three steps from "Show All Records" pass slots 1 and 2 and land on "Bridal Shower". That
        // is item 3 but slot 4, so the filter must go by slot and not by position. John Abel and
        // Baker are the two guests with bit 4 set.
        guitest::TypeScript(p->ComboBox1, "{Down}{Down}{Down}");
        if (p->EventFilterSlot() != 4 || guests->RecordCount() != 2 || !p->GiftEdit->Visible() ||
            p->GiftEdit->DataField() != "Gift4")
          fail("event 4 filter: slot " + std::to_string(p->EventFilterSlot()));
        // No guest has the bit for this event. The planner shows a message, which takes the second
        // scripted answer, and then goes back to the first item with all five records.
        guitest::TypeScript(p->ComboBox1, "{Down}");  // Bachelor Party: nobody is invited
        if (p->EventFilterSlot() != 0 || p->ComboBox1->ItemIndex() != 0 || guests->Filtered() ||
            guests->RecordCount() != 5 || p->GiftEdit->Visible())
          fail("an empty event did not fall back to all records");

        // The sorts.
        p->SortByComboBox->SetFocus();
        guitest::TypeScript(p->SortByComboBox, "{Down}");
        // Dunn has no ZIP code, and an empty key sorts before the others. Record number 1 shows
        // that the sort also moved to the top of the list.
        if (guests->IndexFieldNames() != "ZipCode" || guests->RecNo() != 1 ||
            guests->FieldByName("LastN")->AsString() != "Dunn")
          fail("zip sort");
        guitest::TypeScript(p->SortByComboBox, "{Down}");
        if (guests->IndexFieldNames() != "Group" || guests->FieldByName("LastN")->AsString() != "Dunn") fail("group sort");
        // After Dunn's empty group comes "Bride's Family", which both Abels share, so the check
        // does not depend on which of them is first.
        guests->Next();
        if (guests->FieldByName("LastN")->AsString() != "Abel") fail("group order");

        // The RSVP samples, stepped and locked.
        ClickTab(p->ExtPageControl1, p->RSVPCard);
        if (p->RSVPScrollBar->Max() != 3) fail("RSVP samples: " + std::to_string(p->RSVPScrollBar->Max()));
        // One step down puts the second sample into the settings record in place of "will attend".
        // The comparison with 0 below asks that the memo begin with the sample.
        p->RSVPScrollBar->DoScrollCode(SB_LINEDOWN, 0);
        if (settings->FieldByName("RSVPMemo")->AsString().find("Please respond on or before\r\nMay 1\r\n") != 0)
          fail("second sample: " + settings->FieldByName("RSVPMemo")->AsString());
        Click(p->RSVPLockCheckBox);
        if (p->RSVPScrollBar->Enabled() || p->RSVPSamplesLabel->Enabled()) fail("lock leaves the samples usable");
        // A disabled bar takes no clicks, so the scroll code and the handler are called directly;
        // both must leave the second sample where it is.
        p->RSVPScrollBar->DoScrollCode(SB_LINEDOWN, 0);
        p->RSVPScrollBarScroll();
        if (settings->FieldByName("RSVPMemo")->AsString().find("Please respond") != 0) fail("a locked sample moved");
        settings->Post();
        // The invitation's lock is a separate field and must not follow the RSVP one.
        if (!settings->FieldByName("RSVPLock")->AsBoolean() || settings->FieldByName("InvCkLock")->AsBoolean())
          fail("the RSVP lock is not its own");
        // Card mode swaps the editable database memo for the composed one, which by now holds the
        // sample chosen above.
        Click(p->RSVPCardRadioButton);
        if (!p->RSVPMemo->Visible() || p->RSVPDBMemo->Visible() || !p->RSVPCardFontBitBtn->Enabled())
          fail("card mode");
        if (Text(p->RSVPMemo).find("Please respond on or before") == std::string::npos) fail("card text");

        // Every page in turn, the guest panel only where guests matter.
        for (TTabSheet* page : {p->Setup, p->Invitations, p->Addresses, p->Labels, p->ReturnAddress, p->RSVPCard,
                                p->Maps}) {
          ClickTab(p->ExtPageControl1, page);
          // Setup, Invitations and Maps do without the guest list; the other four pages show it.
          const bool panel = !(page == p->Setup || page == p->Invitations || page == p->Maps);
          if (p->ExtPageControl1->ActivePage() != page) fail(page->Caption() + " not shown");
          if (p->Panel2->Visible() != panel) fail(page->Caption() + ": guest panel");
        }
        if (p->PaperMemo->Lines()->Count() < 5) fail("paper notes not loaded");

        // Options to keep: the rest of the page options changed by clicks.
        ClickTab(p->ExtPageControl1, p->Addresses);
        // These clicks decide the values listed for the second run, so a change here needs the
        // same change there.
        Click(p->BarCode1CheckBox);
        Click(p->InvLeftRadioButton);
        Click(p->AutoInvEnvCheckBox);
        ClickTab(p->ExtPageControl1, p->Labels);
        Click(p->PlaceCardCheckBox);
        Click(p->DPBC2CheckBox);
        ClickTab(p->ExtPageControl1, p->ReturnAddress);
        Click(p->RSVPEnvLeftRadioButton);
        Click(p->RSVPDBPCCheckBox);
        ClickTab(p->ExtPageControl1, p->RSVPCard);
        Click(p->RSVPCardLeftRadioButton);
        // The alignment buttons and the card mode are separate choices, although both are radio
        // buttons on one page.
        if (!p->RSVPCardRadioButton->Checked()) fail("the alignment choice changed the card mode");
        if (p->AddMemo->Alignment() != taLeftJustify || p->RSVPMemo->Alignment() != taLeftJustify ||
            p->ReturnDBMemo->Alignment() != taLeftJustify)
          fail("alignments");
        // The place-card preset.
        ClickTab(p->ExtPageControl1, p->Setup);
        Click(p->PlaceCardBitBtn);
        // Posts the preset's changes to the settings record before the margin is read back.
        settings->Post();
        if (p->ExtPageControl1->ActivePage() != p->Labels || settings->FieldByName("LabelTopMargin")->AsString() != "2.70")
          fail("place-card preset");
        // Leaving the tab tidies the guest list.
        printcentretest::ClickTab(Form1->PageControl1, Form1->Cover);
        Form1->Close();
      },
      {},
      [](TScriptedDialogs& d) {
        d.Answer(mrOk);  // the welcome
        d.Answer(mrOk);  // no guest for Bachelor Party
      });
  EXPECT_EQ(first.status, 0);
  EXPECT_THAT(first.failures, testing::IsEmpty());
  // The count is asserted because the next line reads the second message.
  ASSERT_EQ(first.messages.size(), 2u) << testing::PrintToString(first.messages);
  EXPECT_EQ(first.messages[1], std::string("Velmora|") + kNoMatchingRecordsMessage);

  // Starts the planner again on the same folder, so whatever this run finds was stored by the
  // first.
  auto second = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    auto fail = [&failures](const std::string& s) { failures.push_back(s); };
    TPrintForm* p = PrintForm;
    printcentretest::OpenPrintCentrePage(p->Addresses);
    // Some of these boxes were not clicked at all, such as DPBC1CheckBox and RSVPBarCheckBox. They
    // have to come back clear, so that loading which ticked every box would be noticed.
    struct Kept {
      TCheckBox* box;
      bool checked;
    } kept[] = {{p->UseTitleCheckBox1, false},  {p->BarCode1CheckBox, true},    {p->DPBC1CheckBox, false},
                {p->AutoInvEnvCheckBox, true}, {p->InnerEnvelopeCheckBox, false}, {p->NoReturnCheckBox, true},
                {p->UseTitleCheckBox2, true}, {p->PlaceCardCheckBox, true},   {p->DPBC2CheckBox, true},
                {p->UseTitleCheckBox3, false}, {p->RSVPDBPCCheckBox, true},    {p->RSVPBarCheckBox, false},
                {p->UseTitleCheckBox4, false}, {p->AddresseeCheckBox1, false}};
    for (const Kept& k : kept)
      if (k.box->Checked() != k.checked) fail(k.box->Name() + " not kept");
    if (!p->InvLeftRadioButton->Checked() || !p->RSVPEnvLeftRadioButton->Checked() ||
        !p->RSVPCardLeftRadioButton->Checked())
      fail("alignments not kept");
    if (!p->RSVPLockCheckBox->Checked() || !p->RSVPLineFeedCheckBox->Checked()) fail("record boxes not kept");
    Form1->Close();
  });
  EXPECT_EQ(second.status, 0);
  EXPECT_THAT(second.failures, testing::IsEmpty());
}

TEST(PrintCentre, PrintingAnEnvelopeMovesToTheNextGuestWhenAsked) {
  testsupport::TempDir dir;
  MakeGuests(dir.path());
  const std::string pdfs = dir.file("pdf");
  auto r = RunPlanner(
      dir.path(),
      [](std::vector<std::string>& failures) {
        auto fail = [&failures](const std::string& s) { failures.push_back(s); };
        TPrintForm* p = PrintForm;
        TvcVDBTable* guests = DataForm->vcTable4;
        printcentretest::OpenPrintCentrePage(p->Addresses);
        // Turns on the move to the next guest after printing.
        Click(p->AutoInvEnvCheckBox);
        guests->First();
        Click(p->PrintInvEnvBitBtn);
        // The file must hold Tim Abel although the table has moved on by the time it is read: the
        // envelope is printed first and the record changed afterwards.
        const std::string text = testsupport::Shell("pdftotext '" + Printer()->LastOutputPath() + "' -");
        if (text.find("Tim Abel") == std::string::npos) fail("printed: " + text);
        // The block has to follow the record. It reads "John Abel" without his title, as the title
        // box has not been ticked in this run.
        if (guests->RecNo() != 2 || p->AddMemo->Lines()->Get(0) != "John Abel") fail("not on the next guest");
        guests->Last();
        Click(p->PrintInvEnvBitBtn);
        // There is no next guest to move to. The table may report its end or not, but the record
        // and the block must still be Dunn's.
        if (!guests->Eof() && guests->FieldByName("LastN")->AsString() != "Dunn") fail("left the last guest");
        if (p->AddMemo->Lines()->Get(0) != " Dunn") fail("last guest's block: " + p->AddMemo->Lines()->Get(0));
        Form1->Close();
      },
      [&] { setenv("VELMORA_PRINT_DIR", pdfs.c_str(), 1); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// A link whose address is one of the names reserved for examples leads
// nowhere: the Setup page does not offer its two reflector links while the
// reflector's host is such a name.
TEST(PrintCentre, LinksThatLeadNowhereAreNotOffered) {
  // The host is judged by its whole last parts, not by finding "example" somewhere in it.
  // "fonts.example.org" is refused with its port and path set aside, while "example.company.com"
  // and "myexample.com" pass. An address without a host is refused too.
  const struct {
    const char* url;
    bool real;
  } cases[] = {
      {"https://www.velmora.example/cgi-bin/reflector?dest=x", false},
      {"https://example.com/", false},
      {"http://fonts.example.org:8080/free", false},
      {"https://shop.test", false},
      {"https://x.invalid/", false},
      {"http://localhost/", false},
      {"", false},
      {"https://www.openstreetmap.org/", true},
      {"https://openclipart.org/", true},
      {"https://example.company.com/", true},
      {"https://myexample.com/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkLeadsSomewhere(c.url), c.real) << c.url;

  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    TPrintForm* p = PrintForm;
    printcentretest::OpenPrintCentrePage(p->Setup);
    // Both links go through a reflector whose host ends in ".example", the form refused in the
    // first case above.
    if (p->StationeryBitBtn->Visible() || p->FreeFontsBitBtn->Visible()) failures.push_back("a link to nowhere is offered");
    if (!p->PlaceCardBitBtn->Visible()) failures.push_back("the place-card button went too");
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// At the window's first size the map editor is taller than its page: a few
// clicks on the page's scroll bar bring its last buttons into view.
TEST(PrintCentre, TheMapPageScrollsToItsLastButtonsInAFewSteps) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    TPrintForm* p = PrintForm;
    printcentretest::OpenPrintCentrePage(p->Maps);
    TScrollBox* box = p->MapScrollBox;
    // Goes through screen coordinates because the control may sit several parents below the scroll
    // box. Top and bottom edges must both lie inside, so a button cut in half does not count as in
    // view.
    auto in_view = [&](TControl* c) {
      const TPoint top = box->ScreenToClient(c->ClientToScreen({0, 0}));
      return top.Y >= 0 && top.Y + c->Height() <= box->ClientHeight();
    };
    TControl* print = MapForm ? static_cast<TMapForm*>(MapForm)->PrintBitBtn : nullptr;
    // The form still has to be closed on this early way out, or the run would not end.
    if (!print) {
      failures.push_back("no map editor");
      return Form1->Close();
    }
    // Guards the test itself: if the button were in view from the start, the scrolling below would
    // pass without being tried.
    if (in_view(print)) failures.push_back("the map editor fits its page: nothing to scroll");
    // Stops as soon as the button is wholly visible, and after three steps in any case.
    for (int click = 0; click < 3 && !in_view(print); ++click) box->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
    if (!in_view(print)) failures.push_back("three steps down do not show the Print button");
    Form1->Close();
  }, {}, [](TScriptedDialogs& d) { d.Answer(mrOk); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// The tabs under the pages keep their places whichever page is shown (with
// the guest list beside them or not), so a click at one place opens the same
// page from every page: "Invitations" after "Setup" included.
TEST(PrintCentre, TheTabsKeepTheirPlacesOnEveryPage) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    TPrintForm* p = PrintForm;
    TExtPageControl* pages = p->ExtPageControl1;
    printcentretest::OpenPrintCentrePage(p->Setup);
    // Lets waiting layout and paint events finish before positions are measured; the same is done
    // after each click below.
    guitest::Flush();
    // Each tab's rectangle on the screen.
    auto tabs = [&] {
      // Positions are taken on the screen because the page control itself may move or change size
      // when the guest list appears beside it. As one string they can be compared at once and
      // shown in the failure.
      std::string out;
      for (Integer i = 0; i < pages->PageCount(); ++i) {
        const TRect t = pages->TabRect(i);
        const TPoint a = pages->ClientToScreen({t.Left, t.Top});
        out += std::to_string(a.X) + "," + std::to_string(a.Y) + " " + std::to_string(t.Right - t.Left) + "x" +
               std::to_string(t.Bottom - t.Top) + "; ";
      }
      return out;
    };
    auto centre = [&](Integer i) {
      const TRect t = pages->TabRect(i);
      return pages->ClientToScreen({(t.Left + t.Right) / 2, (t.Top + t.Bottom) / 2});
    };
    const std::string on_setup = tabs();
    // Measured once, on Setup, and not again: the clicks below must work at these places whichever
    // page is open.
    std::vector<TPoint> places;
    for (Integer i = 0; i < pages->PageCount(); ++i) places.push_back(centre(i));
    // Goes through every pair of pages, a page with itself included, where the click must leave it
    // open.
    for (Integer from = 0; from < pages->PageCount(); ++from)
      for (Integer to = 0; to < pages->PageCount(); ++to) {
        // This click uses the tab's present rectangle, so the starting page is reached even if the
        // tabs have moved.
        ClickTab(pages, pages->Pages(from));
        guitest::Flush();
        const std::string shown = pages->Pages(from)->Caption();
        // Compared for the first target alone, so a shifted row of tabs is reported once for each
        // starting page.
        if (to == 0 && tabs() != on_setup) failures.push_back(shown + ": tabs at " + tabs() + "on Setup " + on_setup);
        // The mouse where the tab was seen on Setup.
        const TPoint at = pages->ScreenToClient(places[static_cast<std::size_t>(to)]);
        // The fixed screen point has been turned into the control's present coordinates, so the
        // click lands where a hand that had not moved would press.
        pages->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, at.X, at.Y);
        pages->HandleMouse(WM_LBUTTONUP, {}, at.X, at.Y);
        guitest::Flush();
        if (pages->ActivePage() != pages->Pages(to))
          failures.push_back("after " + shown + " a click on " + pages->Pages(to)->Caption() + " opened " +
                             pages->ActivePage()->Caption());
      }
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// A margin typed without its dash, left by a press on the next button: the
// message says so and the focus goes back into the margin, not onward.
TEST(PrintCentre, AMarginWithoutItsDashKeepsTheFocusAfterTheMessage) {
  testsupport::TempDir dir;
  auto r = RunPlanner(
      dir.path(),
      [](std::vector<std::string>& failures) {
        TPrintForm* p = PrintForm;
        printcentretest::OpenPrintCentrePage(p->Labels);
        TDBEdit* margin = p->LabelTopMargin;
        printcentretest::Retype(margin, "1/2");
        // A press without a release is enough: the focus leaves the margin on the press, and that
        // sets off the check of its text.
        guitest::Mouse(p->LabelFontBitBtn->Widget(), QEvent::MouseButtonPress, QPoint(5, 5));
        guitest::Flush();
        // The rejected text is replaced with "0" and not left for correction.
        if (margin->Text() != "0") failures.push_back("margin text " + margin->Text());
        if (Screen()->ActiveControl() != margin)
          failures.push_back("focus on " + (Screen()->ActiveControl() ? Screen()->ActiveControl()->Name() : "nothing"));
        // The form library and Qt each keep their own idea of the focus. Typed keys go to Qt's
        // widget, so both have to agree on the margin.
        if (QApplication::focusWidget() != margin->Widget()) failures.push_back("the margin's window lost the keys");
        Form1->Close();
      },
      {}, [](TScriptedDialogs& d) {
        d.Answer(mrOk);  // the welcome
        d.Answer(mrOk);  // the dash is missing
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  // Exactly two, so putting the focus back must not bring the message up a second time.
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_THAT(r.messages[1], testing::HasSubstr("Dash Missing"));
}

// The whole target is percent-encoded, its "?", "=" and "&" included. Left as it is, "&b=2" would
// be read as a second parameter of the reflector and be lost from the target.
TEST(PrintCentre, LinksGoThroughTheReflector) {
  EXPECT_EQ(ReflectorUrl("https://fonts.example/free?a=1&b=2"),
            "https://www.velmora.example/cgi-bin/reflector?dest=https%3A%2F%2Ffonts.example%2Ffree%3Fa%3D1%26b%3D2");
}

}  // namespace
