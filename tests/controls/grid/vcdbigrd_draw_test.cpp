// What the grid paints, checked by pixels where the geometry is fixed.
#include <gtest/gtest.h>

#include "controls/base/vcintl.h"
#include "tests/controls/grid/grid_fixture.h"

namespace {

using gridtest::GridTest;
using Bitmap = std::unique_ptr<TBitmap>;

// Rows of Rect (relative to its top) that hold a dark pixel.
std::vector<int> InkRows(TBitmap& bmp, const TRect& r) {
  std::vector<int> rows;
  for (Integer y = r.Top; y < r.Bottom; ++y)
    for (Integer x = r.Left; x < r.Right; ++x) {
      Integer c = ColorToRGB(bmp.Canvas()->Pixel(x, y));
      if ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 96) {
        rows.push_back(static_cast<int>(y - r.Top));
        break;
      }
    }
  return rows;
}

// Lines of text: bands of ink rows apart by more than a descender's faint gap.
int Bands(const std::vector<int>& rows) {
  int bands = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i] > rows[i - 1] + 2) ++bands;
  return bands;
}

TEST_F(GridTest, RowsTitleAndIndicatorColumnLieWhereTheLayoutSays) {
  TvcVDBTable* t = Guests(20);
  auto* g = ShowGrid(t, 500, 200);
  Bitmap bmp = Paint();
  const Integer b = 2;  // the sunken border
  const Integer title = g->RowHeights(0), row = g->DefaultRowHeight();
  // Title row, then its black line; data rows each followed by a silver line.
  EXPECT_EQ(g->CellRect(1, 0), (TRect{b + 11 + 1, b, b + 11 + 1 + g->ColWidths(1), b + title}));
  EXPECT_EQ(RGB(*bmp, 40, b + title), 0x000000);
  for (int r = 1; r <= 3; ++r) {
    const Integer line = b + title + 1 + r * (row + 1) - 1;
    EXPECT_EQ(RGB(*bmp, 40, line), 0xC0C0C0) << "line under row " << r;
    EXPECT_NE(RGB(*bmp, 40, line - 1), 0xC0C0C0) << "row " << r;
  }
  // Only whole rows: the record window is the rows that fit.
  const Integer client = 200 - 2 * b - title - 1;
  EXPECT_EQ(g->DataLink()->BufferCount(), client / (row + 1));
  // A taller grid shows more records at once.
  g->SetHeight(300);
  Flush();
  EXPECT_EQ(g->DataLink()->BufferCount(), (300 - 2 * b - title - 1) / (row + 1));
  EXPECT_EQ(g->RowCount(), g->DataLink()->BufferCount() + 1);
  g->SetHeight(200);
  Flush();
  // The indicator column: 11 pixels and a black line after it.
  EXPECT_EQ(RGB(*bmp, b + 11, b + title + 5), 0x000000);
  EXPECT_EQ(RGB(*bmp, b + 5, b + title + 5 + row), ColorToRGB(clBtnFace));
}

TEST_F(GridTest, IndicatorShowsTheRowStateGlyph) {
  TvcVDBTable* t = Guests(5);
  auto* g = ShowGrid(t, 400, 200);
  t->Next();  // the second data row is current
  const TRect cell = g->CellRect(0, 2);
  auto glyph_pixels = [&](TBitmap& bmp, Integer colour) {
    std::vector<std::pair<int, int>> px;
    for (Integer y = cell.Top; y < cell.Bottom; ++y)
      for (Integer x = cell.Left; x < cell.Right; ++x)
        if (RGB(bmp, x, y) == colour) px.emplace_back(x - cell.Left, y - cell.Top);
    return px;
  };
  TBitmap arrow, edit;
  arrow.LoadFromResourceName("VCDBGARROW");
  edit.LoadFromResourceName("VCDBEDIT");
  // The arrow, centred: x = (11 - width) div 2 + 1, y = (height of the cell - glyph) div 2.
  Bitmap bmp = Paint();
  auto black = glyph_pixels(*bmp, 0);
  ASSERT_FALSE(black.empty());
  const int x0 = (11 - arrow.Width()) / 2 + 1, y0 = (cell.Height() - arrow.Height()) / 2;
  EXPECT_EQ(black.front(), std::make_pair(x0, y0));  // the arrow's top-left pixel
  EXPECT_EQ(static_cast<Integer>(black.size()), 25);  // 1 + 2 + 3 + 4 + 5 + 4 + 3 + 2 + 1
  // No glyph on the other rows.
  EXPECT_EQ(RGB(*bmp, g->CellRect(0, 1).Left + x0, g->CellRect(0, 1).Top + y0), ColorToRGB(clBtnFace));
  // In edit mode the I-beam.
  t->Edit();
  Flush();
  bmp = Paint();
  EXPECT_EQ(static_cast<Integer>(glyph_pixels(*bmp, 0).size()), 4 + 7 + 4);
  // Yellow: the black becomes yellow, the white the cell's colour.
  t->Cancel();
  g->SetIndicatorColor(icYellow);
  Flush();
  bmp = Paint();
  EXPECT_EQ(glyph_pixels(*bmp, 0x00FFFF).size(), 25u);
  EXPECT_TRUE(glyph_pixels(*bmp, 0).empty());
}

