/*
 * Checks the string helpers that cut settings lines into pieces, tidy text and pick words out of
 * filter expressions. The cutting functions strGetToken and vcGetWord take a 1-based position by
 * reference and move it on, so the tests call them in a loop and carry the position from one call
 * to the next. The other helpers are checked with single calls; the strip functions edit their
 * argument in place, while the replace functions return a new string.
 */
#include "controls/base/vcstr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/stringlist.h"

namespace {

// One text cut by successive calls. Each step holds the expected token and the position left for
// the next call, where -1 means the text is used up.
struct TokenRun {
  std::string text;
  std::string delimiter;
  int start;
  std::vector<std::pair<std::string, int>> steps;  // token, position after
};

TEST(StrGetToken, CutsSettingsLinesAsCallersLoopThem) {
  // Trace of "a;b": the call at 1 returns "a" and leaves 3, just past the semicolon; the next
  // returns "b" and leaves -1. A word delimiter is matched ignoring case and only as a separate
  // word, with the blanks around it dropped, so "x OR y" continues at 6 while "color" stays whole.
  // A start of 0 or below returns nothing and leaves the position alone; a start past the end
  // gives -1.
  const std::vector<TokenRun> runs = {
      {"a;b", ";", 1, {{"a", 3}, {"b", -1}}},
      {"a;;b", ";", 1, {{"a", 3}, {"", 4}, {"b", -1}}},
      {"a;", ";", 1, {{"a", 3}, {"", -1}}},
      {"x OR y", "or", 1, {{"x", 6}, {"y", -1}}},
      {"color", "or", 1, {{"color", -1}}},
      {"a or b Or c", "OR", 1, {{"a", 6}, {"b", 11}, {"c", -1}}},
      {"abc", ";", 0, {{"", 0}}},
      {"abc", ";", -3, {{"", -3}}},
      {"abc", ";", 4, {{"", -1}}},
      {"Notes;RichEdit;x;y", ";", 1, {{"Notes", 7}, {"RichEdit", 16}, {"x", 18}, {"y", -1}}},
  };
  for (const auto& run : runs) {
    // Declared outside the inner loop because each call starts where the one before it stopped.
    int pos = run.start;
    for (const auto& [token, after] : run.steps) {
      EXPECT_EQ(strGetToken(run.text, run.delimiter, pos), token) << run.text;
      EXPECT_EQ(pos, after) << run.text << " token " << token;
    }
  }
}

TEST(StrBreakApart, KeepsEmptyPiecesAndTheTrailingOne) {
  TStringList list;
  // The old entry must be gone after the first call: strBreakApart replaces the list's contents
  // instead of adding to them.
  list.Add("old");
  strBreakApart("a;;b", ";", &list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a", "", "b"}));
  strBreakApart("a;", ";", &list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a", ""}));
  strBreakApart("", ";", &list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{""}));
  strBreakApart("Name\t20\tTitle\tT", "\t", &list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"Name", "20", "Title", "T"}));
}

TEST(StrTidying, StripReplaceCountAndCompare) {
  std::string s = " \t a b \t";
  strStripWhiteSpace(s);
  EXPECT_EQ(s, "a b");
  s = " \t \t";
  strStripPreceding(s, strWhiteSpace());
  EXPECT_EQ(s, "");
  s = "xxabxx";
  strStripTrailing(s, vcCharSet("x"));
  EXPECT_EQ(s, "xxab");

  EXPECT_EQ(strRemoveChar("a~b~c", '~'), "abc");
  EXPECT_EQ(strReplaceChar("a~b~c", '~', ' '), "a b c");
  EXPECT_EQ(strReplaceChar("aaa", 'a', 'a'), "aaa");
  EXPECT_EQ(strReplaceCharWithStr("a'b", '\'', "''"), "a''b");
  // Each match is replaced once and the search goes on behind the replacement. "aaaa" holds two
  // pairs and gives "aa"; searching the result again would shrink it to "a". An empty search text
  // changes nothing.
  EXPECT_EQ(strReplace("aaaa", "aa", "a"), "aa");
  EXPECT_EQ(strReplace("abc", "", "x"), "abc");
  EXPECT_EQ(strReplace("a.b.c", ".", ""), "abc");
  EXPECT_EQ(strCount("a;b;;c", ';'), 3);
  // The cut is at the first delimiter, so later ones stay in the result, and text without a
  // delimiter gives an empty string.
  EXPECT_EQ(strTrailing("Field;Combo;x", ';'), "Combo;x");
  EXPECT_EQ(strTrailing("Field", ';'), "");

  EXPECT_TRUE(vcEqualStr("TvcTable", "TVCTABLE"));
  EXPECT_FALSE(vcEqualStr("\xe9t\xe9", "\xc9T\xc9"));  // ASCII only
  EXPECT_FALSE(vcEqualStr("ab", "abc"));
}

TEST(VcGetWord, SplitsFilterValues) {
  // The options are a bit set: vcgw turns one option into its bit, and the bits are joined with |.
  const TvcGetWordOptions filter = vcgw(vcgwSkipLeadingBlanks) | vcgw(vcgwQuotesAsWords) | vcgw(vcgwStripQuotes);
  const TvcCharSet comma = vcCharSet(",");
  struct Case {
    std::string text;
    TvcGetWordOptions options;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"  \"New York\" or Boston", filter, {"New York", "or", "Boston"}},
      {"\"New York\"", vcgw(vcgwQuotesAsWords), {"\"New York\""}},
      {"\"open quote", filter, {"open quote"}},
      // A one-character word steps over the character that ended it.
      {"a,b", filter, {"a", "b"}},
      {"ab,cd", filter, {"ab", ",", "cd"}},
      {"(ab", 0, {"(", "ab"}},
      {"two words,x", vcgw(vcgwSpacesInWords), {"two words", ",", "x"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words;
    int pos = 1;
    // The row starting with "(" needs the bracket as its delimiter; the others are cut at commas.
    const TvcCharSet delims = c.text[0] == '(' ? vcCharSet("(") : comma;
    // The guard stops after 20 words, so a position that failed to advance would fail the
    // comparison instead of hanging the test.
    for (int guard = 0; guard < 20 && pos >= 1 && pos <= static_cast<int>(c.text.size()); ++guard)
      words.push_back(vcGetWord(c.text, pos, c.options, delims));
    EXPECT_EQ(words, c.words) << c.text;
  }

  int pos = 1;
  EXPECT_EQ(vcGetWord("\"a b\" c", pos, filter, comma), "a b");
  EXPECT_EQ(pos, 6);  // just past the closing quote
  // Position 0 lies before the first character, so the call returns nothing and leaves the
  // position unchanged.
  pos = 0;
  EXPECT_EQ(vcGetWord("abc", pos, 0, comma), "");
  EXPECT_EQ(pos, 0);
}

}  // namespace
