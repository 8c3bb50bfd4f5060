// Record bitmaps, the LIKE matcher, path helpers, key-compression helpers and
// the scrambler.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/vdbhelpers.h"

namespace vdb {
namespace {

// Feeds small fixed inputs to free functions that work on caller-owned memory or strings, and
// compares the results with values worked out by hand. The bitmap tests build a map one record bit
// at a time, then search, count and combine it, so they rest on the numbering checked first:
// record r is bit (r - 1) % 8 of byte (r - 1) / 8. The key-compression and scrambler tests use
// short byte arrays in the same way. No test here depends on state left by another.
TEST(VdbBitmaps, RecordNumbersMapToBitsLeastSignificantFirst) {
  Byte map[3] = {};
  for (Integer r : {1, 8, 9, 16, 17}) TurnRecordBitOn(r, map);
  EXPECT_EQ(map[0], 0x81);
  EXPECT_EQ(map[1], 0x81);
  EXPECT_EQ(map[2], 0x01);
  TurnRecordBitOff(8, map);
  EXPECT_EQ(map[0], 0x01);
  EXPECT_TRUE(IsRecordBitOn(9, map));
  EXPECT_FALSE(IsRecordBitOn(10, map));
}

// Both searches exclude the record they start from and change the position only when they find
// something. The upper limit of the forward search is inclusive: from 2 with limit 3 finds record
// 3, while from 3 with limit 10 fails and leaves 3.
TEST(VdbBitmaps, NextAndPreviousSetRecords) {
  Byte map[4] = {};  // records 1..32
  TurnRecordBitOn(3, map);
  TurnRecordBitOn(20, map);
  struct Next {
    Integer from, highest;
    bool found;
    Integer expected;
  } nexts[] = {
      {0, 32, true, 3}, {3, 32, true, 20}, {20, 32, false, 20}, {3, 10, false, 3},
      {2, 3, true, 3},  {19, 20, true, 20}, {0, 2, false, 0},   {21, 100, false, 21},
  };
  // The 21/100 case has a limit beyond the 32 records the map holds, so the map's length has to
  // end the search as well.
  for (const Next& c : nexts) {
    Integer r = c.from;
    EXPECT_EQ(GetNextRecordBitTurnedOn(map, 4, c.highest, r), c.found) << c.from << "/" << c.highest;
    EXPECT_EQ(r, c.expected) << c.from << "/" << c.highest;
  }
  struct Previous {
    Integer from;
    bool found;
    Integer expected;
  } previous[] = {{21, true, 20}, {20, true, 3}, {4, true, 3}, {3, false, 3}, {1, false, 1}, {200, true, 20}};
  // Starting at 200, far past the map's end, still finds record 20. Starting at 1 leaves nothing
  // to look at and must not step to record 0.
  for (const Previous& c : previous) {
    Integer r = c.from;
    EXPECT_EQ(GetPreviousRecordBitTurnedOn(map, 4, r), c.found) << c.from;
    EXPECT_EQ(r, c.expected) << c.from;
  }
  EXPECT_EQ(GetRecordBitsTurnedOn(map, 4, 32), 2);
  // The limit cuts inside a byte: records 17 to 24 share the third byte, and with limit 19 the bit
  // of record 20 in it must not count.
  EXPECT_EQ(GetRecordBitsTurnedOn(map, 4, 19), 1);
  // Unlike the search for the previous record, this count includes the record it is given: from 20
  // it counts 3 and 20, from 19 only 3.
  EXPECT_EQ(GetPreviousRecordBitsTurnedOn(20, map, 4, 32), 2);
  EXPECT_EQ(GetPreviousRecordBitsTurnedOn(19, map, 4, 32), 1);
}

TEST(VdbBitmaps, OnlyTheLastByteSetAndByteScans) {
  Byte map[5] = {0, 0, 0, 0, 0x80};  // record 40
  Integer r = 0;
  EXPECT_TRUE(GetNextRecordBitTurnedOn(map, 5, 40, r));
  EXPECT_EQ(r, 40);
  r = 41;
  EXPECT_TRUE(GetPreviousRecordBitTurnedOn(map, 5, r));
  EXPECT_EQ(r, 40);
  // The byte scans return a zero-based byte index, not a record number.
  EXPECT_EQ(ScanForNextByte(map, 5, 0), 4);
  // Bytes 3 down to 0 are all zero, so the scan stops at the first byte. An index returned is
  // therefore no proof of a set bit; the byte there has to be tested.
  EXPECT_EQ(ScanForPreviousByte(map, 5, 3), 0);
  Byte zero[3] = {};
  // Forward it is the same: with nothing set the scan ends on the last index, 2, which is why the
  // search below must still report false.
  EXPECT_EQ(ScanForNextByte(zero, 3, 0), 2);
  r = 0;
  EXPECT_FALSE(GetNextRecordBitTurnedOn(zero, 3, 24, r));
}

// The second argument is both operand and result for AND and OR, so d is reloaded from b before
// each. First byte: F0 and 3C give 30 with AND, FC with OR. NOT ignores what d held and writes the
// complement of a, F0 becoming 0F.
TEST(VdbBitmaps, CombiningBitmaps) {
  Byte a[2] = {0xF0, 0x0F}, b[2] = {0x3C, 0x3C};
  Byte d[2];
  std::memcpy(d, b, 2);
  AndBitmap(a, d, 2);
  EXPECT_EQ(d[0], 0x30);
  EXPECT_EQ(d[1], 0x0C);
  std::memcpy(d, b, 2);
  OrBitmap(a, d, 2);
  EXPECT_EQ(d[0], 0xFC);
  NotBitmap(a, d, 2);
  EXPECT_EQ(d[0], 0x0F);
  EXPECT_EQ(d[1], 0xF0);
  NotBitmap(a, d, 0);  // length 0 changes nothing
  EXPECT_EQ(d[0], 0x0F);
  SetBitmap(d, 2);
  EXPECT_EQ(d[1], 0xFF);
  ClearBitmap(d, 2);
  EXPECT_EQ(d[0], 0);
}

// Lengths around the eight-byte steps, unaligned starts, and a bitmap
// combined with itself: every byte as the byte-wise operation gives it.
TEST(VdbBitmaps, CombiningLongBitmapsMatchesByteByByte) {
  for (Integer length : {1, 7, 8, 9, 16, 23, 64, 131}) {
    for (size_t start : {size_t{0}, size_t{3}}) {
      // The vectors end exactly where the bitmap ends, and start 3 shifts it off the allocation's
      // alignment. Length 23 is two steps of eight and seven single bytes.
      std::vector<Byte> a(start + length), b(start + length);
      for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<Byte>(i * 37 + 11);
        b[i] = static_cast<Byte>(i * 91 + 5);
      }
      std::vector<Byte> d = b;
      AndBitmap(a.data() + start, d.data() + start, length);
      for (Integer i = 0; i < length; ++i) ASSERT_EQ(d[start + i], a[start + i] & b[start + i]) << length << " " << i;
      d = b;
      OrBitmap(a.data() + start, d.data() + start, length);
      for (Integer i = 0; i < length; ++i) ASSERT_EQ(d[start + i], a[start + i] | b[start + i]) << length << " " << i;
      d = b;
      // Source and destination are the same memory here, so each byte must be read before it is
      // overwritten.
      NotBitmap(d.data() + start, d.data() + start, length);
      // The cast is needed because ~ works on int: for the byte 5 it gives -6, which would never
      // equal the stored 250.
      for (Integer i = 0; i < length; ++i) ASSERT_EQ(d[start + i], Byte(~b[start + i])) << length << " " << i;
      for (size_t i = 0; i < start; ++i) ASSERT_EQ(d[i], b[i]) << "bytes before the bitmap stay";
    }
  }
}

// A percent sign stands for any run of characters, even an empty one, and an underscore for
// exactly one. So three a's satisfy %a%a%a% and two do not, and g_den is one character short for
// garden. Letter case counts, and the whole text has to be used up.
TEST(VdbLikeMatch, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"garden", "g%n", true},   {"garden", "g_rden", true}, {"garden", "g_den", false},
      {"garden", "G%", false},   {"abxbc", "a%b%c", true},   {"abxbd", "a%b%c", false},
      {"garden", "gar%", true},  {"garden", "%%", true},     {"", "_", false},
      {"", "%", true},           {"", "", true},             {"a", "", false},
      {"aaa", "%a%a%a%", true},  {"aa", "%a%a%a%", false},   {"a%c", "a_c", true},
      {"mississippi", "%iss%ppi", true},
  };
  for (const Case& c : cases) EXPECT_EQ(LikeMatch(c.text, c.pattern), c.match) << c.text << " LIKE " << c.pattern;
}

