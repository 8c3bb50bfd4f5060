// Drawing on bitmaps, checked pixel by pixel: the platform's rectangle and
// line conventions, text backgrounds, clipping, raster operations, 3-D edges
// and frame controls, and the colour and font values the system stores.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "gui/canvas.h"
#include "gui/images.h"
#include "gui/qtbridge.h"
#include "gui/windraw.h"

namespace {

// A white bitmap of the given size.
std::unique_ptr<TBitmap> Blank(int w, int h, TColor color = clWhite) {
  // Only the brush colour is changed, and it stays set after the fill. A test that goes on to draw
  // with this canvas therefore fills with `color` until it sets a brush of its own.
  auto b = std::make_unique<TBitmap>(w, h);
  b->Canvas()->Brush()->SetColor(color);
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  return b;
}

// Pixels come back as plain RGB values, so a system colour such as clBtnFace has to go through
// ColorToRGB before it is compared with the result.
TColor At(TBitmap& b, int x, int y) { return b.Canvas()->Pixel(x, y); }

// Counts the pixels of one colour in a rectangle.
int Count(TBitmap& b, const TRect& r, TColor c) {
  // The bitmap is converted once and scanned as an image. QImage::pixel needs coordinates inside
  // the image, so r must lie within the bitmap; nothing here clips it.
  QImage img = b.ToImage();
  int n = 0;
  // Right and bottom are excluded, as in the platform's rectangles: Rect(10, 10, 15, 14) scans x
  // 10 to 14 and y 10 to 13, 20 pixels. The mask in the comparison drops the alpha byte, which
  // TColor does not carry.
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == (qtbridge::ToQColor(c).rgb() & 0xFFFFFF)) ++n;
  return n;
}

// RGB packs red into the lowest byte, so 10789024, which is 0xA4A0A0, reads as red 160, green 160,
// blue 164. System colours have the top bit set and a small index below it, which ColorToRGB
// resolves through the scheme; clNone comes out as 0.
TEST(GuiColors, SystemColoursKeepTheirNumbersAndDrawFromTheClassicScheme) {
  struct Case {
    TColor color;
    Cardinal stored;
    Integer rgb;
  } cases[] = {
      {clWindowText, 0x80000008u, RGB(0, 0, 0)},       {clBtnFace, 0x8000000Fu, RGB(192, 192, 192)},
      {clBtnShadow, 0x80000010u, RGB(128, 128, 128)},  {clBtnHighlight, 0x80000014u, RGB(255, 255, 255)},
      {clHighlight, 0x8000000Du, RGB(0, 0, 128)},      {cl3DDkShadow, 0x80000015u, RGB(0, 0, 0)},
      {clYellow, 65535u, RGB(255, 255, 0)},            {10789024, 10789024u, RGB(160, 160, 164)},
      {clNone, 0x1FFFFFFFu, 0},
  };
  for (const Case& c : cases) {
    // Comparing as Cardinal checks the stored bit pattern itself, such as 0x80000008, without the
    // top bit being taken for a sign.
    EXPECT_EQ(static_cast<Cardinal>(c.color), c.stored);
    EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.stored;
  }
}

// The height is the negated size times resolution over 72, rounded: 8 at 96 gives 10.67, so -11,
// and 9 at 300 gives 37.5, so -38. The way back rounds too: 11 * 72 / 96 is 8.25, which returns
// size 8.
TEST(GuiFonts, SizeAndHeightConvertAtTheFontsResolution) {
  struct Case {
    Integer ppi;
    Integer size;
    Integer height;
  } cases[] = {{96, 8, -11}, {96, 10, -13}, {96, 12, -16}, {600, 12, -100}, {600, 10, -83}, {300, 9, -38}};
  for (const Case& c : cases) {
    TFont f;
    // The resolution is set first so that the size is converted with it.
    f.SetPixelsPerInch(c.ppi);
    f.SetSize(c.size);
    EXPECT_EQ(f.Height(), c.height) << c.ppi << " " << c.size;
    EXPECT_EQ(f.Size(), c.size);
  }
  TFont f;
  EXPECT_EQ(f.Name(), "MS Sans Serif");
  EXPECT_EQ(f.Size(), 8);
  // OnChange fires for a real change only. The second SetStyle repeats the value and adds nothing,
  // so the style and the colour make two.
  int changes = 0;
  f.OnChange = [&](TObject*) { ++changes; };
  f.SetStyle({fsBold, fsItalic});
  f.SetStyle({fsBold, fsItalic});
  f.SetColor(clRed);
  EXPECT_EQ(changes, 2);
}

