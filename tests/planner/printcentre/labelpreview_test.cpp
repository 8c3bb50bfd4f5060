// The label preview: the cell layout's formulas, the limit of 36 cells, and
// Prior/Next, Fill Next and the sheet's print driven in the running planner
// over 100 guests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "planner/core/datamod.h"
#include "planner/core/guesttables.h"
#include "planner/main/mainform.h"
#include "planner/printcentre/labelpreview.h"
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

TEST(LabelPreview, GridAndCellSizesFollowTheLayoutRules) {
  struct Grid {
    const char *cols, *rows;
    Integer c, r;
  } grids[] = {{"3", "2", 3, 2}, {"0", "abc", 1, 1}, {"-3", "", 1, 1}, {"6", "6", 6, 6}};
  for (const Grid& g : grids) {
    const TPreviewGrid p = ReadPreviewGrid(g.cols, g.rows, "x", "");
    EXPECT_EQ(p.cols, g.c) << g.cols;
    EXPECT_EQ(p.rows, g.r) << g.rows;
    EXPECT_EQ(p.height, 1.0);
    EXPECT_EQ(p.width, 3.0);
  }
  struct Case {
    Integer cols, rows;
    bool fit;
    Integer panel, window, text5, ppi;
    Integer w, h;
  } cases[] = {
      // (526 - 3 * 0.5 - 9) / 3 and (285 - 2 * 6 - 16) div 2.
      {3, 2, true, 526, 285, 65, 96, 171, 128},
      // Too low for five lines: five lines high, 16 div 6 narrower.
      {6, 6, true, 526, 285, 65, 96, 83, 65},
      // True size of 3.625 by 3.125 inch cells at 96 pixels per inch.
      {3, 2, false, 526, 285, 65, 96, 348, 300},
  };
  for (const Case& c : cases) {
    TPreviewGrid g;
    g.cols = c.cols, g.rows = c.rows, g.width = 3.625, g.height = 3.125;
    const TCellSize s = PreviewCellSize(g, c.fit, c.panel, c.window, c.text5, c.ppi);
    EXPECT_EQ(s.width, c.w) << c.cols << "x" << c.rows;
    EXPECT_EQ(s.height, c.h) << c.cols << "x" << c.rows;
  }
}

