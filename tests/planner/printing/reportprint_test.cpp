// The printed guest report checked on the recorded canvas operations (the
// geometry of the listing, its gift lines and the calligrapher blocks) and on
// the PDF the printer writes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/printing/abortprn.h"
#include "planner/printing/pageframe.h"
#include "planner/printing/reportprint.h"
#include "gui/printers.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "tests/planner/qt_app.h"
#include "tests/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using testsupport::Shell;

struct TGuestRow {
  std::map<std::string, std::string> fields;
};

// Gives each test an empty guest table in a temporary folder, built from the planner's own field
// definitions, and a printer that writes to another one. The clock and the date format are fixed,
// so titles and page headers can be compared as exact text. Tests fill the table with Add, print,
// and then read the recorded job or the PDF.
class ReportPrinting : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    vdb::InitDatasetLayer();
    setenv("VELMORA_PRINT_DIR", out_.path().c_str(), 1);
    Printer()->Reset();
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
    FormatSettings().ShortDateFormat = "M/d/yyyy";
    SetNowFunction([] { return EncodeDate(2026, 5, 6) + EncodeTime(9, 8, 7, 0); });
    font_.SetName("Arial");
    font_.SetSize(10);
    t_.SetDatabaseName(data_.path());
    t_.SetTableName("GuestLst.dat");
    // The fields and the primary index have to be defined before CreateTable, which builds the
    // table from them.
    for (const TGuestFieldDef& f : GuestFieldDefs()) t_.FieldDefs().Add(f.name, f.type, f.size);
    t_.IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    t_.CreateTable();
    t_.Open();
  }
  // Clock, format settings, environment and printer are shared by the whole process, so each one
  // is put back here.
  void TearDown() override {
    t_.Close();
    SetNowFunction(nullptr);
    FormatSettings() = saved_;
    unsetenv("VELMORA_PRINT_DIR");
    Printer()->Reset();
  }
  // Appends one guest; fields not named stay unset. The map hands the fields over in alphabetical
  // order, not in the order a test writes them.
  void Add(const std::map<std::string, std::string>& fields) {
    t_.Append();
    for (const auto& [name, value] : fields) {
      TField* f = t_.FieldByName(name);
      // Date fields are parsed with the M/d/yyyy format chosen in SetUp, so "4/1/2026" is the
      // first of April.
      if (f->DataType() == ftDate) f->SetAsDateTime(StrToDate(value));
      else f->SetAsString(value);
    }
    t_.Post();
  }
  // The line height the report uses with font_ at the printer's resolution.
  Integer LineHeight() {
    // Text is measured with the canvas's current font, so the report's font has to be selected
    // first. This changes the shared canvas.
    Printer()->Canvas()->Font()->Assign(font_);
    // A tenth of the text height is added as line spacing, and the sum is rounded to whole dots.
    // Expected positions are multiples of this value, so it must match the report's own rounding.
    return static_cast<Integer>(Round(Printer()->Canvas()->TextHeight("Yy") * 1.1));
  }
  // Builds a report over the fixture's table, with column widths in screen pixels. The report only
  // points to the table and its fields, so both must stay open while it prints. The title switch
  // is not set here; tests that expect a title rely on its default being on.
  TGuestReport Listing(std::vector<std::pair<const char*, Integer>> columns) {
    TGuestReport r;
    r.guests = &t_;
    for (const auto& [name, width] : columns) r.columns.push_back({t_.FieldByName(name), width});
    r.screen_ppi = 96;
    r.title = "Records for All Need Lodgings";
    r.counts = "3 Individuals";
    return r;
  }
  // Every text drawn, page by page, as "x,y text".
  static std::vector<std::vector<std::string>> Texts(const TPrintJob& job) {
    std::vector<std::vector<std::string>> out;
    for (const auto& page : job.pages) {
      // Each page gets its list even when it has no text, so indices here match those of the job's
      // pages.
      out.emplace_back();
      for (const TCanvasOp& op : page)
        if (op.kind == TCanvasOpKind::Text && !op.points.empty())
          out.back().push_back(std::to_string(op.points[0].X) + "," + std::to_string(op.points[0].Y) + " " + op.text);
    }
    return out;
  }
  // Must build exactly the form that Texts produces, since the two are compared as strings.
  static std::string At(Integer x, Integer y, const std::string& text) {
    return std::to_string(x) + "," + std::to_string(y) + " " + text;
  }

  testsupport::TempDir out_, data_;
  TFormatSettings saved_;
  TFont font_;
  vdb::TVDBTable t_;
};

