// Tables made through the engine's own create path for the tests of record
// changes and transactions, and a check that a table's index trees hold
// exactly the keys of its records.
#pragma once

#include <sys/stat.h>

#include <map>
#include <set>

#include "tests/engine/storage/table_fixture.h"

namespace tbltest {

// Guests: Name (string 20, the primary key), Seats (int16), Email (string 30,
// unique secondary key "ByEmail"), Group (int32, non-unique secondary key
// "ByGroup") and, when asked, Notes (BLOB).
inline void CreateGuests(const std::string& base, bool withBlob = false, bool primaryKey = true) {
  std::vector<TFieldDefinition> fields;
  auto add = [&](Word n, const char* name, Byte type, Byte size = 0) {
    TFieldDefinition f;
    f.FieldNumber = n;
    f.Name = name;
    f.FieldType = type;
    f.DeclaredSize = size;
    fields.push_back(f);
  };
  add(1, "Name", etString, 20);
  add(2, "Seats", etInt16);
  add(3, "Email", etString, 30);
  add(4, "Group", etInt32);
  if (withBlob) add(5, "Notes", etBlob);
  std::vector<TKeyDefinition> keys(3);
  if (primaryKey) {
    keys[0].FieldNumbers[0] = 1;
    keys[0].Unique = 1;
  }
  keys[1].Name = "ByEmail";
  keys[1].Unique = 1;
  keys[1].FieldNumbers[0] = 3;
  keys[2].Name = "ByGroup";
  keys[2].FieldNumbers[0] = 4;
  TDataFile t;
  t.SetFileName(base);
  t.SetExclusive(true);
  t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, !primaryKey);
}

// A guest record buffer for the table.
inline std::vector<Byte> Guest(TDataFile& t, const std::string& name, SmallInt seats, const std::string& email,
                               Integer group) {
  std::vector<Byte> rec(t.RecordBufferSize(), 0);
  t.InitRecord(rec.data());
  t.PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(name.c_str()));
  t.PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>(&seats));
  t.PutField(false, 3, rec.data(), reinterpret_cast<const Byte*>(email.c_str()));
  t.PutField(false, 4, rec.data(), reinterpret_cast<const Byte*>(&group));
  return rec;
}

inline std::unique_ptr<TDataFile> OpenTable(const std::string& base, bool exclusive = false) {
  auto t = std::make_unique<TDataFile>();
  t->SetFileName(base);
  t->SetExclusive(exclusive);
  t->OpenFile();
  return t;
}

// Makes record n the current record; with reposition the cursor goes to it
// in the current index too.
inline void GoTo(TDataFile& t, Integer n, bool reposition = true) {
  for (;;) {
    TRecord* r = nullptr;
    bool ok = t.GetRecord(n, false, false, ReadForward, r);
    t.ReadUnlockDataFile();
    if (!ok) continue;
    t.PutRecord(t.CurrentRecord());
    t.SetCurrentRecord(r);
    if (!reposition) return;
    t.IndexFile().SetBOF(false);
    t.IndexFile().SetEOF(false);
    t.RepositionCurrentRecord();
    // Positioning reads under the read lock; a reading operation ends it.
    t.ReadUnlockDataFile();
    return;
  }
}

using KeyEntries = std::set<std::pair<std::vector<Byte>, Cardinal>>;

// Every (key, record number) entry of one tree, leaves left to right.
inline KeyEntries TreeEntries(TIndexFile& index, Byte key) {
  index.SetKeyIndex(key);
  KeyEntries entries;
  Cardinal offset = index.GetRootPtr();
  if (offset == 0) return entries;
  for (;;) {
    TPage* page = index.FetchPage(offset);
    bool leaf = page->IsLeaf();
    Cardinal child = page->RecordAt(1);
    index.PutPage(page);
    if (leaf) break;
    offset = child;
  }
  while (offset != 0) {
    TPage* page = index.FetchPage(offset);
    for (Word i = 1; i <= page->NumberOfKeyEntries(); ++i)
      entries.insert({std::vector<Byte>(page->KeyAt(i), page->KeyAt(i) + index.CurrentKeyLength()), page->RecordAt(i)});
    offset = page->RightPageOffset();
    index.PutPage(page);
  }
  return entries;
}

