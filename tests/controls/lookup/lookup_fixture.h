// A payer table of 5,000 records and a budget table whose fields look them
// up, on a shown form, with the search boxes' clock in the test's hands.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "controls/grid/vcdblook.h"
#include "controls/grid/vcsearchtimer.h"
#include "tests/controls/base/library_tables.h"
#include "tests/gui/gui_support.h"

namespace lookuptest {

// Types a script on a control (guitest::TypeScript) and lets it settle.
inline void Type(TWinControl* c, const std::string& script) {
  guitest::TypeScript(c, script);
  guitest::Flush();
}

class LookupTest : public ctltest::LibraryTables {
 protected:
  void SetUp() override {
    LibraryTables::SetUp();
    TvcSearchTimer::UseManualClock(true);
  }
  void TearDown() override {
    TvcSearchTimer::UseManualClock(false);
    LibraryTables::TearDown();
  }

  // The payer at record I (from 1): a few names among numbered payers.
  static std::string Who(int i) {
    switch (i) {
      case 1: return "Adams";
      case 1200: return "Baker";
      case 2500: return "Smith";
      case 4000: return "Smythe";
      default: {
        char buf[24];
        std::snprintf(buf, sizeof buf, "Payer %05d", i);
        return buf;
      }
    }
  }

  // "PAYERS": ID (primary key), WHO with the case-insensitive index "ByWho",
  // and CITY without an index; open, on its first record. The 5,000-payer
  // table is made once per run and its files copied for each test.
  TvcVDBTable* Payers(int count = 5000) {
    if (count == 5000) {
      static testsupport::TempDir cache;
      static bool made = false;
      if (!made) {
        TvcVDBTable maker;
        maker.SetDatabaseName(cache.path());
        maker.SetTableName("PAYERS");
        Fill(&maker, count);
        maker.Close();
        made = true;
      }
      for (const auto& e : std::filesystem::directory_iterator(cache.path()))
        if (e.path().filename().string().rfind("PAYERS.", 0) == 0)
          std::filesystem::copy_file(e.path(), std::filesystem::path(dir.path()) / e.path().filename(),
                                     std::filesystem::copy_options::overwrite_existing);
      TvcVDBTable* t = NewTable("PAYERS");
      t->Open();
      return t;
    }
    TvcVDBTable* t = NewTable("PAYERS");
    Fill(t, count);
    return t;
  }

  static void Fill(TvcVDBTable* t, int count) {
    t->FieldDefs().Add("ID", ftAutoInc);
    t->FieldDefs().Add("WHO", ftString, 30);
    t->FieldDefs().Add("CITY", ftString, 20);
    t->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    t->IndexDefs().Add("ByWho", "WHO", {ixCaseInsensitive});
    t->CreateTable();
    t->Open();
    for (int i = 1; i <= count; ++i) {
      t->Append();
      t->FieldByName("WHO")->SetAsString(Who(i));
      char city[24];
      std::snprintf(city, sizeof city, "City %04d", i);
      t->FieldByName("CITY")->SetAsString(city);
      t->Post();
    }
    t->First();
  }

  // "BUDGET": ITEM, PAYS (the payer's name) and PAYERID (the payer's ID),
  // holding one record "Flowers" paid by Adams (ID 1); open.
  TvcVDBTable* Budget() {
    TvcVDBTable* t = CreateTable("BUDGET", {{"ITEM", ftString, 20}, {"PAYS", ftString, 30}, {"PAYERID", ftInteger}});
    t->Open();
    t->Append();
    t->FieldByName("ITEM")->SetAsString("Flowers");
    t->FieldByName("PAYS")->SetAsString("Adams");
    t->FieldByName("PAYERID")->SetAsInteger(1);
    t->Post();
    return t;
  }

  // The budget with "PAYER", a lookup field showing the name (WHO) of the
  // payer whose ID is the budget's PAYERID; open.
  TvcVDBTable* BudgetWithPayerLookup(TvcVDBTable* payers) {
    TvcVDBTable* budget = Budget();
    budget->Close();
    auto add = [&](TField* f, const char* name) {
      f->SetFieldName(name);
      f->SetDataSet(budget);
      return f;
    };
    auto* item = new TStringField(budget);
    item->SetSize(20);
    add(item, "ITEM");
    auto* pays = new TStringField(budget);
    pays->SetSize(30);
    add(pays, "PAYS");
    add(new TIntegerField(budget), "PAYERID");
    auto* payer = new TStringField(budget);
    payer->SetSize(30);
    payer->SetFieldKind(fkLookup);
    payer->SetLookupDataSet(payers);
    payer->SetKeyFields("PAYERID");
    payer->SetLookupKeyFields("ID");
    payer->SetLookupResultField("WHO");
    add(payer, "PAYER");
    budget->Open();
    return budget;
  }

  // A lookup combo on a shown form, bound to the budget's Field and looking
  // up in Lookup (may be null); focused.
  TvcDBLookupCombo* ShowCombo(TDataSet* budget, TDataSet* lookup, const std::string& field,
                              const std::string& lookup_field, const std::string& selected = "") {
    MakeForm(budget);
    form->SetBounds(40, 40, 360, 200);
    other = new TEdit(form.get());
    other->SetParent(form.get());
    other->SetBounds(10, 120, 100, 24);
    combo = new TvcDBLookupCombo(form.get());
    combo->SetParent(form.get());
    combo->SetBounds(10, 10, 200, 24);
    if (!selected.empty()) combo->Selected()->Add(selected);
    combo->SetDataSource(source);
    combo->SetDataField(field);
    if (lookup) combo->SetLookupTable(lookup);
    combo->SetLookupField(lookup_field);
    form->Show();
    guitest::Flush();
    combo->SetFocus();
    guitest::Flush();
    return combo;
  }

  // The budget's payer-name combo with its list dropped down (on Adams).
  TvcPopupGrid* DropPayerList(TvcVDBTable* budget, TvcVDBTable* payers) {
    ShowCombo(budget, payers, "PAYS", "WHO");
    Type(combo, "{Alt+Down}");
    EXPECT_TRUE(combo->ListVisible());
    return combo->List();
  }

  static void Advance(Cardinal ms) {
    TvcSearchTimer::Advance(ms);
    guitest::Flush();
  }

  TvcDBLookupCombo* combo = nullptr;
  TEdit* other = nullptr;
};

}  // namespace lookuptest
