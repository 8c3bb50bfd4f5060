// Place cards from the seating plan on the Labels page: the guest captions
// split into name and menu, the tree taking the guest list's place, Fill Next
// over a plan larger than one sheet, and the printed sheet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/dataset/dbtable.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "planner/core/datamod.h"
#include "planner/main/mainform.h"
#include "planner/printcentre/labelpreview.h"
#include "planner/printcentre/printform.h"
#include "planner/seating_budget/seatingfile.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/printcentre/printcentre_drive.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using plannertest::RunPlanner;
using printcentretest::Click;

// Checks the step from seating plan to place card at two levels: the text function on its own,
// then the same rules in the running planner. The planner test puts a guest table and a seating
// file into a temporary folder before the start, then works the Labels page with mouse clicks.
// Results are read from the cells of MailForm, from the recorded drawing of the print job and from
// the finished PDF. Its steps build on one another, so their order matters. Problems found during
// the run are gathered as strings and asserted once the planner has closed.
TEST(PlaceCards, CaptionsWithAndWithoutMenus) {
  struct Case {
    const char* caption;
    bool menu, table;
    // The menu flag decides whether the menu line exists, not whether it has words: "Mary Smith"
    // with menus on keeps an empty second line, and with menus off has none. An empty caption with
    // both flags on therefore gives two empty lines before the table.
    const char* text;
  } cases[] = {
      {"Mary Smith - Vegetarian Menu", true, true, "Mary Smith\r\nVegetarian Menu\r\nTable # 3"},
      {"Mary Smith - Vegetarian Menu", false, false, "Mary Smith"},
      {"Mary Smith - Vegetarian Menu", false, true, "Mary Smith\r\nTable # 3"},
      // A plan built without menus: the whole caption is the name.
      {"Mary Smith", true, false, "Mary Smith\r\n"},
      {"Mary Smith", false, true, "Mary Smith\r\nTable # 3"},
      {"Mary Smith -", true, false, "Mary Smith\r\n"},
      {"", true, true, "\r\n\r\nTable # 3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceCardText(c.caption, "Table # 3", c.menu, c.table), c.text) << c.caption;
}

// Two digits keep the names equal in length, so that no guest's name is the beginning of another's
// in the text searches.
std::string Guest(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "Guest %02d", i);
  return buf;
}

// Text closes the last line with a break too, so a filled cell reads back with a final "\r\n" that
// PlaceCardText does not return. A cell with no lines gives an empty string.
std::string CellText(int k) { return MailForm->Cell(k)->Lines()->Text(); }

// Ten guests at three tables over both trees; the last guests have no menu.
TSeatingPlan TenGuestPlan() {
  TSeatingPlan plan;
  // Runs on across all the tables: guests 0 to 3 sit at the first, 4 to 7 at the second, 8 and 9
  // at the third.
  int g = 0;
  auto table = [&](int tree, const std::string& caption, int guests) {
    // The table's entry must go in before its guests. Their entries do not name a table, so they
    // belong to the one they follow.
    plan.trees[tree].push_back({0, -1, 0, caption});
    for (int i = 0; i < guests; ++i, ++g)
      plan.trees[tree].push_back({1, -1, 1, g < 8 ? Guest(g) + " - Menu " + std::to_string(g) : Guest(g)});
  };
  table(0, "Table # 1", 4);
  table(0, "Table # 12", 4);
  table(1, "Head Table", 2);
  return plan;
}

TEST(PlaceCards, SeatingTreeFillsAndPrintsSheetsOfPlaceCards) {
  testsupport::TempDir dir;
  // This guest is not in the seating plan, so a card filled from the guest list by mistake would
  // show a name that no expected text contains.
  printcentretest::WriteGuests(dir.path(), [](vdb::TVDBTable& t) {
    t.Append();
    t.FieldByName("FirstN")->SetAsString("Ann");
    t.FieldByName("LastN")->SetAsString("Guestlist");
    t.FieldByName("newaddress")->SetAsBoolean(true);  // a household, in the list of addressees
    t.Post();
  });
  WriteSeatingFile(dir.file(kSeatingFileName), TenGuestPlan());
  const std::string pdfs = dir.file("pdf");
  const std::string seating = dir.file(kSeatingFileName);
  auto r = RunPlanner(
      dir.path(),
      [&](std::vector<std::string>& failures) {
        auto fail = [&failures](const std::string& s) { failures.push_back(s); };
        TPrintForm* p = PrintForm;
        Click(p->PlaceCardBitBtn);  // 3 x 2 place-card sheet
        printcentretest::OpenPrintCentrePage(p->Labels);
        if (MailForm->CellCount() != 6) fail("sheet of " + std::to_string(MailForm->CellCount()));
        if (p->SeatingTreeCheckBox->Enabled()) fail("Seating Tree enabled before Make Place Card");
        // Ticked first so that the addressee filter is on when the seating tree takes over; the
        // later check that it was dropped would otherwise prove nothing.
        Click(p->AddresseeCheckBox2);
        Click(p->PlaceCardCheckBox);
        if (!p->SeatingTreeCheckBox->Enabled() || !p->ShowMenuCheckBox->Enabled() ||
            !p->TableCaptionCheckBox->Enabled())
          fail("seating boxes not enabled with a plan on disk");
        Click(p->SeatingTreeCheckBox);
        Click(p->ShowMenuCheckBox);
        Click(p->TableCaptionCheckBox);
        if (!p->TreeView1->Visible() || p->vcDBGrid1->Visible() || p->UseTitleCheckBox2->Visible() ||
            p->AddresseeCheckBox2->Visible() || p->SortByComboBox->Visible() || p->ComboBox1->Visible())
          fail("seating-tree mode shows the wrong controls");
        if (p->AddresseeCheckBox2->Checked() || DataForm->vcTable4->Filtered()) fail("addressee filter kept");
        // Three tables and ten guests make 13 nodes, and the tables of both trees are the three
        // roots.
        if (p->TreeView1->Items()->Count() != 13 || p->TreeView1->Items()->RootCount() != 3)
          fail("tree of " + std::to_string(p->TreeView1->Items()->Count()) + " nodes");

        // Choosing a guest fills the current cell; a table fills nothing.
        MailForm->EnterCell(2);
        // The index counts tables as well as guests from the top: 0 is Table # 1, 1 to 4 its
        // guests, 5 is Table # 12 and 6 its first guest.
        p->TreeView1->SetSelected(p->TreeView1->Items()->Item(6));  // Guest 04 at Table # 12
        // Chosen after the guest, while cell 2 is still current, so a table that did fill a cell
        // would overwrite the text checked next.
        p->TreeView1->SetSelected(p->TreeView1->Items()->Item(5));  // Table # 12
        if (CellText(2) != "Guest 04\r\nMenu 4\r\nTable # 12\r\n") fail("chosen guest: " + CellText(2));
        if (MailForm->Cell(2)->Lines()->Count() != 3) fail("lines of the chosen card");

        // Fill Next from the top: six guests across two tables, then the
        // four left and two empty cells.
        p->TreeView1->SetSelected(nullptr);
        // With no node selected the fill starts at the first guest, and cell 2 loses the Guest 04
        // chosen by hand to Guest 02.
        Click(p->FillNextBitBtn);
        for (int k = 0; k < 6; ++k) {
          const std::string want = Guest(k) + "\r\nMenu " + std::to_string(k) + "\r\nTable # " +
                                   (k < 4 ? "1" : "12") + "\r\n";
          if (CellText(k) != want) fail("first sheet, cell " + std::to_string(k) + ": " + CellText(k));
        }
        // The second press goes on from Guest 06, in the middle of Table # 12. Cells 4 and 5 must
        // be emptied, or they would still hold Guest 04 and Guest 05 from the first sheet.
        Click(p->FillNextBitBtn);
        const std::string second[] = {"Guest 06\r\nMenu 6\r\nTable # 12\r\n", "Guest 07\r\nMenu 7\r\nTable # 12\r\n",
                                      "Guest 08\r\n\r\nHead Table\r\n", "Guest 09\r\n\r\nHead Table\r\n", "", ""};
        for (int k = 0; k < 6; ++k)
          if (CellText(k) != second[k]) fail("second sheet, cell " + std::to_string(k) + ": " + CellText(k));
        if (MailForm->CurrentCell() != 0) fail("cell 0 not current after the fill");

        Printer()->Reset();
        Click(p->LabelPrintBitBtn);
        const TPrintJob& job = Printer()->LastJob();
        std::vector<std::string> names, details;
        // Height of the name drawn last. The comparison below relies on a name being drawn before
        // its own details, with Y growing down the page.
        Integer name_y = -1;
        for (const TCanvasOp& op : job.pages.at(0)) {
          if (op.kind != TCanvasOpKind::Text) continue;
          // Matches at position 0 only, so this is a test for a prefix. An empty menu line fails
          // it and is counted among the details.
          if (op.text.rfind("Guest", 0) == 0) {
            names.push_back(op.text);
            if (op.font_name == "Arial" && op.font_size == 10)
              fail("name in the detail font");
            name_y = op.points.at(0).Y;
          } else {
            details.push_back(op.text);
            if (op.font_name != "Arial" || op.font_size != 10)
              fail(op.text + " in " + op.font_name);
            if (op.points.at(0).Y <= name_y) fail(op.text + " not below its name");
          }
        }
        EXPECT_THAT(names, testing::ElementsAre("Guest 06", "Guest 07", "Guest 08", "Guest 09"));
        // The empty menu lines of Guests 08 and 09 are still drawn as text, while the two empty
        // cells add nothing to either list.
        EXPECT_THAT(details, testing::ElementsAre("Menu 6", "Table # 12", "Menu 7", "Table # 12", "", "Head Table",
                                                  "", "Head Table"));
        // The canvas record shows what was drawn; this reads back what reached the file.
        const std::string text = testsupport::Shell("pdftotext -layout '" + Printer()->LastOutputPath() + "' -");
        for (const char* s : {"Guest 06", "Menu 7", "Table # 12", "Guest 09", "Head Table"})
          if (text.find(s) == std::string::npos) fail(std::string(s) + " not in the PDF");

        // Back to the guest list: the guest controls return, the filter stays off.
        Click(p->SeatingTreeCheckBox);
        if (p->TreeView1->Visible() || !p->vcDBGrid1->Visible() || !p->AddresseeCheckBox2->Visible() ||
            p->AddresseeCheckBox2->Checked())
          fail("guest controls not back");
        // A plan removed since: the message, and the box unchecked.
        std::remove(seating.c_str());
        // The plan was loaded earlier in this run, so the click has to look at the disk again to
        // notice that the file is gone.
        Click(p->SeatingTreeCheckBox);
        if (p->SeatingTreeCheckBox->Checked() || p->TreeView1->Visible()) fail("tree mode without a plan");
        Click(p->PlaceCardCheckBox);
        if (p->SeatingTreeCheckBox->Enabled() || !p->BarCode2CheckBox->Visible()) fail("place-card mode left on");
        Form1->Close();
      },
      [&] { setenv("VELMORA_PRINT_DIR", pdfs.c_str(), 1); },
      [](TScriptedDialogs& d) {
        // Answers are used up in the order the messages appear.
        d.Answer(mrOk);  // the welcome
        d.Answer(mrOk);  // no plan
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  // Stops here on a wrong count, because the next line reads the second message.
  ASSERT_EQ(r.messages.size(), 2u) << testing::PrintToString(r.messages);
  EXPECT_EQ(r.messages[1], "Velmora|No Seating Tree Data Found\n\nPlease Create a Seating Tree");
}

}  // namespace
