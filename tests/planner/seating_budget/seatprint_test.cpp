// The printed seating plan: the recording of a small plan line by line
// (positions, icons, page breaks), a 40-table plan as PDF (pdfinfo,
// pdftotext), the options dialog and a job stopped from the stop-printing
// window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "planner/core/globals.h"
#include "planner/printing/abortprn.h"
#include "planner/printing/pageframe.h"
#include "planner/seating_budget/seatprint.h"
#include "planner/seating_budget/seating.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "gui/qtbridge.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/qt_app.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using testsupport::Shell;

// Each picture a colour of its own, so a drawn icon tells its name.
std::map<std::string, QRgb> PictureColours() {
  // The counter runs on through both lists, so red steps by 20 from name to name: the first icon
  // gets red 20, and the thirteenth wraps to 260 % 256 = 4. Green and blue tell the two lists
  // apart. A name that is already in the map keeps its first colour, because emplace does not
  // overwrite.
  std::map<std::string, QRgb> out;
  int i = 1;
  for (const char* n : kSeatStateIcons) out.emplace(n, qRgb(20 * i++ % 256, 40, 200));
  for (const char* n : kSeatImageIcons) out.emplace(n, qRgb(20 * i++ % 256, 160, 40));
  return out;
}

// Runs the print job against folders of the test's own, with a fixed clock, fixed formats and
// painted icons, so that texts, positions and pictures can be compared exactly. SetUp changes
// process-wide state (environment, format settings, DataDir, clock, printer), which TearDown has
// to put back for the tests that follow.
class SeatPrinting : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    setenv("VELMORA_PRINT_DIR", out_.path().c_str(), 1);
    // The icons come from a resources folder of the test's own.
    ASSERT_EQ(system(("mkdir -p '" + res_.path() + "/bitmaps'").c_str()), 0);
    for (const auto& [name, colour] : PictureColours()) {
      // One flat colour apart from a corner pixel, so PictureOf can name the icon from its centre
      // whatever size it is drawn at.
      TBitmap b(16, 16);
      // TColor keeps red in the lowest byte and blue in the third, the reverse of QRgb. The first
      // icon's (20, 40, 200) becomes 20 | 40 << 8 | 200 << 16 = 0xC82814.
      b.Canvas()->Brush()->SetColor(static_cast<TColor>(qRed(colour) | qGreen(colour) << 8 | qBlue(colour) << 16));
      b.Canvas()->FillRect(Rect(0, 0, 16, 16));
      b.Canvas()->SetPixel(0, 15, clWhite);  // the mask colour
      b.SaveToFile(res_.path() + "/bitmaps/" + name + ".bmp");
    }
    setenv("VELMORA_RESOURCES", res_.path().c_str(), 1);
    Printer()->Reset();
    // Copied before the US formats replace it, so that TearDown can restore it. The expected
    // headings, such as "3/4/2026 2:05:06 PM", depend on these formats and on the fixed clock
    // below.
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
    FormatSettings().ShortDateFormat = "M/d/yyyy";
    SetNowFunction([] { return EncodeDate(2026, 3, 4) + EncodeTime(14, 5, 6, 0); });
    saved_dir_ = DataDir;
    DataDir = data_.path();
    abort_ = std::make_unique<TAbortPrinting>(nullptr);
    page_ = std::make_unique<TSeatingForm>(nullptr);
  }
  void TearDown() override {
    page_.reset();
    abort_.reset();
    // The options dialog the job made belongs to the application: freed here,
    // or every later planner run of this process would meet a second Form3.
    delete Application()->FindComponent("Form3");
    DataDir = saved_dir_;
    SetNowFunction(nullptr);
    FormatSettings() = saved_;
    unsetenv("VELMORA_PRINT_DIR");
    unsetenv("VELMORA_RESOURCES");
    Printer()->Reset();
  }
  // The file has to be written first, because FormShow is what reads it from DataDir into the
  // page's trees.
  void Load(const TSeatingPlan& plan) {
    WriteSeatingFile(data_.file("Seating.dat"), plan);
    page_->FormShow();
  }
  // The printer's measures for the job's font, taken the same way.
  void Measures(Integer& m, Integer& line, Integer& icon) {
    TCanvas* c = Printer()->Canvas();
    c->Font()->SetName("MS Sans Serif");
    c->Font()->SetSize(10);
    m = 600 / 2;
    // Text can be measured only once the font is set. The line step is the font height without its
    // sign (a VCL font may carry a negative Height) plus half a text height: with a = 95 the
    // integer division 2 * 95 / 4 adds 47.
    const Integer a = c->TextHeight("A");
    line = std::abs(c->Font()->Height()) + 2 * a / 4;
    // The smallest of three limits: m / 2 is 150 here, so the icon side is at most 150 and at most
    // one line.
    icon = std::min({2 * a, m / 2, line});
  }
  std::string PictureOf(const TCanvasOp& op) {
    // The centre pixel lies away from the white corner, and the masks below drop the alpha byte
    // before comparing. A colour that matches no icon gives "?", which then shows up in the failed
    // comparison.
    const QRgb p = op.image->image.pixel(op.image->image.width() / 2, op.image->image.height() / 2);
    for (const auto& [name, colour] : PictureColours())
      if ((colour & 0xFFFFFF) == (p & 0xFFFFFF)) return name;
    return "?";
  }
  // Texts and pictures of a page, "text x y" / "picture NAME left top right bottom".
  std::vector<std::string> Page(size_t index) {
    std::vector<std::string> out;
    // Operations keep the order in which they were drawn, and kinds other than text and image are
    // left out. A page that does not exist makes at() throw.
    for (const TCanvasOp& op : Printer()->LastJob().pages.at(index)) {
      if (op.kind == TCanvasOpKind::Text)
        out.push_back(op.text + " @" + std::to_string(op.points[0].X) + "," + std::to_string(op.points[0].Y));
      else if (op.kind == TCanvasOpKind::Image)
        out.push_back("picture " + PictureOf(op) + " @" + std::to_string(op.rect.Left) + "," +
                      std::to_string(op.rect.Top) + " " + std::to_string(op.rect.Right - op.rect.Left) + "x" +
                      std::to_string(op.rect.Bottom - op.rect.Top));
    }
    return out;
  }

  testsupport::TempDir out_, res_, data_;
  TFormatSettings saved_;
  std::string saved_dir_;
  std::unique_ptr<TAbortPrinting> abort_;
  std::unique_ptr<TSeatingForm> page_;
};

