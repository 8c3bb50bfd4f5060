// "Seating.dat" byte for byte: plans written and read back, a file written by
// hand, damaged files refused whole, and a save that cannot finish leaving the
// old file in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "planner/seating_budget/seatingfile.h"
#include "platform/os/files.h"
#include "tests/planner/saving_race.h"
#include "tests/support/tempdir.h"

namespace {

using planner::TSeatingPlan;
using planner::TSeatNode;

// Sets the two trees, left first, and leaves the options, font and counter at the defaults of
// TSeatingPlan. A node lists its level, its state, a further number and its caption.
TSeatingPlan Plan(std::vector<TSeatNode> left, std::vector<TSeatNode> right) {
  TSeatingPlan p;
  p.trees[0] = std::move(left);
  p.trees[1] = std::move(right);
  return p;
}

TEST(SeatingFile, PlansWrittenAndReadBackAreEqual) {
  // Gives the options, font and counter values other than their defaults, so that a field lost in
  // writing or reading shows up as a difference.
  TSeatingPlan styled = Plan({{0, 0, 0, "Table # 0"}, {1, 1, 0, "Mr. John Smith - Main Menu"}}, {});
  styled.use_icons = false;
  styled.only_rsvp = false;
  styled.font_name = "Liberation Serif";
  styled.font_size = 14;
  styled.bold = styled.italic = true;
  styled.counter = 7;
  const struct {
    const char* what;
    TSeatingPlan plan;
  } cases[] = {
      {"both trees empty", Plan({}, {})},
      {"accents, quotes, leading and inner blanks, empty caption",
       Plan({{0, 0, 0, "Table # 12"},
             {1, 3, 7, "Mrs. Ann de la Cruz"},
             {1, 4, 0, "  Ren\xE9 \"Bud\" O'Hara  "},
             {1, -1, 12, ""}},
            {{0, 0, 0, "Caf\xE9 \xC9tienne"}, {1, 10, 1, "\xC5sa"}})},
      {"empty tables in both trees", Plan({{0, 0, 0, "New Table"}, {0, -1, 0, "empty"}}, {{0, 0, 0, "Table # 1"}})},
      {"empty right tree", Plan({{0, 0, 0, "Table # 0"}, {1, 2, 6, "Kid"}}, {})},
      {"empty left tree, options and font", styled},
  };
  for (const auto& c : cases) {
    const std::string bytes = planner::EncodeSeatingFile(c.plan);
    EXPECT_EQ(planner::DecodeSeatingFile(bytes), c.plan) << c.what;
    // The last line is ended like the others; the reader takes a file without that ending as cut
    // short.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << c.what;
  }
}

TEST(SeatingFile, LayoutIsTheDocumentedOne) {
  // Eight header lines come first: icons, only RSVP, font name, size, bold, italic, number of
  // nodes and guest counter. Then follow the left tree, the separator and the right tree. Empty
  // trees still write the separator.
  EXPECT_EQ(planner::EncodeSeatingFile(Plan({}, {})),
            "1\r\n1\r\nMS Sans Serif\r\n8\r\n0\r\n0\r\n0\r\n0\r\n---\r\n");
  TSeatingPlan p = Plan({{0, 0, 0, "Table # 3"}, {1, 1, 0, "Mr. John Smith - Main Menu"}, {1, -1, 0, ""}},
                        {{0, 0, 0, "Table # 1"}});
  // The counter is a number of its own, not worked out from the trees. The node count in front of
  // it is: three nodes on the left and one on the right give 4, with the separator left out.
  p.counter = 42;
  EXPECT_EQ(planner::EncodeSeatingFile(p),
            "1\r\n1\r\nMS Sans Serif\r\n8\r\n0\r\n0\r\n4\r\n42\r\n0 0 0 Table # 3\r\n1 1 0 Mr. John Smith - Main "
            "Menu\r\n1 -1 0 \r\n---\r\n0 0 0 Table # 1\r\n");
  // A node deeper than a guest can only be told as a guest of its table.
  p.trees[0][1].level = 2;
  // Level 2 is lowered to 1 on writing, because the reader refuses a line with level 2 and the
  // plan could not be opened again.
  EXPECT_NE(planner::EncodeSeatingFile(p).find("\r\n1 1 0 Mr. John"), std::string::npos);
}

TEST(SeatingFile, AHandWrittenFileReadsAsLaidOut) {
  // Blanks around header numbers, "2" meaning unchecked, LF-only lines, a
  // trailing blank line, UTF-8 accents in a file an editor marked as UTF-8,
  // a caption cut at 256 characters.
  const std::string long_caption(300, 'x');
  // The count of 4 covers both trees, two nodes in each. The mark at the start makes the reader
  // turn the two bytes \xC3\xA9 into the single \xE9 that plans hold in memory.
  const std::string file = "\xEF\xBB\xBF 2 \n1\n  Arial \n 10\n1\n0\n4\n 9 \n0 0 0 Caf\xC3\xA9\n1 5 3 " + long_caption +
                           "\n---\n0 0 0 Table # 1\n1 6 0\n\n";
  const TSeatingPlan p = planner::DecodeSeatingFile(file);
  EXPECT_FALSE(p.use_icons);
  EXPECT_TRUE(p.only_rsvp);
  EXPECT_EQ(p.font_name, "Arial");
  EXPECT_EQ(p.font_size, 10);
  EXPECT_TRUE(p.bold);
  EXPECT_FALSE(p.italic);
  EXPECT_EQ(p.counter, 9);
  // Has to stop the test if it fails, since the next lines index both nodes.
  ASSERT_EQ(p.trees[0].size(), 2u);
  EXPECT_EQ(p.trees[0][0], (TSeatNode{0, 0, 0, "Caf\xE9"}));
  EXPECT_EQ(p.trees[0][1], (TSeatNode{1, 5, 3, std::string(256, 'x')}));
  // "1 6 0" lost its last blank: a guest without a caption.
  EXPECT_EQ(p.trees[1], (std::vector<TSeatNode>{{0, 0, 0, "Table # 1"}, {1, 6, 0, ""}}));
}

TEST(SeatingFile, AGuestBeforeAnyTableIsSeatedAtAnEmptyTable) {
  // The header says 3, the nodes written: Ann, Bob and T. The tables put in by the reader do not
  // count against it.
  const TSeatingPlan p =
      planner::DecodeSeatingFile("1\r\n1\r\nMS Sans Serif\r\n8\r\n0\r\n0\r\n3\r\n0\r\n1 1 0 Ann\r\n---\r\n"
                                 "1 0 0 Bob\r\n0 0 0 T\r\n");
  EXPECT_EQ(p.trees[0], (std::vector<TSeatNode>{{0, -1, 0, "empty"}, {1, 1, 0, "Ann"}}));
  // One table is put in before Bob, and T then starts its own. Each tree is treated by itself, so
  // the table added on the left does not serve the right.
  EXPECT_EQ(p.trees[1], (std::vector<TSeatNode>{{0, -1, 0, "empty"}, {1, 0, 0, "Bob"}, {0, 0, 0, "T"}}));
}

TEST(SeatingFile, DamagedFilesAreRefusedWhole) {
  // Four nodes, three on the left and one on the right. The cuts below find their places by
  // searching for these captions, so changing one moves or breaks a cut.
  const std::string good = planner::EncodeSeatingFile(
      Plan({{0, 0, 0, "Table # 0"}, {1, 1, 0, "Ann Lee"}, {1, 2, 0, "Bo Lee"}}, {{0, 0, 0, "Table # 1"}}));
  std::string junk;
  // Computed from the index rather than drawn at random, so that a failure can be repeated with
  // the same bytes.
  for (size_t i = 0; junk.size() < (1u << 20); ++i) junk += static_cast<char>((i * 7919 + i / 13) % 256);
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty file", "", "ends before its header"},
      {"header only", "1\r\n1\r\nMS Sans Serif\r\n8\r\n0\r\n0\r\n0\r\n0\r\n", "ends before its header"},
      {"cut inside the last line", good.substr(0, good.size() - 5), "ends inside a line"},
      {"cut after a whole line", good.substr(0, good.find("0 0 0 Table # 1")), "holds 3 nodes, not 4"},
      {"cut before the separator", good.substr(0, good.find("---")), "is missing"},
      {"a node line lost", good.substr(0, good.find("1 2 0")) + good.substr(good.find("---")), "holds 3 nodes"},
      {"lines out of order", "0 0 0 Table # 0\r\n" + good.substr(0, good.find("0 0 0 Table # 0")) + "---\r\n",
       "line 1"},
      {"font size not a number", "1\r\n1\r\nArial\r\nbig\r\n0\r\n0\r\n0\r\n0\r\n---\r\n", "line 4"},
      {"node count not a number", "1\r\n1\r\nArial\r\n8\r\n0\r\n0\r\nx\r\n0\r\n---\r\n", "line 7"},
      {"level 2", "1\r\n1\r\nArial\r\n8\r\n0\r\n0\r\n2\r\n0\r\n0 0 0 T\r\n2 0 0 G\r\n---\r\n", "level 2"},
      {"level -1", "1\r\n1\r\nArial\r\n8\r\n0\r\n0\r\n1\r\n0\r\n---\r\n-1 0 0 T\r\n", "level -1"},
      {"too few fields", "1\r\n1\r\nArial\r\n8\r\n0\r\n0\r\n1\r\n0\r\n0 0\r\n---\r\n", "not a node line"},
      {"state not a number", "1\r\n1\r\nArial\r\n8\r\n0\r\n0\r\n1\r\n0\r\n0 x 0 T\r\n---\r\n", "line 9"},
      {"separator missing", "1\r\n1\r\nArial\r\n8\r\n0\r\n0\r\n1\r\n0\r\n0 0 0 T\r\n", "is missing"},
      {"separator twice", "1\r\n1\r\nArial\r\n8\r\n0\r\n0\r\n0\r\n0\r\n---\r\n---\r\n", "second"},
      {"1 MB of junk", junk, "line"},
  };
  for (const auto& c : cases) {
    try {
      planner::DecodeSeatingFile(c.bytes);
      // Reached when nothing was thrown. An exception of another type is not caught here and fails
      // the test as well.
      ADD_FAILURE() << c.what << ": read as a plan";
    } catch (const planner::ESeatingFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(SeatingFile, ASaveReplacesTheFileWholeOrNotAtAll) {
  testsupport::TempDir dir;
  const std::string path = dir.file("Seating.dat");
  const TSeatingPlan first = Plan({{0, 0, 0, "Table # 0"}}, {});
  planner::WriteSeatingFile(path, first);
  EXPECT_EQ(testsupport::ReadFileBytes(path), planner::EncodeSeatingFile(first));
  // An existing file under another letter case is the one replaced.
  const TSeatingPlan second = Plan({{0, 0, 0, "Head Table"}, {1, 1, 1, "Ann"}}, {});
  // The second write still asks for "Seating.dat". It has to find the renamed file and replace
  // that one, or there would be two plans in the directory.
  std::rename(path.c_str(), dir.file("SEATING.DAT").c_str());
  planner::WriteSeatingFile(path, second);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("SEATING.DAT")), planner::EncodeSeatingFile(second));
  // When the new file cannot be written, the old one stays as it was.
  os::SetReplaceFileFault([](const std::string&) { return ENOSPC; });
  // A failed replacement must reach the caller as an exception, so that the user can be told that
  // nothing was saved.
  EXPECT_THROW(planner::WriteSeatingFile(path, first), EFCreateError);
  // The fault stays set until it is cleared, and would fail the saves of the tests that follow.
  os::SetReplaceFileFault({});
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("SEATING.DAT")), planner::EncodeSeatingFile(second));
}

