// The print centre's one-page jobs: the recording checked against the layout
// rules (at unequal resolutions, which catch a horizontal measure taken
// vertically), and the PDFs checked with pdfinfo and pdftotext.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/printers.h"
#include "planner/printing/mailprint.h"
#include "platform/rtl/formatsettings.h"
#include "tests/planner/qt_app.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using testsupport::Shell;

struct Word {
  std::string text;
  double x_min, y_min, x_max, y_max;
};
// Runs pdftotext through the shell and reads its XHTML-like output by pattern, so the words come
// in the order the tool lists them. Coordinates are in points, 72 to the inch, measured from the
// page's top left with y growing downwards, which is why a larger y_min means lower on the page.
// The path stands in single quotes in the command, so it must not contain one itself.
std::vector<Word> PdfWords(const std::string& pdf) {
  const std::string html = Shell("pdftotext -bbox '" + pdf + "' -");
  std::vector<Word> words;
  // The capture groups are xMin, yMin, xMax, yMax and then the text, while Word holds its text
  // first; that is why group 5 leads when the entries are built.
  std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return words;
}
// Gives the value of the first pdfinfo line that matches the key, without its padding, or an empty
// string when there is none. The key is pasted into the pattern unescaped, so it must be plain
// text such as "Page size".
std::string PdfInfo(const std::string& pdf, const std::string& key) {
  std::smatch m;
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  return std::regex_search(info, m, std::regex(key + ":\\s+([^\\n]*)")) ? std::string(m[1]) : std::string();
}

TFont Font(const char* name, int size) {
  TFont f;
  f.SetName(name);
  f.SetSize(size);
  return f;
}

// The printer, the format settings and the environment are process-wide, so each test starts from
// a reset printer and puts back what it changed. A test that needs a certain resolution sets it
// itself after SetUp.
class MailPrinting : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    setenv("VELMORA_PRINT_DIR", dir_.path().c_str(), 1);
    Printer()->Reset();
    saved_ = FormatSettings();
    // The jobs carry their measures as text with a decimal point ("2.625"), so the settings are
    // fixed here instead of depending on what was in force before.
    FormatSettings() = UsEnglishFormatSettings();
  }
  void TearDown() override {
    FormatSettings() = saved_;
    unsetenv("VELMORA_PRINT_DIR");
    Printer()->Reset();
  }
  // Picks one kind of drawing from the first page of the last job, keeping the recorded order, on
  // which the index checks below depend. The operations are copied, so a result survives the next
  // print. at(0) throws when the job has no page, so a cancelled job has to be checked through
  // LastJob() itself.
  static std::vector<TCanvasOp> Ops(TCanvasOpKind kind) {
    std::vector<TCanvasOp> out;
    for (const TCanvasOp& op : Printer()->LastJob().pages.at(0))
      if (op.kind == kind) out.push_back(op);
    return out;
  }
  // Metrics as the printer's canvas gives them.
  static Integer Height(const TFont& f) {
    // This changes the font of the shared canvas, and the result depends on the resolution in
    // force, so measure only after SetResolution.
    Printer()->Canvas()->Font()->Assign(f);
    return Printer()->Canvas()->TextHeight("JYyj");
  }
  static Integer Width(const TFont& f, const std::string& s) {
    Printer()->Canvas()->Font()->Assign(f);
    return Printer()->Canvas()->TextWidth(s);
  }
  testsupport::TempDir dir_;
  TFormatSettings saved_;
};

// The second case is text that is no number: counts fall back to 1, the height to 1.0, the width
// to 3.0 and the margins to 0; "1-1/2" is not read as a fraction. The third shows the bounds:
// counts of 0 and -4 become 1, while a negative margin such as -0.25 is kept.
TEST_F(MailPrinting, LabelGridTakesDefaultsAndBounds) {
  struct Case {
    const char *cols, *rows, *height, *width, *top, *left;
    Integer c, r;
    double h, w;
    float t, l;
  } cases[] = {
      {"3", "10", "1.0", "2.625", ".5", "0.1875", 3, 10, 1.0, 2.625, 0.5f, 0.1875f},
      {"abc", "", "x", "", "1-1/2", "?", 1, 1, 1.0, 3.0, 0, 0},
      {"0", "-4", "3.125", "3.625", "-0.25", "2", 1, 1, 3.125, 3.625, -0.25f, 2},
  };
  for (const Case& c : cases) {
    TLabelSheet s;
    s.cols = c.cols, s.rows = c.rows, s.height = c.height, s.width = c.width, s.top = c.top, s.left = c.left;
    const TLabelGrid g = ReadLabelGrid(s);
    // Exact comparison works for the measures because values such as 2.625, 0.1875 and 3.625 have
    // exact binary forms, in float as well as double.
    EXPECT_EQ(g.cols, c.c) << c.cols;
    EXPECT_EQ(g.rows, c.r) << c.rows;
    EXPECT_EQ(g.height, c.h) << c.height;
    EXPECT_EQ(g.width, c.w) << c.width;
    EXPECT_EQ(g.top, c.t) << c.top;
    EXPECT_EQ(g.left, c.l) << c.left;
  }
}

