// The Budget page in a planner run: its sums against sums computed here from
// the records, its colours and money texts, and the page driven by keys and
// clicks with the tables read back through handles of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <map>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "planner/seating_budget/budgdata.h"
#include "planner/seating_budget/budget.h"
#include "planner/seating_budget/budsetup.h"
#include "gui/printers.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/seating_budget/budget_fixture.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::Expecter;
using plannertest::RunPlanner;
using testing::IsEmpty;

// The rows of a table as its file holds them ("a|b|c" for the fields named).
std::vector<std::string> Rows(const std::string& table, const std::vector<std::string>& fields,
                              const std::string& filter = "") {
  vdb::TVDBTable t;
  t.SetDatabaseName(planner::DataDir);
  t.SetTableName(table);
  t.Open();
  if (!filter.empty()) {
    t.SetFilter(filter);
    t.SetFiltered(true);
  }
  std::vector<std::string> rows;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + t.FieldByName(fields[i])->AsString();
    rows.push_back(row);
  }
  t.Close();
  return rows;
}

void ClickTab(planner::TForm1* f, TTabSheet* page) {
  TRect r = f->PageControl1->TabRect(page->PageIndex());
  const Integer x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
  f->PageControl1->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, x, y);
  f->PageControl1->HandleMouse(WM_LBUTTONUP, {}, x, y);
  guitest::Flush();
}

planner::TBudgetForm* OpenBudgetPage(std::vector<std::string>& failures) {
  ClickTab(planner::Form1, planner::Form1->Budget);
  auto* page = dynamic_cast<planner::TBudgetForm*>(planner::Form1->BudgetForm);
  if (!page || !planner::BudgetDataModule->vcBudget1Table->Active()) {
    failures.push_back("the budget page did not open the budget");
    return nullptr;
  }
  return page;
}

