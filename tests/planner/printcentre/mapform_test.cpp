// The direction-map editor: objects pasted, dragged, resized and named by
// real mouse and key events; map files written and read back byte for byte,
// damaged ones refused with the map on screen kept; four maps on one
// landscape page, on the recording and in the PDF.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/canvas.h"

#include <QApplication>
#include <QImage>
#include <cstdlib>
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

// Four copies on one landscape page, each as the screen shows the map: its
// objects in the window's stacking order (a label put on the picture after
// it prints over it), see-through pixels left see-through, and without the
// editor's own instruction lines.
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
      // The picture's see-through colour (its bottom-left pixel) stays see-through.
      ASSERT_TRUE(op.image);
      const QImage& picture = op.image->image;
      EXPECT_EQ(qAlpha(picture.pixel(0, picture.height() - 1)), 0);
      EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 255);
    }
    if (op.kind == TCanvasOpKind::Line && op.pen_width == 3) ++frame_lines;
  }
  // The instruction lines are left out; each copy draws the picture, then the label over it.
  EXPECT_EQ(order, "picture,Church,picture,Church,picture,Church,picture,Church,");
  // At 600 dpi from 96: (106, 206) -> (662 - 48, 1288 - 48), 662.5 rounding to even; then the quarters.
  const std::vector<TPoint> want_texts = {{614, 1240}, {3914, 1240}, {614, 3790}, {3914, 3790}};
  EXPECT_EQ(texts, want_texts);
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[0], Rect(600 - 48, 1200 - 48, 600 - 48 + 600, 1200 - 48 + 300));
  EXPECT_EQ(images[3].Left, images[0].Left + 3300);
  EXPECT_EQ(images[3].Top, images[0].Top + 2550);
  EXPECT_EQ(frame_lines, 4 * 4);  // the master frame, four sides, each copy
  const std::string pdf = Printer()->LastOutputPath();
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  EXPECT_THAT(info, testing::HasSubstr("Pages:           1"));
  EXPECT_THAT(info, testing::HasSubstr("792 x 612 pts"));
  // On paper the label is seen: the rendered page has dark text pixels
  // inside each "Church" word's box, over the red picture.
  const std::string boxes = Shell("pdftotext -bbox '" + pdf + "' -");
  Shell("pdftoppm -r 144 -png -singlefile '" + pdf + "' '" + dir_.path() + "/map'");
  QImage page(QString::fromStdString(dir_.path() + "/map.png"));
  ASSERT_FALSE(page.isNull());
  std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">Church</word>)re");
  int seen = 0;
  for (std::sregex_iterator it(boxes.begin(), boxes.end(), word), e; it != e; ++it) {
    bool dark = false;
    for (int y = static_cast<int>(std::stod((*it)[2]) * 2); y < std::stod((*it)[4]) * 2; ++y)
      for (int x = static_cast<int>(std::stod((*it)[1]) * 2); x < std::stod((*it)[3]) * 2; ++x) {
        const QRgb p = page.pixel(x, y);
        dark = dark || (qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100);
      }
    seen += dark;
  }
  EXPECT_EQ(seen, 4);
}

}  // namespace