// 600 dots per inch, a 96 dpi screen: widths grow by 600/96 x 1.2 = 7.5, and
// the margins are a tenth of an inch, 60 dots.
TEST_F(ReportPrinting, AListingLaysTheColumnsOutAtTheirScreenWidthsAndEndsWithTheCounts) {
  Add({{"LastN", "Adams"}, {"City", "Boston"}, {"GuestMemo", "first line\r\nsecond line\nthird"}});
  Add({{"LastN", "Brown"}, {"City", "Chicago"}});
  Add({{"LastN", "Clark"}});
  // Leaves the table on the last guest, so the test fails if the report starts from the current
  // record instead of going back to the first.
  t_.Last();
  const Integer lh = LineHeight();
  // The columns start at 60, then 60 + 100 x 7.5 = 810, then 810 + 50 x 7.5 = 1185. The note is
  // far wider than its 10 pixels, yet it is expected whole, as no column follows it.
  const TGuestReport r = Listing({{"LastN", 100}, {"City", 50}, {"GuestMemo", 10}});

  struct TCase {
    bool with_title;
    bool landscape;
  } cases[] = {{true, true}, {false, false}};
  // One run has the title on a landscape page, the other has no title on a portrait page.
  for (const TCase& c : cases) {
    TGuestReport each = r;
    each.with_title = c.with_title;
    each.landscape = c.landscape;
    PrintGuestReport(each, font_);
    const TPrintJob& job = Printer()->LastJob();
    SCOPED_TRACE(c.with_title);
    EXPECT_EQ(job.title, "Velmora 5/6/2026 9:08:07 AM");
    EXPECT_EQ(job.orientation, c.landscape ? poLandscape : poPortrait);
    std::vector<std::string> want;
    if (c.with_title) want.push_back(At(60, lh, "Records for All Need Lodgings"));
    // A note's line breaks print as blanks, on its one line.
    for (const std::string& s : {At(60, 3 * lh, "Adams"), At(810, 3 * lh, "Boston"),
                                 At(1185, 3 * lh, "first line second line third"), At(60, 4 * lh, "Brown"),
                                 At(810, 4 * lh, "Chicago"), At(60, 5 * lh, "Clark"), At(60, 6 * lh, "3 Individuals")})
      want.push_back(s);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(Texts(job)[0], want);
    EXPECT_EQ(t_.FieldByName("LastN")->AsString(), "Adams") << "the report ends on the first guest";
    const std::string info = Shell("pdfinfo '" + Printer()->LastOutputPath() + "'");
    // A letter page is 8.5 x 11 inches, which at 72 points to the inch is 612 x 792; landscape
    // swaps the two.
    EXPECT_NE(info.find(c.landscape ? "792 x 612 pts" : "612 x 792 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Velmora 5/6/2026 9:08:07 AM"), std::string::npos) << info;
    const std::string text = Shell("pdftotext -layout '" + Printer()->LastOutputPath() + "' -");
    EXPECT_TRUE(std::regex_search(text, std::regex("Adams +Boston +first line second line third"))) << text;
  }
  // A leading "Total = " is dropped from a title; other titles pass through unchanged.
  EXPECT_EQ(ReportTitleLine("Total = 12 guests"), "12 guests");
  EXPECT_EQ(ReportTitleLine("RSVP'ed Yes Reception"), "RSVP'ed Yes Reception");
}

