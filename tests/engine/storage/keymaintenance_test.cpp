// Adding and dropping indexes on a table that holds records, each checked by
// reading the files back: every index against the records, the system key
// and the free-record chain.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/engine/storage/tablecheck_fixture.h"

namespace {

using namespace tbltest;

class KeyMaintenance : public GuestTableTest {
 protected:
  // 40 guests, every tenth deleted, on a table created with or without a
  // primary key; Group repeats (i % 3), Email does not.
  void Fill(bool primaryKey) {
    CreateGuests(Base(), false, primaryKey);
    auto t = OpenTable(Base(), true);
    AppendGuests(*t, 40);
    for (Integer n : {10, 20, 30, 40}) {
      GoTo(*t, n);
      t->DeleteRecord(true);
    }
  }
  static TKeyDefinition On(Word field, bool unique, const std::string& name = "") {
    TKeyDefinition k;
    k.Name = name;
    k.FieldNumbers[0] = field;
    k.Unique = unique ? 1 : 0;
    return k;
  }
  static Integer Walk(TDataFile& t) {
    Integer n = 0;
    t.SetToBegin();
    while (t.GetNextRecord(nullptr) == 0) ++n;
    return n;
  }
};

TEST_F(KeyMaintenance, APrimaryKeyAddedToAFilledTableBringsTheSystemKeyAndTheFreeChain) {
  Fill(false);
  {
    auto t = OpenTable(Base(), true);
    TKeyDefinition k = On(1, true);
    t->AddPrimaryKey(k);
    EXPECT_EQ(t->GetRecordCount(), 36);
    EXPECT_EQ(Walk(*t), 36);
  }
  ExpectTableSound(Base());
  EXPECT_EQ(FreeChain(Base()), (std::set<Cardinal>{10, 20, 30, 40}));

  // The slots are reused and deleting goes on to work.
  {
    auto t = OpenTable(Base(), true);
    AppendGuests(*t, 5, 100);
    GoTo(*t, 1);
    t->DeleteRecord(true);
    EXPECT_EQ(t->Header().NextRecordNumber, 42u);
  }
  TableCheck c = ExpectTableSound(Base());
  EXPECT_EQ(c.live, 40u);
}

TEST_F(KeyMaintenance, DroppingThePrimaryKeyEmptiesTheSystemKeyAndAddingItAgainRebuildsIt) {
  Fill(true);
  {
    auto t = OpenTable(Base(), true);
    t->DeletePrimarySecondaryKey("", false);
  }
  ExpectTableSound(Base());
  {
    // Changes while the table has no primary key would leave stale entries
    // behind in a system key that was kept.
    auto t = OpenTable(Base(), true);
    AppendGuests(*t, 3, 200);
    GoTo(*t, 5);
    t->DeleteRecord(true);
    TKeyDefinition k = On(1, true);
    t->AddPrimaryKey(k);
  }
  TableCheck c = ExpectTableSound(Base());
  EXPECT_EQ(c.live, 38u);
}

TEST_F(KeyMaintenance, AUniqueIndexOverRepeatedValuesIsRefusedAndTheTableStaysAsItWas) {
  struct Case {
    const char* what;
    bool primaryKey;
    TKeyDefinition key;
  };
  for (const Case& c : {Case{"secondary", true, On(4, true, "OnePerGroup")}, Case{"primary", false, On(4, true)}}) {
    SCOPED_TRACE(c.what);
    Fill(c.primaryKey);
    {
      auto t = OpenTable(Base(), true);
      TKeyDefinition k = c.key;
      EXPECT_EQ(EngineErrorOf([&] {
                  if (c.primaryKey) t->AddSecondaryKey(k);
                  else t->AddPrimaryKey(k);
                }),
                erKeyViolation);
      EXPECT_EQ(t->IndexFile().GetKeyCount(), 2);
      EXPECT_EQ(t->IndexFile().GetNoPrimaryKey(), !c.primaryKey);
      // A change of a record that a half-built index would have left out.
      GoTo(*t, 4);
      auto rec = Guest(*t, "changed", 1, "changed@x", 7);
      t->UserWriteLockRecord(0);
      t->ModifyRecord(rec.data(), true, true);
    }
    TableCheck check = ExpectTableSound(Base());
    EXPECT_EQ(check.live, 36u);
  }
}

TEST_F(KeyMaintenance, AMissingSystemKeyEntryIsReportedNotPaperedOver) {
  Fill(true);
  std::vector<Byte> entry(MaxKeyLength, 0);
  {
    auto t = OpenTable(Base(), true);
    GoTo(*t, 7);
    t->IndexFile().SetKeyIndex(SystemKeyNumber);
    t->GetDeletedKeyValues(t->CurrentRecord()->GetRecordBufferPtr(), entry.data());
    t->IndexFile().RemoveIndexKey(entry.data());
  }
  {
    auto t = OpenTable(Base(), true);
    GoTo(*t, 7);
    EXPECT_EQ(EngineErrorOf([&] { t->DeleteRecord(true); }), erKeyNotFound);
  }
  // The refused delete took no key of the record away.
  auto t = OpenTable(Base(), true);
  for (Byte k : {0, 1, 2}) {
    KeyEntries entries = TreeEntries(t->IndexFile(), k);
    EXPECT_EQ(entries.size(), 36u);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.second == 7; }), 1);
  }
}

}  // namespace
