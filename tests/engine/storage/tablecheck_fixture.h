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

// Every slot is plainly live or deleted: a deleted flag of 0 or 1, a live
// record carrying its own number in bytes 1-4, null indicators of 0 or 1,
// and a BLOB field null exactly when it refers to no block.
inline void ExpectSlotsPlain(TDataFile& t, const std::string& base) {
  std::string bytes = testsupport::ReadFileBytes(base + ".DAT");
  const TDataFileHeader& h = t.Header();
  for (Cardinal n = 1; n < h.NextRecordNumber; ++n) {
    size_t at = static_cast<size_t>(RecordFileOffset(n, h.FieldCount, h.RecordSize));
    if (at + h.RecordSize > bytes.size()) break;
    const Byte* raw = reinterpret_cast<const Byte*>(bytes.data()) + at;
    EXPECT_LE(raw[0], 1) << "deleted flag of record " << n;
    if (raw[0] != 0) continue;
    EXPECT_EQ(le::GetU32(raw + 1), n) << "number in live record " << n;
    for (Word f = 1; f <= h.FieldCount; ++f) {
      const TFieldDefinition& field = *t.PhysicalField(f);
      if (!field.IsStored()) continue;
      EXPECT_LE(raw[field.Offset], 1) << "null indicator of field " << f << " in record " << n;
      if (field.FieldType == etBlob)
        EXPECT_EQ(raw[field.Offset] != 0, le::GetU32(raw + field.Offset + 1) != 0)
            << "null indicator and reference of BLOB field " << f << " in record " << n;
    }
  }
}

// The lines a repair of the closed table logs; verifying only changes no
// byte, and logs nothing for a sound table.
inline std::vector<std::string> RepairLines(const std::string& base, bool verifyOnly) {
  std::vector<std::string> lines;
  TDataFile t;
  t.SetFileName(base);
  t.SetExclusive(true);
  t.SetRepairLogCallback(nullptr, [&](TObject*, const AnsiString& line) { lines.push_back(line); });
  t.RepairDataFile(verifyOnly);
  return lines;
}

inline TableCheck ExpectTableSound(const std::string& base) {
  TableCheck result = ExpectIndexesAgreeWithRecords(base);
  auto t = OpenTable(base, true);
  ExpectSlotsPlain(*t, base);
  if (t->IndexFile().GetNoPrimaryKey()) {
    EXPECT_TRUE(TreeEntries(t->IndexFile(), SystemKeyNumber).empty()) << "system key of a table without primary key";
  } else {
    EXPECT_EQ(FreeChain(base), DeletedSlots(base)) << "free chain and deleted slots differ";
  }
  return result;
}

}  // namespace tbltest
