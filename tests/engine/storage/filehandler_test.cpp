// TFileHandler on disk and in memory: share modes between handlers and
// processes, byte-range locks, size changes, read-only files, copies and the
// mapping of operating-system errors.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/storage/filehandler.h"
#include "engine/storage/memoryfile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"
#include "platform/os/errors.h"
#include "tests/support/tempdir.h"

// Runs TFileHandler through its open, lock, read, write and copy calls and compares the engine
// error codes it raises. One parameterised fixture repeats the same tests on disk and in memory,
// and a second one covers what needs real files or processes. Tests usually create a file through
// an exclusive handler, close it, and then set further handlers against each other. Conflicts
// between processes come from forked children, either short ones that answer with an exit status
// or one held alive through pipes until the test releases it. The engine is initialised before
// each fixture's test and shut down after it.
extern char** environ;

namespace vdb {
namespace {

// The engine error code a call raises, 0 when it raises nothing.
Word CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EVDBEngineError& e) {
    // Only engine errors become codes; another kind of exception passes through and fails the
    // test. The first error in the exception is the one compared.
    return static_cast<Word>(e.Errors(0).ErrorCode());
  }
  return 0;
}

class VdbFileHandler : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { InitializeVDB(); }
  void TearDown() override { ExitVDB(); }

  // The parameter is true for the in-memory run.
  bool InMemory() const { return GetParam(); }
  // In memory the bare name is enough; on disk it becomes a path inside this test's own directory.
  std::string Name(const std::string& base) const { return InMemory() ? base : dir.file(base); }

  std::unique_ptr<TFileHandler> Handler(const std::string& base, bool exclusive = false) {
    // The handler is returned closed, because its name, exclusive and in-memory settings can't be
    // changed once it is open.
    auto h = std::make_unique<TFileHandler>();
    h->SetInMemory(InMemory());
    h->SetFileName(Name(base));
    h->SetExclusive(exclusive);
    return h;
  }
  // Creates the file with these bytes and closes it.
  void Make(const std::string& base, const std::string& bytes) {
    // CreateFile raises erNeedExclusive on a shared handler, so the file is made exclusively and
    // then closed for the test to reopen as it likes.
    auto h = Handler(base, true);
    h->CreateFile();
    if (!bytes.empty()) h->Write(bytes.data(), static_cast<Integer>(bytes.size()));
    h->CloseFile();
  }
  std::string Contents(const std::string& base) {
    // Opens shared, so this raises if another handler holds the file exclusively.
    auto h = Handler(base);
    h->OpenFile();
    std::string bytes(static_cast<size_t>(h->GetSize()), '\0');
    h->Seek(0, 0);
    // With false as the last argument a short read raises erReadError, so the returned string
    // can't be silently incomplete.
    h->Read(bytes.data(), static_cast<Integer>(bytes.size()), false);
    return bytes;
  }

  testsupport::TempDir dir;
};

TEST_P(VdbFileHandler, ShareModesBetweenHandlers) {
  Make("T.DAT", "data");
  struct Case {
    bool first, second, allowed;
  } cases[] = {{true, true, false}, {true, false, false}, {false, true, false}, {false, false, true}};
  // Only shared with shared is allowed; one exclusive side is enough for a refusal, whichever
  // opened first.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second));
    auto a = Handler("T.DAT", c.first);
    auto b = Handler("t.dat", c.second);  // names match without regard to case
    a->OpenFile();
    EXPECT_EQ(CodeOf([&] { b->OpenFile(); }), c.allowed ? 0 : erAccessDenied);
    EXPECT_EQ(b->IsOpen(), c.allowed);
    if (!c.allowed) {
      // The refused open leaves the file's name in error context 1, and the handler itself stays
      // closed.
      EXPECT_EQ(GetErrorContext(1), b->FileName());
    }
  }
}

