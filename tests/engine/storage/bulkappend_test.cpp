// Filling an empty table in bulk gives the table appending its records one by
// one gives: the same record bytes, every index holding exactly the records'
// keys, the same rows in every index order, and keys found as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "engine/storage/bulkappend.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/lebytes.h"
#include "tests/engine/storage/tablecheck_fixture.h"

namespace {

using namespace tbltest;

// The keys below a page, checked on the way: an inner entry carries its
// child's first key and the count of keys below it, and every leaf lies at
// the same depth.
Cardinal CheckSubtree(TIndexFile& index, Cardinal offset, int depth, int& leafDepth) {
  TPage* page = index.FetchPage(offset);
  const Word length = index.CurrentKeyLength();
  std::vector<std::tuple<std::vector<Byte>, Cardinal, Cardinal>> entries;
  for (Word i = 1; i <= page->NumberOfKeyEntries(); ++i)
    entries.emplace_back(std::vector<Byte>(page->KeyAt(i), page->KeyAt(i) + length), page->RecordAt(i),
                         page->LowerAt(i));
  const bool leaf = page->IsLeaf();
  index.PutPage(page);
  EXPECT_FALSE(entries.empty()) << "empty page at " << offset;
  if (leaf) {
    if (leafDepth < 0) leafDepth = depth;
    EXPECT_EQ(depth, leafDepth) << "leaf at " << offset;
    return static_cast<Cardinal>(entries.size());
  }
  Cardinal total = 0;
  for (auto& [key, child, below] : entries) {
    TPage* first = index.FetchPage(child);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), first->KeyAt(1))) << "inner key of child " << child;
    index.PutPage(first);
    EXPECT_EQ(CheckSubtree(index, child, depth + 1, leafDepth), below) << "keys below child " << child;
    total += below;
  }
  return total;
}

class BulkAppend : public GuestTableTest {
 protected:
  // Guest i of a run; with repeats, Group takes 7 values (a non-unique key
  // full of duplicates), else every guest has a group of its own.
  std::vector<Byte> Row(TDataFile& t, int i, bool repeats) {
    return Guest(t, "guest " + std::to_string(i), static_cast<SmallInt>(i % 500), "g" + std::to_string(i) + "@x",
                 repeats ? i % 7 : i);
  }
  std::unique_ptr<TDataFile> Fresh(const std::string& name, bool blob) {
    CreateGuests(Base(name), blob);
    auto t = OpenTable(Base(name), true);
    t->NoKeyViolationCheck = true;
    return t;
  }
  // The rows in the order of an index (255: physical order), each with its
  // record number.
  static std::vector<std::pair<Integer, std::vector<Byte>>> Rows(TDataFile& t, Byte key) {
    std::vector<std::pair<Integer, std::vector<Byte>>> rows;
    std::vector<Byte> rec(t.RecordBufferSize());
    t.SetKeyIndex(key);
    t.SetToBegin();
    while (t.GetNextRecord(rec.data()) == 0) {
      rec.resize(t.PhysicalRecordSize());
      rows.emplace_back(t.GetPhysicalRecordNumber(), rec);
      rec.resize(t.RecordBufferSize());
    }
    return rows;
  }
};