// The lower-case "courier" shows that the lookup ignores case, and "Comic Neue" that a family
// without a substitute comes back as it was asked for.
TEST(GuiFonts, WindowsFamiliesMapToMetricCompatibleOnesAndKeepTheirNames) {
  struct Case {
    const char* asked;
    const char* drawn;
  } cases[] = {{"Arial", "Liberation Sans"},         {"MS Sans Serif", "Liberation Sans"},
               {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
               {"courier", "Liberation Mono"},       {"Comic Neue", "Comic Neue"}};
  for (const Case& c : cases) EXPECT_EQ(SubstituteFontFamily(c.asked), c.drawn);
  // Substitution happens when the font is turned into a QFont; the TFont goes on reporting the
  // name it was given.
  TFont f;
  f.SetName("Arial");
  EXPECT_EQ(f.Name(), "Arial");
  EXPECT_EQ(qtbridge::ToQFont(f).family().toStdString(), "Liberation Sans");
}

// -5 * 3 / 2 is -7.5 and goes to -8, while 7.5 goes to 8. A zero divisor gives -1 instead of a
// division error.
TEST(GuiFonts, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    Integer a, b, c, r;
  } cases[] = {{10, 96, 72, 13}, {8, 96, 72, 11}, {-5, 3, 2, -8}, {5, 3, 2, 8}, {7, 1, 0, -1}, {1, 1, 3, 0}};
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
}

// The four high bytes stand for é, €, the en dash and the ellipsis, and survive the trip both
// ways. In the last check only ó exists in Windows-1252, as 0xF3. Its literal is split because "d"
// is a hex digit and would otherwise be read as part of the escape.
TEST(GuiText, AnsiTextMeetsQtThroughWindows1252) {
  std::string ansi = "Caf\xE9 \x80 \x96 \x85";
  QString q = qtbridge::ToQString(ansi);
  EXPECT_EQ(q, QString::fromUtf8("Café € – …"));
  EXPECT_EQ(qtbridge::FromQString(q), ansi);
  // Characters outside Windows-1252 become "?".
  EXPECT_EQ(qtbridge::FromQString(QString::fromUtf8("Łódź")), "?\xF3" "d?");
}

TEST(GuiCanvas, RectanglesLinesAndFramesFollowThePlatformsPixelRules) {
  auto b = Blank(30, 30);
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clBlue);
  c->FillRect(Rect(2, 2, 6, 5));  // right and bottom edges excluded
  EXPECT_EQ(Count(*b, Rect(0, 0, 30, 30), clBlue), 4 * 3);
  c->Pen()->SetColor(clRed);
  c->Brush()->SetColor(clLime);
  // The bounds are 5 by 4 pixels. The outline takes 14 of the 20, two full rows and two more
  // pixels on either side, and leaves 3 by 2 for the brush.
  c->Rectangle(10, 10, 15, 14);
  EXPECT_EQ(Count(*b, Rect(10, 10, 15, 14), clRed), 2 * 5 + 2 * 2);  // outline inside the bounds
  EXPECT_EQ(Count(*b, Rect(11, 11, 14, 13), clLime), 3 * 2);
  EXPECT_EQ(At(*b, 15, 10), clWhite);
  c->Pen()->SetColor(clBlack);
  // Pixels x 0 to 9 are drawn, but the pen ends on x 10, so a following LineTo would start with
  // the pixel this one left clear.
  c->MoveTo(0, 20);
  c->LineTo(10, 20);  // the end point itself stays clear
  EXPECT_EQ(Count(*b, Rect(0, 20, 30, 21), clBlack), 10);
  EXPECT_EQ(c->PenPos(), Point(10, 20));
  // FrameRect draws its one-pixel border with the brush. The pen is black at this point, which is
  // why maroon is what gets counted.
  c->Brush()->SetColor(clMaroon);
  c->FrameRect(Rect(20, 20, 25, 24));
  EXPECT_EQ(Count(*b, Rect(20, 20, 25, 24), clMaroon), 2 * 5 + 2 * 2);
  // A clear brush leaves the inside of a rectangle alone.
  auto d = Blank(10, 10);
  // The outline is drawn by the pen and still appears in the default black.
  d->Canvas()->Brush()->SetStyle(bsClear);
  d->Canvas()->Rectangle(0, 0, 10, 10);
  EXPECT_EQ(At(*d, 5, 5), clWhite);
  EXPECT_EQ(At(*d, 0, 5), clBlack);
}

