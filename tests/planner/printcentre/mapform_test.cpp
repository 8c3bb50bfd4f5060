// The direction-map editor: objects pasted, dragged, resized and named by
// real mouse and key events; map files written and read back byte for byte,
// damaged ones refused with the map on screen kept; four maps on one
// landscape page, on the recording and in the PDF.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/canvas.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <regex>

#include "gui/clipbrd.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "gui/qtbridge.h"
#include "planner/core/globals.h"
#include "planner/printcentre/mapfile.h"
#include "planner/printcentre/mapform.h"
#include "platform/os/files.h"
#include "platform/rtl/streams.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/printcentre/map_fixture.h"
#include "tests/planner/qt_app.h"
#include "tests/support/tempdir.h"

namespace {

using maptest::MapEditor;
using maptest::Picture;
using planner::TMapForm;
using testsupport::Shell;

TEST_F(MapEditor, TheFirstPasteFillsTheMasterPictureAQuarterInchAboveTheBottomWithoutAQuestion) {
  TScriptedDialogs dialogs;
  TMapForm& f = *form_;
  Paste(200, 100, clRed);
  EXPECT_TRUE(dialogs.Messages().empty());
  EXPECT_EQ(f.Image1->Width(), 200);
  EXPECT_EQ(f.Image1->Left(), planner::kMapAreaLeft + (530 - 200) / 2);
  EXPECT_EQ(f.Image1->Top(), planner::kMapAreaTop + 410 - 100 - 24);
  EXPECT_TRUE(f.BorderShape->Visible() && f.RightShape->Visible() && f.BottomShape->Visible());

  // A second paste asks; No then No again keeps the map as it is.
  dialogs.Answer(mrNo).Answer(mrNo);
  Paste(50, 40, clBlue);
  ASSERT_EQ(dialogs.Messages().size(), 2u);
  EXPECT_EQ(dialogs.Messages()[0].text, "Do You Want To Paste A New Graphic?");
  EXPECT_EQ(dialogs.Messages()[1].caption, "Overwrite Graphic?");
  EXPECT_EQ(f.MapImages().size(), 1u);
  // Yes makes a new picture "Image2".
  dialogs.Answer(mrYes);
  Paste(50, 40, clBlue);
  ASSERT_EQ(f.MapImages().size(), 2u);
  EXPECT_EQ(f.MapImages()[1]->Name(), "Image2");
  EXPECT_EQ(f.MapImages()[1]->Width(), 50);

  Clipboard()->Clear();
  dialogs.Answer(mrOk);
  ClickButton(f.PasteBitBtn);
  EXPECT_EQ(dialogs.Messages().back().text, "No Image In Clipboard");
}

TEST_F(MapEditor, ObjectsAreDraggedAndTheMasterPictureResizedWithItsHandles) {
  TScriptedDialogs dialogs;
  TMapForm& f = *form_;
  Paste(120, 80, clGreen);
  const Integer left = f.Image1->Left(), top = f.Image1->Top();
  Drag(QPoint(left + 10, top + 10), QPoint(left + 40, top + 30));
  EXPECT_EQ(f.Image1->Left(), left + 30);
  EXPECT_EQ(f.Image1->Top(), top + 20);
  EXPECT_EQ(f.BorderShape->Left(), f.Image1->Left() - 2);  // the frame follows

  const Integer handle_x = f.RightShape->Left() + 4, handle_y = f.RightShape->Top() + 4;
  Drag(QPoint(handle_x, handle_y), QPoint(handle_x + 30, handle_y + 7));
  EXPECT_EQ(f.Image1->Width(), 150);
  EXPECT_EQ(f.Image1->Height(), 80);
  const Integer bottom_x = f.BottomShape->Left() + 4, bottom_y = f.BottomShape->Top() + 4;
  Drag(QPoint(bottom_x, bottom_y), QPoint(bottom_x, bottom_y - 15));
  EXPECT_EQ(f.Image1->Height(), 65);

  // A label moves without changing size.
  TLabel* l = f.Label1;
  const Integer lw = l->Width(), lh = l->Height(), lx = l->Left(), ly = l->Top();
  Drag(QPoint(lx + 3, ly + 3), QPoint(lx + 53, ly + 43));
  EXPECT_EQ(l->Left(), lx + 50);
  EXPECT_EQ(l->Top(), ly + 40);
  EXPECT_EQ(l->Width(), lw);
  EXPECT_EQ(l->Height(), lh);
}

TEST_F(MapEditor, LabelsAreTypedWithoutQuotesAndNewOnesTakeTheNextFreeName) {
  TScriptedDialogs dialogs;
  TMapForm& f = *form_;
  // Numbered by the window's labels, the caption "Label3" beside the edit included.
  for (int i = 0; i < 3; ++i) ClickButton(f.NewLabelBitBtn);
  EXPECT_EQ(f.CurrentMapLabel->Name(), "Label6");
  f.Edit1->SetFocus();
  f.Edit1->SelectAll();
  guitest::TypeScript(f.Edit1, "{Del}");
  guitest::TypeText(f.Edit1, "Hall \"A\"");
  EXPECT_EQ(f.CurrentMapLabel->Caption(), "Hall A");

  // The first added label ("Label4") goes: counting again would give "Label6",
  // which is taken; the new label takes the next free number.
  TLabel* first = f.MapLabels()[2];
  ASSERT_EQ(first->Name(), "Label4");
  guitest::Click(Window(), QPoint(first->Left(), first->Top()));  // the later ones lie a pixel on
  EXPECT_EQ(f.CurrentMapLabel, first);
  dialogs.Answer(mrYes);
  ClickButton(f.DeleteLabelBitBtn);
  EXPECT_EQ(dialogs.Messages().back().text, "Delete Selected Label?");
  EXPECT_EQ(dialogs.Messages().back().caption, "NEW LABEL");
  EXPECT_EQ(f.CurrentMapLabel, f.Label1);
  ClickButton(f.NewLabelBitBtn);
  EXPECT_EQ(f.CurrentMapLabel->Name(), "Label7");

  // The master picture stays; with every label gone nothing refers to a freed one.
  dialogs.Answer(mrOk);
  ClickButton(f.DeleteGraphicBitBtn);
  EXPECT_EQ(dialogs.Messages().back().text, "Cannot Delete Master Map Image");
  while (!f.MapLabels().empty()) {
    dialogs.Answer(mrYes);
    ClickButton(f.DeleteLabelBitBtn);
  }
  EXPECT_EQ(f.CurrentMapLabel, nullptr);
  dialogs.Answer(mrOk);
  ClickButton(f.DeleteLabelBitBtn);
  EXPECT_EQ(dialogs.Messages().back().text, "Nothing To Delete");
  guitest::TypeText(f.Edit1, "x");
}

// A label shows its text as typed: an ampersand is a character, not the
// mark of an underlined letter.
TEST_F(MapEditor, ALabelShowsAnAmpersandAsTyped) {
  TMapForm& f = *form_;
  ClickButton(f.NewLabelBitBtn);
  f.Edit1->SetFocus();
  f.Edit1->SelectAll();
  guitest::TypeScript(f.Edit1, "{Del}");
  guitest::TypeText(f.Edit1, "Ceremony & Reception");
  TLabel* label = f.CurrentMapLabel;
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Caption(), "Ceremony & Reception");
  TCanvas canvas;
  canvas.SetFont(*label->Font());
  EXPECT_GE(label->Width(), canvas.TextWidth("Ceremony & Reception"));
}

