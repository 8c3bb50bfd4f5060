// Library tables in a fresh directory for the control-library tests: the
// dataset layer runs for each test, and every table made goes with it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdatsrc.h"
#include "controls/base/vcvdbtb.h"
#include "engine/dataset/dbsessions.h"
#include "gui/forms.h"
#include "tests/support/tempdir.h"

namespace ctltest {

class LibraryTables : public ::testing::Test {
 protected:
  void SetUp() override { vdb::InitDatasetLayer(); }
  void TearDown() override {
    form.reset();
    tables.clear();
    vdb::ShutdownDatasetLayer();
  }

  // A closed table named Name in the test's directory.
  TvcVDBTable* NewTable(const std::string& name) {
    tables.push_back(std::make_unique<TvcVDBTable>());
    TvcVDBTable* t = tables.back().get();
    t->SetDatabaseName(dir.path());
    t->SetTableName(name);
    return t;
  }

  // A new table with an auto-increment "ID" as its primary key before the
  // fields given as {name, type, size}, created on disk and left closed.
  struct Column {
    const char* name;
    TFieldType type;
    int size = 0;
  };
  TvcVDBTable* CreateTable(const std::string& name, const std::vector<Column>& columns) {
    TvcVDBTable* t = NewTable(name);
    t->FieldDefs().Add("ID", ftAutoInc);
    for (const Column& c : columns) t->FieldDefs().Add(c.name, c.type, c.size);
    t->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    t->CreateTable();
    return t;
  }

  // A form (not yet shown) with a library data source on DataSet.
  void MakeForm(TDataSet* DataSet) {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 320, 160);
    source = new TvcDataSource(form.get());
    source->SetDataSet(DataSet);
  }

  // A data-aware control on the form, bound to Field, 24 pixels high at Top.
  template <class C>
  C* Bound(const char* Field, Integer Top) {
    auto* c = new C(form.get());
    c->SetParent(form.get());
    c->SetBounds(10, Top, 200, 24);
    c->SetDataSource(source);
    c->SetDataField(Field);
    return c;
  }

  testsupport::TempDir dir;
  std::vector<std::unique_ptr<TvcVDBTable>> tables;
  std::unique_ptr<TForm> form;
  TvcDataSource* source = nullptr;
};

}  // namespace ctltest
