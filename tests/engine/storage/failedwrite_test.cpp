// Writes that fail while a commit reaches the table's files, as on a full
// disk: the change holds whole or not at all once there is room again, the
// table passes its own check, and every acknowledged change is there.

#include <map>

#include "engine/storage/writejournal.h"
#include "tests/engine/storage/records_fixture.h"

namespace tbltest {
namespace {

struct Row {
  SmallInt seats = 0;
  std::string notes;
  bool operator==(const Row&) const = default;
};
using Rows = std::map<std::string, Row>;

std::string Text(TDataFile& t, Word field, const Byte* rec) {
  Byte value[64] = {};
  bool isNull = true;
  t.GetField(false, field, rec, value, isNull);
  return reinterpret_cast<const char*>(value);
}

std::string NotesOf(TDataFile& t, std::vector<Byte>& rec) {
  if (t.OpenBlob(false, 5, rec.data(), 1) != 0) return "<unopened>";
  Integer size = 0;
  t.GetBlobSize(false, 5, rec.data(), size);
  std::string text(static_cast<size_t>(std::max<Integer>(size, 0)), '\0');
  Integer got = 0;
  Word r = size > 0 ? t.GetBlob(false, 5, rec.data(), 0, reinterpret_cast<Byte*>(text.data()), size, got) : 0;
  t.FreeBlobs();
  return r != 0 || got != size ? "<unreadable " + std::to_string(r) + ">" : text;
}

class FailedWriteTest : public GuestTableTest {
 protected:
  void TearDown() override { Unarm(); }