// A sheet of ten rows, fitted into the window or at its true size: every
// cell is shown whole, or the preview scrolls to it.
TEST(LabelPreview, EveryCellOfATallSheetCanBeSeen) {
  testsupport::TempDir dir;
  auto r = RunPlanner(
      dir.path(),
      [](std::vector<std::string>& failures) {
        TPrintForm* p = PrintForm;
        printcentretest::OpenPrintCentrePage(p->Labels);
        const auto type = printcentretest::Retype;
        for (bool fit : {true, false}) {
          const std::string mode = fit ? "fitted" : "true size";
          if (p->FitLabelsCheckBox->Checked() != fit) Click(p->FitLabelsCheckBox);
          type(p->ColsEdit, "3");
          type(p->RowsEdit, "10");
          type(p->HeightEdit, "1");
          type(p->WidthEdit, "2.625");
          Click(p->ResetBitBtn);
          if (MailForm->CellCount() != 30) {
            failures.push_back(mode + ": " + std::to_string(MailForm->CellCount()) + " cells");
            continue;
          }
          for (int k = 0; k < 30; ++k) {
            TRichEdit* cell = MailForm->Cell(k);
            // Entering a cell (by Tab, Prior/Next or a fill) brings it into view.
            MailForm->EnterCell(k);
            guitest::Flush();
            // Where the preview's visible area lies, in the cells' coordinates.
            const TPoint at = MailForm->ScreenToClient(p->LabelPreviewPanel->ClientToScreen({0, 0}));
            const Integer top = cell->Top() - at.Y, bottom = top + cell->Height();
            if (!cell->Visible() || top < 0 || bottom > p->LabelPreviewPanel->ClientHeight())
              failures.push_back(mode + ": cell " + std::to_string(k + 1) + " at " + std::to_string(top) + ".." +
                                 std::to_string(bottom) + " of " +
                                 std::to_string(p->LabelPreviewPanel->ClientHeight()));
          }
        }
        Form1->Close();
      },
      {}, [](TScriptedDialogs& d) { d.Answer(mrOk); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

std::string Name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "G%03d", i);
  return buf;
}

void MakeGuests(const std::string& dir) {
  printcentretest::WriteGuests(dir, [](vdb::TVDBTable& t) {
    for (int i = 0; i < 100; ++i) {
      t.Append();
      t.FieldByName("FirstN")->SetAsString("Ann");
      t.FieldByName("LastN")->SetAsString(Name(i));
      t.FieldByName("City")->SetAsString("Springfield");
      // Everyone is invited to the ceremony, four guests to the rehearsal.
      t.FieldByName("Event_CkF1")->SetAsBoolean(true);
      t.FieldByName("Event_CkF2")->SetAsBoolean(i % 25 == 3);
      t.Post();
    }
  });
}

std::string CellName(int k) {
  const std::string text = MailForm->Cell(k)->Lines()->Count() ? MailForm->Cell(k)->Lines()->Get(0) : "";
  return text.size() > 4 ? text.substr(4) : text;  // "Ann G000" -> "G000"
}

TEST(LabelPreview, FillNextPriorNextAndPrintOverAHundredGuests) {
  testsupport::TempDir dir;
  MakeGuests(dir.path());
  const std::string pdfs = dir.file("pdf");
  auto r = RunPlanner(
      dir.path(),
      [](std::vector<std::string>& failures) {
        auto fail = [&failures](const std::string& s) { failures.push_back(s); };
        TPrintForm* p = PrintForm;
        TvcVDBTable* settings = DataForm->vcTable22;
        printcentretest::OpenPrintCentrePage(p->Labels);
        if (MailForm->CellCount() != 6 || !MailForm->Cell(5)->Visible() || MailForm->Cell(6)->Visible())
          fail("default sheet: " + std::to_string(MailForm->CellCount()));
        // 6 x 7 is refused and the sheet stays as it was: 6 x 2, laid out
        // when Columns was left.
        const auto type = printcentretest::Retype;
        type(p->ColsEdit, "6");
        type(p->RowsEdit, "7");
        Click(p->ResetBitBtn);
        if (MailForm->CellCount() != 12) fail("a 42-cell sheet was laid out");
        type(p->ColsEdit, "5");
        type(p->RowsEdit, "2");
        type(p->WidthEdit, "2");  // five columns across a landscape sheet
        settings->Post();
        Click(p->ResetBitBtn);
        if (MailForm->CellCount() != 10 || p->FillNextBitBtn->Caption() != "Fill Next 10")
          fail("10 cells: " + p->FillNextBitBtn->Caption());

        // Two fills: the second goes on after the last guest filled.
        DataForm->vcTable4->First();
        Click(p->FillNextBitBtn);
        for (int k = 0; k < 10; ++k)
          if (CellName(k) != Name(k)) fail("first fill, cell " + std::to_string(k) + ": " + CellName(k));
        Click(p->FillNextBitBtn);
        for (int k = 0; k < 10; ++k)
          if (CellName(k) != Name(10 + k)) fail("second fill, cell " + std::to_string(k) + ": " + CellName(k));
        Click(p->NextBitBtn);
        Click(p->NextBitBtn);
        Click(p->PriorBitBtn);
        if (MailForm->CurrentCell() != 1) fail("prior/next: " + std::to_string(MailForm->CurrentCell()));
        for (int i = 0; i < 12; ++i) Click(p->NextBitBtn);
        if (MailForm->CurrentCell() != 9) fail("next past the last cell");

        // Four guests of the rehearsal fill four cells from the first of them.
        p->ComboBox1->SetFocus();
        guitest::TypeScript(p->ComboBox1, "{Down}{Down}");
        if (DataForm->vcTable4->RecordCount() != 4) fail("rehearsal filter");
        DataForm->vcTable4->First();
        Click(p->FillNextBitBtn);
        const std::string expected[] = {Name(3), Name(28), Name(53), Name(78), "", "", "", "", "", ""};
        for (int k = 0; k < 10; ++k)
          if (CellName(k) != expected[k]) fail("filtered fill, cell " + std::to_string(k) + ": " + CellName(k));

        Click(p->LabelPrintBitBtn);
        const std::string text = testsupport::Shell("pdftotext '" + Printer()->LastOutputPath() + "' -");
        for (int i : {3, 28, 53, 78})
          if (text.find("Ann " + Name(i)) == std::string::npos) fail("label of " + Name(i) + " not printed");

        // "Label Font" gives every cell the new font.
        Click(p->LabelFontBitBtn);
        for (int k = 0; k < kLabelCells; ++k)
          if (MailForm->Cell(k)->Font()->Name() != "Liberation Serif" || MailForm->Cell(k)->Font()->Size() != 11)
            fail("cell " + std::to_string(k) + " kept its font");
        Form1->Close();
      },
      [&] { setenv("VELMORA_PRINT_DIR", pdfs.c_str(), 1); },
      [](TScriptedDialogs& d) {
        d.Answer(mrOk);  // the welcome
        d.Answer(mrOk);  // more than 36 labels
        d.AcceptFont([](TFont& f) {
          f.SetName("Liberation Serif");
          f.SetSize(11);
        });
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  ASSERT_EQ(r.messages.size(), 2u) << testing::PrintToString(r.messages);
  EXPECT_EQ(r.messages[1], std::string("Velmora|") + kMaxLabelsMessage);
}

// Keys typed one by one where the focus is then, as a user types them.
void TypeWhereFocused(const std::string& script) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    const std::size_t end = script[i] == '{' ? script.find('}', i) : i;
    if (TWinControl* active = Screen()->ActiveControl()) guitest::TypeScript(active, script.substr(i, end - i + 1));
    guitest::Flush();
    i = end;
  }
}

// Each value typed into the sheet's edits and left by Tab lays the preview
// out at once, "Fit Labels Inside Window" untouched: the cells, the "Fill
// Next" count and the printed sheet all follow. A sheet of more than 36
// labels is refused once, and what prints is still the sheet shown.
TEST(LabelPreview, TheSheetFollowsEachValueTypedIntoItsEdits) {
  testsupport::TempDir dir;
  MakeGuests(dir.path());
  const std::string pdfs = dir.file("pdf");
  auto r = RunPlanner(
      dir.path(),
      [](std::vector<std::string>& failures) {
        auto fail = [&failures](const std::string& s) { failures.push_back(s); };
        TPrintForm* p = PrintForm;
        printcentretest::OpenPrintCentrePage(p->Labels);
        auto sheet = [&] {
          std::string visible;
          for (int k = 0; k < kLabelCells; ++k) visible += MailForm->Cell(k)->Visible() ? "#" : ".";
          return std::to_string(MailForm->CellCount()) + " " + p->FillNextBitBtn->Caption() + " " + visible;
        };
        const std::string thirty = "30 Fill Next 30 " + std::string(30, '#') + std::string(6, '.');
        if (sheet() != "6 Fill Next 6 " + std::string(6, '#') + std::string(30, '.')) fail("at first: " + sheet());
        p->RowsEdit->SetFocus();
        p->RowsEdit->SelectAll();
        TypeWhereFocused("10{Tab}");
        if (sheet() != thirty) fail("rows 10: " + sheet());
        if (Screen()->ActiveControl() != p->HeightEdit) fail("Tab from Rows did not go on to Height");
        TypeWhereFocused("1.0{Tab}2.625{Tab}");
        if (sheet() != thirty) fail("height and width: " + sheet());
        if (!p->FitLabelsCheckBox->Checked()) fail("the fit box was changed");
        // At true size each cell is as large as its label.
        Click(p->FitLabelsCheckBox);
        const Integer ppi = Screen()->PixelsPerInch();
        if (MailForm->Cell(29)->Width() != static_cast<Integer>(ppi * 2.625) || MailForm->Cell(29)->Height() != ppi)
          fail("true size: " + std::to_string(MailForm->Cell(29)->Width()) + "x" +
               std::to_string(MailForm->Cell(29)->Height()));
        // 7 columns of 10 rows are too many: said once, the sheet kept.
        p->ColsEdit->SetFocus();
        p->ColsEdit->SelectAll();
        TypeWhereFocused("7{Tab}");
        if (sheet() != thirty) fail("7 x 10: " + sheet());
        TypeWhereFocused("{Tab}{Tab}");
        DataForm->vcTable4->First();
        Click(p->FillNextBitBtn);
        Click(p->LabelPrintBitBtn);
        // The printed labels: the 30 shown, three to a row (the names are
        // of one width, so each column starts them at one x).
        std::vector<Integer> columns;
        Integer labels = 0;
        for (const auto& page : Printer()->LastJob().pages)
          for (const TCanvasOp& op : page)
            if (op.kind == TCanvasOpKind::Text && op.text.rfind("Ann G", 0) == 0) {
              ++labels;
              if (std::find(columns.begin(), columns.end(), op.points[0].X) == columns.end())
                columns.push_back(op.points[0].X);
            }
        if (labels != 30 || columns.size() != 3)
          fail("printed " + std::to_string(labels) + " labels in " + std::to_string(columns.size()) + " columns");
        Form1->Close();
      },
      [&] { setenv("VELMORA_PRINT_DIR", pdfs.c_str(), 1); }, [](TScriptedDialogs& d) { d.Answer(mrOk); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_EQ(std::count(r.messages.begin(), r.messages.end(), std::string("Velmora|") + kMaxLabelsMessage), 1)
      << testing::PrintToString(r.messages);
}

}  // namespace