TEST(VdbQuickSort, EmptyAndSingleRangesAreLeftAlone) {
  int calls = 0;
  // A lambda without captures can still reach a static variable, and only such a lambda converts
  // to a plain function pointer.
  static int* counter;
  counter = &calls;
  auto compare = [](Pointer, Pointer) -> int {
    ++*counter;
    return 0;
  };
  // Small numbers stand in as pointers; they are only compared, never followed. They are in
  // descending order, so a swap would show.
  Pointer items[2] = {reinterpret_cast<Pointer>(2), reinterpret_cast<Pointer>(1)};
  QuickSort(items, 1, 0, compare);
  QuickSort(items, 0, 0, compare);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(items[0], reinterpret_cast<Pointer>(2));
}

// Both slash kinds count as separators on every platform, and a dot in a directory name does not
// start an extension. AddBS and RemoveBS trim blanks first, so the separator is judged at the real
// end of the name; an empty name stays empty instead of becoming the root.
TEST(VdbPathHelpers, SeparatorsDotsAndBlanks) {
  EXPECT_EQ(ExtractFileRoot("/data.dir/GUESTS"), "/data.dir/GUESTS");
  EXPECT_EQ(ExtractFileRoot("\\DATA.DIR\\GUESTS"), "\\DATA.DIR\\GUESTS");
  EXPECT_EQ(ExtractFileRoot("/data/GUESTS.DAT"), "/data/GUESTS");
  EXPECT_EQ(StripFilePathAndExtension("/data.x/GuestLst.dat"), "GuestLst");
  EXPECT_EQ(StripFilePathAndExtension("GUESTS"), "GUESTS");
  EXPECT_EQ(RemoveDriveRoot("/data/x"), "data/x");
  EXPECT_EQ(RemoveDriveRoot("name"), "name");
  EXPECT_EQ(AddBS(""), "");
  EXPECT_EQ(AddBS("/data "), "/data/");
  EXPECT_EQ(AddBS("/data/"), "/data/");
  EXPECT_EQ(AddBS("C:\\DATA\\"), "C:\\DATA\\");
  EXPECT_EQ(RemoveBS(" /data/ "), "/data");
  EXPECT_EQ(RemoveBS("/data"), "/data");
  EXPECT_EQ(AddFS("d"), "d/");
  EXPECT_EQ(RemoveFS("d/"), "d");
  EXPECT_TRUE(ContainsDirectory(""));
  EXPECT_TRUE(ContainsDirectory("a\\b"));
  EXPECT_TRUE(ContainsDirectory("a/b"));
  EXPECT_FALSE(ContainsDirectory("GUESTS.DAT"));
  EXPECT_TRUE(SameFileName(" GuestLst.dat", "GUESTLST.DAT "));
  EXPECT_TRUE(SameFileName("\xE9t\xE9.DAT", "\xC9T\xC9.dat"));  // é and É in Windows-1252
  EXPECT_FALSE(SameFileName("a.DAT", "b.DAT"));
}