TEST_F(GridTest, CheckBoxCellDrawsTheBoxCentredWithTheMark) {
  TvcVDBTable* t = Guests(4);
  t->ControlType()->Add("BY;CheckBox;yes;No");  // differs from "Yes" only in case
  auto* g = ShowGrid(t, 400, 200);
  g->SetCol(1);
  Bitmap bmp = Paint();
  for (int row = 1; row <= 2; ++row) {  // record 1 says "Yes", record 2 "No"
    const TRect cell = g->CellRect(3, row);
    const Integer L = (cell.Left + cell.Right - 10) / 2, T = (cell.Top + cell.Bottom - 10) / 2;
    const Integer B = T + 10;
    EXPECT_EQ(RGB(*bmp, L, T + 5), 0x000000) << "left edge";
    EXPECT_EQ(RGB(*bmp, L + 5, T), 0x000000) << "top edge";
    EXPECT_EQ(RGB(*bmp, L - 1, T + 5), 0x808080) << "outer left";
    EXPECT_EQ(RGB(*bmp, L + 10, T + 5), 0xFFFFFF) << "outer right";
    const bool checked = row == 1;
    static const int top[7] = {4, 5, 6, 5, 4, 3, 2}, bottom[7] = {3, 2, 1, 2, 3, 4, 5};
    for (int i = 0; i < 7; ++i) {
      const Integer x = L + 2 + i;
      EXPECT_EQ(RGB(*bmp, x, T + top[i]) == 0, checked) << "row " << row << " stroke " << i;
      EXPECT_EQ(RGB(*bmp, x, B - bottom[i] - 1) == 0, checked) << "row " << row << " stroke " << i;
      EXPECT_NE(RGB(*bmp, x, T + top[i] - 1), 0) << "above stroke " << i;
      EXPECT_NE(RGB(*bmp, x, B - bottom[i]), 0) << "below stroke " << i;
    }
  }
  // A read-only column fills the box with the inactive border colour.
  g->SetUseTFields(false);
  TStringList lines;
  lines.Add("BY\t5\tBy\tT");
  g->SetSelected(lines);
  bmp = Paint();
  const TRect cell = g->CellRect(1, 2);
  EXPECT_EQ(RGB(*bmp, (cell.Left + cell.Right) / 2 - 4, (cell.Top + cell.Bottom) / 2 + 3),
            ColorToRGB(clInactiveBorder));
  // The cross style marks with two diagonals.
  vcIntl()->SetCheckBoxInGridStyle(cbStyleXmark);
  bmp = Paint();
  vcIntl()->SetCheckBoxInGridStyle(cbStyleAuto);
  const TRect first = g->CellRect(1, 1);
  const Integer L = (first.Left + first.Right - 10) / 2, T = (first.Top + first.Bottom - 10) / 2;
  EXPECT_EQ(RGB(*bmp, L + 5, T + 5), 0x000000);
  EXPECT_EQ(RGB(*bmp, L + 3, T + 2), 0x000000);
}