TEST(SeatingFile, CaptionsComeBackInTheEncodingTheyWereWrittenIn) {
  // Windows-1252 bytes, some of which also spell UTF-8.
  const struct {
    const char* what;
    std::string caption;
  } cases[] = {
      {"pound sign after A circumflex, also UTF-8 for a pound sign", "Table \xC2\xA3"},
      {"A tilde and copyright sign, also UTF-8 for e acute", "Ren\xC3\xA9"},
      {"e acute alone", "Ren\xE9"},
      {"euro sign", "\x80 50"},
      {"every byte above 127 that is a character", [] {
         std::string all;
         // Runs from 0xA0 to 0xFF, which makes 96 characters. An int counter is needed, as an
         // unsigned char would wrap from 0xFF to 0 and the loop would not end.
         for (int c = 0xA0; c <= 0xFF; ++c) all += static_cast<char>(c);
         return all.substr(0, 96);
       }()},
  };
  testsupport::TempDir dir;
  const std::string path = dir.file("Seating.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The caption is used for a table and for a guest, so both kinds of line are covered.
    const TSeatingPlan plan = Plan({{0, 0, 0, c.caption}, {1, 1, 0, c.caption + " guest"}}, {});
    planner::WriteSeatingFile(path, plan);
    const std::string written = testsupport::ReadFileBytes(path);
    // The file has to hold the very bytes of the caption. Converted to UTF-8, \xE9 would become
    // two bytes and the search would fail.
    EXPECT_NE(written.find("0 0 0 " + c.caption + "\r\n"), std::string::npos) << "written as Windows-1252";
    // Opened and saved again, nothing changes.
    const TSeatingPlan read = planner::DecodeSeatingFile(planner::ReadSeatingBytes(path));
    // Taking these bytes for UTF-8 would shorten "Ren\xC3\xA9" to "Ren\xE9", and the two encodings
    // would differ. Unlike the file written by hand, this one has no mark at its start.
    EXPECT_EQ(planner::EncodeSeatingFile(read), planner::EncodeSeatingFile(plan));
    planner::WriteSeatingFile(path, read);
    EXPECT_EQ(testsupport::ReadFileBytes(path), written);
  }
}