void ClickCell(TvcDBGrid* g, int data_col, int data_row) {
  TRect r = g->CellRect(g->IndicatorOffset() + data_col, data_row + 1);
  guitest::Click(g->ClientWidget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
  guitest::Flush();
}

void ClickNav(TDBNavigator* nav, TNavigateBtn button) {
  TNavButton* b = nav->Buttons(button);
  const QPoint at(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2);
  guitest::Mouse(nav->Widget(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
  guitest::Click(nav->Widget(), at);
  guitest::Flush();
}

// Keys typed one by one where the focus is then (the grid's first key opens
// its cell editor, which takes the rest).
void Type(const std::string& script) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    const std::size_t end = script[i] == '{' ? script.find('}', i) : i;
    TWinControl* active = Screen()->ActiveControl();
    if (active) guitest::TypeScript(active, script.substr(i, end - i + 1));
    guitest::Flush();
    i = end;
  }
}

Int64 Cents(const std::string& text) { return text.empty() ? 0 : std::llround(std::stod(text) * 100); }

std::string Money(Int64 cents) { return planner::MoneyFooterText(Currency::FromRaw(cents * 100)); }

TEST(BudgetMoney, CellsAndFootersFollowTheFormatSettings) {
  TFormatSettings saved = FormatSettings();
  struct Case {
    const char* what;
    char thousands, decimal;
    const char* symbol;
    double value;
    const char* cell;
    const char* footer;
  } cases[] = {
      {"zero", ',', '.', "$", 0, ".00  ", "$.00 "},
      {"cents", ',', '.', "$", 1234.5, "1,234.50  ", "$1,234.50 "},
      {"negative", ',', '.', "$", -250, "(250.00) ", "$(250.00)"},
      {"millions", ',', '.', "$", 1234567.89, "1,234,567.89  ", "$1,234,567.89 "},
      {"a half cent rounds away", ',', '.', "$", 0.125, ".13  ", "$.13 "},
      {"German separators", '.', ',', "\x80", 1234.5, "1.234,50  ", "\x80" "1.234,50 "},
      {"German negative", '.', ',', "\x80", -0.5, "(,50) ", "\x80(,50)"},
  };
  for (const Case& c : cases) {
    FormatSettings().ThousandSeparator = c.thousands;
    FormatSettings().DecimalSeparator = c.decimal;
    FormatSettings().CurrencyString = c.symbol;
    EXPECT_EQ(planner::MoneyCellText(Currency(c.value)), c.cell) << c.what;
    EXPECT_EQ(planner::MoneyFooterText(Currency(c.value)), c.footer) << c.what;
  }
  FormatSettings() = saved;
}

TEST(BudgetColours, WarningsFollowBalancesAndDays) {
  using planner::TBudgetColors;
  auto str = [](const TBudgetColors& c) { return std::to_string(c.text) + "/" + std::to_string(c.background); };
  auto col = [&](TColor text, TColor bg) { return str(TBudgetColors{text, bg}); };
  const Currency owed(100), paid(0), half(0.5);
  const double today = 45000, none = std::numeric_limits<double>::quiet_NaN();
  // Category cells.
  EXPECT_EQ(str(planner::CategoryCellColors("Days", false, "0", owed)), col(clWhite, clRed));
  EXPECT_EQ(str(planner::CategoryCellColors("Days", false, "-3", owed)), col(clWhite, clRed));
  EXPECT_EQ(str(planner::CategoryCellColors("Days", false, "1", owed)), col(clBlack, clYellow));
  EXPECT_EQ(str(planner::CategoryCellColors("Days", false, "8", owed)), col(clBlack, clYellow));
  EXPECT_EQ(str(planner::CategoryCellColors("Days", false, "9", owed)), col(clBlack, clNone));
  EXPECT_EQ(str(planner::CategoryCellColors("Days", false, "2", half)), col(clBlack, clNone));
  EXPECT_EQ(str(planner::CategoryCellColors("Days", false, "x", owed)), col(clBlack, clNone));
  EXPECT_EQ(str(planner::CategoryCellColors("Days", false, "", owed)), col(clNone, clNone));
  EXPECT_EQ(str(planner::CategoryCellColors("Balance", false, "", owed)), col(clGreen, clNone));
  EXPECT_EQ(str(planner::CategoryCellColors("Days", true, "0", owed)), col(clSilver, clNone));
  // Item due dates.
  EXPECT_EQ(str(planner::ItemCellColors("DueDate", owed, today, today)), col(clWhite, clRed));
  EXPECT_EQ(str(planner::ItemCellColors("DueDate", owed, today + 8, today)), col(clBlack, clYellow));
  EXPECT_EQ(str(planner::ItemCellColors("DueDate", owed, today + 9, today)), col(clBlack, clNone));
  EXPECT_EQ(str(planner::ItemCellColors("DueDate", paid, today - 5, today)), col(clBlack, clNone));
  EXPECT_EQ(str(planner::ItemCellColors("DueDate", owed, none, today)), col(clBlack, clNone));
  // The Days footer turns yellow only up to 7.
  EXPECT_EQ(str(planner::DaysFooterColors("0")), col(clWhite, clRed));
  EXPECT_EQ(str(planner::DaysFooterColors("7")), col(clBlack, clYellow));
  EXPECT_EQ(str(planner::DaysFooterColors("8")), col(clBlack, clBtnFace));
  EXPECT_EQ(str(planner::DaysFooterColors("")), col(clBlack, clBtnFace));
}

TEST(BudgetPage, SumsMatchTheRecordsInCellsFootersAndOverUnder) {
  testsupport::TempDir dir;
  using budgettest::Item;
  std::vector<Item> many;
  for (int k = 1; k <= 120; ++k) many.push_back({"", k * 0.01, k % 3 == 0 ? 0.01 : 0, ""});
  const std::vector<budgettest::Category> fixture = {
      {"Cents", "Bride", 1000.01, "", {{"", 250.25, 100.10, ""}, {"", 0.10, 0, ""}, {"", 999.99, 999.99, ""}}},
      {"Negatives", "Groom", -20, "", {{"", -5.00, 0, ""}, {"", 30, 50, ""}}},
      {"Many", "Bride", 50, "", many},
      {"No items", "Other", 12.34, "", {}},
      {"Deleted", "Groom", 100, "", {{"", 40, 0, ""}, {"", 500, 10, "", true}, {"", 7.77, 7, ""}}},
  };
  auto r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    FormatSettings().ThousandSeparator = ',';
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().CurrencyString = "$";
    budgettest::WriteBudget(fixture, false);
    auto* page = OpenBudgetPage(failures);
    if (!page) return Form1->Close();
    TvcVDBTable* c = BudgetDataModule->vcBudget1Table;
    // Each category's row clicked in turn: its item footers are summed and its
    // balance and over/under written back; the next click posts it.
    std::map<std::string, std::string> item_footers;
    for (std::size_t row = 0; row <= fixture.size(); ++row) {
      ClickCell(page->vcDBGrid1, 0, static_cast<int>(row % fixture.size()));
      const std::string name = c->FieldByName("Item")->AsString();
      if (row < fixture.size()) {
        expect("row " + std::to_string(row), name, fixture[row].name);
        item_footers[name] = page->vcDBGrid2->ColumnByName("Total")->FooterValue() + "/" +
                             page->vcDBGrid2->ColumnByName("Deposit")->FooterValue() + "/" +
                             page->vcDBGrid2->ColumnByName("Balance")->FooterValue();
      }
    }
    BudgetDataModule->PostPending();
    // What the sums must be, from the records as stored.
    Int64 all_budget = 0, all_balance = 0, all_over = 0, bride_budget = 0;
    const auto categories = Rows("Budget1.DAT", {"RecordID", "Item", "Pays", "Budget", "Balance", "OverUnder"});
    for (const std::string& line : categories) {
      std::vector<std::string> f;
      std::size_t from = 0, bar;
      while ((bar = line.find('|', from)) != std::string::npos) {
        f.push_back(line.substr(from, bar - from));
        from = bar + 1;
      }
      f.push_back(line.substr(from));
      Int64 total = 0, deposit = 0, balance = 0;
      for (const std::string& item : Rows("Budget2.DAT", {"Total", "Deposit", "Balance"}, "Counter = '" + f[0] + "'")) {
        const std::size_t a = item.find('|'), b = item.rfind('|');
        total += Cents(item.substr(0, a));
        deposit += Cents(item.substr(a + 1, b - a - 1));
        balance += Cents(item.substr(b + 1));
      }
      const Int64 budget = Cents(f[3]);
      expect(f[1] + " balance", std::to_string(Cents(f[4])), std::to_string(balance));
      expect(f[1] + " over/under", std::to_string(Cents(f[5])), std::to_string(budget - total));
      expect(f[1] + " item footers", item_footers[f[1]], Money(total) + "/" + Money(deposit) + "/" + Money(balance));
      all_budget += budget;
      all_balance += balance;
      all_over += budget - total;
      if (f[2] == "Bride") bride_budget += budget;
    }
    // The cells show the stored values in the display format.
    c->First();
    expect("over/under cell", c->FieldByName("OverUnder")->DisplayText(), "(250.33) ");
    page->vcDBGrid1UpdateFooter();
    auto footer = [&](const char* f) { return page->vcDBGrid1->ColumnByName(f)->FooterValue(); };
    expect("budget footer", footer("Budget"), Money(all_budget));
    expect("balance footer", footer("Balance"), Money(all_balance));
    expect("over/under footer", footer("OverUnder"), Money(all_over));
    // One payer's totals through the filter combo.
    page->ComboBox1->SetFocus();
    guitest::TypeKey(page->ComboBox1->Widget(), Qt::Key_Down);
    guitest::TypeKey(page->ComboBox1->Widget(), Qt::Key_Down);
    guitest::TypeKey(page->ComboBox1->Widget(), Qt::Key_Down);
    guitest::Flush();
    expect("filter", page->ComboBox1->Text(), "Bride");
    expect("filtered budget footer", footer("Budget"), Money(bride_budget));
    // The same money in another country's settings.
    FormatSettings().ThousandSeparator = '.';
    FormatSettings().DecimalSeparator = ',';
    FormatSettings().CurrencyString = "\x80";
    page->vcDBGrid1UpdateFooter();
    expect("German budget footer", footer("Budget"), "\x80" "1.050,01 ");
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, IsEmpty());
}