TEST_F(MailPrinting, LabelCellsStandInTheirGridWithEmptyCellsTakingNoPlace) {
  Printer()->SetResolution(300, 600);
  TLabelSheet s;
  s.cols = "3", s.rows = "2", s.height = "1.5", s.width = "2.625", s.top = "0.5", s.left = "0.25";
  s.font = Font("Liberation Sans", 12);
  s.barcode = true;
  s.cells = {{"Ann Lee", "1 Elm", "Springfield IL 62704"}, {}, {"Bo Day"}, {"Cy Fox"}, {"Di Ray"}};
  TScriptedDialogs dialogs;
  // The labels without a ZIP are told once, after the sheet, by name.
  dialogs.Answer(mrOk);
  PrintLabelSheet(s);
  const Integer h = Height(s.font);
  const std::vector<TCanvasOp> texts = Ops(TCanvasOpKind::Text);
  // Three lines for the first label and one for each of the other three filled cells. It is an
  // ASSERT because fixed indexes are used from here on.
  ASSERT_EQ(texts.size(), 6u);
  // Position p of the grid: column p % 3, row p / 3.
  auto expect = [&](const TCanvasOp& op, int position, int line, const std::string& text) {
    SCOPED_TRACE(text);
    // The step from cell to cell is cut to whole pixels first, then multiplied: 300 * 2.625 =
    // 787.5 gives 787, so column 2 starts at 1574 and not 1575. Rows step by 900. Position 3 is
    // column 0 of row 1.
    const double x_off = (position % 3) * std::trunc(300 * 2.625);
    const double y_off = (position / 3) * std::trunc(600 * 1.5);
    // Centring uses the uncut width of 787.5. A text 200 pixels wide gets trunc(587.5 * 0.5) =
    // 293; in column 1 it then starts at 787 + 293 + 75 = 1155, the 75 being the left margin.
    const Integer dx = static_cast<Integer>(std::trunc((300 * 2.625 - Width(s.font, text)) * 0.5));
    EXPECT_EQ(op.text, text);
    EXPECT_EQ(op.points[0].X, static_cast<Integer>(std::trunc(x_off + dx + 0.25f * 300)));
    EXPECT_EQ(op.points[0].Y, static_cast<Integer>(std::trunc((line + 1.0) * h + 0.5f * 600 + y_off)));
  };
  expect(texts[0], 0, 0, "Ann Lee");
  expect(texts[2], 0, 2, "Springfield IL 62704");
  expect(texts[3], 1, 0, "Bo Day");  // the empty cell took no position
  expect(texts[4], 2, 0, "Cy Fox");
  expect(texts[5], 3, 0, "Di Ray");
  // The first label's bars: a quarter inch below the line after its last, at
  // the left of its widest line.
  const std::vector<TCanvasOp> bars = Ops(TCanvasOpKind::Line);
  // Five ZIP digits and a check digit make six groups of five bars, and a frame bar at each end
  // brings the total to 32. Only the first label has a ZIP, so these are all the bars on the
  // sheet.
  ASSERT_EQ(bars.size(), 5u * 6 + 2);
  // The city line is the widest, and being centred it therefore starts furthest left.
  EXPECT_EQ(bars[0].points[0].X, texts[2].points[0].X);
  // Three lines take the heights 1 to 3, so the line after the last is at 4 * h. The 150 is a
  // quarter inch at 600 dots, the vertical resolution.
  EXPECT_EQ(bars[0].points[0].Y, static_cast<Integer>(std::trunc(4.0 * h + 0.5f * 600)) + 150);
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  EXPECT_EQ(dialogs.Messages()[0].text,
            "Problem With Zip Code.\nWrong Number of Digits. No Zip Printed\n\nFor:\nBo Day\nCy Fox\nDi Ray");
}

