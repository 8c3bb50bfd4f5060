// Pictures: bitmaps and JPEG images through files and blobs, the picture
// container choosing the class from the content, image lists cut from masked
// strips, and bitmaps found by resource name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "gui/images.h"
#include "gui/qtbridge.h"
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

// A Windows bitmap written by hand: `bits` per pixel, `header` bytes of
// information header, `compression`, a negative height for rows stored top
// first; pixel (x, y) has red x * 40, green y * 50, blue 200 - x - y. Rows are
// padded to four bytes; `cut` bytes are left off the end.
std::string HandBmp(int width, int height, int bits = 24, int header = 40, int compression = 0, size_t cut = 0) {
  auto put = [](std::string& s, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  const int rows = height < 0 ? -height : height;
  const size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t{3};
  const size_t offset = 14 + static_cast<size_t>(header);
  std::string s(offset + stride * rows, '\0');
  s[0] = 'B';
  s[1] = 'M';
  put(s, 2, static_cast<uint32_t>(s.size()), 4);
  put(s, 10, static_cast<uint32_t>(offset), 4);
  put(s, 14, static_cast<uint32_t>(header), 4);
  put(s, 18, static_cast<uint32_t>(width), 4);
  put(s, 22, static_cast<uint32_t>(height), 4);
  put(s, 26, 1, 2);
  put(s, 28, static_cast<uint32_t>(bits), 2);
  put(s, 30, static_cast<uint32_t>(compression), 4);
  put(s, 34, static_cast<uint32_t>(stride * rows), 4);
  for (int y = 0; y < rows; ++y) {
    const size_t row = offset + stride * static_cast<size_t>(height < 0 ? y : rows - 1 - y);
    for (int x = 0; x < width; ++x) {
      const size_t at = row + static_cast<size_t>(x) * bits / 8;
      s[at] = static_cast<char>(200 - x - y);
      s[at + 1] = static_cast<char>(y * 50);
      s[at + 2] = static_cast<char>(x * 40);
      if (bits == 32) s[at + 3] = '\xFF';
    }
  }
  return s.substr(0, s.size() - cut);
}

// `bmp` with its resolution set to `x` and `y` pixels a metre.
std::string WithResolution(std::string bmp, int32_t x, int32_t y) {
  for (int i = 0; i < 4; ++i) {
    bmp[38 + i] = static_cast<char>(static_cast<uint32_t>(x) >> (8 * i));
    bmp[42 + i] = static_cast<char>(static_cast<uint32_t>(y) >> (8 * i));
  }
  return bmp;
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

// However a bitmap file is read, the pixels are the toolkit's reader's (for a
// file cut short, its size: the reader leaves the rows it lacks undefined),
// and a file the reader refuses is an error.
TEST(GuiImages, BitmapFilesGiveTheReadersPixels) {
  struct Case {
    const char* what;
    std::string bytes;
    bool whole = true;
  } cases[] = {
      {"one pixel", HandBmp(1, 1)},
      {"rows padded by 1 byte", HandBmp(3, 2)},
      {"rows padded by 2 bytes", HandBmp(2, 3)},
      {"rows padded by 3 bytes", HandBmp(5, 4)},
      {"rows not padded", HandBmp(4, 5)},
      {"top row first", HandBmp(3, -4)},
      {"72 pixels an inch", WithResolution(HandBmp(3, 2), 2835, 2835)},
      {"a resolution across only", WithResolution(HandBmp(3, 2), 3000, 0)},
      {"32 bits a pixel", HandBmp(3, 3, 32)},
      {"a larger header", HandBmp(3, 3, 24, 108)},
      {"a picture saved here", Halves()->SaveToBytes()},
      {"the last row short", HandBmp(5, 4, 24, 40, 0, 2), false},
      {"only the headers", HandBmp(5, 4, 24, 40, 0, 4 * 16), false},
      {"compressed (RLE)", HandBmp(4, 4, 24, 40, 1)},
      {"no width", HandBmp(0, 4)},
      {"no height", HandBmp(4, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QImage reader;
    reader.loadFromData(reinterpret_cast<const uchar*>(c.bytes.data()), static_cast<int>(c.bytes.size()));
    TBitmap bitmap;
    if (reader.isNull()) {
      EXPECT_THROW(bitmap.LoadFromBytes(c.bytes), EInvalidGraphic);
      continue;
    }
    bitmap.LoadFromBytes(c.bytes);
    if (c.whole) {
      EXPECT_EQ(bitmap.ToImage(), reader.convertToFormat(QImage::Format_RGB32));
      // Saved again as it was read: the resolution too.
      EXPECT_EQ(bitmap.ToImage().dotsPerMeterX(), reader.dotsPerMeterX());
      EXPECT_EQ(bitmap.ToImage().dotsPerMeterY(), reader.dotsPerMeterY());
    }
    EXPECT_EQ(bitmap.ToImage().size(), reader.size());
  }
  // The pixels of a hand-made file, read back as they were written.
  TBitmap hand;
  hand.LoadFromBytes(HandBmp(3, -4));
  EXPECT_EQ(hand.Canvas()->Pixel(2, 3), RGB(80, 150, 195));
  hand.LoadFromBytes(HandBmp(3, 4));
  EXPECT_EQ(hand.Canvas()->Pixel(2, 3), RGB(80, 150, 195));
}

// A see-through bitmap drawn again after a change shows the change: new
// pixels, another see-through colour, another file.
TEST(GuiImages, ASeeThroughBitmapDrawnAgainShowsWhatChanged) {
  auto fresh_target = [] {
    auto t = std::make_unique<TBitmap>(16, 8);
    t->Canvas()->Brush()->SetColor(clLime);
    t->Canvas()->FillRect(Rect(0, 0, 16, 8));
    return t;
  };
  auto halves = Halves();  // left red, right blue
  halves->SetTransparent(true);
  halves->SetTransparentColor(clBlue);
  auto target = fresh_target();
  target->Canvas()->StretchDraw(Rect(0, 0, 16, 8), halves.get());
  EXPECT_EQ(target->Canvas()->Pixel(2, 2), clRed);
  EXPECT_EQ(target->Canvas()->Pixel(12, 2), clLime);

  halves->Canvas()->Brush()->SetColor(clYellow);
  halves->Canvas()->FillRect(Rect(0, 0, 4, 8));
  target = fresh_target();
  target->Canvas()->StretchDraw(Rect(0, 0, 16, 8), halves.get());
  EXPECT_EQ(target->Canvas()->Pixel(2, 2), clYellow);
  EXPECT_EQ(target->Canvas()->Pixel(6, 2), clRed);
  EXPECT_EQ(target->Canvas()->Pixel(12, 2), clLime);

  halves->SetTransparentColor(clRed);
  target = fresh_target();
  target->Canvas()->StretchDraw(Rect(0, 0, 16, 8), halves.get());
  EXPECT_EQ(target->Canvas()->Pixel(6, 2), clLime);
  EXPECT_EQ(target->Canvas()->Pixel(12, 2), clBlue);

  halves->LoadFromBytes(HandBmp(16, 8));
  halves->SetTransparentColor(clRed);
  target = fresh_target();
  target->Canvas()->StretchDraw(Rect(0, 0, 16, 8), halves.get());
  EXPECT_EQ(target->Canvas()->Pixel(2, 3), RGB(80, 150, 195));

  halves->SetTransparent(false);
  halves->Canvas()->SetPixel(2, 3, clBlack);
  target = fresh_target();
  target->Canvas()->StretchDraw(Rect(0, 0, 16, 8), halves.get());
  EXPECT_EQ(target->Canvas()->Pixel(2, 3), clBlack);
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

// Lookups by name follow the folder as it is now, through files added,
// removed and renamed since the last lookup: in a folder whose every change
// leaves it with a time long past (so a listing may be kept until the time
// moves), and in one changed within a tick of the file system's clock, whose
// time stays as it was.
TEST(GuiImages, ResourceLookupsFollowTheFolderAsItChanges) {
  for (bool same_tick : {false, true}) {
    SCOPED_TRACE(same_tick ? "changes within one tick" : "changes dated long ago");
    testsupport::TempDir dir;
    const std::string bitmaps = dir.path() + "/bitmaps";
    ASSERT_EQ(mkdir(bitmaps.c_str(), 0755), 0);
    int changes = 0;
    auto set_time = [&](timespec t) {
      timespec times[2] = {t, t};
      ASSERT_EQ(utimensat(AT_FDCWD, bitmaps.c_str(), times, 0), 0);
    };
    auto change = [&](const std::function<void()>& work) {
      struct stat before{};
      ASSERT_EQ(stat(bitmaps.c_str(), &before), 0);
      work();
      if (same_tick) set_time(before.st_mtim);
      else set_time({std::time(nullptr) - 3600 - 60 * ++changes, 0});
    };
    change([&] {
      testsupport::WriteFileBytes(bitmaps + "/Rings.png", "x");
      testsupport::WriteFileBytes(bitmaps + "/Rings.bmp", "x");
    });
    setenv("VELMORA_RESOURCES", dir.path().c_str(), 1);
    // The extensions in the order asked, each ignoring case.
    EXPECT_EQ(FindResourceFile("bitmaps", "RINGS", {".bmp", ".png"}), bitmaps + "/Rings.bmp");
    EXPECT_EQ(FindResourceFile("bitmaps", "rings", {".PNG", ".bmp"}), bitmaps + "/Rings.png");
    EXPECT_EQ(FindResourceFile("bitmaps", "Cake", {".bmp", ".png"}), "");
    EXPECT_EQ(FindResourceFile("cursors", "Rings", {".bmp"}), "");

    change([&] { testsupport::WriteFileBytes(bitmaps + "/CAKE.bmp", "x"); });
    EXPECT_EQ(FindResourceFile("bitmaps", "Cake", {".bmp", ".png"}), bitmaps + "/CAKE.bmp");
    change([&] { ASSERT_EQ(std::remove((bitmaps + "/Rings.bmp").c_str()), 0); });
    EXPECT_EQ(FindResourceFile("bitmaps", "RINGS", {".bmp", ".png"}), bitmaps + "/Rings.png");
    change([&] { ASSERT_EQ(std::rename((bitmaps + "/CAKE.bmp").c_str(), (bitmaps + "/Tiers.bmp").c_str()), 0); });
    EXPECT_EQ(FindResourceFile("bitmaps", "Cake", {".bmp"}), "");
    EXPECT_EQ(FindResourceFile("bitmaps", "tiers", {".bmp"}), bitmaps + "/Tiers.bmp");
    unsetenv("VELMORA_RESOURCES");
  }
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