TEST_P(VdbFileHandler, FilesOpenElsewhereAreNotCreatedDeletedOrRenamed) {
  Make("T.DAT", "keep me");
  Make("OTHER.DAT", "other");
  auto open = Handler("T.DAT");
  open->OpenFile();

  // Exclusive, so that the refusal comes from the other open handler and not from the
  // erNeedExclusive check.
  auto creator = Handler("T.DAT", true);
  EXPECT_EQ(CodeOf([&] { creator->CreateFile(); }), erAccessDenied);
  EXPECT_EQ(CodeOf([&] { Handler("T.DAT")->DeleteFile(); }), erCannotDelete);
  EXPECT_EQ(CodeOf([&] { Handler("T.DAT")->RenameFile(Name("NEW.DAT")); }), erUnknownOSError);
  open->CloseFile();
  EXPECT_EQ(Contents("T.DAT"), "keep me");

  // Never onto an existing file either.
  auto renamer = Handler("T.DAT");
  EXPECT_EQ(CodeOf([&] { renamer->RenameFile(Name("OTHER.DAT")); }), erUnknownOSError);
  // A failed rename must leave the handler on its old name, since the next rename starts from it.
  EXPECT_EQ(renamer->FileName(), Name("T.DAT"));
  EXPECT_EQ(Contents("OTHER.DAT"), "other");

  renamer->RenameFile(Name("NEW.DAT"));
  // After a successful rename the handler follows the file, so Exists and DeleteFile below act on
  // NEW.DAT.
  EXPECT_EQ(renamer->FileName(), Name("NEW.DAT"));
  EXPECT_TRUE(renamer->Exists());
  EXPECT_FALSE(Handler("T.DAT")->Exists());
  renamer->DeleteFile();
  EXPECT_FALSE(renamer->Exists());
  EXPECT_EQ(CodeOf([&] { renamer->DeleteFile(); }), erCannotDelete);
}

TEST_P(VdbFileHandler, SettingsChangeOnlyWhileClosed) {
  Make("T.DAT", "");
  auto h = Handler("T.DAT");
  h->OpenFile();
  // The setters compare with the current value first: a real change raises while open, but setting
  // the same value passes, as the false below shows. Each refused call here therefore passes a
  // value that differs.
  EXPECT_EQ(CodeOf([&] { h->SetExclusive(true); }), erFileInUse);
  EXPECT_EQ(CodeOf([&] { h->SetReadOnly(true); }), erFileInUse);
  EXPECT_EQ(CodeOf([&] { h->SetInMemory(!InMemory()); }), erFileInUse);
  EXPECT_EQ(CodeOf([&] { h->SetFileName(Name("X.DAT")); }), erFileInUse);
  EXPECT_EQ(CodeOf([&] { h->SetExclusive(false); }), 0);  // unchanged value
  h->SetOSWriteThrough(true);                           // ignored while open
  EXPECT_FALSE(h->OSWriteThrough());
  // The open check comes before the exclusive check: this shared handler gets erFileInUse here and
  // erNeedExclusive once it is closed.
  EXPECT_EQ(CodeOf([&] { h->CreateFile(); }), erFileInUse);
  h->SetIsOpen(false);
  EXPECT_FALSE(h->IsOpen());
  h->CloseFile();  // closing twice is harmless
  EXPECT_EQ(CodeOf([&] { h->CreateFile(); }), erNeedExclusive);
  h->SetOSWriteThrough(true);
  EXPECT_TRUE(h->OSWriteThrough());
  h->SetIsOpen(true);
  EXPECT_TRUE(h->IsOpen());
  EXPECT_EQ(CodeOf([&] { Handler("MISSING.DAT")->OpenFile(); }), erInvalidFileName);
}

