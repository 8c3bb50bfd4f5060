/*
 * Checks the free string functions and the Windows-1252 conversions against literal results, with
 * no state shared between the tests. Strings are bytes in Windows-1252, so accented letters appear
 * as single hex escapes, and only the conversion tests use UTF-8. Positions count from 1 except in
 * AnsiExtractQuotedStr, whose position is a zero-based offset.
 */
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

namespace {

TEST(RtlStrings, TrimRemovesBlanksAndControlCharactersAtTheEnds) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \x1f"), "  a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // the no-break space is a character
}

TEST(RtlStrings, AsciiCaseLeavesAccentsAloneAndAnsiCaseMapsThem) {
  EXPECT_EQ(UpperCase("abc \xE9z"), "ABC \xE9Z");
  EXPECT_EQ(LowerCase("ABC \xC9Z"), "abc \xC9z");
  EXPECT_EQ(AnsiUpperCase("\xE9t\xE9 \xFF \x9A \xDF"), "\xC9T\xC9 \x9F \x8A \xDF");  // é->É, ÿ->Ÿ, š->Š, ß stays
  EXPECT_EQ(AnsiLowerCase("\xC9T\xC9 \x9F \x8C"), "\xE9t\xE9 \xFF \x9C");
}

TEST(RtlStrings, ComparisonsGiveTheirSigns) {
  // The three numbers are the expected signs of CompareStr, CompareText and AnsiCompareText, in
  // that order.
  struct Case {
    const char* a;
    const char* b;
    int str, text, ansi_text;
  } cases[] = {
      {"abc", "abc", 0, 0, 0},
      {"abc", "ABC", 1, 0, 0},
      {"a", "b", -1, -1, -1},
      {"a", "ab", -1, -1, -1},
      {"\xE9t\xE9", "\xC9T\xC9", 1, 1, 0},  // ASCII compare sees different bytes, the locale one the same word
      {"Z", "\xE9", -1, -1, 1},             // collation puts é among the e's
      {"", "", 0, 0, 0},
  };
  // Reduces a result to -1, 0 or 1, so the table does not depend on how large a difference the
  // functions return.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(CompareStr(c.a, c.b)), c.str) << c.a << " " << c.b;
    EXPECT_EQ(sign(CompareText(c.a, c.b)), c.text) << c.a << " " << c.b;
    EXPECT_EQ(sign(AnsiCompareText(c.a, c.b)), c.ansi_text) << c.a << " " << c.b;
  }
  EXPECT_TRUE(SameText("Name", "NAME"));
  EXPECT_FALSE(SameText("Name", "Names"));
  EXPECT_NE(AnsiCompareStr("a", "A"), 0);
  EXPECT_NE(AnsiCompareText("a", "b"), 0);
  // The literals are split because the c after the escape is a hex digit and would be read as part
  // of it. Case is ignored, but the next check shows that an accent still counts.
  EXPECT_TRUE(AnsiSameText("\xC9" "cole", "\xE9" "COLE"));
  EXPECT_FALSE(AnsiSameText("ecole", "\xE9" "cole"));
}

TEST(RtlStrings, OneBasedPositionsCopyDeleteInsert) {
  EXPECT_EQ(Pos("b", "abcb"), 2);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("x", "abc"), 0);
  // The search starts at 3, yet the result counts from the start of the string.
  EXPECT_EQ(PosEx("b", "abcb", 3), 4);
  EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Copy("abc", 2, 100), "bc");
  // A start below 1 is taken as 1 and the count is not shortened, so two characters come back.
  EXPECT_EQ(Copy("abc", 0, 2), "ab");
  EXPECT_EQ(Copy("abc", 5, 1), "");
  EXPECT_EQ(Copy("abc", 1, 0), "");
  EXPECT_EQ(Copy("abc", 1, -1), "");
  // The same string runs through the steps below, each building on the last; a position past the
  // end deletes nothing, or appends when inserting.
  std::string s = "abcdef";
  Delete(s, 2, 2);
  EXPECT_EQ(s, "adef");
  Delete(s, 10, 1);
  EXPECT_EQ(s, "adef");
  Insert("XY", s, 2);
  EXPECT_EQ(s, "aXYdef");
  Insert("!", s, 100);
  EXPECT_EQ(s, "aXYdef!");
}

TEST(RtlStrings, ReplaceQuoteAndFieldNames) {
  EXPECT_EQ(StringReplace("a.b.c", ".", "/", rfReplaceAll), "a/b/c");
  EXPECT_EQ(StringReplace("a.b.c", ".", "/", 0), "a/b.c");
  EXPECT_EQ(StringReplace("Yes yes YES", "yes", "no", rfReplaceAll | rfIgnoreCase), "no no no");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
  size_t p = 0;
  EXPECT_EQ(AnsiExtractQuotedStr("'it''s' rest", p, '\''), "it's");
  // The position ends up just past the closing quote: the quoted part, with its doubled quote, is
  // 7 bytes long.
  EXPECT_EQ(p, 7u);

  std::vector<std::string> names;
  // ExtractFieldName moves pos past the field and its semicolon, which is what ends the loop.
  // Blanks around a name are trimmed, and the empty field between two semicolons is kept.
  int pos = 1;
  const std::string fields = " Last ; First;;City ";
  while (pos <= static_cast<int>(fields.size())) names.push_back(ExtractFieldName(fields, pos));
  EXPECT_EQ(names, (std::vector<std::string>{"Last", "First", "", "City"}));
  EXPECT_EQ(ExtractFieldName(fields, pos), "");
}

TEST(RtlStrings, IntegersAsText) {
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum, so a negative number shows the full width of its type: 8 digits
  // for an int, 16 for an Int64.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(Int64{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0x1234, 1), "1234");
}

TEST(RtlCp1252, ConvertsToAndFromUtf8) {
  EXPECT_EQ(Cp1252ToUtf8("caf\xE9 \x80 \x93x\x94"), "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D");
  EXPECT_EQ(Utf8ToCp1252("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
  // A character with no equivalent becomes one question mark, however many bytes it takes: three
  // for the first here, four for the second.
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD \xF0\x9F\x98\x80"), "? ?");  // outside the code page
  EXPECT_EQ(Utf8ToCp1252("a\xFF" "b"), "a?b");                       // not UTF-8 at all
  // Every byte value must survive the round trip, including zero and those the code page leaves
  // unassigned, such as 0x81.
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
  }
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9"));
  EXPECT_FALSE(IsValidUtf8("caf\xE9"));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));  // overlong
  EXPECT_EQ(TextFileBytesToAnsi("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(TextFileBytesToAnsi("\xEF\xBB\xBFok \xC3\xA9"), "ok \xE9");
  EXPECT_EQ(TextFileBytesToAnsi("caf\xE9"), "caf\xE9");  // not UTF-8: already Windows-1252
  EXPECT_EQ(TextFileBytesToAnsi("plain"), "plain");
}

}  // namespace
