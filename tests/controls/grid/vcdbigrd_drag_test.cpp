// A column title dragged past the grid's right edge: the timer scrolls the
// columns while the title is held there, and the drop moves the field to
// the column under the mouse.
#include <gtest/gtest.h>

#include "platform/gui/messages.h"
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

}  // namespace
