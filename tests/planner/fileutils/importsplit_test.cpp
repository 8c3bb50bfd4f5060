// The import's line splitter, both modes, as a table of lines and the values
// each gives.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "planner/fileutils/importsplit.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stringlist.h"
#include "tests/support/tempdir.h"

namespace {

using planner::SplitImportLine;
using planner::TImportSplitMode;

TEST(ImportSplit, ModeFollowsTheFileName) {
  EXPECT_EQ(planner::SplitModeForFile("/home/a/guests.csv"), TImportSplitMode::Comma);
  EXPECT_EQ(planner::SplitModeForFile("GUESTS.CSV"), TImportSplitMode::Comma);
  EXPECT_EQ(planner::SplitModeForFile("list.csv.txt"), TImportSplitMode::Comma);
  EXPECT_EQ(planner::SplitModeForFile("guests.txt"), TImportSplitMode::Quote);
  EXPECT_EQ(planner::SplitModeForFile("csv/guests"), TImportSplitMode::Quote);
}

TEST(ImportSplit, SplitsLinesIntoValues) {
  struct Case {
    std::string line;
    std::vector<std::string> comma;
    std::vector<std::string> quote;
  };
  const std::string long_value(300, 'x');
  const Case cases[] = {
      {R"("Smith","Bob")", {"Smith", "Bob"}, {"Smith", "Bob"}},
      {"Smith,Bob", {"Smith", "Bob"}, {""}},
      {"Smith,Bob,", {"Smith", "Bob"}, {""}},
      {"", {}, {""}},
      {R"("a,b",c)", {"a,b", "c"}, {"a,b"}},
      {R"("Smith, Jr.","12 ""Oak"" Lane","")", {"Smith, Jr.", "12 \"Oak\" Lane", ""}, {"Smith, Jr.", "12 \"Oak\" Lane", ""}},
      {R"("""",x)", {"\"", "x"}, {"\""}},
      {R"(,,a,)", {"", "", "a"}, {""}},
      {R"("O'Brien","Ann")", {"O'Brien", "Ann"}, {"O'Brien", "Ann"}},
      // Undoubled quotes inside a value, as older files hold them.
      {R"("say "hi" now","x")", {"say \"hi\" now", "x"}, {"say \"hi\" now", "x"}},
      // Text outside quotes is ignored in quote mode.
      {R"(1: "Ann" and "Bob")", {"1: \"Ann\" and \"Bob\""}, {"Ann"}},
      // A quote that never closes gives an empty value and ends the line.
      {R"("unclosed,x)", {""}, {""}},
      {R"(a,"unclosed)", {"a", ""}, {""}},
      {"\"\xE9t\xE9\",\"\xC9mile\"", {"\xE9t\xE9", "\xC9mile"}, {"\xE9t\xE9", "\xC9mile"}},
      // Values past the 256th character of a line are kept.
      {long_value + ",tail", {long_value, "tail"}, {""}},
      {"\"" + long_value + "\",\"tail\"", {long_value, "tail"}, {long_value, "tail"}},
      {std::string("a\0b,c", 5), {std::string("a\0b", 3), "c"}, {""}},
  };
  // The import splits line after line into one list of values: what an
  // earlier line left in it never shows.
  std::vector<std::string> reused = {"stale", long_value, "", "stale"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    EXPECT_EQ(SplitImportLine(c.line, TImportSplitMode::Comma), c.comma);
    EXPECT_EQ(SplitImportLine(c.line, TImportSplitMode::Quote), c.quote);
    SplitImportLine(c.line, TImportSplitMode::Comma, reused);
    EXPECT_EQ(reused, c.comma);
    SplitImportLine(c.line, TImportSplitMode::Quote, reused);
    EXPECT_EQ(reused, c.quote);
  }
}

// The import reads a text file's lines as a string list loads them: ends of
// line of every kind, empty lines, a last line with no end, UTF-8 (with its
// byte order mark) converted, other bytes kept as they are.
TEST(ImportSplit, ReadsTheLinesAStringListLoads) {
  testsupport::TempDir dir;
  const std::string files[] = {
      "",
      "one line",
      "a\nb\n",
      "a\r\nb\r\n\r\nc",
      "a\rb\r",
      "\n\n\r\r\n",
      "\xEF\xBB\xBFJos\xC3\xA9,\"Caf\xC3\xA9\"\r\nAnn\r\n",
      "\xE9t\xE9,x\r\n\xC9mile\n",
      std::string("a\0b\r\nc\n", 8),
  };
  for (const std::string& bytes : files) {
    SCOPED_TRACE(bytes);
    const std::string path = dir.file("guests.csv");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    TStringList list;
    list.LoadFromFile(path);
    const planner::TImportText text = planner::ReadImportText(path);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < text.size(); ++i) lines.emplace_back(text[i]);
    EXPECT_EQ(lines, list.ToVector());
    EXPECT_EQ(text.HasNulBytes(), bytes.find('\0') != std::string::npos);
  }
  EXPECT_THROW(planner::ReadImportText(dir.file("missing.csv")), Exception);
}

// A line of ten million commas: only the values asked for are made.
TEST(ImportSplit, StopsAtTheValuesAskedFor) {
  const std::string line(10 * 1024 * 1024, ',');
  EXPECT_EQ(SplitImportLine(line, TImportSplitMode::Comma, 1024).size(), 1024u);
  EXPECT_EQ(SplitImportLine("\"a\",\"b\",\"c\"", TImportSplitMode::Quote, 2), (std::vector<std::string>{"a", "b"}));
}

TEST(ImportSplit, QuoteModeReadsAtMost255Values) {
  std::string line;
  for (int i = 0; i < 300; ++i) line += "\"v" + std::to_string(i) + "\",";
  auto quoted = SplitImportLine(line, TImportSplitMode::Quote);
  ASSERT_EQ(quoted.size(), 255u);
  EXPECT_EQ(quoted.back(), "v254");
  EXPECT_EQ(SplitImportLine(line, TImportSplitMode::Comma).size(), 300u);
}

// A share of the seeded fuzz run of bench/: random lines of quotes, commas
// and bytes never give a value longer than the line, in either mode.
TEST(ImportSplit, SurvivesRandomLines) {
  std::mt19937 rng(20261213);
  static const char kAlphabet[] = "\"\",,,  ab'\r\t\xE9";
  for (int i = 0; i < 2000; ++i) {
    std::string line(rng() % 300, ' ');
    for (char& c : line) c = rng() % 4 ? kAlphabet[rng() % (sizeof kAlphabet - 1)] : static_cast<char>(rng());
    for (auto mode : {TImportSplitMode::Comma, TImportSplitMode::Quote})
      for (const std::string& v : SplitImportLine(line, mode)) ASSERT_LE(v.size(), line.size());
  }
}

}  // namespace
