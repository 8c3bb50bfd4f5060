// The index file's header and key definitions, byte for byte, and the checks
// an opened header must pass.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/indexformat.h"

namespace {

using namespace vdb;
using Bytes = std::vector<Byte>;

// The low byte goes first and bits above the width are dropped, so 258 in two bytes becomes 02 01.
// The vector is not grown, so offset plus width must fit inside it.
void PutLE(Bytes& b, size_t offset, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) b[offset + static_cast<size_t>(i)] = static_cast<Byte>(value >> (8 * i));
}

TEST(IdxIndexFormat, NewHeaderIsWrittenByteForByte) {
  // Starting from zeros makes each byte not set below a claim too: the encoder has to write it as
  // zero.
  Bytes expected(IndexHeaderSize, 0);
  expected[8] = 3;
  PutLE(expected, 9, 4096, 4);
  // Key slots are 120 bytes each from offset 14, so slot 31 starts at 14 + 3720 = 3734.
  const size_t slot31 = 14 + 120 * 31;
  ASSERT_EQ(slot31, 3734u);
  expected[slot31] = 11;
  std::memcpy(&expected[slot31 + 1], "Sys Deleted", 11);
  PutLE(expected, slot31 + 31, 5, 2);

  // The 0xEE fill exposes a byte that Encode skips, which a buffer of zeros would hide.
  Bytes out(IndexHeaderSize, 0xEE);
  TIndexHeader::NewFile().Encode(out.data());
  EXPECT_EQ(out, expected);
}

TEST(IdxIndexFormat, KeyDefinitionIsWrittenByteForByte) {
  TKeyDefinition k;
  k.Name = "ByName";
  k.KeyLength = 37;
  k.Descending = 1;
  k.CaseInsensitive = 1;
  k.Unique = 0;
  k.Compression = icFull;
  k.FieldCount = 2;
  k.FieldDescending[1] = 1;
  k.FieldNumbers[0] = 3;
  // 258 is 0x0102, so its two bytes differ and a swapped byte order would show.
  k.FieldNumbers[1] = 258;
  k.RootPage = 8192;
  k.FreePageHead = 12288;

  Bytes expected(KeyDefinitionSize, 0);
  expected[0] = 6;
  std::memcpy(&expected[1], "ByName", 6);
  PutLE(expected, 31, 37, 2);
  expected[33] = 1;
  expected[34] = 1;
  expected[36] = 3;
  expected[37] = 2;
  // The direction flags start at 38, one byte per field. Sixteen of them end where the two-byte
  // field numbers begin at 54, and sixteen numbers end at 86, where the root page is stored.
  expected[37 + 2] = 1;  // second field descending
  PutLE(expected, 54, 3, 2);
  PutLE(expected, 56, 258, 2);
  PutLE(expected, 86, 8192, 4);
  PutLE(expected, 90, 12288, 4);

  Bytes out(KeyDefinitionSize, 0xEE);
  k.Encode(out.data());
  EXPECT_EQ(out, expected);
  TKeyDefinition back;
  back.Decode(out.data());
  EXPECT_EQ(back, k);

  // In a header, slot n starts at 14 + 120 n; the record count and the flags
  // follow the slots.
  TIndexHeader h = TIndexHeader::NewFile();
  h.Keys[2] = k;
  h.SecondaryKeyCount = 2;
  // Four different bytes reveal the order: offset 3974 must hold the lowest, 4, and 3977 the
  // highest, 1.
  h.RecordCount = 0x01020304;
  h.NoPrimaryKey = 1;
  h.HeaderChanged = 1;
  Bytes header(IndexHeaderSize);
  h.Encode(header.data());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), header.begin() + 14 + 240));
  EXPECT_EQ(header[13], 2);
  EXPECT_EQ(header[3974], 4);
  EXPECT_EQ(header[3977], 1);
  EXPECT_EQ(header[3978], 1);
  EXPECT_EQ(header[3979], 1);
  TIndexHeader back2;
  back2.Decode(header.data());
  Bytes again(IndexHeaderSize);
  back2.Encode(again.data());
  EXPECT_EQ(again, header);

  // Reserved bytes a file holds are not carried: they are written as zero.
  Bytes dirty = header;
  // These offsets sit at the edges of the gaps: 3854 is 14 + 120 * 32, just past the last slot,
  // 3973 is just before the record count, and 3980 just after the flags.
  for (size_t at : {size_t{4}, size_t{7}, size_t{3854}, size_t{3973}, size_t{3980}, size_t{4095}}) dirty[at] = 0x5A;
  TIndexHeader back3;
  back3.Decode(dirty.data());
  back3.Encode(again.data());
  EXPECT_EQ(again, header);
}

TEST(IdxIndexFormat, PageCapacities) {
  // With the same 20-byte key an inner page holds fewer entries than a leaf. At the longest key
  // both still hold three.
  EXPECT_EQ(InnerPageCapacity(20), 136);
  EXPECT_EQ(LeafPageCapacity(20), 157);
  EXPECT_EQ(InnerPageCapacity(MaxKeyLength), 3);
  EXPECT_EQ(LeafPageCapacity(MaxKeyLength), 3);
}

TEST(IdxIndexFormat, HeadersThatCannotBeUsedSafely) {
  struct Case { const char* what; void (*damage)(TIndexHeader&); bool sound; };
  // Each unsound case breaks one rule by a small step where it can, such as 1041 against 1040. The
  // two sound cases at the end mark the limits: a length in a slot not in use is ignored, while a
  // free chain in such a slot is still checked against the file size, so 8192 passes only once the
  // file has three pages.
  const Case cases[] = {
      {"a new file", [](TIndexHeader&) {}, true},
      {"31 secondary keys", [](TIndexHeader& h) { h.SecondaryKeyCount = 31; }, false},
      {"a key longer than 1040 bytes", [](TIndexHeader& h) { h.Keys[0].KeyLength = 1041; }, false},
      {"17 key fields", [](TIndexHeader& h) { h.Keys[0].FieldCount = 17; }, false},
      {"compression 4", [](TIndexHeader& h) { h.Keys[0].Compression = 4; }, false},
      {"a root between pages", [](TIndexHeader& h) { h.FileSize = 3 * 4096; h.Keys[0].KeyLength = 8; h.Keys[0].RootPage = 4100; }, false},
      {"a root past the end", [](TIndexHeader& h) { h.Keys[0].KeyLength = 8; h.Keys[0].RootPage = 4096; }, false},
      {"a free chain past the end", [](TIndexHeader& h) { h.Keys[20].FreePageHead = 8192; }, false},
      {"a file size between pages", [](TIndexHeader& h) { h.FileSize = 5000; }, false},
      {"an unused slot with a long key", [](TIndexHeader& h) { h.Keys[5].KeyLength = 2000; }, true},
      {"a deleted key's chain inside the file",
       [](TIndexHeader& h) { h.FileSize = 3 * 4096; h.Keys[20].FreePageHead = 8192; }, true},
  };
  for (const Case& c : cases) {
    TIndexHeader h = TIndexHeader::NewFile();
    c.damage(h);
    EXPECT_EQ(h.IsSound(), c.sound) << c.what;
  }
}

}  // namespace