TEST(BudgetPage, DrivenByKeysAndClicks) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    auto* page = OpenBudgetPage(failures);
    if (!page) return Form1->Close();
    TvcVDBTable* c = BudgetDataModule->vcBudget1Table;
    TvcDBGrid* g1 = page->vcDBGrid1;
    TvcDBGrid* g2 = page->vcDBGrid2;
    expect("categories", std::to_string(Rows("Budget1.DAT", {"Item"}).size()), "23");
    expect("label", page->ItemLabel->Caption(), "Ceremony");

    // A budget typed into the first category; Tab from Budget lands on the
    // description again (the computed columns are skipped).
    ClickCell(g1, 3, 0);
    Type("1000{Tab}");
    expect("column after Budget", std::to_string(g1->Col()), "1");
    // Its first item: total 300, payment 100; Tab from Payment skips Balance.
    ClickCell(g2, 1, 0);
    Type("300{Tab}100{Tab}");
    expect("item column after Payment", std::to_string(g2->Col()), "5");
    ClickCell(g2, 0, 1);
    BudgetDataModule->PostPending();
    expect("first item", Rows("Budget2.DAT", {"Item", "Total", "Deposit", "Balance"})[0], "Buildings|300|100|200");
    ClickCell(g1, 0, 1);
    expect("ceremony", Rows("Budget1.DAT", {"Item", "Budget", "Balance", "OverUnder"})[0],
           "Ceremony|1000|200|700");

    // A category through the navigator, with a payer from the list.
    ClickNav(page->DBNavigator1, nbInsert);
    expect("state after insert", c->State() == dsInsert ? "insert" : "other", "insert");
    Type("Limousine{Enter}");
    expect("column after the description", std::to_string(g1->Col()), "3");
    // Tab leaves the grid from the payer's combo: the row is posted.
    Type("Bride{Tab}");
    auto last = Rows("Budget1.DAT", {"Item", "Pays", "Image"});
    expect("new category", last.back(), "Limousine|Bride|2");
    const std::string id = std::to_string(24);
    expect("its item", std::to_string(Rows("Budget2.DAT", {"Item"}, "Counter = '24'").size()), "1");

    // A payer nobody has yet: added to the payer table and the filter combo.
    c->First();
    guitest::Flush();
    ClickCell(g1, 2, 1);
    Type("Aunt May{Tab}");
    expect("new payer", Rows("Who.DAT", {"Who", "Key"}).back(), "Aunt May|-1");
    expect("reception payer", Rows("Budget1.DAT", {"Item", "Pays", "Image"})[1], "Reception|Aunt May|-1");
    expect("filter combo", page->ComboBox1->Items()->Strings(page->ComboBox1->Items()->Count() - 1), "Aunt May");
    // The payer table holds 16 characters: a longer name stops there, in the
    // payer table and in the category alike, so the two still match.
    c->First();
    guitest::Flush();
    ClickCell(g1, 2, 2);
    Type("Great Aunt Matilda Jones{Tab}");
    expect("long payer", Rows("Who.DAT", {"Who"}).back(), "Great Aunt Matil");
    expect("long payer's category", Rows("Budget1.DAT", {"Pays"})[2], "Great Aunt Matil");

    // Down on the last category appends nothing.
    c->Last();
    guitest::Flush();
    g1->SetFocus();
    guitest::TypeKey(g1->Widget(), Qt::Key_Down);
    guitest::Flush();
    expect("state after Down", c->State() == dsInsert ? "insert" : "browse", "browse");
    expect("categories after Down", std::to_string(Rows("Budget1.DAT", {"Item"}).size()), "24");

    // An item deleted (the navigator asks; the script answers OK).
    c->First();
    guitest::Flush();
    ClickCell(g1, 0, 0);
    ClickCell(g2, 0, 1);
    ClickNav(page->DBNavigator2, nbDelete);
    expect("ceremony items", std::to_string(Rows("Budget2.DAT", {"Item"}, "Counter = '1'").size()), "5");
    // A category deleted with its items.
    c->First();
    guitest::Flush();
    ClickCell(g1, 0, 2);
    expect("third category", c->FieldByName("Item")->AsString(), "Rehearsal");
    ClickNav(page->DBNavigator1, nbDelete);
    expect("categories after delete", std::to_string(Rows("Budget1.DAT", {"Item"}).size()), "23");
    expect("rehearsal items", std::to_string(Rows("Budget2.DAT", {"Item"}, "Counter = '3'").size()), "0");

    // Typed and left on another page: the change reaches the file.
    ClickCell(g1, 0, 0);
    ClickCell(g1, 3, 1);
    Type("77");
    ClickTab(Form1, Form1->Cover);
    expect("saved on leaving", Rows("Budget1.DAT", {"Budget"})[1], "77");
    ClickTab(Form1, Form1->Budget);
    // And typed, then saved by save-all.
    ClickCell(g2, 0, 0);
    Type("Chapel");
    SaveAllTables();
    expect("saved by save-all", Rows("Budget2.DAT", {"Item"}, "Counter = '2'")[0], "Chapel");
    // Without a printer, Print Budget says so and prints nothing.
    Printer()->SetPrinters({});
    guitest::Click(page->PrintAllBitBtn->Widget(), QPoint(10, 10));
    guitest::Flush();
    expect("printed without a printer", Printer()->LastJob().title, "");
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, IsEmpty());
  // The first message welcomes; the two deletions asked; no printer.
  ASSERT_EQ(r.messages.size(), 4u);
  EXPECT_EQ(r.messages[2], "Confirm|Delete record?");
  EXPECT_EQ(r.messages[3], "Velmora|There are no printers installed");
}

