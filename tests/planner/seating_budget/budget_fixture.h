// A budget written straight into the data directory's table files, for the
// tests of the budget page and of its printing.
#pragma once

#include <string>
#include <vector>

#include "engine/dataset/dbtable.h"
#include "planner/core/globals.h"
#include "planner/seating_budget/budgdata.h"

namespace budgettest {

struct Item {
  std::string name;
  double total, paid;
  std::string note;
  bool deleted = false;  // written, then deleted
  double due = 0;        // a due date, 0 for none
};

struct Category {
  std::string name, pays;
  double budget;
  std::string note;
  std::vector<Item> items;
};

// Creates "Budget1.DAT" and "Budget2.DAT" in DataDir holding these. Each
// item's balance is its total less its payment; with `sums`, each category's
// balance and over/under are written as the page computes them.
inline void WriteBudget(const std::vector<Category>& categories, bool sums) {
  using namespace planner;
  vdb::TVDBTable c, i;
  c.SetDatabaseName(DataDir);
  c.SetTableName("Budget1.DAT");
  DefineBudget1Table(&c);
  c.CreateTable();
  c.Open();
  i.SetDatabaseName(DataDir);
  i.SetTableName("Budget2.DAT");
  DefineBudget2Table(&i);
  i.CreateTable();
  i.Open();
  for (const Category& cat : categories) {
    c.Append();
    c.FieldByName("Item")->SetAsString(cat.name);
    c.FieldByName("Image")->SetAsInteger(-1);
    c.FieldByName("Pays")->SetAsString(cat.pays);
    c.FieldByName("Budget")->SetAsCurrency(Currency(cat.budget));
    if (!cat.note.empty()) c.FieldByName("Notes")->SetAsString(cat.note);
    c.Post();
    const Integer id = c.FieldByName("RecordID")->AsInteger();
    Currency total, owed;
    for (const Item& item : cat.items) {
      i.Append();
      i.FieldByName("Counter")->SetAsInteger(id);
      i.FieldByName("Item")->SetAsString(item.name);
      i.FieldByName("Total")->SetAsCurrency(Currency(item.total));
      i.FieldByName("Deposit")->SetAsCurrency(Currency(item.paid));
      i.FieldByName("Balance")->SetAsCurrency(Currency(item.total) - Currency(item.paid));
      if (item.due != 0) i.FieldByName("DueDate")->SetAsDateTime(item.due);
      if (!item.note.empty()) i.FieldByName("Notes")->SetAsString(item.note);
      i.Post();
      if (item.deleted) {
        i.Delete();
        continue;
      }
      total += Currency(item.total);
      owed += Currency(item.total) - Currency(item.paid);
    }
    if (sums) {
      c.Edit();
      c.FieldByName("Balance")->SetAsCurrency(owed);
      c.FieldByName("OverUnder")->SetAsCurrency(Currency(cat.budget) - total);
      c.Post();
    }
  }
  c.Close();
  i.Close();
}

}  // namespace budgettest