TEST_F(MapEditor, AMapIsWrittenAsTheFileFormatSaysAndReadBackEqual) {
  TScriptedDialogs dialogs;
  TMapForm& f = *form_;
  Paste(40, 30, clRed);
  f.Image1->SetBounds(300, 200, 40, 30);
  f.Label2->SetCaption("Church, 2 pm");
  f.Label2->SetBounds(250, 40, f.Label2->Width(), f.Label2->Height());
  f.Label2->Font()->SetName("Liberation Serif");
  f.Label2->Font()->SetSize(12);
  f.Label2->Font()->SetColor(clRed);
  f.Label2->Font()->SetStyle({fsBold, fsItalic});
  f.Label1->SetCaption("  ");  // blank labels are not map objects
  ClickButton(f.NewLabelBitBtn);
  f.CurrentMapLabel->SetCaption("Caf\xe9 \"Rose\"");  // a quote can only come from a file written by hand
  const std::string map = dir_.file("plan.csv");
  ASSERT_TRUE(f.SaveMapTo(map));
  const Integer label3_left = f.CurrentMapLabel->Left(), label3_top = f.CurrentMapLabel->Top();
  EXPECT_EQ(ReadFileToString(map),
            "Image1,300,200,40,30,,,,\r\n"
            "Label2,\"Church, 2 pm\",250,40,\"Liberation Serif\",12,255,1,1\r\n"
            "Label4,\"Caf\xe9 \"\"Rose\"\"\"," +
                std::to_string(label3_left) + "," + std::to_string(label3_top) + ",\"MS Sans Serif\",8," +
                std::to_string(static_cast<Integer>(clWindowText)) + ",0,0\r\n");
  // The master picture is a Windows bitmap another reader takes.
  EXPECT_TRUE(os::FileExists(dir_.file("plan1.bmp")));
  // The system's Python, which the setup script gives its imaging library.
  const std::string python = os::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import PIL' 2>/dev/null").c_str()) == 0)
    EXPECT_EQ(Shell(python + " -c \"from PIL import Image; i=Image.open('" + dir_.file("plan1.bmp") +
                    "'); print(i.format, i.size)\""),
              "BMP (40, 30)\n");

  form_ = std::make_unique<TMapForm>(nullptr);
  form_->Show();
  ASSERT_TRUE(form_->OpenMapFrom(map));
  TMapForm& g = *form_;
  ASSERT_EQ(g.MapImages().size(), 1u);
  EXPECT_EQ(g.Image1->Left(), 300);
  EXPECT_EQ(g.Image1->Picture()->Width(), 40);
  ASSERT_EQ(g.MapLabels().size(), 2u);
  EXPECT_EQ(g.MapLabels()[0]->Caption(), "Church, 2 pm");
  EXPECT_EQ(g.MapLabels()[0]->Font()->Style(), TFontStyles({fsBold, fsItalic}));
  EXPECT_EQ(g.MapLabels()[0]->Font()->Color(), clRed);
  EXPECT_EQ(g.MapLabels()[1]->Caption(), "Caf\xe9 \"Rose\"");
  EXPECT_EQ(g.Edit2->Text(), map);
  EXPECT_TRUE(g.BorderShape->Visible());
  // Saved again, the same bytes.
  ASSERT_TRUE(g.SaveMapTo(dir_.file("plan2.csv")));
  EXPECT_TRUE(os::FileExists(dir_.file("plan21.bmp")));
  std::string again = ReadFileToString(dir_.file("plan2.csv"));
  EXPECT_EQ(again, ReadFileToString(map));
}

