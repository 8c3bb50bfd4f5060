// The printer: device geometry, the job protocol and its errors, the
// recording of every operation, and the PDF rendered from it (checked with
// poppler's pdfinfo and pdftotext).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/images.h"
#include "gui/printers.h"
#include "gui/qtbridge.h"
#include "gui/windraw.h"
#include "platform/os/files.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::Shell;

// Sends jobs to a fresh folder for the test's lifetime and restores the printer after.
class PrintDir {
 public:
  // The variable is set before Reset() here and removed before Reset() in the destructor, so each
  // reset happens with the environment the printer is to work in from then on.
  PrintDir() {
    setenv("VELMORA_PRINT_DIR", dir_.path().c_str(), 1);
    Printer()->Reset();
  }
  ~PrintDir() {
    unsetenv("VELMORA_PRINT_DIR");
    Printer()->Reset();
  }
  const testsupport::TempDir& dir() const { return dir_; }

 private:
  // A member is destroyed after the destructor's body has run, so the folder is still there during
  // the last Reset().
  testsupport::TempDir dir_;
};

TEST(GuiPrinter, DeviceGeometryFollowsPaperOrientationAndResolution) {
  PrintDir guard;
  TPrinter* p = Printer();
  struct Case {
    int paper;
    TPrinterOrientation orientation;
    Integer dpi_x, dpi_y;
    // The printable page, the whole sheet, and the margin at the left and top. Letter at 600 dpi
    // is 8.5 x 600 = 5100 by 11 x 600 = 6600; a quarter inch (150) off each side leaves 4800 by
    // 6300. A4 is 210 mm / 25.4 x 600 = 4961 after rounding, and 4961 - 300 = 4661.
    Integer page_w, page_h, phys_w, phys_h, off_x, off_y;
  } cases[] = {
      {DMPAPER_LETTER, poPortrait, 600, 600, 4800, 6300, 5100, 6600, 150, 150},
      {DMPAPER_LETTER, poLandscape, 600, 600, 6300, 4800, 6600, 5100, 150, 150},
      {DMPAPER_LETTER, poPortrait, 300, 600, 2400, 6300, 2550, 6600, 75, 150},
      {DMPAPER_A4, poPortrait, 600, 600, 4661, 6716, 4961, 7016, 150, 150},
  };
  for (const Case& c : cases) {
    p->SetPaperSize(c.paper);
    p->SetOrientation(c.orientation);
    p->SetResolution(c.dpi_x, c.dpi_y);
    EXPECT_EQ(p->PageWidth(), c.page_w);
    EXPECT_EQ(p->PageHeight(), c.page_h);
    HDC dc = p->Canvas()->Handle();
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.page_w);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.page_h);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), c.phys_w);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), c.phys_h);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), c.off_x);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), c.off_y);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpi_x);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpi_y);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  }
}

TEST(GuiPrinter, JobProtocolErrors) {
  PrintDir guard;
  TPrinter* p = Printer();
  EXPECT_THROW(p->NewPage(), EPrinter);
  EXPECT_THROW(p->EndDoc(), EPrinter);
  p->BeginDoc();
  EXPECT_TRUE(p->Printing());
  // EXPECT_THROW cannot look at the message, so this is a plain try block; ADD_FAILURE() marks the
  // case where nothing is thrown.
  try {
    p->BeginDoc();
    ADD_FAILURE() << "a second BeginDoc must fail";
  } catch (const EPrinter& e) {
    EXPECT_EQ(e.Message(), "Printing in progress");
  }
  EXPECT_THROW(p->SetOrientation(poLandscape), EPrinter);
  p->Abort();
  EXPECT_FALSE(p->Printing());
  EXPECT_TRUE(p->Aborted());
  // Abort() has already ended the job, so there is none left for EndDoc() to end.
  EXPECT_THROW(p->EndDoc(), EPrinter);
  // An empty list stops BeginDoc() even though the print folder is set.
  p->SetPrinters({});
  try {
    p->BeginDoc();
    ADD_FAILURE() << "printing without printers must fail";
  } catch (const EPrinter& e) {
    EXPECT_EQ(e.Message(), "There is no default printer currently selected");
  }
  EXPECT_EQ(p->Printers().size(), 0u);
}