TEST_P(VdbFileHandler, ReadsWritesSeeksAndCuts) {
  auto h = Handler("T.DAT", true);
  h->CreateFile();
  h->Write("0123456789", 10);
  EXPECT_EQ(h->GetSize(), 10);
  // The second argument picks the origin: 2 counts from the end, so 10 - 4 = 6, and 0 counts from
  // the start.
  EXPECT_EQ(h->Seek(-4, 2), 6);
  char buf[16] = {};
  // Only bytes 6 to 9 remain, so 4 of the 10 requested arrive. The zeroed buffer ends the text for
  // the comparison below.
  EXPECT_EQ(h->Read(buf, 10, true), 4);  // short read accepted
  EXPECT_STREQ(buf, "6789");
  h->Seek(8, 0);
  // Two bytes remain after position 8 and four are required, so the strict read raises instead of
  // returning 2.
  EXPECT_EQ(CodeOf([&] { h->Read(buf, 4, false); }), erReadError);
  h->Seek(4, 0);
  h->Write(nullptr, 0);  // cut at the position
  EXPECT_EQ(h->GetSize(), 4);
  h->Seek(7, 0);
  // The file has 4 bytes after the cut; writing at 7 leaves 4 to 6 as the gap and moves the
  // position to 8.
  h->Write("X", 1);  // past the end: the gap reads as zeros
  EXPECT_EQ(h->GetPos(), 8);
  h->Seek(0, 0);
  std::string all(8, '?');
  h->Read(all.data(), 8, false);
  // The length is given because the string would otherwise end at the first zero byte.
  EXPECT_EQ(all, std::string("0123\0\0\0X", 8));
  h->CloseFile();
  EXPECT_EQ(CodeOf([&] { h->Read(buf, 1, false); }), erReadError);
  EXPECT_EQ(CodeOf([&] { h->Write("x", 1); }), erWriteError);
}

TEST_P(VdbFileHandler, CopyAndCopyFrom) {
  std::string big(150000, '\0');
  // 31 shares no factor with 256, so each run of 256 bytes holds every byte value once, zeros
  // included.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 256);
  Make("SRC.DAT", big);
  Make("SMALL.DAT", "abc");
  auto src = Handler("SRC.DAT");
  src->CopyFile(Name("COPY.DAT"));  // closed: nothing happens
  EXPECT_FALSE(Handler("COPY.DAT")->Exists());
  src->OpenFile();
  src->Seek(100, 0);
  // The position is at 100, yet the copy must hold the file from its first byte.
  src->CopyFile(Name("COPY.DAT"));
  src->CopyFromFile(Name("SMALL.DAT"));
  EXPECT_EQ(CodeOf([&] { src->CopyFromFile(Name("NONE.DAT")); }), erInvalidFileName);
  src->CloseFile();
  EXPECT_EQ(Contents("COPY.DAT"), big);
  // Copying in overwrites from the start without cutting: 3 bytes change and the other 149997
  // stay. The failed copy from NONE.DAT changes nothing.
  EXPECT_EQ(Contents("SRC.DAT"), "abc" + big.substr(3));
}