// A value wider than its column is cut at the column's edge with an
// ellipsis and drawn without a background, so no column paints over another;
// on paper each word stays left of the next column.
TEST_F(ReportPrinting, AValueWiderThanItsColumnIsCutAtTheColumnsEdge) {
  Add({{"LastN", "Abernathy-Washington"}, {"AddLine1", "2852 Washington Street Apt 2B"}, {"City", "Boston"}});
  Add({{"LastN", "Lee"}, {"AddLine1", "7 Elm"}, {"City", "Springfield"}});
  // 60 pixels become 450 dots and 80 become 600, which puts the column edges at 510, 1110 and
  // 1560.
  TGuestReport r = Listing({{"LastN", 60}, {"AddLine1", 80}, {"City", 60}});
  PrintGuestReport(r, font_);
  const TPrintJob& job = Printer()->LastJob();
  // Columns at 600 dpi: 60, 510, 1110, 1560.
  struct TCase {
    std::string value;
    bool cut;
    Integer x, next;  // its column and the next one
  } cases[] = {
      {"Abernathy-Washington", true, 60, 510}, {"2852 Washington Street Apt 2B", true, 510, 1110},
      {"Boston", false, 1110, 1560},          {"Lee", false, 60, 510},
      {"7 Elm", false, 510, 1110},            {"Springfield", false, 1110, 1560},
  };
  // The pointers refer to operations inside the printer's last job, so no other job may be printed
  // while they are in use. Title and counts are left out, which leaves the six values in reading
  // order.
  std::vector<const TCanvasOp*> values;
  for (const TCanvasOp& op : job.pages.at(0))
    if (op.kind == TCanvasOpKind::Text && op.text != r.title && op.text != r.counts) values.push_back(&op);
  // Has to stop the test on a mismatch, because the loop below uses the same index for both lists.
  ASSERT_EQ(values.size(), std::size(cases));
  // The widths below are only comparable when measured in the font the report printed with.
  Printer()->Canvas()->Font()->Assign(font_);
  auto width = [](const std::string& t) { return Printer()->Canvas()->TextWidth(t); };
  for (std::size_t i = 0; i < values.size(); ++i) {
    const TCase& c = cases[i];
    const std::string& drawn = values[i]->text;
    SCOPED_TRACE(c.value + " as " + drawn);
    EXPECT_EQ(values[i]->points[0].X, c.x);
    EXPECT_FALSE(values[i]->opaque) << "a background would paint over the column before";
    if (!c.cut) {
      EXPECT_EQ(drawn, c.value);
      continue;
    }
    // The longest beginning that fits with its ellipsis, a little clear of the next column.
    ASSERT_GT(drawn.size(), 3u);
    // Takes off the three periods, leaving the part of the value that was kept.
    const std::string kept = drawn.substr(0, drawn.size() - 3);
    EXPECT_EQ(drawn.substr(drawn.size() - 3), "...");
    EXPECT_EQ(c.value.compare(0, kept.size(), kept), 0);
    // The cut text must end 18 dots, or 0.03 inch, before the next column: for the first column at
    // 510 - 18 = 492.
    EXPECT_LE(c.x + width(drawn), c.next - 18);
    // With one more character the text would pass that limit, so the report has kept as much as
    // fits.
    EXPECT_GT(c.x + width(c.value.substr(0, kept.size() + 1) + "..."), c.next - 18);
  }
  const std::string text = Shell("pdftotext -layout '" + Printer()->LastOutputPath() + "' -");
  EXPECT_TRUE(std::regex_search(text, std::regex("Abernath.*\\.\\.\\. +2852 Washin.*\\.\\.\\. +Boston"))) << text;
}

// The report looks at one gift slot, here 2. A guest gets the gift lines when that slot holds a
// gift or, as with Clark, just a thank-you date.
TEST_F(ReportPrinting, AGuestWithAGiftGetsTheGiftLinesAndOneWithoutOnlyItsLine) {
  Add({{"LastN", "Adams"},
       {"Gift2", "Vase"},
       {"GiftStore2", "Macy's"},
       {"GiftDate2", "4/1/2026"},
       {"ThankYou2", "True"},
       {"Register2", "False"},
       {"GiftNote2", "blue\r\nlarge"},
       {"Gift1", "Toaster"}});
  // The gift is in slot 1 and slot 2 has only its thank-you mark, so neither of them may bring up
  // the gift lines.
  Add({{"LastN", "Brown"}, {"Gift1", "Kettle"}, {"ThankYou2", "True"}});
  Add({{"LastN", "Clark"}, {"ThankDate2", "4/20/2026"}});
  const Integer lh = LineHeight();
  TGuestReport r = Listing({{"LastN", 100}});
  r.gift_slot = 2;
  r.landscape = false;
  PrintGuestReport(r, font_);
  // g0..g6: a tenth of an inch, then 1.8, 1, 1.09, 1.12, 1.15 and 0.85 inch on.
  const Integer g[7] = {60, 1140, 1740, 2394, 3066, 3756, 4266};
  std::vector<std::string> want = {At(60, lh, "Records for All Need Lodgings"), At(60, 3 * lh, "Adams")};
  // Adds the three lines of a gift block: headings at y, values one line lower and the note two
  // lines lower. Empty values are skipped because nothing is drawn for them, but the note's label
  // is expected even without a note.
  auto gift_block = [&](Integer y, const std::vector<std::string>& values, const std::string& note) {
    for (int i = 0; i < 7; ++i) want.push_back(At(g[i], y, kReportGiftHeadings[i]));
    for (int i = 0; i < 7; ++i)
      if (!values[i].empty()) want.push_back(At(g[i], y + lh, values[i]));
    want.push_back(At(60, y + 2 * lh, "Gift Notes: " + note));
  };
  gift_block(5 * lh, {"Vase", "Macy's", "4/1/2026", "", "True", "False", ""}, "blue large");
  want.push_back(At(60, 9 * lh, "Brown"));  // a gift of another event only: just the line
  want.push_back(At(60, 10 * lh, "Clark"));  // a thank-you date alone counts
  gift_block(12 * lh, {"", "", "", "4/20/2026", "", "", ""}, "");
  want.push_back(At(60, 16 * lh, "3 Individuals"));
  ASSERT_EQ(Printer()->LastJob().pages.size(), 1u);
  EXPECT_EQ(Texts(Printer()->LastJob())[0], want);
}

