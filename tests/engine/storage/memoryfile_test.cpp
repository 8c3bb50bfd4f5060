// In-memory files: sizes and allocation steps, handle positions, sharing,
// names, copies and the fixes for writes before the start and stale bytes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "engine/storage/memoryfile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

namespace vdb {
namespace {

std::string Contents(TMemoryFile* file) {
  return std::string(reinterpret_cast<const char*>(file->GetFileBufferPtr()), static_cast<size_t>(file->Length()));
}

class VdbMemoryFile : public ::testing::Test {
 protected:
  void SetUp() override { InitializeVDB(); }
  void TearDown() override { ExitVDB(); }
  TMemoryFileList list;
};

TEST_F(VdbMemoryFile, AllocationGrowsIn65535ByteSteps) {
  TMemoryFile* f = nullptr;
  Integer h = list.CreateMemoryFile("T.DAT", f);
  ASSERT_GT(h, 0);
  std::string block(65535, 'x');
  EXPECT_EQ(f->Write(h, block.data(), 65535), 65535);
  EXPECT_EQ(f->AllocatedSize(), 65535);
  EXPECT_EQ(f->Write(h, "y", 1), 1);
  EXPECT_EQ(f->AllocatedSize(), 131070);
  EXPECT_EQ(f->Length(), 65536);
  f->Seek(h, 0, 0);
  EXPECT_EQ(f->Write(h, nullptr, 0), 0);  // cut at position 0
  EXPECT_EQ(f->Length(), 0);
  EXPECT_EQ(f->AllocatedSize(), 0);
}

TEST_F(VdbMemoryFile, CutThenRegrowReadsZerosNotOldBytes) {
  TMemoryFile* f = nullptr;
  Integer h = list.CreateMemoryFile("T.DAT", f);
  f->Write(h, "ABCDEFGH", 8);
  f->Seek(h, 2, 0);
  f->Write(h, nullptr, 0);  // cut to 2 bytes, allocation kept
  EXPECT_EQ(Contents(f), "AB");
  f->Seek(h, 6, 0);
  f->Write(h, "Z", 1);  // the gap 2..5 must be zeros
  EXPECT_EQ(Contents(f), std::string("AB\0\0\0\0Z", 7));
  f->Seek(h, 9, 0);
  f->Write(h, nullptr, 0);  // zero-extend
  EXPECT_EQ(Contents(f), std::string("AB\0\0\0\0Z\0\0", 9));
}

// A file's buffer is not cleared when it is allocated: the stretch a write
// past the end leaves behind reads as zeros even where the allocator hands
// back memory another file filled.
TEST_F(VdbMemoryFile, AGapInFreshMemoryReadsZeros) {
  TMemoryFile* a = nullptr;
  Integer ha = list.CreateMemoryFile("A.DAT", a);
  std::string dirty(65535, 'x');
  a->Write(ha, dirty.data(), 65535);
  a->Close(ha);
  ASSERT_TRUE(list.DeleteMemoryFile("A.DAT"));
  TMemoryFile* b = nullptr;
  Integer hb = list.CreateMemoryFile("B.DAT", b);
  b->Seek(hb, 60000, 0);
  b->Write(hb, "Z", 1);
  EXPECT_EQ(Contents(b), std::string(60000, '\0') + "Z");
}

// A file gone leaves its buffer, full of its bytes, for the next file that
// needs room about that size: a file that moves into it while it grows
// keeps its own bytes, and what it grows by reads as zeros, however it
// grows.
TEST_F(VdbMemoryFile, AFileGrowingIntoAnothersBufferReadsOnlyItsOwnBytes) {
  enum class Grow { WritePastTheEnd, ZeroExtend, ReserveThenWrite };
  for (Grow grow : {Grow::WritePastTheEnd, Grow::ZeroExtend, Grow::ReserveThenWrite}) {
    SCOPED_TRACE(static_cast<int>(grow));
    TMemoryFile* a = nullptr;
    Integer ha = list.CreateMemoryFile("A.DAT", a);
    const std::string dirty(300000, 'x');
    ASSERT_EQ(a->Write(ha, dirty.data(), 300000), 300000);
    a->Close(ha);
    ASSERT_TRUE(list.DeleteMemoryFile("A.DAT"));
    TMemoryFile* b = nullptr;
    Integer hb = list.CreateMemoryFile("B.DAT", b);
    ASSERT_EQ(b->Write(hb, "own bytes", 9), 9);
    std::string expected = "own bytes" + std::string(200000 - 9, '\0');
    switch (grow) {
      case Grow::WritePastTheEnd:
        b->Seek(hb, 200000, 0);
        b->Write(hb, "Z", 1);
        expected += "Z";
        break;
      case Grow::ZeroExtend:
        b->Seek(hb, 200000, 0);
        b->Write(hb, nullptr, 0);
        break;
      case Grow::ReserveThenWrite:
        b->Reserve(250000);
        b->Seek(hb, 200000, 0);
        b->Write(hb, "Z", 1);
        expected += "Z";
        break;
    }
    EXPECT_TRUE(Contents(b) == expected);
    b->Close(hb);
    ASSERT_TRUE(list.DeleteMemoryFile("B.DAT"));
  }
}

TEST_F(VdbMemoryFile, SeeksReadsAndWritesAtTheEdges) {
  TMemoryFile* f = nullptr;
  Integer h = list.CreateMemoryFile("T.DAT", f);
  f->Write(h, "0123456789", 10);
  EXPECT_EQ(f->Seek(h, -3, 2), 7);  // back from the end, as on disk
  char buf[16] = {};
  EXPECT_EQ(f->Read(h, buf, 10), 3);  // short at the end
  EXPECT_STREQ(buf, "789");
  EXPECT_EQ(f->Read(h, buf, 1), 0);
  EXPECT_EQ(f->Seek(h, -20, 1), -10);
  EXPECT_EQ(f->Read(h, buf, 1), 0);
  EXPECT_EQ(f->Write(h, "!", 1), 0);  // before the start: nothing written
  EXPECT_EQ(Contents(f), "0123456789");
  EXPECT_EQ(f->Seek(h + 1, 0, 0), 0);  // unknown handle
  EXPECT_EQ(f->Read(h + 1, buf, 1), 0);
  EXPECT_EQ(f->Write(h + 1, "!", 1), 0);
}

TEST_F(VdbMemoryFile, ALengthBeyondTheLargestBlockIsRefused) {
  TMemoryFile* f = nullptr;
  Integer h = list.CreateMemoryFile("BIG.DAT", f);
  f->Write(h, "abc", 3);
  f->Seek(h, INT_MAX - 10, 0);
  try {
    f->Write(h, "x", 1);
    FAIL() << "nothing raised";
  } catch (const EVDBEngineError& e) {
    EXPECT_EQ(e.Errors(0).ErrorCode(), erInvalidMemoryFileLength);
    EXPECT_EQ(e.Errors(0).Message(), "Invalid length for in-memory data file BIG.DAT");
  }
  EXPECT_EQ(f->Seek(h, INT_MAX - 10, 0), INT_MAX - 10);
  const char eleven[11] = {};
  EXPECT_EQ(f->Write(h, eleven, 11), 0);  // would end past the largest length
  EXPECT_EQ(Contents(f), "abc");
}

TEST_F(VdbMemoryFile, HandlesHaveTheirOwnPositionsAndDistinctNumbers) {
  TMemoryFile* f = nullptr;
  Integer h1 = list.CreateMemoryFile("T.DAT", f);
  f->Write(h1, "abc", 3);
  f->SetExclusive(false);
  Integer h2 = f->Open();
  EXPECT_NE(h1, h2);
  char c = 0;
  f->Read(h2, &c, 1);
  EXPECT_EQ(c, 'a');
  EXPECT_EQ(f->Seek(h1, 0, 1), 3);
  f->Close(h1);
  Integer h3 = f->Open();
  EXPECT_NE(h3, h2);
  EXPECT_EQ(f->OpenCount(), 2);
  EXPECT_EQ(f->GetHandlePos(h1), -1);
}

TEST_F(VdbMemoryFile, SharingFollowsTheExclusiveFlags) {
  TMemoryFile* f = nullptr;
  EXPECT_EQ(list.OpenMemoryFile("none.DAT", f, false), -erInvalidFileName);
  for (const char* blank : {"dir/.DAT", "dir\\  .DAT", "   ", "a.b/ .c"})
    EXPECT_EQ(list.CreateMemoryFile(blank, f), -erInvalidFileName) << blank;
  Integer h = list.CreateMemoryFile("T.DAT", f);
  f->Close(h);

  struct Case {
    bool first, second, allowed;
  } cases[] = {{false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
  for (const Case& c : cases) {
    TMemoryFile* a = nullptr;
    TMemoryFile* b = nullptr;
    Integer ha = list.OpenMemoryFile(" t.dat ", a, c.first);
    ASSERT_GT(ha, 0);
    Integer hb = list.OpenMemoryFile("T.DAT", b, c.second);
    EXPECT_EQ(hb > 0, c.allowed) << c.first << c.second;
    if (!c.allowed) {
      EXPECT_EQ(hb, -erAccessDenied);
    }
    if (hb > 0) b->Close(hb);
    a->Close(ha);
  }
  // Creating over an open file is refused and leaves its bytes.
  h = list.OpenMemoryFile("T.DAT", f, false);
  f->Write(h, "keep", 4);
  TMemoryFile* g = nullptr;
  EXPECT_EQ(list.CreateMemoryFile("T.DAT", g), -erAccessDenied);
  EXPECT_EQ(Contents(f), "keep");
  f->Close(h);
  // ... and over a closed one empties it.
  h = list.CreateMemoryFile("T.DAT", g);
  EXPECT_EQ(g, f);
  EXPECT_EQ(f->Length(), 0);
  EXPECT_TRUE(f->Exclusive());
  f->Close(h);
}

TEST_F(VdbMemoryFile, RenameAndDeleteNeedAClosedFileAndAFreeName) {
  TMemoryFile* a = nullptr;
  TMemoryFile* b = nullptr;
  Integer ha = list.CreateMemoryFile("A.DAT", a);
  list.CreateMemoryFile("B.DAT", b);  // stays open
  EXPECT_FALSE(list.RenameMemoryFile("A.DAT", "C.DAT"));
  EXPECT_FALSE(list.DeleteMemoryFile("A.DAT"));
  a->Close(ha);
  EXPECT_FALSE(list.RenameMemoryFile("A.DAT", "b.dat"));  // never onto another file
  EXPECT_TRUE(list.RenameMemoryFile("A.DAT", "a.dat"));   // its own name in other letters
  EXPECT_TRUE(list.RenameMemoryFile("a.dat", "C.DAT"));
  EXPECT_FALSE(list.MemoryFileExists("A.DAT"));
  EXPECT_TRUE(list.MemoryFileExists("c.DAT"));
  EXPECT_FALSE(list.RenameMemoryFile("missing", "D.DAT"));
  EXPECT_TRUE(list.DeleteMemoryFile("C.DAT"));
  EXPECT_FALSE(list.DeleteMemoryFile("C.DAT"));
  EXPECT_EQ(list.Count(), 1);
}

TEST_F(VdbMemoryFile, CopiesMoveEveryChunkAndCopyFromKeepsTheTail) {
  TMemoryFile* src = nullptr;
  Integer hs = list.CreateMemoryFile("S.DAT", src);
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  src->Write(hs, data.data(), static_cast<Integer>(data.size()));
  EXPECT_EQ(list.CopyMemoryFile(src, hs, "COPY.DAT"), 0);
  TMemoryFile* copy = list.FindMemoryFile("COPY.DAT");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Contents(copy), data);
  EXPECT_EQ(copy->OpenCount(), 0);

  // Copy a short file over the long one: the tail beyond it stays.
  TMemoryFile* small = nullptr;
  Integer hsm = list.CreateMemoryFile("SMALL.DAT", small);
  small->Write(hsm, "xyz", 3);
  small->Close(hsm);
  EXPECT_EQ(list.CopyFromMemoryFile(src, hs, "SMALL.DAT"), 0);
  EXPECT_EQ(Contents(src), "xyz" + data.substr(3));
  EXPECT_EQ(list.CopyFromMemoryFile(src, hs, "NONE.DAT"), -erInvalidFileName);
  EXPECT_EQ(list.CopyFromMemoryFile(src, hs, "S.DAT"), -erAccessDenied);
  EXPECT_EQ(list.CopyMemoryFile(src, hs, "S.DAT"), -erAccessDenied);
  EXPECT_EQ(list.CopyMemoryFile(src, hs + 7, "X.DAT"), -erReadError);
}

}  // namespace
}  // namespace vdb