TEST_P(VdbFileHandler, ByteRangeLocksBetweenHandlers) {
  Make("T.DAT", "");
  auto a = Handler("T.DAT");
  auto b = Handler("T.DAT");
  a->OpenFile();
  b->OpenFile();
  TFileHandler* handlers[] = {a.get(), b.get()};
  struct Step {
    int handler;
    bool lock;
    Cardinal offset, length;
    bool expected;
    const char* why;
  } steps[] = {
      {0, true, 10, 10, true, "first lock"},
      {1, true, 15, 10, false, "overlap from another handler"},
      {0, true, 15, 10, false, "overlap from the same handler"},
      {0, true, 10, 10, false, "same range again by the same handler"},
      {1, true, 20, 5, true, "adjacent range"},
      {1, true, 5, 5, true, "adjacent below"},
      {0, false, 10, 5, false, "unlock needs the exact range"},
      {1, false, 10, 10, false, "unlock by another handler"},
      {0, false, 10, 10, true, "exact unlock"},
      {1, true, 12, 3, true, "free again"},
      {0, true, 0x7FFFFFFF, 1, true, "far beyond the end"},
      {0, true, 0x7A0A1AFC, 4, true, "the lock area"},
      {1, true, 0x7A0A1AFD, 1, false, "inside another's range there"},
  };
  // The steps depend on their order, as each meets the locks left by those before it. Handler 0
  // holds 10 to 19, so handler 1 can take 20 to 24 and 5 to 9 but not 15 to 24. Once 10 to 19 is
  // unlocked, handler 1 gets 12 to 14.
  for (const Step& s : steps) {
    EXPECT_EQ(handlers[s.handler]->LockRegion(s.offset, s.length, s.lock), s.expected) << s.why;
  }
  // Closing a handler frees its locks.
  a->CloseFile();
  EXPECT_TRUE(b->LockRegion(0x7A0A1AFC, 4, true));
  // Bytes 10 and 11 fit exactly between b's own locks on 5 to 9 and 12 to 14.
  EXPECT_TRUE(b->LockRegion(10, 2, true));
  // An exclusive handler locks nothing and always succeeds.
  b->CloseFile();
  // Both shared handlers must be closed by now, or this exclusive open would be refused.
  auto x = Handler("T.DAT", true);
  x->OpenFile();
  EXPECT_TRUE(x->LockRegion(1, 1, true));
  // The repeated range succeeds here, while a shared handler is refused a range it already holds.
  EXPECT_TRUE(x->LockRegion(1, 1, true));
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, VdbFileHandler, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "OnDisk"; });

// ---- Disk only ----

class VdbDiskFile : public ::testing::Test {
 protected:
  void SetUp() override { InitializeVDB(); }
  void TearDown() override { ExitVDB(); }
  std::unique_ptr<TFileHandler> Handler(const std::string& base, bool exclusive = false) {
    auto h = std::make_unique<TFileHandler>();
    h->SetFileName(dir.file(base));
    h->SetExclusive(exclusive);
    return h;
  }
  // Runs `child` in a forked process and returns its exit status.
  static int InChild(const std::function<int()>& child) {
    pid_t pid = fork();
    // Leaving through _exit keeps the child from running the rest of the test or destroying its
    // copies of the parent's objects.
    if (pid == 0) _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which matches none of the statuses the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  testsupport::TempDir dir;
};

TEST_F(VdbDiskFile, LocksAndShareModesHoldAcrossProcesses) {
  testsupport::WriteFileBytes(dir.file("T.DAT"), "x");
  auto h = Handler("T.DAT");
  h->OpenFile();
  ASSERT_TRUE(h->LockRegion(100, 10, true));
  // 1: lock refused, 2: lock granted.
  auto tryLock = [&](Cardinal offset) {
    return InChild([&] {
      // The child opens a handler of its own, so the lock it asks for competes with the one held
      // by the parent.
      TFileHandler other;
      other.SetFileName(dir.file("T.DAT"));
      other.OpenFile();
      return other.LockRegion(offset, 1, true) ? 2 : 1;
    });
  };
  // The parent holds 100 to 109, so 105 is refused and 110 is the first free byte above.
  EXPECT_EQ(tryLock(105), 1);
  EXPECT_EQ(tryLock(110), 2);
  h->CloseFile();

  auto exclusive = Handler("T.DAT", true);
  exclusive->OpenFile();
  int code = InChild([&] {
    TFileHandler other;
    other.SetFileName(dir.file("T.DAT"));
    return static_cast<int>(CodeOf([&] { other.OpenFile(); }) == erAccessDenied);
  });
  EXPECT_EQ(code, 1);
}

// A child process that does something, reports one byte and then waits until
// it is let go; it ends without closing anything, as a killed program would.
class HoldingChild {
 public:
  explicit HoldingChild(const std::function<char()>& work) {
    // Both pipes must exist before the fork so that parent and child share them: ready_ carries
    // the report up, go_ the permission to end.
    if (pipe(ready_) != 0 || pipe(go_) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      char result = work();
      (void)!write(ready_[1], &result, 1);
      char ignored;
      (void)!read(go_[0], &ignored, 1);
      _exit(0);
    }
    // Blocks until work has finished in the child, so the file is already open or locked there
    // when the constructor returns.
    if (read(ready_[0], &report_, 1) != 1) report_ = '?';
  }
  ~HoldingChild() { Release(); }
  char Report() const { return report_; }
  // Lets the child end and waits for it.
  void Release() {
    // Release clears pid_, so the destructor does nothing after a test has released the child
    // itself.
    if (pid_ <= 0) return;
    char go = 'g';
    (void)!write(go_[1], &go, 1);
    // Waits for the actual end of the process: only then are its files closed and its locks gone
    // for the test's next line.
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) close(fd);
  }

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = 0;
  char report_ = 0;
};