// An item's amounts typed and then cleared again leave no balance behind:
// not on the item, not in its category's Balance Fwd, not in the footers.
TEST(BudgetPage, ClearedAmountsLeaveNoBalance) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    auto* page = OpenBudgetPage(failures);
    if (!page) return Form1->Close();
    TvcDBGrid* g1 = page->vcDBGrid1;
    TvcDBGrid* g2 = page->vcDBGrid2;
    const std::string erase = "{F2}{End}{Bs}{Bs}{Bs}{Bs}{Bs}{Bs}{Bs}{Bs}{Bs}{Bs}";
    ClickCell(g2, 1, 0);
    Type("300{Tab}100{Tab}");
    ClickCell(g2, 0, 1);
    BudgetDataModule->PostPending();
    expect("typed", Rows("Budget2.DAT", {"Total", "Deposit", "Balance"})[0], "300|100|200");
    ClickCell(g2, 1, 0);
    Type(erase + "{Tab}" + erase + "{Tab}");
    ClickCell(g2, 0, 1);
    BudgetDataModule->PostPending();
    expect("cleared item", Rows("Budget2.DAT", {"Total", "Deposit", "Balance"})[0], "||");
    ClickCell(g1, 0, 1);
    BudgetDataModule->PostPending();
    expect("its category", Rows("Budget1.DAT", {"Item", "Balance"})[0], "Ceremony|0");
    ClickCell(g1, 0, 0);
    expect("item footer", g2->ColumnByName("Balance")->FooterValue(), MoneyFooterText(Currency()));
    expect("category footer", g1->ColumnByName("Balance")->FooterValue(), MoneyFooterText(Currency()));
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, IsEmpty());
}

// A cell being typed, its editor still open, is kept however the program
// ends: the budget's page and tables are saved and closed with the shared ones.
TEST(BudgetPage, ACellBeingTypedIsKeptByEveryWayOut) {
  for (const plannertest::WayOut& c : plannertest::WaysOut()) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    auto r = RunPlanner(dir.path(), [&c](std::vector<std::string>& failures) {
      auto* page = OpenBudgetPage(failures);
      if (!page) return planner::Form1->Close();
      ClickCell(page->vcDBGrid1, 3, 0);
      Type("4321");
      c.end();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, IsEmpty());
    vdb::InitDatasetLayer();
    planner::DataDir = dir.path();
    EXPECT_EQ(Rows("Budget1.DAT", {"Budget"})[0], "4321");
    planner::DataDir.clear();
    vdb::ShutdownDatasetLayer();
  }
}

TEST(BudgetPage, ACategoryLockedElsewhereIsReportedAndTypedAgainOnceFree) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    auto* page = OpenBudgetPage(failures);
    if (!page) return Form1->Close();
    // Another program holds the first category in edit mode until told.
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return Form1->Close();
    const pid_t other = fork();
    if (other == 0) {
      char c = 0;
      try {
        vdb::TVDBTable t;
        t.SetDatabaseName(DataDir);
        t.SetTableName("Budget1.DAT");
        t.Open();
        t.First();
        t.Edit();
        c = 'x';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        if (read(go[0], &c, 1) != 1) _exit(1);
        t.Cancel();
        t.Close();
      } catch (...) {
        if (c == 0 && write(ready[1], "!", 1) != 1) _exit(1);
        _exit(1);
      }
      _exit(0);
    }
    char c = 0;
    if (read(ready[0], &c, 1) != 1 || c != 'x') failures.push_back("the other program did not lock the category");
    // The edit is refused at the first key (the engine locks a record for
    // the whole edit): the user is told, and nothing half-typed is written.
    ClickCell(page->vcDBGrid1, 3, 0);
    Type("5");
    TvcVDBTable* t = BudgetDataModule->vcBudget1Table;
    expect("state while locked", t->State() == dsEdit ? "edit" : "not edit", "not edit");
    ClickTab(Form1, Form1->Cover);
    expect("file while locked", Rows("Budget1.DAT", {"Budget"})[0], "");
    // Free again: typed and saved on leaving the page.
    if (write(go[1], "g", 1) != 1) failures.push_back("could not release the other program");
    int status = 0;
    waitpid(other, &status, 0);
    ClickTab(Form1, Form1->Budget);
    // (Another row first: back on the page, the grid takes keys once a
    // click has moved it.)
    ClickCell(page->vcDBGrid1, 0, 1);
    ClickCell(page->vcDBGrid1, 3, 0);
    Type("555");
    ClickTab(Form1, Form1->Cover);
    expect("file once free", Rows("Budget1.DAT", {"Budget"})[0], "555");
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, IsEmpty());
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_NE(r.messages[1].find("Budget1.DAT is in use by another user"), std::string::npos) << r.messages[1];
}