// Each node is level, state index, image index and text, with level 0 for a table and 1 for a
// guest. The guests cover a state icon alone (Ann), both icons (Bea), neither (Cy, with -1 and 0)
// and an image icon alone (Dee).
TSeatingPlan SmallPlan() {
  TSeatingPlan p;
  p.trees[0] = {{0, 0, 0, "Table # 0"}, {1, 7, 0, "Ann"}, {1, 3, 12, "Bea"}, {1, -1, 0, "Cy"}};
  p.trees[1] = {{0, 0, 0, "Table # 1"}, {1, 0, 4, "Dee"}};
  return p;
}

std::string At(const std::string& what, Integer x, Integer y) {
  return what + " @" + std::to_string(x) + "," + std::to_string(y);
}

TEST_F(SeatPrinting, ASmallPlanPrintsWhereTheMeasuresPutItWithItsIcons) {
  Load(SmallPlan());
  PrintSeatingTrees(*page_, true, false);
  const TPrintJob& job = Printer()->LastJob();
  EXPECT_EQ(job.title, "Velmora - Seating-Tree");
  ASSERT_EQ(job.pages.size(), 1u);
  Integer m, l, icon;
  Measures(m, l, icon);
  const Integer y = m + l;  // under the heading; each table follows an empty line
  const std::string size = " " + std::to_string(icon) + "x" + std::to_string(icon);
  EXPECT_EQ(Page(0), (std::vector<std::string>{
                         At("Velmora - Seating 3/4/2026 2:05:06 PM", m, m),
                         At("Table # 0", 2 * m, y + l),
                         At("picture PNTHAPPY", 2 * m, y + 2 * l) + size,  // state 7: the printable face
                         At("Ann", 3 * m, y + 2 * l),
                         At("picture FEMALE", 2 * m, y + 3 * l) + size,
                         At("picture PNTHAPPY", 3 * m - m / 2, y + 3 * l) + size,  // image 12 likewise
                         At("Bea", 3 * m, y + 3 * l),
                         At("Cy", 3 * m, y + 4 * l),
                         At("Table # 1", 2 * m, y + 6 * l),
                         At("picture NOSMOKE", 3 * m - m / 2, y + 7 * l) + size,
                         At("Dee", 3 * m, y + 7 * l),
                     }));
  EXPECT_LE(icon, l) << "an icon reaches into the next line";
}

