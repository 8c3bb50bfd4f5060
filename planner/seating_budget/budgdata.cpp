/*
 * Stores the wedding budget as categories, their items and the payers, and keeps the derived
 * values in step. Missing tables are created and seeded, then opened with the items linked to the
 * current category by its record number. Posting an item recalculates its balance, posts its
 * category and works out the category's days to the next payment. Because category and item
 * handlers post into each other's table, the shared BudgetBusy flag stops the chain from going
 * round again. Scans and bulk deletes go through separate work handles on the same files, which
 * carry no handlers and leave the user's position alone.
 */
#include "planner/seating_budget/budgdata.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "platform/os/files.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/scope.h"

namespace planner {

// Raised while the module itself opens, walks or writes the tables. The after-post and scroll
// handlers return early when it is set, but item balances are still recalculated and category
// deletes still remove their items.
bool BudgetBusy = false;
// The positions line up with the Key values 0 to 6 in DefaultPayers, so the two lists must be
// reordered together. The payer with key -1 has no entry here.
const char* const kPayerIconNames[7] = {"BRIDES", "GROOMS", "BRIDE", "GROOM", "BRDGRM", "BRDATTND", "GRMATTND"};
TBudgetDataModule* BudgetDataModule = nullptr;

// The part after the semicolon is for negative amounts, which appear in brackets instead of with a
// minus sign. Both parts end in two characters after the decimals, so the digits line up in a
// right-aligned column of even-width characters.
const char* const kMoneyDisplayFormat = "###,###.00  ;(###,###.00) ";
const char* const kMoneyEditFormat = "######.00";

std::string MoneyCellText(Currency value) { return FormatFloat(kMoneyDisplayFormat, value.ToDouble()); }

const char* const kMoneyPrintFormat = "###,###.00 ;(###,###.00)";

// The currency sign goes before the formatted number, so with "$" an amount of -1250 reads
// "$(1,250.00)".
std::string MoneyFooterText(Currency value) {
  return FormatSettings().CurrencyString + FormatFloat(kMoneyPrintFormat, value.ToDouble());
}

// Works out total minus deposit for the current item: 500 and 200 give 300. When both amounts are
// empty the balance is emptied too, which keeps "nothing entered" apart from "nothing owed". The
// record is put in edit mode just when the stored balance differs, so calling this on an unchanged
// row does not modify it.
void SetItemBalance(TDataSet* item) {
  // An amount that cannot be read counts as zero, so one bad field does not stop the calculation.
  auto money = [item](const char* name) {
    try {
      return item->FieldByName(name)->AsCurrency();
    } catch (const Exception&) {
      return Currency();
    }
  };
  bool amounts = true;
  Quietly([&] { amounts = !item->FieldByName("Total")->IsNull() || !item->FieldByName("Deposit")->IsNull(); });
  Quietly([&] {
    TField* balance = item->FieldByName("Balance");
    if (!amounts) {
      if (balance->IsNull()) return;
      item->Edit();
      balance->Clear();
      return;
    }
    const Currency value = money("Total") - money("Deposit");
    // An empty balance that would become 0 stays empty.
    if (balance->IsNull() ? value == Currency() : balance->AsCurrency() == value) return;
    item->Edit();
    balance->SetAsCurrency(value);
  });
}

namespace {

// Shared by the two catering lists, so that they stay the same.
const char* const kCateringItems[] = {"Food", "Special Food/Services", "Beverages (non Alcoholic)",
                                      "Alcoholic Beverages", "Waiters/Waitresses", "Bartenders"};

}  // namespace

// The order here is the order in which the seed records are created, and CreateTables pairs each
// name with its new record number by position. Inserting a name in the middle shifts the numbers
// of those after it.
const std::vector<const char*>& DefaultBudgetCategories() {
  static const std::vector<const char*> kCategories = {
      "Ceremony",           "Reception",          "Rehearsal",          "Catering Reception",  "Catering Rehearsal",
      "Bakery",             "Dinners and Parties", "Videography",       "Photography",         "Music",
      "Flowers",            "Brides Attire",      "Grooms Attire",      "Attendant's Attire",  "Beauty",
      "Printing/Stationery", "Transportation",    "Rings",              "Favors/Gifts",        "Wedding Consultant",
      "Wedding Software",   "Honeymoon",          "Miscellaneous"};
  return kCategories;
}

// The category texts must match DefaultBudgetCategories letter for letter, because CreateTables
// looks them up by name and relies on finding them. The first name in each list is special: it
// becomes the category's opening item. The order of the lists decides the record order of the
// remaining items. Names have to fit the 34-character Item field.
const std::vector<TBudgetSeedList>& DefaultBudgetItems() {
  static const std::vector<TBudgetSeedList> kLists = {
      {"Miscellaneous",
       {"Marriage License", "Blood Tests", "Bridal Suite", "Ring Pillow", "Toast Glasses", "Baby Sitters", "Sales Tax",
        "Insurance", "Bridal Gown Storage"}},
      {"Honeymoon", {"Accommodations", "Transportation", "Sight Seeing", "Meals", "Tips"}},
      {"Rings", {"Bride's Ring", "Groom's Ring"}},
      {"Beauty", {"Hair Stylist", "Make up", "Manicure/Pedicure"}},
      {"Dinners and Parties", {"Engagement Party", "Bridesmaid's Party", "Bachelor's Dinner", "Rehearsal Dinner"}},
      {"Printing/Stationery",
       {"Postage", "Calligraphy", "Announcements and Envelopes", "Invitations and Envelopes",
        "Thank-You Cards and Envelopes", "Seating Place Cards", "Stationery and Envelopes", "Ceremony Cards",
        "Reception Cards", "Pew Cards", "RSVP Cards", "Matches", "Napkins", "Programs", "Guest Book and Pen",
        "Mass Books", "Map and Direction Cards"}},
      {"Favors/Gifts",
       {"Attendants", "Bride and Groom (to each other)", "Bridesmaids", "Parents", "Party Favors", "Ushers",
        "Flower Girl", "Ring Bearer"}},
      {"Rehearsal", {"Parking", "Officiant"}},
      {"Music",
       {"Ceremony", "Reception", "Organist", "Cartage Fees", "Disk Jockey", "Microphone for Toasts",
        "Sound System Rental"}},
      {"Bakery", {"Wedding Cake", "Top of Cake", "Groom's Cake", "Cake Knife", "Delivery", "Setup", "Cutting Fee"}},
      {"Catering Reception", {std::begin(kCateringItems), std::end(kCateringItems)}},
      {"Catering Rehearsal", {std::begin(kCateringItems), std::end(kCateringItems)}},
      {"Flowers",
       {"Bride's Bouquet", "Bridemaids' Bouquet", "Maid of Honor's Bouquet", "Bride's Headpiece", "Other Headpieces",
        "Corsages", "Chuppah", "Flower Baskets", "Flowergirl", "Boutonnieres", "Alter, Aisle and Pew",
        "Floor Arrangements", "Reception Flowers", "Tossing Bouquet", "Table Centerpiece"}},
      {"Brides Attire",
       {"Dress or Suit", "Alterations", "Headpiece/Veil", "Gloves", "Undergarments", "Shoes", "Stockings",
        "Accessories"}},
      {"Grooms Attire",
       {"Tuxedo/Suit", "Alterations", "Cufflinks and Studs", "Shoes", "Cummerbund", "Tie", "Waistcoat",
        "Accessories"}},
      {"Attendant's Attire",
       {"Dresses", "Alterations", "Hats", "Shoes", "Gloves", "Accessories", "Tuxedoes/Suits", "Cummerbunds",
        "Waistcoat", "Flower Girl's", "Ring Bearers'"}},
      {"Ceremony", {"Buildings", "Tents", "Officiant", "Parking", "Security", "Decorations"}},
      {"Reception",
       {"Buildings", "Tents", "Band Platform", "Dance Floor", "Lighting", "Parking", "Valet/Coat Check", "Security",
        "Tables/Chairs", "Decorations", "Linens", "Silverware", "China, Glassware Rental", "Misc. Equipment Rental",
        "Disposable Cameras", "Gratuities", "Restroom Toiletries", "Restroom Attendants"}},
      {"Videography", {"Before The Wedding", "Ceremony", "Reception", "Duplicates"}},
      {"Photography",
       {"Casual Engagement Session", "In Studio, Full Length Formal", "Head & Shoulder/Announce",
        "Bridal Luncheon Candids", "Rehearsal Party Candids", "Bridal Preparations & Candids", "Bride and Family",
        "Bride, Ringbearer, Flower Girl", "Groom & Groomsmen Formal", "Groom and Family", "Miscellaneous Candids",
        "Wedding Party", "Extra Prints", "Negatives", "Albums"}},
  };
  return kLists;
}

// Key is a position in kPayerIconNames; -1 marks a payer without one.
const std::vector<TPayerSeed>& DefaultPayers() {
  static const std::vector<TPayerSeed> kPayers = {
      {"Bride's Family", 0}, {"Groom's Family", 1},  {"Bride", 2},     {"Groom", 3},
      {"Bride and Groom", 4}, {"Bridesmaid", 5},     {"Groomsman", 6}, {"Other", -1}};
  return kPayers;
}

// The argument must really be a TVDBTable, since the cast is unchecked. Days is text, not a
// number, so that a category without a coming payment can hold an empty string while 0 still means
// due today.
void DefineBudget1Table(TDataSet* table) {
  auto* t = static_cast<vdb::TVDBTable*>(table);
  t->FieldDefs().Clear();
  t->FieldDefs().Add("RecordID", ftAutoInc, 0);
  t->FieldDefs().Add("Item", ftString, 34);
  t->FieldDefs().Add("Image", ftInteger, 0);
  t->FieldDefs().Add("Pays", ftString, 34);
  t->FieldDefs().Add("Budget", ftCurrency, 0);
  t->FieldDefs().Add("Balance", ftCurrency, 0);
  t->FieldDefs().Add("OverUnder", ftCurrency, 0);
  t->FieldDefs().Add("Days", ftString, 16);
  t->FieldDefs().Add("Notes", ftMemo, 0);
  t->IndexDefs().Clear();
  t->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
}

// Counter holds the RecordID of the owning category. Its index is not unique, since many items
// share a category, and the module's item table uses it for the link to the current category.
void DefineBudget2Table(TDataSet* table) {
  auto* t = static_cast<vdb::TVDBTable*>(table);
  t->FieldDefs().Clear();
  t->FieldDefs().Add("RecordID", ftAutoInc, 0);
  t->FieldDefs().Add("Counter", ftInteger, 0);
  t->FieldDefs().Add("Item", ftString, 34);
  t->FieldDefs().Add("Total", ftCurrency, 0);
  t->FieldDefs().Add("Deposit", ftCurrency, 0);
  t->FieldDefs().Add("Balance", ftCurrency, 0);
  t->FieldDefs().Add("DueDate", ftDate, 0);
  t->FieldDefs().Add("Notes", ftMemo, 0);
  t->IndexDefs().Clear();
  t->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  t->IndexDefs().Add("ITEMINDEX", "Counter", {});
}

void DefineWhoTable(TDataSet* table) {
  auto* t = static_cast<vdb::TVDBTable*>(table);
  t->FieldDefs().Clear();
  t->FieldDefs().Add("RecordID", ftAutoInc, 0);
  t->FieldDefs().Add("Who", ftString, kPayerNameSize);
  t->FieldDefs().Add("Key", ftInteger, 0);
  t->IndexDefs().Clear();
  t->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
}

// The same list serves both table layouts: a field that a table does not have is skipped. Fields
// must exist when this runs, so OpenBudgetTables calls it after opening.
void ApplyBudgetFieldSettings(TDataSet* table) {
  for (const char* name : {"Budget", "Balance", "OverUnder", "Total", "Deposit"}) {
    auto* f = dynamic_cast<TNumericField*>(table->FindField(name));
    if (!f) continue;
    f->SetDisplayFormat(kMoneyDisplayFormat);
    // The names are compared as strings because comparing two char pointers would compare
    // addresses. Balance and OverUnder get the display format alone.
    if (std::string(name) != "Balance" && std::string(name) != "OverUnder") f->SetEditFormat(kMoneyEditFormat);
  }
  for (const char* name : {"Days", "DueDate"})
    if (TField* f = table->FindField(name)) f->SetAlignment(taCenter);
}

// Gives the whole days from today to the earliest due date among items still owing. With today at
// 100 and unpaid items due at 107 and 103 the result is "3"; an item due at 98 gives "-2", so
// overdue payments show as negative. No unpaid dated item gives an empty text, and so does a date
// 9000 days or more ahead.
std::string CategoryDaysText(const std::vector<TItemDue>& items, double today) {
  // 9000 days on marks that no due date was found.
  double earliest = today + 9000;
  for (const TItemDue& item : items) {
    // The balance is rounded to whole units first, so a remainder of 0.40 counts as paid. Overpaid
    // items drop out here as well.
    if (std::nearbyint(item.balance.ToDouble()) <= 0) continue;
    // The callers pass NaN for an empty due date; such an item has no day to count to.
    if (std::isnan(item.due)) continue;
    if (item.due < earliest) earliest = item.due;
  }
  if (earliest == today + 9000) return "";
  return std::to_string(static_cast<long long>(std::trunc(earliest - today)));
}

// Sets up the handles, links and handlers but opens nothing; the tables become usable with
// OpenBudgetTables.
TBudgetDataModule::TBudgetDataModule(TComponent* AOwner) : TDataModule(AOwner) {
  SetName("BudgetDataModule");
  BudgetDataModule = this;
  vcBudget1Table = NewPlannerTable(this, "vcBudget1Table", "Budget1.DAT");
  vcBudget2Table = NewPlannerTable(this, "vcBudget2Table", "Budget2.DAT");
  vcWhoTable = NewPlannerTable(this, "vcWhoTable", "Who.DAT");
  // Second handles on the category and item files. Having no handlers, they can be walked,
  // filtered and deleted from without setting off the post and delete logic or moving the grids.
  vcWork1Table = NewPlannerTable(this, "vcWork1Table", "Budget1.DAT");
  vcWork2Table = NewPlannerTable(this, "vcWork2Table", "Budget2.DAT");
  vcBudget1DataSource = NewPlannerSource(this, "vcBudget1DataSource", vcBudget1Table);
  vcBudget2DataSource = NewPlannerSource(this, "vcBudget2DataSource", vcBudget2Table);
  vcWhoDataSource = NewPlannerSource(this, "vcWhoDataSource", vcWhoTable);
  vcWork1DataSource = NewPlannerSource(this, "vcWork1DataSource", vcWork1Table);
  vcWork2DataSource = NewPlannerSource(this, "vcWork2DataSource", vcWork2Table);

  vcBudget1Table->ControlType()->Add("Image;ImageIndex;Original Size");
  vcBudget1Table->ControlType()->Add("Pays;CustomEdit;vcDBLookupCombo1");
  vcBudget1Table->BeforePost = [this](TDataSet* d) { vcBudget1TableBeforePost(d); };
  vcBudget1Table->AfterPost = [this](TDataSet* d) { vcBudget1TableAfterPost(d); };
  vcBudget1Table->BeforeDelete = [this](TDataSet* d) { vcBudget1TableBeforeDelete(d); };
  vcBudget1Table->AfterDelete = [this](TDataSet* d) { vcBudget1TableAfterDelete(d); };
  vcBudget1Table->AfterScroll = [this](TDataSet* d) { vcBudget1TableAfterScroll(d); };
  // The item table follows the current category: rows are picked where Counter equals the
  // category's RecordID. The index on Counter must be the active one for this link.
  vcBudget2Table->SetIndexName("ITEMINDEX");
  vcBudget2Table->SetMasterSource(vcBudget1DataSource);
  vcBudget2Table->SetMasterFields("RecordID");
  vcBudget2Table->BeforePost = [this](TDataSet* d) { vcBudget2TableBeforePost(d); };
  vcBudget2Table->AfterPost = [this](TDataSet* d) { vcBudget2TableAfterPost(d); };
  vcBudget2Table->BeforeDelete = [this](TDataSet* d) { vcBudget2TableBeforeDelete(d); };
  // Posted and closed with the shared tables, items before their categories.
  SetModuleTables("Budget", {vcBudget2Table, vcBudget1Table, vcWhoTable, vcWork1Table, vcWork2Table});
  DoCreate();
}

// The registered list holds pointers to this module's tables, so it is emptied before they go. The
// global is cleared just when it still points here, in case a newer module has taken its place.
TBudgetDataModule::~TBudgetDataModule() {
  SetModuleTables("Budget", {});
  if (BudgetDataModule == this) BudgetDataModule = nullptr;
}

// Makes the tables asked for and fills them with the default entries. The flags are independent,
// because a user may have lost one file and kept the others.
void TBudgetDataModule::CreateTables(bool budget1, bool budget2, bool who) {
  // The tables are made through handles of their own, so none of the
  // module's handlers runs while the seeds go in.
  auto make = [](const char* name, void (*define)(TDataSet*)) {
    // Returns the new table still open, ready for the seeds; each block below closes its own
    // handle, so that the module can open the files afterwards.
    auto t = std::make_unique<vdb::TVDBTable>();
    t->SetDatabaseName(DataDir);
    t->SetTableName(name);
    define(t.get());
    t->CreateTable();
    t->Open();
    return t;
  };
  // Filled in the order of DefaultBudgetCategories, so ids[i] is the record number of the category
  // at position i.
  std::vector<Integer> ids;
  if (budget1) {
    auto t = make("Budget1.DAT", DefineBudget1Table);
    for (const char* name : DefaultBudgetCategories()) {
      t->Append();
      t->FieldByName("Item")->SetAsString(name);
      t->FieldByName("Image")->SetAsInteger(-1);
      t->Post();
      // The number is given by the auto-increment field, so it is read back after the post instead
      // of being assumed.
      ids.push_back(t->FieldByName("RecordID")->AsInteger());
    }
    t->Close();
  }
  if (budget2) {
    auto t = make("Budget2.DAT", DefineBudget2Table);
    // Without freshly made categories there are no known record numbers to attach items to, so the
    // item table is left empty.
    if (budget1) {
      // One item per category first, named with the first name of its list
      // (unnamed without a list), then the rest of each list in list order:
      // the record numbers the outline always had.
      const auto& names = DefaultBudgetCategories();
      // A null name leaves the Item field unset, which gives a category without a list one blank
      // row to type into.
      auto add = [&](Integer counter, const char* item) {
        t->Append();
        t->FieldByName("Counter")->SetAsInteger(counter);
        if (item) t->FieldByName("Item")->SetAsString(item);
        t->Post();
      };
      // Categories such as Transportation and Wedding Consultant have no list, and for them this
      // returns null.
      auto list_of = [](const std::string& category) -> const TBudgetSeedList* {
        for (const TBudgetSeedList& list : DefaultBudgetItems())
          if (category == list.category) return &list;
        return nullptr;
      };
      for (std::size_t i = 0; i < names.size(); ++i) {
        const TBudgetSeedList* list = list_of(names[i]);
        add(ids[i], list ? list->items.front() : nullptr);
      }
      for (const TBudgetSeedList& list : DefaultBudgetItems()) {
        std::size_t i = 0;
        while (std::string(names[i]) != list.category) ++i;
        // Starts at 1 because the first name was already added in the pass above. After the 23
        // opening items, the next record is "Blood Tests", the second entry of the Miscellaneous
        // list.
        for (std::size_t k = 1; k < list.items.size(); ++k) add(ids[i], list.items[k]);
      }
    }
    t->Close();
  }
  if (who) {
    auto t = make("Who.DAT", DefineWhoTable);
    for (const TPayerSeed& p : DefaultPayers()) {
      t->Append();
      t->FieldByName("Who")->SetAsString(p.who);
      t->FieldByName("Key")->SetAsInteger(p.key);
      t->Post();
    }
    t->Close();
  }
}

// Points all five handles at the current data folder and opens them, so it also serves to switch
// to another folder. The busy flag covers the whole run because opening and moving to the first
// record would otherwise set off the scroll handler.
void TBudgetDataModule::OpenBudgetTables() {
  TRestore<bool> busy(BudgetBusy, true);
  for (TvcVDBTable* t : {vcBudget1Table, vcBudget2Table, vcWhoTable, vcWork1Table, vcWork2Table}) {
    t->Close();
    t->SetDatabaseName(DataDir);
  }
  // Only what is missing is made: an existing item or payer table keeps
  // what the user typed into it.
  const bool new1 = !os::FileExists(DataFile("Budget1.DAT"));
  const bool new2 = !os::FileExists(DataFile("Budget2.DAT"));
  const bool new_who = !os::FileExists(DataFile("Who.DAT"));
  if (new1 || new2 || new_who) CreateTables(new1, new2, new_who);
  vcBudget1Table->Open();
  vcBudget2Table->Open();
  vcWhoTable->Open();
  vcWork1Table->Open();
  vcWork2Table->Open();
  for (TvcVDBTable* t : {vcBudget1Table, vcBudget2Table, vcWork1Table, vcWork2Table}) ApplyBudgetFieldSettings(t);
  vcBudget1Table->First();
}

// Collects the balances and due dates of one category through the work handle, so the item grid
// keeps its row. The filter is switched off at the end because other methods read through the same
// handle and RefreshAllDays expects to see all items.
std::string TBudgetDataModule::DaysOfCategory(Integer record_id) {
  std::vector<TItemDue> items;
  TvcVDBTable* w = vcWork2Table;
  w->SetFilter("Counter = '" + std::to_string(record_id) + "'");
  w->SetFiltered(true);
  for (w->First(); !w->Eof(); w->Next()) {
    TField* due = w->FieldByName("DueDate");
    items.push_back({w->FieldByName("Balance")->AsCurrency(),
                     due->IsNull() ? std::numeric_limits<double>::quiet_NaN() : due->AsDateTime()});
  }
  w->SetFiltered(false);
  return CategoryDaysText(items, Date());
}

// Brings the days of all categories up to date, which is needed as the date moves on even when
// nothing was edited. It leaves the category table on its first record, not on the one that was
// current.
void TBudgetDataModule::RefreshAllDays() {
  TRestore<bool> busy(BudgetBusy, true);
  // Unposted edits are invisible to the work handle, so they are written first. With the busy flag
  // already up, an item's post does not start its own update of the category.
  PostPending();
  // One pass over the items, grouped by category, rather than one filtered
  // pass per category.
  std::map<Integer, std::vector<TItemDue>> by_category;
  TvcVDBTable* w = vcWork2Table;
  w->SetFiltered(false);
  // Other handles have written to the same file, so the work handle has to reread it before the
  // pass.
  w->Refresh();
  for (w->First(); !w->Eof(); w->Next()) {
    TField* due = w->FieldByName("DueDate");
    by_category[w->FieldByName("Counter")->AsInteger()].push_back(
        {w->FieldByName("Balance")->AsCurrency(),
         due->IsNull() ? std::numeric_limits<double>::quiet_NaN() : due->AsDateTime()});
  }
  const double today = Date();
  TvcVDBTable* c = vcBudget1Table;
  TControlsDisabled held(c);
  for (c->First(); !c->Eof(); c->Next()) {
    const auto found = by_category.find(c->FieldByName("RecordID")->AsInteger());
    const std::string days =
        found == by_category.end() ? std::string() : CategoryDaysText(found->second, today);
    // Categories whose text is unchanged are left alone, which saves a write for each of them.
    if (c->FieldByName("Days")->AsString() == days) continue;
    Quietly([&] {
      c->Edit();
      c->FieldByName("Days")->SetAsString(days);
      c->Post();
    });
    // If the post failed the record is still being edited; cancelling lets the walk move on
    // without trying to post it again.
    if (Editing(c)) c->Cancel();
  }
  c->First();
  held.Close();
}

// Returns the first error message, or an empty string when everything was written. A failure with
// the items does not keep the category from being tried, and a record that failed stays in edit
// mode.
std::string TBudgetDataModule::PostPending() {
  std::string failure;
  // Items first: an item's post puts its category in edit mode.
  for (TvcVDBTable* t : {vcBudget2Table, vcBudget1Table}) {
    try {
      if (t->Active() && Editing(t)) t->Post();
    } catch (const Exception& e) {
      if (failure.empty()) failure = e.Message();
    }
  }
  return failure;
}

void TBudgetDataModule::vcBudget1TableBeforePost(TDataSet* DataSet) {
  // After the post the table no longer says whether the record was new, so this is noted now for
  // the after-post handler. It comes before the busy check so that the note is right for the
  // module's own posts too.
  posting_new_category_ = DataSet->State() == dsInsert;
  if (BudgetBusy) return;
  Quietly([DataSet] {
    TField* image = DataSet->FieldByName("Image");
    if (image->IsNull()) image->SetAsInteger(-1);
  });
}

// Removes all items with the given category number through the work handle, so neither the delete
// handlers nor the link to the current category plays a part. The item grid's own handle must be
// refreshed by the caller afterwards.
void TBudgetDataModule::DeleteItemsOf(Integer record_id) {
  TvcVDBTable* w = vcWork2Table;
  w->SetFilter("Counter = '" + std::to_string(record_id) + "'");
  w->SetFiltered(true);
  TCleanup unfiltered([w] { w->SetFiltered(false); });
  // There is no step to the next record in the loop: deleting a record makes the following one
  // current.
  w->First();
  while (!w->Eof()) w->Delete();
  unfiltered.Close();
}

// Clears leftovers from a new category, then stamps its number on the current item row. The note
// of a new record is taken and reset before the busy check, so it cannot carry over to a later
// post.
void TBudgetDataModule::vcBudget1TableAfterPost(TDataSet* DataSet) {
  const bool was_new = posting_new_category_;
  posting_new_category_ = false;
  if (BudgetBusy) return;
  // The item post below would otherwise run its after-post handler, which posts the category again
  // and would lead back here.
  TRestore<bool> busy(BudgetBusy, true);
  const Integer id = DataSet->FieldByName("RecordID")->AsInteger();
  // Items left behind under this number by an older program belong to no
  // category the user made: a new category starts without them.
  if (was_new) {
    Quietly([&] { DeleteItemsOf(id); });
    // The deletes went through another handle, so the linked item table still holds the old rows
    // until it is reread.
    Quietly([&] { vcBudget2Table->Refresh(); });
  }
  // When the category has no items yet, Edit on the empty set begins a new row, so the category
  // ends up with one item carrying its number.
  Quietly([&] {
    vcBudget2Table->Edit();
    vcBudget2Table->FieldByName("Counter")->SetAsInteger(id);
    vcBudget2Table->Post();
  });
  // A new row that could not be posted is dropped, so that no half-made item is left waiting.
  if (vcBudget2Table->State() == dsInsert) Quietly([&] { vcBudget2Table->Cancel(); });
}

// Notes the category's number while the record is still there; once it is gone, another record is
// current and its number would be read instead.
void TBudgetDataModule::vcBudget1TableBeforeDelete(TDataSet* DataSet) {
  Quietly([DataSet] {
    if (Editing(DataSet)) DataSet->Post();
  });
  // Resetting to -1 first means that if the number cannot be read, the after-delete handler
  // removes nothing, not the items of an earlier category.
  deleting_category_ = -1;
  Quietly([&] { deleting_category_ = DataSet->FieldByName("RecordID")->AsInteger(); });
}

void TBudgetDataModule::vcBudget1TableAfterDelete(TDataSet*) {
  // A deleted category takes its items with it; left in the item table they
  // would be counted by nothing and shown by nothing.
  if (deleting_category_ < 0) return;
  // Rereading the item table moves its rows about, and the flag keeps handlers from reacting to
  // that. The noted number is reset once used, so a second call does nothing.
  TRestore<bool> busy(BudgetBusy, true);
  Quietly([&] { DeleteItemsOf(deleting_category_); });
  deleting_category_ = -1;
  Quietly([&] { vcBudget2Table->Refresh(); });
}

// Tells the listener the name of the category now current. While the module walks the table itself
// it stays silent, so RefreshAllDays does not report each record it passes.
void TBudgetDataModule::vcBudget1TableAfterScroll(TDataSet* DataSet) {
  if (BudgetBusy || !OnCategoryScrolled) return;
  Quietly([&] { OnCategoryScrolled(DataSet->FieldByName("Item")->AsString()); });
}

// However an item row is left (a move to another row, a click, Tab) or
// posted (Save All, another page, printing, closing), its balance follows
// its amounts: the grid's column exit alone misses a row left upwards or
// downwards from the payment.
void TBudgetDataModule::vcBudget2TableBeforePost(TDataSet* DataSet) { SetItemBalance(DataSet); }

// Runs after an item is stored, to carry the change to its category. The category is posted first,
// which settles pending edits and gives a new one its record number, then its days are worked out
// from the stored items.
void TBudgetDataModule::vcBudget2TableAfterPost(TDataSet*) {
  if (BudgetBusy) return;
  TvcVDBTable* c = vcBudget1Table;
  // This post runs the category's own handlers, which post the item again under the busy flag;
  // that inner post returns at the check above, so the chain ends after one round.
  Quietly([c] {
    c->Edit();
    c->Post();
  });
  std::string days;
  // If the days cannot be worked out, the category keeps its old text.
  try {
    days = DaysOfCategory(c->FieldByName("RecordID")->AsInteger());
  } catch (const Exception&) {
    return;
  }
  // The new text is set but not posted, so the category is left in edit mode. PostPending relies
  // on this order by writing items before categories.
  Quietly([&] {
    c->Edit();
    c->FieldByName("Days")->SetAsString(days);
  });
}

// An item still being edited is stored before it is deleted, so its post handlers run on it once
// more and no half-entered row is pending during the delete.
void TBudgetDataModule::vcBudget2TableBeforeDelete(TDataSet* DataSet) {
  Quietly([DataSet] {
    if (Editing(DataSet)) DataSet->Post();
  });
}

}  // namespace planner
