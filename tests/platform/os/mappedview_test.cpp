#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>

#include "platform/os/files.h"
#include "platform/os/mappedview.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFileBytes;

std::string ReadView(const os::MappedView& view, Int64 offset, std::size_t count) {
  std::string out(count, '?');
  if (!view.Read(offset, out.data(), count)) return "<refused>";
  return out;
}

// The view reads what the file holds, sees writes made through the
// descriptor, follows growth at the next check without losing the bytes it
// had, and refuses anything past the size it last checked.
TEST(OsMappedView, ReadsTheFileAndFollowsItsGrowth) {
  TempDir dir;
  const std::string path = dir.file("GUESTS.DAT");
  WriteFileBytes(path, "abcdef");
  os::File file;
  ASSERT_TRUE(file.Open(path, os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE));
  os::MappedView view;
  ASSERT_TRUE(view.Refresh(file.Descriptor()));
  EXPECT_EQ(view.Valid(), 6);
  EXPECT_EQ(ReadView(view, 2, 4), "cdef");
  EXPECT_EQ(ReadView(view, 4, 3), "<refused>");
  EXPECT_EQ(ReadView(view, -1, 1), "<refused>");
  const Int64 firstLength = view.MappedLength();
  EXPECT_GE(firstLength, 6);

  // A write through the descriptor shows at once; growth waits for a check.
  ASSERT_TRUE(file.WriteAt(1, "XY", 2));
  ASSERT_TRUE(file.WriteAt(6, "gh", 2));
  EXPECT_EQ(ReadView(view, 0, 6), "aXYdef");
  EXPECT_EQ(ReadView(view, 6, 2), "<refused>");
  view.Extend(8);
  EXPECT_EQ(ReadView(view, 6, 2), "gh");

  // Growing past the mapping maps more, at an extension or at a check.
  std::string tail(static_cast<std::size_t>(firstLength) + 10, 'z');
  ASSERT_TRUE(file.WriteAt(8, tail.data(), tail.size()));
  Int64 grown = 8 + static_cast<Int64>(tail.size());
  view.Extend(grown);
  EXPECT_EQ(view.Valid(), grown);
  EXPECT_GE(view.MappedLength(), grown);
  EXPECT_EQ(ReadView(view, 0, 8), "aXYdefgh");
  EXPECT_EQ(ReadView(view, grown - 3, 3), "zzz");
  tail.assign(static_cast<std::size_t>(view.MappedLength()), 'y');
  ASSERT_TRUE(file.WriteAt(grown, tail.data(), tail.size()));
  EXPECT_EQ(ReadView(view, grown, 1), "<refused>") << "growth by others waits for a check";
  grown += static_cast<Int64>(tail.size());
  ASSERT_TRUE(view.Refresh(file.Descriptor()));
  EXPECT_EQ(view.Valid(), grown);
  EXPECT_EQ(ReadView(view, grown - 3, 3), "yyy");
  EXPECT_EQ(ReadView(view, 5, 4), "fghz");

  // A cut lowers what may be read; the next check takes the new size.
  view.Limit(4);
  EXPECT_EQ(ReadView(view, 3, 2), "<refused>");
  ASSERT_TRUE(file.Truncate(5));
  ASSERT_TRUE(view.Refresh(file.Descriptor()));
  EXPECT_EQ(view.Valid(), 5);
  EXPECT_EQ(ReadView(view, 0, 5), "aXYde");

  view.Unmap();
  EXPECT_FALSE(view.IsMapped());
  EXPECT_EQ(ReadView(view, 0, 1), "<refused>");
}

TEST(OsMappedView, AnEmptyFileMapsNothingUntilItGrows) {
  TempDir dir;
  const std::string path = dir.file("EMPTY.DAT");
  WriteFileBytes(path, "");
  os::File file;
  ASSERT_TRUE(file.Open(path, os::GENERIC_READ | os::GENERIC_WRITE, 0));
  os::MappedView view;
  ASSERT_TRUE(view.Refresh(file.Descriptor()));
  EXPECT_FALSE(view.IsMapped());
  EXPECT_EQ(ReadView(view, 0, 1), "<refused>");
  ASSERT_TRUE(file.WriteAt(0, "q", 1));
  ASSERT_TRUE(view.Refresh(file.Descriptor()));
  EXPECT_EQ(ReadView(view, 0, 1), "q");
}

TEST(OsMappedView, ACheckOfAClosedDescriptorFails) {
  os::MappedView view;
  EXPECT_FALSE(view.Refresh(-1));
  EXPECT_FALSE(view.IsMapped());
}

}  // namespace

namespace {

// A file in memory is read through its descriptor: a hole of it read through
// a mapping faults (SIGBUS) once its filesystem is full.
TEST(OsMappedView, AFileOnTmpfsIsNotMapped) {
  struct statfs fs;
  if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) GTEST_SKIP() << "no tmpfs at /dev/shm";
  const std::string path = "/dev/shm/velmora-view-" + std::to_string(::getpid());
  os::File file;
  ASSERT_TRUE(file.Open(path, os::GENERIC_READ | os::GENERIC_WRITE, 0, os::CREATE_ALWAYS));
  ASSERT_TRUE(file.Truncate(1 << 20));  // a hole
  os::MappedView view;
  EXPECT_FALSE(view.Refresh(file.Descriptor()));
  EXPECT_FALSE(view.IsMapped());
  EXPECT_EQ(ReadView(view, 0, 1), "<refused>");
  file.Close();
  ::unlink(path.c_str());
}

}  // namespace