TEST_F(GridTest, LongTextWrapsInTallRowsAndTitlesBreakAtTilde) {
  TvcVDBTable* t = Guests(3);
  t->Next();  // on the second row, away from the current cell's highlight
  t->Edit();
  t->FieldByName("NAME")->SetAsString("Aunt Mary Smith");
  t->Post();
  t->First();
  t->FieldByName("NAME")->SetDisplayWidth(8);
  t->FieldByName("NAME")->SetDisplayLabel("Guest~Name");
  auto* g = ShowGrid(t, 500, 300);
  g->SetRowHeightPercent(250);
  g->SetTitleLines(2);
  Bitmap bmp = Paint();
  const TRect cell = g->CellRect(2, 2), title = g->CellRect(2, 0);
  EXPECT_GE(Bands(InkRows(*bmp, TRect{cell.Left + 1, cell.Top, cell.Right - 1, cell.Bottom})), 2);
  EXPECT_EQ(Bands(InkRows(*bmp, TRect{title.Left + 1, title.Top, title.Right - 1, title.Bottom})), 2);
  // The two title lines sit in the middle: as much room above as below.
  std::vector<int> ink = InkRows(*bmp, TRect{title.Left + 1, title.Top, title.Right - 1, title.Bottom});
  EXPECT_NEAR(ink.front(), title.Height() - 1 - ink.back(), 3);
  // Without word wrap the text stays on one line; with one title line, so does the title.
  g->SetOptions(g->Options() - TvcDBGridOptions{dgWordWrap});
  g->SetTitleLines(1);
  bmp = Paint();
  const TRect cell1 = g->CellRect(2, 2), title1 = g->CellRect(2, 0);
  EXPECT_EQ(Bands(InkRows(*bmp, TRect{cell1.Left + 1, cell1.Top, cell1.Right - 1, cell1.Bottom})), 1);
  EXPECT_EQ(Bands(InkRows(*bmp, TRect{title1.Left + 1, title1.Top, title1.Right - 1, title1.Bottom})), 1);
}

TEST_F(GridTest, TitleEventsAndButtonsShapeTheTitleCell) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t, 400, 160);
  g->SetTitleButtons(true);
  g->OnDrawTitleCell = [](TObject*, TCanvas* c, TField* f, const TRect& r, bool& def) {
    if (f && f->FieldName() == "NAME") def = false;
    if (f && f->FieldName() == "ID") {  // a mark the default text must not wipe out
      c->Brush()->SetColor(clRed);
      c->FillRect(TRect{r.Right - 6, r.Top + 2, r.Right - 3, r.Top + 5});
      c->Brush()->SetColor(clBtnFace);
    }
  };
  std::vector<std::string> colours;
  g->OnCalcCellColors = [&](TObject*, TField* f, TGridDrawState, bool highlight, TFont*, TBrush* brush) {
    if (f->FieldName() == "AGE" && !highlight) brush->SetColor(clYellow);
  };
  Bitmap bmp = Paint();
  const TRect name = g->CellRect(2, 0), id = g->CellRect(1, 0);
  // No text in the NAME title, but its button frame stays.
  EXPECT_TRUE(InkRows(*bmp, TRect{name.Left + 2, name.Top + 1, name.Right - 2, name.Bottom - 2}).empty());
  EXPECT_FALSE(InkRows(*bmp, TRect{id.Left + 2, id.Top + 1, id.Right - 2, id.Bottom - 2}).empty());
  EXPECT_EQ(RGB(*bmp, id.Right - 5, id.Top + 3), 0x0000FF);
  EXPECT_EQ(RGB(*bmp, name.Right - 1, name.Top + 3), 0x808080);
  EXPECT_EQ(RGB(*bmp, name.Left, name.Top + 3), ColorToRGB(clBtnHighlight));
  // The colour event paints the AGE cells.
  const TRect age = g->CellRect(4, 2);
  EXPECT_EQ(RGB(*bmp, age.Right - 2, age.Top + 1), 0x00FFFF);
}

}  // namespace

