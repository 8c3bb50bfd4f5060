// The owner-drawn grid on offscreen windows: layout of fixed and scrolling
// cells, painting through DrawCell, keyboard and mouse moving the current
// cell, scrolling, column sizing and moving, and the in-place editor.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/forms.h"
#include "gui/grids.h"
#include "tests/gui/gui_support.h"

namespace {

// Another control on the form to take the focus.
class TOther : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
};

struct TDrawn {
  Integer col, row;
  TRect rect;
  TGridDrawState state;
};

// A grid that records what the base asks of it and keeps cell texts.
class TTestGrid : public TCustomGrid {
 public:
  using TCustomGrid::TCustomGrid;
  using TCustomGrid::CalcSizingState;

  std::vector<TDrawn> drawn;
  std::vector<std::string> log;
  std::function<bool(Integer, Integer)> veto;
  std::map<std::pair<Integer, Integer>, std::string> texts;
  std::string refused;  // characters CanEditAcceptKey refuses
  bool read_only = false;
  Word refused_key = 0;  // CanGridAcceptKey refuses it

  void DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) override {
    drawn.push_back({ACol, ARow, ARect, AState});
    Canvas()->FillRect(ARect);
  }
  bool SelectCell(Integer ACol, Integer ARow) override {
    log.push_back("SelectCell " + std::to_string(ACol) + "," + std::to_string(ARow));
    return !veto || !veto(ACol, ARow);
  }
  void TopLeftChanged() override {
    log.push_back("TopLeftChanged " + std::to_string(LeftCol()) + "," + std::to_string(TopRow()));
    TCustomGrid::TopLeftChanged();
  }
  void ColWidthsChanged() override {
    log.push_back("ColWidthsChanged");
    TCustomGrid::ColWidthsChanged();
  }
  void ColumnMoved(Integer From, Integer To) override {
    log.push_back("ColumnMoved " + std::to_string(From) + "," + std::to_string(To));
  }
  void TimedScroll(TGridScrollDirection d) override {
    log.push_back(std::string("TimedScroll") + (d.Contains(sdUp) ? " up" : "") + (d.Contains(sdDown) ? " down" : "") +
                  (d.Contains(sdLeft) ? " left" : "") + (d.Contains(sdRight) ? " right" : ""));
    TCustomGrid::TimedScroll(d);
  }
  std::string mask;
  std::string GetEditMask(Integer, Integer) override { return mask; }
  Integer limit = 0;
  Integer GetEditLimit() override { return limit; }
  std::string GetEditText(Integer ACol, Integer ARow) override { return texts[{ACol, ARow}]; }
  void SetEditText(Integer ACol, Integer ARow, const std::string& Value) override {
    log.push_back("SetEditText " + std::to_string(ACol) + "," + std::to_string(ARow) + " " + Value);
    texts[{ACol, ARow}] = Value;
  }
  bool CanEditAcceptKey(char Key) override { return refused.find(Key) == std::string::npos; }
  bool CanEditModify() override { return !read_only; }
  bool CanGridAcceptKey(Word Key, TShiftState) override { return Key != refused_key; }

  bool Logged(const std::string& line) const {
    for (const auto& l : log)
      if (l == line) return true;
    return false;
  }
};

// A 200 x 100 grid of 10 x 20 cells, 50 x 20 pixels each with 1-pixel lines,
// one fixed row and column, no border and no scroll bars: three data rows
// (rows 1-3) and two data columns (1-2) fit wholly.
struct GridFixture {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  TTestGrid* grid;
  TOther* other;

  GridFixture() {
    form->SetBorderStyle(bsNone);
    form->SetBounds(10, 10, 260, 140);
    grid = new TTestGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBorderStyle(bsNone);
    grid->SetScrollBars(ssNone);
    grid->SetBounds(0, 0, 200, 100);
    grid->SetColCount(10);
    grid->SetRowCount(20);
    grid->SetDefaultColWidth(50);
    grid->SetDefaultRowHeight(20);
    other = new TOther(form.get());
    other->SetParent(form.get());
    other->SetBounds(210, 0, 40, 20);
    other->SetTabStop(true);
    form->Show();
    grid->SetFocus();
    guitest::Flush();
    grid->log.clear();
  }
  QWidget* W() { return grid->Widget(); }
  std::pair<Integer, Integer> Cur() const { return {grid->Col(), grid->Row()}; }
};

TEST(Grid, CellsLieAfterTheFixedOnesWithALineAfterEach) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  EXPECT_EQ(g.CellRect(0, 0), Rect(0, 0, 50, 20));
  EXPECT_EQ(g.CellRect(1, 1), Rect(51, 21, 101, 41));
  EXPECT_EQ(g.CellRect(2, 3), Rect(102, 63, 152, 83));
  // Partly visible cells are clipped; cells out of view are empty.
  EXPECT_EQ(g.CellRect(3, 1), Rect(153, 21, 200, 41));
  EXPECT_TRUE(IsRectEmpty(g.CellRect(4, 1)));
  EXPECT_TRUE(IsRectEmpty(g.CellRect(1, 5)));
  EXPECT_EQ(g.VisibleColCount(), 2);
  EXPECT_EQ(g.VisibleRowCount(), 3);

  // The cell owns the line after it; outside any cell both coordinates are -1.
  EXPECT_EQ(g.MouseCoord(60, 30), (TGridCoord{1, 1}));
  EXPECT_EQ(g.MouseCoord(101, 41), (TGridCoord{1, 1}));
  EXPECT_EQ(g.MouseCoord(102, 42), (TGridCoord{2, 2}));
  EXPECT_EQ(g.MouseCoord(250, 30), (TGridCoord{-1, -1}));

  // Scrolled: the fixed cells stay, the first scrolling cell follows them.
  g.SetTopRow(5);
  g.SetLeftCol(4);
  EXPECT_EQ(g.CellRect(4, 5), Rect(51, 21, 101, 41));
  EXPECT_EQ(g.CellRect(0, 5), Rect(0, 21, 50, 41));
  EXPECT_EQ(g.CellRect(4, 0), Rect(51, 0, 101, 20));
  EXPECT_TRUE(IsRectEmpty(g.CellRect(1, 1)));
}