TEST_F(BulkAppend, GivesTheTableOfAppendsOneByOne) {
  struct Case {
    const char* what;
    int rows;
    bool repeats;
    bool blob;  // taken one by one
    bool room;  // the primary and group keys kept in the caller's room
  };
  const Case cases[] = {
      {"empty", 0, false, false, false},
      {"one row", 1, false, false, false},
      {"duplicate keys", 60, true, false, false},
      {"rows with notes", 40, true, true, false},
      {"several page levels", 30000, false, false, false},
      {"keys in the caller's room, duplicates", 60, true, false, true},
      {"keys in the caller's room, page levels", 30000, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = std::to_string(c.rows) + (c.room ? "r" : "");
    const std::string one = "one" + tag;
    const std::string bulk = "bulk" + tag;
    {
      auto a = Fresh(one, c.blob);
      auto b = Fresh(bulk, c.blob);
      TBulkAppend append(*b);
      EXPECT_EQ(append.InBulk(), !c.blob);
      // Room the adds must fill: what lies there before is not a key.
      std::vector<Byte> room0(static_cast<size_t>(c.rows) * MaxKeyLength, 0xAB), room1 = room0;
      if (c.room) {
        append.KeepKeysIn(0, MaxKeyLength, [&](size_t i) { return &room0[i * MaxKeyLength]; });
        append.KeepKeysIn(1, MaxKeyLength, [&](size_t i) { return &room1[i * MaxKeyLength]; });
      }
      for (int i = 1; i <= c.rows; ++i) {
        std::vector<Byte> rowA = Row(*a, i, c.repeats);
        std::vector<Byte> rowB = Row(*b, i, c.repeats);
        if (c.blob) {
          const std::string notes = "notes of " + std::to_string(i);
          for (auto [t, row] : {std::pair{a.get(), &rowA}, std::pair{b.get(), &rowB}}) {
            ASSERT_EQ(t->OpenBlob(false, 5, row->data(), 2), 0);
            ASSERT_EQ(t->PutBlob(false, 5, row->data(), 0, reinterpret_cast<const Byte*>(notes.data()),
                                 static_cast<Integer>(notes.size())),
                      0);
          }
        }
        a->AppendRecord(rowA.data());
        append.Add(rowB.data());
        if (c.blob) {
          a->FreeBlobs();
          b->FreeBlobs();
        }
        // The record ID goes into the buffer, as an append writes it.
        ASSERT_EQ(TDataFile::GetRecordID(rowA.data()), TDataFile::GetRecordID(rowB.data()));
      }
      append.Finish();
      EXPECT_EQ(b->GetRecordCount(), c.rows);
      // The same rows in every order, the bulk table as a dataset would use it.
      for (Byte key : {Byte{0}, Byte{1}, Byte{2}, Byte{255}}) {
        SCOPED_TRACE(int(key));
        EXPECT_EQ(Rows(*a, key), Rows(*b, key));
      }
      if (c.rows > 0) {
        std::vector<Byte> probe = Row(*b, c.rows / 2 + 1, c.repeats);
        b->SetKeyIndex(1);
        EXPECT_TRUE(b->Find(false, probe.data(), 1, false, 0, nullptr)) << "a key found by its index";
      }
    }
    ExpectTableSound(Base(bulk));
    {
      auto t = OpenTable(Base(bulk), true);
      int levels = 0;
      for (Byte key : {Byte{0}, Byte{1}, Byte{2}, SystemKeyNumber}) {
        t->IndexFile().SetKeyIndex(key);
        const Cardinal root = t->IndexFile().GetRootPtr();
        int leafDepth = -1;
        if (root != 0) EXPECT_EQ(CheckSubtree(t->IndexFile(), root, 0, leafDepth), Cardinal(c.rows)) << int(key);
        levels = std::max(levels, leafDepth + 1);
      }
      if (c.rows > 20000) EXPECT_GE(levels, 3) << "a tree of three levels or more";
    }
    // The data files hold the same records (their headers count writes).
    auto a = OpenTable(Base(one), true);
    const std::string dataA = testsupport::ReadFileBytes(Base(one) + ".DAT");
    const std::string dataB = testsupport::ReadFileBytes(Base(bulk) + ".DAT");
    const size_t first = static_cast<size_t>(RecordFileOffset(1, a->Header().FieldCount, a->PhysicalRecordSize()));
    ASSERT_EQ(dataA.size(), dataB.size());
    EXPECT_TRUE(dataA.compare(first, std::string::npos, dataB, first, std::string::npos) == 0);
    if (c.blob) {
      EXPECT_EQ(testsupport::ReadFileBytes(Base(one) + ".BLB"), testsupport::ReadFileBytes(Base(bulk) + ".BLB"));
    }
    // Verifying finds nothing to mend.
    TDataFile t;
    t.SetFileName(Base(bulk));
    t.SetExclusive(true);
    std::vector<AnsiString> lines;
    t.SetRepairLogCallback(nullptr, [&](TObject*, const AnsiString& line) { lines.push_back(line); });
    t.RepairDataFile(true);
    EXPECT_TRUE(lines.empty()) << lines.front();
  }
}

// Keys the caller built before the records had their IDs: the adds put in
// the auto-increment parts, and the files are those of keys built in full.
TEST_F(BulkAppend, KeysGivenByTheCallerGetTheirRecordIDs) {
  struct Case {
    const char* what;
    bool idDescending;   // the auto-increment field descending in the key
    bool allDescending;  // the whole key descending
    bool unsorted;       // the records do not come in key order
  };
  const Case cases[] = {
      {"ascending, in key order", false, false, false},
      {"ascending, out of order", false, false, true},
      {"record ID descending", true, false, false},
      {"whole key descending", true, true, false},
      {"record ID descending, out of order", true, false, true},
  };
  constexpr int kRows = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto make = [&](const std::string& name) {
      std::vector<TFieldDefinition> fields(3);
      fields[0].FieldNumber = 1;
      fields[0].Name = "Row";
      fields[0].FieldType = etInt32;
      fields[0].SubType = stAutoInc;
      fields[1].FieldNumber = 2;
      fields[1].Name = "Gift";
      fields[1].FieldType = etFloat;
      fields[2].FieldNumber = 3;
      fields[2].Name = "Seats";
      fields[2].FieldType = etInt16;
      std::vector<TKeyDefinition> keys(1);
      keys[0].FieldNumbers[0] = 2;
      keys[0].FieldNumbers[1] = 1;
      keys[0].FieldCount = 2;
      keys[0].FieldDescending[0] = c.allDescending ? 1 : 0;
      keys[0].FieldDescending[1] = c.idDescending ? 1 : 0;
      keys[0].Descending = c.allDescending ? 1 : 0;
      TDataFile t;
      t.SetFileName(Base(name));
      t.SetExclusive(true);
      t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, true);
      auto open = OpenTable(Base(name), true);
      open->NoKeyViolationCheck = true;
      return open;
    };
    auto full = make("full");
    auto given = make("given");
    TKeyDefinition definition;
    given->GetKeyDefinition(0, definition);
    const size_t keySize = definition.KeyLength;
    // Many equal gifts: the record ID orders them.
    std::vector<std::vector<Byte>> rows;
    for (int i = 0; i < kRows; ++i) {
      const int n = c.unsorted ? (i * 7919) % kRows : i;
      const double gift = (n / 3) * (n % 2 ? 1.5 : -1.5);
      const SmallInt seats = static_cast<SmallInt>(n % 5);
      std::vector<Byte> row(given->RecordBufferSize(), 0);
      given->InitRecord(row.data());
      given->PutField(false, 2, row.data(), reinterpret_cast<const Byte*>(&gift));
      given->PutField(false, 3, row.data(), reinterpret_cast<const Byte*>(&seats));
      rows.push_back(row);
    }
    if (!c.unsorted) {
      // In the order of the key as the caller builds it.
      std::vector<std::pair<std::vector<Byte>, size_t>> order;
      for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<Byte> key(MaxKeyLength, 0);
        given->GetKeyValues(rows[i].data(), key.data(), &definition);
        order.emplace_back(key, i);
      }
      std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::vector<Byte>> sorted;
      for (const auto& [key, i] : order) sorted.push_back(rows[i]);
      rows.swap(sorted);
    }
    std::vector<Byte> keysFull(kRows * keySize), keysGiven(kRows * keySize, 0);
    // Built while the rows hold a record ID that is not theirs.
    for (int i = 0; i < kRows; ++i) {
      std::vector<Byte> row = rows[static_cast<size_t>(i)];
      le::PutU32(row.data() + RecordIdOffset, 0xDEADBEEFu);
      given->GetKeyValues(row.data(), &keysGiven[static_cast<size_t>(i) * keySize], &definition);
    }
    {
      TBulkAppend a(*full), b(*given);
      ASSERT_TRUE(a.InBulk());
      ASSERT_TRUE(b.InBulk());
      a.KeepKeysIn(0, keySize, [&](size_t i) { return &keysFull[i * keySize]; });
      b.UseKeysIn(0, keySize, [&](size_t i) { return &keysGiven[i * keySize]; });
      for (const std::vector<Byte>& row : rows) {
        std::vector<Byte> one = row, two = row;
        a.Add(one.data());
        b.Add(two.data());
      }
      a.Finish();
      b.Finish();
    }
    EXPECT_EQ(keysFull, keysGiven);
    EXPECT_EQ(Rows(*full, 0), Rows(*given, 0));
    full.reset();
    given.reset();
    Files a = Snapshot("full"), b = Snapshot("given");
    for (std::string* data : {&a.data, &b.data})
      if (data->size() > 31) std::fill(data->begin() + 27, data->begin() + 31, '\0');
    EXPECT_TRUE(a == b) << "the same files";
    ExpectTableSound(Base("given"));
  }
}