TEST_F(VdbDiskFile, ALockHeldByAnotherProcessHoldsUntilThatProcessEnds) {
  testsupport::WriteFileBytes(dir.file("T.DAT"), "x");
  HoldingChild child([&] {
    auto* other = new TFileHandler;  // stays open until the process ends
    other->SetFileName(dir.file("T.DAT"));
    other->OpenFile();
    bool locked = other->LockRegion(0x7A0A1AFC, 10, true);
    // Taken and given back before the report, so the parent can check that an unlock is seen
    // across processes.
    bool lockedAndUnlocked = other->LockRegion(0x7A0A1B10, 4, true) && other->LockRegion(0x7A0A1B10, 4, false);
    return locked && lockedAndUnlocked ? 'L' : 'F';
  });
  ASSERT_EQ(child.Report(), 'L');
  auto h = Handler("T.DAT");
  h->OpenFile();
  struct Step {
    bool lock;
    Cardinal offset, length;
    bool expected;
    const char* why;
  } steps[] = {
      {true, 0x7A0A1AFC, 10, false, "the same range"},
      {true, 0x7A0A1B00, 1, false, "inside the range"},
      {true, 0x7A0A1AF0, 13, false, "overlapping its first byte"},
      {false, 0x7A0A1AFC, 10, false, "unlocking another process's lock"},
      {true, 0x7A0A1AF0, 12, true, "adjacent below"},
      {true, 0x7A0A1B06, 4, true, "adjacent above"},
      {true, 0x7A0A1B10, 4, true, "a range the other process unlocked"},
  };
  // The child holds 10 bytes, 0x7A0A1AFC to 0x7A0A1B05. From 0x7A0A1AF0, 13 bytes reach its first
  // byte and 12 stop just below it; 0x7A0A1B06 is the first byte above.
  for (const Step& s : steps) EXPECT_EQ(h->LockRegion(s.offset, s.length, s.lock), s.expected) << s.why;
  child.Release();  // the process ends without unlocking
  EXPECT_TRUE(h->LockRegion(0x7A0A1AFC, 10, true));
}

TEST_F(VdbDiskFile, AFileOpenInAnotherProcessIsNotEmptiedDeletedOrRenamed) {
  testsupport::WriteFileBytes(dir.file("T.DAT"), "keep me");
  HoldingChild child([&] {
    auto* other = new TFileHandler;  // stays open until the process ends
    other->SetFileName(dir.file("t.dat"));
    other->OpenFile();  // shared
    return other->IsOpen() ? 'O' : 'F';
  });
  ASSERT_EQ(child.Report(), 'O');
  // Creating would empty the file, so the share check has to refuse before any byte is lost; the
  // contents are compared below.
  EXPECT_EQ(CodeOf([&] { Handler("T.DAT", true)->CreateFile(); }), erAccessDenied);
  EXPECT_EQ(CodeOf([&] { Handler("T.DAT", true)->OpenFile(); }), erAccessDenied);
  EXPECT_EQ(CodeOf([&] { Handler("T.DAT")->DeleteFile(); }), erCannotDelete);
  EXPECT_EQ(CodeOf([&] { Handler("T.DAT")->RenameFile(dir.file("NEW.DAT")); }), erUnknownOSError);
  EXPECT_EQ(CodeOf([&] { Handler("T.DAT")->OpenFile(); }), 0);  // shared with shared
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("T.DAT")), "keep me");
  child.Release();
  auto creator = Handler("T.DAT", true);
  creator->CreateFile();
  // With the child gone, the same call that was refused above succeeds and empties the existing
  // file.
  EXPECT_EQ(creator->GetSize(), 0);
}