  // From the nth write (or cut) of the file whose name ends in `ext` on,
  // every write of it fails, until Unarm.
  void Arm(const std::string& ext, int nth) {
    auto seen = std::make_shared<int>(0);
    if (ext == ".TXJ") {
      TWriteJournal::SetWriteFailureForTesting([nth, seen](Int64, size_t) { return ++*seen >= nth; });
      return;
    }
    TFileHandler::SetWriteFailureForTesting([ext, nth, seen](const TFileHandler& f, Int64, Integer) {
      const std::string name = f.FileName();
      if (name.size() < ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
      return ++*seen >= nth;
    });
  }
  static void Unarm() {
    TFileHandler::SetWriteFailureForTesting(nullptr);
    TWriteJournal::SetWriteFailureForTesting(nullptr);
  }
  std::string Table() { return Base(name_); }
  std::string name_ = "Guests";

  static void PutNotes(TDataFile& t, std::vector<Byte>& rec, const std::string& notes) {
    ASSERT_EQ(t.OpenBlob(false, 5, rec.data(), 2), 0);
    ASSERT_EQ(t.TruncateBlob(false, 5, rec.data(), 0), 0);
    ASSERT_EQ(t.PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(notes.data()),
                        static_cast<Integer>(notes.size())),
              0);
  }
  static void Append(TDataFile& t, const std::string& name, SmallInt seats, const std::string& notes) {
    auto rec = Guest(t, name, seats, name + "@x", 1);
    PutNotes(t, rec, notes);
    t.AppendRecord(rec.data());
    t.FreeBlobs();
  }
  static void Modify(TDataFile& t, Integer n, SmallInt seats, const std::string& notes) {
    GoTo(t, n);
    t.UserWriteLockRecord(0);
    std::vector<Byte> rec(t.CurrentRecord()->GetRecordBufferPtr(),
                          t.CurrentRecord()->GetRecordBufferPtr() + t.RecordBufferSize());
    t.PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>(&seats));
    PutNotes(t, rec, notes);
    t.ModifyRecord(rec.data(), true, true);
    t.FreeBlobs();
  }
  Rows Read() {
    Rows rows;
    auto t = OpenTable(Table(), true);
    std::vector<Byte> rec(t->RecordBufferSize());
    t->SetToBegin();
    while (t->GetNextRecord(rec.data()) == 0) {
      Row row;
      bool isNull = true;
      t->GetField(false, 2, rec.data(), reinterpret_cast<Byte*>(&row.seats), isNull);
      row.notes = NotesOf(*t, rec);
      rows[Text(*t, 1, rec.data())] = row;
    }
    t->CloseFile();
    return rows;
  }
  std::vector<std::string> CheckFindings() {
    std::vector<std::string> lines;
    TDataFile t;
    t.SetFileName(Table());
    t.SetExclusive(true);
    t.SetRepairLogCallback(nullptr, [&](TObject*, const AnsiString& line) { lines.push_back(line); });
    t.RepairDataFile(true);
    return lines;
  }
};

// A change (a record's seats and longer notes, and a new guest with notes:
// the data, index and BLOB files grow) whose commit meets a failing write at
// the nth write of one file; afterwards, with room again, the same handle
// changes another record, or the table is closed and opened again first.
TEST_F(FailedWriteTest, ACommitMeetingAFailingWriteHoldsWholeOrNotAtAllOnceThereIsRoom) {
  struct Case {
    const char* ext;
    int nth;  // 1: the commit's first write (the data file's header, or the
              // journal's seal)
  };
  const Case cases[] = {{".DAT", 1}, {".DAT", 2}, {".DAT", 3}, {".DAT", 4}, {".BLB", 1}, {".BLB", 2},
                        {".BLB", 3}, {".IDX", 1}, {".IDX", 2}, {".TXJ", 1}, {".TXJ", 2}};
  int tables = 0;
  for (const Case& c : cases) {
    for (const bool transaction : {false, true}) {
      // 0: the same handle goes on; 1: it is closed on the full disk, 2: once
      // there is room, and the table is opened again.
      for (const int reopen : {0, 1, 2}) {
        const std::string what = std::string(c.ext) + " write " + std::to_string(c.nth) +
                                 (transaction ? ", transaction" : "") +
                                 (reopen == 1 ? ", closed full" : reopen == 2 ? ", closed with room" : "");
        name_ = "G" + std::to_string(++tables);
        CreateGuests(Table(), true);
        auto t = OpenTable(Table());
        for (int i = 1; i <= 12; ++i) Append(*t, "guest " + std::to_string(i), static_cast<SmallInt>(i), std::string(300, 'a'));
        t->CloseFile();
        const Rows before = Read();
        t = OpenTable(Table());
        // What returned, and the change whose call failed: each holds
        // whole or not at all.
        Rows acknowledged = before, pending;
        const Row changed{77, std::string(1500, 'm')}, added{5, std::string(2000, 'n')};

        Arm(c.ext, c.nth);
        bool armed = true;
        bool failed = false;
        try {
          if (transaction) {
            t->StartTransaction();
            pending = {{"guest 3", changed}, {"guest new", added}};
            Modify(*t, 3, changed.seats, changed.notes);
            Append(*t, "guest new", added.seats, added.notes);
            t->CommitTransaction();
          } else {
            pending = {{"guest 3", changed}};
            Modify(*t, 3, changed.seats, changed.notes);
            acknowledged["guest 3"] = changed;
            pending = {{"guest new", added}};
            Append(*t, "guest new", added.seats, added.notes);
          }
        } catch (const EVDBEngineError& e) {
          failed = true;
          EXPECT_EQ(e.Errors(0).ErrorCode(), erWriteError) << what;
          t->FreeBlobs();
          // Nothing reached the files: the transaction goes on.
          if (transaction && (c.ext == std::string(".TXJ") || (c.ext == std::string(".DAT") && c.nth == 1)))
            EXPECT_TRUE(t->TransactionActive()) << what;
          if (transaction && t->TransactionActive()) {
            // The commit did not begin: the transaction goes on, and
            // commits once there is room.
            Unarm();
            t->CommitTransaction();
            for (auto& [name, row] : pending) acknowledged[name] = row;
            pending.clear();
            armed = false;
          } else if (transaction) {
            t->RollbackTransaction();
          }
        }
        // A transaction writes fewer times than the cases count to.
        if (!failed) {
          for (auto& [name, row] : pending) acknowledged[name] = row;
          pending.clear();
        }
        // Reads and changes on the full disk fail, or see the table whole,
        // and keep no lock that would shut out the next change.
        t->Locks().SetInternalLockRetries(20);
        try {
          GoTo(*t, 3);
          std::vector<Byte> rec(t->CurrentRecord()->GetRecordBufferPtr(),
                                t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
          NotesOf(*t, rec);
        } catch (const EVDBEngineError& e) {
          EXPECT_EQ(e.Errors(0).ErrorCode(), erWriteError) << what;
        }
        if (failed && armed) {
          for (const char* step : {"append", "modify"}) {
            try {
              if (step[0] == 'a') Append(*t, "guest full", 9, std::string(900, 'f'));
              else Modify(*t, 7, 70, std::string(600, 'q'));
              ADD_FAILURE() << what << ": a change on the full disk returned (" << step << ")";
            } catch (const EVDBEngineError& e) {
              EXPECT_EQ(e.Errors(0).ErrorCode(), erWriteError) << what << ", " << step;
              t->FreeBlobs();
              try {
                t->UserWriteUnlockRecord(0);
              } catch (...) {
              }
            }
          }
        }
        if (reopen == 1) {
          // The close meets the full disk too.
          try {
            t->CloseFile();
          } catch (const EVDBEngineError&) {
          }
          Unarm();
          t = OpenTable(Table());
        } else if (reopen == 2) {
          // The close finishes what the failed commit left.
          Unarm();
          EXPECT_NO_THROW(t->CloseFile()) << what;
          t = OpenTable(Table());
        }
        Unarm();
        // The next change of the same user is acknowledged.
        Modify(*t, 5, 55, std::string(800, 'p'));
        t->CloseFile();
        acknowledged["guest 5"] = {55, std::string(800, 'p')};
        Rows finished = acknowledged;
        for (auto& [name, row] : pending) finished[name] = row;

        EXPECT_EQ(CheckFindings(), std::vector<std::string>{}) << what;
        ExpectIndexesAgreeWithRecords(Table());
        const Rows rows = Read();
        EXPECT_TRUE(rows == acknowledged || rows == finished) << what << ": " << rows.size() << " rows, guest 3 has "
                                                         << (rows.count("guest 3") ? rows.at("guest 3").notes.size() : 0)
                                                         << " bytes of notes";
      }
    }
  }
}

// An exclusive table's flush that finds no room for its journal keeps the
// changes, acknowledged before it, for the next flush.
TEST_F(FailedWriteTest, AnExclusiveTablesFlushWithoutRoomForItsJournalKeepsItsChanges) {
  // A small budget sends the flush to the spill file before its seal.
  for (const size_t budget : {size_t{0}, size_t{2048}}) {
    const std::string nth = budget == 0 ? "the default budget" : "a budget of 2 KB";
    name_ = "X" + std::to_string(budget);
    CreateGuests(Table(), true);
    auto t = OpenTable(Table(), true);
    if (budget > 0) t->SetJournalBudget(budget);
    for (int i = 1; i <= 12; ++i) Append(*t, "guest " + std::to_string(i), static_cast<SmallInt>(i), std::string(300, 'a'));
    Arm(".TXJ", 1);
    EXPECT_THROW(t->FlushBuffers(true, false, false), EVDBEngineError) << nth;
    Unarm();
    Modify(*t, 5, 55, std::string(800, 'p'));
    t->FlushBuffers(true, false, false);
    t->CloseFile();
    EXPECT_EQ(CheckFindings(), std::vector<std::string>{}) << nth;
    const Rows rows = Read();
    EXPECT_EQ(rows.size(), 12u) << nth;
    for (int i = 1; i <= 12; ++i) {
      const std::string name = "guest " + std::to_string(i);
      const Row want = i == 5 ? Row{55, std::string(800, 'p')} : Row{static_cast<SmallInt>(i), std::string(300, 'a')};
      EXPECT_TRUE(rows.count(name) && rows.at(name) == want) << nth << ": " << name;
    }
  }
}

}  // namespace
}  // namespace tbltest