// Bar codes on a sheet of 3 x 10 address labels: each code stands wholly
// inside its own label, under the address and left-aligned with it; a code
// that cannot fit its label is left out, and the labels left without one are
// named in one message after the sheet.
TEST_F(MailPrinting, LabelBarCodesStayInsideTheirLabelsOrAreLeftOutAndNamed) {
  struct Case {
    const char* what;
    int font_size;
    int address_lines;    // 3: name, street, city; 5 adds two lines
    bool delivery_point;  // 9 + 2 + 1 digits: 62 bars, three inches
    bool fits;
  } cases[] = {
      {"ZIP+4, 9 pt", 9, 3, false, true},
      {"ZIP+4, 10 pt", 10, 3, false, true},
      {"ZIP+4, 10 pt, five lines", 10, 5, false, false},
      {"ZIP+4 and delivery point", 9, 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLabelSheet s;
    s.cols = "3", s.rows = "10", s.height = "1", s.width = "2.625", s.top = "0.5", s.left = "0.1875";
    s.landscape = false;
    s.barcode = true;
    s.delivery_point = c.delivery_point;
    s.font = Font("Liberation Sans", c.font_size);
    std::string names;
    // Thirty labels fill the 3 x 10 grid with no empty cell, so k is also the grid position in the
    // checks below.
    for (int k = 0; k < 30; ++k) {
      // Short and long lines, so the centred lines start at different x.
      std::vector<std::string> lines = {"Guest " + std::to_string(k), std::to_string(100 + k) + " Washington Street"};
      if (c.address_lines == 5) lines.insert(lines.end(), {"Apartment 2B", "Building C"});
      lines.push_back("Springfield, IL 62704-" + std::to_string(1000 + k));
      s.cells.push_back(lines);
      names += "\nGuest " + std::to_string(k);
    }
    TScriptedDialogs dialogs;
    // An answer is scripted only where a message is expected; the cases that fit must get through
    // without showing one.
    if (!c.fits) dialogs.Answer(mrOk);
    PrintLabelSheet(s);
    const std::vector<TCanvasOp> bars = Ops(TCanvasOpKind::Line);
    const std::vector<TCanvasOp> texts = Ops(TCanvasOpKind::Text);
    if (!c.fits) {
      EXPECT_TRUE(bars.empty());
      ASSERT_EQ(dialogs.Messages().size(), 1u);
      EXPECT_EQ(dialogs.Messages()[0].text,
                "Bar Code Does Not Fit On The Label. No Bar Code Printed\n\nFor:" + names);
      continue;
    }
    EXPECT_TRUE(dialogs.Messages().empty());
    const Integer dpi_x = Printer()->Canvas()->DeviceCaps(LOGPIXELSX);
    const Integer dpi_y = Printer()->Canvas()->DeviceCaps(LOGPIXELSY);
    // Nine digits and the check digit give 10 * 5 + 2 = 52 bars a label. The loop below takes bars
    // k * 52 to k * 52 + 51 as those of label k, so it also relies on labels being drawn in order.
    ASSERT_EQ(bars.size(), 30u * 52);
    for (int k = 0; k < 30; ++k) {
      SCOPED_TRACE(k);
      // The label's box in pixels of the printable area. At 600 dots both ways, label 4 is in
      // column 1, row 1: x0 = trunc(1575 + 112.5) = 1687 and y0 = 600 + 300 = 900.
      const double x0 = std::trunc((k % 3) * std::trunc(dpi_x * 2.625) + 0.1875 * dpi_x);
      const double y0 = std::trunc((k / 3) * std::trunc(dpi_y * 1.0) + 0.5 * dpi_y);
      const double x1 = x0 + 2.625 * dpi_x, y1 = y0 + 1.0 * dpi_y;
      // The address: the label's texts; the code under its lowest line and
      // starting at its leftmost.
      Integer text_left = 1 << 30, text_bottom = 0;
      // A text belongs to the label when its starting point lies in the box, with one pixel of
      // slack on the left for rounding. That point is the text's top, so the height is added to
      // get the bottom.
      for (const TCanvasOp& t : texts) {
        if (t.points[0].X < x0 - 1 || t.points[0].X >= x1 || t.points[0].Y < y0 || t.points[0].Y >= y1) continue;
        text_left = std::min(text_left, t.points[0].X);
        text_bottom = std::max(text_bottom, t.points[0].Y + Height(s.font));
      }
      for (int b = 0; b < 52; ++b) {
        const TCanvasOp& bar = bars[static_cast<std::size_t>(k * 52 + b)];
        // A pen draws to both sides of its line, so half its width, rounded up, counts as part of
        // the bar: 5 pixels give 3.
        const Integer half = (bar.pen_width + 1) / 2;
        for (const TPoint& p : bar.points) {
          EXPECT_GE(p.X - half, x0);
          EXPECT_LE(p.X + half, x1);
          // The smaller y of the two ends is the bar's top, whichever way it was drawn.
          EXPECT_GE(std::min(bar.points[0].Y, bar.points[1].Y) - half, text_bottom);
          EXPECT_LE(p.Y + half, y1);
        }
      }
      // Left-aligned with the address, or moved left just enough to end
      // inside the label.
      const Integer first = bars[static_cast<std::size_t>(k * 52)].points[0].X;
      const TCanvasOp& last = bars[static_cast<std::size_t>(k * 52 + 51)];
      EXPECT_LE(first, text_left);
      // A code that was moved must end within a sixteenth of an inch of the label's right edge,
      // which shows it was moved no further than needed.
      if (first < text_left) EXPECT_GE(last.points[0].X + (last.pen_width + 1) / 2, x1 - dpi_x / 16);
    }
    const std::string pdf = Printer()->LastOutputPath();
    EXPECT_EQ(PdfInfo(pdf, "Pages"), "1");
  }
}

TEST_F(MailPrinting, PlaceCardsPrintLaterLinesSmallerAndNoBars) {
  TLabelSheet s;
  s.cols = "2", s.rows = "1", s.height = "2", s.width = "3.5", s.top = "0", s.left = "0";
  s.font = Font("Liberation Serif", 20);
  s.place_cards = true;
  s.barcode = true;
  s.cells = {{"Mary Smith", "Table 4"}};
  PrintLabelSheet(s);
  const std::vector<TCanvasOp> texts = Ops(TCanvasOpKind::Text);
  ASSERT_EQ(texts.size(), 2u);
  const Integer label_h = Height(s.font), arial_h = Height(Font("Arial", 10));
  // With a top margin of 0 the first line is exactly one height of the sheet's font down.
  EXPECT_EQ(texts[0].points[0].Y, label_h);
  EXPECT_EQ(texts[0].font_size, 20);
  // Later lines are spaced by 10-point Arial and start from 1.2 heights of the first line. With
  // heights of 100 and 50, the second line would be at 2 * 50 + 120 = 220.
  EXPECT_EQ(texts[1].points[0].Y, 2 * arial_h + static_cast<Integer>(std::trunc(label_h * 1.2)));
  EXPECT_EQ(texts[1].font_size, 10);
  // Place cards win over the barcode flag, which is set above on purpose.
  EXPECT_TRUE(Ops(TCanvasOpKind::Line).empty());
}

TEST_F(MailPrinting, ThirtyLabelsLandInsideTheirCellsOnThePdf) {
  TLabelSheet s;
  s.cols = "3", s.rows = "10", s.height = "1.0", s.width = "2.625", s.top = "0.5", s.left = "0.1875";
  s.landscape = false;
  s.font = Font("Liberation Sans", 9);
  // Six cells more than the sheet holds, to show that the surplus is dropped and starts no second
  // page. "Guest" and the number are joined so that pdftotext gives them as one word.
  for (int k = 0; k < 36; ++k)
    s.cells.push_back({"Guest" + std::to_string(k), std::to_string(k) + " Elm Street", "Springfield"});
  PrintLabelSheet(s);
  const std::string pdf = Printer()->LastOutputPath();
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "1");
  EXPECT_THAT(PdfInfo(pdf, "Page size"), testing::HasSubstr("612 x 792"));
  int found = 0;
  for (const Word& w : PdfWords(pdf)) {
    if (w.text.rfind("Guest", 0) != 0) continue;
    const int k = std::stoi(w.text.substr(5));
    ASSERT_LT(k, 30) << "a cell beyond the sheet was printed";
    // The printable area starts a quarter inch in.
    const double x0 = (0.25 + 0.1875 + (k % 3) * 2.625) * 72, y0 = (0.25 + 0.5 + (k / 3) * 1.0) * 72;
    // For label 4, x0 is (0.4375 + 2.625) * 72 = 220.5 points and y0 is (0.75 + 1) * 72 = 126.
    EXPECT_GE(w.x_min, x0) << w.text;
    EXPECT_LE(w.x_max, x0 + 2.625 * 72) << w.text;
    EXPECT_GE(w.y_min, y0) << w.text;
    EXPECT_LE(w.y_max, y0 + 72) << w.text;
    ++found;
  }
  // Without this count the loop would also pass on a page with no guest words at all.
  EXPECT_EQ(found, 30);
}