TEST_F(SeatPrinting, WithoutIconsOneTablePerPageEachLaterTableStartsAHeadedPage) {
  TSeatingPlan p = SmallPlan();
  // A table without guests, in the left tree: it must print before Table # 1, which is in the
  // right tree, and still take a page of its own.
  p.trees[0].push_back({0, 0, 0, "Table # 2"});
  Load(p);
  PrintSeatingTrees(*page_, false, true);
  Integer m, l, icon;
  Measures(m, l, icon);
  // An assertion rather than an expectation, since the Page calls below need all three pages. The
  // first table shares page 1 with the job's heading instead of starting a new page.
  ASSERT_EQ(Printer()->LastJob().pages.size(), 3u);
  const Integer y = m + l;
  EXPECT_EQ(Page(0), (std::vector<std::string>{At("Velmora - Seating 3/4/2026 2:05:06 PM", m, m),
                                               At("Table # 0", 2 * m, y + l), At("Ann", 3 * m, y + 2 * l),
                                               At("Bea", 3 * m, y + 3 * l), At("Cy", 3 * m, y + 4 * l)}));
  EXPECT_EQ(Page(1), (std::vector<std::string>{At("Velmora 3/4/2026 2:05:06 PM  page 2", m, m),
                                               At("Table # 2", 2 * m, m + 2 * l)}));
  EXPECT_EQ(Page(2), (std::vector<std::string>{At("Velmora 3/4/2026 2:05:06 PM  page 3", m, m),
                                               At("Table # 1", 2 * m, m + 2 * l), At("Dee", 3 * m, m + 3 * l)}));
}

// Even tables go to the left tree and odd ones to the right, so printing tree by tree gives 0, 2,
// ... 38 and then 1, 3, ... 39. Forty tables with five guests each make 240 lines of text, enough
// for several pages.
TSeatingPlan FortyTables() {
  TSeatingPlan p;
  for (int k = 0; k < 40; ++k) {
    auto& tree = p.trees[k % 2];
    tree.push_back({0, 0, 0, "Table # " + std::to_string(k)});
    for (int g = 0; g < 5; ++g) tree.push_back({1, 1, 0, "Guest " + std::to_string(k) + "-" + std::to_string(g)});
  }
  return p;
}

TEST_F(SeatPrinting, FortyTablesMakeLetterPagesInTreeOrder) {
  Load(FortyTables());
  PrintSeatingTrees(*page_, true, false);
  const std::string pdf = Printer()->LastOutputPath();
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  std::smatch match;
  // Must stop the test on failure: without a match, match[1] is empty and std::stoi would throw.
  ASSERT_TRUE(std::regex_search(info, match, std::regex("Pages:\\s+(\\d+)")));
  EXPECT_EQ(std::stoi(match[1]), static_cast<int>(Printer()->LastJob().pages.size()));
  EXPECT_GE(std::stoi(match[1]), 4);
  EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
  // The left tree (even tables), then the right (odd), each table with its guests.
  const std::string text = Shell("pdftotext '" + pdf + "' -");
  // The search position only moves forward, so a line printed too early counts as missing.
  size_t at = 0;
  for (int tree = 0; tree < 2; ++tree)
    for (int k = tree; k < 40; k += 2)
      for (int g = -1; g < 5; ++g) {
        // g = -1 stands for the table's own line. The newline ends the number, so that "Table # 1"
        // is not found inside "Table # 10"; for guests the hyphen does the same.
        const std::string want = g < 0 ? "Table # " + std::to_string(k) + "\n"
                                       : "Guest " + std::to_string(k) + "-" + std::to_string(g);
        const size_t found = text.find(want, at);
        ASSERT_NE(found, std::string::npos) << want << " missing or out of order";
        at = found;
      }
}