TEST(BudgetPage, PayerSetupGivesIconsAndRemovesOnlyUnusedAddedPayers) {
  testsupport::TempDir dir;
  using planner::TBudgetSetupForm;
  // Clicks and keys on the dialog, inside its modal loop.
  auto on_setup = [](std::function<void(TBudgetSetupForm&)> steps) {
    return [steps](TCustomForm& f) { steps(static_cast<TBudgetSetupForm&>(f)); };
  };
  auto click = [](TWinControl* c) {
    guitest::Click(c->Widget(), QPoint(c->Width() / 2, c->Height() / 2));
    guitest::Flush();
  };
  auto pick = [](TBudgetSetupForm& f, int key) {
    f.ComboBox1->SetFocus();
    guitest::TypeKey(f.ComboBox1->Widget(), key);
    guitest::Flush();
  };
  std::vector<std::string> failures_in_dialog;
  auto note = [&](const std::string& what, const std::string& got, const std::string& want) {
    if (got != want) failures_in_dialog.push_back(what + ": got '" + got + "', want '" + want + "'");
  };
  auto shown = [](TControl* c) { return std::string(c->Visible() ? "shown" : "hidden"); };
  auto first_dialog = on_setup([&](TBudgetSetupForm& f) {
    // A built-in payer: no icon buttons and no removal.
    note("first payer", f.ComboBox1->Text(), "Bride's Family");
    note("icon buttons of a built-in payer", shown(f.IconButtons[2]), "hidden");
    note("remove of a built-in payer", shown(f.RemoveBitBtn), "hidden");
    // Each payer shows its own picture beside the list.
    const QImage brides_family = guitest::Grab(*f.Panel1);
    pick(f, Qt::Key_Down);
    note("second payer", f.ComboBox1->Text(), "Groom's Family");
    note("picture of the groom's family", guitest::Grab(*f.Panel1) == brides_family ? "the same" : "another",
         "another");
    // The added payer, last in the list: the bride's icon, then a refused removal.
    pick(f, Qt::Key_End);
    note("added payer", f.ComboBox1->Text(), "Aunt May");
    note("icon buttons of an added payer", shown(f.IconButtons[2]), "shown");
    click(f.IconButtons[2]);
    note("payer's icon", Rows("Who.DAT", {"Who", "Key"}).back(), "Aunt May|2");
    note("category's icon", Rows("Budget1.DAT", {"Item", "Pays", "Image"})[1], "Reception|Aunt May|2");
    click(f.RemoveBitBtn);
    note("payer in use", Rows("Who.DAT", {"Who"}).back(), "Aunt May");
    guitest::TypeKey(f.Widget(), Qt::Key_Escape);
    guitest::Flush();
  });
  auto second_dialog = on_setup([&](TBudgetSetupForm& f) {
    pick(f, Qt::Key_End);
    click(f.NoneBitBtn);
    note("no icon", Rows("Who.DAT", {"Who", "Key"}).back(), "Aunt May|-1");
    click(f.RemoveBitBtn);
    note("payers after removal", std::to_string(Rows("Who.DAT", {"Who"}).size()), "8");
    note("list after removal", f.ComboBox1->Text() + " " + std::to_string(f.ComboBox1->Items()->Count()),
         "Bride's Family 8");
    note("buttons after removal", shown(f.RemoveBitBtn), "hidden");
    click(f.DoneBitBtn);
  });
  auto r = RunPlanner(
      dir.path(),
      [&](std::vector<std::string>& failures) {
        using namespace planner;
        auto expect = Expecter(failures);
        auto* page = OpenBudgetPage(failures);
        if (!page) return Form1->Close();
        ClickCell(page->vcDBGrid1, 2, 1);
        Type("Aunt May{Tab}");
        click(page->SetupBitBtn);
        expect("page's icon for the payer", Rows("Budget1.DAT", {"Image"})[1], "2");
        // No category names the payer any more: the dialog removes it.
        ClickCell(page->vcDBGrid1, 2, 1);
        Type("{Bs}{Bs}{Bs}{Bs}{Bs}{Bs}{Bs}{Bs}Bride{Tab}");
        expect("reception's payer", Rows("Budget1.DAT", {"Pays"})[1], "Bride");
        click(page->SetupBitBtn);
        expect("filter combo after the dialog", std::to_string(page->ComboBox1->Items()->Count()), "9");
        for (const std::string& f : failures_in_dialog) failures.push_back(f);
        Form1->Close();
      },
      {}, [&](TScriptedDialogs& d) { d.Answer(mrOk).OnModal(first_dialog).Answer(mrOk).OnModal(second_dialog); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, IsEmpty());
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[1], "Velmora|\"Aunt May\" Still In Use. Can Not Remove.");
}

}  // namespace