TEST_F(MailPrinting, EnvelopeLinesAreCentredOrLeftWithTheirBarsAndReturnAddress) {
  Printer()->SetResolution(300, 600);
  TEnvelopeJob job;
  // After the font come the top margin, the left margin and the centring flag. The negative left
  // margin shows that a margin still shifts a centred block.
  job.guest = {{"Ann Lee", "123 Main Street", "Springfield, IL  62704"}, Font("Liberation Sans", 14), "2.0", "-1",
               true};
  job.ret = {{"Mary and David", "7 Oak Road"}, Font("Liberation Serif", 10), "", "abc", true};
  job.barcode = true;
  job.delivery_point = true;
  PrintInvitationEnvelopes(job);
  const Integer w = Printer()->PageWidth();
  std::vector<TCanvasOp> texts = Ops(TCanvasOpKind::Text);
  ASSERT_EQ(texts.size(), 5u);
  const Integer gh = Height(job.guest.font), rh = Height(job.ret.font);
  for (int i = 0; i < 3; ++i) {
    const Integer dx = (w - Width(job.guest.font, job.guest.lines[i])) / 2;
    EXPECT_EQ(texts[i].points[0].X, static_cast<Integer>(std::trunc(dx - 300.0f)));
    EXPECT_EQ(texts[i].points[0].Y, static_cast<Integer>(std::trunc((i + 1.0) * gh + 1200.0f)));
  }
  // The return address is never centred; its margins that are no number count as 0.
  EXPECT_EQ(texts[3].points[0], (TPoint{0, rh}));
  EXPECT_EQ(texts[4].points[0], (TPoint{0, 2 * rh}));
  const std::vector<TCanvasOp> bars = Ops(TCanvasOpKind::Line);
  ASSERT_EQ(bars.size(), 5u * 8 + 2);  // ZIP, "23" and the check digit
  EXPECT_EQ(bars[0].points[0].X, texts[2].points[0].X);
  EXPECT_EQ(bars[0].points[0].Y, static_cast<Integer>(std::trunc(4.0 * gh + 1200.0f)) + 300);

  // An inner envelope has no bars; without the return address, one block.
  job.inner = true;
  job.no_return = true;
  job.guest.centred = false;
  PrintInvitationEnvelopes(job);
  texts = Ops(TCanvasOpKind::Text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].points[0].X, -300);  // exactly at the left margin
  EXPECT_TRUE(Ops(TCanvasOpKind::Line).empty());
}

