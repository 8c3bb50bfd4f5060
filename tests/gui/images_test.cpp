// Pictures: bitmaps and JPEG images through files and blobs, the picture
// container choosing the class from the content, image lists cut from masked
// strips, and bitmaps found by resource name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gui/images.h"
#include "tests/support/tempdir.h"

namespace {

// A 16 x 8 bitmap: left half red, right half blue.
std::unique_ptr<TBitmap> Halves() {
  auto b = std::make_unique<TBitmap>(16, 8);
  b->Canvas()->Brush()->SetColor(clRed);
  b->Canvas()->FillRect(Rect(0, 0, 8, 8));
  b->Canvas()->Brush()->SetColor(clBlue);
  b->Canvas()->FillRect(Rect(8, 0, 16, 8));
  return b;
}

bool Near(TColor a, TColor b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

TEST(GuiImages, BitmapsSurviveFilesAndResizingKeepsTheirPixels) {
  testsupport::TempDir dir;
  auto b = Halves();
  b->SaveToFile(dir.file("halves.bmp"));
  std::string bytes = testsupport::ReadFileBytes(dir.file("halves.bmp"));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  TBitmap back;
  back.LoadFromFile(dir.file("halves.bmp"));
  EXPECT_EQ(back.Width(), 16);
  EXPECT_EQ(back.Canvas()->Pixel(0, 0), clRed);
  EXPECT_EQ(back.Canvas()->Pixel(15, 7), clBlue);
  back.SetSize(20, 10);  // growing keeps the pixels and adds white
  EXPECT_EQ(back.Canvas()->Pixel(15, 7), clBlue);
  EXPECT_EQ(back.Canvas()->Pixel(19, 9), clWhite);
  EXPECT_THROW(back.LoadFromBytes("not a picture"), EInvalidGraphic);
  EXPECT_THROW(back.LoadFromFile(dir.file("missing.bmp")), EInvalidGraphic);
}

TEST(GuiImages, JpegImagesRoundTripThroughLibjpeg) {
  TJPEGImage jpeg;
  jpeg.Assign(*Halves());
  jpeg.SetCompressionQuality(95);
  std::string bytes = jpeg.SaveToBytes();
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
  TJPEGImage back;
  back.LoadFromBytes(bytes);
  EXPECT_EQ(back.Width(), 16);
  EXPECT_EQ(back.Height(), 8);
  TBitmap pixels;
  pixels.Assign(back);
  EXPECT_TRUE(Near(pixels.Canvas()->Pixel(2, 4), clRed, 24));
  EXPECT_TRUE(Near(pixels.Canvas()->Pixel(13, 4), clBlue, 24));
  // A damaged file is an error, never a crash.
  std::string damaged = bytes.substr(0, bytes.size() / 3);
  damaged[3] = '\x00';
  TJPEGImage bad;
  EXPECT_THROW(bad.LoadFromBytes(damaged), EInvalidGraphic);
  EXPECT_THROW(bad.LoadFromBytes(""), EInvalidGraphic);
  EXPECT_THROW(TJPEGImage().SaveToBytes(), EInvalidGraphic);
}

TEST(GuiImages, PictureTakesTheClassOfItsContent) {
  testsupport::TempDir dir;
  TJPEGImage jpeg;
  jpeg.Assign(*Halves());
  testsupport::WriteFileBytes(dir.file("photo.jpg"), jpeg.SaveToBytes());
  Halves()->SaveToFile(dir.file("plain.bmp"));
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&](TObject*) { ++changes; };
  picture.LoadFromFile(dir.file("photo.jpg"));
  EXPECT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr);
  picture.LoadFromFile(dir.file("plain.bmp"));
  EXPECT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 16);
  EXPECT_EQ(changes, 2);
  testsupport::WriteFileBytes(dir.file("map.emf"), "x");
  try {
    picture.LoadFromFile(dir.file("map.emf"));
    ADD_FAILURE() << "an unknown extension must be refused";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Unknown picture file extension (.emf)");
  }
  // Asking for the bitmap of a JPEG picture turns it into one.
  picture.LoadFromFile(dir.file("photo.jpg"));
  TBitmap* bitmap = picture.Bitmap();
  EXPECT_EQ(bitmap->Width(), 16);
  EXPECT_EQ(picture.Graphic(), bitmap);
  TPicture copy;
  copy.Assign(picture);
  EXPECT_NE(copy.Graphic(), picture.Graphic());
  EXPECT_EQ(copy.Height(), 8);
}

