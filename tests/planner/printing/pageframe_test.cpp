// Printed lists: the page frame that breaks pages with a running header, and
// the stop-printing window polled by a job, checked on the recorded canvas
// operations and on the PDF the printer writes (pdfinfo, pdftotext).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "planner/core/globals.h"
#include "planner/printing/abortprn.h"
#include "planner/printing/pageframe.h"
#include "gui/printers.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/planner/qt_app.h"
#include "tests/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

using planner::PrintPageFrame;
using planner::PrintPageNumber;

using testsupport::Shell;

// Jobs go to a fresh folder; a fixed clock and United States formats with a
// four-digit year, as the planner runs.
class PrintFixture : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    setenv("VELMORA_PRINT_DIR", dir_.path().c_str(), 1);
    Printer()->Reset();
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
    FormatSettings().ShortDateFormat = "M/d/yyyy";
    SetNowFunction([] { return EncodeDate(2026, 3, 4) + EncodeTime(14, 5, 6, 0); });
  }
  void TearDown() override {
    SetNowFunction(nullptr);
    FormatSettings() = saved_;
    unsetenv("VELMORA_PRINT_DIR");
    Printer()->Reset();
  }
  std::string Pdf() const { return Printer()->LastOutputPath(); }

  testsupport::TempDir dir_;
  TFormatSettings saved_;
};

std::vector<std::string> Texts(const std::vector<TCanvasOp>& page) {
  std::vector<std::string> out;
  for (const TCanvasOp& op : page)
    if (!op.text.empty()) out.push_back(op.text);
  return out;
}

TEST_F(PrintFixture, ANewPageStartsWhenTheNextLineReachesTheBottomMargin) {
  struct Case {
    int32_t y, top, line, page, x;
    int32_t expect;
    bool new_page;
  } cases[] = {
      {100, 50, 20, 1000, 7, 120, false},  // well inside
      {929, 50, 20, 1000, 7, 949, false},  // next one short of page - top
      {930, 50, 20, 1000, 7, 90, true},    // next == page - top: strictly less fails
      {990, 50, 20, 1000, 7, 90, true},    // already past the margin
      {0, 0, 0, 0, 3, 0, true},            // a zero-height page always breaks
  };
  for (const Case& c : cases) {
    Printer()->BeginDoc();
    PrintPageNumber = 1;
    EXPECT_EQ(PrintPageFrame(c.y, c.top, c.line, c.page, c.x), c.expect) << c.y;
    Printer()->EndDoc();
    const TPrintJob& job = Printer()->LastJob();
    ASSERT_EQ(job.pages.size(), c.new_page ? 2u : 1u) << c.y;
    EXPECT_EQ(PrintPageNumber, c.new_page ? 2 : 1);
    if (c.new_page) {
      ASSERT_EQ(Texts(job.pages[1]).size(), 1u);
      const TCanvasOp& header = job.pages[1].back();
      EXPECT_EQ(header.text, "Velmora 3/4/2026 2:05:06 PM  page 2");
      ASSERT_FALSE(header.points.empty());
      EXPECT_EQ(header.points[0].X, c.x);
      EXPECT_EQ(header.points[0].Y, c.top);
    }
    EXPECT_TRUE(Texts(job.pages[0]).empty()) << "the first page carries no header";
  }
}

// A list job as the planner's printed lists run it: title, lines through the
// page frame, a poll of the stop request before each line. `poke` runs before
// the poll of line i (it may queue input for the window).
int PrintList(int lines, const std::function<void(int)>& poke = nullptr) {
  TPrinter* p = Printer();
  p->SetTitle("Velmora List");
  p->BeginDoc();
  planner::BeginAbortablePrint();
  PrintPageNumber = 1;
  TCanvas* c = p->Canvas();
  c->Font()->SetName("Liberation Sans");
  c->Font()->SetSize(14);
  c->Font()->SetStyle({fsBold});
  const int32_t top = 300, line = 200;
  c->TextOut(150, top, "My List");  // the job lays out its own first page
  c->Font()->SetSize(10);
  c->Font()->SetStyle({});
  int32_t y = top + 2 * line;
  int printed = 0;
  for (int i = 1; i <= lines; ++i) {
    if (poke) poke(i);
    if (planner::PrintStopRequested()) break;
    char text[32];
    std::snprintf(text, sizeof text, "Item %03d", i);
    c->TextOut(150, y, text);
    ++printed;
    y = PrintPageFrame(y, top, line, p->PageHeight(), 150);
  }
  p->EndDoc();
  planner::EndAbortablePrint();
  return printed;
}