// A table's companion names: the extension replaces the last dot's part
// unless a separator comes after that dot; blanks around the name go.
// Names compare trimmed and without regard to case, wherever they differ.
TEST(VdbTextHelpers, FileNamesTakeTheirExtensionAndCompareWhole) {
  const struct {
    const char* name;
    const char* proper;
  } cases[] = {
      {"/data/guests", "/data/guests.IDX"},
      {"/data/guests.DAT", "/data/guests.IDX"},
      {" /data/guests.dat ", "/data/guests.IDX"},
      {"/data.2026/guests", "/data.2026/guests.IDX"},
      {"C:\\DATA.OLD\\GUESTS", "C:\\DATA.OLD\\GUESTS.IDX"},
      {"C:\\DATA\\GUESTS.DB", "C:\\DATA\\GUESTS.IDX"},
      {"guests.", "guests.IDX"},
      {"a.b.c", "a.b.IDX"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameWithExtension(c.name, ".IDX"), c.proper) << c.name;
  const struct {
    const char* a;
    const char* b;
    bool same;
  } names[] = {
      {"/data/sqlbench/123450.DAT", "/data/sqlbench/123450.IDX", false},
      {"/data/sqlbench/123450.DAT", "/data/sqlbench/123451.DAT", false},
      {"/data/sqlbench/123450.DAT", "/dat?/sqlbench/123450.DAT", false},
      {"Xdata/sqlbench/123450.DAT", "/data/sqlbench/123450.DAT", false},
      {"/DATA/SqlBench/123450.dat", "/data/sqlbench/123450.DAT", true},
      {"/data/a.DAT", "/data/a.DAT  ", true},
  };
  // The differing pairs differ in the extension, the last digit, the middle and the very first
  // character, so a comparison that skips any of these places fails.
  for (const auto& n : names) EXPECT_EQ(SameFileName(n.a, n.b), n.same) << n.a << " / " << n.b;
}

// Positions count from 1, and 0 means not found: Substr from 2 for 3 characters of abcdef gives
// bcd, and At finds the first b of abcb at 2, Rat the last at 4. Results are short strings, so 200
// copies of abc, 600 characters, are cut to 255. Padding never shortens a text that is already
// longer.
TEST(VdbTextHelpers, ShortStringRoutines) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(PadLeft("abcd", 2, '0'), "abcd");
  EXPECT_EQ(Replicate("ab", 3), "ababab");
  EXPECT_EQ(Replicate("abc", 200).size(), 255u);
  EXPECT_EQ(GetLeft("abcdef", 2), "ab");
  EXPECT_EQ(GetRight("abcdef", 2), "ef");
  EXPECT_EQ(GetRight("ab", 5), "ab");
  EXPECT_EQ(Substr("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Substr("abc", 5, 1), "");
  EXPECT_EQ(At("b", "abcb"), 2);
  EXPECT_EQ(Rat("b", "abcb"), 4);
  EXPECT_EQ(At("z", "abc"), 0);
  EXPECT_EQ(Occurs('b', "abcb"), 2);
  EXPECT_EQ(AllTrim("  a b  ", ' '), "a b");
  EXPECT_EQ(LeftTrim("  a ", ' '), "a ");
  EXPECT_EQ(RightTrim("  a ", ' '), "  a");
  // TrimSpaces shortens the text in place, so it needs a writable array and not a literal.
  char text[] = "name   ";
  TrimSpaces(text);
  EXPECT_STREQ(text, "name");
  EXPECT_EQ(StripSlash("a/b/c"), "abc");
  EXPECT_EQ(StripCRLFs("a\r\nb\n"), "ab");
  EXPECT_EQ(StripQuotes("'a' \"b\""), "a b");
  EXPECT_TRUE(IsAlpha('\xE9'));
  EXPECT_FALSE(IsAlpha('\xFF'));
  EXPECT_FALSE(IsAlpha('\x80'));
  EXPECT_TRUE(IsAlphaNumeric('7'));
  EXPECT_FALSE(IsDigit('a'));
}

TEST(VdbKeyHelpers, DuplicateAndTrailingCounts) {
  const Byte a[] = {1, 2, 3, 0, 0}, b[] = {1, 2, 4, 0, 0};
  // Counts the common prefix only: the arrays differ at the third byte, and the equal zeros after
  // it add nothing.
  EXPECT_EQ(GetDuplicateCount(a, b, 5), 2);
  EXPECT_EQ(GetDuplicateCount(a, a, 5), 5);
  // Takes a pointer to the last byte of the key and counts zeros backwards; the length keeps it
  // from running past the start when all are zero.
  EXPECT_EQ(GetTrailingCount(a + 4, 5), 2);
  const Byte zeros[3] = {};
  EXPECT_EQ(GetTrailingCount(zeros + 2, 3), 3);
  Byte fill[4] = {9, 9, 9, 9};
  // Takes the first byte to clear and goes forward, so the bytes on either side keep their 9.
  FillTrail(fill + 1, 2);
  EXPECT_EQ(fill[0], 9);
  EXPECT_EQ(fill[2], 0);
  EXPECT_EQ(fill[3], 9);
}

TEST(VdbScrambler, KnownBytesWithWrappingKeysAndRoundTrip) {
  // k1 runs FF, 00, 01; k2 runs 00, FF, FE.
  Byte data[3] = {0x00, 0x00, 0x10};
  // Each byte is combined by XOR with both keys, then k1 goes up and k2 goes down by one, wrapping
  // within a byte. The second byte is 00 ^ 00 ^ FF = FF.
  EncryptBuffer(data, 3, 0xFF, 0x00);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0xFF);
  EXPECT_EQ(data[2], 0x10 ^ 0x01 ^ 0xFE);
  DecryptBuffer(data, 3, 0xFF, 0x00);
  EXPECT_EQ(data[0], 0x00);
  EXPECT_EQ(data[2], 0x10);

  // A thousand bytes take both keys through their full range more than three times.
  std::vector<Byte> buffer(1000);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<Byte>(i * 7);
  std::vector<Byte> original = buffer;
  EncryptBuffer(buffer.data(), 1000, 0x5A, 0xC3);
  EXPECT_NE(buffer, original);
  // XOR with the same key sequence undoes itself, so encrypting again from the same start keys
  // restores the data.
  EncryptBuffer(buffer.data(), 1000, 0x5A, 0xC3);
  EXPECT_EQ(buffer, original);
}

}  // namespace
}  // namespace vdb
