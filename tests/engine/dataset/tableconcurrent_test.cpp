// Several processes on one table through the table component: a change acts
// on the record its user saw or fails with record-not-found, never on another
// record; a search finds only records that match what the table holds now;
// and a process waiting for a record's lock never keeps the lock's holder
// from posting.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbmemory.h"
#include "tests/support/tempdir.h"

namespace {

using namespace vdb;

// The engine error code a call raised, 0 when it raised none.
Word EngineCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const EVDBEngineError& e) {
    return e.ErrorCount() > 0 ? e.Errors(0).ErrorCode() : Word{1};
  }
  return 0;
}

// Runs `body` in a child process; true when it ran through without raising.
bool RunInChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    try {
      body();
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using Rows = std::map<std::string, int>;  // name -> seats

class TableConcurrent : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDatasetLayer();
    auto t = std::make_unique<TVDBTable>();
    t->SetDatabaseName(dir.path());
    t->SetTableName("Guests.dat");
    t->FieldDefs().Add("Name", ftString, 12);
    t->FieldDefs().Add("Seats", ftInteger);
    t->IndexDefs().Add("", "Name", {ixPrimary, ixUnique});
    t->CreateTable();
    t->Open();
    for (const auto& [name, seats] : initial) Add(*t, name, seats);
    t->Close();
  }
  void TearDown() override { ShutdownDatasetLayer(); }

  std::unique_ptr<TVDBTable> Open() {
    auto t = std::make_unique<TVDBTable>();
    t->SetDatabaseName(dir.path());
    t->SetTableName("Guests.dat");
    t->Open();
    return t;
  }
  static void Add(TVDBTable& t, const std::string& name, int seats) {
    t.Append();
    t.FieldByName("Name")->SetAsString(name);
    t.FieldByName("Seats")->SetAsInteger(seats);
    t.Post();
  }
  static void Go(TVDBTable& t, const std::string& name) {
    if (!t.Locate("Name", Variant(name), {})) throw std::runtime_error("no " + name);
  }
  // Every record as a fresh process sees it.
  Rows Read() {
    auto t = Open();
    Rows rows;
    for (t->First(); !t->Eof(); t->Next()) rows[t->FieldByName("Name")->AsString()] = t->FieldByName("Seats")->AsInteger();
    return rows;
  }

  const Rows initial{{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}};
  testsupport::TempDir dir;
};

TEST_F(TableConcurrent, AChangeActsOnTheRecordSeenOrFailsWithRecordNotFound) {
  // One process stands on a record; another deletes it (and with reuse
  // appends a record that takes its slot); then the first changes "its"
  // record. The neighbour, or the record in the reused slot, stays as it is.
  struct Case {
    const char* standOn;
    bool reuseSlot;
    bool edit;  // else delete
  };
  const Case cases[] = {
      {"B", false, false}, {"B", true, false}, {"D", false, true}, {"D", true, true}, {"E", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit ? "edit " : "delete ") + c.standOn + (c.reuseSlot ? " (slot reused)" : ""));
    TearDown();
    SetUp();
    auto t = Open();
    Go(*t, c.standOn);
    ASSERT_TRUE(RunInChild([&] {
      auto other = Open();
      Go(*other, c.standOn);
      other->Delete();
      if (c.reuseSlot) Add(*other, "X", 9);
      other->Close();
    }));
    const Word code = EngineCode([&] {
      if (c.edit) {
        t->Edit();
        t->FieldByName("Seats")->SetAsInteger(99);
        t->Post();
      } else {
        t->Delete();
      }
    });
    EXPECT_EQ(code, erRecordNotFound);
    t->Close();
    Rows expected = initial;
    expected.erase(c.standOn);
    if (c.reuseSlot) expected["X"] = 9;
    EXPECT_EQ(Read(), expected);
  }
}

