// How long the Budget page takes on a budget of 200 categories with 2,000
// items: making its window, opening the budget on it (tables, days refresh,
// footers, first paint), moving to
// another category (item grid, item footers, repaint), a page down in the
// category grid, and a recalculation after an item's total changes (item
// balance, post, days, category footers). Prints milliseconds per step; the
// goal is 200 ms for each.
//
//   velmora_budget_page_bench [CATEGORIES [ITEMS_PER_CATEGORY]]
//
// Runs on any Qt platform; QT_QPA_PLATFORM=offscreen needs no display.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/plannerbench.h"
#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/globals.h"
#include "planner/seating_budget/budgdata.h"
#include "planner/seating_budget/budget.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/graphics.h"
#include "platform/rtl/datetime.h"
// The test suites' budget writer serves here too.
#include "tests/planner/seating_budget/budget_fixture.h"

namespace {

using benchsupport::Ms;

void Repaint(TForm* form) {
  TBitmap bmp;
  form->Canvas()->GrabInto(TRect{0, 0, form->Width(), form->Height()}, bmp.NativeImage());
  Application()->ProcessMessages();
}

// Categories of four payers, each with `items` items half paid, due from
// five days ago to five weeks on.
void MakeBudget(int categories, int items) {
  const char* const payers[] = {"Bride", "Groom", "Bride's Family", "Other"};
  const TDateTime today = Date();
  std::vector<budgettest::Category> budget;
  for (int n = 0; n < categories; ++n) {
    budgettest::Category c{"Category " + std::to_string(n + 1), payers[n % 4], 1000.0 + n, "", {}};
    for (int k = 0; k < items; ++k)
      c.items.push_back({"Item " + std::to_string(k + 1), 100.25 + k, k % 2 ? 100.25 + k : 50, "", false,
                         today + (n + k) % 40 - 5});
    budget.push_back(c);
  }
  budgettest::WriteBudget(budget, true);
}

}  // namespace

int main(int argc, char** argv) {
  const int categories = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int items = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char tmpl[] = "/tmp/velmora_budget_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  Application()->Initialize(argc, argv);
  TScriptedDialogs dialogs;
  for (int i = 0; i < 10; ++i) dialogs.Answer(mrOk);
  vdb::InitDatasetLayer();
  planner::DataDir = tmpl;
  auto* data = new planner::TBudgetDataModule(nullptr);
  MakeBudget(categories, items);

  std::printf("Budget page, %d categories, %d items (ms; goal: each under 200)\n", categories, categories * items);
  TForm host(nullptr);
  host.SetBounds(0, 0, 784, 444);
  planner::TBudgetForm* page = nullptr;
  // The window's controls are made once a run; opening the budget is what
  // the first entry to the page adds.
  std::printf("%-34s %10.1f\n", "make the page's window", Ms([&] {
                page = new planner::TBudgetForm(&host);
                page->SetParent(&host);
                page->SetBounds(0, 0, 784, 444);
                page->SetVisible(true);
                host.Show();
                Repaint(&host);
              }));
  std::printf("%-34s %10.1f\n", "open the budget on the page", Ms([&] {
                page->FormShow();
                Repaint(&host);
              }));
  TvcVDBTable* c = data->vcBudget1Table;
  double worst = 0;
  for (int n = 0; n < 20; ++n)
    worst = std::max(worst, Ms([&] {
                       c->MoveBy(7);
                       page->vcDBGrid2UpdateFooter();
                       Repaint(&host);
                     }));
  std::printf("%-34s %10.1f\n", "move to another category (worst)", worst);
  page->vcDBGrid1->SetFocus();
  std::printf("%-34s %10.1f\n", "page down in the categories", Ms([&] {
                page->vcDBGrid1->SimulateKey(VK_NEXT, {});
                Repaint(&host);
              }));
  TvcVDBTable* i = data->vcBudget2Table;
  std::printf("%-34s %10.1f\n", "recalculate after a new total", Ms([&] {
                i->Edit();
                i->FieldByName("Total")->SetAsCurrency(Currency(999.99));
                page->vcDBGrid2ColExit();
                i->Post();
                page->vcDBGrid2UpdateFooter();
                c->Post();
                page->vcDBGrid1UpdateFooter();
                Repaint(&host);
              }));
  delete page;
  data->PostPending();
  for (TvcVDBTable* t : {data->vcBudget1Table, data->vcBudget2Table, data->vcWhoTable, data->vcWork1Table,
                         data->vcWork2Table})
    t->Close();
  delete data;
  std::filesystem::remove_all(tmpl);
  return 0;
}