TEST_F(MailPrinting, EnvelopeAndCardPdfsAreLandscapeWithTheirLines) {
  TRsvpEnvelopeJob env;
  env.couple = {{"Mary and David", "7 Oak Road", "Springfield, IL  62704"}, Font("Liberation Sans", 12), "1.0",
                "0", true};
  env.guest_return = {{"Ann Lee", "123 Main Street"}, Font("Liberation Sans", 10), "0", "0.25", false};
  PrintRsvpEnvelopes(env);
  std::string pdf = Printer()->LastOutputPath();
  EXPECT_THAT(PdfInfo(pdf, "Page size"), testing::HasSubstr("792 x 612"));
  EXPECT_EQ(PdfInfo(pdf, "Title"), "Velmora");
  // Both stay false if their word is missing, so absence fails as well as misplacement. "Oak" is
  // the middle word of its line and should lie near 396, half of 792 points.
  bool couple = false, guest = false;
  for (const Word& w : PdfWords(pdf)) {
    // The couple's block centred on the page's width, an inch down.
    if (w.text == "Oak") couple = std::fabs((w.x_min + w.x_max) / 2 - 396) < 40 && w.y_min > 0.25 * 72 + 72;
    // The guest's return address at a quarter inch from the printable area's left edge.
    if (w.text == "Ann") guest = std::fabs(w.x_min - 0.5 * 72) < 3 && w.y_min < 0.25 * 72 + 30;
  }
  EXPECT_TRUE(couple);
  EXPECT_TRUE(guest);

  PrintRsvpCards({{"Ann Lee", "will attend"}, Font("Liberation Serif", 14), "1.0", "0.5", false}, true);
  pdf = Printer()->LastOutputPath();
  EXPECT_EQ(PdfInfo(pdf, "Title"), "Velmora Invitations");
  EXPECT_THAT(PdfInfo(pdf, "Page size"), testing::HasSubstr("792 x 612"));
  const std::vector<Word> words = PdfWords(pdf);
  ASSERT_FALSE(words.empty());
  EXPECT_NEAR(words[0].x_min, (0.25 + 0.5) * 72, 2);
}