TEST(Grid, LineOptionsAndBorderChangeTheGeometry) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  g.SetOptions({goFixedVertLine, goFixedHorzLine});  // no lines between data cells
  EXPECT_EQ(g.CellRect(2, 2), Rect(101, 41, 151, 61));
  g.SetGridLineWidth(3);
  EXPECT_EQ(g.CellRect(1, 1), Rect(53, 23, 103, 43));
  g.SetOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine});
  g.SetGridLineWidth(1);
  g.SetBorderStyle(bsSingle);  // a sunken frame two pixels wide
  EXPECT_EQ(g.ClientRect(), Rect(2, 2, 198, 98));
  EXPECT_EQ(g.CellRect(0, 0), Rect(2, 2, 52, 22));
  EXPECT_EQ(g.VisibleRowCount(), 3);
  g.SetCtl3D(false);  // a flat one
  EXPECT_EQ(g.CellRect(0, 0), Rect(1, 1, 51, 21));
  QImage img = guitest::Grab(g);
  EXPECT_EQ(guitest::PixelAt(img, 0, 50), ColorToRGB(clWindowFrame));
  EXPECT_EQ(guitest::PixelAt(img, 1, 50), ColorToRGB(clBtnFace));
}

TEST(Grid, VisibleRowCountMeasuresHowManyRowsFit) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  g.SetRowCount(1000);
  EXPECT_EQ(g.VisibleRowCount(), 3);  // 79 pixels below the titles, 21 a row
  g.SetRowHeights(0, 37);
  EXPECT_EQ(g.VisibleRowCount(), 2);
  g.SetRowCount(3);  // fewer rows than fit
  EXPECT_EQ(g.VisibleRowCount(), 2);
  g.SetRowCount(2);
  EXPECT_EQ(g.VisibleRowCount(), 1);
}

TEST(Grid, FixedCountsMustLeaveAScrollingCell) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  try {
    g.SetFixedCols(10);
    FAIL();
  } catch (const EInvalidGridOperation& e) {
    EXPECT_STREQ(e.what(), "Fixed column count must be less than column count");
  }
  EXPECT_THROW(g.SetFixedRows(20), EInvalidGridOperation);
  EXPECT_THROW(g.SetColWidths(10, 5), EInvalidGridOperation);
  EXPECT_THROW(g.SetCol(10), EInvalidGridOperation);
  g.SetFixedCols(2);
  EXPECT_EQ(g.Col(), 2);
  EXPECT_EQ(g.LeftCol(), 2);
  g.SetColCount(2);  // fixed columns shrink with the count
  EXPECT_EQ(g.FixedCols(), 1);
  EXPECT_EQ(g.Col(), 1);
}

// A grid without fixed rows or columns (a plain list of values) starts at
// its first cell even when there are more rows than fit; raising the counts
// again starts at the first cell that scrolls.
TEST(Grid, ChangingTheFixedCountsStartsAtTheFirstScrollingCell) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  g.SetCol(2);
  g.SetRow(7);
  g.SetFixedRows(0);
  EXPECT_EQ(g.TopRow(), 0);
  EXPECT_EQ(g.Row(), 0);
  EXPECT_EQ(g.Col(), 2);  // the other direction stays
  EXPECT_EQ(g.CellRect(1, 0), Rect(50 + 1, 0, 101, 20));
  g.SetFixedCols(0);
  EXPECT_EQ(g.LeftCol(), 0);
  EXPECT_EQ(g.Col(), 0);
  EXPECT_EQ(g.CellRect(0, 0), Rect(0, 0, 50, 20));
  EXPECT_EQ(g.MouseCoord(10, 10), (TGridCoord{0, 0}));
  g.SetRow(9);
  g.SetFixedRows(2);
  EXPECT_EQ(g.TopRow(), 2);
  EXPECT_EQ(g.Row(), 2);
}

TEST(Grid, PaintHandsEachVisibleCellToDrawCellWithItsState) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  g.SetCol(2);
  g.SetRow(2);
  g.drawn.clear();
  QImage img = guitest::Grab(g);
  // Four columns (one fixed, two whole, one partial) by five rows (one fixed, three whole, one partial).
  ASSERT_EQ(g.drawn.size(), 20u);
  std::map<std::pair<Integer, Integer>, TDrawn> by_cell;
  for (const auto& d : g.drawn) by_cell[{d.col, d.row}] = d;
  auto at = [&](Integer c, Integer r) { return by_cell[std::make_pair(c, r)]; };
  EXPECT_EQ(at(0, 0).state, (TGridDrawState{gdFixed}));
  EXPECT_EQ(at(0, 2).state, (TGridDrawState{gdFixed}));
  EXPECT_EQ(at(1, 2).state, TGridDrawState{});
  EXPECT_EQ(at(2, 2).state, (TGridDrawState{gdSelected, gdFocused}));
  EXPECT_EQ(at(2, 2).rect, Rect(102, 42, 152, 62));
  // The partial cells get their whole rectangle (drawing is clipped to the client rect).
  EXPECT_EQ(at(3, 4).rect, Rect(153, 84, 203, 104));

  using guitest::PixelAt;
  EXPECT_EQ(PixelAt(img, 25, 10), ColorToRGB(clBtnFace));   // fixed cell
  EXPECT_EQ(PixelAt(img, 75, 30), ColorToRGB(clWindow));    // data cell
  EXPECT_EQ(PixelAt(img, 125, 52), ColorToRGB(clHighlight));  // current cell
  EXPECT_EQ(PixelAt(img, 50, 30), ColorToRGB(clBlack));     // line after the fixed column
  EXPECT_EQ(PixelAt(img, 101, 30), ColorToRGB(clSilver));   // line between data cells
  EXPECT_EQ(PixelAt(img, 75, 41), ColorToRGB(clSilver));

  // Row selection marks the whole row selected; only the current cell is focused.
  g.SetOptions(g.Options() + TGridOptions{goRowSelect});
  g.drawn.clear();
  guitest::Grab(g);
  for (const auto& d : g.drawn) {
    if (d.row != 2 || d.col == 0) continue;
    EXPECT_TRUE(d.state.Contains(gdSelected)) << d.col;
    EXPECT_EQ(d.state.Contains(gdFocused), d.col == 2) << d.col;
  }
}