struct TableCheck {
  Cardinal live = 0;
  Cardinal slots = 0;
};

// Reads the table as it is on disk and checks that every index holds exactly
// the keys of its live records, the system key one entry per slot with its
// deleted flag, and the record count the live records.
inline TableCheck ExpectIndexesAgreeWithRecords(const std::string& base) {
  TableCheck result;
  auto t = OpenTable(base, true);
  std::string bytes = testsupport::ReadFileBytes(base + ".DAT");
  const TDataFileHeader& h = t->Header();
  result.slots = h.NextRecordNumber - 1;
  std::map<Byte, KeyEntries> expected;
  TIndexFile& index = t->IndexFile();
  std::vector<Byte> keys;
  if (!index.GetNoPrimaryKey()) keys.push_back(0);
  for (Byte k = 1; k <= index.GetKeyCount(); ++k) keys.push_back(k);
  std::set<Cardinal> ids;
  for (Cardinal n = 1; n <= result.slots; ++n) {
    std::vector<Byte> rec(t->RecordBufferSize(), 0);
    size_t at = static_cast<size_t>(RecordFileOffset(n, h.FieldCount, h.RecordSize));
    EXPECT_LE(at + h.RecordSize, bytes.size()) << "record " << n << " beyond the file";
    if (at + h.RecordSize > bytes.size()) break;
    std::memcpy(rec.data(), bytes.data() + at, h.RecordSize);
    if (!index.GetNoPrimaryKey()) {
      index.SetKeyIndex(SystemKeyNumber);
      std::vector<Byte> entry(MaxKeyLength);
      t->GetDeletedKeyValues(rec.data(), entry.data());
      entry.resize(SystemKeyLength);
      expected[SystemKeyNumber].insert({entry, n});
    }
    // A deleted slot keeps an ID of its own as well.
    EXPECT_TRUE(ids.insert(TDataFile::GetRecordID(rec.data())).second) << "record ID twice, again in " << n;
    if (rec[0] != 0) continue;
    ++result.live;
    EXPECT_LE(TDataFile::GetRecordID(rec.data()), h.LastRecordID);
    for (Byte k : keys) {
      index.SetKeyIndex(k);
      std::vector<Byte> key(MaxKeyLength);
      t->GetKeyValues(rec.data(), key.data());
      key.resize(index.CurrentKeyLength());
      expected[k].insert({key, n});
    }
  }
  if (!index.GetNoPrimaryKey()) keys.push_back(SystemKeyNumber);
  for (Byte k : keys) EXPECT_TRUE(TreeEntries(index, k) == expected[k]) << "index " << int(k) << " differs from the records";
  EXPECT_EQ(index.GetHeaderRecordCount(), result.live);
  return result;
}

// A test with the guests table in its own folder: the table's files read whole,
// to compare before and after, and guests appended by number.
class GuestTableTest : public EngineTest {
 public:
  void AppendGuests(TDataFile& t, int count, int from = 1) {
    for (int i = from; i < from + count; ++i) {
      auto rec = Guest(t, "guest " + std::to_string(i), static_cast<SmallInt>(i), "g" + std::to_string(i) + "@x", i % 3);
      t.AppendRecord(rec.data());
    }
  }

 protected:
  std::string Base(const std::string& name = "Guests") { return dir.file(name); }
  struct Files {
    std::string data, index, blob;
    bool operator==(const Files&) const = default;
  };
  // A file that does not exist reads as empty.
  Files Snapshot(const std::string& name = "Guests") {
    auto read = [](const std::string& p) {
      struct stat st;
      return stat(p.c_str(), &st) == 0 ? testsupport::ReadFileBytes(p) : std::string();
    };
    return {read(Base(name) + ".DAT"), read(Base(name) + ".IDX"), read(Base(name) + ".BLB")};
  }
  testsupport::TempDir dir;
};

}  // namespace tbltest
