// The POSTNET bar code: the digits found in an address block with their check
// digit, and the bars drawn on the printer's canvas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/printers.h"
#include "planner/printing/postnet.h"
#include "tests/planner/qt_app.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using Lines = std::vector<std::string>;

// The published table, written out here apart from the code.
const char* const kTable[10] = {"11000", "00011", "00101", "00110", "01001",
                                "01010", "01100", "10001", "10010", "10100"};

// The check digit brings the sum of all digits to a multiple of ten. The outer remainder turns 10
// into 0: 12345 sums to 15 and gives 5, while 46000 sums to 10 and gives 0.
int CheckDigit(const std::string& digits) {
  int sum = 0;
  for (char c : digits) sum += c - '0';
  return (10 - sum % 10) % 10;
}

// The zip may stand on the last line or above a closing "USA", but not above "Canada". Zips of 4
// or 7 digits, a single line and an empty block are refused. In the cases with true, two digits of
// the street number follow the zip: 123 adds 23, 7 adds 07, and a street without a number adds
// nothing.
TEST(Postnet, DigitsCarryTheZipTheDeliveryPointAndTheCheckDigit) {
  struct Case {
    Lines lines;
    bool dp;
    const char* digits;  // without the check digit; nullptr when refused
    int check;  // the Part's check digit, -1 where the test derives it
  } cases[] = {
      {{"Ann Lee", "1 Elm", "Springfield IL 12345"}, false, "12345", 5},
      {{"Ann Lee", "1 Elm", "Springfield, IL 12345-6789"}, false, "123456789", 5},
      {{"Ann Lee", "Box 5", "Town 55555-5555"}, false, "555555555", 5},
      {{"Ann Lee", "Box 5", "Town 19990"}, false, "19990", 2},
      {{"Ann Lee", "Box 5", "Town 46000"}, false, "46000", 0},
      {{"Ann Lee", "Apt 4B, Boston MA 02115"}, false, "02115", -1},
      {{"Ann Lee", "Boston MA 02115", "USA"}, false, "02115", -1},
      {{"Ann Lee", "123 Main Street", "Springfield, IL 62704"}, true, "6270423", -1},
      {{"Ann Lee", "7 Elm Street", "Springfield, IL 62704-1234"}, true, "62704123407", -1},
      {{"Ann Lee", "Main Street", "Springfield, IL 62704"}, true, "62704", -1},
      {{"Ann Lee", "Boston MA 02115", "Canada"}, false, nullptr, -1},
      {{"Springfield IL 12345"}, false, nullptr, -1},
      {{"Ann Lee", "12 Oak", "Springfield IL 1234"}, false, nullptr, -1},
      {{"Ann Lee", "12 Oak", "Springfield IL 1234567"}, true, nullptr, -1},
      {{}, true, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "(empty)" : c.lines.back());
    std::string digits;
    ASSERT_EQ(PostnetDigits(c.lines, c.dp, digits), c.digits != nullptr);
    // A refused address has no digits to compare; what the output string holds then is left open.
    if (!c.digits) continue;
    const std::string body = c.digits;
    EXPECT_EQ(digits, body + std::to_string(CheckDigit(body)));
    // The literal digits keep the helper honest: an error made both there and in the tested code
    // would otherwise go unnoticed.
    if (c.check >= 0) EXPECT_EQ(digits.back() - '0', c.check);
  }
}

// Sends the jobs to a temporary folder and resets the shared printer before and after each test.
class PostnetDrawing : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    setenv("VELMORA_PRINT_DIR", dir_.path().c_str(), 1);
    Printer()->Reset();
    // Unequal resolutions catch a horizontal measure taken vertically.
    Printer()->SetResolution(300, 600);
  }
  void TearDown() override {
    unsetenv("VELMORA_PRINT_DIR");
    Printer()->Reset();
  }
  // Runs a whole print job around the one drawing call and returns a copy of the first page's
  // operations, so the result does not depend on the printer's later state. A job without a page
  // makes at() throw.
  std::vector<TCanvasOp> Draw(const Lines& lines, bool dp, float scale) {
    Printer()->SetTitle("postnet");
    Printer()->BeginDoc();
    // The vertical position comes first: 1000 is the y and 200 the x, as the expected baseline and
    // first bar show.
    DrawPostnet(Printer()->Canvas(), 1000, 200, dp, lines, scale);
    Printer()->EndDoc();
    return Printer()->LastJob().pages.at(0);
  }
  testsupport::TempDir dir_;
};

TEST_F(PostnetDrawing, BarsStandOnePitchApartWithTheirHeightsAboveTheBaseline) {
  // Catches any message box the drawing would open; the last check expects none.
  TScriptedDialogs dialogs;
  const std::vector<TCanvasOp> ops = Draw({"Ann Lee", "123 Main Street", "Springfield, IL 62704-1234"}, true, 0.5f);
  // Frame, the digits' patterns, frame: 1 = tall.
  const std::string digits = "62704123423";
  // The eleven digits sum to 34, so the check digit is 6. Twelve digits of five bars and two frame
  // bars make 62.
  std::string expected = "1";
  for (char d : digits + std::to_string(CheckDigit(digits))) expected += kTable[d - '0'];
  expected += "1";
  // 0.049 x 300 = 14.7 is cut to 14. The vertical resolution would give 29, so a mixed-up axis
  // shows at the second bar.
  const int pitch = 14;      // trunc(0.049 * 300)
  const int baseline = 1300;  // 1000 + 0.5 * 600
  // These point into ops, which must stay alive and unchanged while they are used.
  std::vector<const TCanvasOp*> lines;
  for (const TCanvasOp& op : ops)
    if (op.kind == TCanvasOpKind::Line) lines.push_back(&op);
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_EQ(lines.size(), 5u * 12 + 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const TCanvasOp& l = *lines[i];
    ASSERT_EQ(l.points.size(), 2u);
    // The position grows by the already truncated pitch, so the bars stay evenly spaced: bar 61,
    // the last, stands at 200 + 61 x 14 = 1054.
    EXPECT_EQ(l.points[0].X, 200 + static_cast<int>(i) * pitch);
    EXPECT_EQ(l.points[1].X, l.points[0].X);
    EXPECT_EQ(l.points[0].Y, baseline);
    EXPECT_EQ(baseline - l.points[1].Y, expected[i] == '1' ? 75 : 30);  // 0.125 and 0.05 inch of 600
    EXPECT_EQ(l.pen_width, 6);                                          // trunc(0.02 * 300)
    EXPECT_EQ(l.pen_color, clBlack);
    EXPECT_EQ(l.pen_style, psSolid);
  }
  EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(PostnetDrawing, AWrongZipIsToldAndDrawsNothing) {
  TScriptedDialogs dialogs;
  // The answer has to be queued before the drawing starts, because the message box opens inside
  // that call.
  dialogs.Answer(mrOk);
  const std::vector<TCanvasOp> ops = Draw({"Ann Lee", "Boston MA 02115", "Canada"}, false, 0.25f);
  for (const TCanvasOp& op : ops) EXPECT_NE(op.kind, TCanvasOpKind::Line);
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  // The message names the guest by the first address line only.
  EXPECT_EQ(dialogs.Messages()[0].text, "Problem With Zip Code.\nWrong Number of Digits. No Zip Printed\n\nFor:\nAnn Lee");
}

}  // namespace