TEST_F(ReportPrinting, AFullPageGoesOnUnderAHeaderTwoTenthsAboveThePrintableEnd) {
  // Numbers from 1000 on have four digits each, so no guest's name is the beginning of another's.
  for (int i = 0; i < 120; ++i) Add({{"LastN", "Guest" + std::to_string(1000 + i)}});
  const Integer lh = LineHeight();
  TGuestReport r = Listing({{"LastN", 100}});
  r.landscape = false;
  PrintGuestReport(r, font_);
  const TPrintJob& job = Printer()->LastJob();
  ASSERT_GE(job.pages.size(), 2u);
  // The end of the printable area is one margin above the page height, and lines stop another
  // margin above that: two tenths of an inch in all.
  const Integer top = 60, bottom = job.page_height - top;
  const auto texts = Texts(job);
  // A line goes on page 1 while its top is above bottom - top.
  Integer last_y = 0;
  for (const TCanvasOp& op : job.pages[0])
    if (op.kind == TCanvasOpKind::Text) last_y = std::max(last_y, op.points[0].Y);
  EXPECT_LT(last_y, bottom - top);
  // The next line would have reached the limit, so the page was not broken too early.
  EXPECT_GE(last_y + lh, bottom - top);
  ASSERT_GE(texts[1].size(), 2u);
  EXPECT_EQ(texts[1][0], At(60, top, "Velmora 5/6/2026 9:08:07 AM  page 2"));
  // Compares only the position, the part before the first blank. The first guest of the page
  // stands two lines below the header.
  EXPECT_EQ(texts[1][1].substr(0, texts[1][1].find(' ')), "60," + std::to_string(top + 2 * lh));
  // Every guest once, in order, then the counts.
  std::string all;
  for (const auto& page : texts)
    for (const std::string& s : page) all += s.substr(s.find(' ') + 1) + "\n";
  size_t at = 0;
  for (int i = 0; i < 120; ++i) {
    const size_t found = all.find("Guest" + std::to_string(1000 + i) + "\n", at);
    ASSERT_NE(found, std::string::npos) << i;
    // Each search starts at the previous guest, so a guest printed out of order is not found.
    at = found;
  }
  EXPECT_EQ(all.substr(all.size() - std::string("3 Individuals\n").size()), "3 Individuals\n");
}

// Blocks: addressee, name, companion, two address lines, city; five lines
// high whatever is empty; two to a row, rows seven lines apart; portrait.
TEST_F(ReportPrinting, TheCalligrapherLayoutPrintsEqualBlocksTwoToARowInPortrait) {
  Add({{"Addressee", "Mr. and Mrs. Adams"}, {"Title", "Mr."}, {"FirstN", "Al"}, {"LastN", "Adams"},
       {"Guest", "Ann Adams"}, {"AddLine1", "1 Elm St"}, {"AddLine2", "Apt 2"}, {"City", "Boston"},
       {"State", "MA"}, {"ZipCode", "02101"}, {"Country", "USA"}});
  Add({{"Addressee", "Ms. Brown"}, {"FirstN", "Bea"}, {"LastN", "Brown"}, {"AddLine1", "2 Oak Ave"},
       {"City", "Chicago"}, {"State", "IL"}, {"ZipCode", "60601"}});
  Add({{"Addressee", "Dr. Clark"}, {"Title", "Dr."}, {"FirstN", "Cy"}, {"LastN", "Clark"}, {"AddLine1", "3 Pine Rd"},
       {"City", "Denver"}, {"State", "CO"}, {"ZipCode", "80201"}, {"Country", "USA"}});
  const Integer lh = LineHeight();
  // The calligrapher layout prints its own fixed set of fields; this column does not appear in the
  // expected texts.
  TGuestReport r = Listing({{"LastN", 100}});
  r.calligraphy = true;
  // Asks for landscape on purpose: the layout has to override it and print in portrait.
  r.landscape = true;
  r.counts = "3 Individuals";
  PrintGuestReport(r, font_);
  const TPrintJob& job = Printer()->LastJob();
  EXPECT_EQ(job.orientation, poPortrait);
  // The right-hand block starts half a page across, plus the same margin of 60 dots as the left
  // one.
  const Integer mid = job.page_width / 2 + 60;
  const std::vector<std::string> want = {
      At(60, lh, "Records for All Need Lodgings"),
      At(60, 3 * lh, "Mr. and Mrs. Adams"),
      At(60, 4 * lh, "Name: Mr. Al Adams"),
      At(60, 5 * lh, "Guest: Ann Adams"),
      At(60, 6 * lh, "1 Elm St"),
      At(60, 7 * lh, "Apt 2"),
      At(60, 8 * lh, "Boston, MA  02101  USA"),
      At(mid, 3 * lh, "Ms. Brown"),
      At(mid, 4 * lh, "Name: Bea Brown"),
      At(mid, 5 * lh, "2 Oak Ave"),
      At(mid, 6 * lh, "Chicago, IL  60601  "),
      At(60, 10 * lh, "Dr. Clark"),
      At(60, 11 * lh, "Name: Dr. Cy Clark"),
      At(60, 12 * lh, "3 Pine Rd"),
      At(60, 13 * lh, "Denver, CO  80201  USA"),
      // A row of one block: the counts go under it, not over its first line.
      At(60, 17 * lh, "3 Individuals"),
  };
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(Texts(job)[0], want);
}