TEST_F(VdbDiskFile, AStartedProgramDoesNotKeepOurLocks) {
  testsupport::WriteFileBytes(dir.file("T.DAT"), "x");
  auto h = Handler("T.DAT");
  h->OpenFile();
  ASSERT_TRUE(h->LockRegion(0x7A0A1AFC, 1, true));
  pid_t pid = 0;
  char sleepPath[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleepPath, seconds, nullptr};
  // A started program inherits descriptors that aren't marked close-on-exec, and a lock tied to an
  // inherited one could outlive CloseFile here.
  ASSERT_EQ(posix_spawn(&pid, sleepPath, nullptr, nullptr, argv, environ), 0);
  h->CloseFile();
  auto again = Handler("T.DAT");
  again->OpenFile();
  // Must run while the program is still sleeping, since its end would release whatever it had
  // inherited.
  EXPECT_TRUE(again->LockRegion(0x7A0A1AFC, 1, true));
  kill(pid, SIGKILL);
  // Collects the killed program so that no zombie process stays behind.
  waitpid(pid, nullptr, 0);
}

TEST_F(VdbDiskFile, ReadOnlyFilesOpenReadOnly) {
  // Without write permission bits the file counts as read-only, also for root.
  testsupport::WriteFileBytes(dir.file("RO.DAT"), "locked");
  chmod(dir.file("RO.DAT").c_str(), 0444);
  for (bool exclusive : {false, true}) {
    auto h = Handler("RO.DAT", exclusive);
    h->OpenFile();
    // The handler never asked for read-only: opening succeeds and switches it over because of the
    // file's permissions, in shared and exclusive mode alike.
    EXPECT_TRUE(h->ReadOnly());
    EXPECT_TRUE(h->ReadOnlyByAttribute());
    EXPECT_EQ(CodeOf([&] { h->Write("x", 1); }), erWriteError);
    // A cut is a write too and must be refused, or the file would lose its contents.
    EXPECT_EQ(CodeOf([&] { h->Write(nullptr, 0); }), erWriteError);
    h->CloseFile();
  }
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("RO.DAT")), "locked");
  chmod(dir.file("RO.DAT").c_str(), 0644);
}

TEST(VdbFileErrors, OperatingSystemCodesMapToEngineCodes) {
  TFileHandler h;
  struct Case {
    DWORD os;
    Word engine;
  } cases[] = {
      {2, erInvalidFileName},     {3, erInvalidFileName}, {4, erTooManyFiles},    {5, erAccessDenied},
      {32, erAccessDenied},       {65, erAccessDenied},   {6, erInvalidFileHandle}, {8, erOutOfMemory},
      {15, erDeviceAccessDenied}, {17, erFileMoved},      {112, erUnknownOSError}, {0, erUnknownOSError},
  };
  // The conversion depends on the code alone, so the handler needs neither a name nor an open
  // file. Several codes share one result, as 5, 32 and 65 do, and 112 and 0 come out as
  // erUnknownOSError.
  for (const Case& c : cases) EXPECT_EQ(h.ConvertToDataError(c.os), c.engine) << c.os;
}

}  // namespace
}  // namespace vdb