TEST_F(PrintFixture, ALongListPrintsEveryLineInOrderWithAHeaderOnEachFollowingPage) {
  planner::TAbortPrinting window(nullptr);
  bool shown_during_job = false;
  const int printed = PrintList(120, [&](int i) {
    if (i == 1) shown_during_job = window.Visible();
  });
  EXPECT_EQ(printed, 120);
  EXPECT_TRUE(shown_during_job);
  EXPECT_FALSE(window.Visible());
  // 6300 pixels high: lines at 700..5700 on the first page (26), at 700..5700
  // after each header (26): 120 lines fill five pages, the last with 16.
  const std::string info = Shell("pdfinfo '" + Pdf() + "'");
  EXPECT_NE(info.find("Pages:           5"), std::string::npos) << info;
  const std::string text = Shell("pdftotext -layout '" + Pdf() + "' -");
  size_t at = 0;
  for (int i = 1; i <= 120; ++i) {
    char item[32];
    std::snprintf(item, sizeof item, "Item %03d", i);
    const size_t found = text.find(item, at);
    ASSERT_NE(found, std::string::npos) << item << " missing or out of order";
    at = found;
  }
  // Pages split on form feeds: headers on pages 2 to 5 only.
  std::vector<std::string> pages;
  size_t start = 0;
  for (size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1)
    pages.push_back(text.substr(start, ff - start));
  ASSERT_GE(pages.size(), 5u);
  EXPECT_NE(pages[0].find("My List"), std::string::npos);
  EXPECT_EQ(pages[0].find("Velmora"), std::string::npos);
  for (int n = 2; n <= 5; ++n)
    EXPECT_TRUE(std::regex_search(pages[n - 1],
                                  std::regex("Velmora 3/4/2026 2:05:06 PM +page " + std::to_string(n) + "\\b")))
        << pages[n - 1];
  // The header takes the font the job has selected, unchanged.
  const TCanvasOp& header = Printer()->LastJob().pages[1].front();
  EXPECT_EQ(header.font_size, 10);
  // A second job numbers its pages from 1 again.
  PrintList(30);
  EXPECT_EQ(Printer()->LastJob().pages.size(), 2u);
  EXPECT_EQ(PrintPageNumber, 2);
}

TEST_F(PrintFixture, StoppingThroughTheWindowEndsTheJobWithThePagesPrintedSoFar) {
  planner::TAbortPrinting window(nullptr);
  EXPECT_EQ(window.FormStyle(), fsStayOnTop);
  EXPECT_TRUE(window.BorderIcons().Empty());
  EXPECT_EQ(window.AbortBtn->Caption(), "Press to Stop Printing");
  struct Case {
    const char* how;
    std::function<void()> press;
  } cases[] = {
      {"click", [&] {
         QWidget* b = window.AbortBtn->Widget();
         const QPointF at(20, 10), global = b->mapToGlobal(at);
         QCoreApplication::postEvent(
             b, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
         QCoreApplication::postEvent(
             b, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
       }},
      {"escape", [&] {
         QWidget* target = window.AbortBtn->Widget();
         QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
         QCoreApplication::postEvent(target,
                                     new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
       }},
  };
  for (const Case& c : cases) {
    const int printed = PrintList(120, [&](int i) {
      if (i == 60) c.press();
    });
    EXPECT_EQ(printed, 59) << c.how;
    EXPECT_TRUE(planner::PrintAbort) << c.how;
    EXPECT_FALSE(window.Visible()) << c.how;
    const std::string text = Shell("pdftotext -layout '" + Pdf() + "' -");
    EXPECT_NE(text.find("Item 059"), std::string::npos) << c.how;
    EXPECT_EQ(text.find("Item 060"), std::string::npos) << c.how;
    EXPECT_NE(Shell("pdfinfo '" + Pdf() + "'").find("Pages:           3"), std::string::npos) << c.how;
  }
  // The stop request does not carry over into the next job.
  EXPECT_EQ(PrintList(10), 10);
  EXPECT_FALSE(planner::PrintAbort);
}

}  // namespace
