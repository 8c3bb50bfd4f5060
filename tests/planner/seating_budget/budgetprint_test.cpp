// The printed budget: the recording of a small budget checked against the
// layout (edges, rules, money alignment, notes, items, totals, page breaks),
// a budget of 200 categories checked on its PDF, and a stopped job.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <array>
#include <regex>
#include <string>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/globals.h"
#include "planner/printing/abortprn.h"
#include "planner/seating_budget/budgetprint.h"
#include "planner/seating_budget/budgdata.h"
#include "gui/printers.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/planner/qt_app.h"
#include "tests/planner/seating_budget/budget_fixture.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using testsupport::Shell;

using budgettest::Category;

class BudgetPrinting : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    vdb::InitDatasetLayer();
    setenv("VELMORA_PRINT_DIR", out_.path().c_str(), 1);
    Printer()->Reset();
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
    FormatSettings().ShortDateFormat = "M/d/yyyy";
    SetNowFunction([] { return EncodeDate(2026, 3, 4) + EncodeTime(14, 5, 6, 0); });
    DataDir = data_.path();
    font_.SetName("Liberation Sans");
    font_.SetSize(10);
    options_.category_widths = {200, 120, 80, 80, 80};
    options_.item_widths = {200, 80, 80, 80};
    options_.screen_ppi = 96;
  }
  void TearDown() override {
    if (module_) {
      module_->PostPending();
      for (TvcVDBTable* t : {module_->vcBudget1Table, module_->vcBudget2Table, module_->vcWhoTable,
                             module_->vcWork1Table, module_->vcWork2Table})
        t->Close();
      module_.reset();
    }
    SetNowFunction(nullptr);
    FormatSettings() = saved_;
    unsetenv("VELMORA_PRINT_DIR");
    Printer()->Reset();
  }
  // The budget's tables with these categories, opened by the data module.
  void Make(const std::vector<Category>& categories) {
    budgettest::WriteBudget(categories, true);
    module_ = std::make_unique<TBudgetDataModule>();
    module_->OpenBudgetTables();
  }
  const TCanvasOp* FindText(const std::string& text, int page = -1) const {
    const TPrintJob& job = Printer()->LastJob();
    for (std::size_t p = 0; p < job.pages.size(); ++p) {
      if (page >= 0 && static_cast<int>(p) != page) continue;
      for (const TCanvasOp& op : job.pages[p])
        if (op.kind == TCanvasOpKind::Text && op.text == text) return &op;
    }
    return nullptr;
  }
  int PageOf(const std::string& text) const {
    const TPrintJob& job = Printer()->LastJob();
    for (std::size_t p = 0; p < job.pages.size(); ++p)
      for (const TCanvasOp& op : job.pages[p])
        if (op.kind == TCanvasOpKind::Text && op.text == text) return static_cast<int>(p);
    return -1;
  }
  bool HasLine(int x1, int y1, int x2, int y2) const {
    for (const auto& page : Printer()->LastJob().pages)
      for (const TCanvasOp& op : page)
        if (op.kind == TCanvasOpKind::Line && op.points.size() == 2 && op.points[0].X == x1 &&
            op.points[0].Y == y1 && op.points[1].X == x2 && op.points[1].Y == y2)
          return true;
    return false;
  }

  testsupport::TempDir out_, data_;
  TFormatSettings saved_;
  TFont font_;
  TBudgetPrintOptions options_;
  std::unique_ptr<TBudgetDataModule> module_;
};