TEST(GuiImages, ImageListsCutMaskedStripsIntoImages) {
  // A strip of three 4 x 4 images on a fuchsia background, each with one coloured pixel.
  TBitmap strip(12, 4);
  strip.Canvas()->Brush()->SetColor(clFuchsia);
  strip.Canvas()->FillRect(Rect(0, 0, 12, 4));
  strip.Canvas()->SetPixel(1, 1, clRed);
  strip.Canvas()->SetPixel(5, 2, clLime);
  strip.Canvas()->SetPixel(10, 3, clBlue);
  TImageList list(4, 4);
  EXPECT_EQ(list.AddMasked(strip, clDefault), 0);
  EXPECT_EQ(list.Count(), 3);
  TBitmap target(8, 8);
  target.Canvas()->Brush()->SetColor(clWhite);
  target.Canvas()->FillRect(Rect(0, 0, 8, 8));
  list.Draw(*target.Canvas(), 2, 2, 1);
  EXPECT_EQ(target.Canvas()->Pixel(3, 4), clLime);
  EXPECT_EQ(target.Canvas()->Pixel(2, 2), clWhite);  // masked: the background shows
  list.Draw(*target.Canvas(), 2, 2, 2, false);         // disabled: grey
  EXPECT_EQ(target.Canvas()->Pixel(4, 5), clGray);
  TBitmap one;
  list.GetBitmap(0, one);
  EXPECT_EQ(one.Width(), 4);
  EXPECT_EQ(one.Canvas()->Pixel(1, 1), clRed);
  EXPECT_EQ(one.Canvas()->Pixel(0, 0), clFuchsia);
  EXPECT_TRUE(one.Transparent());
  list.Delete(0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_THROW(list.Delete(5), EInvalidOperation);
  list.SetSize(16, 16);
  EXPECT_EQ(list.Count(), 0);
}

TEST(GuiImages, BitmapsAreFoundByResourceNameIgnoringCase) {
  testsupport::TempDir dir;
  std::string bitmaps = dir.path() + "/bitmaps";
  ASSERT_EQ(system(("mkdir -p '" + bitmaps + "'").c_str()), 0);
  Halves()->SaveToFile(bitmaps + "/Couple.bmp");
  setenv("VELMORA_RESOURCES", dir.path().c_str(), 1);
  TBitmap b;
  b.LoadFromResourceName("COUPLE");
  EXPECT_EQ(b.Width(), 16);
  try {
    b.LoadFromResourceName("WHEELCHR");
    ADD_FAILURE() << "a missing resource must be reported";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource WHEELCHR not found");
  }
  TImageList list(8, 8);
  list.ResourceLoad("couple", clDefault);
  EXPECT_EQ(list.Count(), 2);
  unsetenv("VELMORA_RESOURCES");
}

}  // namespace

namespace {

TEST(GuiImages, AnEmptyBitmapGivenWidthThenHeightTakesBoth) {
  TBitmap b;
  b.SetWidth(16);
  EXPECT_EQ(b.Width(), 16);
  EXPECT_TRUE(b.Empty());
  b.SetHeight(12);
  EXPECT_EQ(b.Width(), 16);
  EXPECT_EQ(b.Height(), 12);
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(Rect(0, 0, 16, 12));
  EXPECT_EQ(b.Canvas()->Pixel(15, 11), clRed);
  b.SetWidth(0);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 12);
}

}  // namespace
