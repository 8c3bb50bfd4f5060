// The clone of an open table: its own cursor with the original's index,
// range and position, seeing the original's changes.
#include <gtest/gtest.h>

#include "engine/storage/tableclone.h"
#include "tests/engine/storage/records_fixture.h"

namespace {

using namespace tbltest;

class Clone : public GuestTableTest {};

TEST_F(Clone, ACloneStartsWhereItsOriginalStandsAndFollowsItsChanges) {
  CreateGuests(Base());
  auto t = OpenTable(Base());
  AppendGuests(*t, 12);
  t->SetKeyName("ByEmail");
  // g2@x .. g6@x in e-mail order: g2, g3, g4, g5, g6.
  auto low = Guest(*t, "", 0, "g2@x", 0), high = Guest(*t, "", 0, "g6@x", 0);
  t->SetRange(false, low.data(), 1, high.data(), 1);
  t->SetToBegin();
  ASSERT_EQ(t->GetNextRecord(nullptr), 0);
  ASSERT_EQ(t->GetNextRecord(nullptr), 0);
  const Integer at = t->GetPhysicalRecordNumber();

  std::unique_ptr<TDataFile> clone = CloneTable(*t);
  EXPECT_EQ(clone->GetKeyName(), "ByEmail");
  EXPECT_TRUE(clone->GetRangeInEffect());
  EXPECT_EQ(clone->GetPhysicalRecordNumber(), at);
  EXPECT_EQ(clone->GetRecordCount(), 5);
  // Its moves are its own.
  clone->SetToEnd();
  ASSERT_EQ(clone->GetPriorRecord(nullptr), 0);
  EXPECT_EQ(t->GetPhysicalRecordNumber(), at);

  // A record the original appends inside the range shows in the clone.
  auto rec = Guest(*t, "late", 1, "g35@x", 1);
  t->AppendRecord(rec.data());
  clone->Refresh();
  EXPECT_EQ(clone->GetRecordCount(), 6);
  std::vector<Byte> probe = Guest(*t, "", 0, "g35@x", 0);
  EXPECT_TRUE(clone->Find(false, probe.data(), 1, false, 0, nullptr));
  clone->Close();

  t->Close();
  auto exclusive = OpenTable(Base(), true);
  EXPECT_EQ(EngineErrorOf([&] { CloneTable(*exclusive); }), erAccessDenied);
}

}  // namespace