// With a print folder the print dialog is not shown: it is taken as
// accepted with what the program set.
TEST(GuiPrinter, APrintFolderTakesThePlaceOfThePrintDialog) {
  PrintDir folder;
  Printer()->SetPrinters({"Office"});
  bool shown = false;
  QTimer closer;
  // A dialog shown by mistake would wait in Execute() for a user. The timer looks every 10 ms,
  // notes the modal window and closes it, so the test fails instead of hanging.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      shown = true;
      w->close();
    }
  });
  closer.start(10);
  TPrintDialog dialog;
  dialog.Copies = 3;
  EXPECT_TRUE(dialog.Execute());
  EXPECT_FALSE(shown);
  EXPECT_EQ(dialog.Copies, 3);
}

// Without a print folder or a printer, a job asks where to go and never
// replaces a file unasked: "No" asks again, "Yes" replaces, cancel writes nothing.
TEST(GuiPrinter, WithNoPrinterAJobAsksForAFileAndReplacesOneOnlyWhenTold) {
  testsupport::TempDir dir;
  // The value is copied at once: setenv() may make the pointer from getenv() invalid.
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", dir.path().c_str(), 1);
  unsetenv("VELMORA_PRINT_DIR");
  TPrinter* p = Printer();
  p->Reset();
  p->SetPrinters({"Print to PDF"});
  p->SetPrinterIndex(0);
  const std::string kept = dir.path() + "/kept.pdf";
  const std::string fresh = dir.path() + "/fresh.pdf";
  { std::ofstream(kept) << "keep me"; }
  auto print = [&] {
    p->SetTitle("Seating");
    p->BeginDoc();
    p->Canvas()->TextOut(100, 100, "Table one");
    p->EndDoc();
  };
  {
    TScriptedDialogs script;
    // Answers in the order asked: the existing file, No to replacing it, then a new name without
    // its extension. No file has that name yet, so a single message is shown.
    script.PickFile(kept).Answer(mrNo).PickFile(dir.path() + "/fresh");
    print();
    EXPECT_TRUE(script.AllUsed());
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_NE(script.Messages()[0].text.find(kept), std::string::npos);
    EXPECT_EQ(p->LastOutputPath(), fresh) << "the extension is added";
    std::ifstream in(kept);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep me");
    EXPECT_NE(Shell("pdftotext '" + fresh + "' -").find("Table one"), std::string::npos);
  }
  {
    TScriptedDialogs script;
    script.PickFile(kept).Answer(mrYes);
    print();
    EXPECT_TRUE(script.AllUsed());
    EXPECT_NE(Shell("pdftotext '" + kept + "' -").find("Table one"), std::string::npos);
  }
  {
    TScriptedDialogs script;
    script.CancelFile();
    print();
    EXPECT_TRUE(script.AllUsed());
    EXPECT_EQ(p->LastOutputPath(), "");
    EXPECT_EQ(p->LastJob().title, "Seating") << "the job is still there to print again";
  }
  // HOME points to the temporary folder, so a file named after the title and put there without
  // asking would be found here.
  EXPECT_FALSE(os::FileExists(dir.path() + "/Seating.pdf")) << "nothing is written unasked";
  p->Reset();
  setenv("HOME", old_home.c_str(), 1);
}

TEST(GuiPrinter, PrinterFontsTakeThePrintersResolutionAndAnisotropicWidthsScale) {
  PrintDir guard;
  TPrinter* p = Printer();
  TCanvas* c = p->Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetSize(12);
  // 12 pt at 600 dpi is 12 x 600 / 72 = 100 pixels; the minus sign means the height of the
  // characters without internal leading, as in Windows fonts.
  EXPECT_EQ(c->Font()->Height(), -100);
  EXPECT_EQ(c->Font()->PixelsPerInch(), 600);
  Integer wide = c->TextWidth("Wedding reception");
  p->SetResolution(300, 600);
  c->Font()->SetSize(12);
  EXPECT_EQ(c->Font()->Height(), -100);  // fonts follow the vertical resolution
  // Half as many pixels across the same inch make the text half as wide in pixels; one pixel is
  // allowed for rounding.
  EXPECT_NEAR(c->TextWidth("Wedding reception"), wide / 2, 1);
  // A screen font assigned to the printer keeps its point size.
  TFont screen;
  screen.SetName("Times New Roman");
  screen.SetSize(10);
  p->SetResolution(600, 600);
  c->Font()->Assign(screen);
  EXPECT_EQ(c->Font()->Size(), 10);
  // 10 x 600 / 72 = 83.3, rounded to 83. Copying the pixel height of the screen font, 13 at 96
  // dpi, would print the text far too small.
  EXPECT_EQ(c->Font()->Height(), -83);
}

