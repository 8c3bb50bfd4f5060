// A walk in key order that meets another cursor's or another process's
// commits goes on after the key it stood on, in the table as the commit left
// it: nothing after that key is passed over, nothing it gave comes again.
//
// Under load: readers in one process walk a table while a writer in another
// process commits changes that move entries about in the walked key: the
// keys of the records it keeps change (their entries leave their places and
// come back elsewhere on the page or on another page), records between them
// are appended and deleted in waves (pages split and merge), one change at a
// time and in transactions, half of them where the reader stands. A kept
// record's key always sorts between the same neighbours among the kept
// records, so every walk, whichever commits it meets on its way, gives each
// kept record exactly once and no record twice.

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <random>

#include "tests/engine/storage/records_fixture.h"

namespace tbltest {
namespace {

constexpr int Kept = 150;
// Group ids of the records appended and deleted again start here.
constexpr Integer FirstPassing = 100000;

class WalkCommitsTest : public GuestTableTest {};

// A kept record's name: its place, then a version that changes its key (and
// the key's length) without moving it past any other kept record.
std::string KeptName(int place, unsigned version) {
  char name[21];
  std::snprintf(name, sizeof name, "%04d a %u", place, version);
  return name;
}

// A passing record sorts after the kept record of its place and before the
// next kept one.
std::string PassingName(int place, Integer id) {
  char name[21];
  std::snprintf(name, sizeof name, "%04d b %d", place, static_cast<int>(id));
  return name;
}

// The guests table with `count` kept records, the record of place n (its
// group id) at record number n.
void CreateKept(const std::string& base, int count) {
  CreateGuests(base);
  auto t = OpenTable(base);
  for (int place = 1; place <= count; ++place) {
    auto rec = Guest(*t, KeptName(place, 0), 0, "k" + std::to_string(place), place);
    t->AppendRecord(rec.data());
  }
  t->CloseFile();
}

// Gives record `recordNumber` the name `name` (its key).
void Rename(TDataFile& w, Integer recordNumber, const std::string& name) {
  GoTo(w, recordNumber);
  w.UserWriteLockRecord(0);
  std::vector<Byte> rec(w.CurrentRecord()->GetRecordBufferPtr(),
                        w.CurrentRecord()->GetRecordBufferPtr() + w.RecordBufferSize());
  w.PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(name.c_str()));
  w.ModifyRecord(rec.data(), true, true);
}

// Where the reader stands: the group id of the record it gave last.
struct TReaderPlace {
  std::atomic<Integer> id{0};
};

// In another process: `operations` changes, each committed alone or with
// others in a transaction; the passing records grow to a few hundred and
// shrink to none again and again. Half the changes are made to the record
// the reader last gave: a kept one gets a new key, a passing one goes.
int MoveEntriesAbout(const std::string& base, int operations, const TReaderPlace* reader, ChildProcess& self) {
  TDataFile w;
  w.SetFileName(base);
  w.OpenFile();
  std::mt19937 random(74);
  std::map<Integer, Integer> passing;  // group id -> record number
  Integer nextId = FirstPassing;
  bool growing = true;
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto edit = [&](int place) { Rename(w, place, KeptName(place, random() % 100000)); };
  auto remove = [&](std::map<Integer, Integer>::iterator victim) {
    GoTo(w, victim->second);
    w.DeleteRecord(true);
    passing.erase(victim);
  };
  auto change = [&] {
    if (growing && passing.size() >= 400) growing = false;
    if (!growing && passing.empty()) growing = true;
    const Integer there = reader->id.load();
    if (pick(2) == 0 && there >= 1 && there <= Kept) return edit(static_cast<int>(there));
    if (pick(2) == 0 && passing.count(there) != 0) return remove(passing.find(there));
    const int roll = pick(100);
    if (roll < 40) {
      edit(1 + pick(Kept));
    } else if (growing ? roll < 85 : roll < 55) {
      const Integer id = nextId++;
      auto rec = Guest(w, PassingName(1 + pick(Kept), id), 0, "p" + std::to_string(id), id);
      w.AppendRecord(rec.data());
      passing[id] = w.CurrentRecord()->RecordNumber();
    } else if (!passing.empty()) {
      remove(std::next(passing.begin(), pick(static_cast<int>(passing.size()))));
    }
  };
  self.SignalReady();
  for (int done = 0; done < operations;) {
    if (pick(4) == 0) {
      const int count = 5 + pick(40);
      w.StartTransaction();
      for (int i = 0; i < count; ++i) change();
      w.CommitTransaction();
      done += count;
    } else {
      change();
      ++done;
    }
  }
  w.CloseFile();
  return 0;
}

// A walk stands on the fifth of ten records when another cursor on the
// table (in this process; it is seen as another process's is) commits a
// change; the walk's next steps give what follows the key it stood on in the
// table as the change left it.
TEST_F(WalkCommitsTest, AWalkGoesOnAfterTheKeyItStoodOnInTheTableAsAnotherCursorsCommitLeftIt) {
  struct Case {
    const char* what;
    std::function<void(TDataFile&)> change;
    std::vector<std::string> rest;
  };
  auto rename = [](int place, const std::string& name) {
    return [place, name](TDataFile& w) { Rename(w, place, name); };
  };
  auto remove = [](std::vector<int> places) {
    return [places](TDataFile& w) {
      for (int place : places) {
        GoTo(w, place);
        w.DeleteRecord(true);
      }
    };
  };
  auto append = [](const std::string& name) {
    return [name](TDataFile& w) {
      auto rec = Guest(w, name, 0, name, 0);
      w.AppendRecord(rec.data());
    };
  };
  const std::vector<std::string> after5 = {"0006 a 0", "0007 a 0", "0008 a 0", "0009 a 0", "0010 a 0"};
  auto with = [&](std::vector<std::string> front, size_t skip = 0) {
    front.insert(front.end(), after5.begin() + static_cast<std::ptrdiff_t>(skip), after5.end());
    return front;
  };
  const std::vector<Case> cases = {
      {"its record deleted", remove({5}), after5},
      {"it and the next deleted", remove({5, 6}), with({}, 1)},
      {"its key lowered", rename(5, "0004 z"), after5},
      {"its key raised short of the next", rename(5, "0005 z"), after5},
      {"its key raised past two others", rename(5, "0007 z"),
       {"0006 a 0", "0007 a 0", "0007 z", "0008 a 0", "0009 a 0", "0010 a 0"}},
      {"the next key lowered below it", rename(6, "0004 z"), with({}, 1)},
      {"the next key lowered, still above it", rename(6, "0005 z"), with({"0005 z"}, 1)},
      {"a key appended right after it", append("0005 b"), with({"0005 b"})},
  };
  for (const bool strict : {false, true}) {
    for (const Case& c : cases) {
      const std::string name = std::string(strict ? "strict, " : "") + c.what;
      const std::string base = Base("Walk" + std::to_string(&c - cases.data()) + (strict ? "s" : ""));
      CreateKept(base, 10);
      TDataFile t;
      t.SetFileName(base);
      t.SetStrictChangeDetection(strict);
      t.OpenFile();
      std::vector<Byte> rec(t.RecordBufferSize());
      auto nameOf = [&] {
        char text[21] = {};
        bool isNull = true;
        t.GetField(false, 1, rec.data(), reinterpret_cast<Byte*>(text), isNull);
        return std::string(text);
      };
      t.SetToBegin();
      for (int i = 0; i < 5; ++i) ASSERT_EQ(t.GetNextRecord(rec.data()), 0) << name;
      ASSERT_EQ(nameOf(), "0005 a 0") << name;
      {
        auto w = OpenTable(base);
        c.change(*w);
        w->CloseFile();
      }
      // Without strict change detection the change comes in with the next
      // read of the files: the records held let go (as a long walk's cache
      // lets go of the oldest), the step goes over the pages held and the
      // read of the record it lands on brings the change in.
      if (!strict) t.ClearRecordBuffers();
      std::vector<std::string> rest;
      while (t.GetNextRecord(rec.data()) == 0) rest.push_back(nameOf());
      EXPECT_EQ(rest, c.rest) << name;
      t.CloseFile();
    }
  }
}

// The same in record order: a walk that stood on record 5 goes on with the
// first live record after it.
TEST_F(WalkCommitsTest, AWalkInRecordOrderGoesOnAfterTheRecordItStoodOn) {
  const std::vector<std::pair<std::vector<int>, std::vector<Integer>>> cases = {
      {{5}, {6, 7, 8, 9, 10}}, {{5, 6}, {7, 8, 9, 10}}, {{6}, {7, 8, 9, 10}}};
  for (const bool strict : {false, true}) {
    for (const auto& [deleted, rest] : cases) {
      const std::string base = Base("Order" + std::to_string(deleted.size() * 10 + deleted[0]) + (strict ? "s" : ""));
      CreateKept(base, 10);
      TDataFile t;
      t.SetFileName(base);
      t.SetStrictChangeDetection(strict);
      t.OpenFile();
      t.SetKeyIndex(PhysicalOrderKey);
      std::vector<Byte> rec(t.RecordBufferSize());
      auto idOf = [&] {
        Integer id = 0;
        bool isNull = true;
        t.GetField(false, 4, rec.data(), reinterpret_cast<Byte*>(&id), isNull);
        return id;
      };
      t.SetToBegin();
      for (int i = 0; i < 5; ++i) ASSERT_EQ(t.GetNextRecord(rec.data()), 0);
      ASSERT_EQ(idOf(), 5);
      {
        auto w = OpenTable(base);
        for (int n : deleted) {
          GoTo(*w, n);
          w->DeleteRecord(true);
        }
        w->CloseFile();
      }
      if (!strict) t.Refresh();
      std::vector<Integer> seen;
      while (t.GetNextRecord(rec.data()) == 0) seen.push_back(idOf());
      EXPECT_EQ(seen, rest) << (strict ? "strict, " : "") << deleted.size() << " deleted from " << deleted[0];
      t.CloseFile();
    }
  }
}

// Strict change detection brings other processes' commits in at every step;
// without it they come in where a step misses the caches, which a table
// opened for each walk does at every leaf page and run of records it reads.
TEST_F(WalkCommitsTest, AWalkGivesEveryRecordOnceWhileAnotherProcessCommitsChangesThatMoveItsEntries) {
  void* shared = mmap(nullptr, sizeof(TReaderPlace), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* reader = new (shared) TReaderPlace;
  for (const bool strict : {false, true}) {
    const std::string name = strict ? "Strict" : "Plain";
    CreateKept(Base(name), Kept);
    reader->id.store(0);
    ChildProcess writer;
    const std::string base = Base(name);
    writer.Start([base, reader](ChildProcess& self) { return MoveEntriesAbout(base, 5000, reader, self); });
    writer.WaitReady();

    std::unique_ptr<TDataFile> t;
    int walks = 0, faulty = 0, missed = 0, twice = 0;
    std::string first;
    for (bool writing = true; writing;) {
      writing = !writer.Exited();
      if (!t || !strict) {
        t = std::make_unique<TDataFile>();
        t->SetFileName(base);
        t->SetStrictChangeDetection(strict);
        t->OpenFile();
      }
      std::vector<Byte> rec(t->RecordBufferSize());
      std::map<Integer, int> seen;
      int records = 0;
      t->SetToBegin();
      while (t->GetNextRecord(rec.data()) == 0) {
        Integer id = 0;
        bool isNull = true;
        t->GetField(false, 4, rec.data(), reinterpret_cast<Byte*>(&id), isNull);
        reader->id.store(id);
        ++seen[id];
        ++records;
        // A reader slower between two steps than the writer between two
        // commits.
        usleep(20);
      }
      int walkMissed = 0, walkTwice = 0;
      for (Integer id = 1; id <= Kept; ++id) walkMissed += seen.count(id) == 0 ? 1 : 0;
      for (const auto& [id, count] : seen) walkTwice += count - 1;
      ++walks;
      if (walkMissed + walkTwice > 0 && faulty++ == 0)
        first = std::to_string(records) + " records, " + std::to_string(walkMissed) + " kept ones missed, " +
                std::to_string(walkTwice) + " twice";
      missed += walkMissed;
      twice += walkTwice;
    }
    t->CloseFile();
    EXPECT_EQ(writer.Finish(), 0) << name;
    EXPECT_EQ(faulty, 0) << name << ": " << faulty << " of " << walks << " walks wrong (" << missed
                         << " kept records missed, " << twice << " records twice); the first: " << first;
    ExpectIndexesAgreeWithRecords(base);
  }
  munmap(shared, sizeof(TReaderPlace));
}

}  // namespace
}  // namespace tbltest
