// Tables whose headers were damaged at random: opening one either succeeds or
// stops with an engine error, and a table that opens reads its records by
// number and closes again. Nothing else may escape and no memory may be
// touched outside its buffers (the sanitizer build runs this too).
#include <random>

#include "tests/engine/storage/table_fixture.h"

namespace tbltest {
namespace {

class DamagedTableTest : public EngineTest {
 protected:
  std::string Base() { return dir.file("Guests"); }
  testsupport::TempDir dir;
};

TableDraft DraftWithEveryPart() {
  TableDraft draft = GuestTable(6);
  draft.fields.push_back(Field(3, "Notes", etBlob));
  draft.fields.push_back(Field(4, "Replied", etDate));
  draft.fields.push_back(Field(5, "Gift", etBCD));
  draft.blobBlockSize = 64;
  return draft;
}

// Opens the table, reads every record the header promises (at most a few
// hundred) and closes it. Returns the engine error met, 0 for none.
Word OpenReadAndClose(const std::string& base) {
  TDataFile t;
  t.SetFileName(base);
  try {
    t.OpenFile();
    Cardinal last = std::min<Cardinal>(t.Header().NextRecordNumber, 300);
    for (Cardinal n = 1; n < last; ++n) {
      TRecord* r = nullptr;
      if (t.GetRecord(static_cast<Integer>(n), false, false, ReadForward, r)) {
        t.ReadUnlockDataFile();
        t.PutRecord(r);
      }
    }
    t.CloseFile();
  } catch (const EVDBEngineError& e) {
    EXPECT_FALSE(t.IsOpen() && t.Header().FieldCount == 0) << "a table left open without fields";
    if (t.IsOpen()) {
      try {
        t.CloseFile();
      } catch (const EVDBEngineError&) {
      }
    }
    EXPECT_FALSE(t.IsOpen());
    return static_cast<Word>(e.Errors(0).ErrorCode());
  }
  return 0;
}

TEST_F(DamagedTableTest, RandomlyDamagedHeadersOpenOrStopWithAnEngineErrorAndNeverCrash) {
  const TableDraft draft = DraftWithEveryPart();
  struct Area {
    const char* extension;
    size_t from;
    size_t length;
  };
  const Area areas[] = {
      {".DAT", 0, 127},                // data header
      {".DAT", 127, 768 * 5},          // field definitions
      {".IDX", 0, 4096},               // index header
      {".BLB", 0, 512},                // BLOB header
  };
  std::mt19937 random(20261212);
  int opened = 0, refused = 0;
  for (const Area& area : areas) {
    for (int round = 0; round < 60; ++round) {
      SCOPED_TRACE(std::string(area.extension) + " round " + std::to_string(round));
      WriteTable(Base(), draft);
      std::string path = Base() + area.extension;
      std::string bytes = testsupport::ReadFileBytes(path);
      ASSERT_GE(bytes.size(), area.from + area.length);
      int hits = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < hits; ++i) {
        size_t at = area.from + random() % area.length;
        // Mostly small numbers and all-ones, which make the worst counts and sizes.
        static const Byte values[] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x20, 0x7F, 0x80, 0xFF};
        bytes[at] = static_cast<char>(random() % 2 ? values[random() % 9] : static_cast<Byte>(random()));
      }
      testsupport::WriteFileBytes(path, bytes);
      Word code = OpenReadAndClose(Base());
      (code == 0 ? opened : refused)++;
    }
  }
  // Both outcomes occur, or the damage did not reach what matters.
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

// A file cut short at any point of its header or field definitions.
TEST_F(DamagedTableTest, ATableFileCutShortIsRefused) {
  const TableDraft draft = DraftWithEveryPart();
  for (size_t length : {0u, 1u, 4u, 9u, 26u, 126u, 127u, 128u, 127u + 767u, 127u + 768u * 5 - 1}) {
    SCOPED_TRACE(length);
    WriteTable(Base(), draft);
    std::string bytes = testsupport::ReadFileBytes(Base() + ".DAT");
    testsupport::WriteFileBytes(Base() + ".DAT", bytes.substr(0, length));
    EXPECT_NE(OpenReadAndClose(Base()), 0);
  }
  for (const char* extension : {".IDX", ".BLB"}) {
    for (size_t length : {0u, 3u, 100u}) {
      SCOPED_TRACE(std::string(extension) + " cut to " + std::to_string(length));
      WriteTable(Base(), draft);
      std::string bytes = testsupport::ReadFileBytes(Base() + extension);
      testsupport::WriteFileBytes(Base() + extension, bytes.substr(0, length));
      EXPECT_NE(OpenReadAndClose(Base()), 0);
    }
  }
}

}  // namespace
// A damaged index can name any record number, up to the end of the 32-bit
// range: reading it (with the read-ahead window a navigation asks for, both
// ways) finds no record or stops with an engine error, and the window never
// runs past the range (the sanitizer build would report it).
TEST_F(DamagedTableTest, ARecordNumberAtTheEndOfTheRangeReadsNoRecord) {
  WriteTable(Base(), DraftWithEveryPart());
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(exclusive);
    t.OpenFile();
    for (const Integer n : {INT32_MAX, INT32_MAX - 1, INT32_MIN, -1}) {
      for (const Byte direction : {ReadForward, ReadBackward}) {
        TRecord* r = nullptr;
        try {
          if (t.GetRecord(n, true, false, direction, r)) {
            EXPECT_EQ(r, nullptr) << n;
          }
        } catch (const EVDBEngineError&) {
        }
        t.PutRecord(r);
        if (t.ReadLocked()) t.ReadUnlockDataFile();
      }
    }
    t.CloseFile();
  }
}

// The next record number sizes every filter and range bitmap: a header
// naming more records than an append would ever allow (or none at all) is
// refused at open, the limit itself opens.
TEST_F(DamagedTableTest, AHeaderPromisingMoreRecordsThanATableCanHoldIsRefused) {
  const struct {
    Cardinal next;
    Word error;
  } cases[] = {{0, erHeaderAccess}, {MaxRecordNumber + 1, erHeaderAccess}, {0xFFFFFFFFu, erHeaderAccess},
               {MaxRecordNumber, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    WriteTable(Base(), DraftWithEveryPart());
    PatchBytes(Base() + ".DAT", 13, U32(c.next));
    TDataFile t;
    t.SetFileName(Base());
    EXPECT_EQ(EngineErrorOf([&] { t.OpenFile(); }), c.error);
    if (t.IsOpen()) t.CloseFile();
  }
}

}  // namespace tbltest
