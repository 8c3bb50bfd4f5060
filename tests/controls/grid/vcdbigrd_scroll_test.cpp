// A long table paged through from the first record to the last and back:
// every screen shows consecutive records, the current one on its row.
#include <gtest/gtest.h>

#include "tests/controls/grid/grid_fixture.h"

namespace {

using gridtest::GridTest;

TEST_F(GridTest, TenThousandRecordsPageToTheEndAndBackShowingEveryRowRight) {
  const int kCount = 10000;
  TvcVDBTable* t = Guests(kCount);
  t->FieldByName("ID")->SetVisible(false);
  auto* g = ShowGrid(t);
  g->SetFocus();
  Flush();
  const int rows = g->VisibleRowCount();
  ASSERT_GT(rows, 5);
  int first_seen = kCount + 1, last_seen = 0;
  // One screen: consecutive names from the top row, the dataset's record on
  // the current row.
  auto check_screen = [&](const char* where) {
    Paint();
    int top = -1;
    for (int r = 1; r <= rows; ++r) {
      ASSERT_GT(g->shown.size(), static_cast<size_t>(r)) << where;
      ASSERT_GT(g->shown[r].size(), 1u) << where;
      const std::string& name = g->shown[r][1];
      if (name.empty()) break;  // past the last record
      const int n = std::stoi(name.substr(6));
      if (top < 0) top = n - (r - 1);
      ASSERT_EQ(n, top + r - 1) << where << " row " << r;
      first_seen = std::min(first_seen, n);
      last_seen = std::max(last_seen, n);
    }
    ASSERT_EQ(g->shown[g->Row()][1], t->FieldByName("NAME")->AsString()) << where;
  };
  int guard = 0;
  while (!t->Eof() && ++guard < kCount) {
    g->SimulateKey(VK_NEXT);
    check_screen("down");
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), Name(kCount));
  EXPECT_EQ(last_seen, kCount);
  while (!t->Bof() && ++guard < 2 * kCount) {
    g->SimulateKey(VK_PRIOR);
    check_screen("up");
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), Name(1));
  EXPECT_EQ(first_seen, 1);
  // Straight to the end and back.
  g->SimulateKey(VK_END, {ssCtrl});
  check_screen("ctrl+end");
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), Name(kCount));
  g->SimulateKey(VK_HOME, {ssCtrl});
  check_screen("ctrl+home");
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), Name(1));
}

}  // namespace