TEST_F(BudgetPrinting, ASmallBudgetFollowsTheLayout) {
  TAbortPrinting window(nullptr);
  const double may_first = EncodeDate(2026, 5, 1);
  Make({{"Ceremony", "Bride", 1000, "Call the chapel on Monday",
         {{"Chapel", 1250, 100, "Deposit paid in cash", false, may_first}}},
        {"Flowers", "Groom", 300, "", {{"Bouquet", 120.5, 0, "", false, may_first}, {"Boutonnieres", 30, 30, ""}}}});
  options_.all_rows = true;
  PrintBudgetJob(*module_, options_, font_);
  const TPrintJob& job = Printer()->LastJob();
  EXPECT_EQ(job.title, "Velmora Budget");
  ASSERT_EQ(job.pages.size(), 1u);

  // The measures, from the printer canvas in the chosen font.
  TCanvas* c = Printer()->Canvas();
  c->Font()->Assign(font_);
  const int line = static_cast<int>(1.2 * c->TextHeight("IjJ"));
  const int d = static_cast<int>(line - 0.1 * line);
  const int g = c->TextWidth(")");
  const int x0 = 150, top = 300;
  // 600 dpi over 96 dpi, times 1.2: 7.5 printer pixels a screen pixel.
  const std::vector<int> b = {150, 1650, 2550, 3150, 3750, 4350, 4650};
  const std::vector<int> e = {150, 1650, 2250, 2850, 3450, 4050};
  int y = top + 3 * line;

  // The boxed heading.
  const TCanvasOp* heading = FindText("Description");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->points[0].X, b[0] + g);
  EXPECT_EQ(heading->points[0].Y, y - d / 4);
  EXPECT_TRUE(HasLine(b[0], y - d / 2, b[6], y - d / 2));
  EXPECT_TRUE(HasLine(b[0], y + d, b[6], y + d));
  EXPECT_TRUE(HasLine(b[4], y - d / 2, b[4], y + d));
  ASSERT_NE(FindText("(Over)/Under"), nullptr);
  EXPECT_EQ(FindText("(Over)/Under")->points[0].X, b[4] + g);

  // The category row: texts, money right-aligned with the digits of positive
  // and negative amounts in line, and its rules.
  y += line;
  const TCanvasOp* name = FindText("Ceremony");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->points[0].X, b[0] + g);
  EXPECT_EQ(name->points[0].Y, y);
  EXPECT_EQ(FindText("Bride")->points[0].X, b[1] + g);
  const TCanvasOp* budget = FindText("1,000.00 ");
  ASSERT_NE(budget, nullptr);
  EXPECT_EQ(budget->points[0].X + c->TextWidth("1,000.00 "), b[3] - g);
  const TCanvasOp* over = FindText("(250.00)");
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->points[0].X + c->TextWidth("(250.00)"), b[5]);
  EXPECT_TRUE(HasLine(b[0], y + d, b[6], y + d));
  EXPECT_TRUE(HasLine(b[6], y - d, b[6], y + d));

  // Its note two lines on, then the item table two lines below that.
  const TCanvasOp* note = FindText("Call the chapel on Monday");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->points[0].X, x0);
  EXPECT_EQ(note->points[0].Y, y + 2 * line);
  const TCanvasOp* item_heading = FindText("Payment");
  ASSERT_NE(item_heading, nullptr);
  EXPECT_EQ(item_heading->points[0].X, e[2] + g);
  const int item_y = FindText("Chapel")->points[0].Y;
  EXPECT_EQ(item_y, item_heading->points[0].Y + d / 4 + line);
  EXPECT_EQ(FindText("5/1/2026")->points[0].X, e[4] + g + x0 / 2);
  const TCanvasOp* item_total = FindText("1,250.00 ");
  ASSERT_NE(item_total, nullptr);
  EXPECT_EQ(item_total->points[0].X + c->TextWidth("1,250.00 "), e[2] - g);
  // The item totals of this category, right-aligned under their columns.
  const TCanvasOp* sum = FindText("$1,150.00 ");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->points[0].X + c->TextWidth("$1,150.00 "), e[4] - g);
  EXPECT_EQ(sum->points[0].Y, item_y + line);
  // The item's note follows its totals.
  ASSERT_NE(FindText("Deposit paid in cash"), nullptr);
  EXPECT_GT(FindText("Deposit paid in cash")->points[0].Y, sum->points[0].Y);

  // The second category and, last, the grand totals over both.
  ASSERT_NE(FindText("Flowers"), nullptr);
  ASSERT_NE(FindText("$1,300.00 "), nullptr);  // budgets
  const TCanvasOp* grand_over = FindText("$(100.50)");
  ASSERT_NE(grand_over, nullptr);
  EXPECT_EQ(grand_over->points[0].X + c->TextWidth("$(100.50)"), b[5]);
  EXPECT_GT(grand_over->points[0].Y, FindText("Flowers")->points[0].Y);
  // The tables are where they were.
  EXPECT_EQ(module_->vcBudget1Table->FieldByName("Item")->AsString(), "Ceremony");
  EXPECT_FALSE(module_->vcWork2Table->Filtered());
}