TEST_F(SeatPrinting, StoppingWhileTheLeftTreePrintsEndsTheJobWithoutTheRightTree) {
  Load(FortyTables());
  // The second page's header asks for the time: press the stop button then.
  int calls = 0;
  SetNowFunction([&] {
    if (++calls == 2) {
      QWidget* b = abort_->AbortBtn->Widget();
      const QPointF at(20, 10), global = b->mapToGlobal(at);
      // Posted, not sent: the click waits in the queue until the printing code lets events
      // through, instead of running inside the clock call. Page 2 has been started by then, hence
      // the two pages expected below. The queue takes ownership of the events.
      QCoreApplication::postEvent(
          b, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(
          b, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    return EncodeDate(2026, 3, 4) + EncodeTime(14, 5, 6, 0);
  });
  PrintSeatingTrees(*page_, false, false);
  EXPECT_TRUE(PrintAbort);
  EXPECT_FALSE(abort_->Visible());
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_EQ(Printer()->LastJob().pages.size(), 2u);
  const std::string text = Shell("pdftotext '" + Printer()->LastOutputPath() + "' -");
  EXPECT_NE(text.find("Table # 0"), std::string::npos);
  // The newline matters here too, as the left tree has tables 10 to 18, which begin with the same
  // characters.
  EXPECT_EQ(text.find("Table # 1\n"), std::string::npos) << "the right tree was printed";
  EXPECT_EQ(text.find("Table # 38"), std::string::npos) << "the left tree ran to its end";
}

TEST_F(SeatPrinting, ThePrintButtonAsksItsOptionsAndAnEmptyLeftTreePrintsNothing) {
  Load(SmallPlan());
  page_->SetBounds(0, 0, 784, 444);
  page_->Show();
  // Fetched before the dialogs are scripted, because the handlers click this form's buttons while
  // it is shown modally.
  TForm3* options = SeatingPrintOptions();
  {
    TScriptedDialogs dialogs;
    // First round: Button2 cancels the options. Second round: the icons box is clicked and Button1
    // accepts, but the printer set-up is cancelled. Third round: both are accepted without
    // touching the box, so the job shows whether the second round's choice was kept.
    dialogs.OnModal([&](TCustomForm&) { guitest::Click(options->Button2->Widget(), QPoint(5, 5)); });
    guitest::Click(page_->PrintBitBtn->Widget(), QPoint(5, 5));
    EXPECT_TRUE(Printer()->LastOutputPath().empty()) << "cancelled, yet printed";
    dialogs.OnModal([&](TCustomForm&) {
      guitest::Click(options->PrintIconsCheckBox->Widget(), QPoint(5, 5));
      guitest::Click(options->Button1->Widget(), QPoint(5, 5));
    });
    dialogs.CancelPrinterSetup();
    guitest::Click(page_->PrintBitBtn->Widget(), QPoint(5, 5));
    EXPECT_TRUE(Printer()->LastOutputPath().empty()) << "set-up cancelled, yet printed";
    dialogs.OnModal([&](TCustomForm&) { guitest::Click(options->Button1->Widget(), QPoint(5, 5)); });
    dialogs.AcceptPrinterSetup();
    guitest::Click(page_->PrintBitBtn->Widget(), QPoint(5, 5));
    EXPECT_TRUE(dialogs.AllUsed());
  }
  // Printed with the icons box as last left: unchecked.
  ASSERT_FALSE(Printer()->LastOutputPath().empty());
  for (const TCanvasOp& op : Printer()->LastJob().pages[0]) EXPECT_NE(op.kind, TCanvasOpKind::Image);
  EXPECT_FALSE(options->PrintIconsCheckBox->Checked());

  TSeatingPlan right_only;
  right_only.trees[1] = {{0, 0, 0, "Table # 1"}};
  WriteSeatingFile(data_.file("Seating.dat"), right_only);
  TScriptedDialogs dialogs;
  // One answer for the question about replacing the tables on the page, one for the "Nothing To
  // Print !" message.
  dialogs.Answer(mrOk).Answer(mrOk);
  page_->LoadBitBtnClick(nullptr);
  // Forgets the job printed above, so that the empty path checked at the end speaks for this call
  // alone.
  Printer()->Reset();
  PrintSeatingTrees(*page_, true, false);
  EXPECT_EQ(dialogs.Messages().back().text, "Nothing To Print !");
  EXPECT_TRUE(Printer()->LastOutputPath().empty());
}

}  // namespace
