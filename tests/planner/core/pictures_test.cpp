// The program's pictures: every picture the list names is drawn at its size
// on the see-through colour, the windows show them, and a missing picture
// leaves a control as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <fstream>
#include <sstream>

#include "gui/buttons.h"
#include "gui/extctrls.h"
#include "gui/images.h"
#include "planner/guests/guestpage.h"
#include "planner/main/mainform.h"
#include "planner/core/pictures.h"
#include "planner/main/winmain.h"
#include "tests/planner/planner_run.h"
#include "tests/support/tempdir.h"

namespace {

// A line of the list: the name serves both as the bitmap's file name without its extension and as
// the resource name given to the loader, and the sizes are in pixels.
struct Listed {
  std::string name;
  int width, height;
};

// Reads one picture a line as name, width and height. A list that cannot be opened gives an empty
// vector, which the caller has to check, or its loop would pass without testing a picture.
std::vector<Listed> PictureList() {
  std::ifstream in(ResourceDir() + "/pictures.txt");
  std::vector<Listed> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Listed l;
    // A line without all three values is dropped silently, and text after the third is ignored:
    // "GL_PRINT 16 16 printer" gives GL_PRINT at 16 by 16.
    if (fields >> l.name >> l.width >> l.height) out.push_back(l);
  }
  return out;
}

TEST(Pictures, EveryListedPictureIsDrawnAtItsSizeOnTheSeeThroughColour) {
  const auto list = PictureList();
  ASSERT_FALSE(list.empty()) << "no pictures.txt under " << ResourceDir();
  for (const Listed& l : list) {
    // Adds the picture's name to failures in this round, which would otherwise not tell which
    // entry broke.
    SCOPED_TRACE(l.name);
    const std::string path = FindResourceFile("bitmaps", l.name, {".bmp"});
    ASSERT_FALSE(path.empty());
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), l.width);
    EXPECT_EQ(image.height(), l.height);
    // The bottom-left pixel names the see-through colour, and the picture is
    // neither empty nor a solid block.
    const QRgb key = image.pixel(0, image.height() - 1);
    // Magenta is compared exactly, so a corner even one shade off fails.
    EXPECT_EQ(QColor(key), QColor(255, 0, 255));
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != key;
    const int all = image.width() * image.height();
    EXPECT_GE(drawn, 5);
    EXPECT_LT(drawn, all);
    TBitmap through_loader;
    // Loads the picture again by its resource name, since the checks above opened the file
    // directly and say nothing of the program's own way to it.
    through_loader.LoadFromResourceName(l.name);
    EXPECT_EQ(through_loader.Width(), l.width);
    // A button glyph is one picture, never a strip of states.
    if (l.name.rfind("GL_", 0) == 0) {
      TBitBtn button;
      // Starts from 2 so that the 1 expected below can only come from SetButtonGlyph resetting the
      // count. With 2 left in place, a 16-pixel picture would be split into two halves of 8.
      button.SetNumGlyphs(2);
      ASSERT_TRUE(planner::SetButtonGlyph(&button, l.name));
      EXPECT_EQ(button.NumGlyphs(), 1);
    }
  }
}

TEST(Pictures, AMissingPictureLeavesTheControlAsItWas) {
  TBitBtn button;
  // The helper reports a missing picture by returning false rather than raising, and the button's
  // glyph stays empty.
  EXPECT_FALSE(planner::SetButtonGlyph(&button, "NO_SUCH_PICTURE"));
  EXPECT_TRUE(button.Glyph()->Empty());
  TImage image;
  EXPECT_FALSE(planner::SetImagePicture(&image, "NO_SUCH_PICTURE"));
  EXPECT_TRUE(image.Picture()->Bitmap()->Empty());
  // The same button then takes a picture that exists, so the earlier failure did not spoil it.
  EXPECT_TRUE(planner::SetButtonGlyph(&button, "GL_PRINT"));
  EXPECT_EQ(button.Glyph()->Width(), 16);
}

TEST(Pictures, TheCoverAndTheGuestPageShowTheirPictures) {
  testsupport::TempDir dir;
  auto r = plannertest::RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    // Reports the size found, so a failure message shows what was loaded instead of just that it
    // was wrong.
    auto expect_size = [&](const char* what, TBitmap* b, Integer w, Integer h) {
      if (b->Width() != w || b->Height() != h)
        failures.push_back(std::string(what) + " is " + std::to_string(b->Width()) + " x " +
                           std::to_string(b->Height()));
    };
    expect_size("cover picture", Form1->Image1->Picture()->Bitmap(), 342, 428);
    expect_size("title picture", Form1->Image2->Picture()->Bitmap(), 340, 84);
    const Integer right = Form1->Image1->Left() + Form1->Image1->Width();
    // The picture's right edge has to fall within the last 8 pixels of the panel: for a client
    // width of 700, from 692 to 700. This catches both a gap at the side and a picture cut off.
    if (right < Form1->Panel1->ClientWidth() - 8 || right > Form1->Panel1->ClientWidth())
      failures.push_back("cover picture ends at " + std::to_string(right) + " of " +
                         std::to_string(Form1->Panel1->ClientWidth()));
    // Pages count from 0, so this is the second tab. It is made active before the guest form is
    // looked up.
    Form1->PageControl1->SetActivePage(Form1->PageControl1->Pages(1));
    // Null if the form is missing or is of another class; either way it is reported and the checks
    // on its members are skipped.
    auto* guests = dynamic_cast<TGuestListForm*>(Form1->GuestListForm);
    if (!guests) {
      failures.push_back("no guest page");
    } else {
      for (TBitBtn* b : {guests->NewGuestNewBitBtn, guests->NewGuestSameBitBtn, guests->DeleteGuestBitBtn,
                         guests->QuickStatsBitBtn})
        expect_size(b->Name().c_str(), b->Glyph(), 16, 16);
      expect_size("menu picture", guests->MenuImage->Picture()->Bitmap(), 96, 96);
      expect_size("lodging picture", guests->LodgingImage->Picture()->Bitmap(), 64, 64);
    }
    // Stands outside the branches, so the program is also ended when the guest page was not found.
    EndProgram();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

}  // namespace