// Columns wider than the page (a window wider than the screen's usual
// size) are brought inside it: the description and item columns give up
// the room when that is enough, else the whole table narrows; either way
// every text and rule ends a margin short of the page's right edge, and a
// name cut at its column does not run into the next one.
TEST_F(BudgetPrinting, ColumnsWiderThanThePageAreBroughtInsideIt) {
  TAbortPrinting window(nullptr);
  Make({{"Reception at the Harbor Hall with dinner and dancing for everyone", "Bride", 12345.67, "",
         {{"Hall rental, chairs, linens and the dance floor for the whole evening", 4321.09, 1000, ""}}},
        {"Flowers", "Groom", 300, "", {}}});
  options_.all_rows = true;
  struct Case {
    const char* what;
    std::array<int, 5> categories;
    std::array<int, 4> items;
    bool kept;  // the money and days columns keep their widths
  } cases[] = {
      {"a 1920-pixel window", {1316, 119, 78, 77, 77}, {1310, 65, 64, 66}, true},
      {"money columns too wide", {1316, 300, 300, 300, 300}, {1310, 300, 300, 300}, false},
  };
  TCanvas* c = Printer()->Canvas();
  c->Font()->Assign(font_);
  const int g = c->TextWidth(")");
  const int right = Printer()->PageWidth() - 150;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    options_.category_widths = k.categories;
    options_.item_widths = k.items;
    PrintBudgetJob(*module_, options_, font_);
    c->Font()->Assign(font_);
    std::vector<int> rules;
    for (const auto& page : Printer()->LastJob().pages)
      for (const TCanvasOp& op : page) {
        if (op.kind == TCanvasOpKind::Text && op.text.find("Velmora") == std::string::npos)
          EXPECT_LE(op.points[0].X + c->TextWidth(op.text), right) << op.text;
        if (op.kind == TCanvasOpKind::Line) {
          EXPECT_LE(std::max(op.points[0].X, op.points[1].X), right);
          if (op.points[0].X == op.points[1].X) rules.push_back(op.points[0].X);
        }
      }
    std::sort(rules.begin(), rules.end());
    rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
    EXPECT_EQ(rules.back(), right);
    for (const char* amount : {"12,345.67 ", "4,321.09 ", "1,000.00 ", "$12,645.67 "})
      EXPECT_NE(FindText(amount), nullptr) << amount;
    // The description is cut before "Who Pays" starts.
    const TCanvasOp* payer = FindText("Bride");
    ASSERT_NE(payer, nullptr);
    const TCanvasOp* name = nullptr;
    for (const TCanvasOp& op : Printer()->LastJob().pages[0])
      if (op.kind == TCanvasOpKind::Text && op.text.rfind("Re", 0) == 0) name = &op;
    ASSERT_NE(name, nullptr);
    EXPECT_LE(name->points[0].X + c->TextWidth(name->text), payer->points[0].X - g);
    if (k.kept) {
      // Budget to days: 78, 77 and 77 screen pixels, then half an inch.
      const TCanvasOp* days = FindText("Days");
      ASSERT_NE(days, nullptr);
      EXPECT_EQ(right - (days->points[0].X - g), 300);
      EXPECT_EQ(FindText("(Over)/Under")->points[0].X, right - 300 - 577 + g);
    }
  }
}

