// A column title dragged past the grid's right edge: the timer scrolls the
// columns while the title is held there, and the drop moves the field to
// the column under the mouse.
#include <gtest/gtest.h>

#include "gui/messages.h"
#include "gui/stdctrls.h"
#include "tests/controls/grid/grid_fixture.h"

namespace {

using gridtest::GridTest;

TEST_F(GridTest, ADraggedTitleHeldPastAnEdgeScrollsTheColumns) {
  TvcVDBTable* t = Guests(3);
  t->FieldByName("ID")->SetVisible(false);
  auto* g = ShowGrid(t, 200, 120);
  TvcDBGridOptions o = g->Options();
  o.Include(dgColumnResize);
  g->SetOptions(o);
  Flush();
  ASSERT_EQ(g->LeftCol(), 1);
  ASSERT_LT(g->VisibleColCount(), 3);  // AGE lies beyond the right edge
  std::vector<int> left_cols;
  g->OnLeftColChanged = [&](TObject*, int left) { left_cols.push_back(left); };
  std::vector<std::pair<int, int>> moves;
  g->OnColumnMoved = [&](TObject*, int from, int to) { moves.emplace_back(from, to); };
  auto timer = [&] {
    g->Perform(WM_TIMER, 1);
    Flush();
  };
  const TRect name = g->CellRect(1, 0);
  const Integer y = (name.Top + name.Bottom) / 2;
  g->MouseDown(mbLeft, {ssLeft}, name.Left + 5, y);
  timer();  // not yet a drag: nothing scrolls
  EXPECT_EQ(g->LeftCol(), 1);
  g->MouseMove({ssLeft}, name.Left + 20, y);
  const Integer edge = g->ClientWidth() - 2;
  g->MouseMove({ssLeft}, edge, y);
  for (int i = 0; i < 5; ++i) timer();
  EXPECT_GT(g->LeftCol(), 1);
  ASSERT_FALSE(left_cols.empty());
  EXPECT_EQ(left_cols.back(), g->LeftCol());
  const Integer scrolled = g->LeftCol();
  g->MouseUp(mbLeft, {}, edge, y);
  Flush();
  EXPECT_EQ(g->GetFields(2)->FieldName(), "NAME");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], std::make_pair(0, 2));
  // Released: the timer scrolls no more.
  g->MouseMove({}, 5, y);
  timer();
  EXPECT_EQ(g->LeftCol(), scrolled);

  // Held left of the first scrollable column, it scrolls back.
  const TRect by = g->CellRect(g->LeftCol(), 0);
  g->MouseDown(mbLeft, {ssLeft}, by.Left + 10, y);
  g->MouseMove({ssLeft}, by.Left + 30, y);
  g->MouseMove({ssLeft}, g->CellRect(0, 0).Right + 1, y);
  for (int i = 0; i < 5; ++i) timer();
  EXPECT_EQ(g->LeftCol(), 1);
  g->MouseUp(mbLeft, {}, g->CellRect(0, 0).Right + 1, y);
}

// A press held on a cell follows the mouse; held past the bottom or top the
// timer brings the next or previous record in, past the right or left edge
// the next or previous column, until the button is released.
TEST_F(GridTest, APressHeldPastAnEdgeScrollsRecordsAndColumnsOnTheTimer) {
  TvcVDBTable* t = Guests(30);
  t->FieldByName("ID")->SetVisible(false);
  auto* g = ShowGrid(t, 200, 140);
  const int rows = g->VisibleRowCount();
  ASSERT_GE(rows, 3);
  ASSERT_LT(rows, 20);
  ASSERT_LT(g->VisibleColCount(), 3);
  // Ticks by hand, with no messages processed in between while the press is
  // held: the grid's own timer, due on a slow machine, would tick as well.
  auto timer = [&] { g->Perform(WM_TIMER, 1); };
  auto centre = [&](int col, int row) {
    const TRect r = g->CellRect(col, row);
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  };
  auto name = [&] { return t->FieldByName("NAME")->AsString(); };
  const TPoint press = centre(1, 2);
  g->MouseDown(mbLeft, {ssLeft}, press.X, press.Y);
  EXPECT_EQ(name(), Name(2));
  // Moving over the cells moves the current cell with the mouse.
  const TPoint by = centre(2, 3);
  g->MouseMove({ssLeft}, by.X, by.Y);
  EXPECT_EQ(name(), Name(3));
  EXPECT_EQ(g->GetSelectedField()->FieldName(), "BY");
  // Below the rows: one record further per tick, shown on the last row.
  const Integer below = g->ClientHeight() + 10;
  g->MouseMove({ssLeft}, by.X, below);
  for (int i = 1; i <= 3; ++i) {
    timer();
    EXPECT_EQ(name(), Name(rows + i)) << i;
    EXPECT_EQ(g->Row(), rows) << i;  // the last grid row (titles take row 0)
  }
  // Over the titles: the record before the first row shown, on the top row.
  g->MouseMove({ssLeft}, by.X, 2);
  timer();
  EXPECT_EQ(name(), Name(3));
  EXPECT_EQ(g->Row(), 1);
  timer();
  EXPECT_EQ(name(), Name(2));
  // Past the right edge: the columns scroll and the last one shown is current.
  g->MouseMove({ssLeft}, g->ClientWidth() + 5, by.Y);
  timer();
  EXPECT_GT(g->LeftCol(), 1);
  EXPECT_EQ(g->GetSelectedField()->FieldName(), "AGE");
  // Back over the indicator column: scrolled back, the first column shown is current.
  g->MouseMove({ssLeft}, 2, by.Y);
  for (int i = 0; i < 3; ++i) timer();
  EXPECT_EQ(g->LeftCol(), 1);
  EXPECT_EQ(g->GetSelectedField()->FieldName(), "NAME");
  // Released: the timer moves nothing any more.
  g->MouseUp(mbLeft, {}, 2, below);
  Flush();
  const std::string after = name();
  const int col = g->Col();
  g->MouseMove({}, by.X, below);
  timer();
  EXPECT_EQ(name(), after);
  EXPECT_EQ(g->Col(), col);

  // A press whose release never comes here (the focus went to another
  // window meanwhile) stops at the next tick.
  auto* other = new TEdit(form.get());
  other->SetParent(form.get());
  other->SetBounds(0, 150, 50, 20);
  g->SetFocus();
  g->MouseDown(mbLeft, {ssLeft}, press.X, press.Y);
  const std::string pressed = name();
  other->SetFocus();
  Flush();
  ASSERT_FALSE(g->Focused());
  g->MouseMove({ssLeft}, press.X, below);
  timer();
  timer();
  EXPECT_EQ(name(), pressed);
  EXPECT_EQ(g->GridState(), gsNormal);
}

}  // namespace
