/*
 * Checks memory and file streams through the operations they share: seeking, reading, writing,
 * resizing and copying. The tests follow one position per stream, which reads and writes move on,
 * so the order of the calls decides each expected value. File contents are confirmed by reading
 * the bytes back separately, inside a temporary directory.
 */
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exceptions.h"
#include "tests/support/tempdir.h"

namespace {

TEST(RtlStreams, MemoryStreamSeeksFromEveryOriginAndGrowsOnWrite) {
  TMemoryStream s;
  s.WriteString("hello");
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Seek(-2, soFromEnd), 3);
  // Asking for more than is left returns what there is, here the two bytes from position 3 to the
  // end.
  EXPECT_EQ(s.ReadString(10), "lo");
  EXPECT_EQ(s.Seek(-4, soFromCurrent), 1);
  // Seeking past the end is allowed; the write that follows fills the gap, bytes 5 to 7, with
  // zeros.
  EXPECT_EQ(s.Seek(8, soFromBeginning), 8);
  s.WriteString("!");
  EXPECT_EQ(s.Size(), 9);
  // The length is given because the text contains zero bytes, at which a plain C string would end.
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 9), std::string("hello\0\0\0!", 9));
  EXPECT_THROW(s.Seek(-1, soFromBeginning), EStreamError);
  // Positions past the 64-bit range are refused, not wrapped around; a write
  // that would end there moves nothing.
  EXPECT_THROW(s.Seek(std::numeric_limits<Int64>::max(), soFromCurrent), EStreamError);
  EXPECT_THROW(s.Seek(std::numeric_limits<Int64>::max(), soFromEnd), EStreamError);
  EXPECT_EQ(s.Position(), 9);
  // Counted from the start this offset still fits, but writing even one byte would end beyond the
  // range.
  EXPECT_EQ(s.Seek(std::numeric_limits<Int64>::max(), soFromBeginning), std::numeric_limits<Int64>::max());
  EXPECT_THROW(s.WriteString("x"), EWriteError);
  EXPECT_EQ(s.Size(), 9);
  s.SetSize(2);
  // Shrinking pulls a position that lies past the new end back to it.
  EXPECT_EQ(s.Position(), 2);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(RtlStreams, ReadAndWriteBufferRaiseOnShortTransfers) {
  TMemoryStream s;
  s.WriteString("abc");
  s.SetPosition(1);
  char buf[4];
  // From position 1 only two of the three requested bytes are left.
  EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
  try {
    s.SetPosition(0);
    s.ReadBuffer(buf, 4);
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir.file("r.bin"), "xy");
  TFileStream read_only(dir.file("r.bin"), fmOpenRead);
  try {
    read_only.WriteBuffer("z", 1);
    ADD_FAILURE();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
}

TEST(RtlStreams, CopyFromWithZeroCopiesTheWholeSourceFromItsStart) {
  TMemoryStream source;
  source.WriteString("0123456789");
  source.SetPosition(4);
  TMemoryStream dest;
  dest.WriteString(">");
  // With a count of 0 the source's position 4 is ignored and all ten bytes arrive behind the ">"
  // already written.
  EXPECT_EQ(dest.CopyFrom(source, 0), 10);
  EXPECT_EQ(dest.Size(), 11);
  dest.SetPosition(0);
  EXPECT_EQ(dest.ReadString(100), ">0123456789");

  // A count copies from the source's position on.
  source.SetPosition(4);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 3), 3);
  part.SetPosition(0);
  EXPECT_EQ(part.ReadString(100), "456");
  EXPECT_EQ(source.Position(), 7);
  // The source stands at 7 of 10, so four bytes cannot be had.
  EXPECT_THROW(part.CopyFrom(source, 4), EReadError);

  // Larger than the copy buffer.
  TMemoryStream big;
  std::string bytes(200000, 'q');
  // The single Z shows whether a block landed in the wrong place, which equal letters would hide.
  bytes[123456] = 'Z';
  big.WriteString(bytes);
  TMemoryStream copy;
  copy.CopyFrom(big, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Memory()), static_cast<size_t>(copy.Size())), bytes);
}

TEST(RtlStreams, FileStreamModesAndErrors) {
  testsupport::TempDir dir;
  const std::string path = dir.file("data.bin");
  {
    // Each stream sits in its own block so that it is gone before the file is read back.
    TFileStream f(path, fmCreate);
    f.WriteString("abcdef");
    f.SetSize(4);
    EXPECT_EQ(f.Size(), 4);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), "abcd");
  {
    TFileStream f(path, fmOpenReadWrite | fmShareDenyWrite);
    f.Seek(0, soFromEnd);
    f.WriteString("XY");
    f.SetPosition(1);
    EXPECT_EQ(f.ReadString(2), "bc");
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), "abcdXY");
  {
    TFileStream f(path, fmCreate);  // fmCreate empties an existing file
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), "");
  try {
    TFileStream f(dir.file("missing.bin"), fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + dir.file("missing.bin") + "\". No such file or directory");
  }
  EXPECT_THROW(TFileStream(dir.file("no/such/dir.bin"), fmCreate), EFCreateError);
  // A directory cannot be opened as a file, even for reading.
  EXPECT_THROW(TFileStream(dir.path(), fmOpenRead), EFOpenError);

  TMemoryStream m;
  m.WriteString("saved");
  m.SaveToFile(dir.file("m.bin"));
  TMemoryStream back;
  back.LoadFromFile(dir.file("m.bin"));
  EXPECT_EQ(back.Size(), 5);
  // Loading leaves the position at the start, unlike writing, so the content can be read at once.
  EXPECT_EQ(back.Position(), 0);
  EXPECT_EQ(ReadFileToString(dir.file("m.bin")), "saved");
}

}  // namespace