TEST(Grid, UnfocusedGridDrawsTheCurrentCellSelectedButNotFocused) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  f.other->SetFocus();
  guitest::Flush();
  g.drawn.clear();
  guitest::Grab(g);
  bool seen = false;
  for (const auto& d : g.drawn)
    if (d.col == 1 && d.row == 1) {
      seen = true;
      EXPECT_EQ(d.state, (TGridDrawState{gdSelected}));
    }
  EXPECT_TRUE(seen);
}

// A grid keeping a strip below its cells for itself (as a footer does).
class TFooterGrid : public TTestGrid {
 public:
  using TTestGrid::TTestGrid;
  TRect GetClientRect() const override {
    TRect r = TTestGrid::GetClientRect();
    r.Bottom -= 30;
    return r;
  }
};

TEST(Grid, AShrunkClientRectHoldsFewerRowsAndPaintingStaysInsideIt) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 220, 120);
  auto* g = new TFooterGrid(&form);
  g->SetParent(&form);
  g->SetBorderStyle(bsNone);
  g->SetScrollBars(ssNone);
  g->SetBounds(0, 0, 200, 100);
  g->SetDefaultColWidth(50);
  g->SetDefaultRowHeight(20);
  g->SetRowCount(20);
  form.Show();
  EXPECT_EQ(g->VisibleRowCount(), 2);  // 49 pixels below the titles
  g->SetRow(3);
  EXPECT_EQ(g->TopRow(), 2);
  g->drawn.clear();
  QImage img = guitest::Grab(*g);
  for (const auto& d : g->drawn) EXPECT_LT(d.rect.Top, 70) << d.row;
  // The strip is left to the derived grid: the base only clears it.
  EXPECT_EQ(guitest::PixelAt(img, 25, 85), ColorToRGB(clWindow));
  EXPECT_EQ(guitest::PixelAt(img, 25, 65), ColorToRGB(clBtnFace));
}

struct KeyCase {
  const char* name;
  std::vector<std::pair<Word, TShiftState>> keys;
  std::pair<Integer, Integer> cell;
  Integer top_row;
};

TEST(Grid, KeyboardMovesTheCurrentCell) {
  const std::vector<KeyCase> cases = {
      {"down", {{VK_DOWN, {}}}, {1, 2}, 1},
      {"up at the first row stays", {{VK_UP, {}}}, {1, 1}, 1},
      {"right then left", {{VK_RIGHT, {}}, {VK_RIGHT, {}}, {VK_LEFT, {}}}, {2, 1}, 1},
      {"left at the first column stays", {{VK_LEFT, {}}}, {1, 1}, 1},
      {"end and home", {{VK_END, {}}}, {9, 1}, 1},
      {"home", {{VK_END, {}}, {VK_HOME, {}}}, {1, 1}, 1},
      {"ctrl+end", {{VK_END, {ssCtrl}}}, {9, 19}, 17},
      {"ctrl+home", {{VK_END, {ssCtrl}}, {VK_HOME, {ssCtrl}}}, {1, 1}, 1},
      {"down past the view scrolls", {{VK_DOWN, {}}, {VK_DOWN, {}}, {VK_DOWN, {}}}, {1, 4}, 2},
      {"page down", {{VK_NEXT, {}}}, {1, 4}, 4},
      {"page down twice then up", {{VK_NEXT, {}}, {VK_NEXT, {}}, {VK_PRIOR, {}}}, {1, 4}, 4},
      {"page down at the end", {{VK_END, {ssCtrl}}, {VK_NEXT, {}}}, {9, 19}, 17},
      {"ctrl+page down goes to the last visible row", {{VK_NEXT, {ssCtrl}}}, {1, 3}, 1},
      {"tab without goTabs leaves the cell", {{VK_TAB, {}}}, {1, 1}, 1},
  };
  for (const auto& c : cases) {
    GridFixture f;
    for (const auto& [key, shift] : c.keys) f.grid->SimulateKey(key, shift);
    EXPECT_EQ(f.Cur(), c.cell) << c.name;
    EXPECT_EQ(f.grid->TopRow(), c.top_row) << c.name;
  }
}

TEST(Grid, TabWithGoTabsWalksTheTabStopsAcrossRows) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  // Without goTabs, Tab goes to the form and the focus moves on.
  g.SimulateKey(VK_TAB);
  EXPECT_TRUE(f.other->Focused());
  g.SetFocus();
  guitest::Flush();
  g.SetOptions(g.Options() + TGridOptions{goTabs});
  g.SetTabStops(2, false);
  g.SimulateKey(VK_TAB);
  EXPECT_EQ(f.Cur(), std::make_pair(3, 1));  // column 2 has no tab stop
  EXPECT_TRUE(g.Focused());
  g.SetCol(9);
  g.SimulateKey(VK_TAB);
  EXPECT_EQ(f.Cur(), std::make_pair(1, 2));  // wraps to the next row
  g.SimulateKey(VK_TAB, {ssShift});
  EXPECT_EQ(f.Cur(), std::make_pair(9, 1));  // and back
  g.SetCol(1);
  g.SimulateKey(VK_TAB, {ssShift});
  EXPECT_EQ(f.Cur(), std::make_pair(1, 1));  // nothing before the first cell
  g.SetCol(9);
  g.SetRow(19);
  g.SimulateKey(VK_TAB);
  EXPECT_EQ(f.Cur(), std::make_pair(9, 19));  // nothing after the last
}