// The page first shown in a large window, then the window resized: the
// description columns take or give the width, the others keep theirs.
TEST(BudgetPage, AWiderWindowGoesToTheDescriptionColumns) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    const Integer w0 = Form1->Width(), h0 = Form1->Height(), first_grow = 300;
    Form1->SetBounds(Form1->Left(), Form1->Top(), w0 + first_grow, h0 + first_grow / 2);
    guitest::Flush();
    auto* page = OpenBudgetPage(failures);
    if (!page) return Form1->Close();
    auto widths = [](TvcDBGrid* g) {
      std::vector<Integer> w;
      for (int c = 0; c < g->ColCount(); ++c) w.push_back(g->GetColWidthsPixels(c));
      return w;
    };
    auto text = [](const std::vector<Integer>& w) {
      std::string t;
      for (Integer v : w) t += std::to_string(v) + " ";
      return t;
    };
    const std::vector<Integer> first1 = widths(page->vcDBGrid1), first2 = widths(page->vcDBGrid2);
    // What the last columns ask for: five and twelve digits or their titles.
    if (first1.back() > 60 || first2.back() > 100)
      failures.push_back("the last columns were widened: " + text(first1) + "/ " + text(first2));
    for (Integer grow : {0, -60, 120, 300}) {
      Form1->SetBounds(Form1->Left(), Form1->Top(), w0 + grow, h0 + grow / 2);
      guitest::Flush();
      for (auto [g, first] : {std::pair{page->vcDBGrid1, first1}, std::pair{page->vcDBGrid2, first2}}) {
        std::vector<Integer> want = first;
        want[1] += grow - first_grow;
        if (widths(g) != want)
          failures.push_back(g->Name() + " at " + std::to_string(grow) + ": " + text(widths(g)) + "not " + text(want));
      }
    }
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// The "Who Pays" list opened with the mouse shows the payers' names only;
// a payer picked from it with the mouse and then Tab moves on to the budget
// cell of the same row, as Tab after typing the payer does, and the footer's
// payer filter is left alone by the keys that follow.
TEST(BudgetPage, APayerPickedWithTheMouseThenTabMovesOnInTheGrid) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    auto* page = OpenBudgetPage(failures);
    if (!page) return Form1->Close();
    TvcDBGrid* g1 = page->vcDBGrid1;
    TvcDBLookupCombo* combo = page->vcDBLookupCombo1;
    struct Pick {
      const char* name;
      int row;
      bool mouse;
      const char* payer;
    };
    for (const Pick& p : {Pick{"mouse", 0, true, "Groom"}, Pick{"keys", 1, false, "Bride"}}) {
      ClickCell(g1, 2, p.row);
      if (p.mouse) {
        TControl* b = combo->Button();
        guitest::Click(b->Parent()->Widget(), QPoint(b->Width() / 2, b->Height() / 2));
        guitest::Flush();
        if (!combo->ListVisible()) {
          failures.push_back(std::string(p.name) + ": the list did not open");
          continue;
        }
        TvcPopupGrid* list = combo->List();
        std::string columns;
        for (int i = 0; i < list->DataLink()->FieldCount(); ++i)
          columns += (i ? "," : "") + list->DataLink()->GetFields(i)->FieldName();
        expect("the list's columns", columns, "Who");
        TRect cell = list->CellRect(0, 3);
        guitest::Click(list->Widget(), QPoint(cell.Left + 5, cell.Top + 3));
        guitest::Flush();
        Type("{Tab}");
      } else {
        Type(std::string(p.payer) + "{Tab}");
      }
      const std::string what = p.name;
      expect(what + ": payer", BudgetDataModule->vcBudget1Table->FieldByName("Pays")->AsString(), p.payer);
      expect(what + ": focus", Screen()->ActiveControl() == g1 ? "grid" : "elsewhere", "grid");
      expect(what + ": column after Who Pays", std::to_string(g1->Col()), "4");
      Type("{Down}");
      expect(what + ": payer filter after Down", page->ComboBox1->Text(), "Everyone");
      expect(what + ": row after Down", std::to_string(BudgetDataModule->vcBudget1Table->RecNo()),
             std::to_string(p.row + 2));
    }
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, IsEmpty());
}

// Large sums: every money footer shows whole, its currency sign clear of
// the cell's left edge, and the description columns give up the room.
TEST(BudgetPage, LargeFooterSumsShowWholeInTheirCells) {
  testsupport::TempDir dir;
  const std::vector<budgettest::Category> fixture = {
      {"Reception", "Bride", 654321.09, "", {{"", 876543.21, 123456.78, ""}}},
      {"Flowers", "Groom", -345678.9, "", {}},
  };
  auto r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    FormatSettings().ThousandSeparator = ',';
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().CurrencyString = "$";
    budgettest::WriteBudget(fixture, true);
    auto* page = OpenBudgetPage(failures);
    if (!page) return Form1->Close();
    ClickCell(page->vcDBGrid1, 0, 0);
    for (TvcDBGrid* g : {page->vcDBGrid1, page->vcDBGrid2}) {
      TCanvas* canvas = g->Canvas();
      canvas->SetFont(*g->Font());
      for (int c = g->IndicatorOffset(); c < g->ColCount(); ++c) {
        TField* f = g->GetColField(g->DbCol(c));
        if (!f || f->DataType() != ftCurrency) continue;
        const std::string text = g->GetColumn(g->DbCol(c))->FooterValue();
        if (text.find('$') == std::string::npos) failures.push_back(f->FieldName() + ": no sum in its footer");
        // The grid's footer text runs from 5 pixels in to 9 before the cell's right.
        if (canvas->TextWidth(text) + 5 + 9 + 2 > g->GetColWidthsPixels(c))
          failures.push_back(g->Name() + " " + f->FieldName() + ": '" + text + "' in " +
                             std::to_string(g->GetColWidthsPixels(c)) + " pixels");
      }
      // The row still ends at the grid's right edge.
      Integer sum = 0;
      for (int c = 0; c < g->ColCount(); ++c) sum += g->GetColWidthsPixels(c);
      if (sum > g->Width()) failures.push_back(g->Name() + ": columns wider than the grid");
    }
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, IsEmpty());
}

