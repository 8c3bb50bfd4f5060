// Tables for the dataset tests, made with the engine's creation call, and a
// dataset that opens them through its database the way the table component
// does: from the database's directory and a table name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/dbdataset.h"
#include "engine/dataset/dbsessions.h"
#include "engine/storage/datafile.h"
#include "engine/storage/vdbhelpers.h"
#include "tests/engine/createtable.h"
#include "tests/support/tempdir.h"

namespace dstest {

using namespace vdb;

struct FieldSpec {
  const char* name;
  Byte type;
  Byte size = 0;
  Byte subType = 0;
  Byte decimals = 0;
  bool required = false;
};

struct KeySpec {
  const char* name;  // "" for the primary key
  std::vector<Word> fields;
  bool unique = false;
};

inline void CreateTable(const std::string& base, const std::vector<FieldSpec>& fieldSpecs,
                        const std::vector<KeySpec>& keySpecs) {
  // The engine runs while the default session does.
  Session->Open();
  enginetest::CreateEngineTable(base, fieldSpecs, keySpecs);
}

// Guests: Name (string 20, the primary key), Seats (int16, required), Email
// (string 30, unique "ByEmail"), Group (int32); "ByGroupSeats" is Group and
// Seats, not unique.
inline void CreateGuests(const std::string& base) {
  CreateTable(base,
              {{"Name", etString, 20}, {"Seats", etInt16, 0, 0, 0, true}, {"Email", etString, 30}, {"Group", etInt32}},
              {{"", {1}, true}, {"ByEmail", {3}, true}, {"ByGroupSeats", {4, 2}, false}});
}

// Opens TableName in the directory of its database, on the index IndexName.
class TTestTable : public TVDBDBDataSet {
 public:
  explicit TTestTable(TComponent* AOwner = nullptr) : TVDBDBDataSet(AOwner) {}
  ~TTestTable() override {
    try {
      Close();
    } catch (...) {
    }
  }

  std::string TableName;
  std::string IndexName;
  bool Exclusive = false;
  bool ReadOnly = false;
  int handlesCreated = 0;

  using TVDBDataSet::GetKeyBuffer;
  using TVDBDataSet::KeyBuffer;
  using TVDBDataSet::PostKeyBuffer;
  using TVDBDataSet::ResetCursorRange;
  using TVDBDataSet::SetCursorRange;
  using TVDBDataSet::SetKeyBuffer;
  using TVDBDataSet::SetKeyFields;
  using TVDBDataSet::SetLinkRanges;
  using TVDBDataSet::SwitchToIndex;

  // What a table does with a range: apply it and show its first record.
  void ApplyRange() {
    CheckBrowseMode();
    if (SetCursorRange()) First();
  }
  void CancelRange() {
    CheckBrowseMode();
    if (ResetCursorRange()) First();
  }

 protected:
  TDataFile* CreateHandle() override {
    auto table = std::make_unique<TDataFile>();
    table->SetFileName(AddBS(Database()->Directory()) + TableName);
    // A lock held elsewhere is reported at once.
    table->LockRetryCount = 1;
    table->LockWaitTime = 1;
    table->SetExclusive(Exclusive);
    table->SetReadOnly(ReadOnly);
    table->OpenFile();
    if (!IndexName.empty()) table->SetKeyName(IndexName);
    if (Database()->InTransaction()) table->StartTransaction();
    ++handlesCreated;
    return table.release();
  }
};

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override { InitDatasetLayer(); }
  void TearDown() override {
    tables.clear();
    ShutdownDatasetLayer();
  }

  // A table component over dir/name, closed.
  TTestTable* Table(const std::string& name, const std::string& index = "") {
    tables.push_back(std::make_unique<TTestTable>());
    TTestTable* t = tables.back().get();
    t->SetDatabaseName(dir.path());
    t->TableName = name;
    t->IndexName = index;
    return t;
  }

  testsupport::TempDir dir;
  std::vector<std::unique_ptr<TTestTable>> tables;
};

template <class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

template <class F>
Word EngineCodeOf(F f) {
  try {
    f();
  } catch (const EVDBEngineError& e) {
    return e.ErrorCount() == 1 ? static_cast<Word>(e.Errors(0).ErrorCode()) : 0;
  }
  return 0;
}

// The values of one field, as text, from the first record to the last.
inline std::vector<std::string> Column(TDataSet* t, const std::string& field) {
  std::vector<std::string> values;
  t->First();
  while (!t->Eof()) {
    values.push_back(t->FieldByName(field)->AsString());
    t->Next();
  }
  return values;
}

}  // namespace dstest