TEST_F(BudgetPrinting, OptionsChooseTheRowsAndALongNoteNeverOverprints) {
  TAbortPrinting window(nullptr);
  std::string long_note;
  for (int i = 1; i <= 150; ++i) long_note += "Line " + std::to_string(i) + " of the vendor's terms\n";
  Make({{"Ceremony", "Bride", 10, "", {}},
        {"Music", "Groom", 20, long_note, {}},
        {"Flowers", "Bride", 30, "", {}}});
  // Just the selected row: one category, no grand total, the filter ignored.
  module_->vcBudget1Table->First();
  module_->vcBudget1Table->Next();
  options_.all_rows = false;
  options_.notes = false;
  options_.details = false;
  options_.payer_filter = true;
  options_.payer = "Bride";
  PrintBudgetJob(*module_, options_, font_);
  EXPECT_NE(FindText("Music"), nullptr);
  EXPECT_EQ(FindText("Ceremony"), nullptr);
  EXPECT_EQ(FindText("$60.00 "), nullptr);
  // All rows of one payer: only hers, and totals over them.
  options_.all_rows = true;
  PrintBudgetJob(*module_, options_, font_);
  EXPECT_NE(FindText("Ceremony"), nullptr);
  EXPECT_NE(FindText("Flowers"), nullptr);
  EXPECT_EQ(FindText("Music"), nullptr);
  EXPECT_NE(FindText("$40.00 "), nullptr);
  EXPECT_EQ(module_->vcBudget1Table->FieldByName("Item")->AsString(), "Music");
  // With notes: the 150 lines go on over pages, and the next category
  // starts below the last of them.
  options_.payer_filter = false;
  options_.notes = true;
  PrintBudgetJob(*module_, options_, font_);
  const TPrintJob& job = Printer()->LastJob();
  ASSERT_GE(job.pages.size(), 3u);
  const int last_line_page = PageOf("Line 150 of the vendor's terms");
  ASSERT_GE(last_line_page, 1);
  // It does not fit under its category: it starts on the next page.
  EXPECT_EQ(PageOf("Music"), 0);
  EXPECT_EQ(PageOf("Line 1 of the vendor's terms"), 1);
  const int flowers_page = PageOf("Flowers");
  ASSERT_GE(flowers_page, last_line_page);
  if (flowers_page == last_line_page)
    EXPECT_GT(FindText("Flowers", flowers_page)->points[0].Y,
              FindText("Line 150 of the vendor's terms", last_line_page)->points[0].Y);
  // Nothing is drawn past the bottom margin.
  for (const auto& page : job.pages)
    for (const TCanvasOp& op : page)
      if (op.kind == TCanvasOpKind::Text) EXPECT_LT(op.points[0].Y, Printer()->PageHeight() - 300) << op.text;
}

TEST_F(BudgetPrinting, TwoHundredCategoriesPrintInOrderToPdf) {
  TAbortPrinting window(nullptr);
  std::vector<Category> categories;
  for (int n = 1; n <= 200; ++n)
    categories.push_back({"Category " + std::to_string(n), "Bride", 100.0 * n, "",
                          {{"Deposit", 10.0 * n, 5, ""}, {"Final payment", 1.25, 0, ""}}});
  Make(categories);
  options_.all_rows = true;
  PrintBudgetJob(*module_, options_, font_);
  const std::string pdf = Printer()->LastOutputPath();
  std::smatch m;
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")));
  EXPECT_EQ(std::stoi(m[1]), static_cast<int>(Printer()->LastJob().pages.size()));
  EXPECT_GE(std::stoi(m[1]), 20);
  const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
  std::size_t at = 0;
  for (int n = 1; n <= 200; ++n) {
    const std::string row = "Category " + std::to_string(n) + " ";
    const std::size_t found = text.find(row, at);
    ASSERT_NE(found, std::string::npos) << row << "missing or out of order";
    at = found;
  }
  // Budgets 100 to 20,000 add up to 2,010,000; the items cost 201,250 and
  // 1,000 of it is paid; the grand totals close the document.
  EXPECT_TRUE(std::regex_search(text.substr(at), std::regex("\\$2,010,000\\.00 +\\$200,250\\.00 +\\$1,808,750\\.00")))
      << text.substr(at);
  EXPECT_TRUE(std::regex_search(text, std::regex("Velmora 3/4/2026 2:05:06 PM +page 2\\b")));
}

TEST_F(BudgetPrinting, AStoppedJobEndsWithThePagesSoFar) {
  TAbortPrinting window(nullptr);
  std::vector<Category> categories;
  for (int n = 1; n <= 60; ++n) categories.push_back({"Category " + std::to_string(n), "Bride", 10, "", {}});
  Make(categories);
  module_->vcBudget1Table->First();
  module_->vcBudget1Table->Next();
  options_.all_rows = true;
  QTimer::singleShot(0, [&window] { window.AbortBtnClick(); });
  PrintBudgetJob(*module_, options_, font_);
  EXPECT_TRUE(PrintAbort);
  EXPECT_FALSE(window.Visible());
  EXPECT_EQ(Printer()->LastJob().pages.size(), 1u);
  EXPECT_EQ(FindText("Category 60"), nullptr);
  EXPECT_EQ(FindText("$600.00 "), nullptr);
  EXPECT_EQ(module_->vcBudget1Table->FieldByName("Item")->AsString(), "Category 2");
  EXPECT_FALSE(module_->vcWork2Table->Filtered());
  PrintAbort = false;
}

}  // namespace