TEST(GuiCanvas, TextBackgroundFollowsTheBrushAndTextRectClips) {
  auto b = Blank(200, 40);
  TCanvas* c = b->Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetSize(10);
  c->Font()->SetColor(clBlack);
  c->Brush()->SetColor(clYellow);
  c->TextOut(5, 5, "iii");  // a solid brush fills the text cell
  // Measured with the font still selected, the text cell runs from (5, 5) to (5 + w - 1, 5 + h -
  // 1). Both corners must be yellow and the next column white.
  Integer w = c->TextWidth("iii"), h = c->TextHeight("iii");
  EXPECT_EQ(At(*b, 5, 5), clYellow);
  EXPECT_EQ(At(*b, 5 + w - 1, 5 + h - 1), clYellow);
  EXPECT_EQ(At(*b, 5 + w, 5), clWhite);
  EXPECT_EQ(c->PenPos(), Point(5 + w, 5));  // TextOut moves the pen past the text
  c->Brush()->SetStyle(bsClear);
  c->TextOut(100, 5, "iii");
  EXPECT_EQ(At(*b, 100, 5), clWhite);
  // TextRect fills its rectangle and draws nothing outside it.
  auto t = Blank(60, 30);
  // At this size the text is far wider than the 10-pixel rectangle, so clipping is really put to
  // work. Black inside the rectangle proves that text was drawn at all, which gives the zero count
  // to its right a meaning.
  t->Canvas()->Font()->SetSize(14);
  t->Canvas()->Brush()->SetColor(clAqua);
  t->Canvas()->TextRect(Rect(10, 5, 20, 25), 10, 5, "WWWWWW");
  EXPECT_EQ(Count(*t, Rect(20, 0, 60, 30), clBlack), 0);
  EXPECT_GT(Count(*t, Rect(10, 5, 20, 25), clBlack), 0);
  // Row 24 is the rectangle's last and is filled; row 25 is already outside.
  EXPECT_EQ(At(*t, 10, 24), clAqua);
  EXPECT_EQ(At(*t, 10, 25), clWhite);
}

TEST(GuiCanvas, TextAlignmentPlacesTheReferencePoint) {
  TBitmap b(10, 10);
  // This canvas serves for measuring only; the drawing goes to the probe below.
  TCanvas* c = b.Canvas();
  c->Font()->SetSize(12);
  Integer w = c->TextWidth("Table"), h = c->TextHeight("Table");
  struct Case {
    Cardinal align;
    TPoint origin;
  } cases[] = {{TA_LEFT | TA_TOP, {100, 50}},
               {TA_CENTER | TA_TOP, {100 - w / 2, 50}},
               {TA_RIGHT | TA_BOTTOM, {100 - w, 50 - h}}};
  for (const Case& k : cases) {
    struct Probe : TCanvas {
      TPoint origin;
      // Emit receives the finished operation in place of a drawing surface, with the alignment
      // already worked into its first point. Each call overwrites origin, so it holds the point of
      // the latest operation.
      void Emit(const TCanvasOp& op) override { origin = op.points[0]; }
    } probe;
    // The size must equal the one w and h were measured with, or the expected origins would not
    // apply.
    probe.Font()->SetSize(12);
    SetTextAlign(probe.Handle(), k.align);
    probe.TextOut(100, 50, "Table");
    EXPECT_EQ(probe.origin, k.origin) << k.align;
  }
}