namespace {

TEST_F(GridTest, PictureCellsFitAndCopyAsTheirLineSays) {
  TvcVDBTable* t = CreateTable("PICS", {{"IMAGE", ftBlob}, {"NAME", ftString, 10}});
  t->Open();
  TBitmap red(200, 200);  // larger than the cell
  red.Canvas()->Brush()->SetColor(clRed);
  red.Canvas()->FillRect(TRect{0, 0, 200, 200});
  for (const char* name : {"one", "two"}) {
    t->Append();
    t->FieldByName("NAME")->SetAsString(name);
    t->FieldByName("IMAGE")->SetAsString(red.SaveToBytes());
    t->Post();
  }
  t->First();
  t->FieldByName("IMAGE")->SetDisplayWidth(8);
  struct Case {
    const char* line;
    Integer inside;       // colour one pixel in from the top-left corner
    Integer corner;       // colour of the corner itself
  } cases[] = {
      {"IMAGE;Bitmap;Original Size;Source Copy", 0x0000FF, 0xFFFFFF},
      {"IMAGE;Bitmap;Original Size;Unknown Mode", 0x0000FF, 0xFFFFFF},
      {"IMAGE;Bitmap;Stretch To Fit;Source Copy", 0x0000FF, 0x0000FF},
      {"IMAGE;Bitmap;Original Size;Not Source Copy", 0xFFFF00, 0xFFFFFF},
      {"IMAGE;Bitmap;Sideways;Source Copy", 0xFFFFFF, 0xFFFFFF},
  };
  auto* g = ShowGrid(t, 400, 200);
  g->SetCol(1);
  for (const Case& c : cases) {
    t->ControlType()->Clear();
    t->ControlType()->Add(c.line);
    g->Invalidate();
    Bitmap bmp = Paint();
    const TRect cell = g->CellRect(2, 2);  // second record: not the current row
    EXPECT_EQ(RGB(*bmp, cell.Left + 1, cell.Top + 1), c.inside) << c.line;
    EXPECT_EQ(RGB(*bmp, cell.Left, cell.Top), c.corner) << c.line;
    // Original size starts one pixel in and is cut at the cell's edges: the
    // grid lines after the cell stay.
    if (c.corner == 0xFFFFFF && c.inside == 0x0000FF) {
      EXPECT_EQ(RGB(*bmp, cell.Right - 1, cell.Bottom - 1), 0x0000FF) << c.line;
      EXPECT_EQ(RGB(*bmp, cell.Right, cell.Bottom - 1), 0xC0C0C0) << c.line;
      EXPECT_EQ(RGB(*bmp, cell.Right - 1, cell.Bottom), 0xC0C0C0) << c.line;
    }
  }
}

}  // namespace

namespace {

TEST_F(GridTest, ImageNumberCellsDrawTheListImageCentred) {
  TvcVDBTable* t = Guests(3);  // AGE: 21, 22, 23
  t->ControlType()->Add("AGE;ImageIndex;Original Size");
  TImageList images(8, 8);
  for (TColor c : {clRed, clLime}) {
    TBitmap b(8, 8);
    b.Canvas()->Brush()->SetColor(c);
    b.Canvas()->FillRect(TRect{0, 0, 8, 8});
    images.Add(b);
  }
  t->Edit();
  t->FieldByName("AGE")->SetAsInteger(-1);  // no image for a negative number
  t->Post();
  t->Next();
  t->Edit();
  t->FieldByName("AGE")->SetAsInteger(1);
  t->Post();
  t->First();
  auto* g = ShowGrid(t, 400, 200);
  g->SetImageList(&images);
  g->SetCol(1);
  Bitmap bmp = Paint();
  const TRect cell = g->CellRect(4, 2);
  const Integer x = (cell.Left + cell.Right - 8) / 2, y = (cell.Top + cell.Bottom - 8) / 2;
  EXPECT_EQ(RGB(*bmp, x, y), 0x00FF00);
  EXPECT_EQ(RGB(*bmp, x + 7, y + 7), 0x00FF00);
  EXPECT_EQ(RGB(*bmp, x - 1, y), 0xFFFFFF);
  EXPECT_EQ(RGB(*bmp, x + 8, y + 7), 0xFFFFFF);
  const TRect none = g->CellRect(4, 1);
  for (Integer xx = none.Left + 1; xx < none.Right - 1; ++xx)
    ASSERT_NE(RGB(*bmp, xx, (none.Top + none.Bottom) / 2), 0x0000FF);
  g->SetImageList(nullptr);
}

}  // namespace
