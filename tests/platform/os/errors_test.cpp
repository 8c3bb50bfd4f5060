/*
 * Checks which Win32-style code a failed operation leaves behind, first through opens that really
 * fail and a seek on a File never opened, then in a child process with no descriptor to spare, and
 * last by handing errno values straight to the mapping. The code is read right after the failing
 * call, since a later call may replace it.
 */
#include "platform/os/errors.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/os/files.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFileBytes;

TEST(OsErrors, FailuresAUserCanMeetReachTheEngineAsTheCodesItKnows) {
  TempDir dir;
  WriteFileBytes(dir.file("GUESTS.DAT"), "x");
  // The long name has 300 + 4 = 304 characters, over the 255 bytes Linux file systems commonly
  // allow for one name. The row before it uses the plain file made above as a directory in the
  // path.
  struct Case {
    const char* what;
    std::string path;
    DWORD access;
    DWORD expected;
  } cases[] = {
      {"missing file", dir.file("NONE.DAT"), os::GENERIC_READ, os::ERROR_FILE_NOT_FOUND},
      {"missing folder", dir.file("none/GUESTS.DAT"), os::GENERIC_READ, os::ERROR_PATH_NOT_FOUND},
      {"a file taken for a folder", dir.file("GUESTS.DAT/X.DAT"), os::GENERIC_READ, os::ERROR_PATH_NOT_FOUND},
      {"name too long", dir.file(std::string(300, 'n') + ".DAT"), os::GENERIC_READ, os::ERROR_PATH_NOT_FOUND},
      {"a folder opened as a file", dir.path(), os::GENERIC_READ | os::GENERIC_WRITE, os::ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    os::File f;
    EXPECT_FALSE(f.Open(c.path, c.access, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE)) << c.what;
    EXPECT_EQ(os::GetLastError(), c.expected) << c.what;
  }
  os::File closed;
  EXPECT_EQ(closed.Seek(0, os::FILE_BEGIN), -1);
  EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_HANDLE);
}

TEST(OsErrors, RunningOutOfDescriptorsIsTooManyOpenFiles) {
  TempDir dir;
  WriteFileBytes(dir.file("GUESTS.DAT"), "x");
  // The limit holds for a whole process, so it is lowered in a child; here it would starve the
  // tests that follow.
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 3;  // standard input, output and error take them all
    setrlimit(RLIMIT_NOFILE, &limit);
    os::File f;
    bool opened = f.Open(dir.file("GUESTS.DAT"), os::GENERIC_READ, os::FILE_SHARE_READ);
    // An expectation failing in the child would not reach the parent's results, so the exit code
    // carries the answer.
    _exit(!opened && os::GetLastError() == os::ERROR_TOO_MANY_OPEN_FILES ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(OsErrors, ErrnoValuesThatCannotBeProvokedHereMapAsTheEngineExpects) {
  const std::pair<int, DWORD> cases[] = {
      {ENOENT, os::ERROR_FILE_NOT_FOUND},        {ENOTDIR, os::ERROR_PATH_NOT_FOUND},
      {ENFILE, os::ERROR_TOO_MANY_OPEN_FILES},   {EROFS, os::ERROR_ACCESS_DENIED},
      {EPERM, os::ERROR_ACCESS_DENIED},          {EBADF, os::ERROR_INVALID_HANDLE},
      {ENOMEM, os::ERROR_NOT_ENOUGH_MEMORY},     {ENODEV, os::ERROR_INVALID_DRIVE},
      {ENXIO, os::ERROR_INVALID_DRIVE},          {EXDEV, os::ERROR_NOT_SAME_DEVICE},
      {ENOSPC, os::ERROR_DISK_FULL},             {EWOULDBLOCK, os::ERROR_SHARING_VIOLATION},
      {EPROTO, os::ERROR_GEN_FAILURE},
  };
  for (auto [err, code] : cases) EXPECT_EQ(os::ErrnoToWin32(err), code) << err;
}

}  // namespace