// The operations work on each bit of each channel separately. For NOTSRCERASE, source or
// destination is (0x0F, 0xFF, 0xF0), and its inverse is (0xF0, 0x00, 0x0F). The masks in the table
// remove the high byte that ~ sets.
TEST(GuiCanvas, RasterOperationsCombineSourceAndDestination) {
  // Source pixel 0x00F0F0 (as RGB) over destination 0x0F0F00.
  const Integer src = RGB(0x00, 0xF0, 0xF0), dst = RGB(0x0F, 0x0F, 0x00);
  struct Case {
    Cardinal rop;
    Integer expected;
    const char* name;
  } cases[] = {
      {SRCCOPY, src, "SRCCOPY"},
      {SRCPAINT, src | dst, "SRCPAINT"},
      {SRCAND, src & dst, "SRCAND"},
      {SRCINVERT, src ^ dst, "SRCINVERT"},
      {NOTSRCCOPY, ~src & 0xFFFFFF, "NOTSRCCOPY"},
      {SRCERASE, src & ~dst & 0xFFFFFF, "SRCERASE"},
      {MERGEPAINT, (~src | dst) & 0xFFFFFF, "MERGEPAINT"},
      {NOTSRCERASE, ~(src | dst) & 0xFFFFFF, "NOTSRCERASE"},
  };
  for (const Case& k : cases) {
    // Both bitmaps are made anew for each case, since the result depends on what the destination
    // held before.
    auto source = Blank(4, 4, src);
    auto dest = Blank(8, 8, dst);
    dest->Canvas()->SetCopyMode(k.rop);
    // The copy covers x and y 2 to 5, so (3, 3) shows the combination and (1, 1) must keep the old
    // colour.
    dest->Canvas()->CopyRect(Rect(2, 2, 6, 6), *source->Canvas(), Rect(0, 0, 4, 4));
    EXPECT_EQ(At(*dest, 3, 3), k.expected) << k.name;
    EXPECT_EQ(At(*dest, 1, 1), dst) << k.name;
  }
  auto dest = Blank(8, 8, dst);
  // DSTINVERT needs no source or brush. Columns 0 to 3 are inverted and column 4 is the first one
  // left alone.
  PatBlt(dest->Canvas()->Handle(), 0, 0, 4, 8, DSTINVERT);
  EXPECT_EQ(At(*dest, 0, 0), ~dst & 0xFFFFFF);
  EXPECT_EQ(At(*dest, 4, 0), dst);
  auto src_bmp = Blank(2, 2, clRed);
  BitBlt(dest->Canvas()->Handle(), 6, 6, 2, 2, src_bmp->Canvas()->Handle(), 0, 0, SRCCOPY);
  EXPECT_EQ(At(*dest, 7, 7), clRed);
  // The two source columns are stretched to eight and the height is kept, so 8 * 2 pixels turn
  // red.
  StretchBlt(dest->Canvas()->Handle(), 0, 0, 8, 2, src_bmp->Canvas()->Handle(), 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(Count(*dest, Rect(0, 0, 8, 2), clRed), 16);
}

TEST(GuiCanvas, TransparentBitmapsLeaveTheirKeyColourUndrawn) {
  TBitmap glyph(3, 3);
  glyph.Canvas()->Brush()->SetColor(clFuchsia);
  glyph.Canvas()->FillRect(Rect(0, 0, 3, 3));
  // One navy pixel in the middle is all that should be seen of the glyph once fuchsia is its key
  // colour.
  glyph.Canvas()->SetPixel(1, 1, clNavy);
  EXPECT_EQ(glyph.TransparentColor(), clFuchsia);  // the bottom-left pixel
  glyph.SetTransparent(true);
  auto b = Blank(10, 10, clSilver);
  // Drawn at (2, 2), the glyph's middle lands on (3, 3), while its key-coloured corner lets the
  // silver through.
  b->Canvas()->Draw(2, 2, &glyph);
  EXPECT_EQ(At(*b, 3, 3), clNavy);
  EXPECT_EQ(At(*b, 2, 2), clSilver);
  // Three pixels stretched to six double each one, so the navy dot covers 2 by 2. The dot from the
  // first Draw, at (3, 3), lies outside the counted rectangle.
  b->Canvas()->StretchDraw(Rect(4, 4, 10, 10), &glyph);
  EXPECT_EQ(Count(*b, Rect(4, 4, 10, 10), clNavy), 4);
}

TEST(GuiWinDraw, DrawTextMeasuresAndAlignsLikeTheSystem) {
  auto b = Blank(200, 100);
  HDC dc = b->Canvas()->Handle();
  b->Canvas()->Font()->SetName("Courier New");
  // A negative height sets the character height instead of the cell height. With whole-pixel
  // advances the widths below can be given in characters.
  b->Canvas()->Font()->SetHeight(-20);  // 12-pixel advances: whole pixels per character
  Integer cw = b->Canvas()->TextWidth("x");
  Integer lh = b->Canvas()->TextHeight("x");
  // Widths are counted in characters and heights in lines. At 7 characters "aaa bbb" fits on the
  // first line, giving 7 by 2; at 5 each word gets its own line, giving 3 by 3. The space at a
  // break is not counted.
  struct Case {
    const char* text;
    Cardinal format;
    Integer width;
    Integer calc_width;
    Integer calc_height;
  } cases[] = {
      {"abc", DT_SINGLELINE, 100, 3, 1},
      {"&File", DT_SINGLELINE, 100, 4, 1},
      {"&File", DT_SINGLELINE | DT_NOPREFIX, 100, 5, 1},
      {"one\r\ntwo lines", 0, 100, 9, 2},
      {"aaa bbb ccc", DT_WORDBREAK, 7, 7, 2},
      {"aaa bbb ccc", DT_WORDBREAK, 5, 3, 3},
  };
  for (const Case& k : cases) {
    // With DT_CALCRECT the rectangle is an in-out value: it brings the wrapping width in and takes
    // the measured size out, so its bottom can start at 0.
    TRect r = Rect(0, 0, k.width * cw, 0);
    Integer h = DrawText(dc, k.text, r, k.format | DT_CALCRECT);
    EXPECT_EQ(r.Width(), k.calc_width * cw) << k.text << " " << k.width;
    EXPECT_EQ(h, k.calc_height * lh) << k.text << " " << k.width;
    EXPECT_EQ(r.Height(), h);
  }
  // Ellipsis: what does not fit ends in "...".
  struct Probe : TCanvas {
    std::vector<std::string> texts;
    std::vector<TPoint> at;
    void Emit(const TCanvasOp& op) override {
      texts.push_back(op.text);
      at.push_back(op.points[0]);
    }
  } probe;
  // The font repeats the one cw and lh were measured with, because the rectangle and the expected
  // positions are built from them.
  probe.Font()->SetName("Courier New");
  probe.Font()->SetHeight(-20);
  TRect r = Rect(0, 0, 8 * cw, 3 * lh);
  // Eight characters fit, five of the text and three dots. The result fills the width, so right
  // alignment starts it at 0, and centring one line in three puts it at lh.
  DrawText(probe.Handle(), "Rehearsal dinner", r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER | DT_RIGHT);
  ASSERT_EQ(probe.texts.size(), 1u);
  EXPECT_EQ(probe.texts[0], "Rehea...");
  EXPECT_EQ(probe.at[0], Point(0, lh));
  // Four characters in eight leave two on either side, and the bottom line of three starts at 2 *
  // lh.
  DrawText(probe.Handle(), "Cake", r, DT_SINGLELINE | DT_CENTER | DT_BOTTOM);
  EXPECT_EQ(probe.at[1], Point(2 * cw, 2 * lh));
}

TEST(GuiWinDraw, EdgesUseTheThreeDimensionalColours) {
  auto b = Blank(10, 10);
  TRect r = Rect(0, 0, 10, 10);
  // BF_MIDDLE fills the inside with the face colour, and BF_ADJUST shrinks r by the two rings
  // drawn on each side. The outer ring's corners at (9, 0) and (0, 9) belong to its dark sides.
  DrawEdge(b->Canvas()->Handle(), r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
  EXPECT_EQ(r, Rect(2, 2, 8, 8));
  struct Case {
    int x, y;
    TColor color;
  } cases[] = {{0, 0, cl3DLight},      {5, 0, cl3DLight},    {9, 9, cl3DDkShadow}, {9, 0, cl3DDkShadow},
               {0, 9, cl3DDkShadow},   {1, 1, clBtnHighlight}, {8, 8, clBtnShadow}, {5, 5, clBtnFace}};
  for (const Case& c : cases) EXPECT_EQ(At(*b, c.x, c.y), ColorToRGB(c.color)) << c.x << "," << c.y;
  auto s = Blank(10, 10);
  // The first call has shrunk r, so the sunken edge gets a fresh rectangle.
  TRect q = Rect(0, 0, 10, 10);
  DrawEdge(s->Canvas()->Handle(), q, EDGE_SUNKEN, BF_RECT);
  EXPECT_EQ(At(*s, 0, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(At(*s, 1, 1), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(At(*s, 9, 9), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(At(*s, 5, 5), clWhite);  // no BF_MIDDLE: inside untouched
}

TEST(GuiWinDraw, FrameControlsDrawChecksAndArrows) {
  auto unchecked = Blank(13, 13);
  auto checked = Blank(13, 13);
  TRect r = Rect(0, 0, 13, 13);
  DrawFrameControl(unchecked->Canvas()->Handle(), r, DFC_BUTTON, DFCS_BUTTONCHECK);
  r = Rect(0, 0, 13, 13);
  DrawFrameControl(checked->Canvas()->Handle(), r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  // The counted area leaves out the two-pixel edge of the box, because cl3DDkShadow is black as
  // well and would be taken for part of the check mark.
  EXPECT_EQ(Count(*unchecked, Rect(2, 2, 11, 11), clBlack), 0);
  EXPECT_EQ(Count(*checked, Rect(2, 2, 11, 11), clBlack), 21);  // seven columns of three
  auto button = Blank(16, 16);
  r = Rect(0, 0, 16, 16);
  DrawFrameControl(button->Canvas()->Handle(), r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT);
  EXPECT_EQ(r, Rect(2, 2, 14, 14));
  auto arrow = Blank(16, 16);
  r = Rect(0, 0, 16, 16);
  DrawFrameControl(arrow->Canvas()->Handle(), r, DFC_SCROLL, DFCS_SCROLLCOMBOBOX);
  EXPECT_GT(Count(*arrow, Rect(3, 3, 13, 13), clBlack), 0);
  auto inactive = Blank(16, 16);
  r = Rect(0, 0, 16, 16);
  // An inactive arrow is drawn in the shadow grey, so the same area that held black above must now
  // have none.
  DrawFrameControl(inactive->Canvas()->Handle(), r, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | DFCS_INACTIVE);
  EXPECT_EQ(Count(*inactive, Rect(3, 3, 13, 13), clBlack), 0);
  EXPECT_GT(Count(*inactive, Rect(3, 3, 13, 13), ColorToRGB(clBtnShadow)), 0);
}

TEST(GuiWinDraw, FocusRectanglesInvertSoDrawingTwiceRestores) {
  auto b = Blank(10, 10, clTeal);
  // Inverting teal, 0x808000, gives 0x7F7FFF. The second call with the same rectangle inverts the
  // same dots back, so the whole 100 pixels are teal again.
  DrawFocusRect(b->Canvas()->Handle(), Rect(1, 1, 9, 9));
  EXPECT_EQ(At(*b, 1, 1), ~clTeal & 0xFFFFFF);
  EXPECT_EQ(At(*b, 2, 1), clTeal);  // dotted
  DrawFocusRect(b->Canvas()->Handle(), Rect(1, 1, 9, 9));
  EXPECT_EQ(Count(*b, Rect(0, 0, 10, 10), clTeal), 100);
}

TEST(GuiWinDraw, RotatedFontsComeFromALogicalFont) {
  TFont f;
  f.SetName("Arial");
  f.SetSize(10);
  LOGFONT lf = GetLogFont(f);
  EXPECT_EQ(lf.lfHeight, -13);
  // Escapement counts tenths of a degree anticlockwise, so 900 makes the text run upwards.
  // CreateFontIndirect carries it into the font's Orientation, and the bold weight into its Style.
  lf.lfEscapement = 900;
  lf.lfWeight = FW_BOLD;
  CreateFontIndirect(f, lf);
  EXPECT_EQ(f.Orientation(), 900);
  EXPECT_TRUE(f.Style().Contains(fsBold));
  EXPECT_EQ(f.Name(), "Arial");
  // Drawn upwards: the text runs up from its origin.
  auto b = Blank(60, 80);
  b->Canvas()->Font()->Assign(f);
  b->Canvas()->Brush()->SetStyle(bsClear);
  // The ink must lie above y 70 and left of x 40. Text that ignored the rotation would run to the
  // right from x 10 instead.
  b->Canvas()->TextOut(10, 70, "WWW");
  EXPECT_GT(Count(*b, Rect(0, 20, 40, 70), clBlack), 0);
  EXPECT_EQ(Count(*b, Rect(40, 0, 60, 80), clBlack), 0);
}

// Alignment follows the text's direction: centred and top-aligned text
// running down (side tabs) is centred on the point's y, its top toward +x.
TEST(GuiWinDraw, AlignedTextTurnsWithItsFont) {
  TFont f;
  f.SetName("Arial");
  f.SetSize(10);
  f.SetStyle({fsBold});
  LOGFONT lf = GetLogFont(f);
  lf.lfEscapement = 2700;
  CreateFontIndirect(f, lf);
  auto b = Blank(80, 160);
  TCanvas* c = b->Canvas();
  c->Font()->Assign(f);
  c->Brush()->SetStyle(bsClear);
  // TextWidth measures along the run, whichever way it is turned, so here w is a vertical extent
  // on the bitmap and h a horizontal one.
  const Integer w = c->TextWidth("WWWW"), h = c->TextHeight("WWWW");
  c->SetTextAlign(TA_CENTER | TA_TOP);
  c->TextOut(50, 80, "WWWW");
  // The run should take x from 50 - h to 50 and y from 80 - w / 2 to 80 + w / 2. The checks that
  // follow allow a pixel or two beyond that for rounding.
  EXPECT_GT(Count(*b, Rect(50 - h, 80 - w / 2, 51, 80 + w / 2), clBlack), 0);
  EXPECT_EQ(Count(*b, Rect(52, 0, 80, 160), clBlack), 0);             // nothing right of the top edge
  EXPECT_EQ(Count(*b, Rect(0, 0, 80, 80 - w / 2 - 2), clBlack), 0);   // nor above the run
  EXPECT_EQ(Count(*b, Rect(0, 80 + w / 2 + 2, 80, 160), clBlack), 0);  // nor below it
  // Both halves of the run are drawn: it is centred, not started, at y.
  EXPECT_GT(Count(*b, Rect(0, 80 - w / 2, 80, 78), clBlack), 0);
  EXPECT_GT(Count(*b, Rect(0, 82, 80, 80 + w / 2), clBlack), 0);
}

TEST(GuiWinDraw, TheMenuFontOfTheNonClientMetricsIsTheSystemFont) {
  NONCLIENTMETRICS m;
  // Cleared beforehand, so that the -11 below can only have come from the call.
  m.lfMenuFont.lfHeight = 0;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, &m));
  EXPECT_EQ(m.lfMenuFont.lfFaceName, "MS Sans Serif");
  EXPECT_EQ(m.lfMenuFont.lfHeight, -11);
  EXPECT_EQ(m.lfCaptionFont.lfWeight, FW_BOLD);
  EXPECT_FALSE(SystemParametersInfo(0, &m));
  // Measuring with it matches a canvas given the same font.
  TFont menu_font;
  CreateFontIndirect(menu_font, m.lfMenuFont);
  auto b = Blank(10, 10);
  b->Canvas()->SetFont(menu_font);
  EXPECT_EQ(b->Canvas()->TextWidth("Automatic"), Blank(10, 10)->Canvas()->TextWidth("Automatic"));
}

}  // namespace
