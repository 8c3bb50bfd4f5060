// A stricter reading of a table's files than the index check of the record
// tests: besides every index agreeing with the records, the free-record chain
// runs through exactly the deleted slots of a table with a primary key, and a
// table without one keeps its system key empty.
#pragma once

#include <set>

#include "tests/engine/storage/records_fixture.h"

namespace tbltest {

// The slots on the free-record chain, read from the data file's bytes; a
// loop or a link outside the table counts as a failure.
inline std::set<Cardinal> FreeChain(const std::string& base) {
  std::string bytes = testsupport::ReadFileBytes(base + ".DAT");
  TDataFileHeader h;
  h.Decode(reinterpret_cast<const Byte*>(bytes.data()));
  std::set<Cardinal> chain;
  for (Cardinal n = h.FreeRecordHead; n != 0;) {
    if (n >= h.NextRecordNumber || !chain.insert(n).second) {
      ADD_FAILURE() << "free chain leaves the table or loops at " << n;
      break;
    }
    size_t at = static_cast<size_t>(RecordFileOffset(n, h.FieldCount, h.RecordSize));
    if (at + h.RecordSize > bytes.size()) break;
    if (bytes[at] == 0) ADD_FAILURE() << "live record " << n << " on the free chain";
    n = le::GetU32(reinterpret_cast<const Byte*>(bytes.data()) + at + 1);
  }
  return chain;
}

inline std::set<Cardinal> DeletedSlots(const std::string& base) {
  std::string bytes = testsupport::ReadFileBytes(base + ".DAT");
  TDataFileHeader h;
  h.Decode(reinterpret_cast<const Byte*>(bytes.data()));
  std::set<Cardinal> deleted;
  for (Cardinal n = 1; n < h.NextRecordNumber; ++n) {
    size_t at = static_cast<size_t>(RecordFileOffset(n, h.FieldCount, h.RecordSize));
    if (at < bytes.size() && bytes[at] != 0) deleted.insert(n);
  }
  return deleted;
}

inline TableCheck ExpectTableSound(const std::string& base) {
  TableCheck result = ExpectIndexesAgreeWithRecords(base);
  auto t = OpenTable(base, true);
  if (t->IndexFile().GetNoPrimaryKey()) {
    EXPECT_TRUE(TreeEntries(t->IndexFile(), SystemKeyNumber).empty()) << "system key of a table without primary key";
  } else {
    EXPECT_EQ(FreeChain(base), DeletedSlots(base)) << "free chain and deleted slots differ";
  }
  return result;
}

}  // namespace tbltest