TEST_F(MapEditor, ADamagedMapOrPictureIsRefusedAndTheMapOnScreenKept) {
  TScriptedDialogs dialogs;
  TMapForm& f = *form_;
  Paste(40, 30, clRed);
  const auto before = Names();
  // A sound picture to point at, and damaged ones.
  WriteStringToFile(dir_.file("good1.bmp"), Picture(10, 10, clBlue)->SaveToBytes());
  std::string lying = Picture(10, 10, clBlue)->SaveToBytes();
  lying[22] = '\x10';  // height 4112 rows in a file of ten
  lying[23] = '\x10';
  std::string huge = Picture(10, 10, clBlue)->SaveToBytes();
  huge[18] = '\x00', huge[19] = '\xe1', huge[20] = '\xf5', huge[21] = '\x05';  // 100,000,000 pixels wide
  const struct {
    const char* what;
    std::string map;
    std::string picture;  // written as the map's first picture
  } cases[] = {
      {"an image line cut short", "Image1,10,20\r\n", ""},
      {"a missing picture", "Image1,10,20,30,40,,,,\r\n", "-"},
      {"a picture with a lying header", "Image1,10,20,30,40,,,,\r\n", lying},
      {"a picture 100 MB wide", "Image1,10,20,30,40,,,,\r\n", huge},
      {"a truncated picture", "Image1,10,20,30,40,,,,\r\n", lying.substr(0, 40)},
      {"a position that is no number", "Label1,Hall,ten,20,Arial,8,0,0,0\r\n", ""},
      {"an absurd size", "Image1,10,20,99999999,40,,,,\r\n", ""},
      {"binary junk", std::string("Label1,\0\x01\x02\xff", 9) + std::string(2000, '\xfe'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string map = dir_.file("bad.csv");
    WriteStringToFile(map, c.map);
    std::remove(dir_.file("bad1.bmp").c_str());
    if (!c.picture.empty() && c.picture != "-") WriteStringToFile(dir_.file("bad1.bmp"), c.picture);
    else if (c.picture.empty()) os::CopyFile(dir_.file("good1.bmp"), dir_.file("bad1.bmp"), false);
    const size_t asked = dialogs.Messages().size();
    dialogs.Answer(mrOk);
    EXPECT_FALSE(f.OpenMapFrom(map));
    ASSERT_EQ(dialogs.Messages().size(), asked + 1);
    EXPECT_THAT(dialogs.Messages().back().text, testing::StartsWith("The map was not opened: "));
    EXPECT_EQ(Names(), before);
  }
  // 1 MB of junk with no line ends.
  WriteStringToFile(dir_.file("junk.csv"), std::string(1 << 20, 'x'));
  EXPECT_TRUE(f.OpenMapFrom(dir_.file("junk.csv")));  // no object lines: an empty map
  EXPECT_EQ(f.MapImages().size(), 1u);               // with its master picture made again
  EXPECT_EQ(f.MapLabels().size(), 0u);
}

// How many of the PDF's words `word` have dark pixels inside their box on
// the rendered page: text that shows, not text covered by a picture.
int WordsSeenDark(const std::string& pdf, const std::string& word, const std::string& dir) {
  const std::string boxes = Shell("pdftotext -bbox '" + pdf + "' -");
  Shell("pdftoppm -r 144 -png -singlefile '" + pdf + "' '" + dir + "/words'");
  QImage page(QString::fromStdString(dir + "/words.png"));
  if (page.isNull()) return -1;
  std::regex box(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re" + word +
                 "</word>");
  int seen = 0;
  for (std::sregex_iterator it(boxes.begin(), boxes.end(), box), e; it != e; ++it) {
    bool dark = false;
    for (int y = static_cast<int>(std::stod((*it)[2]) * 2); y < std::stod((*it)[4]) * 2; ++y)
      for (int x = static_cast<int>(std::stod((*it)[1]) * 2); x < std::stod((*it)[3]) * 2; ++x) {
        const QRgb p = page.pixel(x, y);
        dark = dark || (qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100);
      }
    seen += dark;
  }
  return seen;
}

// Dark pixels of the window inside a control's rectangle.
int DarkPixelsOver(TMapForm& form, TControl* control) {
  const QImage shot = guitest::Grab(form);
  int dark = 0;
  for (int y = control->Top(); y < control->Top() + control->Height(); ++y)
    for (int x = control->Left(); x < control->Left() + control->Width(); ++x) {
      const QRgb p = shot.pixel(x, y);
      dark += qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100;
    }
  return dark;
}

// Four copies on one landscape page, one in each quarter of the printable
// area, each as the screen shows the map: every pixel of its pictures, the
// labels over them, and without the editor's own instruction lines.
TEST_F(MapEditor, FourMapsPrintOnOneLandscapePageAsTheScreenStacksThem) {
  TScriptedDialogs dialogs;
  setenv("VELMORA_PRINT_DIR", dir_.path().c_str(), 1);
  Printer()->Reset();
  TMapForm& f = *form_;
  Paste(96, 48, clRed);
  f.Image1->SetBounds(planner::kMapAreaLeft + 96, planner::kMapAreaTop + 192, 96, 48);
  ClickButton(f.NewLabelBitBtn);
  f.Edit1->SetFocus();
  f.Edit1->SelectAll();
  guitest::TypeScript(f.Edit1, "{Del}");
  guitest::TypeText(f.Edit1, "Church");
  TLabel* church = f.MapLabels().back();
  // Dragged onto the picture.
  const QPoint grab(church->Left() + 2, church->Top() + 2);
  Drag(grab, grab + QPoint(planner::kMapAreaLeft + 106 - church->Left(), planner::kMapAreaTop + 206 - church->Top()));
  ASSERT_EQ(church->Left(), planner::kMapAreaLeft + 106);
  dialogs.AcceptPrint();
  ClickButton(f.PrintBitBtn);
  unsetenv("VELMORA_PRINT_DIR");
  const TPrintJob& job = Printer()->LastJob();
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.orientation, poLandscape);
  std::vector<TPoint> texts;
  std::vector<TRect> images;
  std::string order;
  int frame_lines = 0;
  for (const TCanvasOp& op : job.pages[0]) {
    if (op.kind == TCanvasOpKind::Text) {
      texts.push_back(op.points.at(0));
      order += op.text + ",";
    }
    if (op.kind == TCanvasOpKind::Image) {
      images.push_back(op.rect);
      order += "picture,";
      // Every pixel of the picture is printed, its bottom-left one too.
      ASSERT_TRUE(op.image);
      const QImage& picture = op.image->image;
      EXPECT_EQ(qAlpha(picture.pixel(0, picture.height() - 1)), 255);
      EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 255);
    }
    if (op.kind == TCanvasOpKind::Line && op.pen_width == 3) ++frame_lines;
  }
  // The instruction lines are left out; each copy draws the picture, then the label over it.
  EXPECT_EQ(order, "picture,Church,picture,Church,picture,Church,picture,Church,");
  // At 600 dpi the printable area is 6300 x 4800, a quarter 3150 x 2400. The
  // map area (530 x 410 at 96 dpi, 3312.5 x 2562.5 at 600) takes a quarter's
  // height: scale k = 2400 / 2562.5, 3102 wide, centred 24 in. The label at
  // (106, 206) in the map: (24 + 662.5 k, 1287.5 k) = (644, 1206); the quarters
  // lie 3150 and 2400 apart.
  const std::vector<TPoint> want_texts = {{644, 1206}, {3794, 1206}, {644, 3606}, {3794, 3606}};
  EXPECT_EQ(texts, want_texts);
  ASSERT_EQ(images.size(), 4u);
  // The picture at (96, 192), 96 x 48: (24 + 600 k, 1200 k) to (24 + 1200 k, 1500 k).
  EXPECT_EQ(images[0], Rect(586, 1124, 1148, 1405));
  EXPECT_EQ(images[3].Left, images[0].Left + 3150);
  EXPECT_EQ(images[3].Top, images[0].Top + 2400);
  EXPECT_EQ(frame_lines, 4 * 4);  // the master frame, four sides, each copy
  const std::string pdf = Printer()->LastOutputPath();
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  EXPECT_THAT(info, testing::HasSubstr("Pages:           1"));
  EXPECT_THAT(info, testing::HasSubstr("792 x 612 pts"));
  // On paper the label is seen: dark text pixels inside each "Church" word's
  // box, over the red picture.
  EXPECT_EQ(WordsSeenDark(pdf, "Church", dir_.path()), 4);
}

