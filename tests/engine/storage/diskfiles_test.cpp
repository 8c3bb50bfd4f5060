// Disk helpers: appending files, checked copies, listing files by mask.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "engine/storage/diskfiles.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/stringlist.h"
#include "tests/support/tempdir.h"

namespace vdb {
namespace {

// Drives the disk helpers on real files in a temporary directory and checks both the returned code
// and the bytes left behind. The helpers report through their result: 0 for success, a negated
// engine error code for failure. Failing reads and writes are provoked with handles opened for the
// wrong direction, and with a forked child whose file size is capped. The listing test fills a
// directory with names and file kinds that a mask must take or leave.
TEST(VdbDiskFiles, AppendCreatesOrExtendsTheTarget) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir.file("A.TXT"), "first ");
  testsupport::WriteFileBytes(dir.file("B.TXT"), "second");
  EXPECT_EQ(AppendDiskFile(dir.file("A.TXT"), dir.file("NEW.TXT")), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("NEW.TXT")), "first ");
  // The file was written as B.TXT, so this append also needs the name lookup to ignore case.
  EXPECT_EQ(AppendDiskFile(dir.file("b.txt"), dir.file("NEW.TXT")), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("NEW.TXT")), "first second");
  EXPECT_EQ(AppendDiskFile(dir.file("NONE.TXT"), dir.file("NEW.TXT")), -erInvalidFileName);

  // The target held open exclusively elsewhere is refused and left alone.
  os::File holder;
  ASSERT_TRUE(holder.Open(dir.file("NEW.TXT"), os::GENERIC_READ | os::GENERIC_WRITE, 0));
  EXPECT_EQ(AppendDiskFile(dir.file("A.TXT"), dir.file("NEW.TXT")), -erAccessDenied);
  holder.Close();
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("NEW.TXT")), "first second");
}

TEST(VdbDiskFiles, AFailedReadIsNotTakenForTheEnd) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir.file("SRC.DAT"), std::string(100000, 'x'));
  os::File writeOnly;
  // A handle without read access makes the first read fail. Were that taken for the end of the
  // file, the copy would stop short and still return 0.
  ASSERT_TRUE(writeOnly.Open(dir.file("SRC.DAT"), os::GENERIC_WRITE, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE));
  EXPECT_EQ(CopyDiskFile(writeOnly, dir.file("COPY.DAT")), -erReadError);
  os::File readOnly;
  ASSERT_TRUE(readOnly.Open(dir.file("SRC.DAT"), os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE));
  testsupport::WriteFileBytes(dir.file("OTHER.DAT"), "other bytes");
  EXPECT_EQ(CopyFromDiskFile(readOnly, dir.file("OTHER.DAT")), -erWriteError);
}

// Runs `child` in a process whose files may not grow past `limit` bytes, as
// on a full disk, and returns its exit status.
int WithFileSizeLimit(rlim_t limit, const std::function<int()>& child) {
  pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    // The limit holds for the whole process, so only the forked child takes it on.
    rlimit r{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(99);
    // _exit skips the exit handlers and stream buffers inherited from the test process.
    _exit(child());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VdbDiskFiles, AWriteThatRunsOutOfRoomFailsTheCopy) {
  testsupport::TempDir dir;
  std::string source(200000, 'x');
  testsupport::WriteFileBytes(dir.file("SRC.DAT"), source);
  testsupport::WriteFileBytes(dir.file("SMALL.DAT"), "small");
  struct Case {
    const char* what;
    std::function<Integer()> copy;
  } cases[] = {
      {"copy out",
       [&] {
         os::File from;
         if (!from.Open(dir.file("SRC.DAT"), os::GENERIC_READ, os::FILE_SHARE_READ)) return Integer{-1};
         return CopyDiskFile(from, dir.file("COPY.DAT"));
       }},
      {"copy in",
       [&] {
         os::File into;
         if (!into.Open(dir.file("SMALL.DAT"), os::GENERIC_READ | os::GENERIC_WRITE, 0)) return Integer{-1};
         return CopyFromDiskFile(into, dir.file("SRC.DAT"));
       }},
      {"append", [&] { return AppendDiskFile(dir.file("SRC.DAT"), dir.file("APPENDED.DAT")); }},
  };
  for (const Case& c : cases) {
    // The comparison runs in the child because an exit status carries only 8 bits, too few for a
    // negative Integer. The source has 200000 bytes, so each copy hits the limit of 100000
    // partway.
    int status = WithFileSizeLimit(100000, [&] { return c.copy() == -static_cast<Integer>(erWriteError) ? 1 : 0; });
    EXPECT_EQ(status, 1) << c.what;
  }
  // Within the limit every copy succeeds.
  EXPECT_EQ(WithFileSizeLimit(1000000, [&] { return cases[0].copy() == 0 ? 1 : 0; }), 1);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("COPY.DAT")), source);
}

TEST(VdbDiskFiles, ListFilesByMask) {
  testsupport::TempDir dir;
  for (const char* name : {"guestlst.dat", "Budget1.DAT", "notes.txt", ".hidden.dat"}) {
    testsupport::WriteFileBytes(dir.file(name), "x");
  }
  os::CreateDirectory(dir.file("sub.dat"));
  ASSERT_EQ(mkfifo(dir.file("pipe.dat").c_str(), 0644), 0);  // not a plain file
  TStringList list;
  list.Add("stale");
  ListFiles(&list, dir.path() + "/*.DAT");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "Budget1.DAT");
  EXPECT_EQ(list[1], "guestlst.dat");
  // Leaves Budget1.DAT, guestlst.dat and notes.txt: the dot file, the directory and the pipe stay
  // out even under the widest mask.
  ListFiles(&list, dir.path() + "\\*.*");
  EXPECT_EQ(list.Count(), 3);
  // The three question marks stand for "lst" in guestlst.dat.
  ListFiles(&list, dir.path() + "/guest???.dat");
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
}  // namespace vdb