TEST(Grid, RowSelectArrowsScrollSidewaysAndHomeEndGoToTheEnds) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  g.SetOptions(g.Options() + TGridOptions{goRowSelect});
  g.SimulateKey(VK_RIGHT);
  g.SimulateKey(VK_RIGHT);
  EXPECT_EQ(f.Cur(), std::make_pair(1, 1));
  EXPECT_EQ(g.LeftCol(), 3);
  g.SimulateKey(VK_END);
  EXPECT_EQ(f.Cur(), std::make_pair(1, 19));
  g.SimulateKey(VK_HOME);
  EXPECT_EQ(f.Cur(), std::make_pair(1, 1));
  // A click anywhere in a row selects the row without scrolling sideways.
  guitest::Click(f.W(), QPoint(170, 50));
  EXPECT_EQ(g.Row(), 2);
  EXPECT_EQ(g.LeftCol(), 3);
}

TEST(Grid, CanGridAcceptKeyGatesTheKeyboard) {
  GridFixture f;
  f.grid->refused_key = VK_DOWN;
  f.grid->SimulateKey(VK_DOWN);
  f.grid->SimulateKey(VK_RIGHT);
  EXPECT_EQ(f.Cur(), std::make_pair(2, 1));
}

TEST(Grid, EndOfALongGridScrollsStraightThere) {
  GridFixture f;
  f.grid->SetRowCount(2000000);
  f.grid->SimulateKey(VK_END, {ssCtrl});
  EXPECT_EQ(f.Cur(), std::make_pair(9, 1999999));
  EXPECT_EQ(f.grid->TopRow(), 1999997);
  EXPECT_EQ(f.grid->LeftCol(), 8);
  f.grid->SimulateKey(VK_HOME, {ssCtrl});
  EXPECT_EQ(f.grid->TopRow(), 1);
}

TEST(Grid, SelectCellCanRefuseAMove) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  g.veto = [](Integer c, Integer) { return c == 3; };
  g.SimulateKey(VK_RIGHT);
  g.SimulateKey(VK_RIGHT);
  EXPECT_EQ(f.Cur(), std::make_pair(2, 1));
  EXPECT_TRUE(g.Logged("SelectCell 3,1"));
  g.SetCol(3);
  EXPECT_EQ(g.Col(), 2);
  guitest::Click(f.W(), QPoint(170, 30));  // column 3, partly visible
  EXPECT_EQ(f.Cur(), std::make_pair(2, 1));
  g.veto = nullptr;
  guitest::Click(f.W(), QPoint(170, 30));
  EXPECT_EQ(f.Cur(), std::make_pair(3, 1));
  EXPECT_EQ(g.LeftCol(), 2);  // scrolled so that the column shows wholly
}

TEST(Grid, TopRowAndLeftColScrollWithinTheirRange) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  g.SetTopRow(100);
  EXPECT_EQ(g.TopRow(), 17);  // rows 17-19 fill the view
  EXPECT_TRUE(g.Logged("TopLeftChanged 1,17"));
  g.SetTopRow(0);
  EXPECT_EQ(g.TopRow(), 1);
  g.SetLeftCol(100);
  EXPECT_EQ(g.LeftCol(), 8);
  g.SetLeftCol(0);
  EXPECT_EQ(g.LeftCol(), 1);
  // Scrolling leaves the current cell where it was.
  g.SetTopRow(10);
  EXPECT_EQ(f.Cur(), std::make_pair(1, 1));
  g.log.clear();
  g.SetTopRow(10);
  EXPECT_TRUE(g.log.empty());  // no change, no notice
}

TEST(Grid, ScrollBarsFollowTheRowsAndColumns) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  g.SetScrollBars(ssBoth);
  EXPECT_TRUE(g.ScrollBarVisible(SB_VERT));
  EXPECT_TRUE(g.ScrollBarVisible(SB_HORZ));
  g.Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(g.TopRow(), 2);
  g.Perform(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(g.TopRow(), g.RowCount() - g.VisibleRowCount());
  g.Perform(WM_HSCROLL, SB_THUMBPOSITION | (3 << 16), 0);
  EXPECT_EQ(g.LeftCol(), 4);
  EXPECT_EQ(g.GetScrollPos(SB_HORZ), 3);
  // Everything fits: no bars.
  g.SetRowCount(3);
  g.SetColCount(3);
  EXPECT_FALSE(g.ScrollBarVisible(SB_VERT));
  EXPECT_FALSE(g.ScrollBarVisible(SB_HORZ));
}

// A derived grid that keeps the vertical bar to itself: the base leaves its range alone.
class TOwnBarGrid : public TTestGrid {
 public:
  using TTestGrid::TTestGrid;
  std::vector<int> codes;

 protected:
  void UpdateVertScrollBar() override {
    ShowScrollBar(SB_VERT, true);
    SetScrollRange(SB_VERT, 0, 200);
  }
  void WMVScroll(TMessage& m) override { codes.push_back(static_cast<int>(m.WParam & 0xFFFF)); }
};

TEST(Grid, DerivedGridOwnsTheVerticalScrollBar) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 300, 200);
  auto* g = new TOwnBarGrid(&form);
  g->SetParent(&form);
  g->SetRowCount(100);
  form.Show();
  g->SetScrollPos(SB_VERT, 150);
  g->SetTopRow(40);
  g->SetRow(41);
  Integer lo = 0, hi = 0;
  g->GetScrollRange(SB_VERT, lo, hi);
  EXPECT_EQ(hi, 200);
  EXPECT_EQ(g->GetScrollPos(SB_VERT), 150);
  g->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(g->codes, std::vector<int>{SB_LINEDOWN});
  EXPECT_EQ(g->TopRow(), 40);
}

