// Repairing a table through the component: its events carry the engine's
// progress and log lines, and a table left half-written by a process that
// died is refused until it is repaired.
#include <gtest/gtest.h>

#include "engine/dataset/dbtable.h"
#include "tests/engine/dataset/tablefile_fixture.h"
#include "engine/storage/vdberrors.h"
#include "tests/support/tempdir.h"

namespace dstest {
namespace {

class TableRepair : public TableFileTest {
 protected:

  // Guests.dat with six guests, closed.
  void MakeGuests() {
    NewGuests();
    table->FieldDefs().Add("RecordID", ftAutoInc);
    table->FieldDefs().Add("LastN", ftString, 30);
    table->FieldDefs().Add("Notes", ftMemo);
    table->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    table->IndexDefs().Add("ByName", "LastN", {});
    table->CreateTable();
    table->Open();
    for (const char* name : {"Moreau", "Adler", "Smith", "Keller", "Baker", "Smythe"}) {
      table->Append();
      table->FieldByName("LastN")->SetAsString(name);
      table->FieldByName("Notes")->SetAsString(std::string("notes of ") + name);
      table->Post();
    }
    table->Close();
  }
  std::string Dat() { return dir.file("Guests.DAT"); }
};

TEST_F(TableRepair, RepairTableReportsThroughItsEventsAndLeavesATableThatOpens) {
  MakeGuests();
  testsupport::WriteFileBytes(Dat(), testsupport::ReadFileBytes(Dat()) + "0123456789");
  std::vector<std::string> lines;
  std::vector<std::pair<Integer, Word>> progress;
  table->OnRepairLog = [&](TObject* sender, const std::string& line) {
    EXPECT_EQ(sender, table.get());
    lines.push_back(line);
  };
  table->OnRepairProgress = [&](TObject*, Integer record, Word percent) { progress.push_back({record, percent}); };
  table->RepairTable();
  EXPECT_EQ(lines, std::vector<std::string>{"Physical records not aligned on even record size boundaries, error fixed"});
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress.front(), (std::pair<Integer, Word>{1, 16}));
  EXPECT_EQ(progress.back(), (std::pair<Integer, Word>{6, 100}));
  table->SetIndexName("ByName");
  table->Open();
  EXPECT_EQ(Column(table.get(), "LastN"),
            (std::vector<std::string>{"Adler", "Baker", "Keller", "Moreau", "Smith", "Smythe"}));
  EXPECT_EQ(MessageOf([&] { table->RepairTable(); }), "Cannot perform this operation on an open dataset");
}

TEST_F(TableRepair, ATableLeftHalfWrittenIsRefusedWithAnErrorThatNamesRepairUntilRepaired) {
  MakeGuests();
  // The mark a writer leaves in the header while it writes, as a process
  // killed in the middle of a change leaves it.
  std::string bytes = testsupport::ReadFileBytes(Dat());
  bytes[HeaderChangedOffset] = static_cast<char>(WriteInProgressMark);
  testsupport::WriteFileBytes(Dat(), bytes);
  for (bool exclusive : {false, true}) {
    table->SetExclusive(exclusive);
    EXPECT_EQ(EngineCodeOf([&] { table->Open(); }), erTableDamaged);
    EXPECT_NE(MessageOf([&] { table->Open(); }).find("must be repaired"), std::string::npos);
  }
  table->SetExclusive(false);
  table->RepairTable();
  table->Open();
  EXPECT_EQ(table->RecordCount(), 6);
  table->Append();
  table->FieldByName("LastN")->SetAsString("Late");
  table->Post();
  table->Close();
  EXPECT_NE(testsupport::ReadFileBytes(Dat())[HeaderChangedOffset], static_cast<char>(WriteInProgressMark));
}

// A header an ordinary open refuses (one BLOB field counted of two) is what
// repair mends: it opens the table all the same, and the table opens after.
TEST_F(TableRepair, RepairTableMendsAHeaderThatAnOpenRefuses) {
  NewGuests();
  table->FieldDefs().Add("LastN", ftString, 30);
  table->FieldDefs().Add("Notes", ftMemo);
  table->FieldDefs().Add("Gifts", ftMemo);
  table->IndexDefs().Add("", "LastN", {ixPrimary, ixUnique});
  table->CreateTable();
  table->Open();
  for (const char* name : {"Moreau", "Adler", "Smith"}) {
    table->Append();
    table->FieldByName("LastN")->SetAsString(name);
    table->FieldByName("Notes")->SetAsString(std::string("notes of ") + name);
    table->FieldByName("Gifts")->SetAsString(std::string("gift of ") + name);
    table->Post();
  }
  table->Close();
  std::string bytes = testsupport::ReadFileBytes(Dat());
  bytes[25] = 1;
  bytes[26] = 0;
  testsupport::WriteFileBytes(Dat(), bytes);
  EXPECT_EQ(EngineCodeOf([&] { table->Open(); }), erHeaderAccess);
  std::vector<std::string> lines;
  table->OnRepairLog = [&](TObject*, const std::string& line) { lines.push_back(line); };
  table->RepairTable();
  EXPECT_EQ(lines, std::vector<std::string>{"Invalid BLOB field count in data file header, error fixed"});
  table->Open();
  EXPECT_EQ(Column(table.get(), "Gifts"),
            (std::vector<std::string>{"gift of Adler", "gift of Moreau", "gift of Smith"}));
  EXPECT_EQ(Column(table.get(), "Notes"),
            (std::vector<std::string>{"notes of Adler", "notes of Moreau", "notes of Smith"}));
}

}  // namespace
}  // namespace dstest
