// A table component over Guests.dat in a folder of the test's own, with the
// dataset layer started and stopped around each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/dataset/dbtable.h"
#include "tests/engine/dataset/dataset_fixture.h"
#include "tests/support/tempdir.h"

namespace dstest {

class TableFileTest : public ::testing::Test {
 protected:
  void SetUp() override { InitDatasetLayer(); }
  void TearDown() override {
    table.reset();
    ShutdownDatasetLayer();
  }
  // A new, closed component for the table.
  TVDBTable* NewGuests() {
    table = std::make_unique<TVDBTable>();
    table->SetDatabaseName(dir.path());
    table->SetTableName("Guests.dat");
    return table.get();
  }

 public:
  testsupport::TempDir dir;
  std::unique_ptr<TVDBTable> table;
};

}  // namespace dstest
