// Disk helpers: appending files, checked copies, listing files by mask.
#include <gtest/gtest.h>

#include "engine/storage/diskfiles.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/stringlist.h"
#include "tests/support/tempdir.h"

namespace vdb {
namespace {

TEST(VdbDiskFiles, AppendCreatesOrExtendsTheTarget) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir.file("A.TXT"), "first ");
  testsupport::WriteFileBytes(dir.file("B.TXT"), "second");
  EXPECT_EQ(AppendDiskFile(dir.file("A.TXT"), dir.file("NEW.TXT")), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("NEW.TXT")), "first ");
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
  ASSERT_TRUE(writeOnly.Open(dir.file("SRC.DAT"), os::GENERIC_WRITE, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE));
  EXPECT_EQ(CopyDiskFile(writeOnly, dir.file("COPY.DAT")), -erReadError);
  os::File readOnly;
  ASSERT_TRUE(readOnly.Open(dir.file("SRC.DAT"), os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE));
  testsupport::WriteFileBytes(dir.file("OTHER.DAT"), "other bytes");
  EXPECT_EQ(CopyFromDiskFile(readOnly, dir.file("OTHER.DAT")), -erWriteError);
}

TEST(VdbDiskFiles, ListFilesByMask) {
  testsupport::TempDir dir;
  for (const char* name : {"guestlst.dat", "Budget1.DAT", "notes.txt", ".hidden.dat"}) {
    testsupport::WriteFileBytes(dir.file(name), "x");
  }
  os::CreateDirectory(dir.file("sub.dat"));
  TStringList list;
  list.Add("stale");
  ListFiles(&list, dir.path() + "/*.DAT");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "Budget1.DAT");
  EXPECT_EQ(list[1], "guestlst.dat");
  ListFiles(&list, dir.path() + "\\*.*");
  EXPECT_EQ(list.Count(), 3);
  ListFiles(&list, dir.path() + "/guest???.dat");
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
}  // namespace vdb