TEST_F(ReportPrinting, CalligrapherPagesBreakWithoutHeaderWhenSixMoreLinesWouldReachTheBottom) {
  for (int i = 0; i < 40; ++i)
    Add({{"Addressee", "Guest " + std::to_string(i)}, {"AddLine1", "Street"}, {"City", "Town"}});
  const Integer lh = LineHeight();
  TGuestReport r = Listing({});
  r.calligraphy = true;
  r.with_title = false;
  PrintGuestReport(r, font_);
  const TPrintJob& job = Printer()->LastJob();
  ASSERT_GE(job.pages.size(), 2u);
  const Integer top = 60, bottom = job.page_height - top;
  // Rows start at 3 lh and every 7 lh; a new page once a row top + 6 lh reaches bottom.
  int rows_on_first = 0;
  // Repeats the break rule to count the rows on page 1, instead of fixing a number that would
  // depend on the font's height.
  for (Integer y = 3 * lh; y + 6 * lh < bottom; y += 7 * lh) ++rows_on_first;
  const auto texts = Texts(job);
  // With two blocks to a row and guests numbered from 0, page 2 begins with guest 2 x rows. Its
  // first line stands at the top margin, where a listing would have its header.
  EXPECT_EQ(texts[1][0], At(60, top, "Guest " + std::to_string(2 * rows_on_first)));
  for (const auto& page : texts)
    for (const std::string& s : page) EXPECT_EQ(s.find("page "), std::string::npos) << s;
  EXPECT_EQ(PrintPageNumber, 1) << "calligrapher pages are not counted";
}

TEST_F(ReportPrinting, StoppingEndsTheDocumentAfterTheGuestInHandWithoutCounts) {
  // The window has to exist before the job starts, as its button is what the simulated click
  // presses.
  TAbortPrinting window(nullptr);
  for (int i = 0; i < 5; ++i) Add({{"LastN", "Guest" + std::to_string(i)}});
  // Clicks the stop button at the moment the report moves on to the third guest. The handler is
  // attached after the rows are added, so filling the table cannot set it off.
  t_.AfterScroll = [&](TDataSet* d) {
    if (d->FieldByName("LastN")->AsString() != "Guest2") return;
    QWidget* b = window.AbortBtn->Widget();
    const QPointF at(20, 10), global = b->mapToGlobal(at);
    // The events are only queued here and take effect when the job next lets the application
    // process its input. Qt owns and deletes them once they are posted.
    QCoreApplication::postEvent(
        b, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        b, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  };
  PrintGuestReport(Listing({{"LastN", 100}}), font_);
  // The handler refers to the local window, while the table outlives this test body, so it must be
  // detached before the window is gone.
  t_.AfterScroll = nullptr;
  EXPECT_TRUE(PrintAbort);
  EXPECT_FALSE(window.Visible());
  // Stopping still has to close the document, which is why a readable PDF is expected below.
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_EQ(t_.FieldByName("LastN")->AsString(), "Guest2") << "the table stays on the guest reached";
  const std::string text = Shell("pdftotext '" + Printer()->LastOutputPath() + "' -");
  EXPECT_NE(text.find("Guest1"), std::string::npos);
  // The stop is noticed after the move to Guest2 but before that guest is drawn, so Guest1 is the
  // last one on paper.
  EXPECT_EQ(text.find("Guest2"), std::string::npos);
  EXPECT_EQ(text.find("Individuals"), std::string::npos);
}

}  // namespace