TEST(SeatingFile, TwoPlannersSavingAtOnceLeaveOneWholePlanAndAreToldTheTruth) {
  testsupport::TempDir dir;
  const std::string path = dir.file("Seating.dat");
  // Two plans of very different sizes, so that bytes of one written into the
  // other would show.
  TSeatingPlan plans[2];
  // Each fifth node is a table, beginning with the first. A tree that began with a guest would be
  // read back with an extra table and would not equal the plan written.
  for (int i = 0; i < 40; ++i) plans[0].trees[0].push_back({i % 5 == 0 ? 0 : 1, 0, 0, "Small " + std::to_string(i)});
  for (int i = 0; i < 4000; ++i)
    plans[1].trees[i % 2].push_back({i / 2 % 9 == 0 ? 0 : 1, 1, 0, "A much longer caption " + std::to_string(i)});
  // There has to be a file before the race starts, as whole() reads it and fails if it is absent.
  planner::WriteSeatingFile(path, plans[0]);
  // A file mixed from both plans either makes the decoder throw or gives a plan that equals
  // neither.
  auto whole = [&] {
    const TSeatingPlan now = planner::DecodeSeatingFile(planner::ReadSeatingBytes(path));
    return now == plans[0] || now == plans[1];
  };
  // Each saver writes the plan of its own number to the same path, and whole is the check handed
  // to the race.
  plannertest::ExpectOnlyWholeSaves(
      plannertest::RaceTwoSavers(400, [&](int w) { planner::WriteSeatingFile(path, plans[w]); }, whole));
  EXPECT_TRUE(whole());
  // The one entry left is the plan itself; anything a save puts beside it has to be gone, also
  // after a save that lost the race.
  EXPECT_EQ(os::ListDirectory(dir.path(), "*").size(), 1u) << "no temporary file is left";
}

}  // namespace