// A table that holds records, or that others may open, takes the records one
// by one.
TEST_F(BulkAppend, OnlyAnEmptyExclusiveTableIsFilledInBulk) {
  CreateGuests(Base());
  {
    auto t = OpenTable(Base(), false);
    t->NoKeyViolationCheck = true;
    TBulkAppend shared(*t);
    EXPECT_FALSE(shared.InBulk());
  }
  auto t = OpenTable(Base(), true);
  EXPECT_FALSE(TBulkAppend(*t).InBulk()) << "key violations checked";
  t->NoKeyViolationCheck = true;
  AppendGuests(*t, 3);
  TBulkAppend append(*t);
  EXPECT_FALSE(append.InBulk());
  std::vector<Byte> row = Row(*t, 4, false);
  append.Add(row.data());
  append.Finish();
  EXPECT_EQ(t->GetRecordCount(), 4);
  t.reset();
  ExpectTableSound(Base());
}

// A unique key of the auto-increment field alone holds each record's ID,
// ascending or descending, also under a secondary key of that field: the
// bulk table gives the rows and finds the IDs the table of appends does.
TEST_F(BulkAppend, KeysOfTheAutoIncrementFieldAreThoseOfAppends) {
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    auto make = [&](const std::string& name) {
      TFieldDefinition id, text;
      id.FieldNumber = 1;
      id.Name = "Id";
      id.FieldType = etInt32;
      id.SubType = stAutoInc;
      text.FieldNumber = 2;
      text.Name = "Text";
      text.FieldType = etString;
      text.DeclaredSize = 12;
      std::vector<TKeyDefinition> keys(2);
      keys[0].FieldNumbers[0] = 1;
      keys[0].Unique = 1;
      keys[0].Descending = descending ? 1 : 0;
      keys[1].Name = "ById";
      keys[1].FieldNumbers[0] = 1;
      TDataFile t;
      t.SetFileName(Base(name));
      t.SetExclusive(true);
      std::vector<TFieldDefinition> fields = {id, text};
      t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
      auto open = OpenTable(Base(name), true);
      open->NoKeyViolationCheck = true;
      return open;
    };
    const std::string tag = descending ? "d" : "a";
    auto a = make("autoOne" + tag);
    auto b = make("autoBulk" + tag);
    {
      TBulkAppend append(*b);
      ASSERT_TRUE(append.InBulk());
      for (int i = 1; i <= 2000; ++i) {
        const std::string text = "row " + std::to_string(i % 37);
        for (TDataFile* t : {a.get(), b.get()}) {
          std::vector<Byte> row(t->RecordBufferSize());
          t->InitRecord(row.data());
          t->PutField(false, 2, row.data(), reinterpret_cast<const Byte*>(text.c_str()));
          if (t == a.get()) a->AppendRecord(row.data()); else append.Add(row.data());
        }
      }
      append.Finish();
    }
    for (Byte key : {Byte{0}, Byte{1}, Byte{255}}) {
      SCOPED_TRACE(int(key));
      EXPECT_EQ(Rows(*a, key), Rows(*b, key));
    }
    for (const Integer id : {1, 777, 2000}) {
      for (TDataFile* t : {a.get(), b.get()}) {
        std::vector<Byte> probe(t->RecordBufferSize());
        t->InitRecord(probe.data());
        t->PutField(false, 1, probe.data(), reinterpret_cast<const Byte*>(&id));
        t->SetKeyIndex(0);
        EXPECT_TRUE(t->Find(false, probe.data(), 1, false, 0, nullptr)) << id;
        EXPECT_EQ(t->GetPhysicalRecordNumber(), id);
      }
    }
    a.reset();
    b.reset();
    ExpectTableSound(Base("autoBulk" + tag));
  }
}

}  // namespace