TEST(GuiPrinter, RecordingHoldsEveryOperationAndThePdfShowsThePages) {
  PrintDir guard;
  TPrinter* p = Printer();
  p->SetTitle("Guest list");
  p->BeginDoc();
  TCanvas* c = p->Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetSize(12);
  c->Font()->SetStyle({fsBold});
  c->Brush()->SetStyle(bsClear);
  c->TextOut(300, 150, "Smith, John and Mary");
  c->Pen()->SetWidth(5);
  c->MoveTo(0, 300);
  c->LineTo(4800, 300);
  // Setting a colour makes the clear brush solid again, so the rectangle below is recorded with a
  // filled brush, shown as brush=00C0C0C0/0.
  c->Brush()->SetColor(clSilver);
  c->Rectangle(100, 400, 1100, 900);
  TBitmap icon(2, 2);
  icon.Canvas()->Brush()->SetColor(clRed);
  icon.Canvas()->FillRect(Rect(0, 0, 2, 2));
  c->StretchDraw(Rect(1200, 400, 1400, 600), &icon);
  // The tools carry over to the new page: Arial is not set again, yet the text of page 2 is
  // expected in it.
  p->NewPage();
  c->Font()->SetStyle({});
  c->Font()->SetSize(10);
  // Font angles are in tenths of a degree, so 900 turns the text to run upwards.
  c->Font()->SetOrientation(900);
  c->Brush()->SetStyle(bsClear);
  c->TextOut(500, 3000, "Table 7");
  EXPECT_EQ(p->PageNumber(), 2);
  p->EndDoc();
  EXPECT_FALSE(p->Printing());

  std::string hash;
  {
    char buf[24];
    // Operation 3 is the image: the text, the line and the rectangle come before it, and MoveTo()
    // records nothing. Sixteen hex digits and the end mark need 17 of the 24 bytes.
    std::snprintf(buf, sizeof buf, "%016llx", p->LastJob().pages[0][3].image_hash);
    hash = buf;
  }
  // The picture is known by its pixels.
  EXPECT_EQ(p->LastJob().pages[0][3].image_hash, qtbridge::ImageHash(icon.ToImage()));
  // A pen is written as colour/width/style and a brush as colour/style. The angle stands only with
  // the turned text of page 2. The image line gives the target rectangle first and then the size
  // of the source, 2x2.
  std::string expected =
      "job \"Guest list\" portrait 4800x6300 pages=2\n"
      "page 1\n"
      "text 300,150 \"Smith, John and Mary\" font=\"Arial\" size=12 height=-100 style=B color=80000008\n"
      "line 0,300 4800,300 pen=00000000/5/0\n"
      "rectangle 100,400,1100,900 pen=00000000/5/0 brush=00C0C0C0/0\n"
      "image 1200,400,1400,600 2x2 hash=" + hash + "\n"
      "page 2\n"
      "text 500,3000 \"Table 7\" font=\"Arial\" size=10 height=-83 style=- color=80000008 angle=900\n";
  EXPECT_EQ(p->LastJob().Describe(), expected);

  std::string pdf = guard.dir().file("001-Guest list.pdf");
  EXPECT_EQ(p->LastOutputPath(), pdf);
  EXPECT_EQ(testsupport::ReadFileBytes(guard.dir().file("001-Guest list.txt")), expected);
  std::string info = Shell("pdfinfo '" + pdf + "' 2>&1");
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  // 612 x 792 points is the full sheet, 8.5 x 72 by 11 x 72, not the smaller printable area.
  EXPECT_NE(info.find("Page size:       612 x 792 pts (letter)"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Guest list"), std::string::npos) << info;
  // With the first and last page both given, the search sees this page alone. The 2>&1 puts the
  // tool's own errors in the failure message.
  std::string page1 = Shell("pdftotext -f 1 -l 1 '" + pdf + "' - 2>&1");
  EXPECT_NE(page1.find("Smith, John and Mary"), std::string::npos) << page1;
  std::string page2 = Shell("pdftotext -f 2 -l 2 '" + pdf + "' - 2>&1");
  EXPECT_NE(page2.find("Table 7"), std::string::npos) << page2;
  // The text sits where it was put: 0.25 in margin + 300 px at 600 dpi = 0.75 in = 54 pt from the left.
  std::string bbox = Shell("pdftotext -f 1 -l 1 -bbox '" + pdf + "' - 2>&1");
  size_t at = bbox.find(">Smith,<");
  ASSERT_NE(at, std::string::npos) << bbox;
  // The search goes backwards from the word to the xMin of its own element; the + 6 below steps
  // over the name, the equals sign and the quote to the number, where atof() stops at the closing
  // quote.
  size_t x = bbox.rfind("xMin=\"", at);
  ASSERT_NE(x, std::string::npos);
  EXPECT_NEAR(std::atof(bbox.c_str() + x + 6), 54.0, 2.0);
}

// A job that leaves the canvas's tools changed, ended either way, hands
// nothing to the next job: its text and lines come out as on a new printer.
TEST(GuiPrinter, AJobStartsWithTheToolsOfANewPrinterWhateverTheLastOneLeft) {
  PrintDir guard;
  TPrinter* p = Printer();
  // The job sets no tool itself, so its record shows the tools the job started with.
  auto plain_job = [p] {
    p->BeginDoc();
    p->Canvas()->TextOut(100, 100, "Table 1");
    p->Canvas()->MoveTo(0, 300);
    p->Canvas()->LineTo(4800, 300);
    p->EndDoc();
    return p->LastJob().Describe();
  };
  p->Reset();
  const std::string fresh = plain_job();
  // Both endings are tried, since EndDoc() and Abort() could each leave the tools behind.
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted" : "ended");
    p->BeginDoc();
    TCanvas* c = p->Canvas();
    c->Font()->SetOrientation(900);
    c->Font()->SetColor(clRed);
    c->Font()->SetStyle({fsBold});
    c->Font()->SetSize(20);
    c->Pen()->SetWidth(9);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(500, 3000, "Table 7");
    if (abort) p->Abort();
    else p->EndDoc();
    EXPECT_EQ(plain_job(), fresh);
  }
}

TEST(GuiPrinter, LandscapeJobsMakeLandscapePagesAndNumberTheirFiles) {
  PrintDir guard;
  TPrinter* p = Printer();
  p->SetOrientation(poLandscape);
  for (const char* title : {"Seating", "Seating"}) {
    p->SetTitle(title);
    p->BeginDoc();
    p->Canvas()->TextOut(0, 0, "Head table");
    p->EndDoc();
  }
  std::string info = Shell("pdfinfo '" + guard.dir().file("001-Seating.pdf") + "' 2>&1");
  EXPECT_NE(info.find("Page size:       792 x 612 pts (letter)"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_EQ(p->LastOutputPath(), guard.dir().file("002-Seating.pdf"));
  // Drawing outside a document goes nowhere.
  p->Canvas()->TextOut(0, 0, "stray");
  EXPECT_EQ(p->LastJob().pages[0].size(), 1u);
  // With the first file gone, the next job still takes a new number and the
  // second job's files stay as they were.
  std::remove(guard.dir().file("001-Seating.pdf").c_str());
  p->BeginDoc();
  p->EndDoc();
  // Not the first free name: 001-Seating.pdf is gone, yet the job takes 003.
  EXPECT_EQ(p->LastOutputPath(), guard.dir().file("003-Seating.pdf"));
  EXPECT_NE(testsupport::ReadFileBytes(guard.dir().file("002-Seating.txt")).find("\"Head table\""),
            std::string::npos);
}

TEST(GuiPrinter, AFormPrintsItsImageScaledAsItsPrintScaleSays) {
  PrintDir guard;
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 100);
  form.SetColor(clRed);
  struct Case {
    TPrintScale scale;
    TPrinterOrientation orientation;
    // Proportional keeps the size in inches: 200 x 600 / 96 = 1250. Fitting multiplies both sides
    // by one factor: 4800 / 200 = 24 gives 100 x 24 = 2400.
    TRect expected;
  } cases[] = {
      {poNone, poPortrait, Rect(0, 0, 200, 100)},
      {poProportional, poPortrait, Rect(0, 0, 1250, 625)},   // 600 / 96 dpi
      {poPrintToFit, poPortrait, Rect(0, 0, 4800, 2400)},    // the page's width
      {poPrintToFit, poLandscape, Rect(0, 0, 6300, 3150)},
  };
  for (const Case& c : cases) {
    Printer()->SetOrientation(c.orientation);
    form.SetPrintScale(c.scale);
    form.Print();
    const TPrintJob& job = Printer()->LastJob();
    ASSERT_EQ(job.pages.size(), 1u) << c.scale;
    ASSERT_EQ(job.pages[0].size(), 1u) << c.scale;
    const TCanvasOp& op = job.pages[0][0];
    EXPECT_EQ(op.kind, TCanvasOpKind::Image) << c.scale;
    EXPECT_EQ(op.rect, c.expected) << c.scale;
    // The picture keeps the window's pixels; only the target rectangle is scaled.
    EXPECT_EQ(op.image_width, 200) << c.scale;
    EXPECT_EQ(op.image_height, 100) << c.scale;
  }
  // A tall window fits the page's height instead.
  form.SetBounds(0, 0, 100, 400);
  Printer()->SetOrientation(poPortrait);
  form.Print();
  // The scale is still poPrintToFit from the last case. Fitting the width would give 4800 x 19200,
  // too high for the page, so the factor is 6300 / 400 = 15.75 and the width 100 x 15.75 = 1575.
  EXPECT_EQ(Printer()->LastJob().pages[0][0].rect, Rect(0, 0, 1575, 6300));
  std::string info = Shell("pdfinfo '" + Printer()->LastOutputPath() + "' 2>&1");
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
}

TEST(GuiPrinter, WordWrappedDrawTextMeasuresThenPrintsLineByLine) {
  PrintDir guard;
  TPrinter* p = Printer();
  p->SetTitle("Budget");
  p->BeginDoc();
  TCanvas* c = p->Canvas();
  c->Font()->SetName("Courier New");  // fixed pitch: the breaks do not depend on glyph widths
  c->Font()->SetSize(10);
  c->Brush()->SetStyle(bsClear);
  std::string text = "Flowers for the church and the reception hall";
  Integer width = c->TextWidth("Flowers for the");
  // The width fits exactly the first three words; the bottom equals the top because DT_CALCRECT
  // sets it.
  TRect r = Rect(100, 100, 100 + width, 100);
  Integer height = DrawText(c->Handle(), text, r, DT_WORDBREAK | DT_CALCRECT);
  Integer line = c->TextHeight("Wg");
  // Fixed pitch: 15 characters fit a line. "church and the" takes 14, and "reception" no longer
  // fits beside it, so the text breaks into three.
  EXPECT_EQ(height, 3 * line);
  EXPECT_EQ(r.Bottom, 100 + 3 * line);
  EXPECT_LE(r.Width(), width);
  EXPECT_TRUE(p->LastJob().pages.empty() || p->PageNumber() == 1);
  DrawText(c->Handle(), text, r, DT_WORDBREAK);
  p->EndDoc();
  const auto& ops = p->LastJob().pages[0];
  ASSERT_EQ(ops.size(), 3u);  // measuring drew nothing
  EXPECT_EQ(ops[0].text, "Flowers for the");
  EXPECT_EQ(ops[1].text, "church and the");
  EXPECT_EQ(ops[2].text, "reception hall");
  EXPECT_EQ(ops[1].points[0], Point(100, 100 + line));
  EXPECT_TRUE(ops[0].clipped);
}

}  // namespace

#include <QComboBox>
#include <QPageSetupDialog>
#include <QPrinter>

#include "gui/qtbridge.h"

namespace {

// The printer set-up dialog shows the sheet of the program's printer, in the
// measures of the user's locale: inches for United States English and for
// no locale at all, millimetres where the locale is metric.
TEST(PrinterSetupDialog, MeasuresFollowTheLocalesMeasurementSystem) {
  // The case of fr_FR with Letter shows that the units come from the locale and not from the
  // paper.
  struct Case {
    const char* locale;
    int paper;
    const char* units;
    QPageSize::PageSizeId sheet;
  } cases[] = {
      {"en_US.UTF-8", DMPAPER_LETTER, "Inches (in)", QPageSize::Letter},
      {"C", DMPAPER_LEGAL, "Inches (in)", QPageSize::Legal},
      {"", DMPAPER_LETTER, "Inches (in)", QPageSize::Letter},
      {"de_DE.UTF-8", DMPAPER_A4, "Millimeters (mm)", QPageSize::A4},
      {"fr_FR", DMPAPER_LETTER, "Millimeters (mm)", QPageSize::Letter},
  };
  const char* saved = std::getenv("LC_ALL");
  const std::string saved_value = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    setenv("LC_ALL", c.locale, 1);
    Printer()->SetPaperSize(c.paper);
    QPrinter printer;
    qtbridge::PreparePageSetup(printer);
    EXPECT_EQ(printer.pageLayout().pageSize().id(), c.sheet);
    QPageSetupDialog dialog(&printer);
    // The unit box is known by having an item that starts with "Inches"; if none is found, this
    // stays empty and the comparison fails.
    QString shown;
    for (QComboBox* box : dialog.findChildren<QComboBox*>())
      for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).startsWith("Inches")) shown = box->currentText();
    EXPECT_EQ(shown.toStdString(), c.units);
  }
  // A variable that was not set is removed again, which is not the same as setting it to an empty
  // text.
  if (saved) setenv("LC_ALL", saved_value.c_str(), 1);
  else unsetenv("LC_ALL");
  Printer()->Reset();
}

}  // namespace