TEST(BudgetPage, ADueDateTypedIntoTheGridIsStoredAsTyped) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    auto* page = OpenBudgetPage(failures);
    if (!page) return Form1->Close();
    TvcDBGrid* g2 = page->vcDBGrid2;
    ClickCell(g2, 4, 0);
    Type("12/13/2026{Tab}");
    ClickCell(g2, 0, 1);
    BudgetDataModule->PostPending();
    expect("due date", Rows("Budget2.DAT", {"Item", "DueDate"})[0], "Buildings|12/13/2026");
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, IsEmpty());
}

// Printed from a window as wide as a 1920-pixel screen (where the
// description columns take the room on the screen), the budget keeps every
// column on the page: each text and rule ends inside it and every amount
// reaches the PDF.
TEST(BudgetPage, PrintedFromAScreenWideWindowEveryColumnStaysOnThePage) {
  testsupport::TempDir dir;
  const std::string out = dir.file("pdf");
  const std::vector<budgettest::Category> fixture = {
      {"Reception at the Harbor Hall with dinner and dancing", "Bride", 12345.67, "",
       {{"Hall rental", 4321.09, 1000, ""}}},
      {"Flowers", "Groom", 300, "", {{"Bouquets", 350.25, 0, ""}}},
  };
  auto r = RunPlanner(
      dir.path(),
      [&](std::vector<std::string>& failures) {
        using namespace planner;
        FormatSettings().ThousandSeparator = ',';
        FormatSettings().DecimalSeparator = '.';
        FormatSettings().CurrencyString = "$";
        budgettest::WriteBudget(fixture, true);
        Form1->SetBounds(0, 0, 1920, 1080);
        guitest::Flush();
        auto* page = OpenBudgetPage(failures);
        if (!page) return Form1->Close();
        for (TvcDBGrid* g : {page->vcDBGrid1, page->vcDBGrid2})
          if (g->GetColWidthsPixels(1) < 1000)
            failures.push_back(g->Name() + ": the first column is only " + std::to_string(g->GetColWidthsPixels(1)) +
                               " pixels wide");
        ClickCell(page->vcDBGrid1, 0, 0);
        guitest::Click(page->PrintAllRowsRadioButton->Widget(), QPoint(5, 5));
        guitest::Click(page->PrintAllBitBtn->Widget(), QPoint(10, 10));
        guitest::Flush();
        const TPrintJob& job = Printer()->LastJob();
        if (job.title != "Velmora Budget") failures.push_back("printed: '" + job.title + "'");
        const Integer width = Printer()->PageWidth();
        TCanvas* c = Printer()->Canvas();
        for (const auto& ops : job.pages)
          for (const TCanvasOp& op : ops) {
            if (op.kind == TCanvasOpKind::Text) {
              c->Font()->SetName(op.font_name);
              c->Font()->SetHeight(op.font_height);
              c->Font()->SetStyle(op.font_style);
              const Integer end = op.points[0].X + c->TextWidth(op.text);
              if (op.points[0].X < 0 || end > width)
                failures.push_back("'" + op.text + "' from " + std::to_string(op.points[0].X) + " to " +
                                   std::to_string(end) + " on a page " + std::to_string(width) + " wide");
            } else if (op.kind == TCanvasOpKind::Line) {
              for (const TPoint& p : op.points)
                if (p.X < 0 || p.X > width)
                  failures.push_back("a rule at x = " + std::to_string(p.X) + " on a page " + std::to_string(width) +
                                     " wide");
            }
          }
        const std::string text = testsupport::Shell("pdftotext -layout '" + Printer()->LastOutputPath() + "' -");
        for (const char* shown : {"Who Pays", "Budget", "Balance Fwd", "(Over)/Under", "Days", "Payment", "Due Date",
                                  "Reception at the", "Bride", "12,345.67", "4,321.09", "1,000.00", "3,321.09",
                                  "350.25", "$12,645.67", "$1,000.00", "$3,671.34"})
          if (text.find(shown) == std::string::npos) failures.push_back(std::string("not in the PDF: ") + shown);
        Form1->Close();
      },
      [&] { setenv("VELMORA_PRINT_DIR", out.c_str(), 1); },
      [](TScriptedDialogs& d) { d.Answer(mrOk).AcceptFont().AcceptPrint(); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, IsEmpty());
}

// A payment typed into an item row whose total was typed first, and the row
// then left without leaving the payment's cell first: however it is left,
// the item's balance is its total less the payment, in the item table's file,
// in its category's Balance Fwd and (Over)/Under, in the footers and on the
// printed budget.
TEST(BudgetPage, APaymentTypedAndTheRowLeftAnyWayIsCountedInEveryBalance) {
  // Each way's own dialogs come after the start's message and before those
  // of the check (Save All's message, then the font and printer choices).
  struct Way {
    const char* name;
    std::function<void(planner::TBudgetForm*)> leave;
    std::function<void(TScriptedDialogs&)> dialogs = {};
    bool ends_the_run = false;
  };
  const std::vector<Way> ways = {
      {"Down", [](planner::TBudgetForm*) { Type("{Down}"); }},
      {"Up", [](planner::TBudgetForm*) { Type("{Up}"); }},
      {"Tab off the last column", [](planner::TBudgetForm*) { Type("{Tab}{Tab}"); }},
      {"a click on another row", [](planner::TBudgetForm* page) { ClickCell(page->vcDBGrid2, 0, 3); }},
      {"a click on another category", [](planner::TBudgetForm* page) { ClickCell(page->vcDBGrid1, 0, 2); }},
      {"Save All", [](planner::TBudgetForm*) { planner::Form1->SaveAllFiles1->Click(); },
       [](TScriptedDialogs& d) { d.Answer(mrOk); }},
      {"another page", [](planner::TBudgetForm*) { ClickTab(planner::Form1, planner::Form1->Cover); }},
      {"Print Budget",
       [](planner::TBudgetForm* page) {
         guitest::Click(page->PrintAllBitBtn->Widget(), QPoint(10, 10));
         guitest::Flush();
       },
       [](TScriptedDialogs& d) { d.AcceptFont().AcceptPrint(); }},
      {"closing the window", [](planner::TBudgetForm*) { planner::Form1->Close(); }, {}, true},
  };
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    testsupport::TempDir dir, out;
    auto r = RunPlanner(
        dir.path(),
        [&](std::vector<std::string>& failures) {
          using namespace planner;
          auto expect = Expecter(failures);
          FormatSettings().ThousandSeparator = ',';
          FormatSettings().DecimalSeparator = '.';
          FormatSettings().CurrencyString = "$";
          auto* page = OpenBudgetPage(failures);
          if (!page) return Form1->Close();
          // Ceremony's second item, "Tents": its total, Tab, its payment.
          ClickCell(page->vcDBGrid2, 1, 1);
          Type("4321.09{Tab}1000");
          way.leave(page);
          if (way.ends_the_run) return;
          // Whatever is still pending is written, and the budget printed
          // from the stored amounts (the current category, with its items).
          ClickTab(Form1, Form1->Budget);
          Form1->SaveAllFiles1->Click();
          guitest::Flush();
          expect("item", Rows("Budget2.DAT", {"Item", "Total", "Deposit", "Balance"}, "Counter = '1'")[1],
                 "Tents|4321.09|1000|3321.09");
          expect("category", Rows("Budget1.DAT", {"Item", "Balance", "OverUnder"})[0], "Ceremony|3321.09|-4321.09");
          ClickCell(page->vcDBGrid1, 0, 0);
          auto footer = [](TvcDBGrid* g, const char* f) { return g->ColumnByName(f)->FooterValue(); };
          expect("item footers",
                 footer(page->vcDBGrid2, "Total") + "/" + footer(page->vcDBGrid2, "Deposit") + "/" +
                     footer(page->vcDBGrid2, "Balance"),
                 "$4,321.09 /$1,000.00 /$3,321.09 ");
          expect("category footers", footer(page->vcDBGrid1, "Balance") + "/" + footer(page->vcDBGrid1, "OverUnder"),
                 "$3,321.09 /$(4,321.09)");
          expect("balance cell", BudgetDataModule->vcBudget1Table->FieldByName("Balance")->DisplayText(),
                 "3,321.09  ");
          guitest::Click(page->PrintAllBitBtn->Widget(), QPoint(10, 10));
          guitest::Flush();
          std::vector<std::string> texts;
          for (const auto& p : Printer()->LastJob().pages)
            for (const TCanvasOp& op : p)
              if (op.kind == TCanvasOpKind::Text) texts.push_back(trimmed(op.text));
          // The category's row runs from its name to the items' heading.
          std::string category_row, item_row;
          bool in_category = false;
          for (std::size_t i = 0; i < texts.size(); ++i) {
            if (texts[i] == "Ceremony") in_category = true;
            else if (texts[i] == "Item") in_category = false;
            else if (in_category && texts[i].find_first_of("0123456789") != std::string::npos)
              category_row += "|" + texts[i];
            if (texts[i] == "Tents" && i + 3 < texts.size())
              item_row = texts[i + 1] + "|" + texts[i + 2] + "|" + texts[i + 3];
          }
          expect("printed category", category_row, "|.00|3,321.09|(4,321.09)");
          expect("printed item", item_row, "4,321.09|1,000.00|3,321.09");
          Form1->Close();
        },
        [&] { setenv("VELMORA_PRINT_DIR", out.path().c_str(), 1); },
        [&](TScriptedDialogs& d) {
          d.Answer(mrOk);
          if (way.dialogs) way.dialogs(d);
          if (!way.ends_the_run) d.Answer(mrOk).AcceptFont().AcceptPrint();
        });
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, IsEmpty()) << testing::PrintToString(r.messages);
    if (!way.ends_the_run) continue;
    vdb::InitDatasetLayer();
    planner::DataDir = dir.path();
    EXPECT_EQ(Rows("Budget2.DAT", {"Item", "Total", "Deposit", "Balance"}, "Counter = '1'")[1],
              "Tents|4321.09|1000|3321.09");
    EXPECT_EQ(Rows("Budget1.DAT", {"Item", "Balance", "OverUnder"})[0], "Ceremony|3321.09|-4321.09");
    planner::DataDir.clear();
    vdb::ShutdownDatasetLayer();
  }
}