TEST_F(MailPrinting, CarrierSheetFollowsItsGuide) {
  Printer()->SetResolution(300, 600);
  TScriptedDialogs dialogs;
  // The message is answered first, then the print dialog is cancelled; the second run below
  // accepts it.
  dialogs.Answer(mrOk).CancelPrint();
  PrintCarrierSheet();
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  EXPECT_EQ(dialogs.Messages()[0].text, kCarrierMessage);
  EXPECT_TRUE(Printer()->LastJob().pages.empty());  // cancelled: nothing printed

  dialogs.Answer(mrOk).AcceptPrint();
  PrintCarrierSheet();
  const Integer w = Printer()->PageWidth(), h = Printer()->PageHeight();
  const std::vector<TCanvasOp> lines = Ops(TCanvasOpKind::Line);
  ASSERT_EQ(lines.size(), 1u + 7 + 4);
  // The vertical centre line stops two inches (1200 at 600 dots) short of the top and bottom.
  EXPECT_EQ(lines[0].points, (std::vector<TPoint>{{w / 2, 1200}, {w / 2, h - 1200}}));
  for (int k = 0; k <= 6; ++k) {
    // Seven lines half an inch apart, from the middle of the page to three inches below it: h / 2,
    // h / 2 + 300, up to h / 2 + 1800.
    const Integer y = static_cast<Integer>(std::trunc(600 * 0.5 * k + h / 2));
    // Horizontal extent from the vertical resolution, as the guide has it.
    EXPECT_EQ(lines[1 + k].points, (std::vector<TPoint>{{300, y}, {w - 300, y}}));
  }
  // A slanted stroke, a quarter inch each way: 75 pixels across at 300 dots and 150 up at 600. It
  // ends on the top edge of the rectangle checked next.
  EXPECT_EQ(lines[8].points, (std::vector<TPoint>{{300, 1500}, {375, 1350}}));
  const std::vector<TCanvasOp> rects = Ops(TCanvasOpKind::Rectangle);
  ASSERT_EQ(rects.size(), 1u);
  // Left, top, right, bottom: 750 pixels wide is 2.5 inches at 300 dots, 900 high is 1.5 inches at
  // 600.
  EXPECT_EQ(rects[0].rect, (TRect{300, 1350, 1050, 2250}));
  const std::vector<TCanvasOp> texts = Ops(TCanvasOpKind::Text);
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[0].points[0].Y, 150);  // half an inch of the horizontal resolution
  EXPECT_EQ(texts[1].points[0], (TPoint{210, h - 1200}));
  EXPECT_EQ(texts[0].font_size, 10);

  // Some of the guide's measures use the other axis's resolution, so the PDF is checked with both
  // equal, where half an inch is the same number of pixels either way.
  Printer()->SetResolution(600, 600);
  dialogs.Answer(mrOk).AcceptPrint();
  PrintCarrierSheet();
  const std::string pdf = Printer()->LastOutputPath();
  EXPECT_THAT(PdfInfo(pdf, "Page size"), testing::HasSubstr("612 x 792"));
  double head = -1;
  for (const Word& word : PdfWords(pdf))
    if (word.text == "Insert" && head < 0) head = word.y_min;  // the heading, not the instruction
  // A quarter inch to the printable area and half an inch within it make 54 points. If the heading
  // is not found, head is still -1 and this fails.
  EXPECT_NEAR(head, (0.25 + 0.5) * 72, 6);
}

}  // namespace