TEST(Grid, MouseSelectsAndDragSelectsCells) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  guitest::Click(f.W(), QPoint(120, 70));
  EXPECT_EQ(f.Cur(), std::make_pair(2, 3));
  // Clicks on fixed cells do not move the current cell.
  guitest::Click(f.W(), QPoint(20, 30));
  EXPECT_EQ(f.Cur(), std::make_pair(2, 3));

  // Press on (1,1), drag to (2,2): the current cell follows the mouse.
  guitest::Mouse(f.W(), QEvent::MouseButtonPress, QPoint(60, 30));
  EXPECT_EQ(g.GridState(), gsSelecting);
  guitest::Mouse(f.W(), QEvent::MouseMove, QPoint(110, 50), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(f.Cur(), std::make_pair(2, 2));
  // Held below the last row, the timer scrolls down a row at a time.
  guitest::Mouse(f.W(), QEvent::MouseMove, QPoint(110, 130), Qt::NoButton, Qt::LeftButton);
  g.Perform(WM_TIMER, 1, 0);
  EXPECT_TRUE(g.Logged("TimedScroll down"));
  EXPECT_EQ(g.TopRow(), 2);
  EXPECT_EQ(f.Cur(), std::make_pair(2, 4));
  guitest::Mouse(f.W(), QEvent::MouseButtonRelease, QPoint(110, 130), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(g.GridState(), gsNormal);
  g.log.clear();
  g.Perform(WM_TIMER, 1, 0);
  EXPECT_FALSE(g.Logged("TimedScroll down"));
}

TEST(Grid, ColumnSizingFromTheFixedRow) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  TGridState st;
  Integer index, pos, ofs;
  g.CalcSizingState(100, 10, st, index, pos, ofs);
  EXPECT_EQ(st, gsNormal);  // not without goColSizing
  g.SetOptions(g.Options() + TGridOptions{goColSizing});
  g.CalcSizingState(100, 10, st, index, pos, ofs);
  EXPECT_EQ(st, gsColSizing);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(pos, 101);
  EXPECT_EQ(ofs, -1);
  g.CalcSizingState(100, 30, st, index, pos, ofs);
  EXPECT_EQ(st, gsNormal);  // a data row is no sizing zone
  g.CalcSizingState(75, 10, st, index, pos, ofs);
  EXPECT_EQ(st, gsNormal);

  guitest::Mouse(f.W(), QEvent::MouseButtonPress, QPoint(101, 10));
  EXPECT_EQ(g.GridState(), gsColSizing);
  guitest::Mouse(f.W(), QEvent::MouseMove, QPoint(131, 10), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(g.ColWidths(1), 50);  // applied on release; meanwhile a line follows the mouse
  QImage img = guitest::Grab(g);
  EXPECT_EQ(guitest::PixelAt(img, 131, 70), ColorToRGB(clBlack));
  EXPECT_EQ(guitest::PixelAt(img, 130, 70), ColorToRGB(clWindow));
  guitest::Mouse(f.W(), QEvent::MouseButtonRelease, QPoint(131, 10), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(g.ColWidths(1), 80);
  EXPECT_TRUE(g.Logged("ColWidthsChanged"));
  EXPECT_EQ(f.Cur(), std::make_pair(1, 1));
  EXPECT_EQ(g.CellRect(2, 1).Left, 132);
}

TEST(Grid, ColumnMovingDropsTheColumnWhereTheMouseIs) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  g.SetColWidths(1, 30);
  g.SetTabStops(1, false);
  g.SetOptions(g.Options() + TGridOptions{goColMoving});
  // A press without travel moves nothing.
  guitest::Click(f.W(), QPoint(60, 10));
  EXPECT_TRUE(g.log.empty() || !g.Logged("ColumnMoved 1,1"));
  EXPECT_EQ(g.GridState(), gsNormal);
  // Column 1 (30 wide: 51-81) dragged onto column 3 (133-183).
  guitest::Mouse(f.W(), QEvent::MouseButtonPress, QPoint(60, 10));
  EXPECT_EQ(g.GridState(), gsColMoving);
  guitest::Mouse(f.W(), QEvent::MouseMove, QPoint(100, 10), Qt::NoButton, Qt::LeftButton);
  guitest::Mouse(f.W(), QEvent::MouseMove, QPoint(150, 10), Qt::NoButton, Qt::LeftButton);
  guitest::Mouse(f.W(), QEvent::MouseButtonRelease, QPoint(150, 10), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(g.Logged("ColumnMoved 1,3"));
  EXPECT_EQ(g.ColWidths(3), 30);
  EXPECT_EQ(g.ColWidths(1), 50);
  EXPECT_FALSE(g.TabStops(3));
  EXPECT_TRUE(g.TabStops(1));
  // The current column travels with its column.
  EXPECT_EQ(g.Col(), 3);
  EXPECT_THROW(g.MoveColumn(1, 10), EInvalidGridOperation);
}

TEST(Grid, MoveColumnShiftsTheColumnsBetween) {
  GridFixture f;
  TTestGrid& g = *f.grid;
  for (Integer i = 0; i < 10; ++i) g.SetColWidths(i, 10 + i);
  g.SetCol(5);
  g.MoveColumn(6, 2);
  std::vector<Integer> widths;
  for (Integer i = 0; i < 10; ++i) widths.push_back(g.ColWidths(i));
  EXPECT_EQ(widths, (std::vector<Integer>{10, 11, 16, 12, 13, 14, 15, 17, 18, 19}));
  EXPECT_EQ(g.Col(), 6);  // column 5 moved one right
  EXPECT_TRUE(g.Logged("ColumnMoved 6,2"));
}

}  // namespace

// --- The in-place editor ------------------------------------------------------------------------------

struct EditFixture : GridFixture {
  EditFixture() {
    grid->SetOptions(grid->Options() + TGridOptions{goEditing});
    grid->texts[{1, 1}] = "alpha";
    grid->texts[{1, 2}] = "beta";
    grid->texts[{2, 1}] = "gamma";
  }
  TInplaceEdit* Ed() { return grid->InplaceEditor(); }
  bool Showing() { return grid->EditorMode() && Ed() && Ed()->Visible(); }
  void Type(const std::string& s) {
    for (char c : s) (Ed() && Ed()->Focused() ? static_cast<TWinControl*>(Ed()) : grid)->SimulateKey(0, {}, c);
  }
  // Keys go where the focus is, as the keyboard sends them.
  void Key(Word vk, TShiftState shift = {}) {
    TWinControl* target = Ed() && Ed()->Focused() ? static_cast<TWinControl*>(Ed()) : grid;
    target->SimulateKey(vk, shift);
  }
};

TEST(GridEditor, F2ShowsTheEditorOverTheCellWithItsText) {
  EditFixture f;
  f.Key(VK_F2);
  ASSERT_TRUE(f.Showing());
  EXPECT_EQ(f.Ed()->Text(), "alpha");
  EXPECT_EQ(f.Ed()->BoundsRect(), f.grid->CellRect(1, 1));
  EXPECT_EQ(f.Ed()->SelLength(), 5);  // all selected
  EXPECT_TRUE(f.Ed()->Focused());
  // The cell under the editor still paints as the focused one.
  f.grid->drawn.clear();
  guitest::Grab(*f.grid);
  for (const auto& d : f.grid->drawn) {
    if (d.col == 1 && d.row == 1) {
      EXPECT_TRUE(d.state.Contains(gdFocused));
    }
  }
}

TEST(GridEditor, TheCellsLimitAndItsMaskApplyToWhatIsTyped) {
  EditFixture f;
  f.grid->limit = 3;
  f.Type("abcdef");
  EXPECT_EQ(f.Ed()->Text(), "abc");
  EXPECT_EQ(f.Ed()->MaxLength(), 3);
  f.Key(VK_RETURN);
  f.grid->SetRow(2);
  f.grid->mask = "00-00;1;_";
  f.grid->ShowEditor();
  ASSERT_TRUE(f.grid->EditorMode());
  EXPECT_EQ(f.Ed()->EditMask(), "00-00;1;_");
  EXPECT_EQ(f.Ed()->EditText(), "__-__") << "the cell's text does not fit the mask";
  f.Ed()->SetSelStart(0);
  f.Ed()->SetSelLength(0);
  f.Type("1x234");
  EXPECT_EQ(f.Ed()->EditText(), "12-34");
  EXPECT_EQ(f.grid->texts[std::make_pair(1, 2)], "12-34") << "the grid has the value as the mask saves it";
}

TEST(GridEditor, NoEditorWithoutGoEditingOrWithRowSelect) {
  for (TGridOptions extra : {TGridOptions{}, TGridOptions{goEditing, goRowSelect}}) {
    EditFixture f;
    f.grid->SetOptions(TGridOptions{goFixedVertLine, goVertLine} + extra);
    f.Key(VK_F2);
    f.Type("x");
    f.grid->ShowEditor();
    EXPECT_FALSE(f.Showing());
    EXPECT_EQ(f.grid->texts[std::make_pair(1, 1)], "alpha");
  }
}

TEST(GridEditor, TypingOpensTheEditorAndEveryChangeReachesTheCell) {
  EditFixture f;
  f.Type("xy");
  ASSERT_TRUE(f.Showing());
  EXPECT_EQ(f.Ed()->Text(), "xy");  // the first key replaced the selected text
  EXPECT_TRUE(f.grid->Logged("SetEditText 1,1 x"));
  EXPECT_TRUE(f.grid->Logged("SetEditText 1,1 xy"));
  // Enter closes it; the text stays in the cell and the grid has the focus again.
  f.Key(VK_RETURN);
  EXPECT_FALSE(f.Showing());
  EXPECT_EQ(f.grid->texts[std::make_pair(1, 1)], "xy");
  EXPECT_TRUE(f.grid->Focused());
  // Enter opens it again.
  f.Key(VK_RETURN);
  EXPECT_TRUE(f.Showing());
  EXPECT_EQ(f.Ed()->Text(), "xy");
}

TEST(GridEditor, EscapeGivesBackTheTextAsItWasAndHides) {
  EditFixture f;
  f.Key(VK_F2);
  f.Key(VK_END);
  f.Type("ZZ");
  EXPECT_EQ(f.grid->texts[std::make_pair(1, 1)], "alphaZZ");
  f.Key(VK_ESCAPE);
  EXPECT_FALSE(f.Showing());
  EXPECT_EQ(f.grid->texts[std::make_pair(1, 1)], "alpha");
  EXPECT_EQ(f.Cur(), std::make_pair(1, 1));
}

TEST(GridEditor, GridRefusesKeysAndChanges) {
  EditFixture f;
  // The grid is asked about the characters typed; Backspace is an editing
  // key, not a character of the value, so a grid that takes digits only
  // (whose test refuses it) still lets it delete.
  f.grid->refused = "!\b";
  f.Key(VK_F2);
  f.Key(VK_END);
  f.Type("a!bz");
  EXPECT_EQ(f.Ed()->Text(), "alphaabz");
  f.Key(VK_BACK);
  EXPECT_EQ(f.Ed()->Text(), "alphaab");
  f.grid->read_only = true;
  f.Type("c");
  f.Key(VK_BACK);
  f.Key(VK_HOME);
  f.Key(VK_DELETE);
  EXPECT_EQ(f.Ed()->Text(), "alphaab");
  EXPECT_EQ(f.grid->texts[std::make_pair(1, 1)], "alphaab");
}

TEST(GridEditor, MovingTheCellHandsTheTextOverAndHidesOrFollows) {
  EditFixture f;
  f.Key(VK_F2);
  f.Type("one");
  f.Key(VK_DOWN);  // Down in the editor goes to the grid
  EXPECT_EQ(f.Cur(), std::make_pair(1, 2));
  EXPECT_FALSE(f.Showing());
  EXPECT_EQ(f.grid->texts[std::make_pair(1, 1)], "one");
  EXPECT_TRUE(f.grid->Focused());
  EXPECT_EQ(f.grid->texts[std::make_pair(1, 2)], "beta");  // the new cell keeps its own

  // With goAlwaysShowEditor it follows the cell and loads that cell's text.
  f.grid->SetOptions(f.grid->Options() + TGridOptions{goAlwaysShowEditor, goTabs});
  ASSERT_TRUE(f.Showing());
  EXPECT_EQ(f.Ed()->Text(), "beta");
  f.Key(VK_UP);
  EXPECT_EQ(f.Cur(), std::make_pair(1, 1));
  EXPECT_TRUE(f.Showing());
  EXPECT_EQ(f.Ed()->Text(), "one");
  EXPECT_EQ(f.Ed()->BoundsRect(), f.grid->CellRect(1, 1));
  // All selected, Right stays in the text; at the end it moves to the next cell.
  f.Key(VK_END);
  f.Key(VK_RIGHT);
  EXPECT_EQ(f.Cur(), std::make_pair(2, 1));
  EXPECT_EQ(f.Ed()->Text(), "gamma");
  f.Key(VK_TAB, {ssShift});  // Tab travels from the editor too
  EXPECT_EQ(f.Cur(), std::make_pair(1, 1));
  // Escape reverts but keeps the editor.
  f.Type("q");
  f.Key(VK_ESCAPE);
  EXPECT_TRUE(f.Showing());
  EXPECT_EQ(f.Ed()->Text(), "one");
}

TEST(GridEditor, LeavingTheGridHidesTheEditorAndKeepsTheText) {
  EditFixture f;
  f.Key(VK_F2);
  f.Type("left");
  f.other->SetFocus();
  guitest::Flush();
  EXPECT_TRUE(f.other->Focused());
  EXPECT_FALSE(f.Showing());
  EXPECT_EQ(f.grid->texts[std::make_pair(1, 1)], "left");
}

TEST(GridEditor, ChangingTheRowCountKeepsTheEditorUnlessItsCellGoes) {
  EditFixture f;
  f.grid->SetRow(2);
  f.Key(VK_F2);
  f.grid->SetRowCount(30);
  EXPECT_TRUE(f.Showing());
  EXPECT_EQ(f.Ed()->Text(), "beta");
  f.Type("b2");
  f.grid->SetRowCount(2);
  EXPECT_FALSE(f.Showing());
  EXPECT_EQ(f.grid->texts[std::make_pair(1, 2)], "b2");
  EXPECT_EQ(f.grid->texts[std::make_pair(1, 1)], "alpha");
}

TEST(GridEditor, ClickOnTheCurrentCellOpensTheEditor) {
  EditFixture f;
  guitest::Click(f.W(), QPoint(120, 30));  // (2,1): moves there
  EXPECT_EQ(f.Cur(), std::make_pair(2, 1));
  EXPECT_FALSE(f.Showing());
  guitest::Click(f.W(), QPoint(120, 30));
  ASSERT_TRUE(f.Showing());
  EXPECT_EQ(f.Ed()->Text(), "gamma");
  // Scrolled out of view, the editor hides; its text already reached the cell.
  f.Type("g2");
  f.grid->SetTopRow(5);
  EXPECT_FALSE(f.Ed()->Visible());
  EXPECT_EQ(f.grid->texts[std::make_pair(2, 1)], "g2");
  f.grid->SetTopRow(1);
  EXPECT_TRUE(f.Ed()->Visible());
}

// --- The string grid --------------------------------------------------------------------------------

namespace {

// A summary table: three columns, a fixed title row, no fixed column, rows
// 18 pixels high, no border or scroll bars.
struct StringGridFixture {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  TStringGrid* grid;
  TOther* other;

  StringGridFixture() {
    form->SetBorderStyle(bsNone);
    form->SetBounds(10, 10, 300, 140);
    grid = new TStringGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBorderStyle(bsNone);
    grid->SetScrollBars(ssNone);
    grid->SetBounds(0, 0, 250, 100);
    grid->SetColCount(3);
    grid->SetRowCount(4);
    grid->SetFixedCols(0);
    grid->SetDefaultRowHeight(18);
    grid->SetDefaultColWidth(80);
    other = new TOther(form.get());
    other->SetParent(form.get());
    other->SetBounds(260, 0, 30, 20);
    other->SetTabStop(true);
    form->Show();
  }
  // Whether the cell shows text on its background: any pixel beyond the
  // 2-pixel margin of another colour.
  static bool Inked(const QImage& img, const TRect& cell, TColor background) {
    for (int y = cell.Top + 2; y < cell.Bottom; ++y)
      for (int x = cell.Left + 2; x < cell.Right; ++x)
        if (guitest::PixelAt(img, x, y) != background) return true;
    return false;
  }
};

TEST(StringGrid, CellsHoldTheirTextsAndTheGridDrawsThemBeforeOnDrawCell) {
  StringGridFixture f;
  TStringGrid& g = *f.grid;
  for (Integer c = 0; c < 3; ++c) g.SetCells(c, 0, std::vector<std::string>{"Field", "Search Type", "Value"}[c]);
  g.SetCells(0, 1, "Name");
  g.SetCells(2, 2, "Lee");
  EXPECT_EQ(g.Cells(0, 0), "Field");
  EXPECT_EQ(g.Cells(2, 2), "Lee");
  EXPECT_EQ(g.Cells(1, 1), "");   // never set
  EXPECT_EQ(g.Cells(7, 1), "");   // beyond the columns
  EXPECT_THROW(g.SetCells(3, 0, "x"), EInvalidGridOperation);
  EXPECT_THROW(g.SetCells(0, -1, "x"), EInvalidGridOperation);

  // The data cells are painted white by the handler; the title cells only by the grid.
  std::vector<std::pair<Integer, Integer>> painted;
  g.OnDrawCell = [&](TObject*, Integer c, Integer r, TRect rect, TGridDrawState state) {
    painted.push_back({c, r});
    if (state.Contains(gdFixed)) return;
    TCanvas* cv = g.Canvas();
    cv->Brush()->SetColor(clWhite);
    cv->Font()->SetColor(clBlack);
    cv->TextRect(rect, rect.Left + 2, rect.Top + 2, g.Cells(c, r));
  };
  QImage img = guitest::Grab(g);
  EXPECT_EQ(painted.size(), 12u);
  TRect title = g.CellRect(1, 0), name = g.CellRect(0, 1), empty = g.CellRect(1, 1);
  EXPECT_EQ(guitest::PixelAt(img, title.Left + 1, title.Top + 1), ColorToRGB(clBtnFace));
  EXPECT_TRUE(StringGridFixture::Inked(img, title, ColorToRGB(clBtnFace)));
  EXPECT_EQ(guitest::PixelAt(img, name.Right - 2, name.Bottom - 2), clWhite);
  EXPECT_TRUE(StringGridFixture::Inked(img, name, clWhite));
  EXPECT_FALSE(StringGridFixture::Inked(img, empty, clWhite));

  // Without default drawing nothing but the handler paints a cell.
  g.OnDrawCell = nullptr;
  g.SetDefaultDrawing(false);
  img = guitest::Grab(g);
  EXPECT_FALSE(StringGridFixture::Inked(img, title, ColorToRGB(g.Color())));

  // Fewer rows drop the texts of the rows that went.
  g.SetRowCount(2);
  g.SetRowCount(4);
  EXPECT_EQ(g.Cells(0, 1), "Name");
  EXPECT_EQ(g.Cells(2, 2), "");
}

TEST(StringGrid, TheEditorEditsTheTextsWhichMoveWithTheirColumn) {
  StringGridFixture f;
  TStringGrid& g = *f.grid;
  g.SetOptions(g.Options() + TGridOptions{goEditing});
  g.SetCells(0, 1, "Ann");
  std::vector<std::string> log;
  g.OnSetEditText = [&](TObject*, Integer c, Integer r, const std::string& v) {
    log.push_back(std::to_string(c) + "," + std::to_string(r) + " " + v);
  };
  g.OnColumnMoved = [&](TObject*, Integer from, Integer to) {
    log.push_back("moved " + std::to_string(from) + "," + std::to_string(to));
  };
  g.SetFocus();
  EXPECT_EQ(g.Col(), 0);
  EXPECT_EQ(g.Row(), 1);
  auto type = [&](const std::string& s) {
    for (char ch : s) {
      TWinControl* target = g.InplaceEditor() && g.InplaceEditor()->Focused() ? static_cast<TWinControl*>(g.InplaceEditor()) : &g;
      target->SimulateKey(0, {}, ch);
    }
  };
  type("Bo");
  EXPECT_EQ(g.Cells(0, 1), "Bo");
  EXPECT_EQ(log, (std::vector<std::string>{"0,1 B", "0,1 Bo"}));
  g.InplaceEditor()->SimulateKey(VK_ESCAPE);
  EXPECT_EQ(g.Cells(0, 1), "Ann");
  // Code changing the current cell's text shows in the open editor.
  g.SetEditorMode(true);
  g.SetCells(0, 1, "Cy");
  EXPECT_EQ(g.InplaceEditor()->Text(), "Cy");
  g.SetEditorMode(false);
  log.clear();
  g.MoveColumn(0, 2);
  EXPECT_EQ(g.Cells(2, 1), "Cy");
  EXPECT_EQ(g.Cells(0, 1), "");
  EXPECT_EQ(g.Col(), 2);  // the current cell went with its column
  EXPECT_EQ(log, (std::vector<std::string>{"moved 0,2"}));
  // A read-only editor leaves every text as it is.
  g.SetEditorMode(true);
  g.InplaceEditor()->SetReadOnly(true);
  g.SetEditorMode(false);
  type("Zed");
  EXPECT_EQ(g.Cells(2, 1), "Cy");
  // OnSelectCell can keep the current cell where it is.
  g.OnSelectCell = [](TObject*, Integer, Integer r, bool& can) { can = r != 3; };
  g.SetRow(3);
  EXPECT_EQ(g.Row(), 1);
  g.SetRow(2);
  EXPECT_EQ(g.Row(), 2);
}

TEST(StringGrid, ARowSelectListWithoutFixedCellsStartsAtItsFirstRowAndAClickPicksOne) {
  StringGridFixture f;
  TStringGrid& g = *f.grid;
  g.SetColCount(2);
  g.SetFixedRows(0);
  g.SetOptions(g.Options() + TGridOptions{goRowSelect});
  g.SetRowCount(12);  // more than fit
  g.SetColWidths(0, 30);
  g.SetColWidths(1, g.ClientWidth() - 30 - 2 * g.GridLineWidth());
  for (Integer r = 0; r < 12; ++r) {
    g.SetCells(0, r, std::to_string(r + 1));
    g.SetCells(1, r, "value " + std::to_string(r + 1));
  }
  EXPECT_EQ(g.TopRow(), 0);
  EXPECT_EQ(g.Row(), 0);
  EXPECT_EQ(g.CellRect(0, 0), Rect(0, 0, 30, 18));
  guitest::Click(g.Widget(), QPoint(100, 19 * 2 + 5));
  EXPECT_EQ(g.Row(), 2);
  EXPECT_EQ(g.Cells(1, g.Row()), "value 3");
  g.SimulateKey(VK_END);
  EXPECT_EQ(g.Row(), 11);
  EXPECT_GT(g.TopRow(), 0);
}

}  // namespace
