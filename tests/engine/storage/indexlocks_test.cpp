// Index read and write locks between processes and between handles of one
// process: readers share, a writer excludes readers and other writers.
#include <sys/wait.h>
#include <unistd.h>

#include "tests/engine/storage/idx_fixture.h"

namespace idxtest {
namespace {

// A child process that opens the index, runs `body` and exits with its
// result (0 = as expected). It may wait on `go` before finishing.
struct Child {
  pid_t pid = -1;
  int ready[2] = {-1, -1};
  int go[2] = {-1, -1};

  template <class Body>
  void Start(const std::string& path, Body body) {
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 1;
      try {
        FakeTable table;
        TIndexFile file(&table);
        file.SetFileName(path);
        file.OpenFile();
        file.SetLockRetries(2);
        code = body(file, *this);
      } catch (...) {
        code = 2;
      }
      _exit(code);
    }
  }
  void SignalReady() { char c = 1; (void)!write(ready[1], &c, 1); }
  void WaitReady() { char c; ASSERT_EQ(read(ready[0], &c, 1), 1); }
  void SignalGo() { char c = 1; (void)!write(go[1], &c, 1); }
  void WaitGo() { char c; (void)!read(go[0], &c, 1); }
  int Finish() {
    int status = 0;
    waitpid(pid, &status, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

class IdxIndexLocks : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    TIndexFile creator(&table);
    creator.SetFileName(dir.file("Guests"));
    creator.SetExclusive(true);
    creator.CreateFile();
    creator.WriteHeader(true);
  }
  std::unique_ptr<TIndexFile> OpenShared() {
    auto file = std::make_unique<TIndexFile>(&table);
    file->SetFileName(dir.file("Guests"));
    file->OpenFile();
    return file;
  }
  testsupport::TempDir dir;
  FakeTable table;
};

TEST_F(IdxIndexLocks, AReaderInAnotherProcessKeepsWritersOut) {
  auto file = OpenShared();
  Child reader;
  reader.Start(dir.file("Guests.IDX"), [](TIndexFile& f, Child& self) {
    if (!f.ReadLock()) return 3;
    self.SignalReady();
    self.WaitGo();
    return f.ReadUnLock() ? 0 : 4;
  });
  reader.WaitReady();
  file->SetLockRetries(2);
  EXPECT_FALSE(file->WriteLock()) << "a writer waits for every reader";
  EXPECT_FALSE(file->WriteLocked());
  file->SetLockRetries(50);
  EXPECT_TRUE(file->ReadLock()) << "readers share";
  EXPECT_TRUE(file->ReadUnLock());
  reader.SignalGo();
  EXPECT_EQ(reader.Finish(), 0);
  EXPECT_TRUE(file->WriteLock()) << "the reader has gone";
  EXPECT_TRUE(file->WriteUnLock());
}

TEST_F(IdxIndexLocks, AWriterKeepsOutReadersAndWritersEverywhere) {
  auto file = OpenShared();
  ASSERT_TRUE(file->WriteLock());
  EXPECT_TRUE(file->WriteLock()) << "taking a held lock again is a no-op";
  Child other;
  other.Start(dir.file("Guests.IDX"), [](TIndexFile& f, Child&) {
    if (f.ReadLock()) return 3;
    if (f.WriteLock()) return 4;
    return 0;
  });
  EXPECT_EQ(other.Finish(), 0);
  // A second handle in this process is refused just the same.
  auto second = OpenShared();
  second->SetLockRetries(2);
  EXPECT_FALSE(second->ReadLock());
  EXPECT_FALSE(second->WriteLock());
  EXPECT_TRUE(file->WriteUnLock());
  EXPECT_TRUE(second->ReadLock());
  EXPECT_TRUE(second->ReadUnLock());
  EXPECT_TRUE(second->ReadUnLock()) << "releasing a lock not held is harmless";
}

TEST_F(IdxIndexLocks, LockBytesLieWhereTheLockMapPutsThem) {
  // Readers take one byte of 0x7FFF0001..0x7FFFFFFE; the writer takes the
  // 65535 bytes from 0x7FFF0000. The byte 0x7FFFFFFF above them is the data
  // file's own and 0x7FFEFFFF below them is no index lock's.
  auto file = OpenShared();
  file->SetLockRetries(2);
  TFileHandler other;
  other.SetFileName(dir.file("Guests.IDX"));
  other.OpenFile();
  constexpr Cardinal Base = 0x7FFF0000;
  struct Probe { Cardinal offset; Cardinal length; };
  const Probe everyReaderByte{Base + 1, 65534}, writerFirstByte{Base, 1}, writerLastByte{0x7FFFFFFE, 1},
      above{0x7FFFFFFF, 1}, below{0x7FFEFFFF, 1};
  auto lockable = [&](const Probe& p) {
    bool got = other.LockRegion(p.offset, p.length, true);
    if (got) other.LockRegion(p.offset, p.length, false);
    return got;
  };

  ASSERT_TRUE(file->ReadLock());
  EXPECT_FALSE(lockable(everyReaderByte)) << "the reader holds a byte of the reader range";
  EXPECT_TRUE(lockable(writerFirstByte)) << "no reader holds the first byte of the writer's range";
  EXPECT_TRUE(lockable(above));
  EXPECT_TRUE(lockable(below));
  ASSERT_TRUE(file->ReadUnLock());
  EXPECT_TRUE(lockable(everyReaderByte)) << "unlocking gives the byte back";

  ASSERT_TRUE(file->WriteLock());
  EXPECT_FALSE(lockable(writerFirstByte));
  EXPECT_FALSE(lockable(writerLastByte));
  EXPECT_TRUE(lockable(above));
  EXPECT_TRUE(lockable(below));
  ASSERT_TRUE(file->WriteUnLock());

  // A holder of the writer's first byte keeps writers out but not readers.
  ASSERT_TRUE(other.LockRegion(Base, 1, true));
  EXPECT_TRUE(file->ReadLock());
  EXPECT_TRUE(file->ReadUnLock());
  EXPECT_FALSE(file->WriteLock());
  ASSERT_TRUE(other.LockRegion(Base, 1, false));
  // The data file's byte above the range stops neither.
  ASSERT_TRUE(other.LockRegion(0x7FFFFFFF, 1, true));
  EXPECT_TRUE(file->WriteLock());
  EXPECT_TRUE(file->WriteUnLock());
  EXPECT_TRUE(other.LockRegion(0x7FFFFFFF, 1, false));
}

}  // namespace
}  // namespace idxtest
