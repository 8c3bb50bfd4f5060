// Engine start and stop, the current session, temporary names, passwords and
// the engine's memory blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/memoryfile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbmemory.h"
#include "engine/storage/vdbsession.h"
#include "platform/os/threads.h"
#include "tests/support/tempdir.h"

namespace vdb {
namespace {

// Starts the engine, works through its current session and stops it again, checking what survives
// a repeated start, a switch of session or a repeated stop. Sessions hold their own last error,
// private directory, password list and list of in-memory files, and the current session is the one
// that errors are recorded in. Tests that call InitializeVDB end with ExitVDB, so that the next
// one begins with a fresh session. The password list and the sleep function are also tested
// without a running engine.
TEST(VdbEngineStart, StartTwiceKeepsTheFirstSessionAndStopTwiceIsHarmless) {
  InitializeVDB();
  TFileSession* first = GetCurrentFileSession();
  InitializeVDB();
  EXPECT_EQ(GetCurrentFileSession(), first);
  SetPrivateDirectory("  /priv ");
  EXPECT_EQ(GetPrivateDirectory(), "  /priv ");  // stored unchanged
  ExitVDB();
  ExitVDB();
  EXPECT_FALSE(IsVDBInitialized());
  // Caught by hand rather than with EXPECT_THROW, because the error code inside the exception
  // matters too. FAIL covers the case where nothing is thrown.
  try {
    GetCurrentFileSession();
    FAIL();
  } catch (const EVDBEngineError& e) {
    EXPECT_EQ(e.Errors(0).ErrorCode(), erNotInitialized);
  }
}

TEST(VdbEngineStart, SessionsSwitchAndKeepTheirOwnErrors) {
  InitializeVDB();
  TFileSession* main = GetCurrentFileSession();
  TFileSession* other = nullptr;
  EXPECT_EQ(StartFileSession(other), other);
  EXPECT_NE(other, main);
  EXPECT_EQ(GetCurrentFileSession(), main);  // not made current
  SetCurrentFileSession(other);
  // The error is recorded in the session that is current when it is raised, so main still reports
  // 0 below.
  EXPECT_THROW(RaiseError(erTableLocked, "B.DAT"), EVDBEngineError);
  SetCurrentFileSession(main);
  EXPECT_EQ(GetLastErrorNumber(), 0);
  SetCurrentFileSession(other);
  EXPECT_EQ(GetLastErrorNumber(), erTableLocked);
  // Main becomes current again first, so that the session being closed is not the current one.
  SetCurrentFileSession(main);
  CloseFileSession(other);
  CloseFileSession(nullptr);
  ExitVDB();
}

// The expected names start with 12345, the first five digits of this number without its sign,
// followed by a counter that begins at 0.
Int64 SevenDigitThread() { return -1234567; }
AnsiString FixedDirectory() { return "/work/data"; }

TEST(VdbEngineStart, TempFileNames) {
  testsupport::TempDir dir;
  InitializeVDB();
  SetTempFileEnvironment({SevenDigitThread, FixedDirectory});
  TFileSession* s = GetCurrentFileSession();

  // Disk, no private directory: the current directory.
  EXPECT_EQ(s->TempFile(false), "/work/data/123450.DAT");
  // In memory the private directory is used even when empty.
  EXPECT_EQ(s->TempFile(true), "123450.DAT");

  struct Case {
    const char* privateDir;
    bool inMemory;
    const char* expected;
  } cases[] = {
      {"mem", true, "mem/123450.DAT"},
      {"mem/ ", true, "mem/123450.DAT"},
  };
  for (const Case& c : cases) {
    s->PrivateDirectory = c.privateDir;
    EXPECT_EQ(s->TempFile(c.inMemory), c.expected) << c.privateDir;
  }

  // A taken name moves on to the next number, on disk and in memory.
  s->PrivateDirectory = dir.path();
  testsupport::WriteFileBytes(dir.file("123450.DAT"), "x");
  EXPECT_EQ(s->TempFile(false), dir.path() + "/123451.DAT");
  s->PrivateDirectory = "mem";
  TMemoryFile* file = nullptr;
  // Registered in other letter case on purpose: the name still counts as taken, so the counter
  // moves on to 1.
  ASSERT_GT(s->MemoryFileList()->CreateMemoryFile("MEM/123450.dat", file), 0);
  EXPECT_EQ(s->TempFile(true), "mem/123451.DAT");

  // Takes the fixed functions out again, so that later tests in this process do not get their
  // thread number and directory.
  SetTempFileEnvironment({});
  ExitVDB();
}

TEST(VdbPasswords, DuplicatesEmptyAndLetterCase) {
  InitializeVDB();
  TFileSession* s = GetCurrentFileSession();
  s->AddPassword("Secret");
  s->AddPassword("Secret");
  s->AddPassword("");
  s->AddPassword("secret");
  // Only Secret and secret remain: the session drops the repeated and the empty password, but
  // letter case makes a different one.
  EXPECT_EQ(s->PasswordList()->Count(), 2);
  EXPECT_TRUE(s->CheckForPassword("Secret"));
  EXPECT_FALSE(s->CheckForPassword(""));
  EXPECT_FALSE(s->CheckForPassword("SECRET"));
  s->DeletePassword("secret");
  EXPECT_FALSE(s->CheckForPassword("secret"));
  EXPECT_TRUE(s->CheckForPassword("Secret"));
  // Passwords are short strings: a longer one is kept, found and removed as
  // its first 255 characters.
  AnsiString longPassword(300, 'p');
  s->AddPassword(longPassword);
  EXPECT_TRUE(s->CheckForPassword(longPassword));
  s->DeletePassword(longPassword);
  EXPECT_FALSE(s->CheckForPassword(longPassword));
  s->DeleteAllPasswords();
  EXPECT_EQ(s->PasswordList()->Count(), 0);
  ExitVDB();
}

// The bare list keeps duplicates, unlike the session's AddPassword, so deleting once leaves one
// entry that is still found.
TEST(VdbPasswords, DeleteRemovesOnlyTheFirstEqualEntry) {
  TPasswordList list;
  list.AddPassword("a");
  list.AddPassword("a");
  list.DeletePassword("a");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.CheckForPassword("a"));
}

TEST(VdbMemory, BlocksAreZeroedAlsoWhenTheyGrow) {
  InitializeVDB();
  auto* block = static_cast<Byte*>(SafeGlobalAllocPtr(GMEM_ZEROMOVEABLE, 100));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0);
  // Fills the block with a non-zero value so that leftovers would show. After shrinking to 10
  // bytes and growing to 5000, bytes 10 to 99 must read zero although they held AB before.
  std::memset(block, 0xAB, 100);
  block = static_cast<Byte*>(SafeGlobalReAllocPtr(block, 10, GMEM_ZEROMOVEABLE));
  block = static_cast<Byte*>(SafeGlobalReAllocPtr(block, 5000, GMEM_ZEROMOVEABLE));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], 0xAB);
  for (int i = 10; i < 5000; ++i) ASSERT_EQ(block[i], 0) << i;
  SafeGlobalFreePtr(block);
  // The free function takes the pointer by reference and sets it to null, which makes the second
  // call below a call on null.
  EXPECT_EQ(block, nullptr);
  SafeGlobalFreePtr(block);  // null: nothing happens
  EXPECT_EQ(SafeGlobalAllocPtr(GMEM_ZEROMOVEABLE, 0), nullptr);
  ExitVDB();
}

TEST(VdbMemory, SleepWaitsMoreThanTheGivenTime) {
  Int64 start = os::GetTickCount64();
  Sleep(15);
  // Strictly more: a difference of exactly 15 ticks fails.
  EXPECT_GT(os::GetTickCount64() - start, 15);
}

}  // namespace
}  // namespace vdb
