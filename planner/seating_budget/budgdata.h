// The budget's three tables in the data directory: "Budget1.DAT", one record
// per budget category; "Budget2.DAT", the line items of each category (their
// Counter is the category's RecordID); "Who.DAT", the payers. The data module
// holds the table components the budget page and the payer dialog bind to,
// two more cursors for sums and look-ups, and the handlers that keep every
// category with at least one item and its Days (days to the earliest unpaid
// due date) current. One instance, BudgetDataModule, lives for the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controls/base/vcdatsrc.h"
#include "controls/base/vcvdbtb.h"
#include "gui/forms.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/exceptions.h"

namespace planner {

// The budget code is changing the budget tables itself: the table handlers
// (but the before-delete ones) and the budget page's handlers do nothing.
extern bool BudgetBusy;

// Whether a table holds a record being edited or inserted.
inline bool Editing(TDataSet* table) { return table->State() == dsEdit || table->State() == dsInsert; }

// Runs a step whose failure leaves the data as it was and is not reported
// (the budget's guarded edits and posts).
template <class F>
void Quietly(F step) {
  try {
    step();
  } catch (const Exception&) {
    // The data is as it was, and the budget's edits are not reported (see above).
  }
}

// The money display and edit formats of the budget fields.
extern const char* const kMoneyDisplayFormat;  // "###,###.00  ;(###,###.00) "
extern const char* const kMoneyEditFormat;     // "######.00"
// Money in the footers and on the printed budget.
extern const char* const kMoneyPrintFormat;    // "###,###.00 ;(###,###.00)"

// Money as the cells show it ("###,###.00  ;(###,###.00) ") and as the
// footers and printed totals show it (currency symbol, then
// "###,###.00 ;(###,###.00)"), in the format settings in force.
std::string MoneyCellText(Currency value);
std::string MoneyFooterText(Currency value);

// An item's Balance is its Total less its Deposit (the payment), and empty
// when it has neither. Sets it when it differs, putting the item into edit
// mode only then; a field that cannot be read counts as 0.
void SetItemBalance(TDataSet* item);

// The seed outline a new budget starts with.
struct TBudgetSeedList {
  const char* category;
  std::vector<const char*> items;
};
const std::vector<const char*>& DefaultBudgetCategories();
// The item lists, in the order they are written.
const std::vector<TBudgetSeedList>& DefaultBudgetItems();
struct TPayerSeed {
  const char* who;
  int key;
};
const std::vector<TPayerSeed>& DefaultPayers();

// The payer icons, by icon number 0 to 6: their picture names.
extern const char* const kPayerIconNames[7];

// The payer names the payer table can hold.
constexpr int kPayerNameSize = 16;

// Field and index definitions of the three tables.
void DefineBudget1Table(TDataSet* table);
void DefineBudget2Table(TDataSet* table);
void DefineWhoTable(TDataSet* table);

// The Days text of a category from its items' balances and due dates: the
// whole days from `today` to the earliest due date of an item whose balance,
// rounded to whole units (halves to even), is above 0; empty when there is
// none. Items: (balance, due date or NaN for none).
struct TItemDue {
  Currency balance;
  double due;  // NaN: no due date
};
std::string CategoryDaysText(const std::vector<TItemDue>& items, double today);

class TBudgetDataModule : public TDataModule {
  VELMORA_CLASS(TBudgetDataModule, TDataModule)
 public:
  explicit TBudgetDataModule(TComponent* AOwner = nullptr);
  ~TBudgetDataModule() override;

  TvcDataSource* vcBudget1DataSource;
  TvcDataSource* vcBudget2DataSource;
  TvcDataSource* vcWhoDataSource;
  TvcDataSource* vcWork1DataSource;
  TvcDataSource* vcWork2DataSource;
  TvcVDBTable* vcBudget1Table;
  TvcVDBTable* vcBudget2Table;
  TvcVDBTable* vcWhoTable;
  TvcVDBTable* vcWork1Table;
  TvcVDBTable* vcWork2Table;

  // Opens the five tables in DataDir, first creating (and seeding) the ones
  // whose files are missing; items are seeded only with new categories.
  // Raises when a table cannot be opened (BudgetBusy is clear again).
  void OpenBudgetTables();
  // Writes each category's Days as of today (it counts from the day of the
  // last item change otherwise). Leaves the categories on the first.
  void RefreshAllDays();
  // The Days text of the category whose RecordID is given, from the files.
  std::string DaysOfCategory(Integer record_id);
  // Posts a pending change of the item and category tables. A record that
  // cannot be written (locked by another program, say) stays in edit mode
  // with what was typed; the first failure is returned ("" when none).
  std::string PostPending();

  // Told the current category's name after each move (the page's label).
  TEvent<void(const std::string&)> OnCategoryScrolled;

  void vcBudget1TableBeforePost(TDataSet* DataSet);
  void vcBudget1TableAfterPost(TDataSet* DataSet);
  void vcBudget1TableBeforeDelete(TDataSet* DataSet);
  void vcBudget1TableAfterDelete(TDataSet* DataSet);
  void vcBudget1TableAfterScroll(TDataSet* DataSet);
  void vcBudget2TableBeforePost(TDataSet* DataSet);
  void vcBudget2TableAfterPost(TDataSet* DataSet);
  void vcBudget2TableBeforeDelete(TDataSet* DataSet);

 private:
  // Deletes the items whose Counter is `record_id` (through the item cursor).
  void DeleteItemsOf(Integer record_id);
  void CreateTables(bool budget1, bool budget2, bool who);
  bool posting_new_category_ = false;
  Integer deleting_category_ = -1;
};

extern TBudgetDataModule* BudgetDataModule;

// Sets the display and edit formats and alignments of an open budget table.
void ApplyBudgetFieldSettings(TDataSet* table);

}  // namespace planner
