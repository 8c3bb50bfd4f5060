// Two processes change one table at the same time through the table
// component, each its own records (appends, memo edits, key changes and
// deletes in a seeded order). Afterwards the table holds exactly what both
// did, in every index, with every memo intact.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "engine/storage/vdberrors.h"
#include "tests/support/tempdir.h"

namespace {

using namespace vdb;

// The part of a record that isn't its key; the name is the key of the map. The defaulted equality
// covers the notes too, so comparing two models compares whole memo texts.
struct Row {
  int group;
  std::string notes;
  bool operator==(const Row&) const = default;
};
using Model = std::map<std::string, Row>;

// The seeded work of one process on its own records (names starting with
// prefix). With table set it is done on the table; without, only the
// model it leaves is worked out.
Model Work(char prefix, unsigned seed, TVDBTable* table) {
  // The generator depends only on the seed, and no draw depends on table, so a second call with
  // the same prefix and seed but no table works out the model that the first one left.
  std::mt19937 rng(seed);
  Model model;
  auto locate = [&](const std::string& name) {
    if (table && !table->Locate("Name", Variant(name), {})) throw std::runtime_error("lost " + name);
  };
  for (int step = 0; step < 300; ++step) {
    const int op = static_cast<int>(rng() % 5);
    const std::string name = std::string(1, prefix) + std::to_string(rng() % 40 + 100);
    // All draws of a step are made before op is looked at, so a step that ends up doing nothing
    // uses as many numbers as one that works. Notes run from 0 to 1199 characters, empty ones
    // included.
    const Row row{static_cast<int>(rng() % 4), std::string(rng() % 1200, static_cast<char>('a' + rng() % 26))};
    const bool exists = model.count(name) != 0;
    if (op <= 1 && !exists) {
      if (table) {
        table->Append();
        table->FieldByName("Name")->SetAsString(name);
        table->FieldByName("Group")->SetAsInteger(row.group);
        table->FieldByName("Notes")->SetAsString(row.notes);
        table->Post();
      }
      model[name] = row;
    } else if (op == 2 && exists) {
      locate(name);
      if (table) {
        table->Edit();
        table->FieldByName("Notes")->SetAsString(row.notes);
        table->FieldByName("Group")->SetAsInteger(row.group);
        table->Post();
      }
      model[name] = row;
    } else if (op == 3 && exists) {
      // A new key for the record.
      const std::string renamed = name + "r";
      // The primary index is unique, so a taken name is passed over before the table is touched.
      // C105 renamed to C105r may be appended again as C105, but its next rename finds C105r and
      // is skipped.
      if (model.count(renamed)) continue;
      locate(name);
      if (table) {
        table->Edit();
        table->FieldByName("Name")->SetAsString(renamed);
        table->Post();
      }
      model[renamed] = model[name];
      model.erase(name);
    } else if (op == 4 && exists) {
      locate(name);
      if (table) table->Delete();
      model.erase(name);
    }
  }
  return model;
}

class TableShared : public ::testing::Test {
 protected:
  void SetUp() override { InitDatasetLayer(); }
  void TearDown() override { ShutdownDatasetLayer(); }

  std::unique_ptr<TVDBTable> Open(bool create = false) {
    auto t = std::make_unique<TVDBTable>();
    t->SetDatabaseName(dir.path());
    t->SetTableName("Shared.dat");
    if (create) {
      t->FieldDefs().Add("Name", ftString, 12);
      t->FieldDefs().Add("Group", ftInteger);
      t->FieldDefs().Add("Notes", ftMemo);
      t->IndexDefs().Add("", "Name", {ixPrimary, ixUnique});
      t->IndexDefs().Add("ByGroup", "Group;Name", {});
      t->CreateTable();
    }
    t->Open();
    return t;
  }

  testsupport::TempDir dir;
};

TEST_F(TableShared, TwoProcessesChangingTheirOwnRecordsLoseNothing) {
  Open(true)->Close();
  // Both start their work together.
  int start[2];
  // The pipe is the starting gate: the child opens its table and then waits in read until the
  // parent, with its own table open, writes one byte.
  ASSERT_EQ(pipe(start), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With its copy of the write end closed, the child sees end of file and exits with 3 if the
    // parent fails before writing; with it open, read would wait forever.
    close(start[1]);
    int status = 1;
    try {
      auto t = Open();
      char go = 0;
      if (read(start[0], &go, 1) != 1) _exit(3);
      Work('C', 2, t.get());
      t->Close();
      status = 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      status = 2;
    }
    // _exit ends the child here, so the checks below and the fixture's teardown run in the parent
    // alone.
    _exit(status);
  }
  close(start[0]);
  std::string failure;
  try {
    auto t = Open();
    const char go = 'g';
    if (write(start[1], &go, 1) != 1) failure = "no start";
    Work('P', 1, t.get());
    t->Close();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  close(start[1]);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(failure, "");

  Model expected = Work('P', 1, nullptr);
  for (const auto& entry : Work('C', 2, nullptr)) expected.insert(entry);
  auto t = Open();
  for (const char* index : {"", "ByGroup"}) {
    SCOPED_TRACE(std::string("index ") + index);
    t->SetIndexName(index);
    Model seen;
    // The map keeps one entry for a name that is visited twice, which would hide the repeat; this
    // list keeps each visit.
    std::vector<std::pair<int, std::string>> order;
    for (t->First(); !t->Eof(); t->Next()) {
      const std::string name = t->FieldByName("Name")->AsString();
      seen[name] = Row{t->FieldByName("Group")->AsInteger(), t->FieldByName("Notes")->AsString()};
      order.emplace_back(seen[name].group, name);
    }
    EXPECT_EQ(seen.size(), order.size()) << "a record shown twice";
    EXPECT_TRUE(seen == expected) << "records differ: " << seen.size() << " seen, " << expected.size() << " expected";
    // ByGroup sorts by group and then by name, as pairs compare; the primary index, selected by
    // the empty name, sorts by name alone.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      return *index ? a < b : a.second < b.second;
    }));
    EXPECT_EQ(t->RecordCount(), static_cast<Integer>(expected.size()));
  }
}

}  // namespace
