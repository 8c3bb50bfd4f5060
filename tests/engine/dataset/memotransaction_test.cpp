// Transactions that rewrite every memo of a table, round after round, through
// the table component: each round reads the record's current memo (replacing
// it opens it first) from chains that earlier records of the same round freed
// and took again, so every round commits and every memo reads back as written.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "engine/storage/datafile.h"
#include "tests/support/tempdir.h"

namespace {

using namespace vdb;

// The memo of record `id` in round `g`: "g<g>:" and letters up to a length
// that differs from record to record and round to round.
std::string Memo(int id, int g) {
  std::string s = "g" + std::to_string(g) + ":";
  const size_t length = static_cast<size_t>((id * 37 + g * 911) % 2600 + 40);
  for (size_t p = s.size(); p < length; ++p) s += static_cast<char>('a' + (id + g + static_cast<int>(p)) % 26);
  return s;
}

struct MemoRounds {
  const char* name;
  int records;
  int rounds;
  // The table's journal budget; 0 keeps the default.
  size_t journalBudget;
};
void PrintTo(const MemoRounds& c, std::ostream* out) { *out << c.name; }

class MemoTransactions : public ::testing::TestWithParam<MemoRounds> {
 protected:
  void SetUp() override { InitDatasetLayer(); }
  void TearDown() override {
    table.reset();
    ShutdownDatasetLayer();
  }

  void Open() {
    table = std::make_unique<TVDBTable>();
    table->SetDatabaseName(dir.path());
    table->SetTableName("B.dat");
    table->Open();
    if (GetParam().journalBudget > 0) table->Handle()->SetJournalBudget(GetParam().journalBudget);
  }
  void Create() {
    table = std::make_unique<TVDBTable>();
    table->SetDatabaseName(dir.path());
    table->SetTableName("B.dat");
    table->FieldDefs().Add("ID", ftInteger);
    table->FieldDefs().Add("Gen", ftInteger);
    table->FieldDefs().Add("Notes", ftMemo);
    table->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    table->CreateTable();
    Open();
    for (int id = 1; id <= GetParam().records; ++id) {
      table->Append();
      table->FieldByName("ID")->SetAsInteger(id);
      table->FieldByName("Gen")->SetAsInteger(0);
      table->Post();
    }
  }
  // One round: every record gets generation g and its memo of round g, in
  // one transaction; with `replacing`, every third record is deleted and
  // appended again instead of edited.
  void Round(int g, bool replacing = false) {
    TVDBDatabase* db = table->Database();
    db->StartTransaction();
    for (int id = 1; id <= GetParam().records; ++id) {
      ASSERT_TRUE(table->FindKey({id}));
      if (replacing && (id + g) % 3 == 0) {
        table->Delete();
        table->Append();
        table->FieldByName("ID")->SetAsInteger(id);
      } else {
        table->Edit();
      }
      table->FieldByName("Gen")->SetAsInteger(g);
      table->FieldByName("Notes")->SetAsString(Memo(id, g));
      table->Post();
    }
    db->Commit();
  }
  // Every record holds generation g and its memo of round g, walked in key
  // order.
  void ExpectRound(int g) {
    int id = 0;
    for (table->First(); !table->Eof(); table->Next()) {
      ++id;
      ASSERT_EQ(table->FieldByName("ID")->AsInteger(), id);
      EXPECT_EQ(table->FieldByName("Gen")->AsInteger(), g) << "record " << id;
      EXPECT_EQ(table->FieldByName("Notes")->AsString(), Memo(id, g)) << "record " << id;
    }
    EXPECT_EQ(id, GetParam().records);
  }

  testsupport::TempDir dir;
  std::unique_ptr<TVDBTable> table;
};

TEST_P(MemoTransactions, EveryRoundRewritingEveryMemoCommitsAndReadsBack) {
  Create();
  for (int g = 1; g <= GetParam().rounds; ++g) {
    SCOPED_TRACE("round " + std::to_string(g));
    ASSERT_NO_THROW(Round(g));
    ASSERT_FALSE(table->Database()->InTransaction());
    ExpectRound(g);
  }
  table->Close();
  Open();
  ExpectRound(GetParam().rounds);
}

// A delete follows and frees the chains of the record it removes, and the
// append takes blocks for the new one, in the same transaction.
TEST_P(MemoTransactions, RoundsDeletingAndAppendingMemoRecordsCommitAndReadBack) {
  Create();
  for (int g = 1; g <= GetParam().rounds; ++g) {
    SCOPED_TRACE("round " + std::to_string(g));
    ASSERT_NO_THROW(Round(g, true));
    ExpectRound(g);
  }
  table->Close();
  Open();
  ExpectRound(GetParam().rounds);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MemoTransactions,
    ::testing::Values(
        // The default settings, where the caches let the changes go to the
        // journal part way through each round.
        MemoRounds{"TwoHundredRecords", 200, 12, 0},
        MemoRounds{"OneHundredSixtyRecords", 160, 12, 0},
        // A small budget: the journal keeps little in memory, and the chains
        // are read back from its spill file.
        MemoRounds{"SmallJournalBudget", 200, 12, 16 * 1024}),
    [](const ::testing::TestParamInfo<MemoRounds>& info) { return std::string(info.param.name); });

}  // namespace