TEST_F(TableConcurrent, LocateFindsOnlyWhatTheTableHoldsNow) {
  // The searching process has read every record (its caches hold them) when
  // another process changes record C. The search by the primary key and the
  // one through a filter (Seats has no index) both see the change.
  struct Case {
    const char* change;  // "delete", "rename" (C becomes Z) or "seats" (3 becomes 7)
    const char* field;
    Variant value;
    const char* found;  // the record found, or nullptr
  };
  const Case cases[] = {
      {"delete", "Name", Variant("C"), nullptr}, {"delete", "Seats", Variant(3), nullptr},
      {"rename", "Name", Variant("C"), nullptr}, {"rename", "Name", Variant("Z"), "Z"},
      {"seats", "Seats", Variant(3), nullptr},   {"seats", "Seats", Variant(7), "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.change) + ", locate by " + c.field);
    TearDown();
    SetUp();
    auto t = Open();
    for (t->First(); !t->Eof(); t->Next()) {
    }
    ASSERT_TRUE(RunInChild([&] {
      auto other = Open();
      Go(*other, "C");
      if (std::string(c.change) == "delete") {
        other->Delete();
      } else {
        other->Edit();
        if (std::string(c.change) == "rename") other->FieldByName("Name")->SetAsString("Z");
        else other->FieldByName("Seats")->SetAsInteger(7);
        other->Post();
      }
      other->Close();
    }));
    const bool found = t->Locate(c.field, c.value, {});
    EXPECT_EQ(found, c.found != nullptr);
    if (found && c.found) {
      EXPECT_EQ(t->FieldByName("Name")->AsString(), c.found);
      EXPECT_EQ(t->FieldByName(c.field)->AsString(), VarToStr(c.value));
    }
  }
}

TEST_F(TableConcurrent, WaitingForARecordLockNeverHoldsUpItsHolder) {
  // A edits C and holds its lock; B asks for the same record (to delete it,
  // or to edit it) and waits. A's post must go through at once: B waits
  // holding nothing A needs. A gives up its engine locks quickly here, so a
  // B that held them would make A's post fail. After A's post B gets the
  // record, with A's change in it.
  for (const bool bDeletes : {true, false}) {
    SCOPED_TRACE(bDeletes ? "B deletes" : "B edits");
    TearDown();
    SetUp();
    auto a = Open();
    Go(*a, "C");
    a->Edit();
    a->FieldByName("Seats")->SetAsInteger(30);
    int waiting[2];
    ASSERT_EQ(pipe(waiting), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      try {
        close(waiting[0]);
        auto b = Open();
        b->Handle()->LockRetryCount = 250;
        b->Handle()->LockWaitTime = 20;
        // Tells A once B has started waiting for the record's lock.
        SetWaitObserver([&](Cardinal ms) {
          if (ms != 20 || waiting[1] < 0) return;
          (void)!write(waiting[1], "w", 1);
          close(waiting[1]);
          waiting[1] = -1;
        });
        Go(*b, "C");
        if (bDeletes) {
          b->Delete();
        } else {
          b->Edit();
          if (b->FieldByName("Seats")->AsInteger() != 30) code = 3;
          b->FieldByName("Seats")->SetAsInteger(300);
          b->Post();
        }
        b->Close();
      } catch (...) {
        code = 1;
      }
      _exit(code);
    }
    close(waiting[1]);
    char c = 0;
    ASSERT_EQ(read(waiting[0], &c, 1), 1);
    close(waiting[0]);
    a->Handle()->Locks().SetInternalLockRetries(30);
    EXPECT_EQ(EngineCode([&] { a->Post(); }), 0);
    if (a->State() != dsBrowse) a->Cancel();
    a->Close();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "B: status " << status;
    Rows expected = initial;
    if (bDeletes) expected.erase("C");
    else expected["C"] = 300;
    EXPECT_EQ(Read(), expected);
  }
}

TEST_F(TableConcurrent, ATransactionHoldingTheWriteByteDoesNotWaitForARecordLock) {
  // A edits C. B's transaction has appended a record, so it holds the data
  // file's write byte, which A needs to post; waiting for C's lock there
  // would only hold A up. B is refused at once, rolls back, and A posts.
  auto a = Open();
  Go(*a, "C");
  a->Edit();
  a->FieldByName("Seats")->SetAsInteger(30);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 0;
    try {
      auto b = Open();
      b->Handle()->LockRetryCount = 250;
      b->Handle()->LockWaitTime = 20;
      int waits = 0;
      SetWaitObserver([&](Cardinal ms) { waits += ms == 20; });
      b->Database()->StartTransaction();
      Add(*b, "X", 9);
      Go(*b, "C");
      const Word edit = EngineCode([&] { b->Edit(); });
      b->Database()->Rollback();
      b->Close();
      code = edit != erRecordLocked ? 2 : waits > 0 ? 3 : 0;
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "B: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << " (2: not refused, 3: waited)";
  a->Post();
  a->Close();
  Rows expected = initial;
  expected["C"] = 30;
  EXPECT_EQ(Read(), expected);
}

}  // namespace
