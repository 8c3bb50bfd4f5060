// The printed budget: ruled tables of the categories (description, payer,
// budget, balance forward, over/under, days), each optionally followed by
// its notes and a table of its items with their totals, and the grand totals
// when all categories print. Also the printing of a window's image scaled to
// fit the page (the budget suggestions print themselves that way).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "gui/forms.h"
#include "gui/graphics.h"

namespace planner {

class TBudgetDataModule;

// What the budget page tells the print job.
struct TBudgetPrintOptions {
  bool all_rows = false;     // else only the current category
  bool notes = true;         // category and item notes
  bool details = true;       // the items of each category
  bool payer_filter = false;  // all rows: only the payer's categories
  std::string payer;
  // Screen pixels of the category grid's description, payer, budget, balance
  // and over/under columns, and of the item grid's item, total, payment and
  // balance columns; the screen's pixels per inch.
  std::array<int, 5> category_widths{};
  std::array<int, 4> item_widths{};
  int screen_ppi = 96;
};

// Draws a heading row in a box: a rule from the first to the last edge at
// y - h/2 and at y + h, each text at (its edge + inset, y - h/4), and a
// vertical rule at every edge from y - h/2 to y + h.
void PrintBoxedRow(TCanvas* canvas, const std::vector<std::string>& texts, const std::vector<int>& edges, int y,
                   int h, int inset);
// Draws each text at (its x, y); with d, a rule from the first to the last
// edge at y + d; with rules, a vertical rule at every edge from y - d to y + d.
void PrintTextRow(TCanvas* canvas, const std::vector<std::string>& texts, const std::vector<int>& xs,
                  const std::vector<int>& edges, int y, int d, bool rules);

// The job itself, on the budget tables, in `font`: the tables are left on the
// category that was current and the item cursor unfiltered. Polls the
// stop-printing window before each category.
void PrintBudgetJob(TBudgetDataModule& data, const TBudgetPrintOptions& options, const TFont& font);

// Prints what `form` shows, as large as fits the page, under `title`.
void PrintFormToFit(TForm& form, const std::string& title);

}  // namespace planner
