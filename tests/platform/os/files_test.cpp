/*
 * Exercises the file layer on real files in temporary folders: share modes, byte range locks,
 * names in another case, reads and writes at positions, copying and replacing whole files. Many
 * tests walk a table of cases and try the conflicting call from a second File here, from a forked
 * child, or both, because conflicts must be found within one process and between processes. A
 * child answers by its exit code or over a pipe. The last error is read before another file call
 * can change it. The replace tests steer a write through a fault hook shared by the process, and
 * clear it after the call under test.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

constexpr DWORD RW = os::GENERIC_READ | os::GENERIC_WRITE;
constexpr DWORD R = os::GENERIC_READ;
// A share value says what others may do while the file is open. So DENY_WRITE is the read share
// alone, and EXCLUSIVE, with no bit set, lets nobody else in.
constexpr DWORD SHARE_ALL = os::FILE_SHARE_READ | os::FILE_SHARE_WRITE;
constexpr DWORD DENY_WRITE = os::FILE_SHARE_READ;
constexpr DWORD EXCLUSIVE = 0;

// Runs Body in a child process and returns its exit code (0-255). The child
// leaves with _exit so nothing of the test framework runs twice.
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 255, a value that none of the bodies here returns, so a crash
  // cannot pass for an answer.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Two opens of one file, the second tried while the first is still open. It gets in only when each
// side's share admits the other side's access, so the order of the two does not matter to the
// rule.
struct ShareCase {
  const char* what;
  DWORD first_access, first_share;
  DWORD second_access, second_share;
  bool second_opens;
};

// In "shared writer then deny-write reader" the first open admits everything, but it may write
// while the second shares only reads, so the second is refused. A check of the first open's share
// alone would let it in.
const ShareCase kShareCases[] = {
    {"exclusive then exclusive", RW, EXCLUSIVE, RW, EXCLUSIVE, false},
    {"exclusive then shared", RW, EXCLUSIVE, RW, SHARE_ALL, false},
    {"exclusive reader then shared reader", R, EXCLUSIVE, R, SHARE_ALL, false},
    {"shared then exclusive", RW, SHARE_ALL, RW, EXCLUSIVE, false},
    {"shared then shared", RW, SHARE_ALL, RW, SHARE_ALL, true},
    {"deny-write reader then shared reader", R, DENY_WRITE, R, SHARE_ALL, true},
    {"deny-write reader then deny-write reader", R, DENY_WRITE, R, DENY_WRITE, true},
    {"deny-write reader then shared writer", R, DENY_WRITE, RW, SHARE_ALL, false},
    {"shared writer then deny-write reader", RW, SHARE_ALL, R, DENY_WRITE, false},
    {"reader sharing only reads then a writer", R, os::FILE_SHARE_READ, RW, SHARE_ALL, false},
    {"reader sharing only writes then a reader", R, os::FILE_SHARE_WRITE, R, SHARE_ALL, false},
};

TEST(OsFileShareModes, SecondOpenInThisProcessFollowsTheShareModes) {
  TempDir dir;
  std::string path = dir.file("GUESTS.DAT");
  WriteFileBytes(path, "abc");
  for (const ShareCase& c : kShareCases) {
    os::File first, second;
    ASSERT_TRUE(first.Open(path, c.first_access, c.first_share)) << c.what;
    EXPECT_EQ(second.Open(path, c.second_access, c.second_share), c.second_opens) << c.what;
    if (!c.second_opens) {
      EXPECT_EQ(os::GetLastError(), os::ERROR_SHARING_VIOLATION) << c.what;
    }
    // Once the first is closed, the second always gets in.
    first.Close();
    // Where the try above succeeded, second is still open here, so these rows also show that Open
    // may be called on a File that is already open.
    EXPECT_TRUE(second.Open(path, c.second_access, c.second_share)) << c.what;
  }
}

TEST(OsFileShareModes, SecondOpenInAnotherProcessFollowsTheShareModes) {
  TempDir dir;
  std::string path = dir.file("GUESTS.DAT");
  WriteFileBytes(path, "abc");
  for (const ShareCase& c : kShareCases) {
    os::File first;
    ASSERT_TRUE(first.Open(path, c.first_access, c.first_share)) << c.what;
    // The body gives 1 for opened and 0 for refused. The child also inherits a copy of first
    // through the fork, and its own open must still be judged against the parent's.
    int opened = InChild([&] {
      os::File second;
      return second.Open(path, c.second_access, c.second_share) ? 1 : 0;
    });
    EXPECT_EQ(opened, c.second_opens ? 1 : 0) << c.what;
  }
}

TEST(OsFileShareModes, CreatingOrEmptyingAFileOpenElsewhereIsRefusedAndKeepsItsBytes) {
  TempDir dir;
  std::string path = dir.file("SETTINGS.DAT");
  WriteFileBytes(path, "precious table bytes");
  struct Case {
    const char* what;
    DWORD disposition;
    DWORD share;  // even a creator that shares everything may not empty it
  } cases[] = {{"create always", os::CREATE_ALWAYS, EXCLUSIVE},
               {"create always, sharing", os::CREATE_ALWAYS, SHARE_ALL},
               {"truncate existing", os::TRUNCATE_EXISTING, EXCLUSIVE},
               {"truncate existing, sharing", os::TRUNCATE_EXISTING, SHARE_ALL}};
  for (const Case& c : cases) {
    os::File reader;
    ASSERT_TRUE(reader.Open(path, R, SHARE_ALL));
    os::File creator;
    EXPECT_FALSE(creator.Open(path, RW, c.share, c.disposition)) << c.what;
    EXPECT_EQ(os::GetLastError(), os::ERROR_SHARING_VIOLATION) << c.what;
    EXPECT_EQ(InChild([&] {
                os::File other;
                return other.Open(path, RW, c.share, c.disposition) ? 1 : 0;
              }),
              0)
        << c.what;
    // Compared after both refusals, because an open that cut the file first and noticed the
    // conflict afterwards would return false and still have lost the contents.
    EXPECT_EQ(ReadFileBytes(path), "precious table bytes") << c.what;
  }
  // Not open anywhere: the file is emptied, and says it was there already.
  os::File creator;
  // Each reader was closed at the end of its round, so even an exclusive creator gets in. The last
  // error is set although the open succeeds: it tells a file that was emptied from one that was
  // newly made.
  ASSERT_TRUE(creator.Open(path, RW, EXCLUSIVE, os::CREATE_ALWAYS));
  EXPECT_EQ(os::GetLastError(), os::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(creator.Size(), 0);
}

TEST(OsFileShareModes, DeleteAndRenameAreRefusedWhileTheFileIsOpenAnywhere) {
  TempDir dir;
  std::string path = dir.file("BUDGET.DAT");
  WriteFileBytes(path, "x");
  {
    // The block closes this File before the fork below, so the later refusals can come only from
    // the child's open.
    os::File open_here;
    ASSERT_TRUE(open_here.Open(path, R, SHARE_ALL));
    EXPECT_FALSE(os::DeleteFile(path));
    EXPECT_EQ(os::GetLastError(), os::ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(os::RenameFile(path, dir.file("OTHER.DAT")));
    EXPECT_EQ(os::GetLastError(), os::ERROR_SHARING_VIOLATION);
  }
  // Held by another process (which waits for us to let it go).
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  pid_t pid = fork();
  if (pid == 0) {
    os::File held;
    // The child sends its byte only after its Open has returned, and the parent reads that byte
    // before trying to delete, so the two cannot run in the wrong order. The child then blocks in
    // read and keeps the file open until the parent answers.
    char c = held.Open(path, R, SHARE_ALL) ? 'y' : 'n';
    (void)!write(from_child[1], &c, 1);
    (void)!read(to_child[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(from_child[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(os::DeleteFile(path));
  EXPECT_FALSE(os::RenameFile(path, dir.file("OTHER.DAT")));
  ASSERT_EQ(write(to_child[1], "x", 1), 1);
  // Sending the byte only tells the child to go. Its open is surely gone once the process has
  // ended, and the rename below depends on that.
  waitpid(pid, nullptr, 0);
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);

  EXPECT_TRUE(os::RenameFile(path, dir.file("OTHER.DAT")));
  // Asked for in lower case while the entry is OTHER.DAT, so the delete goes through the case
  // lookup too.
  EXPECT_TRUE(os::DeleteFile(dir.file("other.dat")));
  EXPECT_FALSE(os::FileExists(dir.file("OTHER.DAT")));
  EXPECT_FALSE(os::DeleteFile(dir.file("OTHER.DAT")));
  EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);
}

TEST(OsFileShareModes, AFileTakenBackUnmarkedComesBackWithItsSizeUnlessRemoved) {
  // What happens to the file between SetAside and TakeBackUnmarked. The File remembers which file
  // it had, not just the path, so a file that was removed or replaced does not come back. A failed
  // ASSERT inside meanwhile returns from that function only, and the case goes on.
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> meanwhile;
    bool comes_back;
  };
  const Case cases[] = {
      {"left alone", [](const std::string&) {}, true},
      {"written by another open", [](const std::string& path) {
         os::File g;
         ASSERT_TRUE(g.Open(path, RW, EXCLUSIVE));
         // Four bytes at offset 4 follow the four of "kept" and make 8, so the size given back
         // must be the one found at the take back and not the one from before.
         ASSERT_TRUE(g.WriteAt(4, "more", 4));
       },
       true},
      {"removed", [](const std::string& path) { ASSERT_TRUE(os::DeleteFile(path)); }, false},
      {"replaced by a new file of the same name",
       [](const std::string& path) {
         // Afterwards the path leads to a file again, but to another one. The expected error is
         // the same as for a file that was only removed.
         ASSERT_TRUE(os::DeleteFile(path));
         WriteFileBytes(path, "new");
       },
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("GUESTS.TXJ");
    os::File f;
    ASSERT_TRUE(f.Open(path, RW, EXCLUSIVE, os::CREATE_NEW)) << c.what;
    ASSERT_TRUE(f.WriteAt(0, "kept", 4));
    f.SetAside();
    c.meanwhile(path);
    Int64 size = -1;
    EXPECT_EQ(f.TakeBackUnmarked(&size), c.comes_back) << c.what;
    EXPECT_EQ(f.IsOpen(), c.comes_back) << c.what;
    if (!c.comes_back) {
      EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND) << c.what;
      continue;
    }
    EXPECT_EQ(size, static_cast<Int64>(ReadFileBytes(path).size())) << c.what;
    // No markers: another open is not refused, and setting aside again
    // and taking back with the markers still work.
    EXPECT_EQ(InChild([&] {
                os::File g;
                return g.Open(path, RW, SHARE_ALL) ? 0 : 1;
              }),
              0)
        << c.what;
    f.SetAside();
    EXPECT_TRUE(f.TakeBack()) << c.what;
    os::File other;
    EXPECT_FALSE(other.Open(path, R, SHARE_ALL)) << c.what << ": exclusive again";
  }
}

// The status an open found is given once, to a caller asking about the
// descriptor that open gave, and only while nothing through a File has
// written, cut, set aside or closed it, and no other open came after.
TEST(OsFileShareModes, TheStatusAtOpenIsTheFilesOwnUntilAnythingMayHaveChangedIt) {
  // A call made between opening f and asking for its status, and whether the status is still given
  // after it. The second File is passed in so that it stays open once the function returns.
  struct Case {
    const char* what;
    std::function<void(os::File& f, os::File& other, const std::string& otherPath)> meanwhile;
    bool given;
  };
  const Case cases[] = {
      {"nothing meanwhile", [](os::File&, os::File&, const std::string&) {}, true},
      {"a read", [](os::File& f, os::File&, const std::string&) {
         char b[4];
         std::size_t done = 0;
         ASSERT_TRUE(f.ReadAt(0, b, 4, &done));
       },
       true},
      {"a write", [](os::File& f, os::File&, const std::string&) { ASSERT_TRUE(f.WriteAt(0, "x", 1)); }, false},
      {"a cut", [](os::File& f, os::File&, const std::string&) { ASSERT_TRUE(f.Truncate(2)); }, false},
      {"set aside and taken back", [](os::File& f, os::File&, const std::string&) {
         f.SetAside();
         ASSERT_TRUE(f.TakeBack());
       },
       false},
      {"another open", [](os::File&, os::File& other, const std::string& otherPath) {
         ASSERT_TRUE(other.Open(otherPath, RW, SHARE_ALL));
       },
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("GUESTS.DAT");
    const std::string otherPath = dir.file("GUESTS.IDX");
    WriteFileBytes(path, "guests");
    WriteFileBytes(otherPath, "keys");
    os::File f, other;
    ASSERT_TRUE(f.Open(path, RW, SHARE_ALL)) << c.what;
    struct stat st {};
    // The test's own fstat gives the values to compare with. It does not go through a File, so the
    // stored status stays available, as the row "nothing meanwhile" needs.
    ASSERT_EQ(::fstat(f.Descriptor(), &st), 0);
    c.meanwhile(f, other, otherPath);
    os::FileStatus status;
    ASSERT_EQ(os::File::StatusAtOpen(f.Descriptor(), status), c.given) << c.what;
    if (c.given) {
      EXPECT_EQ(status.Device, static_cast<unsigned long long>(st.st_dev)) << c.what;
      EXPECT_EQ(status.Inode, static_cast<unsigned long long>(st.st_ino)) << c.what;
      // The six bytes of "guests".
      EXPECT_EQ(status.Size, 6) << c.what;
      EXPECT_EQ(status.ChangeSeconds, st.st_ctim.tv_sec) << c.what;
      EXPECT_EQ(status.ChangeNanoseconds, st.st_ctim.tv_nsec) << c.what;
      EXPECT_FALSE(os::File::StatusAtOpen(f.Descriptor(), status)) << c.what << ": given once";
    }
    // The status belongs to the latest open. In the row "another open" f has lost its own because
    // other was opened after it, and here other can still ask for its one.
    if (other.IsOpen()) EXPECT_TRUE(os::File::StatusAtOpen(other.Descriptor(), status)) << c.what;
  }
  // A closed file's descriptor, which the next open may get again.
  TempDir dir;
  os::File f;
  ASSERT_TRUE(f.Open(dir.file("A.DAT"), RW, SHARE_ALL, os::CREATE_NEW));
  os::File g;
  ASSERT_TRUE(g.Open(dir.file("A.DAT"), RW, SHARE_ALL));
  // g was opened after f, so the status at hand is g's, and closing g must drop it. The number is
  // kept from before the close, because a closed File has no descriptor to ask about.
  const int descriptor = g.Descriptor();
  g.Close();
  os::FileStatus status;
  EXPECT_FALSE(os::File::StatusAtOpen(descriptor, status));
}

TEST(OsFileShareModes, AFileSetAsideIsClosedToOthersAndComesBackOnlyAsTheSameFile) {
  // Unlike the unmarked take back, TakeBack has to claim the exclusive open again. An exclusive
  // open elsewhere therefore makes it fail with a sharing violation, while a file that is gone,
  // replaced or renamed counts as not found.
  struct Case {
    const char* what;
    std::function<void(const std::string& path, os::File& other)> meanwhile;
    bool comes_back;
    DWORD error;
  };
  const Case cases[] = {
      {"left alone", [](const std::string&, os::File&) {}, true, os::ERROR_SUCCESS},
      {"opened exclusively and closed again by another process",
       [](const std::string& path, os::File&) {
         EXPECT_EQ(InChild([&] {
                     os::File f;
                     return f.Open(path, RW, EXCLUSIVE) ? 0 : 1;
                   }),
                   0);
       },
       true, os::ERROR_SUCCESS},
      {"still open exclusively elsewhere",
       [](const std::string& path, os::File& other) { ASSERT_TRUE(other.Open(path, RW, EXCLUSIVE)); }, false,
       os::ERROR_SHARING_VIOLATION},
      {"removed", [](const std::string& path, os::File&) { ASSERT_TRUE(os::DeleteFile(path)); }, false,
       os::ERROR_FILE_NOT_FOUND},
      {"replaced by a new file of the same name",
       [](const std::string& path, os::File&) {
         ASSERT_TRUE(os::DeleteFile(path));
         WriteFileBytes(path, "new");
       },
       false, os::ERROR_FILE_NOT_FOUND},
      {"renamed away", [](const std::string& path, os::File&) { ASSERT_TRUE(os::RenameFile(path, path + ".OLD")); },
       false, os::ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("GUESTS.TXJ");
    os::File f;
    ASSERT_TRUE(f.Open(path, RW, EXCLUSIVE, os::CREATE_NEW)) << c.what;
    ASSERT_TRUE(f.WriteAt(0, "kept", 4));
    ASSERT_TRUE(f.Lock(10, 1));
    f.SetAside();
    EXPECT_FALSE(f.IsOpen()) << c.what;
    EXPECT_FALSE(f.WriteAt(0, "gone", 4)) << c.what << ": no transfers while set aside";
    // Declared outside the meanwhile function so that a case can leave the file open exclusively
    // until TakeBack has been tried.
    os::File other;
    // The range lock went with the markers.
    EXPECT_EQ(InChild([&] {
                os::File g;
                return g.Open(path, RW, SHARE_ALL) && g.Lock(10, 1) ? 0 : 1;
              }),
              0)
        << c.what;
    c.meanwhile(path, other);
    EXPECT_EQ(f.TakeBack(), c.comes_back) << c.what;
    // The rows that come back expect ERROR_SUCCESS, so a take back that works has to leave the
    // last error clear and not merely return true.
    EXPECT_EQ(os::GetLastError(), c.error) << c.what;
    EXPECT_EQ(f.IsOpen(), c.comes_back) << c.what;
    if (!c.comes_back) continue;
    char got[5] = {};
    size_t done = 0;
    EXPECT_TRUE(f.ReadAt(0, got, 4, &done) && done == 4 && std::string(got) == "kept") << c.what;
    EXPECT_FALSE(other.Open(path, R, SHARE_ALL)) << c.what << ": exclusive again";
    EXPECT_FALSE(os::DeleteFile(path)) << c.what;
  }
  // With no earlier SetAside there is no file to look for, so the error is an invalid handle and
  // not a missing file.
  os::File never;
  EXPECT_FALSE(never.TakeBack());
  EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_HANDLE);
}

TEST(OsFileNames, RenameNeverReplacesAFileButMayChangeTheCaseOfItsOwnName) {
  TempDir dir;
  WriteFileBytes(dir.file("A.DAT"), "a");
  WriteFileBytes(dir.file("b.dat"), "b");
  EXPECT_FALSE(os::RenameFile(dir.file("A.DAT"), dir.file("b.dat")));
  EXPECT_EQ(os::GetLastError(), os::ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(os::RenameFile(dir.file("A.DAT"), dir.file("B.DAT")));  // b.dat under another case
  EXPECT_EQ(ReadFileBytes(dir.file("b.dat")), "b");
  EXPECT_EQ(ReadFileBytes(dir.file("A.DAT")), "a");

  // Both arguments are a.dat while the entry is A.DAT. The source is found through the case
  // lookup, and the target that already exists is the same file, so this counts as a change of
  // case and not as a collision.
  EXPECT_TRUE(os::RenameFile(dir.file("a.dat"), dir.file("a.dat")));
  EXPECT_EQ(ReadFileBytes(dir.file("a.dat")), "a");
  // access is given the exact name and does no case lookup, so it shows what the entry is really
  // called now.
  EXPECT_EQ(access((dir.path() + "/a.dat").c_str(), F_OK), 0);
  EXPECT_NE(access((dir.path() + "/A.DAT").c_str(), F_OK), 0);
}

TEST(OsFileNames, MissingNamesResolveToTheOnlyEntryThatDiffersInCase) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("Data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("Data/Sub").c_str(), 0755), 0);
  WriteFileBytes(dir.file("Data/Sub/GuestLst.dat"), "guests");
  WriteFileBytes(dir.file("Data/x.dat"), "lower");
  WriteFileBytes(dir.file("Data/X.DAT"), "upper");
  // Every part of the path is matched by itself, and a backslash separates parts like a slash. In
  // the last row data becomes Data, then missing matches nothing, so it and the name after it stay
  // as they were asked.
  struct Case {
    std::string asked;
    std::string resolved;
  } cases[] = {
      {"Data/Sub/GuestLst.dat", "Data/Sub/GuestLst.dat"},
      {"data/SUB/GUESTLST.DAT", "Data/Sub/GuestLst.dat"},
      {"DATA\\sub\\guestlst.DAT", "Data/Sub/GuestLst.dat"},
      {"Data/x.dat", "Data/x.dat"},              // exact names win
      {"Data/X.dat", "Data/X.dat"},              // two candidates: no guess
      {"data/NEW.DAT", "Data/NEW.DAT"},          // new files keep the given case
      {"data/missing/GUESTLST.DAT", "Data/missing/GUESTLST.DAT"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(os::ResolvePath(dir.path() + "/" + c.asked), dir.path() + "/" + c.resolved) << c.asked;

  os::File f;
  // The folder's own path has forward slashes and the rest has backslashes, so one path mixes
  // both.
  ASSERT_TRUE(f.Open(dir.path() + "\\DATA\\SUB\\GUESTLST.DAT", R, SHARE_ALL));
  char buf[6];
  std::size_t done = 0;
  ASSERT_TRUE(f.Read(buf, 6, &done));
  EXPECT_EQ(std::string(buf, done), "guests");
  // x.dat and X.DAT both match, so the name is left as asked and nothing is opened, instead of one
  // of the two being picked.
  EXPECT_FALSE(f.Open(dir.file("Data/X.dat"), R, SHARE_ALL));
  EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);
  // A missing folder gives another code than a missing file in a folder that exists, so a caller
  // can tell the two apart.
  EXPECT_FALSE(f.Open(dir.file("Nowhere/X.dat"), R, SHARE_ALL));
  EXPECT_EQ(os::GetLastError(), os::ERROR_PATH_NOT_FOUND);
  // Here the lookup succeeds and leads to the directory Data, and it is the open that is refused.
  EXPECT_FALSE(f.Open(dir.file("data"), R, SHARE_ALL));
  EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED);
}

// A name missing in its case is looked for again after every change of its
// directory, however soon after the last look, and from one look to the next.
TEST(OsFileNames, AnotherCaseIsFoundAgainAfterEveryChangeOfTheDirectory) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("Data").c_str(), 0755), 0);
  const std::string asked = dir.file("Data/guests.txj");
  // Each step works on the directory the one before it left, so the order matters. After "a second
  // spelling beside it" both Guests.Txj and GUESTS.txj match guests.txj, so the asked name comes
  // back unchanged, just as when nothing matches.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string resolved;  // under Data/
  } steps[] = {
      {"nothing there", [] {}, "guests.txj"},
      {"asked again", [] {}, "guests.txj"},
      {"made in another case", [&] { WriteFileBytes(dir.file("Data/GUESTS.TXJ"), "j"); }, "GUESTS.TXJ"},
      {"renamed to a third case",
       [&] { ASSERT_EQ(rename(dir.file("Data/GUESTS.TXJ").c_str(), dir.file("Data/Guests.Txj").c_str()), 0); },
       "Guests.Txj"},
      {"a second spelling beside it", [&] { WriteFileBytes(dir.file("Data/GUESTS.txj"), "k"); }, "guests.txj"},
      {"both removed",
       [&] {
         ASSERT_EQ(unlink(dir.file("Data/Guests.Txj").c_str()), 0);
         ASSERT_EQ(unlink(dir.file("Data/GUESTS.txj").c_str()), 0);
       },
       "guests.txj"},
      {"made once more", [&] { WriteFileBytes(dir.file("Data/GUESTS.TXJ"), "l"); }, "GUESTS.TXJ"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Step& s : steps) {
      s.change();
      EXPECT_EQ(os::ResolvePath(asked), dir.file("Data/") + s.resolved) << s.what << ", round " << round;
      // Asked twice with no change between, so an answer remembered from the first look has to be
      // as right as a fresh one.
      EXPECT_EQ(os::ResolvePath(asked), dir.file("Data/") + s.resolved) << s.what << " (again), round " << round;
      // No step makes a file called exactly guests.txj, so getting that name back means that no
      // single match was found and FileExists must say no.
      EXPECT_EQ(os::FileExists(asked), s.resolved != "guests.txj") << s.what << ", round " << round;
    }
    // The second round with the directory's times well before the clock's tick.
    ASSERT_EQ(unlink(dir.file("Data/GUESTS.TXJ").c_str()), 0);
    usleep(20000);
  }
}

// Links: a file reached through a link is deleted as a name (the target stays),
// and a link whose target is gone can still be deleted, also by another case.
TEST(OsFileNames, DeleteRemovesLinksAlsoWhenTheirTargetIsGone) {
  TempDir dir;
  WriteFileBytes(dir.file("Target.dat"), "kept");
  // symlink stores its target without looking for it, so the second link can point to a file that
  // was never made.
  ASSERT_EQ(symlink(dir.file("Target.dat").c_str(), dir.file("Live.lnk").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("Gone.dat").c_str(), dir.file("Dangling.lnk").c_str()), 0);
  EXPECT_TRUE(os::DeleteFile(dir.file("LIVE.LNK")));
  EXPECT_EQ(ReadFileBytes(dir.file("Target.dat")), "kept");
  EXPECT_TRUE(os::DeleteFile(dir.file("dangling.lnk")));
  struct stat st;
  // lstat looks at the link itself. stat would fail on this link whether it had been deleted or
  // not, because its target does not exist.
  EXPECT_NE(lstat(dir.file("Dangling.lnk").c_str(), &st), 0);
  EXPECT_FALSE(os::DeleteFile(dir.file("Dangling.lnk")));
  EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);
}

// A file exists under its name in any case, also through a link; a
// directory, a link to nothing and a missing name are no files.
TEST(OsFileNames, FileExistsFollowsLinksAndCaseButNotToDirectories) {
  TempDir dir;
  WriteFileBytes(dir.file("Guests.dat"), "g");
  ASSERT_TRUE(os::CreateDirectory(dir.file("Sub.dat")));
  ASSERT_EQ(symlink(dir.file("Guests.dat").c_str(), dir.file("Live.lnk").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("Gone.dat").c_str(), dir.file("Dangling.lnk").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("Sub.dat").c_str(), dir.file("Folder.lnk").c_str()), 0);
  // For a link the target decides: Live.lnk leads to a file and counts, Folder.lnk leads to a
  // directory and does not. Guests.da is only the beginning of an existing name, so a partial
  // match is not enough.
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"Guests.dat", true}, {"GUESTS.DAT", true},    {"Live.lnk", true},     {"live.LNK", true},
      {"Sub.dat", false},   {"Dangling.lnk", false}, {"dangling.lnk", false}, {"Folder.lnk", false},
      {"Gone.dat", false},  {"Guests.da", false},
  };
  for (const auto& c : cases) EXPECT_EQ(os::FileExists(dir.file(c.name)), c.exists) << c.name;
}

TEST(OsFileNames, ListingMatchesMasksWithoutRegardToCase) {
  TempDir dir;
  for (const char* name : {"GUESTS.DAT", "guests.idx", "Budget.dat", "b.DAT", "notes", ".hidden.dat"})
    WriteFileBytes(dir.file(name), "1234");
  ASSERT_EQ(mkdir(dir.file("SUB.DAT").c_str(), 0755), 0);
  // Puts the listing into one string, with a slash after a directory, so that names, order and
  // kind are compared together. The order is by byte value: the dot comes before capitals and
  // capitals before small letters, so b.DAT follows SUB.DAT.
  auto names = [&](const std::string& mask) {
    std::string out;
    for (const os::DirEntry& e : os::ListDirectory(dir.path(), mask))
      out += e.name + (e.IsDirectory() ? "/ " : " ");
    return out;
  };
  // The mask *.* also takes notes, which has no dot, as it does on Windows. The mask *s finds only
  // notes, so a mask has to match to the end of the name.
  struct Case {
    const char* mask;
    const char* listed;
  } cases[] = {
      {"*.dat", ".hidden.dat Budget.dat GUESTS.DAT SUB.DAT/ b.DAT "},
      {"?.dat", "b.DAT "},
      {"guests.*", "GUESTS.DAT guests.idx "},
      {"*.*", ".hidden.dat Budget.dat GUESTS.DAT SUB.DAT/ b.DAT guests.idx notes "},
      {"*s", "notes "},
      {"*.DB", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.mask), c.listed) << c.mask;
  auto list = os::ListDirectory(dir.path(), "budget.dat");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size, 4);
  EXPECT_EQ(list[0].attributes & (os::FILE_ATTRIBUTE_DIRECTORY | os::FILE_ATTRIBUTE_HIDDEN), 0u);
  EXPECT_TRUE(os::ListDirectory(dir.file("missing"), "*").empty());
}

// Temporary folders come from $TMPDIR when it is set, are new each time and
// are this user's alone; a $TMPDIR that does not exist gives no folder.
TEST(OsFileNames, TemporaryFoldersAreNewPrivateAndUnderTmpdir) {
  TempDir dir;
  const char* old = getenv("TMPDIR");
  // Copied because setenv may make the pointer from getenv invalid.
  const std::string saved = old ? old : "";
  // The slash at the end must not be doubled in the result: the check below expects exactly one
  // before the folder's name.
  setenv("TMPDIR", (dir.path() + "/").c_str(), 1);
  const std::string a = os::CreateTempDirectory("velmora-object-");
  const std::string b = os::CreateTempDirectory("velmora-object-");
  setenv("TMPDIR", dir.file("missing").c_str(), 1);
  const std::string none = os::CreateTempDirectory("x-");
  const DWORD error = os::GetLastError();
  // Put back before the first ASSERT, which could otherwise leave the test with TMPDIR still
  // changed for the tests after it. The last error was saved before this for the check at the end.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");

  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir.path() + "/velmora-object-", 0), 0u) << a;
  // One slash, the 15 characters of "velmora-object-" and 6 more that make the name unique.
  EXPECT_EQ(a.size(), dir.path().size() + 1 + 15 + 6) << a;
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(none, "");
  EXPECT_EQ(error, os::ERROR_PATH_NOT_FOUND);
}

// One step of a sequence. Whether it succeeds depends on the ranges that earlier steps left held,
// so steps cannot be moved or dropped on their own.
struct LockStep {
  int handle;  // 0 or 1: two Files of this process on one file
  bool lock;   // false: unlock
  Int64 offset, length;
  bool ok;
};

TEST(OsFileLocks, RangesConflictBetweenHandlesAndWithTheSameHandle) {
  TempDir dir;
  std::string path = dir.file("T.DAT");
  WriteFileBytes(path, "");
  // A range covers offset up to offset + length - 1. Handle 0 first holds 10 to 19, so 15+10
  // overlaps it, while 20+5 and 5+5 only touch its ends. The long range of handle 1 ends exactly
  // at 0x7FFFFFFF, the single byte handle 0 holds there, and that one byte is enough to refuse it.
  const LockStep steps[] = {
      {0, true, 10, 10, true},
      {1, true, 15, 10, false},  // overlap from another handle of this process
      {0, true, 15, 10, false},  // overlap from the same handle
      {0, true, 10, 10, false},  // the very same range again
      {1, true, 20, 5, true},    // adjacent is fine
      {1, true, 5, 5, true},
      {0, false, 10, 5, false},  // unlock needs the exact range
      {0, false, 10, 11, false},
      {1, false, 10, 10, false},  // and the handle that holds it
      {0, true, 0x7FFFFFFF, 1, true},                      // far beyond the end of an empty file
      {1, true, 0x7A0A1AFC, 0x7FFFFFFF - 0x7A0A1AFC + 1, false},
      {0, false, 10, 10, true},
      {1, true, 10, 10, true},
      {0, true, 0, 0, false},  // an empty range is refused, not a lock to the end
  };
  os::File files[2];
  for (os::File& f : files) ASSERT_TRUE(f.Open(path, RW, SHARE_ALL));
  for (const LockStep& s : steps) {
    os::File& f = files[s.handle];
    // Asking first takes nothing and foretells the lock.
    if (s.lock) EXPECT_EQ(f.CanLock(s.offset, s.length), s.ok) << s.handle << " asks " << s.offset << "+" << s.length;
    bool ok = s.lock ? f.Lock(s.offset, s.length) : f.Unlock(s.offset, s.length);
    EXPECT_EQ(ok, s.ok) << s.handle << (s.lock ? " lock " : " unlock ") << s.offset << "+" << s.length;
  }
  // Closing a handle frees its locks.
  files[1].Close();
  // Handle 1 held 5 to 9, 10 to 19 and 20 to 24. The range 15 to 24 cuts across two of these and
  // 5+5 is the third, so both calls succeed only if the close dropped all three.
  EXPECT_TRUE(files[0].Lock(15, 10));
  EXPECT_TRUE(files[0].Lock(5, 5));
}

TEST(OsFileLocks, RangesConflictBetweenProcessesUntilTheHolderCloses) {
  TempDir dir;
  std::string path = dir.file("T.DAT");
  WriteFileBytes(path, "0123456789");
  os::File holder;
  ASSERT_TRUE(holder.Open(path, RW, SHARE_ALL));
  // The file has 10 bytes, so both locks lie past its end. A range need not cover bytes that
  // exist.
  ASSERT_TRUE(holder.Lock(10, 10));
  ASSERT_TRUE(holder.Lock(0x7A0A1AFC, 1));
  // Byte 19 is the last one held and 20 the first free one, so 19+1 is refused and 20+5 is not. In
  // the same way 0+10 ends at byte 9, just before the held range.
  struct Case {
    Int64 offset, length;
    bool ok;
  } cases[] = {{15, 10, false}, {19, 1, false}, {20, 5, true}, {0, 10, true}, {0x7A0A1AFC, 1, false},
               {0x7A0A1AFD, 100, true}};
  for (const Case& c : cases) {
    // The exit code keeps four outcomes apart: 0 for refused, 1 for locked, 2 when the file did
    // not open, and 3 when CanLock foretold something other than what Lock did. Only the first two
    // can match an expected value.
    int got = InChild([&] {
      os::File other;
      if (!other.Open(path, RW, SHARE_ALL)) return 2;
      const bool lockable = other.CanLock(c.offset, c.length);
      const bool locked = other.Lock(c.offset, c.length);
      return lockable != locked ? 3 : locked ? 1 : 0;
    });
    EXPECT_EQ(got, c.ok ? 1 : 0) << c.offset << "+" << c.length;
  }
  holder.Close();
  EXPECT_EQ(InChild([&] {
              os::File other;
              return other.Open(path, RW, SHARE_ALL) && other.Lock(15, 10) ? 1 : 0;
            }),
            1);
}

TEST(OsFileLocks, ARunOfNeighbouringLocksIsReleasedAtOnceOnlyWhenHeldWhole) {
  TempDir dir;
  std::string path = dir.file("T.DAT");
  WriteFileBytes(path, "");
  os::File holder;
  ASSERT_TRUE(holder.Open(path, RW, SHARE_ALL));
  // These are separate one-byte locks that form a run from 10 to 14, a run of 30 and 31, and 33
  // alone. Byte 32 is the gap that makes the request for 30 to 33 fail.
  for (Int64 b : {10, 11, 12, 13, 14, 30, 31, 33}) ASSERT_TRUE(holder.Lock(b, 1));
  // Probes from a child, as another process would. A lock it gets goes away when the child closes
  // its File and ends, so asking changes nothing for the checks that follow.
  auto othersMayLock = [&](Int64 offset) {
    return InChild([&] {
             os::File other;
             return other.Open(path, RW, SHARE_ALL) && other.Lock(offset, 1) ? 1 : 0;
           }) == 1;
  };
  // A run with a byte not held, or reaching past the held bytes, is
  // refused and leaves every lock in place.
  EXPECT_FALSE(holder.UnlockRun(30, 4));
  // The range 10+6 reaches byte 15 and 9+3 starts at byte 9, neither of which is held. A missing
  // byte at either end spoils the run as much as one in the middle.
  EXPECT_FALSE(holder.UnlockRun(10, 6));
  EXPECT_FALSE(holder.UnlockRun(9, 3));
  EXPECT_FALSE(othersMayLock(30));
  EXPECT_FALSE(othersMayLock(14));
  // The whole run goes, and nothing beside it.
  EXPECT_TRUE(holder.UnlockRun(10, 5));
  for (Int64 b : {10, 12, 14}) EXPECT_TRUE(othersMayLock(b)) << b;
  EXPECT_FALSE(holder.Unlock(12, 1)) << "the run's locks are no longer held";
  EXPECT_TRUE(holder.Lock(12, 1)) << "and may be taken again";
  EXPECT_FALSE(othersMayLock(31));
  // The range 30+2 stops before the gap, so 33 is still held and needs an Unlock of its own.
  EXPECT_TRUE(holder.UnlockRun(30, 2));
  EXPECT_TRUE(holder.Unlock(33, 1));
}

TEST(OsFileLocks, AProgramStartedAfterALockDoesNotKeepItOnceWeClose) {
  TempDir dir;
  std::string path = dir.file("T.DAT");
  WriteFileBytes(path, "");
  os::File holder;
  ASSERT_TRUE(holder.Open(path, RW, SHARE_ALL));
  ASSERT_TRUE(holder.Lock(100, 1));

  // The child execs cat, which waits on its input; the status pipe closes on a
  // successful exec, so when our read sees its end the program is running.
  int input[2], status[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe2(status, O_CLOEXEC), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], 0);
    // Without this cat would itself hold the writing end of the pipe it reads from, and would
    // never see the end of its input.
    close(input[1]);
    execl("/bin/cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  // The read below ends only when no process has the writing end open, so the parent has to give
  // up its copy first.
  close(status[1]);
  char c;
  EXPECT_EQ(read(status[0], &c, 1), 0);
  close(status[0]);

  // The fork gave the child a copy of the holder's descriptor. If it had lived on in cat, what is
  // tied to it could outlast this Close, and the exclusive open and the lock below would then be
  // refused.
  holder.Close();
  os::File next;
  ASSERT_TRUE(next.Open(path, RW, EXCLUSIVE));  // nothing holds the file either
  EXPECT_TRUE(next.Lock(100, 1));
  // cat ends when its input does, so this has to come before waitpid, which would otherwise wait
  // forever.
  close(input[1]);
  waitpid(pid, nullptr, 0);
}

TEST(OsFileLocks, AFileWeMayOnlyReadStillLocksAgainstItself) {
  TempDir dir;
  std::string path = dir.file("T.IDX");
  WriteFileBytes(path, "idx");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(os::IsReadOnlyFile(path));
  EXPECT_NE(os::GetFileAttributes(path) & os::FILE_ATTRIBUTE_READONLY, 0u);

  os::File f;
  EXPECT_FALSE(f.Open(path, RW, SHARE_ALL));
  EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(f.Open(path, RW, EXCLUSIVE, os::CREATE_ALWAYS));
  EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED);
  // On Linux, deleting a file takes write permission on its folder and not on the file. The
  // refusal therefore has to come from DeleteFile heeding the file's own read-only mode.
  EXPECT_FALSE(os::DeleteFile(path));
  EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED);

  ASSERT_TRUE(f.Open(path, R, SHARE_ALL));
  // fcntl gives no write lock on a descriptor opened only for reading, yet a File opened with R
  // must still get its range, and the second request for the same byte shows that the range
  // excludes others.
  EXPECT_TRUE(f.Lock(0x7A0A1AFC, 1));
  EXPECT_FALSE(f.Lock(0x7A0A1AFC, 1));
  EXPECT_FALSE(f.Write("z", 1));
  EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(f.Unlock(0x7A0A1AFC, 1));
  EXPECT_EQ(ReadFileBytes(path), "idx");
}

TEST(OsFileIo, OnlyPlainFilesOpen) {
  TempDir dir;
  ASSERT_TRUE(os::CreateDirectory(dir.file("SUB.DAT")));
  // A plain open of a pipe for reading waits until somebody opens it for writing, so an Open that
  // waited would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(dir.file("PIPE.DAT").c_str(), 0644), 0);  // nobody at the other end
  struct Case {
    const char* what;
    std::string path;
    DWORD access, disposition;
  } cases[] = {
      {"directory", dir.file("sub.dat"), R, os::OPEN_EXISTING},
      {"pipe, reading", dir.file("pipe.dat"), R, os::OPEN_EXISTING},
      {"pipe, writing", dir.file("PIPE.DAT"), RW, os::OPEN_EXISTING},
      {"pipe, created over", dir.file("PIPE.DAT"), RW, os::CREATE_ALWAYS},
      {"device", "/dev/null", RW, os::OPEN_EXISTING},
  };
  for (const Case& c : cases) {
    os::File f;
    EXPECT_FALSE(f.Open(c.path, c.access, SHARE_ALL, c.disposition)) << c.what;
    EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED) << c.what;
  }
  // What cannot be opened is still listed. PIPE.DAT sorts before SUB.DAT and is marked as a system
  // file, so a caller can tell it from a plain one.
  std::vector<os::DirEntry> entries = os::ListDirectory(dir.path(), "*.dat");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "PIPE.DAT");
  EXPECT_TRUE(entries[0].attributes & os::FILE_ATTRIBUTE_SYSTEM);
  EXPECT_TRUE(entries[1].IsDirectory());
}

TEST(OsFileIo, WritesPastTheEndZeroFillAndTheEndMovesBothWays) {
  TempDir dir;
  std::string path = dir.file("B.BLB");
  os::File f;
  ASSERT_TRUE(f.Open(path, RW, EXCLUSIVE, os::CREATE_NEW));
  EXPECT_EQ(f.Seek(4, os::FILE_BEGIN), 4);
  ASSERT_TRUE(f.Write("ab", 2));
  EXPECT_EQ(ReadFileBytes(path), std::string("\0\0\0\0ab", 6));
  // The size is 6, so one back from the end is position 5, and SetEndOfFile cuts the b off there.
  // Seeking 3 on from 5 gives 8, and the same call then lengthens the file with zeros.
  EXPECT_EQ(f.Seek(-1, os::FILE_END), 5);
  ASSERT_TRUE(f.SetEndOfFile());
  EXPECT_EQ(f.Size(), 5);
  EXPECT_EQ(f.Seek(3, os::FILE_CURRENT), 8);
  ASSERT_TRUE(f.SetEndOfFile());
  EXPECT_EQ(ReadFileBytes(path), std::string("\0\0\0\0a\0\0\0", 8));

  char buf[16];
  // Set to a value that no read here can give, so a Read that left it untouched would be noticed.
  // From position 6 of 8 bytes only 2 are left, although 16 are asked for.
  std::size_t done = 99;
  EXPECT_EQ(f.Seek(6, os::FILE_BEGIN), 6);
  ASSERT_TRUE(f.Read(buf, sizeof buf, &done));  // short only at the end
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(f.Position(), 8);
  // 8 - 9 is before the start of the file. A refused seek leaves the position where it was, which
  // the checks of Position confirm after each kind of refusal.
  EXPECT_EQ(f.Seek(-9, os::FILE_CURRENT), -1);
  EXPECT_EQ(os::GetLastError(), os::ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(f.Position(), 8);
  // A position past the 64-bit range is refused, not wrapped around.
  EXPECT_EQ(f.Seek(std::numeric_limits<Int64>::max(), os::FILE_CURRENT), -1);
  EXPECT_EQ(os::GetLastError(), os::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(f.Seek(std::numeric_limits<Int64>::max(), os::FILE_END), -1);
  EXPECT_EQ(f.Position(), 8);

  // Offsets beyond 32 bits.
  const Int64 far = (Int64{5} << 30) + 3;
  // The gap between byte 8 and 5 GiB is never written, so on file systems with sparse files it
  // takes hardly any room. Truncate brings the size back to 8 afterwards.
  ASSERT_TRUE(f.WriteAt(far, "far", 3));
  EXPECT_EQ(f.Size(), far + 3);
  ASSERT_TRUE(f.ReadAt(far, buf, 3, &done));
  EXPECT_EQ(std::string(buf, done), "far");
  ASSERT_TRUE(f.Truncate(8));
  ASSERT_TRUE(f.Flush());

  os::File again;
  // f still has the file open exclusively, yet the error is that of an existing file and not a
  // sharing violation: with CREATE_NEW the existence of the name is what counts.
  EXPECT_FALSE(again.Open(path, RW, EXCLUSIVE, os::CREATE_NEW));
  EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_EXISTS);
  EXPECT_EQ(fcntl(f.Descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(OsFileIo, AGatheredWriteLaysItsPiecesSideBySideHoweverMany) {
  TempDir dir;
  std::string path = dir.file("G.IDX");
  os::File f;
  ASSERT_TRUE(f.Open(path, RW, EXCLUSIVE, os::CREATE_NEW));
  // More pieces than one request takes, empty ones among them.
  std::vector<std::string> parts;
  std::vector<os::File::Piece> pieces;
  // The write begins at offset 10 of an empty file, so ten zero bytes come before the first piece.
  std::string expected(10, '\0');
  // The lengths go round from 0 to 6, so every seventh piece is empty. Linux takes at most 1024
  // pieces in one gathered write, so 3000 of them need several requests that join without a gap.
  for (int i = 0; i < 3000; ++i) parts.emplace_back(static_cast<size_t>(i % 7), static_cast<char>('a' + i % 26));
  for (const std::string& part : parts) {
    // A piece only points into its string, so parts must not grow after this: short strings
    // usually keep their characters inside the object, and a vector that moves its elements would
    // leave the pointers dangling.
    pieces.push_back({part.data(), part.size()});
    expected += part;
  }
  ASSERT_TRUE(f.WriteGatherAt(10, pieces.data(), pieces.size()));
  EXPECT_EQ(f.Position(), 0) << "the position is not used or moved";
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_FALSE(f.WriteGatherAt(-1, pieces.data(), 1));
  EXPECT_EQ(os::GetLastError(), os::ERROR_NEGATIVE_SEEK);
  f.Close();
  os::File reader;
  ASSERT_TRUE(reader.Open(path, os::GENERIC_READ, os::FILE_SHARE_READ));
  EXPECT_FALSE(reader.WriteGatherAt(0, pieces.data(), pieces.size()));
  EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(OsFileIo, CopyCopiesEveryByteAndDoesNotOverwriteWhenAsked) {
  TempDir dir;
  std::string data(200000, '\0');
  // 7 is odd, so the bytes run through all 256 values before they repeat, zero and those above 127
  // included.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  WriteFileBytes(dir.file("SRC.DAT"), data);
  ASSERT_TRUE(os::CopyFile(dir.file("src.dat"), dir.file("DST.DAT"), true));
  EXPECT_EQ(ReadFileBytes(dir.file("DST.DAT")), data);
  WriteFileBytes(dir.file("DST.DAT"), "keep");
  // With true as the last argument the copy fails if the target exists. dst.dat is matched to
  // DST.DAT first, so a name in another case does not get round this or create a second file.
  EXPECT_FALSE(os::CopyFile(dir.file("SRC.DAT"), dir.file("dst.dat"), true));
  EXPECT_EQ(ReadFileBytes(dir.file("DST.DAT")), "keep");
  ASSERT_TRUE(os::CopyFile(dir.file("SRC.DAT"), dir.file("dst.dat"), false));
  EXPECT_EQ(ReadFileBytes(dir.file("DST.DAT")), data);
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> out;
  for (const os::DirEntry& e : os::ListDirectory(dir.path(), "*")) out.push_back(e.name);
  return out;
}

TEST(OsFileReplace, AFileIsReplacedWholeOrLeftAsItWas) {
  const struct {
    const char* what;
    const char* name;  // given to ReplaceFile
    std::function<void(const TempDir&)> before;
    int fault;  // errno of a failing write, 0 for none
    bool replaced;
    DWORD error;
    std::vector<std::string> after;  // the folder's names afterwards
  } cases[] = {
      {"a new file takes the name as given", "Plan.csv", [](const TempDir&) {}, 0, true, os::ERROR_SUCCESS,
       {"Plan.csv"}},
      {"an existing file under another case is the one replaced", "Plan.csv",
       [](const TempDir& d) { WriteFileBytes(d.file("PLAN.CSV"), "old"); }, 0, true, os::ERROR_SUCCESS,
       {"PLAN.CSV"}},
      {"a write that fails on a full disk", "Plan.csv",
       [](const TempDir& d) { WriteFileBytes(d.file("Plan.csv"), "old"); }, ENOSPC, false, os::ERROR_DISK_FULL,
       {"Plan.csv"}},
      {"a read-only file", "Plan.csv",
       [](const TempDir& d) {
         WriteFileBytes(d.file("Plan.csv"), "old");
         chmod(d.file("Plan.csv").c_str(), 0444);
       },
       0, false, os::ERROR_ACCESS_DENIED, {"Plan.csv"}},
      {"a folder under the name", "Plan.csv", [](const TempDir& d) { mkdir(d.file("Plan.csv").c_str(), 0755); }, 0,
       false, os::ERROR_ACCESS_DENIED, {"Plan.csv"}},
      {"a folder that does not exist", "none/Plan.csv", [](const TempDir&) {}, 0, false, os::ERROR_PATH_NOT_FOUND,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.before(dir);
    // Resolved before the replace, so in the second row it names PLAN.CSV, the file that has to
    // receive the new bytes though Plan.csv was given.
    const std::string target = os::ResolvePath(dir.file(c.name));
    const std::string old = os::FileExists(target) ? ReadFileBytes(target) : "";
    const std::string bytes(100000, 'n');
    // The hook's result is the errno the write fails with, and 0 lets it go on. It holds a
    // reference to this round's case, so it must be cleared before the case goes away.
    os::SetReplaceFileFault([&c](const std::string&) { return c.fault; });
    EXPECT_EQ(os::ReplaceFile(dir.file(c.name), bytes), c.replaced);
    os::SetReplaceFileFault({});
    // Read after the hook was cleared, so clearing it must not disturb the last error.
    EXPECT_EQ(os::GetLastError(), c.error);
    if (os::FileExists(target)) EXPECT_EQ(ReadFileBytes(target), c.replaced ? bytes : old);
    EXPECT_EQ(Entries(dir), c.after) << "no temporary file is left";
  }
}

TEST(OsFileReplace, AFileOpenAnywhereIsNotReplacedAndAReplacedOneKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir.file("Map.csv");
  WriteFileBytes(path, "old");
  // 0640 is neither 0600, which temporary files commonly get, nor the usual 0644, so finding it
  // again afterwards shows that it was carried over from the old file.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  {
    os::File open;
    ASSERT_TRUE(open.Open(path, R, SHARE_ALL));
    EXPECT_FALSE(os::ReplaceFile(path, "new"));
    EXPECT_EQ(os::GetLastError(), os::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFileBytes(path), "old");
  }
  ASSERT_TRUE(os::ReplaceFile(path, "new"));
  EXPECT_EQ(ReadFileBytes(path), "new");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OsFileReplace, TheTemporaryFileLiesBesideTheTargetAndIsNotInheritedByPrograms) {
  TempDir dir;
  const std::string path = dir.file("Seating.dat");
  // Looked at while the temporary file is open: its descriptor and name.
  std::vector<std::string> seen;
  os::SetReplaceFileFault([&seen, &dir](const std::string&) {
    // On Linux this folder has a link for each open descriptor of the process, named by its number
    // and leading to the open file. The temporary is thus found without knowing its name
    // beforehand.
    for (const os::DirEntry& e : os::ListDirectory("/proc/self/fd", "*")) {
      char link[4096];
      const std::string fd_path = "/proc/self/fd/" + e.name;
      const ssize_t n = readlink(fd_path.c_str(), link, sizeof link - 1);
      // The listing's own descriptor may be among the names and closed by now, in which case
      // readlink fails and the entry is skipped.
      if (n <= 0) continue;
      const std::string target(link, static_cast<std::size_t>(n));
      if (target.rfind(dir.path() + "/", 0) != 0) continue;
      const int flags = fcntl(std::stoi(e.name), F_GETFD);
      seen.push_back(target.substr(dir.path().size() + 1) + ((flags & FD_CLOEXEC) ? " cloexec" : " inherited"));
    }
    return 0;
  });
  EXPECT_TRUE(os::ReplaceFile(path, "plan"));
  os::SetReplaceFileFault({});
  ASSERT_EQ(seen.size(), 1u);
  // The temporary's name begins with the target's name and a dot, and it lies in the same folder,
  // so the final rename stays within one file system.
  EXPECT_EQ(seen[0].rfind("Seating.dat.", 0), 0u) << seen[0];
  EXPECT_NE(seen[0].find(" cloexec"), std::string::npos) << seen[0];
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"Seating.dat"});
}


namespace leftovers {

// A writer in a child process stopped inside its replace of Path, its
// temporary made and not yet written; it waits there until it is killed.
// Returns once the temporary exists.
pid_t WriterStoppedInReplace(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const int out = ready[1];
    // The hook runs when the temporary exists and is not yet written. The byte sent from here
    // therefore tells the parent that it may look for it.
    os::SetReplaceFileFault([out](const std::string&) {
      if (write(out, "x", 1) != 1) _exit(2);
      // pause returns after a signal that was handled, so it is called in a loop, and only a
      // signal that ends the process gets the child out.
      for (;;) pause();
      return 0;
    });
    os::ReplaceFile(path, "from a writer that never finishes");
    _exit(1);
  }
  // With its own writing end closed, the parent reads an end instead of waiting forever if the
  // child dies before it sends its byte.
  close(ready[1]);
  char c;
  const bool started = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  return started ? pid : -1;
}

void Kill(pid_t pid) {
  // SIGKILL cannot be caught, so the child gets no chance to clean up its temporary. The wait
  // makes sure that it is really gone before a caller goes on to a replace that judges whether the
  // writer still lives.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The names in the folder that are not in `before`.
std::vector<std::string> NewNames(const TempDir& dir, const std::vector<std::string>& before) {
  std::vector<std::string> out;
  for (const std::string& name : Entries(dir))
    if (std::find(before.begin(), before.end(), name) == before.end()) out.push_back(name);
  return out;
}

}  // namespace leftovers

// A writer killed between writing its temporary and renaming it leaves the
// temporary behind; the next replace of the same target removes it. A
// temporary whose writer still lives (another process, in the middle of its
// own replace) is not touched, nor are those of other targets or names that
// only look like a temporary.
TEST(OsFileReplace, TemporariesOfDeadWritersGoWithTheNextReplaceOfTheirTarget) {
  using leftovers::NewNames;
  TempDir dir;
  const std::string seating = dir.file("Seating.dat"), guests = dir.file("Guests.csv");
  WriteFileBytes(seating, "old plan");
  // Starts like a temporary of Seating.dat and ends in .tmp, yet it must outlive every replace
  // below.
  WriteFileBytes(dir.file("Seating.dat.notes.tmp"), "the user's own");
  std::vector<std::string> names = Entries(dir);

  const pid_t dead = leftovers::WriterStoppedInReplace(seating);
  ASSERT_GT(dead, 0);
  const std::vector<std::string> dead_temp = NewNames(dir, names);
  ASSERT_EQ(dead_temp.size(), 1u);
  EXPECT_TRUE(os::IsReplaceLeftover(dead_temp[0]));
  leftovers::Kill(dead);
  // The list is taken anew before each writer starts, so NewNames gives that writer's temporary
  // alone and not those left by earlier ones.
  names = Entries(dir);
  const pid_t other = leftovers::WriterStoppedInReplace(guests);
  ASSERT_GT(other, 0);
  const std::vector<std::string> other_temp = NewNames(dir, names);
  // This writer is dead as well, but its target is Guests.csv, so the replaces of Seating.dat must
  // leave its temporary alone.
  leftovers::Kill(other);
  names = Entries(dir);
  const pid_t living = leftovers::WriterStoppedInReplace(seating);
  ASSERT_GT(living, 0);
  const std::vector<std::string> living_temp = NewNames(dir, names);
  ASSERT_EQ(living_temp.size(), 1u);

  ASSERT_TRUE(os::ReplaceFile(seating, "new plan"));
  EXPECT_EQ(ReadFileBytes(seating), "new plan");
  std::vector<std::string> want = {"Seating.dat", "Seating.dat.notes.tmp", other_temp.at(0), living_temp[0]};
  // The unique part of a temporary's name is not known beforehand, so the expected names have to
  // be sorted like the listing.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(dir), want) << "the dead writer's temporary is gone, the living one's kept";
  // Nothing is left to remove: the dead writer's temporary went with the replace just made, and
  // the living writer's does not count as a leftover.
  EXPECT_EQ(os::RemoveLeftoverTemporaries(seating), 0);

  // Once its writer has died it goes too, as does the other target's with
  // that target's next replace.
  leftovers::Kill(living);
  ASSERT_TRUE(os::ReplaceFile(seating, "newer plan"));
  ASSERT_TRUE(os::ReplaceFile(guests, "guests"));
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"Guests.csv", "Seating.dat", "Seating.dat.notes.tmp"}));
}

// Files replaced as a group: when a rename fails half way (here a folder has
// taken a picture's name meanwhile), the key's name leads to no file, so no
// old key names a new file; once the obstacle is gone the next finish puts
// the rest in place and leaves nothing behind.
TEST(OsFileReplace, AGroupStoppedHalfWayIsCompletedByTheNextFinish) {
  TempDir dir;
  const std::string key = dir.file("plan.csv"), first = dir.file("plan1.bmp"), second = dir.file("plan2.bmp");
  WriteFileBytes(key, "old map");
  WriteFileBytes(first, "old 1");
  WriteFileBytes(second, "old 2");
  os::SetReplaceFileFault([&](const std::string& target) {
    if (target == key) {  // the key is written last: the others are ready
      // The hook puts a directory in the place of plan2.bmp just before the key is written. A file
      // cannot be renamed over a directory, and the file inside keeps it from being removed as an
      // empty one.
      unlink(second.c_str());
      mkdir(second.c_str(), 0755);
      WriteFileBytes(second + "/inside", "x");
    }
    return 0;
  });
  std::string failed;
  EXPECT_FALSE(os::ReplaceFiles({{key, "new map"}, {first, "new 1"}, {second, "new 2"}}, &failed));
  os::SetReplaceFileFault({});
  EXPECT_EQ(failed, second);
  EXPECT_FALSE(os::FileExists(key)) << "the old map is set aside while its pictures change";
  // The first picture already has its new bytes while the second could not be put in place, so the
  // group really stopped between two renames.
  EXPECT_EQ(ReadFileBytes(first), "new 1");
  EXPECT_FALSE(os::FinishReplaces(dir.path())) << "the obstacle is still there";
  EXPECT_FALSE(os::FileExists(key));

  unlink((second + "/inside").c_str());
  rmdir(second.c_str());
  // FinishReplaces is given only the folder, so the new contents have to come from what the failed
  // call left there. The key's name appears again only now, when both pictures are the new ones.
  ASSERT_TRUE(os::FinishReplaces(dir.path()));
  EXPECT_EQ(ReadFileBytes(key), "new map");
  EXPECT_EQ(ReadFileBytes(first), "new 1");
  EXPECT_EQ(ReadFileBytes(second), "new 2");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"plan.csv", "plan1.bmp", "plan2.bmp"}));
}

}  // namespace