// A picture made after a label was placed lies under it, however it was
// made: the label's text shows over the picture on screen and prints over it
// in every copy.
TEST_F(MapEditor, LabelsStayAbovePicturesWhateverTheOrderTheyWereMadeIn) {
  TScriptedDialogs dialogs;
  WriteStringToFile(dir_.file("roads.bmp"), Picture(200, 120, clRed)->SaveToBytes());
  WriteStringToFile(dir_.file("labels.csv"), "Label5,Harbor,300,200,Arial,10,0,0,0\r\n");
  const struct {
    const char* how;
    std::function<TImage*(TMapForm&)> make;  // the picture made after the label
  } cases[] = {
      {"opened with Open Graphic",
       [&](TMapForm& f) {
         dialogs.PickFile(dir_.file("roads.bmp"));
         ClickButton(f.NewGraphicBitBtn);
         return f.MapImages().back();
       }},
      {"pasted as a new graphic",
       [&](TMapForm& f) {
         Paste(60, 40, clBlue);
         dialogs.Answer(mrYes);
         Paste(200, 120, clRed);
         return f.MapImages().back();
       }},
      {"pasted into the master picture made again for a map that had none",
       [&](TMapForm& f) {
         Paste(200, 120, clRed);
         return f.Image1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const bool opened = &c == &cases[2];
    form_ = std::make_unique<TMapForm>(nullptr);
    form_->SetBounds(0, 0, 784, 444);
    form_->Show();
    TMapForm& f = *form_;
    if (opened) {
      ASSERT_TRUE(f.OpenMapFrom(dir_.file("labels.csv")));
    } else {
      ClickButton(f.NewLabelBitBtn);
      f.Edit1->SetFocus();
      f.Edit1->SelectAll();
      guitest::TypeScript(f.Edit1, "{Del}");
      guitest::TypeText(f.Edit1, "Harbor");
    }
    TLabel* hall = f.MapLabels().back();
    ASSERT_EQ(hall->Caption(), "Harbor");
    TImage* picture = c.make(f);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->Picture()->Width(), 200);
    picture->SetBounds(hall->Left() - 20, hall->Top() - 20, 200, 120);
    guitest::Flush();
    EXPECT_GT(DarkPixelsOver(f, hall), 0) << "the label's text shows over the picture";
  }

  setenv("VELMORA_PRINT_DIR", dir_.path().c_str(), 1);
  Printer()->Reset();
  dialogs.AcceptPrint();
  ClickButton(form_->PrintBitBtn);
  unsetenv("VELMORA_PRINT_DIR");
  std::string order;
  for (const TCanvasOp& op : Printer()->LastJob().pages.at(0)) {
    if (op.kind == TCanvasOpKind::Text) order += op.text + ",";
    if (op.kind == TCanvasOpKind::Image) order += "picture,";
  }
  EXPECT_EQ(order, "picture,Harbor,picture,Harbor,picture,Harbor,picture,Harbor,");
  EXPECT_EQ(WordsSeenDark(Printer()->LastOutputPath(), "Harbor", dir_.path()), 4);
}

// A picture as large as the map area, corners marked, with a label at the
// area's far corner: every copy is printed whole, inside the printable area
// and inside its own quarter, and the picture keeps its pale background on
// screen and on paper.
TEST_F(MapEditor, EveryPrintedMapLiesWholeInsideThePrintableAreaWithItsPaleBackground) {
  TScriptedDialogs dialogs;
  setenv("VELMORA_PRINT_DIR", dir_.path().c_str(), 1);
  Printer()->Reset();
  TMapForm& f = *form_;
  const TColor pale = static_cast<TColor>(0xE9EFF2);  // RGB 242, 239, 233: a map's land
  const Integer w = f.Shape1->Width(), h = f.Shape1->Height();
  auto map = std::make_unique<TBitmap>(w, h);
  map->Canvas()->Brush()->SetColor(pale);
  map->Canvas()->FillRect(Rect(0, 0, w, h));
  const TColor corners[4] = {clGreen, clBlue, clPurple, clNavy};
  // A pixel in from the edges: the picture's own corner pixels are its background.
  const TPoint corner_at[4] = {{1, 1}, {w - 13, 1}, {1, h - 13}, {w - 13, h - 13}};
  for (int c = 0; c < 4; ++c) {
    map->Canvas()->Brush()->SetColor(corners[c]);
    map->Canvas()->FillRect(Rect(corner_at[c].X, corner_at[c].Y, corner_at[c].X + 12, corner_at[c].Y + 12));
  }
  Clipboard()->Assign(*map);
  ClickButton(f.PasteBitBtn);
  f.Image1->SetBounds(f.Shape1->Left(), f.Shape1->Top(), w, h);
  f.PositionImageFrame();
  ClickButton(f.NewLabelBitBtn);
  f.CurrentMapLabel->SetCaption("Parking");
  f.CurrentMapLabel->SetBounds(f.Shape1->Left() + w - f.CurrentMapLabel->Width() - 14,
                               f.Shape1->Top() + h - f.CurrentMapLabel->Height() - 14, f.CurrentMapLabel->Width(),
                               f.CurrentMapLabel->Height());
  guitest::Flush();
  const QImage shot = guitest::Grab(f);
  EXPECT_EQ(guitest::PixelAt(shot, f.Shape1->Left() + w / 2, f.Shape1->Top() + h / 2), pale) << "on screen";

  dialogs.AcceptPrint();
  ClickButton(f.PrintBitBtn);
  unsetenv("VELMORA_PRINT_DIR");
  const TPrintJob& job = Printer()->LastJob();
  ASSERT_EQ(job.page_width, 6300);
  ASSERT_EQ(job.page_height, 4800);
  const TRect page = Rect(0, 0, job.page_width, job.page_height);
  auto inside = [](const TRect& inner, const TRect& outer) {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
  };
  std::vector<TRect> copies;
  int texts = 0;
  for (const TCanvasOp& op : job.pages.at(0)) {
    SCOPED_TRACE(op.Describe());
    if (op.kind == TCanvasOpKind::Image) {
      // The whole picture is drawn: nothing of it lies outside what may show.
      ASSERT_TRUE(op.clipped);
      EXPECT_TRUE(inside(op.rect, op.clip));
      EXPECT_TRUE(inside(op.rect, page));
      copies.push_back(op.rect);
      ASSERT_TRUE(op.image);
      EXPECT_EQ(op.image->image.pixelColor(w / 2, h / 2), QColor(242, 239, 233)) << "the pale background is kept";
    } else if (op.kind == TCanvasOpKind::Text) {
      ++texts;
      ASSERT_TRUE(op.clipped);
      EXPECT_TRUE(inside(op.clip, page));
      EXPECT_TRUE(op.points[0].X >= op.clip.Left && op.points[0].Y >= op.clip.Top);
    } else {
      ASSERT_TRUE(op.clipped);
      EXPECT_TRUE(inside(op.clip, page));
    }
  }
  EXPECT_EQ(texts, 4);
  ASSERT_EQ(copies.size(), 4u);
  for (size_t a = 0; a < 4; ++a)
    for (size_t b = a + 1; b < 4; ++b) {
      TRect both;
      EXPECT_FALSE(IntersectRect(both, copies[a], copies[b])) << "copies " << a << " and " << b << " overlap";
    }

  // On paper (72 dpi, the printable area a quarter inch in from every edge):
  // nothing outside the printable area, every copy's four corners and its
  // label, and the pale background in the middle of each copy.
  const std::string pdf = Printer()->LastOutputPath();
  Shell("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + dir_.path() + "/page'");
  QImage sheet(QString::fromStdString(dir_.path() + "/page.png"));
  ASSERT_EQ(sheet.width(), 792);
  ASSERT_EQ(sheet.height(), 612);
  int outside = 0;
  int corners_seen[4][4] = {};  // by quarter of the sheet, by corner
  for (int y = 0; y < sheet.height(); ++y)
    for (int x = 0; x < sheet.width(); ++x) {
      const QColor c = sheet.pixelColor(x, y);
      if (c == Qt::white) continue;
      if (x < 18 || y < 18 || x >= 792 - 18 || y >= 612 - 18) ++outside;
      for (int k = 0; k < 4; ++k)
        if (std::abs(c.red() - GetRValue(corners[k])) < 8 && std::abs(c.green() - GetGValue(corners[k])) < 8 &&
            std::abs(c.blue() - GetBValue(corners[k])) < 8)
          ++corners_seen[(x < 396 ? 0 : 1) + (y < 306 ? 0 : 2)][k];
    }
  EXPECT_EQ(outside, 0);
  for (int q = 0; q < 4; ++q)
    for (int k = 0; k < 4; ++k) EXPECT_GE(corners_seen[q][k], 16) << "corner " << k << " of copy " << q;
  for (const TRect& r : copies) {
    const QColor middle =
        sheet.pixelColor(18 + (r.Left + r.Right) / 2 * 72 / 600, 18 + (r.Top + r.Bottom) / 2 * 72 / 600);
    EXPECT_LT(std::abs(middle.red() - 242) + std::abs(middle.green() - 239) + std::abs(middle.blue() - 233), 4)
        << middle.red() << " " << middle.green() << " " << middle.blue();
  }
  const std::string words = Shell("pdftotext -bbox '" + pdf + "' -");
  int labels = 0;
  for (size_t at = words.find(">Parking</word>"); at != std::string::npos; at = words.find(">Parking</word>", at + 1))
    ++labels;
  EXPECT_EQ(labels, 4) << words;
}

}  // namespace
