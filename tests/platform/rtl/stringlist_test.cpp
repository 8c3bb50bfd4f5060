/*
 * Checks TStringList through its public calls, comparing the list's items, its count or its text
 * forms with literal values. Items go in one by one through ListOf or Add, or as one text through
 * the comma, delimiter, line-break, file and stream setters, and come out as a vector. The text
 * tests also feed written output back into a second list, so writer and reader have to agree.
 * Items are byte strings in Windows-1252, where an é is the single byte E9.
 */
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "tests/support/tempdir.h"

namespace {

using Strings = std::vector<std::string>;

// Adds to a list with default settings, which is unsorted, so the items keep their order and
// repeated or empty strings stay.
TStringList ListOf(const Strings& items) {
  TStringList list;
  for (const auto& s : items) list.Add(s);
  return list;
}

TEST(RtlStringListCommaText, WritingQuotesWhatAReaderWouldSplit) {
  // A lone empty item has to be written as a pair of quotes, because an empty text reads back as
  // no items at all. In {"a", ""} the trailing comma already marks the empty item, so no quotes
  // are needed.
  const std::pair<Strings, const char*> cases[] = {
      {{"a", "b", "c"}, "a,b,c"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"x,y"}, "\"x,y\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"a", "", "b"}, "a,,b"},
      {{"a", ""}, "a,"},
      {{""}, "\"\""},
      {{}, ""},
      {{"'single'"}, "'single'"},
  };
  for (const auto& [items, text] : cases) {
    TStringList list = ListOf(items);
    EXPECT_EQ(list.CommaText(), text);
    TStringList back;
    // Reading the text into a fresh list shows that the quoting is enough to get the same items
    // back.
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(back.ToVector(), items) << text;
  }
}

TEST(RtlStringListCommaText, ReadingSplitsAtCommasAndBlanks) {
  // A comma at the very end adds an empty item, but a comma followed by a blank does not: "a,"
  // gives "a" and "", while "a, " gives just "a". A missing closing quote ends the item at the end
  // of the text.
  const std::pair<const char*, Strings> cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"  a , b ", {"a", "b"}},
      {"a b", {"a", "b"}},  // an unquoted blank ends a field
      {"\"a b\",c", {"a b", "c"}},
      {"\"he said \"\"no\"\"\"", {"he said \"no\""}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {"\"unclosed", {"unclosed"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& [text, items] : cases) {
    TStringList list;
    // With an item already present, the rows that expect an empty list also show that setting the
    // text replaces the old content.
    list.Add("old");
    list.SetCommaText(text);
    EXPECT_EQ(list.ToVector(), items) << "'" << text << "'";
  }
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  // The blank in "d e" still splits although the delimiter is a semicolon, so four items result
  // and the text written back has a semicolon there.
  list.SetDelimitedText("a;'b;c';d e");
  EXPECT_EQ(list.ToVector(), (Strings{"a", "b;c", "d", "e"}));
  EXPECT_EQ(list.DelimitedText(), "a;'b;c';d;e");
  // CommaText keeps to comma and double quote whatever delimiter and quote character are set, so
  // b;c needs no quotes here.
  EXPECT_EQ(list.CommaText(), "a,b;c,d,e");
}

// A blank delimiter is skipped like any blank on reading, so the empty items
// it separates are written quoted.
TEST(RtlStringListCommaText, BlankDelimitersKeepEmptyItems) {
  struct Case {
    char delimiter;
    Strings items;
    const char* text;
  };
  const Case cases[] = {
      {' ', {"", "a", ""}, "\"\" a \"\""},
      {' ', {"a", "b c"}, "a \"b c\""},
      {'\t', {"a", "", "b"}, "a\t\"\"\tb"},
      {'\t', {"", ""}, "\"\"\t\"\""},
      {';', {"a", "", ""}, "a;;"},  // a visible delimiter needs no quotes
  };
  for (const Case& c : cases) {
    TStringList list = ListOf(c.items);
    list.SetDelimiter(c.delimiter);
    EXPECT_EQ(list.DelimitedText(), c.text);
    TStringList back;
    // The delimiter is not part of the text, so the reading list must be given the same one before
    // the text is set.
    back.SetDelimiter(c.delimiter);
    back.SetDelimitedText(list.DelimitedText());
    EXPECT_EQ(back.ToVector(), c.items) << c.text;
  }
}

TEST(RtlStringListSorted, DuplicatesFollowTheirRuleAndOrderIgnoresCase) {
  TStringList ignore;
  ignore.SetSorted(true);
  // The first spelling added wins: "apple" finds "Apple" and "Pear" finds "pear", so both are
  // dropped and three items remain.
  for (const char* s : {"pear", "Apple", "fig", "apple", "Pear"}) ignore.Add(s);
  EXPECT_EQ(ignore.ToVector(), (Strings{"Apple", "fig", "pear"}));
  EXPECT_EQ(ignore.Add("FIG"), 1);  // dupIgnore: the existing index, nothing added
  EXPECT_EQ(ignore.Count(), 3);

  TStringList accept;
  accept.SetDuplicates(dupAccept);
  accept.SetSorted(true);
  // The four strings sort into two equal groups, the a's at 0 and 1 and the b's at 2 and 3. Find
  // must therefore give 0 for "A" and 2 for "b".
  for (const char* s : {"b", "a", "B", "a"}) accept.Add(s);
  EXPECT_EQ(accept.Count(), 4);
  int index;
  EXPECT_TRUE(accept.Find("A", index));
  EXPECT_EQ(index, 0);  // the first of the equal strings
  EXPECT_TRUE(accept.Find("b", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(accept.Find("c", index));
  // On a miss the index is where the string would be inserted, here after the last item.
  EXPECT_EQ(index, 4);

  TStringList error;
  error.SetDuplicates(dupError);
  error.SetSorted(true);
  error.Add("x");
  try {
    error.Add("X");
    ADD_FAILURE();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
  EXPECT_EQ(error.Count(), 1);
  // A sorted list chooses positions itself, so Insert is refused even for a string that is no
  // duplicate.
  EXPECT_THROW(error.Insert(0, "a"), EStringListError);

  TStringList cased;
  cased.SetCaseSensitive(true);
  cased.SetSorted(true);
  cased.Add("b");
  cased.Add("B");
  cased.Add("a");
  EXPECT_EQ(cased.Count(), 3);
  // The order is not by byte value, which would put "B" (66) before "b" (98); the lower-case
  // letter comes directly first.
  EXPECT_EQ(cased.IndexOf("B"), cased.IndexOf("b") + 1);
  cased.SetCaseSensitive(false);
  EXPECT_EQ(cased.Strings(0), "a");
}

TEST(RtlStringList, IndexNamesValuesAndObjects) {
  TStringList list = ListOf({"Name=Ann", "city=Paris", "plain", "Empty="});
  EXPECT_EQ(list.IndexOf("PLAIN"), 2);
  EXPECT_EQ(list.IndexOf("none"), -1);
  EXPECT_EQ(list.Names(0), "Name");
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.Values("CITY"), "Paris");
  EXPECT_EQ(list.Values("Empty"), "");
  // Values gives "" both for an empty value and for an unknown name; IndexOfName tells the two
  // apart.
  EXPECT_EQ(list.Values("missing"), "");
  list.SetValues("city", "Rome");
  EXPECT_EQ(list.Strings(1), "city=Rome");
  // An unknown name is appended as a new line, here at index 4.
  list.SetValues("Zip", "75001");
  EXPECT_EQ(list.Strings(4), "Zip=75001");
  // Setting an empty value removes the line, so the count falls from five to four and "obj" below
  // lands at index 4.
  list.SetValues("Name", "");
  EXPECT_EQ(list.IndexOfName("Name"), -1);
  EXPECT_EQ(list.Count(), 4);

  // These live on the stack, so the list may hold pointers to them but must not delete them.
  TObject a, b;
  list.AddObject("obj", &a);
  EXPECT_EQ(list.Objects(4), &a);
  list.Exchange(0, 4);
  EXPECT_EQ(list.Objects(0), &a);
  EXPECT_EQ(list.Strings(0), "obj");
  // After the exchange "obj" is at 0; moving it to 2 shifts the two items between down by one, and
  // the object travels with its string.
  list.Move(0, 2);
  EXPECT_EQ(list.IndexOfObject(&a), 2);
  list.SetObjects(2, &b);
  EXPECT_EQ(list.Objects(2), &b);
  try {
    list.Strings(9);
    ADD_FAILURE();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (9)");
  }

  TStringList copy;
  copy.Add("gone");
  copy.Assign(list);
  EXPECT_EQ(copy.ToVector(), list.ToVector());
  EXPECT_EQ(copy.Objects(2), &b);
  copy.AddStrings(ListOf({"x"}));
  EXPECT_EQ(copy.Strings(copy.Count() - 1), "x");
}

TEST(RtlStringList, TextSplitsAtEveryLineBreakAndWritesCrLf) {
  TStringList list;
  // CR LF counts as one break, a lone CR or LF as one too, and the break at the end adds no empty
  // item.
  list.SetText("a\r\nb\nc\rd\r\n");
  EXPECT_EQ(list.ToVector(), (Strings{"a", "b", "c", "d"}));
  EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
  list.SetText("one\n\ntwo");
  EXPECT_EQ(list.ToVector(), (Strings{"one", "", "two"}));
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
}

TEST(RtlStringList, OneChangeEventAtTheOutermostEndUpdate) {
  TStringList list;
  std::vector<std::string> events;
  list.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    events.push_back("changing");
  };
  list.OnChange = [&](TObject*) { events.push_back("change"); };
  list.Add("a");
  EXPECT_EQ(events, (Strings{"changing", "change"}));
  events.clear();
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("b");
  list.SetText("x\ny");  // nested updates inside
  // Deletes "x", since SetText has replaced the earlier items.
  list.Delete(0);
  list.EndUpdate();
  // One of the two BeginUpdate calls is still open, so OnChange has to wait.
  EXPECT_TRUE(events == Strings{"changing"});
  list.EndUpdate();
  EXPECT_EQ(events, (Strings{"changing", "change"}));
  events.clear();
  list.EndUpdate();  // unbalanced: ignored
  EXPECT_TRUE(events.empty());
}

TEST(RtlStringList, FilesAreReadAsUtf8OrWindows1252AndWrittenWithCrLf) {
  testsupport::TempDir dir;
  // The mark is a literal of its own because a hex escape takes in every hex digit after it, and
  // c, a and f are hex digits.
  struct Case {
    const char* bytes;
    Strings lines;
  } cases[] = {
      {"caf\xC3\xA9\nna\xC3\xAFve\n", {"caf\xE9", "na\xEFve"}},         // UTF-8
      {"\xEF\xBB\xBF" "caf\xC3\xA9", {"caf\xE9"}},                       // UTF-8 with a mark
      {"caf\xE9\r\nna\xEFve", {"caf\xE9", "na\xEFve"}},                  // Windows-1252
      {"plain\rlines\r", {"plain", "lines"}},
  };
  for (const auto& c : cases) {
    testsupport::WriteFileBytes(dir.file("in.txt"), c.bytes);
    TStringList list;
    list.LoadFromFile(dir.file("in.txt"));
    EXPECT_EQ(list.ToVector(), c.lines) << c.bytes;
  }
  TStringList list = ListOf({"caf\xE9", "", "end"});
  list.SaveToFile(dir.file("out.txt"));
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("out.txt")), "caf\xE9\r\n\r\nend\r\n");
  EXPECT_THROW(list.LoadFromFile(dir.file("missing.txt")), EFOpenError);
  EXPECT_EQ(list.Count(), 3);  // a failed load leaves the list alone

  TMemoryStream stream;
  list.SaveToStream(stream);
  // Saving leaves the position behind the written bytes, so it goes back to the start before
  // loading.
  stream.SetPosition(0);
  TStringList back;
  back.LoadFromStream(stream);
  EXPECT_EQ(back.ToVector(), list.ToVector());
}

}  // namespace
